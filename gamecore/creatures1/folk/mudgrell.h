// The mudgrell: an amphibious fighter, a trident poker that leaps to close in
// or a blowgun sniper that shoots darts and backs off from enemies that come
// close; one in ten carries an elemental weapon. It walks on land and swims.
#pragma once

#include "gamecore/creatures1/creature.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxweapon.h"

class Mudgrell : public Creature {
 public:
  Mudgrell(Point3 position, short yaw, char** tags, char* name);
  Mudgrell(const Mudgrell&) = default;

  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  GameObject* clone() override;
  void setState(int s) override;

  void initAttackVariant();
  bool bCrossingWater() const;
  int variant() const { return kindData[0]; }
  bool blowgun() const { return weaponIndex == 16; }

  int32_t weaponIndex = 17;      // model row of the weapon (texture two rows on); 0: none
  fxWeaponState weaponFx;
  item::description weaponDesc;  // the weapon's elemental attribute
  int8_t wasInWater = 0;
  int8_t waterAhead = 0;
  int8_t wasWaterAhead = 0;

 private:
  void walkOrSwim();
  void shoot(Point3 aim);
};
static_assert(creatureFitsPool<Mudgrell>(), "a mudgrell fits the large object block");

enum : int {
  kMudgrellPoke = 6,
  kMudgrellBackOff = 7,
  kMudgrellShoot = 13,
  kMudgrellShootInWater = 14,
  kMudgrellLeap = 15,
};
enum : int {
  kMudgrellModel = 1,
  kMudgrellTexture = 2,
  kMudgrellBlowAttack = 3,
  kMudgrellDeath1 = 4,
  kMudgrellHitReact = 6,
  kMudgrellIdle1 = 7,
  kMudgrellIdle2 = 8,
  kMudgrellIdle3 = 9,
  kMudgrellIdle4 = 10,
  kMudgrellJump = 11,
  kMudgrellPokeAttack = 12,
  kMudgrellSniper = 13,
  kMudgrellSwim = 14,
  kMudgrellWalk = 15,
  kMudgrellBlowgun = 16,
  kMudgrellTrident = 17,
};
extern GameObject::resourceMap mudgrellResourceMap[];

GameObject* makeMudgrell(Point3 pos, short yaw, char** tags, char* name);
