// The final boss: a giant with a hammer, fought in a level of its own. With
// the hammer it swings, stomps, spins and casts fans of hate projectiles; a
// hit may knock the hammer from its hand, and without it the boss casts the
// hate beam until it summons the hammer back. Its death is a scripted
// sequence of 4,500 updates that ends the game.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/light.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxweapon.h"

class Vorthane : public Creature {
 public:
  Vorthane(Point3 position, short yaw, char** tags);
  // A prediction copy: its light is not in the grid.
  Vorthane(const Vorthane& other);
  ~Vorthane() override;

  void msg_run() override;
  void msg_draw() override;
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int on) override;
  GameObject* clone() override;
  void updateEnemy() override;
  void setState(int s) override;

  static void deathEffect(GameObject* object, _modelHeader* model, AnimationState* anim, Point3 position, short yaw,
                          float scale, float offset);
  // One update of the death sequence, t updates after death.
  void runDeath(int events);
  // The hammer on the ground that a summon brings back, or null.
  GameObject* lyingHammer() const;

  int32_t hasHammer = 1;
  int32_t droppingHammer = 0;
  int32_t stompShock = 0;
  int32_t hammerGlowHold = 0;
  int32_t invulnerable = 0;
  ListHead droppedHammer;
  int32_t nextCastClock = 0;
  int32_t hammerReturnClock = 0;
  int32_t deathClock = 0;
  int32_t ringRadius = 0;
  int32_t deathTrail = 0;
  Light hammerLight;
  float lightRadius = 0.0f;
  fxWeaponState hammerFx;
  item::description hammerDesc;
  int32_t beamSound = -1;

 private:
  void attackChoice();
  void hammerGlow();
  void bodyTint();
  void swing(int events);
  void swingWithRing(int events);
  void stomp(int events);
  void hateBeam(int events);
  void projectileFan(int events);
  void summon(int events);
  void ringBurst(Point3 at, ParticleDef* def);
  Point3 handPos(int attachment);
  void makeSoul();
  void playRow(int row);
  int zone2(float minD, float maxD, short y, short arc);
  int alternate(float minD, float maxD, short y, short arc);
};
static_assert(creatureFitsPool<Vorthane>(), "the final boss fits the large object block");

enum : int {
  kVorthaneSwing = 6,
  kVorthaneEvilEye = 14,
  kVorthaneBeam = 15,
  kVorthaneFan = 16,
  kVorthaneSpin = 17,
  kVorthaneStomp = 18,
  kVorthaneAura = 19,
  kVorthaneSummon = 20,
  kVorthaneSecondSwing = 21,
};
enum : int {
  kVorthaneModel = 1,
  kVorthaneTexture = 2,
  kVorthaneCast = 3,
  kVorthaneDeath = 4,
  kVorthaneDropHammer = 5,
  kVorthaneEvilEye1 = 6,
  kVorthaneHam180 = 9,
  kVorthaneHamtak1 = 10,
  kVorthaneHamtak2 = 11,
  kVorthaneHateAura = 12,
  kVorthaneHitReact = 13,
  kVorthaneIdleArmed = 14,
  kVorthaneIdle = 15,
  kVorthaneLightning = 16,
  kVorthaneStompAnim = 17,
  kVorthaneWalk = 19,
  kVorthaneWalkArmed = 20,
  kVorthaneHammer = 21,
  kVorthaneHammerTex = 22,
  kVorthaneSoundBeam = 23,
  kVorthaneSoundShock = 24,
  kVorthaneSoundShockHit = 25,
  kVorthaneSoundStomp = 26,
  kVorthaneSoundSummon = 27,
};
extern GameObject::resourceMap vorthaneResourceMap[];
// The death sequence's length: at this many updates after death the game
// saves a checkpoint and asks for the closing level.
constexpr int kVorthaneDeathEnd = 4500;

GameObject* makeVorthane(Point3 pos, short yaw, char** tags);
