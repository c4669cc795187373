// Poison rain: a circle of green rain falls at a point for a few seconds,
// splashing on the ground under a green light, and every 25 frames poisons
// the caster's enemies standing in it. Monsters build the rain directly;
// it stops at once when its caster no longer exists.
#pragma once

#include "gamecore/objects/gameobj.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/skills/skill.h"

struct AnimationHeader;

class SkillPoisonRain final : public Skill {
 public:
  SkillPoisonRain();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  void initRamps() override;
};

class PoisonRain : public GameObject {
 public:
  // Monster casters wait this long (33.75 frames, truncated) before the
  // rain begins.
  static constexpr float kMonsterDelay = 33.75f;
  PoisonRain(int rank, GameObject* caster, Point3 pos, Skill* skill, AnimationHeader* sound);
  ~PoisonRain() override;
  void msg_run() override;
  void msg_draw() override {}
  GameObject* casterObject() const { return skillLinkedObject(casterLink); }
  // The enemies poisoned this frame (0 off the beat).
  int strike();

  int32_t endFrame = 0;
  int32_t startFrame = 0;
  float radius = 0.0f;
  int32_t damage = 0;
  int32_t rank = 0;
  Skill* skill = nullptr;
  ListHead casterLink;
  int32_t sound = -1;
};

extern ParticleDef poisonrainParticle1, poisonrainParticle2;
