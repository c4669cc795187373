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
