// The mummy king: a crowned boss with a staff. It stays friendly and
// unhurt until its level's script starts the fight; then it strikes twice
// or with a poisoned or diseased staff, blocks frontal attacks while it
// shields, summons or teleports, sends one homing snake at every player and
// summons one mummy per player and a shaman, tougher ones as it weakens.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/list.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxweapon.h"

class MummyKing : public Creature {
 public:
  MummyKing(Point3 position, short yaw, char** tags);
  ~MummyKing() override;

  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int on) override;
  void msg_run() override;
  void msg_draw() override;
  void setState(int s) override;

  // A snake may go: its time has come and a player's snake slot is free.
  bool bSpawnSnake();
  // A summoning may go: a player's mummy slot, or else the shaman slot, is free.
  bool bSpawnMummy();

  GameObject* mummySlotObject(int i) const;
  GameObject* shamanSlotObject() const;
  GameObject* snakeSlotObject(int i) const;

  int32_t staff = 0;  // model row of the staff; 0 while it is gone
  fxWeaponState staffFx;
  item::description staffItem;
  int32_t nextSummon = 0;
  ListHead mummySlot[4];
  ListHead shamanSlot;
  int32_t summonStep = 0;
  int32_t nextSnake = 0;
  ListHead snakeSlot[4];
  int32_t nextTeleport = 0;
  int32_t teleported = 0;
  int8_t poisonStaff = 0;

 private:
  void choose(bool mayTeleport);
  void runStaffBlow(GameObject* e, int events);
  void launchSnakes(int events);
  void runSummoning();
  void summonInto(ListHead* slot, const char* const names[3]);
  void runTeleport();
};
static_assert(sizeof(MummyKing) <= static_cast<size_t>(kBlockSize1), "the mummy king fits the middle pool");

enum : int {
  kKingAttack = 6,
  kKingStaffAttack = 13,
  kKingShield = 14,
  kKingSnakes = 15,
  kKingSummon = 16,
  kKingTeleport = 17,
};

// Resource-map rows.
enum : int {
  kKingModel = 1,
  kKingTexture = 2,
  kKingAttack1 = 3,
  kKingAttack2 = 4,
  kKingDeath = 5,
  kKingHitReact = 7,
  kKingIdle1 = 8,
  kKingLaunch = 10,
  kKingShieldAnim = 11,
  kKingSpinSaw = 12,
  kKingWalk = 13,
  kKingStaff = 14,
  kKingSnakeSound = 16,
  kKingSnakeHitSound = 17,
  kKingSummonSound = 18,
  kKingTeleportSound = 19,
};
extern GameObject::resourceMap mummykingResourceMap[];

GameObject* makeMummyKing(Point3 pos, short yaw, char** tags);
