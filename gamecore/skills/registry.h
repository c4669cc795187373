// The skill registry: the 61 singletons in id order, the generic weapon and
// resistance skills and the monster-only skills.
#pragma once

#include "gamecore/skills/cleric/hammer.h"
#include "gamecore/skills/cleric/healing.h"
#include "gamecore/skills/cleric/holylight.h"
#include "gamecore/skills/cleric/holystrike.h"
#include "gamecore/skills/cleric/shields.h"
#include "gamecore/skills/itemeffects.h"
#include "gamecore/skills/passive.h"
#include "gamecore/skills/ranger/arrows.h"
#include "gamecore/skills/ranger/roots.h"
#include "gamecore/skills/shadowknight/convert.h"
#include "gamecore/skills/shadowknight/darkness.h"
#include "gamecore/skills/shadowknight/disease.h"
#include "gamecore/skills/shadowknight/diseasebolt.h"
#include "gamecore/skills/shadowknight/diseaseshield.h"
#include "gamecore/skills/shadowknight/diseasetrail.h"
#include "gamecore/skills/shadowknight/harmtouch.h"
#include "gamecore/skills/shadowknight/poisonrain.h"
#include "gamecore/skills/shadowknight/summonskeleton.h"
#include "gamecore/skills/skill.h"
#include "gamecore/skills/warrior/ancestralcall.h"
#include "gamecore/skills/warrior/bash.h"
#include "gamecore/skills/warrior/charge.h"
#include "gamecore/skills/warrior/criticalhit.h"
#include "gamecore/skills/warrior/cyclone.h"
#include "gamecore/skills/warrior/groundpound.h"
#include "gamecore/skills/wizard/cones.h"
#include "gamecore/skills/wizard/enchant.h"
#include "gamecore/skills/wizard/flares.h"
#include "gamecore/skills/wizard/frostshock.h"
#include "gamecore/skills/wizard/shock.h"
#include "gamecore/skills/wizard/storms.h"
#include "gamecore/skills/wizard/wizardbeam.h"

// The weapon skills and poison resistance: passive, read by the player's
// damage computation and wield checks.
class SkillWeaponKind : public Skill {
 public:
  // Both strings are handed over by the derived classes as literals. The description key is kept
  // as a pointer and not copied, so a caller must pass text that outlives the object.
  SkillWeaponKind(const char* name, const char* descriptionKey);
  // Shared by the weapon kinds, which differ only in the key that goes to describe. The number is
  // worked out from the rank alone, without a ramp.
  void getRankDescription(unsigned short* buf, int rank) override;
  // Four levels per rank, so rank 0 asks for level 0.
  int getLevelRequirement(int rank) override;
  // Set once by the constructor and read each time a description is built. It is a text key, not
  // the text to show.
  const char* descriptionKey;
};
class SkillBlunt final : public SkillWeaponKind {
 public:
  // Takes no arguments because the name and the key are fixed in the source file. A further weapon
  // kind needs just such a constructor, a global and a table entry.
  SkillBlunt();
};
class SkillSlashing final : public SkillWeaponKind {
 public:
  SkillSlashing();
};
class SkillResistPoison final : public Skill {
 public:
  // Derives from Skill directly, not from SkillWeaponKind, because its description has another
  // formula and a fixed key. It repeats the level rule of four per rank, so a change to that rule
  // has to be made in both places.
  SkillResistPoison();
  void getRankDescription(unsigned short* buf, int rank) override;
  int getLevelRequirement(int rank) override;
};

// The monster-only skills: only their ramps differ from the base.
class SkillDiseaseWeapons final : public Skill {
 public:
  // Passes plain numbers to Skill where the passive skills above pass kSkillKindPassive.
  SkillDiseaseWeapons();
  // The constructor does not fill the ramps, so they hold this skill's values only after initRamps
  // has been called.
  void initRamps() override;
};
class SkillPoisonWeapons final : public Skill {
 public:
  SkillPoisonWeapons();
  void initRamps() override;
};
class SkillHateBeam final : public Skill {
 public:
  SkillHateBeam();
  void initRamps() override;
};
class SkillBallOfHate final : public Skill {
 public:
  SkillBallOfHate();
  void initRamps() override;
};
class SkillDiseaseEffect final : public Skill {
 public:
  SkillDiseaseEffect();
  // The one override in this group that sets a plain ramp as well as a creature ramp.
  void initRamps() override;
};
class SkillHateEffect final : public Skill {
 public:
  SkillHateEffect();
  // Uses the same creature ramp values as the hate beam and the ball of hate, each written out
  // separately, so tuning one leaves the others alone.
  void initRamps() override;
};

