#include "gamecore/kernel/mem.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/hostmem.h"
#include "platform/iop/iop_memory.h"
#include "platform/log.h"
#include "platform/mainmem.h"

// Under the address sanitizer the heap and the pools mark what is free
// unreadable and what they hand out readable again, so that a use of a freed
// block, or a stray access within the heap, is reported like one of the C
// library's; the marks compile to nothing otherwise.
#include "platform/sanitizer.h"

// Neighbours' reports (lump layer, sound manager).
int lumpMemoryReport();
int soundGetFreeRam();

MemBlockHeader* startNode = nullptr;
int rawMin = 36;
uint32_t mark = 0;
int MEM_HeapCapacity = 0;
int MEM_FreeHeap = 0;
int MEM_DumpCount = 0;
uint8_t enableMallocWrapper = 0;
std::uint64_t memAllocationsMade = 0;
std::uint64_t blockAllocationsMade = 0;

namespace {

constexpr int kHeaderSize = static_cast<int>(sizeof(MemBlockHeader));
constexpr int kMinAlloc = 64;
constexpr uint32_t kPayloadAlign = 256;
constexpr uint8_t kFreeFill = 0xA5;
constexpr int kReallocSlack = 129;  // shrinking by less than this keeps the block as it is
constexpr uint32_t kScrunchedHeapEnd = 0x1B00000;

uint8_t* mainBase = nullptr;  // main memory's address 0, cached at memInit

// While the front end runs, its network threads allocate through the wrappers
// at the same time as its main thread, so every walk or change of the heap
// holds this. Recursive: reallocation allocates and frees, a failure dumps.
std::recursive_mutex heapLock;
using HeapGuard = std::lock_guard<std::recursive_mutex>;

inline MemBlockHeader* headerAt(uint32_t address) {
  return reinterpret_cast<MemBlockHeader*>(mainBase + address);
}
inline uint32_t addressOf(const void* p) {
  return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - mainBase);
}
inline uint8_t* payloadOf(MemBlockHeader* h) { return reinterpret_cast<uint8_t*>(h) + kHeaderSize; }
inline MemBlockHeader* nextOf(const MemBlockHeader* h) { return headerAt(h->next); }
inline MemBlockHeader* prevOf(const MemBlockHeader* h) { return headerAt(h->prev); }

// A free block's payload unreadable; its header and the next one in address
// order stay readable (the sanitizer's marks cover 8-byte granules, and a
// header may share one with a payload).
void hideFree(MemBlockHeader* h) {
  uint8_t* payload = payloadOf(h);
  ASAN_POISON_MEMORY_REGION(payload, static_cast<size_t>(h->size));
  ASAN_UNPOISON_MEMORY_REGION(h, sizeof(MemBlockHeader));
  uint8_t* after = payload + h->size;
  if (after + kHeaderSize <= reinterpret_cast<uint8_t*>(startNode) + MEM_HeapCapacity)
    ASAN_UNPOISON_MEMORY_REGION(after, sizeof(MemBlockHeader));
}

inline uint32_t callerAddress(void* returnAddress) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(returnAddress));
}

// ---- tags -------------------------------------------------------------------
// A header holds a 32-bit reference to its tag: an index into this table of
// texts, 0 for none. Tags are few and mostly literals, so a small cache keyed
// by the caller's pointer (checked against the text) avoids a lookup by text.
class TagTable {
 public:
  TagTable() {
    texts_.emplace_back();  // index 0: no tag
    intern("fake malloc");
    intern("");
  }

  uint32_t intern(const char* text) {
    if (text == nullptr) return 0;
    Slot& slot = cache_[(reinterpret_cast<uintptr_t>(text) >> 3) % kCacheSlots];
    if (slot.text == text && std::strcmp(texts_[slot.index].c_str(), text) == 0) return slot.index;
    uint32_t index;
    auto it = byText_.find(std::string_view(text));
    if (it != byText_.end()) {
      index = it->second;
    } else {
      index = static_cast<uint32_t>(texts_.size());
      texts_.emplace_back(text);
      byText_.emplace(std::string_view(texts_.back()), index);
    }
    slot.text = text;
    slot.index = index;
    return index;
  }

