/*
 * Checks the cloud giants' breath, quake, throws, saving and hammer drop, then the lightning ring
 * around a slammed bolt. Most tests place a giant and some Victim objects, call one attack method
 * directly and read the hurts and stuns the victims recorded. The ring tests step the global
 * frameNm by hand before each msg_run, because the ring's growth, end and strikes follow that
 * count. Cases that share a test clear the objects and the player slot between them, or compare
 * with a count taken beforehand.
 */
#include "gamecore/creatures1/giants/cloudgiant.h"

#include <functional>
#include <string>

#include "gamecore/creatures1/beasts/seamonster.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/gamecore/creatures1/victim.h"

namespace {

// The giants' hammers lying in the level.
int hammers() {
  // Static because a lambda without captures can reach no local variable; it keeps its value
  // between calls, so it is set to 0 each time.
  static int n;
  n = 0;
  objectIterateRunLists([](GameObject* o) {
    auto* p = dynamic_cast<PhProp*>(o);
    // The cast gives null for anything but a PhProp, and && then skips the name, so each object
    // adds 0 or 1.
    n += p && std::string(p->modelName) == "hammer.vif";
  });
  return n;
}

class CloudGiants : public CreatureKinds {
 protected:
  // The base set-up runs first, then the particle and trail systems are started, before any test
  // asks for lightning. The gold resources are resolved here too, since a giant's death may need
  // them.
  void SetUp() override {
    CreatureKinds::SetUp();
    P_Init();
    initTrails();
    addKindLump(cloudgiantResourceMap);
    objectResolveResourceMap(Gold::resources);
    nmPlayers = 4;
  }
  CloudGiant* make(const char* kind = "CloudGiant", Point3 p = {0, 0, 0}) {
    // A local copy gives makeCloudGiant a writable buffer, which a string literal is not.
    std::string name = kind;
    auto* g = static_cast<CloudGiant*>(makeCloudGiant(p, 0, nullptr, name.data()));
    g->active = 1;
    return g;
  }
  // Sets the giant's random state so that its next draw mod 3 is r.
  static void nextDrawMod3(GameObject* o, int r) {
    // Seeds are tried from 1 upwards on a copy, because randNext advances what it is given. The
    // seed kept is the one before the draw, so the giant's own next draw repeats the match. r must
    // be 0, 1 or 2, or the search finds nothing.
    for (uint32_t s = 1;; ++s) {
      uint32_t probe = s;
      if (randNext(&probe) % 3 == r) {
        o->randState = s;
        return;
      }
    }
  }
};

// The enemy stands in front within reach, behind, too far ahead, or is missing. Just the first is
// hit, and the other three must cut the breath short.
TEST_F(CloudGiants, ABreathPulseThatFindsNoEnemyEndsTheBreath) {
  struct Case {
    Point3 enemy;
    bool present, hit;
  } cases[] = {{{150, 0, 0}, true, true}, {{-150, 0, 0}, true, false}, {{600, 0, 0}, true, false}, {{0, 0, 0}, false, false}};
  for (const Case& c : cases) {
    CloudGiant* g = make();
    Victim* v = c.present ? new Victim(c.enemy, true, 0) : nullptr;
    g->setState(kGiantBreath);
    EXPECT_EQ(g->breathEndTime, g->clock + 200) << "a breath lasts at most 200 frames";
    g->breathActive = 1;
    g->clock = 64;  // a pulse frame
    // Kept because a missed pulse overwrites the end time with 0.
    const int end = g->breathEndTime;
    g->breathe();
    if (c.hit) {
      ASSERT_EQ(v->hurts.size(), 1u);
      // The mask asks for these bits to be set and lets other kinds come along.
      EXPECT_EQ(v->hurts[0].kinds & 0x40440, 0x40440);
      EXPECT_EQ(g->breathEndTime, end);
    } else {
      if (v) { EXPECT_TRUE(v->hurts.empty()); }
      EXPECT_EQ(g->breathEndTime, 0) << "a pulse that misses ends the breath";
    }
    // Between pulses nothing is hit and the breath goes on.
    if (v) v->hurts.clear();
    // Put back after a miss, so that the call on frame 65 can show that it leaves the end time
    // alone.
    g->breathEndTime = end;
    g->clock = 65;
    g->breathe();
    if (v) { EXPECT_TRUE(v->hurts.empty()); }
    EXPECT_EQ(g->breathEndTime, end);
    objectClear();
    // The slot is emptied so that the next case, which may have no enemy at all, does not find the
    // previous player.
    creaturePlayer[0] = nullptr;
  }
}

// The reach is tested per axis, not as a distance: the victim at (-200, 200, 0) is about 283 away
// and is hit, while the one at (300, 0, 0) is not.
TEST_F(CloudGiants, TheQuakeHurtsAndStunsEveryLivingCreatureInItsCubeButGiants) {
  CloudGiant* g = make();
  struct Case {
    Point3 at;
    bool player, dead, hit;
  } cases[] = {
      {{100, 0, 0}, true, false, true},     // a player, friend or foe alike
      {{-200, 200, 0}, false, false, true}, // another monster
      {{0, 0, 250}, false, false, true},    // above, inside the cube
      {{100, 100, 0}, false, true, false},  // dead
      {{300, 0, 0}, false, false, false},   // outside the cube
  };
  std::vector<Victim*> victims;
  for (const Case& c : cases) {
    victims.push_back(new Victim(c.at, c.player));
    // Being dead is represented by this flag alone; the victim is otherwise as near as the ones
    // that are hurt.
    if (c.dead) victims.back()->flags |= kObjNeverTarget;
  }
  // Well inside the cube, so that only being a giant can spare it.
  CloudGiant* other = make("CloudGiant", {80, -80, 0});
  const float otherHealth = other->health;
  g->quake();
  for (size_t i = 0; i < victims.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(victims[i]->hurts.size(), cases[i].hit ? 1u : 0u);
    // The whole list is compared: one stun of 50 for a victim that is hit, none for the rest.
    EXPECT_EQ(victims[i]->stuns, cases[i].hit ? std::vector<int>{50} : std::vector<int>{});
    if (cases[i].hit) {
      EXPECT_EQ(victims[i]->hurts[0].attacker, g);
      EXPECT_GE(victims[i]->hurts[0].damage, 0.0f);
    }
  }
  EXPECT_EQ(other->health, otherHealth) << "giants are not hurt by quakes";
  EXPECT_EQ(other->stunUntil, 0);
}

// A draw of 2 makes the king slam its bolt, or quake when it holds none; 1 tries a throw and 0 a
// breath. When the enemy is not in reach of the drawn attack, the giant stays in pursuit.
TEST_F(CloudGiants, TheSpecialChoiceByDrawBoltAndTarget) {
  // Enemy ahead at 300: out of breath reach, in throwing reach; enemy behind:
  // neither a breath nor a throw finds it.
  struct Case {
    const char* kind;
    bool bolt;
    Point3 enemy;
    int r, state;
    bool clockSet;
  } cases[] = {
      {"CloudGiantKing", true, {300, 0, 0}, 2, kGiantBoltSlam, true},
      {"CloudGiantKing", true, {300, 0, 0}, 1, kGiantThrow, true},
      {"CloudGiantKing", false, {300, 0, 0}, 2, kGiantQuake, true},
      {"CloudGiant", false, {300, 0, 0}, 1, kGiantThrow, true},
      {"CloudGiant", false, {200, 0, 0}, 0, kGiantBreath, true},
      {"CloudGiant", false, {-300, 0, 0}, 0, kStatePursue, false},
      {"CloudGiant", false, {-300, 0, 0}, 1, kStatePursue, false},
      {"CloudGiant", false, {150, 0, 0}, 1, kStatePursue, false},  // too near to throw
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " r=" + std::to_string(c.r));
    Victim* v = new Victim(c.enemy, true, 0);
    CloudGiant* g = make(c.kind);
    g->hasBolt = c.bolt;
    g->setEnemy(v);
    // Assigned directly, so that the actions of entering pursuit do not run.
    g->state = kStatePursue;
    g->clock = 1000;
    // At clock 1000 a special due at 900 may be chosen. A change of state moves the time to 1300,
    // and a failed choice leaves 900, so the giant can try again.
    g->nextSpecialTime = 900;
    // Seeded right before the call, since a draw made in between would shift the result.
    nextDrawMod3(g, c.r);
    g->specialChoice(300);
    EXPECT_EQ(g->state, c.state);
    EXPECT_EQ(g->nextSpecialTime, c.clockSet ? 1300 : 900) << "only a state change sets the clock";
    objectClear();
    creaturePlayer[0] = nullptr;
  }
}

