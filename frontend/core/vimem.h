// The front end's storage: every string buffer and container array of the
// engine core is taken and given back here, so that the hand-over from the
// game core can route it into the core's allocator in one place.
#pragma once

#include <cstddef>

// A block of at least `bytes` bytes, suitably aligned for any element type;
// null when no storage is left (or when a test has asked for a failure).
void* VIMemAlloc(std::size_t bytes);
// Gives a block back; null is ignored.
void VIMemFree(void* p);

// Fault injection for tests: the n-th allocation from now (1 = the next one)
// yields nothing; 0 turns the injection off.
void VIMemFailAfter(int n);
