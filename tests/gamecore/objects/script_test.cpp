/*
 * Runs the level script host on small programs assembled in the tests and on one compiled program,
 * then reads the outcome from the game's globals. A program goes behind a control block into an
 * image, scriptSetScript takes that image, and scriptStart enters a public function by name.
 * Natives called by the program change the game-state store, the level request, the messages and
 * the flags that the assertions look at. Deferred calls and the post action are two further ways
 * into the same publics, driven by scriptTask and scriptActivatePostAction. Many of these globals
 * outlive a test, so tests set what they depend on and put back what would disturb later ones.
 */
#include "gamecore/objects/script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "gamecore/graphics/floor.h"
#include "gamecore/objects/scriptnatives.h"
#include "gamecore/kernel/task.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/objects/game.h"
#include "gamecore/world/camera.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/gamecore/objects/script_call.h"
#include "tests/support/host_capture.h"
#include "tools/writers/level/amx_writer.h"
#include "tests/support/card_request.h"

using toolwriters::AmxWriter;
using toolwriters::Bytes;

namespace {

using scripttests::Arg;
using scripttests::emitCall;
using scripttests::levelScript;

// Answers the post-action flag as it stands while the script is running. A test cannot read that
// value from outside, because the flag is 0 again once scriptActivatePostAction returns.
cell inPost(AMX*, cell*) { return scriptInPostAction; }
// The null row ends the table; amx_Register is given a count of -1 and depends on it.
const AMX_NATIVE_INFO kTestNatives[] = {{"inPost", inPost}, {nullptr, nullptr}};

// Fixture that owns what the host only points at: the script image and the players made for a
// test. Only one script is installed at a time, and each install() or native() call replaces it.
class ScriptHost : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    resetScriptHost();
  }
  void TearDown() override {
    // The host must let go of the image before the fixture's bytes are destroyed.
    scriptSetScript(nullptr, 0);
    // Players from playerObject() are deleted here, ahead of the base teardown. They must have
    // this one owner only.
    for (Player* p : made) delete p;
    ObjectsTest::TearDown();
  }
  // Installs the script; test natives fill what the game's table leaves unbound.
  void install(const AmxWriter& w) {
    // Assigning image gives up the bytes of the script installed before, so scriptSetScript has to
    // follow before anything runs.
    image = levelScript(w);
    scriptSetScript(image.data(), static_cast<int>(image.size()));
    // A fatal failure only leaves install(). native() would still go on to scriptStart, which
    // answers -1 when there is no script.
    ASSERT_NE(curScriptPtr, nullptr);
    amx_Register(&scriptAmx, kTestNatives, -1);
  }
  // Runs one native through a script of a single public "t".
  cell native(const std::string& name, const std::vector<Arg>& args = {}) {
    AmxWriter w;
    w.publicFunction("t").op(OP_PROC);
    emitCall(w, name, args);
    w.op(OP_RETN);
    // This replaces the program a test installed earlier, so a test that mixes both must install
    // its own again. The game-state store is not touched: values set through one native() call are
    // there for the next.
    install(w);
    return scriptStart("t");
  }
  // Makes a player object, registers it as player n's object and keeps it in made for TearDown to
  // delete.
  Player* playerObject(int n) {
    made.push_back(new Player({0, 0, 0}, 0, n, 0));
    playerSetObject(n, made.back());
    return made.back();
  }
  Bytes image;
  std::vector<Player*> made;
};

// ---- the game-state store ----

TEST_F(ScriptHost, GameStateNamesIgnoreCaseAndValuesAreClamped) {
  // Values are held to the range of a signed byte: 300 becomes 127 and -300 becomes -128.
  scriptSetGameState("Boss1", 300);
  EXPECT_EQ(scriptGetGameState("BOSS1"), 127);
  scriptSetGameState("low", -300);
  EXPECT_EQ(scriptGetGameState("LOW"), -128);
  EXPECT_EQ(scriptGetGameState("neverSet"), 0);  // read: added with 0
  // Entries come back in the order of first use, with their names in lower case.
  struct Entry {
    const char* name;
    int value;
  } want[] = {{"boss1", 127}, {"low", -128}, {"neverset", 0}};
  for (int i = 0; i < 3; ++i) {
    // 99 is a marker that no entry holds, so a call that failed to write the value would show.
    int v = 99;
    const char* name = scriptGameStateEntry(i, &v);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, want[i].name);
    EXPECT_EQ(v, want[i].value);
  }
  EXPECT_EQ(scriptGameStateEntry(3, nullptr), nullptr);
  // Clearing sets the values to 0 but keeps the names and their order, so index 2 is still
  // "neverset".
  scriptClearAllGameState();
  int v = 99;
  EXPECT_STREQ(scriptGameStateEntry(0, &v), "boss1");
  EXPECT_EQ(v, 0);
  EXPECT_STREQ(scriptGameStateEntry(2, &v), "neverset");
  EXPECT_EQ(scriptGetGameState(""), 0);  // an empty name is no variable
  EXPECT_EQ(scriptGameStateEntry(3, nullptr), nullptr);
}

