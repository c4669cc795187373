#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_capture.h"

namespace {

std::vector<std::string> events;
int sema = -1;

void note(const char* what) { events.push_back(what); }

void noteAndExit(void* arg) { note(static_cast<const char*>(arg)); }

void waitThenNote(void* arg) {
  hostSemaWait(sema);
  note(static_cast<const char*>(arg));
}

class HostKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    sema = -1;
    hostKernelInit();
  }
  void TearDown() override { hostKernelShutdown(); }
};

TEST_F(HostKernel, MostUrgentReadyThreadRunsNextAndEqualsRunInArrivalOrder) {
  hostKernelRunMain([] {
    int low1 = hostThreadCreate(noteAndExit, 20, 4096, "low1");
    int low2 = hostThreadCreate(noteAndExit, 20, 4096, "low2");
    int urgent = hostThreadCreate(noteAndExit, 5, 4096, "urgent");
    int equal = hostThreadCreate(noteAndExit, 10, 4096, "equal");
    ASSERT_GE(low1, 0);
    hostThreadStart(low1, const_cast<char*>("low1"));
    hostThreadStart(low2, const_cast<char*>("low2"));
    hostThreadStart(equal, const_cast<char*>("equal"));
    note("main after starting the less urgent");
    // A more urgent thread takes the baton inside the start call.
    hostThreadStart(urgent, const_cast<char*>("urgent"));
    note("main after starting the urgent one");
    EXPECT_EQ(hostThreadStatus(low1), HostThreadStatus::Ready);
    // Main blocks: the equal-priority thread came first, then the two low ones in
    // the order they were started.
    hostThreadWaitDormant(low2);
    note("main");
    EXPECT_EQ(hostThreadStatus(low1), HostThreadStatus::Dormant);
  });
  EXPECT_EQ(events, (std::vector<std::string>{"main after starting the less urgent", "urgent",
                                              "main after starting the urgent one", "equal",
                                              "low1", "low2", "main"}));
}

TEST_F(HostKernel, PushedAsideThreadKeepsItsPlaceAheadOfEquals) {
  static int gate;
  hostKernelRunMain([] {
    gate = hostSemaCreate(0, 1);
    sema = hostSemaCreate(0, 10);
    // "first" runs, starts "second" (equal) and wakes "urgent", which pushes
    // "first" aside; when "urgent" blocks, "first" resumes before "second".
    static int second, urgent;
    second = hostThreadCreate(noteAndExit, 20, 0, "second");
    urgent = hostThreadCreate(
        [](void*) {
          hostSemaWait(gate);
          note("urgent");
        },
        5, 0, "urgent");
    int first = hostThreadCreate(
        [](void*) {
          note("first starts");
          hostThreadStart(second, const_cast<char*>("second"));
          hostSemaSignal(gate);
          note("first resumes");
        },
        20, 0, "first");
    hostThreadStart(urgent, nullptr);
    hostThreadStart(first, nullptr);
    hostThreadWaitDormant(first);
    hostThreadWaitDormant(second);
  });
  EXPECT_EQ(events,
            (std::vector<std::string>{"first starts", "urgent", "first resumes", "second"}));
}

TEST_F(HostKernel, SemaphoreCountsWaitersAndWakesTheUrgentWaiterAtOnce) {
  hostKernelRunMain([] {
    int s = hostSemaCreate(1, 2);
    ASSERT_GE(s, 0);
    EXPECT_EQ(hostSemaCreate(3, 2), -1);
    EXPECT_TRUE(hostSemaPoll(s));
    EXPECT_FALSE(hostSemaPoll(s));
    EXPECT_TRUE(hostSemaSignal(s));
    EXPECT_TRUE(hostSemaSignal(s));
    EXPECT_FALSE(hostSemaSignal(s)) << "a signal beyond the maximum is refused";
    EXPECT_EQ(hostSemaCount(s), 2);
    EXPECT_TRUE(hostSemaWait(s));
    EXPECT_TRUE(hostSemaWait(s));

    // Waiters of equal priority are served in the order they came; a signal to a
    // more urgent waiter switches to it inside the signal call.
    sema = s;
    int a = hostThreadCreate(waitThenNote, 5, 0, "a");
    int b = hostThreadCreate(waitThenNote, 5, 0, "b");
    hostThreadStart(a, const_cast<char*>("a"));
    hostThreadStart(b, const_cast<char*>("b"));
    EXPECT_EQ(hostSemaWaiterCount(s), 2);
    hostSemaSignal(s);
    note("after first signal");
    hostSemaSignal(s);
    note("after second signal");
    EXPECT_EQ(hostSemaCount(s), 0);

    // Deleting a semaphore releases its waiters with a failed wait.
    static bool waitResult = true;
    int c = hostThreadCreate([](void*) { waitResult = hostSemaWait(sema); }, 5, 0, "c");
    hostThreadStart(c, nullptr);
    EXPECT_TRUE(hostSemaDelete(s));
    EXPECT_FALSE(waitResult);
    EXPECT_FALSE(hostSemaSignal(s));
  });
  EXPECT_EQ(events, (std::vector<std::string>{"a", "after first signal", "b",
                                              "after second signal"}));
}

