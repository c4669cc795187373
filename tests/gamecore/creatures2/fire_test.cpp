// Static fires, fire bombs and the catapult: what burns, when, and for how
// long; how bombs fly, bounce, burst and set fires; how the catapult loads,
// throws, breaks and keeps its state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "gamecore/creatures2/catapult.h"
#include "gamecore/creatures2/firebomb.h"
#include "gamecore/creatures2/staticfire.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/hazardkit.h"
#include "gamecore/props/logic.h"
#include "tests/gamecore/props/hazard_fixture.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sample/hazard_pieces.h"

namespace {

using hazardtests::answers;
using hazardtests::objectsOf;
using hazardtests::scriptCalls;

// levelFire builds its fire from tags through makeStaticFire, while the tests that need a timed
// fire call the StaticFire constructor with a life. The two routes give different starting values,
// such as a life of -1 here against a count of frames there.
class Fires : public hazardtests::HazardTest {
 protected:
  StaticFire* levelFire(std::vector<std::string> t) { return static_cast<StaticFire*>(makeStaticFire({0, 0, 0}, 0, tags(std::move(t)).list())); }
};

// ---- static fire ------------------------------------------------------------------------------

TEST_F(Fires, BigAndSmallSettingsChooseTheRingAndTheSmoke) {
  // The last row sets both tags and expects the big fire's numbers, so bigone wins over smallone.
  struct Case {
    std::vector<std::string> tags;
    int capacity;
    float height;
    bool outside;  // the ring is a block of its own
  } cases[] = {{{}, 100, 400.0f, false},
               {{"bigone=1"}, 250, 500.0f, true},
               {{"smallone=1"}, 100, 200.0f, false},
               {{"bigone=1", "smallone=1"}, 250, 500.0f, true}};
  for (const Case& c : cases) {
    StaticFire* f = levelFire(c.tags);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->smokeCapacity, c.capacity);
    EXPECT_EQ(f->smokeHeight, c.height);
    // The smoke pointer either aims at the smokelets inside the object or at a separate block. The
    // rows that hold 250 puffs expect the block, those that hold 100 stay inside.
    EXPECT_EQ(f->smoke != f->smokelets, c.outside);
    EXPECT_EQ(f->life, -1);
    EXPECT_EQ(f->light.colour[3], -16);
    // A prediction copy has a ring of its own.
    auto* copy = static_cast<StaticFire*>(f->clone());
    ASSERT_NE(copy, nullptr);
    // Copying the pointer member by member would leave the copy writing into the original's ring,
    // so clone has to aim it afresh. The next check wants the same layout as the original: inside
    // pointing to the copy's own smokelets, or a block of its own.
    EXPECT_NE(copy->smoke, f->smoke);
    EXPECT_EQ(copy->smoke == copy->smokelets, !c.outside);
    delete copy;
    delete f;
  }
}

TEST_F(Fires, ALevelFireBurnsOnEveryEighthFrameWhileSeen) {
  StaticFire* f = levelFire({"radius=20"});
  Probe* victim = make(1, {5, 0, 0});
  std::vector<int> hurtOn;
  frames(40, [&] {
    // Logs at most one frame per call, when the count has passed the number of frames logged so
    // far. A second hit within one frame would be logged a frame late and fail the
    // multiple-of-eight check, so the test also holds the fire to one hit per burning frame.
    if (victim->hurtCount > static_cast<int>(hurtOn.size())) hurtOn.push_back(frameNm);
  });
  // Without this the loop below would pass on an empty list, having checked nothing.
  ASSERT_FALSE(hurtOn.empty());
  for (int frame : hurtOn) EXPECT_EQ(frame % 8, 0) << frame;
  EXPECT_EQ(victim->hurtBy, f);
  EXPECT_GT(P_LiveParticles(&StaticFire::fireParticle), 0);
  // Beyond 941 units of every player and the view centre nothing burns.
  worldViewCenter = {2000, 2000, 0};
  // The view centre now lies about 2828 units from the fire, well past the 941 limit. The count is
  // taken before any further frame runs, so a single later hit would show.
  const int before = victim->hurtCount;
  frames(40);
  EXPECT_EQ(victim->hurtCount, before);
}

