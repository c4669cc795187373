// The orc: the level's common foot soldier in six variants and two looks.
// Soldiers gather round their leaders (the class's commander list), hold
// back when the way is crowded, rush at an enemy that turns its back,
// archers shoot and shamans cast poison rain or raise their fallen.
#pragma once

#include "gamecore/creatures2/commander.h"
#include "gamecore/creatures2/footsoldier.h"

class Orc : public FootSoldier {
 public:
  // look: 0 the first look ("orc.lmp"), 1 the second ("orc_vari.lmp").
  Orc(Point3 position, short yaw, char** tags, char* className, char look);
  Orc(const Orc&) = default;
  ~Orc() override;

  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  void msg_alert(int kind, float radius, Point3 where, GameObject* source) override;
  GameObject* clone() override;
  int initMiniboss() override;
  const char* getMinibossName() override;
  void setState(int s) override;

  void setWeapon();
  void initType(bool loading);
  void dropItem(int part);

  // Squads.
  void addCommander();
  void deleteCommander();
  Orc* findCommander();
  int joinCommander();
  void leaveCommander();
  int commanderValid() const;

  ListHead m_commander;
  int8_t m_followers = 0;
  int8_t m_look = 0;

  static CommanderRegistry<20, FollowerSquads> m_commanderList;

 private:
  void chunksAndExtras();
  void dieNow();
  void runAttack(int events);
  void walkAs(int gait);
};
static_assert(soldierFitsPool<Orc>(), "an orc fits the middle pool");

// States beyond the shared ones.
enum : int {
  kOrcAnswerAlert = kSoldierAnswerAlert,
  kOrcRush = kSoldierRush,
  kOrcAttack = kSoldierAttack,
  kOrcHoldBack = kSoldierHoldBack,
  kOrcRetreat = kSoldierRetreat,
  kOrcRevived = 17,
};

// Body rows of both looks.
enum : int {
  kOrcModel = 1,
  kOrcTexture = 2,
  kOrcDeath1 = 3,
  kOrcHit1 = 11,
  kOrcRun1 = 15,
  kOrcAttack1 = 19,
  kOrcShamanCast = 23,
  kOrcCombo1 = 24,
  kOrcBlock = 28,
  kOrcIdleA = 30,
  kOrcArcherIdle = 38,
  kOrcArcherWait = 39,
  kOrcShamanIdle = 40,
  kOrcWalk1 = 41,
  kOrcPoisonRain = 45,
};
// Weapon-map rows (texture row = model row + 17).
enum : int {
  kOrcAxe = 1,
  kOrcBow = 2,
  kOrcCleaver = 3,
  kOrcHook = 4,
  kOrcMace = 5,
  kOrcQuiver = 6,
  kOrcScimitar = 7,
  kOrcShield1 = 8,
  kOrcSword1 = 14,
  kOrcArrow = 17,
  kOrcGearTextures = 17,
};

extern GameObject::resourceMap orc1ResourceMap[];
extern GameObject::resourceMap orc2ResourceMap[];
extern GameObject::resourceMap orc1WeaponResourceMap[];
extern GameObject::resourceMap orc2WeaponResourceMap[];
// The save tail's rules: type 0-5, weapon 0-17, shield 0 or 8-12,
// enchantment 0-4.
extern const SaveWordRule kOrcSaveRules[4];

GameObject* makeOrc(Point3 pos, short yaw, char** tags, char* name, char look);
