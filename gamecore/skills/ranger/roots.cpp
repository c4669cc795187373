// The roots.
#include "gamecore/skills/ranger/roots.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/objects/objfind.h"

namespace {
// One set per kind: the same values, each kind's own descriptions.
#define ROOT_PARTICLES(roots, magic, miss)                                                                     \
  ParticleDef roots(2, 85, 2, 114, 0, 80, 0, 99, 12.0f, 11.0f, -1.5999999f, 3, 2, 2, nullptr);             \
  ParticleDef magic(42, 52, 217, 50, 255, 285, 0, 43, 28.0f, 0.0f, 24.0f, 1, 1, 8, nullptr);                 \
  ParticleDef miss(105, 100, 2, 139, 121, 23, 0, 0, 12.0f, 0.0f, -1.5999999f, 1, 2, 8, nullptr);
// Each expansion defines three ParticleDef objects private to this source file. The rows below
// store their addresses, so other code reaches them only through a row's roots, magic and miss
// pointers.
ROOT_PARTICLES(roots, rootMagic, rootMiss)
ROOT_PARTICLES(clericroots, clericRootMagic, clericRootMiss)
ROOT_PARTICLES(entangles, entangleMagic, entangleMiss)
#undef ROOT_PARTICLES

constexpr float kFrameSeconds = 0.02f;
constexpr float kWedge = 120.0f;
constexpr int kMagicPerFrame = 7;
constexpr int kMissBurst = 100;
constexpr float kMissSpeed = 21.0f;
constexpr int kRootsPerFrame = 22;

// Gives each spell class a plain function with the same signature, so that a row can keep its
// address in make and cast can build the right class without naming it.
template <class S>
RootSpell* makeSpell(int rank, Creature* target, Skill* skill) {
  return new S(rank, target, skill);
}
}  // namespace

// The skill singletons read row.name in constructors that run from another source file. A row
// should therefore hold only constants and addresses: a value computed at start-up might not be
// set yet.
const RootRow rootRow = {
    "root", {1, 1, 0.332983f}, {1, 5, 0.33299997f}, {1, 50, 2.0009909f}, {1, 88, 4.000011f}, 25, 20,
    "spel_ew_shock.anm", 248.0f, "root_rankdesc", 1.2489849f, -76.0f, 0.51899397f, &roots, &rootMagic, &rootMiss,
    makeSpell<SpellRoot>};
const RootRow clericRootRow = {
    "clericroot", {1, 1, 0.33299997f}, {1, 5, 0.33299997f}, {1, 50, 2.0000029f}, {1, 55, 0.0f}, 20, 20, nullptr,
    248.0f, "clericroot_rankdesc", 1.2489849f, -76.0f, 0.51899397f, &clericroots, &clericRootMagic,
    &clericRootMiss, makeSpell<SpellClericRoot>};
const RootRow entangleRow = {
    "entangle", {1, 1, 0.33299997f}, {1, 5, 0.33299997f}, {1, 50, 1.9999709f}, {1, 30, 3.00099f}, 25, 1, nullptr,
    249.0f, "entangle_rankdesc", 1.2399999f, -72.0f, 0.50999999f, &entangles, &entangleMagic, &entangleMiss,
    makeSpell<SpellEntangle>};

// Measuring SpellRoot is enough because the other two spell classes also add nothing but a
// constructor to RootSpell. A field added to one of them would need its own check.
static_assert(sizeof(SpellRoot) <= static_cast<size_t>(kBlockSize0), "a root fits the small pool");

// ---- the skill --------------------------------------------------------------------------
RootSkill::RootSkill(const RootRow& r) : Skill(r.name, 0, kSkillKindCast), row(r) {}

// The ramp numbers are a contract with the readers: cast evaluates ramp 0, and the spell evaluates
// ramp 1 for its duration and ramp 2 for its roll.
void RootSkill::initRamps() {
  setRamp(0, row.targets.start, row.targets.base, row.targets.step);
  setRamp(1, row.seconds.start, row.seconds.base, row.seconds.step);
  setRamp(2, row.threshold.start, row.threshold.base, row.threshold.step);
  setRamp(4, row.energy.start, row.energy.base, row.energy.step);
}

// Hangs a separate spell on each chosen enemy through addSpell, which is why there is no spell to
// return. Whether a target is really held is decided later, in RootSpell::run.
Spell* RootSkill::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  const int r = tweekRank(rank, row.hint);
  if (row.castSound && caster) skillPlayFx(row.castSound, caster);
  const int n = evaluateRampAtRank(0, r);
  ListHead list;
  objectGetSortedCreatureList(castPoint, yaw, row.range, kWedge, &list, nullptr);
  int rooted = 0;
  for (__listNode* node = list.first; node && n >= 1 && rooted < n; node = node->next) {
    auto* o = static_cast<GameObject*>(node->object);
    if (!o || !(o->flags & kObjCreature)) continue;
    auto* c = static_cast<Creature*>(o);
    if (caster && !caster->isEnemy(c)) continue;
    // Creatures skipped here or above do not use up one of the n places. One that is already
    // rooted is passed over, and the next in the list gets its chance.
    if ((c->flags & kObjFriendly) || isBoss(c) || c->rootTime >= 1) continue;
    // A target without a free block still takes its place: it is counted
    // but not held.
    c->addSpell(row.make(r, c, this));
    ++rooted;
  }
  listDestroy(&list);
  return nullptr;
}

