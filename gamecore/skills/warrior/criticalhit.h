// The critical-hit stances of the warrior and the ranger: one skill and one
// running spell told by two rows. While a stance runs, its holder and the
// other players inside its aura have a higher chance of critical blows.
#pragma once

#include <typeinfo>

#include "gamecore/graphics/light.h"
#include "gamecore/skills/skill.h"

class Player;
class SpellStance;

// What tells the two stances apart.
struct StanceRow {
  int skillId;
  float chanceStep;      // P0 {1, 10, step}
  int auraStart, auraBase;
  float auraStep;        // P1: aura radius in steps of 12 units
  int durationBase;
  float durationStep;    // P2 {1, base, step}: seconds
  float energyStep;      // P4 {1, 36, step}
  int levelRequirement;
  const char* description;
  const char* descriptionWithoutAura;  // null: the one text at every rank
  int light[3];
  float lightRadius, lightFalloff;
  int tint[4];
  int extraParticles;  // particles per frame above the rank
  float height;        // of the particle system above the holder
  int yawRate;         // turn of the particle system per frame (0: still)
};

class SkillStance : public Skill {
 public:
  SkillStance(const char* name, const StanceRow& row, const std::type_info& spellType);
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  int getLevelRequirement(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
  // The player's critical chance bonus (a fraction): its own stance at its
  // rank, else the first other living player within whose aura it stands.
  // (The player's creature: its slot's creature in creaturePlayer.)
  float getCriticalChance(Creature* player, int rank);

  const StanceRow& row;
  const std::type_info& spellType;

 protected:
  virtual SpellStance* makeSpell(int rank, Creature* caster) = 0;
};

class SpellStance : public Spell {
 public:
  SpellStance(int rank, Creature* caster, SkillStance* skill);
  ~SpellStance() override;
  void run(Point3 castPoint, short yaw) override;
  // Tints a creature with the stance's colour.
  void runEffect(Creature* c);

  float timeLeft = 0.0f;
  Light light;
  int32_t particleSystem = 0;
};

class SpellCriticalHit final : public SpellStance {
 public:
  using SpellStance::SpellStance;
};
class SpellRangerCriticalHit final : public SpellStance {
 public:
  using SpellStance::SpellStance;
};

class SkillCriticalHit : public SkillStance {
 public:
  SkillCriticalHit();

 protected:
  SpellStance* makeSpell(int rank, Creature* caster) override;
};
class SkillRangerCriticalHit : public SkillStance {
 public:
  SkillRangerCriticalHit();

 protected:
  SpellStance* makeSpell(int rank, Creature* caster) override;
};
