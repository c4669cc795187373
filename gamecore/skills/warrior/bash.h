// Bash and shield bash: a shield-bearer's blow that turns toward the nearest
// enemy ahead, sprays over the body until the animation's strike moment and
// then hits a few creatures around the shield hand, each with a chance to be
// stunned. One skill and one running spell, told by two rows.
#pragma once

#include <typeinfo>

#include "gamecore/skills/skill.h"

class SpellBashing;
struct ParticleDef;

// What tells the bash from the shield bash.
struct BashRow {
  int damageBase;
  float damageStep;      // P0 {1, base, step}
  float chanceStep;      // P1 {1, 20, step}
  float stunStep;        // P2 {1, 4, step}: seconds
  float targetStep;      // P3 {1, 1, step}
  int energyBase;
  float energyStep;      // P4 {1, base, step}
  int tweekHint;
  const char* castSound;  // null: none
  int levelRequirement;
  const char* warning;
  const char* description1;  // one target
  const char* description2;  // more
  float strikeTime;          // written into slot 1 of "bash.anm"
  float lightSeconds;
  bool propBlowFinal;        // the final flag of the fallback blow on a prop
  ParticleDef* particle;     // each bash builds its own of the same look
};

class SkillBashing : public Skill {
 public:
  SkillBashing(const char* name, const BashRow& row);
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  int getLevelRequirement(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
  // The attack flags of a strike at a rank.
  static uint32_t strikeFlags(int rank);

  const BashRow& row;

 protected:
  virtual SpellBashing* makeSpell(int rank, Creature* caster) = 0;
};

class SpellBashing : public Spell {
 public:
  SpellBashing(int rank, Creature* caster, SkillBashing* skill);
  void run(Point3 castPoint, short yaw) override;
  int canQueue() override;
  // Resolves the strike around the shield hand: at most P3 creatures, each
  // with a stun roll; a prop within reach when no creature is.
  void strike();
  void doEffect();

  int32_t hitDone = 0;
  int32_t struck = 0;
  Creature* target = nullptr;
};

class SpellBash final : public SpellBashing {
 public:
  using SpellBashing::SpellBashing;
};
class SpellShieldBash final : public SpellBashing {
 public:
  using SpellBashing::SpellBashing;
};

class SkillBash : public SkillBashing {
 public:
  SkillBash();

 protected:
  SpellBashing* makeSpell(int rank, Creature* caster) override;
};
class SkillShieldBash : public SkillBashing {
 public:
  SkillShieldBash();

 protected:
  SpellBashing* makeSpell(int rank, Creature* caster) override;
};
