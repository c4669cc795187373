// The level's logic objects and missile traps: levers, counters, timers,
// poke reflectors, traps and blockers wiring a level to its script, and the
// traps and shooters that fire arrows and fireballs. Also the hazards' shared
// steps: burning what stands in a box and firing one-way actions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gamecore/kernel/text.h"
#include "gamecore/objects/missile.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/firevolumes.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/creatures2/staticfire.h"
#include "gamecore/props/hazardkit.h"
#include "gamecore/props/logic.h"
#include "gamecore/props/missiletrap.h"
#include "gamecore/props/props.h"
#include "tests/gamecore/props/hazard_fixture.h"

namespace {

using hazardtests::objectsOf;
using hazardtests::scriptCalls;

// Narrows 16-bit game text to a plain string so that a failed comparison prints readably. It stops
// at the zero terminator, so the input must have one, and it keeps the low byte of each character.
std::string hazardText(const uint16_t* text) {
  std::string s;
  for (; *text; ++text) s += static_cast<char>(*text);
  return s;
}

class Logic : public hazardtests::HazardTest {
 protected:
  // The four player slots are emptied before the base class takes the level down, so no slot still
  // points at a test's player body by then.
  void TearDown() override {
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    HazardTest::TearDown();
  }
  // Puts the body into player slot n as well as making it, because levers, traps and shooters are
  // given or look up a player by number rather than by pointer.
  Player* hero(int n, Point3 at) {
    Player* p = playerBody(n, at);
    playerSetObject(n, p);
    return p;
  }
};

// ---- the shared steps -------------------------------------------------------------------------

TEST_F(Logic, AttackObjectsInBoxSparesTheAttackerAndHonoursFilterAndLimit) {
  // The attacker stands at the centre of the box, so only the rule that spares it keeps the first
  // count at 5 instead of 6.
  Probe* attacker = make(0, {0, 0, 0});
  std::vector<Probe*> inside;
  for (int i = 1; i <= 5; ++i) inside.push_back(make(i, {static_cast<float>(i), 0, 0}));
  Probe* outside = make(9, {500, 0, 0});
  EXPECT_EQ(attackObjectsInBox(hazardCube({0, 0, 0}, 30), 63, nullptr, attacker, 3, 3, 100000, kFireAttackKind,
                               hazardFireItem()),
            5);
  for (Probe* p : inside) EXPECT_EQ(p->hurtCount, 1);
  EXPECT_EQ(attacker->hurtCount, 0);
  EXPECT_EQ(outside->hurtCount, 0);
  // A filter keeps some; a limit stops early.
  auto odd = [](GameObject* t, GameObject*) { return static_cast<Probe*>(t)->id % 2 == 1; };
  // Of the ids 1 to 5 the filter passes 1, 3 and 5, hence a count of 3. The probe with id 0 is
  // ruled out twice, as the attacker and as even.
  EXPECT_EQ(attackObjectsInBox(hazardCube({0, 0, 0}, 30), 63, odd, attacker, 1, 1, 100000, 0, nullptr), 3);
  // The second argument is the limit on hits. With no attacker named, all six probes in the box
  // qualify, yet the call stops after 2.
  EXPECT_EQ(attackObjectsInBox(hazardCube({0, 0, 0}, 30), 2, nullptr, nullptr, 1, 1, 100000, 0, nullptr), 2);
}

TEST_F(Logic, OneWayTagsDecideWhatFires) {
  // The result is the value that was sent, not whether something ran: 1 goes with a call to "go"
  // and 0 with a call to "notgo". An "ononly" tag turns an off into an on, "offonly" turns an on
  // into an off, and with both tags "offonly" wins.
  struct Case {
    std::vector<std::string> tags;
    int on, fired;
  } cases[] = {{{"action=go"}, 1, 1},
               {{"action=go"}, 0, 0},
               {{"action=go", "ononly=1"}, 0, 1},
               {{"action=go", "offonly=1"}, 1, 0},
               {{"action=go", "ononly=1", "offonly=1"}, 1, 0}};
  for (const Case& c : cases) {
    scriptCalls().clear();
    Probe* o = make(1, {0, 0, 0}, tags(c.tags).list());
    EXPECT_EQ(fireActions(o, c.on), c.fired);
    // Exactly one script function is expected in every case, so a result of 0 still means that the
    // "not" form was called.
    EXPECT_EQ(scriptCalls(), std::vector<std::string>{c.fired ? "fn go" : "fn notgo"});
  }
}

// ---- levers, counters, timers ----------------------------------------------------------------

TEST_F(Logic, ALeverThrownFiresOnThenOffAndItsPromptFollowsTheSide) {
  // The pointer is kept as a Lever because the test reads throwPos, which the object's general
  // interface does not give.
  auto* lever = static_cast<Lever*>(makeLever({0, 0, 0}, 0, tags({"action=go"}).list()));
  EXPECT_TRUE(lever->flags & kObjPokeable);
  // The side axis points along -y for yaw 0: a player at -y pulls.
  Player* p = hero(0, {0, -50, 0});
  uint16_t text[kPokeNameChars];
  EXPECT_EQ(lever->msg_getPokeName(text, 0), 1);
  EXPECT_EQ(hazardText(text), hazardText(textGetString("PullLever")));
  p->pos = {0, 50, 0};
  lever->msg_getPokeName(text, 0);
  EXPECT_EQ(hazardText(text), hazardText(textGetString("PushLever")));

  lever->msg_poke(0);
  EXPECT_FALSE(lever->flags & kObjPokeable) << "not while it moves";
  // A throw takes 34 frames and the action fires only at its end: 33 frames leave the script
  // silent, and the next one calls it, brings throwPos to 1 and makes the lever pokeable again.
  frames(33);
  EXPECT_TRUE(scriptCalls().empty());
  frames(1);
  EXPECT_EQ(scriptCalls(), std::vector<std::string>{"fn go"});
  EXPECT_EQ(lever->throwPos, 1.0f);
  EXPECT_TRUE(lever->flags & kObjPokeable);
  // Its direction turned: the same side now reads the other way.
  lever->msg_getPokeName(text, 0);
  // The player has not moved from y = 50, where the prompt read "PushLever" before the throw. The
  // change comes from the lever's reversed direction alone.
  EXPECT_EQ(hazardText(text), hazardText(textGetString("PullLever")));
  // The second poke runs the throw backwards, so it ends at 0 and sends off. Forty frames leave a
  // margin over the 34 a throw needs.
  lever->msg_poke(0);
  frames(40);
  EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"fn go", "fn notgo"}));
  EXPECT_EQ(lever->throwPos, 0.0f);
  // The handle swings evenly about its middle: a throw of 0 gives -7000, a half throw 0 and a full
  // throw 7000.
  EXPECT_EQ(Lever::handleAngle(0.0f), -7000);
  EXPECT_EQ(Lever::handleAngle(1.0f), 7000);
  EXPECT_EQ(Lever::handleAngle(0.5f), 0);
}

