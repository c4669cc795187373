/*
 * Squeezes the save image into one unbroken run of its used parts for sending and spreads it out
 * again on arrival, all inside the buffer that MC_GetRamSlot returns. Packing stamps the check
 * value while the full layout still stands, then slides the later parts down behind the first
 * player record. Unpacking measures the received bytes, compares the check value and only then
 * moves anything. A separate pair of calls puts the local player into the first record and later
 * undoes it; both share one set of saved copies, so they must alternate.
 */
#include "gamecore/save/netpack.h"

#include <cstring>

#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/save/ramslot.h"
#include "platform/log.h"

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr int kPlacementBytes = kRsRecordStruct;  // yaw and position before each playerStruct

// Work buffers of the unpacking: the game-state entries and the level table.
uint8_t workEntries[kNpWorkEntries * kRsGameStateEntry];
uint8_t workLevels[kRsLevelEntries * kRsLevelEntry];

// What a network save keeps aside.
// Each record's yaw and position, kept while the image holds only the local
// player.
uint16_t originalYaw[4];
uint8_t originalPos[4][kPlacementBytes - 2];
uint8_t originalName[kRsLevelNameBytes];
uint8_t originalCount16[2];
uint8_t originalCount32[4];

uint8_t* recordAt(uint8_t* image, int i) { return image + kRsPlayers + i * kRsPlayerStride; }

// The game-state entries of a full image that travel: the named ones and the
// empty one that ends the list, when there is room for it.
int travellingEntries(const uint8_t* image) {
  int n = 0;
  while (n < kRsGameStateMax && image[kRsGameState + n * kRsGameStateEntry] != 0) ++n;
  return n < kRsGameStateMax ? n + 1 : n;
}

struct PackedParts {
  int entries = 0;
  int levels = 0;
  uint64_t recordBytes = 0;
  int tableAt = 0;
  int recordsAt = 0;
  int length = 0;
};

// Walks a packed image within the received bytes; false when it breaks a limit.
bool walkPacked(const uint8_t* p, int received, PackedParts* out) {
  if (received < kNpGameState || received > kMcRamSlotBytes) return false;
  int at = kNpGameState;
  int entries = 0;
  for (;;) {
    if (entries == kRsGameStateMax) break;  // a full list travels without its end
    if (at + kRsGameStateEntry > received) return false;
    const uint8_t* e = p + at;
    if (!std::memchr(e, 0, 32)) return false;
    at += kRsGameStateEntry;
    ++entries;
    if (e[0] == 0) break;
  }
  if (at + 4 > received) return false;
  const uint32_t n = get32(p + at);
  // Checked before the cast and the multiplication below, which a huge count would overflow.
  if (n > static_cast<uint32_t>(kRsLevelEntries)) return false;
  at += 4;
  if (at + static_cast<int>(n) * kRsLevelEntry > received) return false;
  const int tableAt = at;
  // Summed in 64 bits: two budgets of 0x80000000 would add up to 0 in 32 and pass the limit.
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* entry = p + at + i * kRsLevelEntry;
    // Only used entries travel: a name, ended inside its field.
    if (entry[0] == 0 || !std::memchr(entry, 0, kRsLevelNameBytes)) return false;
    total += get32(entry + kRsLevelNameBytes);
  }
  if (total > static_cast<uint64_t>(kRsLevelRecordBytes)) return false;
  at += static_cast<int>(n) * kRsLevelEntry;
  if (static_cast<uint64_t>(at) + total > static_cast<uint64_t>(received)) return false;
  // The records lie back to back in table order, so each one starts at the sum of the budgets
  // before it. That sum is already known to end within the received bytes.
  uint32_t offset = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t budget = get32(p + tableAt + i * kRsLevelEntry + kRsLevelNameBytes);
    if (!levelRecordFits(p + at + offset, budget)) return false;
    offset += budget;
  }
  out->entries = entries;
  out->levels = static_cast<int>(n);
  out->recordBytes = total;
  out->tableAt = tableAt;
  out->recordsAt = at;
  out->length = at + static_cast<int>(total);
  return true;
}

}  // namespace

int MC_NetPack() {
  uint8_t* image = MC_GetRamSlot(nullptr);
  // Comes first because getPackChecksum reads the full layout, which the moves below destroy.
  put16(image + kRsCheckValue, static_cast<uint16_t>(getPackChecksum()));
  const int entries = travellingEntries(image);
  int levels = 0;
  uint64_t total = 0;
  while (levels < kRsLevelEntries && image[kRsLevelTable + levels * kRsLevelEntry] != 0) {
    total += get32(image + kRsLevelTable + levels * kRsLevelEntry + kRsLevelNameBytes);
    ++levels;
  }
  if (total > static_cast<uint64_t>(kRsLevelRecordBytes)) total = kRsLevelRecordBytes;

  // Every destination lies before its source.
  image[kNpGameState - 2] = image[kNpGameState - 1] = 0;
  // Front to back, so that no move writes over a part that has still to be moved; memmove, since a
  // part may overlap its own destination.
  int at = kNpGameState;
  std::memmove(image + at, image + kRsGameState, static_cast<size_t>(entries) * kRsGameStateEntry);
  at += entries * kRsGameStateEntry;
  // The table travels without an empty entry at its end, so the receiver needs the count.
  put32(image + at, static_cast<uint32_t>(levels));
  at += 4;
  std::memmove(image + at, image + kRsLevelTable, static_cast<size_t>(levels) * kRsLevelEntry);
  at += levels * kRsLevelEntry;
  std::memmove(image + at, image + kRsLevelRecords, static_cast<size_t>(total));
  return at + static_cast<int>(total);
}

