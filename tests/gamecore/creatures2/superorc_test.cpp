/*
 * Puts the great orc beside a Victim that records the blows it takes, steps frames by hand and
 * checks the states, blows, particles and lights that result. Where the orc chooses at random, a
 * test repeats the scene with a series of seeds written to randState and looks at which outcomes
 * appear. The code under test works on globals such as the level name, the boss meter, the frame
 * number, the player slot and the particle system. Tests therefore reset these between rounds, and
 * a loop that clears all objects must also empty the player slot.
 */
#include "gamecore/creatures2/superorc.h"

#include <cstring>
#include <string>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/gamecore/creatures1/victim.h"

namespace {

// Adds up all the streams, so an expected zero holds whichever stream an effect would have used.
int particles() {
  int n = 0;
  for (const ParticleStream& s : globalSystem.streams) forEachParticle(s, [&](int, int, P_Particle*) { ++n; });
  return n;
}

class GreatOrc : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    // Starts with an empty particle system, because the dust test compares exact counts.
    P_Init();
    // The rush runs 1.5 s, long enough for its slam at 1.05 s.
    addKindLump(superorcResourceMap, 90, {{"superorc.vif", pointedBody()}});
    // Any name but gothic1 would do: in that level damage leaves the boss meter alone.
    std::strcpy(levelName.current, "orcarena");
  }
  void TearDown() override {
    // The level name and the meter are globals that would otherwise carry over into the tests that
    // follow.
    std::strcpy(levelName.current, "");
    bossMeterName[0] = 0;
    bossMeterCurrent = 0;
    CreatureKinds::TearDown();
  }
  SuperOrc* make(Point3 p = {0, 0, 0}) {
    auto* o = static_cast<SuperOrc*>(makeSuperOrc(p, 0, nullptr));
    // Set by hand, so that a test needn't trigger the orc before stepping it.
    o->active = 1;
    return o;
  }
  // Runs the orc until its rush is over (at most 200 frames); the frames run.
  int finishRush(SuperOrc* o, Victim* v = nullptr) {
    int n = 0;
    // The limit keeps a rush that never ends from hanging the test. The state checks that follow
    // would then fail instead.
    while (o->state == kSuperOrcRush && n < 200) {
      frame(o);
      ++n;
      if (v) v->msg_run();
    }
    return n;
  }
  // Particles of the dust that a slam left, and the lights.
  static int lights() { return countOf<LightEffect>(); }
};

TEST_F(GreatOrc, ARushBesideTheEnemySkipsToTheSlamWithoutMoving) {
  Victim* v = new Victim({30, 0, 0}, true, 0);
  v->radius = 5.0f;  // beside, not pressing on it
  SuperOrc* o = make();
  o->setEnemy(v);
  o->setState(kSuperOrcRush);
  EXPECT_EQ(o->m_rushFromFar, 0);
  const Point3 before = o->pos;
  frame(o);
  EXPECT_EQ(o->m_rushTime, kSuperOrcSlamTime) << "the run-up is skipped in one frame";
  ASSERT_EQ(v->hurts.size(), 1u) << "the slam lands in that same frame";
  // Only the low 21 bits of the kinds are compared, and whatever is set above them is left out.
  EXPECT_EQ(v->hurts[0].kinds & 0x1FFFFF, 0x80008);
  EXPECT_FLOAT_EQ(o->pos.x, before.x);
  EXPECT_FLOAT_EQ(o->pos.y, before.y);
  EXPECT_EQ(lights(), 1);
  EXPECT_EQ(o->flashColour[0], 110);
  EXPECT_EQ(o->glowColour[2], 255);
}

TEST_F(GreatOrc, OnlyARushFromAfarEndsInATauntAndHitsTheHarderWay) {
  // The two distances lie on either side of 120, the limit for a rush from afar.
  struct Case {
    float startDistance;
    int kinds;
    bool tauntPossible;
  } cases[] = {{100.0f, 0x80008, false}, {200.0f, 0x100048, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startDistance);
    int taunts = 0;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
      Victim* v = new Victim({c.startDistance, 0, 0}, true, 0);
      SuperOrc* o = make();
      o->randState = seed;
      o->setEnemy(v);
      // Near or far is settled here, when the rush begins. Moving the enemy to 40 afterwards
      // doesn't turn a far rush into a near one.
      o->setState(kSuperOrcRush);
      EXPECT_EQ(o->m_rushFromFar, c.startDistance > 120.0f ? 1 : 0);
      // The test's animations carry no root motion: the enemy comes to the
      // orc instead, in time for the slam.
      v->pos = {40.0f, 0, 0};
      // The position was written directly, so the grid has to be told or a search near the orc
      // would miss the enemy in its new place.
      objectUpdateInGrid(v);
      finishRush(o);
      ASSERT_EQ(v->hurts.size(), 1u);
      EXPECT_EQ(v->hurts[0].kinds & 0x1FFFFF, c.kinds);
      taunts += o->state == kSuperOrcTaunt;
      EXPECT_TRUE(o->state == kSuperOrcTaunt || o->state == kStatePursue || o->state == kStatePursueIdle) << o->state;
      objectClear();
      // objectClear has just deleted the victim, and this slot would go on pointing at it.
      creaturePlayer[0] = nullptr;
      P_Init();
    }
    if (c.tauntPossible) {
      // The taunt after a far rush is a matter of chance: over thirty seeds it must appear at
      // least once and be missing at least once.
      EXPECT_GT(taunts, 0);
      EXPECT_LT(taunts, 30);
    } else {
      EXPECT_EQ(taunts, 0);
    }
  }
}