TEST_F(Logic, AOneWayLeverWorksOnceAndItsSaveKeepsOnlyThePokeFlag) {
  auto* lever = static_cast<Lever*>(makeLever({0, 0, 0}, 0, tags({"action=go", "ononly=1"}).list()));
  lever->msg_poke(0);
  frames(40);
  // An ordinary lever is pokeable again once its 34 frames are over. This one stays off after 40,
  // because its action can be sent only one way.
  EXPECT_FALSE(lever->flags & kObjPokeable);
  uint8_t saved[Lever::kSaveBytes];
  ASSERT_EQ(lever->msg_save(saved), 10);
  // The stored bytes: throw position, the flag word, direction, moving.
  EXPECT_EQ(saved[0] | saved[1] << 8 | saved[2] << 16 | saved[3] << 24, 0x3F800000);
  // The direction is a signed byte: 0xFF is the -1 left by the throw, and it must come back as -1
  // after loading, not as 255.
  EXPECT_EQ(saved[8], 0xFF);
  EXPECT_EQ(saved[9], 0);
  // A card that claims player and creature bits: only the poke bit is taken.
  auto* other = static_cast<Lever*>(makeLever({50, 0, 0}, 0, nullptr));
  const uint32_t forged = kObjPlayer | kObjCreature | kObjPokeable;
  // Bytes 4 to 7 hold the flag word, low byte first, so the loop writes it in the same layout that
  // msg_save uses.
  for (int i = 0; i < 4; ++i) saved[4 + i] = static_cast<uint8_t>(forged >> (8 * i));
  // The saved lever was at rest. Setting this byte shows that loading restores a throw in progress
  // too.
  saved[9] = 1;
  ASSERT_EQ(other->msg_load(saved, 10), 10);
  EXPECT_FALSE(other->flags & (kObjPlayer | kObjCreature));
  EXPECT_TRUE(other->flags & kObjPokeable);
  EXPECT_EQ(other->direction, -1);
  EXPECT_EQ(other->moving, 1);
  // The length must cover the whole record: 9 of the 10 bytes are refused with -1.
  EXPECT_EQ(other->msg_load(saved, 9), -1);
}

