// The game core's tagged first-fit heap and its fixed block pools.
//
// The heap lives in main memory (platform/mainmem.h): every block starts with
// a 28-byte header whose links are 32-bit main-memory addresses, payloads are
// 256-byte aligned, free memory is filled with 0xA5, and every block records
// the mark bits current when it was taken so that a whole phase's allocations
// can be freed at once.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- heap -----------------------------------------------------------------

constexpr uint16_t kMemBlockMagic = 0xABCD;
enum : uint16_t {
  kMemBlockFree = 0,
  kMemBlockUsed = 1,
  kMemBlockMerged = 2,  // absorbed by a neighbour; no longer in the list
};

// Lies directly in front of each payload.
struct MemBlockHeader {
  uint16_t magic;
  uint16_t state;
  int32_t size;     // payload bytes after the header
  uint32_t tag;     // reference to the caller's label (memBlockTag); 0 when free
  uint32_t next;    // main-memory address of the next block; the last block's is the first
  uint32_t prev;    // previous block; the first block's is the last
  uint32_t mark;    // mark bits current when the block was taken
  uint32_t caller;  // return address of the allocating call
};
static_assert(sizeof(MemBlockHeader) == 28, "heap block header is 28 bytes");

extern MemBlockHeader* startNode;  // first header; every walk starts here
extern int rawMin;                 // smallest remainder worth splitting off (36)
extern uint32_t mark;              // current mark bits
extern int MEM_HeapCapacity;       // bytes given to memInit
extern int MEM_FreeHeap;           // free bytes; free headers count as free
extern int MEM_DumpCount;          // heap dumps printed so far
// While set, the C library's allocation wrappers below serve from the heap.
extern uint8_t enableMallocWrapper;

// Makes the memory at base (inside main memory, 4-byte aligned) a heap of
// size bytes.
void memInit(void* base, int size);
// At least max(size, 64) bytes, 256-byte aligned. Never returns null:
// exhaustion dumps the heap and stops the program.
void* memAlloc(int size, const char* tag);
// Allocations asked of the heap and of the block pools since start-up, for
// benchmarks that check a running level asks for none.
extern std::uint64_t memAllocationsMade;
extern std::uint64_t blockAllocationsMade;
// Frees a payload from memAlloc or memRealloc; null does nothing.
void memFree(void* p);
// Resizes, in place when it can; null allocates as memAlloc does.
void* memRealloc(void* p, int size);
void memSetMark(int bit);
void memClearMark(int bit);
// Frees every used block whose recorded mark has the bit.
void memDeleteMarked(int bit);
// Fills every free payload with 0xA5.
void memScrambleFree();
int memBiggestFreeBlock();
int memTotalAllocations();
void memListNonLumpAllocations();
void memDumpHeap();
// Resize the main-memory block holding the heap so that it ends at 0x1B00000,
// or back to MEM_HeapCapacity; the heap's own records are left alone.
void memScrunchHeap();
void memUnscrunchHeap();
// Diagnostic hooks; they have no effect.
void memCheckHeapReal(const char* file, int line);
void dumpMem(void* p, int size);

// Walking the heap: the header in front of a payload, a header's neighbours
// and its tag text (null for a free block).
MemBlockHeader* memBlockOf(void* payload);
void* memBlockPayload(MemBlockHeader* block);
MemBlockHeader* memBlockNext(const MemBlockHeader* block);
MemBlockHeader* memBlockPrev(const MemBlockHeader* block);
const char* memBlockTag(const MemBlockHeader* block);

// ---- the C library's allocation functions -------------------------------
// The hand-over to the front end (and voice chat) routes the C library's
// allocation calls here. While enableMallocWrapper is set they are served by
// the heap, otherwise by the C library. A request whose size cannot be held
// by the heap at all (overflow, or more than its capacity) returns null; free
// and realloc give a block back to whichever allocator it came from, and
// accept null as C does.
extern "C" {
void* __wrap_malloc(size_t n);
void* __wrap_memalign(size_t align, size_t n);
void* __wrap_calloc(size_t count, size_t n);
void* __wrap_realloc(void* p, size_t n);
void __wrap_free(void* p);
char* __wrap_strdup(const char* s);
}

// The program's operator new serves the front end from the heap while the
// wrappers are on (gamecore/kernel/memnew.cpp); this counts its calls made on
// the calling thread, for benchmarks that report allocations per operation.
std::uint64_t memNewCallsOnThisThread();
// The same without the host layer's own (those made inside a HostAllocScope).
std::uint64_t memGameNewCallsOnThisThread();

// ---- block pools ------------------------------------------------------------
// Three pools of equal-sized, zero-filled blocks for game objects. The counts
// are the system's; the sizes are larger than the console's to hold this
// host's 64-bit pointers. Each pooled class checks with static_assert that it
// fits the pool it is meant for.
constexpr int kBlockSize0 = 768;
constexpr int kBlockCount0 = 512;
constexpr int kBlockSize1 = 2560;
constexpr int kBlockCount1 = 512;
constexpr int kBlockSize2 = 6000;
constexpr int kBlockCount2 = 32;
constexpr int kBlockPools = 3;
constexpr int kBlockArenaSize =
    kBlockSize0 * kBlockCount0 + kBlockSize1 * kBlockCount1 + kBlockSize2 * kBlockCount2;
static_assert(kBlockSize0 % 16 == 0 && kBlockSize1 % 16 == 0 && kBlockSize2 % 16 == 0,
              "pool blocks keep 16-byte alignment");

// One pool: a free block's first word points to the next free block (null
// ends the chain). The entry after the last pool has the largest block size,
// no blocks, the arena's end as its first block and a never-null chain, so
// that every search stops there.
struct BlockRegion {
  int32_t blockSize;
  int32_t count;
  uint8_t* first;
  void* freeChain;
};
extern BlockRegion region[kBlockPools + 1];
extern uint8_t dataBlock[kBlockArenaSize];

// Zeroes the arena and rebuilds the three free chains in address order.
void blockAllocInit();
// A zero-filled block from the first pool (smallest first) whose blocks hold
// size bytes and which has one free; null when none does.
void* blockAlloc(int size);
// Returns a block to the pool whose range holds it; a pointer outside the
// arena is a fatal stop.
void blockFree(void* p);
int blockGetNmFree();

// ---- report -----------------------------------------------------------------
// Prints the memory report (program, lumps, heap, sound memory, I/O
// processor) and returns the bytes left.
int engineMemReport();
