// The partner table: bringing network play up and down, starting lockstep
// play, and the queries the rest of the game core asks.
#include "gamecore/net/net.h"

#include <gtest/gtest.h>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/object.h"
#include "platform/mainmem.h"
#include "platform/iop/iop_modules.h"
#include "platform/net/net_wire.h"
#include "platform/net/netif.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/route.h"
#include "tests/gamecore/net/net_fixture.h"
#include "tests/support/disc_fixture.h"

namespace {

using nettest::layOut;

// Fixture that gives each test the program-start network state and a wire of its own. Both the
// setup and the teardown reset the state, so neither a leftover from an earlier test nor one from
// this test reaches the next.
class NetTable : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::resetNet();
    hostNetIfReset();
    hostIopReset();
    wire.setInterfaceAddress(hostInetAddressV4(127, 0, 0, 9));
    wire.install();
  }
  void TearDown() override {
    // The reset closes a still open game socket through hostNet(), so it has to run while the wire
    // is still installed.
    nettest::resetNet();
    wire.uninstall();
    hostNetIfReset();
    hostIopReset();
    // The camera test points gameCam at a Camera on its own stack. resetNet() does not touch this
    // pointer, the player count or the player objects, so they are put back here.
    gameCam = nullptr;
    nmPlayers = 1;
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
  }
  HostWire wire{11};
};

// Network mode is 0 and there are no partners after the reset, yet all four numbers count as local
// and connected: the answers do not depend on the partner table.
TEST_F(NetTable, SinglePlayAnswersAsForLocalConnectedPlayers) {
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(netPlayerIsLocal(k)) << k;
    EXPECT_TRUE(netPlayerIsConnected(k)) << k;
    EXPECT_EQ(netGetLocalPlayerNm(k), k);
    EXPECT_EQ(netGetPlayersMachine(k), k);
  }
  EXPECT_TRUE(netInContact());
}

