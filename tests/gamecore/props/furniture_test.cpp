// The level's furniture: the tag-driven objects and props with states, their
// particle and light units, the containers and chests (hand-coded and
// tag-driven), the world parts on the world's doors and the save crystal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/save/acts.h"
#include "gamecore/ui/hud.h"
#include "gamecore/player/item.h"
#include "gamecore/player/player.h"
#include "tests/gamecore/props/furniture_fixture.h"

namespace {

using furnituretests::FurnitureTest;
using hazardtests::answers;
using hazardtests::objectsOf;
using hazardtests::scriptCalls;

// Cuts each 16-bit character to its low byte and stops at the terminating zero, so it gives the
// right text only for plain ASCII strings.
std::string narrow(const uint16_t* text) {
  std::string s;
  for (; *text; ++text) s += static_cast<char>(*text);
  return s;
}

// Adds builders for objects and players to the fixture and puts back the globals that the tests
// write: the difficulty, the player slots and the level name.
class Furniture : public FurnitureTest {
 protected:
  void SetUp() override {
    FurnitureTest::SetUp();
    savedDifficulty = worldDifficulty;
  }
  void TearDown() override {
    worldDifficulty = savedDifficulty;
    // hero() leaves its body in a player slot. The slots are emptied before the base class tears
    // the level down, so none keeps pointing at a body of this test.
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    std::strcpy(levelName.current, "");
    FurnitureTest::TearDown();
  }
  Player* hero(int n, Point3 at) {
    Player* p = playerBody(n, at);
    playerSetObject(n, p);
    return p;
  }
  // Goes through the factory as a level load would, so the class name and the tags together decide
  // what is built. The result is the base pointer, and callers cast it to the class they expect.
  GameObject* build(const char* cls, std::vector<std::string> t, Point3 at = {0, 0, 0}, short yaw = 0) {
    return objectCreateByName(const_cast<char*>(cls), at, yaw, tags(std::move(t)).list());
  }
  // Whether an object is no longer among the level's objects.
  template <class T>
  static bool gone(T* o) {
    // Compares addresses and never reads through the pointer, so it may be asked about an object
    // that has already been deleted. The object must be looked up by a type it really has.
    const std::vector<T*> now = objectsOf<T>();
    return std::find(now.begin(), now.end(), o) == now.end();
  }
  // The height is cut to a whole number. Over a closed, solid door it reads 2000, and anything
  // less means the door's collision is off.
  static int doorHeightAt(Point3 p) { return static_cast<int>(worldFindHeight(world, p, 4.0f)); }
  float savedDifficulty = 0.0f;
  // A lean-to: the strongbox under the lean-to's name.
  static void leanToLump() {
    toolwriters::LumpWriter w;
    w.add("leanto.vif", *toolwriters::propPieceResource("strongbox"));
    w.add("leanto.anm", *toolwriters::propPieceResource("strongbox_open"));
    addMemoryLump("leanto.lmp", w);
  }
  // The player's gold with the coins still flying to it.
  static int goldOf(int n) {
    // Gold is not all credited at once: part may still be on its way as flying coins. Adding those
    // makes the sum right in the very frame of the poke.
    int g = player[n].gold;
    for (const GoldNumber& c : goldNumber)
      if (c.player == n) g += c.amount;
    return g;
  }
};

// ---- tag-driven objects ----------------------------------------------------------------------

TEST_F(Furniture, TheClassNameAndLumpNameFindModelTextureAndSize) {
  // The part from the dash on is dropped, so "crate-3" looks for crate.vif. The lumpname tag gets
  // ".lmp" added; without that tag the lump is named after the class, in lower case, as the
  // "Crate-3" below shows.
  auto* a = static_cast<AutoObject*>(build("crate-3", {"autoprop=1", "lumpname=props"}));
  EXPECT_STREQ(a->name, "crate");
  EXPECT_STREQ(a->lumpName, "props.lmp");
  EXPECT_EQ(a->getModel(), lumpFindResource("props.lmp", "crate.vif"));
  auto* b = static_cast<AutoObject*>(build("Crate-3", {"autoprop=1"}));
  EXPECT_STREQ(b->lumpName, "crate.lmp");
  EXPECT_EQ(b->getModel(), lumpFindResource("crate.lmp", "crate.vif"));

  // The defaults are radius 12 and height 60. A radius of 0 is kept and makes the object passable,
  // the larger of radius and radius2 wins (30 over 20), while a height of 0 falls back to 60.
  struct Case {
    std::vector<std::string> tags;
    float radius, height;
    bool passable;
  } cases[] = {
      {{"autoprop=1"}, 12, 60, false},
      {{"autoprop=1", "radius=0"}, 0, 60, true},
      {{"autoprop=1", "radius=20", "radius2=30"}, 30, 60, false},
      {{"autoprop=1", "height=0"}, 12, 60, false},
      {{"autoprop=1", "height=90"}, 12, 90, false},
  };
  for (const Case& c : cases) {
    // Built directly rather than by the factory, from a lump without a matching model, so the
    // numbers checked can come only from the tags and the defaults.
    auto* o = new AutoObject("nomodel", {0, 0, 0}, 0, tags(c.tags).list());
    SCOPED_TRACE(c.tags.back());
    EXPECT_EQ(o->radius, c.radius);
    EXPECT_EQ(o->height, c.height);
    EXPECT_EQ((o->flags & kObjPassable) != 0, c.passable);
  }
}

TEST_F(Furniture, CullExtentsComeFromTheModelBoxTheRadiusAndTheDrawTags) {
  // The gate is 8 x 48 x 80: half its diagonal is 24, half its height 40.
  auto* g = static_cast<AutoObject*>(build("gate", {"autoprop=1"}));
  // The floor diagonal is the root of 8 x 8 + 48 x 48, about 48.7; half of it is 24.3, stored as
  // 24.
  EXPECT_EQ(g->cullRadius, 24);
  EXPECT_EQ(g->cullHeight, 40);
  auto* wide = static_cast<AutoObject*>(build("gate", {"autoprop=1", "radius=80"}));
  EXPECT_EQ(wide->cullRadius, 80);
  EXPECT_EQ(wide->cullHeight, 80) << "each extent is raised to the radius";
  auto* far = static_cast<AutoObject*>(build("gate", {"autoprop=1", "drawradius=400", "drawheight=7"}));
  // Extents are held at 255, so drawradius=400 is cut. The drawheight tag is taken as it stands,
  // even though 7 is less than the 40 the model box gives.
  EXPECT_EQ(far->cullRadius, 255);
  EXPECT_EQ(far->cullHeight, 7);
  // With no model box the height is the height tag itself, not half of it, and here it is not
  // raised to the radius: 44 stays although the radius is 300.
  auto* bare = static_cast<AutoObject*>(build("nomodel", {"autoprop=1", "radius=300", "height=44"}));
  EXPECT_EQ(bare->cullRadius, 255);
  EXPECT_EQ(bare->cullHeight, 44);
}

// A prop's doubled shadow and its clipping are for its own draw only: the
// next model drawn keeps the usual shadow size and the pass's clipping.
TEST_F(Furniture, DrawingAPropLeavesNoShadowScaleOrClippingBehind) {
  drawInit();
  // Clipping starts both on and off, so a draw that always left the same value behind would fail
  // one of the rows. The large drawradius and fullbright rows take the draw through its other
  // options.
  struct Case {
    std::vector<std::string> tags;
    int clippingBefore;
  } cases[] = {
      {{"autoprop=1"}, 1},
      {{"autoprop=1"}, 0},
      {{"autoprop=1", "drawradius=400"}, 0},
      {{"autoprop=1", "drawradius=400", "fullbright=1"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags.back() + " clipping " + std::to_string(c.clippingBefore));
    auto* g = static_cast<AutoObject*>(build("gate", c.tags));
    ASSERT_NE(g->getModel(), nullptr);
    // Clears what an earlier case may have left, so that the values checked after the draw can
    // only come from this draw.
    modelResetOptionalParams();
    modelClippingOn = c.clippingBefore;
    // The draw list pointer must have moved. If the gate had been skipped, nothing would have
    // touched the options and the checks after it would prove nothing.
    const uint8_t* before = glistp;
    g->msg_draw();
    ASSERT_NE(glistp, before) << "the gate is drawn";
    EXPECT_EQ(modelShadowScale, 1.0f);
    EXPECT_EQ(modelOption, 0);
    EXPECT_EQ(modelClippingOn, c.clippingBefore);
  }
}

TEST_F(Furniture, TheFactoryChoosesTheTagDrivenClass) {
  // A chest tag wins over a prop tag. Props need a numbered light tag to get the light class:
  // halo2 does it, but halo4 and the unnumbered dynamiclight do not. For a chest the unnumbered
  // dynamiclight is enough.
  struct Case {
    std::vector<std::string> tags;
    const char* cls;
  } cases[] = {
      {{"autochest=1", "autoprop=1"}, "AutoChest"},
      {{"autodoor=1", "dynamiclight=1"}, "AutoProp"},
      {{"autoprop=1", "halo2=1"}, "AutoPropLP"},
      {{"autoprop=1", "halo4=1"}, "AutoProp"},
      {{"autocontainer=1", "particleemitter0=1"}, "AutoContainerLP"},
      {{"autochest=1", "dynamiclight=1"}, "AutoChestLP"},
      {{"autocontainer=1"}, "AutoContainer"},
  };
  for (const Case& c : cases) {
    GameObject* o = build("thing", c.tags);
    ASSERT_NE(o, nullptr);
    // A cast to a base class also succeeds for the classes derived from it, so the derived ones
    // are asked first: with AutoChest before AutoChestLP, a lit chest would be reported as a plain
    // one.
    std::string got = dynamic_cast<AutoChestLP*>(o)       ? "AutoChestLP"
                      : dynamic_cast<AutoChest*>(o)       ? "AutoChest"
                      : dynamic_cast<AutoContainerLP*>(o) ? "AutoContainerLP"
                      : dynamic_cast<AutoContainer*>(o)   ? "AutoContainer"
                      : dynamic_cast<AutoPropLP*>(o)      ? "AutoPropLP"
                      : dynamic_cast<AutoProp*>(o)        ? "AutoProp"
                                                          : "?";
    // The last row has a single tag. There 1 % 1 is 0, so the message repeats the first tag
    // instead of reading past the end.
    EXPECT_EQ(got, c.cls) << c.tags[0] << " " << c.tags[1 % c.tags.size()];
  }
  // An object built without tags hands over a null list, which must count as having no light and
  // no particles.
  EXPECT_FALSE(hasLightOrParticle(nullptr));
  EXPECT_TRUE(hasLightOrParticleNumber(tags({"particleemitter3=2"}).list(), 3));
  // The value counts, not just the presence of the tag: an emitter set to 0 is no emitter.
  EXPECT_FALSE(hasLightOrParticleNumber(tags({"particleemitter3=0"}).list(), 3));
  // An AutoProp copies as a plain object.
  GameObject* p = build("thing", {"autoprop=1"});
  GameObject* copy = p->clone();
  ASSERT_NE(copy, nullptr);
  // typeid compares the exact type, where a dynamic_cast to GameObject would also accept a full
  // AutoProp copy.
  EXPECT_EQ(typeid(*copy), typeid(GameObject));
  delete copy;
}

TEST_F(Furniture, InitScriptsRunOutsideCutScenesAndOverLongNamesFindNothing) {
  build("thing", {"autoprop=1", "initscript=go"});
  EXPECT_EQ(scriptCalls(), std::vector<std::string>{"fn go"});
  // The script call list keeps the call from the first build, so an unchanged size of 1 shows that
  // the second build ran nothing.
  cutMode = 1;
  build("thing", {"autoprop=1", "initscript=go"});
  EXPECT_EQ(scriptCalls().size(), 1u) << "no init script in a cut scene";
  cutMode = 0;
  // Forty characters do not fit the name field. The name is left empty rather than cut short,
  // since a shortened name could match some other object.
  const std::string longName(40, 'q');
  auto* o = static_cast<AutoObject*>(build(longName.c_str(), {"autoprop=1"}));
  EXPECT_STREQ(o->name, "") << "a name beyond its field counts as missing";
  // The 31 letters and the ending ".lmp" make 35 characters. The lump name is dropped as a whole,
  // and with no lump there is no model.
  auto* lump = static_cast<AutoObject*>(build("thing", {"autoprop=1", "lumpname=" + std::string(31, 'x')}));
  EXPECT_STREQ(lump->lumpName, "");
  EXPECT_EQ(lump->getModel(), nullptr);
}

// ---- props with states -----------------------------------------------------------------------

TEST_F(Furniture, AnAutoDoorSinksItsWorldDoorOnceAndStopsColliding) {
  doors({{0, 0, 0}});
  // The prop stands 10 units from the pivot and still binds the door, so the two need not
  // coincide. An autodoor without a states tag has two states, closed and open.
  auto* d = static_cast<AutoProp*>(build("gate", {"autodoor=1", "pokeable=1"}, {10, 0, 0}));
  EXPECT_EQ(d->doorIndex, 0);
  EXPECT_EQ(d->stateCount, 2);
  EXPECT_EQ(doorHeightAt({2, 2, 0}), 2000) << "closed and solid";
  EXPECT_FALSE(d->flags & kObjPassable);
  d->msg_poke(0);
  EXPECT_EQ(d->state, 1);
  EXPECT_TRUE(d->flags & kObjPassable);
  EXPECT_LT(doorHeightAt({2, 2, 0}), 2000) << "the door's collision is off";
  // Translations are in quarter units like the pivots, so 256 units down is stored as -1024.
  EXPECT_EQ(worldObjects(world)[0].translation[2], -256 * 4) << "sunk 256 units";
  d->msg_poke(0);
  EXPECT_EQ(d->state, 1) << "further pokes change nothing";
  // Given back when the prop goes.
  delete d;
  // The search passes over a door that something has claimed, so finding door 0 again shows that
  // the prop's destructor released it.
  EXPECT_EQ(worldFindClosestDoor(world, {0, 0, 0}), 0);
}

TEST_F(Furniture, APistonHitsOnlyInItsWindowAndWithin18OfItsHead) {
  using namespace toolwriters;
  LumpWriter w;
  w.add("pipepistona.vif", *propPieceResource("gate"));
  // A three-second stroke (the animation clock runs 60 units a second).
  AnimWriter stroke(1, 180);
  // One bone that never moves is enough, because the harm window depends on the animation's clock
  // and the head point on the prop's position and yaw, not on the pose.
  stroke.setBone(0, 0);
  w.add("pipepistona.anm", stroke.build());
  addMemoryLump("pipepistona.lmp", w);
  auto* piston = static_cast<AutoProp*>(build("pipepistona", {"autoprop=1"}, {0, 0, 0}, 0));
  ASSERT_NE(piston->states[0].anim, nullptr);
  // The head point is 48 ahead along the yaw: (48, 0).
  struct Case {
    const char* what;
    float x, y;
    bool hit;
  } cases[] = {
      {"17 from the head, in front", 65.0f, 0.0f, true},
      {"17 from the head, to the left", 48.0f, 17.0f, true},
      {"17 from the head, to the right", 48.0f, -17.0f, true},
      {"19 from the head", 67.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    Player* p = hero(0, {c.x, c.y, 0});
    // The stroke loops from a random point: start it from its beginning.
    ASSERT_EQ(piston->animState.count, 1);
    // The clock is set to 0 so that step numbers can be compared with exact times; the random
    // start would shift the window by a different amount in each run.
    piston->animState.slots[0].time = 0.0f;
    piston->harmOn = 0;
    std::vector<int> hits, window;
    for (int step = 0; step < 70; ++step) {
      // Force and position are reset before each step. A force of 100 afterwards then belongs to
      // this step alone, and a push from an earlier hit cannot carry the player out of reach.
      p->hurtForce = 0.0f;
      p->pos = {c.x, c.y, 0};
      piston->msg_run();
      window.push_back(piston->harmOn);
      if (p->hurtForce == 100.0f) hits.push_back(step);
    }
    // The window opens 0.25 s in and closes at 1.0 s.
    const auto first = std::find(window.begin(), window.end(), 1) - window.begin();
    const auto last = std::find(window.begin() + first, window.end(), 0) - window.begin();
    // A step advances the clock 1.2 units: 50 steps a second.
    EXPECT_EQ(first, 12) << c.what;
    EXPECT_EQ(last, 49) << c.what;
    if (c.hit) {
      ASSERT_FALSE(hits.empty()) << c.what;
      EXPECT_EQ(hits.front(), first) << c.what << ": hit from the window's first step";
      EXPECT_EQ(hits.back(), last - 1) << c.what << ": to its last";
      // The hits fill the window without a gap: steps 12 to 48 are 37 steps, which is 49 - 12.
      EXPECT_EQ(static_cast<int>(hits.size()), last - first) << c.what;
      // Pushed sideways, to the side of the yaw it stands on.
      EXPECT_EQ(p->hurtYaw, static_cast<int16_t>(c.y < 0.0f ? -16384 : 16384)) << c.what;
    } else {
      EXPECT_TRUE(hits.empty()) << c.what;
    }
    // The slot is emptied before the body is deleted, because the piston looks at the players
    // again in the next case.
    playerSetObject(0, nullptr);
    delete p;
  }
}

TEST_F(Furniture, StatesPassLoopAndRunTheirActions) {
  // The passable tag has one digit for each state, starting with state 0, so "0101" makes states 1
  // and 3 passable.
  auto* p = static_cast<AutoProp*>(build("gate", {"autoprop=1", "states=4", "passable=0101", "triggerable=1"}));
  for (int s = 0; s < 4; ++s) {
    p->setState(s);
    EXPECT_EQ((p->flags & kObjPassable) != 0, s == 1 || s == 3) << s;
  }
  // With loopingstate=1 the trigger after the last state leads back to state 0. An action runs
  // when its state is entered, so the first trigger runs action1, and building the prop in state 0
  // runs nothing.
  auto* loop = static_cast<AutoProp*>(
      build("gate", {"autoprop=1", "states=2", "loopingstate=1", "triggerable=1", "action0=go", "action1=veto"}));
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    loop->msg_trigger(1);
    seen.push_back(loop->state);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"fn veto", "fn go", "fn veto", "fn go"}));
  // Ten state rows: a larger count is held there, and a state outside the
  // count (from a save or "StartState") is not taken.
  auto* many = static_cast<AutoProp*>(build("gate", {"autoprop=1", "states=12"}));
  // The state rows are a fixed array, so an unlimited count of 12 would let state numbers index
  // past its end.
  EXPECT_EQ(many->stateCount, 10);
  auto* saved = static_cast<AutoProp*>(build("gate", {"autoprop=1", "states=3"}));
  uint8_t bytes[4];
  // The record is one 32-bit state number. The load reports 4 bytes read even when it refuses the
  // value, so the reading of a save stays in step.
  objbytes::writeI32(bytes, -1);
  EXPECT_EQ(saved->msg_load(bytes, 4), 4);
  EXPECT_EQ(saved->state, 0);
  objbytes::writeI32(bytes, 2);
  saved->msg_load(bytes, 4);
  EXPECT_EQ(saved->state, 2);
  // Bits 0, 1 and 2 give 1 + 2 + 4 = 7. Loading straight into state 2 has to apply the groups of
  // the states it jumped over as well.
  EXPECT_EQ(saved->chunkGroups, 0x7u) << "chunk groups 0 to 2 applied";
  // A loaded prop must not play its opening again: either the animation is held at its end or only
  // a single one is running.
  EXPECT_TRUE(saved->animState.flags & kAnimHeldEnd || saved->animState.count == 1);
  EXPECT_EQ(saved->msg_save(bytes), 4);
  EXPECT_EQ(objbytes::readI32(bytes), 2);
  auto* start = static_cast<AutoProp*>(build("gate", {"autoprop=1", "states=3", "startstate=7"}));
  EXPECT_EQ(start->state, 0);
}

