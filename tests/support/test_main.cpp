// Every test binary stops fatal lines with an exception instead of aborting,
// so that tests can check the exact line, and starts with the skills'
// ramps set as at boot.
#include <gtest/gtest.h>

#include "gamecore/objects/game.h"
#include "tests/support/host_capture.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The skills' ramps as the game's boot sets them.
  gameInitSkillRamps();
  hostSetStopHook([](const std::string& line) { throw FatalStop(line); });
  return RUN_ALL_TESTS();
}
