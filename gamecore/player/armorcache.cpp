/*
 * Holds armour and weapon models in one buffer per player and kind of piece, filled from archives
 * on disc by a single load shared by all players. playerInitArmorCache reads the indexes,
 * playerAllocateArmorCache sizes the buffers from them, and cacheEquipment then hands out a piece
 * or null pointers. Calls that miss also drive the load: one claims the buffer, a later one starts
 * the read after four draw frames, another finishes it. playerDeallocateArmorCaches drops buffers
 * and indexes alike, so both set-up steps must run again after it.
 */
#include "gamecore/player/armorcache.h"

#include <cstdio>
#include <cstring>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerdraw.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/ui/hud.h"
#include "platform/log.h"

ArmorCache armorCache[4][kArmorCacheKinds];
const char* const armorCacheTag[kArmorCacheKinds] = {"armor(body)",   "armor(boots)",    "armor(gloves)",
                                                     "armor(helmet)", "armor(leggings)", "armor(quiver)",
                                                     "armor(lefthand)", "armor(righthand)", "armor(righthand2)",
                                                     "armor(shield)"};
// Indexed by equipment slot, giving the row of armorCacheTag: slot 4 is kind 0 (body), slot 10
// kind 1 (boots). -1 marks a slot without a cache and must be tested before it is used as an
// index.
const int8_t equipmentSlot2Cache[18] = {7, 8, 6, 9, 0, -1, -1, -1, -1, 2, 1, 3, 4, 5, -1, -1, -1, -1};

// The buffer being loaded, null when the loader is free. It is set when a piece is claimed, before
// any reading; the buffer's own loading flag tells whether the read has started.
ArmorCache* cacheLoadCache = nullptr;
char cacheLoadName[kArmorNameChars] = {};
int32_t cacheLoadDelayTime = 0;
uint8_t cacheCdDone = 0;
CacheIndex eqLumpHeader{nullptr, nullptr, 0, kEqEntryBytes};
CacheIndex wLumpHeader{nullptr, nullptr, 0, kEqEntryBytes};
int32_t nmEqGroups = 0;
int32_t nmWGroups = 0;

namespace {

// Which armour archive the caches read.
uint8_t cacheWasValid = 0;
bool smallArchive = false;

int16_t rd16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
uint32_t rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// The count is unsigned: without the cast, 0x8000 sectors and more would turn negative.
uint32_t sectorsOf(const uint8_t* e) { return static_cast<uint16_t>(rd16(e + 2)); }
uint32_t firstOf(const uint8_t* e) { return rd32(e + 4); }

bool smallCharacters() { return nmPlayers >= 2 || coreForceSmallCharacters; }

const CacheIndex& indexOf(int weapons) { return weapons ? wLumpHeader : eqLumpHeader; }

// The pair's read: where the model starts and how many bytes, or false when
// the index does not hold a sound pair there.
bool pairSpan(const uint8_t* texture, int weapons, uint32_t* modelOffset, uint64_t* bytes) {
  // A texture and its model are neighbouring index entries. A texture of 10 sectors at 100 and a
  // model of 6 at 110 give a model offset of 10 sectors and a read of 16. A model starting at 105
  // would overlap the texture and is refused.
  const uint8_t* model = cacheIndexNext(indexOf(weapons), texture);
  if (!model || firstOf(model) < firstOf(texture) || sectorsOf(texture) == 0 || sectorsOf(model) == 0) return false;
  const uint64_t modelAt = uint64_t{firstOf(model) - firstOf(texture)} * kCdSectorBytes;
  if (modelAt < uint64_t{sectorsOf(texture)} * kCdSectorBytes) return false;
  *modelOffset = static_cast<uint32_t>(modelAt);
  *bytes = modelAt + uint64_t{sectorsOf(model)} * kCdSectorBytes;
  return true;
}

const char* archiveOf(const ArmorCache* c) {
  if (c->weapons) return "wcache.dat";
  return c->small ? "eqcache2.dat" : "eqcache.dat";
}

void startRead(ArmorCache* c) {
  const uint8_t* e = eqFind(cacheLoadName, c->weapons);
  uint32_t modelOffset = 0;
  uint64_t bytes = 0;
  if (!e || !pairSpan(e, c->weapons, &modelOffset, &bytes) || bytes > c->bufferSize) {
    // Gone or too large for its buffer: looked up again only after a wait.
    hostPrintf("equipment %s not read: %s\n", cacheLoadName, e ? "larger than its cache" : "not in the archive");
    c->retry = kArmorRetryCalls;
    cacheLoadCache = nullptr;
    return;
  }
  // The old texture is released while its data is still in the buffer, before the read overwrites
  // it. cacheWasValid has to remember this because valid was cleared at the claim.
  if (cacheWasValid) textureFreeTexture(reinterpret_cast<_texture*>(c->buffer));
  c->loading = 1;
  c->modelOffset = static_cast<int32_t>(modelOffset);
  // Cleared before the read begins; a 1 left from the previous read would make the next call
  // finish this one too early.
  cacheCdDone = 0;
  cdLoadAsync(archiveOf(c), c->buffer, &cacheCdDone, static_cast<int>(bytes),
              static_cast<int>(uint64_t{firstOf(e)} * kCdSectorBytes));
}

void finishRead(ArmorCache* c) {
  const uint8_t* e = eqFind(cacheLoadName, c->weapons);
  uint32_t modelOffset = 0;
  uint64_t bytes = 0;
  // The loader is freed first, so every way out of here leaves it open to the next piece.
  cacheLoadCache = nullptr;
  c->loading = 0;
  if (!e || !pairSpan(e, c->weapons, &modelOffset, &bytes)) return;
  _texture* t = reinterpret_cast<_texture*>(c->buffer);
  // The buffer stays invalid when the texture is refused, and the wait keeps the same read from
  // being started again at once.
  if (!textureInitTexture(t, modelOffset)) {
    c->retry = kArmorRetryCalls;
    return;
  }
  modelInitModel(c->buffer + modelOffset, static_cast<int>(bytes - modelOffset), cacheLoadName);
  std::snprintf(c->name, sizeof c->name, "%s", cacheLoadName);
  // Set last, once texture, model and name are all in place, because cacheEquipment hands out the
  // buffer on valid and name alone.
  c->valid = 1;
}

}  // namespace

