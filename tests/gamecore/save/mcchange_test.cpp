// Changing who plays: the boxes' moves and confirmations, the import check,
// and the level change that rebuilds the players, their places and
// controllers and shares the first player's progress.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/save/acts.h"
#include "gamecore/save/mcchange.h"
#include "gamecore/save/mcmodes.h"
#include "gamecore/save/ramslot.h"
#include "gamecore/ui/playersel.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/host_capture.h"

namespace {

using namespace mcchange;

// SetUp lends this buffer to the drawing code, pointing gstart at its start and glistp eight bytes
// before its end; TearDown clears both pointers.
uint8_t drawList[8 * GLISTSIZE];

// Fills live player slot i with one quest and recall data that show where they came from: the
// level is the name plus "_recall" and the position's x is the slot number. After a change moves
// players between slots, an x of 2 still points to the player made in slot 2.
void makePlayer(int i, const char* name, int type, const char* quest) {
  char n[32];
  std::snprintf(n, sizeof n, "%s", name);
  playerInit(i, type, n, 1, 2, 3, 0, nullptr);
  std::snprintf(player[i].quests[0].key, sizeof player[i].quests[0].key, "%s", quest);
  player[i].questCount = 1;
  std::snprintf(player[i].recallLevel, sizeof player[i].recallLevel, "%s_recall", name);
  player[i].recallPosition = Point3{static_cast<float>(i), 0, 0};
}

// Puts the change-players mode at its box screen with four controllers present and the first box
// selected. Tests either walk the mode with step() or set syncState by hand to enter it partway.
class ChangePlayers : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    gstart = drawList;
    glistp = drawList + sizeof drawList - 8;
    std::memset(pads, 0, sizeof pads);
    // Any nonzero value will do here; a test takes a controller away by setting this to 0.
    for (pad& p : pads) p.connected = 25;
    padInitPadIndexMap();
    pauseStackPos = 0;
    MC_FrontEndImport = 0;
    newMode(kMcChangePlayers, 0);
    // Set after newMode, so the tests start from state 1 whatever newMode leaves there.
    syncState = 1;
    whichPad = 0;
    pcNmPlayers = 4;
    pcLaunch = 1;
    curPlayer = 0;
    // Starts fully faded in; backing out has to bring this down to 0 before the screen goes.
    flareAlpha = 127;
    // Each box gets its own place and facing, so a start position can be traced to its box: box 2
    // stands at x 200 with yaw 2000.
    for (int i = 0; i < 4; ++i) {
      playerChangeOldPos[i] = Point3{100.0f * static_cast<float>(i), 50, 0};
      playerChangeOldYaw[i] = static_cast<int16_t>(1000 * i);
    }
  }
  void TearDown() override {
    // Equipping a made player's bow names a game-state variable: the store
    // starts empty again for the tests after.
    std::memset(gameStateData, 0, sizeof gameStateData);
    newMode(kMcIdle, 0);
    syncState = 0;
    gstart = glistp = nullptr;
    nmPlayers = 1;
    // The players, the mode and the pad map are globals, so whatever a test leaves here would
    // carry over into the next one.
    for (playerStruct& p : player) p = playerStruct{};
    padInitPadIndexMap();
    ObjectsTest::TearDown();
  }
  // Runs one frame of the mode with the given buttons newly pressed on the first controller. The
  // press is cleared afterwards, so the next step() does not see it again.
  static void step(uint32_t pressed = 0) {
    pads[0].pressed = pressed;
    asyncChangePlayers();
    pads[0].pressed = 0;
  }
  // Sets all four boxes at once. Filled boxes get race 0 and empty ones -1, so an import of
  // another type shows as a change in playerRace.
  static void statuses(int a, int b, int c, int d) {
    const int s[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
      playerStatus[i] = s[i];
      playerRace[i] = s[i] == kBoxEmpty ? -1 : 0;
    }
  }
};