TEST_F(Logic, ACounterFiresAtItsTargetBothWays) {
  auto* c = static_cast<Counter*>(makeCounter({0, 0, 0}, tags({"action=go", "count=3"}).list()));
  // Each on adds one and each off takes one away. The counter sends on when it climbs to its
  // target and off when it drops from it, so the calls here bring it to 1, 2, 3 and 4, and only
  // the step to 3 fires.
  c->msg_trigger(1);
  c->msg_trigger(1);
  EXPECT_TRUE(scriptCalls().empty());
  c->msg_trigger(1);
  EXPECT_EQ(scriptCalls(), std::vector<std::string>{"fn go"});
  c->msg_trigger(1);  // beyond the target: nothing
  EXPECT_EQ(scriptCalls().size(), 1u);
  c->msg_trigger(0);  // 4 -> 3
  c->msg_trigger(0);  // at 3: fires off, leaves 2
  EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"fn go", "fn notgo"}));
  EXPECT_EQ(c->count, 2);
  uint8_t saved[4];
  ASSERT_EQ(c->msg_save(saved), 4);
  // The count is saved in four bytes, and its low byte comes first.
  EXPECT_EQ(saved[0], 2);
  // The new counter has no tags, so the 2 it shows after loading can only come from the saved
  // bytes.
  auto* d = static_cast<Counter*>(makeCounter({0, 0, 0}, nullptr));
  EXPECT_EQ(d->msg_load(saved, 4), 4);
  EXPECT_EQ(d->count, 2);
  // Without a "count" tag the first "on" fires.
  auto* single = static_cast<Counter*>(makeCounter({0, 0, 0}, tags({"action=go"}).list()));
  scriptCalls().clear();
  single->msg_trigger(1);
  EXPECT_EQ(scriptCalls(), std::vector<std::string>{"fn go"});
}

TEST_F(Logic, ATimerFiresItsValueAfterItsTimeAndRestartsWhenTriggeredAgain) {
  // The time is in seconds and a second is 50 frames, so "time=2" fires on the 100th frame after
  // the trigger, not on the 99th.
  auto* t = static_cast<Timer*>(makeTimer({0, 0, 0}, tags({"action=go", "time=2"}).list()));
  t->msg_trigger(1);
  frames(99);
  EXPECT_TRUE(scriptCalls().empty());
  frames(1);
  EXPECT_EQ(scriptCalls(), std::vector<std::string>{"fn go"});
  frames(200);
  EXPECT_EQ(scriptCalls().size(), 1u) << "it fires once per trigger";
  scriptCalls().clear();
  t->msg_trigger(0);
  frames(60);
  // This comes 60 frames into the first wait. Had the trigger not started the time afresh, the
  // call would come 40 frames later, inside the 99 that must stay silent.
  t->msg_trigger(0);  // restarts the count
  frames(99);
  EXPECT_TRUE(scriptCalls().empty());
  frames(1);
  // The timer passes on the value it was triggered with, so a trigger of 0 ends in "notgo" after
  // the same delay.
  EXPECT_EQ(scriptCalls(), std::vector<std::string>{"fn notgo"});
}

// ---- reflectors, traps, blockers -------------------------------------------------------------

TEST_F(Logic, APokeReflectorLendsItsTargetsAndACycleEnds) {
  auto* lever = static_cast<Lever*>(makeLever({0, 0, 0}, 0, tags({"name=gate", "action=go"}).list()));
  // The reflector finds the lever by matching its own "target" to the lever's "name", then hands
  // on both the prompt and the poke. The "PullLever" text is therefore the lever's own answer for
  // a player at y = -50.
  auto* r = static_cast<PokeReflector*>(makePokeReflector({100, 0, 0}, tags({"target=gate"}).list()));
  hero(0, {0, -50, 0});
  uint16_t text[kPokeNameChars];
  EXPECT_EQ(r->msg_getPokeName(text, 0), 1);
  EXPECT_EQ(hazardText(text), hazardText(textGetString("PullLever")));
  r->msg_poke(0);
  EXPECT_EQ(lever->moving, 1);
  // A and B name each other: asking either returns.
  auto* a = static_cast<PokeReflector*>(makePokeReflector({0, 0, 0}, tags({"name=ra", "target=rb"}).list()));
  makePokeReflector({0, 0, 0}, tags({"name=rb", "target=ra"}).list());
  EXPECT_EQ(a->msg_getPokeName(text, 0), 0);
  // Nothing is compared here: the check is that the poke comes back at all instead of passing
  // between the two reflectors without end.
  a->msg_poke(0);
  // And one without a target shows and pokes nothing.
  auto* none = static_cast<PokeReflector*>(makePokeReflector({0, 0, 0}, tags({"target=nobody"}).list()));
  EXPECT_EQ(none->msg_getPokeName(text, 0), 0);
  // Besides answering 0, the call must leave an empty text, so that a caller showing the buffer
  // does not repeat an earlier prompt.
  EXPECT_EQ(text[0], 0);
}

// The damage a player's object has been dealt and not yet taken.
TEST_F(Logic, ATrapHurtsAPlayerOncePerEntry) {
  auto* trap = static_cast<Trap*>(makeTrap({0, 0, 0}, 0, nullptr));
  Player* p = hero(0, {0, 0, 0});
  // The trap is run by hand instead of through the object pass, so each call is one look at who
  // stands inside.
  trap->msg_run();
  EXPECT_GE(p->damageTaken, 20.0f * 0.5f);
  // The trap keeps one mark for each player number. The mark blocks further damage while the
  // player stays and is cleared when a run finds the player gone, which is why the run at x = 500
  // is needed before the second hurt.
  EXPECT_EQ(trap->inside[0], 1);
  const float afterFirst = p->damageTaken;
  trap->msg_run();
  trap->msg_run();
  EXPECT_EQ(p->damageTaken, afterFirst) << "staying in hurts once";
  p->pos = {500, 0, 0};
  trap->msg_run();
  EXPECT_EQ(trap->inside[0], 0);
  p->pos = {0, 0, 0};
  trap->msg_run();
  EXPECT_GT(p->damageTaken, afterFirst) << "coming back hurts again";
}

