// The arena beast: a boss that stands its ground, moves only by the root
// motion of its animations and picks one of ten attacks from where its enemy,
// or any other target, stands around it; its charges strike the creatures
// they run into.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"

enum : int {
  kBeastBite = 6,
  kBeastLunge = 13,
  kBeastRearLeft = 14,
  kBeastRearRight = 15,
  kBeastSweepLeft = 16,
  kBeastSweepRight = 17,
  kBeastClaw = 18,
  kBeastRoar = 19,
  kBeastTaunt = 20,
  kBeastCharge = 21,
  kBeastChargeLeft = 22,
  kBeastChargeRight = 23,
};

// Rows of its map.
enum : int {
  kBeastModel = 1,
  kBeastTexture = 2,
  kBeastAttackLeft = 3,
  kBeastAttackRight = 4,
  kBeastClose1 = 5,
  kBeastClose2 = 6,
  kBeastClose22 = 7,
  kBeastClose3 = 8,
  kBeastKill = 9,
  kBeastLong1 = 10,
  kBeastLong2 = 11,
  kBeastLong3 = 12,
  kBeastDeath = 13,
  kBeastIdle = 17,
  kBeastRoarRow = 18,
  kBeastTauntRow = 19,
  kBeastWalk = 20,
};

class Arenabeast : public Creature {
 public:
  Arenabeast(Point3 position, short yaw, char** tags);
  ~Arenabeast() override = default;
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int value) override;
  void msg_run() override;
  void msg_draw() override;
  void msg_moveCollision(GameObject** objects) override;
  void setState(int s) override;

  // The attack the zones around the beast choose now (`idle`: the choice
  // while held idle, without charges), or -1.
  int chooseAttack(bool idle);

  int32_t m_lastAttack = 0;
  int32_t m_chargeStruck = 0;
  int32_t m_chargeHit = 0;

 private:
  void pursue();
  void pursueIdle();
  void strike();
  void chargeInto(GameObject* o);
};
static_assert(creatureFitsPool<Arenabeast>(), "the arena beast fits the large object block");

extern GameObject::resourceMap arenabeastResourceMap[];

GameObject* makeArenabeast(Point3 pos, short yaw, char** tags);