TEST_F(HostKernel, WakeUpBeforeSleepIsKeptAndServesOneSleep) {
  hostKernelRunMain([] {
    int self = hostThreadSelf();
    EXPECT_TRUE(hostThreadWakeup(self));
    EXPECT_TRUE(hostThreadWakeup(self));
    hostThreadSleep();  // returns at once: a kept wake-up
    EXPECT_EQ(hostThreadCancelWakeups(self), 1);
    EXPECT_EQ(hostClockNanos(), 0);

    // A sleeper woken by a handler: the clock jumps to the field that wakes it.
    static int sleeper;
    sleeper = self;
    hostHandlerAdd(HostInterrupt::VBlankStart, [](int) {
      if (hostFieldCount() == 3) hostThreadWakeup(sleeper);
    });
    hostInterruptEnable(HostInterrupt::VBlankStart, true);
    hostThreadSleep();
    EXPECT_EQ(hostFieldCount(), 3u);
    EXPECT_EQ(hostClockNanos(), 3 * kHostFieldNanos);

    // Waking a dormant thread does nothing.
    int t = hostThreadCreate(noteAndExit, 20, 0, "t");
    EXPECT_FALSE(hostThreadWakeup(t));
  });
}

TEST_F(HostKernel, AlarmsFireInVirtualTimeInOrderOfHorizontalSyncs) {
  struct Fired {
    int id;
    uint16_t time;
    int64_t at;
    void* arg;
  };
  static std::vector<Fired> fired;
  fired.clear();
  hostKernelRunMain([] {
    sema = hostSemaCreate(0, 10);
    HostAlarmHandler h = [](int id, uint16_t time, void* arg) {
      fired.push_back({id, time, hostClockNanos(), arg});
      hostSemaSignal(sema);
    };
    int late = hostAlarmSet(1000, h, reinterpret_cast<void*>(1));
    int early = hostAlarmSet(10, h, reinterpret_cast<void*>(2));
    int cancelled = hostAlarmSet(5, h, reinterpret_cast<void*>(3));
    EXPECT_TRUE(hostAlarmCancel(cancelled));
    hostSemaWait(sema);
    hostSemaWait(sema);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].id, early);
    EXPECT_EQ(fired[0].arg, reinterpret_cast<void*>(2));
    EXPECT_EQ(fired[0].at, 10 * kHostHsyncNanos);
    EXPECT_EQ(fired[0].time, 10);
    EXPECT_EQ(fired[1].id, late);
    EXPECT_EQ(fired[1].at, 1000 * kHostHsyncNanos);
    // 1,000 lines are 64 ms: three fields went by on the way.
    EXPECT_EQ(hostFieldCount(), 3u);
    EXPECT_EQ(hostHsyncCount(), 1000u);
  });
}

int vblanks;
void countVBlank(int) { ++vblanks; }

TEST_F(HostKernel, HandlersWaitWhileInterruptsAreOffAndBeforeThreadsRunAgain) {
  vblanks = 0;
  hostKernelRunMain([] {
    int id = hostHandlerAdd(HostInterrupt::VBlankStart, countVBlank);
    hostClockAdvance(kHostFieldNanos);
    EXPECT_EQ(vblanks, 0) << "a disabled source raises nothing";
    hostInterruptEnable(HostInterrupt::VBlankStart, true);
    EXPECT_TRUE(hostInterruptsOff());
    hostClockAdvance(2 * kHostFieldNanos + 1);
    EXPECT_EQ(vblanks, 0);
    EXPECT_EQ(hostFieldCount(), 3u);
    hostInterruptsOn();
    EXPECT_EQ(vblanks, 2);
    EXPECT_TRUE(hostHandlerRemove(id));
    hostClockAdvance(kHostFieldNanos);
    EXPECT_EQ(vblanks, 2);
    // A device's interrupt and a callback at interrupt level run at the next point.
    static int dmaArg;
    dmaArg = -1;
    hostHandlerAdd(HostInterrupt::DmaGif, [](int ch) { dmaArg = ch; });
    hostInterruptEnable(HostInterrupt::DmaGif, true);
    hostInterruptRaise(HostInterrupt::DmaGif, 2);
    static bool called;
    called = false;
    hostRunAtInterruptLevel([] { called = hostInHandler(); });
    EXPECT_EQ(dmaArg, -1);
    hostSemaPoll(hostSemaCreate(0, 1));
    EXPECT_EQ(dmaArg, 2);
    EXPECT_TRUE(called);
  });
}

