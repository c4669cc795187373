// Fire flares: a ring of burning boulders that spiral out from the caster's
// hands and circle them for some seconds. Each flare strikes the first enemy
// it meets and is used up, from rank 7 on with a splash and a ring of flame;
// the spell ends when its time is up or its last flare is spent.
#pragma once

#include "gamecore/graphics/light.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/skills/skill.h"

class SkillFireFlares final : public Skill {
 public:
  SkillFireFlares();
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

// The most flares one cast makes.
constexpr int kMaxFireFlares = 16;

class SpellFireFlares : public Spell {
 public:
  SpellFireFlares(int rank, Creature* caster, Point3 castPoint, Skill* skill);
  ~SpellFireFlares() override;
  void run(Point3 castPoint, short yaw) override;
  // The flares still circling or burning out.
  int flareCount() const;

  ListHead flares;
  Creature* casterCreature = nullptr;
  int32_t flareRank = 0;
  Skill* flareSkill = nullptr;
  int32_t endFrame = 0;
  Light light;
  int32_t maxOrbit = 0;
  int32_t angularStep = 0;
  int32_t orbit = 0;
  int32_t soundId = -1;
};

class FireFlare : public GameObject {
 public:
  FireFlare(Point3 position, int rank, Creature* caster, Skill* skill, short angle);
  void msg_run() override;
  void msg_draw() override;

  Creature* caster = nullptr;
  int32_t rank = 0;
  Skill* skill = nullptr;
  int32_t hit = 0;
  int16_t angle = 0;
  int16_t burstRadius = 0;
  Point3 hitPoint = {0, 0, 0};

 private:
  void seek();
  int ramp(int i) const { return skill ? skill->evaluateRampAtRank(i, rank) : 0; }
};
