// The cloud giant: a huge hammer-wielder that swings, kicks, breathes a
// freezing wind, stomps quakes that stun everything around it and throws
// rocks. Its king conjures lightning bolts that it throws, or slams into the
// ground as a ring of arcs (BoltGoRound) lashing the players nearby.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxweapon.h"

class CloudGiant : public Creature {
 public:
  CloudGiant(Point3 position, short yaw, char** tags, const char* className);
  CloudGiant(const CloudGiant&) = default;

  void msg_run() override;
  void msg_draw() override;
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int on) override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  GameObject* clone() override;
  void setState(int s) override;

  // The charged flag: hammer strikes add shock damage.
  int charged() const { return kindData[0]; }

  // The steps of msg_run, public for the tests that drive one at a time.
  void specialChoice(int nextDelay);
  void quake();
  void breathe();
  void throwBolt();
  void throwRock();
  void slamBolt();
  void boltUpkeep();

  int32_t nextSpecialTime = 0;
  int8_t breathActive = 0;
  int32_t breathEndTime = 0;
  int32_t isKing = 0;
  int32_t hasBolt = 0;
  int32_t hasHammer = 1;
  fxWeaponState hammerFx;
  item::description hammerDesc;
  fxWeaponState boltFx;
  item::description boltDesc;
  int32_t boltFlying = 0;
  Point3 boltHead = {0, 0, 0};
  Point3 boltTail = {0, 0, 0};
  Point3 boltVelocity = {0, 0, 0};
  int32_t boltLightning = 0;
  int32_t windSound = -1;

 private:
  void hammerStrike();
  Point3 hand();
  void playRow(int row);
};
static_assert(creatureFitsPool<CloudGiant>(), "a cloud giant fits the large object block");

// The ring of lightning arcs the king's bolt slam leaves on the ground: one
// arc toward each living player within 500 at its birth, growing for its
// lifetime and striking the first player along it, then shrinking away.
class BoltGoRound : public GameObject {
 public:
  BoltGoRound(Point3 position, short yaw, int lifetime, AnimationHeader* sound);
  void msg_run() override;

  int16_t arcCount = 0;
  int32_t endFrame = 0;
  float arcLength = 0.0f;
  int32_t arcLightning[4] = {0, 0, 0, 0};
  Point3 arcTarget[4] = {};
  int32_t slamSound = -1;
};
static_assert(sizeof(BoltGoRound) <= static_cast<size_t>(kBlockSize2), "a bolt ring fits an object block");

enum : int {
  kGiantSwing = 6,
  kGiantBreath = 13,
  kGiantQuake = 14,
  kGiantThrow = 15,
  kGiantKick = 16,
  kGiantBoltSlam = 17,
  kGiantConjure = 18,
};
enum : int {
  kGiantModel = 1,
  kGiantTexture = 2,
  kGiantWind1 = 4,
  kGiantWind2 = 5,
  kGiantConjureAnim = 6,
  kGiantBoltThrowAnim = 7,
  kGiantBoltSlamAnim = 8,
  kGiantBoltWalk = 9,
  kGiantDeathA = 10,
  kGiantHamtak1 = 12,
  kGiantHitLeft = 14,
  kGiantIdle1 = 16,
  kGiantIdle2 = 17,
  kGiantKickAnim = 18,
  kGiantQuakeAnim = 19,
  kGiantThrowAnim = 20,
  kGiantWalk = 21,
  kGiantBolt = 22,
  kGiantHammer = 24,
  kGiantRock = 26,
  kGiantSoundConjure = 28,
  kGiantSoundBoltHit = 29,
  kGiantSoundSlam = 30,
  kGiantSoundThrow = 31,
  kGiantSoundWind = 32,
};
extern GameObject::resourceMap cloudgiantResourceMap[];

GameObject* makeCloudGiant(Point3 pos, short yaw, char** tags, char* name);