TEST_F(ChangePlayers, DroppingTheSecondOfThreeMakesTheThirdPlayerTwoWithTheThirdController) {
  makePlayer(0, "Ayla", 0, "firstQuest");
  makePlayer(1, "Bren", 2, "secondQuest");
  makePlayer(2, "Cato", 4, "thirdQuest");
  nmPlayers = oldPlayerCount = 3;
  statuses(kBoxPlayer, kBoxEmpty, kBoxPlayer, kBoxEmpty);
  // A fourth box made in the creation level joins them.
  statuses(kBoxPlayer, kBoxEmpty, kBoxPlayer, kBoxCreated);
  std::strcpy(playerSelectInfo[3].name, "Dara");
  playerSelectInfo[3].type = 7;
  // State 12 is set directly, skipping the box screen, because it is the state in which the level
  // change rebuilds the players.
  syncState = 12;
  gamePause = 1;
  MC_CheckPlayerImportOrChange();
  EXPECT_EQ(nmPlayers, 3);
  EXPECT_STREQ(player[0].name, "Ayla");
  EXPECT_STREQ(player[1].name, "Cato");
  EXPECT_EQ(player[1].characterType, 4);
  EXPECT_STREQ(player[2].name, "Dara");
  EXPECT_EQ(player[2].characterType, 7);
  // The controller follows the box, not the player number: the kept player sat in box 2 and the
  // new one in box 3.
  EXPECT_EQ(padIndexMap[1], 2) << "player 2 plays on the third controller";
  EXPECT_EQ(padIndexMap[2], 3);
  EXPECT_EQ(playerStartPos[1].x, playerChangeOldPos[2].x) << "a kept player starts where it stood";
  // Box 3 has its own old yaw of 3000, but a created player is placed from box 0: 0 + 8000 gives
  // 8000.
  EXPECT_EQ(playerStartYaw[2], static_cast<int16_t>(playerChangeOldYaw[0] + 8000)) << "the new one beside box 0";
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_STREQ(player[p].quests[0].key, "firstQuest") << "the first player's quests for everyone";
    EXPECT_EQ(player[p].questCount, 1);
    EXPECT_STREQ(player[p].recallLevel, "Ayla_recall");
    EXPECT_EQ(player[p].playerObjectWord, 0u);
  }
  EXPECT_EQ(player[1].recallPosition.x, 2.0f) << "a kept player keeps its own recall place";
  EXPECT_EQ(player[2].recallPosition.x, 0.0f) << "a new one takes the first player's";
  EXPECT_EQ(gamePause, 0);
  EXPECT_EQ(saveCheckPointCount, 1) << "the automatic checkpoint armed";
}

TEST_F(ChangePlayers, ImportingIntoAnOccupiedBoxAsksFirstIntoAnEmptyOneNot) {
  makePlayer(0, "Ayla", 0, "q");
  makePlayer(1, "Imported", 5, "q");
  // The import list reads its characters from tempBuffer in stored form, so the live player is
  // converted into its first record, which curImportPlayer 0 selects.
  playerToStored(player[1], reinterpret_cast<playerStruct*>(tempBuffer));
  importPlayerCount = 1;
  curImportPlayer = 0;
  statuses(kBoxPlayer, kBoxEmpty, kBoxEmpty, kBoxEmpty);
  needReset = 0;

  curPlayer = 0;
  syncState = 5;
  step();
  EXPECT_EQ(syncState, 5) << "the warning waits";
  EXPECT_EQ(playerStatus[0], kBoxPlayer);
  step(padBackButton);
  EXPECT_EQ(syncState, 4) << "back returns to the import list";
  syncState = 5;
  step(padAcceptButton);
  EXPECT_EQ(syncState, 1);
  EXPECT_EQ(playerStatus[0], kBoxImported);
  // The 5 is the type given to the imported character; statuses() had left 0 here.
  EXPECT_EQ(playerRace[0], 5);
  EXPECT_EQ(needReset, 1);

  curPlayer = 1;
  syncState = 5;
  step();
  EXPECT_EQ(syncState, 1) << "an empty box takes it at once";
  EXPECT_EQ(playerStatus[1], kBoxImported);
  // The record is kept under the number of the box, 1, although it was entry 0 of the import list.
  EXPECT_STREQ(reinterpret_cast<playerStruct*>(MC_GetTempPlayerStorage(1))->name, "Imported");
}

