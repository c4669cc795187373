/*
 * Maps level names to acts and keeps the entities, floor data and automap of visited levels as
 * records in the save image. Names are looked up in the fixed act lists first and the disc's
 * entries second, and the entry found sets the record's budget. The image has a table of names and
 * budgets, with the records in the same order, so a record's place is the sum of the budgets
 * before it. The act must be set before a level is saved, because a level outside the current act
 * is skipped unless the game is over. MC_LoadLevelEntities later reads the record back.
 */
#include "gamecore/save/acts.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "gamecore/graphics/floor.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/save/mcasync.h"
#include "gamecore/save/ramslot.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/world.h"
#include "platform/log.h"
#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/hudmsg.h"

namespace {

// MC_SaveCheckPoint treats entry 0 of the current act as its hub, so the first place in a list
// matters. A size becomes a budget through actBudget: 30000 + 5832 + 1000 = 36832, rounded down to
// 287 * 128 = 36736.
const actEntry act1[] = {
    {"varnholt", 30000},   {"mossvale1", 34000},  {"mossvale2", 34000},  {"mossvale3", 34000},
    {"goblin1a_0", 12000}, {"goblin1a_2", 12000}, {"goblin1a_4", 12000}, {"goblin1a_6", 12000},
    {"goblin1_f0", 12000}, {"goblin1_f1", 12000}, {"goblin1_f2", 12000}, {"goblin2_0", 11000},
    {"goblin2_1", 11000},  {"goblin2_2", 11000},  {"goblin2_3", 11000},  {"goblin2_4", 12000},
    {"goblin2_6", 12000},  {"orccave1", 34000},   {"orccave2", 34000},   {"orccave3", 34000},
    {"ruinint1", 24000},   {"ruinint2", 24000}};
const actEntry act2[] = {{"gnomehub", 30000}, {"anthill1", 35000}, {"anthill2", 35000}, {"lava1", 35000},
                         {"lava2", 35000},    {"battle1", 35000},  {"battle3", 35000},  {"gothic1", 35000},
                         {"gothic2", 42000},  {"merivel", 35000}};
// A prefix search for islcaves_bromm stops at islcaves (entry 3), which stands before it. The
// sizes in such a group are equal, so MC_BudgetOfName, which goes by prefix, and MC_NameToSize,
// which compares whole names, agree on the budget.
const actEntry act3[] = {{"beachhub", 25000},         {"island2", 25000},          {"hollumn", 25000},
                         {"islcaves", 25000},         {"islcaves_bromm", 25000},   {"islcaves_hollumn", 25000},
                         {"islcaves_decave1", 25000}, {"islcaves_decave2", 25000}, {"oceanc1", 25000},
                         {"oceanc2", 25000},          {"ocefloor", 25000},         {"des1", 40000},
                         {"des2", 40000},             {"grass", 25000},            {"desert", 25000},
                         {"bronzeht", 25000},         {"frozesea", 20000},         {"cloudt", 20000}};
const actEntry act4[] = {{"elfhub", 45000},          {"elfhubn", 45000},         {"dravhune", 45000},
                         {"dravhune_katone", 45000}, {"dravhune_kattwo", 45000}, {"dravhune_katnn", 45000},
                         {"dravhune_katne", 45000},  {"arena1", 45000},          {"garden", 45000}};
const actEntry act5[] = {
    {"airhub", 35000}, {"hate1", 35000}, {"hate3", 35000}, {"hate4", 35000}, {"gameComplete", 35000}};

bool isPrefix(const char* prefix, const char* name) { return std::strncmp(prefix, name, std::strlen(prefix)) == 0; }

// Levels of a disc's own that join an act after its fixed list (read from the
// engine lump at start-up). They never take a name the fixed lists hold.
struct discActEntry {
  // Zero-filled before the name is copied in, and the name is shorter than the field, so it is
  // terminated.
  char name[kRsLevelNameBytes];
  // Counted from 0, while the disc's text counts acts from 1.
  int act;
  int32_t nominal;
};
constexpr int kDiscActEntries = 32;
constexpr int32_t kDiscActLargestNominal = 200000;
discActEntry discActs[kDiscActEntries];
int discActCount = 0;

// The first entry of an act's fixed list whose name is a prefix of the name.
int fixedEntryInAct(int act, const char* name) {
  for (int i = 0; i < actLevelCount[act]; ++i)
    if (isPrefix(allActs[act][i].name, name)) return i;
  return -1;
}

bool inFixedActs(const char* name) {
  for (int a = 0; a < actCount; ++a)
    if (fixedEntryInAct(a, name) >= 0) return true;
  return false;
}

// The first entry of an act whose name is a prefix of the name; -1 none. A
// disc's entries come after the fixed list and answer only for names no
// fixed list holds.
int entryInAct(int act, const char* name) {
  if (act < 0 || act >= actCount || !name) return -1;
  const int fixed = fixedEntryInAct(act, name);
  // The second test protects a fixed name from a shorter disc name. With a disc level "island" in
  // act 0, a search for "island2" would match it there and MC_NameToAct would answer 0; the test
  // gives -1 instead, and the search goes on to act 2, whose fixed list has island2.
  if (fixed >= 0 || inFixedActs(name)) return fixed;
  // Disc entries are numbered on from the fixed list, counting just those of this act. For act 4
  // with its 5 fixed levels, and disc entries of acts 4, 2 and 4 in that order, the last one is
  // entry 6. discEntry counts the same way, so the two must change together.
  int e = actLevelCount[act];
  for (int k = 0; k < discActCount; ++k) {
    if (discActs[k].act != act) continue;
    if (isPrefix(discActs[k].name, name)) return e;
    ++e;
  }
  return -1;
}

int entriesInAct(int act) {
  int n = actLevelCount[act];
  for (int k = 0; k < discActCount; ++k) n += discActs[k].act == act ? 1 : 0;
  return n;
}

// The name and nominal size of an act's entry e (e below entriesInAct).
const discActEntry* discEntry(int act, int e) {
  int at = actLevelCount[act];
  for (int k = 0; k < discActCount; ++k) {
    if (discActs[k].act != act) continue;
    if (at++ == e) return &discActs[k];
  }
  return nullptr;
}
// For a disc entry the pointer leads into discActs, so its text is valid only until the next
// MC_SetDiscActs.
const char* entryName(int act, int e) {
  return e < actLevelCount[act] ? allActs[act][e].name : discEntry(act, e)->name;
}
int32_t entryNominal(int act, int e) {
  return e < actLevelCount[act] ? allActs[act][e].nominal : discEntry(act, e)->nominal;
}

uint32_t get32(const uint8_t* p) {
  // Each byte is widened before the shift; otherwise it would be promoted to a signed int, and a
  // top byte of 128 or more would not fit after shifting by 24.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint8_t* image() { return MC_GetRamSlot(nullptr); }

// The position of the name among the first 26 entries of a level table, with
// the sum of the earlier budgets; -1 when it is not there.
int findEntry(const uint8_t* table, const char* name, uint32_t* offset, uint32_t* budget) {
  uint32_t sum = 0;
  for (int e = 0; e < kRsLevelEntries; ++e) {
    const uint8_t* entry = table + e * kRsLevelEntry;
    // An empty name ends the table, so used entries have to stay packed at the front.
    if (entry[0] == 0) return -1;
    const uint32_t b = get32(entry + kRsLevelNameBytes);
    // strncmp stops at the width of the name field, so the length test keeps a longer name from
    // matching on its first characters alone.
    if (std::strncmp(reinterpret_cast<const char*>(entry), name, kRsLevelNameBytes) == 0 &&
        std::strlen(name) < static_cast<size_t>(kRsLevelNameBytes)) {
      if (offset) *offset = sum;
      if (budget) *budget = b;
      return e;
    }
    // With varnholt (36736) and mossvale1 (40832) as the first two entries, the third record
    // starts at 77568.
    sum += b;
  }
  return -1;
}

uint8_t loadBuffer[kLevelLoadBuffer];

bool somePlayerAlive() {
  for (int i = 0; i < 4; ++i) {
    const Player* o = playerGetObject(i);
    if (o && !(o->flags & 8) && player[i].health > 0.0f) return true;
  }
  return false;
}

constexpr int kCheckPointMessageFrames = 150;

}  // namespace

const int actLevelCount[actCount] = {22, 10, 18, 9, 5};
const actEntry* const allActs[actCount] = {act1, act2, act3, act4, act5};
// The counts are written by hand here and in actLevelCount, so adding a level to a list means
// changing both.
static_assert(sizeof act1 / sizeof act1[0] == 22 && sizeof act2 / sizeof act2[0] == 10 &&
              sizeof act3 / sizeof act3[0] == 18 && sizeof act4 / sizeof act4[0] == 9 &&
              sizeof act5 / sizeof act5[0] == 5);

int curAct = -1;
int saveCheckPointCount = 0;
int MC_CheckPointAge = 0;

int MC_NameToAct(const char* name) {
  for (int a = 0; a < actCount; ++a)
    if (entryInAct(a, name) >= 0) return a;
  return -1;
}

int MC_SetDiscActs(const char* text, int size) {
  // Cleared before anything is read, so a refused text leaves no disc levels instead of the
  // earlier ones. Good lines gather in a local array and reach discActs only after the whole text
  // has passed.
  discActCount = 0;
  if (!text || size <= 0) return 0;
  discActEntry read[kDiscActEntries];
  int count = 0, lineNo = 0;
  const char* p = text;
  const char* end = text + size;
  auto refuse = [&](const char* why) {
    hostPrintf("MC_SetDiscActs: line %d %s; the disc's levels join no act\n", lineNo, why);
    return -1;
  };
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!eol) eol = end;
    ++lineNo;
    char line[96];
    const size_t len = static_cast<size_t>(eol - p);
    // One byte is needed for the terminator, so the longest line is 95 characters, its comment
    // included.
    if (len >= sizeof line) return refuse("is too long");
    std::memcpy(line, p, len);
    line[len] = 0;
    p = eol + 1;
    if (char* hash = std::strchr(line, '#')) *hash = 0;
    char name[32], extra[2];
    int act = 0;
    long nominal = 0;
    // The fourth conversion catches surplus words: a good line yields 3, and anything after the
    // size makes it 4. Trailing blanks and a carriage return count as white space and do no harm.
    const int fields = std::sscanf(line, "%31s %d %ld %1s", name, &act, &nominal, extra);
    if (fields <= 0) continue;  // blank or a comment
    if (fields != 3) return refuse("is not \"level act size\"");
    const size_t nameLen = std::strlen(name);
    if (nameLen >= static_cast<size_t>(kRsLevelNameBytes)) return refuse("names a level too long for the level table");
    for (size_t i = 0; i < nameLen; ++i) {
      const char c = name[i];
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return refuse("names a level badly");
    }
    if (act < 1 || act > actCount) return refuse("gives an act outside 1 to 5");
    if (nominal < 1 || nominal > kDiscActLargestNominal) return refuse("gives a size outside 1 to 200000");
    // This goes by prefix, so "lava1b" is refused too, because lava1 stands in a fixed list.
    if (inFixedActs(name)) return refuse("names a level the acts already hold");
    // Only equal names clash here. One disc name may begin another, and within an act the earlier
    // line then answers for both.
    for (int k = 0; k < count; ++k)
      if (std::strcmp(read[k].name, name) == 0) return refuse("repeats a level");
    if (count == kDiscActEntries) return refuse("is one level too many");
    discActEntry& e = read[count++];
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, name, nameLen);
    e.act = act - 1;
    e.nominal = static_cast<int32_t>(nominal);
  }
  std::copy(read, read + count, discActs);
  discActCount = count;
  return count;
}

