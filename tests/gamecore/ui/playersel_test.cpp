// Character creation: the choice, look and ability screens driven by a
// controller, the ring of camera points, the NPC hooks, the finished
// characters at their markers, the records made into players, and the name
// pad's moves and limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gamecore/creatures2/npc.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/world/camera.h"
#include "platform/display.h"
#include "platform/session.h"
#include "gamecore/kernel/task.h"
#include "platform/kernel.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/support/host_capture.h"
#include "tests/support/test_font.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/packet.h"
#include "platform/gsregs.h"

using namespace playersel;

namespace {

// The fixture aims gstart and glistp into this buffer. Its contents are never read back; the
// scrolling test, which does read glyphs, borrows packetBuffer for each draw and then points both
// back here.
uint8_t drawList[8 * GLISTSIZE];

// A model whose first word hides the given chunks.
struct FakeModel {
  // Only the first eight bytes carry a value, the mask of chunks the model hides. Anything read
  // further into the header is zero, and nothing beyond these 64 bytes belongs to the model.
  alignas(16) uint8_t bytes[64] = {};
  explicit FakeModel(uint64_t hides) { std::memcpy(bytes, &hides, sizeof hides); }
  _modelHeader* get() { return reinterpret_cast<_modelHeader*>(bytes); }
};

class Selection : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    gstart = drawList;
    glistp = drawList + sizeof drawList - 8;  // no room: the drawing is not what these check
    // Each lump holds one placeholder entry and no models or textures. The characters name select
    // as their lump, and the town's setup switches to select2.lmp.
    toolwriters::LumpWriter w;
    w.add("none.txt", toolwriters::Bytes{0});
    addLump("select.lmp", w);
    addLump("select2.lmp", w);
    std::memset(pads, 0, sizeof pads);
    std::memset(playerSelectInfo, 0, sizeof playerSelectInfo);
    // Counts and offsets together give the ranges the look tests expect: skins 0 to 2, beards -1
    // (none) to 0, and for a row that allows a hairless look, hair -1 to 1. The table is global
    // and some tests change it, so the counts are set afresh each time.
    for (SelectTarget& t : targets) {
      t.skinCount = 3;
      t.hairStyleCount = 3;
      t.hairColorCount = 2;
      t.beardCount = 2;
    }
    std::strcpy(levelName.current, "varsel2");
    playerSelectCount = 1;
    playerSelectStartPlayer = 0;
    playerSelectPrevName[0] = playerSelectNextName[0] = 0;
    curPlayer = 0;
    // Tests start in mode 1, the choice of a character, whereas playerSelectionSetup leaves mode
    // 0. A test that runs the setup and then needs the choice has to set the mode again.
    selectMode = 1;
    playersel::flareDelta = 0.0f;
    playersel::flareAlpha = bodyAlpha = 1.0f;
    hermiteTime = delta = 0.0f;
    hermDeltaScale = 1.0f;
    src = dst = 0;
    charDelta = 0;
    requestToExit = startExitFade = 0;
    firstTime = 0;
    lockAlpha = 0.0f;
    // At 1 the name pad's highlight is at rest. Below 1 it is still sliding and the pad ignores
    // moves.
    otherHermiteTime = 1.0f;
    statAllocWarn = 0;
    playerSelRunning = 1;
    gameBailFromGameLoop = 0;
    std::memset(targetObjs, 0, sizeof targetObjs);
    std::memset(hpos, 0, sizeof hpos);
    std::memset(yaws, 0, sizeof yaws);
    initLightInfo();
    initNamePad();
  }
  void TearDown() override {
    playerSelectionReset();
    // The ring test lends gameCam a Camera from its own stack, so the pointer must not outlive the
    // test.
    gameCam = nullptr;
    gstart = glistp = nullptr;
    std::strcpy(levelName.current, "");
    CreatureKinds::TearDown();
  }
  // One frame with the given buttons newly pressed, held and repeated on the
  // current player's controller.
  static void frame(uint32_t pressed = 0, uint32_t held = 0, uint32_t repeat = 0) {
    // The controller is looked up anew each frame, so once the selection passes to another player
    // the next call presses that player's buttons. A button given as pressed also counts as held
    // and repeated, while one given only as held or repeat does not count as a new press.
    pad& p = pads[curPlayer];
    p.pressed = pressed;
    p.held = held | pressed;
    p.repeat = repeat | pressed;
    playerSelectionTask();
    // All pads are cleared, so a button lasts exactly one frame and a bare frame() runs the task
    // with no input.
    std::memset(pads, 0, sizeof pads);
  }
  static void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // The ten characters standing on a circle of radius 300, each facing out.
  void standTheTen(int missing = -1) {
    for (int r = 0; r < kSelectRows; ++r) {
      if (r == missing) continue;
      // Position and yaw use the same angle in two units, radians and 65536 to the turn. Row 1
      // stands at 36 degrees and has yaw 6553, so it looks straight out from the centre.
      const float a = static_cast<float>(r) * 6.2831855f / kSelectRows;
      const short yaw = static_cast<short>(static_cast<float>(r) * 65536.0f / kSelectRows);
      // The name tag is what ties a character to its row: the setup and the hooks are expected to
      // find it by targets[r].npcName. A row left out keeps a null entry in npcs.
      npcs[r] = static_cast<NPC*>(makeNPC({300.0f * std::cos(a), 300.0f * std::sin(a), 0}, yaw,
                                          tags({std::string("name=") + targets[r].npcName, "lumpname=select"}).list()));
      ASSERT_NE(npcs[r], nullptr);
    }
  }
  NPC* npcs[kSelectRows] = {};
};

