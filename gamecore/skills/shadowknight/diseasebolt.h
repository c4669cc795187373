// The disease bolt: a smoking skull that flies at the nearest enemy ahead,
// steering toward it once the caster's rank allows, and on impact strikes
// with disease. Monsters build the bolt directly with their own rank, and it
// flies with no caster at all.
#pragma once

#include "gamecore/objects/projectile.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/skills/skill.h"

class SkillDiseaseBolt final : public Skill {
 public:
  SkillDiseaseBolt();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class DiseaseBolt : public Projectile {
 public:
  DiseaseBolt(short yaw, int rank, Point3 pos, GameObject* caster, Skill* skill);
  ~DiseaseBolt() override;
  void msg_run() override;
  void msg_collision(GameObject* other) override;
  void msg_draw() override;

  GameObject* casterObject() const { return skillLinkedObject(casterLink); }
  GameObject* targetObject() const { return skillLinkedObject(targetLink); }
  // The turn of one frame in angle units: ramp 1 of the caster's side x 182.
  int turnRate() const;

  ListHead casterLink;
  ListHead targetLink;
  Skill* skill = nullptr;
  int16_t rank = 0;
  Point3 velocity = {0, 0, 0};
  int32_t endFrame = 0;
  int32_t steeringFrame = 0;
  int32_t hit = 0;
};

// The bolt's smoke.
extern ParticleDef diseaseParticle1, diseaseParticle2, diseaseParticle3;
