// The header at the front of every shareable front-end resource: the name
// hash it is registered under (0 for an anonymous one) and its reference
// count.
#pragma once

#include <cstdint>

struct VIResource {
  uint32_t id = 0;
  int32_t refCount = 0;
};
static_assert(sizeof(VIResource) == 8);

// The one block in which a renderer resource keeps its tables and data:
// sizes are multiples of 16 (quadwords); a size of 0 allocates nothing and
// succeeds; the block starts zero-filled. 0, or -1 when no storage is left.
inline int VIRound16(int n) { return (n + 15) & ~15; }
int VIAllocateBlock(int32_t size, unsigned char *&block);
