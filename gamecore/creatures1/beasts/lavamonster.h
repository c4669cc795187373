// The lava beast that lies hidden under the ground until an enemy comes
// near, rises, swipes and slaps, throws burning lava rocks while it stands in
// its pool above half its health, and at death bursts into chunks or sinks
// and cools; and its block form, which never leaves its idle state.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/objects/missile.h"
#include "gamecore/player/item.h"

enum : int {
  kLavaUnderground = 13,
  kLavaSwipe = 6,
  kLavaSlap = 14,
  kLavaThrow = 15,
};

// Rows of its map.
enum : int {
  kLavaBeastModel = 1,
  kLavaBeastTexture = 2,
  kLavaBlockModel = 3,
  kLavaBlockTexture = 4,
  kLavaDeathSink = 5,
  kLavaDeathBurst = 6,
  kLavaHit1 = 7,
  kLavaIdle1 = 10,
  kLavaRise = 13,
  kLavaSlapLeft = 17,
  kLavaSlapRight = 18,
  kLavaSwipeCombo = 19,
  kLavaSwipeLeft = 20,
  kLavaSwipeRight = 21,
  kLavaThrowRow = 23,
  kLavaThrow2 = 24,
  kLavaUndergroundRow = 25,
  kLavaWalk = 26,
  kLavaBlock = 27,
  kLavaRockModel = 28,
  kLavaRockTexture = 29,
  kLavaThrowSound = 30,
  kLavaThrowHit = 31,
};

class LavaMonster : public Creature {
 public:
  LavaMonster(Point3 position, short yaw, char** tags, char* className);
  LavaMonster(const LavaMonster&) = default;
  ~LavaMonster() override;
  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  GameObject* clone() override;
  _modelHeader* getModel() override;
  void setState(int s) override;
  _texture* getTexture();
  void loseBodyPart(int) {}

  // A random shadow point of the body; false (and no point) when the body
  // has none.
  bool randomShadowPoint(Point3* out);
  // The throw's direction at an aim from a launch point: within 4,000 of
  // the facing, then spread by the enemy's kind.
  short throwYaw(Point3 launch, Point3 aim);
  // The throw's velocity towards an aim.
  Point3 throwVelocity(Point3 launch, Point3 aim);
  // The fire-damage property of its blows, as at construction.
  void giveFireDamage();

  int32_t holdingRock = 0;
  int32_t halfHealth = 0;
  float heat = 1.0f;
  item::description weaponDesc;
  int32_t blockForm = 0;
  int32_t deathKind = 0;
  Point3 throwAim = {0, 0, 0};

 private:
  Point3 launchPoint();
  void drips(float count);
  void runFrame(int events);
  void throwBomb();
  void burst();
};

class LavaBomb : public MissileWeapon {
 public:
  LavaBomb(_modelHeader* model, _texture* texture, Point3 position, Point3 velocity, int angle, Creature* owner,
           AnimationHeader* hitSound, int minimumDamage, int maximumDamage, int a, int b, int attack);
  LavaBomb(const LavaBomb&) = default;
  ~LavaBomb() override;
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  GameObject* clone() override;

  // The burst of a move that struck: h holds the move's ground (1) and
  // object (2) bits; the impact's dust shows for one of them alone.
  void impact(int h);

  AnimationHeader* hitSound = nullptr;
};
static_assert(sizeof(LavaBomb) <= kBlockSize1, "a lava bomb fits the middle pool");

extern GameObject::resourceMap lavaMonsterResourceMap[];
extern ParticleDef lavamonsterParticle1;
extern ParticleDef lavamonsterParticle2;
extern ParticleDef lavaSparkParticle;

GameObject* makeLavaMonster(Point3 pos, short yaw, char** tags, char* name);
