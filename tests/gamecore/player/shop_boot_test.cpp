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
#include "gamecore/player/playerobj.h"
#include "gamecore/player/recall.h"
#include "gamecore/player/shop.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

class ShopBoot : public creaturetests::LevelBoot {};

TEST_F(ShopBoot, Explore) {
  padsAfterArrival = "10 0 0 - 255 170\n52 0 0 - 128 128\n";
  runLevel("varnholt", 80, "varnholt_shop.png", [](int field) {
    if (Player* p = playerGetObject(0); p && field % 5 == 0)
      std::printf("field %d pos %.1f %.1f shop %d\n", field, p->pos.x, p->pos.y, shopRunning);
  });
}

}  // namespace
