// The undead knight: a sword-and-shield boss with four melee attacks chosen
// by its enemy's distance and angle, which conjures a spectral double of
// itself at an enemy that keeps out of reach. The double fights with the
// knight's attacks and map but shows only as a swarm of dark motes, a pale
// aura, a floating sword and shield and a reddish light; it dissolves when
// the knight dies.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/light.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxweapon.h"
#include "gamecore/skills/skill.h"

struct ParticleDef;

enum : int {
  kKnightAttack1 = 14,
  kKnightAttack2 = 15,
  kKnightAttack3 = 16,
  kKnightAttack4 = 17,
  kKnightConjure = 19,
};

// Rows of the map the knight and its double share.
enum : int {
  kUdkModel = 1,
  kUdkTexture = 2,
  kUdkAttackRow1 = 3,  // to 6: attacks 1-4
  kUdkBlock = 7,
  kUdkConjureRow = 8,
  kUdkHitReaction = 9,
  kUdkIdleA = 10,
  kUdkWalk = 13,
  kUdkWalkAttack = 14,
  kUdkDeath = 15,
  kUdkSword = 22,
  kUdkSwordTexture = 23,
  kUdkShield = 24,
  kUdkShieldTexture = 25,
};

extern GameObject::resourceMap udkResourceMap[];
extern ParticleDef udkParticle2;  // the stream from knight to double
extern ParticleDef udkParticle3;  // the double's aura
extern ParticleDef udkParticle4;  // the double's dissolving burst

class UndeadKnightClone;

class UndeadKnight : public Creature {
 public:
  UndeadKnight(Point3 position, short yaw, char** tags);
  UndeadKnight(const UndeadKnight& other) = default;
  ~UndeadKnight() override;
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int value) override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  void setState(int s) override;

  UndeadKnightClone* double_() const;
  // The attack the knight's zones choose now; -1 out of every zone, -2 while
  // the lunge must wait.
  int chooseAttack();

  ListHead m_horse;
  ListHead m_clone;
  int32_t m_swordShown = 1;
  fxWeaponState m_weaponFx;
  item::description m_weaponItem;
  int32_t m_shieldShown = 1;

 private:
  void pursue();
  void conjure();
  void conjureFrame(int events);
};
static_assert(creatureFitsPool<UndeadKnight>(), "the undead knight fits the large object block");

class UndeadKnightClone : public Creature {
 public:
  static constexpr int kMotes = 64;

  UndeadKnightClone(Point3 position, short yaw, char** tags);
  ~UndeadKnightClone() override = default;
  void msg_run() override;
  void msg_draw() override;
  void setState(int s) override;
  int chooseAttack();

  // The motes, moved by the shared swarm step.
  Point3 m_flyOffset[kMotes];
  Point3 m_flyVelocity[kMotes];
  Light m_light;
  int32_t m_swordShown = 1;
  fxWeaponState m_weaponFx;
  item::description m_weaponItem;
  int32_t m_shieldShown = 1;

 private:
  void pursue();
  void aura(ParticleDef* def, int scattered, float speed, float perParticle);
  void dropEquipment();
};
static_assert(creatureFitsPool<UndeadKnightClone>(), "the double fits the large object block");

// A random shadow point of a model as posed for a creature; false (and no
// point) when the model is missing or has no shadow points.
bool udkRandomShadowPoint(Creature* c, _modelHeader* model, Point3* out);

// Whether the current level is the one where the double gives up a far enemy.
bool udkDoubleGivesUp();

GameObject* makeUndeadKnight(Point3 pos, short yaw, char** tags);
GameObject* makeUndeadKnightClone(Point3 pos, short yaw, char** tags);