TEST_F(Fires, AFireTagOfZeroOnlySmokes) {
  StaticFire* f = levelFire({"fire=0"});
  Probe* victim = make(1, {5, 0, 0});
  // Any 200 frames in a row hold 25 multiples of eight, so a fire that burned would have had 25
  // chances to hurt the probe.
  frames(200);
  EXPECT_EQ(victim->hurtCount, 0);
  EXPECT_EQ(P_LiveParticles(&StaticFire::fireParticle), 0);
  EXPECT_EQ(f->flicker, 80.0f);
  EXPECT_GT(f->smokeCount(), 0) << "the fireplace still smokes";
}

TEST_F(Fires, CrowdedSpawnedFiresBurnHalfAsLong) {
  // Three and four neighbours are the two sides of the threshold. With three the life stays 301;
  // with four it is halved and rounded down, 301 / 2 = 150, which the odd number is there to show.
  for (int others : {3, 4}) {
    freshLevel();
    // The crowd is made of probes, not of other fires, standing at x = 0, 5, 10 and 15.
    for (int i = 0; i < others; ++i) make(i, {static_cast<float>(i * 5), 0, 0});
    auto* f = new StaticFire({0, 0, 0}, 200.0f, 301, 0.5f);
    EXPECT_EQ(f->life, others >= 4 ? 150 : 301) << others;
    EXPECT_EQ(f->light.colour[3], 0);
    EXPECT_EQ(f->maxSmokeSize, 12500.0f);
  }
  // Only the newest of fires close together lights the scene.
  auto* a = new StaticFire({0, 0, 0}, 200.0f, 300, 0.5f);
  // A non-null link is how the tests tell that a light is in the scene. The probes and the fire of
  // the last pass are still in the level, so the lives of these two fires are left unchecked.
  EXPECT_NE(a->light.link, nullptr);
  auto* b = new StaticFire({10, 0, 0}, 200.0f, 300, 0.5f);
  // The older fire itself stays; making b ten units away just takes a's light out of the scene.
  EXPECT_EQ(a->light.link, nullptr);
  EXPECT_NE(b->light.link, nullptr);
}

TEST_F(Fires, AFireOfLifeOneGoesOutAndLeavesOnceItsSmokeIsGone) {
  auto* f = new StaticFire({0, 0, 0}, 20.0f, 1, 0.5f);
  // Seed the column by hand so the test does not wait on a draw.
  f->smokeLimit = 20.0f * 0.54f * 16.0f;
  f->addSmokelet();
  ASSERT_EQ(f->smokeCount(), 1);
  frames(1);
  // One frame uses up the life of 1. At zero the light goes out at once, but the object has to
  // stay as long as its ring still holds a puff.
  EXPECT_EQ(f->life, 0);
  EXPECT_EQ(f->light.link, nullptr) << "its light is out";
  // Stays -1 if the fire has not left within 200 frames, so the check below fails for a fire that
  // lingers as well as for one that leaves too soon.
  int gone = -1;
  for (int i = 0; i < 200 && gone < 0; ++i) {
    frames(1);
    if (objectsOf<StaticFire>().empty()) gone = i;
  }
  // A value of 0 would mean it left on the very first frame after burning out, with the seeded
  // puff still rising.
  EXPECT_GT(gone, 0) << "the smoke rose out first";
}

TEST_F(Fires, LockedWindKeepsEachPuffsDrift) {
  StaticFire* locked = levelFire({"lockwind=1"});
  StaticFire* free = levelFire({});
  for (StaticFire* f : {locked, free}) {
    // Both fires get the same limit and the same twenty puffs, which fit in the hundred places of
    // a plain fire's ring. That leaves the lockwind tag as the difference set up between them.
    f->smokeLimit = 4000.0f;
    for (int i = 0; i < 20; ++i) f->addSmokelet();
  }
  std::vector<int16_t> lockedStart, freeStart;
  // The puffs are read straight from places 0 to 19, so this counts on a fresh ring filling from
  // its start.
  for (int i = 0; i < 20; ++i) lockedStart.push_back(locked->smoke[i].vx), freeStart.push_back(free->smoke[i].vx);
  frames(300);
  int lockedChanged = 0, freeChanged = 0;
  for (int i = 0; i < 20; ++i) {
    lockedChanged += locked->smoke[i].vx != lockedStart[i];
    freeChanged += free->smoke[i].vx != freeStart[i];
  }
  EXPECT_EQ(lockedChanged, 0);
  // One changed puff is enough here, while the locked fire must keep all twenty.
  EXPECT_GT(freeChanged, 0);
}

