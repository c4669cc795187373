// Skeletal animation per character and tick: the advance, then the
// evaluation (decode, blend, matrix stack, fixed-point packing) into a bone
// packet, for the sample character (9 bones) and a 40-bone character with a
// key every few frames on every bone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/mem.h"
#include "platform/mainmem.h"
#include "tools/writers/sample/character.h"

namespace {

constexpr uint32_t kHeapAt = 0x800000;
constexpr int kHeapSize = 0x1000000;

AnimationHeader* place(const toolwriters::Bytes& bytes) {
  void* p = memAlloc(static_cast<int>(bytes.size()), "bench anim");
  std::memcpy(p, bytes.data(), bytes.size());
  auto* a = static_cast<AnimationHeader*>(p);
  animInitAnimation(a, static_cast<int>(bytes.size()), "bench.anm");
  return a;
}

// A 40-bone chain of limbs, every bone turning and moving all the time.
toolwriters::Bytes busySkeleton(int length, int seed) {
  constexpr int kBones = 40;
  toolwriters::AnimWriter w(kBones, length);
  for (int b = 0; b < kBones; ++b) {
    w.setBone(b, b == 0 ? 0 : 1 + (b - 1) % 4, 0, 0, static_cast<int16_t>(-64 * b));
    std::vector<toolwriters::TrackSample> track;
    for (int f = 0; f <= length; f += 6) {
      double angle = 0.3 * ((b * 7 + f * (seed + 3)) % 11 - 5) / 5.0;
      track.push_back(toolwriters::TrackSample{f, {0.0, 0.0, b == 0 ? 30.0 + f * 0.1 : 4.0},
                                               toolwriters::axisAngle(1, 0, 0, angle)});
    }
    toolwriters::addSampledTrack(w, b, track);
  }
  return w.build();
}

void runCharacter(benchmark::State& state, AnimationHeader* base, AnimationHeader* over) {
  AnimationState4 s;
  animAdd(&s, base, kAnimLoop | kAnimRootMotion);
  animAddHairy(&s, over, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f, kAnimLoop);
  Point2 motion;
  for (auto _ : state) {
    animAdvanceAnimation(&s, nullptr, &motion, nullptr);
    evaluateAnimation(&s, false);
    benchmark::DoNotOptimize(s.result);
    ++drawFrameNm;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_evaluateAnimationSampleCharacter(benchmark::State& state) {
  memInit(hostMainMemPointer(kHeapAt), kHeapSize);
  animInit();
  AnimationHeader* walk = place(toolwriters::characterAnimation(toolwriters::CharacterMove::Walk).build());
  AnimationHeader* idle = place(toolwriters::characterAnimation(toolwriters::CharacterMove::Idle).build());
  runCharacter(state, walk, idle);
}
BENCHMARK(BM_evaluateAnimationSampleCharacter);

void BM_evaluateAnimation40Bones(benchmark::State& state) {
  memInit(hostMainMemPointer(kHeapAt), kHeapSize);
  animInit();
  AnimationHeader* a = place(busySkeleton(120, 1));
  AnimationHeader* b = place(busySkeleton(90, 2));
  runCharacter(state, a, b);
}
BENCHMARK(BM_evaluateAnimation40Bones);

}  // namespace
