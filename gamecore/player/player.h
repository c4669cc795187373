// The player record: everything that makes up one player character and
// outlives a level, in one fixed 23,984-byte record that save images and
// network launches carry whole. Four live in player[4], indexed by the player
// number.
//
// In memory an item reference (equipment, weapon sets, off hand) is a 32-bit
// word: 0 for none, else 1 + list x 64 + index into the record's own lists.
// In the stored form it is list x 1,000 + index (-1 none) and every item's
// kind is its packed row index; playerToStored and playerFromStored convert,
// the latter checking every field that indexes a table before the record is
// used. The record's Player object lives beside the records
// (playerGetObject); its stored word stays 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/player/item.h"

class Player;

// One spell-book slot, and the record type of the feat spell table.
struct spellStruct {
  char name[32] = {};  // "newstyle" for a class ability of the skill registry
  int16_t type = -1;   // skill id ("newstyle") or the feat entry's type; -1 empty
  int16_t value2 = 0;
  uint8_t byte0 = 0;   // 1 for a filled "newstyle" slot
  uint8_t byte1 = 0;   // the skill's kind ("newstyle")
  int16_t pair[2] = {0, 0};
  uint8_t reserved42[2] = {};
  float value = 0.0f;
  int16_t colours[2][4] = {};
  float value2f = 0.0f;
  uint8_t reserved68[4] = {};
  uint64_t featBit = 0;
  uint32_t words[4] = {};
  uint32_t word = 0;
  uint8_t reserved100[4] = {};
};
static_assert(sizeof(spellStruct) == 104, "a spell-book slot is 104 bytes");

// One row of a class feat tree.
struct skillStruct {
  char name[32];
  uint8_t flag;     // 0 in the class tables, 255 in empty rows of gSkillTree
  uint8_t maxRank;
  uint8_t cost;
  float parameter;
  uint64_t featBit;
  uint32_t reserved[2];
};

struct playerStruct {
  char name[32];
  int8_t hairStyle;    // hair model number - 1; -1 none
  int8_t hairColor;    // hair and beard texture letter 'a' + it
  int8_t beardStyle;   // beard model number - 1; -1 none
  int8_t bodyVariant;  // body texture number - 1
  char recallLevel[32];  // "None": no recall point
  Point3 recallPosition;
  int32_t playerClass;    // 0 warrior, 1 cleric, 2 shadow knight, 3 ranger, 4 wizard
  int32_t characterType;  // race and sex 0-9
  int8_t level;           // the level shown and used for requirements
  int8_t earnedLevel;     // the level reached by experience
  uint8_t reserved90[2];
  int32_t experience;
  uint8_t reserved96[24];
  int32_t baseAbility[4];  // strength, intelligence, dexterity, stamina as bought
  uint8_t reserved136[8];
  int32_t ability[4];      // with equipment bonuses (derived)
  uint8_t reserved160[8];
  uint8_t marker168;
  uint8_t reserved169[3];
  float health;
  float maxHealth;
  float pendingHealth;
  float healthPotionRate;
  float energyPotionRate;
  int8_t healthPerLevel;
  uint8_t reserved193[3];
  float energy;
  float maxEnergy;
  float pendingEnergy;
  int32_t attackRating;
  int32_t minDamage;
  int32_t maxDamage;
  int32_t unused220;
  float stunResistance;
  uint8_t unused228[3];
  uint8_t marker231;
  int32_t gold;
  int32_t skillPoints;
  uint8_t abilityPoints;
  int8_t statsState;
  int8_t abilitiesAssigned;
  int8_t featRank[64];  // rank of the feat in row i of the class's tree
  uint8_t reserved307;
  float weight;
  float maxWeight;
  uint8_t reserved316[4];
  uint64_t featBits;
  item::list inventory[3];  // 0 weapons, 1 armour, 2 other
  uint8_t reserved14176[3584];
  int32_t unused17760;
  uint8_t reserved17764[4];
  struct Quest {
    char key[32];
    char description[32];
  } quests[64];
  int32_t questCount;
  int32_t unused21868;
  uint32_t playerObjectWord;  // always 0: the object is kept beside the record
  uint32_t objectWords[5];
  uint32_t equipment[16];  // item references per equipment slot
  uint32_t weaponSet[2];
  uint32_t offHandWeapon;
  uint8_t reserved21972[4];
  spellStruct spellBook[15];
  int16_t previewYaw;
  uint8_t reserved23538[2];
  float blockMeter;
  int16_t activeSpellButton;
  uint8_t reserved23546[2];
  int32_t quickSpellStep;
  int32_t unused23552[2];
  int32_t quickMenuWord;
  float quickMenuValue;
  int32_t quickMenuWord2;
  int8_t activeWeaponSet;
  int8_t pendingWeaponToggle;
  int8_t quickMenuByte;
  uint8_t reserved23575;
  int32_t spellButtonHeld;
  uint8_t quickSpell[2];
  int8_t wieldMode;  // weapon class of the wielded weapon, 5 unarmed, 7 dual wielding
  uint8_t reserved23583;
  uint8_t weaponEffect[2][64];
  struct SkillRank {
    int16_t id;
    int16_t rank;
  } skills[64];
  uint8_t busyCountdown;
  uint8_t vehicleCooldown;
  uint16_t zoneCooldown;
  uint8_t reserved23972[10];
  uint8_t marker23982;
  uint8_t reserved23983;

