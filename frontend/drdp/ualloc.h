// Where the transport's memory comes from: the C library's allocation
// functions as the game core routes them (its heap while the front end runs,
// the C library otherwise).
#pragma once

#include <cstddef>

#include "gamecore/kernel/mem.h"

inline void* umalloc(size_t n) { return __wrap_malloc(n); }
inline void* ucalloc(size_t count, size_t n) { return __wrap_calloc(count, n); }
inline void* umemalign(size_t align, size_t n) { return __wrap_memalign(align, n); }
inline void ufree(void* p) { __wrap_free(p); }
