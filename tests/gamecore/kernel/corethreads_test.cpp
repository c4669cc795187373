#include "gamecore/kernel/corethreads.h"

#include <gtest/gtest.h>

#include "platform/power.h"
#include "tests/gamecore/kernel/engine_fixture.h"
#include "tests/support/host_capture.h"

namespace {

class CoreThreads : public EngineRun {
 protected:
  void SetUp() override {
    EngineRun::SetUp();
    hostPowerReset();
  }
  void TearDown() override {
    hostPowerReset();
    EngineRun::TearDown();
  }
};

int64_t pressedAt;
int framesAfterPress;

TEST_F(CoreThreads, PowerButtonRunsThePowerOffChainAndParksTheMainThread) {
  LogCapture cap;
  // The adapter refuses twice and the drive three times: both are asked again.
  hostPowerInjectFailures(2, 3);
  framesAfterPress = 0;
  HostRunEnd end = run([] {
    PreparePowerOff();
    PreparePowerOff();  // the thread and its semaphore are made once
    for (int n = 0;; ++n) {
      if (n == 5) {
        hostPressPowerButton();
        pressedAt = hostClockNanos();
      }
      frame(0);
      if (n >= 5) ++framesAfterPress;
    }
  });
  EXPECT_EQ(end, HostRunEnd::PoweredOff);
  EXPECT_EQ(cap.text(), "power off request has come.\ndev9 go down!\ndev9 down\npower off\n");
  EXPECT_FALSE(hostNetworkAdapterPowered());
  EXPECT_EQ(powerOffMode, 1);
  // The frame during which the button was pressed never ended: the output is
  // blanked and the main thread waits for fields until the console is off.
  EXPECT_EQ(framesAfterPress, 0);
  EXPECT_EQ(engineDisplayDisable, 1000);
  // The alarm of 1,000 lines (64 ms) stands between the button and the thread.
  EXPECT_EQ(hostClockNanos(), (pressedAt / kHostHsyncNanos + 1000) * kHostHsyncNanos);
}

TEST_F(CoreThreads, WithoutItsCallbackThePowerButtonDoesNothing) {
  LogCapture cap;
  HostRunEnd end = run([] {
    PreparePowerOff();
    UnpreparePowerOff();
    hostPressPowerButton();
    for (int n = 0; n < 20; ++n) frame(0);
  });
  EXPECT_EQ(end, HostRunEnd::Returned);
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(powerOffMode, 0);
}

}  // namespace
