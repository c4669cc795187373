// The scene's world on a synthetic level of 100 indoor rooms (a 10 x 10
// grid joined by doorways) holding 1,000 actors: a frame's portal walk and
// draw list as a share of a 20 ms field, with the blocks and news a frame
// takes; sphere sweeps, picks and environment rays per second; and one flora
// swatch's placement and the sorting of 700 drawn plants, each as a share of
// a field.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "bench/alloc_count.h"
#include "bench/frontend/frontend_host.h"
#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/vicollbuffer.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "tools/writers/frontend/world_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kRoom = 20.0f;

// A sprite that costs nothing to draw: the walk and the draw list are what
// is measured. Every fifth one leaves a part for the deferred pass.
class CheapSprite : public VISprite {
 public:
  explicit CheapSprite(int deferred) : defer(deferred) {
    type = VISpriteSimple;
    box = VIBBox(VIVect3(-0.5f, 0, -0.5f), VIVect3(0.5f, 2, 0.5f));
    sphere.Init(box);
  }
  int Raster(VICamera &, VIScene &, VIRaster &, unsigned) override { return defer; }
  int Collide(VICollSphere &, VISceneFilter &, VIScene &, VICollide &) override { return 0; }
  int Pick(VIPickSegment &, VISceneFilter &, VIScene &, VIRaster &) override { return 0; }
  int Release(VIScene &, VIDictionary &, VIRaster *, VISoundDevice *, VICollide &) override { return 0; }
  int defer;
};

// 10 x 10 indoor rooms of 20 x 20, a doorway 12 wide and 8 high in every
// shared wall, water in every third room; ten actors in each.
void buildLevel(VIScene &scene) {
  toolwriters::WorldPlan plan;
  plan.zones.emplace_back();
  auto &zone = plan.zones[0];
  auto index = [](int x, int z) { return z * 10 + x; };
  for (int z = 0; z < 10; ++z)
    for (int x = 0; x < 10; ++x) {
      toolwriters::WorldRoomPlan r;
      r.boxes = {VIBBox(VIVect3(x * kRoom, 0, z * kRoom), VIVect3((x + 1) * kRoom, 10, (z + 1) * kRoom))};
      r.envFlags = index(x, z) % 3 == 0 ? 1 : 0;
      zone.rooms.push_back(r);
    }
  for (int z = 0; z < 10; ++z)
    for (int x = 0; x < 10; ++x) {
      const float cx = (x + 0.5f) * kRoom, cz = (z + 0.5f) * kRoom;
      if (x + 1 < 10) {
        const float w = (x + 1) * kRoom;
        toolwriters::joinRooms(zone, index(x, z), index(x + 1, z),
                               {VIVect3(w, 0, cz - 6), VIVect3(w, 0, cz + 6), VIVect3(w, 8, cz + 6), VIVect3(w, 8, cz - 6)});
      }
      if (z + 1 < 10) {
        const float w = (z + 1) * kRoom;
        toolwriters::joinRooms(zone, index(x, z), index(x, z + 1),
                               {VIVect3(cx - 6, 0, w), VIVect3(cx + 6, 0, w), VIVect3(cx + 6, 8, w), VIVect3(cx - 6, 8, w)});
      }
    }
  toolwriters::loadWorld(scene, toolwriters::buildWorld(plan));
  const int sprites[2] = {scene.AddSprite(new CheapSprite(0), 1), scene.AddSprite(new CheapSprite(1), 1)};
  uint32_t seed = 7;
  for (int i = 0; i < 1000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float x = static_cast<float>((seed >> 8) % 2000) / 10.0f, z = static_cast<float>((seed >> 3) % 2000) / 10.0f;
    scene.CreateActor(VIVect3(x, 0, z), VIVect3(), 1.0f, sprites[i % 5 == 0 ? 1 : 0]);
  }
}

double ns(Clock::time_point a, Clock::time_point b) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count());
}

