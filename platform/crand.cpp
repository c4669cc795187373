#include "platform/crand.h"

namespace {
// One state for the program, as the library keeps it; the host's baton lets
// one game thread run at a time, so no lock is needed.
uint64_t gRandState = 1;
}  // namespace

void hostSrand(unsigned int seed) { gRandState = seed; }

int hostRand() {
  gRandState = gRandState * 6364136223846793005ull + 1u;
  return static_cast<int>((gRandState >> 32) & static_cast<uint64_t>(kHostRandMax));
}
