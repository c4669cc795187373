// The front-end renderer's CPU work per primitive: the tessellation of one
// triangle near the point light (fixed buffers, no allocation), and the pick
// of a segment against a packed terrain-like mesh read straight from its VIF
// data, with and without strip boxes doing the culling.
#include <benchmark/benchmark.h>

#include "bench/alloc_count.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/viraster.h"

namespace {

void BM_tessellateTriangle(benchmark::State& state) {
  VIRasterTess tess;
  tess.Init();
  VITessVertex tri[3];
  tri[0].position = VIVect3(-20, 1, -20);
  tri[1].position = VIVect3(20, 1, -20);
  tri[2].position = VIVect3(0, -1, 20);
  std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    tess.Tessellate(3, tri);
    benchmark::DoNotOptimize(tess.StripCount());
  }
  state.counters["allocs/tri"] =
      static_cast<double>(benchAllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_tessellateTriangle);

// A grid of n x n quads in the x-z plane, one material, in strips of 24
// vertices (11 quads each), facing -y.
struct Terrain {
  explicit Terrain(int n) {
    pb = raster.CreatePrimBuffer(1);
    VIPrimBuffer& b = *raster.PrimBuffer(pb);
    int stripsPerRow = (n + 10) / 11;
    b.Init(raster, PackVUNC, 1, n * stripsPerRow, n * stripsPerRow * 24);
    b.SetPacking(4, 0, 0);
    b.Lock();
    b.BeginMaterial(0);
    for (int z = 0; z < n; ++z) {
      for (int x0 = 0; x0 < n; x0 += 11) {
        b.Begin(0);
        for (int x = x0; x <= x0 + 11 && x <= n; ++x) {
          for (int dz : {0, 1}) {
            VIVect3S16 p(static_cast<int16_t>(x * 16), 0, static_cast<int16_t>((z + dz) * 16));
            b.Vertex(p);
          }
        }
        b.End();
      }
    }
    b.EndMaterial();
    b.CalcBVolumes(0, nullptr);
    b.Unlock();
    VIMaterialPal* p = VIRasterNew<VIMaterialPal>();
    p->materials.Init(1);
    p->materials[0] = 7;
    pal = raster.materialPals.Add(p);
  }
  VIRaster raster;
  int pb = -1;
  int pal = -1;
};

void BM_pickTerrain(benchmark::State& state) {
  Terrain t(static_cast<int>(state.range(0)));
  float x = 0.5f;
  for (auto _ : state) {
    VIPickSegment s;
    s.Init(VIVect3(x, -1, 3.5f), VIVect3(x, 1, 3.5f));
    benchmark::DoNotOptimize(t.raster.PickPrimBuffer(s, t.pb, t.pal));
    x += 1.0f;
    if (x > static_cast<float>(state.range(0))) x = 0.5f;
  }
}
BENCHMARK(BM_pickTerrain)->Arg(16)->Arg(64);

}  // namespace
