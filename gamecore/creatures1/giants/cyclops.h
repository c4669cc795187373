// The one-eyed brute: an overhead club blow, side swings, a sand throw, a
// poison spit, and a blast of poison gas at what stands behind it; its
// footsteps and blows raise dust. The grey kind differs only in its look.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"

enum : int {
  kCyclopsBlow = 6,
  kCyclopsSwing = 13,
  kCyclopsSand = 14,
  kCyclopsSpit = 15,
  kCyclopsGas = 16,
};

// Rows of both maps.
enum : int {
  kCyclopsModel = 1,
  kCyclopsTexture = 2,
  kCyclopsAttack1 = 3,
  kCyclopsFart = 4,
  kCyclopsLeft = 5,
  kCyclopsRight = 6,
  kCyclopsSandRow = 8,
  kCyclopsSpitRow = 9,
  kCyclopsHit = 11,
  kCyclopsIdle1 = 12,
  kCyclopsIdlePassive = 13,
  kCyclopsWalk = 16,
  kCyclopsDeath = 18,
  kCyclopsGlobModel = 19,
  kCyclopsGlobTexture = 20,
  kCyclopsGlobAnimation = 21,
  kCyclopsSpitSound = 22,
  kCyclopsGlobImpact = 23,
  kCyclopsFartSound = 24,
  kCyclopsSandSound = 25,
};

class Cyclops : public Creature {
 public:
  Cyclops(Point3 position, short yaw, char** tags, int grey);
  Cyclops(const Cyclops&) = default;
  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  GameObject* clone() override;
  int initMiniboss() override;
  const char* getMinibossName() override;
  void setState(int s) override;
  // Raises 50 dust particles about a point.
  void generateDust(Point3 at);
  // The attack against an enemy ahead within 100: 1 in 6 sand, 1 in 6 spit,
  // else the overhead blow.
  int chooseFrontAttack();

  int32_t gasReadyAt = 0;
  int32_t grey = 0;

 private:
  Point3 attachment(int point);
  void spit();
};

extern GameObject::resourceMap cyclopsResourceMap[2][27];

GameObject* makeCyclops(Point3 pos, short yaw, char** tags, int grey);
