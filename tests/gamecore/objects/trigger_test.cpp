/*
 * Checks how triggers, their parameter objects and push triggers react to players by recording
 * which script functions they call. The fixture builds a script whose publics all pass their own
 * name to one native; that native logs the name and answers from a table or a hook, so a test
 * decides what the script says. A test places player objects, calls msg_run or msg_poke by hand,
 * and compares scripts() with the expected names. The remaining tests cover saved state and the
 * defaults of the base object class.
 */
#include "gamecore/objects/trigger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gamecore/objects/script.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/world/automap.h"
#include "gamecore/objects/scriptnatives.h"
#include "gamecore/player/player.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/call_record.h"
#include "tools/writers/level/amx_writer.h"

namespace {

// The table lives as long as the program, so SetUp empties it to keep answers from leaking between
// tests.
std::map<std::string, int>& answers() {
  static std::map<std::string, int> a;
  return a;
}
// How a test's script functions answer; a function may also act first.
int (*scriptHook)(const char* name) = nullptr;

// The native every function of the test script calls with its own name: the
// call is recorded as "scriptStart <name>" and answered from answers() (0 for
// names without an answer).
cell answerNative(AMX* amx, cell* params) {
  // params[0] holds the byte count and params[1] the name's address inside the script, which must
  // be turned into a real pointer before it is read.
  cell* p = nullptr;
  amx_GetAddr(amx, params[1], &p);
  char name[64];
  amx_GetString(name, p, sizeof name);
  // Recorded before the hook runs, so calls that the hook sets off come later in the list.
  recordCall(std::string("scriptStart ") + name);
  // A hook replaces the table completely; answers() is not consulted while one is set.
  if (scriptHook) return scriptHook(name);
  auto it = answers().find(name);
  return it == answers().end() ? 0 : it->second;
}

std::string narrow(const uint16_t* text) {
  std::string s;
  for (; *text; ++text) s += static_cast<char>(*text);
  return s;
}

// Fixture with a recording script and up to four players. Triggers are created with new and belong
// to the level, which deletes them when it is cleared.
class Triggers : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    answers().clear();
    scriptHook = nullptr;
    toolwriters::AmxWriter w;
    // Only these names exist as publics, so a trigger named "x" or "nothing" finds no function.
    // The "not" names are the exit or off versions of the others.
    for (const char* name : {"door", "notdoor", "lamp", "notlamp", "hasKey", "hasLever", "openGate", "lift", "notlift"}) {
      // Each function pushes its name's address and the byte count 4, and drops both cells, 8
      // bytes, after the call. The native's answer stays in PRI and becomes the function's result.
      w.publicFunction(name).op(OP_PROC).op(OP_PUSH_C, {w.string(name, true)}).op(OP_PUSH_C, {4});
      w.native("answer").op(OP_STACK, {8}).op(OP_RETN);
    }
    script = toolwriters::Bytes(kScriptControlBlockSize, 0);
    const toolwriters::Bytes program = w.build();
    script.insert(script.end(), program.begin(), program.end());
    scriptSetScript(script.data(), static_cast<int>(script.size()));
    const AMX_NATIVE_INFO natives[] = {{"answer", answerNative}, {nullptr, nullptr}};
    amx_Register(&scriptAmx, natives, -1);
    activePlayer = -1;
    // The player slots are global, so a leftover object would count as a player inside.
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
  }
  void TearDown() override {
    scriptSetScript(nullptr, 0);
    scriptHook = nullptr;
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    // The players are level objects: clearing the level deletes them.
    for (auto& h : heroes) (void)h.release();
    ObjectsTest::TearDown();
  }
  // Puts player i's object at a point.
  void place(int i, Point3 at) {
    // The constructor registers the new object as player i's, which the next line needs. Later
    // calls only move it.
    if (!playerGetObject(i)) heroes.push_back(std::make_unique<Player>(at, 0, i, 0));
    playerGetObject(i)->pos = at;
  }
  // The point lies outside every rectangle used here. The player must have been placed before,
  // since the object is used unchecked.
  void leave(int i) { playerGetObject(i)->pos = {5000, 5000, 0}; }
  static std::vector<std::string> scripts() {
    std::vector<std::string> out;
    for (const std::string& c : recordedCalls())
      if (c.rfind("scriptStart ", 0) == 0) out.push_back(c.substr(12));
    return out;
  }
  // A trigger at the origin 100 wide and 100 deep (x 0..100, y -100..0).
  Trigger* door(const char* name = "door") {
    return new Trigger({0, 0, 0}, tags({"w=100", "h=100", std::string("t=") + name}).list());
  }
  std::vector<std::unique_ptr<Player>> heroes;
  toolwriters::Bytes script;
};

