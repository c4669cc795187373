// The wizard's fire and frost: the two held cones, the fire and frost
// storms, and the fire flares.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/props/firevolumes.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/skills/wizard/firerows.h"
#include "tests/gamecore/skills/magic_fixture.h"

namespace {

using magictests::Body;
using magictests::Magic;
using magictests::objectsOf;

// All helpers used below (hero, cast, frames, the test ground) come from Magic; the class only
// gives these tests a suite name of their own.
class WizardFire : public Magic {};

float speedOf(Point3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// ---- the shared fire rows ------------------------------------------------------------

TEST(FireRows, TheRowsTheFireAbilitiesShare) {
  // Each row against a description built from its numbers: the storm and
  // flares' sparks, flames and smoke, and the cone's own flame and smoke.
  struct Case {
    FireParticleRow row;
    ParticleDef expect;
  } cases[] = {
      {kFireSpark, ParticleDef(295, 195, 111, 413, 226, 11, 14, -11, 4.0f, 6.0f, 0.0f, 2, 1, 0, nullptr)},
      {kFireFlame, ParticleDef(130, 116, 76, 87, 194, 120, 74, 0, 32.0f, 5.0f, 0.0f, 1, 1, 2, nullptr)},
      {kFireSmoke, ParticleDef(0, 0, 0, 64, 34, 30, 21, 0, 30.0f, 50.0f, 3.0f, 1, 0, 6, nullptr)},
      {kFireConeFlame, ParticleDef(130, 116, 76, 87, 194, 120, 74, 0, 25.0f, 85.0f, 0.0f, 1, 1, 6, nullptr)},
      {kFireConeSmoke, ParticleDef(0, 0, 0, 64, 34, 30, 21, 0, 0.0f, 80.0f, 0.0f, 2, 0, 6, nullptr)},
  };
  for (Case& c : cases) {
    // fireRow hands out the shared row by index, and its whole descriptor is compared as bytes, so
    // one wrong number in a row fails its case.
    ParticleDef& d = fireRow(c.row);
    EXPECT_EQ(d.stream, c.expect.stream) << c.row;
    EXPECT_EQ(0, std::memcmp(d.descriptorBytes(), c.expect.descriptorBytes(), kDescriptorBytes)) << c.row;
  }
}

// ---- the registry rows ---------------------------------------------------------------

TEST(WizardFireSkills, CostsLevelsAndRanksByTheTable) {
  // No Magic fixture runs before this plain TEST, so the ramps are filled here, ahead of the first
  // cost lookup.
  gameInitSkillRamps();
  struct Case {
    Skill* skill;
    int rank;
    // Costs rise by a fixed step a rank: the frost cone by 3 (36 to 42 over two ranks), the fire
    // cone by 2, the storm and the flares by 6. The tails such as 48.000006 are float rounding,
    // which EXPECT_FLOAT_EQ tolerates.
    float energy;
    int points, level;
  } cases[] = {
      {&skillConeOfFrost, 1, 36.0f, 1, 0},   {&skillConeOfFrost, 3, 42.0f, 3, 0},
      {&skillConeOfFire, 1, 42.0f, 1, 28},   {&skillConeOfFire, 4, 48.000006f, 1, 28},
      {&skillFireStorm, 1, 120.0f, 1, 20},   {&skillFireStorm, 3, 132.00001f, 1, 20},
      {&skillFrostStorm, 1, 40.0f, 1, 0},    {&skillFireFlares, 1, 122.0f, 1, 20},
      {&skillFireFlares, 5, 146.0f, 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.skill->name) + " " + std::to_string(c.rank));
    EXPECT_FLOAT_EQ(c.skill->getEnergyCost(c.rank), c.energy);
    EXPECT_EQ(c.skill->getSkillPointCost(c.rank), c.points);
    EXPECT_EQ(c.skill->getLevelRequirement(c.rank), c.level);
  }
  // The cones stay on the caster as running spells until they are let go, while the storm's cast
  // returns null and leaves an object in the level.
  EXPECT_EQ(skillConeOfFire.kind, kSkillKindHeld);
  EXPECT_EQ(skillConeOfFrost.kind, kSkillKindHeld);
  EXPECT_EQ(skillFireStorm.kind, kSkillKindCast);
}

// ---- cones ---------------------------------------------------------------------------

TEST_F(WizardFire, FrostConeSendsADamagerEveryEighthFrameWithinItsWidth) {
  Body* wizard = hero(0, {0, 0, 0});
  frameNm = 1000;  // a multiple of 8
  ASSERT_NE(cast(skillConeOfFrost, 1, wizard), nullptr);
  // The run takes in both 1000 and 1016, so three multiples of 8 fall inside; sixteen frames would
  // give two. The cone lives on the wizard, so he is passed in to be run.
  frames(17, {wizard});
  const auto damagers = objectsOf<DummyDamager>();
  ASSERT_EQ(damagers.size(), 3u) << "frames 1000, 1008 and 1016";
  for (DummyDamager* d : damagers) {
    EXPECT_NEAR(d->damage, 30.0f, 0.001f) << "225 x 0.13333333";
    EXPECT_NEAR(speedOf(d->velocity), 148.0f * 1.01f, 0.01f);
    // The angle is taken from +x, the wizard's facing, so a cone 20 degrees wide leaves 10 to
    // either side, plus a little float slack.
    EXPECT_LE(std::abs(std::atan2(d->velocity.y, d->velocity.x)) * 180.0f / 3.14159265f, 10.01f) << "20 degrees wide";
    // Compared for equality, so an extra flag fails as surely as a missing one.
    EXPECT_EQ(d->mode, DummyDamager::kGoOnGround | DummyDamager::kCold);
    EXPECT_EQ(d->radius, 10.0f);
    EXPECT_EQ(d->owner(), wizard);
  }
  EXPECT_GT(P_LiveParticles(&conefx::primary), 0);
  // The holder lets go: the spell goes with its sound.
  wizard->terminateSpell(typeid(SpellConeOfFrost));
  EXPECT_EQ(wizard->checkIfSpellIsRunning(typeid(SpellConeOfFrost)), nullptr);
}

// The friend stands between the wizard and the enemy, so the damagers must pass through a player
// unspent to reach their target.
TEST_F(WizardFire, FrostConeNeverStrikesPlayersOrWhatIsBehind) {
  Body* wizard = hero(0, {0, 0, 0});
  Body* friendOnTheLine = hero(1, {60, 0, 0});
  Body* behind = new Body({-60, 0, 0});
  Body* ahead = new Body({120, 0, 0});
  cast(skillConeOfFrost, 1, wizard);
  // At about 149.5 units a second and 0.02 seconds a frame a damager covers 3 units a frame, so
  // the enemy 120 away is reached in about 40 frames.
  frames(60, {wizard});
  EXPECT_TRUE(friendOnTheLine->hurts.empty());
  EXPECT_TRUE(behind->hurts.empty());
  EXPECT_TRUE(wizard->hurts.empty());
  EXPECT_FALSE(ahead->hurts.empty()) << "the damagers fly on to the enemy";
}

TEST_F(WizardFire, FireConeBurnsTheWedgeEveryTwelfthFrame) {
  // Enemies by angle from the facing (seen from 12 units behind the hands)
  // and distance: the wedge is 40 degrees wide and 96 deep.
  struct Case {
    float degrees, distance;
    bool struck;
  } cases[] = {{0, 50, true}, {17, 60, true}, {-17, 60, true}, {24, 60, false},
               {0, 140, false}, {180, 30, false}};
  Body* wizard = hero(0, {0, 0, 0});
  // Seen from the wedge's apex at x -12 the friend is 52 ahead and 5 aside, under 6 degrees off
  // the facing. He is well inside the wedge, so only being a player spares him.
  Body* friendAhead = hero(1, {40, 5, 0});
  std::vector<Body*> bodies;
  // The apex lies 12 behind the hands, and the cases are laid out from here: 17 degrees at 60
  // gives a body near (45, 18). Half the width is 20 degrees, so 17 is in and 24 is out.
  const Point3 o = {-12, 0, 36};
  for (const Case& c : cases) {
    const float a = c.degrees * 3.14159265f / 180.0f;
    bodies.push_back(new Body({o.x + c.distance * std::cos(a), o.y + c.distance * std::sin(a), 0}));
  }
  frameNm = 1200;  // a multiple of 12
  ASSERT_NE(cast(skillConeOfFire, 1, wizard), nullptr);
  frames(25, {wizard});  // strikes on 1200, 1212 and 1224
  for (size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bodies[i]->hurts.size(), cases[i].struck ? 3u : 0u);
    for (float h : bodies[i]->hurts) {
      // 275 / 4 is 68.75, so a floor of 68 leaves room for a dropped fraction.
      EXPECT_GE(h, 68.0f) << "a quarter of 275";
      EXPECT_LE(h, 81.0f);
    }
  }
  EXPECT_TRUE(friendAhead->hurts.empty());
  EXPECT_GT(P_LiveParticles(&fireRow(kFireConeFlame)), 0);
}

