// The spiders of the spider levels: the black widow that bites, leaps with a
// poisoned bite and reels its enemy in on a web line (and may wait in a pit
// to climb out of); the harmless small spider that dies under a player's
// foot; and the larger spider in its plain, ice and onyx shells.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/insects/web.h"

class GutChunk;

enum : int {
  kWidowWebShot = 13,
  kWidowHolding = 14,
  kWidowLeap = 15,
  kWidowInPit = 16,
  kWidowBite = 6,
};

// Rows of the widow's map.
enum : int {
  kWidowModel = 1,
  kWidowTexture = 2,
  kWidowAttack2 = 4,
  kWidowAttack3 = 6,
  kWidowCapture = 7,
  kWidowDeath1 = 8,
  kWidowHit = 13,
  kWidowIdle1 = 14,
  kWidowIdle2 = 15,
  kWidowWebShotRow = 16,
  kWidowWalk = 17,
  kWidowClimbUp = 18,
};

class BlackWidow : public Creature {
 public:
  BlackWidow(Point3 position, short yaw, char** tags, char* className);
  BlackWidow(const BlackWidow&) = default;
  ~BlackWidow() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  void setState(int s) override;
  // Hides part 0-11; parts 0-7 are thrown off as gore.
  void loseBodyPart(int part);
  Point3 anchor() const { return {pos.x, pos.y, pos.z + 10.0f}; }

  int32_t webCooldown = 0;
  int32_t lunging = 0;  // leaping; after the death of a sinking widow: sinking
  int32_t sinkStart = 0;
  float sinkDepth = 0.0f;
  Web web{29, 150};

 private:
  bool webChance();
  void chooseBite();
  void runDeath(int events);
  void leap();
  void poisonedStrike();
  void runFrame();
};

class SmallSpider : public Creature {
 public:
  SmallSpider(Point3 position, short yaw, char** tags);
  SmallSpider(const SmallSpider&) = default;
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  GameObject* clone() override;
  void setState(int s) override;
};

enum : int { kSpiderPlain = 0, kSpiderIce = 1, kSpiderOnyx = 2 };

class Spider : public Creature {
 public:
  Spider(Point3 position, short yaw, char** tags);
  Spider(const Spider&) = default;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  void setState(int s) override;
  virtual float getRunSpeed();
  virtual float getWalkSpeed();

  int32_t variant = kSpiderPlain;
};

extern GameObject::resourceMap blackWidowResourceMap[];
extern GameObject::resourceMap smallSpiderResourceMap[];
extern GameObject::resourceMap spiderResourceMap[];
extern ParticleDef ectopileParticle1;

GameObject* makeBlackWidow(Point3 pos, short yaw, char** tags, char* name);
GameObject* makeSmallSpider(Point3 pos, short yaw, char** tags);
