// The merchant of the town, booted headless from the sample disc and driven
// by a controller script: arriving fills the stock of the town's kind, the
// warrior steps up to the stall beside the start and the shop opens and
// pauses the game, "Buy" shows the weapons and the information box, a
// purchase and a sale move the gold, and back twice closes the shop. A recall
// started in the town glows for fifty frames and takes the warrior to its
// recall point in the lakeside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/itemgrid.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/recall.h"
#include "gamecore/player/shop.h"
#include "gamecore/ui/hud.h"
#include "platform/gs.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

struct ShopSeen {
  std::string magic0;
  int weapons = 0;
  int openedAt = -1;
  int pausedOpen = 0;
  int stateAtBuy = -1;
  std::string pointed;
  int cheapestPrice = 0, goldBefore = 0, goldAfterBuy = 0, boughtKept = 0;
  int axeSale = 0, goldAfterSale = 0, axesAfter = -1;
  int closedAt = -1, controlPausedAtClose = 0;
  HostImage buyPicture, worldPicture;
  int recallStartedAt = -1, glowFrames = 0, haloBlue = 0;
  std::string arrived;
  int8_t requestCode = 0;
  Point3 arrivedAt{};
};
ShopSeen& shopSeen() {
  static ShopSeen s;
  return s;
}

constexpr Point3 kRecallPoint = {40.0f, 30.0f, 0.0f};

int count(const char* key) {
  const item::list& l = player[0].inventory[0];
  int n = 0;
  for (int i = 0; i < l.count; ++i)
    if (const item::itemTableEntry* r = l.entries[i].entry(); r && std::strstr(r->name, key)) ++n;
  return n;
}

class ShopBoot : public creaturetests::LevelBoot {};

