// The final boss's hate: the beam it casts from both hands once it has lost
// its hammer, the draining effect that beam and the hate projectiles bind on
// their victims, the projectiles whose shock jumps in a chain between enemies
// standing close together, and the souls that spiral out of the dying boss.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/light.h"
#include "gamecore/objects/projectile.h"
#include "gamecore/skills/registry.h"

// Gives a creature the hate effect unless it already carries one.
void giveHateEffect(Creature* creature);

class HateBeam : public GameObject {
 public:
  HateBeam(int rank, Point3 from, Point3 to, Creature* caster, Skill* skill);
  ~HateBeam() override;
  void msg_run() override;

  ListHead caster;
  int32_t handBolts[2][3] = {{0, 0, 0}, {0, 0, 0}};
  Light beamLight;
  Skill* skill = nullptr;
  int32_t rank = 0;
  int32_t endFrame = 0;
};

class SpellHateEffect : public Spell {
 public:
  SpellHateEffect(int seconds, int rank, Creature* target, GameObject* caster, Skill* skill);
  void run(Point3 centre, short yaw) override;

  int32_t endFrame = 0;
  int32_t seconds = 0;
  int32_t rank = 0;
  Skill* skill = nullptr;
};

class HateProjectile : public GameObject {
 public:
  HateProjectile(Point3 position, short yaw, GameObject* owner, Skill* skill, int rank, AnimationHeader* hitSound);
  ~HateProjectile() override;
  void msg_run() override;
  void msg_draw() override;

  void buildShockChainList(Point3* from);
  int alreadyChained(GameObject* object);
  // Updates left before it goes: 150 in flight, 25 after a burst.
  int remaining() const;

  static constexpr int kMaxLinks = 4;
  Skill* skill = nullptr;
  ListHead candidates;
  ListHead chain;
  int32_t bornFrame = 0;
  int32_t speed = 0;
  int32_t linkBolts[kMaxLinks] = {-1, -1, -1, -1};
  Light projectileLight;
  int8_t rank = 0;
  int8_t hitState = 0;
  int8_t maxLinks = kMaxLinks;
  int8_t linkCount = 0;
  float linkRange2 = 0.0f;
  ListHead owner;
  AnimationHeader* hitSound = nullptr;

 private:
  void burst();
  void strike(GameObject* s);
  bool enemyOf(GameObject* o);
};

class HateSoul : public Projectile {
 public:
  HateSoul(Point3 position, Point3 velocity, int yaw, int, int light);
  ~HateSoul() override;
  void msg_run() override;

  int32_t bornFrame = 0;
  Point3 velocity = {0, 0, 0};
  Light soulLight;
  int32_t turnSign = 0;
  int32_t lightOn = 0;
  int32_t trail = 0;
};

extern ParticleDef hateballParticle;
extern ParticleDef hateballSmokeParticle;
