/*
 * Checks how a session ends a running main function: through the frame limit, an exit or an exec.
 * The run stops, and hostSessionEnd() then gives the reason and what came with it, such as a
 * status or a path.
 */
#include "platform/session.h"

#include <gtest/gtest.h>

#include "platform/kernel.h"
#include "tests/support/host_capture.h"

namespace {

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostSessionReset();
  }
  void TearDown() override {
    hostKernelShutdown();
    hostSessionReset();
  }
};

TEST_F(Session, FrameLimitEndsTheRunAtTheNextBlockAfterTheLastFrame) {
  hostSessionSetFrameLimit(3);
  int framesSeen = 0;
  LogCapture log;
  HostRunEnd end = hostKernelRunMain([&] {
    // Two frames find their wait over at once; the third waits.
    const int frameWait = hostSemaCreate(2, 10);
    for (;;) {
      hostSessionFrameDone();
      ++framesSeen;
      hostSemaWait(frameWait);  // the frame's wait: where the run ends
    }
  });
  EXPECT_EQ(end, HostRunEnd::PoweredOff);
  // The third hostSessionFrameDone() reaches the limit but still returns, so the count gets to 3;
  // the run ends in the wait that follows.
  EXPECT_EQ(framesSeen, 3);
  EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::FrameLimit);
  EXPECT_TRUE(log.contains("host: 3 frames done (field "));
}

TEST_F(Session, ExitAndExecEndTheRunWithWhatTheyCarry) {
  bool after = false;
  EXPECT_EQ(hostKernelRunMain([&] {
              hostSessionExit(1);
              after = true;
            }),
            HostRunEnd::PoweredOff);
  EXPECT_FALSE(after);
  EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::Exit);
  EXPECT_EQ(hostSessionEnd().status, 1);

  // The first end is cleared so that the next checks do not rest on what it left.
  hostSessionReset();
  hostKernelRunMain([&] { hostSessionExec("cdrom0:\\BOOT.ELF;1"); });
  EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::Exec);
  EXPECT_EQ(hostSessionEnd().path, "cdrom0:\\BOOT.ELF;1");
}

}  // namespace