// Backing out fades the screen out before it goes: from the boxes the mode
// ends, from the import list the browser comes back.
TEST_F(ChangePlayers, BackingOutFadesOutFirst) {
  statuses(kBoxPlayer, kBoxEmpty, kBoxEmpty, kBoxEmpty);
  pushPause();
  step(padBackButton);
  EXPECT_EQ(MC_GetAsyncMode(), kMcChangePlayers) << "the boxes fade out first";
  EXPECT_EQ(syncState, 1);
  step(PAD_RIGHT);
  EXPECT_EQ(curPlayer, 0) << "no input while fading out";
  // The limit of 20 frames makes a fade that never finishes fail the test instead of hanging it.
  for (int f = 0; f < 20 && syncState == 1; ++f) step();
  EXPECT_EQ(flareAlpha, 0);
  step();
  EXPECT_EQ(MC_GetAsyncMode(), kMcIdle);

  newMode(kMcChangePlayers, 0);
  makePlayer(1, "Imported", 5, "q");
  playerToStored(player[1], reinterpret_cast<playerStruct*>(tempBuffer));
  importInfoHeader[106] = 1;
  importPlayerCount = 1;
  curImportPlayer = 0;
  syncState = 4;
  // The first half left the screen faded out, so it is made visible again before the second fade.
  flareAlpha = 127;
  step(padBackButton);
  EXPECT_EQ(syncState, 4) << "the import list fades out first";
  for (int f = 0; f < 20 && syncState == 4; ++f) step();
  EXPECT_EQ(syncState, 3);
}

TEST_F(ChangePlayers, ABoxWithoutItsControllerCannotBeChosen) {
  statuses(kBoxPlayer, kBoxEmpty, kBoxEmpty, kBoxEmpty);
  pads[1].connected = 0;
  // Box 1 has no controller, so the move from box 0 skips it and lands on 2; the move left skips
  // it again.
  step(PAD_RIGHT);
  EXPECT_EQ(curPlayer, 2);
  step(PAD_LEFT);
  EXPECT_EQ(curPlayer, 0);
  pads[2].connected = pads[3].connected = 0;
  step(PAD_RIGHT);
  EXPECT_EQ(curPlayer, 0);
}

TEST_F(ChangePlayers, DroppingAsksForAPlayerAndNeedsTwoFilledBoxes) {
  statuses(kBoxPlayer, kBoxEmpty, kBoxEmpty, kBoxEmpty);
  step(PAD_SQUARE);
  EXPECT_EQ(syncState, 1) << "the last character cannot be dropped";
  statuses(kBoxPlayer, kBoxImported, kBoxEmpty, kBoxEmpty);
  step(PAD_SQUARE);
  EXPECT_EQ(syncState, 6);
  step(padBackButton);
  EXPECT_EQ(syncState, 1);
  EXPECT_EQ(playerStatus[0], kBoxPlayer);
  curPlayer = 1;
  step(PAD_SQUARE);
  // The drop is checked after one more frame without a press.
  step();
  EXPECT_EQ(playerStatus[1], kBoxEmpty) << "no question for a character not yet playing";
}

