// Every test binary stops fatal lines with an exception instead of aborting,
// so that tests can check the exact line, starts with the skills' ramps set
// as at boot and records the voice events asked for.
#include <gtest/gtest.h>

#include <string>

#include "gamecore/objects/game.h"
#include "gamecore/player/playerfight.h"
#include "tests/support/call_record.h"
#include "tests/support/host_capture.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The skills' ramps as the game's boot sets them.
  gameInitSkillRamps();
  // The voice events the game asks for are recorded, so that tests see
  // who speaks when, whatever the checks then let through.
  playerVoiceWatch = [](int n, int event) {
    recordCall("playerPlaySound " + std::to_string(n) + " " + std::to_string(event));
  };
  hostSetStopHook([](const std::string& line) { throw FatalStop(line); });
  return RUN_ALL_TESTS();
}
