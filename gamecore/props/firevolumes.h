// The small fire and frost pieces that spells and burning things leave in the
// world: the invisible damager a cone of frost or fire sprays, the two cone
// emitters, the burning patch a fire projectile drops, and a standing fire of
// two sprites. (The flying fire of burning things is the hazard kit's.)
#pragma once

#include <cstdint>

#include "gamecore/kernel/list.h"
#include "gamecore/objects/projectile.h"

class Creature;

class DummyDamager : public Projectile {
 public:
  // Bits of mode.
  enum : int32_t { kGoOnContact = 0x1, kGoOnGround = 0x2, kFire = 0x8, kCold = 0x10 };

  DummyDamager(Point3 position, Point3 velocity, int life, int radius, int mode, float damage, int kind, Creature* owner,
               int16_t tag);
  void msg_run() override;
  void msg_draw() override {}
  void msg_collision(GameObject* other) override;
  GameObject* clone() override;

  Point3 velocity = {0, 0, 0};
  int32_t mode = 0;
  int32_t kind = 0;
  float damage = 0;
  int16_t life = 0;
  int16_t tag = 0;
};

// Called once a frame while a caster's cone lasts: particles from the hand,
// and every 8th frame one damager for the caster.
void burningHands(Point3 position, int yaw, Creature* caster);
void coneOfCold(Point3 position, int yaw, Creature* caster);

class LooseFire : public GameObject {
 public:
  static constexpr int kFrames = 100;
  LooseFire(Point3 position, GameObject* owner);
  LooseFire(const LooseFire& source);
  ~LooseFire() override;
  void msg_run() override;
  void msg_collision(GameObject* other) override;
  GameObject* clone() override;
  GameObject* owner() const;
  // The fire attribute a contact carries: by difficulty for a player, 8 for
  // a creature, none (0) for anything else.
  static int burnFor(GameObject* other);

  ListHead ownerLink;
  int32_t expireFrame = 0;
};

class FireEffect : public GameObject {
 public:
  FireEffect(Point3 position, float seconds);
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject*) override {}
  GameObject* clone() override;
  // The flame sprite's alpha this frame.
  int alpha() const { return life > 0 && life < 32 ? 128 - (32 - life) * 4 : 128; }

  int32_t life = 0;
  int16_t size = 8000;
  int8_t frame = 0;
};

static_assert(sizeof(DummyDamager) <= kBlockSize0 && sizeof(LooseFire) <= kBlockSize0 &&
                  sizeof(FireEffect) <= kBlockSize0,
              "the fire pieces fit the smallest pool");
