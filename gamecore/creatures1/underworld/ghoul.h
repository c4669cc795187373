// The ghoul: a crawling undead that lunges, bites, hops aside after an
// attack, plays dead now and then when hit, and twitches on the ground for a
// while after it dies. A normal and a blue kind differ only in their lump.
#pragma once

#include "gamecore/creatures1/creature.h"

class Ghoul : public Creature {
 public:
  Ghoul(Point3 position, short yaw, int blue, char** tags);
  Ghoul(const Ghoul&) = default;

  void msg_run() override;
  void msg_draw() override;
  void msg_alert(int kind, float range, Point3 point, GameObject* sender) override;
  GameObject* clone() override;
  void setState(int s) override;

  int32_t ghoulTimer = 0;  // clock deadline while playing dead and while dying
  int16_t hopYaw = 0;      // direction of the current hop
  int32_t hopMoving = 0;   // 1 while the hop's airborne part moves the body
};
static_assert(creatureFitsPool<Ghoul>(), "a ghoul fits the large object block");

// Ghoul states beyond the base's.
enum : int {
  kGhoulBite = 6,
  kGhoulAlerted = 13,
  kGhoulCrowded = 14,
  kGhoulPlayingDead = 15,
  kGhoulHop = 16,
  kGhoulLunge = 17,
};

// Resource-map rows.
enum : int {
  kGhoulModel = 1,
  kGhoulTexture = 2,
  kGhoulAttack1 = 3,
  kGhoulAttack2 = 4,
  kGhoulAttack3 = 5,
  kGhoulCrawl = 6,
  kGhoulCrouch = 7,
  kGhoulDead = 8,  // 8-14: the seven lying poses
  kGhoulDeath = 15,
  kGhoulHitReact = 16,
  kGhoulHopFwd = 17,
  kGhoulHopBk = 18,
  kGhoulHopLft = 19,
  kGhoulHopRyt = 20,
  kGhoulIdle1a = 21,  // 21-24: idle1a-idle1d
  kGhoulIdle1b = 22,
  kGhoulIdle1d = 24,
  kGhoulRun = 25,
  kGhoulSpasm = 26,
  kGhoulTwitch = 27,
};
extern GameObject::resourceMap ghoulResourceMap[];
extern GameObject::resourceMap ghoulBlueResourceMap[];

GameObject* makeGhoul(Point3 pos, short yaw, int blue, char** tags);
