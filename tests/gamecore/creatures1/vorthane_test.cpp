/*
 * Drives the boss through hit reactions, hammer loss and recall, the fan attack, level-dependent
 * start, the boss meter and the death sequence. The boss is made active, put into a state by
 * setState or by a direct write, and stepped with frame, which advances its clock. The hammer's
 * return, the next cast and the death sequence are all measured on that clock, so the tests
 * compare clock values rather than real time. Level name, network mode, camera and boss meter are
 * globals, and the fixture puts the first three back after each test.
 */
#include "gamecore/creatures1/giants/vorthane.h"

#include <cstring>
#include <string>

#include "gamecore/creatures1/giants/hate.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/objects/script.h"
#include "gamecore/world/camera.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/save/save.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/playersel.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/gamecore/creatures1/victim.h"

namespace {

class Bosses : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    P_Init();
    initTrails();
    addKindLump(vorthaneResourceMap, 120);  // two seconds: every event falls inside
    objectResolveResourceMap(Gold::resources);
    levelName.sub[0] = 0;
    netNetworkMode = 0;
    gameCam = &cam;
  }
  // The global camera pointer refers to a member of this fixture, so it has to be cleared before
  // the fixture is destroyed. The level name and network mode are reset so that the next test does
  // not inherit them.
  void TearDown() override {
    gameCam = nullptr;
    levelName.sub[0] = 0;
    netNetworkMode = 0;
    CreatureKinds::TearDown();
  }
  Vorthane* make(Point3 p = {0, 0, 0}, char** tags = nullptr) {
    auto* v = static_cast<Vorthane*>(makeVorthane(p, 0, tags));
    // The boss is marked active by hand, so a test that wants the effects of msg_trigger calls it
    // itself.
    v->active = 1;
    return v;
  }
  Camera cam;
};

TEST_F(Bosses, HitReactionsByStateAndHammer) {
  // Over many hits from a fresh boss: how often the hammer drops with or
  // without its return clock, how often a plain reaction plays, how often
  // the hit is shrugged off.
  struct Case {
    // A hit is accepted with chance 0.31. In the aura state half of the accepted ones, 0.155, drop
    // the hammer without a return clock; the other half split 0.2 to 0.8 into 0.031 drops with a
    // clock and 0.124 plain reactions. In pursuit the whole 0.31 is split that way, giving 0.062
    // and 0.248.
    int state;
    bool hammer;
    double dropNoClock, dropClock, plain;
  } cases[] = {
      {kVorthaneAura, true, 0.31 * 0.5, 0.31 * 0.5 * 0.2, 0.31 * 0.5 * 0.8},
      {kStatePursue, true, 0.0, 0.31 * 0.2, 0.31 * 0.8},
      {kVorthaneSummon, true, 0.0, 0.0, 0.0},
      {kStatePursue, false, 0.0, 0.0, 0.0},
  };
  constexpr int kTrials = 4000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Vorthane* v = make();
    int dropNoClock = 0, dropClock = 0, plain = 0;
    for (int i = 0; i < kTrials; ++i) {
      // A trial changes the state and the hammer fields, so all four are put back each time. The
      // random state is left alone, which lets the draws differ from trial to trial.
      v->state = static_cast<int16_t>(c.state);
      v->hasHammer = c.hammer;
      v->droppingHammer = 0;
      v->hammerReturnClock = 0;
      v->setState(kStateHit);
      if (v->state != kStateHit) {
        EXPECT_EQ(v->state, c.state) << "a refused hit leaves the state";
        continue;
      }
      if (!v->droppingHammer) ++plain;
      else if (v->hammerReturnClock == 0) ++dropNoClock;
      else {
        EXPECT_EQ(v->hammerReturnClock, v->clock + 3000);
        ++dropClock;
      }
    }
    EXPECT_NEAR(dropNoClock / double(kTrials), c.dropNoClock, 0.025);
    EXPECT_NEAR(dropClock / double(kTrials), c.dropClock, 0.02);
    EXPECT_NEAR(plain / double(kTrials), c.plain, 0.025);
    objectClear();
  }
}

