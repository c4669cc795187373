// The arena beast, the demon boss and the undead knight with its double:
// the zone tables and their not-twice rule, the charges, the souls, the
// breath, the boss meter, the double's conjuring and dissolving, and the
// shadow-point effects of bodies that have no shadow points.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gamecore/creatures1/underworld/soul.h"
#include "gamecore/creatures2/arenabeast.h"
#include "gamecore/creatures2/minion.h"
#include "gamecore/creatures2/undeadknight.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/gamecore/creatures1/victim.h"
#include "tools/writers/bytes.h"
#include "tools/writers/sample/creature_writer.h"

namespace {

// A body with three shadow points and two hands.
toolwriters::Bytes pointedBody() {
  return toolwriters::creatureModel(toolwriters::parseCreatureSource(
      "bone root - 0 0 0\n"
      "box 0 root 0 0 30 8 8 30\n"
      "shadow root 0 0 10 600\n"
      "shadow root 0 0 40 600\n"
      "shadow root 0 0 70 600\n"
      "attach root 10 0 40\n"
      "attach root -10 0 40\n"));
}
// The sample disc's knight body without shadow points.
toolwriters::Bytes barePointlessBody() {
  // The path is built from this source file's own location, so the lookup does not depend on the
  // working directory when the compiler records an absolute path. The text is parsed at run time,
  // so an edit to that data file changes what the tests see.
  const std::filesystem::path source =
      std::filesystem::path(__FILE__).parent_path() / "../../../data/creatures/undead/udk_noshadow.txt";
  const toolwriters::Bytes text = toolwriters::readHostFile(source.string());
  return toolwriters::creatureModel(toolwriters::parseCreatureSource(std::string(text.begin(), text.end())));
}

// Counts the props on the run lists. The counter is static so that the lambda can reach it without
// a capture, and it is set to 0 at each call, or the counts of earlier calls would add up.
int fallenProps() {
  static int n;
  n = 0;
  objectIterateRunLists([](GameObject* o) { n += dynamic_cast<PhProp*>(o) != nullptr; });
  return n;
}

// A ground point given by distance and angle from the origin. A full turn is 65536, so at(60, 0)
// lies 60 along +x and at(60, 16384), a quarter turn, lies at the left of a creature made with yaw
// 0.
Point3 at(float distance, int angle) { return {distance * icos(angle), distance * isin(angle), 0.0f}; }

class Bosses : public CreatureKinds {
 protected:
  // The knight's lump is left out here because its body differs between tests: a test that makes
  // the knight or its double calls knightLump first.
  void SetUp() override {
    CreatureKinds::SetUp();
    P_Init();
    objectVisCount = 1;
    objectVisPoints[0] = {0, 0, 0};
    addKindLump(arenabeastResourceMap, 90);
    addKindLump(minionResourceMap, 150);
    addKindLump(soulResourceMap, 30, {{"soul2.vif", pointedBody()}});
  }
  // The level name and the cut-scene mode are globals that single tests change. They are put back
  // before the base class tears down, or a later test would run as if it were in battle3 or in a
  // scene.
  void TearDown() override {
    std::strcpy(levelName.current, "");
    cutMode = 0;
    P_Clear();
    CreatureKinds::TearDown();
  }
  void knightLump(bool shadowPoints) {
    addKindLump(udkResourceMap, 150, {{"udk.vif", shadowPoints ? pointedBody() : barePointlessBody()}});
  }
  template <class T>
  T* make(const char* name, Point3 p = {0, 0, 0}, short yaw = 0) {
    // The cast gives null both when the factory makes nothing and when it makes another class, so
    // a test that checks for null also checks the class behind the name. "FlySwarm" is the name
    // that yields the knight's double.
    return dynamic_cast<T*>(createByName(const_cast<char*>(name), p, yaw, nullptr));
  }
};

// ---- the zone tables --------------------------------------------------------------------

TEST_F(Bosses, TheBeastsZonesChooseItsAttacks) {
  // Each row places one enemy and presets the attack made last; -1 means that no attack fits. In
  // the second row the enemy is where the charge would be chosen, but the charge came last, so the
  // choice falls through to the bite.
  struct Case {
    Point3 enemy;
    int last;
    int attack;
  } cases[] = {
      {at(60, 0), 0, kBeastCharge},              // in front within r + 20: the kill charge
      {at(60, 0), kBeastCharge, kBeastBite},     // not twice: the side charges miss, then the bite
      {at(60, 16384), 0, kBeastChargeLeft},      // at its left side
      {at(60, -16384), 0, kBeastChargeRight},    // at its right side
      {at(60, 16384), kBeastChargeLeft, -1},     // not twice, and nothing else reaches there
      {at(120, 0), 0, kBeastClaw},
      {at(190, 0), 0, kBeastLunge},
      {at(190, 8192), 0, kBeastSweepLeft},
      {at(190, -8192), 0, kBeastSweepRight},
      {at(190, 8192), kBeastSweepLeft, -1},
      {at(600, 0), 0, -1},
  };
  for (const Case& c : cases) {
    Arenabeast* b = make<Arenabeast>("ARENABEAST");
    ASSERT_NE(b, nullptr);
    auto* v = new Victim(c.enemy, true, 0);
    b->setEnemy(v);
    b->m_lastAttack = c.last;
    EXPECT_EQ(b->chooseAttack(false), c.attack) << c.enemy.x << "," << c.enemy.y << " after " << c.last;
    // Clears the beast and its victim, so that the next row is judged with a single target in the
    // world.
    objectClear();
  }
}

TEST_F(Bosses, AnotherTargetBehindTheBeastOnItsLeftSetsOffTheRearSweep) {
  nmPlayers = 2;
  Arenabeast* b = make<Arenabeast>("Arenabeast");
  // The enemy stands 700 away, and the zone table already yields nothing at 600. The sweep can
  // therefore come only from the second victim, 100 away at 24767, which is about 136 degrees to
  // the left.
  auto* enemy = new Victim(at(700, 0), true, 0);
  new Victim(at(100, 24767), true, 1);
  b->setEnemy(enemy);
  EXPECT_EQ(b->chooseAttack(false), kBeastRearLeft);
  b->setState(kStatePursue);
  // Choosing does not record the attack, entering its state does: this second choice still returns
  // the sweep that the first one returned, and only after setState does the not-twice rule turn
  // the answer into -1.
  b->setState(b->chooseAttack(false));
  EXPECT_EQ(b->state, kBeastRearLeft);
  EXPECT_EQ(b->m_lastAttack, kBeastRearLeft);
  EXPECT_EQ(b->chooseAttack(false), -1) << "not twice in a row";
}

TEST_F(Bosses, TheKillChargeStrikesOnlyItsFirstListTheSideChargesEveryContact) {
  // Victims a and d are in both contact lists, the late one only in the second. A kill charge
  // strikes from the first list alone, giving 1, 1, 0, and nobody if its strike moment has passed.
  // A side charge ignores that mark and strikes at both contacts, giving 2, 2, 1.
  struct Case {
    int state;
    bool struckFirst;  // the strike moment passed before any contact
    std::vector<int> hurtsPerVictim;
  } cases[] = {
      {kBeastCharge, false, {1, 1, 0}},
      {kBeastCharge, true, {0, 0, 0}},
      {kBeastChargeLeft, false, {2, 2, 1}},
      {kBeastChargeRight, true, {2, 2, 1}},
  };
  for (const Case& c : cases) {
    Arenabeast* b = make<Arenabeast>("Arenabeast");
    Victim* a = new Victim(at(40, 0));
    Victim* d = new Victim(at(40, 1000));
    Victim* late = new Victim(at(40, -1000));
    GameObject* notCreature = new GameObject({0, 0, 0}, nullptr, nullptr);
    b->setState(c.state);
    if (c.struckFirst) b->m_chargeStruck = 1;
    // Contact lists end with a null pointer. The plain object sits between the two victims to show
    // that something that is not a creature is passed over without ending the walk, since d behind
    // it must still be hurt.
    GameObject* first[] = {a, notCreature, d, nullptr};
    GameObject* second[] = {a, d, late, nullptr};
    b->msg_moveCollision(first);
    b->msg_moveCollision(second);
    const Victim* vs[] = {a, d, late};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(static_cast<int>(vs[i]->hurts.size()), c.hurtsPerVictim[i]) << c.state << " victim " << i;
      for (const Victim::Hurt& h : vs[i]->hurts) EXPECT_EQ(h.attacker, b);
    }
    // The hit mark is set only when a blow landed: it stays 0 in the row whose strike moment had
    // already passed.
    EXPECT_EQ(b->m_chargeHit, c.hurtsPerVictim[0] > 0 ? 1 : 0);
    objectClear();
  }
}

