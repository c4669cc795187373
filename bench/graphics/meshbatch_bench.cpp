// The vector unit's mesh batch, the per-vertex work of every character: a
// full batch of a lit, skinned model on the screen (bones in runs, normals
// of a byte, no clipping), four and eight vertices at a time in the same run.
// The GS takes each batch's packet without drawing it.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "gamecore/graphics/vu1.h"
#include "platform/gs.h"
#include "platform/vif.h"

namespace {

void BM_meshBatchOfALitCharacter(benchmark::State& state) {
  const int lanes = static_cast<int>(state.range(0));
  vu1::vu1Start();
  vu1::vu1SetMeshLanes(lanes);
  if (vu1::vu1SetMeshLanes(lanes) != lanes) {
    state.SkipWithError("this processor lacks the form");
    return;
  }
  hostGsSetPicture(false);
  const uint32_t qwords = hostVuDataQwords(HostVif::Vif1);
  std::vector<uint8_t> mem(16 * qwords);
  HostVuRun setUp{HostVif::Vif1, mem.data(), qwords};
  hostVuProgram(HostVif::Vif1, vu1::kEntrySkinned)(setUp);
  const HostMicroprogram batch = hostVuProgram(HostVif::Vif1, setUp.continueAt);
  auto f = [&](uint32_t q) { return reinterpret_cast<float*>(mem.data() + 16 * q); };
  auto i = [&](uint32_t q) { return reinterpret_cast<int32_t*>(mem.data() + 16 * q); };
  std::mt19937 rng(7);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  // Looking down +y from 300 away: x and y of the screen within its middle.
  const float view[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 1}, {0, -1, 0, 0}, {0, 0, 0, 300}};
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 4; ++c) f(vu1::kView + k)[c] = view[k][c] * (k < 3 && c < 2 ? 400.0f : 1.0f);
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 4; ++c) f(vu1::kCamera + k)[c] = k == c ? 1.0f : 0.0f;
  for (uint32_t q = vu1::kBones; q < vu1::kBones + 3 * 64; ++q)
    for (int c = 0; c < 4; ++c) f(q)[c] = c == 3 ? uniform(-5, 5) : uniform(-1, 1);
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 4; ++c) f(vu1::kLightDir + k)[c] = uniform(-1, 1);
  for (int k = 0; k < 5; ++k)
    for (int c = 0; c < 4; ++c) f(vu1::kLightColour + k)[c] = uniform(0, 100);
  const int n = vu1::kBatchVertices;
  const uint32_t top = vu1::kInputBase;
  i(top)[0] = n;
  for (int v = 0; v < n; ++v) {
    float* p = f(top + 1 + v);
    for (int c = 0; c < 3; ++c) p[c] = uniform(-20, 20);
    p[3] = static_cast<float>(v / 16);  // a bone for every 16 vertices
    for (int c = 0; c < 3; ++c) i(top + 1 + n + v)[c] = static_cast<int32_t>(uniform(-127, 127));
    for (int c = 0; c < 2; ++c) i(top + 1 + 2 * n + v)[c] = static_cast<int32_t>(uniform(0, 4096));
  }
  const std::vector<uint8_t> start = mem;
  for (auto _ : state) {
    HostVuRun run{HostVif::Vif1, mem.data(), qwords};
    run.top = top;
    batch(run);
    benchmark::DoNotOptimize(mem.data());
  }
  vu1::vu1SetMeshLanes(8);
  state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_meshBatchOfALitCharacter)->Arg(4)->Arg(8);

}  // namespace
