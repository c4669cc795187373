// Stand-in declarations of the player, items and inventory that start-up and
// the game loop use before that subsystem is built (see README.md). The real
// subsystem replaces this header and player.cpp.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/player/item.h"

class Player;

// What the core reads of a player's persistent record.
struct playerStruct {
  int32_t characterType = 0;       // given by playerInit
  int32_t playerClass = 0;         // 0 warrior, 1 cleric, 2 shadow knight, 3 ranger, 4 wizard
  float health = 0.0f;
  float maxHealth = 0.0f;
  Player* playerObject = nullptr;  // the player's object in the level, or null
  char name[32] = {};              // the character's name
  // Appearance (record bytes 32 to 35): hair style (-1 none), hair colour
  // (the texture letter 'a' + it), beard style (-1 none), body variant (the
  // body texture number - 1).
  uint8_t looks[4] = {};
  int8_t race = 0;                 // race-and-sex code 0-9
  int32_t attributes[4] = {};      // the four ability values
  int32_t gold = 0;
  int8_t level = 1;                // character level
  // The equipped item per equipment slot (4: body armour), or null.
  item::description* equipment[16] = {};
  char recallLevel[32] = {};       // level of the recall point; "None": no recall point
  int16_t zoneChangeCooldown = 0;  // frames before this player may change level again (network play)
  int32_t inventoryCount[3] = {};  // items in each inventory list (one list per item kind)
  float carriedWeight = 0.0f;
  float maxWeight = 1000.0f;       // the carried-weight limit
  float energy = 0.0f;             // the energy a warrior's kills restore
  float maxEnergy = 100.0f;
};
extern playerStruct player[4];
extern int32_t nmPlayers;
extern int8_t playerRecalled;  // a recall left a hub for the stored recall point
extern int8_t recallEnter;     // the players arrive by recall
extern int32_t recallOn;       // frames of the running recall spell, 0: none
extern int32_t shopActiveFrame;  // the frame the shop last opened
// The inventory replicates quest items over the network while set.
extern uint8_t netReplicateQuestItems;
// The appearance bytes of playerStruct::looks.
enum : int { kLookHairStyle, kLookHairColor, kLookBeardStyle, kLookBodyVariant };
extern Point3 recallPos[4];    // the recall positions handed to the level change

// A player's object in a level, built in a block of the pools.
class Player {
 public:
  Player(Point3 pos, short yaw, int player, int);
  // Non-zero while the player's armour cache is still filling.
  int preCacheArmor();
  // Sparks, particles and the block sound of a deflected hit.
  void playerBlockSparks(int);
  // Damage and the per-frame damage handling (recorded).
  void msg_hurt(float damage, class GameObject* attacker, int flags);
  void playerDamageHandler();
  // The creature operations a player answers on its own (gamecore/objects):
  // its chunks and stuns do nothing, its model is its current one and its
  // rank in a skill is its record's.
  void setActiveChunks();
  void stun(int frames);
  struct _modelHeader* getModel();
  int getSkillRank(int skill);

  int index;
  Point3 position;
  short yaw;
  uint32_t status = 0;  // 0x400000 busy
  uint32_t flags = 0;   // object flags; 0x8 never a target
  class GameObject* vehicle = nullptr;  // the vehicle ridden, null on foot
  struct _modelHeader* model = nullptr;  // the current body model
};
// The player on whose behalf a script runs, or -1.
extern int32_t activePlayer;

// Per player: the button masks of the player controls.
extern int32_t attackButton[4];
extern int32_t spellButton1[4];
extern int32_t spellButton2[4];
extern int32_t actionButton[4];
extern int32_t blockButton[4];
extern int32_t healthPotionButton[4];
extern int32_t energyPotionButton[4];
extern int32_t automapButton[4];
extern int32_t weaponToggleButton[4];

// A fresh record: health 100, the type and the appearance given (recorded).
void playerInit(int player, int type, char* name, signed char hairStyle, signed char hairColor, signed char beardStyle,
                signed char bodyVariant, char* abilities);
void playerPlaySound(int player, int clip);
// The players' armour model caches: freeing is recorded, the set-up of each
// player's cache is recorded with the player and model index, and whether the
// caches cover the players' races answers standinArmorCacheRaces (true).
void playerDeallocateArmorCaches();
void playerInitArmorCache();
void playerAllocateArmorCache(int player, int model);
bool playerCheckArmorCacheRaces();
extern bool standinArmorCacheRaces;
// A new game's set-up of the players, the inventory's reset and the end of
// the players' spell effects at a level change (recorded).
void playerGlobalInit();
void inventoryReset();
void playerClearSpellEffect();
void inventoryInit();
void inventoryInitNet();
void shopInitNet();
void invMsgCallback(unsigned char* data, int length);
void shopMsgCallback(unsigned char* data, int length);
void shopStart(int player, int restock, int tier);
void removeAllQuestsFromLog();

// The player's rank in a skill or a feat; 0 when absent.
int playerGetSkillRank(int player, int skill);
int playerGetFeatRank(int player, long long feat);

namespace item {
// The item pictures' cache (recorded at start).
void picInit();
void picProcess();
}  // namespace item
// Experience for a player (recorded with the player and amount).
void givePlayerExperience(int player, int amount);

// Adds a copy of the item to the player's inventory (recorded as
// "addItemToInventory <player>"; the stand-in counts it in its list).
int addItemToInventory(int player, item::description* d, int);
void playerRecomputeWeight(int player);  // recorded
class GameObject;
// The player's object in a level (what sounds of the player play on); null
// in the stand-in.
GameObject* playerGameObject(int player);
// The player number of a player's object; the stand-in answers
// standinPlayerIndex.
int playerIndexOf(GameObject* playerObject);
extern int standinPlayerIndex;

class GameObject;
// The walking velocity (x, y, units per second) that the player's movement
// stored this frame for a player's object (its moveDelta); the stand-in
// answers standinPlayerMoveDelta for every player.
Point2 playerMoveDelta(GameObject* playerObject);
extern Point2 standinPlayerMoveDelta;

struct _modelHeader;
struct AnimationState;
// The running state of an item's weapon effects (glow, flame, ice, lightning).
struct fxWeaponState {
  int32_t words[8] = {};
};
// Draws the weapon effects of an item; a flying missile passes (0.0, 0, 0,
// 1.0) on its first draw and (1.0, 0, 1, 1.0) afterwards.
void fxRunWeapon(item::description* item, _modelHeader* model, fxWeaponState* state, Point3 pos, short yaw,
                 _modelHeader*, AnimationState*, float phase, int, int running, float strength, Matrix34* matrix);
// A player's marker colour with the given alpha (0-127) in its top byte.
uint32_t playerGetMarkerColor(int n, int alpha);

// The recall spell's step and the recall hot-key check (recorded).
void playerRecallSpell();
void playerCheckRecallHotKey();
// The inventory's and the shop's kicks (recorded).
void invShutDown(int player);
void shopKick();
// Non-zero while a local player is busy in a menu (the stand-in answers
// standinPlayerBusy, 0).
int playerLocalPlayerBusy();
extern int standinPlayerBusy;