TEST_F(Bosses, TheBeastIsNotInterruptedByHitsAndItsTriggerStartsTheFight) {
  Arenabeast* b = make<Arenabeast>("Arenabeast");
  b->setState(kBeastClaw);
  b->setState(kStateHit);
  EXPECT_EQ(b->state, kBeastClaw);
  // Emptied first, so that the name found afterwards can only have come from the trigger.
  bossMeterName[0] = 0;
  b->msg_trigger(0);
  EXPECT_STREQ(bossMeterName, "ArenaBeast");
  EXPECT_EQ(bossMeterCurrent, static_cast<int>(b->health));
  b->msg_hurt(3.0f, nullptr, 0);
  EXPECT_EQ(bossMeterCurrent, static_cast<int>(b->health));
}

// ---- the demon boss ---------------------------------------------------------------------

TEST_F(Bosses, TheDemonBreathesAtPlayersInItsBreathZoneElseCatchesASoul) {
  struct Case {
    Point3 player;
    bool breathReady;
    int state;
  } cases[] = {
      {at(200, 0), true, kMinionBreath},
      {at(200, 2500), true, kMinionBreath},
      {at(200, 3500), true, kMinionCatch},   // outside 3,000 of its facing
      {at(400, 0), true, kMinionCatch},      // beyond 350
      {at(200, 0), false, kMinionCatch},     // the breath time has not passed
      {at(80, 0), true, kMinionFront},       // within reach of a claw
  };
  for (const Case& c : cases) {
    Minion* m = make<Minion>("Minion");
    ASSERT_NE(m, nullptr);
    m->clock = 1000;
    // The breath is ready once the clock has passed nextBreath: with the clock at 1000, 900 is
    // ready and 1100 is not.
    m->nextBreath = c.breathReady ? 900 : 1100;
    auto* v = new Victim(c.player, true, 0);
    m->setEnemy(v);
    m->setState(kStatePursue);
    // Unlike the beast's chooseAttack, this one enters the chosen state itself and returns whether
    // it did something, so the result is read from m->state.
    EXPECT_TRUE(m->chooseAttack());
    EXPECT_EQ(m->state, c.state) << c.player.x << "," << c.player.y;
    if (c.state == kMinionBreath) {
      EXPECT_GE(m->nextBreath - m->clock, 500);
      EXPECT_LT(m->nextBreath - m->clock, 750);
    }
    objectClear();
  }
}

