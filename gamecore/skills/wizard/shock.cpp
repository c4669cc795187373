// Shock (chain lightning).
#include "gamecore/skills/wizard/shock.h"

#include <algorithm>
#include <cmath>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/world/world.h"

namespace shockfx {
ParticleDef ballParticle(164, 148, 343, 90, 111, 117, 216, 0, 6.0f, 3.0f, 0.03f, 0, 1, 4, nullptr);
}  // namespace shockfx

namespace {
// Life is counted in frames. The last 25 are the fade, and an orb that hits something skips
// straight to them.
constexpr int kLife = 250;
constexpr int kFadeFrames = 25;
constexpr float kTouchReach = 18.0f;
// Half the side of the box searched for chain candidates. It is much wider than a single jump, as
// several jumps may lead far from the first victim.
constexpr float kGatherReach = 1200.0f;
constexpr float kFlightHeightProbe = 6.0f;
constexpr int kBoxRoom = 512;
constexpr float kBoltRaise = 36.0f;
constexpr int kSparksPerFrame = 42;
constexpr float kSparkRadius = 17.0f;
constexpr int kShockDamage = 24;

Point3 pointSub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Height is ignored, so targets on a slope or a step count by their ground distance. The result is
// squared and must be compared with a squared range.
float flatSquared(Point3 a, Point3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}
}  // namespace

// ---- the skill ----------------------------------------------------------------------------

SkillShock::SkillShock() : Skill("shock", 0, kSkillKindCast) {}

// Ramp 0 is the damage and ramp 1 the number of targets beyond the first, which is why its readers
// add 1.
void SkillShock::initRamps() {
  setRamp(0, 1, 57, 6.9998956f);
  setCreatureRamp(0, 1, 2, 2.000002f);
  setRamp(1, 5, 1, 0.33299598f);
  setCreatureRamp(1, 10, 1, 0.099999994f);
  setRamp(4, 1, 32, 5.999881f);
}

// Returns null even on success: the orb joins the run list by itself and no spell object stands
// behind it.
Spell* SkillShock::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  if (void* b = GameObject::operator new(sizeof(ShockProjectile)))
    new (b) ShockProjectile(castPoint, yaw, caster, this, rank);
  return nullptr;
}

void SkillShock::getRankDescription(unsigned short* buf, int rank) {
  const int n = evaluateRampAtRank(1, rank) + 1;
  int lo = 0, hi = 0;
  getRampDamage(0, rank, 0.19999999f, 0, &lo, &hi);
  if (n < 2)
    describe(buf, "shock_rankdesc1", static_cast<float>(lo), static_cast<float>(hi));
  else
    describe(buf, "shock_rankdesc2", static_cast<float>(lo), static_cast<float>(hi), static_cast<float>(n));
}

float SkillShock::getEnergyCost(int rank) { return energyCostRamp4(rank, 10); }
_texture* SkillShock::getIcon() { return icon("icshock.tex"); }

// ---- the orb --------------------------------------------------------------------------------

ShockProjectile::ShockProjectile(Point3 position, short y, GameObject* caster, Skill* s, int r)
    : GameObject(position, nullptr, nullptr) {
  const int colour[4] = {0, 225, 320, -32};
  skillLightStart(light, colour, 156.0f, 4.1091385e-05f, 0.0f, position);
  skillPlayFx("spel_ew_shock.anm", caster);
  flags |= kObjPassable | kObjNeverSaved;
  yaw = y;
  lifeStart = frameNm;
  skill = s;
  rank = static_cast<int8_t>(r);
  radius = 12.0f;
  // Must come before the ramp is read below, since the owner link is passed to that call.
  if (caster) listOnewayLink(&owner, &caster->listReference, caster);
  state = kFlying;
  speed = 341.0f;
  // The speed is turned into a step for one run: 341 * 0.02 is 6.82 units. msg_run adds this step
  // directly, and the height stays as it was at the start.
  velocity = {icos(yaw) * speed * 0.02f, isin(yaw) * speed * 0.02f, 0.0f};
  const int reach = s ? s->evaluateRampAtRank(1, r, &owner) + 1 : 1;
  // At least the first victim is always allowed, and the upper limit applies whatever the ramp
  // gives.
  maxTargets = static_cast<int8_t>(std::clamp(reach, 1, kShockMaxChain));
  objectAddToRunList(this);
  skillPlayFx("spel_ew_shock.anm", this);
}

ShockProjectile::~ShockProjectile() {
  listDestroy(&owner);
  listDestroy(&chain);
  listDestroy(&candidates);
}

GameObject* ShockProjectile::clone() { return nullptr; }

GameObject* ShockProjectile::casterObject() const {
  return owner.first ? static_cast<GameObject*>(owner.first->object) : nullptr;
}

// Moving lifeStart back is how the orb is sent into its fade. At frame 1000 it becomes 1000 - 225
// = 775, which leaves 775 + 250 - 1000 = 25 frames.
int ShockProjectile::remaining() const { return lifeStart + kLife - frameNm; }