TEST_F(Furniture, LocksShowTheirMessageAndKeepThePropShut) {
  uint16_t text[kPokeNameChars] = {};
  auto* locked = static_cast<AutoProp*>(build("gate", {"autoprop=1", "states=2", "pokeable=1", "key=notgo"}));
  // The return value tells whether the prop can be poked, and the text is written either way.
  // Without a message tag the text names the prop and says that the message is missing.
  EXPECT_EQ(locked->msg_getPokeName(text, 0), 0);
  EXPECT_EQ(narrow(text), "gate: Missing lock message.");
  // The key tag names a script function, and the lock opens when that function answers 1. The
  // answer is set here for "go" only, so "notgo" keeps its prop locked.
  answers()["go"] = 1;
  auto* open = static_cast<AutoProp*>(build("gate", {"autoprop=1", "states=2", "pokeable=1", "key=go", "message=OpenDoor"}));
  text[0] = 0;
  EXPECT_EQ(open->msg_getPokeName(text, 0), 1);
  auto* plain = static_cast<AutoProp*>(build("gate", {"autoprop=1", "states=2"}));
  EXPECT_EQ(plain->msg_getPokeName(text, 0), 0) << "not pokeable";
}

TEST_F(Furniture, AScriptSetsTheStateOfPlainPropsOnly) {
  toolwriters::AmxWriter w;
  // Arguments are pushed last first: the state 2, then the name, then their size of 8 bytes. After
  // the call, 12 bytes come off the stack, the two arguments and the size cell.
  w.publicFunction("open").op(OP_PROC).op(OP_PUSH_C, {2}).op(OP_PUSH_C, {w.string("door", true)}).op(OP_PUSH_C, {8});
  w.native("autoPropSetState").op(OP_STACK, {12}).op(OP_RETN);
  // The program has to follow a control block of fixed size, which is added here as zeros. The
  // buffer replaces the fixture's script and is a member, so it outlives the objects that run it.
  script = toolwriters::Bytes(kScriptControlBlockSize, 0);
  const toolwriters::Bytes program = w.build();
  script.insert(script.end(), program.begin(), program.end());
  scriptSetScript(script.data(), static_cast<int>(script.size()));
  auto* plain = static_cast<AutoProp*>(build("gate", {"autoprop=1", "states=3", "name=door"}));
  // Both props carry the name the script asks for, so only their class can account for the
  // different results.
  auto* lit = static_cast<AutoProp*>(build("gate", {"autoprop=1", "states=3", "name=door", "halo0=1"}));
  ASSERT_NE(dynamic_cast<AutoPropLP*>(lit), nullptr);
  EXPECT_EQ(scriptStart("open"), 0);
  EXPECT_EQ(plain->state, 2);
  EXPECT_EQ(lit->state, 0) << "a class derived from AutoProp is skipped";
}

