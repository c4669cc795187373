// Every test binary stops fatal lines with an exception instead of aborting,
// so that tests can check the exact line.
#include <gtest/gtest.h>

#include "tests/support/host_capture.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  hostSetStopHook([](const std::string& line) { throw FatalStop(line); });
  return RUN_ALL_TESTS();
}
