// The wizard's ranged magic: shock and its chain, shock of frost with its
// splinters and ice, shock of fire, and the held wizard beam; and all of
// them running on handles of 0 once every trail, bolt and particle system
// is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/world/route.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/player.h"
#include "gamecore/props/abilityfx.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/creatures1/creatures_fixture.h"

namespace {

using creaturetests::Creatures;
using creaturetests::Dummy;

// A creature that records what hurts it; a player's body takes every
// creature that is not a player for an enemy.
class WizardBody : public Dummy {
 public:
  // The number 0 makes a player body the first player. The body is entered in the grid once its
  // flags are set, so searches such as objectFindInBox find it where it stands.
  explicit WizardBody(Point3 p, bool isPlayer = false) : Dummy(p) {
    if (isPlayer) {
      flags |= kObjPlayer;
      playerNumber = 0;
    }
    objectUpdateInGrid(this);
  }
  // Damage is recorded and health is left as it was, so a body can take blow after blow within one
  // test without dying of them here.
  void msg_hurt(float damage, GameObject*, int) override { hurts.push_back(damage); }
  // A player body refuses null, itself and other players. A body without the player flag falls
  // back on Dummy's own answer.
  int isEnemy(GameObject* o) override {
    if (flags & kObjPlayer) return o && o != this && (o->flags & kObjCreature) && !(o->flags & kObjPlayer);
    return Dummy::isEnemy(o);
  }
  // One entry per blow, in the order they land, so the size counts the strikes and hurts[0] is the
  // first.
  std::vector<float> hurts;
};

// Something breakable that is no creature.
class Barrel : public GameObject {
 public:
  explicit Barrel(Point3 p) : GameObject(p, nullptr, nullptr) {
    radius = 16.0f;
    objectUpdateInGrid(this);
  }
  void msg_hurt(float, GameObject*, int) override { ++hits; }
  int hits = 0;
};

// Everything on the run lists that is a T or derived from it, so asking for FrostMissile also
// yields the bolt and its splinters.
template <class T>
std::vector<T*> running() {
  // Static because the lambda captures nothing and can reach only such a variable. It outlives the
  // call, hence the clear before each fill.
  static std::vector<GameObject*> all;
  all.clear();
  objectIterateRunLists([](GameObject* o) { all.push_back(o); });
  std::vector<T*> out;
  for (GameObject* o : all)
    if (T* t = dynamic_cast<T*>(o)) out.push_back(t);
  return out;
}

// A handle of 0 marks a free slot, so this counts the trails in use. Tests compare it before and
// after a spell to see that what was taken came back.
int liveTrails() {
  int n = 0;
  for (int i = 0; i < kTrails; ++i) n += trail[i].handle != 0;
  return n;
}

class Wizard : public Creatures {
 protected:
  // The base fixture comes first, then the pools that the spells draw lights, trails and particles
  // from. The frame counter is set to 1 because contact and strikes go by its multiples, and the
  // tests work out exact frames from it.
  void SetUp() override {
    Creatures::SetUp();
    lightInit();
    initTrails();
    P_Init();
    gameInitSkillRamps();
    frameNm = 1;
  }
  void TearDown() override {
    // The ramps are global and a test may overwrite them with setRamp, so they are laid down again
    // for whatever runs next.
    gameInitSkillRamps();
    Creatures::TearDown();
  }
  // One frame of the wizard's missiles (and nothing else), then the counter on.
  static void step() {
    // The counter goes up before the missiles run. A test that sets frameNm to 7 therefore has its
    // next step on frame 8, where a shock orb looks for contact.
    ++frameNm;
    // The missiles are gathered before the first of them runs, since a run can end one or create
    // others. Splinters born in this step are not in the list and first move in the next.
    std::vector<GameObject*> now;
    for (ShockProjectile* s : running<ShockProjectile>()) now.push_back(s);
    for (FrostMissile* s : running<FrostMissile>()) now.push_back(s);
    for (GameObject* o : now) o->msg_run();
  }
  // Steps until no orb is left; the frames it took.
  static int stepWhileOrbs(int limit = 400) {
    // The limit lies well above an orb's 250 frames of life, so an orb that fails to end gives a
    // wrong count instead of hanging the test.
    int n = 0;
    while (!running<ShockProjectile>().empty() && n < limit) {
      step();
      ++n;
    }
    return n;
  }
  // The one orb in flight.
  static ShockProjectile* orb() {
    // Null means no orb, but also more than one. A test with several orbs must go through
    // running() instead.
    auto v = running<ShockProjectile>();
    return v.size() == 1 ? v[0] : nullptr;
  }
  WizardBody* hero() { return new WizardBody({0, 0, 0}, true); }
  // Enemies along +x from x0, `gap` apart.
  static std::vector<WizardBody*> row(int n, float x0, float gap) {
    std::vector<WizardBody*> v;
    // The bodies come out nearest first for a caster at the origin: row(10, 100, 150) stands at x
    // 100, 250, 400 and on to 1450.
    for (int i = 0; i < n; ++i) v.push_back(new WizardBody({x0 + gap * i, 0, 0}));
    return v;
  }
  // Counts the bodies struck at least once, not the blows.
  static int hurt(const std::vector<WizardBody*>& v) {
    return static_cast<int>(std::count_if(v.begin(), v.end(), [](WizardBody* b) { return !b->hurts.empty(); }));
  }
};

// ---- shock ------------------------------------------------------------------------------

TEST(ShockRamps, DamageJumpsAndEnergyByRank) {
  // These ramp tests run without the fixture, so they have to lay the ramps down themselves.
  gameInitSkillRamps();
  // Damage rises by 7 a rank and energy by 6: rank 10 gives 57 + 63 = 120 and 32 + 54 = 86. Jumps
  // go up in steps, so the ranks chosen stand on both sides of each: 4 and 5, 6 and 7, 9 and 10.
  struct Case {
    int rank, damage, jumps, energy;
  } cases[] = {{1, 57, 0, 32}, {4, 78, 0, 50}, {5, 85, 1, 56}, {6, 92, 1, 62},
               {7, 99, 2, 68}, {9, 113, 2, 80}, {10, 120, 3, 86}};
  for (const Case& c : cases) {
    EXPECT_EQ(skillShock.evaluateRampAtRank(0, c.rank), c.damage) << c.rank;
    EXPECT_EQ(skillShock.evaluateRampAtRank(1, c.rank), c.jumps) << c.rank;
    EXPECT_FLOAT_EQ(skillShock.getEnergyCost(c.rank), static_cast<float>(c.energy)) << c.rank;
  }
  EXPECT_EQ(skillShock.evaluateCreatureRampAtRank(0, 1), 2);
  EXPECT_EQ(skillShock.evaluateCreatureRampAtRank(1, 10), 1);
  EXPECT_EQ(skillShock.kind, kSkillKindCast);
  EXPECT_EQ(skillShock.recast, 25);
}

TEST_F(Wizard, ShockTouchesOnlyOnEveryEighthFrameAndIsNeverCopied) {
  WizardBody* caster = hero();
  std::vector<WizardBody*> foe = row(1, 100, 0);
  // The cast hands back null although it has thrown an orb, so the tests fetch the orb from the
  // run lists. The held beam, in contrast, is returned by its cast.
  EXPECT_EQ(skillShock.cast(1, caster, {0, 0, 36}, 0), nullptr);
  ShockProjectile* s = orb();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->clone(), nullptr);
  EXPECT_FLOAT_EQ(s->velocity.x, 6.82f);
  int hitAt = -1;
  // The orb leaves x 0 on frame 1 and moves 6.82 a frame. On frame 8 it is at about 48, still
  // short of the enemy at 100; the next multiple of eight is 16, with the orb at about 102.
  while (hitAt < 0 && frameNm < 60) {
    step();
    if (s->state == ShockProjectile::kChained) hitAt = frameNm;
  }
  // In touch from frame 11 (x 68), found on frame 16.
  EXPECT_EQ(hitAt, 16);
  EXPECT_EQ(foe[0]->hurts.size(), 1u);
  // For 25 frames to remain on frame 16, lifeStart must be 16 + 25 - 250 = -209. The hit shortens
  // the orb's life by moving its start back.
  EXPECT_EQ(s->lifeStart + 250 - frameNm, 25) << "25 frames remain";
  EXPECT_EQ(stepWhileOrbs(), 25);
}

