// The local-network test start: consoles announce themselves by broadcast,
// collect each other in one order, and start together on the start signal.
#include "gamecore/net/lantest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/launch.h"
#include "gamecore/net/lockstep.h"
#include "gamecore/net/net.h"
#include "platform/net/net.h"
#include "platform/net/net_wire.h"
#include "gamecore/player/player.h"
#include "tests/gamecore/net/net_fixture.h"

namespace {

HostInetAddress at(int lastOctet) { return hostInetAddressV4(127, 0, 0, static_cast<uint8_t>(lastOctet)); }

class LanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::resetNet();
    wire.install();
    netTestBroadcastAddress = at(255);
    netBroadCastStart = 1;
    drawFrameNm = 1;
    std::memset(pads, 0, sizeof pads);
    levelName.request[0] = 0;
  }
  void TearDown() override {
    for (nettest::Console& c : consoles) {
      c.load();
      if (broadcastConnection >= 0) hostNet().close(broadcastConnection);
      broadcastConnection = -1;
    }
    nettest::resetNet();
    wire.uninstall();
    netBroadCastStart = 0;
    netTestBroadcastAddress = hostInetAddressV4(192, 168, 1, 255);
    netTestBindAddress = HostInetAddress{};
    levelName.request[0] = 0;
  }
  void add(int lastOctet) {
    broadcastConnection = -1;
    nettest::resetNet();
    myaddr = at(lastOctet);
    netTestBindAddress = myaddr;  // consoles sharing the wire each hold their own address
    netStartBroadcastTest();
    consoles.emplace_back();
    consoles.back().save();
    started.push_back(0);
  }
  // One displayed frame on every console that has not started.
  void frame() {
    ++drawFrameNm;
    for (size_t i = 0; i < consoles.size(); ++i) {
      if (started[i]) continue;
      consoles[i].load();
      started[i] = netStartNetworkGameFrame();
      consoles[i].save();
    }
    wire.advance(20);
  }
  std::vector<int> table(int i) {
    std::vector<int> octets;
    for (int n = 0; n < consoles[i].count; ++n) octets.push_back(consoles[i].table[n].address[0]);
    return octets;
  }

  HostWire wire{5};
  std::vector<nettest::Console> consoles;
  std::vector<int> started;
};

TEST_F(LanTest, AConsoleAloneAnnouncesItselfAndStartsOnlyOnAStartSignal) {
  add(10);
  drawFrameNm = 0;
  const uint64_t before = wire.stats().sent;
  for (int f = 0; f < 128; ++f) frame();
  EXPECT_EQ(wire.stats().sent - before, 2u);  // every 64th frame
  EXPECT_EQ(started[0], 0);
  EXPECT_EQ(consoles[0].count, 1);  // its own announcements change nothing
  // CROSS: eight start signals, and the first that comes back starts the game.
  pads[0].pressed = 0x40;
  frame();
  pads[0].pressed = 0;
  EXPECT_EQ(wire.stats().sent - before, 10u);
  for (int f = 0; f < 3 && !started[0]; ++f) frame();
  EXPECT_EQ(started[0], 1);
  EXPECT_EQ(nmPlayers, 1);
  EXPECT_EQ(std::string(levelName.request), "goblin2_2");
}

TEST_F(LanTest, ConsolesFoundInDifferentOrdersNumberThePlayersAlike) {
  add(30);
  add(10);
  drawFrameNm = 63;  // both announce on the next frame
  for (int f = 0; f < 10 && (!started[0] || !started[1]); ++f) frame();
  ASSERT_EQ(started, (std::vector<int>{1, 1}));
  EXPECT_EQ(table(0), (std::vector<int>{10, 30}));
  EXPECT_EQ(table(1), (std::vector<int>{10, 30}));
  EXPECT_EQ(consoles[0].table[1].local, 1);  // .30 plays player 1
  EXPECT_EQ(consoles[1].table[0].local, 1);  // .10 plays player 0
  EXPECT_EQ(consoles[0].table[0].port, kNetGamePort);
  EXPECT_EQ(nmPlayers, 2);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(player[k].marker168, 0xAA) << k;  // both players made afresh
}

TEST_F(LanTest, AFifthConsoleIsIgnored) {
  for (int octet : {50, 40, 30, 20, 10}) add(octet);
  // Console .50 already knows four (itself included).
  consoles[0].load();
  for (int octet : {40, 30, 20}) {
    partners[nmPartners].address[0] = static_cast<uint8_t>(octet);
    netSetPartnerAddress(nmPartners, at(octet), kNetGamePort);
    ++nmPartners;
  }
  consoles[0].save();
  // Console .10 announces; .50 must not take it in.
  consoles[4].load();
  uint8_t announce[4] = {0x3D, 0xBD, 0, 0};
  hostNet().sendTo(broadcastConnection, announce, 4, 0, at(50), kNetGamePort, 100);
  consoles[4].save();
  wire.advance(1);
  consoles[0].load();
  netBroadCastStart = 1;
  const int r = netStartNetworkGameFrame();
  EXPECT_EQ(nmPartners, 4);
  consoles[0].save();
  EXPECT_EQ(r, 0);  // an announcement starts nothing
}

}  // namespace