TEST_F(ChangePlayers, FromTheTitleAcceptWorksOnlyOnceEveryBoxIsFilledAndTheRecordsBecomePlayers) {
  MC_FrontEndImport = 1;
  pcNmPlayers = 2;
  makePlayer(0, "Imported", 3, "theirQuest");
  // Marks the stored recall level with a value other than "None", so the "None" expected below
  // must come from the change itself.
  player[0].recallLevel[0] = 'x';
  playerToStored(player[0], reinterpret_cast<playerStruct*>(MC_GetTempPlayerStorage(0)));
  statuses(kBoxImported, kBoxEmpty, kBoxEmpty, kBoxEmpty);
  // One of the two boxes the title asks for is filled, so accept leaves the state at 1; with both
  // filled it moves on to 11.
  step(padAcceptButton);
  EXPECT_EQ(syncState, 1);
  makePlayer(1, "Second", 8, "q2");
  playerToStored(player[1], reinterpret_cast<playerStruct*>(MC_GetTempPlayerStorage(1)));
  statuses(kBoxImported, kBoxImported, kBoxEmpty, kBoxEmpty);
  step(padAcceptButton);
  EXPECT_EQ(syncState, 11);

  // With the live players wiped, the names checked below can come only from the records in
  // temporary storage.
  for (playerStruct& p : player) p = playerStruct{};
  syncState = 12;
  MC_CheckPlayerImportOrChange();
  EXPECT_EQ(nmPlayers, 2);
  EXPECT_STREQ(player[0].name, "Imported");
  EXPECT_STREQ(player[1].name, "Second");
  EXPECT_EQ(player[1].characterType, 8);
  EXPECT_STREQ(player[0].recallLevel, "None");
  EXPECT_STREQ(player[1].recallLevel, "None");
}

TEST_F(ChangePlayers, ASlotClaimingFivePlayersOrABadRecordIsRefused) {
  makePlayer(0, "Ayla", 0, "q");
  static uint8_t records[4 * sizeof(playerStruct)];
  for (int p = 0; p < 4; ++p) playerToStored(player[0], reinterpret_cast<playerStruct*>(records + p * sizeof(playerStruct)));
  uint8_t header[112] = {};
  const struct {
    int count;
    bool accepted;
  } cases[] = {{0, false}, {1, true}, {4, true}, {5, false}, {0xFFFF, false}};
  for (const auto& c : cases) {
    // The slot's player count is stored in two bytes, low byte first: 5 becomes 05 00 and 0xFFFF
    // fills both.
    header[106] = static_cast<uint8_t>(c.count & 0xFF);
    header[107] = static_cast<uint8_t>(c.count >> 8);
    // A fresh capture for each case, so a refusal logged for an earlier count cannot satisfy this
    // one.
    LogCapture log;
    EXPECT_EQ(mcImportAcceptable(header, records, sizeof records), c.accepted) << c.count;
    if (!c.accepted) { EXPECT_TRUE(log.contains("refused")) << c.count; }
  }
  header[106] = 2;
  header[107] = 0;
  EXPECT_TRUE(mcImportAcceptable(header, records, sizeof records));
  // Only the second record is spoiled, after the same slot was accepted with a count of 2. The log
  // counts records from zero and so names player 1.
  reinterpret_cast<playerStruct*>(records + sizeof(playerStruct))->characterType = 42;
  LogCapture log;
  EXPECT_FALSE(mcImportAcceptable(header, records, sizeof records)) << "the second record fails its check";
  EXPECT_TRUE(log.contains("player 1 of the slot fails")) << log.text();
}

// A name over twelve characters is cut to twelve plus three dots unless a space comes early:
// thirteen letters are cut, exactly twelve stay whole, and the seventeen characters with a space
// after the sixth are kept in full.
TEST_F(ChangePlayers, NamesAreCutToTwelveWithoutAnEarlySpace) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {{"Short", "Short"},
               {"Abcdefghijklm", "Abcdefghijkl..."},
               {"Abcdef ghijklmnop", "Abcdef ghijklmnop"},
               {"Abcdefghijkl", "Abcdefghijkl"},
               {"AbcdefghijklmnopqrstuvwxyzABCD", "Abcdefghijkl..."}};
  for (const auto& c : cases) {
    char out[20];
    mcBoxName(out, sizeof out, c.name);
    EXPECT_STREQ(out, c.shown);
  }
}

}  // namespace
