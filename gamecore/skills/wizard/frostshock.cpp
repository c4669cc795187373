// Shock of frost and shock of fire.
#include "gamecore/skills/wizard/frostshock.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/props/abilityfx.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"

namespace frostfx {
ParticleDef shockoffrostParticle1(100, 210, 235, 140, 198, 199, 244, 140, 4.0f, 0.0f, -2.0f, 1, 1, 5, nullptr);
ParticleDef shockoffrostParticle2(100, 139, 255, 255, 198, 199, 244, 0, 7.0f, 5.0f, -8.299999f, 1, 0, 5, nullptr);
ParticleDef shockoffrostParticle3(255, 255, 255, 255, 150, 150, 150, 0, 7.0f, 5.0f, -8.299999f, 1, 1, 5, nullptr);
}  // namespace frostfx

namespace {
using namespace frostfx;

constexpr float kFrostSpeed = 350.0f;
// Frames until a missile bursts by itself. Bolt and splinter start at the same speed, so a
// splinter's flight lasts half as long and covers about half the way.
constexpr int kBoltLife = 100;
constexpr int kShardLife = 50;
constexpr int kColdDamage = 22;
constexpr int kIceHitEffect = 10;
constexpr int kDebrisFlags = 274;
constexpr int kSplinterTries = 10;
constexpr float kSplinterProbe = 24.0f;

Point3 scaled(Point3 p, float k) { return pointScale(p, k); }
}  // namespace

// ---- the skills ---------------------------------------------------------------------------

SkillShockOfFrost::SkillShockOfFrost() : Skill("shockoffrost", 0, kSkillKindCast) {}

// Ramp 0 is the bolt's damage, 1 the number of splinters and 2 a splinter's damage. The creature
// ramps use the same indices, so burst and strike need only pass a link to the caster along with
// the index.
void SkillShockOfFrost::initRamps() {
  setRamp(0, 1, 30, 5.9999785f);
  setRamp(1, 5, 3, 0.25f);
  setRamp(2, 5, 27, 4.0f);
  setCreatureRamp(0, 1, 3, 3.000011f);
  setCreatureRamp(1, 10, 1, 0.099999994f);
  setCreatureRamp(2, 10, 14, 2.0f);
}

int SkillShockOfFrost::canCast(Creature*) { return 1; }

// The bolt puts itself on the run list and lives on its own, so there is no spell to hand back and
// the result is null even on success. If no memory is to be had, the cast simply makes nothing.
Spell* SkillShockOfFrost::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  if (void* b = GameObject::operator new(sizeof(ShockOfFrost))) new (b) ShockOfFrost(castPoint, yaw, rank, caster, this);
  return nullptr;
}

void SkillShockOfFrost::getRankDescription(unsigned short* buf, int rank) {
  const int d0 = evaluateRampAtRank(0, rank), n = evaluateRampAtRank(1, rank), d2 = evaluateRampAtRank(2, rank);
  if (n == 0)
    describe(buf, "shockoffrost_rankdesc1", static_cast<float>(d0), static_cast<float>(upperBound(d0)));
  else
    describe(buf, "shockoffrost_rankdesc2", static_cast<float>(d0), static_cast<float>(upperBound(d0)),
             static_cast<float>(n), static_cast<float>(d2), static_cast<float>(upperBound(d2)));
}

int SkillShockOfFrost::getSkillPointCost(int) { return 1; }
int SkillShockOfFrost::getLevelRequirement(int) { return 1; }
// Rank 1 costs 7 and each further rank about 3 more, so rank 5 costs about 19.
float SkillShockOfFrost::getEnergyCost(int rank) { return 7.0f + 3.000033f * static_cast<float>(rank - 1); }
_texture* SkillShockOfFrost::getIcon() { return icon("icshockoffrost.tex"); }

SkillShockOfFire::SkillShockOfFire() : Skill("shockoffire", 0, kSkillKindCast) {}

void SkillShockOfFire::initRamps() {
  setRamp(0, 1, 162, 7.999818f);
  setRamp(1, 5, 45, 2.0019598f);
  setRamp(2, 5, 2, 1.2999779f);
  setRamp(3, 1, 243, 5.8849726f);
  setRamp(4, 1, 81, 5.002824f);
  setCreatureRamp(0, 1, 3, 2.999987f);
  setCreatureRamp(1, 5, 5, 1.0f);
  setCreatureRamp(2, 10, 2, 0.099999994f);
  setCreatureRamp(3, 1, 243, 1.0f);
}