TEST_F(Wizard, ShockChainsOneTwoAndFourEnemiesAtRanksFourFiveAndTen) {
  // The number struck is the first enemy plus the jumps: rank 10 has 3 jumps and strikes 4. Ten
  // enemies stand 150 apart, each within a jump of the next, so at rank 25 it is the chain's limit
  // of eight that stops it and not a lack of targets.
  struct Case {
    int rank, struck;
  } cases[] = {{4, 1}, {5, 2}, {10, 4}, {25, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    WizardBody* caster = hero();
    std::vector<WizardBody*> foes = row(10, 100, 150);
    // The orb starts at x 90, almost on the first enemy, and the next step is frame 8, so one step
    // is enough for the hit and the whole chain.
    frameNm = 7;
    skillShock.cast(c.rank, caster, {90, 0, 36}, 0);
    step();
    ShockProjectile* s = orb();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->state, ShockProjectile::kChained);
    EXPECT_EQ(hurt(foes), c.struck);
    for (int i = 0; i < c.struck; ++i) EXPECT_EQ(foes[i]->hurts.size(), 1u) << "the nearest first, by jumps";
    EXPECT_EQ(s->chainedCount, c.struck) << "the chain holds at most eight, one per bolt handle";
    // Damage: D to D + 20 % (the resolver's roll).
    const float d = static_cast<float>(skillShock.evaluateRampAtRank(0, c.rank));
    // The bounds leave a little room for rounding: at rank 4, with d = 78, a blow from 77.22 to
    // 94.6 passes.
    EXPECT_GE(foes[0]->hurts[0], d * 0.99f);
    EXPECT_LE(foes[0]->hurts[0], d * 1.2f + 1.0f);
    step();
    // A chain of n enemies has n - 1 pairs: four struck at rank 10 fill handles 0 to 2, and one
    // struck at rank 4 needs none. They are looked at one step after the hit.
    for (int i = 0; i + 1 < c.struck; ++i) EXPECT_GT(s->boltHandles[i], 0) << "a bolt per neighbouring pair";
    stepWhileOrbs();
    // The next rank's row stands in the same places, so bodies left over from this one would take
    // some of its blows.
    objectClear();
  }
}

