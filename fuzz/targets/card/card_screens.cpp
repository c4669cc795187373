// What the card screens read from a card besides the slot image: the
// configuration record (taken word by word, a bad word keeping its value),
// a slot's header and race codes as the browser shows them (every field
// bounded), and the folder's listing ordered into the slot list. Input: 252
// bytes of a configuration record, 120 bytes of a slot header and two race
// codes, then listing entries of 64 bytes each (at most 64).
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/save/mcbrowser.h"
#include "gamecore/save/mcconfigure.h"
#include "gamecore/save/mcfiles.h"
#include "tools/writers/items/save_writer.h"

FUZZ_TARGET(card_screens) {
  FuzzInput in(data, size);
  fuzzMustNotStop([&] {
    std::vector<uint8_t> config = in.bytes(kMcConfigBytes);
    config.resize(kMcConfigBytes, 0);
    gameSetDefaultGameConfig(-1);
    takeConfigRecord(config.data(), kMcConfigBytes);
    for (int w : {kConfigBrightness, kConfigMusicVolume, kConfigSfxVolume}) {
      float f;
      std::memcpy(&f, &MC_GameConfig[w], 4);
      if (!std::isfinite(f) || f < 0.0f || f > 1.0f) fuzzFinding("a volume outside 0-1 taken");
    }
    if (MC_GameConfig[0] & ~0xF) fuzzFinding("completion bits beyond 0-3 taken");

    std::vector<uint8_t> header = in.bytes(kMcSlotHeaderBytes + 8);
    header.resize(kMcSlotHeaderBytes + 8, 0);
    std::memcpy(slotInfoHeaders[0], header.data(), kMcSlotHeaderBytes);
    std::memcpy(sortedPlayerRace[0], header.data() + kMcSlotHeaderBytes, 8);
    sortedDirCount = 1;
    const SlotSummary s = slotSummary(0);
    if (s.players < 1 || s.players > 4) fuzzFinding("a player count outside 1-4 shown");
    if (s.race < -1 || s.race > 9) fuzzFinding("a race outside the names shown");
    if (s.difficulty < 0 || s.difficulty > 3) fuzzFinding("a difficulty outside the names shown");
    if (!std::memchr(s.level, 0, sizeof s.level)) fuzzFinding("an unended level name shown");

    int n = 0;
    while (in.left() >= sizeof(mcDirEntry) && n < kMcaDirEntries) {
      std::vector<uint8_t> e = in.bytes(sizeof(mcDirEntry));
      std::memcpy(&MCA_DirContents[n], e.data(), sizeof(mcDirEntry));
      ++n;
    }
    MCA_LastDirCount = n;
    MCA_Reset();
    generateSortedListAndInfoHeaders();
    MCA_Reset();
    if (sortedDirCount < 0 || sortedDirCount > 10) fuzzFinding("more than ten slots listed");
    for (int i = 1; i < sortedDirCount; ++i) {
      const mcDirTime& a = sortedDir[i - 1].modified;
      const mcDirTime& b = sortedDir[i].modified;
      if (a.year < b.year) fuzzFinding("the list is not newest first");
    }
    sortedDirCount = 0;
    mcSlotListCount = 0;
    MCA_LastDirCount = 0;
  });
  return 0;
}

FUZZ_SEEDS(card_screens) {
  std::vector<FuzzSeed> seeds;
  FuzzSeed s{"defaults.bin", toolwriters::configRecordBytes(toolwriters::defaultConfigWords())};
  std::vector<uint8_t> header(kMcSlotHeaderBytes + 8, 0);
  std::memcpy(header.data(), "goblin1a", 8);
  header[106] = 2;
  header[108] = 2;
  s.bytes.insert(s.bytes.end(), header.begin(), header.end());
  for (int i = 0; i < 3; ++i) {
    mcDirEntry e{};
    e.modified.year = static_cast<uint16_t>(2020 + i);
    std::snprintf(e.name, sizeof e.name, "DIVERU-74018_slot%d", i);
    e.size = 731592;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&e);
    s.bytes.insert(s.bytes.end(), p, p + sizeof e);
  }
  seeds.push_back(s);
  return seeds;
}