// With a caster, only a creature's own enemies count. Without one, any creature counts unless its
// flags make it passable, untraceable or no target.
bool ShockProjectile::hostile(GameObject* o) {
  if (!o) return false;
  if (GameObject* c = casterObject())
    return (c->flags & kObjCreature) && static_cast<Creature*>(c)->isEnemy(o) != 0;
  return (o->flags & kObjCreature) && !(o->flags & (kObjPassable | kObjUntraceable | kObjNeverTarget)) && o != this;
}

bool ShockProjectile::alreadyChained(GameObject* o) {
  for (__listNode* n = chain.first; n; n = n->next)
    if (n->object == o) return true;
  return false;
}

// Links the nearest free candidate in range, goes on from there, and then looks again from the old
// point for another branch. With victims at 0, -150 and 200 on a line and room for three, it takes
// 0, then -150; from there 200 is too far, so the second call from 0 finds it. Each call that
// recurses has added one target, so the depth is bounded by maxTargets.
void ShockProjectile::buildShockChainList(Point3* from) {
  if (chainedCount >= maxTargets) return;
  GameObject* best = nullptr;
  float bestSquared = std::min(chainRangeSquared, 9.998e+07f);
  for (__listNode* n = candidates.first; n; n = n->next) {
    auto* o = static_cast<GameObject*>(n->object);
    if (!o || (o->flags & kObjNeverTarget)) continue;
    const float d = flatSquared(o->pos, *from);
    // The cheap distance test comes first, so the chain is walked only for candidates that would
    // win. An object listed twice among the candidates still enters the chain once.
    if (d < bestSquared && !alreadyChained(o)) {
      bestSquared = d;
      best = o;
    }
  }
  if (!best) return;
  listOnewayLink(&chain, &best->listReference, best);
  if (maxTargets != 0) ++chainedCount;
  Point3 at = best->pos;
  buildShockChainList(&at);
  buildShockChainList(from);
}

// The box search is only a rough filter; the circle test below decides. With a target radius of 12
// the centres must be less than 30 units apart. The first match in search order is taken, not the
// nearest.
bool ShockProjectile::contact() {
  GameObject* found[kBoxRoom];
  const Point3 r = {kTouchReach, kTouchReach, kTouchReach};
  objectFindInBox(pointSub(pos, r), pointAdd(pos, r), found, kBoxRoom);
  GameObject* first = nullptr;
  for (int i = 0; i < kBoxRoom && found[i] && !first; ++i) {
    GameObject* o = found[i];
    const float reach = o->radius + kTouchReach;
    if (hostile(o) && flatSquared(o->pos, pos) < reach * reach) first = o;
  }
  if (!first) return false;
  chainFrom(first);
  // The candidates serve only the search: their nodes go back to the pool
  // at once rather than for the rest of the orb's life.
  listDestroy(&candidates);
  strikeChain();
  // Leaving the flying state keeps msg_run from calling contact again, so the chain is struck
  // once. The orb then stands still for its last 25 frames while the bolts play.
  state = kChained;
  speed = 0.0f;
  velocity = {0, 0, 0};
  lifeStart = frameNm - (kLife - kFadeFrames);
  // -1 marks a bolt that has not been started, which runBolts needs to see before its first pass.
  for (int i = 0; i < chainedCount && i < kShockBolts; ++i) boltHandles[i] = -1;
  return true;
}

void ShockProjectile::chainFrom(GameObject* first) {
  GameObject* found[kBoxRoom];
  const Point3 g = {kGatherReach, kGatherReach, kGatherReach};
  objectFindInBox(pointSub(first->pos, g), pointAdd(first->pos, g), found, kBoxRoom);
  const bool withCaster = casterObject() != nullptr;
  for (int i = 0; i < kBoxRoom && found[i]; ++i) {
    GameObject* o = found[i];
    // Without a caster the first victim is skipped here because it is added by hand below. That
    // separate add also makes sure it is listed when the box search did not return it.
    if (!withCaster && o == first) continue;
    if (hostile(o)) listOnewayLink(&candidates, &o->listReference, o);
  }
  listOnewayLink(&candidates, &first->listReference, first);
  chainedCount = 0;
  // The square of 211 units, the longest single jump. The test is strict, so a target at exactly
  // 211 is out of reach.
  chainRangeSquared = 44521.0f;
  Point3 at = first->pos;
  // Starting at the first victim's own position puts it at distance 0, so it is normally the first
  // one linked.
  buildShockChainList(&at);
}

