#include <gtest/gtest.h>

#include <string>

#include "platform/iop/iop_memory.h"
#include "platform/mainmem.h"
#include "tests/support/host_capture.h"

namespace {

TEST(MainMemory, AddressesAre32BitOffsetsWithZeroForNull) {
  uint8_t* base = hostMainMemBase();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 4096, 0u);
  EXPECT_EQ(hostMainMemAddress(nullptr), 0u);
  EXPECT_EQ(hostMainMemPointer(0), nullptr);
  for (uint32_t a : {kMainMemoryUserStart, 0x1234568u, kMainMemorySize - 1}) {
    void* p = hostMainMemPointer(a);
    EXPECT_EQ(p, base + a);
    EXPECT_EQ(hostMainMemAddress(p), a);
    EXPECT_TRUE(hostInMainMemory(p));
  }
  *hostMainMemAt<uint32_t>(0x200000) = 0xCAFEF00D;
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(base + 0x200000), 0xCAFEF00Du);
  EXPECT_FALSE(hostInMainMemory(base + kMainMemorySize - 2, 4));

  static int outside;
  EXPECT_FALSE(hostInMainMemory(&outside));
  EXPECT_NE(CAPTURE_FATAL(hostMainMemAddress(&outside)), "");
  EXPECT_NE(CAPTURE_FATAL(hostMainMemPointer(kMainMemorySize + 1)), "");
  // A range is converted only when all of it lies inside.
  EXPECT_EQ(hostMainMemPointer(kMainMemorySize - 4, 4), base + kMainMemorySize - 4);
  EXPECT_EQ(hostMainMemPointer(0, 0x1000), nullptr);
  EXPECT_NE(CAPTURE_FATAL(hostMainMemPointer(kMainMemorySize - 4, 5)), "");
  EXPECT_NE(CAPTURE_FATAL(hostMainMemPointer(kMainMemorySize - 2, 0x486)), "");
  EXPECT_NE(CAPTURE_FATAL(hostMainMemPointer(16, 0xFFFFFFF8u)), "");
}

TEST(MainMemory, TakenBlocksResizeInPlaceWithoutOverlapping) {
  void* a = hostMainMemTake(0x1800000, 0x100000);
  void* b = hostMainMemTake(0x1A00000, 0x100000);
  EXPECT_EQ(hostMainMemAddress(a), 0x1800000u);
  EXPECT_EQ(hostMainMemTakenSize(a), 0x100000u);
  EXPECT_EQ(hostMainMemTakenSize(hostMainMemPointer(0x1800100)), 0u);
  EXPECT_TRUE(hostMainMemResize(a, 0x200000));   // up to b
  EXPECT_FALSE(hostMainMemResize(a, 0x200001));  // into b
  EXPECT_FALSE(hostMainMemResize(b, 0x700000));  // past the end
  EXPECT_EQ(hostMainMemTakenSize(a), 0x200000u);
  EXPECT_TRUE(hostMainMemResize(a, 0x1000));
  EXPECT_NE(CAPTURE_FATAL(hostMainMemTake(0x19FF000, 0x2000)), "");  // overlaps b
  EXPECT_NE(CAPTURE_FATAL(hostMainMemTake(0x10, 0x10)), "");         // the kernel's
  EXPECT_NE(CAPTURE_FATAL(hostMainMemTake(0x1F00000, 0x200000)), ""); // past the end
  hostMainMemRelease(a);
  hostMainMemRelease(b);
  EXPECT_EQ(hostMainMemTakenSize(a), 0u);
  EXPECT_FALSE(hostMainMemResize(a, 0x10));
}

TEST(MainMemory, GameMemoryIsTheArenaTheImageAndTheStack) {
  static int staticData;
  int onStack = 0;
  EXPECT_TRUE(hostInGameMemory(hostMainMemPointer(0x300000)));
  EXPECT_TRUE(hostInGameMemory(&staticData));
  EXPECT_TRUE(hostInGameMemory(&onStack));
  EXPECT_FALSE(hostInGameMemory(reinterpret_cast<void*>(uintptr_t{0x40})));
  HostProgramImage image = hostProgramImage();
  EXPECT_LT(image.codeStart, image.codeEnd);
  EXPECT_LT(image.codeEnd, image.staticEnd);
}

TEST(IopMemory, FirstFitBlocksAndFreeFigures) {
  hostIopMemoryReset();
  const uint32_t all = kIopMemorySize - kIopUserStart;
  EXPECT_EQ(hostIopTotalFree(), all);
  EXPECT_EQ(hostIopMaxFreeBlock(), all);
  uint32_t a = hostIopAlloc(4096);
  uint32_t b = hostIopAlloc(100);  // rounded up to the granule
  uint32_t c = hostIopAlloc(8192);
  EXPECT_EQ(a, kIopUserStart);
  EXPECT_EQ(b, a + 4096);
  EXPECT_EQ(c, b + kIopBlockGranule);
  hostIopFree(a);
  EXPECT_EQ(hostIopTotalFree(), all - kIopBlockGranule - 8192);
  EXPECT_EQ(hostIopMaxFreeBlock(), kIopMemorySize - (c + 8192));
  EXPECT_EQ(hostIopAlloc(2048), a);  // the first hole that fits
  EXPECT_EQ(hostIopAlloc(all), 0u);
  EXPECT_EQ(hostIopAlloc(0), 0u);
  hostIopMemoryReset();
  EXPECT_EQ(hostIopMaxFreeBlock(), all);
}

}  // namespace
