// The launch status screen: the box and its columns, names cut to fit, and
// the footer that names the buttons of the moment.
#include "gamecore/net/launchstatus.h"

#include <gtest/gtest.h>

#include <string>

#include "gamecore/net/launch.h"
#include "tests/gamecore/net/net_fixture.h"

namespace {

class LaunchStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    netGameLaunchInfo = NetGameLaunchInfo{};
    for (launchPeer& p : launchPeers) p = launchPeer{};
    netLaunchTimer = 0;
    netLaunchExpirationCount = 0;
    hostStartedWithoutMe = 0;
  }
  void TearDown() override { SetUp(); }
  nettest::NoDrawRoom noRoom;
  // The message box's footer (a text missing from the tables shows as "NF:"
  // and the start of its key), its width and its height.
  std::string shown() {
    hudFooterUni[0] = 0;
    hudLastBox = HudBox{};
    showNetPlayerStatus();
    std::string footer;
    for (int i = 0; hudFooterUni[i]; ++i) footer += static_cast<char>(hudFooterUni[i] & 0xFF);
    return footer + "|" + std::to_string(hudLastBox.width) + " " + std::to_string(hudLastBox.height);
  }
};

TEST_F(LaunchStatus, TheBoxWidensWithTheConsolesAndTheFooterFollowsTheLaunch) {
  netGameLaunchInfo.peerCount = 2;
  netGameLaunchInfo.myIndex = 0;
  EXPECT_EQ(netLaunchColumnX(0, 2), 186);
  EXPECT_EQ(netLaunchColumnX(1, 2), 344);
  // Nobody ready yet: only cancelling is offered.
  EXPECT_EQ(shown(), "NF:MemcardBack|486 387");
  // A peer done: the host may start.
  launchPeers[1].state = kLaunchDone;
  EXPECT_EQ(shown(), "NF:netLaunchHostPro|486 387");
  // Not on another console.
  netGameLaunchInfo.myIndex = 1;
  launchPeers[0].state = kLaunchDone;
  EXPECT_EQ(shown(), "NF:MemcardBack|486 387");
  // Once the start is counted down.
  netLaunchTimer = 5;
  EXPECT_EQ(shown(), "NF:netLaunchStartin|486 387");
  netGameLaunchInfo.peerCount = 4;
  EXPECT_EQ(shown(), "NF:netLaunchStartin|644 387");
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
