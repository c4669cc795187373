// The support abilities: healing (the cleric's group heal), minor healing
// (the ranger's self heal) and blessing (faster energy regeneration).
#pragma once

#include "gamecore/graphics/light.h"
#include "gamecore/skills/skill.h"

class Player;

class SkillHealing : public Skill {
 public:
  SkillHealing();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SkillMinorHealing : public Skill {
 public:
  SkillMinorHealing();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SkillBlessed : public Skill {
 public:
  SkillBlessed();
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SpellHealing : public Spell {
 public:
  SpellHealing(int rank, Creature* caster, Skill* skill);
  void run(Point3 castPoint, short yaw) override;

  Creature* target = nullptr;
  float elapsed = 0.0f;
  float casterHeal = 0.0f;  // health per frame of the caster
  int32_t particleSystem = 0;
};

class SpellMinorHealing : public Spell {
 public:
  SpellMinorHealing(int rank, Creature* caster, Skill* skill);
  void run(Point3 castPoint, short yaw) override;

  Creature* target = nullptr;
  float elapsed = 0.0f;
  float heal = 0.0f;  // health per frame
};

class SpellBlessed : public Spell {
 public:
  SpellBlessed(int rank, Creature* caster, Skill* skill);
  ~SpellBlessed() override;
  void run(Point3 castPoint, short yaw) override;
  // The energy regeneration bonus in percent.
  int getRegenAmount();

  struct Spark {
    float angle;   // 16-bit angle units
    float radial;  // beyond the caster's radius
    float height;  // above the caster's feet
  };
  Spark sparks[6] = {};
  Point3 sparkVelocity[6] = {};
  int32_t endFrame = 0;
  Light light;
};

// The share in percent a running blessing adds to a player's energy
// regeneration; 0 without one.
float blessingRegenShare(Player* who);