// Bytes after the packed parts are accepted and not counted.
int netPackedLength(const uint8_t* packed, int receivedBytes) {
  PackedParts parts;
  return walkPacked(packed, receivedBytes, &parts) ? parts.length : -1;
}

// Every refusal comes before the first write. Only the first player's record comes out; the places
// of the other three keep whatever packed bytes lay there.
bool MC_NetUnPack(int receivedBytes) {
  uint8_t* image = MC_GetRamSlot(nullptr);
  PackedParts parts;
  if (!walkPacked(image, receivedBytes, &parts)) {
    hostPrintf("MC_NetUnPack: a packed image of %d bytes that breaks its limits is refused\n", receivedBytes);
    return false;
  }
  // Summed over the parts where they lie. The entry count includes the empty one, as in
  // packChecksumOf, or the two sums would differ.
  const int16_t sum = packChecksumOfParts(image + kRsCamera, image + kNpGameState, parts.entries,
                                          image + parts.tableAt, parts.levels, image + parts.recordsAt);
  // Both sides are compared unsigned: a sum of -1 is stored as 65535 and would not equal it as a
  // signed value.
  if (static_cast<uint16_t>(sum) != get16(image + kRsCheckValue)) {
    hostPrintf("MC_NetUnPack: the packed image's check value does not match; refused\n");
    return false;
  }
  std::memcpy(workEntries, image + kNpGameState, static_cast<size_t>(parts.entries) * kRsGameStateEntry);
  std::memcpy(workLevels, image + parts.tableAt, static_cast<size_t>(parts.levels) * kRsLevelEntry);
  // The destination lies after the source.
  std::memmove(image + kRsLevelRecords, image + parts.recordsAt, static_cast<size_t>(parts.recordBytes));
  // The records had to move up first, because a long run of them can lie over the places of the
  // table and the game state. The clear spans 27 entries, one past the 26 that can arrive, so the
  // table ends in an empty name after the last level copied.
  std::memset(image + kRsLevelTable, 0, 27 * kRsLevelEntry);
  std::memcpy(image + kRsLevelTable, workLevels, static_cast<size_t>(parts.levels) * kRsLevelEntry);
  std::memcpy(image + kRsGameState, workEntries, static_cast<size_t>(parts.entries) * kRsGameStateEntry);
  return true;
}

// Keeps every value it changes, then makes record 0 the local player's: with local player 2,
// record 2's placement and struct are copied there. The old struct of record 0 waits in temporary
// storage 0, which convertPointersToIndicies(0) also writes, so the image must not be updated
// before unModifyRamSlotForNetSave has run.
void modifyRamSlotForNetSave() {
  uint8_t* image = MC_GetRamSlot(nullptr);
  for (int i = 0; i < 4; ++i) {
    originalYaw[i] = get16(recordAt(image, i));
    std::memcpy(originalPos[i], recordAt(image, i) + 2, sizeof originalPos[i]);
  }
  std::memcpy(originalName, image + kRsBaseName, sizeof originalName);
  std::memcpy(originalCount16, image + kRsPlayerCount, 2);
  std::memcpy(originalCount32, image + kRsPlayerCount32, 4);
  int local = netGetLocalPlayerNm(0);
  if (local < 0 || local > 3) local = 0;
  put16(recordAt(image, 0), originalYaw[local]);
  std::memcpy(recordAt(image, 0) + 2, originalPos[local], sizeof originalPos[local]);
  std::memcpy(MC_GetTempPlayerStorage(0), recordAt(image, 0) + kRsRecordStruct, kMcPlayerRecordBytes);
  if (local != 0)
    std::memcpy(recordAt(image, 0) + kRsRecordStruct, recordAt(image, local) + kRsRecordStruct, kMcPlayerRecordBytes);
  MC_SetRamNmPlayers(1);
  if (gameOver) {
    std::memset(image + kRsBaseName, 0, kRsLevelNameBytes);
    std::memcpy(image + kRsBaseName, "gameComplete", 12);
  }
}

void unModifyRamSlotForNetSave() {
  uint8_t* image = MC_GetRamSlot(nullptr);
  std::memcpy(recordAt(image, 0) + kRsRecordStruct, MC_GetTempPlayerStorage(0), kMcPlayerRecordBytes);
  std::memcpy(image + kRsPlayerCount, originalCount16, 2);
  std::memcpy(image + kRsPlayerCount32, originalCount32, 4);
  std::memcpy(image + kRsBaseName, originalName, sizeof originalName);
  for (int i = 0; i < 4; ++i) {
    put16(recordAt(image, i), originalYaw[i]);
    std::memcpy(recordAt(image, i) + 2, originalPos[i], sizeof originalPos[i]);
  }
}

void MC_GetNetGameInfo(int* value, int* difficulty, char* levelText) {
  const uint8_t* image = MC_GetRamSlot(nullptr);
  if (levelText) {
    char name[kRsLevelNameBytes + 1] = {};
    std::memcpy(name, image + kRsBaseName, kRsLevelNameBytes);
    const unsigned short* text = textGetString(name);
    int i = 0;
    // At most 63 characters and the end fit the caller's 64 bytes; a missing text gives an empty
    // string, and a character above 0xFF keeps only its low byte.
    for (; text && text[i] && i < 63; ++i) levelText[i] = static_cast<char>(text[i] & 0xFF);
    levelText[i] = 0;
  }
  if (difficulty) *difficulty = static_cast<int8_t>(image[kRsDifficulty]);
  if (value) *value = recordAt(const_cast<uint8_t*>(image), 0)[kRsRecordStruct + 88];
}
