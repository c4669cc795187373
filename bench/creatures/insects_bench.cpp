// The ant swarm in a full level: 100 ants (plain red and black, drones,
// blockers and tough ants) on flat ground pursuing four players, each
// reported as the fraction of a 20 ms field it takes ("field") with the heap
// allocations per frame:
//  - one logic frame of every ant (target: at most 1/100 of a field, no
//    allocation once they are under way);
//  - one logic frame and the draw pass of every ant, its body a small written
//    creature (target: at most 1/10 of a field, no allocation).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "bench/creatures/creature_frames.h"
#include "bench/creature_view.h"
#include "gamecore/creatures1/insects/ants.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "platform/kernel.h"
#include "gamecore/player/player.h"

namespace {

struct Nest : CreatureSwarm {
  explicit Nest(bool withBodies) {
    benchAddKindLump(antResourceMap, withBodies);
    benchAddKindLump(santResourceMap, withBodies);
    worldDifficulty = 1.0f;
    uint32_t seed = 23;
    char plain[] = "Ant", black[] = "AntBlack", drone[] = "AntDrone", blocker[] = "AntBlocker", tough[] = "AntTough";
    for (int i = 0; i < 100; ++i) {
      const Point3 p = {static_cast<float>(randNext(&seed) % 800) - 400.0f,
                        static_cast<float>(randNext(&seed) % 800) - 400.0f, 0.0f};
      const short yaw = static_cast<short>(randNext(&seed));
      // Six in ten plain, two black, one drone, and a blocker or a tough ant.
      char* name = i % 10 < 6 ? plain : i % 10 < 8 ? black : i % 10 == 8 ? drone : i % 20 == 9 ? blocker : tough;
      auto* a = static_cast<Creature*>(makeAnt(p, yaw, nullptr, name, name == blocker || name == tough));
      a->homeRange = 3000.0f;
      a->active = 1;
      crowd.push_back(a);
    }
  }
};

void BM_hundredAntsLogicFrame(benchmark::State& state) {
  Nest nest(false);
  benchCreatureFrames(state, nest.crowd, [&] { nest.frame(); });
}
BENCHMARK(BM_hundredAntsLogicFrame)->Unit(benchmark::kMicrosecond);

void BM_hundredAntsLogicAndDrawFrame(benchmark::State& state) {
  Nest nest(true);
  benchCreatureDrawnFrames(state, nest.crowd, [&] { nest.frame(); });
}
BENCHMARK(BM_hundredAntsLogicAndDrawFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
