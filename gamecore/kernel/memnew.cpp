// The program's C++ allocation operators.
//
// While the core lends its heap to the front end (enableMallocWrapper), the
// front end's objects and containers are taken from that heap under the
// front end's allocation mark, as its C allocations are, so that the core
// takes every one of them back when the front end returns. Host-layer code
// and host threads are never served from the heap (platform/hostmem.h). At
// every other time the operators are the C library's.
//
// Deletion goes by address: a block of the heap goes back to the heap, any
// other to the C library, whichever was current when it was made.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "gamecore/kernel/mem.h"
#include "platform/hostmem.h"

namespace {

// The heap's payloads are aligned to this; larger alignments are the host's.
constexpr std::size_t kHeapAlign = 256;

thread_local std::uint64_t tlsNewCalls = 0;
thread_local std::uint64_t tlsGameNewCalls = 0;

bool heapServes(std::size_t align) {
  return enableMallocWrapper && align <= kHeapAlign && hostMemGameMayServe();
}

void* hostTake(std::size_t n, std::size_t align) {
  if (n == 0) n = 1;
  for (;;) {
    void* p;
    if (align <= alignof(std::max_align_t)) {
      p = std::malloc(n);
    } else {
      const std::size_t rounded = (n + align - 1) / align * align;
      p = rounded < n ? nullptr : std::aligned_alloc(align, rounded);
    }
    if (p != nullptr) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return nullptr;
    handler();
  }
}

void* take(std::size_t n, std::size_t align) {
  ++tlsNewCalls;
  if (hostMemGameMayServe()) ++tlsGameNewCalls;
  void* p = heapServes(align) ? __wrap_malloc(n) : hostTake(n, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* takeNoThrow(std::size_t n, std::size_t align) noexcept {
  try {
    return take(n, align);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

std::uint64_t memNewCallsOnThisThread() { return tlsNewCalls; }
std::uint64_t memGameNewCallsOnThisThread() { return tlsGameNewCalls; }

void* operator new(std::size_t n) { return take(n, 0); }
void* operator new[](std::size_t n) { return take(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return takeNoThrow(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return takeNoThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return take(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return take(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return takeNoThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return takeNoThrow(n, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { __wrap_free(p); }
void operator delete[](void* p) noexcept { __wrap_free(p); }
void operator delete(void* p, std::size_t) noexcept { __wrap_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __wrap_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { __wrap_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { __wrap_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __wrap_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __wrap_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { __wrap_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { __wrap_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { __wrap_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { __wrap_free(p); }