TEST_F(GreatOrc, NoNewRushWithin150FramesOfTheLastRushFrame) {
  Victim* v = new Victim({30, 0, 0}, true, 0);
  SuperOrc* o = make();
  o->setEnemy(v);
  o->setState(kSuperOrcRush);
  finishRush(o);
  // The frame number at the end of the rush, from which the pause is counted.
  const int last = frameNm;
  EXPECT_EQ(o->m_nextRush, last + kSuperOrcRushPause);
  // The enemy steps back into rushing range, straight ahead.
  v->pos = {200.0f, 0, 0};
  objectUpdateInGrid(v);
  // The two sides of the limit: 149 frames after the rush the orc is still only pursuing, and at
  // 150 it may rush again.
  struct Case {
    int at;
    int state;
  } cases[] = {{last + 149, kStatePursue}, {last + 150, kSuperOrcRush}};
  for (const Case& c : cases) {
    o->state = kStatePursue;
    o->rootTime = 0;
    // frame advances the number by one before the orc runs, so it is set one short of the frame
    // wanted.
    frameNm = c.at - 1;
    frame(o);
    EXPECT_EQ(o->state, c.state) << c.at - last;
  }
}

TEST_F(GreatOrc, SwingsByDistanceAndBearing) {
  // Enemy straight ahead: within r + 50 a cleave or the heavy swing; at
  // r + 80 the walking swing or a cleave; to the side at r + 65 the heavy
  // swing or a cleave; at r + 200 ahead a rush.
  struct Case {
    // Here r is 20: the enemy at 60 is at r + 40 and so within r + 50, 100 is r + 80, 85 to the
    // side is r + 65 and 220 is r + 200.
    Point3 at;
    int a, b;
  } cases[] = {
      {{60, 0, 0}, kSuperOrcSwing, kSuperOrcHeavySwing},
      {{100, 0, 0}, kSuperOrcWalkingSwing, kSuperOrcSwing},
      {{0, 85, 0}, kSuperOrcHeavySwing, kSuperOrcSwing},
      {{220, 0, 0}, kSuperOrcRush, kSuperOrcRush},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    int seenA = 0, seenB = 0;
    // Forty seeds, so that both permitted choices turn up. For the rush a and b are the same, and
    // both counts rise together.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      Victim* v = new Victim(c.at, true, 0);
      SuperOrc* o = make();
      o->randState = seed;
      o->setEnemy(v);
      o->state = kStatePursue;
      frame(o);
      seenA += o->state == c.a;
      seenB += o->state == c.b;
      EXPECT_TRUE(o->state == c.a || o->state == c.b) << o->state;
      objectClear();
      creaturePlayer[0] = nullptr;
    }
    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);
  }
}

TEST_F(GreatOrc, TheMeterFollowsItsHitPointsButNotInThatLevel) {
  SuperOrc* o = make();
  o->msg_trigger(1);
  EXPECT_STREQ(bossMeterName, "SuperOrc");
  EXPECT_EQ(bossMeterCurrent, static_cast<int>(o->health));
  // gothic10 is there to show that the whole level name is compared and not just its beginning.
  struct Case {
    const char* level;
    bool updates;
  } cases[] = {{"orcarena", true}, {"gothic1", false}, {"gothic10", true}};
  for (const Case& c : cases) {
    std::strcpy(levelName.current, c.level);
    // Marks that an update would overwrite: an empty name and a value of -5.
    bossMeterName[0] = 0;
    bossMeterCurrent = -5;
    o->msg_hurt(1.0f, nullptr, 8);
    // Called directly instead of through a frame, so that only the handling of damage can have
    // written the meter.
    o->newDamageHandler(o->getModel());
    if (c.updates) {
      EXPECT_STREQ(bossMeterName, "SuperOrc") << c.level;
      EXPECT_NE(bossMeterCurrent, -5) << c.level;
    } else {
      EXPECT_STREQ(bossMeterName, "") << c.level;
      EXPECT_EQ(bossMeterCurrent, -5) << c.level;
    }
  }
}

