// The multi-console harness repeats a game exactly from its seed: the same
// hashes on every real frame and the same wire, even with an impaired wire.
#include <gtest/gtest.h>

#include <signal.h>

#include <map>

#include "tests/gamecore/net/netgame_harness.h"

namespace {

struct Played {
  std::map<int, uint64_t> hashes[2];
  uint64_t bytesSent[2] = {};
  HostWire::Stats wire;
  HostNetImpairer::Stats impairment;
};

Played play(uint64_t seed) {
  Played run;
  netgame::Harness h(seed);
  h.setImpairment(netgame::impairedWire());
  EXPECT_TRUE(h.start(2));
  EXPECT_TRUE(h.runUntil([&] { return h.allInGame(); }, 4000)) << h.describe();
  const int arrived = h.slowestRealFrame();
  EXPECT_TRUE(h.runUntil([&] { return h.slowestRealFrame() >= arrived + 200; }, 800)) << h.describe();
  for (int i = 0; i < 2; ++i) {
    run.hashes[i] = h.hashes(i);
    run.bytesSent[i] = h.status(i).bytesSent;
  }
  run.wire = h.wire().stats();
  run.impairment = h.wire().impairmentStats();
  return run;
}

TEST(NetGameHarness, AGameRepeatsExactlyFromItsSeed) {
  signal(SIGPIPE, SIG_IGN);
  const Played a = play(17), b = play(17);
  ASSERT_GT(a.impairment.lost, 0u) << "the wire lost datagrams";
  ASSERT_GT(a.hashes[0].size(), 200u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(a.hashes[i], b.hashes[i]) << "console " << i;
    EXPECT_EQ(a.bytesSent[i], b.bytesSent[i]) << "console " << i;
  }
  EXPECT_EQ(a.wire.sent, b.wire.sent);
  EXPECT_EQ(a.wire.delivered, b.wire.delivered);
  EXPECT_EQ(a.impairment.lost, b.impairment.lost);
  EXPECT_EQ(a.impairment.duplicated, b.impairment.duplicated);
  EXPECT_EQ(a.impairment.reordered, b.impairment.reordered);
  // Another seed impairs the wire otherwise, and the consoles answer it otherwise.
  const Played c = play(18);
  EXPECT_NE(a.impairment.lost, c.impairment.lost);
  EXPECT_NE(a.bytesSent[0], c.bytesSent[0]);
}

}  // namespace
