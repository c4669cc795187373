// The wizard's two area storms, each cast onto the ground ahead: the fire
// storm rains burning boulders onto a disc and burns the enemies in a box
// about its centre on a beat; the frost storm is the drifting ice storm of
// the level effects. Demons and mummies raise fire storms of their own, and
// tuskmars and mummies frost storms, without a skill's cast.
#pragma once

#include "gamecore/graphics/light.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/skills/skill.h"

class SkillFireStorm final : public Skill {
 public:
  SkillFireStorm();
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SkillFrostStorm final : public Skill {
 public:
  SkillFrostStorm();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class FireStorm : public GameObject {
 public:
  // The caster must not be null: without it the storm ends on its first
  // active frame.
  FireStorm(int rank, GameObject* caster, Point3 position, Skill* skill);
  ~FireStorm() override;
  void msg_run() override;

  GameObject* casterObject() const;
  // A ramp at the storm's rank by its caster (the creature ramp once the
  // caster is gone).
  int ramp(int i);

  ListHead casterLink;
  Light light;
  int32_t rank = 0;
  Skill* skill = nullptr;
  int32_t endFrame = 0;
  int32_t startFrame = 0;
  int32_t R = 0;
  float growth = 0.0f;
  int32_t sound = -1;

 private:
  void dropFlare();
  void strike();
};

class FireStormFlare : public GameObject {
 public:
  FireStormFlare(Point3 position, Point3 velocity, int rank, Skill* skill, float scale);
  void msg_run() override;
  void msg_draw() override;

  int32_t rank = 0;
  float scale = 1.0f;
  Skill* skill = nullptr;
  int32_t landed = 0;
  int16_t ringRadius = 0;
  Point3 velocity = {0, 0, 0};
  int32_t endFrame = 0;
};
