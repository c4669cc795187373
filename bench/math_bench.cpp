// The integer-angle sine and cosine against the C library's, over a sweep of
// angles (the library functions get the same angles in radians).
#include <benchmark/benchmark.h>

#include <cmath>

#include "gamecore/kernel/emath.h"

namespace {

constexpr int kSweep = 4096;
constexpr float kUnitsToRadians = 3.14159265358979323846f / 32768.0f;

void BM_icos(benchmark::State& state) {
  int a = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSweep; i++) benchmark::DoNotOptimize(icos(a + i * 16));
    a += 7;
  }
  state.SetItemsProcessed(state.iterations() * kSweep);
}

void BM_isin(benchmark::State& state) {
  int a = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSweep; i++) benchmark::DoNotOptimize(isin(a + i * 16));
    a += 7;
  }
  state.SetItemsProcessed(state.iterations() * kSweep);
}

void BM_cosf(benchmark::State& state) {
  int a = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSweep; i++) {
      float rad = static_cast<float>(static_cast<short>(a + i * 16)) * kUnitsToRadians;
      benchmark::DoNotOptimize(cosf(rad));
    }
    a += 7;
  }
  state.SetItemsProcessed(state.iterations() * kSweep);
}

void BM_sinf(benchmark::State& state) {
  int a = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSweep; i++) {
      float rad = static_cast<float>(static_cast<short>(a + i * 16)) * kUnitsToRadians;
      benchmark::DoNotOptimize(sinf(rad));
    }
    a += 7;
  }
  state.SetItemsProcessed(state.iterations() * kSweep);
}

}  // namespace

BENCHMARK(BM_icos);
BENCHMARK(BM_isin);
BENCHMARK(BM_cosf);
BENCHMARK(BM_sinf);
