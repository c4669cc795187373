// Ground pound: the warrior lifts a blunt two-handed weapon and slams it down.
// The skill makes no spell; its animation's events drive the player's
// ground-pound state, whose last event raises a GroundPoundEffect in front of
// the player: dust, a flash, sparks or splashes, a floor mark, a camera shake
// and one strike on every enemy within reach, with a stun chance from rank 10.
#pragma once

#include "gamecore/graphics/light.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/skills/skill.h"

struct ParticleDef;
namespace pound {
// The fan of the flash by the reach: below 152, below 232, beyond.
extern ParticleDef groundpoundParticle0, groundpoundParticle1, groundpoundParticle2;
extern ParticleDef sparkParticle, splashParticle, smokeParticle;
}  // namespace pound

class SkillGroundPound : public Skill {
 public:
  SkillGroundPound();
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class GroundPoundEffect : public GameObject {
 public:
  GroundPoundEffect(Point3 position, short yaw, Skill* skill, int rank, GameObject* caster);
  ~GroundPoundEffect() override;
  void msg_run() override;
  GameObject* clone() override;
  // The radius of the shock wave: 12 x P1, or 24 off the ground.
  float reach() const;
  // The description of the flash's fan at a reach.
  static ParticleDef* fanParticle(float R);
  void strike(float R);

  uint8_t age = 0;
  int8_t rank = 0;
  uint8_t inWater = 0;
  uint8_t offGround = 0;
  float lightRadius = 108.0f;
  Skill* skill = nullptr;
  Light light;
  ListHead owner;
};
