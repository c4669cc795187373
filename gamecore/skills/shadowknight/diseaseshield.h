// The disease shield: a cloud of disease that grows about its caster,
// follows it, and every 25 frames strikes every enemy inside with disease.
// Mummies raise the same spell directly.
#pragma once

#include "gamecore/graphics/particle.h"
#include "gamecore/skills/skill.h"

class SkillDiseaseShield final : public Skill {
 public:
  SkillDiseaseShield();
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SpellDiseaseShield : public Spell {
 public:
  SpellDiseaseShield(int rank, Creature* caster, Skill* skill);
  void run(Point3 pos, short yaw) override;
  // The enemies struck this frame (0 off the beat).
  int strike(Point3 pos);

  MoteSwarm<16> motes;
  Point3 lastPosition = {0, 0, 0};
  int32_t endFrame = 0;
  int32_t fullRadius = 0;
  float radius = 0.0f;
};

extern ParticleDef diseaseshieldParticle1, diseaseshieldParticle2;
