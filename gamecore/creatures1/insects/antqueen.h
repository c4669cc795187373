// The winged ant queen of the ant levels: she walks and bites like an ant,
// stings with her tail at enemies behind her, takes off to pursue and sting
// from the air, flies off to an evasion point and lands again, and sends ant
// waves at her enemy. Her hit points feed the boss meter and a trigger
// starts her music.
//
// When she sends a wave is this kind's own choice: in pursuit, once her next
// wave time is below her clock and her enemy is in sight (within 400 all
// round or 500 in the half-circle ahead), she stops to send one (state 18),
// which sets the next wave time 150 to 299 ticks ahead.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"

enum : int {
  kQueenAntBite = 6,
  kQueenAntEvade = 13,
  kQueenAntFly = 14,
  kQueenAntSting = 15,
  kQueenAntStingEvade = 16,
  kQueenAntLand = 17,
  kQueenAntWave = 18,
  kQueenAntTail = 19,
};

// Rows of her map.
enum : int {
  kAntQueenModel = 1,
  kAntQueenTexture = 2,
  kAntQueenAttack1 = 3,
  kAntQueenTailCentre = 4,
  kAntQueenTailLeft = 5,
  kAntQueenTailRight = 6,
  kAntQueenFly = 7,
  kAntQueenFlyLeft = 8,
  kAntQueenFlyRight = 9,
  kAntQueenHitBack = 10,
  kAntQueenHitFront = 11,
  kAntQueenHitLeft = 12,
  kAntQueenHitRight = 13,
  kAntQueenIdleA = 15,
  kAntQueenIdleB = 16,
  kAntQueenIdleC = 17,
  kAntQueenLanding = 18,
  kAntQueenStingRow = 19,
  kAntQueenTakeoff = 20,
  kAntQueenWalk = 21,
  kAntQueenWalkLeft = 22,
  kAntQueenWalkRight = 23,
  kAntQueenDeath = 24,
};

class AntQueen : public Creature {
 public:
  AntQueen(Point3 position, short yaw, char** tags);
  AntQueen(const AntQueen&) = default;
  ~AntQueen() override;
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int value) override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  void setState(int s) override;
  Point3 findEvadeDestination();
  void addTurnAnimation();
  void subTurnAnimation();
  // The one-shot row of a hurt from the world direction h of the blow.
  static int hitRowFor(int16_t h);
  // The tail sting's row for an enemy at angle d off straight behind.
  static int tailRowFor(int16_t d);

  int32_t hitDelivered = 0;
  int32_t flightEndTime = 150;
  int32_t nextWaveTime = 0;
  float leanSpeed = 0.0f;
  float lean = 0.0f;
  int16_t twist = 0;

 private:
  void runFrame(int events);
  bool fewLayers() const { return anim.count < 4; }
  bool near() { return enemyInZone(400.0f, 32767) || enemyInZone(500.0f, 16000); }
  bool inReach() { return enemyInZone(radius + 20.0f, 6000); }
  bool beside() { return enemyInZone(radius + 20.0f, 32767); }
  bool behind() { return alternateEnemyInZone(0.0f, radius + 40.0f, static_cast<short>(yaw - 32767), 6000) != nullptr; }
  void addLayers(int mainRow);
  void poisonDescription(item::description* d);
  void sendWave();
};

// An invisible follower the queen sends at her enemy: it trails particles
// and hurts its target by 1 every 50 ticks while within its radius.
class AntWave : public Creature {
 public:
  AntWave(GameObject* target, Point3 position, short yaw, int lifetime);
  AntWave(const AntWave&) = default;
  ~AntWave() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  GameObject* target() const;

  int32_t startClock = 0;
  int32_t endClock = 0;
  ListHead targetLink;
};

extern GameObject::resourceMap antQueenResourceMap[];
extern ParticleDef AntWaveParticle1;

GameObject* makeAntQueen(Point3 pos, short yaw, char** tags);
