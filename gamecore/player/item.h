// The item system: every weapon, armour piece, potion, gem, piece of
// jewellery and quest object is an instance (item::description) of one kind
// row of two constant tables built into the program, the item table and the
// named-item (unique) table. Instances are made from item specifications
// (a kind key followed by attributes joined with "+"), drawn at random,
// dropped as loot, named in the chosen language and priced here.
//
// The tables come from the sources in data/items (tools/cli/itemgen writes
// itemtables.cpp from them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamecore/kernel/emath.h"

struct AnimationHeader;
struct _modelHeader;
struct _texture;
class PhProp;

namespace item {

// ---- kind rows ---------------------------------------------------------------------------------

// One row of the item table or of the named-item table.
struct itemTableEntry {
  const char* name;  // kind key, or a whole specification (named rows); null ends a table
  int16_t level;
  float weight;
  uint16_t quantity;
  int16_t minDamage;
  int16_t maxDamage;
  int32_t value;  // table price (potions, gems, ammunition); 0: computed
  int16_t armor;
  int16_t attack;
  int8_t slot;
  int8_t kind;  // 0 weapon, 1 armour, 2 other; also the inventory list
  int8_t weaponClass;
  uint32_t damageType;  // 1 blunt, 4 piercing, 8 slashing
  uint64_t bits;
  const char* model;
  int16_t proxyMesh;
  AnimationHeader* shotAnimation;  // bows: filled by init
};

// Bits of a row's and an instance's bit field.
enum : uint64_t {
  kBitStackable = uint64_t{1} << 8,
  kBitPlainName = uint64_t{1} << 9,
  kBitNotRandom = uint64_t{1} << 16,
  kBitMetal = uint64_t{1} << 18,
  kBitCloth = uint64_t{1} << 19,
  kBitLeather = uint64_t{1} << 20,
  kBitChain = uint64_t{1} << 21,
  kBitPlate = uint64_t{1} << 22,
  kBitWood = uint64_t{1} << 23,
  kBitPotion = uint64_t{1} << 24,
  kBitNeckJewel = uint64_t{1} << 25,
  kBitRing = uint64_t{1} << 26,
  kBitJewel = uint64_t{1} << 28,
  kBitSmallWeapon = uint64_t{1} << 29,
  kBitEnchanted = uint64_t{1} << 33,
  kBitNoVariantPicture = uint64_t{1} << 34,
  kBitCombinable = uint64_t{1} << 35,
  kBitProxyVariant = uint64_t{1} << 36,
  kBitNamed = uint64_t{1} << 37,
  kBitNoSale = uint64_t{1} << 38,
  kBitQuest = uint64_t{1} << 39,
  kBitNoShop = uint64_t{1} << 40,
  kBitConsumable = uint64_t{1} << 41,
};
constexpr int kVariantShift = 11;
constexpr uint64_t kVariantMask = uint64_t{31} << kVariantShift;
inline int variantOf(uint64_t bits) { return static_cast<int>((bits >> kVariantShift) & 31); }

// Equipment slots (also the player's equipment array index).
enum : int8_t {
  kSlotWeapon = 0,
  kSlotSecondWeapon = 1,
  kSlotBothHands = 2,
  kSlotShield = 3,
  kSlotBody = 4,
  kSlotRing = 5,
  kSlotSecondRing = 6,
  kSlotNeck = 7,
  kSlotAmmunition = 8,
  kSlotHands = 9,
  kSlotFeet = 10,
  kSlotHead = 11,
  kSlotLegs = 12,
  kSlotQuiver = 13,
  kSlotEar = 14,
  kSlotNone = 15,
};

constexpr int kItemRows = 428;
constexpr int kNamedRows = 732;
// The one array: the named rows and their terminator, then the item rows and
// theirs. Packed indices count from the first item row.
constexpr int kNamedSpan = kNamedRows + 1;
constexpr int kAllRows = kNamedSpan + kItemRows + 1;
extern itemTableEntry itemRows[kAllRows];
extern itemTableEntry* const namedItemTable;  // itemRows
extern itemTableEntry* const itemTable;       // itemRows + kNamedSpan

// ---- instances ---------------------------------------------------------------------------------

// The 72-byte instance, copied whole and stored byte for byte (packed) in
// save images and level records.
struct description {
  // 1 + the row's place in itemRows; 0: no item. Packed: the signed row
  // index from item row 0 (named rows negative).
  uint32_t kind = 0;
  uint16_t quantity = 0;
  uint16_t pad0 = 0;
  uint64_t bits = 0;
  int16_t haloColor[4] = {};  // red, green, blue, alpha
  int16_t haloColor2[4] = {};
  uint8_t prefix = 255;  // prefixTable row, 255: none
  uint8_t suffix = 255;  // suffixTable row, 255: none
  int16_t listIndex = 0;
  struct Attribute {
    int16_t id = -1;  // 0 to 40; -1: a free slot
    int16_t value[3] = {0, 0, 0};
  } attributes[4];
  uint32_t pad1 = 0;

