// Weapon enchantments: lightning, fire and cold weapons. A cast writes an
// elemental damage attribute into the caster's wielded weapons for a time
// that the attribute slot itself counts down; from rank 6 the running spell
// lends a weaker 26-frame charge to players standing near. The three are one
// class with three rows; the creatures that carry an enchanted weapon use
// the same skills' creature ramp through applyCreatureEnchant.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "gamecore/graphics/light.h"
#include "gamecore/skills/skill.h"

namespace item {
struct description;
}

// The player rule: the element goes into the first slot free or of its id,
// unless the item already carries it (its own attribute or a running
// charge, minimum not 0), and never over another attribute. 1 when written.
int chargeWeaponItem(item::description* item, int id, int minimum, int maximum, int frames);
// The creature rule: m = creature ramp 0 of the skill at the rank; the first
// slot free or of that id becomes {id, m, m + trunc(m x 0.2 x draw/65536), 0}
// (no time limit); draw is 0 to 65,535 from the creature's own generator.
void applyCreatureEnchant(item::description* weapon, int id, Skill* skill, int rank, int draw);

enum class Element : uint8_t { Lightning, Fire, Cold };

struct EnchantRow {
  const char* name;
  Element element;
  int16_t attribute;
  float ramps[4][3];  // P0 charge, P1 seconds, P2 sharing steps of 12, P3 shared charge
  float creatureRamp[3];
  float energyBase, energyStep;
  int levelRequirement;
  const char* icon;
  const char* castSound;
};

class SkillWeaponEnchant : public Skill {
 public:
  explicit SkillWeaponEnchant(const EnchantRow& row);
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
  const EnchantRow& row;
};

class SpellWeaponEnchant : public Spell {
 public:
  SpellWeaponEnchant(int rank, Creature* caster, Skill* skill);
  ~SpellWeaponEnchant() override;
  void run(Point3 castPoint, short yaw) override;
  const EnchantRow& row() const { return static_cast<SkillWeaponEnchant*>(skill)->row; }
  // Charges both wielded weapons of a player object (current set, then the
  // off hand); nothing for any other creature.
  void chargePlayer(GameObject* who, int minimum, int maximum, int frames);
  void share(Point3 castPoint);

  int32_t endFrame = 0;
  int32_t shareRadius = 0;
  int32_t effectEndFrame = 0;
  int32_t startFrame = 0;
  Light light;  // the fire member's glow
  bool lit = false;

 private:
  void castingEffect(Point3 castPoint, short yaw);
  void fireGlow(Point3 castPoint, short yaw);
};

class SpellLightningWeapons final : public SpellWeaponEnchant {
 public:
  using SpellWeaponEnchant::SpellWeaponEnchant;
};
class SpellFireWeapons final : public SpellWeaponEnchant {
 public:
  using SpellWeaponEnchant::SpellWeaponEnchant;
};
class SpellColdWeapons final : public SpellWeaponEnchant {
 public:
  using SpellWeaponEnchant::SpellWeaponEnchant;
};

// A member's cast and refusal, by its spell class.
template <class S>
class SkillEnchantOf : public SkillWeaponEnchant {
 public:
  using SkillWeaponEnchant::SkillWeaponEnchant;
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3, short) override { return new S(rank, caster, this); }
};

class SkillLightningWeapons final : public SkillEnchantOf<SpellLightningWeapons> {
 public:
  SkillLightningWeapons();
};
class SkillFireWeapons final : public SkillEnchantOf<SpellFireWeapons> {
 public:
  SkillFireWeapons();
};
class SkillColdWeapons final : public SkillEnchantOf<SpellColdWeapons> {
 public:
  SkillColdWeapons();
};
