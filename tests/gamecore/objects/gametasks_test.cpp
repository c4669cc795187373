/*
 * Exercises the rules that depend on who is playing and who is alive: the death countdown and
 * level reload, visibility points, no-save zones, shops, camera shake, network kicks and pausing.
 * The state under test sits in globals, so the fixture sets a known start before a case and puts
 * back what would leak into the next. Cases fill player slots with place(), which need not be
 * consecutive, and drive the countdown with step(), which refreshes the list of living players
 * before checking for the death screen. The death task itself is called by hand, so a case
 * controls the fade value it sees at each stage.
 */
#include "tests/support/dialog_active.h"
#include "gamecore/objects/gametasks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/objects/script.h"
#include "gamecore/objects/trigger.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/shop.h"
#include "gamecore/player/player.h"
#include "gamecore/props/props.h"
#include "gamecore/save/save.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/kernel/engine.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/card_request.h"

namespace {

class GameTasks : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    for (playerStruct& p : player) p = playerStruct{};
    nmPlayers = 2;
    gamePlayersPresent = 1;
    cutMode = 0;
    levelName = {};
    // An arbitrary value well away from a fresh fade, so a case can tell that the fade was
    // restarted when it drops to 4 or less.
    fadeDownVal = 77;
    // A full draw list: the screen fade draws nothing here.
    static uint8_t list[8 * GLISTSIZE];
    // The draw list pointers are borrowed for the case. TearDown puts them back, or later drawing
    // would write into this function's static buffer.
    savedStart = gstart;
    savedWrite = glistp;
    gstart = list;
    glistp = list + sizeof list - 8;
    gameResetDeathTimers();
    std::memset(gameStateData, 0, sizeof gameStateData);
    // A level's no-save flag or a dialogue an earlier test left would make
    // every place a no-save zone.
    gameRecallInhibit = 0;
    setDialogueActive(false);
  }
  uint8_t* savedStart = nullptr;
  uint8_t* savedWrite = nullptr;
  void TearDown() override {
    gstart = savedStart;
    glistp = savedWrite;
    // A case that starts the death task and stops early would otherwise leave it running into the
    // next one.
    engineRemoveTask(gameDeath);
    for (playerStruct& p : player) p = playerStruct{};
    nmPlayers = 1;
    gamePlayersPresent = 0;
    netNetworkMode = 0;
    gameCameraShake = 0.0f;
    MC_ResetRamSlot();
    keepPlayerPositions = 0;
    // The players are level objects: clearing the level deletes them.
    for (auto& h : heroes) (void)h.release();
    ObjectsTest::TearDown();
  }
  // Player i stands at a point, alive (health 50) or dead.
  void place(int i, Point3 at, bool living = true) {
    // The unique_ptr never frees its player: TearDown releases the pointers first, because the
    // level owns the objects. Letting both delete them would free each one twice.
    heroes.push_back(std::make_unique<Player>(at, 0, i, 0));
    player[i].health = living ? 50.0f : 0.0f;
    // A dead player needs both marks here, zero health and the never-target flag, since the two
    // are set separately and nothing in place() derives one from the other.
    if (!living) playerGetObject(i)->flags |= kObjNeverTarget;
  }
  // One step stands for one game frame. The living players are listed first, so that the check
  // works on this frame's list and not on the one from before a player was placed or died.
  void step(int n) {
    for (int i = 0; i < n; ++i) {
      enumerateAlivePlayers();
      gameCheckForDeathScreen();
    }
  }
  std::vector<std::unique_ptr<Player>> heroes;
};

TEST_F(GameTasks, OneDeadPlayerCountsOnlyItsOwnTimer) {
  place(0, {0, 0, 0});
  place(1, {10, 0, 0}, false);
  // Player 1's own timer goes from 200 to 170 in 30 steps. The shared timer stays at 200 because
  // player 0 still lives.
  step(30);
  EXPECT_EQ(gameDeathTimer, 200);
  EXPECT_EQ(gameDeathTimerSingle[0], 200);
  EXPECT_EQ(gameDeathTimerSingle[1], 170);
  EXPECT_EQ(nmPlayersAlive, 1);
  EXPECT_EQ(playersAlive[0], 0);
  EXPECT_EQ(validLocalPlayer, 0);
}

