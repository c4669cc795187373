// The glob of poison that spitting monsters lob at their enemies: a ballistic
// arc with a trail of drops, a splash that hurts everything near it but the
// monster that spat it, and a stain where it lands well below its launch.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/objects/projectile.h"

struct ParticleDef;
class Creature;

class PoisonProjectile : public Projectile {
 public:
  // The rows are of the owner's resource map, which the glob keeps as its
  // own. Puts itself on the run list; the spitter does not keep it.
  PoisonProjectile(GameObject::resourceMap* map, int modelRow, int textureRow, int animationRow, int impactRow,
                   Point3 position, Point3 velocity, int yaw, float scale, Creature* owner);
  PoisonProjectile(const PoisonProjectile&) = default;
  ~PoisonProjectile() override;
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;

  int32_t modelRow = 0;
  int32_t textureRow = 0;
  int32_t animationRow = 0;
  int32_t impactRow = 0;
  AnimationState animState;
  Point3 velocity = {0, 0, 0};
  int32_t hit = 0;
  int32_t endFrame = 0;
  float drawScale = 1.0f;
  float launchHeight = 0.0f;
};
static_assert(sizeof(PoisonProjectile) <= kBlockSize1, "a glob fits the middle pool");

constexpr int kGlobLife = 250;          // frames a glob flies at most
constexpr float kGlobGravity = 5.94f;   // taken from its vertical speed each frame
constexpr float kGlobStainDrop = 24.0f; // lands further below its launch than this: a stain

extern ParticleDef particlePoisonDrop;