TEST_F(Bosses, BreathsAre500To749FramesApart) {
  Minion* m = make<Minion>("Minion");
  int lo = 10000, hi = 0;
  // Entering the breath state draws the next breath time anew even when the demon is already in
  // it. No frame runs, so the clock stands still and each gap is one fresh draw. Over 400 draws
  // from 250 values, a spread of 200 or less is practically impossible.
  for (int i = 0; i < 400; ++i) {
    m->setState(kMinionBreath);
    const int gap = m->nextBreath - m->clock;
    lo = std::min(lo, gap);
    hi = std::max(hi, gap);
  }
  EXPECT_GE(lo, 500);
  EXPECT_LE(hi, 749);
  EXPECT_GT(hi - lo, 200) << "the gap varies";
}

TEST_F(Bosses, TheSameSideSweepNeverComesTwiceInARow) {
  struct Case {
    int angle;
    int sweep;
  } cases[] = {{11000, kMinionLeft}, {-11000, kMinionRight}, {-24000, kMinionBack}};
  for (const Case& c : cases) {
    Minion* m = make<Minion>("Minion");
    auto* v = new Victim(at(90, c.angle), true, 0);
    m->setEnemy(v);
    m->setState(kStatePursue);
    m->chooseAttack();
    EXPECT_EQ(m->state, c.sweep);
    m->setState(kStatePursue);
    // The enemy has not moved, so the same sweep would fit again. The call still returns true
    // because the demon acts by turning, but it stays in pursuit.
    EXPECT_TRUE(m->chooseAttack()) << "it turns to its enemy";
    EXPECT_EQ(m->state, kStatePursue) << c.angle;
    objectClear();
  }
  // The front sweep may follow itself.
  Minion* m = make<Minion>("Minion");
  m->setEnemy(new Victim(at(90, 0), true, 0));
  m->lastAttack = kMinionFront;
  m->setState(kStatePursue);
  m->chooseAttack();
  EXPECT_EQ(m->state, kMinionFront);
}

