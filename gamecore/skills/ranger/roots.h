// The three roots (the wizard's root, the cleric's root and the ranger's
// entangle): one family that differs only by its row. A cast picks the
// enemies ahead, magic rains on each for about half a second, then one roll
// decides: the target is held where it stands for the root's time, or
// throws the magic off in sparks and is free.
#pragma once

#include "gamecore/graphics/particle.h"
#include "gamecore/skills/skill.h"

class RootSpell;

// What one of the three changes.
struct RootRow {
  const char* name;
  SkillRamp targets, seconds, threshold, energy;  // ramps 0, 1, 2 and 4
  int levelRequirement;
  int hint;               // given to tweekRank and energyCostRamp4
  const char* castSound;  // null: none
  float range;
  const char* rankKey;
  float spread;    // the magic's spread over the target's radius
  float fall;      // the magic's vertical speed
  float rollTime;  // the roll's time and the end's slack, in seconds
  ParticleDef* roots;
  ParticleDef* magic;
  ParticleDef* miss;
  RootSpell* (*make)(int rank, Creature* target, Skill* skill);
};

class RootSkill : public Skill {
 public:
  explicit RootSkill(const RootRow& row);
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;

  const RootRow& row;
};

// The spell on a target (its `caster` is the target it holds).
class RootSpell : public Spell {
 public:
  enum : int32_t { kCasting = 0, kRooted = 1 };
  RootSpell(int rank, Creature* target, Skill* skill, const RootRow& row);
  ~RootSpell() override;
  void run(Point3 castPoint, short yaw) override;

  const RootRow& row;
  float timer = 0.0f;
  int32_t state = kCasting;
  int32_t duration = 0;
  int32_t particleSystem = 0;
};

class SkillRoot final : public RootSkill {
 public:
  SkillRoot();
};
class SkillClericRoot final : public RootSkill {
 public:
  SkillClericRoot();
};
class SkillEntangle final : public RootSkill {
 public:
  SkillEntangle();
};
class SpellRoot final : public RootSpell {
 public:
  SpellRoot(int rank, Creature* target, Skill* skill);
};
class SpellClericRoot final : public RootSpell {
 public:
  SpellClericRoot(int rank, Creature* target, Skill* skill);
};
class SpellEntangle final : public RootSpell {
 public:
  SpellEntangle(int rank, Creature* target, Skill* skill);
};

// The three rows.
extern const RootRow rootRow, clericRootRow, entangleRow;
