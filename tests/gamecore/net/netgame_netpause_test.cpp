// Whole network games driven by presses on the controller, as players make
// them: the host kicks a console out through the pause menu's page of
// players, a console leaves through its pause menu, and consoles walk the
// title's pages and the creation screen into the game.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gamecore/player/player.h"
#include "gamecore/save/ramslot.h"
#include "tests/gamecore/net/netgame_harness.h"
#include "tools/writers/items/save_writer.h"

namespace {

using netgame::Harness;

using netgame::agreement;
using netgame::Agreement;

class NetPause : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

// The host opens its pause menu, goes to the page of players and kicks
// console 3 of four: every other console settles one drop frame for it, the
// kicked console's HUD says "netMessageKickedOut" and it goes back to the
// title, and the rest play on in step.
TEST_F(NetPause, TheHostKicksConsoleThreeOutThroughThePauseMenu) {
  constexpr int kConsoles = 4;
  constexpr int kKicked = 2;
  constexpr int kOpen = 100;
  Harness h(51);
  std::vector<netgame::ConsoleOptions> o(kConsoles);
  o[0].kickMenuFrame = kOpen;
  o[0].kickMenuPlayer = kKicked;
  ASSERT_TRUE(h.start(kConsoles, o));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 4000)) << h.describe();
  ASSERT_LT(h.slowestRealFrame(), kOpen);
  auto everywhere = [&] {
    for (int i = 0; i < kConsoles; ++i)
      if (i != kKicked && h.status(i).dropFrame[kKicked] < 0) return false;
    return h.status(kKicked).kickedOutShown;
  };
  ASSERT_TRUE(h.runUntil(everywhere, 1500)) << h.describe();
  EXPECT_TRUE(h.status(kKicked).kickedOut);
  const int dropped = h.status(0).dropFrame[kKicked];
  EXPECT_GT(dropped, kOpen);
  // The game ran on under the host's open menu, and every console saw the
  // host's player turn busy at one real frame.
  auto busyAfterOpening = [&](int i) {
    for (int at : h.status(i).busyTurns[0])
      if (at > kOpen) return at;
    return -1;
  };
  const int busy = busyAfterOpening(0);
  EXPECT_GT(busy, kOpen);
  EXPECT_LT(busy, dropped);
  for (int i = 1; i < kConsoles; ++i)
    if (i != kKicked) { EXPECT_EQ(busyAfterOpening(i), busy) << i; }
  for (int i = 0; i < kConsoles; ++i) {
    if (i == kKicked) continue;
    EXPECT_EQ(h.status(i).dropFrame[kKicked], dropped) << i;
    EXPECT_FALSE(h.status(i).kickedOut) << i;
    for (int other = 0; other < kConsoles; ++other)
      if (other != kKicked) { EXPECT_LT(h.status(i).dropFrame[other], 0) << i << " dropped only console 3"; }
  }
  // The kicked console, its game no longer going on, gives up on it and
  // goes back to the title.
  ASSERT_TRUE(h.runUntil([&] { return h.status(kKicked).left; }, 1000)) << h.describe();
  ASSERT_TRUE(h.runUntil([&] { return h.slowestRealFrame() >= dropped + 60; }, 400)) << h.describe();
  // Opened again, the host's kick page lists the two players still there.
  ASSERT_TRUE(h.runUntil([&] { return h.status(0).pressesMade; }, 600)) << h.describe();
  EXPECT_EQ(h.status(0).kickListAfter, (1u << 1) | (1u << 3));
  for (int i = 1; i < kConsoles; ++i)
    if (i != kKicked) { EXPECT_EQ(agreement(h, 0, i).firstDifference, -1) << i; }
  for (int i = 0; i < kConsoles; ++i)
    if (i != kKicked) { EXPECT_EQ(h.status(i).outOfSync, 0u) << i; }
}

// A console opens its pause menu, chooses to leave and answers yes: the
// three others see its player leave at one real frame, it shows the
// disconnect box and goes back to the title, and the rest play on in step.
TEST_F(NetPause, AConsoleLeavingThroughThePauseMenuIsSeenLeaving) {
  constexpr int kConsoles = 4;
  constexpr int kLeaver = 3;
  constexpr int kOpen = 100;
  Harness h(53);
  std::vector<netgame::ConsoleOptions> o(kConsoles);
  o[kLeaver].leaveMenuFrame = kOpen;
  ASSERT_TRUE(h.start(kConsoles, o));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 4000)) << h.describe();
  ASSERT_LT(h.slowestRealFrame(), kOpen);
  auto seen = [&] {
    for (int i = 0; i < kLeaver; ++i)
      if (!h.status(i).disconnectedAt[kLeaver]) return false;
    return true;
  };
  ASSERT_TRUE(h.runUntil(seen, 1500)) << h.describe();
  const int left = h.status(0).disconnectedAt[kLeaver];
  EXPECT_GT(left, kOpen);
  for (int i = 1; i < kLeaver; ++i) EXPECT_EQ(h.status(i).disconnectedAt[kLeaver], left) << i;
  // The leaver shows the disconnect box for 100 frames, leaves the game for
  // the title and stops by itself.
  ASSERT_TRUE(h.runUntil([&] { return h.status(kLeaver).left; }, 600)) << h.describe();
  EXPECT_TRUE(h.gone(kLeaver));
  EXPECT_TRUE(h.status(kLeaver).pressesMade);
  ASSERT_TRUE(h.runUntil([&] { return h.slowestRealFrame() >= left + 60; }, 400)) << h.describe();
  for (int i = 1; i < kLeaver; ++i) EXPECT_EQ(agreement(h, 0, i).firstDifference, -1) << i;
  for (int i = 0; i < kLeaver; ++i) {
    EXPECT_EQ(h.status(i).outOfSync, 0u) << i;
    EXPECT_EQ(h.status(i).disconnected, 1u << kLeaver) << i << ": only the leaver is gone";
  }
}