int MC_GetCurAct() { return curAct; }
int MC_IsLevelInCurAct(const char* name) { return MC_NameToAct(name) == curAct ? 1 : 0; }

int MC_NameToSize(const char* name) {
  if (!name) return -1;
  // Whole names are compared, so a name that merely begins with an entry's name gives -1 here but
  // a budget from MC_BudgetOfName.
  for (int a = 0; a < actCount; ++a)
    for (int i = 0; i < entriesInAct(a); ++i)
      if (std::strcmp(entryName(a, i), name) == 0) return actBudget(entryNominal(a, i));
  return -1;
}

int MC_BudgetOfName(const char* name) {
  const int act = MC_NameToAct(name);
  return act < 0 ? -1 : actBudget(entryNominal(act, entryInAct(act, name)));
}

// Looks in the current act alone: a level of another act gives -1, and MC_SaveLevelEntities then
// keeps nothing for it.
int getSaveTableEntry(const char* name) { return curAct < 0 ? -1 : entryInAct(curAct, name); }

const char* MC_GetRandomLevelInAct() {
  // Before an act is set, the draw is made from the first one. The disc's levels of the act take
  // part in it.
  const int act = curAct < 0 ? 0 : curAct;
  const int pick = randNext(&eRandState) % entriesInAct(act);
  return entryName(act, pick);
}

