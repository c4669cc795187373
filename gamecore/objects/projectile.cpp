/*
 * Moves launched objects one frame at a time and turns what they meet into hits, splashes and
 * effects. Projectile::move does the shared step: it backs the object out of the ground, relinks
 * it in the grid, then calls msg_collision on both sides of each touch and returns result bits.
 * AnimatedMissile::msg_run adds gravity, reads those bits together with the hit mark its own
 * msg_collision leaves, and deletes the missile on impact or at expiry.
 */
#include "gamecore/objects/projectile.h"

#include <cstdio>
#include <new>
#include <typeinfo>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/sound/sound.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/props/props.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/world.h"

namespace {

constexpr float kSplashRadius = 12.0f;
constexpr float kSplashStrength = 700.0f;
constexpr float kSplashRippleRadius = 24.0f;
constexpr float kSplashVolume = 0.2f;

}  // namespace

// ---- Projectile ------------------------------------------------------------------------------

Projectile::Projectile(Point3 p, GameObject* launcher, GameObject::resourceMap* map) : GameObject(p, map, nullptr) {
  flags |= kObjNeverSaved | kObjProjectile | kObjPassable;
  radius = kProjectileRadius;
  splashed = 0;
  if (launcher) listOnewayLink(&ownerLink, &launcher->listReference, launcher);
}

Projectile::~Projectile() { listDestroy(&ownerLink); }

GameObject* Projectile::clone() { return objectCopyOf(*this); }

GameObject* Projectile::owner() const {
  return ownerLink.first ? static_cast<GameObject*>(ownerLink.first->object) : nullptr;
}

int Projectile::move(Point3 velocity) {
  int result = 0;
  // Velocity is in units per second and one frame lasts 0.02 seconds, so a speed of 600 moves the
  // object 12 units.
  Point3 step = pointScale(velocity, 0.02f);
  pos = pointAdd(pos, step);

  if (pos.z < worldFindHeight(world, pos, radius)) {
    result |= kFlightGround;
    // Back along the step in tenths until above the ground, at most 1.9 steps.
    Point3 from = pos;
    // With a step of 10 down that ends 3.5 below level ground, i = 4 lifts it to 0.5 above and
    // stops the search. If no try clears the ground, the place 1.9 steps back is kept.
    for (int i = 1; i <= kProjectileStepBackTenths; ++i) {
      pos = pointAdd(from, pointScale(step, -0.1f * static_cast<float>(i)));
      if (worldFindHeight(world, pos, radius) <= pos.z) break;
    }
    if (!splashed && worldCheckForWater(world, pos, kSplashRadius, nullptr)) {
      splashed = 1;
      eRand();
      char name[64];
      std::snprintf(name, sizeof name, "foly_wtrsplash_sml%d.anm", 1);
      soundPlaySequence(static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", name)), this, kSplashVolume);
      worldPerturbWater(world, pos, kSplashStrength, kSplashRippleRadius);
    }
  }
  // Relinked once the place is final, so that the grid holds where it ended.
  objectUpdateInGrid(this);

  GameObject* found[kProjectileContacts];
  objectFindInBox({pos.x - radius, pos.y - radius, pos.z}, {pos.x + radius, pos.y + radius, pos.z + kProjectileReach},
                  found, kProjectileContacts);
  GameObject* launcher = owner();
  for (int i = 0; i < kProjectileContacts && found[i]; ++i) {
    GameObject* o = found[i];
    // The launcher is skipped so that a shot does not strike it on the way out; once the owner
    // link is empty, launcher is null and excludes nobody.
    if ((o->flags & (kObjPassable | kObjNoBlock)) || o == this || o == launcher) continue;
    if (o->pos.z + o->height < pos.z || pos.z + height < o->pos.z) continue;
    // Seen from above, two objects touch when their centres are nearer than both radii together:
    // 12 and 20 give 32, compared as squares with 1024 to spare a root.
    float dx = pos.x - o->pos.x, dy = pos.y - o->pos.y, reach = radius + o->radius;
    if (!(dx * dx + dy * dy < reach * reach)) continue;
    result |= kFlightTouched;
    o->msg_collision(this);
    msg_collision(o);
  }
  return result;
}

// ---- AnimatedMissile --------------------------------------------------------------------------

AnimatedMissile::AnimatedMissile(GameObject::resourceMap* map, Point3 p, Point3 v, int y, Creature* launcher,
                                 _vagHeader* flight, _vagHeader* impact)
    : Projectile(p, launcher, map) {
  velocity = v;
  yaw = static_cast<int16_t>(y);
  hit = 0;
  expiry = frameNm + kMissileLife;
  flightSound = flight ? soundPlaySound(flight, &pos, 1.0f, 1.0f, 0.0f) : -1;
  impactSound = impact;
}

AnimatedMissile::~AnimatedMissile() = default;

GameObject* AnimatedMissile::clone() { return objectCopyOf(*this); }

int AnimatedMissile::getCollisionEffect() { return 0; }

void AnimatedMissile::msg_draw() {}

void AnimatedMissile::msg_run() {
  animAdvanceAnimation(&animState, &pos, nullptr, nullptr);
  velocity.z -= kMissileGravity;
  int r = move(velocity);
  // A step that met the ground ends the flight there, whether or not it also
  // touched something on the way.
  bool impact = false;
  if (r & kFlightGround) {
    float stand = worldFindStandHeight(world, pos, 0.0f);
    if (pos.z < stand) pos.z = stand;
    impact = true;
  } else if (r == kFlightTouched && hit) {
    // hit is set by msg_collision during move, so merely touching one of the owner's kind does not
    // end the flight.
    impact = true;
  }
  if (impact) {
    // Frame 0 has already passed, so the expiry test below ends the missile in this same run.
    expiry = 0;
    addEffect(getCollisionEffect(), pos);
    if (impactSound) soundPlaySound(impactSound, &pos, 1.0f, 1.0f, 0.0f);
  }
  soundPan2D(flightSound, &pos, 1.0f);
  // Nothing may use the object after this, so it must stay the last statement.
  if (frameNm >= expiry) delete this;
}

// A missile never hurts its owner's own kind; one whose owner is gone has no
// kind to spare.
void AnimatedMissile::msg_collision(GameObject* other) {
  GameObject* launcher = owner();
  // Compares the exact dynamic class, so a class derived from the owner's is still hurt.
  if (launcher && typeid(*other) == typeid(*launcher)) return;
  float damage = static_cast<float>(eRand() % 6 + 1);
  other->msg_hurt(damage, this, 0);
  hit = 1;
}

void AnimatedMissile::draw(_modelHeader* model, _texture* texture, float s) {
  Matrix34 m;
  matMakeTransYawScale(&m, pos, static_cast<short>(yaw + 0x4000), s);
  modelDraw(model, texture, 1, pos, &m, &animState, ~0UL, nullptr, 0);
}
