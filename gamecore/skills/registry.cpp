// The registry's singletons, constructed in id order by this file's one
// static initialiser, and the skills that have no file of their own.
#include "gamecore/skills/registry.h"

#include "gamecore/kernel/text.h"

// Builds the one global object for each skill and the table that finds it by id, and supplies the
// code of the small skills that need only ramps or a description. Constructors hand a name and a
// kind to Skill, while ramp values are set apart from that, in initRamps. The globals are
// constructed from top to bottom, in the order of their definitions. The table stores only their
// addresses, so its pointers are in place before the constructors run, but an object must not be
// used through it until its own constructor has finished. Definitions and table entries follow the
// same order, and a new skill has to keep them in step.
SkillDiseaseWeapons::SkillDiseaseWeapons() : Skill("diseaseweapons", 0, 0) {}
void SkillDiseaseWeapons::initRamps() {
  setCreatureRamp(0, 1, 4, 2.0f);
}
SkillPoisonWeapons::SkillPoisonWeapons() : Skill("poisonweapons", 0, 0) {}
void SkillPoisonWeapons::initRamps() {
  setCreatureRamp(0, 1, 2, 2.0f);
}
SkillHateBeam::SkillHateBeam() : Skill("hatebeam", 0, 1) {}
void SkillHateBeam::initRamps() {
  setCreatureRamp(0, 1, 2, 2.0f);
}
SkillBallOfHate::SkillBallOfHate() : Skill("hatebeam", 0, 1) {}
void SkillBallOfHate::initRamps() {
  setCreatureRamp(0, 1, 2, 2.0f);
}
SkillDiseaseEffect::SkillDiseaseEffect() : Skill("diseaseeffect", 0, 1) {}
// Fills ramp 0 through both calls, the plain one and the creature one, where the other
// monster-only skills here use just the creature one. The plain ramp has start 1, base 3 and step
// 1.
void SkillDiseaseEffect::initRamps() {
  setRamp(0, 1, 3, 1.0f);
  setCreatureRamp(0, 1, 1, 1.0f);
}
SkillHateEffect::SkillHateEffect() : Skill("hateeffect", 0, 1) {}
void SkillHateEffect::initRamps() {
  setCreatureRamp(0, 1, 2, 2.0f);
}

SkillWeaponKind::SkillWeaponKind(const char* n, const char* key)
    : Skill(n, 0, kSkillKindPassive), descriptionKey(key) {}
// Rank 1 shows 15 and rank 3 shows 25. The test for rank 1 or more matters because the formula
// alone would show 10 for a skill that has no rank yet.
void SkillWeaponKind::getRankDescription(unsigned short* buf, int rank) {
  describe(buf, descriptionKey, rank >= 1 ? static_cast<float>(5 * rank + 10) : 0.0f);
}
// Rises by four levels with each rank: rank 1 asks for level 4, rank 5 for level 20.
int SkillWeaponKind::getLevelRequirement(int rank) { return 4 * rank; }
SkillBlunt::SkillBlunt() : SkillWeaponKind("Blunt", "BluntDesc") {}
SkillSlashing::SkillSlashing() : SkillWeaponKind("Slashing", "SlashingDesc") {}

SkillResistPoison::SkillResistPoison() : Skill("resistpoison", 0, kSkillKindPassive) {}
void SkillResistPoison::getRankDescription(unsigned short* buf, int rank) {
  // Needs no test for rank 0, unlike the weapon skills, because there is no fixed part: rank 0
  // gives 0 and rank 3 gives 15.
  describe(buf, "damagePerSecond", static_cast<float>(5 * rank));
}
int SkillResistPoison::getLevelRequirement(int rank) { return 4 * rank; }

