// The shadow knight's engulfing darkness and the cleric's light against the
// undead: blinding light, the homing holy bolt and the ring of souls; and
// every ability of the second wizard tree on exhausted handles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/objects/attack.h"
#include "gamecore/props/abilityfx.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/props/firevolumes.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/skills/wizard/firerows.h"
#include "tests/gamecore/skills/magic_fixture.h"

namespace {

using magictests::Body;
using magictests::Magic;
using magictests::objectsOf;

// Casts each skill of the shadow knight and the cleric, or builds its projectile directly, steps
// logic frames with frames() and reads the outcome from the bodies: their hurts, confusion and
// running spells. The global frame counter decides on which frames a 25-frame beat falls, so tests
// that depend on it set it first. Rolls are fixed through syncRandState or an object's own
// randState. Loops over cases mostly start from objectClear() and release player slot 0 at the
// end; the last test keeps its bodies across all skills, to run them with the effect pools used
// up.
class HolyDark : public Magic {
 protected:
  static Body* undead(Point3 p) {
    Body* b = new Body(p);
    b->creatureType = kCreatureUndead;
    return b;
  }
};

// ---- engulfing darkness ----------------------------------------------------------------

TEST(DarknessRamps, ChanceConfusionAndCloudByRank) {
  // A plain TEST has no fixture to build the ramps, so it does that itself.
  gameInitSkillRamps();
  struct Case {
    int rank, chance, confusion, cloud, lo, hi;
  } cases[] = {{1, 50, 50, 50, 16, 24}, {4, 56, 150, 100, 23, 35}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    EXPECT_EQ(skillDarkness.evaluateRampAtRank(0, c.rank), c.chance);
    // Ramps 2 and 3 hold seconds and the game runs 50 frames a second: a confusion of 3 at rank 4
    // is 150 frames, a cloud of 2 is 100.
    EXPECT_EQ(50 * skillDarkness.evaluateRampAtRank(3, c.rank), c.confusion);
    EXPECT_EQ(50 * skillDarkness.evaluateRampAtRank(2, c.rank), c.cloud);
    int lo = 0, hi = 0;
    // The third argument spreads the damage by a fifth either way: at rank 1, 16 to 24 lies around
    // 20.
    skillDarkness.getRampDamage(1, c.rank, 0.19999999f, 0, &lo, &hi);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
  }
  EXPECT_EQ(skillDarkness.getSkillPointCost(3), 9);
  EXPECT_EQ(skillDarkness.getLevelRequirement(3), 12);
  EXPECT_FLOAT_EQ(skillDarkness.getEnergyCost(1), 33.0f);
}

TEST_F(HolyDark, DarknessHurtsOnceOnContactThenSettles) {
  Body* knight = hero(0, {0, 0, 0});
  Body* a = new Body({60, 8, 20});
  Body* b = new Body({60, -8, 20});
  Body* far = new Body({400, 0, 20});
  // One frame past a multiple of 25, so the 20 frames up to the check of the contact damage hold
  // no beat; the next is on 1025.
  frameNm = 1001;
  // The orb lives as an object of its own, so there is no spell to attach to the caster.
  EXPECT_EQ(skillDarkness.cast(1, knight, {0, 0, 36}, 0), nullptr);
  ASSERT_EQ(objectsOf<DarknessProjectile>().size(), 1u);
  DarknessProjectile* orb = objectsOf<DarknessProjectile>()[0];
  frames(20);
  ASSERT_EQ(orb->engulfing, 1);
  EXPECT_EQ(a->hurts.size(), 1u);
  EXPECT_EQ(b->hurts.size(), 1u) << "every enemy of the box on the frame of contact";
  for (float h : {a->hurts[0], b->hurts[0]}) {
    EXPECT_GE(h, 16.0f);
    EXPECT_LE(h, 24.0f);
  }
  // These frames cross the beats of 1025, 1050 and 1075 and outlast the cloud, so damage repeated
  // on a beat would show in the counts.
  frames(60);
  EXPECT_EQ(a->hurts.size() + b->hurts.size(), 2u) << "the cloud does no more damage";
  EXPECT_TRUE(far->hurts.empty()) << "it stays where it settled";
  EXPECT_TRUE(objectsOf<DarknessProjectile>().empty()) << "a 50-frame cloud at rank 1";
}

TEST_F(HolyDark, DarknessConfusesOnTheBeatByItsChance) {
  // Rank 1: confused when the orb's draw % 100 + 1 is below 50: 48 passes,
  // 49 does not. A boss is confused for half the time and one frame.
  struct Case {
    int draw;
    bool boss;
    int confused;
  } cases[] = {{48, false, 50}, {49, false, 0}, {48, true, 26}, {0, false, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.draw) + (c.boss ? " boss" : ""));
    objectClear();
    Body* knight = hero(0, {0, 0, 0});
    Body* enemy = new Body({100, 0, 0});
    if (c.boss) enemy->creatureFlags |= kCreatureMiniboss;
    frameNm = 1024;
    // Built on top of the enemy with no velocity, so that contact comes on the very first frame
    // and the beat on the second.
    auto* orb = creatureNew<DarknessProjectile>(Point3{100, 0, 36}, Point3{0, 0, 0}, &skillDarkness, 1,
                                                static_cast<GameObject*>(knight));
    frames(1);  // contact on 1024: engulfing
    ASSERT_EQ(orb->engulfing, 1);
    // Set between the contact and the beat, so that no earlier draw uses it up. With a draw of 48
    // the test is 48 + 1 = 49, below 50; with 49 it is 50 and fails.
    orb->randState = stateWhere([&](int v) { return v % 100 == c.draw; });
    frames(1);  // 1025: the beat
    EXPECT_EQ(enemy->confuseTime, c.confused);
    // The next case clears the objects, so the global slot lets go of this hero first.
    creaturePlayer[0] = nullptr;
  }
}