TEST_F(Selection, TheEndsOfTheRowOfferOnlyTheWayInwardWithTheMatchingPrompt) {
  const struct {
    int row;
    uint32_t held;
    int to;  // -1: no move
    const char* prompt;
  } cases[] = {
      {0, PAD_LEFT, -1, "SelectPromptNext"},       {0, PAD_RIGHT, 1, "SelectPromptNext"},
      {9, PAD_RIGHT, -1, "SelectPromptPrev"},      {9, PAD_LEFT, 8, "SelectPromptPrev"},
      {4, PAD_STICK_RIGHT, 5, "SelectPromptPrevNext"}, {4, PAD_LEFT, 3, "SelectPromptPrevNext"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // The record, the camera's source and its destination all start on the same row with no
    // motion, so a delta other than zero after the next frame can only come from the button.
    playerSelectInfo[0].type = static_cast<int8_t>(c.row);
    initPosition(c.row, c.row);
    hermiteTime = delta = 0.0f;
    EXPECT_STREQ(playerSelectionPromptKey(1, c.row), c.prompt);
    frame(0, c.held);
    if (c.to < 0) {
      EXPECT_EQ(delta, 0.0f);
      continue;
    }
    EXPECT_GT(delta, 0.0f);
    // The destination is set in the frame of the press, but the record's type follows later, which
    // is why it is checked only after the camera has stopped.
    EXPECT_EQ(dst, c.to);
    // The shown row changes half-way; the camera then comes to rest.
    for (int i = 0; i < 40 && delta != 0.0f; ++i) frame();
    EXPECT_EQ(delta, 0.0f);
    EXPECT_EQ(playerSelectInfo[0].type, c.to);
  }
  // Only mode 1 is shown to vary its prompt with the row. The name and look screens are asked here
  // with a middle row.
  EXPECT_STREQ(playerSelectionPromptKey(4, 3), "SelectPromptName");
  EXPECT_STREQ(playerSelectionPromptKey(2, 3), "SelectPrompt");
}

TEST_F(Selection, AbilitiesStayBetweenTheClassBaseAndAHundredAndAcceptWithPointsLeftWarns) {
  selectMode = 3;
  playerSelectInfo[0].type = 2;  // a bard
  // The ability table is indexed by class and not by selection row: the bard is row 2 of the
  // selection but class 3 here. Starting exactly on the base makes the first press to the left a
  // refused one.
  for (int i = 0; i < 4; ++i) playerSelectInfo[0].abilities[i] = static_cast<int8_t>(abilityTable[3][i]);
  statAllocation = kSelectAbilityPoints;
  curStat = 0;
  frame(0, 0, PAD_LEFT);
  EXPECT_EQ(playerSelectInfo[0].abilities[0], 28) << "never below the class base";
  EXPECT_EQ(statAllocation, 20);
  // Twenty-five presses meet only 20 points, so the score goes from 28 to 48 and the last five
  // presses do nothing. The press to the left afterwards hands one point back.
  for (int i = 0; i < 25; ++i) frame(0, 0, PAD_RIGHT);
  EXPECT_EQ(playerSelectInfo[0].abilities[0], 48) << "only the 20 points";
  EXPECT_EQ(statAllocation, 0);
  frame(0, 0, PAD_LEFT);
  EXPECT_EQ(statAllocation, 1);
  frame(0, 0, PAD_DOWN);
  EXPECT_EQ(curStat, 1);
  // From 99 the first press spends a point and reaches 100. The second is refused and must not
  // cost anything, so 4 of the 5 points remain.
  playerSelectInfo[0].abilities[1] = 99;
  statAllocation = 5;
  frame(0, 0, PAD_RIGHT);
  frame(0, 0, PAD_RIGHT);
  EXPECT_EQ(playerSelectInfo[0].abilities[1], 100) << "never above 100";
  EXPECT_EQ(statAllocation, 4);

  frame(padAcceptButton);
  EXPECT_EQ(statAllocWarn, 1);
  EXPECT_EQ(selectMode, 3);
  EXPECT_EQ(playersel::flareDelta, 0.0f) << "the screen stays";
  frames(10);
  frame(padAcceptButton);
  frames(10);
  EXPECT_EQ(statAllocWarn, 0) << "accept closes the warning";
  // With no points left accept starts the fade. The next mode is parked in newMode while
  // flareDelta is negative, and selectMode itself changes only during the frames that follow.
  statAllocation = 0;
  frame(padAcceptButton);
  EXPECT_LT(playersel::flareDelta, 0.0f);
  EXPECT_EQ(playersel::newMode, 4);
  frames(20);
  EXPECT_EQ(selectMode, 4);
}

TEST_F(Selection, TheLookIsStoredWithTheClassBaseAbilities) {
  selectMode = 2;
  playerSelectInfo[0].type = 6;
  maxSlider = 4;
  curSlider = lastSlider = 0;
  // The look screen works on these per-row settings. Accept copies row 6's values into the
  // player's record, so each value differs from the zero the record was cleared to, except the
  // beard.
  hairStyleSetting[6] = -1;
  hairColorSetting[6] = 1;
  skinSetting[6] = 2;
  beardSetting[6] = 0;
  frame(padAcceptButton);
  const playerEntry& e = playerSelectInfo[0];
  EXPECT_EQ(e.hair, -1);
  EXPECT_EQ(e.hairColour, 1);
  EXPECT_EQ(e.skin, 2);
  EXPECT_EQ(e.beard, 0);
  // Row 6 is of class 4, and its record receives that class's base scores together with a full 20
  // points to spend.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e.abilities[i], abilityTable[4][i]);
  EXPECT_EQ(statAllocation, 20);
  // The steppers stay within each row's range.
  EXPECT_EQ(changeHairStyle(6, -1), 0) << "already hairless";
  // The steppers return 1 when the setting changed and 0 when it was refused. Starting hairless at
  // -1, two steps up reach 0 and then 1, and the third is refused.
  EXPECT_EQ(changeHairStyle(6, 1), 1);
  EXPECT_EQ(changeHairStyle(6, 1), 1);
  EXPECT_EQ(changeHairStyle(6, 1), 0) << "count 3 with a hairless look: -1 to 1";
  // A step of 0 is a reset, not a move: the beard goes from 0 to -1. With a count of 2 the only
  // style above that is 0, so one step up succeeds and the next is refused.
  EXPECT_EQ(changeBeard(6, 0), 1) << "reset to no beard";
  EXPECT_EQ(beardSetting[6], -1);
  EXPECT_EQ(changeBeard(6, 1), 1);
  EXPECT_EQ(changeBeard(6, 1), 0);
  EXPECT_EQ(changeSkin(6, 1), 0) << "skin 2 of 3 is the last";
}

TEST_F(Selection, TheFirstPlayersBackAsksToLeaveALaterOneOffersThePreviousPlayer) {
  frame(padBackButton);
  EXPECT_EQ(requestToExit, 1);
  // The exit question: no closes it and the choice goes on.
  yesNoPos[0] = 0;
  // The question may not take the press in its first frame, so accept is repeated until it closes.
  // Stopping at once matters, because a further accept would act on the choice screen underneath.
  for (int i = 0; i < 6 && requestToExit; ++i) frame(padAcceptButton);
  EXPECT_EQ(requestToExit, 0);
  EXPECT_EQ(playerSelRunning, 1);
  EXPECT_EQ(selectMode, 1);

  playerSelectCount = 2;
  curPlayer = 1;
  playerSelectInfo[0].type = 3;
  playerSelectInfo[1].type = 5;
  frame(padBackButton);
  EXPECT_EQ(requestToExit, 1);
  frames(8);
  EXPECT_EQ(msgAlpha, 126);
  // This press comes from controller 1, as the second player is still current. Accepting hands
  // control back, and curPlayer is 0 from then on.
  frame(padAcceptButton);
  frames(10);
  EXPECT_EQ(requestToExit, 0);
  EXPECT_EQ(selectMode, 8);
  EXPECT_EQ(curPlayer, 0);
  // Mode 8 is the camera's journey back, from row 5 where the second player was to row 3 which the
  // first had chosen. It ends by itself in mode 4, so the loop only needs a limit against never
  // arriving.
  EXPECT_EQ(src, 5);
  EXPECT_EQ(dst, 3);
  for (int i = 0; i < 200 && selectMode == 8; ++i) frame();
  EXPECT_EQ(selectMode, 4) << "back on the previous player's name";
}

TEST_F(Selection, TheFirstPlayersYesLeavesForThePreviousLevelWithNothingMade) {
  // The answer waits for a vertical blank: the game's main thread of a kernel,
  // with the engine's vertical-blank semaphores made afresh on it.
  auto onAKernel = [](const std::function<void()>& body) {
    hostKernelInit();
    hostDisplayReset();
    hostSessionReset();
    // Semaphore numbers belong to the kernel that made them. Setting them to -1 before
    // engineInstallVBlank forces new ones, and doing it again after the run keeps a number of the
    // ended kernel from being used by a later test.
    vblankSemaphore = vblankSemaphore2 = vblankHID = -1;
    hostKernelRunMain([&] {
      engineInstallVBlank();
      body();
    });
    vblankSemaphore = vblankSemaphore2 = vblankHID = -1;
    hostKernelShutdown();
  };
  auto backThenYes = [] {
    frame(padBackButton);
    yesNoPos[0] = 1;  // "yes"
    for (int i = 0; i < 6 && playerSelRunning; ++i) frame(padAcceptButton);
  };
  std::strcpy(playerSelectPrevName, "varsel");
  std::strcpy(playerSelectNextName, "varnholt");
  scriptSetGameState("needPlayers", 1);
  // Set beforehand so that leaving has something to cancel. Were it still 1 afterwards, the
  // unfinished records would be made into players.
  needEnforce = 1;
  playerSelectSuccessful = 0;
  levelName.request[0] = 0;
  // The frames call the task function directly and do not go through the engine's task list. It is
  // registered here only so that its removal on leaving can be seen.
  engineAddTask(playerSelectionTask, 9, "playerSelection", TASK_FLAG_DRAW);
  onAKernel(backThenYes);
  EXPECT_EQ(playerSelRunning, 0) << "the first player's back, then yes, leaves";
  EXPECT_STREQ(levelName.request, "varsel") << "back to the level the choice came from";
  // The cast makes the comparison hold whether the entry field is signed or not, since 255 in a
  // signed byte reads as -1.
  EXPECT_EQ(static_cast<uint8_t>(levelName.entry), 255);
  EXPECT_EQ(needEnforce, 0) << "no player is made from the records";
  EXPECT_EQ(playerSelectSuccessful, 0);
  EXPECT_EQ(scriptGetGameState("needPlayers"), 1) << "a new game still needs its players";
  EXPECT_FALSE(engineTaskActive("playerSelection")) << "the selection's task is gone";
  EXPECT_EQ(engineDisplayDisable, 10) << "the picture stays dark while the level changes";
  EXPECT_EQ(gameBailFromGameLoop, 0);

  // With no level to go back to, the game loop is left.
  playerSelectPrevName[0] = 0;
  // The first run ended the selection, so it is switched on again and the old exit request dropped
  // before the same answer is given with no previous level.
  playerSelRunning = 1;
  requestToExit = 0;
  onAKernel(backThenYes);
  EXPECT_EQ(playerSelRunning, 0);
  EXPECT_EQ(gameBailFromGameLoop, 1);
  gameBailFromGameLoop = 0;
}

TEST_F(Selection, EnforceMakesEachRecordAPlayerWithTheLooksCrossedAndHairlessRows) {
  nmPlayers = 3;
  const struct {
    int type, hair, colour, skin, beard;
    const char* name;
  } rows[3] = {{0, 1, 2, 3, 0, "Ayla"}, {1, 2, 1, 1, -1, "Bren"}, {12, 0, 0, 0, 0, "Nobody"}};
  for (int p = 0; p < 3; ++p) {
    playerEntry& e = playerSelectInfo[p];
    std::strcpy(e.name, rows[p].name);
    e.type = static_cast<int8_t>(rows[p].type);
    e.hair = static_cast<int8_t>(rows[p].hair);
    e.hairColour = static_cast<int8_t>(rows[p].colour);
    e.skin = static_cast<int8_t>(rows[p].skin);
    e.beard = static_cast<int8_t>(rows[p].beard);
    // Scores of 30 to 33 fill each record, including the one with row 12, so that record differs
    // from the others in being outside the ten rows and not in being half empty.
    for (int i = 0; i < 4; ++i) e.abilities[i] = static_cast<int8_t>(30 + i);
  }
  // A style count equal to the hair offset leaves no real style to choose. The record for this row
  // asks for hair 2, and the player must still come out with -1.
  targets[1].hairStyleCount = targets[1].hairOffset;  // a row without hair
  std::strcpy(player[2].name, "Kept");
  needEnforce = 1;
  LogCapture log;
  playerSelectionEnforce();
  EXPECT_EQ(needEnforce, 0);
  EXPECT_EQ(player[0].characterType, 0);
  EXPECT_STREQ(player[0].name, "Ayla");
  const int8_t* a = playerLooks(player[0]);
  EXPECT_EQ(a[kLookHairStyle], 1);
  EXPECT_EQ(a[kLookHairColor], 2);
  EXPECT_EQ(a[kLookBeardStyle], 0) << "beard from entry byte 36";
  EXPECT_EQ(a[kLookBodyVariant], 3) << "skin from entry byte 35";
  EXPECT_EQ(playerLooks(player[1])[kLookHairStyle], -1) << "hairless row";
  EXPECT_STREQ(player[1].name, "Bren");
  EXPECT_STREQ(player[2].name, "Kept") << "a row outside the table is refused";
  EXPECT_NE(log.text().find("player 2 has row 12"), std::string::npos);
  // Nothing is applied twice.
  std::strcpy(player[0].name, "Changed");
  // The first call cleared needEnforce, so a second one has to leave the players alone, or it
  // would undo whatever happened to them since.
  playerSelectionEnforce();
  EXPECT_STREQ(player[0].name, "Changed");
}

TEST_F(Selection, TheRingClosesAndTheYawEasesTheShortWay) {
  // This state picks the setup's branch: 1 prepares the ring for choosing characters, 0 shows the
  // finished ones in the town.
  scriptSetGameState("needPlayers", 1);
  standTheTen();
  playerSelectionSetup();
  for (int r = 0; r < kSelectRows; ++r) {
    ASSERT_EQ(targetObjs[r], npcs[r]) << r;
    const float a = static_cast<float>(npcs[r]->yaw) * 6.2831855f / 65536.0f;
    // Each camera point lies 90 units in front of its character along the character's own yaw, so
    // moving or turning a character moves the camera with it.
    EXPECT_NEAR(hpos[r].x, npcs[r]->pos.x + 90.0f * std::cos(a), 1e-3f);
    EXPECT_NEAR(hpos[r].y, npcs[r]->pos.y + 90.0f * std::sin(a), 1e-3f);
    // The remainder makes row 9 lead to row 0, closing the ring. The direction at each point is
    // the unit vector to the next one.
    const Point3 to = hpos[(r + 1) % kSelectRows];
    const float dx = to.x - hpos[r].x, dy = to.y - hpos[r].y, l = std::sqrt(dx * dx + dy * dy);
    EXPECT_NEAR(hvecs[r].x, dx / l, 1e-4f) << r;
    EXPECT_NEAR(hvecs[r].y, dy / l, 1e-4f) << r;
  }
  EXPECT_EQ(selectMode, 0);
  EXPECT_EQ(engineDisable30fps, 1);
  // The setup turned this engine switch on and it is global, so it is put back for the tests that
  // follow.
  engineDisable30fps = 0;

  Camera cam;
  gameCam = &cam;
  initPosition(2, 3);  // rows without yaw tweaks
  // The two yaws are 64000 apart through zero but only 1536 apart across the half turn. Half-way
  // the short way is 32768, which a short holds as -32768, hence the absolute value; the long way
  // would give about 0.
  yaws[2] = 32000;
  yaws[3] = -32000;
  hermiteTime = 0.5f;
  delta = 0.0f;
  moveCamera();
  EXPECT_GT(std::abs(static_cast<int>(cam.GetYaw())), 32000) << "across the half turn, not through 0";
  gameCam = nullptr;
}

TEST_F(Selection, AMissingCharacterIsLeftOutAndLogged) {
  scriptSetGameState("needPlayers", 1);
  standTheTen(4);
  LogCapture log;
  playerSelectionSetup();
  EXPECT_EQ(targetObjs[4], nullptr);
  EXPECT_NE(log.text().find("no NPC 'hem'"), std::string::npos);
  for (int r = 0; r < kSelectRows; ++r)
    if (r != 4) { EXPECT_EQ(targetObjs[r], npcs[r]); }
  selectMode = 1;
  // The current row is 3, so the empty row 4 is one of its neighbours. The hook must still answer
  // for the characters that are there.
  playerSelectInfo[0].type = 3;
  EXPECT_EQ(playerSelectionNPCVisible(npcs[3]), 1);
  EXPECT_EQ(playerSelectionNPCVisible(npcs[2]), 1);
}

TEST_F(Selection, HooksShowTheNeighboursShadowsAndHiddenChunks) {
  standTheTen();
  selectMode = 1;
  playerSelectInfo[0].type = 4;
  for (int r = 0; r < kSelectRows; ++r)
    EXPECT_EQ(playerSelectionNPCVisible(npcs[r]), r >= 3 && r <= 5 ? 1 : 0) << r;
  NPC* stranger = static_cast<NPC*>(makeNPC({0, 0, 0}, 0, tags({"name=miller", "lumpname=select"}).list()));
  EXPECT_EQ(playerSelectionNPCVisible(stranger), 1);
  // Asking whether a character is visible also updates its shadow flag. This check relies on the
  // loop above having asked about row 8 while row 4 was current.
  EXPECT_NE(npcs[8]->creatureFlags & kCreatureNoShadow, 0u) << "row 8 casts none while the current row is below";
  playerSelectInfo[0].type = 8;
  playerSelectionNPCVisible(npcs[8]);
  EXPECT_EQ(npcs[8]->creatureFlags & kCreatureNoShadow, 0u);
  playerSelectionNPCVisible(npcs[9]);
  EXPECT_EQ(npcs[9]->creatureFlags & kCreatureNoShadow, 0u);
  // The record already says row 8, so it is the nonzero delta between rows 7 and 8 that takes row
  // 9's shadow away again.
  src = 7, dst = 8, delta = 0.054f;
  playerSelectionNPCVisible(npcs[9]);
  EXPECT_NE(npcs[9]->creatureFlags & kCreatureNoShadow, 0u) << "row 9 while the camera moves from 7 to 8";
  for (int mode : {7, 8}) {
    selectMode = mode;
    for (NPC* n : npcs) EXPECT_EQ(playerSelectionNPCVisible(n), 1);
  }

  FakeModel body(0xF0), hair(0x1), beard(0x100);
  targets[4].bodyModel = body.get();
  targets[4].hairModels[0] = hair.get();
  targets[4].beardModels[0] = beard.get();
  hairStyleSetting[4] = 0;
  beardSetting[4] = -1;
  // The hidden chunks are the body's mask joined with those of the chosen hair and beard: 0xF0
  // with hair 0x1 gives 0xF1, and the beard at -1 adds nothing. Swapping the two choices gives
  // 0xF0 with 0x100, or 0x1F0.
  EXPECT_EQ(playerSelectionGetNPCActiveChunks(npcs[4]), ~uint64_t{0xF1});
  hairStyleSetting[4] = -1;
  beardSetting[4] = 0;
  EXPECT_EQ(playerSelectionGetNPCActiveChunks(npcs[4]), ~uint64_t{0x1F0});
  EXPECT_EQ(playerSelectionGetNPCActiveChunks(stranger), ~uint64_t{0});
  // The table still points at models on this test's stack. Each row is rebuilt from its
  // descriptive fields alone, which drops the pointers and the counts; SetUp fills the counts in
  // again.
  for (SelectTarget& t : targets) t = SelectTarget{t.npcName, t.raceKey, t.classKey, t.sexKey, t.type,
                                                   t.characterClass, t.hairOffset, t.beard, t.weapon};
}

TEST_F(Selection, TheTownShowsTheFinishedCharactersAtTheirMarkersWithTheirLooks) {
  std::strcpy(levelName.current, "varsel");
  scriptSetGameState("needPlayers", 0);
  standTheTen();
  // The markers are numbered from 1 and the players from 0, so finalpos1 belongs to player 0.
  Probe* marks[2] = {make(1, {50, 60, 0}, tags({"name=finalpos1"}).list()),
                     make(2, {-70, 80, 0}, tags({"name=finalpos2"}).list())};
  nmPlayers = 2;
  playerSelectInfo[0].type = 3;
  playerSelectInfo[1].type = 6;
  playerSelectInfo[1].hair = 1;
  // The row's own setting is hairless while the record asks for style 1. Only if the hook follows
  // the record does style 1's mask, 0x2, show up in the result.
  hairStyleSetting[6] = -1;
  FakeModel styleTwo(0x2);
  playerSelectionSetup();
  EXPECT_STREQ(npcLumpName, "select2.lmp");
  targets[6].hairModels[1] = styleTwo.get();
  std::vector<NPC*> shown;
  // The iteration takes a plain function, and a lambda that captures nothing cannot reach a local
  // vector, so it goes through this static pointer.
  static std::vector<NPC*>* out;
  out = &shown;
  objectIterateRunLists([](GameObject* o) {
    if (o->flags & 0x10000000u) out->push_back(dynamic_cast<NPC*>(o));
  });
  ASSERT_EQ(shown.size(), 2u);
  for (NPC* n : shown) {
    ASSERT_NE(n, nullptr);
    // The run list's order is not relied on: each character says by its pnum tag which player's
    // marker and record it must match.
    const int p = objectFindTagInt(n->tags, "pnum", 0);
    ASSERT_TRUE(p == 0 || p == 1);
    EXPECT_EQ(n->pos.x, marks[p]->pos.x);
    EXPECT_EQ(n->pos.y, marks[p]->pos.y);
    EXPECT_EQ(playerSelectionRowOf(n), playerSelectInfo[p].type);
    if (p == 1) {
      EXPECT_EQ(playerSelectionGetNPCActiveChunks(n), ~uint64_t{0x2}) << "the record's hair, not the row's";
    }
  }
  targets[6].hairModels[1] = nullptr;
}

// ---- the name pad ----

class NamePad : public Selection {
 protected:
  void SetUp() override {
    Selection::SetUp();
    resetName();
    switchToNamePad();
  }
  // The arguments come as pressed, repeat, held, while frame() takes pressed, held, repeat. The
  // result is doNamePad's own: 0 while editing goes on, 1 when the name is accepted and -1 for
  // back.
  static int step(uint32_t pressed = 0, uint32_t repeat = 0, uint32_t held = 0) {
    pads[0].pressed = pressed;
    pads[0].repeat = repeat | pressed;
    pads[0].held = held | pressed;
    int r = doNamePad();
    // The input is cleared before the highlight settles, otherwise the extra calls would act on
    // the same button again.
    pads[0] = pad{};
    // Let the highlight come to rest.
    for (int i = 0; i < 4 && otherHermiteTime < 1.0f; ++i) doNamePad();
    return r;
  }
  static void moveTo(int place) {
    // Places run from 0 to 63 in the grid, with -2 for space and -1 for done. Starting from -3
    // means the place being set always differs from the current one, whatever the last test step
    // left.
    nameGridPos = -3;
    setNewGridPosition(place, 1);
    otherHermiteTime = 1.0f;
  }
};

TEST_F(NamePad, ThirtyCharactersAtMost) {
  moveTo(0);
  for (int i = 0; i < 30; ++i) step(padAcceptButton);
  EXPECT_EQ(namePos, 30);
  moveTo(-2);
  step(padAcceptButton);
  EXPECT_EQ(namePos, 30) << "a 31st character, even a space, is ignored";
  EXPECT_EQ(std::string(playerSelectInfo[0].name), std::string(30, 'a'));
  // The name's thirty characters fill indexes 0 to 29, so the terminator sits at index 30. Square
  // removes the last character and moves the terminator down to 29.
  EXPECT_EQ(playerSelectInfo[0].name[30], 0);
  step(0, PAD_SQUARE);
  EXPECT_EQ(namePos, 29);
  EXPECT_EQ(playerSelectInfo[0].name[29], 0);
}

TEST_F(NamePad, DoneOnABlankNameWarnsUntilAcknowledged) {
  for (const char* typed : {"", "  "}) {
    SCOPED_TRACE(std::string("'") + typed + "'");
    resetName();
    moveTo(-2);
    // Only the length of typed is used: the cursor stands on space, so each accept enters one. A
    // name made of spaces alone must count as blank.
    for (size_t i = 0; i < std::strlen(typed); ++i) step(padAcceptButton);
    moveTo(-1);
    EXPECT_EQ(step(padAcceptButton), 0);
    EXPECT_EQ(showNoNamePrompt, 1);
    EXPECT_EQ(step(0, PAD_LEFT), 0);
    EXPECT_EQ(nameGridPos, -1) << "nothing else while the warning shows";
    EXPECT_EQ(step(padAcceptButton), 0);
    EXPECT_EQ(showNoNamePrompt, 0);
  }
  // Place 7 is the letter h. The two spaces from the last round are still in the name and are kept
  // in front of it, as one letter is enough to make it acceptable.
  moveTo(7);
  step(padAcceptButton);
  moveTo(-1);
  EXPECT_EQ(step(padAcceptButton), 1);
  EXPECT_STREQ(playerSelectInfo[0].name, "  h");
  EXPECT_EQ(step(padBackButton), -1);
}

TEST_F(NamePad, R1TurnsOnlyTheLettersUpperCase) {
  // R1 works only while held, so the next step without it brings the small letters back.
  step(0, 0, PAD_R1);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(fontGrid[i], 'A' + i);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fontGrid[26 + i], '0' + i);
  EXPECT_EQ(fontGrid[36], 0xC1);
  EXPECT_EQ(fontGrid[63], 0xFC);
  step();
  EXPECT_EQ(fontGrid[0], 'a');
}