TEST_F(Bosses, TheDemonNeverStaggersAndItsMeterFollowsItsHitPoints) {
  Minion* m = make<Minion>("Minion");
  // Health and its maximum are set together so the numbers are known: 80 less a blow of 20.5
  // leaves 59.5, which the meter shows as 59.
  m->health = m->maxHealth = 80.0f;
  m->msg_trigger(3);
  EXPECT_STREQ(bossMeterName, "GreaterMinion");
  EXPECT_EQ(bossMeterCurrent, 80);
  m->setState(kMinionLeft);
  m->msg_hurt(20.5f, nullptr, 0);
  m->setState(kStateHit);
  EXPECT_EQ(m->state, kMinionLeft) << "never the hurt state";
  EXPECT_EQ(bossMeterCurrent, 59) << "the hit points, truncated";
  frame(m);
  EXPECT_NE(m->state, kStateHit);
}

TEST_F(Bosses, ItsCutSceneSoulEventsRunInOrder) {
  Minion* m = make<Minion>("Minion");
  cutMode = 1;
  // The events are separate bits, sent in scene order: 0x10 makes the soul hidden, 0x20 shows it,
  // 0x40 sets it to shot and 0x80 throws and releases it. The later ones act on the soul made by
  // the first.
  m->cutSceneEvents(0x10);
  Soul* s = m->carriedSoul();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->state, kSoulCreated);
  EXPECT_TRUE(s->flags & kObjNoGridDraw) << "made hidden";
  // Used as a probe: cancelling clears the no-draw flag of objects on the always-drawn list. The
  // flag survives here, so the soul was not listed yet; after event 0x20 the same call clears it.
  objectCancelAllAlwaysDraw();
  EXPECT_TRUE(s->flags & kObjNoGridDraw) << "hidden off the always-drawn list";
  m->cutSceneEvents(0x20);
  objectCancelAllAlwaysDraw();
  EXPECT_FALSE(s->flags & kObjNoGridDraw) << "shown: it was on the always-drawn list";
  s->mode = 1;  // a waiting soul still follows the scene
  m->cutSceneEvents(0x40);
  EXPECT_EQ(s->state, kSoulShot);
  m->cutSceneEvents(0x80);
  EXPECT_EQ(s->state, kSoulThrown);
  EXPECT_EQ(s->mode, 1);
  EXPECT_EQ(m->carriedSoul(), nullptr) << "released";
}

