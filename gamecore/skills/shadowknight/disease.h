// Disease: a damage-over-time spell on a sick creature that its attacker's
// disease blows leave, which passes itself on, weaker, to the attacker's
// enemies nearby.
#pragma once

#include "gamecore/skills/skill.h"

class SpellDiseaseEffect : public Spell {
 public:
  // potency: the duration in units of 50 frames, and the strength of the
  // spreading; the caster is linked one way (its going empties the link).
  SpellDiseaseEffect(int potency, int damageRank, Creature* target, GameObject* caster, Skill* skill);
  ~SpellDiseaseEffect() override;
  void run(Point3 pos, short yaw) override;
  GameObject* casterObject() const;

  ListHead casterLink;
  MoteSwarm<16> motes;
  Creature* target = nullptr;
  int32_t endFrame = 0;
  int32_t potency = 0;
  int32_t damageRank = 0;
  Skill* damageSkill = nullptr;
};

// The potency of a disease caught by a creature of that disease resistance
// from one of the given potency (5 for a blow).
int diseasePotency(float potency, float resistance);

// A disease blow: a blank item carrying the disease property {38, d, d, 0},
// resolved on the target; through the property the target catches disease
// unless it already has it. The resolver's answer comes back.
int diseaseStrike(GameObject* target, GameObject* attacker, int d, float maxDamage, uint32_t flags);
