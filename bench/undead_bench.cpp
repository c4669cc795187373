// The undead in a full crypt: 100 of them on flat ground pursuing four
// players, the shamans casting and teleporting, their spells and dust
// whirlwinds running with them; each reported as the fraction of a 20 ms
// field it takes ("field") with the heap allocations per frame:
//  - one logic frame of everything on the run lists: the crowd, the objects
//    it made and the heroes (target: at most 1/100 of a field, no
//    allocation once under way);
//  - the same with the draw pass of every creature, each kind's body a small
//    written creature (target: at most 1/10 of a field).
// The crowd is filled kind by kind (addMummies); other undead kinds join it
// the same way.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "bench/creature_frames.h"
#include "gamecore/creatures2/mummy.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/ui/hudmsg.h"

namespace {

struct Crypt : CreatureSwarm {
  explicit Crypt(bool withBodies) : bodies(withBodies) {
    // Play runs: nothing loading, nothing paused, a controller in place.
    gamePause = 0;
    coreLoading = 0;
    hudNoController = 0;
    addMummies(100);
  }
  // n mummies of the six variants in turn (every second one a shaman).
  void addMummies(int n) {
    benchAddKindLump(mummyResourceMap, bodies);
    static const char* const kNames[6] = {"mummydso", "mummydsh", "mummytso", "mummytsh", "mummyeso", "mummyesh"};
    for (int i = 0; i < n; ++i) {
      std::string name = kNames[i % 6];
      place(makeMummy(spot(), static_cast<short>(randNext(&seed)), nullptr, name.data()));
    }
  }
  Point3 spot() {
    return {static_cast<float>(randNext(&seed) % 800) - 400.0f, static_cast<float>(randNext(&seed) % 800) - 400.0f,
            0.0f};
  }
  void place(GameObject* o) {
    auto* c = static_cast<Creature*>(o);
    if (!c) return;
    c->homeRange = 3000.0f;
    c->active = 1;
    objectAddToRunList(c);
    crowd.push_back(c);
  }
  // Everything on the run lists: the crowd, the spells and whirlwinds it
  // made, and the four heroes.
  void frame() {
    ++frameNm;
    runObjectsTask();
    objectProcessDeleteList();
  }
  bool bodies;
  uint32_t seed = 23;
};

void BM_hundredUndeadLogicFrame(benchmark::State& state) {
  Crypt crypt(true);
  benchCreatureFrames(state, crypt.crowd, [&] { crypt.frame(); });
}
BENCHMARK(BM_hundredUndeadLogicFrame)->Unit(benchmark::kMicrosecond);

void BM_hundredUndeadLogicAndDrawFrame(benchmark::State& state) {
  Crypt crypt(true);
  benchCreatureDrawnFrames(state, crypt.crowd, [&] { crypt.frame(); });
}
BENCHMARK(BM_hundredUndeadLogicAndDrawFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