// Fills the store twice, first with long names and then with short ones, to reach its end closely.
// A name that finds no room is not added, and reading it answers 0 instead of the value just set.
TEST_F(ScriptHost, AFullStoreAddsNothingAndWritesNothingPastItsEnd) {
  LogCapture log;
  const std::string pad(100, 'x');
  int added = 0;
  // Each name has 101 to 103 characters. The loop leaves at the first one that does not read back
  // as 1, so added is the number of names stored.
  for (; added < 200; ++added) {
    const std::string name = pad + std::to_string(added);
    scriptSetGameState(name.c_str(), 1);
    if (scriptGetGameState(name.c_str()) != 1) break;
  }
  // Reaching 200 would mean that the store never reported itself full.
  EXPECT_LT(added, 200);
  EXPECT_NE(log.text().find("game state full"), std::string::npos);
  // The store still ends with an empty name inside its bytes and every
  // stored variable keeps working.
  int count = 0;
  while (scriptGameStateEntry(count, nullptr)) ++count;
  EXPECT_EQ(count, added);
  // Setting a variable that already exists needs no new room, so it works in a full store too.
  scriptSetGameState((pad + "0").c_str(), -5);
  EXPECT_EQ(scriptGetGameState((pad + "0").c_str()), -5);
  // Short names fill what is left, up to the store's last byte and no further.
  int shortOnes = 0;
  // The gap left is smaller than one long entry, and names such as "s0" need only 4 bytes each, so
  // far fewer than 100 fit.
  for (; shortOnes < 100; ++shortOnes) {
    const std::string name = "s" + std::to_string(shortOnes);
    scriptSetGameState(name.c_str(), 2);
    if (scriptGetGameState(name.c_str()) != 2) break;
  }
  EXPECT_LT(shortOnes, 100);
  int total = 0;
  size_t used = 0;
  // An entry takes its name, the terminator and one value byte, hence the 2. The first long name
  // has 101 characters and so takes 103 bytes.
  for (const char* e; (e = scriptGameStateEntry(total, nullptr)) != nullptr; ++total) used += std::strlen(e) + 2;
  EXPECT_EQ(total, added + shortOnes);
  EXPECT_LT(used, static_cast<size_t>(kGameStateBytes));
  // used is now the offset just behind the last entry, where the empty name that ends the list
  // must stand.
  EXPECT_EQ(gameStateData[used], 0);
}

// ---- public calls ----

TEST_F(ScriptHost, PublicsRunByNameAndFailuresAnswerMinusOne) {
  EXPECT_EQ(scriptStart("start"), -1);  // no script
  AmxWriter w;
  w.publicFunction("start").op(OP_PROC).op(OP_CONST_PRI, {7}).op(OP_RETN);
  // A fault of the run, not of the code (faulty code is refused when the image is read).
  w.publicFunction("broken").op(OP_PROC).op(OP_CONST_ALT, {0}).op(OP_SDIV);
  install(w);
  EXPECT_EQ(scriptStart("start"), 7);
  EXPECT_EQ(scriptStart(nullptr), -1);
  // A public the program lacks is answered with -1, like a missing script or a null name.
  EXPECT_EQ(scriptStart("preStart"), -1);
  LogCapture log;
  EXPECT_EQ(scriptStart("broken"), -1);
  EXPECT_NE(log.text().find("script 'broken' stopped"), std::string::npos);
  EXPECT_EQ(scriptStart("start"), 7);  // the machine survived
  scriptSetScript(nullptr, 0);
  EXPECT_EQ(scriptStart("start"), -1);
}