TEST_F(Wizard, ShockNeverJumpsBeyond211AndReleasesItsCandidates) {
  // The nodes the hit frame keeps: the same with a crowd of 30 candidates
  // out of every jump's reach as with none, for their links went back once
  // the chain was built.
  int kept[2] = {0, 0};
  for (int crowdSize : {0, 30}) {
    WizardBody* caster = hero();
    WizardBody* first = new WizardBody({100, 0, 0});
    WizardBody* near = new WizardBody({100, 210, 0});
    // Rank 10 allows four enemies, so this one is left out by distance and not by count: it is 212
    // from the first and 422 from the near one.
    WizardBody* far = new WizardBody({100, -212, 0});
    std::vector<WizardBody*> crowd;
    // Even the closest of the crowd, at (-400, 700), is about 700 from the nearest chained enemy.
    for (int i = 0; i < crowdSize; ++i) crowd.push_back(new WizardBody({-400.0f - 30.0f * i, 700, 0}));
    // The first step then runs on frame 7, without a contact check, and the second on frame 8,
    // with the hit. Reading the free nodes between the two measures the hit frame alone.
    frameNm = 6;
    skillShock.cast(10, caster, {90, 0, 36}, 0);
    step();
    const int freeBefore = listNmFree();
    step();
    kept[crowdSize ? 1 : 0] = freeBefore - listNmFree();
    EXPECT_EQ(first->hurts.size(), 1u);
    EXPECT_EQ(near->hurts.size(), 1u);
    EXPECT_TRUE(far->hurts.empty()) << "212 from every chained enemy";
    for (WizardBody* b : crowd) EXPECT_TRUE(b->hurts.empty());
    ASSERT_NE(orb(), nullptr);
    EXPECT_TRUE(orb()->candidates.empty());
    EXPECT_EQ(orb()->chainedCount, 2);
    stepWhileOrbs();
    objectClear();
  }
  // Candidate links that were not given back would make the crowd's figure larger than the empty
  // one's.
  EXPECT_EQ(kept[0], kept[1]);
}

TEST_F(Wizard, OfTwoEquallyNearCandidatesTheEarlierInTheListIsChained) {
  for (bool aFirst : {true, false}) {
    WizardBody* first = new WizardBody({0, 0, 0});
    WizardBody* a = new WizardBody({0, 100, 0});
    WizardBody* b = new WizardBody({0, -100, 0});
    auto* s = new ShockProjectile({0, 0, 36}, 0, nullptr, &skillShock, 5);
    ASSERT_EQ(s->maxTargets, 1) << "no caster: the creature ramp C1 at rank 5 is 0";
    // Room for the body at the start and one more, so exactly one of the two at distance 100 has
    // to be turned away.
    s->maxTargets = 2;
    // Front insertion: the last linked is the first in the list.
    listOnewayLink(&s->candidates, &(aFirst ? b : a)->listReference, aFirst ? b : a);
    listOnewayLink(&s->candidates, &(aFirst ? a : b)->listReference, aFirst ? a : b);
    listOnewayLink(&s->candidates, &first->listReference, first);
    Point3 at = first->pos;
    s->buildShockChainList(&at);
    EXPECT_TRUE(s->alreadyChained(first));
    EXPECT_TRUE(s->alreadyChained(aFirst ? a : b));
    EXPECT_FALSE(s->alreadyChained(aFirst ? b : a));
    delete s;
    objectClear();
  }
}

