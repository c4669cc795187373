// The front end's storage: every string buffer and container array of the
// engine core is taken and given back here. The storage comes from the C
// library's allocation functions as the game core routes them: its own heap,
// under the front end's allocation mark, while the front end runs, the C
// library's allocator at other times (tests, tools).
#pragma once

#include <cstddef>
#include <cstdint>

// A block of at least `bytes` bytes, suitably aligned for any element type;
// null when no storage is left (or when a test has asked for a failure).
void* VIMemAlloc(std::size_t bytes);
// Gives a block back; null is ignored.
void VIMemFree(void* p);

// zlib's allocator hooks (a z_stream's zalloc and zfree), over the same storage.
void* VIZlibAlloc(void* opaque, unsigned items, unsigned size);
void VIZlibFree(void* opaque, void* p);

// How many blocks have been taken so far, by every thread (benchmarks count
// the blocks a frame takes).
std::uint64_t VIMemAllocCount();

// Fault injection for tests: the n-th allocation from now (1 = the next one)
// yields nothing; 0 turns the injection off.
void VIMemFailAfter(int n);