// The singletons.
extern SkillWizardBeam skillWizardBeam;
// Declared with the concrete type, so code that includes this header can reach members beyond
// those of Skill. The order of these declarations has no effect: ids come from the skills table
// and construction order from the definitions. Start-up code in another source file cannot count
// on these objects being constructed yet.
extern SkillDodge skillDodge;
extern SkillResistPoison skillResistPoison;
extern SkillDiseaseBolt skillDiseaseBolt;
extern SkillDiseaseShield skillDiseaseShield;
extern SkillDiseaseTrail skillDiseaseTrail;
extern SkillFireStorm skillFireStorm;
extern SkillFireFlares skillFireFlares;
extern SkillRiposte skillRiposte;
extern SkillBlessed skillBlessed;
extern SkillSummonSkeleton skillSummonSkeleton;
extern SkillLightningWeapons skillLightningWeapons;
extern SkillFireWeapons skillFireWeapons;
extern SkillColdWeapons skillColdWeapons;
extern SkillUndeadShield skillUndeadShield;
extern SkillHolyStrike skillHolyStrike;
extern SkillHammerOfWrath skillHammerOfWrath;
extern SkillConeOfFire skillConeOfFire;
extern SkillRegeneration skillRegeneration;
extern SkillBlindingLight skillBlindingLight;
extern SkillRepulseUndead skillRepulseUndead;
extern SkillDismissUndead skillDismissUndead;
extern SkillShockOfFrost skillShockOfFrost;
extern SkillPoisonRain skillPoisonRain;
extern SkillDiseaseWeapons skillDiseaseWeapons;
extern SkillPoisonWeapons skillPoisonWeapons;
extern SkillHateBeam skillHateBeam;
extern SkillBallOfHate skillBallOfHate;
extern SkillDiseaseEffect skillDiseaseEffect;
extern SkillHateEffect skillHateEffect;
// Carries a reference to clericRootRow, where its range, level and ramp values are to be changed.
extern SkillClericRoot skillClericRoot;
extern SkillEntangle skillEntangle;
extern SkillRangerCriticalHit skillRangerCriticalHit;
extern SkillShieldBash skillShieldBash;
extern SkillCharge skillCharge;
extern SkillDarkness skillDarkness;
extern SkillShock skillShock;
extern SkillGroundPound skillGroundPound;
// This skill and the next share ConvertSkill and differ by their rows, but only the undead one
// adds a canCast test.
extern SkillConvertEnemy skillConvertEnemy;
extern SkillConvertUndead skillConvertUndead;
extern SkillCyclone skillCyclone;
extern SkillHarmTouch skillHarmTouch;
extern SkillFireArrow skillFireArrow;
extern SkillColdArrow skillColdArrow;
extern SkillPoisonArrow skillPoisonArrow;
extern SkillMultiFire skillMultiFire;
extern SkillExplodeArrow skillExplodeArrow;
extern SkillArchery skillArchery;
extern SkillBash skillBash;
extern SkillMinorHealing skillMinorHealing;
extern SkillAncestralCall skillAncestralCall;
// Found at entry 52 of the table, away from the other two roots at 31 and 32.
extern SkillRoot skillRoot;
extern SkillCriticalHit skillCriticalHit;
extern SkillHolyShield skillHolyShield;
extern SkillHealing skillHealing;
extern SkillConeOfFrost skillConeOfFrost;
extern SkillShockOfFire skillShockOfFire;
extern SkillFrostStorm skillFrostStorm;
extern SkillLifeTap skillLifeTap;
// Entry 60, followed by skillSlashing at 61, the last entry that is not null.
extern SkillBlunt skillBlunt;
extern SkillSlashing skillSlashing;