// Whoever casts it, the fire bolt reads the player ramps.
Spell* SkillShockOfFire::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  const int r = tweekRank(rank, 20);
  int lo = 0, hi = 0;
  // Fills the lowest and highest damage of the bolt from ramp 0. The explosion takes a single
  // figure from ramp 1 instead.
  getRampDamage(0, r, 0.19999999f, 0, &lo, &hi);
  const int explosion = evaluateRampAtRank(1, r);
  // The ramp counts in steps of 12 units, so a value of 2 gives a size of 24. The description
  // shows the value before this scaling.
  const int size = evaluateRampAtRank(2, r) * 12;
  const float speed = static_cast<float>(evaluateRampAtRank(3, r));
  const Point3 velocity = {icos(yaw) * speed, isin(yaw) * speed, 0.0f};
  if (void* b = GameObject::operator new(sizeof(Sparks)))
    new (b) Sparks(castPoint, velocity, caster, nullptr, nullptr, lo, hi, explosion, size);
  return nullptr;
}

void SkillShockOfFire::getRankDescription(unsigned short* buf, int rank) {
  int lo0 = 0, hi0 = 0, lo1 = 0, hi1 = 0;
  getRampDamage(0, rank, 0.19999999f, 0, &lo0, &hi0);
  getRampDamage(1, rank, 0.19999999f, 0, &lo1, &hi1);
  const int n = evaluateRampAtRank(2, rank);
  if (n != 0)
    describe(buf, "shockoffire_rankdesc2", static_cast<float>(lo0), static_cast<float>(hi0), static_cast<float>(lo1),
             static_cast<float>(hi1), static_cast<float>(n));
  else
    describe(buf, "shockoffire_rankdesc", static_cast<float>(lo0), static_cast<float>(hi0));
}

int SkillShockOfFire::getLevelRequirement(int) { return 15; }
float SkillShockOfFire::getEnergyCost(int rank) { return energyCostRamp4(rank, 20); }
_texture* SkillShockOfFire::getIcon() { return icon("icshockoffire.tex"); }

// ---- the ice --------------------------------------------------------------------------------

void frostIceDebris(GameObject* burster, Point3 v) {
  // The limit is drawn afresh before every chunk, so the count is not evenly spread. With draws
  // even between 0 and 1, the first chunk comes with a chance of 3/4, the second then with 1/2 and
  // the third with 1/4; a fourth would need a draw of 1. Drawing once before the loop would change
  // both the odds and the burster's random sequence.
  for (int i = 0; i < static_cast<int>(burster->eRandf() * 4.0f); ++i) {
    void* b = GameObject::operator new(sizeof(PhProp));
    if (!b) continue;
    // Each chunk gets a different single bit: 1, 2, then 4.
    auto* p = new (b) PhProp(burster->pos, "fx.lmp", "iceshard.vif", "iceshard.tex", 1L << i, kDebrisFlags, nullptr,
                             1.0f);
    // Keeps 0.3 of the chunk's own sideways speed and adds about 0.515 of the burster's: at 350
    // along x that is about 180. The chunks therefore scatter but drift on in the direction of
    // flight.
    p->velocityX = 0.29999998f * p->velocityX + 0.29999998f * 1.716f * v.x;
    p->velocityY = 0.29999998f * p->velocityY + 0.29999998f * 1.716f * v.y;
    p->zVel *= 0.59999996f;
    p->initStuff(kDebrisFlags);
  }
}

// ---- the shared flight ------------------------------------------------------------------------

FrostMissile::FrostMissile(Point3 position, short y, int r, GameObject* c, Skill* s, int life)
    : Projectile(position, c, nullptr) {
  // Without a caster the list stays empty and casterObject returns null. The constructor does not
  // join the run list; each derived class does that in its own constructor.
  if (c) listOnewayLink(&caster, &c->listReference, c);
  rank = static_cast<int16_t>(r);
  yaw = y;
  velocity = {icos(y) * kFrostSpeed, isin(y) * kFrostSpeed, 0.0f};
  burstFrame = frameAfter(life);
  stopped = 0;
  skill = s;
}

FrostMissile::~FrostMissile() { listDestroy(&caster); }

GameObject* FrostMissile::casterObject() const {
  return caster.first ? static_cast<GameObject*>(caster.first->object) : nullptr;
}

// Each call emits 50 particles and takes its draws from the missile's own random state, so
// changing the counts also shifts later draws, such as the splinter directions.
void FrostMissile::frost(Point3 centre) {
  auto draw = [this] { return eRand(); };
  for (int i = 0; i < 30; ++i) {
    Point3 p = pointAdd(centre, scaled(unitSpherePoint(draw), 9.036942f));
    Point3 v = scaled(unitSpherePoint(draw), 31.198206f);
    P_AddParticle(&shockoffrostParticle1, &p, &v, 0.0f);
  }
  for (int i = 0; i < 20; ++i) {
    Point3 p = pointAdd(centre, scaled(unitSpherePoint(draw), 6.9998965f));
    Point3 v = scaled(unitSpherePoint(draw), 16.000006f);
    P_AddParticle(&shockoffrostParticle2, &p, &v, 0.0f);
  }
}