  // ---- item references ----
  // The entry a reference names, or null (none, or outside the lists).
  item::description* itemAt(uint32_t ref);
  const item::description* itemAt(uint32_t ref) const;
  // The reference of an entry of this record's lists; 0 for anything else.
  uint32_t refOf(const item::description* d) const;
  item::description* equipped(int slot) { return slot >= 0 && slot < 16 ? itemAt(equipment[slot]) : nullptr; }
  const item::description* equipped(int slot) const {
    return slot >= 0 && slot < 16 ? itemAt(equipment[slot]) : nullptr;
  }
};
static_assert(sizeof(playerStruct) == 23984, "the player record is 23,984 bytes");
static_assert(offsetof(playerStruct, recallPosition) == 68 && offsetof(playerStruct, playerClass) == 80);
static_assert(offsetof(playerStruct, level) == 88 && offsetof(playerStruct, experience) == 92);
static_assert(offsetof(playerStruct, baseAbility) == 120 && offsetof(playerStruct, ability) == 144);
static_assert(offsetof(playerStruct, health) == 172 && offsetof(playerStruct, healthPerLevel) == 192);
static_assert(offsetof(playerStruct, energy) == 196 && offsetof(playerStruct, attackRating) == 208);
static_assert(offsetof(playerStruct, stunResistance) == 224 && offsetof(playerStruct, gold) == 232);
static_assert(offsetof(playerStruct, featRank) == 243 && offsetof(playerStruct, weight) == 308);
static_assert(offsetof(playerStruct, featBits) == 320 && offsetof(playerStruct, inventory) == 328);
static_assert(offsetof(playerStruct, unused17760) == 17760 && offsetof(playerStruct, quests) == 17768);
static_assert(offsetof(playerStruct, questCount) == 21864 && offsetof(playerStruct, playerObjectWord) == 21872);
static_assert(offsetof(playerStruct, equipment) == 21896 && offsetof(playerStruct, weaponSet) == 21960);
static_assert(offsetof(playerStruct, offHandWeapon) == 21968 && offsetof(playerStruct, spellBook) == 21976);
static_assert(offsetof(playerStruct, previewYaw) == 23536 && offsetof(playerStruct, blockMeter) == 23540);
static_assert(offsetof(playerStruct, quickSpellStep) == 23548 && offsetof(playerStruct, quickMenuWord) == 23560);
static_assert(offsetof(playerStruct, activeWeaponSet) == 23572 && offsetof(playerStruct, spellButtonHeld) == 23576);
static_assert(offsetof(playerStruct, quickSpell) == 23580 && offsetof(playerStruct, wieldMode) == 23582);
static_assert(offsetof(playerStruct, weaponEffect) == 23584 && offsetof(playerStruct, skills) == 23712);
static_assert(offsetof(playerStruct, busyCountdown) == 23968 && offsetof(playerStruct, zoneCooldown) == 23970);
static_assert(offsetof(playerStruct, marker23982) == 23982);

