// Storage shared by the container templates: raw element slots whose values
// are constructed and destroyed one by one, in arrays from the front end's
// allocator.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "frontend/core/base/vimem.h"

// Room for one T that is constructed only while the slot is in use.
template <typename T>
struct VIRaw {
  alignas(T) unsigned char bytes[sizeof(T)];

  T& get() { return *std::launder(reinterpret_cast<T*>(bytes)); }
  const T& get() const { return *std::launder(reinterpret_cast<const T*>(bytes)); }
  template <typename... A>
  void construct(A&&... args) {
    ::new (static_cast<void*>(bytes)) T(std::forward<A>(args)...);
  }
  void destroy() { get().~T(); }
};

// An array of n records of type R (plain records of raw slots and links), or
// null when n is negative, too large or the allocator has nothing left.
template <typename R>
R* VIAllocRecords(long long n) {
  if (n <= 0 || n > INT_MAX || static_cast<unsigned long long>(n) > SIZE_MAX / sizeof(R)) {
    return nullptr;
  }
  return static_cast<R*>(VIMemAlloc(static_cast<size_t>(n) * sizeof(R)));
}

// The next capacity when a container doubles; -1 when it cannot grow.
inline int VIGrownCapacity(int capacity, int fromEmpty) {
  if (capacity == 0) return fromEmpty;
  if (capacity > INT_MAX / 2) return -1;
  return capacity * 2;
}
