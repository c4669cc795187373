// The goblin: a small foot soldier on the orc's plan (six variants, an
// enchantable weapon, shields, archers and shamans) without squads. A
// knock-down blow tumbles it into whatever is near, breaking containers, and
// once bodies pile up the newest sink into the ground.
#pragma once

#include "gamecore/creatures2/footsoldier.h"

class Goblin : public FootSoldier {
 public:
  Goblin(Point3 position, short yaw, char** tags, char* className);
  Goblin(const Goblin&) = default;
  ~Goblin() override = default;

  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  void msg_collisionWorld(Point3 normal) override;
  void msg_moveCollision(GameObject** objects) override;
  void msg_alert(int kind, float radius, Point3 where, GameObject* source) override;
  GameObject* clone() override;
  int initMiniboss() override;
  const char* getMinibossName() override;
  void setState(int s) override;

  void setWeapons();
  void initType(bool loading);
  void dropItem(int which);
  // A shaman's cast: frost or lightning at the enemy, or, with a dead goblin
  // within 300, raising it in half of the casts.
  void cast();

  int8_t m_blockPosture = 0;
  int32_t m_sinkAway = 0;
  float m_sinkDepth = 0.0f;

 private:
  void chunksAndExtras();
  void dieNow();
  void runAttack(int events);
  // Starts the tumble of a knocked-down goblin; true when it started.
  bool tumble();
};
static_assert(soldierFitsPool<Goblin>(), "a goblin fits the middle pool");

enum : int {
  kGoblinAnswerAlert = kSoldierAnswerAlert,
  kGoblinRush = kSoldierRush,
  kGoblinAttack = kSoldierAttack,
  kGoblinHoldBack = kSoldierHoldBack,
  kGoblinRetreat = kSoldierRetreat,
  kGoblinRevived = 16,
};
// Body rows.
enum : int {
  kGoblinAttack1 = 3,
  kGoblinBowAttack = 6,
  kGoblinBowIdle = 7,
  kGoblinDeath = 8,
  kGoblinHit1 = 9,
  kGoblinIdleA = 12,
  kGoblinIdleB = 13,
  kGoblinRun = 14,
  kGoblinShamanIdle = 15,
  kGoblinShamanSpell = 16,
  kGoblinWalk = 17,
  kGoblinBlock = 18,
  kGoblinBlockHit = 19,
  kGoblinKnockDown = 20,
  kGoblinKnockInto = 21,
};
// Weapon-map rows (texture row = model row + 7).
enum : int {
  kGoblinArrow = 1,
  kGoblinStaff = 2,
  kGoblinBow = 3,
  kGoblinShield = 4,
  kGoblinAxe = 5,
  kGoblinGearTextures = 7,
};

extern GameObject::resourceMap goblinResourceMap[];
extern GameObject::resourceMap goblinWeaponResourceMap[];
// The save tail's rules: type 0-5, weapon 0/2/3/5-7, shield 0/4,
// enchantment 0-4.
extern const SaveWordRule kGoblinSaveRules[4];

GameObject* makeGoblin(Point3 pos, short yaw, char** tags, char* name);
