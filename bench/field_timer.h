// Times a benchmark's body as a share of one 20 ms field of wall time and
// counts the heap allocations it makes per operation.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "bench/alloc_count.h"

template <class F>
void timedFieldShare(benchmark::State& state, F body) {
  constexpr double kField = 0.02;
  const std::uint64_t allocs = benchAllocationCount();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["field"] = seconds / kField / n;
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(benchAllocationCount() - allocs) / n);
}
