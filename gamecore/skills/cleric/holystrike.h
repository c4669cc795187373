// Holy strike: the cleric's bolt of light. It flies straight (homing on the
// first creature ahead from rank 5), hits one enemy, harder if undead, and
// bursts on the next touch, the ground or its last frame.
#pragma once

#include "gamecore/objects/projectile.h"
#include "gamecore/skills/skill.h"

struct ParticleDef;
namespace holystrikefx {
// The golden spark of holy light; blinding light sparkles with it too.
extern ParticleDef holystrikeParticle1;
}  // namespace holystrikefx

class SkillHolyStrike : public Skill {
 public:
  SkillHolyStrike();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class HolyStrike : public Projectile {
 public:
  HolyStrike(short yaw, int rank, Point3 position, GameObject* caster, Skill* skill);
  ~HolyStrike() override;
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;

  GameObject* casterObject() const;
  // The point one unit up and one to the side of the flight, where the
  // trail runs and the glow is drawn.
  Point3 sidePoint() const;

  ListHead casterLink;
  ListHead targets;  // nearest first; the first is the homing target
  int16_t rank = 0;
  int32_t endFrame = 0;
  int32_t homingFrame = 0;
  Skill* skill = nullptr;
  Point3 velocity = {0, 0, 0};
  int32_t hit = 0;
  int32_t trail = 0;
};