TEST_F(Wizard, ShockIntoASlopeFizzlesAndStrikesNobody) {
  // The old ground is destroyed before the new one is built. The assignment below would otherwise
  // have both alive at once.
  ground.reset();
  toolwriters::WorldWriter w;
  addGround(w, -800, -800, 200, 800, 0);
  // From x 200 on the ground lies 100 high, well above the orb's height of 36, so the rise stands
  // across its path.
  addGround(w, 200, -800, 800, 800, 100);
  ground = std::make_unique<TestWorld>(w);
  WizardBody* caster = hero();
  WizardBody* beyond = new WizardBody({300, 0, 100});
  skillShock.cast(10, caster, {0, 0, 36}, 0);
  ShockProjectile* s = orb();
  int grounded = -1;
  for (int i = 0; i < 80 && grounded < 0; ++i) {
    step();
    if (s->state == ShockProjectile::kGrounded) grounded = frameNm;
  }
  ASSERT_GT(grounded, 0);
  // The orb covers 6.82 a frame, so it should stop within about a step of the rise at x 200. A
  // grounded orb then has the same 25 frames left as one that has struck.
  EXPECT_LT(s->pos.x, 210.0f);
  EXPECT_EQ(s->speed, 0.0f);
  EXPECT_EQ(stepWhileOrbs(), 25);
  EXPECT_TRUE(beyond->hurts.empty());
}

TEST_F(Wizard, AnOrbThatMeetsNothingLives250FramesAndItsLightGoesOutAtNothing) {
  ground.reset();
  toolwriters::WorldWriter w;
  // The strip is long enough for a whole life: 250 frames at 6.82 carry the orb about 1705, short
  // of the edge at 2000.
  addGround(w, -200, -160, 2000, 160, 0);
  ground = std::make_unique<TestWorld>(w);
  WizardBody* caster = hero();
  skillShock.cast(1, caster, {0, 0, 36}, 0);
  ShockProjectile* s = orb();
  ASSERT_NE(s, nullptr);
  int frames = 0;
  float least = 1e9f;
  bool darkAtEnd = true;
  while (orb() && frames < 300) {
    // Counted for the frame that step() is about to run, hence the + 1. It is read beforehand
    // because the orb may be gone afterwards.
    const int left = s->lifeStart + 250 - (frameNm + 1);
    step();
    ++frames;
    // On its last frame the orb leaves the run lists, and s must not be read after that.
    if (!orb()) break;
    least = std::min(least, s->light.radius);
    if (left <= 5) darkAtEnd = darkAtEnd && s->light.radius == 0.0f && s->light.falloff == 0.0f;
  }
  EXPECT_EQ(frames, 250);
  EXPECT_GE(least, 0.0f) << "the radius stops at nothing";
  EXPECT_TRUE(darkAtEnd);
  EXPECT_EQ(caster->hurts.size(), 0u);
}

// ---- shock of frost and shock of fire ---------------------------------------------------

TEST(FrostShockRamps, EnergyAndSplinters) {
  gameInitSkillRamps();
  EXPECT_FLOAT_EQ(skillShockOfFrost.getEnergyCost(1), 7.0f);
  // The tolerance is smaller than the excess of 0.0003, so a ramp that gave a round 34 would fail
  // as well.
  EXPECT_NEAR(skillShockOfFrost.getEnergyCost(10), 34.0003f, 1e-4f);
  for (auto [rank, n] : {std::pair{4, 0}, {5, 3}, {10, 4}})
    EXPECT_EQ(skillShockOfFrost.evaluateRampAtRank(1, rank), n) << rank;
  EXPECT_EQ(skillShockOfFrost.getLevelRequirement(30), 1);
  EXPECT_EQ(skillShockOfFrost.canCast(nullptr), 1);
  EXPECT_FLOAT_EQ(skillShockOfFire.getEnergyCost(1), 81.0f);
  EXPECT_EQ(skillShockOfFire.getLevelRequirement(1), 15);
}