TEST_F(Bosses, ACaughtSoulIsClubbedNearbyOrThrownFar) {
  Minion* m = make<Minion>("Minion");
  m->setState(kMinionCatch);
  Soul* s = nullptr;
  // The soul appears at an event partway through the catch, so frames are run until it is carried.
  // The limit of 200 turns a catch that never comes into a failure instead of an endless loop.
  for (int i = 0; i < 200 && !s; ++i) {
    frame(m);
    s = m->carriedSoul();
  }
  ASSERT_NE(s, nullptr) << "caught at the catch's event";
  EXPECT_EQ(s->state, kSoulCatch);
  Victim* far = new Victim(at(400, 0), true, 0);
  m->setEnemy(far);
  m->setState(kStatePursue);
  EXPECT_TRUE(m->chooseAttack());
  EXPECT_EQ(m->state, kMinionThrow);
  EXPECT_EQ(m->attackTarget(), far);
  EXPECT_EQ(s->state, kSoulShot);
  // The soul leaves the hands at an event of the throw. The pointer s is kept from before, because
  // carriedSoul() gives null after the release while the soul itself flies on with the enemy as
  // its target.
  for (int i = 0; i < 200 && m->carriedSoul(); ++i) frame(m);
  EXPECT_EQ(m->carriedSoul(), nullptr);
  EXPECT_EQ(s->state, kSoulThrown);
  EXPECT_EQ(s->target(), far);
}

// ---- the undead knight ------------------------------------------------------------------

TEST_F(Bosses, TheKnightConjuresOnlyOutOfAllZonesAndWithoutADouble) {
  knightLump(true);
  UndeadKnight* k = make<UndeadKnight>("UndeadKnight");
  ASSERT_NE(k, nullptr);
  Victim* v = new Victim(at(300, 0), true, 0);
  k->setEnemy(v);
  k->setState(kStatePursue);
  // At 300 the enemy is outside the knight's attack zones and there is no double yet, so one frame
  // of pursuit is enough to start the conjuring.
  frame(k);
  ASSERT_EQ(k->state, kKnightConjure);
  UndeadKnightClone* d = k->double_();
  ASSERT_NE(d, nullptr);
  EXPECT_NEAR(d->pos.x, 300.0f - 36.0f, 0.5f) << "between the enemy and the knight";
  EXPECT_TRUE(d->flags & kObjNoGridDraw) << "hidden until the conjuring shows it";
  int shownAt = -1;
  for (int i = 0; i < 200 && k->state == kKnightConjure; ++i) {
    frame(k);
    // Keeps the first frame at which the double is no longer hidden. Two seconds are 100 frames,
    // so the game runs 50 frames a second.
    if (shownAt < 0 && !(d->flags & kObjNoGridDraw)) shownAt = i;
  }
  EXPECT_NEAR(shownAt, 100, 2) << "two seconds in";
  EXPECT_GT(P_LiveParticles(&udkParticle2), 0) << "the stream from knight to double";
  // The enemy still stands out of reach, as when the conjuring began; the living double is the
  // only thing that now keeps the knight from conjuring again.
  k->setState(kStatePursue);
  frame(k);
  EXPECT_EQ(k->state, kStatePursue) << "with a double alive it closes in";
  EXPECT_EQ(k->double_(), d);
}