TEST_F(GameTasks, WhenEveryoneIsDeadTheDeathScreenComesAfter200Steps) {
  place(0, {0, 0, 0}, false);
  place(1, {10, 0, 0}, false);
  frameNm = 100;  // past the first frames, in which nothing pauses
  gamePause = 1;
  step(20);
  EXPECT_EQ(gameDeathTimer, 200) << "nothing counts while paused";
  EXPECT_EQ(gameDeathTimerSingle[0], 200);
  gamePause = 0;
  // 199 steps take the shared timer from 200 to 1 with no task yet. The single step after that
  // reaches the end and starts it, which pins the limit to exactly 200.
  step(199);
  EXPECT_EQ(gameDeathTimer, 1);
  EXPECT_EQ(padFilter, 10);
  EXPECT_FALSE(engineTaskActive("deathTask"));
  step(1);
  EXPECT_LE(fadeDownVal, 4) << "the fade starts from clear";
  EXPECT_TRUE(engineTaskActive("deathTask"));
  // Further steps find the timer already run out. If they started the fade again, the value would
  // fall back near 0 instead of staying at 60 or more.
  fadeDownVal = 60;
  step(5);
  EXPECT_GE(fadeDownVal, 60) << "started once";

  // The sequence: fade, reload, wait for the reloaded level.
  uint8_t* image = MC_GetRamSlot(nullptr);
  std::strcpy(reinterpret_cast<char*>(image + kRsBaseName), "town");
  std::strcpy(reinterpret_cast<char*>(image + kRsSubName), "2");
  MC_SetRamNmPlayers(1);
  // The first stage waits for the fade: at 96 the stage stays 0, while at 124 two calls carry it
  // through the reload request to stage 2, the wait for the level.
  fadeDownVal = 96;
  gameDeath();
  EXPECT_EQ(gameDeathStage, 0);
  fadeDownVal = 124;
  gameDeath();
  gameDeath();
  EXPECT_STREQ(levelName.request, "town_2") << "the image's level is asked for";
  EXPECT_STREQ(MC_GetLoadName(), "town_2");
  EXPECT_EQ(gameDeathStage, 2);
  // The loaded level now matches "town_2", yet the task must stay while the request string is
  // non-empty. Emptying the request is what lets the next call end it.
  std::strcpy(levelName.current, "town");
  std::strcpy(levelName.sub, "2");
  gameDeath();
  EXPECT_TRUE(engineTaskActive("deathTask")) << "a level change is still pending";
  levelName.request[0] = 0;
  gameDeath();
  EXPECT_FALSE(engineTaskActive("deathTask"));
}

TEST_F(GameTasks, DyingAloneOnTheLastLevelGoesToTheActIntroduction) {
  nmPlayers = 1;
  std::strcpy(levelName.current, "hate3");
  // The same 200 steps as in the reload case, but with one player on "hate3" they request another
  // level directly, and no death task is started.
  place(0, {0, 0, 0}, false);
  step(200);
  EXPECT_STREQ(levelName.request, "actintro");
  // The entry is a signed byte, so 255 is held as -1. The cast makes both sides of the comparison
  // agree.
  EXPECT_EQ(levelName.entry, static_cast<int8_t>(255));
  EXPECT_EQ(gamePlayersPresent, 0);
  EXPECT_EQ(scriptGetGameState("whichAct"), -1);
  EXPECT_FALSE(engineTaskActive("deathTask"));
}