TEST_F(Fires, TimedFiresFadeOverTheirLastHundredFrames) {
  auto* f = new StaticFire({0, 0, 0}, 200.0f, 150, 0.5f);
  // 150 - 50 leaves 100 frames, the edge of the fade, where the strength must still be full.
  frames(50);
  EXPECT_FLOAT_EQ(f->strength, 1.0f);
  // Now 40 frames are left, so the strength must lie strictly between none and full.
  frames(60);
  EXPECT_LT(f->strength, 1.0f);
  EXPECT_GT(f->strength, 0.0f);
}

// ---- fire bombs -------------------------------------------------------------------------------

TEST_F(Fires, AnEmitterLaunchesFirstAfterTwoToTwoHundredOneFramesThenEvery201) {
  std::set<int> firsts;
  for (uint32_t seed : {1u, 77u, 901u, 4242u, 31337u, 99999u}) {
    freshLevel();
    // Set right before the constructor, which draws the starting count from this state; each seed
    // therefore fixes its own first launch.
    syncRandState = seed;
    auto* e = new FireBomb({0, 0, 0}, 0, nullptr);
    ASSERT_GE(e->counter, 0);
    // The starting count has 200 possible values, 0 to 199, matching the 200 possible first
    // launches, frames 2 to 201.
    ASSERT_LT(e->counter, 200);
    std::vector<int> launches;
    int seen = 0;
    for (int i = 1; i <= 700; ++i) {
      frames(1);
      const int now = static_cast<int>(objectsOf<FireBomblet>().size());
      // A launch shows as a rise in the number of live bombs. When bombs leave, seen follows the
      // number down, so that the next launch is a rise again.
      if (now > seen) launches.push_back(i);
      seen = now;
    }
    // Even the latest first launch leaves room for three: 201, 402 and 603 all fall within the 700
    // frames.
    ASSERT_GE(launches.size(), 3u) << seed;
    EXPECT_GE(launches[0], 2);
    EXPECT_LE(launches[0], 201);
    for (size_t k = 1; k < launches.size(); ++k) EXPECT_EQ(launches[k] - launches[k - 1], 201) << seed;
    firsts.insert(launches[0]);
  }
  EXPECT_GT(firsts.size(), 1u) << "the first launch depends on the draw";
}

TEST_F(Fires, AFrequencyOfZeroStartsTheCountAtZeroAndStillDraws) {
  const uint32_t before = syncRandState;
  auto* e = new FireBomb({0, 0, 0}, 0, tags({"frequency=0"}).list());
  EXPECT_EQ(e->period, 0);
  EXPECT_EQ(e->counter, 0);
  // The draw is taken even though its result can only be zero. Skipping it would shift each later
  // draw from the shared state for the rest of the game.
  EXPECT_NE(syncRandState, before);
}

TEST_F(Fires, ALobRisesFromFarBelowAndIsNotGroundTestedWhileRising) {
  // With a null velocity the constructor works out the lob itself, and the height it starts from
  // also becomes its kill height.
  auto* b = new FireBomblet({0, 0, 0}, 0, nullptr, {300, 0, -1037}, nullptr, 1);
  EXPECT_EQ(b->thrown, 0);
  EXPECT_EQ(b->killHeight, -1037.0f);
  EXPECT_FLOAT_EQ(b->velocity.z, 19.0f);
  EXPECT_LT(b->velocity.x, 0.0f) << "toward the emitter";
  frames(100);
  EXPECT_EQ(b->bounces, 0) << "it passed through the ground on the way up";
  EXPECT_GT(b->pos.z, 0.0f);
  // Still climbing after 100 frames, so the missing bounce belongs to the rise alone; the way down
  // is not looked at here.
  EXPECT_GT(b->velocity.z, 0.0f);
}

