// The mummy: the undead foot soldier and spell-caster of desert and temple
// levels. Six variants in three looks (desert, temple, elite), each a
// soldier with a blade or a shaman with a staff, chosen by the entity's
// class name. Soldiers close in, strike, hold back when crowded and rush an
// enemy that turns its back; shamans cast fire, disease, poison and frost,
// hold a cone of fire, teleport away inside a whirlwind and raise fallen
// mummies of their kind.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxweapon.h"

// Set on a summoned mummy: it turns to dust when it dies, dropping nothing.

class Mummy : public Creature {
 public:
  Mummy(Point3 position, short yaw, char** tags, char* className);

  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  void runSpells(Point3 centre) override;
  int initMiniboss() override;
  const char* getMinibossName() override;
  void setState(int s) override;

  // Parameters, resistances, glow and the weapon's enchantment of the type;
  // hit points are kept when loading.
  void initType(bool loading);
  void setWeapon();
  void dropWeapon();

  bool isShaman() const { return type == 1 || type == 3 || type == 5; }
  bool isElite() const { return type == 4; }

  int32_t type = 0;
  int32_t weapon = 0;  // model row of the weapon (its texture the next row); 0 none
  fxWeaponState weaponFx;
  item::description weaponItem;
  int32_t frozen = 0;
  int32_t frozenUntil = 0;
  int32_t nextTeleport = 0;
  Point3 enemyMark = {0, 0, 0};
  int32_t enchantment = 0;  // 0 none, 1 disease, 2 fire (cold in the temple), 3 slam, 4 riposte

 private:
  void pursue(GameObject* e, int events);
  void holdBack(GameObject* e);
  void rush(GameObject* e);
  void strike(GameObject* e);
  void runCast(GameObject* e, int events);
  void castSpell(GameObject* e, Point3 aim);
  void runTeleport(int events);
  void die();
  int lookRow(int desert, int elite, int shaman) const;
};
static_assert(sizeof(Mummy) <= static_cast<size_t>(kBlockSize1), "a mummy fits the middle pool");

// The mummy's own states.
enum : int {
  kMummyAttack = 6,
  kMummyCast = 13,
  kMummyAttack2 = 14,
  kMummyTeleport = 15,
  kMummyRise = 16,
  kMummyRush = 17,
};

// Resource-map rows.
enum : int {
  kMummyModel = 1,
  kMummyTexture = 2,
  kMummyDhwAttack1 = 3,
  kMummyDhwAttack2 = 4,
  kMummyDhwDeath1 = 7,
  kMummyDhwHit = 9,
  kMummyDhwIdle1 = 10,
  kMummyDhwRun = 11,
  kMummyDhwSneak = 12,
  kMummyDhwWalk = 13,
  kMummyOhwAttack1 = 14,
  kMummyOhwAttack2 = 15,
  kMummyOhwCombo1 = 16,
  kMummyOhwAttack1b = 17,
  kMummyOhwAttack2b = 18,
  kMummyOhwCombo1b = 19,
  kMummyOhwBlock = 20,
  kMummyOhwDeath1 = 22,
  kMummyOhwHit = 24,
  kMummyOhwIdle1 = 25,
  kMummyOhwRun = 29,
  kMummyOhwSneak = 30,
  kMummyOhwWalk = 31,
  kMummySAttack1 = 32,
  kMummySAttack2 = 33,
  kMummySAttack3 = 34,
  kMummySDeath1 = 37,
  kMummySHit = 39,
  kMummySIdle1 = 40,
  kMummySRun = 41,
  kMummySWalk = 42,
  kMummySTeleport = 43,
  kMummyFalchion = 44,
  kMummyScimitar = 46,
  kMummyStaff1 = 48,
  kMummyStaff2 = 50,
  kMummyShootSound = 53,
  kMummyTeleportSound = 55,
  kMummyPoisonRainSound = 56,
};
extern GameObject::resourceMap mummyResourceMap[];

// The variant a class name gives (0 to 5).
int mummyTypeOf(const char* className);

GameObject* makeMummy(Point3 pos, short yaw, char** tags, char* name);
