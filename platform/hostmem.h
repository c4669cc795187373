// What the host's C library allocator has free, for the front end's memory
// reports while the core's heap is not serving it.
#pragma once

#include <cstddef>

// Free bytes inside the C library's heap (memory it holds but has not handed
// out).
size_t hostLibcFreeBytes();
