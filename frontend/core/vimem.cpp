#include "frontend/core/vimem.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<int> gFailCountdown{0};
}

void* VIMemAlloc(std::size_t bytes) {
  int left = gFailCountdown.load(std::memory_order_relaxed);
  if (left > 0) {
    gFailCountdown.store(left - 1, std::memory_order_relaxed);
    if (left == 1) return nullptr;
  }
  return std::malloc(bytes ? bytes : 1);
}

void VIMemFree(void* p) { std::free(p); }

void VIMemFailAfter(int n) { gFailCountdown.store(n > 0 ? n : 0, std::memory_order_relaxed); }
