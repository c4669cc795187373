/*
 * Keeps the console's main memory as one arena on the host, converts between host pointers and
 * arena offsets, and records which ranges are taken. The arena is mapped by the first call that
 * needs its base; the conversions then add or subtract that base after a range check. Taking,
 * resizing and releasing blocks share one map ordered by address. Static data is cut upward from a
 * single block of that map. The remaining functions tell whether a pointer belongs to the arena,
 * the program image or the calling thread's stack.
 */
#include "platform/mainmem.h"

#include <pthread.h>

#include <iterator>
#include <map>

#include "platform/hostmem.h"
#include "platform/log.h"

// An allocator inside main memory may mark its free bytes unreadable for the
// address sanitizer; a range taken or given back is readable again.
#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_UNPOISON_MEMORY_REGION
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

// Provided by the linker for the executable: start of the image, end of code,
// end of static data (.bss included).
extern "C" char __executable_start;
extern "C" char etext;
extern "C" char end;

namespace {

uint8_t* mapArena() {
  // On a 2 MB boundary, so that the system may back the arena with large
  // pages: the game fills its whole heap at start, and small pages make that
  // thousands of faults.
  return hostMapOnLargePages(kMainMemorySize, kMainMemorySize, "main memory");
}

// address -> size of each taken block
std::map<uint32_t, uint32_t>& takenBlocks() {
  // Local to the function, so the map exists even when the constructor of another static object is
  // the first to take a block.
  static std::map<uint32_t, uint32_t> blocks;
  return blocks;
}

struct StackRange {
  uintptr_t low = 0;
  uintptr_t high = 0;
};

StackRange currentStack() {
  thread_local StackRange range;
  // high stays 0 until the query succeeds, after which the thread reuses its range. If the query
  // fails, the range is empty, contains no pointer, and the next call asks again.
  if (range.high == 0) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        // The system reports the lowest byte of the stack, so adding the size gives the exclusive
        // upper end.
        range.low = reinterpret_cast<uintptr_t>(addr);
        range.high = range.low + size;
      }
      pthread_attr_destroy(&attr);
    }
  }
  return range;
}

}  // namespace

uint8_t* hostMainMemBase() {
  static uint8_t* const base = mapArena();
  return base;
}

bool hostInMainMemory(const void* p, size_t size) {
  uintptr_t b = reinterpret_cast<uintptr_t>(hostMainMemBase());
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  // Subtracting rather than adding keeps a large size from wrapping. At offset 0x1FFFFF0, 0x10
  // bytes are left: size 0x10 fits, 0x11 does not. With size 0 the arena's end address passes as
  // well.
  return a >= b && a - b <= kMainMemorySize && size <= kMainMemorySize - (a - b);
}

uint32_t hostMainMemAddress(const void* p) {
  if (p == nullptr) return 0;
  if (!hostInMainMemory(p, 0)) hostFatal("main memory: %p has no main-memory address\n", p);
  return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - hostMainMemBase());
}

void* hostMainMemPointer(uint32_t address) {
  if (address == 0) return nullptr;
  if (address > kMainMemorySize) hostFatal("main memory: address %x lies beyond main memory\n", address);
  return hostMainMemBase() + address;
}

void* hostMainMemPointer(uint32_t address, uint32_t size) {
  if (address == 0) return nullptr;
  if (address > kMainMemorySize || size > kMainMemorySize - address)
    hostFatal("main memory: %u bytes at %x run past main memory\n", size, address);
  return hostMainMemBase() + address;
}

