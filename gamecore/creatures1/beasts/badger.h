// The badger: a fierce four-legged biter that charges its enemy and picks a
// bite by where the enemy stands. The snow badger is the smaller kind, immune
// to cold and weak to fire; both share one set of files in their own lumps.
#pragma once

#include "gamecore/creatures1/creature.h"

// Badger states beyond the base's.
enum : int {
  kBadgerBiteFront = 6,
  kBadgerBackUp = 7,
  kBadgerCharge = 13,
  kBadgerBiteLeft = 14,
  kBadgerBiteRight = 15,
  kBadgerLunge = 16,
};

// Resource-map rows (both maps list the same files).
enum : int {
  kBadgerModel = 1,
  kBadgerTexture = 2,
  kBadgerWounded = 3,
  kBadgerAtakFront = 4,
  kBadgerAtakLeft = 5,
  kBadgerAtakMid = 6,
  kBadgerAtakRight = 7,
  kBadgerBackup = 8,
  kBadgerChargeRun = 9,
  kBadgerChargeTak = 10,
  kBadgerDeath1 = 11,
  kBadgerDeath2 = 12,
  kBadgerHit = 13,
  kBadgerIdle = 16,
  kBadgerWalk = 18,
};
class Badger : public Creature {
 public:
  Badger(Point3 position, short yaw, char** tags, int variant);
  Badger(const Badger&) = default;

  GameObject* clone() override;
  void msg_run() override;
  void msg_draw() override;
  void msg_moveCollision(GameObject**) override {}
  void setState(int s) override;
  // The body texture's row: the wounded one below a quarter of full health.
  int textureRow() const { return health < maxHealth * 0.25f ? kBadgerWounded : kBadgerTexture; }

  int32_t attackHit = 0;  // 1 once the current bite has dealt its damage
  int8_t variant = 0;     // 0 common, 1 snow
};

// Two maps of 22 entries back to back: the common badger's, then the snow badger's.
extern GameObject::resourceMap badgerResourceMap[];

GameObject* makeBadger(Point3 pos, short yaw, char** tags, int snow);