void playerInitArmorCache() {
  // The index is chosen here, but archiveOf goes by the small flag that playerAllocateArmorCache
  // stores. Both must see the same player count, or offsets from one archive would be used on the
  // other.
  smallArchive = smallCharacters();
  cacheIndexLoad(&eqLumpHeader, smallArchive ? "eqcache2.hdr" : "eqcache.hdr", kEqEntryBytes, "eqCache header");
  cacheIndexLoad(&wLumpHeader, "wcache.hdr", kEqEntryBytes, "wCache header");
  nmEqGroups = eqLumpHeader.groupCount;
  nmWGroups = wLumpHeader.groupCount;
  // Kinds 5 to 9 come from the weapon archive. Emptying a cache replaces the whole record, so this
  // has to be set again each time.
  for (auto& row : armorCache)
    for (int k = 5; k <= 9; ++k) row[k].weapons = 1;
}

int playerCheckArmorCacheRaces() {
  const int players = nmPlayers < 0 ? 0 : nmPlayers > 4 ? 4 : nmPlayers;
  for (int p = 0; p < players; ++p) {
    // Kind 0 can speak for the whole row, since allocation stores the same look and size in all
    // ten. The look is kept plus one, so 0 matches no look.
    const ArmorCache& body = armorCache[p][0];
    if (body.lookPlus1 != player[p].characterType + 1) return 0;
    if (body.small != (smallCharacters() ? 1 : 0)) return 0;
  }
  return 1;
}

