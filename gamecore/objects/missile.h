// The arrow and thrown weapon of the game: the player's bow shots (plain,
// fire, explosive, ice and shock arrows), monsters' arrows, spears and thrown
// weapons, and dart traps. A MissileWeapon flies straight at constant speed
// with a light and a trail or particle stream. On its first real contact it
// sticks into a creature (plain player arrows ride the creature's shadow
// point), breaks on a deflecting target, or resolves the hit through the
// combat resolver and shows an impact effect by kind. It carries the
// launching item so that the weapon's own effects fly with it.
#pragma once

#include <cstdint>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/projectile.h"
#include "gamecore/props/fxweapon.h"
#include "gamecore/props/props.h"

// What a missile is.
enum : int32_t {
  kMissilePlain = 0,
  kMissileFire = 1,
  kMissileExplosive = 2,
  kMissilePlainNoTrail = 3,
  kMissileKind4 = 4,  // behaves as kMissilePlainNoTrail
  kMissileIce = 5,
  kMissileShock = 6,
};

// hitState.
enum : uint8_t {
  kMissileFlying = 0,
  kMissileHitCreature = 1,  // and may stick
  kMissileHitOther = 2,     // something else, or refused
  kMissileHitPlayer = 3,
};

constexpr int kMissileCullRadius = 72;
constexpr int kMissileStuckActivity = 480;

// Flight and impact particles.
extern ParticleDef trailParticleFire;
extern ParticleDef trailParticleSmoke;

class MissileWeapon : public Projectile {
 public:
  // Builds and launches the missile: it is on the every-frame run list when
  // this returns. The launcher may set spinSpeed and spinAxis afterwards.
  MissileWeapon(int kind, _modelHeader* model, _texture* texture, Point3 pos, Point3 velocity, int yaw,
                Creature* owner, _vagHeader* flightSound, _vagHeader* impactSound, int minDamage, int maxDamage,
                int extraA, int extraB, int attackRating, int damageTypes, item::description* item);
  MissileWeapon(const MissileWeapon&) = default;
  ~MissileWeapon() override;
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  GameObject* clone() override;
  // The target's shadow point a stuck missile rides; 0 when none fits.
  virtual int findClosestShadowBall(GameObject* target);

  // The creature the missile sticks in, or null.
  GameObject* stuckIn() const;

  fxBallLightningState lightningFx[5];
  uint8_t hitState = kMissileFlying;
  uint8_t active = 1;
  int32_t kind = kMissilePlain;
  int32_t minDamage = 0, maxDamage = 0;
  int32_t extraA = 0, extraB = 0;
  int32_t attackRating = 0;
  int32_t damageTypes = 0;
  int32_t expiry = 0;
  int32_t flightSound = -1;  // the flight sound's channel; -1: none
  int32_t shadowBall = 0;
  uint8_t firstDraw = 1;
  int16_t spinSpeed = 0;
  int16_t spinAngle = 0;
  uint8_t spinAxis = 0;
  Matrix33 stuckOrient = {};
  ListHead stuckLink;
  item::description* item = nullptr;
  fxWeaponState weaponFx;
  int32_t trail = 0;
  Light light;
  Point3 velocity = {0, 0, 0};
  _vagHeader* impactSound = nullptr;
  _modelHeader* model = nullptr;
  _texture* texture = nullptr;

 private:
  void deflect(GameObject* target);
  void impactEffects(int s);
  void flightEffects();
};
static_assert(sizeof(MissileWeapon) <= kBlockSize1, "a missile weapon fits the middle pool");
