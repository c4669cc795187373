// Holy strike.
#include "gamecore/skills/cleric/holystrike.h"

#include <cmath>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/props/fxobjects.h"

namespace holystrikefx {
// Blinding light draws its sparkle with this same descriptor, so a change here alters both
// abilities.
ParticleDef holystrikeParticle1(250, 200, 100, 255, 0, 0, 0, 0, 40.0f, 10.0f, -5.0f, 1, 1, 9, nullptr);
}  // namespace holystrikefx

namespace {
using holystrikefx::holystrikeParticle1;
ParticleDef holystrikeParticle2(255, 200, 170, 128, 250, 225, 135, 0, 38.0f, 20.0f, 1.4f, 1, 2, 15, nullptr);
ParticleDef holystrikeParticle3(86, 126, 250, 134, 4, 63, 105, 0, 20.0f, 0.0f, 1.4f, 2, 2, 15, nullptr);

constexpr float kSpeed = 450.0f;
constexpr int kUndead = 16;
constexpr uint32_t kHolyStrikeFlags = 0x80000;

static_assert(sizeof(HolyStrike) <= static_cast<size_t>(kBlockSize1), "a holy strike fits the middle pool");

// Three particles of the strike: a spark, a glow and a blue flicker, each
// at a fresh point of the unit sphere around at with a fresh velocity.
void sparks(GameObject* o, Point3 at, float v1, float v2, float v3) {
  // Takes two random vectors, one to place the particle within spread of the point and one for its
  // velocity, so a spark does not necessarily fly away from the centre.
  auto emit = [&](ParticleDef* def, float spread, float speed) {
    const Point3 a = o->eRandv(), b = o->eRandv();
    Point3 p = {at.x + a.x * spread, at.y + a.y * spread, at.z + a.z * spread};
    Point3 v = {b.x * speed, b.y * speed, b.z * speed};
    P_AddParticle(def, &p, &v, 0.0f);
  };
  // A speed of 0 leaves that kind out, which lets a caller emit one kind at a time and in its own
  // number.
  if (v1 > 0.0f) emit(&holystrikeParticle1, 7.49998f, v1);
  if (v2 > 0.0f) emit(&holystrikeParticle2, 9.99984f, v2);
  if (v3 > 0.0f) emit(&holystrikeParticle3, 9.99995f, v3);
}
}  // namespace

SkillHolyStrike::SkillHolyStrike() : Skill("holystrike", 0, kSkillKindCast) {}
// Ramp 0 is the damage to ordinary targets, ramp 1 that to the undead and ramp 2 the homing turn
// in degrees per frame.
void SkillHolyStrike::initRamps() {
  setRamp(0, 1, 18, 4.0000057f);
  setRamp(1, 1, 35, 9.999926f);
  setRamp(2, 5, 1, 0.25f);
}
// The strike is an object that deletes itself, so there is no spell to hand back.
Spell* SkillHolyStrike::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  setGlow(caster, 255, 200, 135, 64);
  creatureNew<HolyStrike>(yaw, rank, castPoint, caster, this);
  return nullptr;
}
void SkillHolyStrike::getRankDescription(unsigned short* buf, int rank) {
  const int p0 = evaluateRampAtRank(0, rank), p1 = evaluateRampAtRank(1, rank), p2 = evaluateRampAtRank(2, rank);
  const float a = static_cast<float>(p0), x1 = static_cast<float>(upperBound(p0));
  const float b = static_cast<float>(p1), y1 = static_cast<float>(upperBound(p1));
  // A ramp 2 of 0 means the strike does not home, as msg_run then turns it by 0; the first text
  // therefore takes no turn value.
  if (p2 == 0)
    describe(buf, "holystrike_rankdesc1", a, x1, b, y1);
  else
    describe(buf, "holystrike_rankdesc2", a, x1, b, y1, static_cast<float>(p2));
}
int SkillHolyStrike::getSkillPointCost(int) { return 1; }
int SkillHolyStrike::getLevelRequirement(int) { return 1; }
// Rank 1 costs 7 and rank 5 costs 19.
float SkillHolyStrike::getEnergyCost(int rank) { return static_cast<float>(rank - 1) * 3.0f + 7.0f; }
_texture* SkillHolyStrike::getIcon() { return icon("icholybolt.tex"); }

// The strike flies for at most 150 frames and waits 15 before it may turn. The target list is
// taken once, here, so a creature that comes into view later is not sought.
HolyStrike::HolyStrike(short y, int r, Point3 position, GameObject* c, Skill* s)
    : Projectile(position, c, nullptr), rank(static_cast<int16_t>(r)), skill(s) {
  yaw = y;
  if (c) listOnewayLink(&casterLink, &c->listReference, c);
  endFrame = frameAfter(150);
  homingFrame = frameAfter(15);
  velocity = {icos(y) * kSpeed, isin(y) * kSpeed, 0.0f};
  trail = P_StartTrail(1, 250, 0.2f, 0, 250, 200, 100, 128);
  P_ExtendTrail(trail, position);
  // The cast to Creature needs the flag test, since c may be any object. A caster that is no
  // creature is passed as null.
  Creature* exclude = c && (c->flags & kObjCreature) ? static_cast<Creature*>(c) : nullptr;
  objectGetSortedCreatureList(position, y, 360.0f, 75.0f, &targets, exclude);
  objectAddToRunList(this);
  skillPlayFx("spel_he_hstrike.anm", this);
}