TEST_F(GameTasks, VisibilityPointsAndNoSaveZones) {
  place(0, {100, 200, 0});
  place(2, {-300, 0, 0});
  gameSetObjectVis();
  // Slots 0 and 2 are filled, but the points are packed without gaps, so point 1 belongs to player
  // 2.
  EXPECT_EQ(objectVisCount, 2);
  EXPECT_EQ(objectVisPoints[1].x, -300.0f);
  EXPECT_EQ(objectVisUseCamCenter, 0) << "no camera";
  // Measured from player 0 at (100, 200), the first point is 50 and 60 off, about 78 away and
  // inside 100. The second is 50 and 200 off, about 206 away; player 2 is farther still.
  Point3 near = {150, 260, 0}, far = {150, 400, 0};
  EXPECT_TRUE(gamePositionVisible(&near, 100.0f));
  EXPECT_FALSE(gamePositionVisible(&far, 100.0f));
  // Closeness is judged per axis, not by distance: p is about 677 from the origin and accepted,
  // while q is only 481 away and refused. The limit lies between 479 and 481.
  Point3 p = {479, -479, 0}, q = {481, 0, 0};
  EXPECT_TRUE(gameCloseToCamera(&p));
  EXPECT_FALSE(gameCloseToCamera(&q));

  EXPECT_FALSE(gameCheckNoSaveZone());
  // Player 0 is 10 off in x and 50 off in y from the trigger's point, which counts as inside.
  // Player 2 lives but stands far outside, so killing player 0 ends the zone.
  new Trigger({90, 250, 0}, tags({"w=50", "h=100", "t=noSaveZone"}).list());
  EXPECT_TRUE(gameCheckNoSaveZone());
  player[0].health = 0.0f;
  EXPECT_FALSE(gameCheckNoSaveZone()) << "only live players count";
  Probe* boat = make(9, {5000, 0, 0});
  playerGetObject(2)->vehicle = boat;
  EXPECT_TRUE(gameCheckNoSaveZone()) << "riding";
  playerGetObject(2)->vehicle = nullptr;
}

TEST_F(GameTasks, CountsAndShops) {
  place(0, {0, 0, 0});
  place(1, {0, 0, 0}, false);
  place(3, {0, 0, 0});
  EXPECT_EQ(gameCheckPlayerAlive(), 2);
  playerGetObject(3)->flags |= 0x800000;
  EXPECT_FALSE(gameSomeoneInShop()) << "only in a network game";
  netNetworkMode = 1;
  EXPECT_TRUE(gameSomeoneInShop());
}

// The nearest player's creature, dead ones included; none beyond 1e11
// squared units, nor without players.
TEST_F(GameTasks, TheClosestPlayer) {
  EXPECT_EQ(gameFindClosestPlayer({0, 0, 0}), nullptr);
  place(0, {300, 0, 0});
  place(2, {0, 100, 50}, false);
  // The squared distances are 12500 for dead player 2 and 90000 for player 0. From (250, 0, 0)
  // they become 75000 and 2500, so the answer changes. At x = 400000 even player 0 is about 1.6e11
  // away.
  EXPECT_EQ(gameFindClosestPlayer({0, 0, 0}), playerGetObject(2));
  EXPECT_EQ(gameFindClosestPlayer({250, 0, 0}), playerGetObject(0));
  EXPECT_EQ(gameFindClosestPlayer({400000, 0, 0}), nullptr) << "beyond 1e11 squared";
}

