// The male dark elf in six variants: archer, spear fighter, soldier with
// sword and shield, knight with a two-handed sword, star thrower and
// dual-sword assassin. One in ten carries an elemental weapon or shoots
// elemental arrows; the star thrower and the archer release missiles on
// their animations' events.
#pragma once

#include "gamecore/creatures2/darkelf.h"

class MaleDarkElf : public DarkElfCommon {
 public:
  MaleDarkElf(Point3 position, short yaw, char** tags, char* className);
  MaleDarkElf(const MaleDarkElf&) = default;

  GameObject* clone() override;
  int initMiniboss() override;
  const char* getMinibossName() override;
  void initType(bool fromSave) override;

  enum Type : int8_t { kArcher = 0, kSpear, kSoldier, kKnight, kStar, kAssassin };
  static constexpr int kShootState = 15;
  bool meleeType() const { return type == kSpear || type == kSoldier || type == kKnight || type == kAssassin; }
  // A special kind of 2 doubles about half the strikes, with a slam on the enemy.
  void strikeRange(Creature* enemy, int* low, int* high) override;

 protected:
  int idleDelay() override { return 100 + eRand() % 50; }
  float slideFactor() const override { return 0.8f; }
  void runPursue(GameObject* enemy) override;
  bool swingsFromPursueIdle() const override { return meleeType(); }
  int rangedState() const override { return type == kArcher ? kShootState : 0; }
  bool guardsAfterSwing() const override { return type != kArcher && type != kSpear; }
  bool swinging() const override { return state == 6 || state == 13 || state == 14; }
  bool enterHit(bool wasGuarded) override;
  bool hitOver() const override { return !(anim.flags & 0x10); }
  int dropFlags(int slot, int row) const override;
  bool tailFits(int t, const int32_t* slots, int special) const override;
  int savedSlots() const override { return 3; }
  int32_t* savedSlot(int i) override { return i == 0 ? &weapon1 : i == 1 ? &weapon2 : &shield; }
  void runOwnState(int events, GameObject* enemy) override;
  bool enterOwnState(int s) override;

 private:
  void release(int events, Point3 aim);
};
static_assert(soldierFitsPool<MaleDarkElf>(), "a male dark elf fits the middle pool");

enum : int {
  kMaleDarkElfRetreat = 7,
  kMaleDarkElfThrowTwo = 13,
  kMaleDarkElfThrowOne = 14,
  kMaleDarkElfShoot = 15,
  kMaleDarkElfGuard = 16,
};
// Rows of the male's resource map.
enum : int {
  kMdeBody = 1,
  kMdeTexture,
  kMdeAsasAtak1,
  kMdeAsasAtak2,
  kMdeAsasBlok1,
  kMdeAsasBlok2,
  kMdeAsasEvade,
  kMdeAsasEvade2,
  kMdeAsasIdle,
  kMdeAsasMove,
  kMdeAsasThrow1,
  kMdeAsasThrow2,
  kMdeDhwAtak1,
  kMdeDhwAtak2,
  kMdeDhwAtak3,
  kMdeDhwBlok,
  kMdeDhwBlokHit,
  kMdeDhwIdle,
  kMdeOhwAtak1,
  kMdeOhwAtak2,
  kMdeOhwAtak3,
  kMdeOhwBlock,
  kMdeOhwBlockHit,
  kMdeOhwIdle,
  kMdeHitReact,
  kMdeRun,
  kMdeWalk,
  kMdeSpearAtak1,
  kMdeSpearAtak2,
  kMdeSpearHitReact,
  kMdeSpearIdle,
  kMdeSpearRun,
  kMdeSpearWalk,
  kMdeBowAtak1,
  kMdeBowHitReact,
  kMdeBowIdle,
  kMdeBowWalk,
  kMdeKnockdown1,
  kMdeShield1 = 46,
  kMdeShield2 = 48,
  kMdeShield3 = 50,
  kMdeSpear = 52,
  kMdeStar1 = 54,
  kMdeStar2 = 56,
  kMdeSword2Hand = 58,
  kMdeSwordDual = 60,
  kMdeSwordRight = 62,
  kMdeBow = 64,
  kMdeArrow = 66,
  kMdeRows = 67,
};
extern GameObject::resourceMap mDarkElfResourceMap[];

GameObject* makeMaleDarkElf(Point3 pos, short yaw, char** tags, char* name);