TEST_F(Logic, BlockersTakeTheirRadiusTags) {
  // The first row gives the defaults, radius 24 and height 72. When both radius tags are present
  // "radius2" wins, and "standable" lowers the height to 1 as well as setting its flag.
  struct Case {
    std::vector<std::string> tags;
    float radius, height;
    uint32_t flags;
  } cases[] = {{{}, 24, 72, kObjNoGridDraw},
               {{"radius=40"}, 40, 72, kObjNoGridDraw},
               {{"radius=40", "radius2=12"}, 12, 72, kObjNoGridDraw},
               {{"standable=1"}, 24, 1, kObjNoGridDraw | kObjStandableTop},
               {{"radius=0"}, 0, 72, kObjNoGridDraw | 0x205}};
  for (const Case& c : cases) {
    GameObject* b = makeBlocker({0, 0, 0}, 0, tags(c.tags).list());
    EXPECT_EQ(b->radius, c.radius);
    EXPECT_EQ(b->height, c.height);
    // The mask keeps only the bits that these tags can change, so other flags on the object do not
    // matter. A bit that a row does not list must be clear.
    EXPECT_EQ(b->flags & (kObjNoGridDraw | kObjStandableTop | 0x205), c.flags);
  }
}

// ---- missile traps ---------------------------------------------------------------------------

class Traps : public Logic {
 protected:
  // Missiles launched by an object pass: arrows and fireballs.
  static int arrows() { return static_cast<int>(objectsOf<MissileWeapon>().size()); }
  // Counts fireballs by their Sparks objects, recognised by burst sizes and the lack of an owner.
  // The lower burst size differs on hard levels, so it can be passed in.
  static int fireballs(int burstMin = 25) {
    int n = 0;
    for (Sparks* s : objectsOf<Sparks>()) n += s->burstMin == burstMin && s->burstMax == 12 && !s->owner();
    return n;
  }
};

TEST_F(Traps, TheFirstTagSetsKindAndPeriod) {
  // The tag reads "kind,period": kind 1 shoots arrows, kind 0 fireballs, and kind 2 neither. A tag
  // without a period gives 0, and such a trap does not shoot even when switched on.
  struct Case {
    const char* tag;
    int kind, period, arrows, fireballs;
  } cases[] = {{"1,25", 1, 25, 4, 0}, {"0,50", 0, 50, 0, 2}, {"2,10", 2, 10, 0, 0}, {"1", 1, 0, 0, 0}};
  for (const Case& c : cases) {
    freshLevel();
    // Every case starts from the same frame number, so the shots fall on the same frames of each
    // run.
    frameNm = 1;
    auto* t = static_cast<MissileTrap*>(makeMissileTrap({0, 0, 40}, 0, tags({c.tag}).list()));
    EXPECT_EQ(t->kind, c.kind) << c.tag;
    EXPECT_EQ(t->period, c.period) << c.tag;
    frames(30);
    EXPECT_EQ(arrows(), 0) << "off until triggered";
    t->msg_trigger(1);
    int shot = 0;
    // Arrows can be gone before the run ends, so the highest number alive at once is kept. The
    // arrows column is therefore tested only as zero or not, while the fireballs are counted
    // exactly: 100 frames at a period of 50 give 2.
    frames(100, [&] { shot = std::max(shot, arrows()); });
    EXPECT_EQ(fireballs(), c.fireballs) << c.tag;
    if (c.arrows) EXPECT_GT(shot, 0) << c.tag;
    else EXPECT_EQ(shot, 0) << c.tag;
  }
}

TEST_F(Traps, OnTwiceStaysOnAndOneOffStopsIt) {
  auto* t = static_cast<MissileTrap*>(makeMissileTrap({0, 0, 40}, 0, tags({"0,10"}).list()));
  t->msg_trigger(1);
  t->msg_trigger(1);
  frames(50);
  // Fifty frames at a period of 10 give 5 shots. A second on that added to the first would give
  // more, or would need a second off to stop the trap.
  EXPECT_EQ(fireballs(), 5);
  t->msg_trigger(0);
  frames(50);
  EXPECT_EQ(fireballs(), 5);
}

