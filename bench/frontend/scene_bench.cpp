// The front-end scene's frame: 1,000 actors of simple sprites with baked
// colours, level-of-detail sprites and three-member groups, drawn through the
// renderer into the host GS. The frame's CPU work (the world walk, the
// sprites, the renderer's chain) is timed apart from what the host's stand-in
// for the graphics hardware does with the chain (vector unit 1 and the GS),
// and reported as a share of a 20 ms field; the blocks and the news a frame
// takes are counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "bench/alloc_count.h"
#include "bench/frontend/frontend_host.h"
#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/render/vicolorbuffer.h"
#include "frontend/core/sprites/vigroupsprite.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "gamecore/kernel/mem.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "platform/vif.h"
#include "tools/writers/frontend/fe_square.h"

namespace {

using Clock = std::chrono::steady_clock;

// The hardware's share of a stretch of the frame: from each piece the DMA
// hands to vector unit 1 or to the GS until the next one, and from the last
// piece of a chain (its end tag) on the CPU's again. A GS packet of its own
// (the display swap's clear) counts until the next piece or the end of the
// stretch.
struct HardwareTime {
  static inline int64_t ns = 0;
  static inline bool busy = false;
  static inline Clock::time_point last;
  static void add(Clock::time_point now) {
    if (busy) ns += std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
    last = now;
  }
  static void tap(HostDmaChannel ch, const uint8_t *data, uint32_t, int firstWord) {
    add(Clock::now());
    uint64_t tag = 0;
    if (firstWord == 2) std::memcpy(&tag, data, 8);
    busy = !(ch == HostDmaChannel::Vif1 && firstWord == 2 && ((tag >> 28) & 7) == DMA_TAG_END);
  }
  static void start() {
    ns = 0;
    busy = false;
  }
  static void finish() {
    add(Clock::now());
    busy = false;
  }
};

int simple(VIScene &scene, VIRaster &raster, float half) {
  int h = scene.CreateSprite(VISpriteSimple, 1);
  auto &s = *static_cast<VISimpleSprite *>(scene.Sprite(h));
  s.mPrimBuffer = toolwriters::writeFrontEndSquare(raster, half, VIColor32(255, 255, 255, 255));
  s.mMaterialPal = raster.CreateMaterialPal(1, 1);
  raster.Material(raster.GetMaterialPalEntry(s.mMaterialPal, 0))->InitSolidFill();
  s.box = raster.PrimBuffer(s.mPrimBuffer)->bbox;
  s.sphere.Init(s.box);
  return h;
}

void BM_sceneFrame1000Actors(benchmark::State &state) {
  double buildNs = 0, hardwareNs = 0, blocks = 0, news = 0;
  int64_t frames = 0;
  benchWithFrontEndScene([&](VIScene &scene, VIRaster &raster, VICollide &) {
    raster.EnableAmbient(0);
    raster.EnableSunLight(0);
    scene.SetRadialFloraMode(VIRadialFloraOff);
    VICamera camera;
    camera.Init(raster, VIVect3(0, 20, -10), VIVect3(0, -0.15f, 1), 55.0f, 1.25f, 0.1f, 1000.0f);

    // The three kinds: a lit mesh, a level-of-detail sprite of three meshes,
    // a group of three meshes.
    int mesh = simple(scene, raster, 1.0f);
    int pb = static_cast<VISimpleSprite *>(scene.Sprite(mesh))->GetPrimBuffer();
    int cb = raster.CreateColorBuffer(1);
    VIColorBuffer &baked = *raster.ColorBuffer(cb);
    baked.Init(pb, raster);
    baked.Lock(raster);
    VIColor32 red(255, 64, 64, 255);
    for (int i = 0; i < 4; ++i) baked.Color(red);
    baked.Unlock();
    int lit = scene.CreateStaticLighting(1);
    scene.StaticLighting(lit)->Init(1);
    scene.StaticLighting(lit)->colorBuffers[0] = cb;

    int lod = scene.CreateSprite(VISpriteLOD, 1);
    auto &levels = *static_cast<VILODSprite *>(scene.Sprite(lod));
    levels.SetNumLevels(3);
    const float distances[3] = {60, 150, 400};
    for (int i = 0; i < 3; ++i) {
      levels.SetLevelDistance(i, distances[i]);
      levels.SetLevelSprite(i, simple(scene, raster, 1.0f - 0.25f * i), scene);
    }
    levels.box = VIBBox(VIVect3(-1, -1, 0), VIVect3(1, 1, 0));
    levels.sphere.Init(levels.box);

    int group = scene.CreateSprite(VISpriteGroup, 1);
    auto &members = *static_cast<VIGroupSprite *>(scene.Sprite(group));
    members.SetNumMembers(3);
    for (int i = 0; i < 3; ++i)
      members.SetMember(i, simple(scene, raster, 0.5f), VIVect3(0.1f * i, 0, 0), 1.0f, VIVect3(1.5f * (i - 1), 0, 0),
                        scene);
    members.box = VIBBox(VIVect3(-2, -1, -1), VIVect3(2, 1, 1));
    members.sphere.Init(members.box);

    for (int i = 0; i < 1000; ++i) {
      VIVect3 at(-60.0f + 120.0f * static_cast<float>(i % 25) / 24.0f, 0, 10.0f + 9.0f * static_cast<float>(i / 25));
      int kind = i % 3;
      int a = scene.CreateActor(at, VIVect3(0.01f * i, 0, 0), 1.0f, kind == 0 ? mesh : (kind == 1 ? lod : group));
      if (kind == 0) scene.SetActorLighting(a, lit);
    }

    auto frame = [&] {
      raster.BeginScene();
      scene.Render(camera);
      raster.EndScene();
    };
    for (int i = 0; i < 3; ++i) frame();  // settle the caches
    hostDmaSetTap(&HardwareTime::tap);
    uint64_t blocksBefore = VIMemAllocCount();
    for (auto _ : state) {
      // Building the frame is the scene's Render; the scene's begin and end
      // (the last send and the display swap) are the hardware's.
      raster.BeginScene();
      HardwareTime::start();
      Clock::time_point start = Clock::now();
      uint64_t newsBefore = benchAllocationCount();
      scene.Render(camera);
      news += static_cast<double>(benchAllocationCount() - newsBefore);
      HardwareTime::finish();
      double total =
          static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
      double hardware = static_cast<double>(HardwareTime::ns);
      Clock::time_point end = Clock::now();
      raster.EndScene();
      hardware += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - end).count());
      total += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - end).count());
      state.SetIterationTime((total - hardware) * 1e-9);
      buildNs += total - hardware;
      hardwareNs += hardware;
      ++frames;
    }
    blocks = static_cast<double>(VIMemAllocCount() - blocksBefore);
    hostDmaSetTap(nullptr);
  });
  const double n = static_cast<double>(frames > 0 ? frames : 1);
  // The frame's CPU work against a 20 ms field; the aim is at most 0.25.
  state.counters["field_share"] = buildNs / n / 20e6;
  state.counters["hardware_ms"] = hardwareNs / n / 1e6;
  state.counters["blocks/frame"] = blocks / n;
  state.counters["news/frame"] = news / n;
}
BENCHMARK(BM_sceneFrame1000Actors)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
