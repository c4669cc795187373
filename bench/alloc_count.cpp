/*
 * Forwards to the kernel's per-thread counters; benchmarks subtract an earlier reading from a
 * later one.
 */
#include "bench/alloc_count.h"

#include "gamecore/kernel/mem.h"

std::uint64_t benchAllocationCount() { return memNewCallsOnThisThread(); }
std::uint64_t benchGameAllocationCount() { return memGameNewCallsOnThisThread(); }