TEST_F(Wizard, AFrostBoltBurstsIntoZeroThreeOrFourSplinters) {
  struct Case {
    int rank, splinters;
    // Whether the caster is a player, which decides the set of ramps: at rank 5 a player's bolt
    // makes three splinters and a monster's none.
    bool player;
  } cases[] = {{4, 0, true}, {5, 3, true}, {10, 4, true}, {5, 0, false}, {10, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rank) + (c.player ? " player" : " monster"));
    WizardBody* caster = c.player ? hero() : new WizardBody({0, 0, 0});
    WizardBody* foe = new WizardBody({60, 0, 0});
    // With a monster casting, the target has to be the player to count as its enemy. The comma
    // keeps both assignments under the if.
    if (!c.player) foe->flags |= kObjPlayer, foe->playerNumber = 0;
    skillShockOfFrost.cast(c.rank, caster, {0, 0, 36}, 0);
    ASSERT_EQ(running<ShockOfFrost>().size(), 1u);
    int frames = 0;
    while (!running<ShockOfFrost>().empty() && frames < 20) {
      step();
      ++frames;
    }
    EXPECT_LT(frames, 10) << "burst on its hit";
    // The loop ends on the very step in which the bolt burst, and splinters made in a step do not
    // run in it, so all of them are still there to be counted.
    EXPECT_EQ(static_cast<int>(running<FrostShard>().size()), c.splinters);
    ASSERT_EQ(foe->hurts.size(), 1u);
    // Cold of P0 or C0 at the rank, up to 20 % more.
    const int d = c.player ? skillShockOfFrost.evaluateRampAtRank(0, c.rank)
                           : skillShockOfFrost.evaluateCreatureRampAtRank(0, c.rank);
    EXPECT_GE(foe->hurts[0], d * 0.99f);
    EXPECT_LE(foe->hurts[0], d * 1.2f + 1.0f);
    for (int i = 0; i < 60; ++i) step();
    EXPECT_TRUE(running<FrostMissile>().empty()) << "splinters end within 50 frames";
    EXPECT_EQ(foe->hurts.size(), 1u) << "the splinters pass the bolt's victim by";
    objectClear();
  }
}

TEST_F(Wizard, SplintersPassTheStruckBarrelBy) {
  WizardBody* caster = hero();
  auto* barrel = new Barrel({60, 0, 0});
  skillShockOfFrost.cast(10, caster, {0, 0, 36}, 0);
  for (int i = 0; i < 80; ++i) step();
  // The one hit is the bolt's own. At rank 10 it leaves four splinters at the barrel, and any that
  // struck it would raise the count.
  EXPECT_EQ(barrel->hits, 1);
  EXPECT_TRUE(running<FrostMissile>().empty());
}

TEST_F(Wizard, TheBoltFliesOnThroughABlockingCreature) {
  WizardBody* caster = hero();
  WizardBody* blocker = new WizardBody({60, 0, 0});
  blocker->creatureFlags |= kCreatureFrontalBlock;
  skillShockOfFrost.cast(1, caster, {0, 0, 36}, 0);
  // A bolt that is not blocked bursts on an enemy at this distance in under 10 frames. After 20 it
  // must still be flying, and be well past x 60.
  for (int i = 0; i < 20; ++i) step();
  ASSERT_EQ(running<ShockOfFrost>().size(), 1u);
  EXPECT_GT(running<ShockOfFrost>()[0]->pos.x, 120.0f);
  EXPECT_TRUE(blocker->hurts.empty());
}

