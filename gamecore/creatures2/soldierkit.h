// The soldiers' toolkit: the steps that the armed foot soldiers of the second
// family (orcs, goblins, wood elves, dark elves, mummies, skeletons and the
// bosses among them) share, written once so that each kind's file keeps to
// what differs.
//
//   variants       ClassPrefix tables: a class name picks a variant by its
//                  first matching prefix, letters in any case.
//   archers        soldierSpreadYaw, soldierArrowVelocity, soldierSwish and
//                  soldierLooseArrow: the release of a bow shot.
//   squads         the rush and hold-back tests; CommanderRegistry (in
//                  commander.h) for followers and pairs.
//   the fallen     soldierRaise / soldierRevive, soldierBodiesNear.
//   remains        soldierDeathDecal and soldierDropGear (a held weapon or
//                  shield falling as a physics prop).
//   enchantment    WeaponEnchant rows applied through applyCreatureEnchant.
//   saving         SaveWordRule tables read by a bounded reader that refuses
//                  a record with a bad word.
//   bosses         the boss meter and the boss music.
//   shadow points  a random shadow point that is never picked from none.
//
// Every random number is the creature's own (eRand), so that networked
// consoles stay in step. Everything here tolerates a missing model, lump or
// pool block: the step is then skipped, never half done.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/mem.h"

class PhProp;
struct _modelHeader;
struct _texture;
struct _drawRecord;
namespace item {
struct description;
}

// ---- pools --------------------------------------------------------------------------------

// A soldier fits the middle pool; a larger class would leave room for only
// the 32 blocks of the large pool in a level.
template <class T>
constexpr bool soldierFitsPool() {
  return sizeof(T) <= static_cast<size_t>(kBlockSize1);
}

// Builds a soldier in a pool block; null when none is free.
template <class T, class... Args>
T* soldierMake(Args&&... args) {
  static_assert(soldierFitsPool<T>(), "a soldier fits the middle pool");
  void* block = GameObject::operator new(sizeof(T));
  return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}

// The network-prediction copy: no list, grid or light membership is copied
// (the copy constructors leave link heads empty), and the enemy link is made
// again as a one-way link of the copy's own. Null when no block is free.
template <class T>
T* soldierCopy(const T& source) {
  T* copy = static_cast<T*>(objectCopyOf(source));
  if (copy) copy->setEnemy(source.enemyObject());
  return copy;
}

// ---- variants -----------------------------------------------------------------------------

// One row of a variant table: a class name that begins with `prefix`
// (letters compared in any case) takes `value`.
struct ClassPrefix {
  const char* prefix;
  int value;
};

// The value of the first row whose prefix begins `name`; `fallback` when no
// row matches or there is no name. Order the rows longest-first wherever one
// prefix begins another ("orcleader1" before "orcleader").
int soldierVariantOf(const char* name, const ClassPrefix* rows, int count, int fallback);
template <size_t N>
int soldierVariantOf(const char* name, const ClassPrefix (&rows)[N], int fallback) {
  return soldierVariantOf(name, rows, static_cast<int>(N), fallback);
}

// A chance c is met when a random number / 65536 is below c.
inline bool soldierChance(Creature* c, float chance) { return static_cast<float>(c->eRand()) / 65536.0f < chance; }

// ---- the weapon item and its enchantment --------------------------------------------------

// A weapon item before its enchantment: kind fields 0, the two marker bytes
// 255 and its four property slots empty.
void soldierPrepareWeaponItem(item::description* weapon);
// Empties the four property slots.
void soldierClearProperties(item::description* weapon);

// An elemental enchantment: the weapon skill (registry id) whose creature
// ramp 0 gives the property's minimum, the property kind, and the glow kind
// of a melee fighter and of an archer (whose arrows carry the element).
struct WeaponEnchant {
  int skill;         // registry id; 0 with property 0: no property
  int16_t property;  // item attribute id
  int8_t glow;       // glow kind of a fighter
  int8_t archerGlow; // glow kind of an archer
};
// The orcs' and goblins' rows for enchantments 1-4 (row 0 is none):
// lightning (24, glow 1), cold (22, glow 3), fire (21, glow 2) and poison
// (23, glow 4); archers glow 3, 2, 2, 4.
extern const WeaponEnchant kSoldierEnchants[5];

// Applies enchantment `e` (0 none, else a row of `rows`) to a weapon: the
// property through applyCreatureEnchant at the rank of the world difficulty
// (truncated), with a spread from the creature's own random number, and the
// glow kind. An archer takes no property, only the archer's glow. A row
// outside the table, or 0, changes nothing.
void soldierEnchant(Creature* c, item::description* weapon, const WeaponEnchant* rows, int count, int e, bool archer);

// ---- archers ------------------------------------------------------------------------------

// The arrows a bow can loose.
enum SoldierArrowKind : int {
  kArrowPlain = 0,
  kArrowCold = 1,
  kArrowExplode = 2,
  kArrowFire = 3,
  kArrowPoison = 4,
  kArrowFan = 5,  // a fan of MultiFire arrows, as many as the skill's ramp 2
};

// A shot's yaw with its spread: (random mod 1800) - 900 added.
short soldierSpreadYaw(Creature* c, short yaw);
// A bow's flight: 400 units a second along yaw, with (random mod 60) - 30
// upward.
Point3 soldierArrowVelocity(Creature* c, short yaw);
// The swish of a loosed arrow ("swsh_arrow1.anm" to 4 of "fx.lmp", volume 1).
void soldierSwish(Creature* c);
// Looses an arrow of `kind`: an elemental arrow from `elementStart` along
// yaw (rank = world difficulty truncated; the skill of its element); a fan
// of MultiFire arrows from there, 1,000 apart and centred on yaw; otherwise
// a plain missile with the item system's arrow model from `start` with
// `velocity`, the damage range given, the creature's attack rating, damage
// kinds 4 and no item. Null when no block was free (or a fan of 0).
GameObject* soldierLooseArrow(Creature* c, int kind, Point3 start, Point3 elementStart, short yaw, Point3 velocity,
                              int minDamage, int maxDamage);
