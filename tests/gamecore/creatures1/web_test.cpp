// Web lines and web traps: flight, catch, hold, struggle, break and the
// picture they queue.
#include <cmath>
#include <vector>

#include "gamecore/objects/objfind.h"
#include "tests/gamecore/creatures1/spiders_fixture.h"

namespace {

// Lines and traps run on different clocks. A line is given its tick as an argument to run, so the
// tests keep their own counter; a trap reads the global frame number, which the tests raise by
// hand before each msg_run.
class Webs : public SpiderLevel {
 protected:
  void SetUp() override {
    SpiderLevel::SetUp();
    addSpiderLumps();
  }
  // Runs the line frame by frame from `now` until test is true; the frames taken, or -1.
  template <class T>
  int runUntil(Web& w, int& now, int limit, T test, Point3 anchor = {0, 0, 10}) {
    // The tick is raised before each run and passed by reference, so on return the caller's
    // counter holds the tick on which the test came true. The -1 for running out of frames fails
    // the callers' check for a positive result.
    for (int i = 1; i <= limit; ++i) {
      w.run(anchor, ++now);
      if (test()) return i;
    }
    return -1;
  }
  // A player's creature at p, walking (state 1) or standing.
  Victim* playerVictim(Point3 p, bool walking) {
    Victim* v = new Victim(p, true, 0);
    v->state = walking ? 1 : 0;
    return v;
  }
};

TEST_F(Webs, ALineCountsActiveFromItsResetUntilItEndsOrBreaks) {
  // The line is built with a flight time of 29 and shot at tick 100. The runs at ticks 101 to 128
  // leave it active and the one at 129 ends it, which makes 28. Without a shot there is no flight
  // to time, so an armed line stays active for all 60.
  struct Case {
    const char* what;
    bool shoot, breakAtOnce;
    int activeFrames;  // of 60 run frames
  } cases[] = {
      {"armed, never shot", false, false, 60},
      {"armed, then broken", false, true, 0},
      {"shot at a target out of reach: its flight time", true, false, 28},
      {"shot, then broken", true, true, 0},
  };
  for (const Case& c : cases) {
    Victim* far = new Victim({-2000, 0, 0});
    Web w(29, 150);
    EXPECT_FALSE(w.bActive());
    int now = 100;
    w.reset();
    EXPECT_TRUE(w.bActive()) << c.what;
    if (c.shoot) w.start({0, 0, 10}, far, 300.0f, now);
    if (c.breakAtOnce) w.breakWeb();
    int active = 0;
    for (int i = 0; i < 60; ++i) {
      w.run({0, 0, 10}, ++now);
      active += w.bActive();
    }
    EXPECT_EQ(active, c.activeFrames) << c.what;
    EXPECT_FALSE(w.caught) << c.what;
    delete far;
  }
}

TEST_F(Webs, ATargetPulledByAnythingElseOrOutOfTheFightEndsTheLineAtOnce) {
  struct Case {
    float force;
    uint32_t flags;
  } cases[] = {{10.0f, 0}, {0.0f, kObjNeverTarget}};
  for (const Case& c : cases) {
    Victim* v = new Victim({60, 0, 0});
    // A force set by something else must survive. The line gives up on its first run without
    // writing its own pull and without clearing the one it found.
    v->hurtForce = c.force;
    v->flags |= c.flags;
    Web w(29, 150);
    w.start({0, 0, 10}, v, 300.0f, 0);
    w.run({0, 0, 10}, 1);
    EXPECT_FALSE(w.bActive());
    EXPECT_FALSE(w.caught);
    EXPECT_FLOAT_EQ(v->hurtForce, c.force) << "left as it was";
    delete v;
  }
}

TEST_F(Webs, TheCatchIgnoresHeightAndReelsTheTargetTowardsTheSpider) {
  for (float lift : {0.0f, 400.0f, 3000.0f}) {
    Victim* v = new Victim({90, 0, 0});
    Web w(29, 150);
    int now = 0;
    w.start({0, 0, 10}, v, 300.0f, now);
    // The target is raised after the shot, so the line was aimed at the old height and passes far
    // below it.
    v->pos.z += lift;  // the line flies on at its height, under the target
    ASSERT_GT(runUntil(w, now, 29, [&] { return w.caught != 0; }), 0) << lift;
    // The hold is counted from the tick of the catch, which the counter still shows, and not from
    // the shot.
    EXPECT_EQ(w.endTime, now + 150);
    EXPECT_EQ(w.strands, 5);
    EXPECT_FLOAT_EQ(v->hurtForce, kWebPull);
    // The angle takes y first and runs from the target to the anchor: dy is 0 and dx is 0 - 90 =
    // -90.
    EXPECT_EQ(v->hurtYaw, iatan2(10.0f * 0.0f, -90.0f)) << "towards the spider";
    EXPECT_FLOAT_EQ(w.head.z, v->pos.z + v->height * 0.5f);
    delete v;
  }
}

TEST_F(Webs, TheTargetIsReleasedOnTheTickTheHoldEndsOrWhenTheLineBreaks) {
  for (bool breakIt : {false, true}) {
    Victim* v = new Victim({60, 0, 0});
    Web w(29, 150);
    int now = 0;
    w.start({0, 0, 10}, v, 300.0f, now);
    ASSERT_GT(runUntil(w, now, 29, [&] { return w.caught != 0; }), 0);
    const int end = w.endTime;
    if (breakIt) {
      w.breakWeb();
      // Breaking the line lets go of the target inside the call, without waiting for another run.
      EXPECT_FLOAT_EQ(v->hurtForce, 0.0f);
      EXPECT_FALSE(w.bActive());
    } else {
      // The loop stops one tick short of the end, so the pull is checked on the last tick of the
      // hold. With a catch at tick 10 the end is 160: the target is pulled up to 159 and free at
      // 160.
      while (now + 1 < end) {
        w.run({0, 0, 10}, ++now);
        ASSERT_FLOAT_EQ(v->hurtForce, kWebPull) << now;
      }
      w.run({0, 0, 10}, ++now);
      EXPECT_EQ(now, end);
      EXPECT_FLOAT_EQ(v->hurtForce, 0.0f);
      EXPECT_FALSE(w.bActive());
    }
    delete v;
  }
}

TEST_F(Webs, ALineEndsWhenItsTargetDisappearsInFlightOrHeld) {
  for (bool held : {false, true}) {
    Victim* v = new Victim({60, 0, 0});
    Web w(29, 150);
    int now = 0;
    w.start({0, 0, 10}, v, 300.0f, now);
    if (held) {
      ASSERT_GT(runUntil(w, now, 29, [&] { return w.caught != 0; }), 0);
    }
    delete v;
    // The link to the target is already gone after the delete, but the line notices it only on its
    // next run.
    EXPECT_EQ(w.target(), nullptr);
    w.run({0, 0, 10}, ++now);
    EXPECT_FALSE(w.bActive()) << held;
    EXPECT_EQ(countOf<WebTrap>(), 0);
  }
}

// A trap's look is two draws of its own random state, the first the low
// half: the last two steps of the state, worked back from where it ends.
TEST_F(Webs, ATrapsLookTakesItsLowHalfFromTheFirstDraw) {
  // Any odd number is its own inverse modulo 8, so the starting value has 3 correct bits. Each
  // step doubles them: 6, 12, 24, 48. Four steps cover 32 bits and the fifth changes nothing.
  uint32_t inverse = 1664525u;  // the multiplier's inverse modulo 2^32
  for (int i = 0; i < 5; ++i) inverse *= 2u - 1664525u * inverse;
  for (uint32_t seed : {1u, 77u, 123456789u}) {
    syncRandState = seed;
    eRandState = seed;
    auto* t = new WebTrap({0, 0, 100}, {200, 0, 0});
    // A step of the state is multiply by 1664525, then add 1013904223. Subtracting and multiplying
    // by the inverse undoes it, with unsigned wraparound doing the reduction modulo 2^32. Each
    // draw is the upper 16 bits of the state it leaves.
    const uint32_t last = t->randState, before = (last - 1013904223u) * inverse;
    EXPECT_EQ(t->look, (before >> 16) | ((last >> 16) << 16)) << seed;
    objectClear();
  }
}

TEST_F(Webs, ALineThatReachesTheGroundLeavesATrapUnlessNoBlockIsFree) {
  for (bool poolsFull : {false, true}) {
    // Shot down from a ledge at a target that then steps aside.
    Victim* v = new Victim({60, 0, 0});
    std::vector<void*> held;
    // Blocks of the trap's size are taken until the allocator returns null. The victim is made
    // before this, since it may need a block itself.
    if (poolsFull)
      while (void* b = GameObject::operator new(sizeof(WebTrap))) held.push_back(b);
    Web w(29, 150);
    int now = 0;
    w.start({0, 0, 100}, v, 300.0f, now);
    // With the target 500 to the side the line catches nothing and flies on down to the ground.
    // The high anchor has to be passed to runUntil as well, whose default is at height 10.
    v->pos.y = 500.0f;
    ASSERT_GT(runUntil(w, now, 29, [&] { return !w.bActive(); }, {0, 0, 100}), 0);
    // The blocks are given back before the objects are counted and cleared, so the second pass
    // leaves no exhausted pool behind.
    for (void* b : held) GameObject::operator delete(b);
    EXPECT_EQ(countOf<WebTrap>(), poolsFull ? 0 : 1);
    if (!poolsFull) {
      static WebTrap* t;
      t = nullptr;
      objectIterateRunLists([](GameObject* o) {
        if (auto* x = dynamic_cast<WebTrap*>(o)) t = x;
      });
      ASSERT_NE(t, nullptr);
      EXPECT_FLOAT_EQ(t->pos.z, 100.0f) << "from the anchor";
      EXPECT_LE(t->farAnchor.z, 0.0f) << "to where the line met the ground";
      EXPECT_EQ(t->endFrame, frameNm + kWebTrapHold);
    }
    objectClear();
  }
}

TEST_F(Webs, FiveStrugglesTwentySixTicksApartFreeAWalkingPlayer) {
  for (bool walking : {true, false}) {
    Victim* v = playerVictim({60, 0, 0}, walking);
    Web w(34, 200);
    int now = 0;
    w.start({0, 0, 10}, v, 300.0f, now);
    ASSERT_GT(runUntil(w, now, 34, [&] { return w.caught != 0; }), 0);
    const int caughtAt = now;
    ASSERT_GT(runUntil(w, now, 400, [&] { return !w.bActive(); }), 0);
    // The first struggle counts on the tick of the catch, and the next four follow at 26, 52, 78
    // and 104, so five struggles take four intervals. A standing player does not struggle and is
    // held for the full 200 ticks.
    EXPECT_EQ(now - caughtAt, walking ? 4 * 26 : 200) << walking;
    EXPECT_FLOAT_EQ(v->hurtForce, 0.0f);
    delete v;
  }
}

// ---- traps ------------------------------------------------------------------------------

// A trap placed at (100, 0) facing the east wall: spanned to x = 300.
WebTrap* placedTrap(Point3 at = {100, 0, 0}, short yaw = 16384) {
  return static_cast<WebTrap*>(makeWebTrap(at, yaw, nullptr));
}

TEST_F(Webs, APlacedTrapSpansToTheFirstWallWithin500AtItsRaisedHeight) {
  WebTrap* t = placedTrap();
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(t->farAnchor.x, 300.0f, 1.0f);
  EXPECT_NEAR(t->farAnchor.y, 0.0f, 0.01f);
  EXPECT_FLOAT_EQ(t->farAnchor.z, 24.0f);
  // An end frame of -1 means the trap has no time limit, unlike one left by a line.
  EXPECT_EQ(t->endFrame, -1);
  EXPECT_TRUE(onRunList(t));
  // Facing west there is no wall within reach: the trap goes at once.
  WebTrap* none = placedTrap({100, 0, 0}, -16384);
  EXPECT_FALSE(onRunList(none));
  // The refused trap is already off its run list; processing the delete list then disposes of it,
  // and the first trap is the one still counted.
  objectProcessDeleteList();
  EXPECT_EQ(countOf<WebTrap>(), 1);
}

TEST_F(Webs, TrapsCatchEveryCreatureAndPlayerButWidowsAndQueensAndOnlyOnce) {
  // The makers are held as plain function pointers. A lambda converts to one only if its return
  // type matches exactly, which is why those returning a Victim spell out GameObject*.
  struct Case {
    const char* what;
    GameObject* (*make)(Point3);
    bool caught;
  } cases[] = {
      {"widow", [](Point3 p) { return makeBlackWidow(p, 0, nullptr, const_cast<char*>("BlackWidow")); }, false},
      {"queen", [](Point3 p) { return makeSpiderQueen(p, 0, nullptr); }, false},
      {"small spider", [](Point3 p) { return makeSmallSpider(p, 0, nullptr); }, true},
      {"monster", [](Point3 p) -> GameObject* { return new Victim(p); }, true},
      {"player", [](Point3 p) -> GameObject* { return new Victim(p, true, 0); }, true},
  };
  for (const Case& c : cases) {
    WebTrap* t = placedTrap();
    GameObject* o = c.make({200, 0, 0});
    // Only the trap is run, so the creature stays at x = 200 and the catch depends on the trap's
    // scan alone.
    ++frameNm;
    t->msg_run();
    EXPECT_EQ(t->caughtObject() == o, c.caught) << c.what;
    if (c.caught) {
      // The scan stops at the near edge of the body. For a Victim of radius 20 that is x = 180,
      // where the height is 24 + 24 x 80 / 200 = 33.6.
      EXPECT_NEAR(t->catchPoint.x, 200.0f - o->radius, 1.0f) << c.what;
      // The scan runs from the raised position along far anchor - position.
      EXPECT_NEAR(t->catchPoint.z, 24.0f + 24.0f * (t->catchPoint.x - 100.0f) / 200.0f, 0.5f);
      EXPECT_EQ(t->strands, 4);
      // The newcomer stands nearer to the trap than the one caught, so a scan made again would
      // find it first.
      new Victim({150, 0, 0});  // walks in after the catch
      ++frameNm;
      t->msg_run();
      EXPECT_EQ(t->caughtObject(), o) << "a trap catches once";
    }
    objectClear();
  }
}

TEST_F(Webs, APlacedTrapHoldsAMonsterForEverALeftOneBreaksAfter500Frames) {
  for (bool placed : {true, false}) {
    // The factory makes a trap without an end frame, while the two-point constructor, the one for
    // traps left by a line, sets one.
    WebTrap* t = placed ? placedTrap() : creatureNew<WebTrap>(Point3{100, 0, 0}, Point3{300, 0, 24});
    Victim* v = new Victim({200, 0, 0});
    const int made = frameNm;
    int broke = -1;
    for (int i = 0; i < 700 && broke < 0; ++i) {
      ++frameNm;
      t->msg_run();
      if (!t->intact()) broke = frameNm - made;
    }
    EXPECT_EQ(broke, placed ? -1 : kWebTrapHold) << placed;
    if (placed) {
      EXPECT_EQ(t->caughtObject(), v);
    }
    objectClear();
  }
}

TEST_F(Webs, ATrapPullsAtThreeTimesTheDistanceWhileIntactAndReleasesTheFrameAfterTheBreak) {
  WebTrap* t = creatureNew<WebTrap>(Point3{100, 0, 0}, Point3{300, 0, 24});
  Victim* v = new Victim({200, 0, 0});
  ++frameNm;
  t->msg_run();
  ASSERT_EQ(t->caughtObject(), v);
  v->pos.y = 10.0f;  // it moved off the web
  ++frameNm;
  t->msg_run();
  // The 100 is the sideways step of 10 squared. With the catch point near x = 180 the distance is
  // about sqrt(400 + 100) = 22.4, and the pull about 67.
  const float d = std::sqrt((v->pos.x - t->catchPoint.x) * (v->pos.x - t->catchPoint.x) + 100.0f);
  EXPECT_FLOAT_EQ(v->hurtForce, 3.0f * d);
  EXPECT_EQ(v->hurtYaw, iatan2(-10.0f, t->catchPoint.x - v->pos.x));
  // The end is set one frame ahead and the frame number is then raised to it, so the coming run is
  // the one that breaks the web.
  t->endFrame = frameNm + 1;  // the web breaks on the next frame
  ++frameNm;
  t->msg_run();
  EXPECT_FALSE(t->intact());
  // The countdown has already been lowered once on the frame of the break itself.
  EXPECT_EQ(t->removalCountdown, kWebTrapRemoval - 1);
  EXPECT_GT(v->hurtForce, 0.0f) << "still pulled on the frame of the break";
  ++frameNm;
  t->msg_run();
  EXPECT_FLOAT_EQ(v->hurtForce, 0.0f);
  // The frame of the break and the frame of the release have both been run, so the count starts at
  // 2.
  int frames = 2;
  while (onRunList(t) && frames < 100) {
    ++frameNm;
    ++frames;
    t->msg_run();
  }
  EXPECT_EQ(frames, kWebTrapRemoval) << "removed 50 frames after the break";
  EXPECT_EQ(countOf<WebTrap>(), 0);
}

TEST_F(Webs, FourStrugglesFifteenFramesApartBreakATrap) {
  for (bool walking : {true, false}) {
    WebTrap* t = placedTrap();
    Victim* v = playerVictim({200, 0, 0}, walking);
    ++frameNm;
    t->msg_run();
    const int caughtAt = frameNm;
    while (t->intact() && frameNm - caughtAt < 300) {
      ++frameNm;
      t->msg_run();
    }
    EXPECT_EQ(t->intact(), !walking);
    if (walking) {
      // The first struggle counts on the frame of the catch and the others 15, 30 and 45 frames
      // later, so four struggles take three intervals. A standing player stays caught, and a
      // placed trap has no end frame to break it.
      EXPECT_EQ(frameNm - caughtAt, 3 * 15) << "the fourth counted struggle";
    }
    delete v;
    objectClear();
  }
}

TEST_F(Webs, AFanDrawsItsStrandsAndCrossThreads) {
  // The expected number is one line per strand plus the rungs between each pair of neighbours: 5
  // strands with 5 rungs give 5 + 4 x 5 = 25. One strand has no neighbour and so no rungs, and
  // nothing is queued when both alphas are zero or there are no strands.
  struct Case {
    int strands, rungs, alphaFrom, alphaTo, lines;
  } cases[] = {{1, 10, 50, 0, 1}, {2, 5, 0, 40, 2 + 5}, {5, 5, 0, 40, 5 + 4 * 5}, {4, 0, 50, 0, 4},
               {3, 5, 0, 0, 0},  {0, 5, 50, 50, 0}};
  for (const Case& c : cases) {
    nmLines = 0;
    DrawWebSplay({0, 0, 0}, c.alphaFrom, {100, 0, 0}, c.alphaTo, c.strands, c.rungs, 8.0f, nullptr, nullptr, nullptr,
                 0);
    EXPECT_EQ(nmLines, c.lines) << c.strands << " strands, " << c.rungs << " rungs";
  }
  nmLines = 0;
  DrawWebSplay({0, 0, 0}, 50, {100, 0, 0}, 0, 1, 10, 8.0f, nullptr, nullptr, nullptr, 0);
  EXPECT_FLOAT_EQ(lineBuffer[0].end.x, 100.0f) << "one strand: a single line to `to`";
  EXPECT_EQ(lineBuffer[0].c1[3], 50);
  EXPECT_EQ(lineBuffer[0].c2[3], 0);
}

TEST_F(Webs, DeletingASpiderWhoseWebHoldsATargetLeavesNoLink) {
  for (bool queen : {false, true}) {
    Victim* v = new Victim({60, 0, 0});
    Creature* spider = queen ? static_cast<Creature*>(makeSpiderQueen({0, 0, 0}, 0, nullptr))
                             : static_cast<Creature*>(makeBlackWidow({0, 0, 0}, 0, nullptr, const_cast<char*>("BlackWidow")));
    Web& w = queen ? static_cast<SpiderQueen*>(spider)->web : static_cast<BlackWidow*>(spider)->web;
    int now = 0;
    w.start({0, 0, 10}, v, 300.0f, now);
    ASSERT_GT(runUntil(w, now, 30, [&] { return w.caught != 0; }), 0);
    // The hold registers itself in the victim's own reference list. If the spider's destructor did
    // not take it out, the list would point into freed memory when the victim is deleted.
    ASSERT_NE(v->listReference.first, nullptr);
    delete spider;
    EXPECT_EQ(v->listReference.first, nullptr) << queen;
    delete v;
  }
}

}  // namespace
