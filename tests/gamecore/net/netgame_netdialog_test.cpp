// Whole network games in which a player talks to the town's miller and takes
// his errand, and the scene that follows is skipped: every console goes
// through the talk, the choice and the scene's end at the same real frames,
// with equal state hashes, everything done with the controllers as players
// would (presses at chosen fields of the game). And each console's picture
// of a game: both HUD panels' health bars as long as the records say.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/gamecore/net/netgame_harness.h"
#include "tests/support/png_read.h"

namespace {

using netgame::ConsoleOptions;
using netgame::Harness;

constexpr uint32_t kCross = 0x0040, kStart = 0x0800, kUp = 0x1000, kDown = 0x4000;

// The player walks east from the town's start onto the ground before the
// miller, which starts his talk with a swoop to him (the script gives the
// talk to the first player, but any console's accept and cursor presses work
// it). Cross completes the typed greeting and pages on to the answers; the
// cursor goes down to "no" and back up, and cross takes his errand; cross
// completes his thanks and says farewell. The box fades, the camera swoops
// back, and his scene begins.
std::vector<ConsoleOptions::PadStep> talkAndTakeTheErrand() {
  return {{0, 0, 213, 222}, {40, 0}, {200, kCross}, {204, 0}, {260, kCross}, {264, 0}, {330, kDown},
          {334, 0},         {360, kUp}, {364, 0}, {420, kCross}, {424, 0}, {480, kCross}, {484, 0},
          {540, kCross},    {544, 0}};
}

struct Table {
  int consoles;
  bool impaired;
  const char* name;
};

class TalkAndScene : public ::testing::TestWithParam<Table> {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

TEST_P(TalkAndScene, TheChoiceAndTheSkipTakeEffectAtOneRealFrameEverywhere) {
  const Table t = GetParam();
  Harness h(51 + t.consoles);
  if (t.impaired) h.setImpairment(netgame::impairedWire());
  // The last console's player (the one starting nearest the miller) talks;
  // the host presses START while the scene plays; the rest stand still.
  std::vector<ConsoleOptions> o(t.consoles);
  for (ConsoleOptions& c : o) c.pads = {{0, 0}};
  o.back().pads = talkAndTakeTheErrand();
  o[0].pads = {{0, 0}, {760, kStart}, {764, 0}};
  ASSERT_TRUE(h.start(t.consoles, o));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 4000)) << h.describe();
  ASSERT_TRUE(h.runUntil(
      [&] {
        for (int i = 0; i < t.consoles; ++i)
          if (!h.status(i).talk.sceneTo) return false;
        return true;
      },
      1500))
      << h.describe() << "; console 0's talk from " << h.status(0).talk.from << " to " << h.status(0).talk.to
      << ", errand " << h.status(0).talk.errand << ", scene from " << h.status(0).talk.sceneFrom;
  const netgame::Status::Talk& first = h.status(0).talk;
  EXPECT_GT(first.from, 0);
  EXPECT_GT(first.cursorMoved, first.from) << "the cursor moved to the second answer";
  EXPECT_GT(first.errand, first.cursorMoved) << "and the errand was taken";
  EXPECT_GT(first.to, first.errand);
  EXPECT_GE(first.sceneFrom, first.to) << "the scene follows the talk";
  EXPECT_LT(first.sceneSteps, 240) << "the scene ended before its time line: skipped";
  for (int i = 1; i < t.consoles; ++i) {
    const netgame::Status::Talk& other = h.status(i).talk;
    EXPECT_EQ(other.from, first.from) << "console " << i << ": the talk begins";
    EXPECT_EQ(other.cursorMoved, first.cursorMoved) << "console " << i << ": the cursor moves";
    EXPECT_EQ(other.errand, first.errand) << "console " << i << ": the choice's result";
    EXPECT_EQ(other.to, first.to) << "console " << i << ": the talk ends";
    EXPECT_EQ(other.sceneFrom, first.sceneFrom) << "console " << i << ": the scene begins";
    EXPECT_EQ(other.sceneTo, first.sceneTo) << "console " << i << ": the skipped scene ends";
    EXPECT_EQ(other.sceneSteps, first.sceneSteps) << "console " << i;
  }
  // A while of play after the scene, still in step.
  const int ended = first.sceneTo;
  ASSERT_TRUE(h.runUntil([&] { return h.slowestRealFrame() >= ended + 60; }, 400)) << h.describe();
  const netgame::Agreement a = netgame::agreement(h);
  EXPECT_GE(a.common, ended + 40);
  EXPECT_EQ(a.firstDifference, -1);
  for (int i = 0; i < t.consoles; ++i) EXPECT_EQ(h.status(i).outOfSync, 0u) << i;
}

