// Everything that flies and hits (arrows, bolts, thrown weapons, spell
// missiles) is a Projectile: a small object that remembers who launched it
// and moves with one shared flight step that keeps it above the ground,
// splashes once when it meets water and reports every object it touches.
// AnimatedMissile adds an animated model, gravity, a life of 250 logic frames
// and a hit that spares its owner's own kind.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/gameobj.h"

struct _modelHeader;
struct _texture;
struct _vagHeader;
class Creature;

constexpr float kProjectileRadius = 12.0f;
constexpr int kProjectileContacts = 256;
constexpr int kProjectileStepBackTenths = 19;  // at most 1.9 steps back out of the ground
constexpr float kProjectileReach = 12.0f;      // the contact search reaches this far up
constexpr int kMissileLife = 250;              // logic frames
constexpr float kMissileGravity = 10.0f;       // taken from the vertical speed every run

// Projectile::move's result bits.
enum : int {
  kFlightGround = 1,   // the step met the ground
  kFlightTouched = 2,  // it touched at least one object
};

class Projectile : public GameObject {
 public:
  Projectile(Point3 pos, GameObject* owner, GameObject::resourceMap* map);
  Projectile(const Projectile&) = default;
  ~Projectile() override;
  GameObject* clone() override;

  // One flight step by a velocity in units per second.
  int move(Point3 velocity);
  // The launching object, or null once it is gone.
  GameObject* owner() const;

  ListHead ownerLink;  // one-way link to the owner; empties when it is destroyed
  uint8_t splashed = 0;
};

class AnimatedMissile : public Projectile {
 public:
  // Does not put the missile on a run list: its creator does.
  AnimatedMissile(GameObject::resourceMap* map, Point3 pos, Point3 velocity, int yaw, Creature* owner,
                  _vagHeader* flightSound, _vagHeader* impactSound);
  AnimatedMissile(const AnimatedMissile&) = default;
  ~AnimatedMissile() override;
  void msg_run() override;
  void msg_draw() override;  // draws nothing: a class built on it draws with draw()
  void msg_collision(GameObject* other) override;
  GameObject* clone() override;
  // The hit effect shown on impact.
  virtual int getCollisionEffect();

  void draw(_modelHeader* model, _texture* texture, float scale);

  uint8_t hit = 0;
  int32_t expiry = 0;        // logic frame at which the missile removes itself
  int32_t flightSound = -1;  // the flight sound's channel; -1: none
  Point3 velocity = {0, 0, 0};
  _vagHeader* impactSound = nullptr;
  AnimationState animState;
};
static_assert(sizeof(AnimatedMissile) <= kBlockSize1, "a missile fits the middle pool");
