/*
 * Holds the whole saved game as one byte image with fixed offsets, fills it from the running game
 * and puts the game back from it. updateRamSlot writes the header, world state, players and script
 * variables, then has the level saved too; loadRamSlot reads them back and requests the saved
 * level by name. A player is written through tempPlayerStruct, where item references become list
 * numbers, and those turn into references again once the bytes are back in player. The check value
 * and MC_CheckImage work on the same layout without changing it.
 */
#include "gamecore/save/ramslot.h"

#include <cstdio>
#include <cstring>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxweapon.h"
#include "gamecore/save/acts.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/megatile.h"
#include "platform/log.h"
#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/playersel.h"

// While nonzero, MC_ResetRamSlot leaves the image alone; updateRamSlot does not look at it.
uint8_t MC_ProtectRamSlot = 0;
uint8_t keepPlayerPositions = 0;
uint32_t curPlaySeconds = 0;

namespace {

uint8_t ramSlot[kMcRamSlotBytes];
// Scratch players in stored form. convertPointersToIndicies overwrites them and
// MC_GetTempPlayerStorage hands them out, so their contents last only until the next conversion of
// the same number.
playerStruct tempPlayerStruct[4];
char loadName[32];

static_assert(sizeof levelSeeds == 4096, "the seed table is copied whole");

bool validIndex(int i) { return i >= 0 && i < 4; }

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// Moves the bits unchanged through an integer, because the float fields of a record sit at offsets
// such as 2 and 6, where a float pointer could be misaligned.
void putFloat(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(p, v);
}
float getFloat(const uint8_t* p) {
  uint32_t v = get32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// A name into a fixed field, always ended inside it.
void putName(uint8_t* field, int size, const char* name) {
  // Clearing the whole field first leaves nothing of an older, longer name and supplies the end: a
  // field of 20 takes at most 19 characters. A null name gives an empty field.
  std::memset(field, 0, static_cast<size_t>(size));
  if (name) std::memcpy(field, name, strnlen(name, static_cast<size_t>(size - 1)));
}

uint8_t* record(int i) { return ramSlot + kRsPlayers + i * kRsPlayerStride; }

void putPlacement(uint8_t* rec, int16_t yaw, Point3 pos) {
  put16(rec, static_cast<uint16_t>(yaw));
  putFloat(rec + 2, pos.x);
  putFloat(rec + 6, pos.y);
  putFloat(rec + 10, pos.z);
}

// A player without an object stands where the valid local player's object
// is, or else the lowest-numbered player's that has one.
const Player* placementSource(int i) {
  if (const Player* own = playerGetObject(i)) return own;
  if (const Player* local = playerGetObject(validLocalPlayer)) return local;
  for (int p = 0; p < 4; ++p)
    if (const Player* other = playerGetObject(p)) return other;
  return nullptr;
}

// slot and from differ only in a save of the local player alone, where player 2, say, goes into
// record 0. The conversion works on the scratch copy, so the live player keeps his references.
// Without any player object the placement is all zero.
void writePlayer(int slot, int from) {
  uint8_t* rec = record(slot);
  const Player* o = placementSource(from);
  putPlacement(rec, o ? o->yaw : 0, o ? o->pos : Point3{0, 0, 0});
  convertPointersToIndicies(from);
  std::memcpy(rec + kRsRecordStruct, &tempPlayerStruct[from], sizeof(playerStruct));
}

// Numbers the 19 item references of a player in one row: 0 to 15 are the equipment, 16 and 17 the
// weapon set, 18 the off hand. k is not checked.
uint32_t* refSlot(playerStruct& p, int k) {
  if (k < 16) return &p.equipment[k];
  if (k < 18) return &p.weaponSet[k - 16];
  return &p.offHandWeapon;
}
constexpr int kEquipmentSlots = 19;

}  // namespace

// ---- the image ------------------------------------------------------------------------------

void MC_ResetRamSlot() {
  if (MC_ProtectRamSlot) return;
  std::memset(ramSlot, 0, sizeof ramSlot);
}

uint8_t* MC_GetRamSlot(int* size) {
  if (size) *size = kMcRamSlotBytes;
  return ramSlot;
}

uint8_t* MC_GetRamPlayerPtr(int i) { return validIndex(i) ? record(i) + kRsRecordStruct : nullptr; }

void MC_SetRamNmPlayers(int n) {
  put16(ramSlot + kRsPlayerCount, static_cast<uint16_t>(n));
  put32(ramSlot + kRsPlayerCount32, static_cast<uint32_t>(n));
}

uint8_t* MC_GetTempPlayerStorage(int i) {
  return validIndex(i) ? reinterpret_cast<uint8_t*>(&tempPlayerStruct[i]) : nullptr;
}

char* MC_GetLoadName() { return loadName; }

void MC_ByteCopy(void* dst, void* src, int n) {
  auto* d = static_cast<volatile uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  for (int i = 0; i < n; ++i) d[i] = s[i];
}

// ---- players ---------------------------------------------------------------------------------

void convertPointersToIndicies(int i) {
  if (!validIndex(i)) return;
  playerStruct& t = tempPlayerStruct[i];
  playerToStored(player[i], &t);
  // Only a used entry of its list is saved; a slot that names one past the
  // list's count matches nothing.
  for (int k = 0; k < kEquipmentSlots; ++k) {
    uint32_t* r = refSlot(t, k);
    const int32_t v = static_cast<int32_t>(*r);
    // For example 2005 is entry 5 of list 2 and stays only if that list holds at least 6 items;
    // otherwise the slot becomes -1, which stands for no item.
    if (v >= 0 && v % 1000 >= player[i].inventory[v / 1000].count) *r = static_cast<uint32_t>(-1);
  }
}

// Works in place on player[i] and expects numbers in the item slots, so it belongs directly after
// the stored bytes are copied in.
void convertIndiciesToPointers(int i) {
  if (!validIndex(i)) return;
  playerStruct& p = player[i];
  for (item::list& l : p.inventory) {
    // A count out of range empties the list here, before the slots below are checked against it.
    if (l.count < 0 || l.count > 64) l.count = 0;
    for (item::description& d : l.entries) item::unpack(&d);
  }
  for (int k = 0; k < kEquipmentSlots; ++k) {
    uint32_t* r = refSlot(p, k);
    const int32_t v = static_cast<int32_t>(*r);
    uint32_t ref = 0;
    // 1003 becomes the reference to entry 3 of list 1. The list number is tested before it indexes
    // inventory, and whatever fails leaves 0, the empty reference.
    if (v >= 0 && v / 1000 <= 2 && v % 1000 < p.inventory[v / 1000].count) ref = playerItemRef(v / 1000, v % 1000);
    *r = ref;
  }
  p.playerObjectWord = 0;
  // Bolt and trail handles from another console or session may match live
  // ones here: the weapon effects start afresh.
  for (uint8_t* state : p.weaponEffect) fxWeaponStateTakeIn(reinterpret_cast<fxWeaponState*>(state));
}

void MC_ConvertTempPlayerToReal(int i) {
  if (!validIndex(i)) return;
  std::memcpy(static_cast<void*>(&player[i]), &tempPlayerStruct[i], sizeof(playerStruct));
  convertIndiciesToPointers(i);
}

void playerInitFromEntry(int n, const playerEntry& e, int hairStyle) {
  char name[32];
  std::memcpy(name, e.name, sizeof name);
  name[31] = 0;
  char abilities[4];
  std::memcpy(abilities, e.abilities, sizeof abilities);
  // Entry bytes 35 and 36 land crossed, on record bytes 35 and 34.
  playerInit(n, e.type, name, static_cast<signed char>(hairStyle), e.hairColour, e.beard, e.skin, abilities);
}

// entries is an array and player i takes element i of it. The live player is rebuilt on the way,
// and the stored form is then left in temporary storage i.
void MC_BuildPackedPlayer(playerEntry* entries, int i) {
  if (!validIndex(i) || !entries) return;
  playerInitFromEntry(i, entries[i], entries[i].hair);
  convertPointersToIndicies(i);
}

// Copies placement, recall point and quests from record 0 to the other three, whatever the player
// count, and leaves their other data alone. The flag it sets makes the next loadRamSlot sync the
// quest items once and clear it.
int MC_ReplicateFirstPlayersImportantThings() {
  const uint8_t* first = record(0);
  for (int i = 1; i < 4; ++i) {
    uint8_t* to = record(i);
    std::memcpy(to, first, kRsRecordStruct);
    const size_t recall = kRsRecordStruct + offsetof(playerStruct, recallLevel);
    std::memcpy(to + recall, first + recall, sizeof(playerStruct::recallLevel));
    const size_t where = kRsRecordStruct + offsetof(playerStruct, recallPosition);
    std::memcpy(to + where, first + where, sizeof(Point3));
    const size_t quests = kRsRecordStruct + offsetof(playerStruct, quests);
    std::memcpy(to + quests, first + quests, sizeof(playerStruct::quests) + sizeof(int32_t));
  }
  static_assert(sizeof(playerStruct::quests) + sizeof(int32_t) == 4100, "the quest block is 4,100 bytes");
  gameNetReplicateQuestItems = 1;
  return 1;
}

// ---- writing and restoring -----------------------------------------------------------------------

void updateRamSlot(int who, int localOnly) {
  char full[160];
  if (gameOver)
    std::snprintf(full, sizeof full, "gameComplete");
  else
    gameGetFullLevelName(full);
  // A level that belongs to no act returns before the first write, so the image keeps its previous
  // save whole.
  if (MC_NameToAct(full) < 0) return;

  putName(ramSlot + kRsBaseName, 20, gameOver ? "gameComplete" : levelName.current);
  putName(ramSlot + kRsSubName, 80, levelName.sub);
  put32(ramSlot + kRsPlaySeconds, curPlaySeconds);
  put16(ramSlot + kRsRecordSize, kMcPlayerRecordBytes);
  const int count = localOnly ? 1 : nmPlayers;
  put16(ramSlot + kRsPlayerCount, static_cast<uint16_t>(count));
  ramSlot[kRsDifficulty] = static_cast<uint8_t>(static_cast<int8_t>(gameDifficulty));
  ramSlot[kRsWho] = static_cast<uint8_t>(who);

  if (gameCam) gameCam->Save(reinterpret_cast<char*>(ramSlot + kRsCamera));
  jumpGateSave(reinterpret_cast<char*>(ramSlot + kRsJumpGates));
  std::memcpy(ramSlot + kRsLevelSeeds, levelSeeds, sizeof levelSeeds);
  put32(ramSlot + kRsAutoMapMode, static_cast<uint32_t>(gameAutoMapMode));
  put32(ramSlot + kRsPlayerCount32, static_cast<uint32_t>(count));

  if (localOnly) {
    const int local = validLocalPlayer >= 0 && validLocalPlayer < 4 ? validLocalPlayer : 0;
    writePlayer(0, local);
  } else {
    for (int i = 0; i < 4 && i < nmPlayers; ++i) writePlayer(i, i);
  }

  int n = 0;
  for (;; ++n) {
    int value = 0;
    const char* name = scriptGameStateEntry(n, &value);
    if (!name) break;
    if (n == kRsGameStateMax) {
      hostPrintf("updateRamSlot: more than %d game-state variables; \"%s\" and later ones are not saved\n",
                 kRsGameStateMax, name);
      break;
    }
    uint8_t* e = ramSlot + kRsGameState + n * kRsGameStateEntry;
    putName(e, 32, name);
    put32(e + 32, static_cast<uint32_t>(value));
  }
  // The list ends at an empty entry even when an earlier, longer list left one behind.
  if (n < kRsGameStateMax) std::memset(ramSlot + kRsGameState + n * kRsGameStateEntry, 0, kRsGameStateEntry);

  MC_SaveLevelEntities(full);
}

void loadRamSlot() {
  // Copied before anything is restored, so the header fields used at the end are those the image
  // had on entry.
  uint8_t header[kRsHeaderBytes];
  std::memcpy(header, ramSlot, sizeof header);

  if (gameCam) gameCam->Load(reinterpret_cast<char*>(ramSlot + kRsCamera));
  jumpGateLoad(reinterpret_cast<char*>(ramSlot + kRsJumpGates));
  std::memcpy(levelSeeds, ramSlot + kRsLevelSeeds, sizeof levelSeeds);
  gameAutoMapMode = static_cast<int32_t>(get32(ramSlot + kRsAutoMapMode));
  const int32_t count = static_cast<int32_t>(get32(ramSlot + kRsPlayerCount32));
  // Limits the loop and the four-element arrays below: a stored 0 becomes 1 and a 7 becomes 4.
  nmPlayers = count < 1 ? 1 : count > 4 ? 4 : count;

  for (int i = 0; i < nmPlayers; ++i) {
    const uint8_t* rec = record(i);
    playerStartYaw[i] = static_cast<int16_t>(get16(rec));
    playerStartPos[i] = Point3{getFloat(rec + 2), getFloat(rec + 6), getFloat(rec + 10)};
    // The raw bytes still hold list numbers, which the next call turns into references. The object
    // is then dropped, since it belonged to the game before the load.
    std::memcpy(static_cast<void*>(&player[i]), rec + kRsRecordStruct, sizeof(playerStruct));
    convertIndiciesToPointers(i);
    playerSetObject(i, nullptr);
  }

  // Without this, a variable set in the running game but absent from the image would survive the
  // load.
  scriptClearAllGameState();
  for (int n = 0; n < kRsGameStateMax; ++n) {
    const uint8_t* e = ramSlot + kRsGameState + n * kRsGameStateEntry;
    if (e[0] == 0) break;
    char name[32];
    std::memcpy(name, e, sizeof name);
    name[31] = 0;
    scriptSetGameState(name, static_cast<int32_t>(get32(e + 32)));
  }

  gameDifficulty = static_cast<int8_t>(header[kRsDifficulty]);
  curPlaySeconds = get32(header + kRsPlaySeconds);
  keepPlayerPositions = 1;

  char base[20], sub[80];
  std::memcpy(base, header + kRsBaseName, sizeof base);
  base[19] = 0;
  std::memcpy(sub, header + kRsSubName, sizeof sub);
  sub[79] = 0;
  // The precision leaves room for the underscore and the end: in an 80-byte request, a base of 8
  // characters allows 70 of sub. Without a sub name no underscore is added.
  if (sub[0])
    std::snprintf(levelName.request, sizeof levelName.request, "%s_%.*s", base,
                  static_cast<int>(sizeof levelName.request - 2 - std::strlen(base)), sub);
  else
    std::snprintf(levelName.request, sizeof levelName.request, "%s", base);
  levelName.entry = static_cast<int8_t>(253);
  std::snprintf(loadName, sizeof loadName, "%.31s", levelName.request);

  if (gameNetReplicateQuestItems == 1) {
    inventorySyncQuestItems(0);
    gameNetReplicateQuestItems = 0;
  }
  saveCheckPointCount = 99;
}

// Nothing written yet (a level outside the acts, or one started straight
// from the command line): going back means the level's own start, the fallen
// players standing again, rather than an empty request that leaves the faded
// screen dark for good.
static void restartLevelFromItsStart() {
  char full[160];
  gameGetFullLevelName(full);
  for (int i = 0; i < nmPlayers && i < 4; ++i) {
    if (player[i].health <= 0.0f) player[i].health = player[i].maxHealth > 0.0f ? player[i].maxHealth : 1.0f;
    playerSetObject(i, nullptr);
  }
  std::snprintf(levelName.request, sizeof levelName.request, "%.79s", full);
  levelName.entry = static_cast<int8_t>(255);
  std::snprintf(loadName, sizeof loadName, "%.31s", levelName.request);
}

void MC_LoadRamSlot() {
  // The image starts out zeroed and MC_ResetRamSlot zeroes it again, so an empty base name tells
  // that updateRamSlot has written nothing since.
  if (ramSlot[kRsBaseName] == 0)
    restartLevelFromItsStart();
  else
    loadRamSlot();
}

// ---- the check value ---------------------------------------------------------------------------

int16_t packChecksumOfParts(const uint8_t* front, const uint8_t* gameState, int entries, const uint8_t* levelTable,
                            int levels, const uint8_t* records) {
  // The sum wraps after every addition; wrapping once at the end is the same.
  uint32_t sum = 0;
  // Runs from the camera to the end of the first player record, the only record that travels in a
  // packed image.
  const int run1 = kRsPlayers + kRsPlayerStride - kRsCamera;
  // Each byte counts as signed and less its index, which starts at 0: 0xFF at index 3 adds -1 - 3
  // = -4.
  for (int i = 0; i < run1; ++i) sum += static_cast<uint32_t>(static_cast<int8_t>(front[i]) - i);
  for (int i = 0; i < entries * kRsGameStateEntry; ++i)
    sum += static_cast<uint32_t>(static_cast<int8_t>(gameState[i]) - i);
  uint64_t total = 0;
  for (int e = 0; e < levels && e < kRsLevelEntries; ++e) {
    const uint8_t* entry = levelTable + e * kRsLevelEntry;
    if (entry[0] == 0) break;
    // A character counts times its position, so the first adds nothing: "a1" gives 97 * 0 + 49 * 1
    // = 49.
    for (int k = 0; k < kRsLevelNameBytes && entry[k]; ++k)
      sum += static_cast<uint32_t>(static_cast<int8_t>(entry[k]) * k);
    const uint32_t budget = get32(entry + kRsLevelNameBytes);
    // Only the low 16 bits count here: a budget of 70,000 takes off 4,464.
    sum -= budget & 0xFFFF;
    total += budget;
  }
  if (total > static_cast<uint64_t>(kRsLevelRecordBytes)) total = kRsLevelRecordBytes;
  for (uint32_t i = 0; i < total; ++i) sum += static_cast<uint32_t>(static_cast<int8_t>(records[i])) * i;
  return static_cast<int16_t>(static_cast<uint16_t>(sum));
}

// Finds the parts in a full image. The empty entry at the end must be counted, since its zero
// bytes still add their negative indices. The level count is only a limit: the sum stops at the
// first empty name, so it matches the exact count that a packed image gives.
int16_t packChecksumOf(const uint8_t* image) {
  int entries = 0;
  while (entries < kRsGameStateMax && image[kRsGameState + entries * kRsGameStateEntry] != 0) ++entries;
  if (entries < kRsGameStateMax) ++entries;  // the empty entry that ends the list
  return packChecksumOfParts(image + kRsCamera, image + kRsGameState, entries, image + kRsLevelTable, kRsLevelEntries,
                             image + kRsLevelRecords);
}

int16_t getPackChecksum() { return packChecksumOf(ramSlot); }

// ---- the image check ---------------------------------------------------------------------------

const char* imageFaultText(ImageFault f) {
  switch (f) {
    case ImageFault::None: return "sound";
    case ImageFault::Size: return "not 731,592 bytes";
    case ImageFault::PlayerCount: return "a player count outside 1-4, or two counts that differ";
    case ImageFault::RecordSize: return "a player record size other than 23,984";
    case ImageFault::NameEnd: return "a name without its end";
    case ImageFault::GameStateCount: return "more than 312 game-state variables";
    case ImageFault::GameStateName: return "a game-state name without its end";
    case ImageFault::LevelName: return "a level-table name without its end";
    case ImageFault::LevelBudget: return "a level budget that is not its act's";
    case ImageFault::LevelTotal: return "level budgets above 618,800 bytes";
    case ImageFault::RecordBounds: return "a level record whose blocks pass its budget or the load buffer";
    case ImageFault::ItemRow: return "an item outside the item table";
    case ImageFault::ListCount: return "an inventory count outside 0-64";
    case ImageFault::Equipment: return "an equipment value that names no item";
    case ImageFault::Race: return "a race outside 0-9";
  }
  return "unknown";
}

// Layout as read here: length n at 0, its block from 8, length m at 8 + n, and 16 bytes of
// overhead in all besides the two blocks and the automap data. With n = 100 and m = 50 the budget
// must be at least 166 + kAutoMapSaveBytes.
bool levelRecordFits(const uint8_t* rec, uint32_t budget) {
  if (budget < 16u + kAutoMapSaveBytes) return false;
  const uint32_t n = get32(rec);
  // Comes before the next sum, which would wrap for a huge n: 0xFFFFFFFF + 12 is 11 in 32 bits.
  if (n > budget) return false;
  if (8u + n + 4u > budget) return false;
  const uint32_t m = get32(rec + 8 + n);
  const uint64_t used = static_cast<uint64_t>(n) + m;
  return used + kAutoMapSaveBytes + 16 <= budget && used <= static_cast<uint64_t>(kLevelLoadBuffer);
}

// Returns the first fault found and changes nothing. The size test comes first because every later
// read uses a fixed offset or one bounded by the tests before it. The check value is not compared
// here.
ImageFault MC_CheckImage(const uint8_t* image, size_t size) {
  if (!image || size != static_cast<size_t>(kMcRamSlotBytes)) return ImageFault::Size;
  const int count16 = get16(image + kRsPlayerCount);
  const int32_t count32 = static_cast<int32_t>(get32(image + kRsPlayerCount32));
  if (count16 < 1 || count16 > 4 || count32 != count16) return ImageFault::PlayerCount;
  if (get16(image + kRsRecordSize) != kMcPlayerRecordBytes) return ImageFault::RecordSize;
  if (!std::memchr(image + kRsBaseName, 0, 20) || !std::memchr(image + kRsSubName, 0, 80)) return ImageFault::NameEnd;

  int entries = 0;
  while (entries < kRsGameStateMax && image[kRsGameState + entries * kRsGameStateEntry] != 0) {
    if (!std::memchr(image + kRsGameState + entries * kRsGameStateEntry, 0, 32)) return ImageFault::GameStateName;
    ++entries;
  }
  // A 313th entry would run into the level table.
  if (entries == kRsGameStateMax && image[kRsGameState + entries * kRsGameStateEntry] != 0)
    return ImageFault::GameStateCount;

  uint64_t offset = 0;
  for (int e = 0; e < kRsLevelEntries; ++e) {
    const uint8_t* entry = image + kRsLevelTable + e * kRsLevelEntry;
    if (entry[0] == 0) break;
    if (!std::memchr(entry, 0, kRsLevelNameBytes)) return ImageFault::LevelName;
    const uint32_t budget = get32(entry + kRsLevelNameBytes);
    const char* name = reinterpret_cast<const char*>(entry);
    const int expected = MC_BudgetOfName(name);
    const bool complete = std::strcmp(name, "gameComplete") == 0 && budget == kGameCompleteBudget;
    // A negative expected is ruled out first, or -1 would match a budget of 0xFFFFFFFF after the
    // cast. The name gameComplete may also pass with its own budget.
    if (!complete && (expected < 0 || budget != static_cast<uint32_t>(expected))) return ImageFault::LevelBudget;
    if (offset + budget > static_cast<uint64_t>(kRsLevelRecordBytes)) return ImageFault::LevelTotal;
    if (!levelRecordFits(image + kRsLevelRecords + offset, budget)) return ImageFault::RecordBounds;
    offset += budget;
  }

  // Records past the count are not examined, as loadRamSlot does not read them.
  for (int i = 0; i < count16; ++i) {
    const uint8_t* rec = image + kRsPlayers + i * kRsPlayerStride + kRsRecordStruct;
    if (!std::memchr(rec + offsetof(playerStruct, name), 0, 32) ||
        !std::memchr(rec + offsetof(playerStruct, recallLevel), 0, 32))
      return ImageFault::NameEnd;
    const int32_t race = static_cast<int32_t>(get32(rec + offsetof(playerStruct, characterType)));
    if (race < 0 || race > 9) return ImageFault::Race;
    int32_t counts[3];
    for (int l = 0; l < 3; ++l) {
      const uint8_t* list = rec + offsetof(playerStruct, inventory) + l * sizeof(item::list);
      counts[l] = static_cast<int32_t>(get32(list + offsetof(item::list, count)));
      if (counts[l] < 0 || counts[l] > 64) return ImageFault::ListCount;
      // All 64 entries are tested, not just those within the count, because
      // convertIndiciesToPointers unpacks them all.
      for (int k = 0; k < 64; ++k) {
        const int32_t row = static_cast<int32_t>(get32(list + k * sizeof(item::description)));
        // INT32_MIN marks an empty entry. Other rows may be negative down to -kNamedSpan, except
        // -1.
        const bool empty = row == INT32_MIN;
        if (!empty && (row < -item::kNamedSpan || row >= item::kItemRows || row == -1)) return ImageFault::ItemRow;
      }
    }
    const size_t refs[3] = {offsetof(playerStruct, equipment), offsetof(playerStruct, weaponSet),
                            offsetof(playerStruct, offHandWeapon)};
    const int refCount[3] = {16, 2, 1};
    for (int g = 0; g < 3; ++g)
      for (int k = 0; k < refCount[g]; ++k) {
        const int32_t v = static_cast<int32_t>(get32(rec + refs[g] + 4 * k));
        if (v == -1) continue;
        // 2005 passes only when list 2 holds more than 5 items. The list number is tested before
        // it indexes counts.
        if (v < 0 || v / 1000 > 2 || v % 1000 >= counts[v / 1000]) return ImageFault::Equipment;
      }
  }
  return ImageFault::None;
}