void MC_SetNewAct(int act) {
  // While a save or load runs, or the death task is active, the level memory is left alone, yet
  // the act still changes below. During the reset curAct still holds the old act.
  if (!MC_SavingOrLoading && !engineTaskActive("deathTask")) {
    MC_ResetRamSlot();
    jumpGateHubReset(act);
  }
  curAct = act;
}

int MC_SetActByLevelName(char* name) {
  // A level of no act (the character creation, a level between acts) keeps
  // the act, its level memory and the quest logs.
  const int act = MC_NameToAct(name);
  // Moving within the same act has to stop here, since MC_SetNewAct would empty the memory of the
  // levels already visited.
  if (act < 0 || act == curAct) return 0;
  MC_SetNewAct(act);
  return 1;
}

// Writes an 8-byte head with the entity size n, the n bytes, a second 8-byte head with the floor
// size m, the m bytes, then the automap. MC_LoadLevelEntities reads this same layout. With a
// budget of 36736 the entities may take 36736 - 5832 - 24 = 30880 bytes, which leaves the floor at
// least 8.
void saveLevelDataASync(uint8_t* record, int budget) {
  int n = objectGetSaveData(reinterpret_cast<char*>(record + 8), budget - kAutoMapSaveBytes - 24);
  if (n < 0) n = 0;  // the level's objects did not fit: the record holds none
  put32(record, static_cast<uint32_t>(n));
  put32(record + 4, 0);
  uint8_t* decals = record + 16 + n;
  int m = floorGetSaveInfo(reinterpret_cast<char*>(decals), budget - kAutoMapSaveBytes - 16 - n);
  if (m < 0) m = 0;
  put32(record + 8 + n, static_cast<uint32_t>(m));
  put32(record + 12 + n, 0);
  map::writeMap(decals + m);
}

