#include <gtest/gtest.h>

#include "platform/log.h"
#include "tests/support/host_capture.h"

TEST(HostLog, PrintGoesToSinkAndFatalPrintsItsLineBeforeStopping) {
  LogCapture cap;
  hostPrintf("load iop module '%s'\n", "sio2man.irx");
  EXPECT_EQ(cap.text(), "load iop module 'sio2man.irx'\n");
  std::string line = CAPTURE_FATAL(hostFatal("'%s' not found\n", "ENGINE.LMP;1"));
  EXPECT_EQ(line, "'ENGINE.LMP;1' not found\n");
  EXPECT_TRUE(cap.contains("'ENGINE.LMP;1' not found\n"));
}

TEST(HostLog, AssertionLineHasTheCoreFormat) {
  LogCapture cap;
  std::string line = CAPTURE_FATAL(hostAssertFailed("n < 32", "task.cpp", 12, nullptr, 0x2a));
  EXPECT_EQ(line, "Assertion \"n < 32\" failed in task.cpp:12  context:none (2a)\n");
}