TEST_F(NamePad, MovesWrapAndJumpBetweenTheGridAndTheButtons) {
  // The grid is ten wide, with six full rows and 60 to 63 on the last, followed by space (-2) and
  // done (-1). Left and right wrap within a row, so 9 leads to 0, and the last row's ring includes
  // both buttons. Vertically the buttons stand in for the missing places: 5 goes up to space and 8
  // to done.
  const struct {
    int from;
    uint32_t button;
    int to;
  } moves[] = {
      {60, PAD_LEFT, -1},  {-1, PAD_RIGHT, 60}, {-1, PAD_LEFT, -2}, {-2, PAD_RIGHT, -1}, {-2, PAD_LEFT, 63},
      {63, PAD_RIGHT, -2}, {9, PAD_RIGHT, 0},   {10, PAD_LEFT, 19}, {2, PAD_UP, 62},     {5, PAD_UP, -2},
      {8, PAD_UP, -1},     {-2, PAD_UP, 55},    {-1, PAD_UP, 59},   {-2, PAD_DOWN, 5},   {-1, PAD_DOWN, 9},
      {61, PAD_DOWN, 1},   {56, PAD_DOWN, -2},  {58, PAD_DOWN, -1}, {15, PAD_DOWN, 25},  {25, PAD_UP, 15},
  };
  for (const auto& m : moves) {
    moveTo(m.from);
    step(0, m.button);
    EXPECT_EQ(nameGridPos, m.to) << m.from << " by " << m.button;
  }
  // No move while the highlight slides.
  moveTo(12);
  // The pad is driven without step(), which would let the highlight settle. The button stays down
  // for both calls, so the second shows that a repeat during the slide is dropped.
  pads[0].repeat = PAD_RIGHT;
  doNamePad();
  EXPECT_EQ(nameGridPos, 13);
  EXPECT_LT(otherHermiteTime, 1.0f);
  doNamePad();
  EXPECT_EQ(nameGridPos, 13);
  pads[0] = pad{};
}

