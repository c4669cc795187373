/*
 * Tests the fixed-size block allocator, whose pools each keep their free blocks on a chain. The
 * tests take and free blocks, then use the region table to find which pool a block came from and
 * the free count to see that none is lost. Blocks are taken from the head of a chain and freed
 * back to it, so several checks expect the very block that was freed last.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/kernel/mem.h"
#include "tests/support/asan_marks.h"
#include "tests/support/host_capture.h"

namespace {

// Which pool a block lies in, -1 for none.
int poolOf(const void* p) {
  auto* q = static_cast<const uint8_t*>(p);
  for (int i = 0; i < kBlockPools; ++i) {
    const BlockRegion& r = region[i];
    if (q >= r.first && q < r.first + static_cast<size_t>(r.blockSize) * r.count) {
      EXPECT_EQ((q - r.first) % r.blockSize, 0) << "block boundary";
      return i;
    }
  }
  return -1;
}

// Empties one pool by asking for its full block size. The loop watches the pool's own chain
// instead of waiting for null, because an empty pool passes the request on and the next pool would
// be drained too.
std::vector<void*> drain(int pool) {
  std::vector<void*> taken;
  int size = region[pool].blockSize;
  while (region[pool].freeChain != nullptr) {
    void* p = blockAlloc(size);
    EXPECT_EQ(poolOf(p), pool);
    taken.push_back(p);
  }
  return taken;
}

class BlockPools : public ::testing::Test {
 protected:
  void SetUp() override { blockAllocInit(); }
  void TearDown() override { blockAllocInit(); }
};

TEST_F(BlockPools, EachSizeIsServedByTheSmallestPoolThatHoldsIt) {
  EXPECT_EQ(blockGetNmFree(), 1056);
  struct Case {
    int size;
    int pool;
  };
  for (Case c : {Case{0, 0}, Case{1, 0}, Case{kBlockSize0, 0}, Case{kBlockSize0 + 1, 1},
                 Case{kBlockSize1, 1}, Case{kBlockSize1 + 1, 2}, Case{kBlockSize2, 2}}) {
    void* p = blockAlloc(c.size);
    ASSERT_NE(p, nullptr) << c.size;
    EXPECT_EQ(poolOf(p), c.pool) << c.size;
  }
  EXPECT_EQ(blockAlloc(kBlockSize2 + 1), nullptr);
  EXPECT_EQ(blockAlloc(0x7FFFFFFF), nullptr);
  EXPECT_EQ(blockGetNmFree(), 1056 - 7);
  // The entry after the last pool marks the end of the arena. Its size is the largest int, so even
  // a request for 0x7FFFFFFF fits it, yet that request must still give null.
  EXPECT_EQ(region[kBlockPools].blockSize, 0x7FFFFFFF);
  EXPECT_EQ(region[kBlockPools].first, dataBlock + kBlockArenaSize);
}

TEST_F(BlockPools, AnEmptyPoolPassesRequestsToTheNextAndThenNull) {
  std::vector<void*> pool0 = drain(0);
  EXPECT_EQ(pool0.size(), static_cast<size_t>(kBlockCount0));
  // Chains are in address order.
  for (size_t i = 1; i < pool0.size(); ++i) EXPECT_EQ(pool0[i], static_cast<uint8_t*>(pool0[i - 1]) + kBlockSize0);
  EXPECT_EQ(poolOf(blockAlloc(100)), 1);
  std::vector<void*> pool1 = drain(1);
  // One block of this pool is already out, taken by the request that the drained pool 0 passed on.
  EXPECT_EQ(pool1.size(), static_cast<size_t>(kBlockCount1 - 1));
  EXPECT_EQ(poolOf(blockAlloc(100)), 2);
  drain(2);
  EXPECT_EQ(blockAlloc(1), nullptr);
  EXPECT_EQ(blockGetNmFree(), 0);

  // A freed block goes back to its own pool and is the next one handed out.
  blockFree(pool0[7]);
  EXPECT_EQ(blockGetNmFree(), 1);
  // The one free block belongs to pool 0 and is a byte too small. Requests move on to larger
  // pools, not back to smaller ones.
  EXPECT_EQ(blockAlloc(kBlockSize0 + 1), nullptr);
  EXPECT_EQ(blockAlloc(1), pool0[7]);
  blockFree(pool1[3]);
  EXPECT_EQ(blockAlloc(1), pool1[3]);

  blockAllocInit();  // every block is given back
  EXPECT_EQ(blockGetNmFree(), 1056);
}

TEST_F(BlockPools, BlocksComeZeroFilledAndFreeingLeavesTheContents) {
  for (int size : {10, kBlockSize1, kBlockSize2}) {
    auto* p = static_cast<uint8_t*>(blockAlloc(size));
    int blockSize = region[poolOf(p)].blockSize;
    makeReadable(p, static_cast<size_t>(blockSize));  // past the size asked for
    std::memset(p, 0x77, static_cast<size_t>(blockSize));
    blockFree(p);
    makeReadable(p, static_cast<size_t>(blockSize));  // a free block
    EXPECT_EQ(p[blockSize - 1], 0x77);  // only the chain word is written
    auto* again = static_cast<uint8_t*>(blockAlloc(size));
    ASSERT_EQ(again, p);
    makeReadable(again, static_cast<size_t>(blockSize));
    // The whole block must be zero, not just the bytes asked for: a request for 10 still clears
    // all of pool 0's block size.
    for (int i = 0; i < blockSize; ++i) ASSERT_EQ(again[i], 0) << size << " byte " << i;
  }
}

#if TEST_UNDER_ASAN
// A free block, and a block's bytes past the size asked for, are reported
// when touched; a block freed twice is reported at the second free.
TEST_F(BlockPools, FreeBlocksAreReportedWhenTouchedUnderTheAddressSanitizer) {
  auto* p = static_cast<uint8_t*>(blockAlloc(100));
  EXPECT_FALSE(markedUnreadable(p + 99));
  EXPECT_TRUE(markedUnreadable(p + 100));
  // A death test runs its statement in a child process, so the write, and the second free below,
  // leave this process's pools as they were.
  EXPECT_DEATH(static_cast<volatile uint8_t*>(p)[200] = 1, "use-after-poison");
  blockFree(p);
  EXPECT_TRUE(markedUnreadable(p));
  EXPECT_EQ(blockGetNmFree(), 1056) << "counting follows the chain through free blocks";
  EXPECT_DEATH(static_cast<volatile uint8_t*>(p)[40] = 1, "use-after-poison");
  EXPECT_DEATH(blockFree(p), "use-after-poison");
  EXPECT_EQ(blockAlloc(100), p);
}
#endif

TEST_F(BlockPools, FreeingSomethingElseStops) {
  static uint8_t elsewhere[64];
  std::string line = CAPTURE_FATAL(blockFree(elsewhere));
  EXPECT_NE(line.find("blockFree"), std::string::npos);
  EXPECT_EQ(blockGetNmFree(), 1056);
}

}  // namespace
