// Fuzz targets: one per reader of outside bytes (disc, memory card, network).
//
// A target is one file NAME.cpp under fuzz/targets/ holding
//
//   FUZZ_TARGET(NAME) { ... feed data[0..size) to the reader ...; return 0; }
//   FUZZ_SEEDS(NAME) { return {{"seed-name", bytes}, ...}; }  // the writers' output
//
// In the sanitizer build (FOURFOLD_LIBFUZZER) the target's body is libFuzzer's
// LLVMFuzzerTestOneInput and the program holds that one target. In the normal
// build every target is registered by name in one replay program
// (fuzz/replay_main.cpp), which runs a target over its corpus and regressions
// and writes its seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using FuzzFunction = int (*)(const uint8_t* data, size_t size);

struct FuzzSeed {
  std::string name;
  std::vector<uint8_t> bytes;
};
using FuzzSeedFunction = std::vector<FuzzSeed> (*)();

struct FuzzTargetEntry {
  const char* name;
  FuzzFunction run;
  FuzzSeedFunction seeds;
};

// The targets linked into this program, in registration order.
std::vector<FuzzTargetEntry>& fuzzTargets();

struct FuzzRegistration {
  FuzzRegistration(const char* name, FuzzFunction run, FuzzSeedFunction seeds) {
    fuzzTargets().push_back(FuzzTargetEntry{name, run, seeds});
  }
};

#define FUZZ_SEEDS(name) std::vector<FuzzSeed> fuzzSeeds_##name()

// Optional, at most once a program: work done before the first input (a
// state a target starts once, such as the front end on the sample disc), so
// that libFuzzer does not count it against the first input's time limit. The
// replay program does the same work at the first input that needs it.
#ifdef FOURFOLD_LIBFUZZER
#define FUZZ_AT_START(function)                                  \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {           \
    function();                                                  \
    return 0;                                                    \
  }
#else
// The replay program starts nothing here but still names the function, so
// that a misspelt name fails its build and the function counts as used.
#define FUZZ_AT_START(function) static_assert(sizeof(&function) > 0, "a function to start with");
#endif

#ifdef FOURFOLD_LIBFUZZER
#define FUZZ_TARGET(name)                                                          \
  static int fuzzRun_##name(const uint8_t* data, size_t size);                     \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {        \
    return fuzzRun_##name(data, size);                                             \
  }                                                                                \
  static int fuzzRun_##name(const uint8_t* data, size_t size)
#else
#define FUZZ_TARGET(name)                                                          \
  static int fuzzRun_##name(const uint8_t* data, size_t size);                     \
  FUZZ_SEEDS(name);                                                                \
  static FuzzRegistration fuzzRegistration_##name(#name, fuzzRun_##name, fuzzSeeds_##name); \
  static int fuzzRun_##name(const uint8_t* data, size_t size)
#endif
