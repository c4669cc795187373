// The demon: a fire-proof fighter with a grabber in its hand. One in two is
// born with a special attack (a burning weapon, a harm touch, slams or fire
// magic at range). Demons torment souls until they are gone.
#pragma once

#include "gamecore/creatures1/creature.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxweapon.h"

class Demon : public Creature {
 public:
  Demon(Point3 position, short yaw, char** tags);
  Demon(const Demon&) = default;

  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  int isEnemy(GameObject* other) override;
  void setState(int s) override;
  void initAttackVariant();
  void dropWeapon();
  int variant() const { return kindData[0]; }

  int32_t weaponIndex = 17;      // model row of the weapon (texture the next row); 0: none
  int32_t harmTouchFrame = 0;    // frame before which no new harm touch is cast
  fxWeaponState weaponFx;
  item::description weaponDesc;  // fire damage of the burning weapon; the glow's colours

 private:
  void blow(GameObject* enemy);
  void cast(GameObject* enemy, Point3 aim);
  bool enemyIsSoul(GameObject* e) const;
};
static_assert(creatureFitsPool<Demon>(), "a demon fits the large object block");

enum : int {
  kDemonCombo1 = 6,
  kDemonTorment = 13,
  kDemonBlock = 14,
  kDemonCast = 15,
  kDemonCombo2 = 16,
  kDemonCombo3 = 17,
};
enum : int {
  kDemonModel = 1,
  kDemonTexture = 2,
  kDemonAttack1 = 3,
  kDemonBlockAnim = 6,
  kDemonBlockHit = 7,
  kDemonGuard = 8,
  kDemonIdle1 = 10,
  kDemonIdle2 = 11,
  kDemonRun = 12,
  kDemonWalk = 13,
  kDemonTortureA = 14,
  kDemonTortureB = 15,
  kDemonTortureC = 16,
  kDemonWeapon = 17,
};
extern GameObject::resourceMap demonResourceMap[];

GameObject* makeDemon(Point3 pos, short yaw, char** tags);