// ---- particle and light units --------------------------------------------------------------

TEST_F(Furniture, SchedulesSwitchUnitsPerStateAndFrame) {
  // {onAt, offAt} against the frame of the state.
  EXPECT_TRUE(scheduleOn(0, -1, 0));
  // A start of -1 means the unit is never on, and an end of -1 that it never goes off. The end
  // frame itself is already off: with {0, 30}, frame 29 is on and frame 30 is not.
  EXPECT_FALSE(scheduleOn(-1, 0, 5));
  EXPECT_TRUE(scheduleOn(0, 30, 1));
  EXPECT_TRUE(scheduleOn(0, 30, 29));
  EXPECT_FALSE(scheduleOn(0, 30, 30));
  // The number in a tag is the unit's slot, so emitter 1 leaves slot 0 empty. The particle1 tag
  // has one digit for each state, and "0100" switches the unit on in state 1 only.
  auto* a = static_cast<AutoPropLP*>(build("gate", {"autoprop=1", "states=3", "particleemitter1=1", "psr1=255", "particle1=0100"}));
  ASSERT_NE(a->units[1], nullptr);
  EXPECT_EQ(a->units[0], nullptr);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(scheduleOn(a->particleSchedule[1][s].onAt, a->particleSchedule[1][s].offAt, 5), s == 1);
  // One tag for one state changes the others too: state 2 runs from frame 0 to 30, while state 1,
  // which no tag mentions, is off.
  auto* b = static_cast<AutoPropLP*>(build("gate", {"autoprop=1", "states=3", "particleemitter0=1", "particle0state2off=30"}));
  EXPECT_EQ(b->particleSchedule[0][2].onAt, 0);
  EXPECT_EQ(b->particleSchedule[0][2].offAt, 30);
  EXPECT_FALSE(scheduleOn(b->particleSchedule[0][1].onAt, b->particleSchedule[0][1].offAt, 5));
  // The 5 does not delay the light, which is already on at frame 1 of state 1. State 0, without a
  // tag of its own, stays dark.
  auto* c = static_cast<AutoPropLP*>(build("gate", {"autoprop=1", "states=3", "dynamiclight3=1", "light3state1on=5"}));
  EXPECT_TRUE(scheduleOn(c->lightSchedule[3][1].onAt, c->lightSchedule[3][1].offAt, 1));
  EXPECT_FALSE(scheduleOn(c->lightSchedule[3][0].onAt, c->lightSchedule[3][0].offAt, 1));
  // Without any schedule tag a unit is on in every state, so a plain halo needs nothing more than
  // its own tag.
  auto* d = static_cast<AutoPropLP*>(build("gate", {"autoprop=1", "states=3", "halo2=1"}));
  for (int s = 0; s < 3; ++s) EXPECT_TRUE(scheduleOn(d->lightSchedule[2][s].onAt, d->lightSchedule[2][s].offAt, 3));
}

