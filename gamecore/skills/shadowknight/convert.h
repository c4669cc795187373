// Convert enemy and convert undead: one family that differs by its row.
// The caster picks creatures ahead; sparks spiral up around each for about
// four seconds; then each, separately, may be charmed to the players' side
// for a while, glowing as long as it lasts.
#pragma once

#include "gamecore/graphics/particle.h"
#include "gamecore/skills/skill.h"

class ConvertSpell;

struct ConvertRow {
  const char* name;
  SkillRamp picks, seconds, chance, energy;  // ramps 0, 1, 2 and 4
  int hint;                                  // given to energyCostRamp4
  const char* icon;
  const char* rankKey;
  float range;
  float cone;
  bool undeadOnly;    // picks only undead
  bool undeadImmune;  // an undead target shows "immune" at the roll
  float elapsedStep;
  int angleStep;
  float sparkSpeed;
  ParticleDef* sparks;
  ConvertSpell* (*make)(int rank, Creature* caster, Skill* skill);
};

class ConvertSkill : public Skill {
 public:
  explicit ConvertSkill(const ConvertRow& row);
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;

  const ConvertRow& row;
};

// Handles for at most this many picks are kept: the picks stop there.
constexpr int kConvertMaxPicks = 20;

class ConvertSpell : public Spell {
 public:
  ConvertSpell(int rank, Creature* caster, Skill* skill, const ConvertRow& row);
  ~ConvertSpell() override;
  void run(Point3 castPoint, short yaw) override;
  int picked() const;

  const ConvertRow& row;
  ListHead targets[kConvertMaxPicks];
  int32_t particleSystems[kConvertMaxPicks] = {};
  int32_t count = 0;
  int16_t angle = 0;
  float elapsed = 0.0f;
};

class SkillConvertEnemy final : public ConvertSkill {
 public:
  SkillConvertEnemy();
};
class SkillConvertUndead final : public ConvertSkill {
 public:
  SkillConvertUndead();
  // Only with an undead enemy near; otherwise the caster's player is told.
  int canCast(Creature* caster) override;
};
class SpellConvertEnemy final : public ConvertSpell {
 public:
  SpellConvertEnemy(int rank, Creature* caster, Skill* skill);
  static ParticleDef convertP;
};
class SpellConvertUndead final : public ConvertSpell {
 public:
  SpellConvertUndead(int rank, Creature* caster, Skill* skill);
  static ParticleDef convertP;
};

extern const ConvertRow convertEnemyRow, convertUndeadRow;