TEST_F(CloudGiants, AThrowIsTheHeldBoltOrElseARock) {
  Victim* v = new Victim({300, 0, 0}, true, 0);
  for (bool bolt : {true, false}) {
    CloudGiant* g = make("CloudGiantKing");
    g->setEnemy(v);
    g->hasBolt = bolt;
    // Objects of the first round are still there in the second, so the rocks are counted as a
    // difference.
    const int rocks = countOf<MissileWeapon>();
    if (bolt) g->throwBolt();
    else g->throwRock();
    EXPECT_EQ(g->boltFlying, bolt ? 1 : 0);
    EXPECT_EQ(g->hasBolt, 0);
    EXPECT_EQ(countOf<MissileWeapon>() - rocks, bolt ? 0 : 1);
    if (bolt) {
      ASSERT_NE(boltOf(g->boltLightning), nullptr);
      // The length of the velocity is checked, as its direction depends on where the enemy stands.
      EXPECT_NEAR(kindLength(g->boltVelocity), 12.0f, 0.01f);
    }
  }
}

TEST_F(CloudGiants, TheFlyingBoltHurtsOnlyPlayersWithShockAndFliesOn) {
  Victim* monster = new Victim({60, 0, 36});
  Victim* p = new Victim({140, 0, 36}, true, 0);
  CloudGiant* g = make("CloudGiantKing");
  // Equal bounds take the chance out of the damage, so each hurt can be compared with 7.
  g->minDamage = 7;
  g->maxDamage = 7;
  // Head and tail start together at the height of both victims, and the flight along x meets the
  // monster at 60 before the player at 140.
  g->boltHead = g->boltTail = {0, 0, 36};
  g->boltVelocity = {12, 0, 0};
  g->boltLightning = P_StartLightning(g->boltHead, g->boltTail, 200, 10, 8.0f, 16.5f, 0x5e808080u);
  g->boltFlying = 1;
  int frames = 0, hitFrames = 0;
  // At 12 a step, passing 1000 takes 84 steps, so the cap of 200 is met only if the flight fails
  // to end.
  while (g->boltFlying && frames < 200) {
    const size_t before = p->hurts.size();
    g->boltUpkeep();
    hitFrames += p->hurts.size() > before;
    ++frames;
  }
  EXPECT_TRUE(monster->hurts.empty()) << "monsters are passed through unharmed";
  ASSERT_GE(p->hurts.size(), 2u) << "it passes through and hits again while it overlaps";
  for (const Victim::Hurt& h : p->hurts) {
    EXPECT_EQ(h.attacker, nullptr);
    EXPECT_EQ(h.kinds & 0x40, 0x40);
    EXPECT_NEAR(h.damage, 7.0f, 0.51f) << "the shock attribute only";
  }
  // Frames with a new hurt equal the number of hurts, so no single frame hurt the player twice.
  EXPECT_EQ(hitFrames, static_cast<int>(p->hurts.size()));
  EXPECT_GT(g->boltHead.x, 1000.0f) << "ended by distance, no ground below the flight";
  EXPECT_EQ(g->boltLightning, 0);
}

