// Walking bodies per frame against the 20 ms of a field: 100 bodies, each
// with its automatic-orbit walk camera, steered by a turning stick across a
// floor with steps, walls and a low ceiling, must stay within a tenth of a
// field. "field_share" is the frame's time over 20 ms; "allocs/frame" counts
// the front end's storage and operator new together, and must be 0.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/alloc_count.h"
#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/scene/viwalkcamera.h"
#include "tools/writers/frontend/fe_collboxes.h"
#include "tools/writers/frontend/world_builder.h"

namespace {

constexpr int kBodies = 100;

void BM_hundredWalkingBodiesWithCameras(benchmark::State &state) {
  VIDictionary dictionary;
  dictionary.Init(0);
  VICollide collide;
  collide.Init();
  VIScene scene;
  scene.Init(0, dictionary, nullptr, nullptr, collide);
  toolwriters::WorldPlan plan;
  plan.zones.emplace_back();
  toolwriters::WorldRoomPlan room;
  room.boxes = {VIBBox(VIVect3(-1000, -300, -1000), VIVect3(1000, 300, 1000))};
  plan.zones[0].rooms.push_back(room);
  toolwriters::loadWorld(scene, toolwriters::buildWorld(plan));
  // A floor with a raised step, a lower step, walls and a low roof.
  std::vector<VIBBox> boxes = {VIBBox(VIVect3(-60, -5, -60), VIVect3(60, 0, 60)),
                               VIBBox(VIVect3(-20, 0, -20), VIVect3(0, 0.25f, 0)),
                               VIBBox(VIVect3(0, -5, 0), VIVect3(20, -0.4f, 20)),
                               VIBBox(VIVect3(-30, 0, 25), VIVect3(30, 4, 26)),
                               VIBBox(VIVect3(25, 0, -30), VIVect3(26, 4, 30)),
                               VIBBox(VIVect3(-40, 2.2f, -40), VIVect3(-25, 3, -25))};
  toolwriters::placeFrontEndCollBoxes(scene, collide, boxes);
  std::vector<std::unique_ptr<VIWalkCamera>> bodies;
  std::vector<VICamera> cameras(kBodies);
  for (int i = 0; i < kBodies; ++i) {
    auto w = std::make_unique<VIWalkCamera>();
    const VIVect3 at(-45.0f + 9.0f * static_cast<float>(i % 10), 0.0f, -45.0f + 9.0f * static_cast<float>(i / 10));
    w->Init(at, VIVect3(0.1f * static_cast<float>(i), 0, 0), cameras[static_cast<size_t>(i)], scene);
    w->SetCameraMode(VIWalkCameraAutoOrbit);
    w->SetOrbitDistance(6.0f);
    w->SetOrbitAngleBehind();
    bodies.push_back(std::move(w));
  }
  long now = 0;
  int frameNo = 0;
  auto frame = [&] {
    now += 20;
    ++frameNo;
    scene.SetTime(now);
    for (int i = 0; i < kBodies; ++i) {
      VIWalkCamera &w = *bodies[static_cast<size_t>(i)];
      VICamera &camera = cameras[static_cast<size_t>(i)];
      // A stick that sweeps round every few seconds, pushed past the run point.
      const float a = 0.002f * static_cast<float>(frameNo * (i % 7 + 1)) + static_cast<float>(i);
      w.ViewRelativeMove(camera.forward, std::cos(a), std::sin(a));
      w.Process(camera, scene, 0);
    }
  };
  for (int i = 0; i < 10; ++i) frame();
  const std::uint64_t before = VIMemAllocCount() + benchAllocationCount();
  std::chrono::steady_clock::duration spent{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    frame();
    spent += std::chrono::steady_clock::now() - start;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["allocs/frame"] =
      static_cast<double>(VIMemAllocCount() + benchAllocationCount() - before) / n;
  state.counters["field_share"] = std::chrono::duration<double>(spent).count() / n / 0.020;
  benchmark::DoNotOptimize(bodies[0]->Current().location);
  bodies.clear();
  scene.Clear();
}
BENCHMARK(BM_hundredWalkingBodiesWithCameras);

}  // namespace