TEST_F(Traps, TwoPlayersInALaneHalveTheGapBetweenArrows) {
  for (int players : {1, 2}) {
    freshLevel();
    nmPlayers = players;
    frameNm = 100;
    for (int i = 0; i < players; ++i) hero(i, {200.0f + 10.0f * static_cast<float>(i), 0, 0});
    // For a shooter the second argument is the kind, and 1 means arrows.
    auto* s = static_cast<Shooter*>(makeShooter({0, 0, 0}, 1, nullptr));
    std::vector<int> shotsAt;
    int seen = 0;
    // The burst refills on a hundredth frame that the shooter runs on.
    frames(250, [&] {
      const int now = arrows();
      // The callback runs before the frame number moves on, so this records the very frame of the
      // shot. A shot is noticed as a rise in the number of live arrows.
      if (now > seen) shotsAt.push_back(frameNm);
      seen = now;
    });
    ASSERT_GE(shotsAt.size(), 2u) << players;
    // One player in the lane gets an arrow every 8 frames; two bring the gap down to 4.
    EXPECT_EQ(shotsAt[1] - shotsAt[0], players == 1 ? 8 : 4) << players;
    // The value is 1 with one player and with two, so it does not count players.
    EXPECT_EQ(s->near, 1);
    // The slots are emptied before the next pass calls freshLevel, so that none points at this
    // pass's player while the level is cleared.
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
  }
}

TEST_F(Traps, AMuzzleInAWallShootsNobodyInThatLane) {
  toolwriters::WorldWriter w;
  addGround(w, -800, -800, 800, 800, 0);
  // The wall spans x from 40 to 80, between the shooter at the origin and the player at x = 200.
  addWallPart(w, 40, -40, 80, 40);
  ground = std::make_unique<TestWorld>(w);
  frameNm = 100;
  hero(0, {200, 0, 0});
  makeShooter({0, 0, 0}, 0, nullptr);
  // The run starts at frame 100 and also covers frames 200 and 300, so the burst has had several
  // chances to refill and the zero is not a matter of timing.
  frames(250);
  EXPECT_EQ(fireballs(), 0);
}

TEST_F(Traps, HardLevelsAndSavesOfShooters) {
  levelFlags = 0x8000;
  frameNm = 100;
  hero(0, {0, 200, 0});
  auto* s = static_cast<Shooter*>(makeShooter({0, 0, 0}, 0, nullptr));
  frames(101);
  EXPECT_EQ(fireballs(60), 1) << "a hotter burst on hard levels";
  uint8_t saved[2];
  ASSERT_EQ(s->msg_save(saved), 2);
  EXPECT_EQ(saved[0], 0);
  auto* arrowsShooter = static_cast<Shooter*>(makeShooter({0, 0, 0}, 1, nullptr));
  // A burst in progress is not part of the two saved bytes: the shooter that loads them takes over
  // the kind but keeps 0 here, not 17.
  arrowsShooter->burst[2] = 17;
  ASSERT_EQ(arrowsShooter->msg_save(saved), 2);
  EXPECT_EQ(saved[0], 1);
  auto* reloaded = static_cast<Shooter*>(makeShooter({0, 0, 0}, 0, nullptr));
  EXPECT_EQ(reloaded->msg_load(saved, 2), 2);
  EXPECT_EQ(reloaded->kind, 1);
  EXPECT_EQ(reloaded->burst[2], 0);
  EXPECT_EQ(reloaded->msg_load(saved, 1), -1);
}


// ---- storms and clouds -----------------------------------------------------------------------

// A creature that records its hurts; flagged as a player it is everyone's
// enemy.
class HazardTarget : public Creature {
 public:
  explicit HazardTarget(Point3 p, bool playerLike = false) : Creature(p, 0, nullptr, 1000.0f, nullptr) {
    if (playerLike) flags |= kObjPlayer;
  }
  // Replaces the normal reaction to damage with a note of it, so a target takes any number of
  // strikes unharmed. Damage over time gathers in dotDamage, which the tests read separately.
  void msg_hurt(float damage, GameObject* from, int) override { hurts.push_back({damage, from}); }
  struct Hurt {
    float damage;
    // A plain pointer that may outlive the attacker: compare it, but do not follow it once a test
    // has deleted the caster.
    GameObject* from;
  };
  std::vector<Hurt> hurts;
};

class AreaSpells : public Logic {};

TEST_F(AreaSpells, AMonstersStormWaitsUnderItsWarningLightAndAPlayersActsAtOnce) {
  frameNm = 1000;
  auto* monster = new HazardTarget({500, 500, 0});
  auto* storm = new FrostStormSpell({0, 0, 0}, 100, 60.0f, 25, monster, {50, 0, 0});
  // A monster's storm starts 33 frames after it is cast, and its 100 frames count from there: 1000
  // + 33 = 1033, then 1133. The warning light has twice the storm's radius of 60.
  EXPECT_EQ(storm->startFrame, 1033);
  EXPECT_EQ(storm->endFrame, 1133);
  ASSERT_EQ(objectsOf<LightEffect>().size(), 1u);
  LightEffect* warning = objectsOf<LightEffect>()[0];
  EXPECT_EQ(warning->radius, 120.0f);
  EXPECT_EQ(warning->endFrame, 1067);
  EXPECT_EQ(warning->light.colour[2], 255);
  // It first moves on frame 1034.
  frames(34);
  EXPECT_EQ(storm->pos.x, 0.0f);
  frames(1);
  // The velocity is per second and a frame is 0.02 of one, so 50 moves the storm by 1 unit on its
  // first active frame.
  EXPECT_EQ(storm->pos.x, 1.0f) << "drifting the caster's velocity x 0.02";
  // Without a creature behind it (none at all included) it acts at once.
  for (GameObject* caster : {static_cast<GameObject*>(make(5, {0, 0, 0})), static_cast<GameObject*>(nullptr)}) {
    // A Probe is a caster but not a Creature, so it gets the same treatment as no caster: a start
    // frame of 0, with the life counted from the current frame.
    auto* now = new FrostStormSpell({0, 0, 0}, 100, 60.0f, 25, caster, {50, 0, 0});
    EXPECT_EQ(now->startFrame, 0);
    EXPECT_EQ(now->endFrame, frameNm + 100);
    frames(1);
    EXPECT_EQ(now->pos.x, 1.0f);
  }
}

