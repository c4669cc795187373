// The disease trail: for a few seconds the caster leaves diseased smoke
// behind as it moves. The smoke lies in segments between points of its
// path; every 12 frames a segment strikes the enemies at its start with
// disease and vanishes, and a segment nobody steps on fades.
#pragma once

#include "gamecore/objects/gameobj.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/skills/skill.h"

class SkillDiseaseTrail final : public Skill {
 public:
  SkillDiseaseTrail();
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

// One segment; it outlives the spell that dropped it.
class DiseaseTrail : public GameObject {
 public:
  DiseaseTrail(int rank, Point3 start, Point3 end, GameObject* caster, Skill* skill);
  ~DiseaseTrail() override;
  void msg_run() override;
  void msg_draw() override {}
  GameObject* casterObject() const { return skillLinkedObject(casterLink); }

  Point3 endPoint = {0, 0, 0};
  int32_t endFrame = 0;
  ListHead casterLink;
  int32_t rank = 0;
  Skill* skill = nullptr;
};

class SpellDiseaseTrail : public Spell {
 public:
  SpellDiseaseTrail(Point3 pos, int rank, Creature* caster, Skill* skill);
  ~SpellDiseaseTrail() override;
  void run(Point3 pos, short yaw) override;
  // Drops a segment from the last drop to `to` and links it (none when no
  // block is free).
  void drop(Point3 from, Point3 to);

  ListHead segmentLink;
  Point3 lastDrop = {0, 0, 0};
  float endFrame = 0.0f;
};

extern ParticleDef diseaseTrailParticle1, diseaseTrailParticle2, diseaseTrailParticle3;
