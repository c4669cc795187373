// A foot soldier's save record (the creature's record and the soldier's four
// words: variant, weapon row, shield row, enchantment), as a level's saved
// object block hands it to an orc or a goblin.
//
// Input: one byte of options (bit 0: a goblin, else an orc; bit 1: the
// second look of the orc), then the record. A record it takes is run a few
// frames, drawn into nothing and written again, and the written record is
// read back into a fresh soldier of the same kind.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/creatures2/goblin.h"
#include "gamecore/creatures2/orc.h"
#include "gamecore/kernel/gameloop.h"

namespace {

FootSoldier* makeSoldier(int options) {
  static char orcName[] = "OrcSoldier", goblinName[] = "GoblinSoldier";
  Orc::m_commanderList.reset();
  GameObject* o = (options & 1) ? makeGoblin({0, 0, 0}, 0, nullptr, goblinName)
                                : makeOrc({0, 0, 0}, 0, nullptr, orcName, (options & 2) ? 1 : 0);
  return static_cast<FootSoldier*>(o);
}

// Reads the record into a new soldier; the record it writes again, or
// nothing when the soldier refused it.
std::vector<uint8_t> soldierReadRunWrite(const std::vector<uint8_t>& record, int options) {
  FootSoldier* s = makeSoldier(options);
  if (!s) return {};
  auto* at = static_cast<char*>(fuzzHeapCopy(record, "soldier record"));
  const int used = s->msg_load(at, static_cast<int>(record.size()));
  if (used > static_cast<int>(record.size())) fuzzFinding("a soldier read past its record");
  if (used < 0) return {};
  for (int i = 0; i < 3; ++i) {
    s->msg_run();
    ++frameNm;
  }
  std::vector<uint8_t> out(256);
  out.resize(static_cast<size_t>(s->msg_save(out.data())));
  return out;
}

}  // namespace

FUZZ_TARGET(soldier_save) {
  FuzzInput in(data, size);
  const int options = in.u8();
  const std::vector<uint8_t> record = in.rest();
  fuzzRefusable([&] {
    fuzzObjectsRun([&] {
      const std::vector<uint8_t> written = soldierReadRunWrite(record, options);
      if (!written.empty() && soldierReadRunWrite(written, options).size() != written.size())
        fuzzFinding("a soldier's written record does not read back whole");
    });
  });
  return 0;
}

FUZZ_SEEDS(soldier_save) {
  std::vector<FuzzSeed> seeds;
  for (int options : {0, 1, 2}) {
    std::vector<uint8_t> written;
    fuzzRefusable([&] {
      fuzzObjectsRun([&] {
        FootSoldier* s = makeSoldier(options);
        if (!s) return;
        written.resize(256);
        written.resize(static_cast<size_t>(s->msg_save(written.data())));
      });
    });
    FuzzInputWriter w;
    w.u8(static_cast<uint8_t>(options)).bytes(written);
    seeds.push_back({options == 1 ? "goblin.rec" : options == 2 ? "orc2.rec" : "orc.rec", w.out});
  }
  return seeds;
}