// The caster is no player here, so the same spell turns on the hero and takes its damage from the
// creature ramps. It is built and added by hand at rank 2, and the single frame run is a multiple
// of 12, hence one strike.
TEST_F(WizardFire, AMummysFireConeReadsTheCreatureRamps) {
  auto* mummy = new Body({0, 0, 0});
  Body* victim = hero(0, {40, 0, 0});
  frameNm = 1200;
  auto* spell = new SpellConeOfFire(2, mummy, &skillConeOfFire);
  mummy->addSpell(spell);
  frames(1, {mummy});
  ASSERT_EQ(victim->hurts.size(), 1u);
  EXPECT_EQ(victim->hurts[0], 1.0f) << "C0 at rank 2 is 4: a quarter is 1, and 1 to 1";
}

// ---- storms --------------------------------------------------------------------------

TEST_F(WizardFire, FireStormByRank) {
  struct Case {
    int rank;
    // R is 12 times the skill's P1: 24 means P1 is 2 at rank 1, and 36 means 3 at rank 3.
    int R, life;
  } cases[] = {{1, 24, 100}, {3, 36, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    Body* wizard = hero(0, {0, 0, 0});
    frameNm = 1000;
    EXPECT_EQ(skillFireStorm.cast(c.rank, wizard, {0, 0, 36}, 0), nullptr);
    ASSERT_EQ(objectsOf<FireStorm>().size(), 1u);
    FireStorm* s = objectsOf<FireStorm>()[0];
    EXPECT_EQ(s->R, c.R);
    EXPECT_EQ(s->endFrame - frameNm, c.life);
    EXPECT_EQ(s->pos.x, static_cast<float>(c.R)) << "12 x P1 ahead";
    // The cast starts from hands at height 36, yet the storm sits at 6: its height comes from the
    // ground under it, not from the caster.
    EXPECT_EQ(s->pos.z, 6.0f) << "above the ground there";
    // Storm and wizard are removed before the next case, which expects exactly one storm. The
    // player slot is cleared first so that it never points at a deleted wizard.
    delete s;
    creaturePlayer[0] = nullptr;
    delete wizard;
  }
}

TEST_F(WizardFire, FireStormBurnsItsBoxOnTheBeatAndRainsBoulders) {
  Body* wizard = hero(0, {0, 0, 0});
  Body* inside = new Body({30, 10, 0});
  Body* outside = new Body({80, 0, 0});
  frameNm = 1000;
  skillFireStorm.cast(1, wizard, {0, 0, 36}, 0);
  frames(1);
  int boulders = 0;
  float scale = 0.0f;
  for (int i = 0; i < 99; ++i) {
    frames(1);
    // Counts each boulder once, in the frame it is born. frames leaves frameNm one past the frame
    // just run, so a boulder born in 1020 ends at 1120, which matches 1021 - 1 + 100 and no later
    // pass.
    for (FireStormFlare* f : objectsOf<FireStormFlare>())
      if (f->endFrame == frameNm - 1 + 100) ++boulders, scale = f->scale;
  }
  EXPECT_EQ(inside->hurts.size(), 4u) << "frames 1025, 1050, 1075 and 1100 minus the end";
  for (float h : inside->hurts) {
    EXPECT_GE(h, 39.0f);
    EXPECT_LE(h, 46.0f);
  }
  EXPECT_TRUE(outside->hurts.empty());
  EXPECT_GE(boulders, 6) << "one every 15th frame";
  EXPECT_FLOAT_EQ(scale, 0.325f);
  // The storm's 100 frames end at 1100, where the loop stopped, so these two frames carry it past
  // its end.
  frames(2);
  EXPECT_TRUE(objectsOf<FireStorm>().empty());
}

TEST_F(WizardFire, AMonstersFireStormWaitsBehindItsWarningLight) {
  worldDifficulty = 4.0f;
  auto* demon = new Body({0, 0, 0});
  Body* victim = hero(0, {10, 0, 0});
  frameNm = 1000;
  auto* storm = creatureNew<FireStorm>(4, static_cast<GameObject*>(demon), Point3{0, 0, 6}, &skillFireStorm);
  ASSERT_NE(storm, nullptr);
  // The warning holds the storm back 33 frames, so the beat of 1025 falls in the wait and 1050 is
  // the first that can burn.
  EXPECT_EQ(storm->startFrame, 1033);
  EXPECT_EQ(storm->R, 24) << "C1 at rank 4 is 2";
  EXPECT_EQ(objectsOf<LightEffect>().size(), 1u) << "the warning";
  frames(26);  // 1000 .. 1025: still waiting
  EXPECT_TRUE(victim->hurts.empty());
  frames(25);  // the strike of 1050
  ASSERT_EQ(victim->hurts.size(), 1u);
  EXPECT_EQ(victim->hurts[0], 4.0f) << "C0 at rank 4 is 8, halved";
  // The caster dies: the storm ends on its next frame.
  delete demon;
  // One frame is enough: the storm must notice that its owner is gone rather than burn out its
  // time.
  frames(1);
  EXPECT_TRUE(objectsOf<FireStorm>().empty());
}

TEST_F(WizardFire, FireStormRefusesALedgeOrAPitBeyond72) {
  struct Case {
    // Height of the far block against the near one at 0. The limit of 72 counts as allowed both up
    // and down.
    int height;
    bool ok;
  } cases[] = {{0, true}, {72, true}, {-72, true}, {80, false}, {-100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    toolwriters::WorldWriter w;
    addGround(w, -800, -800, 12, 800, 0);
    addGround(w, 16, -800, 800, 800, c.height);
    w.setPaths(true);
    // ground owns the world, and this assignment frees the one from the previous case, so world
    // has to be pointed at the new header straight after.
    ground = std::make_unique<TestWorld>(w);
    world = ground->header();
    Body* wizard = hero(0, {-60, 0, 0});
    playerStruct& p = player[0];
    // canCast is given no rank, so the skill is entered in the player's own record, where rank 1
    // sets how far ahead the ground is checked.
    p.skills[0].id = kSkillFireStormSpell;
    p.skills[0].rank = 1;
    wizard->yaw = 0;
    // Rank 1: the storm goes 24 ahead, onto the block at x 16..100.
    wizard->pos.x = -4.0f;
    EXPECT_EQ(skillFireStorm.canCast(wizard) != 0, c.ok);
    creaturePlayer[0] = nullptr;
    delete wizard;
    p.skills[0].id = -1;
  }
  EXPECT_EQ(skillFireStorm.canCast(new Body({0, 0, 0})), 1) << "a monster always may";
}

TEST_F(WizardFire, FrostStormAtRankOne) {
  Body* wizard = hero(0, {0, 0, 0});
  frameNm = 1000;
  // Yaw counts 65536 to a full turn, so 16384 is a quarter turn and the storm goes out along +y,
  // leaving x at 0.
  EXPECT_EQ(skillFrostStorm.cast(1, wizard, {0, 0, 36}, 16384), nullptr);
  ASSERT_EQ(objectsOf<FrostStormSpell>().size(), 1u);
  FrostStormSpell* s = objectsOf<FrostStormSpell>()[0];
  EXPECT_NEAR(s->pos.y, 36.0f, 0.001f);
  EXPECT_NEAR(s->pos.x, 0.0f, 0.001f);
  EXPECT_EQ(s->endFrame - frameNm, 100);
  EXPECT_EQ(s->areaRadius, 24.0f);
  EXPECT_EQ(s->damage, 20);
  EXPECT_EQ(s->owner(), wizard);
  const Point3 at = s->pos;
  frames(2);
  EXPECT_NEAR(s->pos.y - at.y, 2 * 31.0f * 0.02f, 0.01f) << "drifting 31 a second along the yaw";
}

// ---- flares --------------------------------------------------------------------------

TEST_F(WizardFire, FlaresByRank) {
  struct Case {
    // apart is the angle between neighbouring flares: 65536 / 7 is 9362, with 2 left over. A lone
    // flare has no neighbour, hence 0.
    int rank, flares, orbit, step, life, apart;
  } cases[] = {{1, 1, 67, 900, 400, 0}, {20, 7, 105, 562, 1350, 9362}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    Body* wizard = hero(0, {0, 0, 0});
    frameNm = 1000;
    auto* spell = static_cast<SpellFireFlares*>(cast(skillFireFlares, c.rank, wizard));
    ASSERT_NE(spell, nullptr);
    EXPECT_EQ(skillFireFlares.canCast(wizard), 0) << "one ring at a time";
    EXPECT_EQ(spell->flareCount(), c.flares);
    EXPECT_EQ(spell->maxOrbit, c.orbit);
    EXPECT_EQ(spell->angularStep, c.step);
    EXPECT_EQ(spell->endFrame - frameNm, c.life);
    auto flares = objectsOf<FireFlare>();
    ASSERT_EQ(static_cast<int>(flares.size()), c.flares);
    if (c.flares > 1) {
      std::vector<int> angles;
      // The cast wraps each angle into one turn, and sorting makes the order of creation
      // irrelevant. The gap from the last flare round to the first is not compared, so the
      // leftover 2 does no harm there.
      for (FireFlare* f : flares) angles.push_back(static_cast<uint16_t>(f->angle));
      std::sort(angles.begin(), angles.end());
      for (size_t i = 1; i < angles.size(); ++i) EXPECT_EQ(angles[i] - angles[i - 1], c.apart);
    }
    // The orbit grows 2 a frame until it reaches its size.
    frames(60, {wizard});
    // The larger orbit of 105 needs at most 53 frames at 2 a frame, so 60 are enough. Both orbits
    // are odd, and steps of 2 may stop one off, hence the tolerance of just over 1.
    const float r = std::hypot(flares[0]->pos.x - wizard->pos.x, flares[0]->pos.y - wizard->pos.y);
    EXPECT_NEAR(r, static_cast<float>(c.orbit), 1.01f);
    wizard->terminateSpell(typeid(SpellFireFlares));
    EXPECT_TRUE(objectsOf<FireFlare>().empty()) << "the spell's end takes its flares";
    creaturePlayer[0] = nullptr;
    delete wizard;
  }
}

// Rank 0 gives no flares. The spell must still be valid to build and add, and its first run finds
// nothing left to keep it going.
TEST_F(WizardFire, NoFlaresAtAllMakesAnEmptyRingThatEndsAtOnce) {
  Body* wizard = hero(0, {0, 0, 0});
  auto* spell = new SpellFireFlares(0, wizard, {0, 0, 36}, &skillFireFlares);
  wizard->addSpell(spell);
  EXPECT_EQ(spell->flareCount(), 0);
  EXPECT_TRUE(objectsOf<FireFlare>().empty());
  frames(1, {wizard});
  EXPECT_EQ(wizard->checkIfSpellIsRunning(typeid(SpellFireFlares)), nullptr);
}

TEST_F(WizardFire, TheSplashStrikesTheFirstTargetTwice) {
  Body* wizard = hero(0, {0, 0, 0});
  frameNm = 1000;
  auto* spell = new SpellFireFlares(7, wizard, {0, 0, 36}, &skillFireFlares);
  wizard->addSpell(spell);
  ASSERT_EQ(spell->flareCount(), 3);
  // Stop the ring before the enemies, then set one flare between them.
  FireFlare* f = objectsOf<FireFlare>()[0];
  // Both enemies stand 20 from the flare, one on each side, and hundreds of units from the ring,
  // out of reach of the other two flares.
  Body* first = new Body({400, 0, 30});
  Body* second = new Body({440, 0, 30});
  f->pos = {420, 0, 36};
  // The position was set by hand, so the grid must be told before the flare looks for what it
  // touches.
  objectUpdateInGrid(f);
  frameNm = 1008;
  // Running this flare directly leaves the spell and its other flares still, so every hurt counted
  // below comes from this one hit.
  f->msg_run();
  ASSERT_EQ(f->hit, 1);
  const size_t firstHits = first->hurts.size(), secondHits = second->hurts.size();
  EXPECT_EQ(firstHits + secondHits, 3u) << "one direct strike and two splashes";
  // Which enemy is met first depends on the search, so either may be the one struck twice. The
  // direct hit lands on one and the splash on both, giving 2 and 1; a split of 3 and 0 fails.
  EXPECT_TRUE(firstHits == 2 || secondHits == 2);
  for (Body* b : {first, second})
    for (float h : b->hurts) EXPECT_GE(h, 32.0f) << "P1 at rank 7 is 32; the direct hit 110";
}

TEST_F(WizardFire, TheLastFlareSpentEndsTheSpellBeforeItsTime) {
  Body* wizard = hero(0, {0, 0, 0});
  Body* enemy = new Body({0, 0, 0});
  // The enemy is placed on the circle of radius 67 that a rank 1 flare grows to, and its grid
  // entry is renewed after the move.
  enemy->pos = {67, 0, 20};
  objectUpdateInGrid(enemy);
  frameNm = 1000;
  cast(skillFireFlares, 1, wizard);
  ASSERT_EQ(objectsOf<FireFlare>().size(), 1u);
  int frame = 0;
  // The cap of 400 stops the loop if the spell never ends; the check after it then fails instead
  // of the test hanging.
  while (wizard->checkIfSpellIsRunning(typeid(SpellFireFlares)) && frame < 400) {
    frames(1, {wizard});
    ++frame;
  }
  EXPECT_LT(frame, 100) << "ended by its spent flare, not its 400 frames";
  // A single hurt shows that a rank 1 flare has no splash, which would have struck this same enemy
  // a second time.
  EXPECT_EQ(enemy->hurts.size(), 1u);
  EXPECT_GE(enemy->hurts[0], 86.0f);
  EXPECT_LE(enemy->hurts[0], 103.0f);
  EXPECT_TRUE(objectsOf<FireFlare>().empty());
}

}  // namespace