int MC_SaveLevelEntities(char* fullName) {
  if (!fullName || MC_GetAsyncMode() == 3 || (levelFlags & 0x800)) return 0;
  uint32_t budget;
  // Once the game is over the budget is fixed and the act lists are not asked, so a level outside
  // the current act gets a record as well.
  if (gameOver) {
    budget = kGameCompleteBudget;
  } else {
    const int e = getSaveTableEntry(fullName);
    if (e < 0) return 0;
    budget = static_cast<uint32_t>(actBudget(entryNominal(curAct, e)));
  }
  if (std::strlen(fullName) >= static_cast<size_t>(kRsLevelNameBytes)) {
    hostPrintf("MC_SaveLevelEntities: \"%s\" is too long for the level table; its state is not kept\n", fullName);
    return 0;
  }
  uint8_t* table = image() + kRsLevelTable;
  uint32_t offset = 0, used = 0;
  // The table is searched by the whole name although the budget came from a prefix, so islcaves
  // and islcaves_bromm keep separate records.
  int at = findEntry(table, fullName, &offset, &used);
  if (at >= 0) {
    // A level saved before keeps its first budget. A different one would shift the computed start
    // of every record after it.
    budget = used;
  } else {
    offset = 0;
    for (at = 0; at < kRsLevelEntries && table[at * kRsLevelEntry] != 0; ++at)
      offset += get32(table + at * kRsLevelEntry + kRsLevelNameBytes);
    if (at == kRsLevelEntries) {
      // A record of another level must never be reused for this one.
      hostPrintf("MC_SaveLevelEntities: the level table is full; \"%s\" keeps no state\n", fullName);
      return 0;
    }
  }
  // Tested before the entry is written, so a record that would run past the image leaves the table
  // unchanged.
  if (static_cast<uint64_t>(kRsLevelRecords) + offset + budget > static_cast<uint64_t>(kMcRamSlotBytes)) return 0;
  if (table[at * kRsLevelEntry] == 0) {
    uint8_t* entry = table + at * kRsLevelEntry;
    std::memset(entry, 0, kRsLevelEntry);
    std::memcpy(entry, fullName, std::strlen(fullName));
    put32(entry + kRsLevelNameBytes, budget);
  }
  saveLevelDataASync(image() + kRsLevelRecords + offset, static_cast<int>(budget));
  return 0;
}