bool FrostMissile::fly() {
  // Roughly 33 runs make a full turn. The sum keeps growing in 32 bits and is cut to 16 when
  // drawn, which loses only whole turns.
  spin -= 2000;
  const int r = move(velocity);
  // A touch alone does not end the flight; stopped must be set as well. A creature that mayStrike
  // refuses leaves it at 0, so the missile is not burst by it. The ground ends the flight in any
  // case.
  if ((r & kFlightTouched) && stopped) burstFrame = 0;
  if (r & kFlightGround) burstFrame = 0;
  // A burstFrame of 0 means due now and is tested on its own, apart from the frame the constructor
  // set.
  return burstFrame == 0 || frameReached(burstFrame);
}

// With an owner, a creature must be its enemy, and the owner becomes the attacker; an owner that
// is no creature can strike no creature. Without an owner any creature passes, with no attacker
// named. Anything that is not a creature sets stopped at once, so the missile bursts on it. A
// creature other than a player that has the frontal block flag is refused last, after *attacker
// may already have been set.
bool FrostMissile::mayStrike(GameObject* o, GameObject** attacker) {
  *attacker = nullptr;
  const bool creature = (o->flags & kObjCreature) != 0;
  if (GameObject* from = owner()) {
    if (creature) {
      Creature* c = gameAsCreature(from);
      if (!c || !c->isEnemy(o)) return false;
      *attacker = from;
    } else {
      stopped = 1;
    }
  } else if (!creature) {
    stopped = 1;
  }
  if (o->flags & kObjPlayer) {
    // The value is dropped, but the draw still advances the missile's random state; without it the
    // later draws would come out differently.
    eRand();
  } else if (creature && (static_cast<Creature*>(o)->creatureFlags & kCreatureFrontalBlock)) {
    return false;
  }
  return true;
}

void FrostMissile::strike(GameObject* o, GameObject* attacker, int ramp) {
  const int d = skill ? skill->evaluateRampAtRank(ramp, rank, &ownerLink) : 0;
  // Adds up to a fifth of the damage, rounded down. With d = 30 and a draw of 0.5 the extra is 3,
  // so the weapon does 30 to 33; with d = 4 the extra is always 0.
  const int extra = static_cast<int>(static_cast<float>(d) * 0.19999999f * eRandf());
  // The blow is dealt through a temporary weapon that exists only for this call. A missile without
  // a skill still goes through the resolver, with a damage of 0.
  item::description weapon = fxItemWithAttribute(kColdDamage, d, d + extra, 0);
  gameAttackResolver(o, attacker, 0.0f, 0.0f, 100000, 0, 0, 0, &weapon, false);
}

void FrostMissile::drawShard(float scale) {
  auto* model = static_cast<_modelHeader*>(lumpQueryResource("fx.lmp", "iceshard.vif"));
  if (!model) return;
  Matrix34 m;
  // Turns the model by half a turn against the flight direction before the spin is applied.
  matMakeTransYawScale(&m, pos, static_cast<short>(yaw - 32767), scale);
  matPostRot(&m, 0, static_cast<short>(spin));
  int16_t ambient[4] = {7, 7, 42, 128};
  // Set only once the model is known to exist, and reset after the draw so that the cold tint does
  // not carry over to whatever is drawn next.
  lightSetAmbientColor(ambient);
  modelDraw(model, static_cast<_texture*>(lumpQueryResource("fx.lmp", "iceshard.tex")), 3, pos, &m, nullptr, ~0ul,
            nullptr, 0);
  lightResetOptionalParams();
}

// ---- the bolt ---------------------------------------------------------------------------------

ShockOfFrost::ShockOfFrost(Point3 position, short y, int r, GameObject* c, Skill* s)
    : FrostMissile(position, y, r, c, s, kBoltLife) {
  const int colour[4] = {0, 128, 255, 150};
  skillLightStart(light, colour, 105.0f, 9.0702946e-05f, 0.800999f, position);
  lastHit = nullptr;
  objectAddToRunList(this);
  skillPlayFx("spel_ew_shockfrost.anm", this);
}

ShockOfFrost::~ShockOfFrost() = default;

