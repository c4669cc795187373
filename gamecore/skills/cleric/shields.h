// The cleric's shields: the holy shield moves part of each hit from health
// to energy; the undead shield strikes undead attackers back and shares a
// short, weaker shield with the players close by.
#pragma once

#include "gamecore/graphics/light.h"
#include "gamecore/skills/skill.h"

class Player;

class SkillHolyShield : public Skill {
 public:
  SkillHolyShield();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SkillUndeadShield : public Skill {
 public:
  SkillUndeadShield();
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SpellHolyShield : public Spell {
 public:
  SpellHolyShield(int rank, Creature* caster, Skill* skill);
  void run(Point3 castPoint, short yaw) override;
  // Shows the hit on the caster and answers the share of the damage that
  // goes to energy.
  float manaAbsorbOnHit();

  float elapsed = 0.0f;
  float flashTimer = 0.0f;
  float duration = 0.0f;
  int32_t particleSystem = 0;
};

// What the player's hurt handler does with a running holy shield: the
// share moves from the damage to the energy; the whole share comes off the
// damage even when the energy is smaller. Neither goes below 0. Nothing
// happens with no energy left.
void holyShieldAbsorb(SpellHolyShield* shield, float* damage, float* energy);

class SpellUndeadShield : public Spell {
 public:
  SpellUndeadShield(int rank, Creature* caster, Skill* skill);
  ~SpellUndeadShield() override;
  void run(Point3 castPoint, short yaw) override;
  // Deals a share of an undead attacker's hit back to it.
  void handleShieldHit(Player* player, Creature* attacker, int damage);

  int32_t endFrame = 0;
  int32_t shareRadius = 85;
  Light light;
  int32_t particleSystem = 0;
  int32_t sound = -1;
};

class SpellSecondaryUndeadShield : public Spell {
 public:
  SpellSecondaryUndeadShield(int percent, float seconds, Creature* player);
  ~SpellSecondaryUndeadShield() override;
  void run(Point3 castPoint, short yaw) override;
  void handleShieldHit(Player* player, Creature* attacker, int damage);

  int32_t endFrame = 0;
  int32_t percent = 0;
  int32_t particleSystem = 0;
};
