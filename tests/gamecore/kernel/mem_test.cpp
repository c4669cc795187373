/*
 * Checks a heap that hands out 256-aligned payloads from the emulated main memory. A typical test
 * lays out a heap with memInit at a fixed address, allocates and frees, then walks the ring of
 * headers from startNode and compares sizes, states and the free-byte counter with numbers worked
 * out by hand. The counter, the current mark and the malloc switch are globals shared with the
 * heap. Later tests cover the fatal path, the reports, deletion by mark and the malloc wrappers,
 * which serve from the same heap while their switch is on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/kernel/mem.h"
#include "gamecore/sound/sound.h"
#include "platform/iop/iop_memory.h"
#include "platform/mainmem.h"
#include "tests/support/asan_marks.h"
#include "tests/support/host_capture.h"

namespace {

// A header takes 28 bytes. A heap placed here has its first payload at offset 28, so the first
// allocation must move up to offset 256; at kAlignedAt, 228 + 28 = 256 needs no such move.
constexpr uint32_t kHeapAt = 0x400000;        // 256-aligned: the first payload is not
constexpr uint32_t kAlignedAt = kHeapAt + 228;  // the first payload is 256-aligned

uint8_t* at(uint32_t address) { return hostMainMemBase() + address; }
uint32_t addr(const void* p) { return hostMainMemAddress(p); }

struct Block {
  uint32_t payload;
  uint16_t state;
  int size;
};

// The blocks form a ring, so the walk compares with startNode after the step, not before. A heap
// of one block, whose next is itself, still yields one entry.
std::vector<Block> blocks() {
  std::vector<Block> out;
  MemBlockHeader* h = startNode;
  do {
    EXPECT_EQ(h->magic, kMemBlockMagic);
    out.push_back({addr(memBlockPayload(h)), h->state, h->size});
    h = memBlockNext(h);
  } while (h != startNode);
  return out;
}

// The free-byte count follows from the blocks: every used block and every
// header but the first takes its bytes away.
int expectedFree() {
  // Starts from what memInit leaves, the capacity less one header. Used blocks of 64, 256 and 320
  // bytes in a 1116-byte heap give 1088 - 92 - 284 - 348 = 364.
  int free = MEM_HeapCapacity - 28;
  for (const Block& b : blocks()) {
    if (b.state == kMemBlockUsed) free -= b.size + 28;
  }
  return free;
}

bool allBytes(const void* p, size_t n, uint8_t value) {
  makeReadable(p, n);  // free bytes, for their fill
  auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != value) return false;
  }
  return true;
}

// Both globals outlive a test, so they are cleared before and after it. Otherwise a test ended
// early by a failed ASSERT could pass its mark on to later blocks or leave __wrap_malloc serving
// from an old heap. Each test calls memInit itself.
class Heap : public ::testing::Test {
 protected:
  void SetUp() override {
    mark = 0;
    enableMallocWrapper = 0;
  }
  void TearDown() override {
    mark = 0;
    enableMallocWrapper = 0;
  }
};

TEST_F(Heap, PayloadsAre256AlignedAtLeast64BytesAndTheRecordedSizeHoldsThePrefix) {
  memInit(at(kHeapAt), 0x10000);
  EXPECT_EQ(MEM_FreeHeap, 0x10000 - 28);
  // The first free block's payload is not aligned: it keeps 200 bytes in
  // front and the used block's recorded size includes the 256-byte prefix.
  void* one = memAlloc(1, "one");
  // The free block's payload would start at offset 28, so the used payload moves to 256 and its
  // header to 228. The fragment in front keeps 228 - 28 = 200 bytes. The prefix is measured from
  // the old header to the new payload, hence 256.
  EXPECT_EQ(addr(one), kHeapAt + 256);
  std::vector<Block> b = blocks();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].state, kMemBlockFree);
  EXPECT_EQ(b[0].size, 200);
  EXPECT_EQ(b[1].state, kMemBlockUsed);
  EXPECT_EQ(b[1].size, 64 + 256);
  EXPECT_STREQ(memBlockTag(memBlockOf(one)), "one");
  EXPECT_EQ(MEM_FreeHeap, expectedFree());

  for (int size : {1, 63, 64, 65, 300, 1000, 4097}) {
    void* p = memAlloc(size, "sized");
    EXPECT_EQ(addr(p) % 256, 0u) << size;
    EXPECT_GE(memBlockOf(p)->size, std::max(size, 64)) << size;
  }
  EXPECT_EQ(MEM_FreeHeap, expectedFree());
}

TEST_F(Heap, AnAlignedFreeBlockIsTakenWithoutALeadingSplit) {
  memInit(at(kAlignedAt), 0x1000);
  void* p = memAlloc(10, "x");
  EXPECT_EQ(addr(p), kAlignedAt + 28);
  EXPECT_EQ(memBlockOf(p), startNode);
  EXPECT_EQ(startNode->size, 64);
  EXPECT_EQ(memBlockOf(p)->mark, 0u);
}

TEST_F(Heap, FirstFitTakesTheFirstHoleThatHoldsTheRequest) {
  memInit(at(kHeapAt), 0x10000);
  void* a = memAlloc(1000, "a");
  void* b = memAlloc(1000, "b");
  void* c = memAlloc(1000, "c");
  memFree(b);
  // Once freed, b merges with the fragments on both sides into one hole of 1760 bytes, from a's
  // end to c's header, so the search for 3000 goes on past c.
  void* big = memAlloc(3000, "big");  // does not fit b's hole
  EXPECT_GT(big, c);
  void* small = memAlloc(500, "small");  // the first hole that fits is b's
  EXPECT_EQ(small, b);
  EXPECT_GT(small, a);
  EXPECT_EQ(MEM_FreeHeap, expectedFree());
}

TEST_F(Heap, ARemainderOf36BytesOrLessStaysInTheUsedBlock) {
  struct Case {
    int blockSize;  // the single free block's payload
    int usedSize;
    size_t blockCount;
  };
  // Each heap starts as one free block, and 64 bytes are taken from it. A surplus of 36 stays in
  // the used block, giving 100. A surplus of 37 is split off as a 28-byte header and a 9-byte
  // payload. An exact fit leaves nothing over.
  for (Case c : {Case{64 + 36, 64 + 36, 1}, Case{64 + 37, 64, 2}, Case{64, 64, 1}}) {
    memInit(at(kAlignedAt), 28 + c.blockSize);
    void* p = memAlloc(64, "fit");
    EXPECT_EQ(memBlockOf(p)->size, c.usedSize) << c.blockSize;
    std::vector<Block> b = blocks();
    EXPECT_EQ(b.size(), c.blockCount) << c.blockSize;
    if (c.blockCount == 2) {
      EXPECT_EQ(b[1].size, 37 - 28);
    }
    EXPECT_EQ(MEM_FreeHeap, expectedFree());
  }
}

TEST_F(Heap, FreedNeighboursMergeButTheLastBlockNeverJoinsTheFirst) {
  // Three blocks that fill the heap exactly; aligning b and c leaves a free
  // fragment in front of each.
  memInit(at(kAlignedAt), 1116);
  void* a = memAlloc(64, "a");
  void* b = memAlloc(64, "b");
  void* c = memAlloc(64, "c");
  auto shape = [] {
    std::vector<std::pair<uint16_t, int>> out;
    for (const Block& blk : blocks()) out.push_back({blk.state, blk.size});
    return out;
  };
  using Shape = std::vector<std::pair<uint16_t, int>>;
  // In offsets from kHeapAt, a covers 256 to 320. A payload at 320 + 28 = 348 would be unaligned,
  // so b's moves to 512: the fragment keeps 512 - 28 - 348 = 136 bytes and b records 64 + (512 -
  // 320) = 256. b ends at 768, c's payload lands at 1024, its fragment keeps 200 and c records 64
  // + 256 = 320. c ends at 1344 = 228 + 1116, the end of the heap.
  EXPECT_EQ(shape(), (Shape{{kMemBlockUsed, 64}, {kMemBlockFree, 136}, {kMemBlockUsed, 256},
                            {kMemBlockFree, 200}, {kMemBlockUsed, 320}}));
  memFree(a);  // joins the fragment after it
  memFree(c);  // joins the fragment before it, but not the first block after the wrap
  EXPECT_EQ(shape(), (Shape{{kMemBlockFree, 64 + 28 + 136}, {kMemBlockUsed, 256},
                            {kMemBlockFree, 200 + 28 + 320}}));
  EXPECT_EQ(memBlockNext(memBlockPrev(startNode)), startNode);
  memFree(b);  // between two free blocks: all three become one
  EXPECT_EQ(shape(), (Shape{{kMemBlockFree, 1116 - 28}}));
  makeReadable(memBlockOf(b), sizeof(MemBlockHeader));  // inside a free payload now
  EXPECT_EQ(memBlockOf(b)->state, kMemBlockMerged);
  EXPECT_EQ(memBlockNext(startNode), startNode);
  EXPECT_EQ(memBlockPrev(startNode), startNode);
  EXPECT_EQ(MEM_FreeHeap, 1116 - 28);
}

TEST_F(Heap, ReallocShrinksInPlaceKeepsSmallSlackAndGrowsByMoving) {
  struct Case {
    int newSize;
    int keptSize;  // the block's size afterwards
  };
  // The slack is measured from the size asked for, not the rounded one: 1000 - 872 = 128 spare
  // bytes are kept, but 1000 - 871 = 129 cut the block to 872, which is 871 rounded up to a
  // multiple of 8. A request of 1 stops at the 64-byte minimum.
  for (Case c : {Case{936, 1000}, Case{872, 1000}, Case{871, 872}, Case{497, 504}, Case{1, 64}}) {
    memInit(at(kAlignedAt), 0x10000);
    void* p = memAlloc(1000, "r");
    ASSERT_EQ(memBlockOf(p)->size, 1000);
    int before = MEM_FreeHeap;
    EXPECT_EQ(memRealloc(p, c.newSize), p) << c.newSize;
    EXPECT_EQ(memBlockOf(p)->size, c.keptSize) << c.newSize;
    std::vector<Block> b = blocks();
    ASSERT_EQ(b.size(), 2u);  // a cut tail merges with the free block after it
    EXPECT_EQ(b[1].state, kMemBlockFree);
    EXPECT_EQ(MEM_FreeHeap, before + (1000 - c.keptSize)) << c.newSize;
    EXPECT_EQ(MEM_FreeHeap, expectedFree());
  }

  memInit(at(kAlignedAt), 0x10000);
  void* p = memAlloc(504, "r");
  std::memset(p, 0x5C, 504);
  void* keep = memAlloc(64, "after");  // blocks growth in place
  void* grown = memRealloc(p, 2000);
  EXPECT_NE(grown, p);
  EXPECT_GT(grown, keep);
  EXPECT_TRUE(allBytes(grown, 504, 0x5C));
  EXPECT_EQ(memBlockOf(p)->state, kMemBlockFree);
  EXPECT_STREQ(memBlockTag(memBlockOf(grown)), "");
  EXPECT_EQ(MEM_FreeHeap, expectedFree());

  void* fresh = memRealloc(nullptr, 10);
  EXPECT_EQ(memBlockOf(fresh)->state, kMemBlockUsed);
  memFree(nullptr);
  EXPECT_EQ(MEM_FreeHeap, expectedFree());
}

#if TEST_UNDER_ASAN
// A freed block, and every free byte, is reported when touched; what is
// handed out and the headers the heap walks are not.
TEST_F(Heap, FreeBytesAreReportedWhenTouchedUnderTheAddressSanitizer) {
  memInit(at(kHeapAt), 0x4000);
  auto* a = static_cast<uint8_t*>(memAlloc(100, "a"));
  auto* b = static_cast<uint8_t*>(memAlloc(300, "b"));
  EXPECT_FALSE(markedUnreadable(a));
  EXPECT_FALSE(markedUnreadable(b + memBlockOf(b)->size - 1));
  // The next header starts where b's recorded size ends. Skipping its 28 bytes, which stay
  // readable for the walk, and 8 more lands inside the free payload.
  EXPECT_TRUE(markedUnreadable(b + memBlockOf(b)->size + 28 + 8)) << "the free block after b";
  memFree(a);
  EXPECT_TRUE(markedUnreadable(a));
  EXPECT_EQ(MEM_FreeHeap, expectedFree()) << "the walk reads every header";
  auto* again = static_cast<uint8_t*>(memAlloc(100, "again"));
  ASSERT_EQ(again, a);
  EXPECT_FALSE(markedUnreadable(again + 99));
  memFree(again);
  EXPECT_DEATH(static_cast<volatile uint8_t*>(a)[10] = 1, "use-after-poison");
  memSetMark(3);
  memAlloc(64, "marked");
  memClearMark(3);
  memDeleteMarked(3);
  memFree(b);
  EXPECT_EQ(memBiggestFreeBlock(), 0x4000 - 28);
}
#endif

TEST_F(Heap, FreeMemoryIsFilledWithA5) {
  memInit(at(kHeapAt), 0x2000);
  EXPECT_TRUE(allBytes(at(kHeapAt + 28), 0x2000 - 28, 0xA5));
  void* a = memAlloc(100, "a");
  void* b = memAlloc(100, "b");
  EXPECT_TRUE(allBytes(a, 100, 0xA5));  // not cleared
  std::memset(a, 0, 100);
  std::memset(b, 0, 100);
  memFree(a);
  memScrambleFree();
  EXPECT_TRUE(allBytes(a, 100, 0xA5));
  EXPECT_TRUE(allBytes(b, 100, 0));  // used blocks are left alone
}

// Callers whose return address the heap records; the barrier keeps the call
// from becoming a jump, which would record the caller's caller instead.
__attribute__((noinline)) void* allocFromHere(int size) {
  void* p = memAlloc(size, "here");
  asm volatile("" : : "r"(p) : "memory");
  return p;
}
__attribute__((noinline)) void* mallocFromHere(size_t size) {
  void* p = __wrap_malloc(size);
  asm volatile("" : : "r"(p) : "memory");
  return p;
}

// The unsigned subtraction checks both bounds at once: an address below the start wraps to a huge
// number and fails. The limit of 256 bytes fits small helpers like the two above; a longer
// function would need a larger one.
bool callerIsIn(uint32_t caller, const void* function) {
  uint32_t start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function));
  return caller - start < 256;
}

TEST_F(Heap, ExhaustionDumpsTheHeapAndStopsWithTheCallersAddress) {
  memInit(at(kAlignedAt), 0x1000);
  MEM_DumpCount = 3;
  void* p = allocFromHere(100);
  // The failing request below comes from the same call site, so this recorded address is also the
  // one expected in the failure line.
  uint32_t caller = memBlockOf(p)->caller;
  EXPECT_TRUE(callerIsIn(caller, reinterpret_cast<const void*>(&allocFromHere)));
  MemBlockHeader* tail = memBlockNext(memBlockOf(p));

  LogCapture log;
  // The whole heap is 4096 bytes, so 4096 more can't fit. The free block left is 4096 - 28 - 104 -
  // 28 = 3936 bytes, which equals MEM_FreeHeap, and the dump's Used figure is the other 160,
  // headers included.
  std::string line = CAPTURE_FATAL(allocFromHere(0x1000));
  std::string dashes(39, '-');
  std::string expected =
      dashes + "\n" + "     Start Heap Dump (3)\n" +
      hostFormat("Used at %x 'here' (ra=%x), 104 bytes.\n", addr(p), caller) +
      hostFormat("Free at %x, %d bytes.\n", addr(memBlockPayload(tail)), tail->size) +
      hostFormat("Total=%d, Used=%d, Free=%d\n", 0x1000, 0x1000 - MEM_FreeHeap, MEM_FreeHeap) +
      "      End Heap Dump (3) \n" + dashes + "\n" +
      hostFormat("memAlloc failed!  (ra=%x, size=%d)\n", caller, 0x1000);
  EXPECT_EQ(log.text(), expected);
  EXPECT_EQ(line, hostFormat("memAlloc failed!  (ra=%x, size=%d)\n", caller, 0x1000));
  EXPECT_EQ(MEM_DumpCount, 4);
}

TEST_F(Heap, ReportsListNonLumpBlocksAndCountSizes) {
  memInit(at(kHeapAt), 0x20000);
  void* lump = memAlloc(5000, "engine.lmp");
  void* name = memAlloc(3000, "names");
  void* loose = memAlloc(100, "loose");
  void* gone = memAlloc(20000, "gone");
  memFree(gone);
  int total = memBlockOf(lump)->size + memBlockOf(name)->size + memBlockOf(loose)->size;
  EXPECT_EQ(memTotalAllocations(), total);
  int biggest = 0;
  for (const Block& b : blocks()) {
    if (b.state == kMemBlockFree) biggest = std::max(biggest, b.size);
  }
  EXPECT_GT(biggest, 20000);
  EXPECT_EQ(memBiggestFreeBlock(), biggest);

  LogCapture log;
  memListNonLumpAllocations();
  EXPECT_EQ(log.text(), hostFormat("names: \t%dk\nloose: \t0k\n", memBlockOf(name)->size / 1024));

  // The whole report, with the lump and sound figures of their subsystems.
  log.clear();
  HostProgramImage image = hostProgramImage();
  // 0x55C00 is 351232 bytes, or 343 * 1024, the stack figure printed in the report's program line.
  int program = static_cast<int>(image.staticEnd - image.codeStart) + 0x55C00;
  int left = engineMemReport();
  EXPECT_EQ(left, 0x1F00000 - program - total);
  std::string expected =
      "\n**** memory report\n" +
      hostFormat("%dk program (%dk text,343k stack)\n", program / 1024,
                 static_cast<int>((image.codeEnd - image.codeStart) / 1024)) +
      "0k of lumps\n" +  // no lump is loaded
      hostFormat("names: \t%dk\nloose: \t0k\n", memBlockOf(name)->size / 1024) +
      hostFormat("**** total %dk\n", (program + total) / 1024) +
      hostFormat("**** %dk left\n", left / 1024) +
      hostFormat("**** %dk sound ram left\n\n", soundGetFreeRam() / 1024) +
      hostFormat("**** iop biggest free block=%dk\n", static_cast<int>(hostIopMaxFreeBlock() / 1024));
  EXPECT_EQ(log.text(), expected);

  memInit(at(kAlignedAt), 28 + 64);
  memAlloc(64, "all");
  EXPECT_EQ(memBiggestFreeBlock(), 0);
}

// The walk as first designed: restart from the first block after every free.
void deleteMarkedRestarting(int bit) {
  bool freed = true;
  // A free can merge h into a neighbour, after which h is no longer a block to step on from. The
  // break therefore drops it and the walk starts again at startNode. The loop ends after a full
  // pass that frees nothing.
  while (freed) {
    freed = false;
    MemBlockHeader* h = startNode;
    do {
      if (h->state == kMemBlockUsed && (h->mark & (1u << (bit & 31))) != 0) {
        memFree(memBlockPayload(h));
        freed = true;
        break;
      }
      h = memBlockNext(h);
    } while (h != startNode);
  }
}

TEST_F(Heap, DeleteMarkedFreesExactlyTheBlocksTakenUnderTheMark) {
  memInit(at(kHeapAt), 0x40000);
  void* before = memAlloc(300, "before");
  memSetMark(0);
  void* marked = memAlloc(300, "marked");
  enableMallocWrapper = 1;
  void* viaMalloc = __wrap_malloc(100);
  void* viaCalloc = __wrap_calloc(10, 10);
  char* viaStrdup = __wrap_strdup("text");
  void* viaMemalign = __wrap_memalign(64, 80);
  enableMallocWrapper = 0;
  // Setting adds a bit to the current mark and clearing removes one. The mark goes through 1, 3, 2
  // and 0 here, and each block keeps the value it was allocated under.
  memSetMark(33);  // bit 1
  void* both = memAlloc(300, "both");
  memClearMark(0);
  void* onlyOne = memAlloc(300, "bit1");
  memClearMark(1);
  void* after = memAlloc(300, "after");
  EXPECT_EQ(memBlockOf(both)->mark, 3u);
  EXPECT_EQ(memBlockOf(onlyOne)->mark, 2u);

  // One matching bit is enough: the block marked 3 is freed although bit 1 is set as well, while
  // the one marked 2 stays.
  memDeleteMarked(0);
  for (void* p : {marked, viaMalloc, viaCalloc, static_cast<void*>(viaStrdup), viaMemalign, both}) {
    makeReadable(memBlockOf(p), sizeof(MemBlockHeader));  // a merged one lies in a free payload
    EXPECT_NE(memBlockOf(p)->state, kMemBlockUsed);
  }
  for (void* p : {before, onlyOne, after}) EXPECT_EQ(memBlockOf(p)->state, kMemBlockUsed);
  EXPECT_EQ(MEM_FreeHeap, expectedFree());
}

TEST_F(Heap, DeleteMarkedLeavesTheHeapAsTheRestartingWalkDoes) {
  constexpr int kSize = 0x100000;
  memInit(at(kHeapAt), kSize);
  // A deterministic mix of marked and unmarked blocks, some already freed,
  // marked ones next to each other, first and last.
  uint32_t seed = 12345;
  std::vector<void*> live;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1664525u + 1013904223u;
    if ((seed >> 16) % 3 == 0) {
      memSetMark(4);
    } else {
      memClearMark(4);
    }
    live.push_back(memAlloc(static_cast<int>((seed >> 20) % 700), "mix"));
    if ((seed >> 8) % 7 == 0) {
      size_t victim = (seed >> 12) % live.size();
      memFree(live[victim]);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
    }
  }
  memClearMark(4);
  // The whole heap is copied and compared, free bytes included.
  auto wholeHeap = [] { makeReadable(at(kHeapAt), kSize); };
  wholeHeap();
  std::vector<uint8_t> start(at(kHeapAt), at(kHeapAt) + kSize);
  int startFree = MEM_FreeHeap;

  deleteMarkedRestarting(4);
  wholeHeap();
  std::vector<uint8_t> reference(at(kHeapAt), at(kHeapAt) + kSize);
  int referenceFree = MEM_FreeHeap;

  wholeHeap();
  // The bytes go back to the address they came from, so startNode still points at the first
  // header. MEM_FreeHeap lies outside those bytes and is restored separately; otherwise the second
  // run would add its frees to those of the first.
  std::memcpy(at(kHeapAt), start.data(), kSize);
  MEM_FreeHeap = startFree;
  memDeleteMarked(4);
  wholeHeap();
  EXPECT_EQ(MEM_FreeHeap, referenceFree);
  EXPECT_TRUE(std::memcmp(at(kHeapAt), reference.data(), kSize) == 0);
  EXPECT_LT(referenceFree - startFree, kSize);
  // Something must have been freed, or the two results would match without proving anything.
  EXPECT_GT(referenceFree, startFree);
}

TEST_F(Heap, WrappersServeFromTheHeapOnlyWhileEnabled) {
  memInit(at(kHeapAt), 0x10000);
  int free = MEM_FreeHeap;
  void* sys = __wrap_malloc(100);
  char* sysText = __wrap_strdup("abc");
  void* sysAligned = __wrap_memalign(64, 100);
  void* sysZero = __wrap_calloc(4, 8);
  EXPECT_FALSE(hostInMainMemory(sys));
  EXPECT_STREQ(sysText, "abc");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(sysAligned) % 64, 0u);
  EXPECT_TRUE(allBytes(sysZero, 32, 0));
  EXPECT_EQ(MEM_FreeHeap, free);

  enableMallocWrapper = 1;
  void* heap = mallocFromHere(100);
  EXPECT_STREQ(memBlockTag(memBlockOf(heap)), "fake malloc");
  // The recorded address must belong to the code that called malloc, not to the wrapper itself, or
  // a dump would show the same place for each wrapped allocation.
  EXPECT_TRUE(callerIsIn(memBlockOf(heap)->caller, reinterpret_cast<const void*>(&mallocFromHere)));
  void* zero = __wrap_calloc(50, 4);
  EXPECT_TRUE(allBytes(zero, 200, 0));
  EXPECT_STREQ(memBlockTag(memBlockOf(zero)), "");
  char* text = __wrap_strdup("hello");
  EXPECT_STREQ(text, "hello");
  EXPECT_EQ(memBlockOf(text)->state, kMemBlockUsed);
  void* grown = __wrap_realloc(heap, 5000);
  EXPECT_EQ(addr(grown) % 256, 0u);
  void* fromNull = __wrap_realloc(nullptr, 10);
  EXPECT_STREQ(memBlockTag(memBlockOf(fromNull)), "fake malloc");

  // Blocks go back to the allocator they came from, whatever the switch.
  void* sysGrown = __wrap_realloc(sys, 200);
  EXPECT_FALSE(hostInMainMemory(sysGrown));
  __wrap_free(sysGrown);
  __wrap_free(sysText);
  __wrap_free(sysAligned);
  __wrap_free(sysZero);
  __wrap_free(nullptr);
  // The system blocks above were freed with the switch on and the heap blocks below are freed with
  // it off, so __wrap_free has to choose by the pointer.
  enableMallocWrapper = 0;
  __wrap_free(grown);
  __wrap_free(zero);
  __wrap_free(text);
  __wrap_free(fromNull);
  EXPECT_EQ(MEM_FreeHeap, free);
  EXPECT_EQ(blocks().size(), 1u);
}

TEST_F(Heap, ImpossibleRequestsGetNullAndLeaveTheHeapAlone) {
  memInit(at(kHeapAt), 0x10000);
  // Where memAlloc dumps the heap and stops on a request it can't meet, the wrappers return null
  // and the caller carries on.
  enableMallocWrapper = 1;
  void* p = __wrap_malloc(100);
  std::memset(p, 0x11, 100);
  int free = MEM_FreeHeap;
  // With a 64-bit size_t the product is exactly 2^64, which wraps to 0 and would pass for a tiny
  // request if it weren't checked.
  EXPECT_EQ(__wrap_calloc(SIZE_MAX / 2 + 1, 2), nullptr);      // count x size overflows
  EXPECT_EQ(__wrap_calloc(0x10000, 0x10001), nullptr);         // far beyond the heap
  EXPECT_EQ(__wrap_malloc(size_t{1} << 32), nullptr);          // would wrap to a tiny int
  EXPECT_EQ(__wrap_malloc(0x10001), nullptr);
  EXPECT_EQ(__wrap_memalign(256, size_t{0x80000000}), nullptr);
  EXPECT_EQ(__wrap_realloc(p, size_t{1} << 33), nullptr);      // the block stays as it was
  EXPECT_EQ(__wrap_realloc(nullptr, SIZE_MAX), nullptr);
  EXPECT_EQ(MEM_FreeHeap, free);
  EXPECT_TRUE(allBytes(p, 100, 0x11));
  EXPECT_EQ(memBlockOf(p)->state, kMemBlockUsed);
}

TEST_F(Heap, ScrunchMovesTheHoldingBlocksEndAndBack) {
  constexpr uint32_t kAt = 0x1000000;
  constexpr uint32_t kSize = 0xC00000;
  void* block = hostMainMemTake(kAt, kSize);
  memInit(block, static_cast<int>(kSize));
  int free = MEM_FreeHeap;
  memScrunchHeap();
  // The heap's memory ends at 0x1000000 + 0xC00000 = 0x1C00000. Scrunching pulls that end down to
  // 0x1B00000, which leaves 0xB00000 bytes held. The heap's header and counter still describe the
  // full size, so they don't show that the top part has been given up.
  EXPECT_EQ(hostMainMemTakenSize(block), 0x1B00000u - kAt);
  EXPECT_EQ(MEM_FreeHeap, free);
  EXPECT_EQ(startNode->size, static_cast<int>(kSize) - 28);
  memUnscrunchHeap();
  EXPECT_EQ(hostMainMemTakenSize(block), kSize);
  hostMainMemRelease(block);
}

TEST_F(Heap, InitRefusesMemoryOutsideMainMemory) {
  // A static array belongs to the host program and not to the emulated main memory, so memInit
  // must end in a fatal line that names it.
  static uint8_t outside[4096];
  std::string line = CAPTURE_FATAL(memInit(outside, sizeof(outside)));
  EXPECT_NE(line.find("memInit"), std::string::npos);
}

}  // namespace