TEST_F(Furniture, LightRadiiBlinkAndAreClamped) {
  AddParticle blink({0, 0, 0}, tags({"dynamiclight=1", "lsrad=40", "lerad=90", "lrc=3", "lrt=10"}).list());
  blink.lightOn();
  std::vector<float> radii;
  // The global frame counter is the loop variable, because the blink is timed by it. The entry
  // radii[i] belongs to frame i + 1, so radii[11] is frame 12, where the radius first falls from
  // 90 to 40.
  for (frameNm = 1; frameNm <= 34; ++frameNm) {
    blink.draw({0, 0, 0}, nullptr, 0);
    radii.push_back(blink.drawnRadius());
  }
  // It changes on frames 1, 12, 23 and 34: every 11 frames.
  EXPECT_EQ(radii[0], 90.0f);
  EXPECT_EQ(radii[10], 90.0f);
  EXPECT_EQ(radii[11], 40.0f);
  EXPECT_EQ(radii[22], 90.0f);
  EXPECT_EQ(radii[33], 40.0f);
  AddParticle big({0, 0, 0}, tags({"dynamiclight=1", "lsrad=500"}).list());
  // The tag's 500 is held at 300 when it is read, and the radius drawn is then kept one below
  // that, at 299.
  EXPECT_EQ(big.lsrad, 300);
  big.lightOn();
  big.draw({0, 0, 0}, nullptr, 0);
  EXPECT_EQ(big.drawnRadius(), 299.0f);
  // Both lights are switched off while their owners still exist, so that nothing is left lit when
  // the local objects go out of scope.
  big.lightOff();
  blink.lightOff();
}

// ---- containers and chests -------------------------------------------------------------------

TEST_F(Furniture, KegsBlowAtTheirRunsAfterABlastAHitAndAPoke) {
  // A keg hurt by a blast burns 6 frames and explodes at its 7th run; hurt
  // by a weapon at its next run; lit by a poke at its 181st.
  struct Case {
    int kinds;
    bool poke;
    int run;
  } cases[] = {{0x40800, false, 7}, {0, false, 1}, {0, true, 181}};
  for (const Case& c : cases) {
    // The loop below waits until no container is left, so one from an earlier case would spoil the
    // count.
    freshLevel();
    GameObject* keg = build("PowderKeg", {});
    ASSERT_NE(dynamic_cast<Container*>(keg), nullptr);
    if (c.poke)
      keg->msg_poke(0);
    else
      keg->msg_hurt(10.0f, nullptr, c.kinds);
    // The cap of 400 is well past the longest fuse of 181 runs: a keg that never blows ends the
    // loop and fails the comparison instead of hanging the test.
    int runs = 0;
    while (!objectsOf<Container>().empty() && runs < 400) frames(1), ++runs;
    EXPECT_EQ(runs, c.run) << c.kinds << " " << c.poke;
  }
}

TEST_F(Furniture, JarsStayCratesSlideAndSlowAndBarrelsBreakIntoDebris) {
  Player* p = hero(0, {-30, 0, 0});
  auto* jar = static_cast<Container*>(build("Stonejar", {}));
  auto* crate = static_cast<Container*>(build("Crate", {}, {100, 0, 0}));
  // Containers are pushed by the player's movement in the frame, not by the contact alone, so the
  // movement is set by hand before the collisions are sent.
  p->moveDelta = {100.0f, 0.0f};
  jar->msg_collision(p);
  EXPECT_EQ(jar->slide.vx, 0.0f);
  crate->msg_collision(p);
  EXPECT_FLOAT_EQ(crate->slide.vx, 52.0f);
  crate->msg_collision(p);
  EXPECT_FLOAT_EQ(crate->slide.vx, 52.0f) << "no more once at 52 along the push";
  frames(1);
  // One frame slows the slide by the factor 0.86, from 52 to 44.72.
  EXPECT_FLOAT_EQ(crate->slide.vx, 52.0f * 0.86f);
  p->moveDelta = {0.0f, 0.0f};
  auto* still = static_cast<Container*>(build("Crate", {}, {300, 0, 0}));
  still->msg_collision(p);
  EXPECT_EQ(still->slide.vx, 0.0f) << "a standing player pushes nothing";
  auto* barrel = static_cast<Container*>(build("Barrel", {}, {-200, 0, 0}));
  barrel->msg_hurt(1.0f, nullptr, 0);
  // Counted after the hit and before the next frame, because the barrel breaks in its run and not
  // when it is hurt. Half of six staves makes at least 3 new pieces.
  const size_t before = objectsOf<PhProp>().size();
  frames(1);
  EXPECT_TRUE(gone(barrel));
  EXPECT_GE(objectsOf<PhProp>().size(), before + 3) << "every second of six staves";
}

TEST_F(Furniture, ContainerRecordsRoundTripThroughThePoolAndBadOnesAreRefused) {
  objectSetCreateByNameFunction(createByName);
  auto* barrel = static_cast<Container*>(build("Barrel", {}));
  barrel->className = "Container";
  std::vector<char> block(8192);
  const int size = objectGetSaveData(block.data(), 8192);
  ASSERT_GT(size, 0);
  // Cut to the bytes really written, so that the loader is given the true length and not the spare
  // room behind it.
  block.resize(static_cast<size_t>(size));
  // The record's last eight bytes: radius 16, height 42, kind 0x101.
  const uint8_t tail[8] = {16, 0, 42, 0, 0x01, 0x01, 0, 0};
  // The numbers are stored low byte first: 16 0 is the radius, 42 0 the height and 1 1 0 0 the
  // kind. Finding them gives a fixed point in the block, so the test needs no knowledge of what
  // comes before the record.
  auto at = std::search(block.begin(), block.end(), tail, tail + 8);
  ASSERT_NE(at, block.end());
  const size_t radiusAt = static_cast<size_t>(at - block.begin());
  // The objects keep pointers into the block they were read from (their
  // tags), so each block read stays until the test ends.
  std::vector<std::vector<char>> read;
  // Loads a block into an emptied level and returns the containers that survive. The delete list
  // is processed before counting, since a refused object is only marked and would otherwise still
  // be found.
  auto load = [&](const std::vector<char>& b) {
    objectClear();
    resetLevelObjects();
    world = ground->header();
    // Adding another block may move the vectors inside read, but a moved vector keeps its buffer,
    // so the pointers that objects hold into earlier blocks stay valid.
    std::vector<char>& copy = read.emplace_back(b);
    objectPutSaveData(copy.data(), 0, static_cast<int>(copy.size()));
    objectProcessDeleteList();
    return objectsOf<Container>();
  };
  std::vector<Container*> back = load(block);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_STREQ(back[0]->lumpName, "barrel.lmp");
  EXPECT_STREQ(back[0]->brokenModelName, "barrel_explode.vif");
  EXPECT_EQ(back[0]->model, lumpFindResource("barrel.lmp", "barrel.vif"));
  EXPECT_EQ(back[0]->radius, 16.0f);
  EXPECT_EQ(back[0]->kind, 0x101);
  // A radius of 0, a name outside the pool: refused, the load goes on.
  std::vector<char> zero = block;
  // The high byte of the radius is already 0, so clearing the low one turns 16 into 0.
  zero[radiusAt] = 0;
  EXPECT_TRUE(load(zero).empty());
  std::vector<char> lost = block;
  // The field 16 bytes before the radius is a name's offset in the pool. The value 1048576 lies
  // far outside a block of at most 8192 bytes.
  objbytes::writeI32(&lost[radiusAt - 16], 1 << 20);
  EXPECT_TRUE(load(lost).empty());
  Container loose({0, 0, 0}, 0, nullptr);
  uint8_t shortRecord[27] = {};
  EXPECT_EQ(loose.msg_load(shortRecord, 27), -1);
}