TEST_F(CloudGiants, ChargeAndBodyVariantSurviveASaveAndADeadGiantDropsNoSecondHammer) {
  struct Case {
    int charged, chunks;
    bool dead;
  } cases[] = {{1, 2, false}, {0, 4, false}, {1, 1, true}, {0, 2, true}};
  for (const Case& c : cases) {
    CloudGiant* g = make();
    g->kindData[0] = c.charged;
    g->chunkSelection = c.chunks;
    if (c.dead) {
      // Health and state are written directly instead of through setState, so this giant drops no
      // hammer of its own before the save.
      g->health = 0.0f;
      g->state = kStateDead;
    }
    uint8_t record[256] = {};
    const int n = g->msg_save(record);
    CloudGiant* loaded = make("CloudGiant", {0, 300, 0});
    // Counted before loading, so a hammer dropped by msg_load itself would show up as well as one
    // dropped by the repeated death.
    const int props = hammers();
    // Loading must use up exactly the bytes that saving wrote.
    EXPECT_EQ(loaded->msg_load(record, n), n);
    EXPECT_EQ(loaded->charged(), c.charged);
    EXPECT_EQ(loaded->chunkSelection, c.chunks);
    EXPECT_EQ(loaded->hasHammer, c.dead ? 0 : 1);
    if (c.dead) {
      loaded->setState(kStateDead);
      EXPECT_EQ(hammers(), props) << "the hammer fell before the save";
    }
    objectClear();
  }
  // A living giant's death drops its hammer once.
  CloudGiant* g = make();
  const int props = hammers();
  g->health = 0.0f;
  g->setState(kStateDead);
  EXPECT_EQ(hammers() - props, 1);
  EXPECT_EQ(g->hasHammer, 0);
}

