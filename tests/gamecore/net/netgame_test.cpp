// Whole network games: console processes running the sample disc go from the
// network pages through the online front end's double and the launch into
// the town, and play it in lockstep over one shared wire, with the state hash
// of every real frame equal on every console.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "tests/gamecore/net/netgame_harness.h"

namespace {

using netgame::Harness;

// Real frames that every console hashed, and the first where they differ (-1 none).
struct Agreement {
  int common = 0;
  int firstDifference = -1;
};
Agreement compare(const Harness& h) {
  Agreement a;
  for (const auto& [frame, hash] : h.hashes(0)) {
    bool everywhere = true;
    for (int i = 1; i < h.count(); ++i) {
      auto it = h.hashes(i).find(frame);
      if (it == h.hashes(i).end()) {
        everywhere = false;
        break;
      }
      if (it->second != hash && a.firstDifference < 0) a.firstDifference = frame;
    }
    if (everywhere) ++a.common;
  }
  return a;
}

class NetGame : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

TEST_F(NetGame, TwoConsolesOnACleanWirePlayTheTownInLockstep) {
  Harness h(1);
  ASSERT_TRUE(h.start(2));
  ASSERT_TRUE(h.runUntil([&] { return h.allInGame(); }, 3000)) << h.describe();
  const int arrived = h.slowestRealFrame();
  bool ahead = false;
  ASSERT_TRUE(h.runUntil(
      [&] {
        for (int i = 0; i < 2; ++i)
          if (h.status(i).aheadSquared > 1.0f && h.status(i).localFrame > h.status(i).realFrame) ahead = true;
        return h.slowestRealFrame() >= arrived + 400;
      },
      2000))
      << h.describe();
  const Agreement a = compare(h);
  EXPECT_GE(a.common, 380);
  EXPECT_EQ(a.firstDifference, -1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(h.status(i).outOfSync, 0u) << i;
    EXPECT_EQ(h.status(i).disconnected, 0u) << i;
  }
  EXPECT_TRUE(ahead) << "the local character runs ahead of its real object";
}

}  // namespace
