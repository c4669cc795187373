// The wood-elf soldier: charmed for good, it fights the monsters beside the
// players. Swordsman, archer, spearman with a shield or scout, picked by class
// name. Archers register as commanders and each spearman pairs with one
// archer and stands guard between it and the enemy. An archer at a drop
// shoots arrows down over the edge while idle, a level trigger makes a
// soldier loose one arrow straight ahead, and a burning soldier panics.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/commander.h"
#include "gamecore/creatures2/soldierkit.h"

enum : int {
  kWoodElfModel = 1,
  kWoodElfTexture = 2,
  kWoodElfSoldierAttack = 17,
  kWoodElfSoldierIdle = 18,
  kWoodElfSoldierJog = 19,
  kWoodElfSoldierWalk = 20,
  kWoodElfArcherIdle = 21,
  kWoodElfArcherIdle2 = 22,
  kWoodElfArcherJog = 23,
  kWoodElfArcherShot = 24,
  kWoodElfArcherEdgeShot = 25,
  kWoodElfArcherWalk = 26,
  kWoodElfSpearAttack = 27,
  kWoodElfSpearHit = 28,
  kWoodElfSpearBlock = 29,
  kWoodElfSpearIdle = 30,
  kWoodElfScoutIdle = 31,
  kWoodElfScoutIdle1 = 32,
  kWoodElfScoutJog = 33,
  kWoodElfScoutShot = 34,
  kWoodElfScoutKick = 35,
  kWoodElfScoutOpen = 36,
  kWoodElfScoutWalk = 37,
  kWoodElfDeath = 38,
  kWoodElfArrowModel = 39,
  kWoodElfArrowTexture = 40,
};
enum WoodElfType : int { kWoodElfSwordsman = 0, kWoodElfArcher = 1, kWoodElfSpearman = 2, kWoodElfScout = 3 };
// The kind's own states beside the creature's.
enum : int {
  kWoodElfMelee = 6,
  kWoodElfPanic = 7,
  kWoodElfGuard = 13,
  kWoodElfEdgeShot = 14,
  kWoodElfShoot = 15,
};
// The chunk group that hides the arrow on the bow.
constexpr int kWoodElfArrowHidden = 0x400;

extern GameObject::resourceMap wesResourceMap[];

class WoodElfSoldier : public Creature {
 public:
  WoodElfSoldier(Point3 position, short yaw, char** tags, char* className);
  WoodElfSoldier(const WoodElfSoldier&) = default;
  ~WoodElfSoldier() override;

  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int on) override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  void setState(int s) override;

  void initType();
  // The pairing: archers are the commanders, each takes one spearman.
  void addCommander();
  void deleteCommander();
  WoodElfSoldier* findCommander();
  int joinCommander();
  void leaveCommander();
  int commanderValid() const;
  WoodElfSoldier* partner() const;

  // The drop beside it: a probe 30 units out whose ground lies more than 100
  // below it.
  int bNextToEdge();
  void TurnToFaceEdge();
  Point3 FindEdgePos();
  void moveArrow();
  void drawArrow();
  void dropItem(int part);

  ListHead m_commander;
  int32_t m_type = 0;
  Point3 m_arrowPos = {0, 0, 0};
  int16_t m_arrowYaw = 0;
  int32_t m_arrowFlying = 0;

  static CommanderRegistry<10, PairSquads> m_commanderList;

 private:
  bool near();
  void shoot(GameObject* e);
  void looseArrow(Point3 start, short yaw, Point3 velocity);
  void showArrow(bool shown);
};
static_assert(soldierFitsPool<WoodElfSoldier>(), "a wood-elf soldier fits the middle pool");

GameObject* makeWoodElfSoldier(Point3 pos, short yaw, char** tags, char* name);
