// What the change-players screen takes from a card slot to import: the
// slot's 112-byte header (its player count) and the stored player records
// after it, each 23,984 bytes. Refused slots change nothing; an accepted one
// has a count of 1 to 4 and records that read back. Input: the header, then
// up to four records (short ones zero-filled).
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/player/player.h"
#include "gamecore/save/mcchange.h"

FUZZ_TARGET(player_import) {
  FuzzInput in(data, size);
  fuzzMustNotStop([&] {
    std::vector<uint8_t> header = in.bytes(112);
    header.resize(112, 0);
    static std::vector<uint8_t> records(4 * sizeof(playerStruct));
    std::fill(records.begin(), records.end(), 0);
    const std::vector<uint8_t> rest = in.bytes(records.size());
    std::copy(rest.begin(), rest.end(), records.begin());
    const int count = header[106] | header[107] << 8;
    const bool accepted = mcImportAcceptable(header.data(), records.data(), static_cast<int>(records.size()));
    if (accepted && (count < 1 || count > 4)) fuzzFinding("a player count outside 1-4 accepted");
    if (accepted) {
      static playerStruct out;
      for (int p = 0; p < count; ++p)
        if (!playerFromStored(records.data() + p * sizeof(playerStruct), sizeof(playerStruct), &out))
          fuzzFinding("an accepted record that does not read back");
    }
  });
  return 0;
}

FUZZ_SEEDS(player_import) {
  std::vector<FuzzSeed> seeds;
  for (int players : {1, 2, 5}) {
    char name[32] = "Ayla";
    playerInit(0, players == 2 ? 6 : 0, name, 1, 2, 3, 0, nullptr);
    static playerStruct stored;
    playerToStored(player[0], &stored);
    FuzzSeed s{"players" + std::to_string(players) + ".bin", std::vector<uint8_t>(112, 0)};
    s.bytes[106] = static_cast<uint8_t>(players);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&stored);
    for (int i = 0; i < (players < 4 ? players : 4); ++i) s.bytes.insert(s.bytes.end(), p, p + sizeof stored);
    seeds.push_back(s);
  }
  return seeds;
}
