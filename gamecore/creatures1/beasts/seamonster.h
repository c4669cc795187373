// The sea monster: a large pursuer with two close strikes and a crushing
// blow at a little more distance; placed as a miniboss it is bigger and
// starts a boss track the first time it wakes.
#pragma once

#include "gamecore/creatures1/creature.h"

class SeaMonster : public Creature {
 public:
  SeaMonster(Point3 position, short yaw, char** tags);
  SeaMonster(const SeaMonster&) = default;

  void msg_run() override;
  void msg_draw() override;
  void msg_moveCollision(GameObject**) override {}
  int initMiniboss() override;
  const char* getMinibossName() override;
  void setState(int s) override;

  int32_t musicStarted = 0;  // 1 once the miniboss track has started
};

enum : int { kSeaMonsterStrike = 6, kSeaMonsterCrush = 15 };
enum : int {
  kSeaMonsterCrushRow = 4,
  kSeaMonsterAtak1 = 5,
  kSeaMonsterAtak2 = 6,
  kSeaMonsterIdle1 = 7,
  kSeaMonsterIdle2 = 8,
  kSeaMonsterDeath = 9,
  kSeaMonsterHit = 10,
  kSeaMonsterRun = 11,
  kSeaMonsterWalk = 15,
};
extern GameObject::resourceMap seamonsterResourceMap[];

GameObject* makeSeaMonster(Point3 pos, short yaw, char** tags);
