// A player who arrives in a level and stands still is not killed where the
// level sets them down: the lakeside's default start, 3,000 frames, with no
// protection from the debug switch.
#include <gtest/gtest.h>

#include <string>

#include "gamecore/player/player.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

class StandingStill : public creaturetests::LevelBoot {
 protected:
  // A test before this one in the program may have left the picture off.
  void SetUp() override {
    LevelBoot::SetUp();
    hostGsSetPicture(true);
    hostGsReset();
  }
};

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(StandingStill, AtTheLakesidesStartAPlayerLives3000Frames) {
  keepPlayerAlive = false;
  static float lowest = 0.0f;
  lowest = 1e9f;
  runLevel("lakeside", 3000, "lakeside_still.png", [](int) {
    if (playerGetObject(0)) lowest = std::min(lowest, player[0].health);
  });
  EXPECT_GT(player[0].health, 0.0f);
  EXPECT_GT(lowest, 0.0f);
  // Loaded once: no death sent the game back to the level's start.
  EXPECT_EQ(count(quiet.text(), "to level lakeside"), 1);
}

}  // namespace
