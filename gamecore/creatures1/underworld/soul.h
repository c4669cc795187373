// The soul: a small creature only a demon can harm. Free, it idles, wanders
// and cowers from demons, and bursts into sparks when it dies; in the hub of
// freed souls it is shown being freed. A carrier holds one on its body as a
// weapon, swings and shoots it, and throws it at a player.
#pragma once

#include "gamecore/creatures1/creature.h"

class Minion;

class Soul : public Creature {
 public:
  Soul(Point3 position, short yaw, char** tags, Minion* carrier);
  Soul(const Soul& other);
  ~Soul() override;

  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int on) override;
  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  _modelHeader* getModel() override;
  void setState(int s) override;
  int demonNear();

  bool carried() const { return !carrierLink.empty(); }
  GameObject* target() const {
    return targetLink.empty() ? nullptr : static_cast<GameObject*>(targetLink.first->object);
  }

  ListHead carrierLink;  // the carrier; empty for a free soul
  ListHead targetLink;   // what a thrown soul flies at

 private:
  enum Placement { kInWorld, kModelSpace };
  void sparks(int count, bool everyPoint, Placement where, short yaw, Matrix34* through);
  void carriedMatrix(Matrix34* out);
  void thrownMatrix(Matrix34* out);
  void dying();
  void flying();
};
static_assert(creatureFitsPool<Soul>(), "a soul fits the large object block");

enum : int {
  kSoulCalm = 13,
  kSoulCower = 14,
  kSoulHitReact = 15,
  kSoulCatch = 16,
  kSoulThrown = 17,
  kSoulShot = 18,
  kSoulClub = 19,
  kSoulCarriedIdle = 20,
  kSoulCarriedWalk = 21,
  kSoulCreated = 22,
  kSoulCarrierDied = 23,
  kSoulFreed = 24,
};
enum : int {
  kSoulFreeModel = 1,
  kSoulFreeTexture = 2,
  kSoulCarriedModel = 3,
  kSoulCarriedTexture = 4,
  kSoulHitReactAnim = 5,
  kSoulIdle1 = 6,
  kSoulIdle2 = 7,
  kSoulIdle3 = 8,
  kSoulRun = 9,
  kSoulCatchAnim = 10,
  kSoulClubAnim = 11,
  kSoulIdleCarried = 13,
  kSoulShootAnim = 14,
  kSoulWalkCarried = 15,
  kSoulCreatedAnim = 16,
  kSoulKilled = 17,
  kSoulFree = 18,
};
extern GameObject::resourceMap soulResourceMap[];
extern ParticleDef soulParticle;

// Whether the current level is the hub where souls are freed.
bool soulLevelFreesSouls();

GameObject* makeSoul(Point3 pos, short yaw, char** tags, Minion* carrier);
