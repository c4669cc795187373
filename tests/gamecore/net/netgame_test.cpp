// Whole network games: console processes running the sample disc go from the
// network pages through the online front end's double and the launch into
// the town, and play it in lockstep over one shared wire, with the state hash
// of every real frame equal on every console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "gamecore/net/drop.h"
#include "tests/gamecore/net/netgame_harness.h"
#include "tests/gamecore/net/netgame_start.h"
#include "tests/support/png_read.h"

namespace {

using netgame::Harness;

using netgame::Agreement;
Agreement compare(const Harness& h) { return netgame::agreement(h); }

class NetGame : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

// One whole game: every console from the network pages into the town, then
// `frames` real frames of scripted play (every player walks, strikes, blocks
// and casts); the hashes of every frame all consoles ran agree, no console
// marks another out of sync, and the local character runs visibly ahead of
// its real object.
struct Game {
  int consoles;
  bool impaired;
  const char* name;
  int frames;  // real frames of play
  bool saved = false;  // the host brings the saved game on its card; the others new characters
};
void PrintTo(const Game& g, std::ostream* os) { *os << g.name; }

class WholeGames : public NetGame, public ::testing::WithParamInterface<Game> {};

TEST_P(WholeGames, PlayTheTownInLockstepWithEqualHashes) {
  const Game g = GetParam();
  Harness h((g.saved ? 31 : 11) + g.consoles);  // the saved games play a course of their own
  if (g.impaired) h.setImpairment(netgame::impairedWire());
  const netgame::StartOnCards cards(g.consoles, g.saved);
  ASSERT_TRUE(h.start(g.consoles, cards.options));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 4000)) << h.describe();
  cards.expectTheGameEveryConsoleStarted();
  const int arrived = h.slowestRealFrame();
  std::vector<netgame::Status> atArrival;
  for (int i = 0; i < g.consoles; ++i) atArrival.push_back(h.status(i));
  const int kFrames = g.frames;
  bool ahead = false;
  ASSERT_TRUE(h.runUntil(
      [&] {
        for (int i = 0; i < g.consoles; ++i)
          if (h.status(i).aheadSquared > 1.0f && h.status(i).localFrame > h.status(i).realFrame) ahead = true;
        return h.slowestRealFrame() >= arrived + kFrames;
      },
      4 * kFrames))
      << h.describe();
  const Agreement a = compare(h);
  EXPECT_GE(a.common, kFrames - 20) << h.describe();
  EXPECT_EQ(a.firstDifference, -1);
  for (int i = 0; i < g.consoles; ++i) {
    EXPECT_EQ(h.status(i).outOfSync, 0u) << i;
    EXPECT_EQ(h.status(i).disconnected, 0u) << i;
  }
  EXPECT_TRUE(ahead) << "the local character runs ahead of its real object";
  for (int i = 0; i < g.consoles; ++i) {
    const netgame::Status& s = h.status(i);
    EXPECT_GT(s.strikes, 0u) << "console " << i << "'s player strikes";
    EXPECT_GT(s.casts, 0u) << "console " << i << "'s player casts";
    EXPECT_GT(s.blocks, 0u) << "console " << i << "'s player blocks";
    EXPECT_GT(s.walked, 100.0f) << "console " << i << "'s player walks";
  }
  // The wire's traffic of play, per console and second of game time.
  for (int i = 0; i < g.consoles; ++i) {
    const netgame::Traffic t = netgame::trafficBetween(atArrival[i], h.status(i));
    std::printf("wire traffic of console %d of %d%s: %.1f datagrams/s, %.0f bytes/s\n", i, g.consoles,
                g.impaired ? " (impaired)" : "", t.datagrams, t.bytes);
  }
}

auto gameName = [](const ::testing::TestParamInfo<Game>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Consoles, WholeGames,
                         ::testing::Values(Game{2, false, "TwoClean", 1500}, Game{2, true, "TwoImpaired", 1500},
                                           Game{4, false, "FourClean", 1500}, Game{4, true, "FourImpaired", 1500},
                                           Game{2, false, "TwoSavedClean", 1500, true},
                                           Game{2, true, "TwoSavedImpaired", 1500, true},
                                           Game{4, false, "FourSavedClean", 1500, true},
                                           Game{4, true, "FourSavedImpaired", 1500, true}),
                         gameName);

// A console whose synchronised state drifts at a chosen frame is marked out
// of sync by the others at the first frame compared after it; before it every
// hash agrees.
TEST_F(NetGame, AStateDisturbedOnOneConsoleIsMarkedOutOfSync) {
  constexpr int kDisturbed = 150;
  Harness h(5);
  netgame::ConsoleOptions disturbed;
  disturbed.disturbFrame = kDisturbed;
  ASSERT_TRUE(h.start(2, {netgame::ConsoleOptions{}, disturbed}));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 3000)) << h.describe();
  ASSERT_LT(h.slowestRealFrame(), kDisturbed) << "the disturbance falls inside the game";
  ASSERT_TRUE(h.runUntil([&] { return h.status(0).outOfSync != 0 && h.status(1).outOfSync != 0; }, 400))
      << h.describe();
  EXPECT_EQ(h.status(0).outOfSync, 2u) << "console 0 marks console 1";
  EXPECT_EQ(h.status(1).outOfSync, 1u) << "and console 1 marks console 0";
  EXPECT_EQ(compare(h).firstDifference, kDisturbed) << "every hash before the disturbance agrees";
}

