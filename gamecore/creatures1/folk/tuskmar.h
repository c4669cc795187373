// The tuskmar: a tusked warrior with a weapon in its hand, an axe or club
// fighter or a staff-bearing shaman who also casts frost at range and raises
// its fallen kin.
#pragma once

#include "gamecore/creatures1/creature.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxweapon.h"

class Tuskmar : public Creature {
 public:
  Tuskmar(Point3 position, short yaw, char** tags);
  Tuskmar(const Tuskmar&) = default;

  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  void setState(int s) override;

  int32_t weaponIndex = 0;    // model row of the held weapon (texture next row); 0: none
  fxWeaponState weaponFx;     // the weapon's trail and effect timers
  item::description weaponDesc;  // empty but for the staff glow's colours
  int8_t variant = 0;         // 0, 1 fighters by body texture; 2 shaman

 private:
  void takeWeapon();
  void strike();
  void cast(Point3 aim);
};
static_assert(creatureFitsPool<Tuskmar>(), "a tuskmar fits the large object block");

enum : int {
  kTuskmarMelee = 6,
  kTuskmarCast = 13,
  kTuskmarRaise = 14,
};

// Resource-map rows.
enum : int {
  kTuskmarModel = 1,
  kTuskmarTexture = 2,  // + variant
  kTuskmarAttack1 = 5,
  kTuskmarDeath1 = 8,
  kTuskmarHit1 = 10,
  kTuskmarIdle1 = 14,
  kTuskmarIdle2 = 15,
  kTuskmarRun = 16,
  kTuskmarWalk = 17,
  kTuskmarCastAnim = 18,
  kTuskmarAxe = 19,
  kTuskmarClub = 21,
  kTuskmarStaff = 23,
};
extern GameObject::resourceMap tuskmarResourceMap[];

GameObject* makeTuskmar(Point3 pos, short yaw, char** tags);
