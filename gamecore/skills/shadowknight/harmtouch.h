// Harm touch: the shadow knight charges a hand for a short time; the next
// melee strike on a creature deals the touch's damage instead of the
// weapon's, bursts into green sparks over the victim and uses the charge up.
// The demon carries the same spell for its own touch.
#pragma once

#include "gamecore/skills/skill.h"

class SkillHarmTouch : public Skill {
 public:
  SkillHarmTouch();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SpellHarmTouch : public Spell {
 public:
  SpellHarmTouch(int rank, Creature* caster, Skill* skill);
  void run(Point3 castPoint, short yaw) override;
  // A strike on target: on a creature the range becomes the touch's and the
  // spell ends; on anything else the range and the charge stay.
  void attack(GameObject* target, int* minimum, int* maximum);
  void glow();

  float charge = 0.661f;
};
