// Engulfing darkness.
#include "gamecore/skills/shadowknight/darkness.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/world/world.h"

namespace darknessfx {
// Casting throws an orb that flies level along the caster's yaw and runs itself from the run list.
// In flight it looks for the caster's enemies; the first contact hurts those found, moves the orb
// over the first of them and turns it into a cloud that rolls for confusion on a 25-frame beat.
// One countdown, framesLeft, serves both phases and is reset by the contact. The caster is held by
// a link: when no creature is at its other end, the orb still moves, smokes and expires, but
// neither strikes nor confuses.
ParticleDef darkParticle(33, 33, 33, 63, 7, 6, 7, 63, 93.0f, 0.9f, 0.9f, 1, 0, 6, nullptr);
}  // namespace darknessfx

namespace {
constexpr uint32_t kOrbFlags = kObjPassable | kObjNeverSaved;
constexpr float kSpeed = 373.0f;  // units per second
constexpr float kReach = 24.0f;
constexpr int kFound = 127;

static_assert(sizeof(DarknessProjectile) <= static_cast<size_t>(kBlockSize0), "the orb fits the small pool");

// The enemies of the caster in the box of the reach about a point.
template <class F>
void forEnemiesAround(Point3 at, Creature* caster, F&& f) {
  // The array is not cleared here, so the scan relies on the search ending its results with a null
  // entry; it stops there or after 127 entries.
  GameObject* found[kFound + 1];
  objectFindInBox({at.x - kReach, at.y - kReach, at.z - kReach}, {at.x + kReach, at.y + kReach, at.z + kReach}, found,
                  kFound + 1);
  for (int i = 0; i < kFound && found[i]; ++i)
    if (caster->isEnemy(found[i])) f(found[i]);
}
}  // namespace

// ---- the skill ----------------------------------------------------------------------------

SkillDarkness::SkillDarkness() : Skill("darkness", 0, kSkillKindCast) {}
void SkillDarkness::initRamps() {
  // Ramp 0 is the confusion threshold, ramp 1 the contact damage, ramp 2 the cloud's life and ramp
  // 3 the confusion time, the last two in units of 50 frames. The orb and the description use
  // these indices as bare numbers, so they must change together.
  setRamp(0, 1, 50, 1.99998f);
  setRamp(1, 1, 20, 3.000002f);
  setRamp(2, 1, 1, 0.33300298f);
  setRamp(3, 1, 1, 0.50000095f);
  setRamp(4, 1, 33, 3.9998338f);
}
Spell* SkillDarkness::cast(int rank, Creature* caster, Point3, short yaw) {
  if (!caster) return nullptr;
  // The cast point is ignored: the orb starts 36 units above the caster's own position.
  const Point3 start = {caster->pos.x, caster->pos.y, caster->pos.z + 36.0f};
  creatureNew<DarknessProjectile>(start, Point3{icos(yaw) * kSpeed, isin(yaw) * kSpeed, 0.0f},
                                  static_cast<Skill*>(this), rank, static_cast<GameObject*>(caster));
  return nullptr;
}
void SkillDarkness::getRankDescription(unsigned short* buf, int rank) {
  int lo = 0, hi = 0;
  getRampDamage(1, rank, 0.19999999f, 0, &lo, &hi);
  describe(buf, "darkness_rankdesc", static_cast<float>(lo), static_cast<float>(hi),
           static_cast<float>(evaluateRampAtRank(0, rank)), static_cast<float>(evaluateRampAtRank(3, rank)));
}
int SkillDarkness::getSkillPointCost(int rank) { return 3 * rank; }
int SkillDarkness::getLevelRequirement(int rank) { return 4 * rank; }
float SkillDarkness::getEnergyCost(int rank) { return energyCostRamp4(rank, 1); }
_texture* SkillDarkness::getIcon() { return icon("icengulfingdarkness.tex"); }

// ---- the orb ------------------------------------------------------------------------------