TEST_F(CloudGiants, AFullPoolLeavesNoBoltRockOrHammerAndTheStateGoesOn) {
  Victim* v = new Victim({300, 0, 0}, true, 0);
  CloudGiant* king = make("CloudGiantKing");
  CloudGiant* common = make();
  king->setEnemy(v);
  common->setEnemy(v);
  // Blocks are taken until operator new returns null, so nothing the size of a ring can be created
  // afterwards. Both giants are made earlier, while there is still room for them.
  std::vector<void*> held;
  while (void* b = GameObject::operator new(sizeof(BoltGoRound))) held.push_back(b);
  king->hasBolt = 1;
  king->slamBolt();
  // The bolt counts as spent although no ring could be made, just as the hammer below is gone
  // without a prop to show for it.
  EXPECT_EQ(king->hasBolt, 0);
  EXPECT_EQ(king->boltLightning, 0);
  common->throwRock();
  common->health = 0.0f;
  common->setState(kStateDead);
  EXPECT_EQ(common->hasHammer, 0);
  EXPECT_EQ(common->state, kStateDead);
  EXPECT_EQ(countOf<BoltGoRound>() + countOf<MissileWeapon>() + hammers(), 0);
  // These are raw blocks without constructed objects, so they are handed back by hand.
  for (void* b : held) GameObject::operator delete(b);
}

// The boss kinds: the king among the giants is a boss, and a sea monster
// that is a miniboss drops the boss list.
TEST_F(CloudGiants, TheKingAndAMinibossSeaMonsterAreBosses) {
  addKindLump(seamonsterResourceMap);
  struct Case {
    const char* what;
    // A function rather than a finished creature, so that each one exists only while its own case
    // is checked.
    std::function<Creature*()> make;
    bool boss, bossDrops;
  } cases[] = {
      {"giant", [this] { return make("CloudGiant"); }, false, false},
      {"king", [this] { return make("CloudGiantKing"); }, true, true},
      {"sea monster", [] { return new SeaMonster({0, 0, 0}, 0, nullptr); }, false, false},
      {"miniboss sea monster", [this] { return new SeaMonster({0, 0, 0}, 0, tags({"miniboss=1"}).list()); }, true,
       true},
  };
  for (const Case& c : cases) {
    Creature* k = c.make();
    EXPECT_EQ(isBoss(k), c.boss ? 1 : 0) << c.what;
    EXPECT_EQ(creatureClassHasRole(k, kRoleBossDrops) != 0, c.bossDrops) << c.what;
    delete k;
  }
}

// ---- the lightning ring ------------------------------------------------------------------------

class BoltRings : public CloudGiants {};

TEST_F(BoltRings, NoPlayerWithinReachMeansNoArcsAndTheRingGoesWhenShrunk) {
  new Victim({600, 0, 0}, true, 0);
  // Set before the ring is made, as its 20 frames are counted from here: frames 101 to 119 add 15
  // each, which gives 285.
  frameNm = 100;
  auto* ring = new BoltGoRound({0, 0, 0}, 0, 20, nullptr);
  EXPECT_EQ(ring->arcCount, 0);
  int frames = 0;
  while (onRunList(ring) && frames < 200) {
    ++frameNm;
    ring->msg_run();
    ++frames;
  }
  // 19 frames of growth to 285 before its end frame, then 285 / 15 frames of
  // shrinking; it goes on the frame its length comes to 0.
  EXPECT_EQ(frames, 19 + 19);
}

