// The crawling spitter: a monster of varying size that moves crawling or
// reared up and changes posture as it pursues, bites and claws close in,
// lunges at players (which hurts only when it is big enough) and spits a
// poison missile over distance.
#pragma once

#include "gamecore/creatures1/creature.h"

class Cthulu : public Creature {
 public:
  Cthulu(Point3 position, short yaw, char** tags);
  Cthulu(const Cthulu&) = default;

  void msg_run() override;
  void msg_draw() override;
  void msg_moveCollision(GameObject** touched) override;
  void setState(int s) override;

  int32_t postureTime = 0;  // frame after which the next pursuit start changes posture
  int32_t upright = 0;      // 1 reared up, 0 crawling
  int32_t spitTime = 0;     // frame after which it may spit again
  int32_t lunged = 0;       // 1 after a lunge until another attack starts

 private:
  void meleeStep(int events);
  void spitStep(int events);
};
static_assert(creatureFitsPool<Cthulu>(), "a crawling spitter fits the large object block");

// Its states beyond the base's.
enum : int {
  kCthuluBite = 6,
  kCthuluClaw1 = 13,
  kCthuluClaw2 = 14,
  kCthuluLunge = 15,
  kCthuluSpit = 16,
};

// Resource-map rows.
enum : int {
  kCthuluModel = 1,
  kCthuluTexture = 2,
  kCthuluAttack1 = 3,
  kCthuluAttack2 = 4,
  kCthuluAttack3 = 5,
  kCthuluAttack4 = 6,
  kCthuluCrawlFast = 7,
  kCthuluCrawl = 8,
  kCthuluIdle = 9,
  kCthuluRun = 10,
  kCthuluSpitRow = 11,
  kCthuluUp = 13,
  kCthuluDeath = 14,
  kCthuluHitReact = 15,
  kCthuluUpAttack = 18,
  kCthuluUpIdle = 19,
  kCthuluProjectile = 21,
  kCthuluProjectileTexture = 22,
  kCthuluProjectileAnim = 23,
  kCthuluSpitHit = 25,
};
extern GameObject::resourceMap cthuluResourceMap[];

// Above this scale its lunge hurts the players it runs into.
constexpr float kCthuluHurtfulScale = 0.5f;

GameObject* makeCthulu(Point3 pos, short yaw, char** tags);