  const char* text(uint32_t index) const {
    return index != 0 && index < texts_.size() ? texts_[index].c_str() : nullptr;
  }

 private:
  static constexpr size_t kCacheSlots = 64;
  struct Slot {
    const char* text = nullptr;
    uint32_t index = 0;
  };
  std::deque<std::string> texts_;  // a deque keeps every text where it is
  std::unordered_map<std::string_view, uint32_t> byText_;
  Slot cache_[kCacheSlots];
};

TagTable& tags() {
  static TagTable table;
  return table;
}

const char* printableTag(const MemBlockHeader* h) {
  const char* t = tags().text(h->tag);
  return t ? t : "";
}

// ---- the heap's walk ----------------------------------------------------------

// Links a new header at address `at` after h.
MemBlockHeader* insertAfter(MemBlockHeader* h, uint8_t* at, int size, uint16_t state) {
  auto* n = reinterpret_cast<MemBlockHeader*>(at);
  ASAN_UNPOISON_MEMORY_REGION(n, sizeof(MemBlockHeader));  // it may lie in a free payload
  n->magic = kMemBlockMagic;
  n->state = state;
  n->size = size;
  n->tag = 0;
  n->next = h->next;
  n->prev = addressOf(h);
  n->mark = 0;
  n->caller = 0;
  nextOf(h)->prev = addressOf(n);
  h->next = addressOf(n);
  return n;
}

[[noreturn]] void allocFailed(int size, uint32_t caller) {
  memDumpHeap();
  hostFatal("memAlloc failed!  (ra=%x, size=%d)\n", caller, size);
}

void* allocFrom(int size, const char* tag, uint32_t caller) {
  HeapGuard guard(heapLock);
  ++memAllocationsMade;
  memCheckHeapReal("mem.cc", __LINE__);
  if (size < kMinAlloc) size = kMinAlloc;
  if (startNode == nullptr) allocFailed(size, caller);
  MemBlockHeader* h = startNode;
  do {
    if (h->state == kMemBlockFree) {
      uint32_t hAddress = addressOf(h);
      uint32_t payload = hAddress + kHeaderSize;
      int64_t prefix = 0;
      if (payload % kPayloadAlign != 0) {
        uint32_t q = hAddress + static_cast<uint32_t>(rawMin) + kHeaderSize;
        prefix = static_cast<int64_t>(q - q % kPayloadAlign + kPayloadAlign) - hAddress;
      }
      int64_t need = (static_cast<int64_t>(size) + prefix + 7) & ~int64_t{7};
      if (h->size >= need) {
        MemBlockHeader* chosen = h;
        if (prefix > 0) {
          // h keeps the bytes in front of the aligned payload and stays free.
          int kept = static_cast<int>(prefix) - 2 * kHeaderSize;
          chosen = insertAfter(h, reinterpret_cast<uint8_t*>(h) + prefix - kHeaderSize,
                               h->size - kept - kHeaderSize, kMemBlockFree);
          h->size = kept;
        }
        if (chosen->size - need > rawMin) {
          insertAfter(chosen, payloadOf(chosen) + need,
                      chosen->size - static_cast<int>(need) - kHeaderSize, kMemBlockFree);
          chosen->size = static_cast<int>(need);
        }
        MEM_FreeHeap -= chosen->size + kHeaderSize;
        {
          // A new tag's text is the heap's own record, never a block of it.
          HostAllocScope hostAlloc;
          chosen->tag = tags().intern(tag);
        }
        chosen->state = kMemBlockUsed;
        chosen->mark = mark;
        chosen->caller = caller;
        ASAN_UNPOISON_MEMORY_REGION(payloadOf(chosen), static_cast<size_t>(chosen->size));
        return payloadOf(chosen);
      }
    }
    h = nextOf(h);
  } while (h != startNode);
  allocFailed(size, caller);
}

