// The integer-angle sine and cosine against the C library's, over a sweep of
// angles (the library functions get the same angles in radians).
#include <benchmark/benchmark.h>

#include <cmath>

#include "gamecore/kernel/emath.h"

namespace {

constexpr int kSweep = 4096;
constexpr float kUnitsToRadians = 3.14159265358979323846f / 32768.0f;

template <float (*F)(int)>
void BM_angle(benchmark::State& state) {
  int a = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSweep; i++) benchmark::DoNotOptimize(F(a + i * 16));
    a += 7;
  }
  state.SetItemsProcessed(state.iterations() * kSweep);
}

template <float (*F)(float)>
void BM_radians(benchmark::State& state) {
  int a = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSweep; i++) {
      float rad = static_cast<float>(static_cast<short>(a + i * 16)) * kUnitsToRadians;
      benchmark::DoNotOptimize(F(rad));
    }
    a += 7;
  }
  state.SetItemsProcessed(state.iterations() * kSweep);
}

float libCos(float r) { return cosf(r); }
float libSin(float r) { return sinf(r); }

}  // namespace

BENCHMARK(BM_angle<icos>)->Name("icos");
BENCHMARK(BM_angle<isin>)->Name("isin");
BENCHMARK(BM_radians<libCos>)->Name("cosf");
BENCHMARK(BM_radians<libSin>)->Name("sinf");