TEST_F(GreatOrc, HitsNeverInterruptItButATauntIsAnsweredWithTheWalkingSwing) {
  SuperOrc* o = make();
  // The casts give the list a single element type.
  for (int s : {int{kStateIdle}, int{kStatePursue}, int{kSuperOrcSwing}, int{kSuperOrcRush}}) {
    o->state = static_cast<int16_t>(s);
    o->setState(kStateHit);
    EXPECT_EQ(o->state, s);
  }
  o->setState(kSuperOrcTaunt);
  // The taunt is the exception: a hit isn't ignored there but sets off a counterattack.
  o->setState(kStateHit);
  EXPECT_EQ(o->state, kSuperOrcWalkingSwing);
}

TEST_F(GreatOrc, ASlamOnAModelWithoutShadowPointsRaisesNoDust) {
  SuperOrc* o = make();
  Victim* bare = new Victim({20, 0, 0}, true, 0);  // no model at all
  o->superorcSlamEffect(bare, kSuperOrcModel);
  EXPECT_EQ(particles(), 0);
  EXPECT_EQ(lights(), 1) << "the flash still comes";
  // A row that holds no model: nothing to pick from either.
  SuperOrc* other = make({100, 0, 0});
  other->superorcSlamEffect(o, kSuperOrcCleaver);
  EXPECT_EQ(particles(), 0);
  // The counterpart to the two empty cases: with a model to pick points from, the same call raises
  // exactly 100 particles.
  o->superorcSlamEffect(other, kSuperOrcModel);
  EXPECT_EQ(particles(), 100);
}

TEST_F(GreatOrc, DrawingItsCleaverLeavesNoModelOptionBehind) {
  SuperOrc* o = make({5, 6, 0});
  o->creatureFlags |= kCreatureNoShadow;  // no engine lump for the shadow's target here
  drawInit();
  // The body's model in the cleaver's hand for this draw.
  superorcResourceMap[kSuperOrcCleaver].resource = o->getModel();
  // Cleared before drawing, so that an option found set afterwards can have come only from
  // msg_draw.
  modelResetOptionalParams();
  lightResetOptionalParams();
  // Drawing moves this pointer forward. If it stayed put, nothing was drawn and the check of the
  // option would prove nothing.
  const uint8_t* before = glistp;
  o->msg_draw();
  // Taken out before the first assertion, because a failed ASSERT leaves the test at once and the
  // shared map would keep a second reference to the body's model.
  superorcResourceMap[kSuperOrcCleaver].resource = nullptr;
  ASSERT_NE(glistp, before) << "body and cleaver drawn";
  EXPECT_EQ(modelOption, 0) << "the next attachment drawn is not relit from the orc's place";
}

TEST_F(GreatOrc, ItsBuildAndItsCopy) {
  SuperOrc* o = make({5, 6, 0});
  EXPECT_EQ(o->creatureType, 9);
  EXPECT_FLOAT_EQ(o->scale, 1.3f);
  EXPECT_EQ(o->speed, 0.0f) << "root motion alone moves it";
  EXPECT_TRUE(o->creatureFlags & kCreatureSoundPlate);
  for (float r : o->resistances) EXPECT_EQ(r, 0.5f);
  EXPECT_FALSE(isBoss(o)) << "no boss to the exact-class tests";
  EXPECT_TRUE(creatureClassHasRole(o, kRoleBossDrops));
  // Its save record is the creature's: hit points come back as they were.
  o->health = 123.0f;
  uint8_t record[64] = {};
  const int n = o->msg_save(record);
  // A plain creature's record serves as the measure: equal lengths show that the great orc adds no
  // tail.
  Creature plain({0, 0, 0}, 0, nullptr, 1.0f, nullptr);
  plain.health = 123.0f;
  uint8_t plainRecord[64] = {};
  EXPECT_EQ(plain.msg_save(plainRecord), n) << "nothing of its own after the creature's record";
  SuperOrc* back = make({50, 6, 0});
  EXPECT_EQ(back->msg_load(record, n), n);
  EXPECT_EQ(back->health, 123.0f);
  Victim* v = new Victim({20, 0, 0}, true, 0);
  o->setEnemy(v);
  o->m_nextRush = 77;
  GameObject* copy = o->clone();
  ASSERT_NE(copy, nullptr);
  // Compares the exact class, so a copy made as a mere Creature is caught before the static_cast
  // below.
  ASSERT_EQ(typeid(*copy), typeid(SuperOrc));
  auto* c = static_cast<SuperOrc*>(copy);
  EXPECT_EQ(c->m_nextRush, 77);
  EXPECT_EQ(c->enemyObject(), v) << "the enemy link made again, one way";
  // On no run list, so nothing else will run or delete the copy, and the test has to do it.
  EXPECT_FALSE(onRunList(c));
  delete copy;
}

}  // namespace