// A positive width runs toward larger x, but a positive height runs toward smaller y. From (10,
// 20), h=50 covers y from -30 to 20 and h=-50 covers 20 to 70.
TEST_F(Triggers, TheRectangleFollowsTheSignsOfItsSize) {
  struct Case {
    const char* w;
    const char* h;
    float minX, minY, maxX, maxY;
  } cases[] = {
      {"w=100", "h=50", 10, -30, 110, 20},
      {"w=-100", "h=-50", -90, 20, 10, 70},
  };
  for (const Case& c : cases) {
    Trigger* t = new Trigger({10, 20, 5}, tags({c.w, c.h, "t=x"}).list());
    EXPECT_EQ(t->flags, 0x3u);
    EXPECT_EQ(t->minX, c.minX);
    EXPECT_EQ(t->minY, c.minY);
    EXPECT_EQ(t->maxX, c.maxX);
    EXPECT_EQ(t->maxY, c.maxY);
    EXPECT_EQ(t->playerInside, -1);
    // Exactly on a corner and far above the trigger; the next probe is 0.01 past the same edge.
    Probe* edge = make(1, {c.maxX, c.minY, 900});
    Probe* out = make(2, {c.maxX + 0.01f, c.minY, 0});
    EXPECT_EQ(t->objectInside(edge), 1) << "edges count, height does not";
    EXPECT_EQ(t->objectInside(out), 0);
    delete edge;
    delete out;
  }
}

TEST_F(Triggers, APlainTriggerCallsOnEntryAndNotOnLeaving) {
  Trigger* t = door();
  place(2, {50, -50, 0});
  t->msg_run();
  EXPECT_EQ(scripts(), std::vector<std::string>{"door"});
  EXPECT_EQ(activePlayer, 2);
  EXPECT_EQ(t->playerInside, 2);
  // The trigger is the running object only during its call and must not stay set afterwards.
  EXPECT_EQ(currentRunningObject, nullptr);
  t->msg_run();
  place(0, {10, -10, 0});
  t->msg_run();
  EXPECT_EQ(t->playerInside, 0) << "the first player inside counts";
  EXPECT_EQ(scripts().size(), 1u) << "nothing while players stay";
  // Both have to leave: the exit function runs when the last player inside has gone, not for each
  // one.
  leave(0);
  leave(2);
  t->msg_run();
  EXPECT_EQ(scripts(), (std::vector<std::string>{"door", "notdoor"}));
  EXPECT_EQ(t->playerInside, -1);
  // Without a function of that name it still tracks the players.
  Trigger* silent = new Trigger({0, 0, 0}, tags({"w=100", "h=100", "t=nothing"}).list());
  place(1, {1, -1, 0});
  silent->msg_run();
  EXPECT_EQ(silent->inside, 1);
  EXPECT_EQ(silent->playerInside, 1);
}

TEST_F(Triggers, ParametersLimitTheTrigger) {
  // Each case starts with one player inside who never leaves, so any call after the first comes
  // from the parameters and not from a new entry.
  struct Case {
    const char* what;
    std::vector<std::string> paramTags;
    int scriptAnswer;
    std::vector<std::string> calls;  // over 13 runs with a player inside throughout
  } cases[] = {
      {"onOnly fires once", {"ononly=1"}, -1, {"door"}},
      {"offOnly fires its exit at the entry", {"offonly=1"}, -1, {"notdoor"}},
      {"onOnly with timeout 3 re-arms after 10 runs", {"ononly=1", "timeout=3"}, -1, {"door", "door"}},
      {"needScriptHit repeats while the script answers 0",
       {"ononly=1", "needscripthit=1"},
       0,
       std::vector<std::string>(13, "door")},
      {"needScriptHit stops once it answers", {"ononly=1", "needscripthit=1"}, 1, {"door"}},
  };
  for (const Case& c : cases) {
    clearRecordedCalls();
    // Both functions answer alike, so the result does not depend on which one the case fires.
    answers()["door"] = c.scriptAnswer;
    answers()["notdoor"] = c.scriptAnswer;
    std::vector<std::string> pt = c.paramTags;
    pt.push_back("action=lamp");
    // Parameters name no trigger. They belong to the one whose rectangle holds their position,
    // here (50, -50), and the link is in place once the trigger has run.
    TriggerParams* params = new TriggerParams({50, -50, 0}, tags(pt).list());
    EXPECT_EQ(params->flags & 0x100003u, 0x100003u);
    Trigger* t = door();
    place(0, {20, -20, 0});
    for (int i = 0; i < 13; ++i) t->msg_run();
    EXPECT_EQ(t->parameters, params) << c.what;
    EXPECT_EQ(params->trigger, t) << c.what;
    EXPECT_EQ(scripts().size(), c.calls.size() * 2) << c.what << ": each firing runs the parameters' action first";
    std::vector<std::string> fired;
    // The lamp calls come from the added action; without them only the trigger's own functions are
    // left to compare.
    for (const std::string& s : scripts())
      if (s.find("lamp") == std::string::npos) fired.push_back(s);
    EXPECT_EQ(fired, c.calls) << c.what;
    // The level is emptied so that parameters and triggers of one case cannot meet those of the
    // next.
    objectClear();
    objectInit();
  }
}

