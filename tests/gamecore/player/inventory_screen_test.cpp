// The inventory screen's life: opening, the halves taken and left, the
// level-up opening on the abilities tab, the back button's order, and the
// closing that gives the game back.
#include "gamecore/player/invscreen.h"

#include <gtest/gtest.h>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/task.h"
#include "gamecore/objects/game.h"
#include "gamecore/player/statsview.h"
#include "gamecore/ui/dialog.h"
#include "tests/gamecore/player/inventory_fixture.h"

namespace {

class InventoryScreen : public invtests::InventoryTest {
 protected:
  void SetUp() override {
    InventoryTest::SetUp();
    interfaceOn = 0;
    DLG_ForceMutexRelease();
    inventoryInitScreens();
    gamePause = 0;
    gameNoDraw = 0;
    padAcceptButton = PAD_CROSS;
    padBackButton = PAD_CIRCLE;
    // No room in the draw list: the drawing is checked by the boot test.
    static uint8_t list[8 * GLISTSIZE];
    gstart = list;
    glistp = list + sizeof list - 8;
  }
  void TearDown() override {
    if (interfaceOn) invShutDown(0);
    engineRemoveTask(inventoryFrameRun);
    engineRemoveTask(inventoryFrameDraw);
    DLG_ForceMutexRelease();
    gamePause = 0;
    gameNoDraw = 0;
    gameControlPaused = 0;
    gstart = glistp = nullptr;
    InventoryTest::TearDown();
  }
  // The screen as loaded: the run task works from here on.
  void loaded() {
    inventoryLoadState = 2;
    inventoryDrawDelay = 0;
  }
  void press(int n, uint32_t buttons) {
    pads[n].pressed = buttons;
    inventoryFrameRun();
    pads[n].pressed = 0;
  }
};

TEST_F(InventoryScreen, OpeningDuringADialogueDoesNothing) {
  hero();
  DLG_SetMutex();
  inventoryStart(0, 0);
  EXPECT_EQ(interfaceOn, 0);
  EXPECT_EQ(inventory[0].state, 2);
  EXPECT_FALSE(engineTaskActive("inventoryRun"));
}

TEST_F(InventoryScreen, OpeningPausesAndTheLastHalfLeftGivesTheGameBack) {
  hero();
  inventoryStart(0, 0);
  EXPECT_EQ(interfaceOn, 1);
  EXPECT_EQ(gamePause, 1);
  EXPECT_EQ(gameNoDraw, 1);
  EXPECT_EQ(DLG_CheckMutex(), 1) << "no talk starts over the open screen";
  EXPECT_EQ(inventory[0].state, 0);
  EXPECT_EQ(inventory[0].player, 0);
  EXPECT_EQ(inventory[1].state, 2);
  EXPECT_EQ(inventory[1].owner, 0) << "both records are prepared in single play";
  EXPECT_TRUE(engineTaskActive("inventoryRun"));
  EXPECT_TRUE(engineTaskActive("inventoryDraw"));
  loaded();
  press(0, PAD_CIRCLE);
  EXPECT_EQ(inventory[0].state, 2);
  inventoryFrameRun();  // the next frame finds no half in use
  EXPECT_EQ(interfaceOn, 0);
  EXPECT_EQ(gamePause, 0);
  EXPECT_EQ(gameNoDraw, 0);
  EXPECT_EQ(gameControlPaused, 50) << "controls stay held for 50 frames";
  EXPECT_EQ(DLG_CheckMutex(), 0) << "a talk may start again";
  EXPECT_FALSE(engineTaskActive("inventoryRun"));
}

TEST_F(InventoryScreen, ASecondLocalPlayerTakesTheIdleHalf) {
  nmPlayers = 2;
  hero(0);
  hero(1);
  inventoryStart(0, 0);
  loaded();
  press(1, PAD_CROSS);
  EXPECT_EQ(inventory[1].state, 0);
  EXPECT_EQ(inventory[1].player, 1);
  EXPECT_EQ(inventory[1].x, 320);
  // Accept again while in a half changes nothing.
  const screenStruct before = inventory[0];
  press(1, PAD_CROSS);
  press(0, PAD_CROSS);
  EXPECT_EQ(inventory[0].player, before.player);
  EXPECT_EQ(inventory[1].player, 1);
  // Leaving one half keeps the screen; leaving the other closes it.
  press(1, PAD_CIRCLE);
  EXPECT_EQ(inventory[1].state, 2);
  EXPECT_EQ(interfaceOn, 1);
  press(0, PAD_CIRCLE);
  inventoryFrameRun();
  EXPECT_EQ(interfaceOn, 0);
}

TEST_F(InventoryScreen, AnEarnedLevelOpensTheAbilitiesTab) {
  hero();
  player[0].earnedLevel = 3;
  player[0].level = 1;
  player[0].abilitiesAssigned = 1;
  inventoryStart(0, 1);
  EXPECT_EQ(player[0].level, 3) << "message 9";
  EXPECT_EQ(inventory[0].tab, 5);
  EXPECT_EQ(player[0].abilitiesAssigned, 0);
}

TEST_F(InventoryScreen, BackPutsTheGemBackThenClosesTheMenuThenLeaves) {
  hero();
  inventoryStart(0, 0);
  loaded();
  inventory[0].holdingGem = 1;
  inventory[0].page = 1;
  press(0, PAD_CIRCLE);
  EXPECT_EQ(inventory[0].holdingGem, 0);
  EXPECT_EQ(inventory[0].page, 1);
  EXPECT_EQ(interfaceOn, 1);
  press(0, PAD_CIRCLE);
  EXPECT_EQ(inventory[0].page, 0);
  EXPECT_EQ(interfaceOn, 1);
  press(0, PAD_CIRCLE);
  inventoryFrameRun();
  EXPECT_EQ(interfaceOn, 0);
}

}  // namespace

namespace {

TEST_F(InventoryScreen, InNetworkPlayOnlyHalfZeroAndNoPause) {
  hero();
  netNetworkMode = 1;
  nmPartners = nmPlayers = 2;
  partners[0].local = 1;
  inventoryStart(0, 0);
  EXPECT_EQ(interfaceOn, 1);
  EXPECT_EQ(gamePause, 0);
  EXPECT_EQ(inventory[0].state, 0);
  EXPECT_EQ(inventory[1].owner, -1) << "the right half is not prepared";
  invShutDown(0);
  netNetworkMode = 0;
  nmPartners = 0;
  partners[0] = netPartner{};
  nmPlayers = 1;
}

}  // namespace
