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

// A part of the new game's script (its lines from field `from` up to
// `to`), its fields moved to start `at`.
std::string newGamePart(long from, long to, long at) {
  const std::filesystem::path file =
      std::filesystem::path(__FILE__).parent_path() / "../../../data/pads/newgame.pads";
  const toolwriters::Bytes bytes = toolwriters::readHostFile(file.string());
  const std::string text(bytes.begin(), bytes.end());
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    const long field = std::stol(line);
    if (field >= from && field < to) kept += line + "\n";
  }
  return creaturetests::shiftPadScript(kept, at - from);
}
// Its part on the creation screen.
constexpr long kCreation = 1400, kEnd = 1000000;

struct Watch {
  int leftAt = -1;        // the field the title came back
  int creationAt = -1;    // the field its character creation came up
  int againAt = -1;       // the field the second game reached the town
  std::string secondName;  // the second game's first player
};
Watch watch;

class StartAgain : public creaturetests::LevelBoot {
 protected:
  // A test before this one in the program may have left the picture off.
  void SetUp() override {
    LevelBoot::SetUp();
    hostGsSetPicture(true);
    hostGsReset();
  }
};

TEST_F(StartAgain, AGameLeftFromThePauseMenuAndANewOneStartedReachesTheTown) {
  watch = Watch{};
  padsAfterArrival = kLeave;
  runLevel("varnholt", 3200, nullptr, [](int field) {
    const bool settled = coreLoading == 0 && !coreLoadingScreenRunning;
    std::string error;
    if (watch.leftAt < 0 && std::strcmp(levelName.current, "intro") == 0 && settled) {
      watch.leftAt = field;
      EXPECT_TRUE(hostPadLoadScript("", &error)) << error;
    }
    // The title's first choice on each of its pages (a new game, a normal
    // game, one player, the first difficulty), cross pressed now and then
    // until the game leaves the title.
    if (watch.leftAt >= 0 && std::strcmp(levelName.current, "intro") == 0)
      hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>((field / 10) % 2 ? kHostPadCross : 0)});
    if (watch.leftAt >= 0 && watch.creationAt < 0 && std::strcmp(levelName.current, "varsel2") == 0 && settled) {
      watch.creationAt = field;
      EXPECT_TRUE(hostPadLoadScript(newGamePart(kCreation, kEnd, static_cast<long>(hostFieldCount()) + 60), &error)) << error;
    }
    if (watch.creationAt >= 0 && watch.againAt < 0 && std::strcmp(levelName.current, "varnholt") == 0 &&
        playerGetObject(0) && settled) {
      watch.againAt = field;
      watch.secondName = player[0].name;
      hostSessionSetFrameLimit(hostSessionFrames() + 1);
    }
  });
  EXPECT_GE(watch.leftAt, 0) << "the title came back";
  EXPECT_GT(watch.creationAt, watch.leftAt) << "a new game from the title";
  EXPECT_GT(watch.againAt, watch.creationAt) << "the second game reached the town";
  // The character made on the name pad, not the first game's.
  EXPECT_EQ(watch.secondName, "Ada");
}

// The engine let go and forgotten as a run that ends does it, the kernel
// started afresh (as each benchmark's run does), and a second game into the
// town: it comes up and runs its frames with nothing of the first game's
// threads, semaphores or objects.
TEST_F(StartAgain, AGameStartedAgainAfterTheEngineWasLetGoRunsTheTown) {
  runLevel("varnholt", 50, nullptr);
  endBoot();
  hostKernelShutdown();
  mounted.reset();
  hostIopReset();
  EXPECT_EQ(playerGetObject(0), nullptr) << "the first game's player object is forgotten";
  // And so are its level's objects: their names and strings lay in the heap.
  static int objectsLeft = 0;
  objectsLeft = 0;
  objectIterateGrid([](GameObject*) { ++objectsLeft; });
  objectIterateRunLists([](GameObject*) { ++objectsLeft; });
  EXPECT_EQ(objectsLeft, 0) << "the first game's objects are on no list of the object manager";
  hostKernelInit();
  hostSessionReset();
  static int framesRun = 0;
  framesRun = 0;
  runLevel("varnholt", 300, nullptr, [](int) {
    if (playerGetObject(0)) ++framesRun;
  });
  EXPECT_GE(framesRun, 300) << "the second game's town ran";
}

}  // namespace