// Where elemental arrows leave: the creature's position raised by half its
// height and 12 more.
inline Point3 soldierElementStart(const Creature* c) { return {c->pos.x, c->pos.y, c->pos.z + 0.5f * c->height + 12.0f}; }

// ---- squads: the rush and hold-back tests ------------------------------------------------

// Whether the enemy faces away: the direction from c to the enemy differs
// from the enemy's yaw by at most 16383 either way.
bool soldierEnemyFacesAway(const Creature* c, const GameObject* enemy);
// Live non-player creatures in the cube of half-size factor x the enemy's
// radius round the enemy.
int soldierCrowdRound(const GameObject* enemy, float factor);
// The rush test: a random number mod 30 is 0 (always drawn), fewer than 3
// live creatures stand within 1.75 enemy radii of the enemy, and the enemy
// faces away.
bool soldierRushTest(Creature* c, GameObject* enemy);
// The hold-back test: the way to the enemy is crowded
// (objectIsCrowded(enemy, zone, 3 x radius, 0)).
bool soldierWayCrowded(Creature* c, GameObject* enemy, float zone);
// A holding-back soldier goes back to the fight when its timer has passed or,
// before that, once the way is no longer crowded.
bool soldierHoldBackOver(Creature* c, GameObject* enemy, float zone);

// ---- the fallen ---------------------------------------------------------------------------

// A shaman's raise: its halo (0, 128, 255, 50) and ambient offset
// (0, 128, 255, 150), the body asked into `reviveState`, and the heal effect
// ("spel_he_heal.anm") at the body.
void soldierRaise(Creature* shaman, Creature* fallen, int reviveState);
// The common part of a revived body's entry: object flags 1 and 8 cleared,
// back on the run list, it gives no treasure again (creature flag bit 32),
// and it glows blue like the raise.
void soldierRevive(Creature* c);
// Dead non-player creatures (object flags 8 and 0x20 set, 0x40 clear) in the
// box of half-size `half` round c, c itself included.
int soldierBodiesNear(Creature* c, float half);

// ---- remains ------------------------------------------------------------------------------

// The blood pool of a death: size base + (random mod spread) with a random
// turn, `behind` units behind the creature along its yaw; none for a body
// that is disintegrating (object flag 2).
void soldierDeathDecal(Creature* c, float behind, int base, int spread);
// A held weapon or shield falls: a physics prop made by name from the map's
// lump, the model row and its texture row (row + textureOffset), at the
// body's attachment point `point` (its yaw turned back a quarter), count 1,
// the prop flags given, no item. Null when row is 0 or no block is free.
PhProp* soldierDropGear(Creature* c, const GameObject::resourceMap* map, int row, int textureOffset, int point,
                        int propFlags, float scale = 1.0f);

// ---- the save record ----------------------------------------------------------------------

// One 32-bit word of a save tail and the values it may hold: lo..hi, and
// when `allowed` is not 0 only the values below 64 whose bit it sets.
struct SaveWordRule {
  const char* what;
  int32_t lo, hi;
  uint64_t allowed;
  bool accepts(int32_t v) const {
    if (v < lo || v > hi) return false;
    return allowed == 0 || (v < 64 && ((allowed >> v) & 1));
  }
};
// The bit set of a list of small values, for SaveWordRule::allowed.
template <class... V>
constexpr uint64_t saveValues(V... v) {
  return ((uint64_t{1} << v) | ...);
}

// Writes the words after the base record at `at`, little-endian; returns the
// record's new length.
int soldierSaveWords(void* record, int at, const int32_t* words, int count);
// Reads `count` words after the base record at `at` into `out`, checked
// against the record's size and their rules. Returns the record's length,
// or -1 with a logged line naming the class and the first bad word (`out`
// then holds nothing usable): the object loader refuses the object and the
// load goes on.
int soldierLoadWords(const void* record, int size, int at, const SaveWordRule* rules, int count, int32_t* out,
                     const char* className);

// ---- bosses -------------------------------------------------------------------------------

// The boss meter shows the text key `name` and the boss's hit points
// (truncated); nothing on the level `quietLevel` (null: every level shows).
void soldierBossMeter(Creature* boss, const char* name, const char* quietLevel = nullptr);
// The fight starts: the meter, sound stream 0 reset and the music of
// `pattern` (a "%d" filled with 1 + (random & 3)) started with flags 259.
void soldierBossMusic(Creature* boss, const char* name, const char* pattern);
// A boss with a fixed track of its own starts through kindStartBossFight.

// ---- held weapons -------------------------------------------------------------------------

// A weapon drawn in the hand of a body just drawn (record): lit from the
// holder's place, with the weapon item's second glow group as ambient
// offset. The light and model options are reset after it, so that no later
// attachment, of any creature or player, is lit from here.
void soldierDrawHeldWeapon(Creature* holder, _modelHeader* weapon, _texture* texture, _modelHeader* body,
                           _drawRecord* record, item::description* weaponItem);

// ---- shadow points ------------------------------------------------------------------------

// A random shadow point of a model posed at pos and yaw (random mod the
// model's count); false, with nothing drawn, when the model has no shadow
// points or there is no model.
bool soldierShadowPoint(Creature* random, _modelHeader* model, AnimationState* anim, Point3 pos, short yaw,
                        float scale, Point3* out);