void BM_worldPortalFrame(benchmark::State &state) {
  double walkNs = 0, blocks = 0, news = 0;
  int64_t frames = 0;
  benchWithFrontEndScene([&](VIScene &scene, VIRaster &raster, VICollide &) {
    buildLevel(scene);
    scene.SetRadialFloraMode(VIRadialFloraOff);
    VICamera camera;
    // In a corner room, looking across the level through its doorways.
    camera.Init(raster, VIVect3(2, 4, 4), VIVect3(1, 0, 0.5f), 55.0f, 1.25f, 0.1f, 1000.0f);
    for (int i = 0; i < 3; ++i) scene.Render(camera);
    const uint64_t blocksBefore = VIMemAllocCount();
    for (auto _ : state) {
      const uint64_t newsBefore = benchAllocationCount();
      const Clock::time_point start = Clock::now();
      scene.Render(camera);
      const double t = ns(start, Clock::now());
      news += static_cast<double>(benchAllocationCount() - newsBefore);
      state.SetIterationTime(t * 1e-9);
      walkNs += t;
      ++frames;
    }
    blocks = static_cast<double>(VIMemAllocCount() - blocksBefore);
    state.counters["deferred"] = scene.DisplayList().Size();
  });
  const double n = static_cast<double>(frames > 0 ? frames : 1);
  // The walk and draw list against a 20 ms field; the aim is at most 0.1.
  state.counters["field_share"] = walkNs / n / 20e6;
  state.counters["blocks/frame"] = blocks / n;
  state.counters["news/frame"] = news / n;
}
BENCHMARK(BM_worldPortalFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Queries across the level from pseudo-random points.
template <class Query>
void queries(benchmark::State &state, Query &&query) {
  benchWithFrontEndScene([&](VIScene &scene, VIRaster &, VICollide &) {
    buildLevel(scene);
    uint32_t seed = 99;
    int hits = 0;
    for (auto _ : state) {
      seed = seed * 1664525u + 1013904223u;
      const VIVect3 from(static_cast<float>(seed >> 8 & 127) + 5, 1, static_cast<float>(seed >> 16 & 127) + 5);
      const VIVect3 to = from + VIVect3(static_cast<float>(seed & 63) - 20, 0.5f, static_cast<float>(seed >> 24 & 63) - 20);
      hits += query(scene, from, to);
    }
    benchmark::DoNotOptimize(hits);
  });
  state.SetItemsProcessed(state.iterations());
}

void BM_worldSphereSweep(benchmark::State &state) {
  queries(state, [](VIScene &scene, const VIVect3 &from, const VIVect3 &to) {
    VICollSphere s;
    s.Init(from, to, 0.5f);
    VISceneFilter f;
    return scene.Collide(s, f);
  });
}
BENCHMARK(BM_worldSphereSweep);

void BM_worldPick(benchmark::State &state) {
  queries(state, [](VIScene &scene, const VIVect3 &from, const VIVect3 &to) {
    VIPickSegment s;
    s.Init(from, to);
    VISceneFilter f;
    return scene.Pick(s, f);
  });
}
BENCHMARK(BM_worldPick);

void BM_worldEnvironmentRay(benchmark::State &state) {
  queries(state, [](VIScene &scene, const VIVect3 &from, const VIVect3 &to) {
    VITransEnvRay r;
    r.Init(from, to, 15);
    return scene.Collide(r);
  });
}
BENCHMARK(BM_worldEnvironmentRay);

// Flat ground of 2 x 2 cells, 80 by 80 of them from the origin, whose rows
// carry flora types 0 to 6, every set dense enough (2.5 plants a unit of
// area, 5 on each triangle) to fill a swatch's 500 plants from the 100
// triangles it takes.
int flatGround(VICollide &collide) {
  int h = collide.CreateCollBuffer(1);
  VICollBuffer &b = collide.CollBuffer(h);
  const int cells = 80;
  b.Init(VICOLLBUFFER_PACKVGF, 1, cells, cells * 2 * (cells + 1));
  b.Lock();
  b.SetPacking(2);
  b.BeginPrimGroup();
  b.VertexGroup(0);
  for (int row = 0; row < cells; ++row) {
    b.Begin(0);
    b.FloraType(static_cast<signed char>(row % 7));
    for (int x = 0; x <= cells; ++x)
      for (int z = row + 1; z >= row; --z) {
        VIVect3S16 v(static_cast<int16_t>(x * 8), 0, static_cast<int16_t>(z * 8));
        b.Vertex(v);
      }
    b.End();
  }
  b.EndPrimGroup();
  b.CalcBVolumes(0, nullptr);
  b.Unlock();
  return h;
}

void floraLevel(VIScene &scene, VIRaster &, VICollide &collide) {
  int coll = flatGround(collide);
  int ground = scene.CreateSprite(VISpriteSimple, 1);
  static_cast<VISimpleSprite *>(scene.Sprite(ground))->mCollBuffer = coll;
  scene.Sprite(ground)->box = collide.CollBuffer(coll).Bounds();
  scene.Sprite(ground)->sphere.Init(scene.Sprite(ground)->box);
  toolwriters::WorldPlan plan;
  plan.zones.emplace_back();
  toolwriters::WorldRoomPlan room;
  room.boxes = {VIBBox(VIVect3(-1000, -10, -1000), VIVect3(1000, 10, 1000))};
  room.outdoor = true;
  room.sprite = ground;
  plan.zones[0].rooms.push_back(room);
  plan.zones[0].floraModels = {scene.CreateSprite(VISpriteFlora, 1)};
  for (int t = 0; t < 7; ++t)
    plan.zones[0].floraSets.push_back(toolwriters::FloraSetPlan{
        {toolwriters::FloraEntryPlan{1, 0, 1.0f, 1.0f, 0.2f}, toolwriters::FloraEntryPlan{0, 0, 1.5f, 0.5f, 0.0f}}});
  toolwriters::loadWorld(scene, toolwriters::buildWorld(plan));
}

// Times `step` once per iteration (what `before` does is not timed) and
// reports its mean as a share of a 20 ms field, with the blocks each step
// takes.
template <class Before, class Step>
void fieldShare(benchmark::State &state, Before &&before, Step &&step) {
  double total = 0;
  const uint64_t blocksBefore = VIMemAllocCount();
  for (auto _ : state) {
    before();
    const Clock::time_point start = Clock::now();
    step();
    const double t = ns(start, Clock::now());
    state.SetIterationTime(t * 1e-9);
    total += t;
  }
  const double n = static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
  state.counters["field_share"] = total / n / 20e6;
  state.counters["blocks/step"] = static_cast<double>(VIMemAllocCount() - blocksBefore) / n;
}

// One swatch's placement; the aim is at most 0.05 of a field. Its blocks
// are the swatch and its plants.
void BM_floraSwatchPlacement(benchmark::State &state) {
  int planted = 0;
  benchWithFrontEndScene([&](VIScene &scene, VIRaster &raster, VICollide &collide) {
    floraLevel(scene, raster, collide);
    VIRadialFloraSystem &flora = scene.Flora();
    flora.Update(VIVect3(80, 5, 80));
    VIRadialFloraLoc loc = flora.Swatch(4)->loc;
    fieldShare(state, [&] { flora.ReleaseSwatch(4); }, [&] { flora.CreateSwatch(4, loc); });
    planted = flora.Swatch(4)->instances.Size();
  });
  state.counters["plants"] = planted;
}
BENCHMARK(BM_floraSwatchPlacement)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A frame's culling and sorting of the plants within reach, 700 of them;
// the aim is at most 0.05 of a field, with no blocks taken.
void BM_floraDrawListSort(benchmark::State &state) {
  int drawn = 0;
  benchWithFrontEndScene([&](VIScene &scene, VIRaster &raster, VICollide &collide) {
    floraLevel(scene, raster, collide);
    VIRadialFloraSystem &flora = scene.Flora();
    // Looking down on the plants with a wide view: the list fills to 700.
    VICamera camera;
    camera.Init(raster, VIVect3(80, 12, 80), VIVect3(0.1f, -1, 0.2f), 150.0f, 1.25f, 0.1f, 1000.0f);
    flora.Update(camera.eye);
    fieldShare(state, [] {}, [&] { flora.Render(camera); });
    drawn = flora.DrawCount();
  });
  state.counters["drawn"] = drawn;
}
BENCHMARK(BM_floraDrawListSort)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