void playerAllocateArmorCache(int p, int look) {
  if (p < 0 || p >= 4) return;
  if (look < 0 || look > 9) look = 0;
  uint32_t size[kArmorCacheKinds] = {};
  const bool osrani = look == 6 || look == 7;
  for (int r = 0; r < item::kAllRows; ++r) {
    const item::itemTableEntry& row = item::itemRows[r];
    if (!row.name || !row.model || row.slot < 0 || row.slot >= 18) continue;
    const int k = equipmentSlot2Cache[static_cast<int>(row.slot)];
    if (k < 0) continue;
    char name[kArmorNameChars];
    if (k <= 5) {
      const bool cloth = std::strstr(row.model, "cloth") != nullptr;
      // Looks 6 and 7 take only the models with "cloth" in their name, the others only those
      // without. Rows for the other group do not count towards the buffer size.
      if (cloth != osrani) continue;
      std::snprintf(name, sizeof name, "%s_%s", racePrefix[look], row.model);
    } else {
      std::snprintf(name, sizeof name, "%s", row.model);
    }
    // The number at the end is cut off to get the group: a model ending in plate12 is looked up as
    // plate. The buffer then fits the largest pair of the group, whichever number is worn.
    size_t end = std::strlen(name);
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    name[end] = 0;
    // Kind 5 is in both camps: its name carries the race prefix, yet it is looked up among the
    // weapons.
    const CacheIndex& index = indexOf(k >= 5);
    for (int32_t g = 0; g < index.groupCount; ++g) {
      const CacheGroup& group = index.groups[g];
      if (std::strcmp(group.name, name) != 0) continue;
      for (int32_t e = 0; e + 1 < group.count; e += 2) {
        const uint8_t* a = group.entries + static_cast<size_t>(e) * kEqEntryBytes;
        // The sum takes the model to follow its texture directly. pairSpan also counts a gap
        // between them, so such a pair can come out larger than the buffer and is then not read.
        const uint32_t bytes = (sectorsOf(a) + sectorsOf(a + kEqEntryBytes)) * kCdSectorBytes;
        // No piece comes near this; an index claiming more is not believed
        // (the pair then never fits and is never read).
        if (bytes > kArmorMaxPairBytes) {
          hostPrintf("equipment %s%d: a pair of %u bytes is not cached\n", group.name, rd16(a), bytes);
          continue;
        }
        if (bytes > size[k]) size[k] = bytes;
      }
      break;
    }
  }
  // Kind 8 gets at least the room of kind 7, so a piece that fits the one also fits the other.
  if (size[7] > size[8]) size[8] = size[7];
  for (int k = 0; k < kArmorCacheKinds; ++k) {
    ArmorCache& c = armorCache[p][k];
    // A kind with no matching piece gets no buffer and a size of 0, and the size test then turns
    // every read for it away.
    c.buffer = size[k] ? static_cast<uint8_t*>(memAlloc(static_cast<int>(size[k]), armorCacheTag[k])) : nullptr;
    c.bufferSize = size[k];
    c.lookPlus1 = static_cast<uint8_t>(look + 1);
    c.small = smallCharacters() ? 1 : 0;
  }
}

void playerDeallocateArmorCaches() {
  // The buffer a read is filling is not freed under it.
  if (cacheLoadCache && cacheLoadCache->loading && !cacheCdDone) cdWait();
  cacheLoadCache = nullptr;
  for (auto& row : armorCache) {
    for (ArmorCache& c : row) {
      // Texture first, then the buffer it lies in. A buffer being filled is not valid, so no
      // texture is released for it.
      if (c.valid) textureFreeTexture(reinterpret_cast<_texture*>(c.buffer));
      if (c.buffer) memFree(c.buffer);
      c = ArmorCache{};
    }
  }
  cacheIndexFree(&eqLumpHeader);
  cacheIndexFree(&wLumpHeader);
  nmEqGroups = nmWGroups = 0;
}

// Drops the pointers without freeing or waiting, so it fits only where the memory has already been
// given up; otherwise the blocks would be lost.
void playerForgetArmorCaches() {
  eqLumpHeader = CacheIndex{nullptr, nullptr, 0, kEqEntryBytes};
  wLumpHeader = CacheIndex{nullptr, nullptr, 0, kEqEntryBytes};
  for (auto& row : armorCache)
    for (ArmorCache& c : row) c = ArmorCache{};
  cacheLoadCache = nullptr;
  nmEqGroups = nmWGroups = 0;
}

const uint8_t* eqFind(const char* name, int weapons) { return cacheIndexFind(indexOf(weapons), name); }