// Drops a bomb onto the ground and answers the fragments it burst into, or
// -1 when it did not reach the ground.
int fragmentsOfOneDrop(uint32_t seed) {
  syncRandState = seed;
  Point3 v = {0.5f, 0, -2};
  auto* b = new FireBomblet({0, 0, 0}, 0, nullptr, {0, 0, 40}, &v, 0);
  // Stops on the frame of the first bounce, so the fragments are counted as they appear and before
  // later frames can remove any. If 60 frames pass without a bounce the answer is -1.
  for (int i = 0; i < 60 && b->bounces == 0; ++i) {
    runObjectsTask();
    ++frameNm;
  }
  if (b->bounces == 0) return -1;
  return static_cast<int>(objectsOf<FireBombletJr>().size());
}

TEST_F(Fires, AboutOneFirstImpactInFourLeavesTheBombWhole) {
  int whole = 0, drops = 0;
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    // Clears away the fragments of the drop before, which would otherwise be counted with the next
    // one's.
    freshLevel();
    const int n = fragmentsOfOneDrop(seed * 7919u);
    ASSERT_GE(n, 0);
    ++drops;
    if (n == 0) ++whole;
    else EXPECT_TRUE(n >= 2 && n <= 4) << n;
  }
  // With 80 drops about 20 should stay whole. The bounds are wide, more than 8 and fewer than 40,
  // but the seeds are fixed, so the outcome does not vary from run to run.
  EXPECT_GT(whole, drops / 10);
  EXPECT_LT(whole, drops / 2);
  // In a cut scene every bomb bursts into five.
  freshLevel();
  cutMode = 1;
  EXPECT_EQ(fragmentsOfOneDrop(12345), 5);
}

TEST_F(Fires, AnEmitterLeavesAtMostThreeScorchMarksAndFireOKZeroStartsNoFires) {
  for (int fireOK : {1, 0}) {
    freshLevel();
    floorInit();
    auto* e = new FireBomb({0, 0, 0}, 0, tags({"frequency=1", "skydrop=1", fireOK ? "fireok=1" : "fireok=0"}).list());
    int fires = 0;
    // Keeps the highest number seen, since fires that start and burn out would be missed by a
    // count taken at the end.
    frames(4000, [&] { fires = std::max(fires, static_cast<int>(objectsOf<StaticFire>().size())); });
    // The limit of three holds in both passes. That it is actually reached is asked only of the
    // pass that may start fires.
    EXPECT_LE(e->scorchCount, 3);
    if (fireOK) {
      EXPECT_EQ(e->scorchCount, 3) << "many bounces leave the three marks";
      EXPECT_GT(fires, 0);
    } else {
      EXPECT_EQ(fires, 0);
    }
  }
}

TEST_F(Fires, BombsBurnWhatTheyTouch) {
  Probe* victim = make(1, {0, 0, 0});
  Point3 v = {0, 0, 0};
  auto* b = new FireBomblet({0, 0, 0}, 0, nullptr, {0, 0, 200}, &v, 0);
  // The fall is marked as begun and the bomb moved down by hand, so one direct call of
  // groundAndBurn can be tested without waiting for a drop.
  b->fallStarted = 1;
  b->pos = {0, 0, 30};
  b->velocity = {0, 0, 0.1f};
  frameNm = 64;
  b->groundAndBurn(2.0f);
  EXPECT_EQ(victim->hurtCount, 1);
  EXPECT_EQ(victim->hurtBy, b);
  // A held bomb neither moves nor burns.
  b->setHold(1);
  const Point3 at = b->pos;
  // 72 is a multiple of eight just as 64 was, so the frame number cannot be what spares the probe;
  // the hold has to be.
  frameNm = 72;
  b->msg_run();
  EXPECT_EQ(victim->hurtCount, 1);
  EXPECT_EQ(b->pos.z, at.z);
}

// ---- the catapult -----------------------------------------------------------------------------