// True when p is a payload inside the heap's memory.
bool heapHolds(const void* p) {
  if (startNode == nullptr || !hostInMainMemory(p)) return false;
  auto* b = reinterpret_cast<const uint8_t*>(startNode);
  auto* q = static_cast<const uint8_t*>(p);
  return q >= b + kHeaderSize && q < b + MEM_HeapCapacity;
}

// Frees a used block, merging it with free neighbours; the block that holds
// its bytes now (the one before when that absorbed it).
MemBlockHeader* freeBlock(MemBlockHeader* h) {
  MEM_FreeHeap += h->size + kHeaderSize;
  h->state = kMemBlockFree;
  h->tag = 0;
  // Merges stay within address order: the last block never joins the first.
  MemBlockHeader* next = nextOf(h);
  if (next->state == kMemBlockFree && next > h) {
    h->size += next->size + kHeaderSize;
    h->next = next->next;
    nextOf(next)->prev = addressOf(h);
    next->state = kMemBlockMerged;
  }
  MemBlockHeader* prev = prevOf(h);
  if (prev->state == kMemBlockFree && prev < h) {
    prev->size += h->size + kHeaderSize;
    prev->next = h->next;
    nextOf(h)->prev = addressOf(prev);
    h->state = kMemBlockMerged;
    h = prev;
  }
  hideFree(h);
  return h;
}

// A request the heap can never hold: more than all of it.
bool tooLargeForHeap(size_t n) { return n > static_cast<size_t>(MEM_HeapCapacity); }

}  // namespace

// ---- heap -------------------------------------------------------------------

void memInit(void* base, int size) {
  if (size < kHeaderSize + kMinAlloc || !hostInMainMemory(base, static_cast<size_t>(size)) ||
      reinterpret_cast<uintptr_t>(base) % 4 != 0 || hostMainMemAddress(base) == 0) {
    hostFatal("memInit: %d bytes at %p are not aligned main memory\n", size, base);
  }
  mainBase = hostMainMemBase();
  ASAN_UNPOISON_MEMORY_REGION(base, static_cast<size_t>(size));  // a heap made here before
  std::memset(base, kFreeFill, static_cast<size_t>(size));
  auto* h = static_cast<MemBlockHeader*>(base);
  h->magic = kMemBlockMagic;
  h->state = kMemBlockFree;
  h->size = size - kHeaderSize;
  h->tag = 0;
  h->next = addressOf(h);
  h->prev = addressOf(h);
  h->mark = 0;
  h->caller = 0;
  startNode = h;
  MEM_FreeHeap = size - kHeaderSize;
  MEM_HeapCapacity = size;
  rawMin = 36;
  MEM_DumpCount = 0;
  hideFree(h);
}

__attribute__((noinline)) void* memAlloc(int size, const char* tag) {
  return allocFrom(size, tag, callerAddress(__builtin_return_address(0)));
}

void memFree(void* p) {
  if (p == nullptr) return;
  HeapGuard guard(heapLock);
  memCheckHeapReal("mem.cc", __LINE__);
  freeBlock(memBlockOf(p));
}

__attribute__((noinline)) void* memRealloc(void* p, int size) {
  if (p == nullptr) return allocFrom(size, "", callerAddress(__builtin_return_address(0)));
  HeapGuard guard(heapLock);
  if (size < kMinAlloc) size = kMinAlloc;
  MemBlockHeader* h = memBlockOf(p);
  if (size > h->size) {
    void* q = memAlloc(size, "");
    std::memcpy(q, p, static_cast<size_t>(h->size));
    memFree(p);
    return q;
  }
  if (h->size - size < kReallocSlack) return p;
  int need = (size + 7) & ~7;
  MemBlockHeader* tail = insertAfter(h, payloadOf(h) + need, h->size - need - kHeaderSize,
                                     kMemBlockUsed);
  h->size = need;
  memFree(payloadOf(tail));
  return p;
}