void cacheEquipment(const char* name, ArmorCache* c, _modelHeader** model, _texture** texture) {
  if (c->valid && std::strcmp(c->name, name) == 0) {
    *texture = reinterpret_cast<_texture*>(c->buffer);
    *model = reinterpret_cast<_modelHeader*>(c->buffer + c->modelOffset);
    return;
  }
  *model = nullptr;
  *texture = nullptr;
  if (!cacheLoadCache) {
    // The wait is counted in calls for this buffer made while the loader is free, not in frames.
    // It belongs to the buffer, so another name asked of it waits as well.
    if (c->retry != 0) {
      --c->retry;
      return;
    }
    const uint8_t* e = eqFind(name, c->weapons);
    uint32_t modelOffset = 0;
    uint64_t bytes = 0;
    if (!e || !pairSpan(e, c->weapons, &modelOffset, &bytes) || bytes > c->bufferSize) {
      c->retry = kArmorRetryCalls;
      return;
    }
    cacheWasValid = c->valid ? 1 : 0;
    // From here the old piece is no longer handed out. Its data stays untouched for four draw
    // frames: a claim in frame 100 lets the read start in frame 104.
    cacheLoadDelayTime = drawFrameNm;
    cacheLoadCache = c;
    std::snprintf(cacheLoadName, sizeof cacheLoadName, "%s", name);
    c->loading = 0;
    c->valid = 0;
    return;
  }
  if (drawFrameNm - cacheLoadDelayTime < 4) return;
  ArmorCache* loading = cacheLoadCache;
  // The load moved on here may belong to another piece or player than the one asked for. The
  // caller still gets null, and a later call finds the finished piece by its name.
  if (loading->loading) {
    if (cacheCdDone) finishRead(loading);
  } else if (!cdIsBusy()) {
    startRead(loading);
  }
}

// ---- the player's pieces ---------------------------------------------------------------------

void playerCachedPiece(int p, int k, int look, item::description* d, _modelHeader** model, _texture** texture) {
  char name[item::kPicNameChars];
  item::getPicName(name, look, d);
  const size_t len = std::strlen(name);
  // Cuts a four-character ending, as the index names have none; shorter names stay whole.
  if (len >= 4) name[len - 4] = 0;
  cacheEquipment(name, &armorCache[p][k], model, texture);
}

// Returns 1 while a worn piece is still to come. Asking is also what drives the loads, so it must
// be called repeatedly until it returns 0.
int Player::preCacheArmor() {
  if (playerNumber < 0 || playerNumber >= 4) return 0;
  playerStruct& rec = player[playerNumber];
  const int look = rec.characterType >= 0 && rec.characterType <= 9 ? rec.characterType : 0;
  const item::description* active = rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]);
  const bool bow = active && active->entry() && active->entry()->weaponClass == 4;
  int notReady = 0;
  for (int s = 0; s < 16; ++s) {
    item::description* d = rec.equipped(s);
    const item::itemTableEntry* row = d ? d->entry() : nullptr;
    if (!row) continue;
    // With a weapon of class 4 in the active set the shield is neither loaded nor waited for.
    if (s == item::kSlotShield && bow) continue;
    if (row->slot >= item::kSlotRing && row->slot <= item::kSlotAmmunition) continue;
    if (!interfaceOn && (levelFlags & (1u << 28)) &&
        (row->slot == item::kSlotWeapon || row->slot == item::kSlotBothHands || row->slot == item::kSlotShield))
      continue;
    // These slots have an entry of 0 or more in equipmentSlot2Cache, so the lookup below never
    // uses -1. The rest, and a shield without a model of its own, are judged by their proxy mesh.
    const bool cached = s == 3 || s == 4 || (s >= 9 && s <= 13);
    if (cached && !(s == item::kSlotShield && !row->model)) {
      if (!gamePlayersPresent || !row->model) {
        notReady = 1;
        continue;
      }
      _modelHeader* m = nullptr;
      _texture* t = nullptr;
      ArmorCache& c = armorCache[playerNumber][equipmentSlot2Cache[s]];
      playerCachedPiece(playerNumber, equipmentSlot2Cache[s], look, d, &m, &t);
      // A pair the archive lacks (or that cannot fit) is in its wait: no
      // amount of waiting brings it, so it holds no loading screen up.
      if ((!m || !t) && (cacheLoadCache == &c || (c.retry == 0 && cacheLoadCache))) notReady = 1;
      continue;
    }
    const item::proxyMesh& proxy = item::globalItem[item::getProxyMeshId(d)];
    if (!proxy.resolvedModel || !proxy.resolvedTexture) notReady = 1;
  }
  return notReady;
}