// Every console walks the title's pages by presses: "Start New Game", the
// network game, host or join, a character made on the creation screen and
// named there; the online front end's double and the launch take them into
// the town, where they play 1,500 real frames in lockstep with equal hashes
// on every one, each seeing every named character.
struct Walk {
  int consoles;
  bool impaired;
  const char* name;
};

class WalkedGames : public NetPause, public ::testing::WithParamInterface<Walk> {};

TEST_P(WalkedGames, FromTheTitlesPagesIntoTheTownInLockstep) {
  const Walk w = GetParam();
  constexpr int kFrames = 1500;
  Harness h(55 + w.consoles);
  if (w.impaired) h.setImpairment(netgame::impairedWire());
  std::vector<netgame::ConsoleOptions> o(w.consoles);
  for (auto& c : o) c.walkPages = true;
  ASSERT_TRUE(h.start(w.consoles, o));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 12000)) << h.describe();
  const int arrived = h.slowestRealFrame();
  ASSERT_TRUE(h.runUntil([&] { return h.slowestRealFrame() >= arrived + kFrames; }, 4 * kFrames)) << h.describe();
  for (int c = 1; c < w.consoles; ++c) {
    const Agreement a = agreement(h, 0, c);
    EXPECT_GE(a.common, kFrames - 20) << c;
    EXPECT_EQ(a.firstDifference, -1) << c;
  }
  for (int c = 0; c < w.consoles; ++c) {
    EXPECT_TRUE(h.status(c).pressesMade) << c;
    EXPECT_EQ(h.status(c).outOfSync, 0u) << c;
    EXPECT_EQ(h.status(c).disconnected, 0u) << c;
    for (int p = 0; p < w.consoles; ++p)
      EXPECT_EQ(h.status(c).names[p], "Hero" + std::to_string(p + 1)) << "console " << c << " player " << p;
  }
}

auto walkName = [](const ::testing::TestParamInfo<Walk>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Consoles, WalkedGames,
                         ::testing::Values(Walk{2, true, "TwoImpaired"}, Walk{4, false, "FourClean"}), walkName);

// A memory card whose one saved game holds a character named `name` of a
// race and sex `type`, laid out by the project's card writer.
std::string cardWithCharacter(const char* name, int type) {
  char n[32];
  std::snprintf(n, sizeof n, "%s", name);
  playerInit(0, type, n, 1, 2, 3, 0, nullptr);
  playerStruct stored;
  playerToStored(player[0], &stored);
  toolwriters::SaveImageSpec spec;
  spec.base = "varnholt";
  toolwriters::Bytes record(sizeof stored);
  std::memcpy(record.data(), &stored, sizeof stored);
  spec.players.push_back({0, 1, 2, 3, record});
  toolwriters::Bytes image = toolwriters::saveImageBytes(spec);
  const uint16_t check = static_cast<uint16_t>(packChecksumOf(image.data()));
  image[110] = static_cast<uint8_t>(check);
  image[111] = static_cast<uint8_t>(check >> 8);
  const std::string dir = ::testing::TempDir() + "netpause_card_" + std::to_string(getpid());
  toolwriters::buildCardFolder(dir, toolwriters::CardFolderState::Complete, {image});
  return dir;
}

// The joiner brings its character from its memory card: the pages' import
// entry, the change-players screen, the card's slot and its player; the
// host makes a new one. Both consoles play the town in lockstep, each
// seeing the host's made character and the joiner's carded one.
TEST_F(NetPause, AJoinerBringsItsCharacterFromTheCardThroughThePages) {
  constexpr int kFrames = 300;
  const std::string card = cardWithCharacter("Carded", 5);
  Harness h(61);
  std::vector<netgame::ConsoleOptions> o(2);
  o[0].walkPages = o[1].walkPages = true;
  o[1].card = card;
  ASSERT_TRUE(h.start(2, o));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 12000)) << h.describe();
  const int arrived = h.slowestRealFrame();
  ASSERT_TRUE(h.runUntil([&] { return h.slowestRealFrame() >= arrived + kFrames; }, 4 * kFrames)) << h.describe();
  const Agreement a = agreement(h, 0, 1);
  EXPECT_GE(a.common, kFrames - 20);
  EXPECT_EQ(a.firstDifference, -1);
  for (int c = 0; c < 2; ++c) {
    EXPECT_TRUE(h.status(c).pressesMade) << c;
    EXPECT_EQ(h.status(c).outOfSync, 0u) << c;
    EXPECT_EQ(h.status(c).names[0], "Hero1") << c;
    EXPECT_EQ(h.status(c).names[1], "Carded") << c;
  }
  std::filesystem::remove_all(card);
}

}  // namespace
