// A game left from the pause menu and another started in the same run: the
// second game comes up from the title through character creation into the
// town with nothing left of the first (its worn pieces' caches, its level,
// its player).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/gamecore/creatures1/level_boot.h"
#include "tools/writers/bytes.h"

namespace {

// From the town's arrival: START opens the pause menu, four steps down to
// its last entry (leave the game), accept, and "yes" to the question.
constexpr const char* kLeave =
    "20 0 0 start\n23 0 0 -\n"
    "40 0 0 down\n43 0 0 -\n50 0 0 down\n53 0 0 -\n60 0 0 down\n63 0 0 -\n70 0 0 down\n73 0 0 -\n"
    "90 0 0 cross\n93 0 0 -\n"
    "110 0 0 left\n113 0 0 -\n130 0 0 cross\n133 0 0 -\n";

// The new game's script from the title on (its lines from the title's first
// choice), its fields moved to start `at`.
std::string newGameFromTheTitle(long at) {
  const std::filesystem::path file =
      std::filesystem::path(__FILE__).parent_path() / "../../../data/pads/newgame.pads";
  const toolwriters::Bytes bytes = toolwriters::readHostFile(file.string());
  const std::string text(bytes.begin(), bytes.end());
  constexpr long kTitleChoice = 1280;  // its first line at the title's menu
  std::string kept;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) && std::stol(line) < kTitleChoice) continue;
    kept += line + "\n";
  }
  return creaturetests::shiftPadScript(kept, at - kTitleChoice);
}

struct Watch {
  int leftAt = -1;        // the field the title came back
  int againAt = -1;       // the field the second game reached the town
  std::string secondName;  // the second game's first player
};
Watch watch;

class StartAgain : public creaturetests::LevelBoot {};

TEST_F(StartAgain, AGameLeftFromThePauseMenuAndANewOneStartedReachesTheTown) {
  watch = Watch{};
  padsAfterArrival = kLeave;
  runLevel("varnholt", 3200, "start_again.png", [](int field) {
    if (watch.leftAt < 0 && std::strcmp(levelName.current, "intro") == 0 && coreLoading == 0) {
      watch.leftAt = field;
      std::string error;
      EXPECT_TRUE(hostPadLoadScript(newGameFromTheTitle(static_cast<long>(hostFieldCount()) + 60), &error)) << error;
    }
    if (watch.leftAt >= 0 && watch.againAt < 0 && std::strcmp(levelName.current, "varnholt") == 0 &&
        playerGetObject(0) && coreLoading == 0) {
      watch.againAt = field;
      watch.secondName = player[0].name;
    }
  });
  EXPECT_GE(watch.leftAt, 0) << "the title came back";
  EXPECT_GT(watch.againAt, watch.leftAt) << "the second game reached the town";
  // The character made on the name pad, not the first game's.
  EXPECT_EQ(watch.secondName, "Ada");
}

}  // namespace
