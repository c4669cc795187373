// The players' equipment model caches: per player one buffer per visible
// piece (ten kinds), sized at level load for the largest model and texture
// pair the player's look can wear, into which the current pair is read from
// "eqcache.dat" (armour, full-size characters), "eqcache2.dat" (armour, the
// small characters of a shared screen) or "wcache.dat" (weapons, shields and
// quivers). One pair is read at a time for the whole game, at least four
// frames after its request; until it is in, the piece is not drawn.
//
// In an equipment index a pair is two entries of one group: the texture's,
// carrying the picture number, then the model's; the model's data follows
// the texture's on the disc.
#pragma once

#include <cstdint>

#include "gamecore/player/itempic.h"

struct _modelHeader;

constexpr int kArmorCacheKinds = 10;
constexpr int kArmorNameChars = 65;
constexpr int kEqEntryBytes = 8;
constexpr int kArmorRetryCalls = 500;
constexpr uint32_t kArmorMaxPairBytes = 1u << 20;

struct ArmorCache {
  uint8_t* buffer = nullptr;
  uint32_t bufferSize = 0;
  uint8_t loading = 0;  // its read has been started
  int16_t valid = 0;
  char name[kArmorNameChars] = {};
  int32_t modelOffset = 0;
  int32_t retry = 0;     // calls left before a missing name is looked up again
  uint8_t weapons = 0;   // reads "wcache"
  uint8_t lookPlus1 = 0; // the look the buffer was sized for, + 1
  uint8_t small = 0;     // sized for the small characters
};

// Every player's caches, by player and kind (the texture module owns the name
// "cache" for its video-memory ring).
extern ArmorCache armorCache[4][kArmorCacheKinds];
extern const char* const armorCacheTag[kArmorCacheKinds];
// Cache kind of equipment slots 0-17, -1 for slots never drawn.
extern const int8_t equipmentSlot2Cache[18];

extern ArmorCache* cacheLoadCache;
extern char cacheLoadName[kArmorNameChars];
extern int32_t cacheLoadDelayTime;
extern uint8_t cacheCdDone;
extern CacheIndex eqLumpHeader;
extern CacheIndex wLumpHeader;
extern int32_t nmEqGroups;
extern int32_t nmWGroups;

void playerInitArmorCache();
// 1 when the caches fit the players in the game, else 0 (a level load then
// rebuilds them).
int playerCheckArmorCacheRaces();
void playerAllocateArmorCache(int player, int look);
void playerDeallocateArmorCaches();
// Forgets the caches and the archives' indexes without freeing them: the heap
// they lay in is gone (an engine started again in one process).
void playerForgetArmorCaches();
const uint8_t* eqFind(const char* name, int weapons);
void cacheEquipment(const char* name, ArmorCache* cache, _modelHeader** model, _texture** texture);