TEST_F(Furniture, ChestsGiveGoldOnTheSecondPokeAndTrappedOnesSpillThenBlow) {
  hero(0, {0, -100, 0});
  auto* box = static_cast<AutoChest*>(build("strongbox", {"autochest=1", "gold=2"}));
  // The factory may roll a trap and an amount of gold, so both are set by hand to make the outcome
  // certain.
  box->bomb = 0;
  box->gold = 30;
  uint16_t text[kPokeNameChars] = {};
  EXPECT_EQ(box->msg_getPokeName(text, 0), 1);
  box->msg_poke(0);
  EXPECT_EQ(box->chestState, 1);
  // The chest counts as open after a third of the opening animation, in whole frames. The second
  // poke below comes in the same frame and still gives the gold.
  EXPECT_EQ(box->openFrame, frameNm + toolwriters::kStrongboxOpenFrames / 3);
  const int goldBefore = goldOf(0);
  box->msg_poke(0);
  EXPECT_EQ(goldOf(0), goldBefore + 30);
  EXPECT_EQ(box->activeChunks, 1u);
  EXPECT_TRUE(box->flags & kObjPokeable);
  box->msg_poke(0);
  // The chest stays pokeable after the gold is gone, so a further poke must add nothing rather
  // than pay out again.
  EXPECT_EQ(goldOf(0), goldBefore + 30) << "a third poke gives 0";
  uint8_t rec[12];
  ASSERT_EQ(box->msg_save(rec), 12);
  auto* again = static_cast<AutoChest*>(build("strongbox", {"autochest=1"}));
  again->msg_load(rec, 12);
  // The chest just saved is still pokeable, but its record holds no gold, and a loaded chest takes
  // the flag from that.
  EXPECT_FALSE(again->flags & kObjPokeable) << "reloaded without gold";

  // A trapped chest poked at f fuses from f + 21 and blows at f + 96.
  auto* trap = static_cast<AutoChest*>(build("strongbox", {"autochest=1", "bomb=1", "item=arrows"}, {200, 0, 0}));
  // A trap and gold exclude each other: with bomb=1 the gold is 0 although no tag asks for that.
  EXPECT_EQ(trap->gold, 0);
  const int f = frameNm;
  trap->msg_poke(0);
  EXPECT_EQ(trap->fuseStart, f + 20);
  // A probe beside it feels the blast in the frame of the explosion.
  Probe* near = make(7, {210, 0, 0});
  int blew = -1, fused = -1;
  for (int i = 0; i < 120 && blew < 0; ++i) {
    // The frame number is read before the frame runs, so the values noted are those of the frame
    // in which the smoke or the blast happened, not of the next one.
    const int now = frameNm;
    const int smoke = P_LiveParticles(&propSmokeParticle);
    frames(1);
    // A rise in the number of live smoke particles marks the first frame of the fuse; later rises
    // are ignored because fused is then set.
    if (fused < 0 && P_LiveParticles(&propSmokeParticle) > smoke) fused = now;
    if (near->hurtCount > 0) blew = now;
  }
  EXPECT_EQ(fused, f + 21);
  EXPECT_EQ(blew, f + 96);
  objectProcessDeleteList();
  EXPECT_TRUE(gone(trap));
  // The hand-coded chest: gold 0 in "tutor" never offers the gold prompt.
  std::strcpy(levelName.current, "tutor");
  auto* tutor = static_cast<Chest*>(build("Chest", {}));
  EXPECT_EQ(tutor->gold, 0);
  tutor->msg_poke(0);
  text[0] = 0;
  EXPECT_EQ(tutor->msg_getPokeName(text, 0), 1);
  EXPECT_EQ(text[0], 0);
}

// What a tag-driven chest's opening throws out: its own drops (12 above it)
// and the treasure drops (36 above it). The drops are taken away again.
struct Contents {
  std::vector<item::description> own, treasure;
};
// A description without an entry in the item table gives "?", so a bad drop shows up in a
// comparison instead of causing a null read.
std::string nameOf(const item::description& d) { return d.entry() ? d.entry()->name : "?"; }
// The names, sorted: drops are compared whatever order they lie in.
std::vector<std::string> namesOf(const std::vector<item::description>& items) {
  std::vector<std::string> out;
  for (const item::description& d : items) out.push_back(nameOf(d));
  std::sort(out.begin(), out.end());
  return out;
}
// Takes whatever PhProps appear while spawn runs and sorts them by height: 24 lies halfway between
// the 12 of a chest's own drops and the 36 of the treasure. The new props are deleted, so every
// call starts from the same level.
template <class Spawn>
Contents dropsOf(float z, Spawn spawn) {
  const std::vector<PhProp*> before = objectsOf<PhProp>();
  spawn();
  Contents out;
  for (PhProp* p : objectsOf<PhProp>()) {
    if (std::find(before.begin(), before.end(), p) != before.end()) continue;
    (p->pos.z - z < 24.0f ? out.own : out.treasure).push_back(p->item);
    // The item has been copied into the result by now, so deleting the prop that carried it does
    // no harm.
    delete p;
  }
  return out;
}
// Calls the spawning step directly, without a poke or the opening animation, which lets one chest
// be opened as often as a test likes.
Contents openContents(AutoChest* c) {
  return dropsOf(c->pos.z, [c] { c->spawnItems(); });
}
// Compares every byte, so two pieces of the same name but with different rolled properties are not
// the same.
bool samePiece(const item::description& a, const item::description& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
bool isPotion(const item::description& d) { return nameOf(d).find("potion") != std::string::npos; }
int countIf(const std::vector<item::description>& items, bool (*pred)(const item::description&)) {
  return static_cast<int>(std::count_if(items.begin(), items.end(), pred));
}
bool isArrows(const item::description& d) { return nameOf(d) == "arrows"; }

TEST_F(Furniture, AChestThrowsOutItsTaggedItemsPotionsAndRandomItems) {
  worldDifficulty = 1.0f;  // random items are worth something
  leanToLump();
  // In the first row potions=2 and the healing potion tag make 3, and with the arrows exactly 4
  // items. In the second, two arrows, a random item and the extra draw allow 2 to 4. The lean-to
  // has no extra draw and gives 2 or 3.
  struct Case {
    const char* cls;
    std::vector<std::string> tags;
    int arrows, potions, random;  // what the tags make
    bool draws;                   // the arrows-or-potion draw may add one
  } cases[] = {
      {"strongbox", {"autochest=1", "item=arrows", "item=healingpotion", "potions=2"}, 1, 3, 0, false},
      {"strongbox", {"autochest=1", "item=arrows", "item=arrows", "random=1"}, 2, 0, 1, true},
      {"leanto", {"autochest=1", "item=arrows", "potions=1", "random=1"}, 1, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags.back());
    auto* chest = static_cast<AutoChest*>(build(c.cls, c.tags));
    ASSERT_NE(chest, nullptr);
    const Contents got = openContents(chest);
    // A random tag's item comes only when the item system finds one.
    const int n = static_cast<int>(got.own.size());
    // The bounds are loose only by what chance may add. A count below the lower one means that a
    // tagged item was lost, which no draw can excuse.
    EXPECT_GE(n, c.arrows + c.potions);
    EXPECT_LE(n, c.arrows + c.potions + c.random + (c.draws ? 1 : 0));
    EXPECT_GE(countIf(got.own, isArrows), c.arrows);
    EXPECT_GE(countIf(got.own, isPotion), c.potions);
    if (c.random) { EXPECT_TRUE(got.treasure.empty()) << "a random tag: no treasure drops"; }
  }
}

TEST_F(Furniture, AChestsRandomItemIsWorthItsTagTimesThreeHundredDoubledByEachTreasureFlag) {
  worldDifficulty = 1.0f;
  // A small worth, near what level-1 pieces are worth, so that the factor tells.
  auto* chest = static_cast<AutoChest*>(build("strongbox", {"autochest=1", "random=0.2"}));
  int made = 0;
  // No flag, each flag alone and both together, giving the factors 1, 2, 2 and 4.
  for (const int flags : {0, 0x10000, 0x8000, 0x18000}) {
    levelFlags = flags;
    for (uint32_t seed = 0; seed < 8; ++seed) {
      SCOPED_TRACE(testing::Message() << flags << " " << seed);
      // The multiplier spreads small seeds over all 32 bits, wrapping on overflow. The copy below
      // keeps the state the chest starts from, so that its draws can be repeated afterwards.
      chest->randState = seed * 2654435761u;
      uint32_t draws = chest->randState;
      // Item creation also draws from the shared random state. It is noted before the opening and
      // put back before the expected item is made, so both are rolled from the same numbers.
      const uint32_t sync = syncRandState;
      const Contents got = openContents(chest);
      // The chest's two draws: the spread of the worth, then the category.
      const float u = static_cast<float>(randNext(&draws)) / 65536.0f;
      const int category = randNext(&draws) % 3;
      // The spread runs from 0.95 to 1.05. With u at 0.5 it is 1, and the worth is 0.2 x 300 = 60
      // times the ramp, or 240 times the ramp with both flags set.
      float worth = 0.2f * gameItemTreasureRamp() * (0.95f + 0.1f * u) * 300.0f;
      if (flags & 0x10000) worth *= 2.0f;
      if (flags & 0x8000) worth *= 2.0f;
      syncRandState = sync;
      item::description want{};
      // For some worths and categories there is no item. Such a seed has nothing to compare and is
      // not counted.
      if (!item::createRandom(&want, static_cast<int>(worth), category, -1, 1)) continue;
      ++made;
      // The item is looked for among all the drops, because the arrows-or-potion draw may have put
      // another one beside it.
      EXPECT_TRUE(
          std::any_of(got.own.begin(), got.own.end(), [&](const item::description& d) { return samePiece(d, want); }))
          << nameOf(want) << " not among the " << got.own.size() << " thrown";
    }
  }
  levelFlags = 0;
  // Of the 32 openings more than 4 must have made an item; otherwise the loop could pass without
  // comparing anything.
  EXPECT_GT(made, 4) << "the seeds make random items";
}

TEST_F(Furniture, WithoutARandomTagAChestThrowsThreeTreasureDropsAndALeanToNone) {
  worldDifficulty = 1.0f;
  leanToLump();
  auto* chest = static_cast<AutoChest*>(build("strongbox", {"autochest=1"}, {0, 0, 0}, 4000));
  auto* leanTo = static_cast<AutoChest*>(build("leanto", {"autochest=1"}, {300, 0, 0}, 4000));
  size_t thrown = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    syncRandState = seed * 2654435761u;
    const uint32_t sync = syncRandState;
    const Contents got = openContents(chest);
    // Put back so that the reference drops below see the same random numbers as the chest did.
    syncRandState = sync;
    // Throws the three expected drops directly, with the chest's yaw of 4000 and from height 0.
    // They start 36 up, so dropsOf files them under treasure just like the chest's.
    const Contents want = dropsOf(0.0f, [] {
      static const float kRows[3][2] = {{2.5f, 0.75f}, {3.5f, 0.02f}, {4.5f, 0.005f}};
      for (const auto& r : kRows) item::dropTreasure({0, 0, 0}, 4000, 36.0f, 2.0f, 0.0f, 0.0f, r[0], r[1], nullptr, 0);
    });
    EXPECT_EQ(namesOf(got.treasure), namesOf(want.treasure));
    thrown += want.treasure.size();
    // The lean-to gets the same numbers too, so its empty result cannot be put down to a different
    // roll.
    syncRandState = sync;
    const Contents lean = openContents(leanTo);
    EXPECT_TRUE(lean.treasure.empty());
    EXPECT_TRUE(lean.own.empty()) << "nor the arrows-or-potion draw";
  }
  // Chance may leave a single opening empty, so the total over the twelve seeds has to show that
  // the lists compared were not all empty.
  EXPECT_GT(thrown, 0u) << "the seeds throw something";
}