// The first corner's x (GS units) of the first glyph of the last text batch
// in the draw list, or -1 when there is none.
int lastTextBatchStartX(const uint8_t* from, const uint8_t* to) {
  int x = -1;
  // The scan goes on after a match and overwrites x, which is how the last batch wins. Stopping 64
  // bytes short of the end keeps the reads of both tags inside the list.
  for (const uint8_t* q = from; q + 64 <= to; q += 16) {
    uint64_t tag, gif;
    std::memcpy(&tag, q, 8);
    std::memcpy(&gif, q + 16, 8);
    // A quadword counts as a batch only if rebuilding the DMA tag from its own count gives the
    // same value, the expected GIF tag follows and the whole batch fits in the list. Glyph data
    // that merely resembles a tag is thus passed over.
    const uint32_t qwc = static_cast<uint32_t>(tag & 0xFFFF);
    if (tag != dmaTag(DMA_TAG_CNT, qwc) || gif != gsGifTagLow(7, false, 1) || q + 16 * (qwc + 1) > to) continue;
    // Walk the batch's runs to its first register-list run: UV, XYZ2 pairs.
    for (const uint8_t* r = q + 16; r < q + 16 * (qwc + 1);) {
      uint64_t g;
      std::memcpy(&g, r, 8);
      // The low 15 bits are the loop count and bits 58 and 59 the format, where 1 means a register
      // list. Its data begins 16 bytes on with UV, then XYZ2, whose low 16 bits are x in
      // sixteenths of a pixel.
      const int nloop = static_cast<int>(g & 0x7FFF);
      if (((g >> 58) & 3) == 1 && nloop >= 2) {
        uint64_t xyz;
        std::memcpy(&xyz, r + 16 + 8, 8);
        x = static_cast<int>(xyz & 0xFFFF);
        break;
      }
      // Both kinds of run take one quadword per loop, the register list because UV and XYZ2 are
      // eight bytes each, so the next tag lies nloop + 1 quadwords ahead.
      r += 16 * (nloop + 1);
    }
  }
  return x;
}