void memSetMark(int bit) { mark |= 1u << (static_cast<unsigned>(bit) & 31u); }

void memClearMark(int bit) { mark &= ~(1u << (static_cast<unsigned>(bit) & 31u)); }

// One walk in address order frees the same blocks in the same order as
// restarting from the first block after every free: a free only changes the
// blocks at and around the one freed, all of which the walk has passed.
void memDeleteMarked(int bit) {
  if (startNode == nullptr) return;
  HeapGuard guard(heapLock);
  uint32_t bitMask = 1u << (static_cast<unsigned>(bit) & 31u);
  MemBlockHeader* h = startNode;
  for (;;) {
    if (h->state == kMemBlockUsed && (h->mark & bitMask) != 0) h = freeBlock(h);
    MemBlockHeader* next = nextOf(h);
    if (next == startNode) break;
    h = next;
  }
}

void memScrambleFree() {
  if (startNode == nullptr) return;
  HeapGuard guard(heapLock);
  MemBlockHeader* h = startNode;
  do {
    if (h->state == kMemBlockFree) {
      ASAN_UNPOISON_MEMORY_REGION(payloadOf(h), static_cast<size_t>(h->size));
      std::memset(payloadOf(h), kFreeFill, static_cast<size_t>(h->size));
      hideFree(h);
    }
    h = nextOf(h);
  } while (h != startNode);
}

int memBiggestFreeBlock() {
  int best = 0;
  if (startNode == nullptr) return 0;
  HeapGuard guard(heapLock);
  MemBlockHeader* h = startNode;
  do {
    if (h->state == kMemBlockFree && h->size > best) best = h->size;
    h = nextOf(h);
  } while (h != startNode);
  return best;
}

int memTotalAllocations() {
  int total = 0;
  if (startNode == nullptr) return 0;
  HeapGuard guard(heapLock);
  MemBlockHeader* h = startNode;
  do {
    if (h->state == kMemBlockUsed) total += h->size;
    h = nextOf(h);
  } while (h != startNode);
  return total;
}

void memListNonLumpAllocations() {
  if (startNode == nullptr) return;
  HeapGuard guard(heapLock);
  MemBlockHeader* h = startNode;
  do {
    if (h->state == kMemBlockUsed) {
      const char* tag = printableTag(h);
      if (std::strstr(tag, ".lmp") == nullptr) hostPrintf("%s: \t%dk\n", tag, h->size / 1024);
    }
    h = nextOf(h);
  } while (h != startNode);
}

void memDumpHeap() {
  static const char kDashes[] = "---------------------------------------\n";
  static_assert(sizeof(kDashes) == 39 + 2, "39 dashes and a newline");
  HeapGuard guard(heapLock);
  hostPrint(kDashes);
  hostPrintf("     Start Heap Dump (%d)\n", MEM_DumpCount);
  if (startNode != nullptr) {
    MemBlockHeader* h = startNode;
    do {
      uint32_t payload = addressOf(payloadOf(h));
      if (h->state == kMemBlockUsed) {
        hostPrintf("Used at %x '%s' (ra=%x), %d bytes.\n", payload, printableTag(h), h->caller, h->size);
      } else {
        hostPrintf("Free at %x, %d bytes.\n", payload, h->size);
      }
      h = nextOf(h);
    } while (h != startNode);
  }
  hostPrintf("Total=%d, Used=%d, Free=%d\n", MEM_HeapCapacity, MEM_HeapCapacity - MEM_FreeHeap,
             MEM_FreeHeap);
  int count = MEM_DumpCount++;
  hostPrintf("      End Heap Dump (%d) \n", count);
  hostPrint(kDashes);
}

// On the console the heap sits in one block taken from the C library; here
// that block is a range of main memory taken by start-up.
void memScrunchHeap() {
  if (startNode == nullptr) return;
  uint32_t start = hostMainMemAddress(startNode);
  if (start < kScrunchedHeapEnd) hostMainMemResize(startNode, kScrunchedHeapEnd - start);
}

