// The soul-throwing demon boss: claw sweeps in four directions, a soul
// caught out of the air to club nearby players with or to throw at a distant
// one, and a breath that brings down a rain of fire. It shows on the boss
// meter and never staggers.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"

enum : int {
  kMinionFront = 6,
  kMinionClub = 13,
  kMinionCatch = 14,
  kMinionThrow = 15,
  kMinionBreath = 16,
  kMinionLeft = 17,
  kMinionRight = 18,
  kMinionBack = 19,
};

// Rows of its map.
enum : int {
  kMinionModel = 1,
  kMinionTexture = 2,
  kMinionAttackBack = 3,
  kMinionAttackFront1 = 4,
  kMinionAttackFront2 = 5,
  kMinionAttackLeft = 6,
  kMinionAttackRight = 7,
  kMinionBreathRow = 8,
  kMinionIdle = 13,
  kMinionCatchRow = 15,
  kMinionClubRow = 16,
  kMinionShootRow = 17,
  kMinionDeath = 18,
  kMinionTorment = 19,
  kMinionWalk = 20,
  kMinionBow = 21,
  kMinionBowTexture = 22,
  kMinionRain = 23,
};

class Soul;

class Minion : public Creature {
 public:
  Minion(Point3 position, short yaw, char** tags);
  ~Minion() override;
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int value) override;
  void msg_run() override;
  void msg_draw() override;
  void setState(int s) override;
  // Where the carried soul sits: attachment point 0 of the body (without a
  // body, the creature's own place and facing).
  void getSoulAttachMatrix(Matrix34* out);

  // The attack at the enemy or another target (entered here); false when
  // none was chosen.
  bool chooseAttack();
  // The cut scene's soul events of this frame's animation.
  void cutSceneEvents(int events);
  Soul* carriedSoul() const;
  GameObject* attackTarget() const;

  ListHead soul;          // the soul being carried
  int32_t bow = 1;        // draw the bow attachment
  ListHead target;        // what the current attack aims at
  int32_t lastAttack = 0;
  int32_t struck = 0;
  int32_t nextBreath = 0;

 private:
  void soulState(int s);
  void soulStateAwake(int s);
  Soul* newSoul();
  void turnToTarget();
  void club();
  void catchSoul(int events);
  void throwSoul(int events);
  void breathe(int events);
};
static_assert(creatureFitsPool<Minion>(), "the demon boss fits the large object block");

extern GameObject::resourceMap minionResourceMap[];

GameObject* makeMinion(Point3 pos, short yaw, char** tags);