TEST_F(Bosses, CloseInFrontTheKnightDrawsAttack3At65In100) {
  knightLump(true);
  UndeadKnight* k = make<UndeadKnight>("UndeadKnight");
  k->setEnemy(new Victim(at(50, 0), true, 0));
  int third = 0, first = 0;
  for (int i = 0; i < 2000; ++i) {
    const int a = k->chooseAttack();
    third += a == kKnightAttack3;
    first += a == kKnightAttack1;
  }
  EXPECT_EQ(third + first, 2000);
  // 65 in 100 of 2000 draws is 1300. The standard deviation is about 21, so a margin of 90 is over
  // four of them: wide enough for chance, narrow enough to notice a changed share.
  EXPECT_NEAR(third, 1300, 90);
  struct Case {
    Point3 enemy;
    std::vector<int> attacks;
  } cases[] = {
      {at(105, 9000), {kKnightAttack1, kKnightAttack2}},
      {at(130, 0), {kKnightAttack4}},
      {at(300, 0), {-1}},
  };
  for (const Case& c : cases) {
    // Earlier victims stay in the world, the one at 50 among them, yet the row at 300 must give
    // -1: the knight judges only the enemy set here, not whoever is near.
    k->setEnemy(new Victim(c.enemy, true, 0));
    for (int i = 0; i < 50; ++i) {
      const int a = k->chooseAttack();
      EXPECT_TRUE(std::find(c.attacks.begin(), c.attacks.end(), a) != c.attacks.end()) << a;
    }
  }
}

TEST_F(Bosses, AnAttackWhoseTimerDrewZeroStillFinishesItsSwingAndLandsItsBlow) {
  knightLump(true);
  // The knight and its double share the attack: both swing to the end first.
  Creature* attackers[] = {make<UndeadKnight>("UndeadKnight"), make<UndeadKnightClone>("FlySwarm", at(400, 16384))};
  for (Creature* c : attackers) {
    SCOPED_TRACE(typeid(*c).name());
    // The victim stands 50 in front of its own attacker. The double was made 400 to the side, so
    // neither attacker's blows can reach the other's victim and each list of hurts belongs to one
    // attacker.
    Victim* v = new Victim({c->pos.x + 50.0f, c->pos.y, 0.0f}, true, 0);
    c->setEnemy(v);
    c->setState(kKnightAttack1);
    // Has to follow setState, which draws the timer on entering the attack; set earlier, the zero
    // would be overwritten.
    c->stateTimer = 0;  // random & 15 drew 0
    int frames = 0;
    while (c->state == kKnightAttack1 && frames < 400) {
      frame(c);
      ++frames;
    }
    EXPECT_GT(frames, 100) << "the 150-frame swing is not cut short";
    EXPECT_EQ(c->state, kStatePursue);
    EXPECT_FALSE(v->hurts.empty()) << "its blows at 0.2 s and 0.6 s land";
  }
}

TEST_F(Bosses, AStunnedKnightStaysStunnedAndItsMeterReadsItsName) {
  knightLump(true);
  UndeadKnight* k = make<UndeadKnight>("UndeadKnight");
  k->setState(kStateStunned);
  k->setState(kStateHit);
  EXPECT_EQ(k->state, kStateStunned);
  k->msg_trigger(42);
  EXPECT_STREQ(bossMeterName, "UndeadKnight");
  EXPECT_EQ(bossMeterCurrent, static_cast<int>(k->health));
  k->msg_hurt(1.0f, nullptr, 0);
  EXPECT_EQ(bossMeterCurrent, static_cast<int>(k->health));
  // Leaving the stun needs a request other than a hit; once in pursuit, the same hit request is
  // accepted.
  k->setState(kStatePursue);
  k->setState(kStateHit);
  EXPECT_EQ(k->state, kStateHit) << "out of a stun it reacts";
}

TEST_F(Bosses, TheKnightsDeathKillsItsDoubleInTheSameStep) {
  knightLump(true);
  UndeadKnight* k = make<UndeadKnight>("UndeadKnight");
  k->setEnemy(new Victim(at(300, 0), true, 0));
  // Entering the state makes the double at once, so it can be fetched without running a frame.
  k->setState(kKnightConjure);
  UndeadKnightClone* d = k->double_();
  ASSERT_NE(d, nullptr);
  k->msg_hurt(k->health + 10.0f, nullptr, 0);
  frame(k, d);
  // Counted after the knight has died, so its own treasure is already in the number and the
  // difference below holds only what the double drops.
  const int propsBefore = fallenProps();  // the knight's treasure
  EXPECT_EQ(k->state, kStateDead);
  EXPECT_LE(d->health, 0.0f);
  EXPECT_EQ(d->state, kStateDead) << "dissolving in the same frame";
  // The double is fetched anew for each frame because it is deleted during this loop; the old
  // pointer d must not be used from here on.
  for (int i = 0; i < 6 && k->double_(); ++i) frame(k, k->double_());
  EXPECT_EQ(k->double_(), nullptr) << "deleted once dissolved";
  EXPECT_EQ(fallenProps() - propsBefore, 2) << "the double's sword and shield";
}