TEST_F(NetTable, NetworkedQueriesFollowThePartnerRecords) {
  // Partner 1 is local, 0 and 2 are remote. Record 3 exists in the table but lies beyond the
  // game's three partners.
  layOut(3, 1);
  partners[2].disconnected = 1;
  struct Case {
    int n;
    bool local, connected;
  } cases[] = {
      {0, false, true},
      {1, true, true},
      {2, false, false},
      {3, true, false},   // no partner: local where harmless, absent where not
      {-1, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(netPlayerIsLocal(c.n), c.local) << c.n;
    EXPECT_EQ(netPlayerIsConnected(c.n), c.connected) << c.n;
  }
  // The argument counts local players, not partners: the first local one is partner 1, and a
  // second does not exist, hence -1.
  EXPECT_EQ(netGetLocalPlayerNm(0), 1);
  EXPECT_EQ(netGetLocalPlayerNm(1), -1);
  EXPECT_EQ(netGetNmConnectedPartners(), 2);
  // Dropped and disconnected both take a partner out of the count: 2 was already gone, so without
  // 0 just the local player 1 is left.
  partners[0].dropped = 1;
  EXPECT_EQ(netGetNmConnectedPartners(), 1);
  // The safe search works before network mode is set.
  netNetworkMode = 0;
  // Outside network mode the plain query returns its argument, while the safe one still searches
  // the local flags left by layOut.
  EXPECT_EQ(netGetLocalPlayerNm(1), 1);
  EXPECT_EQ(netGetLocalPlayerNmSafe(0), 1);
  EXPECT_EQ(netGetLocalPlayerNmSafe(1), -1);
}

TEST_F(NetTable, ContactNeedsEveryRemotePartnerThatIsStillInTheGame) {
  layOut(4, 0);
  EXPECT_FALSE(netInContact());
  partners[1].contact = 1;
  partners[2].disconnected = 1;
  // Partner 1 is in contact and 2 is out of the game, so partner 3 alone still holds the answer at
  // false.
  EXPECT_FALSE(netInContact());
  partners[3].dropped = 2;
  EXPECT_TRUE(netInContact());
  netClearContact();
  EXPECT_FALSE(netInContact());
  // With 2 and 3 already out, partner 1 was the last one waited for. Once it is disconnected,
  // contact holds although no contact flag is set.
  netDisconnectPlayer(1);
  EXPECT_TRUE(netInContact());
  netDisconnectPlayer(7);  // not a partner: nothing
  EXPECT_EQ(partners[0].disconnected, 0);
}

TEST_F(NetTable, LeavingTheGameDisconnectsEveryRemotePartner) {
  layOut(3, 2);
  netDisconnect();
  EXPECT_EQ(partners[0].disconnected, 1);
  EXPECT_EQ(partners[1].disconnected, 1);
  EXPECT_EQ(partners[2].disconnected, 0);
  EXPECT_EQ(partners[3].disconnected, 0);  // beyond the game's partners
  EXPECT_EQ(totallyDisconnected, 1);
  // resetNet() does not set this flag itself, so the test clears it for those that follow.
  totallyDisconnected = 0;
}

TEST_F(NetTable, CameraQueriesReadTheExecutedCameraWordOrTheGameCamera) {
  Camera cam;
  cam.yaw = 0x1234;
  cam.mode = 3;
  gameCam = &cam;
  EXPECT_EQ(netGetCameraYaw(0), 0x1234);
  EXPECT_EQ(netGetCameraCustomControl(0), 1);
  cam.mode = 1;
  EXPECT_EQ(netGetCameraCustomControl(0), 0);
  layOut(2, 0);
  // In a network game bit 0 of the camera word is the custom-control flag: 0x8235 has it set,
  // 0x0002 below does not. As a 16-bit signed value 0x8235 is -32203, so the expected yaw is cast
  // the same way.
  netCameraYaw[1] = static_cast<int16_t>(0x8235);
  EXPECT_EQ(netGetCameraYaw(1), static_cast<short>(0x8235));  // bit 0 stays in the yaw
  EXPECT_EQ(netGetCameraCustomControl(1), 1);
  netCameraYaw[1] = 0x0002;
  EXPECT_EQ(netGetCameraCustomControl(1), 0);
}

TEST_F(NetTable, InitFindsTheOwnAddressOnceAndFreeUndoesIt) {
  netFree(true);  // without init: nothing changes
  EXPECT_EQ(netInitState, 0);
  netInterfaceIsUp = 1;
  netInit();
  EXPECT_EQ(netInitState, 1);
  unsigned char ip[4];
  netGetMyIP(ip);
  EXPECT_EQ(ip[0], 9);  // last octet first
  EXPECT_EQ(ip[3], 127);
  EXPECT_FALSE(netIsModem());
  EXPECT_EQ(trueNetFrameNm, 1);

  // A second init changes nothing.
  trueNetFrameNm = 50;
  // An init that really runs sets the frame number to 1 and the steps to 0, as the end of this
  // test shows. The values 50 and 9 surviving tell that the second call left them alone.
  padBlank[2].steps = 9;
  netInit();
  EXPECT_EQ(trueNetFrameNm, 50);
  EXPECT_EQ(padBlank[2].steps, 9);

  layOut(2, 0);
  ASSERT_GE(netOpenGameSocket(hostInetAddressV4(127, 0, 0, 9), kNetGamePort), 0);
  EXPECT_EQ(wire.openConnections(), 1);
  // Marks in the partner record, so that the checks after netFree can tell a reset record from an
  // untouched one.
  partners[1].port = 3000;
  partners[1].coder.axes[0].value = 99;
  netFree(true);
  EXPECT_EQ(wire.openConnections(), 0);
  EXPECT_EQ(broadcastConnection, -1);
  EXPECT_EQ(netInterfaceIsUp, 0);
  int state = 0;
  ASSERT_EQ(hostNetIfState(1, &state), 0);
  EXPECT_NE(state, kHostNetIfUp);
  EXPECT_EQ(netNetworkMode, 0);
  EXPECT_EQ(nmPartners, 0);
  EXPECT_EQ(netNmPartners, 1);
  EXPECT_EQ(partners[1].port, 0);
  EXPECT_EQ(partners[1].coder.axes[0].value, 0);
  // A fresh decoder's stick position is 128, not 0, so a reset that merely zeroed the record would
  // fail here.
  EXPECT_EQ(partners[1].decoder.axes[0].position, 128.0f);  // a fresh decoder
  EXPECT_FALSE(hostNetIfClientRunning());

  // Init clears what a game left behind.
  padBlank[2].steps = 9;
  netTrouble = 40;
  compLocalCompressor.axes[3].value = 8;
  netInit();
  EXPECT_EQ(trueNetFrameNm, 1);
  EXPECT_EQ(padBlank[2].steps, 0);
  EXPECT_EQ(netTrouble, 0);
  EXPECT_EQ(compLocalCompressor.axes[3].value, 0);
  netFree(false);
  EXPECT_EQ(netInterfaceIsUp, 0);
}

TEST_F(NetTable, InitWithoutExactlyOneInterfaceLeavesTheAddressZero) {
  hostNetIfSetInterfaces(nullptr, nullptr, 0);
  netInit();
  // Filled with ones so that the zeros must have been written by netGetMyIP.
  unsigned char ip[4] = {1, 1, 1, 1};
  netGetMyIP(ip);
  for (unsigned char b : ip) EXPECT_EQ(b, 0);
  netFree(false);
}

TEST_F(NetTable, AModemDriverOnTheIoProcessorMarksAModemLink) {
  toolwriters::DiscFolderWriter disc;
  toolwriters::Bytes image = {'H', 'I', 'R', 'X', 0x00, 0x10, 0x00, 0x00, 22};
  for (char c : std::string("inet_speed_uart_driver")) image.push_back(static_cast<uint8_t>(c));
  disc.addFile("QV/0MOD/UART.IRX", image);
  MountedDisc mounted(disc);
  ASSERT_GE(hostIopLoadModule("cdrom0:\\QV\\0MOD\\UART.IRX;1", 0, nullptr), 0);
  netInit();
  EXPECT_TRUE(netIsModem());
  netFree(false);
}

TEST_F(NetTable, StartAlignsTheFrameMarkersAndHandsRoutesToTheRealSteps) {
  // The two markers start apart to show which one wins: the local frame number moves to the true
  // one, 17, not the other way round.
  trueNetFrameNm = 17;
  localNetFrameNm = 3;
  syncRandState = 1234;
  noAdvanceTime = 8;
  worldPlotRouteSetEnable(1);
  netStart();
  EXPECT_EQ(localNetFrameNm, 17);
  EXPECT_EQ(sentStatePacketFrameNm, 17);
  EXPECT_EQ(syncRandState, 0u);
  EXPECT_EQ(noAdvanceTime, 0);
  EXPECT_EQ(routeEnable, 0);
  // netStart switched routes off and the fixture does not restore them, so they are enabled again
  // here.
  worldPlotRouteSetEnable(1);
}

TEST_F(NetTable, BlankingKeepsTheLongerCountAndTheLatestMask) {
  netBlankController(2, 20);
  // The shorter request does not cut the running one: 20 steps stay. The later 30 extends it, and
  // its mask 0x40 replaces -1, which has every bit set.
  netBlankController(2, 5);
  EXPECT_EQ(padBlank[2].steps, 20);
  EXPECT_EQ(padBlank[2].buttonMask, -1);
  EXPECT_EQ(padBlank[2].blankSticks, 1);
  netBlankControllerButtons(2, 30, 0x40);
  EXPECT_EQ(padBlank[2].steps, 30);
  EXPECT_EQ(padBlank[2].buttonMask, 0x40);
  EXPECT_EQ(padBlank[2].blankSticks, 0);
  netBlankController(9, 5);  // no such player: nothing
  EXPECT_EQ(padBlank[3].steps, 0);
}

TEST_F(NetTable, ButtonConfigsComeFromTheConfigurationRecordByPlayer) {
  // Each word holds 1000 plus its index, so a value names the word it came from. Buttons start at
  // word 13 with nine words per player: player 3's weapon toggle, at offset 8, is word 13 + 27 + 8
  // = 48, value 1048.
  for (int w = 0; w < kMcGameConfigWords; ++w) MC_GameConfig[w] = 1000 + w;
  netRestoreButtonConfigs();
  EXPECT_EQ(attackButton[0], 1013);
  EXPECT_EQ(weaponToggleButton[0], 1021);
  EXPECT_EQ(attackButton[1], 1022);
  EXPECT_EQ(healthPotionButton[2], 1013 + 18 + 5);
  EXPECT_EQ(weaponToggleButton[3], 1013 + 27 + 8);
}

TEST_F(NetTable, ActivationLooksAtThePlayersOfTheGameOnly) {
  // Memory, lists, block allocator and objects are brought up in this order before the first
  // object is created.
  memInit(hostMainMemBase() + 0x400000, 0x800000);
  listInit();
  blockAllocInit();
  objectInit();
  Player* near = new Player(Point3{10, 0, 0}, 0, 1, 0);
  Player* far = new Player(Point3{100, 0, 0}, 0, 0, 0);
  playerSetObject(0, far);
  playerSetObject(1, near);
  nmPlayers = 2;
  struct Case {
    float r;
    bool active;
  } cases[] = {{0.0f, false}, {10.0f, false}, {10.5f, true}, {200.0f, true}};
  // The near player stands exactly 10 away. A radius of 10 does not activate and 10.5 does, so the
  // distance must be strictly less than the radius.
  for (const Case& c : cases) EXPECT_EQ(netCheckActivation(Point3{0, 0, 0}, c.r), c.active) << c.r;
  // Only slot 0 counts now, and its player is 100 away, outside the radius of 50. The one at 10
  // would have activated.
  nmPlayers = 1;  // the near player is not in the game
  EXPECT_FALSE(netCheckActivation(Point3{0, 0, 0}, 50.0f));
  objectClear();
  // Each player went from its own slot.
  EXPECT_EQ(playerGetObject(0), nullptr);
  EXPECT_EQ(playerGetObject(1), nullptr);
}

TEST_F(NetTable, TheLocalPlayersObjectIsReplacedByItsPredictionCopy) {
  memInit(hostMainMemBase() + 0x400000, 0x800000);
  listInit();
  blockAllocInit();
  objectInit();
  Creature* real = new Creature({0, 0, 0}, 0, nullptr, 10.0f, nullptr);
  Creature* copy = new Creature({0, 0, 0}, 0, nullptr, 10.0f, nullptr);
  Creature* other = new Creature({0, 0, 0}, 0, nullptr, 10.0f, nullptr);
  Creature* monster = new Creature({0, 0, 0}, 0, nullptr, 10.0f, nullptr);
  real->flags |= kObjPlayer;
  other->flags |= kObjPlayer;
  real->playerNumber = 1;
  other->playerNumber = 0;
  // Player 1 is the local one, which makes `real` the object that a prediction copy may stand in
  // for.
  layOut(2, 1);
  EXPECT_EQ(netGetLocalObject(real), real);  // no copy yet
  localPredictedPlayer = copy;
  EXPECT_EQ(netGetLocalObject(real), copy);
  EXPECT_EQ(netGetLocalObject(other), other);      // remote players are not predicted
  EXPECT_EQ(netGetLocalObject(monster), monster);  // not a player
  netNetworkMode = 0;
  EXPECT_EQ(netGetLocalObject(real), real);  // single play predicts nothing
  // Network mode has to be on again before the level start, or the real object would come back
  // even with the copy still set.
  netNetworkMode = 1;
  netStartLevel();
  EXPECT_EQ(localPredictedPlayer, nullptr);
  EXPECT_EQ(netGetLocalObject(real), real);
  objectClear();
}

}  // namespace