TEST_F(ScriptHost, ARefusedImageLeavesNoScript) {
  AmxWriter w;
  w.publicFunction("start").op(OP_PROC).op(OP_RETN);
  Bytes bad = levelScript(w);
  // Inverting all bits of the byte guarantees that it differs from the right one.
  bad[kScriptControlBlockSize + 4] ^= 0xFF;  // magic
  LogCapture log;
  scriptSetScript(bad.data(), static_cast<int>(bad.size()));
  EXPECT_EQ(curScriptPtr, nullptr);
  EXPECT_EQ(scriptStart("start"), -1);
  EXPECT_NE(log.text().find("level script refused"), std::string::npos);
  Bytes good = levelScript(w);
  scriptSetScript(good.data(), static_cast<int>(good.size()) - 1);  // one byte short of its size
  EXPECT_EQ(curScriptPtr, nullptr);
  // Two refusals in a row leave the host able to take a good image. Nothing in this program sets
  // PRI, and the answer is 0.
  scriptSetScript(good.data(), static_cast<int>(good.size()));
  EXPECT_EQ(scriptStart("start"), 0);
}

TEST_F(ScriptHost, DeferredCallsRunOnePassLater) {
  AmxWriter w;
  w.publicFunction("a").op(OP_PROC);
  // "a" counts its own runs in the variable "a" and queues "b", which shows when a call added
  // during a pass gets its turn.
  emitCall(w, "addv", {std::string("a"), 1});
  emitCall(w, "addDeferedCall", {std::string("b")});
  w.op(OP_RETN);
  w.publicFunction("b").op(OP_PROC);
  emitCall(w, "addv", {std::string("b"), 1});
  w.op(OP_RETN);
  install(w);
  scriptAddDeferedCall("a");
  EXPECT_EQ(scriptGetGameState("a"), 0);
  scriptTask();  // the pass of the frame it was added in runs nothing yet
  EXPECT_EQ(scriptGetGameState("a"), 0);
  scriptTask();
  EXPECT_EQ(scriptGetGameState("a"), 1);
  EXPECT_EQ(scriptGetGameState("b"), 0);  // added inside the pass: the next one
  // scriptRun makes a pass as well, so "b", queued during the previous pass, runs here.
  scriptRun();
  EXPECT_EQ(scriptGetGameState("b"), 1);
  // Two more passes change nothing: a queued call is used up by its one run.
  scriptTask();
  scriptTask();
  EXPECT_EQ(scriptGetGameState("b"), 1);

  // At most 64 a frame; later ones are dropped.
  for (int i = 0; i < 70; ++i) scriptAddDeferedCall("b");
  scriptTask();
  scriptTask();
  // 1 from the earlier run plus the 64 calls that were kept; the other 6 of the 70 were dropped.
  EXPECT_EQ(scriptGetGameState("b"), 65);
  // A clear drops what is queued.
  scriptAddDeferedCall("b");
  scriptClear();
  scriptTask();
  scriptTask();
  EXPECT_EQ(scriptGetGameState("b"), 65);
  // Only the two passes made after scriptClear are counted, although more ran before it.
  EXPECT_EQ(scriptFrame, 2);
}

TEST_F(ScriptHost, ThePostActionRunsOnceWithItsFlagSet) {
  AmxWriter w;
  // A call without arguments still pushes its byte count, 0, and OP_STACK then removes that one
  // cell of 4 bytes.
  w.publicFunction("post").op(OP_PROC).op(OP_PUSH_C, {0}).native("inPost").op(OP_STACK, {4});
  // emitCall can push only constants, and here the value is the result just left in PRI, so the
  // call is written out. Arguments go last first: the value, the name's address, then the byte
  // count 8. OP_STACK drops all three cells, 12 bytes.
  w.op(OP_PUSH_PRI).op(OP_PUSH_C, {w.string("inpost", false)}).op(OP_PUSH_C, {8}).native("addv").op(OP_STACK, {12});
  w.op(OP_RETN);
  install(w);
  scriptSetPostAction("post");
  scriptActivatePostAction();
  EXPECT_EQ(scriptGetGameState("inpost"), 1);
  EXPECT_EQ(scriptInPostAction, 0);
  // The name is emptied when the action is taken, which is why a second activation does nothing.
  EXPECT_EQ(postAction[0], 0);
  scriptActivatePostAction();  // taken: nothing more
  EXPECT_EQ(scriptGetGameState("inpost"), 1);
  scriptSetPostAction("absent");
  // A name without a public is used up as well and does not stay pending.
  scriptActivatePostAction();
  EXPECT_EQ(postAction[0], 0);
  scriptSetPostAction("post");
  // The pending action is dropped, so the count below stays at 1.
  scriptSuperClear();
  scriptActivatePostAction();
  EXPECT_EQ(scriptGetGameState("inpost"), 1);
}