// ---- the singletons, in id order --------------------------------------------------------
SkillWizardBeam skillWizardBeam;
// Stands at skills[2]. Moving a definition changes when it is constructed but not its id, which
// comes from its place in the table alone.
SkillDodge skillDodge;
SkillResistPoison skillResistPoison;
SkillDiseaseBolt skillDiseaseBolt;
SkillDiseaseShield skillDiseaseShield;
SkillDiseaseTrail skillDiseaseTrail;
SkillFireStorm skillFireStorm;
SkillFireFlares skillFireFlares;
SkillRiposte skillRiposte;
SkillBlessed skillBlessed;
SkillSummonSkeleton skillSummonSkeleton;
SkillLightningWeapons skillLightningWeapons;
SkillFireWeapons skillFireWeapons;
SkillColdWeapons skillColdWeapons;
SkillUndeadShield skillUndeadShield;
SkillHolyStrike skillHolyStrike;
SkillHammerOfWrath skillHammerOfWrath;
SkillConeOfFire skillConeOfFire;
SkillRegeneration skillRegeneration;
SkillBlindingLight skillBlindingLight;
SkillRepulseUndead skillRepulseUndead;
SkillDismissUndead skillDismissUndead;
SkillShockOfFrost skillShockOfFrost;
SkillPoisonRain skillPoisonRain;
SkillDiseaseWeapons skillDiseaseWeapons;
SkillPoisonWeapons skillPoisonWeapons;
SkillHateBeam skillHateBeam;
SkillBallOfHate skillBallOfHate;
SkillDiseaseEffect skillDiseaseEffect;
SkillHateEffect skillHateEffect;
// The cleric's root and entangle take entries 31 and 32, while the wizard's root comes much later,
// at 52, although all three share one base class.
SkillClericRoot skillClericRoot;
SkillEntangle skillEntangle;
SkillRangerCriticalHit skillRangerCriticalHit;
SkillShieldBash skillShieldBash;
SkillCharge skillCharge;
SkillDarkness skillDarkness;
SkillShock skillShock;
SkillGroundPound skillGroundPound;
SkillConvertEnemy skillConvertEnemy;
SkillConvertUndead skillConvertUndead;
SkillCyclone skillCyclone;
SkillHarmTouch skillHarmTouch;
SkillFireArrow skillFireArrow;
SkillColdArrow skillColdArrow;
SkillPoisonArrow skillPoisonArrow;
SkillMultiFire skillMultiFire;
SkillExplodeArrow skillExplodeArrow;
SkillArchery skillArchery;
SkillBash skillBash;
SkillMinorHealing skillMinorHealing;
SkillAncestralCall skillAncestralCall;
SkillRoot skillRoot;
SkillCriticalHit skillCriticalHit;
SkillHolyShield skillHolyShield;
SkillHealing skillHealing;
SkillConeOfFrost skillConeOfFrost;
SkillShockOfFire skillShockOfFire;
SkillFrostStorm skillFrostStorm;
SkillLifeTap skillLifeTap;
// The two weapon kinds close the list at entries 60 and 61.
SkillBlunt skillBlunt;
SkillSlashing skillSlashing;

// The index is the skill id. Entry 0 and the entry after skillSlashing are null, so code that
// walks the table or takes an id from outside must test the pointer. Inserting an entry in the
// middle shifts the id of each skill behind it.
Skill* skills[kSkillCount] = {
    nullptr,
    &skillWizardBeam,
    &skillDodge,
    &skillResistPoison,
    &skillDiseaseBolt,
    &skillDiseaseShield,
    &skillDiseaseTrail,
    &skillFireStorm,
    &skillFireFlares,
    &skillRiposte,
    &skillBlessed,
    &skillSummonSkeleton,
    &skillLightningWeapons,
    &skillFireWeapons,
    &skillColdWeapons,
    &skillUndeadShield,
    &skillHolyStrike,
    &skillHammerOfWrath,
    &skillConeOfFire,
    &skillRegeneration,
    &skillBlindingLight,
    &skillRepulseUndead,
    &skillDismissUndead,
    &skillShockOfFrost,
    &skillPoisonRain,
    &skillDiseaseWeapons,
    &skillPoisonWeapons,
    &skillHateBeam,
    &skillBallOfHate,
    &skillDiseaseEffect,
    &skillHateEffect,
    &skillClericRoot,
    &skillEntangle,
    &skillRangerCriticalHit,
    &skillShieldBash,
    &skillCharge,
    &skillDarkness,
    &skillShock,
    &skillGroundPound,
    &skillConvertEnemy,
    &skillConvertUndead,
    &skillCyclone,
    &skillHarmTouch,
    &skillFireArrow,
    &skillColdArrow,
    &skillPoisonArrow,
    &skillMultiFire,
    &skillExplodeArrow,
    &skillArchery,
    &skillBash,
    &skillMinorHealing,
    &skillAncestralCall,
    &skillRoot,
    &skillCriticalHit,
    &skillHolyShield,
    &skillHealing,
    &skillConeOfFrost,
    &skillShockOfFire,
    &skillFrostStorm,
    &skillLifeTap,
    &skillBlunt,
    &skillSlashing,
    nullptr,
};