TEST_F(Furniture, WithoutPotionsAChestDrawsArrowsOneTimeInThirteenAndAPotionOneInFive) {
  auto* chest = static_cast<AutoChest*>(build("strongbox", {"autochest=1"}));
  auto* withPotion = static_cast<AutoChest*>(build("strongbox", {"autochest=1", "potions=1"}, {300, 0, 0}));
  int arrows = 0, potions = 0;
  constexpr int kOpenings = 400;
  for (int i = 0; i < kOpenings; ++i) {
    // The state is set from the loop counter, so the 400 arrows-or-potion draws are the same in
    // every run and the counts do not vary.
    chest->randState = static_cast<uint32_t>(i) * 2654435761u;
    const Contents got = openContents(chest);
    ASSERT_LE(got.own.size(), 1u);
    if (!got.own.empty()) (nameOf(got.own[0]) == "arrows" ? arrows : potions) += 1;
    // A tagged potion switches the extra draw off, so this chest must give exactly one item
    // whatever its random state is.
    withPotion->randState = chest->randState;
    EXPECT_EQ(openContents(withPotion).own.size(), 1u) << "the tagged potion only";
  }
  // Below 5,000 arrows, below 20,000 a potion, out of 65,536.
  EXPECT_NEAR(arrows, kOpenings * 5000 / 65536, 12);
  EXPECT_NEAR(potions, kOpenings * 15000 / 65536, 20);
}

TEST_F(Furniture, AChestWithGold0IsEmptyAndOnceOpenedNoLongerPokeable) {
  AutoChest* box = nullptr;
  // Whether a chest is trapped is left to chance here, so up to 20 are built until one is not.
  for (int i = 0; i < 20 && !box; ++i) {
    auto* c = static_cast<AutoChest*>(build("strongbox", {"autochest=1", "gold=0"}, {40.0f * i, 0, 0}));
    if (!c->bomb) box = c;
  }
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->gold, 0);
  EXPECT_EQ(box->activeChunks, modelGetActiveChunks(box->model, 0)) << "the empty chunk group";
  box->msg_poke(0);
  EXPECT_FALSE(box->flags & kObjPokeable);
  // The marker 'x' shows that the buffer is left untouched: the call answers 1 but writes no
  // prompt, so a caller must not rely on the text.
  uint16_t text[kPokeNameChars] = {'x', 0};
  EXPECT_EQ(box->msg_getPokeName(text, 0), 1);
  EXPECT_EQ(text[0], 'x') << "no text written";
}

TEST_F(Furniture, AnOpeningChestSavedWithItsGoldLoadsOpenAndStillPokeable) {
  hero(0, {0, -100, 0});
  auto* box = static_cast<AutoChest*>(build("strongbox", {"autochest=1"}));
  box->bomb = 0;
  box->gold = 30;
  // Only the first poke is given: the chest is opening, with its 30 gold still inside, when it is
  // saved.
  box->msg_poke(0);
  ASSERT_EQ(box->chestState, 1);
  uint8_t rec[12];
  ASSERT_EQ(box->msg_save(rec), 12);
  auto* again = static_cast<AutoChest*>(build("strongbox", {"autochest=1"}, {200, 0, 0}));
  EXPECT_EQ(again->msg_load(rec, 12), 12);
  EXPECT_EQ(again->chestState, 1);
  EXPECT_EQ(again->gold, 30);
  EXPECT_TRUE(again->flags & kObjPokeable);
  ASSERT_GT(again->animState.count, 0);
  // The last slot holds the animation started most recently. The assertion before it keeps the
  // index from becoming -1.
  const animComponent& open = again->animState.slots[again->animState.count - 1];
  EXPECT_EQ(open.anim, again->openAnim);
  EXPECT_EQ(open.time, static_cast<float>(again->openAnim->length)) << "the open animation at its end";
  // The callback below captures nothing, and static variables can be used in it without a capture.
  // They keep their values between runs of the test, so both are assigned again before use.
  static const GameObject* loaded;
  static bool running;
  loaded = again;
  running = false;
  objectIterateRunLists([](GameObject* o) { running |= o == loaded; });
  EXPECT_FALSE(running) << "a loaded chest is on no run list";
  const int before = goldOf(0);
  // The gold must be there to take although the chest is no longer run, so the payout may not
  // depend on its run step.
  again->msg_poke(0);
  EXPECT_EQ(goldOf(0), before + 30);
}

