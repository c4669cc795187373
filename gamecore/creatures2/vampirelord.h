// The vampire lord: a boss who fights bare-handed (a grabbing rush that
// drains life, a dive from the air, an escape as a swarm of bats) and, from
// half health on, with a sword whose strikes chain into combos behind a
// guard. Level triggers start his fight or play his entrance; killed, he
// leaves as a bat.
#pragma once

#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/list.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxweapon.h"

class VampireLord : public Creature {
 public:
  VampireLord(Point3 position, short yaw, char** tags);
  VampireLord(const VampireLord&) = default;
  ~VampireLord() override;

  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int which) override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  _modelHeader* getModel() override;
  void setState(int s) override;

  // The smoke that pours from his body while he changes form.
  static ParticleDef smokeParticle;

  void convertToBat();
  void convertToLord();

  int32_t m_swordShown = 0;
  int32_t m_isBat = 0;
  int32_t m_smoke = 0;
  int32_t m_grab = 0;
  int32_t m_combo = 0;
  int32_t m_guardEnd = 0;
  int32_t m_comboReady = 0;
  float m_rushTime = 0.0f;
  int32_t m_halfHealth = 0;
  int32_t m_introAt = 0;
  int32_t m_introPending = 0;
  int32_t m_batsStart = 0;
  ListHead m_bats;
  fxWeaponState m_weaponFx;
  item::description m_weaponItem;

 private:
  void runCombat(int events);
  void runRush(int events);
  void runDive(int events);
  void runSwordStrike(int events);
  void chainStrike(int from);
  void drainingStrike();
  void pullEnemy(float behind);
  void releaseBats();
  void emitSmoke();
};
static_assert(creatureFitsPool<VampireLord>(), "the vampire lord fits the large object block");

// His states beyond the base's.
enum : int {
  kLordBatEscape = 7,
  kLordRush = 13,
  kLordSwordStrike1 = 14,
  kLordSwordStrike2 = 15,
  kLordSwordStrike3 = 16,
  kLordSwordRush = 17,
  kLordFlyUp = 18,
  kLordDive = 19,
  kLordGuard = 20,
  kLordSwordSwitch = 21,
  kLordBatEntrance = 22,
};

// Resource-map rows.
enum : int {
  kLordModel = 1,
  kLordTexture = 2,
  kLordBlock = 3,
  kLordFlyUpRow = 4,
  kLordIdle1 = 5,
  kLordIdle2 = 6,
  kLordIdleSword = 7,
  kLordRushAttack = 8,
  kLordSkyDive = 9,
  kLordSwordHit = 10,
  kLordSwordBlock = 11,
  kLordSwordRushRow = 12,
  kLordSwordTake1 = 13,
  kLordSwordTake2 = 14,
  kLordSwordTake3 = 15,
  kLordSwordWalk = 16,
  kLordTalking = 17,
  kLordTornado = 18,
  kLordWalk = 19,
  kLordStabFinish = 20,
  kLordSword = 21,
  kLordSwordTexture = 22,
  kLordChant = 23,
  kLordSwitchSound = 24,
};
extern GameObject::resourceMap vampirelordResourceMap[];
extern char* batParams[];

// His boss meter's text key and his music.
constexpr const char* kLordMeterKey = "VampireLord";
constexpr const char* kLordMusic = "mx_boss_act2_vamplord_l.vag";
// The share of his maximum a draining hit gives back.
constexpr float kLordDrainShare = 0.08f;
// Bats of an escape, a death and an entrance.
constexpr int kLordBats = 6;

GameObject* makeVampireLord(Point3 pos, short yaw, char** tags);
