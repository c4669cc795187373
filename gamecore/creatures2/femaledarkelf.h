// The female dark elf: a soldier with sword and shield, or a necromancer who
// casts a disease bolt or a poison rain and raises fallen female dark elves.
// She shares the male's skeleton and states only what differs.
#pragma once

#include "gamecore/creatures2/darkelf.h"

class FemaleDarkElf : public DarkElfCommon {
 public:
  FemaleDarkElf(Point3 position, short yaw, char** tags, char* className);
  FemaleDarkElf(const FemaleDarkElf&) = default;

  GameObject* clone() override;
  void initType(bool fromSave) override;

  enum Type : int8_t { kSoldier = 0, kNecromancer = 1 };
  static constexpr int kCastState = 13;
  int32_t& sword() { return weapon1; }

 protected:
  int idleDelay() override { return 150; }
  float slideFactor() const override { return type == kNecromancer ? 0.3f : 0.5f; }
  void runPursue(GameObject* enemy) override;
  bool swingsFromPursueIdle() const override { return type == kSoldier; }
  int rangedState() const override { return type == kNecromancer ? kCastState : 0; }
  bool guardsAfterSwing() const override { return true; }
  bool enterHit(bool wasGuarded) override;
  bool hitOver() const override;
  int dropFlags(int, int) const override { return 0x4101; }
  bool tailFits(int t, const int32_t* slots, int special) const override;
  int savedSlots() const override { return 2; }
  int32_t* savedSlot(int i) override { return i == 0 ? &weapon1 : &shield; }
  void runOwnState(int events, GameObject* enemy) override;
  bool enterOwnState(int s) override;

 private:
  void cast(GameObject* enemy, Point3 aim);
  void rise();
};
static_assert(soldierFitsPool<FemaleDarkElf>(), "a female dark elf fits the middle pool");

enum : int {
  kFemaleDarkElfRetreat = 7,
  kFemaleDarkElfCast = 13,
  kFemaleDarkElfGuard = 14,
  kFemaleDarkElfRaised = 15,
};
// Rows of the female's resource map.
enum : int {
  kFdeBody = 1,
  kFdeTexture,
  kFdeEvade,
  kFdeKnockdown1a,
  kFdeNecBlitz = 12,
  kFdeNecCast1,
  kFdeNecCast2,
  kFdeNecHitReaction,
  kFdeNecIdle,
  kFdeNecRun,
  kFdeSldAtak1,
  kFdeSldBlock = 22,
  kFdeSldBlockHit,
  kFdeSldFake,
  kFdeSldHitReaction,
  kFdeSldIdle,
  kFdeSldRun,
  kFdeWalk,
  kFdeSword1,
  kFdeSword2 = 31,
  kFdeShield1 = 33,
  kFdeShield2 = 35,
  kFdeShield3 = 37,
  kFdePoisonRain = 39,
  kFdeRows = 39,
};
extern GameObject::resourceMap femDarkElfResourceMap[];

GameObject* makeFemaleDarkElf(Point3 pos, short yaw, char** tags, char* name);