void* hostMainMemTake(uint32_t address, uint32_t size) {
  HostAllocScope hostAllocScope;
  if (address < kMainMemoryUserStart || address > kMainMemorySize ||
      size > kMainMemorySize - address) {
    hostFatal("main memory: cannot take %u bytes at %x\n", size, address);
  }
  auto& blocks = takenBlocks();
  // Only the two neighbours need a look. With 0x1000 bytes taken at 0x300000, a request at
  // 0x300800 finds that block as the previous one, whose end 0x301000 lies past the request. A
  // request at 0x301000 merely touches it and succeeds.
  auto next = blocks.lower_bound(address);
  bool overlapsNext = next != blocks.end() && next->first < address + size;
  bool overlapsPrev = next != blocks.begin() && std::prev(next)->first + std::prev(next)->second > address;
  if (overlapsNext || overlapsPrev) {
    hostFatal("main memory: %u bytes at %x overlap a block already taken\n", size, address);
  }
  blocks[address] = size;
  ASAN_UNPOISON_MEMORY_REGION(hostMainMemBase() + address, size);
  return hostMainMemBase() + address;
}

uint32_t hostMainMemTakenSize(const void* block) {
  // The range check has to come first, because hostMainMemAddress stops the program for a pointer
  // outside the arena.
  if (block == nullptr || !hostInMainMemory(block, 0)) return 0;
  auto& blocks = takenBlocks();
  auto it = blocks.find(hostMainMemAddress(block));
  return it == blocks.end() ? 0 : it->second;
}

bool hostMainMemResize(void* block, uint32_t size) {
  HostAllocScope hostAllocScope;
  if (block == nullptr || !hostInMainMemory(block, 0)) return false;
  auto& blocks = takenBlocks();
  auto it = blocks.find(hostMainMemAddress(block));
  if (it == blocks.end()) return false;
  uint32_t address = it->first;
  if (size > kMainMemorySize - address) return false;
  auto next = std::next(it);
  // Growth may reach the next block's start but not pass it: from 0x300000 with a neighbour at
  // 0x400000, the limit is 0x100000 bytes.
  if (next != blocks.end() && next->first < address + size) return false;
  it->second = size;
  return true;
}

void hostMainMemRelease(void* block) {
  HostAllocScope hostAllocScope;
  if (block == nullptr || !hostInMainMemory(block, 0)) return;
  auto& blocks = takenBlocks();
  auto it = blocks.find(hostMainMemAddress(block));
  if (it == blocks.end()) return;
  // Uses the recorded size, so it must run before the erase invalidates the iterator.
  ASAN_UNPOISON_MEMORY_REGION(block, it->second);
  blocks.erase(it);
}

void* hostMainMemStatic(uint32_t size, uint32_t align) {
  HostAllocScope hostAllocScope;
  // The first call takes the whole region as one block, so a later hostMainMemTake inside it is
  // refused as an overlap. From then on next is the first unused address.
  static uint32_t next = [] {
    hostMainMemTake(kMainMemoryUserStart, kMainMemoryStaticEnd - kMainMemoryUserStart);
    return kMainMemoryUserStart;
  }();
  if (align == 0 || (align & (align - 1))) hostFatal("main memory: static alignment %u is not a power of two\n", align);
  // Rounds up to the alignment: with next 0x100004 and align 16, 0x100013 is masked to 0x100010.
  uint32_t at = (next + align - 1) & ~(align - 1);
  if (at > kMainMemoryStaticEnd || size > kMainMemoryStaticEnd - at) {
    hostFatal("main memory: no room for %u bytes of static data\n", size);
  }
  next = at + size;
  return hostMainMemBase() + at;
}

HostProgramImage hostProgramImage() {
  // The linker's symbols mark places in the image, so their addresses are the values wanted, not
  // their contents.
  return HostProgramImage{reinterpret_cast<uintptr_t>(&__executable_start),
                          reinterpret_cast<uintptr_t>(&etext), reinterpret_cast<uintptr_t>(&end)};
}

bool hostInGameMemory(const void* p) {
  if (hostInMainMemory(p)) return true;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  HostProgramImage image = hostProgramImage();
  if (a >= image.codeStart && a < image.staticEnd) return true;
  StackRange stack = currentStack();
  return a >= stack.low && a < stack.high;
}