TEST_F(Bosses, ADroppedHammerLiesLinkedAndASummonBringsItBack) {
  Vorthane* v = make();
  v->state = kStatePursue;
  // Seeds are tried in turn until one gives an accepted hit that also drops the hammer, about one
  // in sixteen by the rates tested above. The state is rewritten on each try because a plain
  // reaction has already moved it to the hit state.
  for (uint32_t seed = 1; v->state != kStateHit || !v->droppingHammer; ++seed) {
    v->state = kStatePursue;
    v->randState = seed;
    v->setState(kStateHit);
  }
  // The hammer leaves the hand while the reaction plays, not when the state is entered, so the
  // reaction is run to its end first.
  for (int i = 0; i < 200 && v->state == kStateHit; ++i) frame(v);
  EXPECT_EQ(v->hasHammer, 0);
  GameObject* hammer = v->lyingHammer();
  ASSERT_NE(hammer, nullptr);
  EXPECT_NE(dynamic_cast<PhProp*>(hammer), nullptr);
  // With no enemy the disarmed boss summons at once; the summon takes the
  // lying hammer back into its hand.
  v->setState(kStatePursue);
  frame(v);
  EXPECT_EQ(v->state, kVorthaneSummon);
  for (int i = 0; i < 200 && v->state == kVorthaneSummon; ++i) frame(v);
  EXPECT_EQ(v->hasHammer, 1);
  EXPECT_EQ(v->lyingHammer(), nullptr);
  // Beyond the broken link, the prop itself must be gone, or a second hammer would stay on the
  // ground.
  EXPECT_EQ(countOf<PhProp>(), 0);
}

TEST_F(Bosses, ASummonLightsTheEmptyHandWithTheHammersGlow) {
  // The glow a summon renews shows at the hand before the hammer is back;
  // the light's reach then falls by 1.8 an update.
  Vorthane* v = make();
  v->hasHammer = 0;
  v->hammerReturnClock = v->clock + 3000;
  v->setState(kVorthaneSummon);
  frame(v);
  ASSERT_EQ(v->state, kVorthaneSummon);
  frame(v);
  ASSERT_EQ(v->hasHammer, 0) << "the hammer comes back only on the summon's event";
  // The radius is 180 when renewed and has fallen once by now, to 178.2.
  EXPECT_NEAR(v->hammerLight.radius, 180.0f - 1.8f, 1e-3f);
  EXPECT_NE(v->hammerLight.link, nullptr) << "the light is in the light grid";
  // Disarmed and no longer summoning, the light dies out.
  v->state = 2;  // a state with no action of its own
  // 178.2 / 1.8 is 99 updates, so 110 are enough to reach zero. The exact comparison also shows
  // that the radius stops there and does not go negative.
  for (int i = 0; i < 110; ++i) frame(v);
  EXPECT_EQ(v->hammerLight.radius, 0.0f);
}