TEST_F(Wizard, HemmedInSplintersFlyWithinAQuarterTurn) {
  ground.reset();
  toolwriters::WorldWriter w;
  addGround(w, -800, -800, 800, 800, 0);
  // The four pieces form a ring around an open cell that reaches 16 from the origin on each side,
  // where the bolt is placed.
  addWallPart(w, -48, -48, 48, -16);
  addWallPart(w, -48, 16, 48, 48);
  addWallPart(w, -48, -16, -16, 16);
  addWallPart(w, 16, -16, 48, 16);
  w.setPaths(true);
  ground = std::make_unique<TestWorld>(w);
  const Point3 at = {0, 0, 20};
  // Checks the cell itself first, in eight directions 45 degrees apart, a full turn being 65536. A
  // ray of 24 is long enough for the corners too, as its diagonal reaches about 17 on each axis.
  for (int a = 0; a < 65536; a += 8192)
    ASSERT_GT(worldHitscan(world, at, {24 * icos(a), 24 * isin(a), 0}, 2.0f, 0), 0.0f) << "walled in at " << a;
  auto* bolt = new ShockOfFrost(at, 4000, 5, nullptr, &skillShockOfFrost);
  for (int i = 0; i < 200; ++i) {
    // The cast wraps the difference to within half a turn either way: a yaw of 65000 gives 61000,
    // which becomes -4536. A quarter turn is 16384.
    const int d = static_cast<int16_t>(bolt->splinterYaw() - 4000);
    EXPECT_LE(std::abs(d), 16384);
  }
  delete bolt;
  // In the open, some splinters go further round.
  ground.reset();
  loadGround([](toolwriters::WorldWriter&) {});
  bolt = new ShockOfFrost(at, 4000, 5, nullptr, &skillShockOfFrost);
  int wide = 0;
  for (int i = 0; i < 200; ++i) wide += std::abs(static_cast<int16_t>(bolt->splinterYaw() - 4000)) > 16384;
  // The directions are drawn at random, so the test asks for a loose 20 of 200. It shows that the
  // quarter-turn limit above comes from the walls.
  EXPECT_GT(wide, 20);
  delete bolt;
}

TEST_F(Wizard, ShockOfFireCastByAMonsterUsesThePlayerRamps) {
  WizardBody* monster = new WizardBody({0, 0, 0});
  // A yaw of 16384 is a quarter turn, so the sparks fly along +y with nothing left on x.
  skillShockOfFire.cast(6, monster, {0, 0, 36}, 16384);
  auto sparks = running<Sparks>();
  ASSERT_EQ(sparks.size(), 1u);
  int lo = 0, hi = 0;
  skillShockOfFire.getRampDamage(0, 6, 0.19999999f, 0, &lo, &hi);
  // These two show that the sparks read the player ramp without a change for the monster; the
  // literal further down pins the value itself.
  EXPECT_EQ(sparks[0]->burstMin, lo);
  EXPECT_EQ(sparks[0]->burstMax, hi);
  EXPECT_EQ(lo, 162 + 40 - 40);  // 202 - 20 %, rounded: 162
  EXPECT_EQ(sparks[0]->blastDamage, 47);
  EXPECT_EQ(sparks[0]->blastRadius, 36);
  EXPECT_NEAR(sparks[0]->velocity.y, 272.0f, 0.01f);
  EXPECT_NEAR(sparks[0]->velocity.x, 0.0f, 0.01f);
  EXPECT_EQ(sparks[0]->owner(), monster);
}

// ---- the wizard beam --------------------------------------------------------------------

TEST(WizardBeamRamps, CostsAndDescriptionNumbers) {
  gameInitSkillRamps();
  EXPECT_FLOAT_EQ(skillWizardBeam.getEnergyCost(1), 22.0f);
  EXPECT_NEAR(skillWizardBeam.getEnergyCost(10), 40.00007f, 1e-4f);
  // Held: the player takes cost x 0.02 a frame, the cost once a second.
  EXPECT_NEAR(50 * 0.02f * skillWizardBeam.getEnergyCost(1), 22.0f, 1e-4f);
  EXPECT_EQ(skillWizardBeam.kind, kSkillKindHeld);
  EXPECT_EQ(skillWizardBeam.getLevelRequirement(1), 10);
  EXPECT_EQ(skillWizardBeam.evaluateRampAtRank(1, 1), 6);
  EXPECT_EQ(skillWizardBeam.evaluateCreatureRampAtRank(0, 5), 0) << "the beam reads only player ramps";
}

TEST_F(Wizard, AtRankOneTheBeamRestsAtFiveTimesTwelveAndReaches72And60) {
  WizardBody* caster = hero();
  auto* beam = static_cast<SpellWizardBeam*>(skillWizardBeam.cast(1, caster, {0, 0, 36}, 0));
  ASSERT_NE(beam, nullptr);
  EXPECT_EQ(beam->branchCount, 0);
  // The beam's points are laid out by run(), so it has to run once before its tip can be read.
  beam->run({0, 0, 36}, 0);
  EXPECT_FLOAT_EQ(beam->segmentLength, 12.0f);
  // Five segments of 12 make 60. The points are relative to the beam's start.
  EXPECT_NEAR(beam->beam.points[5].x, 60.0f, 1e-3f);
  EXPECT_NEAR(beam->beam.points[5].y, 0.0f, 1e-3f);
  const Point3 tip = {60, 0, 36};
  struct Case {
    Point3 at;
    bool taken;
  } cases[] = {{{55, 0, 0}, true},   {{65, 0, 0}, false},  {{50, 30, 0}, true},
               {{40, 58, 0}, false}, {{0, -50, 0}, false}, {{59, 0, 106}, true}};
  // On the ground, the three taken lie 55, 58.3 and 59 from the start, while 65 and 70.5 are
  // refused. The body at (0, -50) is just 50 from the start but 78 from the tip, and is refused
  // too. The last stands 70 above the start and is still taken, so height does not count towards
  // the 60.
  for (const Case& c : cases) {
    WizardBody* b = new WizardBody(c.at);
    float h = 0.0f;
    EXPECT_EQ(beam->findTarget({0, 0, 36}, tip, &h) == b, c.taken) << c.at.x << " " << c.at.y << " " << c.at.z;
    // Each body goes before the next is placed, so a case has one possible target.
    delete b;
  }
  delete beam;
}