// A chat line sent by console 1 reaches the chat on both consoles at the same
// real frame, on an impaired wire.
TEST_F(NetGame, AChatLineArrivesAtOneRealFrameEverywhere) {
  constexpr int kSent = 120;
  Harness h(21);
  HostNetImpairment i;
  i.loss_ppm = 50000;
  i.jitter_ms = 40;
  h.setImpairment(i);
  netgame::ConsoleOptions chatter;
  chatter.chatFrame = kSent;
  ASSERT_TRUE(h.start(2, {netgame::ConsoleOptions{}, chatter}));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 3000)) << h.describe();
  ASSERT_LT(h.slowestRealFrame(), kSent);
  ASSERT_TRUE(h.runUntil([&] { return h.status(0).chatSeenAt && h.status(1).chatSeenAt; }, 600)) << h.describe();
  EXPECT_GT(h.status(0).chatSeenAt, kSent);
  EXPECT_EQ(h.status(0).chatSeenAt, h.status(1).chatSeenAt);
  EXPECT_EQ(compare(h).firstDifference, -1);
}

// A quick-spell assignment made on console 1 changes player 2's button on
// both consoles at the same real frame, on an impaired wire.
TEST_F(NetGame, AQuickSpellAssignmentTakesEffectAtOneRealFrameEverywhere) {
  constexpr int kAssigned = 120;
  Harness h(23);
  HostNetImpairment i;
  i.loss_ppm = 50000;
  i.jitter_ms = 40;
  h.setImpairment(i);
  netgame::ConsoleOptions assigner;
  assigner.quickSpellFrame = kAssigned;
  ASSERT_TRUE(h.start(2, {netgame::ConsoleOptions{}, assigner}));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 3000)) << h.describe();
  ASSERT_LT(h.slowestRealFrame(), kAssigned);
  ASSERT_TRUE(h.runUntil([&] { return h.status(0).quickSpellSeenAt && h.status(1).quickSpellSeenAt; }, 600))
      << h.describe();
  EXPECT_GT(h.status(0).quickSpellSeenAt, kAssigned);
  EXPECT_EQ(h.status(0).quickSpellSeenAt, h.status(1).quickSpellSeenAt);
  EXPECT_EQ(compare(h).firstDifference, -1);
}

// The first real frame at which two consoles' hashes differ (-1 none).
int firstDifference(const Harness& h, int a, int b) {
  for (const auto& [frame, hash] : h.hashes(a)) {
    auto it = h.hashes(b).find(frame);
    if (it != h.hashes(b).end() && it->second != hash) return frame;
  }
  return -1;
}

// A console whose process stops is dropped by the rest once it has been
// silent for more than 750 steps, at one frame on all of them, and they play
// on in step.
TEST_F(NetGame, ASilentConsoleIsDroppedAtOneFrameEverywhere) {
  Harness h(31);
  ASSERT_TRUE(h.start(3));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 4000)) << h.describe();
  ASSERT_TRUE(h.runUntil([&] { return h.slowestRealFrame() >= 40; }, 400)) << h.describe();
  h.silence(2);
  const int silencedAt = h.rounds();
  ASSERT_TRUE(h.runUntil([&] { return h.status(0).dropFrame[2] >= 0 && h.status(1).dropFrame[2] >= 0; }, 1500))
      << h.describe();
  EXPECT_GT(h.rounds() - silencedAt, kNetSilenceDrop - 1) << "not before 750 silent steps";
  EXPECT_EQ(h.status(0).dropFrame[2], h.status(1).dropFrame[2]);
  const int dropped = h.status(0).dropFrame[2];
  ASSERT_TRUE(h.runUntil([&] { return h.slowestRealFrame() >= dropped + 100; }, 600)) << h.describe();
  EXPECT_EQ(firstDifference(h, 0, 1), -1);
  EXPECT_EQ(h.status(0).outOfSync | h.status(1).outOfSync, 0u);
}

// The host kicks a console out: every console settles the same drop frame
// for it, and the kicked console is told so.
TEST_F(NetGame, TheHostKicksAConsoleOutAtOneDropFrame) {
  constexpr int kKick = 120;
  Harness h(33);
  netgame::ConsoleOptions host;
  host.kickFrame = kKick;
  host.kickPlayer = 2;
  ASSERT_TRUE(h.start(3, {host}));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 4000)) << h.describe();
  ASSERT_LT(h.slowestRealFrame(), kKick);
  ASSERT_TRUE(h.runUntil(
      [&] { return h.status(0).dropFrame[2] >= 0 && h.status(1).dropFrame[2] >= 0 && h.status(2).kickedOut; }, 600))
      << h.describe();
  EXPECT_EQ(h.status(0).dropFrame[2], h.status(1).dropFrame[2]);
  EXPECT_GT(h.status(0).dropFrame[2], kKick);
  const int dropped = h.status(0).dropFrame[2];
  h.silence(2);
  ASSERT_TRUE(h.runUntil([&] { return h.slowestRealFrame() >= dropped + 60; }, 400)) << h.describe();
  EXPECT_EQ(firstDifference(h, 0, 1), -1);
  EXPECT_EQ(h.status(0).outOfSync | h.status(1).outOfSync, 0u);
}

