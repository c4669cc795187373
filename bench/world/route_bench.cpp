// Finding the way, each reported as the fraction of a 20 ms field it takes
// ("field" counter) and the heap allocations it makes (none expected):
//  - 100 traces of 1,200 units, a line of sight per pursuing creature
//    (target: at most 1/20 of a field);
//  - one trace past 200 objects;
//  - linking the lattice of 100, 300 and 500 route points (target at 500: at
//    most 25 fields, once per level load);
//  - one route of a chaser among 64 after one target: warm (the goal cluster
//    reused, target at most 1/100 of a field) and cold (both clusters built,
//    target at most 1/10).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "bench/field_timer.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/object.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "platform/mainmem.h"
#include "tools/writers/level/world_writer.h"

namespace {

constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1800000;
constexpr int kSide = 2400;  // the ground's side, from -1200 to 1200

// Flat ground with short walls strewn on it, loaded as the current world,
// and a fresh object manager.
struct Town {
  Town() {
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    listInit();
    blockAllocInit();
    objectInit();
    toolwriters::WorldWriter w;
    for (int x = -kSide / 2; x < kSide / 2; x += 160)
      for (int y = -kSide / 2; y < kSide / 2; y += 160) {
        toolwriters::WorldPart p;
        p.field = toolwriters::flatField(40, 40, 0);
        if (((x / 160) * 7 + (y / 160) * 3) % 5 == 0)
          for (int k = 0; k < 20; ++k) p.field.at(20, k) = toolwriters::kWallSample;
        p.originX = x;
        p.originY = y;
        w.addPart(p);
      }
    w.setPaths(true);
    const toolwriters::Bytes b = w.build();
    block = benchLoadWorld(b);
    routeClear();
    routeQueueClear();
  }
  ~Town() {
    objectClear();
    routeClear();
    if (world) worldFreeWorld(world);
    world = nullptr;
    memFree(block);
  }
  void points(int n) {
    routeClear();
    uint32_t seed = 11;
    for (int i = 0; i < n; ++i)
      routeAddNode({static_cast<float>(randNext(&seed) % 2200) - 1100.0f,
                    static_cast<float>(randNext(&seed) % 2200) - 1100.0f, 0.0f});
    routeMakeLattice();
  }
  void* block = nullptr;
};

class Chaser : public GameObject {
 public:
  explicit Chaser(Point3 p) : GameObject(p, nullptr, nullptr) {}
  void msg_route(int found) override { answers += found; }
  RouteBuffer buffer[16];
  int answers = 0;
};

void BM_LinesOfSight100(benchmark::State& state) {
  Town town;
  timedFieldShare(state, [&] {
    float sum = 0;
    for (int i = 0; i < 100; ++i) {
      const int a = i * 655;
      sum += worldHitscan(world, {-600.0f + i * 12, -500.0f, 36}, {1200 * icos(a), 1200 * isin(a), 0}, 1.0f, 3);
    }
    benchmark::DoNotOptimize(sum);
  });
}
BENCHMARK(BM_LinesOfSight100);

void BM_TracePast200Objects(benchmark::State& state) {
  Town town;
  for (int i = 0; i < 200; ++i) {
    Chaser* c = new Chaser({-1000.0f + 10 * i, static_cast<float>((i * 37) % 80) - 40.0f, 0});
    if (c) objectAddToGrid(c);
  }
  timedFieldShare(state, [&] {
    GameObject* hit = nullptr;
    benchmark::DoNotOptimize(worldHitscanWithObjects(world, {-1100, 0, 20}, {2200, 30, 0}, 1.0f, nullptr, &hit, 0, 1));
  });
}
BENCHMARK(BM_TracePast200Objects);

void BM_routeMakeLattice(benchmark::State& state) {
  Town town;
  const int n = static_cast<int>(state.range(0));
  timedFieldShare(state, [&] { town.points(n); });
}
BENCHMARK(BM_routeMakeLattice)->Arg(100)->Arg(300)->Arg(500)->Unit(benchmark::kMillisecond);

// 64 chasers after one target: each iteration serves one chaser's request.
void plotChasers(benchmark::State& state, bool warm) {
  Town town;
  town.points(300);
  std::vector<Chaser*> chasers;
  for (int i = 0; i < 64; ++i) chasers.push_back(new Chaser({-1000.0f + 30 * i, -900.0f + 25 * (i % 9), 0}));
  int next = 0;
  int32_t frame = 0;
  timedFieldShare(state, [&] {
    Chaser* c = chasers[static_cast<size_t>(next++ % 64)];
    // Cold: the target moves on by more than a cluster's reach every time.
    const Point3 goal = {800.0f + (warm ? 0.0f : static_cast<float>((frame % 20) * 30)), 700.0f, 0};
    worldPlotRouteCloseTo(world, c->pos, goal, 40, c, c->buffer, 16);
    frameNm = 0;
    worldPlotRouteProcess(0);
    drawFrameNm = ++frame;
    if (!warm)  // the chaser's start moves on too
      c->pos.x += 50.0f;
  });
}
void BM_routePlotWarm(benchmark::State& state) { plotChasers(state, true); }
void BM_routePlotCold(benchmark::State& state) { plotChasers(state, false); }
BENCHMARK(BM_routePlotWarm);
BENCHMARK(BM_routePlotCold);

}  // namespace
