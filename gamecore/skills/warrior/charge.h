// Charge: the warrior rushes forward with glowing trails. The rush is the
// player's own charge movement; the running spell steers it, shows it, and
// resolves the collision the player reports: the creature hit takes the
// charge's damage and, from rank 10, everything around takes splash damage
// inside a box under a ring of particles.
#pragma once

#include "gamecore/graphics/light.h"
#include "gamecore/skills/skill.h"

struct ParticleDef;
namespace charge {
// The ring of a hit with splash.
extern ParticleDef chargeHit;
}  // namespace charge

class SkillCharge : public Skill {
 public:
  SkillCharge();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SpellCharge : public Spell {
 public:
  SpellCharge(int rank, Creature* caster, Skill* skill);
  ~SpellCharge() override;
  void run(Point3 castPoint, short yaw) override;
  // The turn toward the stick per frame while charging (0 below rank 8).
  float getYawScale();
  // What the charging player ran into: a creature, or null for the world or
  // anything else.
  void hitSomething(GameObject* obj);

  int32_t trails[10] = {};
  int32_t startFrame = 0;
  int32_t hitDone = 0;
  Light light;
};