void ShockProjectile::strikeChain() {
  const int d = skill ? skill->evaluateRampAtRank(0, rank, &owner) : 0;
  // Drawn from the shared synchronised random state and not from the orb's own. There is one draw
  // for the whole chain, so all targets face the same weapon: 57 with a draw of 0.5 gives 57 to
  // 62.
  const float u = static_cast<float>(randNext(&syncRandState)) / 65536.0f;
  const int extra = static_cast<int>(static_cast<float>(d) * 0.19999999f * u);
  item::description weapon = fxItemWithAttribute(kShockDamage, d, d + extra, 0);
  // The safe iterator lets the walk go on even if a blow takes its target out of the list.
  for (ListSafeIterator it(&chain, 0); it.current(); it.next())
    if (auto* o = static_cast<GameObject*>(it.currentObject()))
      gameAttackResolver(o, nullptr, 0.0f, 0.0f, 100000, 0, 0, 0x40, &weapon, false);
}

void ShockProjectile::runBolts() {
  if (state != kChained) return;
  const unsigned colour = 128u | 128u << 8 | 128u << 16 | 94u << 24;
  int i = 0;
  // Each bolt joins two neighbours in the list, so four targets give three bolts and a single one
  // gives none.
  for (__listNode* n = chain.first; n && n->next && i < kShockBolts; n = n->next, ++i) {
    auto* a = static_cast<GameObject*>(n->object);
    auto* b = static_cast<GameObject*>(n->next->object);
    if (!a || !b) continue;
    const Point3 A = {a->pos.x, a->pos.y, a->pos.z + kBoltRaise};
    const Point3 B = {b->pos.x, b->pos.y, b->pos.z + kBoltRaise};
    // A bolt is started once and then only moved, so it follows its two targets while they walk.
    if (boltHandles[i] == -1)
      boltHandles[i] = P_StartLightning(A, B, 260, 4, 16.0f, 8.5f, colour);
    else
      P_MoveLightning(boltHandles[i], A, B, 128, -1);
  }
}

void ShockProjectile::sparks() {
  auto draw = [this] { return eRand(); };
  for (int k = 0; k < kSparksPerFrame; ++k) {
    Point3 d = unitSpherePoint(draw);
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Stretches the random point to length 17, which puts the sparks on the surface of the ball
    // instead of inside it. A point of length 0 has no direction and stays at the centre.
    d = len > 0.0f ? pointScale(d, kSparkRadius / len) : Point3{0, 0, 0};
    Point3 v = unitSpherePoint(draw);
    Point3 at = pointAdd(pos, d);
    P_AddParticle(&shockfx::ballParticle, &at, &v, 0.0f);
    // One spark in 32 also gives off smoke, a little over one a run.
    if ((eRand() & 31) == 0) P_AddParticle(&ballSmokeParticle, &at, &v, 0.0f);
  }
}

void ShockProjectile::msg_run() {
  // Read before a hit can move lifeStart, so the run that hits something still goes by the old
  // figure.
  const int left = remaining();
  pos.x += velocity.x;
  pos.y += velocity.y;
  objectUpdateInGrid(this);
  if (state == kFlying) {
    // The orb is grounded once the terrain stands higher than its centre. This is tested every
    // run, the search for victims only every eighth frame.
    if (speed != 0.0f && pos.z < worldFindHeight(world, pos, kFlightHeightProbe)) {
      velocity = {0, 0, 0};
      speed = 0.0f;
      state = kGrounded;
      lifeStart = frameNm - (kLife - kFadeFrames);
      skillPlayFx("spel_ew_shock_hit.anm", this);
    } else if (frameNm % 8 == 0) {
      contact();
    }
    // Rises evenly from 0 at 25 frames left to 150 at none; with 10 left it is 90.
    const int fade = left <= kFadeFrames ? 150 - 6 * left : 0;
    light.position = pos;
    // A fading orb's radius would go below nothing; nothing is the least.
    const int r = static_cast<int>(10.0f * isin(frameAngle(6000))) - fade + 96;
    skillLightRadius(light, static_cast<float>(std::max(r, 0)));
    lightUpdatePosition(&light);
  }
  runBolts();
  sparks();
  // Last, because nothing of the orb may be used after it.
  if (left <= 0) delete this;
}

void ShockProjectile::msg_draw() {
  // Full strength until 25 frames are left, then down in step with them: 10 left gives 0.4. Size
  // and opacity both follow it, so the halo shrinks as it fades.
  const float f = std::clamp(static_cast<float>(remaining()) * 0.04f, 0.0f, 1.0f);
  const float F = f * 15152.0f;
  const float wobble = static_cast<float>(static_cast<int>(F * 0.195006f)) * isin((frameNm % 32768) * 7639);
  const float size = static_cast<float>(static_cast<int>(F + wobble));
  // Turns by 1024 a frame, so 64 frames make one full turn and the mask starts the next without a
  // jump.
  const short rotation = static_cast<short>(static_cast<uint16_t>((frameNm & 63) << 10));
  P_FaceSprite(pos, 0.0f, size, 128, 128, 128, static_cast<int>(f * 128.0f), haloTexture5, rotation, 1);
}
