// Summon skeleton: dark motes gather on the caster and a skelight rises a
// little ahead of it to fight on the players' side. Each player keeps at most
// one, found by its name; the caster's running spell lives exactly as long as
// the skeleton.
#pragma once

#include "gamecore/skills/skill.h"

struct ParticleDef;
extern ParticleDef summonskeletonParticle1;
extern ParticleDef summonskeletonParticle2;
// The tag lists that name each player's skeleton, and those names.
extern char* skelightParams[4][2];
extern const char* const skelightName[4];

class SkillSummonSkeleton final : public Skill {
 public:
  SkillSummonSkeleton();
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SpellSummonSkeleton : public Spell {
 public:
  SpellSummonSkeleton(int rank, Creature* caster, Skill* skill, Creature* skeleton);
  ~SpellSummonSkeleton() override;
  void run(Point3 castPoint, short yaw) override;

  ListHead skeleton;
};
