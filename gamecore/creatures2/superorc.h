// The great orc: one big cleaver-wielding orc fought as a boss. Its name and
// hit points go on the boss meter and its music starts when it is triggered;
// it moves only by the root motion of its animations, picks one of three
// swings by the enemy's distance and bearing, rushes distant enemies with a
// ground slam that throws dust up from the victim's feet, and taunts.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxweapon.h"

enum : int {
  kSuperOrcModel = 1,
  kSuperOrcTexture = 2,
  kSuperOrcAttack1 = 3,
  kSuperOrcAttack2 = 4,
  kSuperOrcRushAnim = 5,
  kSuperOrcWalkAttack = 6,
  kSuperOrcIdle1 = 7,
  kSuperOrcIdle2 = 8,
  kSuperOrcTalk = 9,
  kSuperOrcTauntAnim = 10,
  kSuperOrcWalk = 11,
  kSuperOrcPlayDead = 12,
  kSuperOrcWakeUp = 13,
  kSuperOrcDeadAnim = 14,
  kSuperOrcCleaver = 15,
  kSuperOrcCleaverTexture = 16,
};
// The kind's own states beside the creature's.
enum : int {
  kSuperOrcSwing = 6,
  kSuperOrcRush = 13,
  kSuperOrcHeavySwing = 14,
  kSuperOrcTaunt = 15,
  kSuperOrcWalkingSwing = 16,
};
// The rush's animation time at which its slam lands; a rush begun beside its
// enemy jumps straight there.
constexpr float kSuperOrcSlamTime = 55.0f;
// Global frames between the last frame of one rush and the start of the next.
constexpr int kSuperOrcRushPause = 150;

extern GameObject::resourceMap superorcResourceMap[];

class SuperOrc : public Creature {
 public:
  SuperOrc(Point3 position, short yaw, char** tags);
  SuperOrc(const SuperOrc&) = default;

  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int on) override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  void setState(int s) override;

  // The slam's dust, streaming from random shadow points of the model of
  // `row` toward random shadow points of the victim, and its flash.
  void superorcSlamEffect(Creature* victim, int row);

  // The dust of the slam.
  static ParticleDef slamParticle;

  float m_rushTime = 0.0f;
  int32_t m_rushFromFar = 0;
  int32_t m_nextRush = 0;
  fxWeaponState m_weaponFx;
  item::description m_weaponItem;

 private:
  void runRush(GameObject* e);
  void swingHits(int reach, int events, int eventMask);
  void glowCleaver();
};
static_assert(soldierFitsPool<SuperOrc>(), "a great orc fits the middle pool");

GameObject* makeSuperOrc(Point3 pos, short yaw, char** tags);