// Both lists hold links to other objects and must be released with the strike.
HolyStrike::~HolyStrike() {
  listDestroy(&targets);
  listDestroy(&casterLink);
}

GameObject* HolyStrike::casterObject() const {
  return casterLink.first ? static_cast<GameObject*>(casterLink.first->object) : nullptr;
}

// One unit to the right of the flight and one up: flying along +x gives an offset of (0, -1, 1).
// With no horizontal velocity the sideways part is 0 instead of a division by zero. The trail and
// the sprite both use this point and so stay together.
Point3 HolyStrike::sidePoint() const {
  float nx = velocity.y, ny = -velocity.x;
  const float len = std::sqrt(nx * nx + ny * ny);
  if (len > 0.0f) nx /= len, ny /= len;
  return {pos.x + nx, pos.y + ny, pos.z + 1.0f};
}

void HolyStrike::msg_run() {
  for (int i = 0; i < 5; ++i) sparks(this, pos, 16.0f, 0, 0);
  for (int i = 0; i < 10; ++i) sparks(this, pos, 0, 12.49976f, 0);
  for (int i = 0; i < 9; ++i) sparks(this, pos, 0, 0, 19.99991f);
  P_ExtendTrail(trail, sidePoint());

  // The second frame test delays steering to the frame after homingFrame. Until then the strike
  // keeps its launch direction.
  if (targets.first && frameReached(homingFrame) && frameNm != homingFrame) {
    // 182 units are about one degree of the 65536 in a full turn, so a ramp value of 2 allows 364
    // units, or 2 degrees, a frame.
    const int turn = skill ? skill->evaluateRampAtRank(2, rank) * 182 : 0;
    if (auto* t = static_cast<GameObject*>(targets.first->object)) {
      const short desired = iatan2(t->pos.y - pos.y, t->pos.x - pos.x);
      yaw = homingStep(yaw, desired, turn, false);
    }
    velocity = {icos(yaw) * kSpeed, isin(yaw) * kSpeed, 0.0f};
  }

  const int r = move(velocity);
  // A touch alone does not end the flight: hit must have been set by msg_collision, so a friend it
  // ignores lets the strike pass. The ground ends it regardless. Moving endFrame to now sends both
  // cases through the same ending as running out of time.
  if (((r & kFlightTouched) && hit) || (r & kFlightGround)) endFrame = frameNm;
  if (!frameReached(endFrame)) return;

  skillPlayFx("spel_he_hstrike_hit.anm", this);
  creatureNew<LightEffect>(pos, 255.0f, 200.0f, 135.0f, -32.0f, 0.0f, 0.0f, 0.0f, 0.0f, 240.0f, 120.0f, 0.5f, 1.0f,
                           nullptr, 0);
  // Throws 75 particles at about six times the speeds used in flight.
  for (int i = 0; i < 25; ++i) {
    sparks(this, pos, 96.0f, 0, 0);
    sparks(this, pos, 0, 74.99855f, 0);
    sparks(this, pos, 0, 0, 119.99944f);
  }
  delete this;
}

// The first accepted target sets hit, and later collisions are ignored. The enemy test needs a
// caster that still exists and is a creature; without one it is skipped. Objects that are not
// creatures can be struck too, with the ordinary damage of ramp 0.
void HolyStrike::msg_collision(GameObject* other) {
  if (hit || !other) return;
  GameObject* c = casterObject();
  if (c && (c->flags & kObjCreature) && !static_cast<Creature*>(c)->isEnemy(other)) return;
  Creature* victim = (other->flags & kObjCreature) ? static_cast<Creature*>(other) : nullptr;
  // Such creatures, players excepted, are left unharmed, and as hit stays 0 the strike flies on.
  if (victim && !(other->flags & kObjPlayer) && (victim->creatureFlags & kCreatureFrontalBlock)) return;
  const int base = skill ? skill->evaluateRampAtRank(victim && victim->creatureType == kUndead ? 1 : 0, rank) : 0;
  eRand();
  const float r = eRandf();
  const float b = static_cast<float>(base);
  // Adds up to a fifth plus 1, then truncates: for b = 18 and r = 0.5 the sum is 20.8 and the roll
  // 20. A base of 0 still rolls 1.
  const float roll = static_cast<float>(static_cast<int>(b + b * r * 0.2f + 1.0f));
  gameAttackResolver(other, c, b, roll, 100000, 0, 0, kHolyStrikeFlags, nullptr, false);
  hit = 1;
  if (victim) setGlow(victim, 255, 200, 135, 64);
}

void HolyStrike::msg_draw() {
  P_FaceSprite(sidePoint(), 5.0f, 5000.0f + 250.0f * isin(frameAngle(1024)), 250, 200, 100, 128, haloTexture5,
               frameAngle(512), 3);
}
