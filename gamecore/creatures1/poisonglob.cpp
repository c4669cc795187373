/*
 * Flies a spat glob through the air, trailing drops, until it strikes something or its time runs
 * out. The constructor puts it on the run list, and msg_run then applies gravity, moves it and
 * handles the burst. Two fields steer the end: hit, set by a collision or a ground landing, allows
 * the splash damage, and endFrame decides when the object deletes itself.
 */
#include "gamecore/creatures1/poisonglob.h"

#include <typeinfo>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"

ParticleDef particlePoisonDrop(10, 65, 10, 53, 10, 65, 10, 0, 20.5f, 1.0f, -8.65f, 0, 0, 6, nullptr);

PoisonProjectile::PoisonProjectile(GameObject::resourceMap* map, int model, int texture, int animation, int impact,
                                   Point3 position, Point3 v, int y, float s, Creature* launcher)
    : Projectile(position, launcher, map) {
  drawScale = s;
  modelRow = model;
  textureRow = texture;
  animationRow = animation;
  impactRow = impact;
  animInitState(&animState);
  if (resMap && animationRow > 0)
    if (auto* a = static_cast<AnimationHeader*>(resMap[animationRow].resource)) animAdd(&animState, a, 1);
  animRandomizeTime(&animState);
  objectAddToRunList(this);
  // Kept so that the landing can tell how far the glob has fallen.
  launchHeight = position.z;
  velocity = v;
  yaw = static_cast<int16_t>(y);
  flags |= kObjPassable;
  hit = 0;
  endFrame = frameNm + kGlobLife;
}

PoisonProjectile::~PoisonProjectile() = default;

void PoisonProjectile::msg_run() {
  animAdvanceAnimation(&animState, &pos, nullptr, nullptr);
  for (int i = 0; i < 4; ++i) {
    Point3 drop = kindScale(eRandv(), 8.0f);
    P_AddParticle(&particlePoisonDrop, &pos, &drop, 0.0f);
  }
  velocity.z -= kGlobGravity;
  const int r = move(velocity);
  if (r != 0) {
    if (resMap && impactRow > 0) soundPlaySequence(static_cast<AnimationHeader*>(resMap[impactRow].resource), this, 1.0f);
    // Makes the lifetime test at the end pass in this same frame, after the burst is done.
    endFrame = 0;
    if (r == kFlightGround) {
      hit = 1;
      const float ground = worldFindHeight(world, pos, 5.0f);
      // Lifted to the floor before the stain and the damage use the position.
      if (pos.z < ground) pos.z = ground;
      // A glob launched at 40 that lands at 0 leaves a stain only if kGlobStainDrop is below 40.
      if (pos.z < launchHeight - kGlobStainDrop) {
        const short turn = static_cast<short>(eRand());
        const float size = static_cast<float>(12 + eRand() % 6);
        floorAdd(pos, turn, size, 4 + (eRand() & 1), 0);
      }
    }
    // Once the spitter is gone the burst keeps its sound and stain but does no damage and shows no
    // effect.
    if (hit && owner()) {
      objectRadialDamage(owner(), pos, static_cast<int>(2.0f * gameDifficultyScale()), 12.0f, 40.0f, 0x10000, 5, 0);
      addEffect(6, pos);
    }
  }
  // Has to stay last, since no member may be touched after the delete. A glob that times out in
  // flight goes without a burst.
  if (frameNm >= endFrame) delete this;
}

// Monsters of the spitter's own class and other globs only burst it.
void PoisonProjectile::msg_collision(GameObject* other) {
  GameObject* launcher = owner();
  // typeid compares exact classes, so a class derived from the spitter's still counts as a hit.
  if (launcher && typeid(*other) == typeid(*launcher)) return;
  if (typeid(*other) == typeid(PoisonProjectile)) return;
  hit = 1;
}

void PoisonProjectile::msg_draw() {
  if (!resMap) return;
  auto* model = modelRow > 0 ? static_cast<_modelHeader*>(resMap[modelRow].resource) : nullptr;
  if (!model) return;
  Matrix34 m;
  matMakeTransYawScale(&m, pos, static_cast<short>(yaw + 16384), drawScale);
  modelDraw(model, textureRow > 0 ? static_cast<_texture*>(resMap[textureRow].resource) : nullptr, 1, pos, &m,
            &animState, ~0UL, nullptr, 0);
}
