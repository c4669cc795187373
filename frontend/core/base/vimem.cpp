/*
 * Passes storage requests to the game core's allocator, counting each one and failing a chosen one
 * on demand. The zlib hooks share this path, so they are counted and can be failed too.
 */
#include "frontend/core/base/vimem.h"

#include <atomic>
#include <cstdint>

#include "gamecore/kernel/mem.h"

namespace {
std::atomic<int> gFailCountdown{0};
std::atomic<std::uint64_t> gAllocCount{0};
}  // namespace

std::uint64_t VIMemAllocCount() { return gAllocCount.load(std::memory_order_relaxed); }

void* VIMemAlloc(std::size_t bytes) {
  gAllocCount.fetch_add(1, std::memory_order_relaxed);
  int left = gFailCountdown.load(std::memory_order_relaxed);
  if (left > 0) {
    gFailCountdown.store(left - 1, std::memory_order_relaxed);
    // From 3, two requests pass and the third fails, leaving 0, which disarms the countdown.
    if (left == 1) return nullptr;
  }
  return __wrap_malloc(bytes ? bytes : 1);
}

void VIMemFree(void* p) { __wrap_free(p); }


void* VIZlibAlloc(void*, unsigned items, unsigned size) {
  // Rejects a product that would not fit in size_t.
  if (size != 0 && items > SIZE_MAX / size) return nullptr;
  return VIMemAlloc(static_cast<std::size_t>(items) * size);
}

void VIZlibFree(void*, void* p) { VIMemFree(p); }

void VIMemFailAfter(int n) { gFailCountdown.store(n > 0 ? n : 0, std::memory_order_relaxed); }