void RootSkill::getRankDescription(unsigned short* buf, int rank) {
  const int n = evaluateRampAtRank(0, rank);
  describeWithText(buf, row.rankKey, static_cast<float>(n), getEnemyWord(n),
                   static_cast<float>(evaluateRampAtRank(1, rank)), static_cast<float>(evaluateRampAtRank(2, rank)));
}
int RootSkill::getLevelRequirement(int) { return row.levelRequirement; }
float RootSkill::getEnergyCost(int rank) { return energyCostRamp4(rank, row.hint); }
_texture* RootSkill::getIcon() { return icon("icroot.tex"); }

SkillRoot::SkillRoot() : RootSkill(rootRow) {}
SkillClericRoot::SkillClericRoot() : RootSkill(clericRootRow) {}
SkillEntangle::SkillEntangle() : RootSkill(entangleRow) {}

// ---- the spell --------------------------------------------------------------------------
RootSpell::RootSpell(int r, Creature* target, Skill* s, const RootRow& rw) : Spell(r, target, s), row(rw) {
  particleSystem = P_CreateParticleSystem();
  // Whole seconds, fixed when the spell is made. Without a skill it is 0, and the roll in run then
  // compares with 0 and fails.
  duration = s ? s->evaluateRampAtRank(1, r) : 0;
}
RootSpell::~RootSpell() { P_DeleteParticleSystem(particleSystem); }

SpellRoot::SpellRoot(int r, Creature* t, Skill* s) : RootSpell(r, t, s, rootRow) {}
SpellClericRoot::SpellClericRoot(int r, Creature* t, Skill* s) : RootSpell(r, t, s, clericRootRow) {}
SpellEntangle::SpellEntangle(int r, Creature* t, Skill* s) : RootSpell(r, t, s, entangleRow) {}

void RootSpell::run(Point3, short) {
  Creature* t = caster;
  timer += kFrameSeconds;
  if (state == kCasting) {
    Matrix34 m;
    matMakeTransYaw(&m, t->pos, t->yaw);
    P_SetParticleSystemMatrix(particleSystem, &m);
    P_OpenParticleSystem(particleSystem);
    // For a radius of 10 and a spread of 1.2489849, across is about 12.49. Subtracting 0.5 below
    // centres the offsets, so they reach about 6.24 to either side of the target.
    const float across = t->radius * row.spread;
    for (int i = 0; i < kMagicPerFrame; ++i) {
      const float r1 = eRandf(), r2 = eRandf();
      Point3 p = {(r1 - 0.5f) * across, (r2 - 0.5f) * across, t->height + 12.0f};
      Point3 v = {0.0f, 0.0f, row.fall};
      P_AddParticle(row.magic, &p, &v, 0.0f);
    }
    P_CloseParticleSystem(particleSystem);
    // With steps of 0.02 the timer first passes both 0.519 and 0.51 on the 26th run, at about
    // 0.52.
    if (timer > row.rollTime) {
      // One synchronised roll for the target's whole spell.
      randNext(&syncRandState);
      const int s = static_cast<int>((syncRandState >> 16) % 100);
      // The comparison is strict: a ramp value of 50 holds the target for s up to 48, and a value
      // of 1 holds none.
      if (s + 1 < (skill ? skill->evaluateRampAtRank(2, rank) : 0)) {
        // Turns seconds into frames of 0.02 seconds: 5 seconds become 250.
        t->root(duration * 50);
        setGlow(t, 4, 92, 0, 81);
        state = kRooted;
      } else {
        // The burst starts from the target's world position, not from an offset as the magic does,
        // because the spell's own particle system is closed by now and goes away with the spell.
        Point3 at = {t->pos.x, t->pos.y, t->pos.z + t->height};
        for (int i = 0; i < kMissBurst; ++i) {
          const Point3 d = eRandSphere();
          Point3 p = at, v = {d.x * kMissSpeed, d.y * kMissSpeed, d.z * kMissSpeed};
          P_AddParticle(row.miss, &p, &v, 0.0f);
        }
        // The return must follow at once, since the check at the end of run reads members of the
        // deleted spell.
        delete this;
        return;
      }
    }
  } else {
    _modelHeader* model = t->getModel();
    sprayShadowPoints(
        model, kRootsPerFrame, [this] { return eRand(); }, [&](int i) { return skillShadowPoint(t, model, i); },
        [&](Point3 p) {
          Point3 v = {0.0f, 0.0f, 0.0f};
          P_AddParticle(row.roots, &p, &v, 0.0f);
        });
  }
  // Cannot fire before the roll, as the timer has not yet passed rollTime. A held target's spell
  // with duration 5 and rollTime 0.519 ends once the timer passes 5.519.
  if (timer - row.rollTime > static_cast<float>(duration)) delete this;
}
