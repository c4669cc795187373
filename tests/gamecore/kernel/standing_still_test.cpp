// A player who arrives in a level and stands still is not killed where the
// level sets them down: the lakeside's and the town's default starts, 3,000
// frames, with no protection from the debug switch.
#include <gtest/gtest.h>

#include <string>

#include "gamecore/player/player.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class StandingStill : public creaturetests::LevelBoot {
 protected:
  // A test before this one in the program may have left the picture off.
  void SetUp() override {
    LevelBoot::SetUp();
    hostGsSetPicture(true);
    hostGsReset();
  }
  // Boots the level, stands 3,000 frames at its default start and checks the
  // player lived throughout and the level was loaded once (no death sent the
  // game back to its start).
  void standStill(const char* level, const char* picture) {
    static float lowest = 0.0f;
    lowest = 1e9f;
    runLevel(level, 3000, picture, [](int) {
      if (playerGetObject(0)) lowest = std::min(lowest, player[0].health);
    });
    EXPECT_GT(player[0].health, 0.0f);
    EXPECT_GT(lowest, 0.0f);
    EXPECT_EQ(count(quiet.text(), std::string("to level ") + level), 1);
  }
};

TEST_F(StandingStill, AtTheLakesidesStartAPlayerLives3000Frames) {
  keepPlayerAlive = false;
  standStill("lakeside", nullptr);
}

TEST_F(StandingStill, AtTheTownsStartAPlayerLives3000Frames) {
  keepPlayerAlive = false;
  standStill("varnholt", nullptr);
}

}  // namespace
