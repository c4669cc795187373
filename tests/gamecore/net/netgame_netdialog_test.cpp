// Whole network games in which a player talks to the town's miller and takes
// his errand, and the scene that follows is skipped: every console goes
// through the talk, the choice and the scene's end at the same real frames,
// with equal state hashes, everything done with the controllers as players
// would (presses at chosen fields of the game).
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/gamecore/net/netgame_harness.h"

namespace {

using netgame::ConsoleOptions;
using netgame::Harness;

constexpr uint32_t kCross = 0x0040, kStart = 0x0800, kUp = 0x1000, kDown = 0x4000;

// The first real frame whose hashes differ between any two consoles (-1
// none), and how many real frames every console hashed.
struct Agreement {
  int common = 0;
  int firstDifference = -1;
};
Agreement agreement(const Harness& h) {
  Agreement a;
  for (const auto& [frame, hash] : h.hashes(0)) {
    bool everywhere = true;
    for (int i = 1; i < h.count(); ++i) {
      auto it = h.hashes(i).find(frame);
      if (it == h.hashes(i).end()) {
        everywhere = false;
      } else if (it->second != hash && a.firstDifference < 0) {
        a.firstDifference = frame;
      }
    }
    if (everywhere) ++a.common;
  }
  return a;
}

// The player walks east from the town's start onto the ground before the
// miller, which starts his talk with a swoop to him (the script gives the
// talk to the first player, but any console's accept and cursor presses
// work it). Cross completes the
// typed greeting and pages on to the answers; the cursor goes down to
// "no" and back up, and cross takes his errand; cross completes his thanks
// and says farewell. The box fades, the camera swoops back, and his scene
// begins.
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
  if (t.impaired) {
    HostNetImpairment i;
    i.loss_ppm = 50000;
    i.duplicate_ppm = 50000;
    i.reorder_ppm = 100000;
    i.reorder_ms = 60;  // within 3 frames
    i.jitter_ms = 40;
    h.setImpairment(i);
  }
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
      << h.describe();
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
  const Agreement a = agreement(h);
  EXPECT_GE(a.common, ended + 40);
  EXPECT_EQ(a.firstDifference, -1);
  for (int i = 0; i < t.consoles; ++i) EXPECT_EQ(h.status(i).outOfSync, 0u) << i;
}

auto tableName = [](const ::testing::TestParamInfo<Table>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Consoles, TalkAndScene,
                         ::testing::Values(Table{2, false, "TwoClean"}, Table{2, true, "TwoImpaired"},
                                           Table{4, true, "FourImpaired"}),
                         tableName);

}  // namespace
