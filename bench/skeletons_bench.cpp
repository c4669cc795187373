// Skeletons in a full crypt: 100 of them (red, blue and plain, every fighting
// type, archers shooting enchanted arrows) on flat ground pursuing four
// players, everything on the run lists running (their arrows too); each
// reported as the fraction of a 20 ms field it takes ("field") with the heap
// allocations per frame:
//  - one logic frame (target: at most 1/100 of a field, i.e. 100 times real
//    time, no allocation once under way);
//  - one logic frame with the draw pass of every creature, each body a small
//    written creature (target: at most 1/10 of a field).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/creature_frames.h"
#include "bench/skeleton_swarm.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/ui/hudmsg.h"

namespace {

struct SkeletonCrypt : CreatureSwarm {
  explicit SkeletonCrypt(bool bodies) {
    // Play runs: nothing loading, nothing paused, a controller in place.
    gamePause = 0;
    coreLoading = 0;
    hudNoController = 0;
    uint32_t seed = 29;
    benchAddSkeletons(100, bodies, &seed, [this](Creature* c) {
      c->homeRange = 3000.0f;
      c->active = 1;
      objectAddToRunList(c);
      crowd.push_back(c);
    });
  }
  void frame() {
    ++frameNm;
    runObjectsTask();
    objectProcessDeleteList();
  }
};

void BM_hundredSkeletonsLogicFrame(benchmark::State& state) {
  SkeletonCrypt crypt(true);
  benchCreatureFrames(state, crypt.crowd, [&] { crypt.frame(); });
}
BENCHMARK(BM_hundredSkeletonsLogicFrame)->Unit(benchmark::kMicrosecond);

void BM_hundredSkeletonsLogicAndDrawFrame(benchmark::State& state) {
  SkeletonCrypt crypt(true);
  benchCreatureDrawnFrames(state, crypt.crowd, [&] { crypt.frame(); });
}
BENCHMARK(BM_hundredSkeletonsLogicAndDrawFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