TEST_F(ScriptHost, InitAddsTheScriptTask) {
  scriptInit();
  EXPECT_TRUE(engineTaskActive("Script"));
  EXPECT_EQ(curScriptPtr, nullptr);
  // The engine's task list is shared between tests, so the task must not stay in it.
  engineRemoveTask(scriptTask);
}

// ---- natives ----

TEST_F(ScriptHost, TheNativeTableBindsEachNameOnce) {
  // insert() reports whether the name was new, so a name bound twice fails with that name in the
  // message.
  std::set<std::string> names;
  int rows = 0;
  for (const AMX_NATIVE_INFO* row = nativeList; row->name; ++row, ++rows) {
    EXPECT_TRUE(names.insert(row->name).second) << row->name;
    EXPECT_NE(row->func, nullptr) << row->name;
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(rows));
  auto find = [](const char* name) {
    for (const AMX_NATIVE_INFO* row = nativeList; row->name; ++row) {
      if (std::strcmp(row->name, name) == 0) return row->func;
    }
    // Without the cast this return would have the type of nullptr, and the lambda's two returns
    // would not agree on one type.
    return static_cast<AMX_NATIVE>(nullptr);
  };
  EXPECT_EQ(find("newWorld"), find("newWorldAlways"));
  EXPECT_EQ(std::string(nativeList[0].name), "callScript");
}

TEST_F(ScriptHost, VariablesChanceAndTime) {
  scriptSetGameState("v", 120);
  // addv answers the plain sum, 120 + 20 = 140, while the store keeps the clamped 127 that the
  // next call reads.
  EXPECT_EQ(native("addv", {std::string("v"), 20}), 140);
  EXPECT_EQ(native("getv", {std::string("V")}), 127);
  EXPECT_EQ(native("getv", {std::string("fresh")}), 0);
  EXPECT_STREQ(scriptGameStateEntry(1, nullptr), "fresh");
  EXPECT_EQ(native("setv", {std::string("w"), -1000}), 0);
  EXPECT_EQ(scriptGetGameState("w"), -128);
  EXPECT_EQ(native("getScaledTime", {60}), 49);
  // A fixed seed makes the draw predictable. The step wraps at 32 bits: from 12345 the next state
  // is 87628868, and its upper 16 bits, 1337, are the answer.
  syncRandState = 12345;
  const uint32_t next = 12345u * 1664525u + 1013904223u;
  EXPECT_EQ(native("getRand"), static_cast<cell>(next >> 16));
  // One call advances the shared generator by exactly one step.
  EXPECT_EQ(syncRandState, next);
  // A name at an address outside the machine reads as empty: no variable.
  EXPECT_EQ(native("getv", {cell{0x7FFFFFF0}}), 0);
  // Only "v", "fresh" and "w" exist, so the read through the bad address added no entry.
  EXPECT_EQ(scriptGameStateEntry(3, nullptr), nullptr);
}

TEST_F(ScriptHost, CallScriptNestsAndAnswersMinusOneForUnknownNames) {
  AmxWriter w;
  w.publicFunction("inner").op(OP_PROC).op(OP_CONST_PRI, {33}).op(OP_RETN);
  w.publicFunction("outer").op(OP_PROC);
  emitCall(w, "callScript", {std::string("inner")});
  // The second call overwrites PRI, so the first result waits on the stack. It comes back in ALT,
  // and the sum is 33 + -1 = 32.
  w.op(OP_PUSH_PRI);
  emitCall(w, "callScript", {std::string("nothing")});
  w.op(OP_POP_ALT).op(OP_ADD).op(OP_RETN);
  install(w);
  EXPECT_EQ(scriptStart("outer"), 32);
}

