// The C library's pseudo-random numbers as the console's library computes
// them: a 64-bit state that each draw moves on as
// state = state * 6364136223846793005 + 1, and a draw returns bits 32 to 62
// of the new state (0 to 2^31 - 1). The state starts at 1 and a seed replaces
// it whole, so a seeded run replays exactly.
//
// Every front-end part that draws random numbers goes through these two; the
// game core keeps generators of its own.
#pragma once

#include <cstdint>

constexpr int kHostRandMax = 0x7FFFFFFF;

void hostSrand(unsigned int seed);
int hostRand();
