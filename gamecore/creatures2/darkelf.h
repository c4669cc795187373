// The dark elves' shared body: the variant and special-kind rolls, the
// elemental weapon attribute, the shared creature states (idle, wander,
// pursuit, melee, retreat, hit, stun, death, guard), the guard reaction to an
// alert, the weapon drop and the floor decal, drawing of the held models, and
// the save tail with its range checks. The male and female classes give only
// their tables and the states in which they differ.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxweapon.h"

class Skill;

// The animation rows one variant plays in the shared states (0: none).
struct DarkElfAnims {
  int16_t idle;      // idle and stunned
  int16_t wander;    // the walk of a wander
  int16_t pursue;    // the run of a pursuit
  int16_t guard;     // pursue-idle, the guard state, before a swing
  int16_t hit;       // a hit taken unguarded
  int16_t guardHit;  // a hit taken with the guard raised
  int16_t attack;    // the first swing row ...
  int16_t attacks;   // ... and how many follow it
};

// A variant row: what the variant draws when it is made.
struct DarkElfVariant {
  int8_t type;
  int8_t chunkBase, chunkSpan;  // the body chunk: base + eRand % span
  int8_t extraChunk;            // a second chunk always shown; -1 none
  int16_t held1;                // model rows held; 0 none (held1A/held1B: a draw between two)
  int16_t held1B;
  int16_t held2;
  int16_t shieldFirst;          // the first of three shield models (rows two apart); 0 none
  int8_t specialSpan;           // a one-in-ten roll of 1..span; 0 never
};

// What differs between the two dark-elf classes beyond their own states.
struct DarkElfClass {
  GameObject::resourceMap* map;
  const ClassPrefix* names;  // the class names that pick each variant, in the order they are tested
  const DarkElfVariant* variants;
  int variantCount;
  const SaveWordRule* saveRules;  // the save tail's words: type, the held slots, special kind
  const DarkElfAnims* anims;  // by type
  int deathFirst;             // the first death row; the k-th lies 2k rows on
  int retreatRow;
  int guardState;             // the state number of the raised guard
  float reachExtra;           // reach = radius + this
  int attackTimerSpan;        // the swing's timer: eRand % span
  int8_t slotPoint[3];        // the attachment point each held slot drops from
  bool homeRange1000;         // idle and pursuit reset the home range to 1,000 and check home
  bool retreatSync;           // the retreat walk joins the global step
};

class DarkElfCommon : public Creature {
 public:
  DarkElfCommon(Point3 position, short yaw, const DarkElfClass& kind, char** tags);
  DarkElfCommon(const DarkElfCommon&) = default;

  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  void msg_alert(int kind, float radius, Point3 point, GameObject* source) override;
  void setState(int s) override;

  // Re-derives the parameters, the weapon attribute and the glow from the
  // variant and special kind; hit points are re-rolled unless loading.
  virtual void initType(bool fromSave) = 0;

  // The variant's row, or null.
  const DarkElfVariant* variantRow() const;
  const DarkElfAnims& anims() const { return cls->anims[type]; }
  float reach() const { return radius + cls->reachExtra; }
  bool guardRaised() const { return (creatureFlags & kCreatureFrontalBlock) != 0; }


  const DarkElfClass* cls;
  int8_t type = 0;
  int32_t weapon1 = 0;  // held model rows (the texture is the next row); 0 none
  int32_t weapon2 = 0;
  fxWeaponState weaponFx;
  item::description weaponItem;  // carries the elemental attribute into melee
  int32_t shield = 0;
  int32_t specialKind = 0;

 protected:
  // Construction's shared steps: the empty weapon item, the random type
  // replaced by a matching class name, the variant's draws.
  void emptyWeaponItem();
  void pickVariant(const char* className, int randomType);
  void drawEquipment();
  void drawHeld();  // the held models and shield alone
  // The enemy, led by its last step, within 400 in any direction and in
  // sight: close enough to shoot or cast at.
  bool enemyInShotRange() { return enemyInZone2(0.0f, 400.0f, yaw, 32767, 1.0f, 1) != 0; }
  // The enemy-sighting test of idle and wander.
  bool enemyAlert() { return enemyInZone(300.0f, 32767) || enemyInZone(400.0f, 16000); }
  // The held models fall to the ground as props (none when disintegrating).
  void dropHeld();

  // ---- the class's differences ----
  virtual int idleDelay() = 0;
  virtual float slideFactor() const = 0;
  virtual void runPursue(GameObject* enemy) = 0;
  // Whether pursue-idle swings at an enemy in reach, and the state it shoots
  // or casts from at one in range (0: none).
  virtual bool swingsFromPursueIdle() const = 0;
  virtual int rangedState() const = 0;
  // A strike's damage range before it is dealt (the male's doubling).
  virtual void strikeRange(Creature* enemy, int* low, int* high) {}
  virtual bool guardsAfterSwing() const = 0;
  virtual bool swinging() const { return state == 6; }
  // The hit reaction's entry: false when it is refused.
  virtual bool enterHit(bool wasGuarded) = 0;
  virtual bool hitOver() const = 0;
  virtual int dropFlags(int slot, int row) const = 0;
  // A save's tail: true when its rows and kinds fit the class's tables.
  virtual bool tailFits(int t, const int32_t* slots, int special) const = 0;
  virtual int savedSlots() const = 0;  // held slots in the save (their order weapon1, weapon2, shield)
  virtual int32_t* savedSlot(int i) = 0;
  virtual void runOwnState(int events, GameObject* enemy) {}
  virtual bool enterOwnState(int s) { return true; }
};
