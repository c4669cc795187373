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
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/props/lightprops.h"
#include "gamecore/world/world.h"
#include "tests/support/test_font.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/hud.h"
#include "gamecore/player/recall.h"
#include "gamecore/player/playerobj.h"
#include "tests/gamecore/player/inventory_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"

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

TEST_F(InventoryScreen, TheHudsSelectButtonOpensTheScreenOrItsLevelUpPageWhenThePlayerMayAct) {
  Player* body = hero();
  struct Case {
    const char* what;
    void (*setUp)(Player*);
    bool opens;
  } cases[] = {
      {"select", [](Player*) {}, true},
      {"select with square held", [](Player*) { pads[0].held = PAD_SQUARE; }, false},
      {"a screen already open", [](Player*) { interfaceOn = 1; }, false},
      {"the consoles waiting", [](Player*) { hudNetWaiting = 1; }, false},
      {"a busy player", [](Player* b) { b->flags |= kPlayerBusy; }, false},
      {"status bit 8", [](Player* b) { b->flags |= 0x8; }, false},
      {"no health", [](Player*) { player[0].health = 0.0f; }, false},
      {"a recall running", [](Player*) { recallOn = 10; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float health = player[0].health;
    const uint32_t flags = body->flags;
    interfaceOn = 0;
    c.setUp(body);
    const bool wasOpen = interfaceOn;
    pads[0].pressed = PAD_SELECT;
    HUDRunFrame();
    EXPECT_EQ(interfaceOn != 0 && !wasOpen, c.opens);
    if (interfaceOn && !wasOpen) invShutDown(0);
    pads[0] = pad{};
    hudNetWaiting = 0;
    recallOn = 0;
    player[0].health = health;
    body->flags = flags;
  }
  // A level earned and not yet taken up: the abilities page, and the glow
  // starts over.
  interfaceOn = 0;
  player[0].earnedLevel = 3;
  player[0].level = 1;
  levelUpFade[0] = 77;
  pads[0].pressed = PAD_SELECT;
  HUDRunFrame();
  EXPECT_EQ(interfaceOn, 1);
  EXPECT_EQ(inventory[0].tab, 5);
  EXPECT_EQ(levelUpFade[0], 0);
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

// "inventry.lmp" loads at the start of the texture cache buffer, under the
// grids 3 MB in: a larger lump stops the game instead of running into them.
TEST_F(InventoryScreen, AnInterfaceLumpOver3MBStopsTheGame) {
  hero();
  toolwriters::DiscFolderWriter layer;
  layer.addFile("QV/DATA/INVENTRY.LMP", toolwriters::Bytes(kInventoryLumpMaxBytes + 1, 0));
  MountedDisc disc(layer);
  cdInit();
  const std::string line = CAPTURE_FATAL(inventoryLoad());
  EXPECT_EQ(line, "inventoryLoad: inventry.lmp of 3145729 bytes does not fit below the item grids (3145728 bytes)\n");
  EXPECT_EQ(inventoryLoadState, 0);
  EXPECT_EQ(invGrid, grids.get()) << "nothing of the screen was set up";
  cdClear();
}

// A run that ends with the screen open leaves the interface lump, its
// pictures, the grids and the dolls in the heap that goes with the run: the
// next start in the same process loads them afresh instead of drawing and
// filling through the old heap's addresses.
TEST_F(InventoryScreen, AnEndedRunForgetsTheInterfaceLumpItsPicturesTheGridsAndTheDolls) {
  ASSERT_EQ(memAllocPtr, nullptr) << "no run's heap to give back here";
  alignas(16) static uint8_t oldHeap[256];
  auto* stale = reinterpret_cast<_texture*>(oldHeap);
  inventoryLoadState = 2;
  inventoryLump = oldHeap;
  moneyTex[2] = scaleTex[6] = invHeader = rcursor = lcursor = marble = bevel = stale;
  shopGrid = invGrid;
  inventoryPaperDoll[1] = reinterpret_cast<AnimationState*>(oldHeap);
  coreEngineForget();
  EXPECT_EQ(inventoryLoadState, 0);
  EXPECT_EQ(inventoryLump, nullptr);
  for (_texture* t : {moneyTex[2], scaleTex[6], invHeader, rcursor, lcursor, marble, bevel}) EXPECT_EQ(t, nullptr);
  EXPECT_EQ(invGrid, nullptr);
  EXPECT_EQ(shopGrid, nullptr);
  EXPECT_EQ(inventoryPaperDoll[1], nullptr);
}

// The doll has an animation state of its own while the screen is open, is
// turned by the second stick, and draws in a view of its own that gives the
// world's back.
TEST_F(InventoryScreen, TheDollHasItsOwnStateAndView) {
  hero();
  Point3 eye = {10.0f, 20.0f, 30.0f};
  Matrix34 turn;
  matIdent(&turn);
  worldSetViewMatricies(&eye, &turn);
  const Matrix34 world = worldCameraMatrix;
  inventoryStart(0, 0);
  EXPECT_EQ(inventoryPaperDoll[0], inventoryDollState(0));
  EXPECT_EQ(player[0].previewYaw, 0);
  pads[0].rightX = 0.5f;
  inventoryDrawDollInView(0, 1, &inventory[0]);
  pads[0].rightX = 0.0f;
  EXPECT_EQ(player[0].previewYaw, 304);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(worldCameraMatrix.m[r][c], world.m[r][c]) << r << c;
  // The dolls stand either side of the middle of their view.
  EXPECT_GT(inventoryDollPlace(1).x, 0.0f);
  EXPECT_LT(inventoryDollPlace(2).x, 0.0f);
  invShutDown(0);
  EXPECT_EQ(inventoryPaperDoll[0], nullptr);
}

TEST_F(InventoryScreen, ATorchBurnsBesideADoll) {
  P_Init();
  const int before = P_LiveParticles(&torchParticle);
  drawInventoryTorch(0);
  drawInventoryTorch(1);
  EXPECT_EQ(P_LiveParticles(&torchParticle) - before, 4);
  drawInventoryTorch(2);
  drawInventoryTorch(-1);
  EXPECT_EQ(P_LiveParticles(&torchParticle) - before, 4) << "no half, no torch";
}

TEST_F(InventoryScreen, MenusStepRoundAndShowTheAcceptAndBackBar) {
  struct Case {
    int count, from;
    uint32_t press;
    int to, moved;
  } cases[] = {{3, 0, PAD_DOWN, 1, 1}, {3, 0, PAD_UP, 2, 1},       {3, 2, PAD_DOWN, 0, 1},
               {1, 0, PAD_DOWN, 0, 0}, {3, 1, 0, 1, 0},             {3, 7, 0, 0, 0}};
  for (const Case& c : cases) {
    int choice = c.from;
    pads[0].repeat = c.press;
    EXPECT_EQ(menuSwitch(&choice, c.count, 0), c.moved) << c.from << " of " << c.count;
    EXPECT_EQ(choice, c.to) << c.from << " of " << c.count;
  }
  pads[0].repeat = 0;
  padAcceptButtonFontChar = 'X';
  padBackButtonFontChar = 'O';
  unsigned short text[32];
  acceptBackText(text, 32);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"XAccept OBack");
}

// The item menu drops what the grid would: 20 of a stack of arrows, one sword.
TEST_F(InventoryScreen, TheItemMenuDropsThroughTheGrid) {
  hero();
  give(0, "arrows", 35);
  give(0, "shortsword");
  inventoryStart(0, 0);
  loaded();
  shopUnpackToGrid(0, 0, 0);
  EXPECT_EQ(equipMenuCount(&player[0].inventory[0].entries[0]), 20);
  EXPECT_EQ(equipMenuCount(&player[0].inventory[0].entries[1]), 1);
  EXPECT_EQ(equipMenuCount(nullptr), 0);
  inventory[0].pointedCell = cell(0, 0, 0);
  ASSERT_NE(inventory[0].pointedCell->kind, 0u);
  EXPECT_EQ(equipMenu(0, 0), 0) << "open until a press";
  pads[0].pressed = PAD_CIRCLE;
  EXPECT_EQ(equipMenu(0, 0), -1) << "back leaves it";
  EXPECT_EQ(player[0].inventory[0].entries[0].quantity, 35);
  pads[0].pressed = PAD_CROSS;
  EXPECT_EQ(equipMenu(0, 0), 1);
  pads[0].pressed = 0;
  EXPECT_EQ(player[0].inventory[0].entries[0].quantity, 15);
  inventory[0].pointedCell = nullptr;
  EXPECT_EQ(equipMenu(0, 0), -1) << "nothing under the pointer";
}

TEST_F(InventoryScreen, TheStatisticsScreenRunsUntilBack) {
  hero();
  statsInit(0, 1);
  EXPECT_TRUE(engineTaskActive("stats"));
  EXPECT_EQ(statsOpenFor(), 0);
  EXPECT_EQ(statsScreen[1].player, 0);
  EXPECT_EQ(inventoryPaperDoll[0], inventoryDollState(0));
  loaded();
  statsFrame();  // the doll and the sheet (no room to draw here)
  EXPECT_TRUE(engineTaskActive("stats"));
  pads[0].pressed = PAD_CIRCLE;
  statsFrame();
  pads[0].pressed = 0;
  EXPECT_FALSE(engineTaskActive("stats"));
  EXPECT_EQ(statsOpenFor(), -1);
  EXPECT_EQ(inventoryLoadState, 0);
  EXPECT_EQ(inventoryPaperDoll[0], nullptr);
  statsInit(4, 0);
  EXPECT_FALSE(engineTaskActive("stats")) << "no such player";
}

// The skill and quest boxes grow with their wrapped text; without a record or a
// font there is nothing to show.
TEST_F(InventoryScreen, TheSkillAndQuestBoxesFitTheirText) {
  Font* const saved = mediumFont;
  mediumFont = loadTestFont();
  ASSERT_NE(mediumFont, nullptr);
  std::vector<toolwriters::TextRecord> records = {
      {"Short", u"Short"}, {"ShortDesc", u"One line."}, {"Long", u"Long"}, {"NextLevel", u"NextLevel"},
      {"LongDesc", u"A description long enough to need several lines in the box, for it goes on and on "
                   u"about what the skill does in every fight and beyond it."}};
  toolwriters::Bytes table = toolwriters::buildTextTable(records);
  textAddText(table.data());
  skillStruct shortOne{}, longOne{};
  std::strcpy(shortOne.name, "Short");
  std::strcpy(longOne.name, "Long");
  const int small = displaySkillInfo(&shortOne, 0), tall = displaySkillInfo(&longOne, 1);
  EXPECT_GT(small, 0);
  EXPECT_GT(tall, small + 40) << "at least two more lines";
  EXPECT_EQ(displaySkillInfo(nullptr, 0), 0);
  EXPECT_EQ(displaySkillInfo(&shortOne, 2), 0);
  mediumFont = nullptr;
  EXPECT_EQ(displaySkillInfo(&shortOne, 0), 0);
  mediumFont = saved;
  // The next rank's line: Endurance's 15 pounds a rank.
  skillStruct endurance{};
  std::strcpy(endurance.name, "Endurance");
  endurance.featBit = 0x40;
  unsigned short line[128];
  nextLevelText(line, 128, &endurance, 1, 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(line)), u"NextLevel +30 Pounds");
  // A quest's box: its title and wrapped text, the longer the taller; a key
  // filling its field without an end is read no further.
  Font* const savedSmall = smallFont;
  smallFont = loadTestFont();
  questStruct quest{}, longQuest{}, full{};
  std::strcpy(quest.key, "Short");
  std::strcpy(quest.description, "ShortDesc");
  std::strcpy(longQuest.key, "Short");
  std::strcpy(longQuest.description, "LongDesc");
  std::memset(full.key, 'k', sizeof full.key);
  const int one = displayQuestInfo(&quest, 0);
  EXPECT_GT(one, 0);
  EXPECT_GT(displayQuestInfo(&longQuest, 1), one + 40);
  EXPECT_GT(displayQuestInfo(&full, 0), 0);
  const questStruct none{};
  EXPECT_EQ(displayQuestInfo(&none, 0), 0) << "no key";
  EXPECT_EQ(displayQuestInfo(nullptr, 0), 0);
  smallFont = savedSmall;
  textRemoveText(table.data());
}

}  // namespace