// The first argument is the target in percent with one player alive, the second the target with
// two, and the third the step. The answer is 1 once the target is reached.
TEST_F(ScriptHost, DecayPlayerLightsStepsTowardItsTarget) {
  nmPlayersAlive = 2;
  gamePlayerLightAttenuate = 1.0f;
  EXPECT_EQ(native("decayPlayerLights", {50, 80, -10}), 0);
  EXPECT_FLOAT_EQ(gamePlayerLightAttenuate, 0.9f);
  EXPECT_EQ(native("decayPlayerLights", {50, 80, -10}), 1);
  EXPECT_FLOAT_EQ(gamePlayerLightAttenuate, 0.8f);
  nmPlayersAlive = 1;
  gamePlayerLightAttenuate = 0.45f;
  EXPECT_EQ(native("decayPlayerLights", {50, 80, 10}), 1);
  // 0.45 plus a step of 0.10 would pass the target, so the value stops at 0.5.
  EXPECT_FLOAT_EQ(gamePlayerLightAttenuate, 0.5f);
  // A step of 0 answers 0 even though the value already stands at its target.
  EXPECT_EQ(native("decayPlayerLights", {50, 80, 0}), 0);
  EXPECT_FLOAT_EQ(gamePlayerLightAttenuate, 0.5f);
}

TEST_F(ScriptHost, FlagsAndPlayers) {
  // One row for each call: set up, run the native, compare its answer, then check the globals. The
  // rows share those globals and run in order, so some build on the row before: activePlayerIsElf
  // has no setup and uses the player of type 3 left by the dwarf row above it. Some rows test
  // limits: hidePlayers keeps only the low byte of 0x101, and setEntrance cuts 40 characters to
  // 31.
  struct Case {
    const char* native;
    std::vector<Arg> args;
    std::function<void()> before;
    cell result;
    std::function<bool()> after;
  } cases[] = {
      {"leaveGame", {5}, [] {}, 0, [] { return gameBailFromGameLoop == 101; }},
      {"leaveGame", {0}, [] {}, 0, [] { return gameBailFromGameLoop == 1; }},
      {"exitToMainMenu", {}, [] { gameBailFromGameLoop = 0; }, 0, [] { return gameBailFromGameLoop == 1; }},
      {"pauseGameControl", {3}, [] {}, 0, [] { return gameControlPaused == 3 && gameControlDontResetPause == 1; }},
      {"setSaveInhibit", {2}, [] {}, 0, [] { return gameRecallInhibit == 2; }},
      {"getSaveInhibit", {}, [] { gameRecallInhibit = 4; }, 4, [] { return true; }},
      {"hidePlayers", {0x101}, [] {}, 0, [] { return gameHidePlayers == 1; }},
      {"gamePaused", {}, [] { gamePause = 1; }, 1, [] { return true; }},
      {"networkMode", {}, [] { netNetworkMode = 0; }, 0, [] { return true; }},
      {"levelLoading", {}, [] { gameLevelLoading = 1; }, 1, [] { return true; }},
      {"getNumPlayers", {}, [] { nmPlayers = 3; }, 3, [] { return true; }},
      {"countPlayersAlive", {}, [] { nmPlayersAlive = 2; }, 2, [] { return true; }},
      {"activePlayerIsDwarf", {}, [] { activePlayer = -1; }, 0, [] { return true; }},
      {"activePlayerIsDwarf", {}, [] { activePlayer = 1; player[1].characterType = 0; }, 1, [] { return true; }},
      {"activePlayerIsDwarf", {}, [] { activePlayer = 1; player[1].characterType = 3; }, 0, [] { return true; }},
      {"activePlayerIsElf", {}, [] {}, 0, [] { return true; }},
      {"setBestActivePlayer", {}, [] { nmPlayers = 1; }, 0, [] { return activePlayer == 0; }},
      {"setBestActivePlayer", {}, [] { nmPlayers = 2; playerSetObject(0, nullptr); }, 1,
       [] { return activePlayer == 1; }},
      {"saveDone", {}, [] {}, 1, [] { return true; }},
      {"setEntrance", {std::string(40, 'e')}, [] {}, 0,
       [] { return std::string(startEntranceName) == std::string(31, 'e'); }},
      {"newWorldPost", {std::string("town_2")}, [] {}, 0, [] { return std::string(DLG_NewWorld) == "town_2"; }},
      {"clearRecall", {}, [] { nmPlayers = 2; std::strcpy(player[1].recallLevel, "cave_3"); }, 0,
       [] { return std::string(player[0].recallLevel) == "None" && std::string(player[1].recallLevel) == "None"; }},
  };
  for (Case& c : cases) {
    c.before();
    EXPECT_EQ(native(c.native, c.args), c.result) << c.native;
    EXPECT_TRUE(c.after()) << c.native;
  }
  // A first player whose object can no longer be targeted hands over to the second.
  nmPlayers = 2;
  playerObject(0)->flags = 0x8;
  EXPECT_EQ(native("setBestActivePlayer"), 1);
  playerGetObject(0)->flags = 0;
  // With the flag cleared the first player is preferred again, so the choice is made afresh on
  // each call.
  EXPECT_EQ(native("setBestActivePlayer"), 0);
  EXPECT_EQ(native("playersLoaded"), 1);
}