TEST_F(GameTasks, ShakesAndKicks) {
  place(0, {0, 0, 0});
  place(1, {0, 0, 0}, false);
  gameCameraShake = 0.0f;
  gameSetCameraShake(true, 5.0f);
  gameSetCameraShake(true, 2.0f);
  EXPECT_EQ(gameCameraShake, 5.0f) << "the larger stays";

  std::strcpy(levelName.current, "lava2");  // the one level whose vehicles a kick empties
  // Their lumps are loaded: a lump looked for on the disc would wait on it.
  addLump("boat.lmp", toolwriters::LumpWriter());
  addLump("cart.lmp", toolwriters::LumpWriter());
  Tags boatTags({"lump=boat"}), cartTags({"lump=cart"});
  Vehicle* boat = new Boat({0, 0, 0}, 0, boatTags.list());
  Vehicle* cart = new Boat({0, 0, 0}, 0, cartTags.list());
  boat->addPassenger(0);
  cart->addPassenger(1);  // its rider is dead
  ASSERT_EQ(playerGetObject(0)->vehicle, boat);
  helpMessageOn = 1;
  gameNetKick(0);
  EXPECT_EQ(helpMessageOn, 1) << "nothing outside a network game";
  EXPECT_EQ(boat->passengerCount, 1) << "the rider stays";
  netNetworkMode = 1;
  // Puts the card code into a busy mode and opens the shop, so that their return to idle and
  // closed can be put down to the kick.
  newMode(kMcSaveGame, 0);
  shopRunning = 1;
  // With argument 1 the kick closes the boxes, the card mode and the shop but leaves riders
  // seated. Only the later call with 0 empties vehicles.
  gameNetKick(1);
  EXPECT_EQ(helpMessageOn, 0) << "the HUD's boxes closed";
  EXPECT_EQ(MC_GetAsyncMode(), kMcIdle) << "the card mode kicked";
  EXPECT_EQ(shopRunning, 0) << "the shop closed";
  EXPECT_EQ(boat->passengerCount, 1) << "vehicles kept";
  gameNetKick(0);
  EXPECT_EQ(boat->passengerCount, 0) << "the living rider is thrown out";
  EXPECT_EQ(playerGetObject(0)->vehicle, nullptr);
  EXPECT_EQ(cart->passengerCount, 1) << "the dead one's vehicle is left alone";
  levelName.current[0] = 0;
  delete boat;  // before their tags go
  delete cart;
}

}  // namespace

namespace {

TEST_F(GameTasks, PausingFollowsTheGamesState) {
  // The rows fix an order of precedence. In a network game the pause flag decides alone, even in
  // the first frames. Otherwise a cut scene pauses only while loading, whatever the flag says.
  // Outside both, frames below 50 never pause (49 runs, 50 pauses), and after that the flag,
  // loading or a missing controller each pause, the last one not during a dialogue.
  struct Case {
    const char* what;
    int network, cut, loading, frame, pause, noController, dialogue;
    int paused;
  } cases[] = {
      {"network: the flag alone", 1, 0, 10, 10, 1, 1, 0, 1},
      {"network, not paused, loading", 1, 0, 10, 100, 0, 1, 0, 0},
      {"cut scene while loading", 0, 1, 10, 100, 0, 0, 0, 1},
      {"cut scene, paused, not loading", 0, 1, 0, 100, 1, 1, 0, 0},
      {"first 50 frames, paused and loading", 0, 0, 10, 49, 1, 1, 0, 0},
      {"paused", 0, 0, 0, 50, 1, 0, 0, 1},
      {"loading", 0, 0, 3, 50, 0, 0, 0, 1},
      {"running", 0, 0, 0, 50, 0, 0, 0, 0},
      {"controller missing", 0, 0, 0, 50, 0, 1, 0, 1},
      {"controller missing in a dialogue", 0, 0, 0, 50, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    netNetworkMode = static_cast<uint8_t>(c.network);
    cutMode = c.cut;
    coreLoading = c.loading;
    frameNm = c.frame;
    gamePause = c.pause;
    hudNoController = c.noController;
    setDialogueActive(c.dialogue);
    EXPECT_EQ(gameIsPaused() != 0, c.paused != 0) << c.what;
  }
  // The fixture's own SetUp and TearDown do not touch the loading, pause and controller globals,
  // so they are cleared here to keep the last row from pausing later tests.
  cutMode = 0;
  coreLoading = 0;
  gamePause = 0;
  hudNoController = 0;
  setDialogueActive(0);
}

}  // namespace