TEST_F(Furniture, AChestsBurstRunsFromItsFirstPokeForItsOnTimeAndOnlyOnce) {
  auto* lp = static_cast<AutoChestLP*>(
      build("strongbox", {"autochest=1", "particleemitter=1", "psa=100", "pss=4", "pes=4", "bot=40", "bft=500"}));
  ASSERT_NE(lp->unit, nullptr);
  EXPECT_FALSE(lp->unit->particleIsOn);
  const int f = frameNm;
  lp->msg_poke(0);
  std::vector<int> on;
  for (int i = 0; i <= 50; ++i) {
    // The frame counter is moved by hand and only the unit is drawn, so nothing but the frame
    // number can end the burst. With bot=40 it is on from 0 to 40 inclusive, which makes 41 draws.
    frameNm = f + i;
    lp->unit->draw(lp->pos, nullptr, 0);  // the unit's part of the chest's drawing
    if (lp->unit->particleIsOn) on.push_back(i);
  }
  ASSERT_FALSE(on.empty());
  EXPECT_EQ(on.front(), 0);
  EXPECT_EQ(on.back(), 40) << "on until the frame passes the poke + 40";
  EXPECT_EQ(on.size(), 41u);
  // The counter now stands 50 frames past the first poke, so a burst started by this one would
  // show at once.
  lp->msg_poke(0);
  lp->unit->draw(lp->pos, nullptr, 0);
  EXPECT_FALSE(lp->unit->particleIsOn) << "a second poke starts no burst";
}

TEST_F(Furniture, TagDrivenContainersBreakExplodeAndKeepTheirFuse) {
  // Explodeable alone ignores hits and lights by a poke.
  auto* keg = static_cast<AutoContainer*>(build("keg", {"autocontainer=1", "explodeable=1", "radius=40"}));
  keg->msg_hurt(5.0f, nullptr, 0);
  EXPECT_EQ(keg->containerState, 0);
  keg->msg_poke(0);
  EXPECT_EQ(keg->containerState, 3);
  EXPECT_EQ(keg->timer, 180);
  // Some of the fuse burns before saving, so that a timer of 180 after the load can be told from
  // the time that was left.
  frames(3);
  uint8_t rec[4];
  EXPECT_EQ(keg->msg_save(rec), 4);
  auto* reload = static_cast<AutoContainer*>(build("keg", {"autocontainer=1", "explodeable=1"}));
  reload->msg_load(rec, 4);
  EXPECT_EQ(reload->timer, 180) << "the whole fuse burns again";
  EXPECT_FALSE(reload->flags & kObjPokeable);
  // Breakable and explodeable: a hit blows it at the next step.
  auto* both = static_cast<AutoContainer*>(build("keg", {"autocontainer=1", "explodeable=1", "breakable=1"}, {400, 0, 0}));
  // Unlike the keg above, this one is breakable too, which is what makes a hit count at all.
  both->msg_hurt(1.0f, nullptr, 0);
  frames(1);
  EXPECT_TRUE(gone(both));
  // A breakable one is left inert, unsaved and passable.
  auto* crate = static_cast<AutoContainer*>(build("keg", {"autocontainer=1", "breakable=1", "immovable=1"}, {-400, 0, 0}));
  crate->msg_hurt(1.0f, nullptr, 0);
  frames(1);
  EXPECT_EQ(crate->containerState, 4);
  // The whole flag word is compared, so a flag left behind, such as the pokeable one, fails the
  // test as well as a missing one.
  EXPECT_EQ(crate->flags, 0x4003u);
  // extraLength widens a container with two blockers along its yaw.
  auto* longBox = static_cast<AutoContainer*>(build("keg", {"autocontainer=1", "extralength=1"}, {0, 600, 0}));
  ASSERT_NE(longBox->blockers[0], nullptr);
  // The two blockers do not stand evenly: one is 50 beyond the centre at 600, the other 40 before
  // it.
  EXPECT_NEAR(longBox->blockers[0]->pos.y, 650.0f, 0.01f);
  EXPECT_NEAR(longBox->blockers[1]->pos.y, 560.0f, 0.01f);
  EXPECT_EQ(longBox->blockers[0]->radius, 36.0f);
  // The sound can be chosen by the first name alone, in which case the second may be null. If the
  // first says nothing, the second decides, as "crate" does here.
  EXPECT_EQ(AutoContainer::crashSoundFor("gothpot2x", nullptr), 1);
  EXPECT_EQ(AutoContainer::crashSoundFor("thing", "crate"), 2);
}

// ---- world parts -----------------------------------------------------------------------------

TEST_F(Furniture, WorldPartsBindOneDoorEachAndSwingDoorsOpenAwayFromThePlayer) {
  doors({{0, 0, 0}, {60, 0, 0}});
  auto* first = static_cast<DoorSwing*>(build("DoorSwing", {}, {0, 0, 0}));
  auto* second = static_cast<DoorSwing*>(build("DoorSwing", {}, {5, 0, 0}));
  EXPECT_EQ(first->door, 0);
  EXPECT_EQ(second->door, -1) << "the nearest is taken, the free one 60 away is not tried";
  // A part without a door is put on the delete list by its constructor. After this call second
  // must not be used any more.
  objectProcessDeleteList();
  EXPECT_EQ(objectsOf<DoorSwing>().size(), 1u);
  uint16_t text[kPokeNameChars] = {};
  EXPECT_EQ(first->msg_getPokeName(text, 0), 1);
  // Compared with the text table rather than a fixed string, so the check holds whatever the
  // table's wording is.
  EXPECT_EQ(narrow(text), std::string(narrow(textGetString("OpenDoor"))));
  // With no player object a trigger still swings the door (side +1).
  first->msg_trigger(1);
  EXPECT_EQ(first->side, 1);
  EXPECT_TRUE(first->flags & kObjPassable);
  // A named door is not offered to the player.
  auto* named = static_cast<DoorSwing*>(build("DoorSwing", {"name=gatehouse"}, {60, 0, 0}));
  EXPECT_FALSE(named->flags & kObjPokeable);
}

TEST_F(Furniture, SwingDoorsStopAtTheLevelsLimits) {
  // The limit is in units of 65536 to a full turn, so 17384 is about 95 degrees and 25468 about
  // 140. The bounce is the share of the speed kept when the door turns back.
  struct Case {
    const char* level;
    int limit;
    float bounce;
  } cases[] = {{"gothic2", 17384, 0.1f}, {"varnholt", 25468, 0.74f}};
  for (const Case& c : cases) {
    doors({{0, 0, 0}});
    // The name has to be set before the door swings, because the limit and the bounce are chosen
    // by the level.
    std::strcpy(levelName.current, c.level);
    auto* d = static_cast<DoorSwing*>(build("DoorSwing", {}));
    d->msg_trigger(1);
    float before = d->speed;
    int peak = 0;
    for (int i = 0; i < 200 && d->speed > 0.0f; ++i) {
      // Holds the speed before the frame that reverses it. That frame slows the door by 0.98 and
      // then bounces it: a speed of 10 comes back as -0.98 in gothic2 and -7.252 in varnholt.
      before = d->speed;
      frames(1);
      peak = std::max(peak, static_cast<int>(d->angle));
    }
    // The door turns back only after passing the limit, so its largest angle lies beyond that and
    // is not cut down to it.
    EXPECT_GT(peak, c.limit) << c.level;
    EXPECT_NEAR(d->speed, -before * 0.98f * c.bounce, 0.01f) << c.level;
  }
}

TEST_F(Furniture, SecretDoorsFloorPlatesAndSwitches) {
  doors({{0, 0, 0}, {300, 0, 0}, {600, 0, 0}});
  uint16_t text[kPokeNameChars] = {};
  auto* secret = static_cast<DoorSecret*>(build("DoorSecret", {}));
  EXPECT_EQ(secret->msg_getPokeName(text, 0), 0);
  std::strcpy(levelName.current, "cellar1");
  EXPECT_EQ(secret->msg_getPokeName(text, 0), 1);
  // A plate with onOnly fires on = 1 when pressed and when released.
  auto* plate = static_cast<FloorSwitch*>(build("FloorSwitch", {"action=go", "ononly=1"}, {300, 0, 0}));
  // The door's slab runs from 300 to 420 in x and 0 to 120 in y. Less 48 on every side that leaves
  // 348 to 372 and 48 to 72, with the weight in the middle.
  Probe* weight = make(1, {360, 60, 60});
  weight->radius = 4.0f;
  // The plate finds its presser through the object grid, so an object moved by hand has to be
  // entered there again.
  objectUpdateInGrid(weight);
  const uint32_t weightRandom = weight->randState, plateRandom = plate->randState;
  plate->msg_run();
  EXPECT_EQ(plate->state, 1);
  // The press sound's variant is the plate's own draw, not its presser's.
  EXPECT_EQ(weight->randState, weightRandom);
  EXPECT_NE(plate->randState, plateRandom);
  // Taken out of the grid while its position is still the old one, since the position tells which
  // cell it is in.
  objectRemoveFromGrid(weight);
  weight->pos = {900, 900, 0};
  objectUpdateInGrid(weight);
  plate->msg_run();
  EXPECT_EQ(plate->state, 0);
  EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"fn go", "fn go"}));
  // A named key object: a nameless one does not press it.
  auto* keyed = static_cast<FloorSwitch*>(build("FloorSwitch", {"keyobject=rock"}, {600, 0, 0}));
  // It stands in the middle of the third door's box, so its missing name is the only reason for
  // the plate to stay up.
  Probe* nameless = make(2, {660, 60, 60});
  objectUpdateInGrid(nameless);
  keyed->msg_run();
  EXPECT_EQ(keyed->state, 0);
  // A switch comes back unpressed after a load: it saves nothing.
  auto* sw = static_cast<Switch*>(build("Switch", {}, {900, 0, 0}));
  EXPECT_EQ(sw->msg_save(text), 0);
}

