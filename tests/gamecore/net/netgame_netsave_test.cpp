// Saved games in whole network games: the second console's player saves
// during play, and the slot its card then holds is that player's alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gamecore/player/player.h"
#include "gamecore/save/ramslot.h"
#include "tests/gamecore/net/netgame_cards.h"
#include "tests/gamecore/net/netgame_harness.h"

namespace {

using netgame::Harness;

bool exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

int firstDifference(const Harness& h) {
  for (const auto& [frame, hash] : h.hashes(0)) {
    auto it = h.hashes(1).find(frame);
    if (it != h.hashes(1).end() && it->second != hash) return frame;
  }
  return -1;
}

// Console 2 saves the game through its card's save browser while both play
// on: the save ends well, the consoles stay in step, the slot written to
// console 2's card holds one player, console 2's own, as the game reads it,
// and the host's card is left alone.
TEST(NetSave, ANetworkSaveOnConsoleTwoStoresConsoleTwosPlayer) {
  signal(SIGPIPE, SIG_IGN);
  constexpr int kSave = 60;
  const std::string card = netgame::makeCard("save2"), hostCard = netgame::makeCard("save1");
  const std::string describe = ::testing::TempDir() + "netsave_console1_" + std::to_string(getpid());
  Harness h(51);
  // The save's card work takes seconds in which the saver stands still in a
  // town full of monsters: every player is kept alive on both consoles.
  netgame::ConsoleOptions host, saver;
  host.sturdy = saver.sturdy = true;
  host.card = hostCard;
  saver.card = card;
  saver.saveFrame = kSave;
  saver.describe = describe;
  ASSERT_TRUE(h.start(2, {host, saver}));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 4000)) << h.describe();
  ASSERT_LT(h.slowestRealFrame(), kSave) << "the save falls inside the game";
  ASSERT_TRUE(h.runUntil([&] { return exists(describe + ".saved"); }, 3000)) << h.describe();
  ASSERT_TRUE(h.runUntil([&] { return h.slowestRealFrame() >= kSave + 300; }, 1200)) << h.describe();

  std::FILE* f = std::fopen((describe + ".saved").c_str(), "r");
  ASSERT_NE(f, nullptr);
  int succeeded = 0;
  EXPECT_EQ(std::fscanf(f, "%d", &succeeded), 1);
  std::fclose(f);
  EXPECT_EQ(succeeded, 1) << "the save ended well";
  EXPECT_EQ(firstDifference(h), -1) << "the consoles stayed in step while one of them saved";
  EXPECT_EQ(h.status(0).outOfSync | h.status(1).outOfSync, 0u);

  const netgame::StartedGame started = netgame::readStartedGame(describe);
  ASSERT_TRUE(started.read);
  ASSERT_EQ(started.players.size(), 2u);
  const std::vector<toolwriters::Bytes> slots = netgame::slotsOnCard(card);
  ASSERT_EQ(slots.size(), 1u) << "one slot written";
  const toolwriters::Bytes& slot = slots[0];
  ASSERT_EQ(MC_CheckImage(slot.data(), slot.size()), ImageFault::None);
  EXPECT_EQ(slot[kRsPlayerCount32], 1) << "the slot holds one player";
  playerStruct first;
  ASSERT_EQ(playerFromStored(slot.data() + kRsPlayers + kRsRecordStruct, kMcPlayerRecordBytes, &first), 1);
  EXPECT_STREQ(first.name, "Hero2") << "console 2's player, not the host's";
  EXPECT_EQ(first.level, started.players[1].level);
  EXPECT_EQ(first.gold, started.players[1].gold);
  EXPECT_TRUE(netgame::slotsOnCard(hostCard).empty()) << "only the saving console writes its card";
  netgame::removeCard(card);
  netgame::removeCard(hostCard);
  for (const std::string& p : {describe, describe + ".saved"}) std::remove(p.c_str());
}

}  // namespace