void MC_LoadLevelEntities(char* level, char* fullName) {
  uint32_t offset = 0, budget = 0;
  bool saved = fullName && findEntry(image() + kRsLevelTable, fullName, &offset, &budget) >= 0;
  const uint8_t* record = image() + kRsLevelRecords + offset;
  // n and m are later read from the record and used as copy lengths, so its bounds are checked
  // before either is trusted. A record that fails is treated as if the level had not been saved.
  if (saved && (static_cast<uint64_t>(offset) + budget > static_cast<uint64_t>(kRsLevelRecordBytes) ||
                !levelRecordFits(record, budget))) {
    hostPrintf("MC_LoadLevelEntities: the saved record of \"%s\" breaks its bounds; the level is built afresh\n",
               fullName);
    saved = false;
  }

  char lumpName[kLumpNameChars];
  const int len = std::snprintf(lumpName, sizeof lumpName, "%s.lmp", level);
  // snprintf returns the length it needed, so a result at or above the buffer size means the name
  // was cut, and no lump is loaded under it.
  void* lump = len > 0 && len < static_cast<int>(sizeof lumpName) ? lumpLoad(lumpName) : nullptr;
  lumpEntry script = lumpFind(lump, "script.scr");
  // Without a script an empty one is set, which replaces the script of the level before.
  if (script && script.size > 0)
    scriptSetScript(script.data, script.size);
  else
    scriptSetScript(nullptr, 0);

  // The request holds for one load: it is cleared as it is used.
  if (keepPlayerPositions) {
    keepPlayerPositions = 0;
    gotPlayerStartThisLevel = 3;
  } else {
    gotPlayerStartThisLevel = 0;
  }
  scriptStart("preStart");

  // Tags derived for spawned monsters and generated levels live in the tag
  // pools: emptied before the level's entities are made again.
  megatileResetTagPools();
  if (saved) {
    const uint32_t n = get32(record);
    const uint32_t m = get32(record + 8 + n);
    // The entity and floor parts are restored from a copy in loadBuffer, floor data directly
    // behind entity data, so those two calls get no pointer into the image.
    std::memcpy(loadBuffer, record + 8, n);
    std::memcpy(loadBuffer + n, record + 16 + n, m);
    map::readMap(const_cast<uint8_t*>(record + 16 + n + m));
    objectPutSaveData(reinterpret_cast<char*>(loadBuffer), 0, static_cast<int>(n));
    floorPutSaveInfo(reinterpret_cast<char*>(loadBuffer + n), static_cast<int>(m));
  }
  // The level's own list is passed on even after a record was restored; the flag 1 tells the
  // callee which case it is.
  if (lumpEntry objects = lumpFind(lump, "objects.ob")) {
    if (world && worldLayoutRoot(world) != 0)
      megatileEntitize(static_cast<char*>(objects.data), saved ? 1 : 0, objects.size);
    else
      objectPutSaveData(static_cast<char*>(objects.data), saved ? 1 : 0, objects.size);
  }
  scriptStart("start");
}

