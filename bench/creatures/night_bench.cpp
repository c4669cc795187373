// The creatures of the night in a full level: 100 of them (vampires and
// crawling spitters, half each) on flat ground pursuing four players, each
// reported as the fraction of a 20 ms field it takes ("field") with the heap
// allocations per frame:
//  - one logic frame of every creature (target: at most 1/100 of a field, no
//    allocation once they are under way);
//  - one logic frame and the draw pass of every creature, each kind's body a
//    small written creature (target: at most 1/10 of a field).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_world.h"
#include "bench/creatures/creature_frames.h"
#include "gamecore/creatures2/cthulu.h"
#include "gamecore/creatures2/vampire.h"

namespace {

struct Corridor : CreatureSwarm {
  explicit Corridor(bool withBodies) {
    for (GameObject::resourceMap* map : {vampireResourceMap, cthuluResourceMap}) benchAddKindLump(map, withBodies);
    uint32_t seed = 23;
    for (int i = 0; i < 100; ++i) {
      const Point3 p = {static_cast<float>(randNext(&seed) % 800) - 400.0f,
                        static_cast<float>(randNext(&seed) % 800) - 400.0f, 0.0f};
      const short yaw = static_cast<short>(randNext(&seed));
      GameObject* o = (i & 1) ? makeCthulu(p, yaw, nullptr) : makeVampire(p, yaw, nullptr);
      auto* c = static_cast<Creature*>(o);
      c->homeRange = 3000.0f;
      c->active = 1;
      crowd.push_back(c);
    }
  }
};

void BM_hundredNightCreaturesLogicFrame(benchmark::State& state) {
  Corridor corridor(false);
  benchCreatureFrames(state, corridor.crowd, [&] { corridor.frame(); });
}
BENCHMARK(BM_hundredNightCreaturesLogicFrame)->Unit(benchmark::kMicrosecond);

void BM_hundredNightCreaturesLogicAndDrawFrame(benchmark::State& state) {
  Corridor corridor(true);
  benchCreatureDrawnFrames(state, corridor.crowd, [&] { corridor.frame(); });
}
BENCHMARK(BM_hundredNightCreaturesLogicAndDrawFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
