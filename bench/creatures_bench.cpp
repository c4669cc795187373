// A level full of monsters: 100 ghouls on flat ground pursuing four players,
// each reported as the fraction of a 20 ms field it takes ("field") with the
// heap allocations per frame:
//  - one logic frame of every ghoul (target: at most 1/100 of a field, no
//    allocation once the ghouls are under way);
//  - the state hash of the level's objects (target: under 5 % of a logic frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/alloc_count.h"
#include "gamecore/creatures1/ghoul.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/object.h"
#include "gamecore/world/world.h"
#include "platform/mainmem.h"
#include "standins/player.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/world_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

class Hero : public Creature {
 public:
  Hero(Point3 p, int n) : Creature(p, 0, nullptr, 100.0f, nullptr) {
    flags |= kObjPlayer;
    playerNumber = n;
    creaturePlayer[n] = this;
  }
};

struct Arena {
  Arena() {
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    listInit();
    blockAllocInit();
    objectInit();
    toolwriters::WorldWriter w;
    for (int y = -1200; y < 1200; y += 160)
      for (int x = -1200; x < 1200; x += 160) {
        toolwriters::WorldPart p;
        p.field = toolwriters::flatField(40, 40, 0);
        p.originX = x;
        p.originY = y;
        w.addPart(p);
      }
    const toolwriters::Bytes b = w.build();
    worldBlock = memAlloc(static_cast<int>(b.size()), "bench world");
    std::memcpy(worldBlock, b.data(), b.size());
    worldInitWorld(static_cast<_worldHeader*>(worldBlock), static_cast<int>(b.size()));
    world = worldOfResource(worldBlock);
    for (const char* name : {"ghoul.lmp", "ghoulblu.lmp"}) {
      toolwriters::LumpWriter lw;
      lw.add("empty.txt", toolwriters::Bytes{0});
      images.push_back(lw.build());
      lumpAdd(images.back().data(), name, static_cast<int>(images.back().size()));
    }
    nmPlayers = 4;
    for (int i = 0; i < 4; ++i) {
      player[i].health = 100.0f;
      heroes.push_back(new Hero({static_cast<float>(i * 200 - 300), 0, 0}, i));
    }
    uint32_t seed = 11;
    for (int i = 0; i < 100; ++i) {
      const Point3 p = {static_cast<float>(randNext(&seed) % 800) - 400.0f,
                        static_cast<float>(randNext(&seed) % 800) - 400.0f, 0.0f};
      Ghoul* g = new Ghoul(p, static_cast<short>(randNext(&seed)), i & 1, nullptr);
      g->homeRange = 3000.0f;
      g->active = 1;
      ghouls.push_back(g);
    }
  }
  ~Arena() {
    objectClear();
    for (Creature*& c : creaturePlayer) c = nullptr;
    if (world) worldFreeWorld(world);
    world = nullptr;
    lumpClear(1 << 30);
    nmPlayers = 1;
  }
  void frame() {
    ++frameNm;
    for (Ghoul* g : ghouls) g->msg_run();
  }
  void* worldBlock = nullptr;
  std::vector<toolwriters::Bytes> images;
  std::vector<Hero*> heroes;
  std::vector<Ghoul*> ghouls;
};

void BM_hundredGhoulsLogicFrame(benchmark::State& state) {
  Arena arena;
  for (int i = 0; i < 50; ++i) arena.frame();  // under way: enemies chosen, routes asked
  const std::uint64_t before = benchAllocationCount();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    arena.frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["field"] = seconds / kFieldSeconds / static_cast<double>(state.iterations());
  int active = 0, chasing = 0;
  for (Ghoul* g : arena.ghouls) {
    active += g->active;
    chasing += g->enemyObject() != nullptr;
  }
  state.counters["active"] = active;
  state.counters["chasing"] = chasing;
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(benchAllocationCount() - before) /
                                                   static_cast<double>(state.iterations()));
}
BENCHMARK(BM_hundredGhoulsLogicFrame)->Unit(benchmark::kMicrosecond);

void BM_levelStateHash(benchmark::State& state) {
  Arena arena;
  for (int i = 0; i < 10; ++i) arena.frame();
  for (auto _ : state) benchmark::DoNotOptimize(creatureStateHash());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_levelStateHash)->Unit(benchmark::kMicrosecond);

}  // namespace