TEST_F(Wizard, BranchesByRankTakenFirstInTheList) {
  struct Case {
    int rank, branches;
  } cases[] = {{1, 0}, {4, 0}, {5, 1}, {8, 2}, {11, 3}};
  for (const Case& c : cases) {
    SpellWizardBeam beam(c.rank, nullptr, &skillWizardBeam);
    EXPECT_EQ(beam.branchCount, c.branches) << c.rank;
  }
  skillWizardBeam.setRamp(2, 1, 7, 1.0f);
  EXPECT_EQ(SpellWizardBeam(1, nullptr, &skillWizardBeam).branchCount, 6) << "seven asked, six laid out";
  // The ranks used below need their ordinary ramps back.
  gameInitSkillRamps();

  // At ranks 1 to 4 a target is held with no branch laid out.
  WizardBody* caster = hero();
  WizardBody* main = new WizardBody({40, 0, 36});
  auto* low = static_cast<SpellWizardBeam*>(skillWizardBeam.cast(4, caster, {0, 0, 36}, 0));
  // A multiple of 16, so this single run strikes.
  frameNm = 16;
  low->run({0, 0, 36}, 0);
  EXPECT_EQ(main->hurts.size(), 1u);
  EXPECT_EQ(low->branchesStarted, 0);
  delete low;

  // Rank 5: one branch; of two enemies in reach the first of the box's list.
  WizardBody* a = new WizardBody({45, 20, 36});
  WizardBody* b = new WizardBody({45, -20, 36});
  auto* beam = static_cast<SpellWizardBeam*>(skillWizardBeam.cast(5, caster, {0, 0, 36}, 0));
  ASSERT_EQ(beam->branchCount, 1);
  // Not a multiple of 16, so this run lays the points out without a strike and the blows counted
  // at the end come from frame 32 alone.
  frameNm = 17;
  beam->run({0, 0, 36}, 0);  // lays the beam out; the tip is then at 70
  const Point3 tip = pointAdd({0, 0, 36}, beam->beam.points[5]);
  GameObject* found[64];
  const float r = 12.0f * beam->scale3();
  // Repeats the search around the tip to learn the order of the list instead of assuming it. The
  // loop below stops at the null that ends the list.
  objectFindInBox({tip.x - r, tip.y - r, tip.z - 100}, {tip.x + r, tip.y + r, tip.z + 100}, found, 64);
  GameObject* firstInList = nullptr;
  for (int i = 0; found[i] && !firstInList; ++i)
    if (found[i] == a || found[i] == b) firstInList = found[i];
  ASSERT_NE(firstInList, nullptr);
  GameObject* held[kBeamBranches];
  float dist[kBeamBranches];
  GameObject* target = beam->findTarget({0, 0, 36}, tip, dist);
  ASSERT_EQ(target, main);
  // Two enemies are in reach, but the beam has one branch at rank 5, so one is returned. The main
  // target is passed in so that it is not taken again.
  ASSERT_EQ(beam->findBranchTargets(tip, main, held, dist), 1);
  EXPECT_EQ(held[0], firstInList);
  frameNm = 32;
  beam->run({0, 0, 36}, 0);
  EXPECT_EQ(beam->branchesStarted, 1);
  EXPECT_EQ(static_cast<WizardBody*>(firstInList)->hurts.size(), 1u);
  delete beam;
}

