// Invisible level entities that shoot: a trap that fires arrows or fireballs
// along its facing at a fixed period while a trigger holds it on, and a
// shooter that guards the four lanes along the axes around itself and fires
// at players standing in them. Neither owns its missiles.
#pragma once

#include <cstdint>

#include "gamecore/objects/gameobj.h"

class MissileTrap : public GameObject {
 public:
  MissileTrap(Point3 position, int yaw, char** tags);
  void msg_trigger(int on) override;
  void msg_run() override;
  GameObject* clone() override;
  int16_t kind = 0;    // 0 fireball, 1 arrow, else nothing
  int16_t period = 0;  // frames between shots; below 1 never fires
};

class Shooter : public GameObject {
 public:
  static constexpr float kReach = 720.0f;
  Shooter(Point3 position, int kind, char** tags);
  void msg_run() override;
  int msg_save(void* buffer) override;
  int msg_load(void* data, int size) override;
  GameObject* clone() override;
  uint8_t near = 0;
  int8_t burst[4] = {0, 0, 0, 0};
  int16_t kind = 0;
  int16_t period = 100;
};

static_assert(sizeof(MissileTrap) <= kBlockSize0 && sizeof(Shooter) <= kBlockSize0,
              "the missile traps fit the smallest pool");

// The shots, for the traps and for tests: a fireball along a direction from
// a point, with the fire-burst minimum; an arrow at an aim angle drawn from
// the launcher's own random state, with its damage and rating.
void missileTrapFireball(Point3 from, Point3 direction, int burstMinimum);
void missileTrapArrow(GameObject* launcher, Point3 from, int facing, int minDamage, int maxDamage, int rating);

GameObject* makeMissileTrap(Point3 pos, int yaw, char** tags);
GameObject* makeShooter(Point3 pos, int kind, char** tags);
