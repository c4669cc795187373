// The foot soldiers in a full level: 100 of them (orcs of every variant in
// both looks, goblins of every variant) on flat ground pursuing four players,
// each reported as the fraction of a 20 ms field it takes ("field") with the
// heap allocations per frame:
//  - one logic frame of every soldier (target: at most 1/100 of a field, i.e.
//    the simulation alone at least 100 times real time; no allocation once
//    they are under way), with the middle pool's peak use over the run;
//  - one logic frame and the packets of every soldier's body and gear
//    (target: at most 1/10 of a field);
//  - the state hash of the 100 (microseconds);
//  - saving and loading 500 soldiers' records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/bench_world.h"
#include "bench/creatures/creature_frames.h"
#include "gamecore/creatures2/goblin.h"
#include "gamecore/creatures2/orc.h"
#include "gamecore/kernel/mem.h"
#include "tests/support/asan_marks.h"

namespace {

// Blocks of the middle pool in use now. A free block is unreadable in the
// sanitizer build: its chain word is read with that lifted for the moment.
int middlePoolInUse() {
  int free = 0;
  for (void* b = region[1].freeChain; b; ++free) {
    makeReadable(b, sizeof(void*));
    void* next;
    std::memcpy(&next, b, sizeof next);
    makeUnreadable(b, sizeof(void*));
    b = next;
  }
  return region[1].count - free;
}

const char* const kOrcNames[] = {"OrcRecruit", "OrcSoldier", "OrcLeader", "OrcLeader1", "OrcArcher", "OrcShaman",
                                 "Orc2Soldier", "Orc2Archer"};
const char* const kGoblinNames[] = {"GoblinRecruit", "GoblinSoldier", "GoblinLeader", "GoblinArcher", "GoblinShaman"};

struct Camp : CreatureSwarm {
  explicit Camp(bool withBodies, int count = 100) {
    Orc::m_commanderList.reset();
    for (GameObject::resourceMap* map : {orc1ResourceMap, orc2ResourceMap, goblinResourceMap})
      benchAddKindLump(map, withBodies);
    for (GameObject::resourceMap* map : {orc1WeaponResourceMap, orc2WeaponResourceMap, goblinWeaponResourceMap})
      benchAddKindLump(map, withBodies);
    uint32_t seed = 23;
    for (int i = 0; i < count; ++i) {
      const Point3 p = {static_cast<float>(randNext(&seed) % 800) - 400.0f,
                        static_cast<float>(randNext(&seed) % 800) - 400.0f, 0.0f};
      const short yaw = static_cast<short>(randNext(&seed));
      GameObject* o = i % 3 == 2 ? makeGoblin(p, yaw, nullptr, const_cast<char*>(kGoblinNames[i % 5]))
                                 : makeOrc(p, yaw, nullptr, const_cast<char*>(kOrcNames[i % 8]), (i & 1) ? 1 : 0);
      if (!o) continue;
      auto* c = static_cast<Creature*>(o);
      c->homeRange = 3000.0f;
      c->active = 1;
      crowd.push_back(c);
    }
  }
  ~Camp() { Orc::m_commanderList.reset(); }
};

void BM_hundredSoldiersLogicFrame(benchmark::State& state) {
  Camp camp(false);
  int peak = middlePoolInUse();
  benchCreatureFrames(state, camp.crowd, [&] {
    camp.frame();
    peak = std::max(peak, middlePoolInUse());
  });
  state.counters["middle pool peak"] = peak;
  state.counters["soldiers"] = static_cast<double>(camp.crowd.size());
}
BENCHMARK(BM_hundredSoldiersLogicFrame)->Unit(benchmark::kMicrosecond);

void BM_hundredSoldiersLogicAndDrawFrame(benchmark::State& state) {
  Camp camp(true);
  benchCreatureDrawnFrames(state, camp.crowd, [&] { camp.frame(); });
}
BENCHMARK(BM_hundredSoldiersLogicAndDrawFrame)->Unit(benchmark::kMicrosecond);

void BM_hundredSoldiersStateHash(benchmark::State& state) {
  Camp camp(false);
  for (int i = 0; i < 50; ++i) camp.frame();
  for (auto _ : state) benchmark::DoNotOptimize(creatureStateHash());
}
BENCHMARK(BM_hundredSoldiersStateHash)->Unit(benchmark::kMicrosecond);

void BM_fiveHundredSoldiersSaveAndLoad(benchmark::State& state) {
  Camp camp(false, 500);
  std::vector<uint8_t> records(camp.crowd.size() * 64);
  int bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (size_t i = 0; i < camp.crowd.size(); ++i) bytes += camp.crowd[i]->msg_save(&records[i * 64]);
    for (size_t i = 0; i < camp.crowd.size(); ++i) benchmark::DoNotOptimize(camp.crowd[i]->msg_load(&records[i * 64], 64));
  }
  state.counters["soldiers"] = static_cast<double>(camp.crowd.size());
  state.counters["bytes"] = bytes;
}
BENCHMARK(BM_fiveHundredSoldiersSaveAndLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
