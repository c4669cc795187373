// Poison globs, black widows, small spiders and spiders.
#include <string>
#include <vector>

#include "gamecore/objects/factory.h"
#include "gamecore/props/gore.h"
#include "tests/gamecore/creatures1/spiders_fixture.h"

namespace {

// These tests build creatures directly on the fixture's flat ground, put them into a state by
// hand, step them a frame at a time and read back their fields. Globs are stepped through their
// own run message until they leave the run list, while creatures go through the frame helper or
// are sent a single state request or collision. The cases of a test share one world, clock and
// random state, so most loops clear the objects after each case and set the seed, difficulty or
// level name before the step that uses it.
class Spiders : public SpiderLevel {
 protected:
  void SetUp() override {
    SpiderLevel::SetUp();
    // At 60 frames a second the climb lasts three seconds where every other animation lasts one,
    // so a widow's time in the pit stands apart from the rest.
    addSpiderLumps({{"climbup.anm", 180}});
    objectVisCount = 1;
    objectVisPoints[0] = {0, 0, 0};
  }
  PoisonProjectile* glob(Point3 at, Point3 v, Creature* owner) {
    return creatureNew<PoisonProjectile>(spiderQueenResourceMap, kQueenGlobModel, kQueenGlobTexture,
                                         kQueenGlobAnimation, kQueenGlobImpact, at, v, 0, 1.0f, owner);
  }
  // Runs a glob until it is gone; the frames it lived.
  int flyOut(PoisonProjectile* g, int limit = 400) {
    // The clock is advanced here because the glob's message is sent directly. The run list is
    // checked before each step, so a glob that has gone is never stepped again. A glob that
    // outlives the limit returns the limit itself, which fails the callers' bounds on the count.
    int frames = 0;
    while (onRunList(g) && frames < limit) {
      ++frameNm;
      ++frames;
      g->msg_run();
    }
    return frames;
  }
  BlackWidow* widow(const char* name = "BlackWidow", Point3 at = {0, 0, 0}) {
    // The factory takes a writable name, so the constant is copied into a local string first.
    std::string n = name;
    return static_cast<BlackWidow*>(createByName(n.data(), at, 0, nullptr));
  }
};

// ---- poison globs -----------------------------------------------------------------------

TEST_F(Spiders, AGlobStainsTheGroundOnlyWhereItLandsWellBelowItsLaunch) {
  // The launch heights bracket the rule: 20 and 23 leave no stain, 40 and 200 leave one, so the
  // limit lies somewhere between 23 and 40.
  struct Case {
    float launch;
    int stains;
  } cases[] = {{20.0f, 0}, {23.0f, 0}, {40.0f, 1}, {200.0f, 1}};
  Victim* owner = new Victim({-600, 0, 0});
  for (const Case& c : cases) {
    // Decals are counted over the whole floor, so without clearing it the last case would find the
    // stain of the one before as well and count 2.
    floorClear();
    // Sounds of an earlier case may still be playing, so the impact is shown by a rise over this
    // count and not by a count above zero.
    const int seqs = sequencesPlaying();
    EXPECT_LT(flyOut(glob({0, 0, c.launch}, {0, 0, -300}, owner)), 250);
    EXPECT_EQ(decals(), c.stains) << c.launch;
    EXPECT_GT(sequencesPlaying(), seqs) << "its impact sound";
  }
}

TEST_F(Spiders, AGlobBelowTheGroundIsLiftedBeforeItSplashes) {
  Victim* owner = new Victim({-600, 0, 0});
  // From the launch point this creature is about 82 units away (20 across, 80 up), but only 20
  // once the glob has been raised to the ground.
  Victim* near = new Victim({20, 0, 0});
  // Launched far under the ground: the flight step cannot back it out, and
  // only once lifted is it near enough to splash the creature standing there.
  flyOut(glob({0, 0, -80}, {0, 0, -10}, owner));
  EXPECT_EQ(near->hurts.size(), 1u);
}

TEST_F(Spiders, AGlobBurstsHarmlesslyOnItsOwnersClass) {
  // The class of the creature struck decides, not that of the one standing by: the bystander is of
  // the owner's class in both cases, yet is hurt when the glob bursts on a small spider.
  struct Case {
    bool sameClass;
    size_t hurts;
  } cases[] = {{true, 0}, {false, 1}};
  for (const Case& c : cases) {
    Victim* owner = new Victim({-600, 0, 0});
    Creature* in = c.sameClass ? static_cast<Creature*>(new Victim({60, 0, 30}))
                               : static_cast<Creature*>(makeSmallSpider({60, 0, 30}, 0, nullptr));
    // Both kinds get the same radius, so the glob meets either one at the same place on its path.
    in->radius = 20.0f;
    Victim* by = new Victim({60, 40, 30});
    const int seqs = sequencesPlaying();
    const int frames = flyOut(glob({0, 0, 40}, {600, 0, 0}, owner));
    EXPECT_LT(frames, 15) << "it ends on touching";
    EXPECT_GT(sequencesPlaying(), seqs);
    EXPECT_EQ(by->hurts.size(), c.hurts) << c.sameClass;
    objectClear();
  }
}

TEST_F(Spiders, BelowDifficulty2Point5EveryObjectInReachTakesExactlyTheDamage) {
  struct Case {
    float difficulty;
    float damage;
  } cases[] = {{1.0f, 2.0f}, {1.6f, 3.0f}, {2.4f, 4.0f}};
  for (const Case& c : cases) {
    worldDifficulty = c.difficulty;
    // A small spider owns the glob here, so the victims are not of its class and the burst does
    // hurt them.
    auto* owner = static_cast<Creature*>(makeSmallSpider({-600, 0, 0}, 0, nullptr));
    // Standing 0, 25 and 38 units from the burst, all three must take the same damage: it does not
    // fall off with distance.
    std::vector<Victim*> around = {new Victim({0, 0, 0}), new Victim({25, 0, 0}), new Victim({0, 38, 0})};
    flyOut(glob({0, 0, 10}, {0, 0, -300}, owner));
    for (Victim* v : around) {
      ASSERT_EQ(v->hurts.size(), 1u) << c.difficulty;
      EXPECT_FLOAT_EQ(v->hurts[0].damage, c.damage) << c.difficulty;
      EXPECT_EQ(v->hurts[0].attacker, owner) << "the spitter hurts";
    }
    EXPECT_FLOAT_EQ(owner->damageTaken, 0.0f);
    objectClear();
  }
}

TEST_F(Spiders, AGlobThatHitsNothingGoesSilentlyAfter250Frames) {
  Victim* owner = new Victim({-600, 0, 0});
  const int seqs = sequencesPlaying();
  // Far above the ground and with no starting speed, the glob can only end by its life running
  // out. The count is exact because the default limit of 400 lies above that life.
  EXPECT_EQ(flyOut(glob({0, 0, 100000}, {0, 0, 0}, owner)), kGlobLife);
  EXPECT_EQ(sequencesPlaying(), seqs);
  EXPECT_EQ(decals(), 0);
}

// ---- black widows -----------------------------------------------------------------------

TEST_F(Spiders, TheClassNamePutsAWidowInItsPitOrIdle) {
  // The name is matched without regard to case and may carry a suffix: "blackwidowpit2" still
  // means the pit, and "BLACKWIDOWguard" an ordinary widow.
  struct Case {
    const char* name;
    int state;
    bool passable;
  } cases[] = {{"BlackWidowPit", kWidowInPit, true},
               {"blackwidowpit2", kWidowInPit, true},
               {"BlackWidow", kStateIdle, false},
               {"BLACKWIDOWguard", kStateIdle, false}};
  for (const Case& c : cases) {
    BlackWidow* w = widow(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(w->state, c.state) << c.name;
    EXPECT_EQ((w->flags & kObjPassable) != 0, c.passable) << c.name;
    EXPECT_EQ((w->creatureFlags & kCreatureNotTarget) != 0, c.passable) << c.name;
    EXPECT_FLOAT_EQ(w->radius, 15.0f);
    EXPECT_FLOAT_EQ(w->scale, 0.5f);
  }
}

TEST_F(Spiders, AWidowInItsPitShrugsOffHurtsAndStunsButDies) {
  struct Case {
    int request, state;
    bool keepsPitLook;
  } cases[] = {{kStateHit, kWidowInPit, true},
               {kStateStunned, kWidowInPit, true},
               {kStatePursueIdle, kStatePursueIdle, true},
               {kStateDead, kStateDead, false}};
  for (const Case& c : cases) {
    BlackWidow* w = widow("BlackWidowPit");
    // The climb animation is the pit's look. It stays in the last slot even after the change to
    // pursue-idle, so the flags, not the animation, tell that the widow is out.
    AnimationHeader* climb = w->animationRow(kWidowClimbUp);
    w->setState(c.request);
    EXPECT_EQ(w->state, c.state) << c.request;
    EXPECT_EQ(w->anim.slots[w->anim.count - 1].anim == climb, c.keepsPitLook) << c.request;
    if (c.request == kStatePursueIdle) {
      EXPECT_FALSE(w->flags & kObjPassable) << "out of the pit";
      EXPECT_FALSE(w->creatureFlags & kCreatureNotTarget);
    }
    objectClear();
  }
}

TEST_F(Spiders, AWidowClimbsOutOfItsPitAndTurnsOnThePlayer) {
  BlackWidow* w = widow("BlackWidowPit");
  Victim* p = new Victim({150, 0, 0}, true, 0);
  int frames = 0;
  while (w->state == kWidowInPit && frames < 400) {
    frame(w);
    ++frames;
  }
  EXPECT_EQ(w->state, kStateIdle);
  EXPECT_FALSE(w->creatureFlags & kCreatureNoShadow);
  // Leaving the pit ends in idle with no enemy chosen yet; it takes this further frame to find the
  // player and start the pursuit.
  frame(w);
  EXPECT_EQ(w->state, kStatePursue);
  EXPECT_EQ(w->enemyObject(), p);
}

TEST_F(Spiders, AWidowShootsNoWebAtAPulledEnemyNorWhileItsCooldownLasts) {
  struct Case {
    const char* what;
    float force;
    int cooldown;  // relative to the clock
    int state;
  } cases[] = {{"free enemy", 0.0f, -5, kWidowWebShot},
               {"enemy pulled by something", 5.0f, -5, kStatePursue},
               {"cooldown not over", 0.0f, 5, kStatePursue}};
  for (const Case& c : cases) {
    BlackWidow* w = widow();
    Victim* p = new Victim({250, 0, 0}, true, 0);
    w->setEnemy(p);
    w->setState(kStatePursue);
    p->hurtForce = c.force;
    // Entering the pursuit draws a fresh cooldown of at least 150 ticks, so the case's value must
    // be written after that change of state or it would be lost.
    w->webCooldown = w->clock + c.cooldown;
    frame(w);
    EXPECT_EQ(w->state, c.state) << c.what;
    objectClear();
  }
  // The cooldowns themselves: 150 to 299 ticks from the pursuit, 250 from a catch.
  int low = 1000, high = 0;
  for (int seed = 0; seed < 300; ++seed) {
    BlackWidow* w = widow();
    // The seed goes in before the state change, since the cooldown is drawn there. The seeds are
    // fixed, so the same 300 draws come out every run and both ends of the range can be checked
    // exactly.
    w->randState = static_cast<uint32_t>(seed * 7919 + 3);
    w->setState(kStatePursue);
    low = std::min(low, w->webCooldown - w->clock);
    high = std::max(high, w->webCooldown - w->clock);
    w->setState(kWidowHolding);
    EXPECT_EQ(w->webCooldown - w->clock, 250);
    objectClear();
  }
  EXPECT_EQ(low, 150);
  EXPECT_EQ(high, 299);
}

TEST_F(Spiders, InReachOneBiteInSixIsTheLeap) {
  std::map<int, int> seen;
  for (int seed = 0; seed < 600; ++seed) {
    BlackWidow* w = widow();
    Victim* p = new Victim({40, 0, 0}, true, 0);
    w->setEnemy(p);
    // The state is written directly, so the code that runs on entering a pursuit is skipped and
    // the frame below starts from the seed alone.
    w->state = kStatePursue;
    w->randState = static_cast<uint32_t>(seed * 104729 + 11);
    frame(w);
    ++seen[w->state];
    objectClear();
  }
  // One in six of 600 runs is 100. The sum below also shows that no run ends in a third state,
  // such as a web shot.
  EXPECT_NEAR(seen[kWidowLeap], 100, 30);
  EXPECT_EQ(seen[kWidowLeap] + seen[kWidowBite], 600);
}

TEST_F(Spiders, TheLeapStopsAtTheFirstObjectItBumpsAndStillStrikes) {
  for (bool blocked : {true, false}) {
    BlackWidow* w = widow();
    // The blocked case puts the enemy just ahead of the widow; in the other it stands 400 units
    // behind, leaving the way ahead clear for the first frame.
    Victim* p = new Victim(blocked ? Point3{36, 0, 0} : Point3{-400, 0, 0}, true, 0);
    w->setEnemy(p);
    w->setState(kWidowLeap);
    frame(w);
    EXPECT_EQ(w->lunging, blocked ? 0 : 1) << blocked;
    // Bumping clears only the forward lunge. The leap state runs on to its strike, and the loop
    // waits for that in both cases.
    for (int i = 0; i < 200 && w->state == kWidowLeap; ++i) frame(w);
    EXPECT_EQ(w->lunging, 0) << "the strike ends the leap";
    EXPECT_EQ(w->state, kStatePursue);
    objectClear();
  }
}

TEST_F(Spiders, AWidowLosesBodyPartsAsChunksAndHidesTheRestWithoutThem) {
  std::vector<int> firstParts(8, 0);
  for (int seed = 0; seed < 200; ++seed) {
    BlackWidow* w = widow();
    w->randState = static_cast<uint32_t>(seed * 7919 + 5);
    w->health = 0.0f;
    w->setState(kStateDead);
    // Each bit of the selection stands for one body part. Over 200 seeded deaths every one of the
    // eight must be picked more than five times, so none is left out of the draw.
    for (int part = 0; part < 8; ++part) firstParts[part] += (w->chunkSelection >> part) & 1;
    objectClear();
  }
  for (int part = 0; part < 8; ++part) EXPECT_GT(firstParts[part], 5) << part;
  BlackWidow* w = widow();
  const int before = countOf<GutChunk>();
  w->loseBodyPart(3);
  w->loseBodyPart(3);  // hidden already: an empty chunk
  w->loseBodyPart(9);
  EXPECT_EQ(countOf<GutChunk>() - before, 2);
  // Part n sets bit n, so part 3 gives 0x8 and part 9 gives 0x200. Losing part 3 twice leaves the
  // mask as it was after the first time.
  EXPECT_EQ(w->chunkSelection, 0x8 | 0x200);
}

TEST_F(Spiders, APitWidowsCorpseShedsItsPartsSinksAndGoes) {
  BlackWidow* w = widow("BlackWidowPit");
  // The widow is brought out of the pit before it dies, so the corpse is that of a pit widow
  // already above ground.
  w->setState(kStatePursueIdle);
  w->health = 0.0f;
  w->setState(kStateDead);
  int frames = 0, shed = 0;
  float sunk = 0.0f;
  while (onRunList(w) && frames < 1000) {
    // Both values are read before the step, because the step may delete the widow; what remains
    // after the loop is from the last frame it was still listed. The mask keeps the eight body
    // parts and drops higher bits.
    sunk = w->sinkDepth;
    shed = w->chunkSelection & 0xFF;
    frame(w);
    ++frames;
  }
  EXPECT_LT(frames, 1000) << "deleted";
  EXPECT_GT(sunk, 20.0f);
  EXPECT_EQ(shed, 0xFF) << "every part shed";
}

// ---- small spiders and spiders ------------------------------------------------------------

TEST_F(Spiders, ASmallSpiderDiesUnderAPlayersFootOnly) {
  struct Case {
    const char* what;
    bool player;
    int state;
  } cases[] = {{"player", true, kStateDead}, {"monster", false, kStateIdle}};
  for (const Case& c : cases) {
    auto* s = static_cast<SmallSpider*>(createByName(const_cast<char*>("SmallSpider"), {0, 0, 0}, 0, nullptr));
    ASSERT_NE(s, nullptr);
    Victim* v = new Victim({8, 0, 0}, c.player, c.player ? 0 : -1);
    // The collision is sent by hand and no frame is run, so the state read next is the doing of
    // this one message.
    s->msg_collision(v);
    EXPECT_EQ(s->state, c.state) << c.what;
    objectClear();
  }
}

TEST_F(Spiders, ASmallSpiderIgnoresHurtsAndStunsAndDropsNothing) {
  auto* s = static_cast<SmallSpider*>(makeSmallSpider({0, 0, 0}, 0, nullptr));
  for (int request : {kStateHit, kStateStunned, kStatePursueIdle}) {
    s->setState(request);
    EXPECT_EQ(s->state, kStateIdle) << request;
  }
  // The iteration callback captures nothing, so the counter it raises has to be static; it is set
  // back to zero at each count.
  static int objects;
  auto count = [] {
    objects = 0;
    objectIterateRunLists([](GameObject*) { ++objects; });
    return objects;
  };
  const int before = count();
  s->health = 0.0f;
  s->setState(kStateDead);
  EXPECT_EQ(count(), before) << "no loot, no gore";
  EXPECT_TRUE(s->flags & kObjNeverTarget);
  // The death adds no object, yet it does leave a single stain on the floor.
  EXPECT_EQ(decals(), 1);
}

TEST_F(Spiders, TheLevelsNameChoosesTheSpidersShell) {
  // "icetower" and "darktower" share an ending but get different shells. Only the ice shell
  // changes the resistances, by -1 to poison and +1 to cold.
  struct Case {
    const char* level;
    int variant;
    float poison, cold;
  } cases[] = {{"lakeside", kSpiderPlain, 0.0f, 0.0f},
               {"icecave", kSpiderIce, -1.0f, 1.0f},
               {"darktower", kSpiderOnyx, 0.0f, 0.0f},
               {"icetower", kSpiderIce, -1.0f, 1.0f}};
  for (const Case& c : cases) {
    // The name has to be in place before the spider is built, since its variant is checked
    // straight after construction.
    std::strcpy(levelName.current, c.level);
    Spider* s = creatureNew<Spider>(Point3{0, 0, 0}, short{0}, static_cast<char**>(nullptr));
    EXPECT_EQ(s->variant, c.variant) << c.level;
    EXPECT_FLOAT_EQ(s->resistances[2], c.poison);
    EXPECT_FLOAT_EQ(s->resistances[1], c.cold);
    EXPECT_FLOAT_EQ(s->getRunSpeed(), 160.0f);
    s->setState(kStatePursue);
    EXPECT_FLOAT_EQ(s->speed, 160.0f);
    // The request for a stun is turned into a hurt, and the speed drops to half the run speed,
    // from 160 to 80.
    s->setState(kStateStunned);
    EXPECT_EQ(s->state, kStateHit) << "a stun is a hurt";
    EXPECT_FLOAT_EQ(s->speed, 80.0f);
    objectClear();
  }
}

}  // namespace