class Catapults : public Fires {
 protected:
  // The base set-up goes first, then the whole model, the swing and the broken model are added in
  // one lump, before a test makes its first catapult.
  void SetUp() override {
    Fires::SetUp();
    toolwriters::LumpWriter w;
    w.add("catapult.vif", toolwriters::catapultModel().build());
    w.add("catapult.anm", toolwriters::catapultSwing().build());
    w.add("catapult_broken.vif", toolwriters::catapultBrokenModel().build());
    addMemoryLump("catapult.lmp", w);
  }
  Catapult* catapult(std::vector<std::string> t = {}) {
    return static_cast<Catapult*>(makeCatapult({0, 0, 0}, 0, tags(std::move(t)).list()));
  }
};

TEST_F(Catapults, EighteenBlockersMakeTheFrameSolid) {
  Catapult* c = catapult();
  EXPECT_EQ(c->blockerCount(), 18);
  EXPECT_EQ(objectsOf<Blocker>().size(), 18u);
  // The catapult owns its blockers: deleting it must take all eighteen with it, or unseen walls
  // would stay in the level.
  delete c;
  EXPECT_TRUE(objectsOf<Blocker>().empty());
  EXPECT_EQ(catapult({"hide=1"})->blockerCount(), 0);
}

TEST_F(Catapults, EverySwingLoadsAHeldBombAndLetsItFly) {
  Catapult* c = catapult();
  frames(1);
  ASSERT_NE(c->bomb(), nullptr);
  // Kept in a local because c->bomb() turns null at the release, while the bomb itself flies on
  // and is looked at again below.
  FireBomblet* b = c->bomb();
  EXPECT_TRUE(b->held);
  EXPECT_EQ(c->loaded, 1);
  EXPECT_EQ(b->thrown, 1);
  EXPECT_FLOAT_EQ(b->killHeight, -300.0f);
  // The arm's clock runs 1.2 of its frames a field: it lets go some 132
  // fields into the swing.
  frames(140);
  // 132 fields at 1.2 make about 158 arm frames. The 141 fields run so far are just past that, so
  // the bomb has left the bucket but is still in the level.
  EXPECT_EQ(c->bomb(), nullptr);
  EXPECT_FALSE(b->held);
  EXPECT_EQ(c->loaded, 0);
  // The next swing loads the next bomb.
  frames(30);
  // 171 fields have run by now, about 205 arm frames, and the second swing has begun.
  EXPECT_NE(c->bomb(), nullptr);
}

TEST_F(Catapults, StaggerWaitsAndCutHoldWaitsForATrigger) {
  Catapult* staggered = catapult({"stagger=2"});
  EXPECT_EQ(staggered->stagger, 100);
  // The tag of 2 became a count of 100. These frames use it up, and the bomb is loaded on the
  // frame after.
  frames(100);
  EXPECT_EQ(staggered->bomb(), nullptr);
  frames(1);
  EXPECT_NE(staggered->bomb(), nullptr);

  Catapult* held = catapult({"stagger=2", "cuthold=1"});
  // cuthold overrides the stagger tag: no delay is counted, and the animation stays at rest until
  // the trigger.
  EXPECT_EQ(held->stagger, 0);
  EXPECT_EQ(held->anim.count, 0);
  uint8_t saved[1];
  EXPECT_EQ(held->msg_save(saved), 1);
  // The save is a single byte that tells whether the swing has started.
  EXPECT_EQ(saved[0], 0);
  held->msg_trigger(1);
  EXPECT_EQ(held->anim.count, 1);
  EXPECT_EQ(held->msg_save(saved), 1);
  EXPECT_EQ(saved[0], 1);
  // A waiting catapult loaded from a save of a started one swings again.
  Catapult* loaded = catapult({"cuthold=1"});
  // The buffer still holds the 1 written by the second save. Loading starts the swing and returns
  // the one byte read, whereas a length of zero is refused with -1.
  EXPECT_EQ(loaded->msg_load(saved, 1), 1);
  EXPECT_EQ(loaded->anim.count, 1);
  EXPECT_EQ(loaded->msg_load(saved, 0), -1);
}