TEST_F(Bosses, TheFanWaitsAHundredUpdatesAndTheBossSteersMeanwhile) {
  // The enemy 180 ahead: only the fan's zone holds it.
  Victim* p = new Victim({180, 0, 0}, true, 0);
  Vorthane* v = make();
  v->setEnemy(p);
  v->state = kStatePursue;
  v->clock = 500;
  // The clock is 501 when the choice is made, and the next-cast clock must already lie behind it:
  // 500 allows the fan, 501 does not.
  struct Case {
    int nextCast;
    int state;
  } cases[] = {{400, kVorthaneFan}, {500, kVorthaneFan}, {501, kStatePursue}, {560, kStatePursue}};
  for (const Case& c : cases) {
    // The update's clock step comes first: the choice is made at 501.
    v->clock = 500;
    v->state = kStatePursue;
    v->nextCastClock = c.nextCast;
    frame(v);
    EXPECT_EQ(v->state, c.state) << c.nextCast;
  }
  // A cast: three projectiles, the tint, and the next cast 100 updates on.
  objectClear();
  p = new Victim({180, 0, 0}, true, 0);
  v = make();
  v->setEnemy(p);
  v->setState(kVorthaneFan);
  int cast = -1;
  for (int i = 0; i < 200 && v->state == kVorthaneFan; ++i) {
    frame(v);
    // Only the first frame with projectiles on the run lists is recorded, since the next cast is
    // counted from that update and not from the start of the state.
    if (cast < 0 && countOf<HateProjectile>()) cast = v->clock;
  }
  ASSERT_GE(cast, 0);
  EXPECT_EQ(countOf<HateProjectile>(), 3);
  EXPECT_EQ(v->nextCastClock, cast + 100);
  EXPECT_EQ(v->state, kStatePursue);
}

TEST_F(Bosses, InHatecutItStartsUnarmedAndSummonsWithoutAnEnemy) {
  struct Case {
    const char* sub;
    int hammer, stateAfter;
  } cases[] = {{"hatecut", 0, kVorthaneSummon}, {"HATECUT", 0, kVorthaneSummon}, {"", 1, kStateIdle}, {"hate", 1, kStateIdle}};
  for (const Case& c : cases) {
    // The level name has to be in place before the boss is made, because whether it holds a hammer
    // is settled at creation. The match ignores case but needs the whole name: "hate" leaves it
    // armed.
    std::snprintf(levelName.sub, sizeof levelName.sub, "%s", c.sub);
    Vorthane* v = make();
    EXPECT_EQ(v->hasHammer, c.hammer) << c.sub;
    v->state = kStatePursue;
    frame(v);
    EXPECT_EQ(v->state, c.stateAfter) << c.sub;
    objectClear();
  }
}

TEST_F(Bosses, InvulnerableIgnoresEveryHurtAndLeavesTheMeter) {
  struct Case {
    char** tags;
    bool hurt;
  } cases[] = {{tags({"invulnerable=1"}).list(), false}, {nullptr, true}};
  for (const Case& c : cases) {
    Vorthane* v = make({0, 0, 0}, c.tags);
    v->msg_trigger(1);
    EXPECT_STREQ(bossMeterName, "Vorthane");
    // A marker value that no health update would leave in place. A hurt that counts overwrites it
    // with the health cut to a whole number, while an ignored one must not touch it.
    bossMeterCurrent = 12345;
    const float before = v->health;
    v->msg_hurt(50.0f, nullptr, 0);
    EXPECT_EQ(v->health < before, c.hurt);
    EXPECT_EQ(bossMeterCurrent, c.hurt ? static_cast<int32_t>(v->health) : 12345);
    objectClear();
  }
}

// ---- the death sequence -------------------------------------------------------------------------