TEST_F(Wizard, TheBeamStrikesOnEverySixteenthFrameAndRelaxesWithoutATarget) {
  WizardBody* caster = hero();
  WizardBody* foe = new WizardBody({50, 0, 0});
  auto* beam = static_cast<SpellWizardBeam*>(skillWizardBeam.cast(1, caster, {0, 0, 36}, 0));
  std::vector<int> struckAt;
  // The beam is run by hand with the counter itself as the loop variable, because step() runs
  // missiles and not beams.
  for (frameNm = 5; frameNm < 50; ++frameNm) {
    const size_t before = foe->hurts.size();
    beam->run({0, 0, 36}, 0);
    if (foe->hurts.size() != before) struckAt.push_back(frameNm);
  }
  EXPECT_EQ(struckAt, (std::vector<int>{16, 32, 48}));
  // D / 3 = 12, up to 20 % more.
  for (float h : foe->hurts) {
    EXPECT_GE(h, 11.99f);
    EXPECT_LE(h, 15.5f);
  }
  EXPECT_NE(foe->glowColour[3], 0) << "the held enemy glows";
  // With the one enemy gone, the next run finds no target and the beam draws back to its resting
  // length.
  delete foe;
  // Stretched by hand so that one step can be worked out: 20 - 0.05 x (20 - 12) = 19.6.
  beam->segmentLength = 20.0f;
  beam->run({0, 0, 36}, 0);
  EXPECT_NEAR(beam->segmentLength, 19.6f, 1e-4f) << "5 % of the way back to 12";
  delete beam;
}

TEST_F(Wizard, TheBeamFreesEveryTrailItTook) {
  WizardBody* caster = hero();
  new WizardBody({50, 0, 0});
  new WizardBody({60, 30, 0});
  const int before = liveTrails();
  auto* beam = static_cast<SpellWizardBeam*>(skillWizardBeam.cast(20, caster, {0, 0, 36}, 0));
  ASSERT_EQ(beam->branchCount, 6);
  // 21 trails: nine, and two for each of the six branches.
  EXPECT_EQ(liveTrails() - before, 3 + 5 + 1 + 2 * 6);
  // Frames 1 to 40 take in the strikes on 16 and 32, with enemies near the beam, so trails are
  // used both at rest and in a strike before the beam is deleted.
  for (int i = 0; i < 40; ++i, ++frameNm) beam->run({0, 0, 36}, 0);
  delete beam;
  EXPECT_EQ(liveTrails(), before);
}

// ---- every handle taken -----------------------------------------------------------------

TEST_F(Wizard, WithEveryTrailBoltAndParticleSystemTakenTheSpellsRunAndEnd) {
  // Each of these loops takes handles until the call answers 0, which is how a full pool shows.
  // The handles are dropped, so the pools stay full for the whole test.
  while (P_StartLightning({0, 0, 0}, {10, 0, 0}, 4, 1, 1.0f, 1.0f, 0xFFFFFFFF) != 0) {
  }
  while (P_StartTrail(1, 10, 1.0f, 0, 1, 1, 1, 1) != 0) {
  }
  while (P_CreateParticleSystem() != 0) {
  }
  ASSERT_EQ(liveTrails(), kTrails);
  WizardBody* caster = hero();
  std::vector<WizardBody*> foes = row(4, 100, 100);
  frameNm = 7;
  skillShock.cast(10, caster, {90, 0, 36}, 0);
  step();
  // Damage does not depend on the bolts: the chain still strikes all four of rank 10 when none can
  // be drawn.
  EXPECT_EQ(hurt(foes), 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(orb()->boltHandles[i], 0) << "no bolt to be had";
  stepWhileOrbs();
  EXPECT_EQ(orb(), nullptr);

  skillShockOfFrost.cast(10, caster, {0, 0, 36}, 0);
  for (int i = 0; i < 80; ++i) step();
  EXPECT_TRUE(running<FrostMissile>().empty());
  // One blow from the shock and one from the frost bolt. Its splinters pass the struck enemy by.
  EXPECT_EQ(foes[0]->hurts.size(), 2u);

  auto* beam = static_cast<SpellWizardBeam*>(skillWizardBeam.cast(20, caster, {0, 0, 36}, 0));
  ASSERT_NE(beam, nullptr);
  EXPECT_EQ(beam->coreTrail, 0);
  // Frames 16 and 32 are strikes, which bring the first enemy from two blows to at least four.
  for (frameNm = 1; frameNm <= 40; ++frameNm) beam->run({0, 0, 36}, 0);
  delete beam;
  // Running and deleting a beam whose handles are 0 must not free a slot that belongs to another
  // holder.
  EXPECT_EQ(liveTrails(), kTrails) << "nobody's trail was touched";
  EXPECT_GE(foes[0]->hurts.size(), 4u);
}

}  // namespace
