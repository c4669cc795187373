// The front end's formatter against the C library's, for 8-bit and 16-bit
// output, and the resource name hash.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>

#include "frontend/core/base/vihash.h"
#include "frontend/core/base/vistring.h"

namespace {

// The same formats through each formatter; F has snprintf's shape.
template <typename Char, void (*F)(Char*, int, const char*, ...)>
void BM_Numbers(benchmark::State& state) {
  Char out[128];
  int i = 0;
  for (auto _ : state) {
    // The counter feeds three conversions, so the digits change from pass to pass: by C's rules i
    // = 4 prints "player 4 of 13.00 [00000004]".
    F(out, sizeof out, "%s %d of %5.2f [%08X]", "player", i, 3.25 * i, i);
    benchmark::DoNotOptimize(out);
    ++i;
  }
}

// Only %s with fixed arguments, so the time goes to scanning the format and copying characters,
// with no number conversion.
template <void (*F)(char*, int, const char*, ...)>
void BM_Text(benchmark::State& state) {
  char out[128];
  for (auto _ : state) {
    F(out, sizeof out, "Welcome back, %s. You have %s.", "Adventurer", "three new messages");
    benchmark::DoNotOptimize(out);
  }
}

// Gives the C library the signature the templates take: snprintf itself has a size_t size and an
// int result, so it can't be the argument F. The returned length is dropped.
void LibcFormat(char* out, int size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(out, static_cast<size_t>(size), fmt, args);
  va_end(args);
}

void BM_NameHash(benchmark::State& state) {
  static const char* const kNames[] = {"Primary Sound", "data\\ui\\lobby.xml", "tree01",
                                       "spell_fireball_trail", "x"};
  size_t bytes = 0;
  // Lengths are summed before the timed loop and leave out the terminators: 13 + 17 + 6 + 20 + 1 =
  // 57 bytes for one iteration, which hashes all five names.
  for (const char* n : kNames) {
    for (const char* p = n; *p; ++p) ++bytes;
  }
  for (auto _ : state) {
    for (const char* n : kNames) benchmark::DoNotOptimize(VIHashResourceID(n));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_Numbers<char, VIString::snprintf>)->Name("VI_vsnprintf/8bit_numbers")->MinTime(0.05);
BENCHMARK(BM_Numbers<char, LibcFormat>)->Name("snprintf/8bit_numbers")->MinTime(0.05);
BENCHMARK(BM_Numbers<unsigned short, VIString::snprintf16>)
    ->Name("VI_vsnprintf/16bit_numbers")
    ->MinTime(0.05);
BENCHMARK(BM_Text<VIString::snprintf>)->Name("VI_vsnprintf/8bit_text")->MinTime(0.05);
BENCHMARK(BM_Text<LibcFormat>)->Name("snprintf/8bit_text")->MinTime(0.05);
BENCHMARK(BM_NameHash)->Name("VIHashResourceID")->MinTime(0.05);
