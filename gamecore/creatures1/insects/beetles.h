// Fire beetles zigzag at their enemy, bite close up, charge in a short flight
// from middle distance, and glow up before they spit a burning missile that
// lobs through the air and leaves small fires where it lands. Fireflies are
// harmless glowing beetles that drift about the level with a light.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/light.h"
#include "gamecore/objects/missile.h"
#include "gamecore/player/item.h"

enum : int {
  kBeetleBite = 6,
  kBeetleCharge = 13,
  kBeetleSpit = 14,
};

// Rows of the beetles' maps.
enum : int {
  kBeetleModel = 1,
  kBeetleTexture = 2,
  kBeetleAttack1 = 3,
  kBeetleDeath1 = 4,
  kBeetleFly = 8,
  kBeetleHit = 9,
  kBeetleIdle1a = 10,
  kBeetleIdle2 = 12,
  kBeetleLanding = 13,
  kBeetleTakeoff = 14,
  kBeetleWalk = 15,
  kBeetleSpitSound = 16,
  kBeetleSpitHit = 17,
};

// A flier does not wade: the flag the charge and the fireflies set.

class FireBeetle : public Creature {
 public:
  FireBeetle(Point3 position, short yaw, char** tags, int variant);
  FireBeetle(const FireBeetle&) = default;
  ~FireBeetle() override;
  void msg_run() override;
  void msg_draw() override;
  void msg_moveCollision(GameObject** objects) override;
  GameObject* clone() override;
  void setState(int s) override;
  void loseBodyPart(int part);

  int32_t chargeEndTime = 0;
  int32_t spitReadyTime = 0;
  int32_t zigzagPhase = 0;
  int32_t zigzagSwitchTime = 0;
  Point3 zigzagPoint = {0, 0, 0};
  item::description biteDesc;
  int32_t variant = 0;

 protected:
  // Switches the zigzag phase when its time has come; the ticks to the next
  // switch after choosing a point and after the other phase.
  void runZigzag(int pointTicks, int otherTicks);
  void drawBeetle();

 private:
  void runFrame(int events);
  void glowUp();
  bool spitChance();
  void zigzagSteer();
  void faceOrZigzag();
  void spit();
};

class FireFly : public FireBeetle {
 public:
  FireFly(Point3 position, short yaw, char** tags);
  FireFly(const FireFly&) = default;
  ~FireFly() override;
  void msg_run() override;
  void msg_draw() override;
  void msg_moveCollision(GameObject** objects) override;
  GameObject* clone() override;
  void setState(int s) override;

  Light light;
};

class beetleProjectile : public MissileWeapon {
 public:
  beetleProjectile(Point3 start, Point3 velocity, int yaw, Creature* owner, int minimumDamage, int maximumDamage, int a,
                   int b, int attack, AnimationHeader* hitSound);
  beetleProjectile(const beetleProjectile&) = default;
  ~beetleProjectile() override;
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  GameObject* clone() override;

  AnimationHeader* hitSound = nullptr;

 private:
  void burst();
};
static_assert(sizeof(beetleProjectile) <= kBlockSize1, "a beetle's missile fits the middle pool");

extern GameObject::resourceMap fireBeetleResourceMap[3][19];
namespace beetle {
extern ParticleDef fuseParticle;
extern ParticleDef smokeParticle;
}  // namespace beetle

GameObject* makeFireBeetle(Point3 pos, short yaw, char** tags, int variant);
GameObject* makeFireFly(Point3 pos, short yaw, char** tags);
