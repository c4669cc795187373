// The thrown weapons and potions of the players: the flight with its tumble
// and the potions' fuse, the impact, and the burst at the end of the flight.
// The random unit vectors draw from the synchronised state, so every console
// bursts alike.
#include "gamecore/player/playerprojectile.h"

#include "gamecore/player/playerfight.h"

#include <cmath>
#include <cstdio>

#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/playerdraw.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/props/fxweapon.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"
#include "gamecore/props/props.h"

namespace {

// Picks points in the cube from -1 to 1 until one falls within the unit sphere, so the result
// spreads evenly and its length is at most 1, not exactly 1. A draw of 49152 becomes 0.5. Rejected
// tries use up draws too, so a call made on one console only would put the shared random state out
// of step.
Point3 randomUnitVector() {
  Point3 v;
  do {
    v.x = static_cast<float>(randNext(&syncRandState)) / 65536.0f * 2.0f - 1.0f;
    v.y = static_cast<float>(randNext(&syncRandState)) / 65536.0f * 2.0f - 1.0f;
    v.z = static_cast<float>(randNext(&syncRandState)) / 65536.0f * 2.0f - 1.0f;
  } while (v.x * v.x + v.y * v.y + v.z * v.z > 1.0f);
  // Folded upward: sparks, smoke and scattered fires start level or rising, not downward.
  v.z = std::fabs(v.z);
  return v;
}

float groundBelow(Point3 p, float search) { return world ? worldFindHeight(world, p, search) : 0.0f; }

// Builds a T in a pool block and lets go of the pointer. With no block free nothing is built and
// the caller isn't told, which suits effects that may be dropped.
template <class T, class... Args>
void makeObject(Args&&... args) {
  if (void* block = GameObject::operator new(sizeof(T))) new (block) T(static_cast<Args&&>(args)...);
}

}  // namespace

playerProjectile::playerProjectile(_modelHeader* model, _texture* texture, Point3 position, Point3 velocity, int angle,
                                   Creature* owner, _vagHeader* launchSound, _vagHeader* hitSound, int minDamage,
                                   int maxDamage, int a, int b, int c, char kind, item::description* thrown)
    : MissileWeapon(0, model, texture, position, velocity, angle, owner, launchSound, hitSound, minDamage, maxDamage,
                    a, b, c, 4, thrown) {
  // The tumble starts against the direction msg_run drives it in, so the object first swings one
  // way, slows and then turns over the other way.
  spin = kind == kThrownWeapon ? -2000 : 2000;
  projectileKind = static_cast<int8_t>(kind);
}

GameObject* playerProjectile::clone() { return objectCopyOf(*this); }

playerProjectile* playerProjectileMake(_modelHeader* model, _texture* texture, Point3 position, Point3 velocity,
                                       int angle, Creature* owner, int minDamage, int maxDamage, int c, char kind,
                                       item::description* item) {
  void* block = GameObject::operator new(sizeof(playerProjectile));
  if (!block) return nullptr;
  return new (block) playerProjectile(model, texture, position, velocity, angle, owner, nullptr, nullptr, minDamage,
                                      maxDamage, 0, 0, c, kind, item);
}

// Moves the projectile one frame. An impact and a run-out lifetime end alike: a hit or a landing
// only sets expiry to 0, and the test at the bottom then bursts and deletes in the same call.
void playerProjectile::msg_run() {
  if (projectileKind == kFirePotion) {
    for (int i = 0; i < 2; ++i) {
      const Point3 u = randomUnitVector();
      Point3 v = {5.0f * u.x, 5.0f * u.y, 25.0f * u.z};
      P_AddParticle(&fuseParticle, &pos, &v, 0.0f);
    }
    const Point3 u = randomUnitVector();
    Point3 v = {1.28f * u.x, 1.28f * u.y, 1.28f * 24.72f * u.z};
    P_AddParticle(&playerfx::smokeParticle, &pos, &v, 0.0f);
  }
  if (projectileKind == kThrownWeapon) {
    // From -2000 the spin climbs by 200 a call and stops at 5000 after 35 calls; potions mirror
    // this from 2000 down to -5000.
    if (spin < 5000) spin = static_cast<int16_t>(spin + 200);
  } else if (spin > -5000) {
    spin = static_cast<int16_t>(spin - 200);
  }
  // Gravity goes into the velocity before the move, so the step just taken already falls by it.
  velocity.z -= 10.8f;
  const int r = move(velocity);
  if (hitState != kMissileFlying) {
    expiry = 0;
    // A blow that landed shows the creature's own hit effect; dust only where
    // the weapon was stopped or refused, as for an arrow.
    if (projectileKind == kThrownWeapon && hitState == kMissileHitOther) addEffect(2, pos);
    if (impactSound) soundPlaySound(impactSound, &pos, 1.0f, 1.0f, 0.0f);
  } else if (r & kFlightGround) {
    expiry = 0;
    // The dust is set 5 above the ground height found under the weapon, not at the weapon's own
    // height.
    if (projectileKind == kThrownWeapon) addEffect(2, {pos.x, pos.y, groundBelow(pos, radius) + 5.0f});
    char name[32];
    // The low two bits of the draw plus 1 give one of the sounds 1 to 4.
    std::snprintf(name, sizeof name, "impct_mtl_stone%d.anm", 1 + (randNext(&syncRandState) & 3));
    playerPlayFx(name, this);
    if (impactSound) soundPlaySound(impactSound, &pos, 1.0f, 1.0f, 0.0f);
  }
  if (frameNm < expiry) return;
  // The burst reads the position and the owner and hands this object to effects, so it has to come
  // before the delete. Nothing may touch a member after that.
  burst();
  delete this;
}