TEST_F(HolyDark, ALandedOrbWaitsItsFramesForAnEnemy) {
  Body* knight = hero(0, {0, 0, 0});
  frameNm = 1001;
  // Starts below the ground but with forward speed, so that keeping its place later proves that
  // landing stopped it.
  auto* orb = creatureNew<DarknessProjectile>(Point3{200, 0, -5}, Point3{373, 0, 0}, &skillDarkness, 1,
                                              static_cast<GameObject*>(knight));
  frames(1);
  EXPECT_EQ(orb->flying, 0) << "below the ground: landed";
  const Point3 at = orb->pos;
  // With the landing frame this makes 81, still within the orb's 91 frames of waiting.
  frames(80);
  EXPECT_EQ(orb->pos.x, at.x) << "a landed orb keeps its place";
  Body* late = new Body({at.x, at.y, 0});
  frames(1);
  EXPECT_EQ(orb->engulfing, 1);
  EXPECT_EQ(late->hurts.size(), 1u);
  // Without an enemy it goes after its 91 frames.
  objectClear();
  knight = hero(0, {0, 0, 0});
  creatureNew<DarknessProjectile>(Point3{200, 0, -5}, Point3{0, 0, 0}, &skillDarkness, 1,
                                  static_cast<GameObject*>(knight));
  // The wait is bracketed: still there after 90 frames, gone by 92.
  frames(90);
  EXPECT_EQ(objectsOf<DarknessProjectile>().size(), 1u);
  frames(2);
  EXPECT_TRUE(objectsOf<DarknessProjectile>().empty());
}

// ---- blinding light --------------------------------------------------------------------

