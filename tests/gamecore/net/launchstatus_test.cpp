// The launch status screen: the box and its columns, names cut to fit, and
// the footer that names the buttons of the moment.
#include "gamecore/net/launchstatus.h"

#include <gtest/gtest.h>

#include <string>

#include "gamecore/net/launch.h"
#include "standins/calls.h"
#include "tests/gamecore/net/net_fixture.h"

namespace {

class LaunchStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    standinClearCalls();
    netGameLaunchInfo = NetGameLaunchInfo{};
    for (launchPeer& p : launchPeers) p = launchPeer{};
    netLaunchTimer = 0;
    netLaunchExpirationCount = 0;
    hostStartedWithoutMe = 0;
  }
  void TearDown() override { SetUp(); }
  nettest::NoDrawRoom noRoom;
  // The message box as recorded; a text missing from the tables shows as
  // "NF:" and the start of its key.
  std::string shown() {
    showNetPlayerStatus();
    return standinCalls().empty() ? "" : standinCalls().back();
  }
};

TEST_F(LaunchStatus, TheBoxWidensWithTheConsolesAndTheFooterFollowsTheLaunch) {
  netGameLaunchInfo.peerCount = 2;
  netGameLaunchInfo.myIndex = 0;
  EXPECT_EQ(netLaunchColumnX(0, 2), 186);
  EXPECT_EQ(netLaunchColumnX(1, 2), 344);
  // Nobody ready yet: only cancelling is offered.
  EXPECT_EQ(shown(), "hudShowMsg NF:netLaunchTitle||NF:MemcardBack|128 486 302");
  // A peer done: the host may start.
  launchPeers[1].state = kLaunchDone;
  EXPECT_EQ(shown(), "hudShowMsg NF:netLaunchTitle||NF:netLaunchHostPro|128 486 302");
  // Not on another console.
  netGameLaunchInfo.myIndex = 1;
  launchPeers[0].state = kLaunchDone;
  EXPECT_EQ(shown(), "hudShowMsg NF:netLaunchTitle||NF:MemcardBack|128 486 302");
  // Once the start is counted down.
  netLaunchTimer = 5;
  EXPECT_EQ(shown(), "hudShowMsg NF:netLaunchTitle||NF:netLaunchStartin|128 486 302");
  netGameLaunchInfo.peerCount = 4;
  EXPECT_EQ(shown(), "hudShowMsg NF:netLaunchTitle||NF:netLaunchStartin|128 644 302");
}

TEST_F(LaunchStatus, NamesLongerThanElevenCharactersAreCut) {
  struct {
    const char* name;
    const char* shown;
  } cases[] = {{"Ann", "Ann"}, {"Elevenchars", "Elevenchars"}, {"Twelve chars", "Twelve char..."}, {"", ""}};
  for (auto c : cases) {
    char out[16];
    netLaunchShownName(c.name, out, sizeof out);
    EXPECT_STREQ(out, c.shown) << c.name;
  }
  // A name from the network without its terminator stays inside its 32 bytes.
  char unterminated[40];
  std::fill(std::begin(unterminated), std::end(unterminated), 'x');
  char out[16];
  netLaunchShownName(unterminated, out, sizeof out);
  EXPECT_STREQ(out, "xxxxxxxxxxx...");
}

}  // namespace
