/*
 * Checks the interrupt-driven clock and the time-of-day text against a host whose time moves only
 * when a test advances it, which makes exact counts possible. The clock tests run their bodies
 * inside the host kernel, start the clock with Init and then step to either side of an interrupt.
 * The time-of-day test needs no kernel; it sets a fixed local time and compares the formatted
 * text.
 */
#include "frontend/core/base/vitimer.h"

#include <gtest/gtest.h>

#include "platform/feclock.h"
#include "platform/kernel.h"
#include "tests/frontend/core/base/wide.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;

class VITimerTest : public testing::Test {
 protected:
  void SetUp() override {
    hostKernelInit();  // the virtual clock
    hostFeTimerReset();
  }
  // Closes the clock while the kernel is still up, and only then resets the timer and shuts the
  // kernel down.
  void TearDown() override {
    VITimer::Close();
    hostFeTimerReset();
    hostKernelShutdown();
  }
};

TEST_F(VITimerTest, CountsTwoPerInterruptAt49152PerHundredSeconds) {
  hostKernelRunMain([] {
    EXPECT_EQ(VITimer::Init(), 1);
    EXPECT_EQ(VITimer::TimerMode, 0x5C1);
    EXPECT_EQ(VITimer::Ready, 1);
    EXPECT_GT(VITimer::HandlerID, 0);
    EXPECT_EQ(VITimer::GetTime(), 0u);
    // One interrupt every 18,750 counts of 9.216 MHz: 2,034,505.2 ns.
    hostClockAdvance(2'034'505);
    EXPECT_EQ(VITimer::GetTime(), 0u);
    // The interrupt is due at 2,034,505.2 ns, so the first whole nanosecond that shows it is
    // 2,034,506.
    hostClockAdvance(1);
    EXPECT_EQ(VITimer::GetTime(), 2u);
    // Takes off the time already advanced to land on exactly 25 s: 230,400,000 counts / 18,750 =
    // 12,288 interrupts, two each.
    hostClockAdvance(25 * kSecond - 2'034'506);
    EXPECT_EQ(VITimer::GetTime(), 24576u);  // 983.04 a second
    hostClockAdvance(kSecond);
    // A second holds 491.52 interrupts, so whole ones alternate: 491 fall in this second (982) and
    // 492 in the next (984).
    EXPECT_EQ(VITimer::GetTime(), 24576u + 982u);
    hostClockAdvance(kSecond);
    EXPECT_EQ(VITimer::GetTime(), 24576u + 982u + 984u);
  });
}

TEST_F(VITimerTest, CloseStopsAndAStartBeginsAtZeroWithoutResettingTheCounter) {
  hostKernelRunMain([] {
    VITimer::Init();
    hostClockAdvance(kSecond + kSecond / 1000);
    uint64_t before = VITimer::GetTime();
    // 1.001 s holds 492.01 interrupts, so 492 have come, two counts each.
    EXPECT_EQ(before, 984u);
    VITimer::Close();
    EXPECT_EQ(VITimer::Ready, 0);
    hostClockAdvance(kSecond);
    EXPECT_EQ(VITimer::GetTime(), before);

    uint32_t count = hostFeTimerReadCount();
    EXPECT_NE(count, 0u);
    VITimer::Init();
    EXPECT_EQ(VITimer::GetTime(), 0u);
    EXPECT_EQ(hostFeTimerReadCount(), count);
    // The first interrupt comes when the running counter reaches the compare.
    int64_t left = ((18750 - count) * kSecond + 9'215'999) / 9'216'000;
    // The wait is rounded up to a whole nanosecond; 1,000 ns earlier the counter is still about
    // nine counts short.
    hostClockAdvance(left - 1000);
    EXPECT_EQ(VITimer::GetTime(), 0u);
    hostClockAdvance(1000);
    EXPECT_EQ(VITimer::GetTime(), 2u);

    // Starting a running clock again does not double its rate.
    hostFeTimerReset();
    VITimer::Init();
    VITimer::Init();
    hostClockAdvance(25 * kSecond);
    // A second handler left by the repeated Init would give 49,152 here.
    EXPECT_EQ(VITimer::GetTime(), 24576u);
  });
}

TEST(VITimeOfDay, WeekdaysMonthsAndLocalTime) {
  struct Case {
    int month, day, year, index;
  };
  // Index 0 is Monday. The dates straddle the leap-day rules: 1900 has no February 29, so February
  // 28 and March 1 are neighbours (2, 3), while 2000 has one.
  const Case cases[] = {{1, 1, 2004, 3},  {2, 29, 2004, 6}, {3, 1, 2004, 0}, {1, 1, 1999, 4},
                        {12, 31, 1999, 4}, {1, 1, 2000, 5},  {2, 28, 1900, 2}, {3, 1, 1900, 3},
                        {7, 4, 2099, 5},  {10, 15, 2023, 6}, {2, 29, 2000, 1}};
  for (const Case& c : cases) {
    int index = -1;
    EXPECT_EQ(VITimeOfDay::GetDayOfWeek(c.month, c.day, c.year, index), c.index)
        << c.day << "." << c.month << "." << c.year;
    EXPECT_EQ(index, c.index);
  }
  // This overload takes a short year: 4 gives the weekdays of 2004.
  EXPECT_STREQ(VITimeOfDay::GetDayOfWeek(1, 1, 4), "Thu");
  EXPECT_STREQ(VITimeOfDay::GetDayOfWeek(2, 29, 4), "Sun");
  EXPECT_STREQ(VITimeOfDay::GetDayOfWeek(3, 1, 4), "Mon");
  EXPECT_STREQ(VITimeOfDay::GetMonth(1), "Jan");
  EXPECT_STREQ(VITimeOfDay::GetMonth(12), "Dec");
  EXPECT_STREQ(VITimeOfDay::GetMonth(13), "???");
  EXPECT_STREQ(VITimeOfDay::GetMonth(0), "???");

  HostDateTime t;
  t.year = 2004;
  t.month = 1;
  t.day = 1;
  t.hour = 13;
  t.minute = 5;
  t.second = 9;
  hostSetLocalDateTime(&t);
  char text[64];
  EXPECT_EQ(VITimeOfDay::GetLocalTime(text, sizeof text), 0);
  EXPECT_STREQ(text, "Thu Jan 1 13:05:09 2004");
  // Ten bytes hold nine characters and the terminator.
  VITimeOfDay::GetLocalTime(text, 10);
  EXPECT_STREQ(text, "Thu Jan 1");
  unsigned short wide[32];
  EXPECT_EQ(VITimeOfDay::GetLocalTime(wide, sizeof wide), 0);
  EXPECT_EQ(U(wide), u"Thu Jan 1 13:05:09 2004");
  // The wide overload also counts bytes: 8 are four units, three characters and the terminator.
  VITimeOfDay::GetLocalTime(wide, 8);
  EXPECT_EQ(U(wide), u"Thu");
  hostSetLocalDateTime(nullptr);

  Base::CTimer timer;
  EXPECT_EQ(timer.m_time, 0);
}

}  // namespace