  // 1 when this and other are the same item (kind, bits, words and list
  // place; quantity and attributes are not compared); 0 when other is empty.
  int compareToItem(const description* other) const;
  // The kind row, or null for an empty (or packed) instance.
  const itemTableEntry* entry() const;
};
static_assert(sizeof(description) == 72, "an item instance is 72 bytes");
static_assert(offsetof(description, bits) == 8 && offsetof(description, haloColor) == 16);
static_assert(offsetof(description, prefix) == 32 && offsetof(description, listIndex) == 34);
static_assert(offsetof(description, attributes) == 36);

// An inventory list: 64 entries and the count in use.
struct list {
  description entries[64];
  int32_t count = 0;
  int32_t pad = 0;
};
static_assert(sizeof(list) == 4616, "an inventory list is 4,616 bytes");

// The kind value of a row (1 + its place in itemRows); 0 for null.
uint32_t kindOf(const itemTableEntry* row);
// The row of a kind value, or null.
const itemTableEntry* rowOf(uint32_t kind);

// ---- proxy models --------------------------------------------------------------------------------

struct proxyMesh {
  const char* model;    // file name in "equipmnt.lmp"; null ends the list
  const char* texture;
  _modelHeader* resolvedModel;
  _texture* resolvedTexture;
};
constexpr int kProxyRows = 105;
extern proxyMesh globalItem[kProxyRows + 1];

// ---- quality words ----------------------------------------------------------------------------

struct prefixEntry {
  const char* word;
  int16_t level;
  uint8_t extra1;
  uint8_t pictureTint;
  int32_t extra2;
  const char* specs[3];  // weapon, armour, other; null: none
  uint64_t materialMask;
  uint32_t damageTypeMask;
};
struct suffixEntry {
  const char* word;
  int32_t level;
  const char* specs[3];
};
constexpr int kPrefixRows = 57;
constexpr int kSuffixRows = 90;
extern const prefixEntry prefixTable[kPrefixRows + 1];
extern const suffixEntry suffixTable[kSuffixRows + 1];

// ---- tables and instances ------------------------------------------------------------------

// Resolves the proxy models and the bows' shot animation in "equipmnt.lmp".
void init();
// kind becomes the signed row index and back. unpack refuses an index
// outside the two tables (or the named terminator) with a line: the item is
// left empty and the result is 0; 1 otherwise.
void pack(description* d);
int unpack(description* d);
// -1 non-weapon; 0 thrown; 1 slashing polearm; 2 other weapons.
int getWeaponType(const itemTableEntry* row);
// -1 non-armour; 0 head, 1 body, 2 hands, 3 legs, 4 shield, 5 other.
int getArmorType(const itemTableEntry* row);

// ---- item specifications ---------------------------------------------------------------------

constexpr int kSpecChars = 208;
// Builds out from spec: mesh is the variant (-1 draws one from
// syncRandState), named chooses the named-item table.
void create(const char* spec, description* out, int mesh, int named);
// An instance of every named row, priced (a check of the whole table).
void createNamedList();
// Field n of a "|"-separated 16-bit text, into out.
void getnthPipeString(const unsigned short* text, int n, unsigned short* out);
// The first item-table row whose key is key, or null.
const itemTableEntry* findKind(const char* key);

// ---- random items ------------------------------------------------------------------------------

int createRandom(description* out, int maxValue, int kindFilter, int quality, int level);
int createNamedRandom(description* out, int maxValue, int kindFilter, int level);
void createUniqueRandom(list* l, int maxValue, int ignored, int kindFilter);
int createRandomCombineableItem(description* out, short level, const char* model);
void makeRandomPotion(description* out);
int createRandomByDropLevel(description* out, short level, int ignored);

// ---- drops ---------------------------------------------------------------------------------------

void dropTreasure(Point3 pos, int yaw, float dropHeight, float throwSpeed, float goldAmount, float goldChance,
                  float treasureTier, float itemChance, const char* gemModel, int named);
void dropItem(Point3 pos, const char* spec);
void dropGold(Point3 pos, int amount);
// The quality factor of a drop's treasure tier for a draw (0 to 65,535):
// 0.5 poor, 1.0 normal, 3.0 rich.
float treasureQuality(float treasureTier, int draw);
// Drops an instance as a physics prop at pos; null when no block is free.
PhProp* dropAsProp(Point3 pos, description* d);

// ---- names, values and figures ---------------------------------------------------------------

constexpr int kNameChars = 240;
unsigned short* getName(description* d, int full);
int findAndStripGender(unsigned short* text);
unsigned short* getAttributeName(int form, const char* key);
int getValue(description* d);
int getArmorBonus(description* d);
int getAttackBonus(description* d);
void getDamageRangeAll(description* d, int* lo, int* hi, int withElements);
void getDamageRange(description* d, int* lo, int* hi);
float getDamageMultiplier(description* d);
float getWeight(description* d);
int getEnchantmentValue(description* d);
void setupHalo(description* d, float size);
int getProxyMeshId(description* d);

// The first slot holding attribute id, or null.
const description::Attribute* findAttribute(const description* d, int id);

}  // namespace item