TEST_F(AreaSpells, StrikesDealTheKindsDamageAndSpareFriendsWhileTheCasterLives) {
  struct Case {
    bool frost;
    float expect;
  } cases[] = {// Frost: 12.5 and a cold attribute of 12 to 12; fire: 25 and a fire
               // attribute of 25 to 25 (the resolver adds the attribute).
               {true, 12.5f + 12.0f},
               {false, 25.0f + 25.0f}};
  for (const Case& c : cases) {
    freshLevel();
    frameNm = 1000;
    auto* caster = new HazardTarget({500, 0, 0});
    auto* friendly = new HazardTarget({10, 0, 0});
    auto* enemy = new HazardTarget({-10, 0, 0}, true);
    StormSpell* storm = c.frost ? static_cast<StormSpell*>(new FrostStormSpell({0, 0, 0}, 400, 60.0f, 25, caster, {}))
                                : new RainOfFireSpell({0, 0, 0}, 400, 60.0f, 25, caster, {}, nullptr);
    const int period = c.frost ? 30 : 60;
    // The first 34 frames cover the wait of a monster's storm. One full period after them is
    // enough for a strike, whichever frame of the period it falls on.
    frames(34 + period);
    ASSERT_FALSE(enemy->hurts.empty()) << c.frost;
    EXPECT_FLOAT_EQ(enemy->hurts[0].damage, c.expect);
    EXPECT_EQ(enemy->hurts[0].from, caster);
    EXPECT_TRUE(friendly->hurts.empty());
    // With the caster gone, friends are no longer spared and no one is named.
    delete caster;
    frames(period);
    ASSERT_FALSE(friendly->hurts.empty());
    EXPECT_EQ(friendly->hurts[0].from, nullptr);
    EXPECT_EQ(storm->owner(), nullptr);
  }
}

TEST_F(AreaSpells, ASmallStormStrikesUntilItsEndAndThenVanishes) {
  frameNm = 1000;
  auto* storm = new FrostStormSpell({0, 0, 0}, 50, 10.0f, 4, nullptr, {});
  auto* enemy = new HazardTarget({0, 0, 0});
  // With no caster the storm acts at once and ends at 1000 + 50 = 1050. These 51 frames run 1000
  // to 1050, the end frame included, and the storm goes on the one after.
  frames(51);  // through its end frame
  EXPECT_FALSE(objectsOf<FrostStormSpell>().empty());
  EXPECT_FALSE(enemy->hurts.empty()) << "without an owner it strikes everyone";
  frames(1);
  EXPECT_TRUE(objectsOf<FrostStormSpell>().empty());
  (void)storm;
}

TEST_F(AreaSpells, FrostSpotsStayOffGroundFarBelowTheStorm) {
  for (float height : {100.0f, 200.0f}) {
    freshLevel();
    frameNm = 1001;
    new FrostStormSpell({0, 0, height}, 100, 120.0f, 1, nullptr, {});
    frames(5);
    // The two heights lie on either side of the limit: 100 above the ground still leaves frost
    // spots, 200 leaves none.
    if (height < 148.0f) EXPECT_GT(P_LiveParticles(&froststormParticle4), 0);
    else EXPECT_EQ(P_LiveParticles(&froststormParticle4), 0);
  }
}

TEST_F(AreaSpells, ARainOfFireCutShortStopsItsSound) {
  auto* sound = static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", "rainoffire.anm"));
  ASSERT_NE(sound, nullptr);
  // Clears whatever was playing, so the count of 1 below belongs to this storm.
  clearSoundSequences();
  auto* storm = new RainOfFireSpell({0, 0, 0}, 400, 60.0f, 25, nullptr, {}, sound);
  EXPECT_GE(storm->soundHandle, 0);
  EXPECT_EQ(fxSequencesPlaying("rainoffire.anm"), 1);
  delete storm;
  EXPECT_EQ(fxSequencesPlaying("rainoffire.anm"), 0);
}

