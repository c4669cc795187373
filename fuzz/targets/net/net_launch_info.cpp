// The launch record as the network pages fill it for the online front end
// from a character record of the memory card or of a saved game (its name,
// race and level are outside bytes) and from the saved game's level name.
//
// Input: the launch flags byte, the difficulty byte, the saved game's level
// base name (20 bytes), then the character record's first 96 bytes (the rest
// zero), which stand for both the card's staged record and the saved game's.
// The description, name and race key must come out NUL-ended inside their
// fields and no longer than the front end shows them.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/net/launch.h"
#include "gamecore/save/ramslot.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/netpages.h"

namespace {

void mustEndWithin(const char* field, size_t capacity, size_t most, const char* what) {
  const size_t n = strnlen(field, capacity);
  if (n == capacity) fuzzFinding(std::string(what) + " without its NUL");
  if (n > most) fuzzFinding(std::string(what) + " longer than shown");
}

}  // namespace

FUZZ_TARGET(net_launch_info) {
  FuzzInput in(data, size);
  const uint8_t flags = in.u8();
  const uint8_t difficulty = in.u8();
  std::vector<uint8_t> rest = in.rest();
  rest.resize(20 + 96, 0);
  fuzzMustNotStop([&] {
    uint8_t* image = MC_GetRamSlot(nullptr);
    std::memcpy(image, rest.data(), 20);
    image[108] = difficulty;
    for (uint8_t* record : {MC_GetTempPlayerStorage(0), MC_GetRamPlayerPtr(0)}) {
      std::memset(record, 0, 96);
      std::memcpy(record, rest.data() + 20, 96);
    }
    gameDifficulty = difficulty;
    std::memset(&netGameLaunchInfo, 0xEE, sizeof netGameLaunchInfo);
    netGameLaunchInfo.flags = flags & (kLaunchHosts | kLaunchOldCharacter);
    setKLVInfo();
    const NetGameLaunchInfo& info = netGameLaunchInfo;
    mustEndWithin(info.description, sizeof info.description, 25, "the description");
    mustEndWithin(info.playerName, sizeof info.playerName, 12, "the name");
    mustEndWithin(info.raceKey, sizeof info.raceKey, 19, "the race key");
    gameDifficulty = 1;
  });
  return 0;
}

FUZZ_SEEDS(net_launch_info) {
  // A host's saved game at the champion's difficulty, and a card character
  // whose race lies outside the table.
  std::vector<uint8_t> record(96, 0);
  std::memcpy(record.data(), "Bartholomewz", 12);
  record[84] = 3;
  record[88] = 17;
  FuzzInputWriter saved;
  saved.u8(kLaunchHosts).u8(3).bytes(std::vector<uint8_t>{'v', 'a', 'r', 'n', 'h', 'o', 'l', 't'});
  saved.bytes(std::vector<uint8_t>(12, 0)).bytes(record);
  record[84] = 12;
  FuzzInputWriter card;
  card.u8(kLaunchOldCharacter).u8(2).bytes(std::vector<uint8_t>(20, 0)).bytes(record);
  return {{"saved-game", saved.out}, {"card-character", card.out}};
}
