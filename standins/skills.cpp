// Stand-in for the skills and spells: the registry holds the skills the
// object system asks, whose chances are what a test sets (0: nothing is
// deflected, no extra critical chance); casts, counters, shield hits and
// disease effects are recorded.
#include "standins/skills.h"

#include <string>

#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/object.h"
#include "standins/calls.h"

Skill* skillHateBeam = nullptr;
Skill* skillBallOfHate = nullptr;
Skill* skillHateEffect = nullptr;

namespace {
SkillDodge dodge;
SkillRiposte riposte;
SkillCriticalHit criticalHit;
SkillRangerCriticalHit rangerCriticalHit;
Skill plain[kSkillCount];

struct RegistryFill {
  RegistryFill() {
    for (int i = 1; i <= 61; ++i) skills[i] = &plain[i];
    skills[kSkillDodge] = &dodge;
    skills[kSkillRiposte] = &riposte;
    skills[kSkillRangerCriticalHit] = &rangerCriticalHit;
    skills[kSkillCriticalHit] = &criticalHit;
    for (int id : {1, 18, 27, 28, 29, 30, 56}) skills[id]->kind = 1;
    for (int id : {2, 3, 9, 19, 48, 59, 60, 61}) skills[id]->kind = 3;
    skills[42]->kind = 7;
    for (int id : {43, 44, 45, 46, 47}) skills[id]->kind = 8;
    skillHateBeam = skills[kSkillHateBeam];
    skillBallOfHate = skills[kSkillBallOfHate];
    skillHateEffect = skills[kSkillHateEffect];
  }
};
}  // namespace

Skill* skills[kSkillCount] = {};
namespace {
RegistryFill registryFill;
}

float Skill::evaluateCreatureRampAtRank(int, int) { return creatureRamp; }
void Skill::initRamps() { ++rampsReady; }
float Skill::getEnergyCost(int) { return energyCost; }
void Skill::cast(int rank, Creature*, Point3, short yaw) {
  int id = 0;
  for (int i = 0; i < kSkillCount; ++i)
    if (skills[i] == this) id = i;
  standinRecord("Skill::cast " + std::to_string(id) + " " + std::to_string(rank) + " " + std::to_string(yaw));
}
float SkillDodge::getDeflectionChance(int rank) { return chancePerRank * static_cast<float>(rank); }
float SkillCriticalHit::getCriticalChance(Player*, int rank) { return chancePerRank * static_cast<float>(rank); }
float SkillRangerCriticalHit::getCriticalChance(Player*, int rank) {
  return chancePerRank * static_cast<float>(rank);
}
void SkillRiposte::handleCounter(Creature*, Creature*, int rank) {
  standinRecord("SkillRiposte::handleCounter " + std::to_string(rank));
}

Spell::~Spell() {
  listDestroy(&targetLink);
  listDestroy(&casterLink);
  listDestroy(&creatureLink);
}
void Spell::spellSetUp(int r, Creature* t, GameObject* caster) {
  rank = static_cast<uint8_t>(r);
  target = t;
  spellRandState = static_cast<uint32_t>(randNext(&syncRandState));
  if (caster) listOnewayLink(&casterLink, &caster->listReference, caster);
  if (t) listOnewayLink(&targetLink, &static_cast<GameObject*>(t)->listReference, t);
}
int Spell::eRand() {
  return randNext(&spellRandState);
}
Creature* Spell::targetCreature() const {
  return targetLink.first ? static_cast<Creature*>(targetLink.first->object) : nullptr;
}
void* Spell::operator new(std::size_t size) noexcept { return blockAlloc(static_cast<int>(size)); }
void Spell::operator delete(void* p) { blockFree(p); }
void Spell::run(Point3, short) { standinRecord("Spell::run"); }
void Spell::draw() { standinRecord("Spell::draw"); }
float lifeTapChance = 0.0f;
float SkillLifeTap::getChance(int rank) { return lifeTapChance * static_cast<float>(rank); }

SpellDiseaseEffect::SpellDiseaseEffect(int strength, int, Creature*, GameObject*, Skill*) {
  standinRecord("SpellDiseaseEffect " + std::to_string(strength));
}
void SpellUndeadShield::handleShieldHit(Player*, Creature*, int damage) {
  standinRecord("SpellUndeadShield::handleShieldHit " + std::to_string(damage));
}
void SpellSecondaryUndeadShield::handleShieldHit(Player*, Creature*, int damage) {
  standinRecord("SpellSecondaryUndeadShield::handleShieldHit " + std::to_string(damage));
}

float SpellCharge::getYawScale() { return 0.4f; }
void SpellCharge::hitSomething(GameObject* other) {
  standinRecord(other ? "SpellCharge::hitSomething creature" : "SpellCharge::hitSomething none");
}
float standinRampValue[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float Skill::evaluateRampAtRank(int ramp, int rank, GameObject* caster) {
  return skillEvaluateRampAtRank(this, ramp, rank, caster);
}
float skillEvaluateRampAtRank(Skill*, int ramp, int, GameObject*) {
  return ramp >= 0 && ramp < 4 ? standinRampValue[ramp] : 0.0f;
}
StandinSpellObject::StandinSpellObject(Point3 p) : GameObject(p, nullptr, nullptr) {
  flags |= kObjNeverSaved | kObjPassable;
  objectAddToRunList(this);
}
void StandinSpellObject::msg_run() {
  if (--life <= 0) objectAddToDeleteList(this);
}
ShockOfFrost::ShockOfFrost(Point3 p, short yaw, int rank, GameObject*, Skill*) : StandinSpellObject(p) {
  this->yaw = yaw;
  standinRecord("ShockOfFrost " + std::to_string(yaw) + " " + std::to_string(rank));
}
FrostStormSpell::FrostStormSpell(Point3 p, int size, float duration, float damage, GameObject*, Point3 d)
    : StandinSpellObject(p), drift(d) {
  standinRecord("FrostStormSpell " + std::to_string(size) + " " + std::to_string(static_cast<int>(duration)) + " " +
                std::to_string(static_cast<int>(damage)));
}
SkillArrowProjectile::SkillArrowProjectile(const char* kind, Point3 p, short yaw, GameObject*, int rank, Skill*)
    : StandinSpellObject(p) {
  this->yaw = yaw;
  standinRecord(std::string(kind) + " " + std::to_string(yaw) + " " + std::to_string(rank));
}
int standinHarmTouchBonus = 0;
SpellHarmTouch::SpellHarmTouch(int rank, Creature*, Skill*) { standinRecord("SpellHarmTouch " + std::to_string(rank)); }
void SpellHarmTouch::attack(GameObject*, int* low, int* high) {
  standinRecord("SpellHarmTouch::attack");
  *low += standinHarmTouchBonus;
  *high += standinHarmTouchBonus;
}
FireStorm::FireStorm(int rank, GameObject*, Point3 at, Skill*) : StandinSpellObject(at) {
  standinRecord("FireStorm " + std::to_string(rank));
}