TEST_F(HolyDark, BlindingCatchesByChanceABossAtHalfPlusOne) {
  // The burst's first draw x 100 / 65536 against the chance: 50 at rank 1,
  // 26 for a boss.
  struct Case {
    int roll;
    bool boss, caught;
  } cases[] = {{25, true, true}, {26, true, false}, {49, false, true}, {50, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.roll) + (c.boss ? " boss" : ""));
    objectClear();
    Body* cleric = hero(0, {0, 0, 0});
    Body* enemy = new Body({100, 0, 0});
    if (c.boss) enemy->creatureFlags |= kCreatureMiniboss;
    // Set only after both bodies exist, because a new object takes its own state from
    // syncRandState and the burst must be the next one built. A roll of 25 stands for draws from
    // 16384 to 17039.
    syncRandState = syncStateWhere([&](int v) { return v * 100 / 65536 == c.roll; });
    // The burst rolls and catches while it is being built; no frame runs before the checks.
    creatureNew<BlindingLightEffect>(enemy->pos, 1, cleric, &skillBlindingLight);
    EXPECT_EQ(enemy->checkIfSpellIsRunning(typeid(SpellBlindingLight)) != nullptr, c.caught);
    // Being a boss lowers only the chance: once caught, it is confused for the full 150 frames.
    EXPECT_EQ(enemy->confuseTime, c.caught ? 150 : 0);
    creaturePlayer[0] = nullptr;
  }
}

TEST_F(HolyDark, BlindingLightCatchesTheCubeAndWoundsOnTheBeatTillItEnds) {
  // Rolls run from 0 to 99, so a chance of 200 cannot fail. The change is to the shared skill; the
  // fixture's TearDown builds the ramps anew.
  skillBlindingLight.setRamp(0, 1, 200, 0.0f);  // always caught
  Body* cleric = hero(0, {0, 0, 0});
  Body* first = new Body({30, 0, 0});
  Body* beside = new Body({10, 22, 0});   // in the cube, outside the arc
  Body* beyond = new Body({30, 70, 0});   // outside the cube
  Body* dead = new Body({40, -10, 0});
  frameNm = 1000;
  EXPECT_EQ(skillBlindingLight.cast(1, cleric, {0, 0, 36}, 0), nullptr);
  ASSERT_EQ(objectsOf<BlindingLightEffect>().size(), 1u);
  EXPECT_EQ(objectsOf<BlindingLightEffect>()[0]->burstRadius, 24);
  for (Body* b : {first, beside, dead}) EXPECT_NE(b->checkIfSpellIsRunning(typeid(SpellBlindingLight)), nullptr);
  EXPECT_EQ(beyond->checkIfSpellIsRunning(typeid(SpellBlindingLight)), nullptr);
  // Dies only after being caught, so that it carries the spell and still must take no wound.
  dead->health = 0.0f;
  // Runs frames 1000 to 1150. The last is a multiple of 25 too, but the spell is over by then,
  // which leaves six wounds and not seven.
  for (int i = 0; i < 151; ++i) {
    runObjectsTask();
    for (Body* b : {first, beside, dead}) b->runSpells(b->pos);
    // The counter moves last, so objects and spells see the same frame number.
    frameNm = frameAfter(1);
  }
  EXPECT_EQ(first->hurts.size(), 6u) << "on 1000, 1025, ... 1125: three seconds";
  for (float h : first->hurts) {
    EXPECT_GE(h, 17.0f);
    EXPECT_LE(h, 21.0f);
  }
  EXPECT_TRUE(dead->hurts.empty());
  EXPECT_EQ(first->checkIfSpellIsRunning(typeid(SpellBlindingLight)), nullptr);
  EXPECT_NE(cleric->glowColour[0], 0);
  EXPECT_TRUE(objectsOf<BlindingLightEffect>().empty());
}

// ---- the holy bolt ---------------------------------------------------------------------

TEST_F(HolyDark, HolyBoltStrikesTheUndeadFiveTimesHarder) {
  struct Case {
    bool undead;
    // The two ranges do not overlap, so a blow of the wrong kind fails its case.
    float lo, hi;
  } cases[] = {{true, 250, 299}, {false, 50, 59}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.undead);
    objectClear();
    Body* cleric = hero(0, {0, 0, 0});
    Body* victim = c.undead ? undead({80, 0, 0}) : new Body({80, 0, 0});
    skillDismissUndead.cast(1, cleric, {0, 0, 36}, 0);
    ASSERT_EQ(objectsOf<HolyBolt>().size(), 1u);
    frames(30);
    ASSERT_EQ(victim->hurts.size(), 1u) << "it strikes once";
    EXPECT_GE(victim->hurts[0], c.lo);
    EXPECT_LE(victim->hurts[0], c.hi);
    EXPECT_TRUE(objectsOf<HolyBolt>().empty());
    creaturePlayer[0] = nullptr;
  }
}

