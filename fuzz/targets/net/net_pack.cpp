// The packed save image a network game's host sends: the unpacking checks
// every count, length and name against the received bytes and the check
// value before it turns the bytes into a full image. Input: patches onto a
// sound packed image written by the builder (a 24-bit offset and a byte
// each) after a 24-bit received length; an input of 28,896 bytes or more
// that starts with "PK" is taken whole as the received bytes. An accepted
// image keeps its level table and records within the image.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/save/netpack.h"
#include "gamecore/save/ramslot.h"
#include "tools/writers/items/save_writer.h"

namespace {

std::vector<uint8_t> soundPacked() {
  static std::vector<uint8_t> packed = [] {
    toolwriters::SaveImageSpec s;
    s.base = "goblin1a";
    s.players.push_back({0, 1, 2, 3, toolwriters::Bytes(23984, 0)});
    s.gameState = {{"door", 1}, {"bridge", -3}};
    s.levels.push_back({"goblin1a_2", 18816, toolwriters::Bytes(40, 7), toolwriters::Bytes(12, 9), {}});
    s.levels.push_back({"varnholt", toolwriters::saveLevelBudget(30000), {}, {}, {}});
    const toolwriters::Bytes full = toolwriters::saveImageBytes(s);
    return toolwriters::netPackedBytes(s, static_cast<uint16_t>(packChecksumOf(full.data())));
  }();
  return packed;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

FUZZ_TARGET(net_pack) {
  std::vector<uint8_t> bytes;
  int received;
  if (size >= static_cast<size_t>(kNpGameState) && data[0] == 'P' && data[1] == 'K') {
    bytes.assign(data, data + std::min<size_t>(size, kMcRamSlotBytes));
    received = static_cast<int>(size);
  } else {
    bytes = soundPacked();
    FuzzInput in(data, size);
    received = static_cast<int>(bytes.size());
    if (in.left() >= 3) received = static_cast<int>(in.u16() | static_cast<uint32_t>(in.u8()) << 16);
    while (in.left() >= 4) {
      const uint32_t at = in.u16() | static_cast<uint32_t>(in.u8()) << 16;
      const uint8_t v = in.u8();
      if (at < bytes.size()) bytes[at] = v;
    }
  }
  fuzzMustNotStop([&] {
    uint8_t* image = MC_GetRamSlot(nullptr);
    std::memset(image, 0, kMcRamSlotBytes);
    std::memcpy(image, bytes.data(), std::min<size_t>(bytes.size(), kMcRamSlotBytes));
    const int length = netPackedLength(image, received);
    if (length > received) fuzzFinding("a packed length past the received bytes");
    if (!MC_NetUnPack(received)) return;
    if (length < 0) fuzzFinding("an image accepted whose parts break the limits");
    uint64_t total = 0;
    int levels = 0;
    for (; levels < kRsLevelEntries && image[kRsLevelTable + levels * kRsLevelEntry]; ++levels) {
      if (!std::memchr(image + kRsLevelTable + levels * kRsLevelEntry, 0, kRsLevelNameBytes))
        fuzzFinding("an unended level name accepted");
      total += le32(image + kRsLevelTable + levels * kRsLevelEntry + kRsLevelNameBytes);
    }
    if (total > static_cast<uint64_t>(kRsLevelRecordBytes)) fuzzFinding("level records past the image");
    (void)packChecksumOf(image);
  });
  return 0;
}

FUZZ_SEEDS(net_pack) {
  std::vector<FuzzSeed> seeds;
  seeds.push_back({"sound.bin", {}});
  FuzzInputWriter shortBy;
  const int length = static_cast<int>(soundPacked().size());
  shortBy.u16(static_cast<uint16_t>((length - 1) & 0xFFFF)).u8(static_cast<uint8_t>((length - 1) >> 16));
  seeds.push_back({"short.bin", shortBy.out});
  FuzzInputWriter count;
  count.u16(static_cast<uint16_t>(length & 0xFFFF)).u8(static_cast<uint8_t>(length >> 16));
  count.u16(static_cast<uint16_t>(28896 + 3 * 36)).u8(0).u8(27);
  seeds.push_back({"count.bin", count.out});
  return seeds;
}