TEST_F(Catapults, AScriptAnswerOfZeroSkipsThatThrow) {
  answers()["veto"] = 0;
  Catapult* c = catapult({"script=veto"});
  frames(1);
  EXPECT_EQ(scriptCalls(), std::vector<std::string>{"fn veto"});
  EXPECT_EQ(c->bomb(), nullptr);
  EXPECT_EQ(c->showSwing, 0) << "drawn at rest for that swing";
  // The script is asked once at the start of a swing, so the new answer counts from the next swing
  // on. 230 frames reach that swing and end before it lets its bomb go.
  answers()["veto"] = 1;
  frames(230);
  EXPECT_NE(c->bomb(), nullptr);
  EXPECT_EQ(c->showSwing, 1);
}

TEST_F(Catapults, AHitFlingsTheLoadedBombAwayFromTheAttacker) {
  struct Case {
    bool attacker;
    Point3 from;
    Point3 expect;
  } cases[] = {{true, {-100, 0, 0}, {4, 0, 0}}, {true, {0, 50, 0}, {0, -4, 0}},
               // No attacker (a cloud, a vehicle): out behind the catapult.
               {false, {0, 0, 0}, {-4, 0, 0}}};
  for (const Case& k : cases) {
    Catapult* c = catapult({"deathscript=boom"});
    frames(1);
    FireBomblet* b = c->bomb();
    ASSERT_NE(b, nullptr);
    Probe* hitter = make(9, k.from);
    // Drops calls logged earlier, so the comparison below sees nothing but the death script.
    scriptCalls().clear();
    c->msg_hurt(1.0f, k.attacker ? hitter : nullptr, 0);
    EXPECT_FALSE(b->held);
    EXPECT_NEAR(b->velocity.x, k.expect.x, 1e-4f);
    EXPECT_NEAR(b->velocity.y, k.expect.y, 1e-4f);
    // The catapult can still be asked here because the hit does not delete it at once; it leaves
    // the level during the next frame.
    EXPECT_EQ(c->bomb(), nullptr);
    EXPECT_EQ(scriptCalls(), std::vector<std::string>{"fn boom"});
    frames(1);
    EXPECT_TRUE(objectsOf<Catapult>().empty()) << "broken and gone";
    delete hitter;
  }
}

TEST_F(Catapults, ReduceCarnageMakesAboutHalfTheDebris) {
  int full = 0, reduced = 0;
  for (int i = 0; i < 10; ++i) {
    Catapult* a = catapult();
    // Both catapults of a pair start from the same random state, so the tag is what sets their
    // debris apart.
    a->randState = static_cast<uint32_t>(i * 101);
    a->msg_hurt(1.0f, nullptr, 0);
    Catapult* b = catapult({"reducecarnage=1"});
    b->randState = static_cast<uint32_t>(i * 101);
    // At this point the level holds only the first catapult's pieces. The second one's are found
    // by taking this number from the total after its own hit.
    const size_t before = objectsOf<PhProp>().size();
    full += static_cast<int>(before);
    b->msg_hurt(1.0f, nullptr, 0);
    reduced += static_cast<int>(objectsOf<PhProp>().size() - before);
    frames(1);
    // Debris left over would be counted again as the next pass's full amount.
    for (PhProp* p : objectsOf<PhProp>()) delete p;
  }
  // Six pieces for each of ten catapults. Half of that is 30, and the bounds of 15 and 45 leave
  // room for the draws.
  EXPECT_EQ(full, 60);
  EXPECT_GT(reduced, 15);
  EXPECT_LT(reduced, 45);
}

TEST_F(Catapults, ABombDestroyedElsewhereLeavesTheBucketEmpty) {
  Catapult* c = catapult();
  frames(1);
  ASSERT_NE(c->bomb(), nullptr);
  // Deleted behind the catapult's back, so its reference must notice that the object is gone; a
  // plain pointer would be left dangling.
  delete c->bomb();
  EXPECT_EQ(c->bomb(), nullptr);
  frames(300);  // swings on without touching the gone bomb
  objectClear();  // and the level's clear destroys each object once
}


// ---- lockstep ---------------------------------------------------------------------------------

