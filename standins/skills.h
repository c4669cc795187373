// Stand-in declarations of the skills and spells that the object system uses
// before that subsystem is built (see README.md). The real subsystem replaces
// this header and skills.cpp.
#pragma once

constexpr int kSkillCount = 63;
constexpr int kSkillDodge = 2;

// One ability of the registry.
class Skill {
 public:
  virtual ~Skill() = default;
  // A creature value of the skill at a rank. The stand-in answers
  // creatureRamp for every ramp and rank.
  virtual float evaluateCreatureRampAtRank(int ramp, int rank);
  float creatureRamp = 0.0f;
};

// The dodge skill.
class SkillDodge : public Skill {
 public:
  // A player's missile-deflection chance (0 to 1) at a dodge rank. The
  // stand-in answers chancePerRank times the rank.
  float getDeflectionChance(int rank);
  float chancePerRank = 0.0f;
};

// The registry by id; entry 2 is the dodge skill.
extern Skill* skills[kSkillCount];