auto tableName = [](const ::testing::TestParamInfo<Table>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Consoles, TalkAndScene,
                         ::testing::Values(Table{2, false, "TwoClean"}, Table{2, true, "TwoImpaired"},
                                           Table{4, false, "FourClean"}, Table{4, true, "FourImpaired"}),
                         tableName);

// The columns of a panel's health bar that show red, in the 512-wide
// picture: the bar lies at x B+15 to B+114 and y 46 to 51 of the 640 x 448
// screen, B the panel's origin (12 for the first player, 478 for the second).
int redColumns(const std::vector<uint32_t>& px, int origin) {
  int columns = 0;
  for (int x = (origin + 15) * 512 / 640; x < (origin + 15 + 99) * 512 / 640; ++x) {
    bool red = false;
    for (int y = 46 * 256 / 224; y <= 51 * 256 / 224; ++y) {
      const uint32_t c = px[static_cast<size_t>(y * 512 + x)];
      const int r = c & 0xFF, g = c >> 8 & 0xFF, b = c >> 16 & 0xFF;
      red = red || (r > 120 && r > 2 * g && r > 2 * b);
    }
    columns += red;
  }
  return columns;
}

// A two-console game on the sample disc: console 1's picture early in the
// game, both players whole; console 0's picture 400 fields in, after the
// first player was wounded and the second killed (whose empty bar was once
// taken for a fault: its record holds no health then). The town's start is
// safe, so the wounds are dealt by the consoles themselves, in step. On
// both, each panel's red bar is as long as its player's record says.
TEST(NetGamePicture, EachPanelsHealthBarIsAsLongAsItsPlayersRecordSays) {
  signal(SIGPIPE, SIG_IGN);
  Harness h(41);
  std::vector<ConsoleOptions> o(2);
  const int fields[2] = {400, 60};
  for (int i = 0; i < 2; ++i) {
    o[i].pngField = fields[i];
    o[i].woundFrame = 120;
    o[i].png = ::testing::TempDir() + "netgame_bars" + std::to_string(i) + "_" + std::to_string(getpid()) + ".png";
  }
  ASSERT_TRUE(h.start(2, o));
  auto written = [&](int i) { return access((o[i].png + ".bars").c_str(), R_OK) == 0; };
  ASSERT_TRUE(h.runUntil([&] { return written(0) && written(1); }, 4000)) << h.describe();
  bool sawDead = false, sawWhole = false;
  for (int i = 0; i < 2; ++i) {
    int width = 0, height = 0;
    const std::vector<uint32_t> px = readPng(o[i].png, width, height);
    ASSERT_EQ(width, 512) << i;
    ASSERT_GE(height, 70) << i;
    std::FILE* f = std::fopen((o[i].png + ".bars").c_str(), "r");
    ASSERT_NE(f, nullptr);
    int p = 0;
    float health = 0, maximum = 0, pending = 0;
    static const int kOrigin[2] = {12, 478};
    while (std::fscanf(f, "%d %f %f %f", &p, &health, &maximum, &pending) == 4) {
      ASSERT_TRUE(p == 0 || p == 1);
      ASSERT_GT(maximum, 0.0f);
      const int expected = static_cast<int>(health / maximum * 99.0f) * 512 / 640;
      EXPECT_NEAR(redColumns(px, kOrigin[p]), expected, 3)
          << "console " << i << ", player " << p + 1 << "'s panel: health " << health << " of " << maximum;
      sawDead = sawDead || health <= 0.0f;
      sawWhole = sawWhole || health >= maximum;
    }
    std::fclose(f);
    for (const char* ext : {"", ".txt", ".bars"}) std::remove((o[i].png + ext).c_str());
  }
  EXPECT_TRUE(sawDead) << "a dead player's panel was looked at";
  EXPECT_TRUE(sawWhole) << "and a whole one's";
}

}  // namespace