TEST_F(ScriptHost, SaveEndConfigRecordsTheFinishedDifficulty) {
  const int32_t saved = gameDifficulty;
  for (int difficulty : {1, 2, 3}) {
    // 0x40 stands for settings already in the byte, which the native must leave alone. Difficulty
    // 1 gives 0x41 and 2 gives 0x42, while 3 adds nothing and leaves 0x40.
    MC_GameConfig[0] = 0x40;
    gameDifficulty = difficulty;
    native("saveEndConfig");
    EXPECT_EQ(MC_GameConfig[0], 0x40 | (difficulty == 3 ? 0 : difficulty)) << difficulty;
    EXPECT_EQ(takeCardRequest(), kMcSaveConfig) << "the configuration is saved";
    EXPECT_EQ(floorDrawEnable, 0);
    EXPECT_EQ(objectDrawEnable, 0);
    EXPECT_EQ(gameNoDraw, 1);
    EXPECT_EQ(gameOver, 1);
    EXPECT_EQ(gamePause, 1);
  }
  gameDifficulty = saved;
  floorDrawEnable = 1;
}

// The info message's text as its low bytes.
std::string infoText() {
  std::string s;
  for (int i = 0; infoMessage[i]; ++i) s += static_cast<char>(infoMessage[i] & 0xFF);
  return s;
}

TEST_F(ScriptHost, TheInfoAndHelpNativesShowTheirTexts) {
  // infoText() stops at the first zero, so this empties any message left from before.
  infoMessage[0] = 0;
  native("setInfo", {std::string("gotKey")});
  EXPECT_EQ(infoText(), "NF:gotKey");
  EXPECT_EQ(infoMessageTimer, 150);
  helpMessageOn = 0;
  native("addHelpMessage", {std::string("tipTitle"), std::string("tipBody")});
  EXPECT_EQ(helpMessageOn, 1);
  EXPECT_EQ(controlPaused, 75);
  // The message and the control pause are globals, so they are ended here and not carried into the
  // next test.
  helpMessageOn = 0;
  controlPaused = 0;
  infoMessageTimer = 0;
}

TEST_F(ScriptHost, LevelChangesAreRefusedWhileAPlayerRidesAVehicle) {
  Player* p = playerObject(0);
  p->vehicle = make(9);
  native("newWorld", {std::string("town_1")});
  EXPECT_STREQ(levelName.request, "");
  EXPECT_EQ(infoText(), "NF:noZoneVehicle");
  EXPECT_EQ(infoMessageTimer, 150);
  native("simpleNewWorld", {std::string("town_1")});
  // The simple variant refuses for the same reason and leaves the request empty.
  EXPECT_STREQ(levelName.request, "");

  // The same call made as the post action goes through.
  AmxWriter w;
  w.publicFunction("post").op(OP_PROC);
  emitCall(w, "newWorld", {std::string("town_1")});
  w.op(OP_RETN);
  install(w);
  // Set beforehand so that the check below can tell whether the level change closed an open help
  // message.
  helpMessageOn = 1;
  scriptSetPostAction("post");
  scriptActivatePostAction();
  EXPECT_STREQ(levelName.request, "town_1");
  // No running object supplies an orientation, so the entry is 255, which reads as -1 in the
  // signed byte.
  EXPECT_EQ(levelName.entry, static_cast<int8_t>(255));
  EXPECT_EQ(helpMessageOn, 1) << "outside a network game the kick closes nothing";
  helpMessageOn = 0;
  p->vehicle = nullptr;
}