DarknessProjectile::DarknessProjectile(Point3 p, Point3 v, Skill* s, int r, GameObject* caster)
    : GameObject(p, nullptr, nullptr) {
  flags |= kOrbFlags;
  const int black[4] = {-126, -126, -126, 0};
  skillLightStart(light, black, 168.0f, 3.5430836e-05f, 0.0f, p);
  // Characters near the orb lose the ambient light as the world darkens.
  short ambient[4] = {0, 0, 0, 0};
  lightGetAmbient(ambient);
  // This replaces the starting colour with the ambient light negated, plus one: an ambient channel
  // of 40 gives -39, so the two add up to 1.
  for (int i = 0; i < 3; ++i) light.colour[i] = static_cast<int16_t>(1 - ambient[i]);
  light.colour[3] = 0;
  // The speed arrives in units per second and is stored per frame, at 50 frames a second: 373
  // becomes about 7.46 units a frame.
  velocity = {v.x * 0.02f, v.y * 0.02f, v.z * 0.02f};
  framesLeft = kFlightFrames;
  rank = r;
  skill = s;
  engulfing = 0;
  flying = 1;
  skillPlayFx("spel_de_engulf.anm", caster);
  if (caster) listOnewayLink(&casterLink, &caster->listReference, caster);
  objectAddToRunList(this);
}

DarknessProjectile::~DarknessProjectile() { listDestroy(&casterLink); }

GameObject* DarknessProjectile::casterObject() const {
  return casterLink.first ? static_cast<GameObject*>(casterLink.first->object) : nullptr;
}

void DarknessProjectile::msg_run() {
  if (framesLeft < 0) return;  // on the delete list already
  GameObject* c = casterObject();
  // The link yields a plain GameObject, so the creature flag has to be tested before the cast; the
  // enemy test needs a Creature.
  Creature* caster = c && (c->flags & kObjCreature) ? static_cast<Creature*>(c) : nullptr;
  // Once the orb engulfs, the contact branch is closed, which is what limits the damage to a
  // single pass.
  if (engulfing) {
    if (frameNm % 25 == 0 && caster) confuseInside(caster);
  } else {
    if (flying) {
      pos = {pos.x + velocity.x, pos.y + velocity.y, pos.z + velocity.z};
      // An orb stopped by the ground stays where it is, but still strikes on contact until its
      // countdown ends.
      if (world && pos.z < worldFindHeight(world, pos, kReach)) flying = 0;
    }
    if (caster) strikeOnContact(caster);
  }
  light.position = pos;
  lightUpdatePosition(&light);
  for (int i = 0; i < 8; ++i) {
    const Point3 s = eRandv();
    Point3 at = {pos.x + s.x * kReach, pos.y + s.y * kReach, pos.z + s.z * kReach};
    // Each puff starts at an offset along s and gets a velocity against s, so the smoke is drawn
    // inward while it follows the orb.
    Point3 v = {velocity.x - s.x * 0.38f, velocity.y - s.y * 0.38f, velocity.z - s.z * 0.38f};
    P_AddParticle(&darknessfx::darkParticle, &at, &v, 0.0f);
  }
  // The countdown passes through 0 and ends at -1, so a start of 90 gives 91 runs. The negative
  // value then marks the orb as finished for the test at the top.
  if (--framesLeft == -1) {
    objectAddToDeleteList(this);
    lightDeactivate(&light);
  }
}

void DarknessProjectile::confuseInside(Creature* caster) {
  forEnemiesAround(pos, caster, [&](GameObject* o) {
    if (!(o->flags & kObjCreature)) return;
    auto* victim = static_cast<Creature*>(o);
    // The dead are passed over, and so are the already confused, so the cloud cannot renew a
    // confusion that is still running.
    if (victim->health <= 0.0f || victim->confuseTime != 0) return;
    // The roll is 1 to 100 and must be below the threshold: a ramp value of 30 lets 1 to 29
    // through, a chance of 29 in 100.
    if (eRand() % 100 + 1 >= ramp(0)) return;
    int frames = 50 * ramp(3);
    // A boss gets half the time plus one frame: 100 frames become 51.
    if (isBoss(victim)) frames = frames / 2 + 1;
    victim->confuse(frames);
  });
}

void DarknessProjectile::strikeOnContact(Creature* caster) {
  // The position is passed by value and the search is done before the callback runs, so moving the
  // orb below does not change who is struck in this pass.
  forEnemiesAround(pos, caster, [&](GameObject* o) {
    if (!engulfing) {
      engulfing = 1;
      // The cloud's life replaces what was left of the flight rather than adding to it.
      framesLeft = 50 * ramp(2);
      pos = {o->pos.x, o->pos.y, o->pos.z + 36.0f};
    }
    int lo = 0, hi = 0;
    skill->getRampDamage(1, rank, 0.19999999f, 1, &lo, &hi);
    gameAttackResolver(o, caster, static_cast<float>(lo), static_cast<float>(hi), 100000, 0, 0, kAttackUnblockable,
                       nullptr, false);
  });
}
