// The smoke run (scripts/bench-smoke.sh) sets BENCH_SMOKE: a benchmark that
// names its own number of iterations then runs one, as every other does
// there, since the run asks only that each benchmark works.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

inline bool benchSmoke() { return std::getenv("BENCH_SMOKE") != nullptr; }

inline benchmark::IterationCount benchIterations(benchmark::IterationCount n) { return benchSmoke() ? 1 : n; }
