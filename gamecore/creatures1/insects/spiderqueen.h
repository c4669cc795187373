// The huge spider that closes the first act: she bites what is in her jaws,
// webs and reels in a free enemy ahead, grabs or slashes one beside her,
// spits poison at one that is held or just slashed, and leaps about to face
// one behind her. As her hit points run out her body tears open in six
// wounds that spray and drip ichor.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/insects/web.h"

enum : int {
  kQueenBite = 6,
  kQueenWebShot = 13,
  kQueenWebPull = 14,
  kQueenGrab = 15,
  kQueenSlashCentre = 16,
  kQueenSideSlash = 17,
  kQueenSpit = 18,
  kQueenTantrum = 19,
  kQueenJump = 20,
};

// Rows of her map.
enum : int {
  kQueenModel = 1,
  kQueenTexture = 2,
  kQueenBiteRow = 4,
  kQueenDeath = 5,
  kQueenGrabRow = 6,
  kQueenHitBack = 7,
  kQueenHitFront = 8,
  kQueenHitLeft = 9,
  kQueenHitRight = 10,
  kQueenIdle = 11,
  kQueenJumpRow = 12,
  kQueenSlashCentreRow = 13,
  kQueenSlashLeft = 14,
  kQueenSlashRight = 15,
  kQueenSpitRow = 16,
  kQueenTantrumRow = 17,
  kQueenWalk = 18,
  kQueenWebPullRow = 20,
  kQueenWebShotRow = 21,
  kQueenGlobModel = 22,
  kQueenGlobTexture = 23,
  kQueenGlobAnimation = 24,
  kQueenGlobImpact = 26,
};

class SpiderQueen : public Creature {
 public:
  SpiderQueen(Point3 position, short yaw, char** tags);
  SpiderQueen(const SpiderQueen&) = default;
  ~SpiderQueen() override;
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int value) override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  void setState(int s) override;
  // Whether she may grab, slash or web her enemy.
  int canGrab();
  Point3 anchor() const { return {pos.x, pos.y, pos.z + 10.0f}; }
  // The world place (and direction) of an attachment point of her body.
  Point3 attachment(int point, float size, Point3* direction = nullptr);

  int32_t holdFlag = 0;
  int32_t lastAttack = 0;
  Web web{34, 200};
  int32_t woundTimes[8] = {0, 0, 0, 0, 0, 0, 0, 0};

 private:
  void chooseAttack();
  void poisonedHit(int attackFlags);
  void pullEnemy(float k);
  void releaseEnemy();
  void spit();
  void runWounds();
  void runSlash(int events);
};

// The hit points at or below which wound i (2 to 7) opens, and the chunk
// groups it hides.
constexpr int queenWoundThreshold(int i) { return 180 - 20 * i; }
extern const uint32_t queenWoundChunks[8];

extern GameObject::resourceMap spiderQueenResourceMap[];
extern ParticleDef BloodDropParticle;

GameObject* makeSpiderQueen(Point3 pos, short yaw, char** tags);
