// The draw pass of a crowd: 60 walking characters, each with its skinned
// model (bones evaluated and packed), a sword chained after it and its
// shadow, built into the frame's packet buffer and queued; the logic step
// that advances their animations is part of each frame.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/light.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"
#include "tools/writers/sample/character.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/graphics/texture_writer.h"

namespace {

// The heap spans 0x800000 up to 0x1800000 in host main memory.
constexpr uint32_t kHeapAt = 0x800000;
constexpr int kHeapSize = 0x1000000;
constexpr int kCharacters = 60;

// The copy goes into the game heap, so memInit must have run first. Nothing here frees it.
void* place(const toolwriters::Bytes& bytes) {
  void* p = memAlloc(static_cast<int>(bytes.size()), "bench resource");
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// The set-up stays ahead of the state loop, so only the frames are timed. The crowd shares one
// body, one sword and one walk, while each character has its own animation state and place.
void BM_drawPass60SkinnedCharacters(benchmark::State& state) {
  using namespace toolwriters;
  memInit(hostMainMemPointer(kHeapAt), kHeapSize);
  animInit();
  LumpWriter engine;
  engine.add("bigblank.tex", renderTargetResource(128));
  Bytes image = engine.build();
  lumpAdd(place(image), "engine.lmp", static_cast<int>(image.size()));
  Bytes bodyBytes = characterModel().build(), swordBytes = characterSword().build();
  auto* body = static_cast<_modelHeader*>(place(bodyBytes));
  auto* sword = static_cast<_modelHeader*>(place(swordBytes));
  modelInitModel(body, static_cast<int>(bodyBytes.size()));
  modelInitModel(sword, static_cast<int>(swordBytes.size()));
  Bytes walkBytes = characterAnimation(CharacterMove::Walk).build();
  auto* walk = static_cast<AnimationHeader*>(place(walkBytes));
  animInitAnimation(walk, static_cast<int>(walkBytes.size()));

  // The camera above and behind the crowd, looking along +y.
  worldCameraPos = Point3{0, -400, 200};
  // The last row must agree with worldCameraPos: the camera's own point (0, -400, 200) maps to y =
  // -200 + 200 = 0 and depth = -400 + 400 = 0.
  worldCameraMatrix = Matrix34{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 200, 400}}};
  Matrix44 projection;
  // One projection variable serves both views, so each product must be taken before the next call
  // overwrites it.
  matMakeCharViewMatrix(&projection, 1.0f, 0.5333333f, 600.0f, 1.0f, 4095.9375f, 18.0f, 1800.0f);
  matMul(&worldCharViewMatrix, &worldCameraMatrix, &projection);
  matMakeViewMatrix(&projection, 1.0f, 0.5333333f, 600.0f, 1.0f, 4095.9375f, 18.0f, 1800.0f);
  matMul(&worldViewMatrix, &worldCameraMatrix, &projection);

  // Held by pointer, so a state keeps its address while the vector grows.
  std::vector<std::unique_ptr<AnimationState4>> crowd;
  std::vector<Matrix34> places(kCharacters);
  for (int i = 0; i < kCharacters; ++i) {
    crowd.push_back(std::make_unique<AnimationState4>());
    animAdd(crowd.back().get(), walk, kAnimLoop | kAnimRootMotion);
    // Start times run from 0 to 59, which spreads the crowd over the walk.
    crowd.back()->slots[0].time = static_cast<float>(i % 60);
    // Rows of ten: character 37 stands at x = 7 * 60 - 270 = 150, y = 3 * 80 = 240.
    matMakeTransYaw(&places[static_cast<size_t>(i)], Point3{(i % 10) * 60.0f - 270.0f, (i / 10) * 80.0f, 0}, 0);
  }
  drawFrameNm = 100;
  hostKernelInit();
  hostKernelRunMain([] {
    drawInit();
    lightInit();
  });
  for (auto _ : state) {
    // The frame number's low bit picks the buffer: frame 100 takes 0, frame 101 takes 1. gstart
    // stays at the beginning while glistp moves on.
    gstart = glistp = packetBuffer[drawFrameNm & 1];
    drawListClear();
    for (int i = 0; i < kCharacters; ++i) {
      Point2 motion;
      // The root motion is dropped, so the characters walk on the spot and stay in the camera's
      // view.
      animAdvanceAnimation(crowd[static_cast<size_t>(i)].get(), nullptr, &motion, nullptr);
    }
    for (int i = 0; i < kCharacters; ++i) {
      AnimationState* s = crowd[static_cast<size_t>(i)].get();
      Matrix34* at = &places[static_cast<size_t>(i)];
      Point3 pos{at->m[3][0], at->m[3][1], at->m[3][2]};
      // The body comes first because the sword is attached through the record it returns.
      _drawRecord* rec = modelDraw(body, nullptr, 1, pos, at, s, ~0ul, nullptr, 0);
      modelDrawAttachment(sword, nullptr, 0, body, rec, ~0ul, -1, 0);
      modelDrawShadow(body, 1, at, s, 0);
    }
    benchmark::DoNotOptimize(glistp);
    ++drawFrameNm;
  }
  state.SetItemsProcessed(state.iterations() * kCharacters);
  // Both pointers restart each frame, so this is the last frame's size, not a mean.
  state.counters["bytes/frame"] = static_cast<double>(glistp - gstart);
  lumpClear(INT_MAX);
  hostKernelShutdown();
}
BENCHMARK(BM_drawPass60SkinnedCharacters);

}  // namespace
