// The dark elves in a full level: 100 of them (the six male variants, female
// soldiers and necromancers) on flat ground pursuing four players, each
// reported as the fraction of a 20 ms field it takes ("field") with the heap
// allocations per frame:
//  - one logic frame of every elf (target: at most 1/100 of a field, i.e.
//    the simulation 100 times real time, no allocation once under way);
//  - one logic frame and the draw pass of every elf, each body a small
//    written creature (target: at most 1/10 of a field);
//  - the state hash of the level of 100 elves (target: microseconds);
//  - the save tails of 500 elves written and read back, with their checks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_world.h"
#include "bench/creatures/creature_frames.h"
#include "bench/smoke.h"
#include "gamecore/creatures2/femaledarkelf.h"
#include "gamecore/creatures2/maledarkelf.h"
#include "gamecore/kernel/emath.h"

namespace {

struct Patrols : CreatureSwarm {
  explicit Patrols(bool withBodies) {
    benchAddKindLump(mDarkElfResourceMap, withBodies);
    benchAddKindLump(femDarkElfResourceMap, withBodies);
    uint32_t seed = 23;
    static char names[8][24] = {"MaleDarkElfArcher", "MaleDarkElfSpear",  "MaleDarkElfSoldier",   "MaleDarkElfKnight",
                                "MaleDarkElfStar",   "MaleDarkElfAssassin", "FemaleDarkElfSoldier", "FemaleDarkElfNecro"};
    for (int i = 0; i < 100; ++i) {
      const Point3 p = {static_cast<float>(randNext(&seed) % 800) - 400.0f,
                        static_cast<float>(randNext(&seed) % 800) - 400.0f, 0.0f};
      const short yaw = static_cast<short>(randNext(&seed));
      GameObject* o = i % 8 < 6 ? makeMaleDarkElf(p, yaw, nullptr, names[i % 8]) : makeFemaleDarkElf(p, yaw, nullptr, names[i % 8]);
      auto* c = static_cast<Creature*>(o);
      if (!c) continue;
      c->homeRange = 3000.0f;
      c->active = 1;
      crowd.push_back(c);
    }
  }
};

void BM_hundredDarkElvesLogicFrame(benchmark::State& state) {
  Patrols level(false);
  benchCreatureFrames(state, level.crowd, [&] { level.frame(); });
}
BENCHMARK(BM_hundredDarkElvesLogicFrame)->Unit(benchmark::kMicrosecond);

void BM_hundredDarkElvesLogicAndDrawFrame(benchmark::State& state) {
  Patrols level(true);
  benchCreatureDrawnFrames(state, level.crowd, [&] { level.frame(); });
}
// A fixed run: stars and arrows that strike a player stay stuck in it, and
// thousands of frames of 100 elves would fill the link pool with them.
BENCHMARK(BM_hundredDarkElvesLogicAndDrawFrame)->Unit(benchmark::kMicrosecond)->Iterations(benchIterations(400));

void BM_hundredDarkElvesStateHash(benchmark::State& state) {
  Patrols level(false);
  for (int i = 0; i < 20; ++i) level.frame();
  for (auto _ : state) benchmark::DoNotOptimize(creatureStateHash());
  state.counters["elves"] = static_cast<double>(level.crowd.size());
}
BENCHMARK(BM_hundredDarkElvesStateHash)->Unit(benchmark::kMicrosecond);

// 500 records as a level save holds them, written by the elves of the level
// in turn and each read back into one elf of its class.
void BM_fiveHundredDarkElfSaveTails(benchmark::State& state) {
  Patrols level(false);
  std::vector<uint8_t> records(500 * 256);
  int refused = 0;
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) {
      Creature* c = level.crowd[static_cast<size_t>(i % level.crowd.size())];
      uint8_t* r = records.data() + 256 * i;
      const int n = c->msg_save(r);
      refused += c->msg_load(r, n) != n;
    }
  }
  state.counters["refused"] = refused;
}
BENCHMARK(BM_fiveHundredDarkElfSaveTails)->Unit(benchmark::kMicrosecond);

}  // namespace
