#include "platform/hostmem.h"

#include <malloc.h>
#include <sys/mman.h>

#include "platform/log.h"

namespace {
thread_local bool tlsGameThread = false;
thread_local int tlsHostScopes = 0;
}  // namespace

size_t hostLibcFreeBytes() {
  HostAllocScope hostAllocScope;
  struct mallinfo2 info = mallinfo2();
  return info.fordblks;
}

uint8_t* hostMapOnLargePages(size_t bytes, size_t advised, const char* what) {
  constexpr size_t kLarge = size_t{2} << 20;
  void* p = mmap(nullptr, bytes + kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) hostFatal("%s: cannot map %zu bytes\n", what, bytes);
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (at + kLarge - 1) & ~(kLarge - 1);
  if (aligned > at) munmap(p, aligned - at);
  munmap(reinterpret_cast<void*>(aligned + bytes), at + kLarge - aligned);
  madvise(reinterpret_cast<void*>(aligned), advised, MADV_HUGEPAGE);
  return reinterpret_cast<uint8_t*>(aligned);
}

void hostMemMarkGameThread() { tlsGameThread = true; }

bool hostMemGameMayServe() { return tlsGameThread && tlsHostScopes == 0; }

HostAllocScope::HostAllocScope() noexcept { ++tlsHostScopes; }
HostAllocScope::~HostAllocScope() { --tlsHostScopes; }