TEST_F(Furniture, ARollingDoorTakesOnlyADoorTheWorldHasFromASave) {
  doors({{0, 0, 0}, {300, 0, 0}});
  auto* roll = static_cast<RollDoor*>(build("RollDoor", {}));
  ASSERT_EQ(roll->door, 0);
  uint8_t rec[16];
  roll->msg_save(rec);
  // The second number of the record is the door's index. Writing over it plays a save made at the
  // other door.
  objbytes::writeI32(rec + 4, 1);
  roll->msg_load(rec, 16);
  EXPECT_EQ(roll->door, 1);
  // Door 0 must be free again after the load, or it would stay claimed with no part to move it.
  EXPECT_EQ(worldFindClosestDoor(world, {0, 0, 0}), 0) << "the constructor's door is given back";
  objbytes::writeI32(rec + 4, 77);
  roll->msg_load(rec, 16);
  EXPECT_EQ(roll->door, 1) << "a door the world lacks is refused";
}

// ---- the save crystal ------------------------------------------------------------------------

class Crystal : public Furniture {
 protected:
  void SetUp() override {
    Furniture::SetUp();
    nmPlayers = 2;
  }
  // Lists the living players in the order given and sets their count; the crystal works from this
  // list, so a player left out of it counts as dead.
  void alive(std::initializer_list<int> ns) {
    nmPlayersAlive = 0;
    for (int n : ns) playersAlive[nmPlayersAlive++] = n;
  }
  Savepoint* crystal(Point3 at = {0, 0, 0}) { return static_cast<Savepoint*>(build("SavePoint", {}, at)); }
  // Three players: the first alive beside the crystal, the other two dead
  // and ready to be raised.
  Savepoint* crystalBesideTwoDead() {
    // Only the first player gets a body. The death timers of the other two are set to 0, so no
    // waiting time keeps the crystal from raising them.
    hero(0, {10, 0, 0});
    alive({0});
    player[0].health = 10.0f;
    player[1].health = player[2].health = 0.0f;
    nmPlayers = 3;
    gameDeathTimerSingle[1] = gameDeathTimerSingle[2] = 0;
    return crystal();
  }
};

TEST_F(Crystal, ArmsOnlyWhenAllHaveLeftAndSavesForOneNearPlayer) {
  Player* a = hero(0, {100, 0, 0});
  Player* b = hero(1, {2000, 0, 0});
  alive({0, 1});
  player[0].health = player[1].health = 10.0f;
  Savepoint* s = crystal();
  s->updatePlayersReady();
  EXPECT_FALSE(s->armed) << "a player stands within 150";
  // One unit past the 150 that keeps the crystal from arming. The other player is far away
  // throughout, so only this one decides.
  a->pos = {151, 0, 0};
  s->updatePlayersReady();
  EXPECT_TRUE(s->armed);
  // Arming and saving have different reaches: at 119 the armed crystal reports one player as
  // ready.
  a->pos = {119, 0, 0};
  s->updatePlayersReady();
  EXPECT_EQ(s->ready, 1);
  // A busy player holds up the save even from 2000 units away, and ready is then -1 rather than a
  // count.
  b->flags |= 0x400000;
  s->updatePlayersReady();
  EXPECT_EQ(s->ready, -1) << "someone busy";
  b->flags &= ~0x400000u;
  // A level the acts know (an earlier boot may have chosen an act).
  std::strcpy(levelName.current, "varnholt");
  // Set to a value that saving would not leave, so that the 0 found afterwards can only come from
  // a new checkpoint.
  MC_CheckPointAge = 99;
  frameNm = 8;
  s->msg_run();
  EXPECT_TRUE(s->used);
  EXPECT_FALSE(s->armed);
  EXPECT_EQ(MC_CheckPointAge, 0) << "a checkpoint was saved";
}

TEST_F(Crystal, RaisesTheHigherDeadPlayerFirstAndNeverInOnePlayerGames) {
  Savepoint* s = crystalBesideTwoDead();
  frameNm = 8;
  s->msg_run();
  // A raised player stands again with half its health.
  EXPECT_GT(player[2].health, 0.0f);
  EXPECT_EQ(player[2].health, player[2].maxHealth * 0.5f);
  // Only one player is raised in a run, and the search starts at the highest number, so player 1
  // still waits. The raised one's timer goes to 200.
  EXPECT_EQ(player[1].health, 0.0f);
  EXPECT_EQ(gameDeathTimerSingle[2], 200);
  nmPlayers = 1;
  // The timer is cleared so that the player count of 1 is the only thing left to prevent the
  // raising.
  gameDeathTimerSingle[0] = 0;
  player[0].health = 0.0f;
  frameNm = 16;
  s->msg_run();
  EXPECT_EQ(player[0].health, 0.0f);
}

// In network play only a connected player is raised: one who has left the
// game is passed over for the connected dead player below him.
TEST_F(Crystal, RaisesOnlyAConnectedDeadPlayer) {
  Savepoint* s = crystalBesideTwoDead();
  // The network globals are shared with other tests. The body has no assertion that returns early,
  // so the lines at its end always put them back.
  const uint8_t savedMode = netNetworkMode;
  const int savedPartners = nmPartners;
  netNetworkMode = 1;
  nmPartners = 3;
  for (int n = 0; n < 3; ++n) {
    partners[n] = netPartner{};
    partners[n].local = n == 0;
  }
  // Player 2 would come first by number, as in the test before; being disconnected is the only
  // difference.
  partners[2].disconnected = 1;
  frameNm = 8;
  s->msg_run();
  EXPECT_EQ(player[2].health, 0.0f) << "gone from the game";
  EXPECT_EQ(gameDeathTimerSingle[2], 0);
  EXPECT_EQ(player[1].health, player[1].maxHealth * 0.5f);
  EXPECT_EQ(gameDeathTimerSingle[1], 200);
  for (int n = 0; n < 3; ++n) partners[n] = netPartner{};
  netNetworkMode = savedMode;
  nmPartners = savedPartners;
}

TEST_F(Crystal, AGlowingReloadAndTheSaveMessageNameTheCrystalByIndex) {
  Savepoint* first = crystal({0, 0, 0});
  Savepoint* second = crystal({500, 0, 0});
  // Crystals are numbered from 0 in the order they were built, so the second is 1. No crystal at
  // all gives a value that cannot be mistaken for an index.
  EXPECT_EQ(hudSavePointId(second), 1u);
  EXPECT_EQ(hudSavePointId(nullptr), 0xFFFFFFFFu);
  // The crystal's index follows the first four bytes, low byte first, so 1 0 0 0 names the second
  // crystal.
  uint8_t msg[8] = {4, 4, 4, 4, 1, 0, 0, 0};
  hudMsgCallback(msg, 8);
  EXPECT_EQ(second->burst, 1);
  EXPECT_EQ(first->burst, 0);
  uint8_t unknown[8] = {4, 4, 4, 4, 9, 0, 0, 0};
  hudMsgCallback(unknown, 8);
  EXPECT_EQ(first->burst, 0) << "an index that names no crystal wakes none";
  second->msg_run();
  EXPECT_EQ(second->glowFrames, 2) << "the burst's frame starts the glow and counts it";
  uint8_t rec[6];
  ASSERT_EQ(second->msg_save(rec), 6);
  // The record is loaded into a third crystal that has never burst, so its glow can come only from
  // the save.
  Savepoint* back = crystal({900, 0, 0});
  back->msg_load(rec, 6);
  EXPECT_NE(back->glowFrames, 0);
  EXPECT_TRUE(back->used) << "a glowing crystal sparkles";
  EXPECT_EQ(back->anim.count, 1) << "floating";
}

}  // namespace
