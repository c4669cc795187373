// The ant queen: her first take-off, evasion and landing, the hurts she
// shrugs off, her tail sting's side, and the ant waves she sends.
#include <vector>

#include "gamecore/creatures1/insects/antqueen.h"
#include "tests/gamecore/creatures1/insects_fixture.h"

namespace {

// Puts a queen on a test level, sets her state, clock times or enemy by hand, runs frames and
// checks the state, animation or waves that follow. Loops over cases call objectClear() at the end
// of each round, so no queen, player or wave reaches the next one. queen() pushes the wave time
// far ahead, and the pursuit test pulls it back. The sides of the tail sting and the hit reactions
// are also checked directly through static functions of an angle.
class AntQueens : public InsectLevel {
 protected:
  std::vector<GameObject::resourceMap*> maps() override { return {antQueenResourceMap}; }
  AntQueen* queen(Point3 at = {0, 0, 0}) {
    auto* q = static_cast<AntQueen*>(make("AntQueen", at));
    q->nextWaveTime = 1 << 30;  // no waves unless a test wants them
    return q;
  }
  // The top animation is the last slot in use, so a count of 3 gives slots[2]. With none there is
  // no slot to read, and the answer is null.
  AnimationHeader* topAnim(Creature* c) { return c->anim.count ? c->anim.slots[c->anim.count - 1].anim : nullptr; }
};

TEST_F(AntQueens, SheTakesOffNoEarlierThan150TicksAndOnlyFromPursuit) {
  struct Case {
    bool enemy;
    bool takesOff;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    AntQueen* q = queen();
    if (c.enemy) playerAt({300, 0, 0});
    int firstFlight = -1;
    for (int i = 0; i < 400 && firstFlight < 0; ++i) {
      // The state is noted before the frame, so that when flight appears it is known which state
      // she left for it.
      const int was = q->state;
      frame(q);
      if (q->state == kQueenAntFly) {
        firstFlight = q->clock;
        EXPECT_EQ(was, kStatePursue);
      }
    }
    // Without an enemy firstFlight stays -1 through all 400 frames, which is how the second case
    // passes.
    EXPECT_EQ(firstFlight >= 0, c.takesOff);
    if (c.takesOff) { EXPECT_GE(firstFlight, 150); }
    objectClear();
  }
}

TEST_F(AntQueens, AnEvasionEndsAtItsDestinationOrAfter31FailedRoutesAndLandsOnlyFacingANearEnemy) {
  struct Case {
    const char* what;
    Point3 enemy;
    int failures;
    bool flightEnds;
    int after;  // state once the flight time is over
  } cases[] = {{"routes fail", {450, 0, 0}, 31, true, kQueenAntLand},
               {"30 failures", {450, 0, 0}, 30, false, kQueenAntLand},
               {"enemy too far", {700, 0, 0}, 31, true, kQueenAntEvade},
               {"at her destination", {450, 0, 0}, 0, true, kQueenAntLand}};
  for (const Case& c : cases) {
    AntQueen* q = queen();
    Creature* p = playerAt(c.enemy);
    q->setEnemy(p);
    q->setState(kQueenAntFly);
    q->setState(kQueenAntEvade);  // from flight: no take-off to wait for
    q->destination = {-500, -500, 0};
    for (int i = 0; i < 200 && (q->anim.flags & 8); ++i) frame(q);  // the take-off of her flight
    ASSERT_EQ(q->state, kQueenAntEvade);
    // The end time lies 100 ticks ahead, so a zero after the single frame below can come only from
    // arriving or from the failed routes, not from time running out.
    q->flightEndTime = q->clock + 100;
    q->routeFailures = c.failures;
    // Moving the destination to where she already is makes this the arrival case; the others keep
    // the far point.
    if (c.failures == 0) q->destination = q->pos;
    frame(q);
    EXPECT_EQ(q->flightEndTime == 0, c.flightEnds) << c.what;
    // Ends the flight by hand for every case, including the one with 30 failures that was still
    // flying. What follows then depends on the enemy alone: at 450 she lands, at 700 she is still
    // evading after 60 frames.
    q->flightEndTime = 0;
    q->routeFailures = 0;
    for (int i = 0; i < 60 && q->state == kQueenAntEvade; ++i) frame(q);
    EXPECT_EQ(q->state, c.after) << c.what;
    objectClear();
  }
}

TEST_F(AntQueens, HurtsInTheAirOrWhileStunnedKeepTheStateAndABitingQueenKeepsBiting) {
  struct Case {
    int state;
    int after;
  } cases[] = {{kQueenAntEvade, kQueenAntEvade}, {kQueenAntFly, kQueenAntFly},
               {kQueenAntSting, kQueenAntSting}, {kStateStunned, kStateStunned},
               {kQueenAntBite, kQueenAntBite},   {kStateIdle, kStateHit},
               {kStatePursue, kStateHit},        {kQueenAntLand, kStateHit}};
  for (const Case& c : cases) {
    AntQueen* q = queen();
    q->setEnemy(playerAt({300, 0, 0}));
    q->setState(c.state);
    // setState may refuse: in the air, stinging, stunned or biting she keeps her state, while
    // idle, pursuing or landing she takes the hit.
    q->setState(kStateHit);
    EXPECT_EQ(q->state, c.after) << c.state;
    objectClear();
  }
  // Once the bite is over a hurt shows.
  AntQueen* q = queen();
  // Writing the state directly skips what setState(kQueenAntBite) starts, so she is in the bite
  // state with no bite under way.
  q->state = kQueenAntBite;
  q->setState(kStateHit);
  EXPECT_EQ(q->state, kStateHit);
}

TEST_F(AntQueens, TheTailStingTakesTheSideTheEnemyStandsOn) {
  struct Case {
    int16_t d;
    int row;
  } cases[] = {{0, kAntQueenTailCentre},     {2000, kAntQueenTailCentre}, {2001, kAntQueenTailRight},
               {-2000, kAntQueenTailCentre}, {-2001, kAntQueenTailLeft},  {8000, kAntQueenTailRight}};
  // The centre reaches up to and including 2000 on both sides; 2001 and -2001 are the first values
  // to choose a side.
  for (const Case& c : cases) EXPECT_EQ(AntQueen::tailRowFor(c.d), c.row) << c.d;
  // An enemy exactly behind her: the centre sting.
  AntQueen* q = queen();
  q->setEnemy(playerAt({-q->radius - 20.0f, 0, 0}));
  q->setState(kQueenAntTail);
  EXPECT_EQ(topAnim(q), q->animationRow(kAntQueenTailCentre));
}

TEST_F(AntQueens, TheDirectionOfABlowChoosesHerHitReaction) {
  struct Case {
    int16_t h;
    int row;
  } cases[] = {{0, kAntQueenHitBack},      {8191, kAntQueenHitBack},   {-8191, kAntQueenHitBack},
               {8193, kAntQueenHitRight},  {24575, kAntQueenHitRight}, {-8193, kAntQueenHitLeft},
               {-24575, kAntQueenHitLeft}, {32767, kAntQueenHitFront}, {-32768, kAntQueenHitFront}};
  // The sides begin around 8192 either way, with the value itself left untested. The two ends,
  // 32767 and -32768, are neighbours when a 16-bit angle wraps, so both must give the front.
  for (const Case& c : cases) EXPECT_EQ(AntQueen::hitRowFor(c.h), c.row) << c.h;
}

TEST_F(AntQueens, PursuitSendsAWaveOnceHerWaveTimeHasPassed) {
  AntQueen* q = queen();
  Creature* p = playerAt({300, 0, 0});
  q->setEnemy(p);
  q->setState(kStatePursue);
  // Replaces the far-off time set by queen(), so a wave comes due five ticks from now.
  q->nextWaveTime = q->clock + 5;
  int entered = -1;
  for (int i = 0; i < 20 && entered < 0; ++i) {
    frame(q);
    if (q->state == kQueenAntWave) entered = q->clock;
  }
  ASSERT_GT(entered, 0);
  EXPECT_GT(entered, q->clock - 1);
  // Entering the wave state has already drawn the next time, 150 to 299 ticks ahead.
  EXPECT_GE(q->nextWaveTime - q->clock, 150);
  EXPECT_LE(q->nextWaveTime - q->clock, 299);
}

TEST_F(AntQueens, AWaveWhoseSendTickPassedAtEntryIsNeverSentNorOneWithoutABlock) {
  int sent = 0, late = 0;
  for (int seed = 0; seed < 120; ++seed) {
    for (bool poolsFull : {false, true}) {
      AntQueen* q = queen();
      q->setEnemy(playerAt({300, 0, 0}));
      // Sets the random state for a repeatable draw; the large factor spreads neighbouring seeds
      // apart.
      q->randState = static_cast<uint32_t>(seed * 104729 + 7);
      q->setState(kQueenAntWave);
      // The wave goes out 100 ticks before the state timer. On a clock of 0, a timer of 100 puts
      // that tick at the entry itself, where it is already missed. It is read now, before any
      // frame can change the state.
      const bool passed = q->stateTimer - 100 == q->clock;
      std::vector<void*> held;
      // Takes blocks of the wave's size until none is left and holds them until she is out of the
      // wave state or 200 frames have passed, so the send finds no memory.
      if (poolsFull)
        while (void* b = GameObject::operator new(sizeof(AntWave))) held.push_back(b);
      for (int i = 0; i < 200 && q->state == kQueenAntWave; ++i) frame(q);
      for (void* b : held) GameObject::operator delete(b);
      const int waves = countOf<AntWave>();
      EXPECT_EQ(waves, (passed || poolsFull) ? 0 : 1) << seed;
      // Only the runs with free blocks are added up; the totals below make sure that both the sent
      // and the missed kind really occurred.
      if (!poolsFull) {
        sent += waves;
        late += passed;
      }
      objectClear();
    }
  }
  EXPECT_GT(late, 0) << "some draws land on the entry tick";
  EXPECT_GT(sent, 0);
}

TEST_F(AntQueens, AWaveHurtsItsTargetBy1Every50TicksWithinItsRadiusAndEndsWithIt) {
  struct Case {
    // 200 frames at one hurt every 50 give 4. At a distance of 200 the target is far outside the
    // wave's radius of 30 even with its own 20 added, so it takes none.
    float distance;
    size_t hurts;
  } cases[] = {{0.0f, 4}, {200.0f, 0}};
  for (const Case& c : cases) {
    Victim* v = new Victim({c.distance, 0, 0});
    v->radius = 20.0f;
    AntWave* w = creatureNew<AntWave>(v, Point3{0, 0, 0}, static_cast<short>(0), 500);
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->radius, 30.0f);
    w->speed = 0.0f;  // holds its place so the distance is the test's
    v->pos = {c.distance, 0, 0};
    for (int i = 0; i < 200; ++i) {
      frame(w);
      w->pos = {0, 0, 0};
    }
    EXPECT_EQ(v->hurts.size(), c.hurts) << c.distance;
    for (const Victim::Hurt& h : v->hurts) {
      EXPECT_FLOAT_EQ(h.damage, 1.0f);
      EXPECT_EQ(h.kinds, 0x100);
      EXPECT_EQ(h.attacker, w);
    }
    // Deleting the target does not remove the wave at once. It finds the target gone in its own
    // next frame and ends there.
    delete v;
    EXPECT_EQ(countOf<AntWave>(), 1);
    frame(w);
    EXPECT_EQ(countOf<AntWave>(), 0) << "gone with its target";
    objectClear();
  }
}

TEST_F(AntQueens, ATriggerStartsHerMusicAndMeter) {
  AntQueen* q = queen();
  q->msg_trigger(1);
  EXPECT_STREQ(bossMeterName, "AntQueen");
  // The meter holds whole numbers, so her health is cut to an int before comparing.
  EXPECT_EQ(bossMeterCurrent, static_cast<int>(q->health));
}

}  // namespace
