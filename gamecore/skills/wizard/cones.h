// The wizard's held breaths: a cone of frost that sprays invisible cold
// damagers into the facing direction, and a cone of fire that burns every
// enemy in a short wedge before the hands. Both run until their holder lets
// go; a mummy breathes the fire cone too.
#pragma once

#include "gamecore/graphics/light.h"
#include "gamecore/skills/skill.h"

struct ParticleDef;
namespace conefx {
// The frost cone's mist, its puffs and its falling ice.
extern ParticleDef primary;
extern ParticleDef puff;
extern ParticleDef ice;
}  // namespace conefx

class SkillConeOfFrost final : public Skill {
 public:
  SkillConeOfFrost();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SkillConeOfFire final : public Skill {
 public:
  SkillConeOfFire();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SpellConeOfFrost : public Spell {
 public:
  SpellConeOfFrost(int rank, Creature* caster, Skill* skill);
  ~SpellConeOfFrost() override;
  void run(Point3 castPoint, short yaw) override;
  Light light;
  int32_t sound = -1;
};

class SpellConeOfFire : public Spell {
 public:
  SpellConeOfFire(int rank, Creature* caster, Skill* skill);
  ~SpellConeOfFire() override;
  void run(Point3 castPoint, short yaw) override;
  Light light;
  int32_t sound = -1;
};
