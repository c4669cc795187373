// Save images from a card slot or a peer: the image check, then what a
// restore does with an accepted image. Input: patches onto a sound image
// written by the save-image builder (a 24-bit offset and a byte each), so
// that the fuzzer works on a full-size image; an input of exactly 731,592
// bytes is taken whole. An accepted image must have level records that fit
// their budgets and the load buffer, and players whose equipment names used
// entries once converted back. Whatever the image, its jump-gate block loads
// into a table of at most fifteen terminated entries that saves and loads
// back unchanged.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/player/player.h"
#include "gamecore/save/mcfiles.h"
#include "gamecore/save/ramslot.h"
#include "tools/writers/items/save_writer.h"

namespace {

std::vector<uint8_t> soundImage() {
  static std::vector<uint8_t> image = [] {
    playerGlobalInit();
    char name[32] = "Seed";
    playerInit(3, 2, name, 1, 2, -1, 0, nullptr);
    playerStruct stored;
    playerToStored(player[3], &stored);
    player[3] = playerStruct{};
    toolwriters::SaveImageSpec s;
    s.base = "goblin1a";
    s.sub = "2";
    toolwriters::Bytes rec(sizeof stored);
    std::memcpy(rec.data(), &stored, sizeof stored);
    s.players.push_back({0, 1, 2, 3, rec});
    s.gameState = {{"door", 1}, {"bridge", -3}};
    s.jumpGates = toolwriters::jumpGateBlockBytes(2, {"varnholt", "goblin1a_2", "", "lakeside"});
    s.levels.push_back({"goblin1a_2", 18816, toolwriters::Bytes(40, 7), toolwriters::Bytes(12, 9), {}});
    s.levels.push_back({"varnholt", toolwriters::saveLevelBudget(30000), {}, {}, {}});
    return toolwriters::saveImageBytes(s);
  }();
  return image;
}

void checkAccepted(const uint8_t* image) {
  (void)packChecksumOf(image);
  uint32_t offset = 0;
  for (int e = 0; e < kRsLevelEntries; ++e) {
    const uint8_t* entry = image + kRsLevelTable + e * kRsLevelEntry;
    if (entry[0] == 0) break;
    uint32_t budget;
    std::memcpy(&budget, entry + kRsLevelNameBytes, 4);
    if (offset + budget > static_cast<uint32_t>(kRsLevelRecordBytes)) fuzzFinding("level records past the image");
    if (!levelRecordFits(image + kRsLevelRecords + offset, budget)) fuzzFinding("an accepted record that does not fit");
    offset += budget;
  }
  int count = image[kRsPlayerCount];
  for (int i = 0; i < count; ++i) {
    std::memcpy(static_cast<void*>(&player[i]), image + kRsPlayers + i * kRsPlayerStride + kRsRecordStruct,
                sizeof(playerStruct));
    convertIndiciesToPointers(i);
    for (uint32_t ref : player[i].equipment) {
      if (ref == 0) continue;
      const int list = static_cast<int>((ref - 1) / 64), index = static_cast<int>((ref - 1) % 64);
      if (list > 2 || index >= player[i].inventory[list].count) fuzzFinding("equipment names an unused entry");
    }
    player[i] = playerStruct{};
  }
}

void checkGates(const uint8_t* image) {
  std::vector<uint8_t> block(image + kRsJumpGates, image + kRsJumpGates + kJumpGateBlockBytes);
  jumpGateLoad(reinterpret_cast<char*>(block.data()));
  if (jumpGateDestCount < 0 || jumpGateDestCount > kJumpGateEntries) fuzzFinding("a gate count outside the table");
  for (const auto& e : jumpGateEntries)
    if (!std::memchr(e, 0, sizeof e)) fuzzFinding("an unterminated gate entry");
  char again[kJumpGateSaveBytes];
  jumpGateSave(again);
  const int8_t count = jumpGateDestCount;
  char entries[kJumpGateEntries][kJumpGateNameChars];
  std::memcpy(entries, jumpGateEntries, sizeof entries);
  jumpGateLoad(again);
  if (count != jumpGateDestCount || std::memcmp(entries, jumpGateEntries, sizeof entries) != 0)
    fuzzFinding("the gate table changes through a save and a load");
}

}  // namespace

FUZZ_TARGET(save_image) {
  std::vector<uint8_t> image;
  if (size == static_cast<size_t>(kMcRamSlotBytes)) {
    image.assign(data, data + size);
  } else {
    image = soundImage();
    FuzzInput in(data, size);
    while (in.left() >= 4) {
      const uint32_t at = in.u16() | static_cast<uint32_t>(in.u8()) << 16;
      const uint8_t v = in.u8();
      if (at < image.size()) image[at] = v;
    }
  }
  fuzzMustNotStop([&] {
    if (MC_CheckImage(image.data(), image.size()) == ImageFault::None) checkAccepted(image.data());
    checkGates(image.data());
    int32_t words[kMcConfigWords];
    configFromBytes(image.data() + kRsLevelRecords, words);
  });
  return 0;
}

FUZZ_SEEDS(save_image) {
  std::vector<FuzzSeed> seeds;
  seeds.push_back({"sound.bin", {}});
  FuzzInputWriter w;
  // The first player's equipment slot 0 and its list 0 count.
  w.u16(static_cast<uint16_t>(4896 + 14 + 21896)).u8(0).u8(0);
  w.u16(static_cast<uint16_t>((4896 + 14 + 328 + 4608) & 0xFFFF)).u8(0).u8(1);
  seeds.push_back({"equipment.bin", w.out});
  FuzzInputWriter l;
  l.u16(static_cast<uint16_t>(112792 & 0xFFFF)).u8(static_cast<uint8_t>(112792 >> 16)).u8(0x60);
  seeds.push_back({"record.bin", l.out});
  // A gate count of 200 and an entry without its terminator.
  FuzzInputWriter g;
  g.u16(static_cast<uint16_t>(kRsJumpGates)).u8(0).u8(200);
  for (int i = 0; i < kJumpGateNameChars; ++i) g.u16(static_cast<uint16_t>(kRsJumpGates + 4 + i)).u8(0).u8('g');
  seeds.push_back({"gates.bin", g.out});
  return seeds;
}
