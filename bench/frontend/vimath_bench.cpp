// The front end's hot matrix operations: product, point transform and the
// affine inverse, over a small ring of matrices so that inputs change.
#include <benchmark/benchmark.h>

#include "frontend/core/math/vimatrix44.h"

namespace {

// Must stay a power of two: the loops wrap their index with & (kRing - 1), so 63 + 1 = 64 masks to
// 0 with no division in the timed code.
constexpr int kRing = 64;

// Inputs come from the index alone, so each run and each benchmark works on the same matrices and
// points.
struct Ring {
  VIMatrix44 m[kRing];
  VIVect3 p[kRing];
  Ring() {
    for (int i = 0; i < kRing; ++i) {
      float f = float(i);
      m[i].Transform(VIVect3(0.1f * f, -0.05f * f, 0.02f * f), VIVect3(1 + 0.01f * f, 2, 0.5f),
                     VIVect3(f, -f, 2 * f));
      p[i] = VIVect3(f, 1 - f, 0.5f * f);
    }
  }
};

// Built on the first call. Callers take the reference before their timed loop, which keeps the
// filling out of the measurement.
const Ring &ring() {
  static const Ring r;
  return r;
}

void BM_VIMatrix44Mul(benchmark::State &state) {
  const Ring &r = ring();
  VIMatrix44 out;
  int i = 0;
  for (auto _ : state) {
    // Multiplies neighbours, so the last pair is entries 63 and 0.
    out.Mul(r.m[i], r.m[(i + 1) & (kRing - 1)]);
    // Without this the compiler could drop the unused product.
    benchmark::DoNotOptimize(out);
    i = (i + 1) & (kRing - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_VIMatrix44PointTransform(benchmark::State &state) {
  const Ring &r = ring();
  VIVect3 out;
  int i = 0;
  for (auto _ : state) {
    r.m[i].Mul(r.p[i], out);
    benchmark::DoNotOptimize(out);
    i = (i + 1) & (kRing - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_VIMatrix44InvertAffine(benchmark::State &state) {
  const Ring &r = ring();
  VIMatrix44 out;
  int i = 0;
  for (auto _ : state) {
    out.InvertAffine(r.m[i]);
    benchmark::DoNotOptimize(out);
    i = (i + 1) & (kRing - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_VIMatrix44Mul)->MinTime(0.05);
BENCHMARK(BM_VIMatrix44PointTransform)->MinTime(0.05);
BENCHMARK(BM_VIMatrix44InvertAffine)->MinTime(0.05);
