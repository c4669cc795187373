// The spider queen: wounds, hurts, attack choice, spit, the boss fight's
// start and the web shot that finds nothing to shoot at.
#include <cmath>
#include <cstring>
#include <string>
#include <map>

#include "gamecore/objects/factory.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/spiders_fixture.h"

namespace {

// Sets up a level in which a queen can be made at the origin by name, as the object factory does
// it, with or without level tags. Tests then force her state or hurt her directly and read back
// her state, animation, wounds and globs. Those that make several queens in a loop clear or delete
// each before the next.
class Queen : public SpiderLevel {
 protected:
  void SetUp() override {
    SpiderLevel::SetUp();
    addSpiderLumps();
    // The one visibility point lies at the origin, where make() puts the queen.
    objectVisCount = 1;
    objectVisPoints[0] = {0, 0, 0};
  }
  // The tags are the level's "key=value" settings, and null means none. The const_cast is there
  // because createByName takes a writable name.
  SpiderQueen* make(char** tagList = nullptr) {
    return static_cast<SpiderQueen*>(createByName(const_cast<char*>("SpiderQueen"), {0, 0, 0}, 0, tagList));
  }
  // The highest slot in use holds the animation added last; with no slots in use the answer is
  // null.
  static AnimationHeader* top(Creature* c) { return c->anim.count ? c->anim.slots[c->anim.count - 1].anim : nullptr; }
  // The globs on the run lists.
  static std::vector<PoisonProjectile*> globs() {
    // Static because the callback captures nothing. The caller gets a copy, so a later call does
    // not change a list already taken.
    static std::vector<PoisonProjectile*> found;
    found.clear();
    objectIterateRunLists([](GameObject* o) {
      if (auto* g = dynamic_cast<PoisonProjectile*>(o)) found.push_back(g);
    });
    return found;
  }
};

// A hit of 100 takes her from 150 to 50, which opens wounds 2 to 6 at once and leaves 7 shut. Each
// opened wound is stamped 20 ticks ahead of her clock and adds its own bits to the chunk
// selection.
TEST_F(Queen, OneHeavyHitOpensEveryWoundItPassesEachOnce) {
  SpiderQueen* q = make();
  q->health = q->maxHealth = 150.0f;
  q->msg_hurt(100.0f, nullptr, 0);
  uint32_t hidden = 0;
  for (int i = 2; i <= 7; ++i) {
    EXPECT_EQ(q->woundTimes[i], i <= 6 ? q->clock + 20 : 0) << i;
    if (i <= 6) hidden |= queenWoundChunks[i];
  }
  EXPECT_EQ(static_cast<uint32_t>(q->chunkSelection), hidden);
  EXPECT_EQ(q->woundTimes[0] + q->woundTimes[1], 0);
  // Moving the clock makes a second opening visible: it would stamp a time 5 ticks later than the
  // first. The extra point of damage brings her to 49, which the meter has to show.
  q->clock += 5;
  q->msg_hurt(1.0f, nullptr, 0);
  EXPECT_EQ(q->woundTimes[2], q->clock - 5 + 20) << "a wound opens once";
  EXPECT_STREQ(bossMeterName, "Skarreth");
  EXPECT_EQ(bossMeterCurrent, 49);
}

// Her random state gives two draws for the hit points that the parameters
// then replace, and the third for those parameters; the widow's the same.
TEST_F(Queen, TheThirdDrawOfHerOwnRandomStateSetsHerHitPoints) {
  // One player and a difficulty of 1 are set because the expected hit points below carry no factor
  // for either.
  nmPlayers = 1;
  gameDifficulty = 1;
  worldDifficulty = 1.0f;
  struct Case {
    const char* name;
    float level;
  } cases[] = {{"SpiderQueen", 68.0f}, {"BlackWidow", 1.0f}};
  for (const Case& c : cases)
    for (uint32_t seed : {1u, 77u, 4242u, 65535u}) {
      syncRandState = seed << 16;
      // The expected draws are made on copies, so the shared state is still at the seed when the
      // creature is created and takes its own state from it.
      uint32_t sync = syncRandState;
      randNext(&sync);  // a new object's state is the next synchronised one
      uint32_t own = sync >> 16;
      randNext(&own);
      randNext(&own);
      const int r = randNext(&own);
      std::string name = c.name;
      auto* k = static_cast<Creature*>(createByName(name.data(), {0, 0, 0}, 0, nullptr));
      ASSERT_NE(k, nullptr);
      // The third draw gives a base of 18 to 23, multiplied by the level to the power 0.8. At
      // level 1 that factor is 1, so the widow has 18 to 23; at level 68 it is about 29.24, so the
      // queen has roughly 526 to 673.
      EXPECT_FLOAT_EQ(k->maxHealth, static_cast<float>(18 + r % 6) * std::pow(c.level, 0.8f)) << c.name << seed;
      delete k;
    }
}

TEST_F(Queen, AFreshWoundSpurtsEveryFrameThenAboutOneFrameInTenWithoutDecals) {
  SpiderQueen* q = make();
  q->health = 139.0f;
  q->woundTimes[2] = q->clock + 1;  // opened on the next tick of her clock
  frame(q);
  ASSERT_EQ(q->woundTimes[2], q->clock) << "her clock runs";
  q->woundTimes[2] = q->clock + 20;
  int fresh = 0;
  for (int i = 0; i < 20; ++i) {
    const int before = P_LiveParticles(&BloodDropParticle);
    frame(q);
    // A frame counts when more drops are alive after it than before, so one whose new drops merely
    // replace expired ones is not counted.
    fresh += P_LiveParticles(&BloodDropParticle) > before;
  }
  EXPECT_GE(fresh, 19) << "every frame of its 19 fresh ticks after this one";
  // Clears the decals left by the fresh wound, so that the count at the end belongs to the old
  // wound alone.
  floorClear();
  int old = 0;
  for (int i = 0; i < 1000; ++i) {
    const int before = P_LiveParticles(&BloodDropParticle);
    frame(q);
    old += P_LiveParticles(&BloodDropParticle) > before;
  }
  // One frame in ten of 1000 is 100, and the tolerance accepts 60 to 140.
  EXPECT_NEAR(old, 100, 40);
  EXPECT_EQ(decals(), 0) << "an old wound leaves no decals";
}

// A bite or spit holds off the hurt just while its animation plays, a jump or stun refuses it in
// the cases here, and a centre slash gives way even in mid-swing.
TEST_F(Queen, HurtsInterruptNeitherAJumpNorAStunNorABiteOrSpitUnderWay) {
  struct Case {
    int state;
    bool playing;
    int after;
  } cases[] = {{kQueenJump, true, kQueenJump},         {kStateStunned, false, kStateStunned},
               {kQueenBite, true, kQueenBite},         {kQueenSpit, true, kQueenSpit},
               {kQueenBite, false, kStateHit},         {kQueenSpit, false, kStateHit},
               {kStatePursue, false, kStateHit},       {kQueenSlashCentre, true, kStateHit}};
  for (const Case& c : cases) {
    SpiderQueen* q = make();
    q->setState(c.state);
    // Bit 8 of the flags says that the animation is playing; clearing it stands for one that has
    // run out.
    if (!c.playing) q->anim.flags &= ~8;
    q->setState(kStateHit);
    EXPECT_EQ(q->state, c.after) << c.state << (c.playing ? " playing" : "");
    objectClear();
  }
}

// The exact borders go to the front row: 8191 still gives the back animation, but 8192, -8192 and
// 24576 give the front one, as does -32768.
TEST_F(Queen, TheHurtAnimationFollowsWhereTheBlowCameFrom) {
  const std::pair<int, int> cases[] = {{0, kQueenHitBack},        {8191, kQueenHitBack},   {8192, kQueenHitFront},
                                       {-8192, kQueenHitFront},   {16000, kQueenHitRight}, {-16000, kQueenHitLeft},
                                       {24576, kQueenHitFront},   {-32768, kQueenHitFront}};
  for (auto [direction, row] : cases) {
    SpiderQueen* q = make();
    q->hurtYaw = static_cast<int16_t>(direction);
    q->setState(kStateHit);
    EXPECT_EQ(top(q), q->animationRow(row)) << direction;
    objectClear();
  }
}

// Straight ahead at 90 she bites, and at 250 she webs an enemy that is free, unless her last
// attack was a slash or a force already acts on the enemy; then she spits. Off to the side at 150
// she grabs, but after a slash she keeps pursuing. An enemy behind her makes her jump.
TEST_F(Queen, TheAttackFollowsTheEnemysPlaceAndHerLastAttack) {
  struct Case {
    const char* what;
    Point3 enemy;
    int lastAttack;
    float enemyForce;
    int state;
  } cases[] = {
      {"in her jaws", {90, 0, 0}, 0, 0, kQueenBite},
      {"free ahead", {250, 0, 0}, 0, 0, kQueenWebShot},
      {"free ahead after a slash", {250, 0, 0}, kQueenSlashCentre, 0, kQueenSpit},
      {"free ahead after a side slash", {250, 0, 0}, kQueenSideSlash, 0, kQueenSpit},
      {"held by something", {250, 0, 0}, 0, 40, kQueenSpit},
      {"close, off to the side", {150 * icos(4000), 150 * isin(4000), 0}, 0, 0, kQueenGrab},
      {"close, off to the side, after a slash", {150 * icos(4000), 150 * isin(4000), 0}, kQueenSlashCentre, 0,
       kStatePursue},
      {"behind her", {-200, 40, 0}, 0, 0, kQueenJump},
  };
  for (const Case& c : cases) {
    SpiderQueen* q = make();
    Victim* v = new Victim(c.enemy, true, 0);
    q->setEnemy(v);
    q->setState(kStatePursue);
    // Set after setState, so that entering the pursuit cannot replace it before the one frame in
    // which she chooses.
    q->lastAttack = c.lastAttack;
    v->hurtForce = c.enemyForce;
    frame(q);
    EXPECT_EQ(q->state, c.state) << c.what;
    objectClear();
  }
}

// The left leg is taken for an enemy at positive y, so y of exactly 0 falls to the right with the
// negative side.
TEST_F(Queen, TheSideSlashTakesTheRightForelegForAnEnemyDeadAhead) {
  const std::pair<Point3, int> cases[] = {
      {{200, 0, 0}, kQueenSlashRight}, {{200, 20, 0}, kQueenSlashLeft}, {{200, -20, 0}, kQueenSlashRight}};
  for (auto [at, row] : cases) {
    SpiderQueen* q = make();
    Victim* v = new Victim(at, true, 0);
    q->setEnemy(v);
    q->setState(kQueenSideSlash);
    EXPECT_EQ(top(q), q->animationRow(row)) << at.y;
    EXPECT_EQ(q->lastAttack, kQueenSideSlash);
    objectClear();
  }
}

// An enemy square to her side lies beyond the limit, so the aim stops at 4000 and the spread of
// 1000 gives 3000 to 5000, mirrored on the other side. Dead ahead leaves just the spread, -1000 to
// 1000.
TEST_F(Queen, HerSpitAimsAtMost4000OffHerFacingAndEachGlob1000More) {
  struct Case {
    Point3 enemy;
    int low, high;  // the globs' headings from her facing
  } cases[] = {{{0, 300, 0}, 3000, 5000}, {{0, -300, 0}, -5000, -3000}, {{300, 0, 0}, -1000, 1000}};
  for (const Case& c : cases) {
    for (int seed = 0; seed < 20; ++seed) {
      SpiderQueen* q = make();
      // Different seeds vary the spread, so the limits are tried on many throws rather than on one
      // lucky one.
      q->randState = static_cast<uint32_t>(seed * 7919 + 1);
      Victim* v = new Victim(c.enemy, true, 0);
      q->setEnemy(v);
      q->setState(kQueenSpit);
      for (int i = 0; i < 60 && q->state == kQueenSpit; ++i) frame(q);
      const std::vector<PoisonProjectile*> flying = globs();
      ASSERT_EQ(flying.size(), 6u) << "two globs on each of three events";
      for (PoisonProjectile* g : flying) {
        // The cast to short wraps the difference into a signed turn: a heading of 100 against a
        // yaw of 65000 gives -64900, which wraps to 636. The 2 units of slack below allow for
        // rounding in the velocity and the angle.
        const int heading = static_cast<short>(iatan2(g->velocity.y, g->velocity.x) - q->yaw);
        EXPECT_GE(heading, c.low - 2) << c.enemy.y;
        EXPECT_LE(heading, c.high + 2) << c.enemy.y;
        EXPECT_GE(g->drawScale, 0.5f);
        EXPECT_LT(g->drawScale, 1.0f);
      }
      objectClear();
    }
  }
}

TEST_F(Queen, TheLevelsScaleDoesNotChangeHerSize) {
  Tags& t = tags({"Scale=250"});
  SpiderQueen* q = make(t.list());
  EXPECT_FLOAT_EQ(q->scale, 1.0f);
  EXPECT_FLOAT_EQ(q->radius, 70.0f);
  EXPECT_FLOAT_EQ(q->modelOffset, -50.0f);
  EXPECT_TRUE(isBoss(q));
}

TEST_F(Queen, WhileSheWaitsHurtsAreIgnored) {
  Tags& t = tags({"wait=1"});
  SpiderQueen* q = make(t.list());
  q->health = 150.0f;
  // A marker value that the hit could not produce: had it counted, her health would be 50 and the
  // meter would no longer read 777.
  bossMeterCurrent = 777;
  q->msg_hurt(100.0f, nullptr, 0);
  EXPECT_FLOAT_EQ(q->health, 150.0f);
  for (int i = 2; i <= 7; ++i) EXPECT_EQ(q->woundTimes[i], 0);
  EXPECT_EQ(bossMeterCurrent, 777);
}

TEST_F(Queen, TheTriggerStartsHerMeterAndMusic) {
  SpiderQueen* q = make();
  // The meter's name is global and may still hold hers from an earlier test, so it is emptied to
  // prove that the trigger writes it.
  bossMeterName[0] = 0;
  q->msg_trigger(1);
  EXPECT_STREQ(bossMeterName, "Skarreth");
  EXPECT_EQ(bossMeterCurrent, static_cast<int32_t>(q->health));
}

TEST_F(Queen, AWebShotWithNothingToShootAtEndsWithItsAnimation) {
  for (bool enemy : {false, true}) {
    SpiderQueen* q = make();
    Victim* v = nullptr;
    if (enemy) {
      v = new Victim({-900, 0, 0}, true, 0);  // out of every zone: the line flies and ends
      q->setEnemy(v);
    }
    q->setState(kQueenWebShot);
    int frames = 0;
    while (q->state == kQueenWebShot && frames < 300) {
      frame(q);
      ++frames;
    }
    // Reaching the cap means the state never ended. The web itself must be inactive as well, so
    // that no line outlives the attack.
    EXPECT_LT(frames, 300) << enemy;
    EXPECT_FALSE(q->web.bActive());
    objectClear();
  }
}

}  // namespace
