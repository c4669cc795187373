// The skeleton family: the skeleton warrior, the undead foot soldier in
// five fighting types, three allegiances (red and blue fight each other) and
// four looks, which breaks up into bones and dropped equipment when it dies;
// and the skelight, the light risen skeleton that fights on the players' side.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxweapon.h"

// ---- the skeleton warrior -------------------------------------------------------------
enum SkeletonType : int32_t {
  kSkeletonOneHanded = 0,  // a one-handed weapon and a shield
  kSkeletonTwoHanded = 1,  // a two-handed sword
  kSkeletonGreatAxe = 2,
  kSkeletonSpear = 3,
  kSkeletonBow = 4,
};
enum SkeletonColour : int8_t { kSkeletonNoColour = 0, kSkeletonBlue = 1, kSkeletonRed = 2 };

// Roles of the 13 animation rows of each type's group in skeletonResMap.
enum SkeletonSlot : int {
  kSkelAttack1 = 0,
  kSkelAttack2 = 1,
  kSkelAttack3 = 2,
  kSkelBlockedHit = 3,
  kSkelBlockStance = 4,
  kSkelHitReaction = 5,
  kSkelIdleA = 6,
  kSkelIdleB = 7,
  kSkelKnockBack = 8,
  kSkelMarch = 9,
  kSkelRally = 10,
  kSkelRun = 11,
  kSkelWalk = 12,
};
// Equipment rows of skeletonResMap (each model row is followed by its texture).
enum : int32_t {
  kSkelAxe = 77,
  kSkelSword = 79,
  kSkelArrow = 81,
  kSkelBowRow = 83,
  kSkelGreatAxe1 = 85,
  kSkelGreatAxe2 = 87,
  kSkelTwoHandSword = 89,
  kSkelShield1 = 91,
  kSkelShield2 = 93,
  kSkelSpear1 = 95,
  kSkelSpear2 = 97,
};
// The skeleton's own states beyond the base's.
enum : int { kSkeletonAttack = 6, kSkeletonShot = 14 };

// The four looks' resource maps side by side (7 entries each: the lump, the
// model, the texture and four rally rows, then the end), and the shared map of
// every skeleton's animations and equipment.
extern GameObject::resourceMap skeletonResourceMap[];
extern GameObject::resourceMap skeletonResMap[];
constexpr int kSkeletonLookStride = 8;

// The animation row of a type's slot.
constexpr int skeletonRow(int type, int slot) { return 1 + 13 * type + slot; }

class Skeleton : public Creature {
 public:
  Skeleton(Point3 position, short yaw, char** tags, char* className, int look);
  Skeleton(const Skeleton&) = default;
  ~Skeleton() override;

  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  GameObject* clone() override;
  int isEnemy(GameObject* other) override;
  void setState(int s) override;

  void initType(bool loading);
  void dropItem(int part);
  void findLeader();
  void followLeader();
  static bool bIsCircular(Skeleton* from, Skeleton* target);
  // The archer's release towards an aim point (the shot state calls it on
  // the release event).
  void releaseArrow(Point3 aim);

  int enchantment() const { return kindData[0]; }
  Skeleton* leader() const;
  Skeleton* follower() const;

  ListHead m_leader;
  ListHead m_follower;
  int32_t m_type = 0;
  int8_t m_colour = kSkeletonNoColour;
  int32_t m_weapon = 0;
  fxWeaponState m_weaponFx;
  item::description m_weaponItem;
  int32_t m_shield = 0;
  int32_t m_arrowShown = 0;

 private:
  void blendSlot(int slot, int flags);
  void oneShotSlot(int slot, int flags);
  void shoot(int events);
};
static_assert(soldierFitsPool<Skeleton>(), "a skeleton fits the middle pool");

// ---- the skelight -----------------------------------------------------------------------
extern GameObject::resourceMap skelightResourceMap[];
enum : int {
  kSkelightModel = 1,
  kSkelightTexture = 2,
  kSkelightAttack1 = 3,
  kSkelightAttack2 = 4,
  kSkelightDeath = 5,
  kSkelightIdle = 6,
  kSkelightRise = 7,
  kSkelightWalk = 8,
};
enum : int { kSkelightAttack = 6, kSkelightRising = 13 };

class Skelight : public Creature {
 public:
  Skelight(Point3 position, short yaw, char** tags, char enchanted, int rank);
  Skelight(const Skelight&) = default;
  ~Skelight() override;

  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  GameObject* clone() override;
  void setState(int s) override;

  void initWeapon();
  void dropItem(int) {}
  int enchantment() const { return kindData[0]; }

  int32_t m_weapon = 0;
  fxWeaponState m_weaponFx;
  item::description m_weaponItem;
  int32_t m_rank = 0;
};
static_assert(soldierFitsPool<Skelight>(), "a skelight fits the middle pool");

// Bytes a skelight appends to the creature record.
constexpr int kSkelightRecordBytes = 17;
// The highest rank a saved skelight may hold. A summoned one's rank is its
// caster's ramp value (13 at the first skill rank, one more a rank, so a few
// hundred at the most); well below the 2,730 at which its armour and attack
// would no longer fit their 16-bit fields.
constexpr int kSkelightMaxRank = 1000;

GameObject* makeSkelight(Point3 pos, short yaw, char** tags, char enchanted, int rank);
