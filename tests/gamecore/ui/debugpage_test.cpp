// The debug page's actions over a level's objects: "Clean Up" walking the
// object grid (gold picked up, everything hurt, run or poked, the expendable
// objects destroyed through the delete list), the coordinate overlay that the
// second controller's R2 hides, and the busy message's release of a player.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/player/player.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/test_font.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/lump_writer.h"

namespace {

// A probe that also records its pokes.
class Poked : public Probe {
 public:
  explicit Poked(int id, uint32_t extra, const char* name = nullptr) : Probe(id) {
    flags |= extra;
    if (name) className = name;
  }
  void msg_poke(int player) override {
    probeLog().push_back("poke " + std::to_string(id) + " by " + std::to_string(player));
  }
};

class DebugPage : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    animInit();
    nmPlayers = 1;
    worldDifficulty = 2.5f;
    for (playerStruct& p : player) p = playerStruct{};
    toolwriters::LumpWriter fx;
    for (const char* name : {"goldpile_fall.anm", "inv_equip_coin.anm"})
      fx.add(name, toolwriters::AnimWriter(1, 30).build());
    addLump("fx.lmp", fx);
    objectResolveResourceMap(Gold::resources);
    hudFinishGold();
    hero = playerBody(0, {0, 0, 0});
    playerSetObject(0, hero);
  }
  void TearDown() override {
    hudFinishGold();
    for (playerStruct& p : player) p = playerStruct{};
    ObjectsTest::TearDown();
  }
  static int count(const std::string& entry) {
    int n = 0;
    for (const std::string& e : probeLog()) n += e == entry;
    return n;
  }
  Player* hero = nullptr;
};

TEST_F(DebugPage, CleanUpPicksUpGoldHurtsRunsPokesAndDestroysTheExpendables) {
  Gold* pile = new Gold({40, 0, 0}, tags({"gold=2"}).list());
  const int amount = pile->amount, goldBefore = player[0].gold;
  ASSERT_GT(amount, 0);
  Poked* plain = new Poked(1, 0);
  new Poked(2, 0x20);                          // runs after the blow
  new Poked(3, 0, "Container");                // containers run too
  new Poked(4, 0x100000);                      // pokeable
  new Poked(5, 0x100000, "Savepoint");         // never poked
  new Poked(6, 0x1000);                        // expendable: destroyed
  new Poked(7, 0x101000);                      // disposable but pokeable: stays
  Poked* playerLike = new Poked(8, 0x20 | kObjPlayer);  // a player: neither hurt nor run
  cleanUp();

  EXPECT_EQ(pile->amount, 0) << "the pile was picked up by the first player";
  hudFinishGold();
  EXPECT_EQ(player[0].gold, goldBefore + amount);
  EXPECT_FLOAT_EQ(plain->hurtDamage, 300.0f);
  EXPECT_EQ(plain->hurtBy, hero);
  EXPECT_EQ(plain->hurtKinds, 64);
  EXPECT_EQ(count("run 2"), 1);
  EXPECT_EQ(count("run 3"), 1);
  EXPECT_EQ(count("run 1"), 0);
  EXPECT_EQ(count("poke 4 by 0"), 1);
  EXPECT_EQ(count("poke 7 by 0"), 1);
  EXPECT_EQ(count("poke 5 by 0"), 0) << "a save point is left alone";
  EXPECT_EQ(playerLike->hurtCount, 0);
  EXPECT_EQ(count("run 8"), 0);
  // Destruction waits for the delete list, as for any object.
  EXPECT_EQ(count("gone 6"), 0);
  objectProcessDeleteList();
  EXPECT_EQ(count("gone 6"), 1);
  EXPECT_EQ(count("gone 7"), 0);
  for (int id : {1, 2, 3, 4, 5, 8}) EXPECT_EQ(count("gone " + std::to_string(id)), 0) << id;
}

TEST_F(DebugPage, CleanUpOfACrowdedLevelStaysWithinTheLinkPool) {
  // The expendables are queued once each, not once per object the walk visits:
  // 60 of them among 140 objects would otherwise need some 16,000 links.
  for (int i = 0; i < 60; ++i) new Poked(100 + i, 0x1000);
  for (int i = 0; i < 80; ++i) new Poked(200 + i, 0x100000);
  const int freeBefore = listNmFree();
  cleanUp();
  EXPECT_LE(freeBefore - listNmFree(), 2 * 60);
  objectProcessDeleteList();
  for (int i = 0; i < 60; ++i) EXPECT_EQ(count("gone " + std::to_string(100 + i)), 1);
  EXPECT_GE(listNmFree(), freeBefore) << "every link came back";
}

TEST_F(DebugPage, TheCoordinateOverlayHidesWhileTheSecondControllerHoldsR2) {
  Font* saved = smallFont;
  smallFont = loadTestFont();
  ASSERT_NE(smallFont, nullptr);
  static uint8_t drawList[8 * GLISTSIZE];
  const int savedValid = validLocalPlayer;
  validLocalPlayer = 0;
  auto drawn = [&](uint32_t secondHeld) {
    std::memset(pads, 0, sizeof pads);
    pads[1].held = secondHeld;
    gstart = glistp = drawList;
    showCoords();
    const long bytes = glistp - gstart;
    gstart = glistp = nullptr;
    return bytes;
  };
  EXPECT_GT(drawn(0), 0) << "the overlay is drawn";
  EXPECT_EQ(drawn(0x2), 0) << "R2 on the second controller hides it";
  EXPECT_GT(drawn(0x1), 0) << "another button does not";
  std::memset(pads, 0, sizeof pads);
  validLocalPlayer = savedValid;
  smallFont = saved;
}

TEST_F(DebugPage, BusyZeroReleasesThePlayerAndBlanksItsFaceButtonsFiftyFrames) {
  nmPlayers = 2;
  Player* other = playerBody(1, {100, 0, 0});
  playerSetObject(1, other);
  padBlank[1] = netPadBlank{};
  unsigned char busy[3] = {2, 1, 2};
  hudMsgCallback(busy, 3);
  EXPECT_NE(other->flags & kPlayerBusy, 0u);
  EXPECT_NE(other->flags & 0x800000u, 0u);
  EXPECT_EQ(padBlank[1].steps, 0) << "taking the menu blanks nothing";
  unsigned char free[3] = {2, 1, 0};
  hudMsgCallback(free, 3);
  EXPECT_EQ(other->flags & 0x800000u, 0u);
  EXPECT_EQ(player[1].busyCountdown, 10);
  EXPECT_EQ(padBlank[1].steps, 50);
  EXPECT_EQ(padBlank[1].buttonMask, 0xF0) << "the four face buttons";
  EXPECT_EQ(padBlank[1].blankSticks, 0) << "the sticks stay live";
  EXPECT_EQ(padBlank[0].steps, 0) << "the other controller is untouched";
  padBlank[1] = netPadBlank{};
  playerSetObject(1, nullptr);
  nmPlayers = 1;
}

}  // namespace