void memUnscrunchHeap() {
  if (startNode == nullptr) return;
  hostMainMemResize(startNode, static_cast<uint32_t>(MEM_HeapCapacity));
}

void memCheckHeapReal(const char* file, int line) {}

void dumpMem(void* p, int size) {}

MemBlockHeader* memBlockOf(void* payload) {
  return reinterpret_cast<MemBlockHeader*>(static_cast<uint8_t*>(payload) - kHeaderSize);
}
void* memBlockPayload(MemBlockHeader* block) { return payloadOf(block); }
MemBlockHeader* memBlockNext(const MemBlockHeader* block) { return nextOf(block); }
MemBlockHeader* memBlockPrev(const MemBlockHeader* block) { return prevOf(block); }
const char* memBlockTag(const MemBlockHeader* block) { return tags().text(block->tag); }

// ---- the C library's allocation functions -------------------------------

extern "C" {

__attribute__((noinline)) void* __wrap_malloc(size_t n) {
  if (!enableMallocWrapper) return std::malloc(n);
  if (tooLargeForHeap(n)) return nullptr;
  return allocFrom(static_cast<int>(n), "fake malloc", callerAddress(__builtin_return_address(0)));
}

__attribute__((noinline)) void* __wrap_memalign(size_t align, size_t n) {
  if (!enableMallocWrapper) {
    // aligned_alloc wants a power of two and a size that is a multiple of it.
    size_t a = alignof(void*);
    while (a < align) {
      if (a > SIZE_MAX / 2) return nullptr;
      a <<= 1;
    }
    if (n > SIZE_MAX - (a - 1)) return nullptr;
    return std::aligned_alloc(a, (n + a - 1) / a * a);
  }
  if (tooLargeForHeap(n)) return nullptr;
  // The heap's 256-byte alignment stands for the requested one.
  return allocFrom(static_cast<int>(n), "fake malloc", callerAddress(__builtin_return_address(0)));
}

void* __wrap_calloc(size_t count, size_t n) {
  if (!enableMallocWrapper) return std::calloc(count, n);
  if (n != 0 && count > SIZE_MAX / n) return nullptr;
  size_t total = count * n;
  if (tooLargeForHeap(total)) return nullptr;
  void* p = memAlloc(static_cast<int>(total), "");
  std::memset(p, 0, total);
  return p;
}

__attribute__((noinline)) void* __wrap_realloc(void* p, size_t n) {
  if (p == nullptr) {
    if (!enableMallocWrapper) return std::malloc(n);
    if (tooLargeForHeap(n)) return nullptr;
    return allocFrom(static_cast<int>(n), "fake malloc", callerAddress(__builtin_return_address(0)));
  }
  if (!heapHolds(p)) return std::realloc(p, n);
  if (tooLargeForHeap(n)) return nullptr;
  return memRealloc(p, static_cast<int>(n));
}

void __wrap_free(void* p) {
  if (p == nullptr) return;
  if (heapHolds(p)) {
    memFree(p);
  } else {
    std::free(p);
  }
}

char* __wrap_strdup(const char* s) {
  size_t n = std::strlen(s) + 1;
  char* p;
  if (!enableMallocWrapper) {
    p = static_cast<char*>(std::malloc(n));
    if (p == nullptr) return nullptr;
  } else {
    if (tooLargeForHeap(n)) return nullptr;
    p = static_cast<char*>(memAlloc(static_cast<int>(n), ""));
  }
  std::memcpy(p, s, n);
  return p;
}

}  // extern "C"

// ---- block pools ------------------------------------------------------------

alignas(64) uint8_t dataBlock[kBlockArenaSize];