TEST_F(AreaSpells, CloudsGrowSpawnByTheirSizeAndStrike) {
  // Radius 20: two gas particles a frame; radius 5 counts as 10.
  auto* gas = new poisonGasSpell({0, 0, 0}, 250, 20, 1, nullptr, 5);
  EXPECT_EQ(gas->maxRadius, 20);
  auto* small = new poisonGasSpell({0, 0, 0}, 250, 5, 0, nullptr, 5);
  EXPECT_EQ(small->maxRadius, 10);
  // Removed before the first frame, so the two particles counted next come from the larger cloud
  // alone.
  delete small;
  frames(1);
  EXPECT_EQ(P_LiveParticles(&gasParticle), 2);
  // The cloud does not appear at full size: after one frame it is at 10.5, on its way to 20.
  EXPECT_FLOAT_EQ(gas->areaRadius, 10.5f);
  delete gas;
  // A poison cloud strikes its owner's enemies only, and not once the owner
  // is gone; a dust cloud strikes everyone (no Cyclops here to spare).
  frameNm = 1000;
  auto* owner = new HazardTarget({500, 0, 0});
  auto* friendly = new HazardTarget({2, 0, 0});
  auto* enemy = new HazardTarget({-2, 0, 0}, true);
  new poisonGasSpell({0, 0, 0}, 250, 20, 0, owner, 7);
  frames(25);
  EXPECT_EQ(enemy->hurts.size(), 1u);
  EXPECT_TRUE(friendly->hurts.empty());
  delete owner;
  // The cloud still has most of its 250 frames left and the enemy still stands in it, so the
  // unchanged count shows that the lost owner stops the strikes.
  frames(50);
  EXPECT_EQ(enemy->hurts.size(), 1u);
  new dustCloud({0, 0, 0}, 250, 40, 0, 1);
  frames(50);
  // The poison cloud has left this target alone, so a hurt here comes from the dust cloud.
  EXPECT_FALSE(friendly->hurts.empty());
  EXPECT_FLOAT_EQ(friendly->hurts.back().damage, 1.0f);
}


// ---- damage volumes and fire effects ---------------------------------------------------------

class FirePieces : public AreaSpells {};

TEST_F(FirePieces, ADamagerSpendsItsDamageOnTheFirstEnemyAndSparesPlayers) {
  // A charmed caster: the monsters are its enemies, charmed ones its friends.
  auto* caster = new HazardTarget({500, 0, 0});
  caster->charmTime = 1000;
  auto* first = new HazardTarget({0, 0, 0});
  auto* second = new HazardTarget({0, 0, 0});
  auto* d = new DummyDamager({0, 0, 40}, {100, 0, 0}, 37, 10, 18, 5.0f, 0x80C040, caster, 1);
  // The cone's kind word gathers its damage over time on the target.
  frameNm = 1001;
  d->msg_collision(first);
  d->msg_collision(second);
  // The first target takes the whole 5, which sets the damager's own damage to 0. That is why the
  // second gets nothing although it stands on the same spot.
  EXPECT_FLOAT_EQ(first->dotDamage, 5.0f) << "all of it, as cold";
  EXPECT_FLOAT_EQ(second->dotDamage, 0.0f);
  EXPECT_EQ(d->damage, 0.0f);
  // A player is never attacked; a friend of the caster neither.
  Player* hero = playerBody(0, {0, 0, 0});
  auto* friendly = new HazardTarget({0, 0, 0});
  friendly->charmTime = 1000;
  d->msg_collision(hero);
  d->msg_collision(friendly);
  EXPECT_EQ(hero->damageTaken, 0.0f);
  EXPECT_EQ(hero->dotDamage, 0.0f);
  EXPECT_EQ(friendly->dotDamage, 0.0f);
  EXPECT_TRUE(friendly->hurts.empty());
  // Without its caster it spares creatures, but still breaks props.
  delete caster;
  auto* enemy = new HazardTarget({0, 0, 0});
  Probe* crate = make(3, {0, 0, 0});
  // The first hit used up the damage, so it is filled again. The creature is tried before the
  // crate: the crate can be hurt only if sparing the creature spent nothing.
  d->damage = 2.0f;
  d->mode = 1;  // plain damage, no element
  d->msg_collision(enemy);
  d->msg_collision(crate);
  EXPECT_EQ(enemy->dotDamage, 0.0f);
  EXPECT_TRUE(enemy->hurts.empty());
  EXPECT_EQ(crate->hurtCount, 1);
  delete hero;
}

TEST_F(FirePieces, LandingDamagersLightAFireOrThrowUpSnowAndGo) {
  struct Case {
    int mode;
    bool fire, snow, gone;
  } cases[] = {{10, true, false, true}, {18, false, true, true}, {8, true, false, false}};
  for (const Case& c : cases) {
    freshLevel();
    // The damager starts 1 unit above the ground and falls at 500 a second, about 10 units a
    // frame, so two frames are enough for it to land.
    auto* d = new DummyDamager({0, 0, 1}, {0, 0, -500}, 25, 4, c.mode, 1.0f, 0x80C040, nullptr, 1);
    frames(2);
    const std::vector<StaticFire*> fires = objectsOf<StaticFire>();
    EXPECT_EQ(!fires.empty(), c.fire) << c.mode;
    if (!fires.empty()) {
      EXPECT_GE(fires[0]->life, 98);
      EXPECT_LE(fires[0]->life, 400);
    }
    // The snow column means at least 128 particles; a false there allows a smaller number, not
    // only none.
    EXPECT_EQ(P_LiveParticles(&snowParticle2) >= 128, c.snow) << c.mode;
    EXPECT_EQ(objectsOf<DummyDamager>().empty(), c.gone) << c.mode;
    (void)d;
  }
}