TEST_F(ScriptHost, NetworkPlayCoolsDownEachPlayersLevelChanges) {
  netNetworkMode = 1;
  activePlayer = 0;
  native("newWorld", {std::string("a_1")});
  EXPECT_STREQ(levelName.request, "a_1");
  EXPECT_EQ(player[0].zoneCooldown, 750);
  // The request is emptied so that a second accepted change would be visible; the cool-down of 750
  // is still running and refuses it.
  levelName.request[0] = 0;
  native("newWorld", {std::string("a_2")});
  EXPECT_STREQ(levelName.request, "");
  EXPECT_EQ(infoText(), "NF:noZone3");

  // A change refused for a vehicle has already started the cool-down.
  player[0].zoneCooldown = 0;
  // The cool-down is zero again, so the vehicle is the only ground for refusal here.
  Player* p = playerObject(0);
  p->vehicle = make(9);
  native("newWorld", {std::string("a_3")});
  EXPECT_STREQ(levelName.request, "");
  EXPECT_EQ(player[0].zoneCooldown, 750);
  p->vehicle = nullptr;
  netNetworkMode = 0;
}

TEST_F(ScriptHost, TheRunningObjectsTagsGiveEntryAndLevel) {
  // The orientation appears twice on purpose: the later tag wins, so the entry is 7 and not 3.
  Tags tagList({"orientation=3", "level=keep_2", "orientation=7"});
  Probe* o = new Probe(1, {0, 0, 0}, tagList.list());
  currentRunningObject = o;
  // newWorld takes the level from its argument and only the entry from the tags; newWorldParameter
  // takes both from the tags.
  native("newWorld", {std::string("hall")});
  EXPECT_STREQ(levelName.request, "hall");
  EXPECT_EQ(levelName.entry, 7);
  levelName = {};
  native("newWorldParameter");
  EXPECT_STREQ(levelName.request, "keep_2");
  EXPECT_EQ(levelName.entry, 7);
  currentRunningObject = nullptr;
  levelName = {};
  native("newWorldParameter");  // nothing running: nothing requested
  EXPECT_STREQ(levelName.request, "");
  native("newWorld", {std::string(100, 'n')});  // cut to the request's 79 characters
  // 79 characters plus the terminator make 80 elements.
  EXPECT_EQ(std::string(levelName.request), std::string(79, 'n'));
  EXPECT_EQ(levelName.entry, static_cast<int8_t>(255));
  // Deleted only after currentRunningObject has been cleared, so the global never points at a dead
  // object.
  delete o;
}

TEST_F(ScriptHost, NativesThatCallTheirNeighbours) {
  struct Case {
    const char* native;
    std::vector<Arg> args;
  } cases[] = {
      {"shakeCamera", {3}},
      {"setFarClip", {900}},
      {"loadCheckPoint", {}},  // the death sequence starts (checked below)
      {"endGauntlet", {}},
      {"print", {std::string("hello")}},
      {"printVal", {5}},
  };
  // Starting from 0 makes sure that the 3 comes from the native.
  gameCameraShake = 0.0f;
  for (const Case& c : cases) EXPECT_EQ(native(c.native, c.args), 0) << c.native;
  EXPECT_EQ(gameCameraShake, 3.0f) << "shakeCamera";
  // The HUD's displays (shown while nothing hides the HUD).
  hudNoDraw = 0;
  interfaceOn = 0;
  gameNoDraw = 0;
  coreLoadingScreenRunning = 0;
  Camera* camera = gameCam;
  gameCam = nullptr;  // no camera: nothing else holds the view
  drawBustOn = 0;
  EXPECT_EQ(native("showBust", {std::string("elder.tex"), std::string("k"), 3, 10}), 0);
  EXPECT_EQ(drawBustOn, 5);
  EXPECT_STREQ(drawBustTexName, "elder.tex");
  EXPECT_EQ(drawBustMax, 10);
  drawCompassOn = 0;
  // The native answers 0 for an unknown object as well, so only drawCompassOn tells that nothing
  // is shown.
  EXPECT_EQ(native("showCompass", {std::string("nobody"), std::string("k")}), 0);
  EXPECT_EQ(drawCompassOn, 0) << "no such object";
  native("hudResetFadeScreen", {1});
  EXPECT_EQ(fadeDownVal, 128);
  native("hudResetFadeScreen", {0});
  EXPECT_EQ(fadeDownVal, 0);
  drawBustOn = 0;
  // The camera was taken away only for the HUD calls and is needed again afterwards.
  gameCam = camera;
  EXPECT_EQ(farClip, 900.0f) << "setFarClip";
  worldSetFarClip(1800.0f);
  EXPECT_TRUE(engineTaskActive("deathTask"));
  // The task would otherwise stay in the engine's list and could run in a later test.
  engineRemoveTask(gameDeath);
  LogCapture log;
  native("saveCheckPoint");
  EXPECT_NE(log.text().find("amxSaveCheckPoint\n"), std::string::npos);
}

}  // namespace

