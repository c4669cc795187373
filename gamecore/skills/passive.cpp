// The passive skills: dodge, archery, regeneration, life tap and riposte.
#include "gamecore/skills/passive.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/attack.h"
#include "gamecore/skills/registry.h"

namespace {
// The first kind flies from the defender to the attacker, the second bursts outwards from the
// defender's body.
ParticleDef riposteParticle1(150, 150, 150, 150, 255, 0, 0, 0, 24.0f, 0.0f, 0.0f, 1, 1, 6, nullptr);
ParticleDef riposteParticle2(200, 200, 200, 50, 255, 0, 0, 0, 36.0f, -1.0f, 0.0f, 1, 1, 6, nullptr);
}  // namespace

// ---- dodge ----------------------------------------------------------------------------
SkillDodge::SkillDodge() : Skill("dodge", 0, kSkillKindPassive) {}
void SkillDodge::initRamps() {
  // Ramp 0 is the chance in percent; getDeflectionChance turns it into a fraction.
  setRamp(0, 1, 5, 2.9999838f);
  setCreatureRamp(0, 1, 5, 1.0f);
}
void SkillDodge::getRankDescription(unsigned short* buf, int rank) {
  describe(buf, "dodge_rankdesc", static_cast<float>(evaluateRampAtRank(0, rank)));
}
float SkillDodge::getEnergyCost(int rank) {
  tweekRank(rank, 1);
  return 0.0f;
}
float SkillDodge::getDeflectionChance(int rank) {
  // Rank 0 is answered before tweekRank sees it, so an unlearned dodge gives exactly 0.
  if (rank == 0) return 0.0f;
  // A ramp value of 9 answers 0.09.
  return static_cast<float>(evaluateRampAtRank(0, tweekRank(rank, 1))) * 0.01f;
}

// ---- archery --------------------------------------------------------------------------
SkillArchery::SkillArchery() : Skill("archery", 0, kSkillKindPassive) {}
void SkillArchery::initRamps() {
  setRamp(0, 1, 15, 4.99995f);
  setRamp(4, 1, 1, 1.0f);
}
void SkillArchery::getRankDescription(unsigned short* buf, int rank) {
  // The text uses the rank as given, while getDamageScale puts it through tweekRank first, so the
  // two can differ where tweekRank changes the rank.
  describe(buf, "archery_rankdesc", static_cast<float>(evaluateRampAtRank(0, rank)));
}
float SkillArchery::getEnergyCost(int rank) { return energyCostRamp4(rank, 20); }
float SkillArchery::getDamageScale(int rank) {
  // Percent to fraction: 40 answers 0.4. Rank 0 has no shortcut here, unlike in dodge.
  return static_cast<float>(evaluateRampAtRank(0, tweekRank(rank, 20))) * 0.01f;
}

// ---- regeneration ---------------------------------------------------------------------
SkillRegeneration::SkillRegeneration() : Skill("regeneration", 0, kSkillKindPassive) {}
void SkillRegeneration::initRamps() { setRamp(0, 1, 10, 5.0000176f); }
// Nothing runs for a passive skill, so there is no spell to hand back; callers of cast must accept
// null.
Spell* SkillRegeneration::cast(int, Creature*, Point3, short) { return nullptr; }
void SkillRegeneration::getRankDescription(unsigned short* buf, int rank) {
  describe(buf, "regeneration_rankdesc", static_cast<float>(evaluateRampAtRank(0, rank)));
}
int SkillRegeneration::getSkillPointCost(int) { return 1; }
int SkillRegeneration::getLevelRequirement(int) { return 5; }
int SkillRegeneration::getRegenAmount(int rank) { return evaluateRampAtRank(0, rank); }
// Reads the shared skillRegeneration object, so callers need none of their own. The value is not
// divided by 100: an amount of 15 answers 15.0.
float regenerationRegenShare(int rank) { return static_cast<float>(skillRegeneration.getRegenAmount(rank)); }

