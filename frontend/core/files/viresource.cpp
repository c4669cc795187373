/*
 * Allocates and clears a resource's block; with size 0 the caller's pointer keeps whatever value
 * it had before.
 */
#include "frontend/core/files/viresource.h"

#include <cstring>

#include "frontend/core/base/vimem.h"

int VIAllocateBlock(int32_t size, unsigned char *&block) {
  if (size == 0) return 0;
  block = static_cast<unsigned char *>(VIMemAlloc(static_cast<size_t>(size)));
  if (block == nullptr) return -1;
  std::memset(block, 0, static_cast<size_t>(size));
  return 0;
}
