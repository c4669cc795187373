// Recall and raising: the countdown's end as every console reckons it, the
// hot key's refusals, and a fallen player raised with half its health and a
// short protection.
#include "gamecore/player/recall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/playerframe.h"
#include "tests/gamecore/player/inventory_fixture.h"

namespace {

// Each message is kept as its own copy of the bytes, so a test can count the messages and compare
// them after the sender has returned.
std::vector<std::vector<unsigned char>> hudSent;
void captureHud(unsigned char* m, int length) { hudSent.emplace_back(m, m + length); }

class RecallTest : public invtests::InventoryTest {
 protected:
  // The old handler and handle are saved before slot 13 is taken over, and the slot and
  // hudMsgHandle change together so that HUD messages land in captureHud. The level starts as the
  // lakeside with an empty request, which lets a test tell whether a recall wrote one.
  void SetUp() override {
    InventoryTest::SetUp();
    savedHud = msgHandler[13];
    savedHandle = hudMsgHandle;
    msgHandler[13] = captureHud;
    hudMsgHandle = 13;
    hudSent.clear();
    recallOn = 0;
    recallEnter = playerRecalled = 0;
    cutMode = 0;
    std::memset(&levelName, 0, sizeof levelName);
    std::strcpy(levelName.current, "lakeside");
    levelFlags = 0;
  }
  // The globals outlive a test, so they are put back here even when a test has changed them
  // midway. The raising test, for one, leaves network mode and a countdown set. The base fixture
  // goes last, in reverse of SetUp.
  void TearDown() override {
    msgHandler[13] = savedHud;
    hudMsgHandle = savedHandle;
    recallOn = 0;
    recallEnter = playerRecalled = 0;
    cutMode = 0;
    levelFlags = 0;
    netNetworkMode = 0;
    std::memset(&levelName, 0, sizeof levelName);
    InventoryTest::TearDown();
  }
  netHandler savedHud = nullptr;
  int savedHandle = -1;
};

TEST_F(RecallTest, TheFallenPlayerRecallsToAFreeSpotNearTheFirstLivingOne) {
  hero(0);
  Player* alive = hero(1);
  nmPlayers = 2;
  delete playerGetObject(0);
  player[0].health = 0.0f;
  alive->pos = Point3{100, 200, 0};
  levelFlags = 0x20000 | 0x400;
  recallOn = 1;
  // The search for a free spot draws on the shared random state. The test notes the seed, lets the
  // recall run, rewinds and repeats the search from the living player's position, so the expected
  // spot is computed rather than written down. The state is then put back as the recall left it.
  const uint32_t seed = syncRandState;
  EXPECT_EQ(playerRecallSpell(), -3);
  const uint32_t after = syncRandState;
  syncRandState = seed;
  const Point3 spot = objectFindEmptySpot(Point3{100, 200, 0}, 72, 24, nullptr);
  syncRandState = after;
  // The living player's recall point is its own position; the fallen one gets the searched spot
  // beside it.
  EXPECT_EQ(player[1].recallPosition.x, 100.0f);
  EXPECT_EQ(player[1].recallPosition.y, 200.0f);
  EXPECT_EQ(player[0].recallPosition.x, spot.x);
  EXPECT_EQ(player[0].recallPosition.y, spot.y);
  EXPECT_STREQ(player[0].recallLevel, "lakeside");
  EXPECT_STREQ(levelName.request, "varnholt") << "0x20000 is tested before 0x400";
  EXPECT_EQ(levelName.entry, -3);
  EXPECT_EQ(recallEnter, 1);
}

TEST_F(RecallTest, HubsOfTheLevelFlags) {
  struct Case {
    uint32_t flags;
    const char* hub;
  } cases[] = {{0x20000, "varnholt"}, {0x10000, "gnomehub"}, {0x8000, "beachhub"}, {0x400, "elfhub"},
               {0x200, "airhub"},     {0x10400, "gnomehub"}, {0x1, nullptr}};
  // 0x10400 carries both 0x10000 and 0x400 and gives "gnomehub", so the order of the tests decides
  // when several flags are set.
  for (const Case& c : cases) {
    const char* got = recallHubOfFlags(c.flags);
    if (c.hub) EXPECT_STREQ(got, c.hub) << std::hex << c.flags;
    else EXPECT_EQ(got, nullptr);
  }
  // A level without a hub flag keeps its request but still asks by recall.
  hero(0);
  std::strcpy(levelName.request, "");
  recallOn = 1;
  // A count of 1 makes this call the last step of the countdown. With levelFlags at 0 no hub is
  // found, and only the entry code -3 marks the recall.
  EXPECT_EQ(playerRecallSpell(), -3);
  EXPECT_STREQ(levelName.request, "");
  EXPECT_EQ(levelName.entry, -3);
}

TEST_F(RecallTest, FromAHubBackToTheStoredPointWithABoundedName) {
  hero(0);
  std::strcpy(levelName.current, "varnholt");
  // A stored name that fills its field leaves no terminator.
  std::memset(player[0].recallLevel, 'x', sizeof player[0].recallLevel);
  player[0].recallPosition = Point3{5, 6, 7};
  recallOn = 1;
  EXPECT_EQ(playerRecallSpell(), -3);
  EXPECT_EQ(playerRecalled, 1);
  EXPECT_EQ(recallPos[0].x, 5.0f);
  // The expected name is as long as the whole field, so the copy has to stop at the field's width
  // and add the terminator itself. An unbounded copy would read on into whatever follows the
  // field.
  EXPECT_EQ(std::string(levelName.request), std::string(sizeof player[0].recallLevel, 'x'));
}

TEST_F(RecallTest, TheGlowRunsFiftyFramesAndADroppedRecallSpendsItsCountdown) {
  hero(0);
  recallOn = 50;
  EXPECT_EQ(playerRecallSpell(), 0);
  EXPECT_EQ(haloColor[0][2], 255);
  EXPECT_EQ(castLightColor[0][3], -96);
  EXPECT_FLOAT_EQ(lightInc[0], 0.05f);
  // One call above and 48 here bring the countdown from 50 to 1, so the call under cutMode is the
  // fiftieth and would otherwise have made the request.
  for (int i = 0; i < 48; ++i) EXPECT_EQ(playerRecallSpell(), 0);
  cutMode = 1;  // the countdown ends during a cut scene
  EXPECT_EQ(playerRecallSpell(), 0);
  EXPECT_EQ(recallOn, 0);
  EXPECT_EQ(lightInc[0], 0.0f);
  EXPECT_EQ(levelName.request[0], 0);
  cutMode = 0;
  player[0].health = 0.0f;  // everyone dead
  recallOn = 1;
  EXPECT_EQ(playerRecallSpell(), 0);
  EXPECT_EQ(recallOn, 0);
  EXPECT_EQ(levelName.request[0], 0);
}

TEST_F(RecallTest, TheHotKeyAsksOnlyWhenTheRecallCouldStart) {
  Player* body = hero(0);
  enumerateAlivePlayers();
  actionButton[0] = PAD_SQUARE;
  // The pad is cleared after each press so that no button carries over into the next check.
  auto press = [&] {
    pads[0].held = PAD_SQUARE;
    pads[0].pressed = 0x100;
    playerCheckRecallHotKey();
    pads[0] = pad{};
  };
  press();
  ASSERT_EQ(hudSent.size(), 1u);
  EXPECT_EQ(hudSent[0], (std::vector<unsigned char>{3, 0}));
  // Each obstacle is removed before the next is set, so one refusal at a time is tested. The count
  // staying at 1 after all three shows that none of them sent a message.
  recallOn = 20;  // during the countdown
  press();
  recallOn = 0;
  GameObject boat({0, 0, 0}, nullptr, nullptr);
  body->vehicle = &boat;  // riding
  press();
  body->vehicle = nullptr;
  body->noControlCountdown = 10;
  press();
  EXPECT_EQ(hudSent.size(), 1u);
}

// ---- raising -----------------------------------------------------------------------------

TEST_F(RecallTest, ARaisedPlayerHasHalfItsHealthAndIgnoresBlowsAWhile) {
  hero(0);
  // Starting below zero shows that the health is set and not added to: with a maximum of 100 it
  // would become 50, not 38.
  player[0].health = -12.0f;
  playerRaisePlayer(0, Point3{300, 300, 0});
  Player* raised = playerGetObject(0);
  ASSERT_NE(raised, nullptr);
  ASSERT_GT(player[0].maxHealth, 0.0f);
  EXPECT_EQ(player[0].health, player[0].maxHealth * 0.5f);
  EXPECT_EQ(raised->noControlCountdown, 50);
  EXPECT_TRUE(raised->flags & kObjNoGridDraw);
  raised->msg_hurt(20.0f, nullptr, 0);
  EXPECT_EQ(raised->damageTaken, 0.0f);
  // Clearing the countdown by hand stands in for the 50 frames passing; the same blow then lands
  // in full.
  raised->noControlCountdown = 0;
  raised->msg_hurt(20.0f, nullptr, 0);
  EXPECT_EQ(raised->damageTaken, 20.0f) << "once the protection is over, blows count";
  // In network play the protection is longer; during a recall one step.
  netNetworkMode = 1;
  raised->resurectEffect();
  EXPECT_EQ(raised->noControlCountdown, 75);
  // Network mode is still on here, so the single step also shows that a running recall goes before
  // the longer network protection.
  recallOn = 30;
  raised->resurectEffect();
  EXPECT_EQ(raised->noControlCountdown, 1);
}

TEST_F(RecallTest, WithoutABlockTheFallenBodyStays) {
  Player* body = hero(0);
  player[0].health = 0.0f;
  // Blocks the size of a Player are taken until the allocator returns null, leaving none for a new
  // body. The raise must find this out before it removes the old body or restores health.
  std::vector<void*> taken;
  while (void* b = blockAlloc(static_cast<int>(sizeof(Player)))) taken.push_back(b);
  playerRaisePlayer(0, Point3{0, 0, 0});
  EXPECT_EQ(playerGetObject(0), body);
  EXPECT_EQ(player[0].health, 0.0f);
  // The blocks go back before TearDown, or later allocations would fail as well.
  for (void* b : taken) blockFree(b);
}

}  // namespace
