// The undead in a full crypt: 100 of them, half mummies and half skeletons
// (red, blue and plain, archers shooting enchanted arrows), on flat ground
// pursuing four players, the shamans casting and teleporting, everything on the run lists
// running (their spells and dust whirlwinds too); each reported as the
// fraction of a 20 ms field it takes ("field") with the heap allocations per
// frame:
//  - one logic frame (target: at most 1/100 of a field, i.e. 100 times real
//    time, no allocation once under way);
//  - one logic frame with the draw pass of every creature, each body a small
//    written creature (target: at most 1/10 of a field).
// The crowd is filled kind by kind through the undead crowd fillers.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/creatures/creature_frames.h"
#include "bench/creatures/mummy_swarm.h"
#include "bench/creatures/skeleton_swarm.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/ui/hudmsg.h"

namespace {

struct UndeadCrypt : CreatureSwarm {
  explicit UndeadCrypt(bool bodies) {
    // Play runs: nothing loading, nothing paused, a controller in place.
    gamePause = 0;
    coreLoading = 0;
    hudNoController = 0;
    uint32_t seed = 23;
    auto place = [this](Creature* c) {
      c->homeRange = 3000.0f;
      c->active = 1;
      objectAddToRunList(c);
      crowd.push_back(c);
    };
    benchAddMummies(50, bodies, &seed, place);
    benchAddSkeletons(50, bodies, &seed, place);
  }
  void frame() {
    ++frameNm;
    runObjectsTask();
    objectProcessDeleteList();
  }
};

void BM_hundredUndeadLogicFrame(benchmark::State& state) {
  UndeadCrypt crypt(true);
  benchCreatureFrames(state, crypt.crowd, [&] { crypt.frame(); });
}
BENCHMARK(BM_hundredUndeadLogicFrame)->Unit(benchmark::kMicrosecond);

void BM_hundredUndeadLogicAndDrawFrame(benchmark::State& state) {
  UndeadCrypt crypt(true);
  benchCreatureDrawnFrames(state, crypt.crowd, [&] { crypt.frame(); });
}
BENCHMARK(BM_hundredUndeadLogicAndDrawFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