TEST_F(HostKernel, ClockAdvanceLetsAnUrgentThreadRunAtEachEventOnTheWay) {
  static std::vector<int64_t> seen;
  seen.clear();
  hostKernelRunMain([] {
    sema = hostSemaCreate(0, 100);
    hostHandlerAdd(HostInterrupt::VBlankStart, [](int) { hostSemaSignal(sema); });
    hostInterruptEnable(HostInterrupt::VBlankStart, true);
    int watcher = hostThreadCreate(
        [](void*) {
          for (;;) {
            hostSemaWait(sema);
            seen.push_back(hostClockNanos());
          }
        },
        5, 0, "watcher");
    hostThreadStart(watcher, nullptr);
    hostTimer0Write(0);
    hostClockAdvance(50'000'000);  // 2.5 fields of work
    EXPECT_EQ(hostClockNanos(), 50'000'000);
    EXPECT_EQ(hostTimer0Read(), 28'800u);
    hostTimer0Write(100);
    hostClockAdvance(10'000'000);
    EXPECT_EQ(hostTimer0Read(), 100u + 5'760u);
    EXPECT_EQ(hostCycleCounter(), static_cast<uint32_t>(294'912ull * 60));
  });
  EXPECT_EQ(seen, (std::vector<int64_t>{20'000'000, 40'000'000, 60'000'000}));
}

TEST_F(HostKernel, TerminatedOrReturnedThreadsStartAgainFromTheTop) {
  static int runs;
  runs = 0;
  hostKernelRunMain([] {
    sema = hostSemaCreate(0, 10);
    int t = hostThreadCreate(
        [](void* arg) {
          ++runs;
          if (arg) hostSemaWait(sema);
        },
        5, 0, "t");
    EXPECT_EQ(hostThreadStatus(t), HostThreadStatus::Dormant);
    EXPECT_TRUE(hostThreadStart(t, nullptr));  // runs and returns at once
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(hostThreadStatus(t), HostThreadStatus::Dormant);
    EXPECT_TRUE(hostThreadStart(t, &runs));  // blocks on the semaphore
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(hostThreadStatus(t), HostThreadStatus::Waiting);
    EXPECT_FALSE(hostThreadStart(t, nullptr)) << "only a dormant thread starts";
    EXPECT_TRUE(hostThreadTerminate(t));
    EXPECT_EQ(hostThreadStatus(t), HostThreadStatus::Dormant);
    EXPECT_EQ(hostSemaWaiterCount(sema), 0);
    EXPECT_TRUE(hostThreadStart(t, nullptr));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(hostThreadSetPriority(t, 30), 5);
    EXPECT_EQ(hostThreadPriority(t), 30);
    EXPECT_TRUE(hostThreadDelete(t));
    EXPECT_EQ(hostThreadStatus(t), HostThreadStatus::None);
    EXPECT_EQ(hostThreadCreate(noteAndExit, 0, 0, "bad priority"), -1);
  });
}

TEST_F(HostKernel, MainRunsOnTheStackWeAllocated) {
  HostKernelConfig cfg;
  cfg.mainStackSize = 3 << 20;
  hostKernelInit(cfg);
  hostKernelRunMain([] {
    HostStack s = hostMainStack();
    uint8_t local = 0;
    EXPECT_EQ(s.size, size_t(3) << 20);
    EXPECT_GT(&local, s.base);
    EXPECT_LT(&local, s.base + s.size);
    s.base[0] = 0xA5;  // the bottom is ours to fill
  });
  EXPECT_EQ(hostMainStack().base, nullptr);
}

TEST_F(HostKernel, RunEndsWithAThreadsFatalStopOrWithThePowerOff) {
  std::string line = CAPTURE_FATAL(hostKernelRunMain([] {
    sema = hostSemaCreate(0, 1);
    int t = hostThreadCreate([](void*) { hostFatal("stop in %s\n", "a thread"); }, 20, 0, "t");
    hostThreadStart(t, nullptr);
    hostSemaWait(sema);  // never signalled: the run ends while main waits
  }));
  EXPECT_EQ(line, "stop in a thread\n");

  HostRunEnd end = hostKernelRunMain([] {
    int t = hostThreadCreate(
        [](void*) {
          hostKernelPowerOff();
          for (;;) hostThreadSleep();
        },
        1, 0, "off");
    hostThreadStart(t, nullptr);
    note("main is never resumed");
  });
  EXPECT_EQ(end, HostRunEnd::PoweredOff);
  EXPECT_TRUE(events.empty());
}

TEST_F(HostKernel, EveryThreadBlockedForTooLongStopsTheRun) {
  HostKernelConfig cfg;
  cfg.idleFieldLimit = 100;
  hostKernelInit(cfg);
  LogCapture cap;
  std::string line = CAPTURE_FATAL(hostKernelRunMain([] { hostThreadSleep(); }));
  EXPECT_EQ(line, "host kernel: every thread blocked for 100 fields\n");
}

}  // namespace