// Leaves behind what the potion kind calls for; a thrown weapon falls to the default and leaves
// nothing. The fire and the gas are given the thrower.
void playerProjectile::burst() {
  GameObject* thrower = owner();
  switch (projectileKind) {
    case kFirePotion:
      playerPlayFx("spel_we_firearrow_hit.anm", this);
      for (int i = 0; i < 5; ++i) {
        const Point3 u = randomUnitVector();
        Point3 p = {pos.x + 20.0f * u.x, pos.y + 20.0f * u.y, pos.z + 20.0f * u.z};
        // The scattered height serves only as the start of the ground search; each fire then sits
        // 1 above the ground found there, so the five follow a slope or a step.
        p.z = groundBelow(p, 6.0f) + 1.0f;
        makeObject<LooseFire>(p, thrower);
        floorAdd({p.x, p.y, p.z + 1.0f}, static_cast<short>(randNext(&syncRandState)), 36.0f, 9, 0);
      }
      break;
    case kGasPotion:
      if (void* block = GameObject::operator new(sizeof(poisonGasSpell))) {
        // The effect is played on the new cloud instead of this projectile, which is deleted as
        // soon as the burst returns.
        auto* gas = new (block) poisonGasSpell(pos, 250, 20, 0, thrower, 5);
        playerPlayFx("spel_cas_zomgas.anm", gas);
      }
      break;
    case kExplodingPotion: {
      playerPlayFx("spel_we_explarrow_hit.anm", this);
      makeExplosion({pos.x, pos.y, pos.z + 14.7f}, 2.0f);
      objectRadialDamage(this, pos, 50, 40.0f, 180.0f, 0x40800, 0, 0x40);
      // A mark is left only when the burst is within 4 units of the ground: at height 50 over
      // ground at 45 there is none, and its random draw isn't taken either.
      if (std::fabs(groundBelow(pos, 6.0f) - pos.z) <= 4.0f)
        floorAdd({pos.x, pos.y, pos.z + 1.0f}, static_cast<short>(randNext(&syncRandState)), 48.0f, 9, 0);
      makeObject<LightEffect>(pos, 128.0f, 100.0f, 78.0f, -32.0f, 0.0f, 0.0f, 0.0f, 0.0f, 168.0f, 60.0f, 1.0f, 0.35f,
                              nullptr, 0);
      break;
    }
    default:
      break;
  }
}

void playerProjectile::msg_draw() {
  Matrix34 m;
  matMakeTransYaw(&m, pos, yaw);
  matRot(&m, 0, spin);
  // Only a thrown weapon with a table row runs weapon effects. The first draw passes zeros for the
  // step, later ones 1, and firstDraw is cleared here, so it stays set until this branch has run
  // once.
  if (projectileKind == kThrownWeapon && item && item->entry()) {
    fxRunWeapon(item, model, &weaponFx, pos, yaw, nullptr, nullptr, firstDraw ? 0.0f : 1.0f, firstDraw ? 0 : 1, 0, 1.0f,
                &m);
    firstDraw = 0;
  }
  if (model) modelDraw(model, texture, 3, pos, &m, nullptr, ~0UL, nullptr, 0);
}
