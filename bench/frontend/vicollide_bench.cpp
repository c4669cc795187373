// Rays and swept spheres per second against a collision buffer of 10k and
// 100k triangles in each of the three vertex layouts. The buffer is a
// terrain of unit cells in strips of 16 cells, 8 rows to a group; each
// query drops from above onto a pseudo-random point of it, slanting a
// little, as walking and camera probes do.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <utility>

#include "frontend/core/math/vicollide.h"
#include "tools/writers/frontend/collterrain.h"

namespace {

struct Scene {
  VICollide collide;
  int handle = -1;
  int cellsX = 0, cellsZ = 0;
};

// One terrain per layout and size, built on first use.
Scene &scene(VICollBufferType type, int triangles) {
  static std::map<std::pair<int, int>, std::unique_ptr<Scene>> cache;
  auto &slot = cache[{int(type), triangles}];
  if (!slot) {
    slot = std::make_unique<Scene>();
    slot->collide.Init();
    slot->cellsX = 250;
    slot->cellsZ = triangles / (2 * slot->cellsX);
    slot->handle = slot->collide.CreateCollBuffer(1);
    toolwriters::writeCollTerrain(slot->collide.CollBuffer(slot->handle), type, slot->cellsX,
                                  slot->cellsZ, 8, 16);
  }
  return *slot;
}

template <class Rec, class Make>
void run(benchmark::State &state, Make &&make) {
  const VICollBufferType type = static_cast<VICollBufferType>(state.range(0));
  Scene &s = scene(type, int(state.range(1)));
  VICollBuffer &buf = s.collide.CollBuffer(s.handle);
  uint32_t seed = 12345;
  int hits = 0;
  for (auto _ : state) {
    seed = seed * 1664525u + 1013904223u;
    float x = float((seed >> 8) % uint32_t(s.cellsX * 64)) / 64.0f;
    float z = float((seed >> 3) % uint32_t(s.cellsZ * 64)) / 64.0f;
    Rec rec;
    make(rec, VIVect3(x, 3.0f, z), VIVect3(x + 0.5f, -1.0f, z + 0.25f));
    hits += s.collide.Collide(rec, buf);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_share"] = double(hits) / double(state.iterations());
}

void BM_CollBufferRay(benchmark::State &state) {
  run<VICollRay>(state, [](VICollRay &r, const VIVect3 &a, const VIVect3 &b) { r.Init(a, b); });
}

void BM_CollBufferSphere(benchmark::State &state) {
  run<VICollSphere>(state,
                    [](VICollSphere &s, const VIVect3 &a, const VIVect3 &b) { s.Init(a, b, 0.5f); });
}

void layouts(benchmark::internal::Benchmark *b) {
  for (int type : {VICOLLBUFFER_V, VICOLLBUFFER_PACKV, VICOLLBUFFER_PACKVGF})
    for (int triangles : {10000, 100000}) b->Args({type, triangles});
  b->ArgNames({"layout", "triangles"})->MinTime(0.05);
}

}  // namespace

BENCHMARK(BM_CollBufferRay)->Apply(layouts);
BENCHMARK(BM_CollBufferSphere)->Apply(layouts);