TEST_F(FirePieces, LooseFiresBurnByDifficultyAndSparePlayersFromPlayers) {
  // A player's burn grows with the difficulty, from 1 to 3, while a creature's stays at 8.
  // Anything else, such as the crate, does not burn.
  struct Case {
    int difficulty;
    int player, creature;
  } cases[] = {{1, 1, 8}, {2, 2, 8}, {3, 3, 8}};
  Player* hero = playerBody(0, {0, 0, 0});
  auto* beast = new HazardTarget({0, 0, 0});
  Probe* crate = make(1, {0, 0, 0});
  for (const Case& c : cases) {
    gameDifficulty = c.difficulty;
    EXPECT_EQ(LooseFire::burnFor(hero), c.player);
    EXPECT_EQ(LooseFire::burnFor(beast), c.creature);
    EXPECT_EQ(LooseFire::burnFor(crate), 0);
  }
  gameDifficulty = 1;
  auto* other = playerBody(1, {0, 0, 0});
  auto* mine = new LooseFire({0, 0, 0}, hero);
  auto* wild = new LooseFire({0, 0, 0}, nullptr);
  // Fires burn only on frame numbers that divide by 16. 1600 does, so the first part can show who
  // is hurt; 1601 does not.
  frameNm = 1600;
  mine->msg_collision(other);
  EXPECT_EQ(other->damageTaken, 0.0f) << "a player's fire never burns a player";
  mine->msg_collision(beast);
  EXPECT_EQ(beast->hurts.size(), 1u);
  wild->msg_collision(other);
  EXPECT_GT(other->damageTaken, 0.0f) << "one without an owner burns anyone";
  frameNm = 1601;
  wild->msg_collision(beast);
  EXPECT_EQ(beast->hurts.size(), 1u) << "only on every 16th frame";
  // It burns for the 100 frames after the frame it was made on.
  frameNm = mine->expireFrame;
  frames(1);
  EXPECT_FALSE(objectsOf<LooseFire>().empty());
  frames(1);
  EXPECT_TRUE(objectsOf<LooseFire>().empty());
  delete hero;
  delete other;
}

TEST_F(FirePieces, AStandingFireFadesOverItsLastFramesOrBurnsOn) {
  auto* timed = new FireEffect({0, 0, 0}, 2.0f);
  // The second argument is in seconds, so 2.0 becomes a life of 100 frames. A value of 0 means no
  // end.
  EXPECT_EQ(timed->life, 100);
  EXPECT_GE(timed->size, 8000);
  EXPECT_LT(timed->size, 14000);
  frames(84);
  EXPECT_EQ(timed->life, 16);
  // With 16 frames left the alpha is 64, half of the 128 that the endless fire keeps.
  EXPECT_EQ(timed->alpha(), 64);
  auto* endless = new FireEffect({0, 0, 0}, 0.0f);
  frames(16);
  EXPECT_EQ(objectsOf<FireEffect>().size(), 1u);
  frames(400);
  // Compares the object itself, which shows that the fire left over is the endless one and not the
  // timed one.
  EXPECT_EQ(objectsOf<FireEffect>()[0], endless);
  EXPECT_EQ(endless->alpha(), 128);
}

TEST_F(FirePieces, FlyingFireSpawnsByItsAmount) {
  // The amount scales smoke and flames from a full 3 and 10. A quarter would be 0.75 and 2.5, and
  // the expected 1 and 3 show that fractions are not cut off. The two sparks do not depend on the
  // amount.
  struct Case {
    float amount;
    int smoke, flames;
  } cases[] = {{0.25f, 1, 3}, {1.0f, 3, 10}, {0.0f, 0, 0}};
  worldViewCenter = {0, 0, 0};
  worldCameraPos = {2000, 0, 0};  // far: the full-size smoke
  for (const Case& c : cases) {
    P_Init();
    Point3 at = {0, 0, 50}, v = {1, 0, 0};
    fxFlyingFire(&at, &v, 12.0f, c.amount, false);
    EXPECT_EQ(P_LiveParticles(&smokeParticle), c.smoke) << c.amount;
    EXPECT_EQ(P_LiveParticles(&flameParticle), c.flames) << c.amount;
    EXPECT_EQ(P_LiveParticles(&sparkParticle), 2) << c.amount;
  }
  // Nothing far from the view.
  P_Init();
  Point3 far = {5000, 0, 0}, v = {1, 0, 0};
  fxFlyingFire(&far, &v, 12.0f, 1.0f, false);
  // Sparks appear near the view even with an amount of 0, so their absence shows that the distance
  // stopped the whole effect.
  EXPECT_EQ(P_LiveParticles(&sparkParticle), 0);
}

}  // namespace