// ---- the double -------------------------------------------------------------------------

TEST_F(Bosses, TheDoubleNeverReactsToHitsOrStuns) {
  knightLump(true);
  UndeadKnightClone* d = make<UndeadKnightClone>("FlySwarm");
  ASSERT_NE(d, nullptr);
  d->setState(kKnightAttack2);
  for (int s : {kStateHit, kStateStunned}) {
    d->setState(s);
    EXPECT_EQ(d->state, kKnightAttack2) << s;
  }
  d->setState(kKnightConjure);
  EXPECT_EQ(d->state, kStatePursue) << "a state it has not becomes pursuit";
}

TEST_F(Bosses, InBattle3TheDoubleDissolvesAtOnceWhenItsEnemyIsFar) {
  knightLump(true);
  struct Case {
    const char* level;
    float distance;
    int state;
  } cases[] = {{"battle3", 400, kStateDead}, {"battle3", 250, kStatePursue}, {"arena", 400, kStatePursue}};
  float experience[3] = {};
  int i = 0;
  for (const Case& c : cases) {
    // The level name has to be in place before the double is made, because its experience, read
    // right after the making, depends on the level.
    std::strcpy(levelName.current, c.level);
    UndeadKnightClone* d = make<UndeadKnightClone>("FlySwarm");
    experience[i++] = d->experience;
    d->setEnemy(new Victim(at(c.distance, 0), true, 0));
    d->setState(kStatePursue);
    frame(d);
    EXPECT_EQ(d->state, c.state) << c.level << " " << c.distance;
    if (c.state == kStateDead) {
      // The run list is asked before each frame, so a double that has been deleted is not run
      // again.
      for (int i = 0; i < 4 && onRunList(d); ++i) frame(d);
      EXPECT_FALSE(onRunList(d)) << "gone after three frames";
      EXPECT_EQ(fallenProps(), 2) << "its sword and shield fall";
    }
    objectClear();
  }
  EXPECT_LT(experience[0], experience[2]) << "almost no experience in battle3";
}

// Runs a double with its enemy for a while, drawing it each frame, from the
// given cosmetic random state.
struct DoubleRun {
  Point3 pos;
  int16_t state;
  int16_t yaw;
  uint32_t randState;
  Point3 firstMote;
};
DoubleRun runDouble(uint32_t cosmetic) {
  // The random state behind the thinking, the think spinner and the frame number start the same in
  // each run; only the cosmetic state differs. All are set before the double is made, so draws
  // during its making are covered too.
  syncRandState = 12345;
  gameCreatureThinkSpinner = 0;
  frameNm = 0;
  asyncRandState = cosmetic;
  auto* d = static_cast<UndeadKnightClone*>(makeUndeadKnightClone({0, 0, 0}, 0, nullptr));
  d->setEnemy(new Victim(at(150, 3000), true, 0));
  for (int i = 0; i < 60; ++i) {
    ++frameNm;
    d->msg_run();
    d->msg_draw();
  }
  // The results are copied out, so the caller may clear the world before it compares two runs.
  return {d->pos, d->state, d->yaw, d->randState, d->m_flyOffset[0]};
}