// The four appearance bytes (record bytes 32 to 35) by index.
enum : int { kLookHairStyle, kLookHairColor, kLookBeardStyle, kLookBodyVariant };
inline int8_t* playerLooks(playerStruct& p) { return reinterpret_cast<int8_t*>(&p) + offsetof(playerStruct, hairStyle); }

// An item reference of list and index; 0 for an index outside 0-63.
inline uint32_t playerItemRef(int list, int index) {
  return list >= 0 && list < 3 && index >= 0 && index < 64 ? static_cast<uint32_t>(1 + list * 64 + index) : 0;
}

extern playerStruct player[4];
extern int32_t nmPlayers;
extern int32_t healthPotionsLeft[4];
extern int32_t manaPotionsLeft[4];
extern skillStruct gSkillTree[5][64];

// The Player object of a record, or null (between levels, while dead).
Player* playerGetObject(int n);
void playerSetObject(int n, Player* object);

class GameObject;
// The same as a plain object (what sounds of the player play on), or null.
GameObject* playerGameObject(int n);
// The player number of a player's object; -1 for any other object.
int playerIndexOf(GameObject* playerObject);
// The walking velocity (x, y, units a second) that the player's movement
// stored this frame for a player's object; nothing for any other object.
Point2 playerMoveDelta(GameObject* playerObject);

// Per player: the button masks of the player's controls, filled from the
// configuration record when a game starts and when a network game launches.
extern int32_t attackButton[4];
extern int32_t spellButton1[4];
extern int32_t spellButton2[4];
extern int32_t actionButton[4];
extern int32_t blockButton[4];
extern int32_t healthPotionButton[4];
extern int32_t energyPotionButton[4];
extern int32_t automapButton[4];
extern int32_t weaponToggleButton[4];

// ---- stored records ----
// Writes the stored form of a live record (references as list x 1,000 +
// index, kinds packed, the object word 0).
void playerToStored(const playerStruct& live, playerStruct* stored);
// Reads a stored record of size bytes into out; 0 (out untouched, one line
// printed) when it is refused: a text without its NUL, a type, class, wield
// mode, weapon set, level or count outside its range, a kind the tables do not
// hold or in the wrong list, a reference past its list's count, a skill id not
// -1 or 1-61, a quick-spell slot outside the book.
int playerFromStored(const void* bytes, size_t size, playerStruct* out);

// ---- the record's operations ----
void playerGlobalInit();
void playerInit(int n, int characterType, char* name, signed char hairStyle, signed char hairColor,
                signed char beardStyle, signed char bodyVariant, char* abilities);
void resetPlayerAnimations(int n);
void playerRecomputeAbilityModifiers();
int recomputePaperDollModifiers(int n);
void playerRecomputeWeight(int n);
int playerGetFeatRank(int n, long long feat);
void playerSetFeatRank(int n, long long feat, int rank);
int playerGetSkillRank(int n, int skill);
void playerSetSkillRank(int n, int skill, int rank);
int playerGetPotionsLeft(int n, int kind);
int playerAmmoRemaining(int n);
uint32_t playerGetMarkerColor(int n, int alpha);
bool playerIsRacePlayable(int characterType);
void playerLogInventory(int n);
void playerPrintPaperDoll(int n);
void playerDrawTargettingLine(int n);
// The class of a character type (any other type: 3).
int playerClassOfType(int characterType);

// ---- feats and skills ----
extern const skillStruct WarriorSkillTree[];
extern const skillStruct ClericSkillTree[];
extern const skillStruct ShadowKnightSkillTree[];
extern const skillStruct RangerSkillTree[];
extern const skillStruct WizardSkillTree[];
extern const spellStruct spellTable[];
void givePlayerSkill(int skill, int n);
long long givePlayerFeat(long long featBit, int n, int slot);
void inventoryAdjustSkill(int n, int isSkill, long long id);

// ---- starting outfit ----
void setupDefaultEquipment(int n);
