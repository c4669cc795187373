// A heavy effects frame: 30,000 live particles over all four types' streams,
// 64 trails in use (24 of their own and the 40 that carry 20 lightning bolts)
// and a full sprite queue, turned into the frame's packets by the particle
// draw task. Measures packet building only; nothing is transferred.
#include <benchmark/benchmark.h>

#include <cstring>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/world.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"

namespace {

// Points the map at a zeroed 128 x 128 texture header of one block, marked initialised, and stamps
// the map with the current resourceFrame. The header lies in host main memory, not on the C++
// heap.
void fake(ResourceMap& map) {
  auto* t = static_cast<_texture*>(hostMainMemStatic(sizeof(_texture), 16));
  std::memset(t, 0, sizeof *t);
  t->width = t->height = 128;
  t->blockCount = 1;
  t->initMark = TEX_INIT_MARK;
  map.resource = t;
  map.generation = resourceFrame;
}

void BM_heavyEffectsFrame(benchmark::State& state) {
  hostKernelInit();
  hostKernelRunMain([&] {
    drawInit();
    P_Init();
    fake(particletex);
    fake(trailTexture);
    fake(blanktex);
    worldScrz = 512;
    // The camera sits at the origin looking along +y: world y becomes depth and world z becomes
    // up.
    worldCameraMatrix = Matrix34{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}}};
    // World y goes to w as well, so the divide is by distance: x = 100 at y = 300 lands at 40960 /
    // 300, about 137.
    worldViewMatrix = Matrix44{{{409.6f, 0, 0, 0}, {0, 0, 1, 1}, {0, -273.0f, 0, 0}, {0, 0, 0, 0}}};
    std::vector<ParticleDef> defs;
    // Three types by four lc values make 12 definitions, so the 30,000 particles fall 2,500 to
    // each.
    for (int type = 0; type < 3; ++type)
      for (int lc = 0; lc < 4; ++lc)
        defs.emplace_back(200, 100, 50, 128, 50, 100, 200, 0, 2, 4, -1, lc, type, 1 + lc, nullptr);
    for (int i = 0; i < 30000; ++i) {
      Point3 at{static_cast<float>(i % 200 - 100), 300.0f + i % 50, static_cast<float>(i % 80 - 40)};
      Point3 v{1, 0, 2};
      P_AddParticle(&defs[static_cast<size_t>(i) % defs.size()], &at, &v, 0);
    }
    // Odd trails are swooshes; the flag here and the choice of extend call below must test the
    // same bit.
    for (int t = 0; t < 24; ++t) {
      int h = P_StartTrail(t % 9, 40, 2.0f, TRAIL_FROZEN | (t & 1 ? TRAIL_SWOOSH : 0), 255, 128, 64, 200);
      for (int k = 0; k < 60; ++k) {
        Point3 a{static_cast<float>(k - 30), 200, static_cast<float>(t - 12)};
        if (t & 1) P_ExtendSwoosh(h, a, Point3{a.x, a.y, a.z + 3}, 0.8f);
        else P_ExtendTrail(h, a);
      }
    }
    for (int b = 0; b < 20; ++b)
      P_StartLightning(Point3{-50, 250, static_cast<float>(b)}, Point3{50, 250, static_cast<float>(b)}, 16, 5, 10, 2,
                       0xFFFFFFFFu);
    for (auto _ : state) {
      ++frameNm;
      ++drawFrameNm;
      // Keeps each bolt's end ahead of frameNm, which rises every pass, however many iterations
      // run.
      for (int b = 0; b < 20; ++b) bolt[b].endFrame = frameNm + 10;
      // Queued anew inside the loop, so the queueing is timed too. The short wraps: s = 512 gives
      // -32768.
      for (int s = 0; s < kMaxFaceSprites; ++s)
        P_FaceSprite(Point3{static_cast<float>(s % 64 - 32), 150, 0}, 0, 200, 255, 255, 255, 128,
                     particletex.as<_texture>(), static_cast<short>(s * 64), s & 5);
      // Rewinds to the start of one of two buffers, by drawFrameNm's low bit, so packets don't
      // pile up across iterations.
      gstart = glistp = packetBuffer[drawFrameNm & 1];
      drawListClear();
      P_DrawParticles(&worldCameraMatrix);
      benchmark::DoNotOptimize(glistp);
    }
  });
  hostKernelShutdown();
  // An item is one whole frame.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_heavyEffectsFrame)->UseRealTime();

}  // namespace
