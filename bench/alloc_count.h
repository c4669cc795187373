// Counts the calling thread's heap allocations (every operator new), so that a
// benchmark can report allocations per operation beside its speed.
#pragma once

#include <cstdint>

std::uint64_t benchAllocationCount();
// The same without the host layer's allocations (the console's stand-in).
std::uint64_t benchGameAllocationCount();