TEST_F(NamePad, ALongNameScrollsLeftByItsOwnWidthWhileTheCursorBlinks) {
  Font* savedMedium = mediumFont;
  Font* savedSmall = smallFont;
  mediumFont = smallFont = loadTestFont();
  ASSERT_NE(mediumFont, nullptr);
  playersel::flareAlpha = 1.0f;
  const int savedFrame = drawFrameNm;
  drawInit();
  auto nameX = [](int frame) {
    drawFrameNm = frame;
    // Drawing needs a list with room here, unlike in the other tests. The position is read from it
    // before the pointers go back to the full one.
    gstart = glistp = packetBuffer[0];
    drawNamePad();
    const int x = lastTextBatchStartX(gstart, glistp);
    gstart = drawList;
    glistp = drawList + sizeof drawList - 8;
    return x;
  };
  resetName();
  std::strcpy(playerSelectInfo[0].name, "ab");
  namePos = 2;
  const int shortX = nameX(0);
  ASSERT_GE(shortX, 0);
  EXPECT_EQ(nameX(0x20), shortX) << "a short name stands at the left edge with or without the cursor";
  // All thirty places are overwritten, including the old terminator. The name still ends at index
  // 30 because the fixture cleared the whole record.
  std::memset(playerSelectInfo[0].name, 'w', 30);
  namePos = 30;
  const int longX = nameX(0);
  EXPECT_LT(longX, shortX) << "a name wider than the box scrolls left";
  EXPECT_EQ(nameX(0x20), longX) << "the blinking cursor follows the name without moving it";
  drawFrameNm = savedFrame;
  mediumFont = savedMedium;
  smallFont = savedSmall;
}

}  // namespace
