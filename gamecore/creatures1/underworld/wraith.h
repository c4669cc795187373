// The wraith: an undead ghost that fades out while idle, flies straight
// through walls at its enemy, drains life with a chilling touch and raises a
// skeleton to fight for it. Wraiths share their targets.
#pragma once

#include "gamecore/creatures1/creature.h"

class Wraith : public Creature {
 public:
  Wraith(Point3 position, short yaw, char** tags);
  Wraith(const Wraith& other);
  ~Wraith() override;

  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  int initMiniboss() override;
  const char* getMinibossName() override;
  int isEnemy(GameObject* other) override;
  void setState(int s) override;

  int8_t wraithFade = 100;  // 0 solid to 100 invisible
  int32_t drainReadyAt = 0; // clock before which the drain touch waits
  ListHead minion;          // the skeleton it raised; empty: none

  // One-way links to the living wraiths, for target sharing.
  static constexpr int kListSize = 60;
  static ListHead s_rWraithList[kListSize];
  static int s_wraithCount;  // entries handed out so far

 private:
  void flyTowardEnemyHeight(GameObject* e);
  void drain();
  void summon();
  void dissolve();
};
static_assert(creatureFitsPool<Wraith>(), "a wraith fits the large object block");

enum : int {
  kWraithStrike = 6,
  kWraithDrain = 13,
  kWraithSummon = 15,
};
enum : int {
  kWraithModel = 1,
  kWraithTexture = 2,
  kWraithAttack = 3,
  kWraithDeath = 4,
  kWraithDeathTouch = 5,
  kWraithForward = 7,
  kWraithHitReaction = 8,
  kWraithIdle1 = 9,
  kWraithIdle2 = 10,
};
extern GameObject::resourceMap wraithResourceMap[];

GameObject* makeWraith(Point3 pos, short yaw, char** tags);
