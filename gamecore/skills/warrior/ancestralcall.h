// Ancestral call: a war cry under three lightning bolts; for its duration the
// caster and every player within its aura deal more damage and attack faster,
// glow blue and crackle under a dome of particles. The running spell only
// shows the effect and answers whether a point lies in the aura; the
// player's own damage and animation code asks it.
#pragma once

#include "gamecore/skills/skill.h"

class Player;
struct ParticleDef;
namespace ancestral {
// The dome's particles.
extern ParticleDef callParticle;
}  // namespace ancestral

class SkillAncestralCall : public Skill {
 public:
  SkillAncestralCall();
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SpellAncestralCall : public Spell {
 public:
  SpellAncestralCall(int rank, Creature* caster, Skill* skill);
  void run(Point3 castPoint, short yaw) override;
  // 1 when the point is within the aura (its edge included), after writing
  // the damage and attack-speed factors where asked.
  int posInAura(Point3* point, float* damageScale, float* speedScale);
  float getDamageScale();
  float getAttackSpeedScale();
  float auraRadius();
  // Tints and electrifies one creature for this frame.
  void runEffect(Creature* p);

  Creature* player = nullptr;
  float elapsed = 0.0f;
  float duration = 0.0f;
  int32_t startFrame = 0;
  int32_t bolts[3] = {0, 0, 0};
  int32_t warcryOver = 0;
  int32_t particleSystem = 0;
};
