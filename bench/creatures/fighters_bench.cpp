// The armed and thinking kinds in a full level: 100 of them (tuskmar,
// mudgrells of both weapons, demons, wraiths) on flat ground pursuing four
// players, each reported as the fraction of a 20 ms field it takes ("field")
// with the heap allocations per frame:
//  - one logic frame of every creature (target: at most 1/100 of a field, no
//    allocation once they are under way);
//  - one logic frame and the draw pass of every creature, each kind's body a
//    small written creature (target: at most 1/10 of a field);
//  - the wraiths' target-sharing walk: 60 wraiths each asking isEnemy of a
//    player once, i.e. one frame's worth of enemy checks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "bench/creatures/creature_frames.h"
#include "bench/creature_view.h"
#include "gamecore/creatures1/underworld/demon.h"
#include "gamecore/creatures1/folk/mudgrell.h"
#include "gamecore/creatures1/folk/tuskmar.h"
#include "gamecore/creatures1/underworld/wraith.h"
#include "gamecore/creatures2/skeleton.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/object.h"
#include "gamecore/world/world.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "gamecore/player/player.h"
#include "tools/writers/sample/creature_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/level/world_writer.h"

namespace {

struct Arena : CreatureSwarm {
  explicit Arena(bool withBodies) {
    for (GameObject::resourceMap* map : {tuskmarResourceMap, mudgrellResourceMap, demonResourceMap, wraithResourceMap})
      benchAddKindLump(map, withBodies);
    // The skeletons the wraiths raise stand without bodies: struck down in
    // the crossfire they throw off no bones, and the arena stays its size.
    benchAddKindLump(skeletonResourceMap, false);
    benchAddKindLump(skeletonResMap, false);
    uint32_t seed = 17;
    char trident[] = "MudgrellTrident", blowgun[] = "MudgrellBlowgun";
    for (int i = 0; i < 100; ++i) {
      const Point3 p = {static_cast<float>(randNext(&seed) % 800) - 400.0f,
                        static_cast<float>(randNext(&seed) % 800) - 400.0f, 0.0f};
      const short yaw = static_cast<short>(randNext(&seed));
      GameObject* o = nullptr;
      switch (i % 5) {
        case 0: o = makeTuskmar(p, yaw, nullptr); break;
        case 1: o = makeMudgrell(p, yaw, nullptr, trident); break;
        case 2: o = makeMudgrell(p, yaw, nullptr, blowgun); break;
        case 3: o = makeDemon(p, yaw, nullptr); break;
        default: o = makeWraith(p, yaw, nullptr); break;
      }
      auto* c = static_cast<Creature*>(o);
      c->homeRange = 3000.0f;
      c->active = 1;
      crowd.push_back(c);
    }
  }
};

void BM_hundredFightersLogicFrame(benchmark::State& state) {
  Arena arena(false);
  benchCreatureFrames(state, arena.crowd, [&] { arena.frame(); });
}
BENCHMARK(BM_hundredFightersLogicFrame)->Unit(benchmark::kMicrosecond);

void BM_hundredFightersLogicAndDrawFrame(benchmark::State& state) {
  Arena arena(true);
  benchCreatureDrawnFrames(state, arena.crowd, [&] { arena.frame(); });
}
BENCHMARK(BM_hundredFightersLogicAndDrawFrame)->Unit(benchmark::kMicrosecond);

void BM_sixtyWraithsShareTargets(benchmark::State& state) {
  Arena arena(false);
  std::vector<Wraith*> wraiths;
  for (int i = 0; i < 60; ++i)
    if (auto* w = static_cast<Wraith*>(makeWraith({static_cast<float>(i * 10 - 300), 300, 0}, 0, nullptr)))
      wraiths.push_back(w);
  for (size_t i = 0; i < wraiths.size(); i += 3) wraiths[i]->setEnemy(creaturePlayer[i % 4]);
  for (auto _ : state)
    for (Wraith* w : wraiths) benchmark::DoNotOptimize(w->isEnemy(creaturePlayer[0]));
  state.counters["wraiths"] = static_cast<double>(wraiths.size());
}
BENCHMARK(BM_sixtyWraithsShareTargets)->Unit(benchmark::kMicrosecond);

}  // namespace