TEST_F(Bosses, TheDeathSequenceOnTheVirtualClock) {
  struct Case {
    bool network;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.network);
    netNetworkMode = c.network ? 1 : 0;
    totallyDisconnected = 0;
    // The request is emptied in each pass, so that finding "actintro" later proves this pass made
    // it. The act number starts at 5 for the same reason: the change to -2 can be seen.
    levelName.request[0] = 0;
    scriptSetGameState("whichAct", 5);
    newMode(kMcSaveConfig, 0);  // a card mode the kick would end
    cam.SetMode(1);
    Victim* p = new Victim({300, 0, 0}, true, 0);
    Vorthane* v = make();
    v->setEnemy(p);
    v->health = 0.0f;
    v->setState(kStateDead);
    EXPECT_EQ(cam.GetMode(), 2) << "the camera circles the dying boss";
    int hammerDrops = 0, checkpoints = 0, requests = 0, lastSouls = 0;
    // A living player far away, so that the checkpoint is taken.
    Player* hero = new Player({5000, 5000, 0}, 0, 0, 0);
    hero->flags = (hero->flags | kObjNotRun) & ~kObjNeverTarget;
    playerSetObject(0, hero);
    curAct = -1;  // no act: the checkpoint saves silently
    player[0].health = 10.0f;
    // A checkpoint sets the age to 0. Holding it at 1 before each update turns a zero afterwards
    // into the sign that one was taken in that update.
    MC_CheckPointAge = 1;
    bool hammerLinked = false;
    // Twenty updates beyond the end are run so that a second checkpoint or a late soul would still
    // be noticed.
    while (v->clock - v->deathClock < kVorthaneDeathEnd + 20) {
      const int hammersBefore = countOf<PhProp>();
      frame(v);
      const int t = v->clock - v->deathClock;
      hammerDrops += countOf<PhProp>() > hammersBefore;
      hammerLinked |= v->lyingHammer() != nullptr;
      EXPECT_EQ(cam.GetMode(), t < 3062 ? 2 : 1) << t;
      // The souls made this update.
      int souls = 0;
      // The lambda has no captures and reaches this counter because it is static. Comparing the
      // birth frame with the current one leaves out souls from earlier updates that are still
      // alive.
      static int bornNow;
      bornNow = 0;
      objectIterateRunLists([](GameObject* o) {
        if (auto* s = dynamic_cast<HateSoul*>(o); s && s->bornFrame == frameNm) ++bornNow;
      });
      souls = bornNow;
      int expected = 0;
      // The windows are measured from the death, but the multiples are of the boss's own clock. A
      // clock value divisible by both numbers gives two souls, as 1739 = 37 x 47 would in the
      // first window; t = 2340 lies between the windows and gives none.
      if (t >= 1981 && t <= 2339) expected = (v->clock % 47 == 0) + (v->clock % 37 == 0);
      if (t >= 2341 && t <= 2699) expected = (v->clock % 17 == 0) + (v->clock % 37 == 0);
      if (souls != expected) ADD_FAILURE() << "t " << t << " souls " << souls << " expected " << expected;
      lastSouls += souls;
      // A checkpoint restarts the checkpoint age.
      const int cp = checkpoints + (MC_CheckPointAge == 0 ? 1 : 0);
      MC_CheckPointAge = 1;
      if (cp != checkpoints) { EXPECT_EQ(t, kVorthaneDeathEnd); }
      checkpoints = cp;
      if (!requests && std::strcmp(levelName.request, "actintro") == 0) {
        ++requests;
        EXPECT_EQ(t, kVorthaneDeathEnd);
        EXPECT_EQ(levelName.entry, static_cast<int8_t>(255));
        EXPECT_EQ(scriptGetGameState("whichAct"), -2);
        EXPECT_FALSE(onRunList(v)) << "the boss leaves its run list";
      }
    }
    EXPECT_EQ(hammerDrops, 1) << "the hammer falls on the first event";
    EXPECT_FALSE(hammerLinked) << "and cannot be summoned";
    // Each window is 359 updates long, which makes roughly 17 souls in the first and 31 in the
    // second, well above this bound.
    EXPECT_GT(lastSouls, 20);
    EXPECT_EQ(checkpoints, 1);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(MC_GetAsyncMode(), c.network ? kMcIdle : kMcSaveConfig) << "in network play the card's kick";
    // The local pass leaves the card mode running, so it is set back to idle before the next pass
    // starts.
    newMode(kMcIdle, 0);
    EXPECT_EQ(totallyDisconnected, c.network ? 1 : 0) << "and the disconnect";
    objectClear();
    // objectClear has removed the objects these two slots refer to, so both are emptied before
    // anything can follow them.
    creaturePlayer[0] = nullptr;
    playerSetObject(0, nullptr);
  }
}

}  // namespace