TEST_F(BoltRings, EvenArcsStrikeOnEvenFramesOddArcsOnOdd) {
  const Point3 at[4] = {{100, 0, 0}, {0, 100, 0}, {-100, 0, 0}, {0, -100, 0}};
  // Player i stands in direction i, and the checks below rely on arc i belonging to player i.
  Victim* players[4];
  for (int i = 0; i < 4; ++i) players[i] = new Victim(at[i], true, i);
  frameNm = 10;
  auto* ring = new BoltGoRound({0, 0, -24}, 0, 200, nullptr);
  ASSERT_EQ(ring->arcCount, 4);
  for (int f = 11; f <= 40; ++f) {
    frameNm = f;
    size_t before[4];
    for (int i = 0; i < 4; ++i) before[i] = players[i]->hurts.size();
    ring->msg_run();
    for (int i = 0; i < 4; ++i) {
      // An arc counts as reaching once it touches the player's edge. Growing 15 a frame from frame
      // 10, it is 105 long at frame 17, so from then on each arc strikes on every second frame.
      const bool reaches = ring->arcLength >= 100.0f - players[i]->radius;
      const bool struck = players[i]->hurts.size() > before[i];
      EXPECT_EQ(struck, reaches && (i & 1) == (f & 1)) << "arc " << i << " frame " << f;
    }
  }
}

// The share is cut to a whole number: 0.3 * 3.0 = 0.9 gives 0, 0.3 * 3.4 = 1.02 gives 1 and 0.3 *
// 7.0 = 2.1 gives 2.
TEST_F(BoltRings, TheShockIsThirtyPercentOfTheDifficultyScaleTruncated) {
  Victim* p = new Victim({60, 0, 0}, true, 0);
  struct Case {
    float difficulty;
    int shock;
  } cases[] = {{1.0f, 0}, {3.0f, 0}, {3.4f, 1}, {6.0f, 1}, {7.0f, 2}, {10.0f, 3}};
  for (const Case& c : cases) {
    worldDifficulty = c.difficulty;
    const int expected = c.shock;
    p->hurts.clear();
    frameNm = 0;
    auto* ring = new BoltGoRound({0, 0, -24}, 0, 200, nullptr);
    // Stops at the first hurt, so exactly one is examined. Twelve frames let the arc grow to 180,
    // well past the player at 60.
    for (int f = 1; f <= 12 && p->hurts.empty(); ++f) {
      frameNm = f;
      ring->msg_run();
    }
    ASSERT_EQ(p->hurts.size(), 1u) << c.difficulty;
    EXPECT_NEAR(p->hurts[0].damage, static_cast<float>(expected), 0.51f) << c.difficulty;
    // The tolerance above would let a small damage pass for 0, so a shock of 0 is checked exactly.
    if (expected == 0) { EXPECT_EQ(p->hurts[0].damage, 0.0f) << c.difficulty; }
    // Removed so that the next case's ring is the only one striking the same player.
    delete ring;
  }
}

TEST_F(BoltRings, AHitBeyondTheArcsReachNeitherHurtsNorShortensIt) {
  Victim* p = new Victim({300, 0, 0}, true, 0);
  frameNm = 0;
  auto* ring = new BoltGoRound({0, 0, -24}, 0, 200, nullptr);
  // At 300 the player is near enough to be given an arc, unlike the one at 600 in the first ring
  // test, but too far for the arc to touch yet.
  ASSERT_EQ(ring->arcCount, 1);
  // Arc 0 runs on even frames; by frame 10 it has grown to 150.
  for (int f = 1; f <= 10; ++f) {
    frameNm = f;
    ring->msg_run();
  }
  EXPECT_TRUE(p->hurts.empty());
  const Bolt* b = boltOf(ring->arcLightning[0]);
  ASSERT_NE(b, nullptr);
  // The player lies along x, so an arc drawn all the way to its target would end near 300 instead
  // of 10 * 15 = 150.
  EXPECT_NEAR(b->end.x, 150.0f, 0.01f) << "the arc ends at its own length";
}

}  // namespace
