#include "platform/hostmem.h"

#include <malloc.h>

namespace {
thread_local bool tlsGameThread = false;
thread_local int tlsHostScopes = 0;
}  // namespace

size_t hostLibcFreeBytes() {
  HostAllocScope hostAllocScope;
  struct mallinfo2 info = mallinfo2();
  return info.fordblks;
}

void hostMemMarkGameThread() { tlsGameThread = true; }

bool hostMemGameMayServe() { return tlsGameThread && tlsHostScopes == 0; }

HostAllocScope::HostAllocScope() noexcept { ++tlsHostScopes; }
HostAllocScope::~HostAllocScope() { --tlsHostScopes; }