// Until blockAllocInit the chains are empty, so every request gets null.
BlockRegion region[kBlockPools + 1] = {
    {kBlockSize0, kBlockCount0, dataBlock, nullptr},
    {kBlockSize1, kBlockCount1, dataBlock + kBlockSize0 * kBlockCount0, nullptr},
    {kBlockSize2, kBlockCount2, dataBlock + kBlockSize0 * kBlockCount0 + kBlockSize1 * kBlockCount1,
     nullptr},
    {0x7FFFFFFF, 0, dataBlock + kBlockArenaSize, dataBlock},
};

void blockAllocInit() {
  ASAN_UNPOISON_MEMORY_REGION(dataBlock, sizeof(dataBlock));
  std::memset(dataBlock, 0, sizeof(dataBlock));
  for (int i = 0; i < kBlockPools; ++i) {
    BlockRegion& r = region[i];
    for (int j = 0; j < r.count; ++j) {
      uint8_t* block = r.first + static_cast<size_t>(j) * static_cast<size_t>(r.blockSize);
      void* next = j + 1 < r.count ? block + r.blockSize : nullptr;
      std::memcpy(block, &next, sizeof(next));
      ASAN_POISON_MEMORY_REGION(block, static_cast<size_t>(r.blockSize));
    }
    r.freeChain = r.first;
  }
}

void* blockAlloc(int size) {
  ++blockAllocationsMade;
  BlockRegion* r = region;
  while (r->blockSize < size || r->freeChain == nullptr) ++r;
  if (r == &region[kBlockPools]) return nullptr;
  void* block = r->freeChain;
  ASAN_UNPOISON_MEMORY_REGION(block, static_cast<size_t>(r->blockSize));
  std::memcpy(&r->freeChain, block, sizeof(void*));
  std::memset(block, 0, static_cast<size_t>(r->blockSize));
  // What lies past the size asked for stays unreadable.
  if (size > 0 && size < r->blockSize)
    ASAN_POISON_MEMORY_REGION(static_cast<uint8_t*>(block) + size, static_cast<size_t>(r->blockSize - size));
  return block;
}

void blockFree(void* p) {
  auto* q = static_cast<uint8_t*>(p);
  if (q < dataBlock || q >= dataBlock + kBlockArenaSize) {
    hostFatal("blockFree: %p is not a pool block\n", p);
  }
  BlockRegion* r = region;
  while (r[1].first <= q) ++r;
  // A block freed twice is reported here: its chain word is unreadable.
  std::memcpy(q, &r->freeChain, sizeof(void*));
  ASAN_POISON_MEMORY_REGION(q, static_cast<size_t>(r->blockSize));
  r->freeChain = q;
}

int blockGetNmFree() {
  int count = 0;
  for (int i = 0; i < kBlockPools; ++i) {
    for (void* b = region[i].freeChain; b != nullptr;) {
      ASAN_UNPOISON_MEMORY_REGION(b, sizeof(void*));
      void* next;
      std::memcpy(&next, b, sizeof(void*));
      ASAN_POISON_MEMORY_REGION(b, sizeof(void*));
      b = next;
      ++count;
    }
  }
  return count;
}

// ---- report -----------------------------------------------------------------

int engineMemReport() {
  constexpr int kStackBytes = 0x55C00;
  HostProgramImage image = hostProgramImage();
  int program = static_cast<int>(image.staticEnd - image.codeStart) + kStackBytes;
  int text = static_cast<int>(image.codeEnd - image.codeStart);
  hostPrint("\n**** memory report\n");
  hostPrintf("%dk program (%dk text,%dk stack)\n", program / 1024, text / 1024, kStackBytes / 1024);
  lumpMemoryReport();
  memListNonLumpAllocations();
  int allocations = memTotalAllocations();
  hostPrintf("**** total %dk\n", (program + allocations) / 1024);
  int left = 0x1F00000 - program - allocations;
  hostPrintf("**** %dk left\n", left / 1024);
  hostPrintf("**** %dk sound ram left\n\n", soundGetFreeRam() / 1024);
  hostPrintf("**** iop biggest free block=%dk\n", static_cast<int>(hostIopMaxFreeBlock() / 1024));
  return left;
}