// A hash of what networked consoles must agree on: every running object's
// class, place and simulation state, in run-list order.
uint64_t simulationHash() {
  // Static so that the lambda passed to the iterator can reach it without a capture. It is set
  // afresh on each call, since a static keeps its last value.
  static uint64_t h;
  h = 1469598103934665603ull;
  auto mix = [](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    // Xor and then multiply, byte by byte, makes the order count: the same objects in another
    // run-list order give another hash.
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  objectIterateRunLists([](GameObject* o) {
    auto mixOf = [](const void* p, size_t n) {
      const auto* b = static_cast<const uint8_t*>(p);
      for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    const char* name = objectClassName(o);
    mixOf(name, std::strlen(name));
    // Fields are mixed one by one rather than whole objects, because pointers and padding can
    // differ between two runs that agree on the game. Lights and flicker, which are for show, are
    // left out.
    mixOf(&o->pos, sizeof o->pos);
    mixOf(&o->randState, sizeof o->randState);
    if (auto* b = dynamic_cast<BurningBomb*>(o)) {
      mixOf(&b->velocity, sizeof b->velocity);
      mixOf(&b->bounces, 1);
      mixOf(&b->chunks, sizeof b->chunks);
    }
    if (auto* f = dynamic_cast<StaticFire*>(o)) {
      mixOf(&f->life, sizeof f->life);
      mixOf(&f->smokeHead, sizeof f->smokeHead);
      mixOf(&f->windX, sizeof f->windX);
    }
    if (auto* c = dynamic_cast<Catapult*>(o)) mixOf(&c->loaded, 1);
    if (auto* e = dynamic_cast<FireBomb*>(o)) mixOf(&e->counter, sizeof e->counter);
    if (auto* st = dynamic_cast<StormSpell*>(o)) mixOf(&st->areaRadius, sizeof st->areaRadius);
    if (auto* cl = dynamic_cast<CloudSpell*>(o)) mixOf(&cl->areaRadius, sizeof cl->areaRadius);
  });
  mix(&syncRandState, sizeof syncRandState);
  return h;
}

TEST_F(Catapults, TwoConsolesWithDifferentCamerasStayInStep) {
  struct Result {
    uint32_t sync;
    uint64_t hash;
    int objects;
  };
  auto play = [&](Point3 camera, uint32_t cosmetic) {
    freshLevel();
    syncRandState = 2024;
    // This state differs between the two runs on purpose. A game decision drawn from it instead of
    // syncRandState would part the hashes.
    eRandState = cosmetic;
    // What decides the game is where the players are, never the view.
    objectVisUseCamCenter = 0;
    worldViewCenter = worldCameraPos = camera;
    Player* p = playerBody(0, {300, 300, 0});
    playerSetObject(0, p);
    objectVisPoints[0] = p->pos;
    objectVisCount = 1;
    new FireBomb({0, 0, 0}, 0, tags({"frequency=1", "skydrop=1"}).list());
    new FireBomb({-200, 0, 0}, 16384, tags({"frequency=2"}).list());
    catapult();
    makeStaticFire({100, -100, 0}, 0, tags({"bigone=1"}).list());
    // A life of 900 ends within the 2000 frames, so a fire burning out is covered too.
    new StaticFire({-100, -100, 0}, 200.0f, 900, 0.5f);
    new FrostStormSpell({300, -300, 0}, 1500, 120.0f, 20, nullptr, {10, 0, 0});
    new RainOfFireSpell({-300, 300, 0}, 1500, 60.0f, 20, p, {}, nullptr);
    new poisonGasSpell({0, 300, 0}, 1800, 40, 0, p, 5);
    new dustCloud({0, -300, 0}, 1800, 40, 0, 1);
    int most = 0;
    frames(2000, [&] { most = std::max(most, static_cast<int>(objectsOf<BurningBomb>().size())); });
    // Taken while the level still stands; the next run's freshLevel starts over.
    Result r{syncRandState, simulationHash(), most};
    // Empties the slot before the next run clears the level, so that it does not go on pointing at
    // this run's body.
    playerSetObject(0, nullptr);
    return r;
  };
  const Result a = play({0, 0, 0}, 1);
  const Result b = play({900, -700, 300}, 99991);
  // Two runs in which nothing happened would agree as well, so the comparison counts only if bombs
  // were in the air.
  EXPECT_GT(a.objects, 3) << "bombs flew";
  EXPECT_EQ(a.sync, b.sync);
  EXPECT_EQ(a.hash, b.hash);
}

}  // namespace