TEST_F(Bosses, TwoDoublesOfDifferentCosmeticRandomnessThinkAlikeWhileTheirMotesDiffer) {
  knightLump(true);
  const DoubleRun a = runDouble(1);
  objectClear();
  frameNm = 0;
  const DoubleRun b = runDouble(987654321);
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.yaw, b.yaw);
  EXPECT_EQ(a.randState, b.randState);
  // Compares the bytes, so the smallest drift in position fails. Were cosmetic draws to leak into
  // the thinking, two machines drawing different effects would no longer agree on where the double
  // is.
  EXPECT_EQ(std::memcmp(&a.pos, &b.pos, sizeof a.pos), 0);
  EXPECT_NE(std::memcmp(&a.firstMote, &b.firstMote, sizeof a.firstMote), 0);
}

// Bodies without shadow points: the conjuring stream, the aura and the
// dissolving burst emit nothing and nothing fails.
TEST_F(Bosses, ShadowEffectsOfABodyWithoutShadowPointsEmitNothing) {
  knightLump(false);
  UndeadKnight* k = make<UndeadKnight>("UndeadKnight");
  k->setEnemy(new Victim(at(300, 0), true, 0));
  k->setState(kKnightConjure);
  UndeadKnightClone* d = k->double_();
  ASSERT_NE(d, nullptr);
  for (int i = 0; i < 10; ++i) frame(k, d);
  EXPECT_EQ(P_LiveParticles(&udkParticle2), 0);
  EXPECT_EQ(P_LiveParticles(&udkParticle3), 0);
  d->setState(kStateDead);
  frame(d);
  EXPECT_EQ(P_LiveParticles(&udkParticle4), 0);
}

TEST_F(Bosses, TheDoublesAuraRisesFromItsShadowPoints) {
  knightLump(true);
  UndeadKnightClone* d = make<UndeadKnightClone>("FlySwarm");
  frame(d);
  // A single frame must already give 100 particles of aura, and the first frame of dissolving 500
  // of the burst. These are the same effects that stay at 0 for the body without shadow points.
  EXPECT_GE(P_LiveParticles(&udkParticle3), 100);
  d->setState(kStateDead);
  frame(d);
  EXPECT_GE(P_LiveParticles(&udkParticle4), 500);
}

// ---- copies and pools -------------------------------------------------------------------

TEST_F(Bosses, OnlyTheKnightCopiesAsItsOwnClass) {
  knightLump(true);
  GameObject* sources[] = {make<Arenabeast>("Arenabeast"), make<Minion>("Minion"),
                           make<UndeadKnight>("UndeadKnight"), make<UndeadKnightClone>("FlySwarm")};
  // typeid compares the exact class, so a copy that was still a beast, a demon or a double would
  // not pass as a Creature.
  const std::type_info* expected[] = {&typeid(Creature), &typeid(Creature), &typeid(UndeadKnight), &typeid(Creature)};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(sources[i], nullptr) << i;
    GameObject* c = sources[i]->clone();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(typeid(*c), *expected[i]) << i;
    EXPECT_EQ(c->pos.x, sources[i]->pos.x);
    delete c;
  }
  auto* k = static_cast<UndeadKnight*>(sources[2]);
  k->setEnemy(new Victim(at(300, 0), true, 0));
  // The original must hold a double before it is copied, or the null link in the copy would prove
  // nothing.
  k->setState(kKnightConjure);
  ASSERT_NE(k->double_(), nullptr);
  auto* copy = static_cast<UndeadKnight*>(k->clone());
  EXPECT_EQ(copy->double_(), nullptr) << "a copy holds none of the links";
  delete copy;
}

TEST_F(Bosses, EveryBossIsABoss) {
  knightLump(true);
  for (const char* name : {"Arenabeast", "Minion", "UndeadKnight"})
    EXPECT_EQ(isBoss(createByName(const_cast<char*>(name), {0, 0, 0}, 0, nullptr)), 1) << name;
  // The double fights with the knight's attacks but does not count as a boss.
  EXPECT_EQ(isBoss(createByName(const_cast<char*>("FlySwarm"), {0, 0, 0}, 0, nullptr)), 0);
}

}  // namespace
