#include "platform/feclock.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;

std::vector<int> gCalls;
int rearming(int line) {
  gCalls.push_back(1);
  hostFeTimerWriteMode(hostFeTimerReadMode() | kHostFeTimerCompareFlag);
  return 0;
}
int forgetful(int line) {
  gCalls.push_back(2);
  return 0;
}
int second(int line) {
  gCalls.push_back(3);
  return 0;
}

// Moves the kernel's clock on; the timer's due interrupts run at the next
// call of the timer's interface.
void advance(int64_t nanos) {
  hostClockAdvance(nanos);
  hostFeTimerService();
}

class FeClock : public testing::Test {
 protected:
  void SetUp() override {
    hostKernelInit();  // the virtual clock
    hostFeTimerReset();
    gCalls.clear();
  }
  void TearDown() override {
    hostFeTimerReset();
    hostKernelShutdown();
  }
};

TEST_F(FeClock, CompareInterruptsNeedTheFlagClearedAndTheLineOn) {
  hostKernelRunMain([] {
    const uint32_t run = 2 | kHostFeTimerZeroReturn | kHostFeTimerCountEnable | kHostFeTimerCompareIntr;
    hostFeTimerWriteCompare(576);  // bus/256 = 576,000 a second: 1,000 matches a second
    hostFeTimerWriteMode(run);
    hostFeIntcAddHandler(kHostFeTimerLine, rearming, -1);
    advance(kSecond / 100);
    EXPECT_EQ(gCalls.size(), 0u);  // the line is off
    hostFeIntcEnable(kHostFeTimerLine);
    gCalls.clear();
    advance(kSecond / 100);
    // The flag was still up from the matches while the line was off.
    EXPECT_EQ(gCalls.size(), 0u);
    hostFeTimerWriteMode(run | kHostFeTimerCompareFlag);
    advance(kSecond / 100);
    EXPECT_EQ(gCalls.size(), 10u);

    // A handler that leaves the flag up gets one interrupt only.
    hostFeTimerReset();
    gCalls.clear();
    hostFeTimerWriteCompare(576);
    hostFeTimerWriteMode(run);
    hostFeIntcAddHandler(kHostFeTimerLine, forgetful, -1);
    hostFeIntcEnable(kHostFeTimerLine);
    advance(kSecond);
    EXPECT_EQ(gCalls, std::vector<int>{2});
    EXPECT_TRUE(hostFeTimerReadMode() & kHostFeTimerCompareFlag);

    // Without compare interrupts nothing runs, though the flag rises.
    hostFeTimerReset();
    gCalls.clear();
    hostFeTimerWriteCompare(576);
    hostFeTimerWriteMode(run & ~kHostFeTimerCompareIntr);
    hostFeIntcAddHandler(kHostFeTimerLine, rearming, -1);
    hostFeIntcEnable(kHostFeTimerLine);
    advance(kSecond);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_TRUE(hostFeTimerReadMode() & kHostFeTimerCompareFlag);
  });
}

TEST_F(FeClock, ClockSelectWrapAndHandlerOrder) {
  hostKernelRunMain([] {
    int a = hostFeIntcAddHandler(kHostFeTimerLine, rearming, -1);
    int b = hostFeIntcAddHandler(kHostFeTimerLine, second, 0);  // to the front
    EXPECT_GT(a, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(hostFeIntcAddHandler(3, rearming, -1), -1);
    hostFeIntcEnable(kHostFeTimerLine);
    // Horizontal syncs, 15,625 a second: one match a second.
    hostFeTimerWriteCompare(15625);
    hostFeTimerWriteMode(3 | kHostFeTimerZeroReturn | kHostFeTimerCountEnable |
                         kHostFeTimerCompareIntr);
    advance(2 * kSecond);
    EXPECT_EQ(gCalls, (std::vector<int>{3, 1, 3, 1}));
    EXPECT_TRUE(hostFeIntcRemoveHandler(kHostFeTimerLine, b));
    EXPECT_FALSE(hostFeIntcRemoveHandler(kHostFeTimerLine, b));

    // Without clearing on a match the 16-bit counter runs round: the next
    // match comes 65,536 ticks later.
    gCalls.clear();
    hostFeTimerReset();
    hostFeIntcAddHandler(kHostFeTimerLine, rearming, -1);
    hostFeIntcEnable(kHostFeTimerLine);
    hostFeTimerWriteCompare(100);
    hostFeTimerWriteMode(2 | kHostFeTimerCountEnable | kHostFeTimerCompareIntr);
    // Moves the virtual clock to the moment the given tick of bus/256 is counted.
    const int64_t start = hostClockNanos();
    auto toTick = [start](int64_t t) {
      int64_t at = start + (t * kSecond + 575'999) / 576'000;
      advance(at - hostClockNanos());
    };
    toTick(99);
    EXPECT_EQ(gCalls.size(), 0u);
    toTick(101);
    EXPECT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(hostFeTimerReadCount(), 101u);
    toTick(100 + 65535);
    EXPECT_EQ(gCalls.size(), 1u);
    toTick(100 + 65536);
    EXPECT_EQ(gCalls.size(), 2u);
    // Counting stops with the count enable off.
    hostFeTimerWriteMode(2);
    uint32_t held = hostFeTimerReadCount();
    advance(kSecond);
    EXPECT_EQ(hostFeTimerReadCount(), held);
  });
}

TEST(FeClockDate, LocalDateTimeCanBeFixed) {
  HostDateTime fixed;
  fixed.year = 2004;
  fixed.month = 2;
  fixed.day = 29;
  fixed.hour = 23;
  hostSetLocalDateTime(&fixed);
  HostDateTime got = hostLocalDateTime();
  EXPECT_EQ(got.year, 2004);
  EXPECT_EQ(got.day, 29);
  EXPECT_EQ(got.hour, 23);
  hostSetLocalDateTime(nullptr);
  got = hostLocalDateTime();
  EXPECT_GE(got.year, 2024);
  EXPECT_GE(got.month, 1);
  EXPECT_LE(got.month, 12);
}

}  // namespace
