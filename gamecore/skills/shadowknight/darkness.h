// Engulfing darkness: the shadow knight throws an orb of darkness whose
// light of negative colour darkens all around it. The first enemies it
// reaches are hurt once; it then settles over the first of them as a cloud
// that may confuse every enemy inside on a beat. The orb is the whole
// ability: no spell stays on the caster.
#pragma once

#include "gamecore/graphics/light.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/skills/skill.h"

struct ParticleDef;
namespace darknessfx {
extern ParticleDef darkParticle;
}  // namespace darknessfx

class SkillDarkness final : public Skill {
 public:
  SkillDarkness();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class DarknessProjectile : public GameObject {
 public:
  // The orb's flight and the cloud's life in frames before it engulfs.
  static constexpr int kFlightFrames = 90;
  DarknessProjectile(Point3 pos, Point3 velocity, Skill* skill, int rank, GameObject* caster);
  ~DarknessProjectile() override;
  void msg_run() override;
  GameObject* casterObject() const;

  Point3 velocity = {0, 0, 0};
  Light light;
  int32_t framesLeft = 0;
  int32_t rank = 0;
  int32_t flying = 1;
  uint8_t engulfing = 0;
  ListHead casterLink;
  Skill* skill = nullptr;

 private:
  void confuseInside(Creature* caster);
  void strikeOnContact(Creature* caster);
  int ramp(int i) const { return skill ? skill->evaluateRampAtRank(i, rank) : 0; }
};
