// A thrown weapon (a spear) or throwing potion: a missile weapon that
// tumbles under gravity and, for the potions, bursts at the end of its
// flight into fire, poison gas or an explosion.
#pragma once

#include <cstdint>

#include "gamecore/objects/missile.h"

struct ParticleDef;
extern ParticleDef fuseParticle;

class playerProjectile : public MissileWeapon {
 public:
  enum : int8_t { kThrownWeapon = 0, kFirePotion = 1, kGasPotion = 2, kExplodingPotion = 3 };
  playerProjectile(_modelHeader* model, _texture* texture, Point3 position, Point3 velocity, int angle,
                   Creature* owner, _vagHeader* launchSound, _vagHeader* hitSound, int minDamage, int maxDamage, int a,
                   int b, int c, char kind, item::description* item);
  playerProjectile(const playerProjectile&) = default;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;

  int16_t spin = 0;
  int8_t projectileKind = 0;

 private:
  void burst();
};
static_assert(sizeof(playerProjectile) <= kBlockSize1, "a thrown missile fits the middle pool");

// Builds one in a pool block (put on the run list by the missile); null when
// no block is free.
playerProjectile* playerProjectileMake(_modelHeader* model, _texture* texture, Point3 position, Point3 velocity,
                                       int angle, Creature* owner, int minDamage, int maxDamage, int c, char kind,
                                       item::description* item);