TEST_F(HolyDark, HolyBoltTurnsBackToTheUndeadBehindAndFreesASoulFromAKill) {
  Body* cleric = hero(0, {0, 0, 0});
  Body* ghoul = undead({-150, 0, 20});
  // Less than the weakest blow against the undead, 250, so the first strike kills. Body::msg_hurt
  // only lowers health and records the blow.
  ghoul->health = 10.0f;
  new Body({100, 0, 0});  // a living creature in front is no choice
  skillDismissUndead.cast(1, cleric, {0, 0, 36}, 0);
  HolyBolt* bolt = objectsOf<HolyBolt>()[0];
  EXPECT_EQ(bolt->target(), ghoul);
  EXPECT_EQ(bolt->expiry - frameNm, 150) << "three seconds at rank 1";
  frames(1);
  // The bolt turns by at most 1310 a frame; at 32768 to the half turn it needs about 25 frames to
  // face the ghoul. Straight behind, either way round is as short, hence the absolute value.
  EXPECT_EQ(std::abs(bolt->yaw), 1310);
  frames(1);
  EXPECT_EQ(std::abs(bolt->yaw), 2620);
  // Stops on the frame of the blow; the limit of 100 stays inside the bolt's 150 frames of life.
  for (int i = 0; i < 100 && ghoul->hurts.empty(); ++i) frames(1);
  ASSERT_EQ(ghoul->hurts.size(), 1u);
  frames(1);
  EXPECT_EQ(objectsOf<LostSoul>().size(), 1u);
}

TEST_F(HolyDark, HolyBoltLetsGoOfATargetThatIsDestroyed) {
  Body* cleric = hero(0, {0, 0, 0});
  Body* ghoul = undead({300, 0, 20});
  skillDismissUndead.cast(1, cleric, {0, 0, 36}, 0);
  HolyBolt* bolt = objectsOf<HolyBolt>()[0];
  ASSERT_EQ(bolt->target(), ghoul);
  // A prediction copy has its light in the grid too, and no target.
  GameObject* copy = bolt->clone();
  ASSERT_NE(dynamic_cast<HolyBolt*>(copy), nullptr);
  auto* twin = static_cast<HolyBolt*>(copy);
  EXPECT_NE(twin->light.link, nullptr);
  EXPECT_EQ(twin->target(), nullptr);
  delete copy;
  delete ghoul;
  // No frame runs after the deletion, so the bolt must already report no target before it next
  // steers.
  EXPECT_EQ(bolt->target(), nullptr);
  const short yaw = bolt->yaw;
  frames(3);
  EXPECT_EQ(bolt->yaw, yaw) << "flying on toward the far point ahead";
}

// ---- repulse undead --------------------------------------------------------------------