// ---- a compiled level script ----

namespace {

// Fixture for the compiled program. It skips install() and so leaves out the test natives: a
// native missing from the game's own table stays unbound, which the "broken" function depends on.
class CompiledScript : public ScriptHost {
 protected:
  void SetUp() override {
    ScriptHost::SetUp();
    // The program is looked up beside this source file, so the source tree must be readable at run
    // time and its path must use forward slashes.
    const std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/scripts/level.amx";
    const Bytes program = toolwriters::readHostFile(path);
    image.assign(kScriptControlBlockSize, 0);
    image.insert(image.end(), program.begin(), program.end());
    scriptSetScript(image.data(), static_cast<int>(image.size()));
    // A fatal failure in SetUp keeps the test body from running without a script.
    ASSERT_NE(curScriptPtr, nullptr);
  }
};

TEST_F(CompiledScript, RunsTheLevelsFunctionsWithTheGamesNatives) {
  EXPECT_EQ(scriptStart("preStart"), -4);  // floored division
  // preStart queued the call, so the first pass runs nothing and the second one runs "start".
  scriptTask();
  scriptTask();  // the deferred "start"
  EXPECT_EQ(scriptGetGameState("total"), 45);
  EXPECT_EQ(scriptGetGameState("picked"), -1);
  scriptSetGameState("mode", 3);
  // Integer division gives 45 / 4 = 11, so the answer is 120 + 11 - 1 = 130.
  EXPECT_EQ(scriptStart("start"), 120 + 45 / 4 - 1);
  EXPECT_EQ(scriptGetGameState("picked"), 20);

  scriptActivatePostAction();  // "arrived", named by a packed string
  EXPECT_EQ(scriptGetGameState("arrivals"), 1);
  EXPECT_EQ(scriptGetGameState("visited"), 100);
  // "visited" stood at 100 and its sum is now 200, although the store keeps only 127.
  EXPECT_EQ(scriptStart("arrived"), 200 + 49);  // addv answers the sum before clamping
  EXPECT_EQ(scriptGetGameState("visited"), 127);

  scriptStart("leave");
  EXPECT_STREQ(levelName.request, "town_2");
}

TEST_F(CompiledScript, RunTimeErrorsStopOnlyTheirCall) {
  LogCapture log;
  EXPECT_EQ(scriptStart("broken"), -1);  // a native the game does not have
  // The program loaded and its other functions ran; the unbound native becomes an error only when
  // it is called.
  EXPECT_TRUE(log.contains("script 'broken' stopped: error 19"));
  int index = 0;
  // The function is run through amx_Exec because scriptStart takes only a name and could not pass
  // the index.
  ASSERT_EQ(amx_FindPublic(&scriptAmx, "outOfBounds", &index), AMX_ERR_NONE);
  cell r = 0;
  // The compiler emits no bounds check here: the machine's own checks catch the access.
  EXPECT_EQ(amx_Exec(&scriptAmx, &r, index, 1, 100000), AMX_ERR_MEMACCESS);
  EXPECT_EQ(amx_Exec(&scriptAmx, &r, index, 1, -5000), AMX_ERR_MEMACCESS);
  // An index inside the array still works after two failed runs, so an error does not spoil the
  // machine.
  EXPECT_EQ(amx_Exec(&scriptAmx, &r, index, 1, 3), AMX_ERR_NONE);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(scriptStart("preStart"), -4);
}

}  // namespace
