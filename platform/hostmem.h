// The host's own memory, as against the console's main memory.
//
// While the game core lends its heap to the front end, the front end's C++
// allocations are served by that heap and all of them are taken back when the
// front end returns. Only the front end's own code may be served so: the host
// layer keeps records (threads, sockets, queues, registries, log sinks) that
// live on after the visit, so everything it allocates comes from the host's
// allocator. Two per-thread facts decide it:
//  - a game thread is one the game or the front end runs on (the game's main
//    thread, threads made through the kernel or the network threads); threads
//    of the host's own (clock, window, audio, relays) are never served by the
//    game's heap;
//  - a HostAllocScope, held while the host layer runs on a game thread, sends
//    that thread's allocations to the host for the scope's life.
#pragma once

#include <cstddef>
#include <cstdint>

// Free bytes inside the C library's heap (memory it holds but has not handed
// out).
size_t hostLibcFreeBytes();

// Zeroed memory of its own, never given back, on a 2 MB boundary: its first
// `advised` bytes the system may back with large pages. Fatal, naming
// `what`, when the system has no room for it.
uint8_t* hostMapOnLargePages(size_t bytes, size_t advised, const char* what);

// Marks the calling host thread as one the game runs on (for its whole life).
void hostMemMarkGameThread();

// True when an allocation made now on this thread may be served by the game's
// heap: a game thread, outside every HostAllocScope.
bool hostMemGameMayServe();

// Allocations on this thread go to the host's allocator while one is held.
// Scopes nest; they are cheap enough for every host-layer entry point.
class HostAllocScope {
 public:
  HostAllocScope() noexcept;
  ~HostAllocScope();
  HostAllocScope(const HostAllocScope&) = delete;
  HostAllocScope& operator=(const HostAllocScope&) = delete;
};
