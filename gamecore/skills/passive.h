// The passive skills (kind 3): never cast, their ranks change numbers that
// the missiles, the player's damage and energy, the life orbs and the
// combat resolver compute.
#pragma once

#include "gamecore/skills/skill.h"

class Creature;

class SkillDodge : public Skill {
 public:
  SkillDodge();
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  void initRamps() override;
  // A player's chance (a fraction) to deflect a missile.
  float getDeflectionChance(int rank);
};

class SkillArchery : public Skill {
 public:
  SkillArchery();
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  void initRamps() override;
  // The bow damage bonus as a fraction.
  float getDamageScale(int rank);
};

class SkillRegeneration : public Skill {
 public:
  SkillRegeneration();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  void initRamps() override;
  // The energy regeneration bonus in percent.
  int getRegenAmount(int rank);
};

class SkillLifeTap : public Skill {
 public:
  SkillLifeTap();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
  // The chance (a fraction) that a kill leaves a life orb, and what an
  // absorbed orb restores. Static: the death handling asks the registry's
  // singleton without holding it.
  static float getChance(int rank);
  static int getAmount(int rank);
};

class SkillRiposte : public Skill {
 public:
  SkillRiposte();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  void initRamps() override;
  // Rolls the defender's counter-blow at the attacker: one syncRandState
  // draw for the chance, a second for the blow's damage when it succeeds.
  void handleCounter(Creature* defender, Creature* attacker, int rank);
};

// The share in percent the Regeneration skill adds to a player's energy
// regeneration at a rank.
float regenerationRegenShare(int rank);
