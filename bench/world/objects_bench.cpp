// The object grid under load: box and radius queries, relinking a moving
// object, and one logic and draw pass of the manager, with objects strewn over
// a 4,000-unit square of the level (about 16 x 16 cells). Every query is bound
// to the cells its box overlaps and allocates nothing.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/alloc_count.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"

namespace {

class Runner : public GameObject {
 public:
  explicit Runner(Point3 p) : GameObject(p, nullptr, nullptr) {}
  void msg_run() override { ++runs; }
  void msg_draw() override { ++draws; }
  static inline int runs = 0;
  static inline int draws = 0;
};

struct Level {
  explicit Level(int count) {
    listInit();
    blockAllocInit();
    objectInit();
    objectIgnoreFlags = 0;
    uint32_t seed = 7;
    for (int i = 0; i < count; ++i) {
      Point3 p{static_cast<float>(randNext(&seed) % 4000) - 2000.0f, static_cast<float>(randNext(&seed) % 4000) - 2000.0f,
               0.0f};
      Runner* r = new Runner(p);
      if (!r) break;
      objects.push_back(r);
      objectAddToRunList(r);
    }
  }
  ~Level() { objectClear(); }
  std::vector<Runner*> objects;
};

void reportAllocations(benchmark::State& state, std::uint64_t before) {
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(benchAllocationCount() - before) /
                                                   static_cast<double>(state.iterations()));
}

void BM_objectFindInBox(benchmark::State& state) {
  Level level(static_cast<int>(state.range(0)));
  GameObject* found[128];
  float x = -1800;
  std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    objectFindInBox(Point3{x - 300, -300, -100}, Point3{x + 300, 300, 100}, found, 128);
    benchmark::DoNotOptimize(found);
    x = x > 1800 ? -1800 : x + 37;
  }
  reportAllocations(state, before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_objectFindInBox)->Arg(100)->Arg(1000);

void BM_objectGetListInRadius(benchmark::State& state) {
  Level level(static_cast<int>(state.range(0)));
  float x = -1800;
  ListHead list;
  for (auto _ : state) {
    objectGetListInRadius(Point3{x, 0, 0}, 0, 300.0f, &list);
    listDestroy(&list);
    x = x > 1800 ? -1800 : x + 37;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_objectGetListInRadius)->Arg(100)->Arg(1000);

void BM_objectUpdateInGrid(benchmark::State& state) {
  Level level(1000);
  Runner* mover = level.objects.front();
  float x = -1800;
  for (auto _ : state) {
    mover->pos.x = x;
    objectUpdateInGrid(mover);
    x = x > 1800 ? -1800 : x + 37;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_objectUpdateInGrid);

// One logic step and one draw pass, the frustum holding the whole level.
void BM_runAndDrawObjects(benchmark::State& state) {
  Level level(static_cast<int>(state.range(0)));
  static uint8_t buffer[35000 * 8];
  uint8_t* savedStart = gstart;
  uint8_t* savedWrite = glistp;
  gstart = glistp = buffer;
  std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    runObjectsTask();
    drawObjectsTask();
  }
  reportAllocations(state, before);
  gstart = savedStart;
  glistp = savedWrite;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_runAndDrawObjects)->Arg(0)->Arg(1000);

}  // namespace