TEST_F(ShopBoot, TheStallOpensTheShopAPurchaseAndASaleMoveTheGoldAndARecallLeaves) {
  // Walk right of the start into the stall; "Buy"; the pointer up and left
  // onto the first (cheapest) weapon; square buys it; back twice.
  padsAfterArrival =
      "10 0 0 - 255 170\n52 0 0 - 128 128\n"
      "80 0 0 cross\n83 0 0 -\n"
      "100 0 0 - 0 0\n112 0 0 - 128 128\n"
      "130 0 0 square\n133 0 0 -\n"
      "170 0 0 circle\n173 0 0 -\n"
      "190 0 0 circle\n193 0 0 -\n";
  shopSeen() = ShopSeen{};
  runLevel("varnholt", 420, "varnholt_shop.png", [](int field) {
    ShopSeen& s = shopSeen();
    Player* p = playerGetObject(0);
    if (field == 0) {
      s.magic0 = shopList[2].count ? shopList[2].entries[0].entry()->name : "";
      s.weapons = shopList[0].count;
      s.goldBefore = player[0].gold;
      s.cheapestPrice = item::getValue(&shopList[0].entries[0]);
    }
    if (shopRunning && s.openedAt < 0) s.openedAt = field;
    if (field == 75) s.pausedOpen = shopRunning && gamePause;
    if (field == 125) {
      s.stateAtBuy = shop[0].state;
      int cx = 0, cy = 0;
      gridPointerCell(&shop[0], &cx, &cy);
      if (item::description* c = gridCell(shopGrid, 0, 0, cx, cy); c && c->kind)
        s.pointed = std::to_string(c->listIndex);
      s.buyPicture = hostGsReadDisplay();
    }
    if (field == 150) {
      s.goldAfterBuy = player[0].gold;
      s.boughtKept = player[0].inventory[shopList[0].entries[0].entry()->kind].count;
      // The sale the grid sends for the warrior's tarnished axe.
      const item::list& l = player[0].inventory[0];
      for (int i = 0; i < l.count; ++i) {
        item::description e = l.entries[i];
        if (!std::strstr(e.entry()->name, "axe")) continue;
        s.axeSale = shopSalePrice(&e);
        msgShopSell(0, i, 0, 0, 0, 0, 1);
        break;
      }
      s.goldAfterSale = player[0].gold;
      s.axesAfter = count("axe");
    }
    if (!shopRunning && s.openedAt >= 0 && s.closedAt < 0) {
      s.closedAt = field;
      s.controlPausedAtClose = gameControlPaused;
    }
    // The recall: a point in the lakeside in the record, the HUD's message.
    if (field == 260 && p) {
      std::snprintf(player[0].recallLevel, sizeof player[0].recallLevel, "lakeside");
      player[0].recallPosition = kRecallPoint;
      s.worldPicture = hostGsReadDisplay();
      msgHudRecall(0);
      if (recallOn == kRecallFrames) s.recallStartedAt = field;
    }
    if (s.recallStartedAt >= 0 && recallOn > 0) {
      ++s.glowFrames;
      s.haloBlue = haloColor[0][2];
    }
    if (levelName.entry == kRecallRequest) s.requestCode = levelName.entry;
    if (std::strcmp(levelName.current, "lakeside") == 0 && p && s.arrived.empty()) {
      s.arrived = levelName.current;
      s.arrivedAt = p->pos;
    }
  });
  const ShopSeen& s = shopSeen();
  // Arriving filled the stock of kind 1.
  EXPECT_EQ(s.magic0, "leshealingpotion");
  EXPECT_EQ(s.weapons, 26);
  // The stall opened the shop, which paused the game.
  EXPECT_GT(s.openedAt, 40);
  EXPECT_EQ(s.pausedOpen, 1);
  // "Buy": the weapons grid, the pointer on the first weapon.
  EXPECT_EQ(s.stateAtBuy, 0);
  EXPECT_EQ(s.pointed, "0");
  // The purchase took its price; the sale paid the axe's.
  EXPECT_EQ(s.goldBefore, 500);
  EXPECT_EQ(s.goldAfterBuy, 500 - s.cheapestPrice);
  EXPECT_GE(s.boughtKept, 1);
  EXPECT_GT(s.axeSale, 0);
  EXPECT_EQ(s.goldAfterSale, s.goldAfterBuy + s.axeSale);
  EXPECT_EQ(s.axesAfter, 0);
  // Back twice closed it; the controls rest 50 frames.
  EXPECT_GT(s.closedAt, 190);
  EXPECT_EQ(s.controlPausedAtClose, 50);
  // The recall: fifty frames of blue glow, then the lakeside at the point.
  EXPECT_GE(s.recallStartedAt, 0);
  EXPECT_EQ(s.glowFrames, 50);
  EXPECT_EQ(s.haloBlue, 255);
  EXPECT_EQ(s.requestCode, -3);
  EXPECT_EQ(s.arrived, "lakeside");
  EXPECT_NEAR(s.arrivedAt.x, kRecallPoint.x, 1.0f);
  EXPECT_NEAR(s.arrivedAt.y, kRecallPoint.y, 1.0f);
  // The pictures: the merchant's green coat in the right half and the dark
  // information box over the grid, where the town shows once it is closed.
  ASSERT_EQ(s.buyPicture.width, 512);
  ASSERT_EQ(s.worldPicture.width, 512);
  hostWritePng(::testing::TempDir() + "varnholt_shop_buy.png", s.buyPicture);
  auto rgb = [](uint32_t px) { return std::vector<int>{int(px & 0xFF), int((px >> 8) & 0xFF), int((px >> 16) & 0xFF)}; };
  const std::vector<int> coat = rgb(s.buyPicture.at(380, 210));
  EXPECT_GT(coat[1], coat[0] + 40) << "green over red";
  EXPECT_GT(coat[1], coat[2]) << "green over blue";
  for (auto [x, y] : {std::pair{130, 300}, std::pair{200, 290}}) {
    const std::vector<int> box = rgb(s.buyPicture.at(x, y));
    EXPECT_LT(box[0] + box[1] + box[2], 90) << x << "," << y;
    EXPECT_NE(s.worldPicture.at(x, y), s.buyPicture.at(x, y));
  }
}

}  // namespace