// ---- life tap -------------------------------------------------------------------------
SkillLifeTap::SkillLifeTap() : Skill("lifetap", 0, kSkillKindPassive) {}
void SkillLifeTap::initRamps() {
  // Ramp 0 is the chance in percent, ramp 1 the amount.
  setRamp(0, 1, 10, 0.748994f);
  setRamp(1, 1, 15, 4.999902f);
}
Spell* SkillLifeTap::cast(int, Creature*, Point3, short) { return nullptr; }
void SkillLifeTap::getRankDescription(unsigned short* buf, int rank) {
  describe(buf, "lifetap_rankdesc", static_cast<float>(evaluateRampAtRank(0, rank)),
           static_cast<float>(evaluateRampAtRank(1, rank)));
}
float SkillLifeTap::getEnergyCost(int rank) {
  tweekRank(rank, 1);
  return 0.0f;
}
_texture* SkillLifeTap::getIcon() { return icon("iclifetap.tex"); }
float SkillLifeTap::getChance(int rank) {
  // The ramps come from the shared skillLifeTap object, so that is the one whose ramps must have
  // been set up.
  Skill& s = skillLifeTap;
  return static_cast<float>(s.evaluateRampAtRank(0, s.tweekRank(rank, 1))) * 0.01f;
}
int SkillLifeTap::getAmount(int rank) {
  Skill& s = skillLifeTap;
  // Uses the same adjusted rank as getChance, but the amount stays a whole number and is not
  // scaled to a fraction.
  return s.evaluateRampAtRank(1, s.tweekRank(rank, 1));
}

// ---- riposte --------------------------------------------------------------------------
SkillRiposte::SkillRiposte() : Skill("riposte", 0, kSkillKindPassive) {}
void SkillRiposte::initRamps() {
  // Ramp 0 is the counterblow's base damage, ramp 1 its chance in percent.
  setRamp(0, 0, 20, 4.0f);
  setRamp(1, 1, 10, 0.0f);
  setCreatureRamp(0, 1, 2, 2.0000088f);
  setCreatureRamp(1, 1, 15, 0.0f);
}
Spell* SkillRiposte::cast(int, Creature*, Point3, short) { return nullptr; }
void SkillRiposte::getRankDescription(unsigned short* buf, int rank) {
  const int damage = evaluateRampAtRank(0, rank);
  describe(buf, "riposte_rankdesc", static_cast<float>(damage), static_cast<float>(upperBound(damage)),
           static_cast<float>(evaluateRampAtRank(1, rank)));
}
int SkillRiposte::getSkillPointCost(int) { return 1; }
int SkillRiposte::getLevelRequirement(int) { return 12; }

void SkillRiposte::handleCounter(Creature* defender, Creature* attacker, int rank) {
  // Both creatures are read below without further tests, so null ends here, as does an unlearned
  // skill. No random number has been drawn yet.
  if (rank == 0 || !defender || !attacker) return;
  const int damage = evaluateRampAtRank(0, rank, defender);
  const int chance = evaluateRampAtRank(1, rank, defender);
  // The roll decides the game's outcome and so comes from the sync state, apart from the state the
  // particles use.
  const float roll = static_cast<float>(randNext(&syncRandState)) / 65536.0f;
  // The roll is cut to a whole number from 0 to 99, and those below the chance pass: a chance of
  // 10 lets 0 to 9 through, and a chance of 0 lets none.
  if (static_cast<int>(roll * 100.0f) >= chance) return;
  setGlow(defender, 130, 130, 131, 85);
  _modelHeader* model = defender->getModel();
  const int n = model ? modelGetNmShadowPoints(model) : 0;
  if (n <= 0) return;
  // The particles draw from eRandState only. Hundreds of draws from syncRandState here would shift
  // every later roll that depends on it.
  auto cosmetic = [] { return randNext(&eRandState); };
  // The whole way to the attacker serves as the velocity and is not shortened to unit length, so
  // the particles fly faster the further away it stands.
  Point3 toward = {attacker->pos.x - defender->pos.x, attacker->pos.y - defender->pos.y,
                   attacker->pos.z - defender->pos.z};
  for (int i = 0; i < 200; ++i) {
    Point3 p;
    float radius = 0.0f;
    // No particle system with a matrix is opened here, so the defender's position and yaw go in
    // directly, unlike in the shields.
    modelGetShadowPos(model, &defender->anim, defender->pos, defender->yaw, cosmetic() % n, &p, &radius, nullptr,
                      1.0f);
    Point3 d = unitSpherePoint(cosmetic);
    P_AddParticle(&riposteParticle1, &p, &toward, 0.0f);
    // Odd passes only: 100 of the 200 points also throw a burst particle.
    if (i & 1) {
      Point3 v = {d.x * 50.683987f, d.y * 50.683987f, d.z * 50.683987f};
      P_AddParticle(&riposteParticle2, &p, &v, 0.0f);
    }
  }
  // The damage roll is a second draw from the sync state, made only when the chance roll has
  // passed.
  const float r = static_cast<float>(randNext(&syncRandState)) / 65536.0f;
  const float low = static_cast<float>(damage);
  // The attacker is the one struck and the defender deals the blow. With damage 10 and r = 0.5 the
  // two amounts are 10 and about 11.
  gameAttackResolver(attacker, defender, low, low + low * r * 0.19999999f, 100000, 0, 0, kAttackUnblockable, nullptr,
                     true);
}
