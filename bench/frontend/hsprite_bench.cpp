// Skeletons per frame against the 20 ms of a field: 100 characters of 60
// nodes each bring their play lists and then their node matrices up to date,
// to stay within a tenth of a field. Each character runs two plays over all
// its nodes, the second fading in over the first the whole time (the dearest
// case: two clocks, two interpolations and a blend per node). Arg 0: float
// frames; 1: packed frames. "field_share" is the frame's time over 20 ms;
// "allocs/frame" counts the front end's storage and operator new together,
// and must be 0.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/alloc_count.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/scene/viscene.h"
#include "tools/writers/frontend/fe_skeleton.h"

namespace {

constexpr int kCharacters = 100;
constexpr int kNodes = 60;

// A body of four limbs of fifteen nodes hanging off a root.
toolwriters::FeSkeleton limbs() {
  toolwriters::FeSkeleton s = toolwriters::frontEndChain(kNodes);
  for (int i = 1; i < kNodes; ++i) {
    s.nodes[static_cast<size_t>(i)].parent = (i - 1) % 15 == 0 ? 0 : i - 1;
    s.nodes[static_cast<size_t>(i)].translation = VIVect3(static_cast<float>((i - 1) / 15), 0.1f * i, 0.0f);
  }
  return s;
}

void BM_hundredCharactersOfSixtyNodes(benchmark::State &state) {
  VIDictionary dictionary;
  dictionary.Init(0);
  VICollide collide;
  collide.Init();
  VIScene scene;
  scene.Init(0, dictionary, nullptr, nullptr, collide);
  const toolwriters::FeSkeleton skeleton = limbs();
  const auto format = state.range(0) ? VIHSpriteAnimPacked : VIHSpriteAnimFloat;
  int walk = toolwriters::buildAnimation(
      toolwriters::frontEndSwing(skeleton, skeleton.Names(), 20, VIVect3(1, 0, 0), 0.4f, format), scene);
  int wave = toolwriters::buildAnimation(
      toolwriters::frontEndSwing(skeleton, skeleton.Names(), 12, VIVect3(0, 0, 1), 0.7f, format), scene);
  std::vector<VICSprite *> characters;
  for (int c = 0; c < kCharacters; ++c) {
    int h = scene.CreateSprite(VISpriteCharacter, 1);
    auto *character = static_cast<VICSprite *>(scene.Sprite(h));
    character->Init(0, 0, 0, 1.0f, 1);
    toolwriters::buildSkeleton(skeleton, *character, scene);
    character->AddPlay(walk, VIPlaybackLoop, 1.0f + 0.01f * c, scene);
    character->AddInterpolatedPlay(wave, VIPlaybackLoop, 1.0f, 1 << 30, scene);
    characters.push_back(character);
  }
  long now = 0;
  auto frame = [&] {
    now += 20;
    scene.SetTime(now);
    for (VICSprite *c : characters) {
      c->ProcessPlayList(-1, scene);
      c->ProcessHierarchy();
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
  benchmark::DoNotOptimize(characters[0]->GetNodeMatrix(kNodes - 1));
  scene.Clear();
}
BENCHMARK(BM_hundredCharactersOfSixtyNodes)->Arg(0)->Arg(1);

}  // namespace