// A two-console game writes each console's picture at one field: both
// characters show where their bodies stand, and each console's HUD shows a
// panel with the name of each player.
TEST_F(NetGame, EachConsolesPictureShowsBothCharactersAndBothNames) {
  Harness h(41);
  std::vector<netgame::ConsoleOptions> o(2);
  for (int i = 0; i < 2; ++i) {
    o[i].pngField = 30;
    o[i].png = ::testing::TempDir() + "netgame_console" + std::to_string(i) + "_" + std::to_string(getpid()) + ".png";
  }
  ASSERT_TRUE(h.start(2, o));
  auto written = [&](int i) { return access((o[i].png + ".txt").c_str(), R_OK) == 0; };
  ASSERT_TRUE(h.runUntil([&] { return written(0) && written(1); }, 4000)) << h.describe();
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 10)) << h.describe();
  for (int i = 0; i < 2; ++i) {
    int width = 0, height = 0;
    const std::vector<uint32_t> px = readPng(o[i].png, width, height);
    ASSERT_EQ(width, 512) << i;
    std::FILE* f = std::fopen((o[i].png + ".txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    int n, x, y;
    char name[32];
    std::vector<std::string> names;
    while (std::fscanf(f, "%d %31s %d %d", &n, name, &x, &y) == 4) {
      names.push_back(name);
      EXPECT_TRUE(x >= 0 && x < 512 && y >= 0 && y < height) << "console " << i << " shows player " << n;
    }
    std::fclose(f);
    EXPECT_EQ(names, (std::vector<std::string>{"Hero1", "Hero2"})) << i;
    // The names along the top in each player's marker colour: player 1's
    // red in the left panel, player 2's green in the right one.
    int red = 0, green = 0;
    for (int row = 0; row < 24; ++row)
      for (int column = 0; column < 512; ++column) {
        const uint32_t c = px[row * 512 + column];
        const int r = c & 0xFF, g = c >> 8 & 0xFF, b = c >> 16 & 0xFF;
        if (column < 256 && r > 150 && g < 120 && b < 120) ++red;
        if (column >= 256 && g > 150 && r < 150 && b < 150) ++green;
      }
    EXPECT_GT(red, 20) << "console " << i << ": Hero1 over the first panel";
    EXPECT_GT(green, 20) << "console " << i << ": Hero2 over the second panel";
    std::remove(o[i].png.c_str());
    std::remove((o[i].png + ".txt").c_str());
  }
}

// A console whose player leaves the game (the pause menu's leave) is seen
// leaving by the others at one real frame, and they play on in step.
TEST_F(NetGame, AConsoleLeavingIsSeenLeavingAtOneFrame) {
  constexpr int kLeave = 120;
  Harness h(35);
  netgame::ConsoleOptions leaver;
  leaver.leaveFrame = kLeave;
  ASSERT_TRUE(h.start(3, {netgame::ConsoleOptions{}, netgame::ConsoleOptions{}, leaver}));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 4000)) << h.describe();
  ASSERT_LT(h.slowestRealFrame(), kLeave);
  ASSERT_TRUE(h.runUntil([&] { return h.status(0).disconnectedAt[2] && h.status(1).disconnectedAt[2]; }, 600))
      << h.describe();
  EXPECT_GT(h.status(0).disconnectedAt[2], kLeave);
  EXPECT_EQ(h.status(0).disconnectedAt[2], h.status(1).disconnectedAt[2]);
  const int left = h.status(0).disconnectedAt[2];
  h.silence(2);
  ASSERT_TRUE(h.runUntil([&] { return h.slowestRealFrame() >= left + 60; }, 400)) << h.describe();
  EXPECT_EQ(firstDifference(h, 0, 1), -1);
  EXPECT_EQ(h.status(0).outOfSync | h.status(1).outOfSync, 0u);
}

// Corrupted and truncated datagrams (1% each) never bring a console down:
// every console keeps taking its turns for 600 fields of play.
TEST_F(NetGame, CorruptedAndTruncatedDatagramsNeverCrashAConsole) {
  Harness h(9);
  HostNetImpairment i;
  i.corrupt_ppm = 10000;
  i.truncate_ppm = 10000;
  h.setImpairment(i);
  ASSERT_TRUE(h.start(2));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 3000)) << h.describe();
  for (int r = 0; r < 600; ++r) ASSERT_TRUE(h.round()) << h.describe();
  EXPECT_GT(h.wire().impairmentStats().corrupted + h.wire().impairmentStats().truncated, 0u);
}

}  // namespace