TEST_F(HolyDark, RepulseSendsARingOfSoulsByRank) {
  struct Case {
    int rank, souls;
  } cases[] = {{1, 5}, {3, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    objectClear();
    Body* cleric = hero(0, {0, 0, 0});
    skillRepulseUndead.cast(c.rank, cleric, cleric->pos, 0);
    int souls = 0;
    // Only souls of the repulsion kind count, since a holy bolt's kill makes a LostSoul as well.
    for (LostSoul* s : objectsOf<LostSoul>()) souls += s->kind == LostSoul::kRepulsion;
    EXPECT_EQ(souls, c.souls);
    creaturePlayer[0] = nullptr;
  }
}

TEST_F(HolyDark, RepulseHurtsOnlyTheUndeadByDistance) {
  // Rank 1: 200 within 72 (|dx| + |dy| - a third of the smaller - the
  // creature's radius of 20), falling to at least 64 up to 144, none beyond.
  struct Case {
    // With dy 0 the distance is dx - 20: 50 gives 30, full damage; 150 gives 130, far enough out
    // for the least, 64; 200 gives 180, beyond 144. The last case is near enough but living.
    float dx;
    bool isUndead;
    float damage;
  } cases[] = {{50, true, 200}, {150, true, 64}, {200, true, 0}, {50, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    objectClear();
    Body* cleric = hero(0, {0, 0, 0});
    Body* b = c.isUndead ? undead({c.dx, 0, 0}) : new Body({c.dx, 0, 0});
    // The damage is dealt within the cast itself, so no frames are run.
    skillRepulseUndead.cast(1, cleric, cleric->pos, 0);
    if (c.damage == 0) {
      EXPECT_TRUE(b->hurts.empty());
    } else {
      ASSERT_EQ(b->hurts.size(), 1u);
      EXPECT_EQ(b->hurts[0], c.damage);
    }
    EXPECT_TRUE(cleric->hurts.empty());
    creaturePlayer[0] = nullptr;
  }
}

// ---- exhausted handles -----------------------------------------------------------------

TEST_F(HolyDark, EverySpellRunsAndEndsOnExhaustedHandles) {
  // Every trail, every extra particle system and every particle block taken.
  while (P_StartTrail(4, 750, 1000.0f, 0, 1, 1, 1, 1) != 0) {
  }
  while (P_CreateParticleSystem() != 0) {
  }
  Point3 at = {0, 0, 0}, still = {0, 0, 0};
  // Ten more than all blocks together can hold, to go past the last free one.
  for (int i = 0; i < kParticleBlocks * kParticlesPerBlock + 10; ++i) P_AddParticle(&fireRow(kFireSpark), &at, &still, 0.0f);
  // Below zero means no block is left; without that the rest would not test exhaustion.
  ASSERT_LT(freeBlocks, 0);

  Body* wizard = hero(0, {0, 0, 0});
  Body* ghoul = undead({90, 0, 0});
  Body* orc = new Body({60, 30, 0});
  frameNm = 1000;
  struct Case {
    Skill* skill;
    int rank;
  } cases[] = {{&skillConeOfFrost, 5}, {&skillConeOfFire, 5}, {&skillFireStorm, 5},
               {&skillFrostStorm, 5},  {&skillFireFlares, 10}, {&skillDarkness, 5},
               {&skillBlindingLight, 5}, {&skillDismissUndead, 5}, {&skillRepulseUndead, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skill->name);
    // The fixture's cast() attaches a returned spell to the wizard, and passing him to frames() is
    // what runs it.
    cast(*c.skill, c.rank, wizard);
    frames(40, {wizard});
    // The held cones end when their holder lets go.
    wizard->terminateSpell(typeid(SpellConeOfFrost));
    wizard->terminateSpell(typeid(SpellConeOfFire));
    // Long enough for everything cast at these ranks to end. The checks sit inside the loop so
    // that a leftover is blamed on the skill that made it.
    frames(700, {wizard});
    EXPECT_EQ(wizard->spells.first, nullptr);
    EXPECT_TRUE(objectsOf<FireStorm>().empty());
    EXPECT_TRUE(objectsOf<FireStormFlare>().empty());
    EXPECT_TRUE(objectsOf<FrostStormSpell>().empty());
    EXPECT_TRUE(objectsOf<FireFlare>().empty());
    EXPECT_TRUE(objectsOf<DarknessProjectile>().empty());
    EXPECT_TRUE(objectsOf<BlindingLightEffect>().empty());
    EXPECT_TRUE(objectsOf<HolyBolt>().empty());
    EXPECT_TRUE(objectsOf<LostSoul>().empty());
    EXPECT_TRUE(objectsOf<DummyDamager>().empty());
  }
  // Over all the skills together at least one body was hurt, so the spells did more than merely
  // survive without their effects.
  EXPECT_FALSE(orc->hurts.empty() && ghoul->hurts.empty());
}

}  // namespace
