// Cyclone: the warrior spins with its weapon for a number of turns, steering
// with the stick, under a rising spiral of particles; every few frames the
// blade strikes whatever stood near when the spin began. The running spell
// drives the player's animation and movement and ends with a closing turn.
#pragma once

#include "gamecore/graphics/light.h"
#include "gamecore/skills/skill.h"

struct AnimationHeader;
struct ParticleDef;
namespace cyclone {
// The spiral's particles and the sparks from rank 9.
extern ParticleDef swirlParticle, spark;
}  // namespace cyclone

class SkillCyclone : public Skill {
 public:
  SkillCyclone();
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SpellCyclone : public Spell {
 public:
  SpellCyclone(int rank, Creature* caster, Skill* skill);
  ~SpellCyclone() override;
  void run(Point3 castPoint, short yaw) override;
  void runEffect(Point3 castPoint);
  // Strikes every linked target within reach of the blade.
  void strike(Point3 blade);
  // The frames between strikes: 4, or 5 on levels of flag 0x100.
  static int strikePeriod();

  ListHead targets;
  Light light;
  int32_t ending = 0;
  int32_t finished = 0;
  uint16_t swirlAngle = 0;
  uint16_t spinAngle = 0;
  float timeLeft = 0.0f;
  Point3 centre = {0, 0, 0};
  AnimationHeader* anim = nullptr;
};