// Everything that shows the bolt is done first, at the place it holds before this run's move. The
// flight step comes last because burst deletes the bolt.
void ShockOfFrost::msg_run() {
  light.position = pos;
  lightUpdatePosition(&light);
  Matrix34 m;
  matMakeTransYaw(&m, pos, static_cast<short>(yaw - 32767));
  const int a = frameAngle(4000);
  // A point on a circle of radius 6 across the direction of flight. Its negative gives the
  // opposite point, so the two swirls wind round the path like a double thread.
  Point3 ring = {0.0f, 6.0f * icos(a), 6.0f * isin(a)};
  matTransform(&swirlA, &m, &ring);
  ring = {0.0f, -ring.y, -ring.z};
  matTransform(&swirlB, &m, &ring);
  frost({pos.x + 12.0f * icos(yaw), pos.y + 12.0f * isin(yaw), pos.z});
  auto draw = [this] { return eRand(); };
  for (Point3 around : {swirlA, swirlB})
    for (int i = 0; i < 7; ++i) {
      Point3 p = pointAdd(around, scaled(unitSpherePoint(draw), 2.999996f));
      Point3 v = scaled(unitSpherePoint(draw), 5.0f);
      P_AddParticle(&shockoffrostParticle3, &p, &v, 0.0f);
    }
  if (fly()) burst();
}

// Makes eleven draws whatever the outcome, so every splinter uses up the same share of the random
// sequence.
short ShockOfFrost::splinterYaw() {
  short d = static_cast<short>(yaw + eRand() % 32767 - 16384);
  for (int k = 0; k < kSplinterTries; ++k) {
    const short c = static_cast<short>(eRand());
    const Point3 probe = {kSplinterProbe * icos(c), kSplinterProbe * isin(c), 0.0f};
    // The loop does not stop at the first clear direction, so the last clear one wins. A hitscan
    // result of 0 or less counts as clear, and so does having no world. If all ten tries are
    // blocked, the first guess near the flight direction stands.
    if (!world || worldHitscan(world, pos, probe, 2.0f, 0) <= 0.0f) d = c;
  }
  return d;
}

// Everything here reads the bolt's own members, so the delete has to come last. Callers must not
// touch the bolt afterwards.
void ShockOfFrost::burst() {
  skillPlayFx("spel_ew_shockfrost_hit.anm", this);
  addEffect(kIceHitEffect, pos);
  frostIceDebris(this, velocity);
  const int n = skill ? skill->evaluateRampAtRank(1, rank, &caster) : 0;
  GameObject* from = casterObject();
  for (int i = 0; i < n; ++i) {
    const short d = splinterYaw();
    // Splinters start where the bolt ended, often right at the creature it struck. Passing lastHit
    // lets them ignore it; otherwise they could all spend themselves on it at once.
    if (void* b = GameObject::operator new(sizeof(FrostShard))) new (b) FrostShard(pos, d, rank, from, skill, lastHit);
  }
  delete this;
}

void ShockOfFrost::msg_collision(GameObject* o) {
  // Cleared on every touch, so only the object struck last is remembered. If the last touch struck
  // nothing, the splinters ignore nobody.
  lastHit = nullptr;
  GameObject* attacker = nullptr;
  if (!o || !mayStrike(o, &attacker)) return;
  strike(o, nullptr, 0);
  lastHit = o;
  stopped = 1;
}

void ShockOfFrost::msg_draw() { drawShard(1.0f); }

// ---- the splinter -------------------------------------------------------------------------------

FrostShard::FrostShard(Point3 position, short y, int r, GameObject* c, Skill* s, GameObject* ig)
    : FrostMissile(position, y, r, c, s, kShardLife) {
  ignore = ig;
  objectAddToRunList(this);
}

void FrostShard::msg_run() {
  frost(pos);
  if (!fly()) return;
  char name[32];
  // Picks one of three sounds, numbered 1 to 3. The name takes 13 characters and its end mark,
  // well within the buffer.
  std::snprintf(name, sizeof name, "expl_ice%d.anm", eRand() % 3 + 1);
  skillPlayFxAt(name, pos);
  addEffect(kIceHitEffect, pos);
  frostIceDebris(this, velocity);
  delete this;
}

void FrostShard::msg_collision(GameObject* o) {
  // A spent splinter strikes nothing more, even if it touches several things before its burst is
  // handled. The object the bolt struck is passed by without stopping the splinter.
  if (stopped || !o || o == ignore) return;
  GameObject* attacker = nullptr;
  if (!mayStrike(o, &attacker)) return;
  strike(o, attacker, 2);
  stopped = 1;
}

void FrostShard::msg_draw() { drawShard(0.79999495f); }