TEST_F(Triggers, ScriptsSwitchATriggerThroughItsParameters) {
  TriggerParams* params = new TriggerParams({50, -50, 0}, tags({"ononly=1", "timeout=3"}).list());
  Trigger* t = door();
  place(0, {20, -20, 0});
  scriptHook = [](const char* name) {
    // The entry function switches its own trigger off: the timeout does not re-arm it.
    GameObject* self = currentRunningObject;
    // The running object is the trigger itself during the call, so the hook reaches its parameters
    // through it.
    if (std::string(name) == "door") static_cast<Trigger*>(self)->parameters->msg_trigger(0);
    return 1;
  };
  t->msg_run();
  EXPECT_EQ(t->countdown, -1);
  // With timeout=3 the trigger would have fired again after 10 runs, so 20 are enough to show that
  // it stays off.
  for (int i = 0; i < 20; ++i) t->msg_run();
  EXPECT_EQ(scripts().size(), 1u);
  EXPECT_LT(t->countdown, -1) << "a switched-off countdown only keeps decreasing";
  // Switching on is enough for another call: the player has been inside all along and does not
  // have to enter again.
  params->msg_trigger(1);
  t->msg_run();
  EXPECT_EQ(scripts().size(), 2u) << "armed again";

  // Parameters outside every rectangle belong to nothing and switch nothing.
  TriggerParams* stray = new TriggerParams({900, 900, 0}, tags({"ononly=1"}).list());
  Trigger* other = new Trigger({2000, 0, 0}, tags({"w=10", "h=10", "t=x"}).list());
  other->msg_run();
  EXPECT_EQ(stray->trigger, nullptr);
  stray->msg_trigger(0);
  EXPECT_EQ(other->countdown, 0);
  // Deleting parameters leaves their trigger without them.
  delete params;
  // The parameters clear the trigger's pointer when they are deleted; otherwise the next msg_run
  // would use freed memory.
  EXPECT_EQ(t->parameters, nullptr);
}

TEST_F(Triggers, SavesItsCountdownAndState) {
  Trigger* t = door();
  // The value is negative and its bytes differ. It is 0xFEDCBA99, saved low byte first, so byte 0
  // is 0x99 and byte 3 is 0xFE; the fifth byte holds inside.
  t->countdown = -0x1234567;
  t->inside = 1;
  uint8_t buffer[8] = {};
  ASSERT_EQ(t->msg_save(buffer), 5);
  EXPECT_EQ(buffer[0], 0x99);
  EXPECT_EQ(buffer[3], 0xFE);
  EXPECT_EQ(buffer[4], 1);
  Trigger* u = door();
  ASSERT_EQ(u->msg_load(buffer, 5), 5);
  EXPECT_EQ(u->countdown, -0x1234567);
  EXPECT_EQ(u->inside, 1);
  GameObject* copy = u->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<Trigger*>(copy)->countdown, -0x1234567);
  delete copy;
  // The lowest count a record can hold stays switched off instead of wrapping
  // round to a delay.
  uint8_t lowest[5] = {0x00, 0x00, 0x00, 0x80, 0};
  ASSERT_EQ(u->msg_load(lowest, 5), 5);
  // One more step down from INT32_MIN would overflow, so the count has to stay where it is.
  u->msg_run();
  EXPECT_EQ(u->countdown, INT32_MIN);
}