bool MC_HasThisLevelBeenSaved() {
  char full[160];
  gameGetFullLevelName(full);
  return findEntry(image() + kRsLevelTable, full, nullptr, nullptr) >= 0;
}

// Needs the file to be open already, since it queues just a seek and a read. Despite its name it
// waits, as MCA_Sync runs the queue to its end, and a short read counts as an error. The offset is
// the sum of the earlier budgets, so it counts from the start of the records, not of the file.
int findHeaderEntryAsync(const char* fullName, int* offset) {
  static uint8_t table[27 * kRsLevelEntry];
  int error = 0;
  MCA_Cmd(kMcaSeek, kRsLevelTable, 0, 0);
  MCA_Cmd(kMcaRead, reinterpret_cast<intptr_t>(table), sizeof table, 0);
  if (MCA_Sync(&error)) return -1;
  if (table[0] == 0) return -1;
  uint32_t sum = 0;
  const int e = findEntry(table, fullName, &sum, nullptr);
  if (e >= 0 && offset) *offset = static_cast<int>(sum);
  return e;
}

void MC_SaveCheckPoint(int who, int showName, int) {
  if (!somePlayerAlive()) return;
  if (curAct >= 0) {
    char full[160];
    gameGetFullLevelName(full);
    // A level of no act returns before updateRamSlot, so the image and MC_CheckPointAge stay as
    // they were.
    if (MC_NameToAct(full) < 0) {
      hudSetInfoMessage(textGetString("CheckPoint"), kCheckPointMessageFrames, -1, 0);
      return;
    }
    // On the first stay in an act's hub no message is shown, but the image is still updated. The
    // entry is found by prefix, so elfhubn counts as entry 0 like elfhub.
    const bool bareHub = getSaveTableEntry(full) == 0 && !MC_HasThisLevelBeenSaved();
    if (!bareHub && std::strcmp(full, "merivel") != 0)
      hudSetInfoMessage(showName ? getLongLevelName(full) : textGetString("CheckPoint"), kCheckPointMessageFrames,
                        -1, 0);
  }
  updateRamSlot(who, 0);
  MC_CheckPointAge = 0;
}

void MC_ResetAutoCheckPointSave(char* level) {
  const int mode = MC_GetAsyncMode();
  if (mode == 7 || mode == 3 || engineTaskActive("deathTask")) return;
  saveCheckPointCount = level && std::strcmp(level, "arena1") == 0 ? 10 : 1;
}

unsigned short* getLongLevelName(const char* name) {
  if (!name) name = "";
  const size_t len = std::strlen(name);
  if (len < 2) return textGetString(name);
  char prefix[160];
  unsigned short* text = nullptr;
  // Drops one character from the end at each miss. If only "islcaves" has a text, "islcaves_bromm"
  // misses at lengths 14 down to 9 and is answered at 8.
  for (size_t n = len < sizeof prefix - 1 ? len : sizeof prefix - 1; n >= 2; --n) {
    std::memcpy(prefix, name, n);
    prefix[n] = 0;
    text = textGetString(prefix);
    // A missing text reads "NF:" and the key: the colon is its third character.
    const bool missing = ustrlen(text) >= 3 && text[2] == ':';
    // A real text must not have a colon as its third character, or it is passed over as missing.
    if (!missing) return text;
  }
  // Reached when no prefix has a text; the result is then the missing-text string of the
  // two-character prefix.
  return text;
}