TEST_F(Triggers, APushTriggerChecksItsKeysAndRunsItsActions) {
  PushTrigger* gate = new PushTrigger(
      {5, 6, 0}, 300,
      tags({"key=hasKey", "key=hasLever", "lockmessage=locked", "message=pull", "action=openGate", "once=1"}).list());
  EXPECT_EQ(gate->flags & 0x10000Bu, 0x10000Bu);
  EXPECT_EQ(gate->yaw, 300);
  uint16_t text[256];
  answers()["hasKey"] = 0;
  // The second key would pass, so the refusal comes from the first key alone.
  answers()["hasLever"] = 1;
  EXPECT_EQ(gate->msg_getPokeName(text, 0), 0);
  EXPECT_EQ(narrow(text), "NF:locked");
  EXPECT_EQ(scripts(), std::vector<std::string>{"hasKey"}) << "the second key is not asked";
  answers()["hasKey"] = 1;
  EXPECT_EQ(gate->msg_getPokeName(text, 0), 1);
  EXPECT_EQ(narrow(text), "NF:pull");
  clearRecordedCalls();
  gate->msg_poke(0);
  EXPECT_EQ(scripts(), std::vector<std::string>{"openGate"});
  // The object is only queued in deleteList and not destroyed inside its own msg_poke.
  EXPECT_EQ(ids(deleteList).size(), 1u) << "once: it goes after the poke";

  // Without keys or texts it is usable with an empty prompt; without an
  // action a poke does nothing; offOnly runs the actions as "off".
  map::init(0);
  PushTrigger* ladder = new PushTrigger({0, 0, 0}, 0, tags({"icon=laddup", "hasphysics=1"}).list());
  // hasphysics takes the passable flag away, so the object blocks.
  EXPECT_EQ(ladder->flags & kObjPassable, 0u);
  ASSERT_EQ(map::iconListCount, 1);
  EXPECT_EQ(map::iconList[0].notLadder, 0);
  EXPECT_EQ(ladder->msg_getPokeName(text, 0), 1);
  EXPECT_EQ(text[0], 0);
  clearRecordedCalls();
  ladder->msg_poke(0);
  EXPECT_TRUE(scripts().empty());
  PushTrigger* lever = new PushTrigger({0, 0, 0}, 0, tags({"action=lift", "offonly=1", "icon=lever"}).list());
  ASSERT_EQ(map::iconListCount, 2);
  EXPECT_EQ(map::iconList[1].notLadder, 1);
  lever->msg_poke(0);
  EXPECT_EQ(scripts(), std::vector<std::string>{"notlift"});
}

// A class that overrides nothing is a complete object with no save data.
TEST_F(Triggers, DefaultOperationsAndRandomHelpers) {
  Probe* bare = make(1);
  uint8_t buffer[4];
  // The qualified calls go straight to the base class, whatever Probe overrides.
  EXPECT_EQ(bare->GameObject::msg_save(buffer), 0);
  EXPECT_EQ(bare->GameObject::msg_load(buffer, 0), 0);
  uint16_t text[4] = {7, 7, 7, 7};
  EXPECT_EQ(bare->msg_getPokeName(text, 0), 0);
  EXPECT_EQ(text[0], 7) << "nothing written";
  EXPECT_EQ(bare->getModel(), nullptr);
  // eRandv draws points until one lies within the unit ball, at three numbers a try. The state
  // before the call is stepped forward until it meets the state after it, and the step count must
  // be a multiple of 3. If they never meet, the count ends at 100, which is no multiple of 3, and
  // the check fails.
  for (int i = 0; i < 200; ++i) {
    uint32_t before = bare->randState;
    Point3 p = bare->eRandv();
    EXPECT_LE(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f);
    int steps = 0;
    for (uint32_t s = before; s != bare->randState && steps < 100; randNext(&s)) ++steps;
    EXPECT_EQ(steps % 3, 0);
    float f = bare->eRandf();
    EXPECT_GE(f, 0.0f);
    EXPECT_LT(f, 1.0f);
  }
  Player hero({0, 0, 0}, 0, 3, 0);
  EXPECT_EQ(hero.getSkillRank(9), playerGetSkillRank(3, 9));
  EXPECT_EQ(hero.getModel(), nullptr);
  // The constructor put this local object in player 3's slot, so the slot is emptied before the
  // object goes out of scope.
  playerSetObject(3, nullptr);
}

}  // namespace
