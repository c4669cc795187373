// The elemental arrows and the arrow skills: who an arrow strikes, what each
// element leaves, the exploding arrow's blast, the multi-shot fan and its
// share of the weapon, and the descriptions by rank.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures2/staticfire.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/creatures1/creatures_fixture.h"
#include "tests/support/run_list.h"
#include "tools/writers/level/uni_writer.h"

namespace {

using creaturetests::Creatures;
using creaturetests::Dummy;

// A creature that records the damage that reaches it; as a player it takes
// every creature that is not a player for an enemy.
class ArrowTarget : public Dummy {
 public:
  // A player target gets both the player flag and a number. The comma joins the two assignments
  // into the one statement that the if governs, so a monster keeps whatever number Dummy gave it.
  explicit ArrowTarget(Point3 p, bool isPlayer = false, int n = -1) : Dummy(p) {
    if (isPlayer) flags |= kObjPlayer, playerNumber = n;
  }
  // Only notes the damage and does not call the base, so a target loses no health here, and
  // hurts.size() is the number of strikes that got through.
  void msg_hurt(float damage, GameObject*, int) override { hurts.push_back(damage); }
  // The arrow's choice of victims rests on this answer. A player's side asks for a creature that
  // is not a player; a monster's side asks only for the player flag. Null and the object itself
  // are enemies of neither.
  int isEnemy(GameObject* o) override {
    if (flags & kObjPlayer) return o && o != this && (o->flags & kObjCreature) && !(o->flags & kObjPlayer);
    return o && o != this && (o->flags & kObjPlayer);
  }
  std::vector<float> hurts;
};

template <class T>
std::vector<T*> live() {
  return runListObjectsOf<T>();
}

// Counts synchronised draws by stepping a copy of the generator from start until it meets the
// present state. An untouched state gives 0. The step must match the game's generator exactly, and
// the limit of 1000 ends the loop when the state cannot be reached, which then shows up as a wrong
// count.
int drawsSince(uint32_t start) {
  int n = 0;
  for (uint32_t s = start; s != syncRandState && n < 1000; ++n) s = s * 1664525u + 1013904223u;
  return n;
}

class Arrows : public Creatures {
 protected:
  void SetUp() override {
    Creatures::SetUp();
    lightInit();
    initTrails();
    P_Init();
    levelFlags = 0;
    // This range of 10 to 20 is what the multi-shot test later splits among its arrows, so
    // changing it changes the damage expected there.
    player[0].minDamage = 10;
    player[0].maxDamage = 20;
  }
  void TearDown() override {
    // The skills are globals that outlive the fixture, so their ramps are set up again for the
    // next test.
    gameInitSkillRamps();
    Creatures::TearDown();
  }
  // The ranger (player 0) at the origin, facing along +x.
  ArrowTarget* ranger() { return new ArrowTarget({0, 0, 40}, true, 0); }
  // Flies an arrow until it ends (at most its 501 moves).
  static void fly(ElementalArrow* a) {
    // The limit of 600 lies above the arrow's 501 moves, so a sound arrow leaves the loop by
    // ending, not by running out of turns. The frame counter moves on after the arrow's run, so on
    // return it stands one past the frame in which the arrow ended.
    for (int i = 0; i < 600 && !a->terminated; ++i) {
      a->msg_run();
      frameNm = frameAfter(1);
    }
  }
};

TEST_F(Arrows, APlayersArrowPassesPlayersAndFriendsAndStrikesAnEnemy) {
  // The two friendly marks live in different words, one in the object's flags and one in the
  // creature's, and either alone must let the arrow pass. The enemy row has neither, which shows
  // that the arrow does strike at this distance.
  struct Case {
    const char* what;
    uint32_t objectFlags;
    uint64_t creatureFlags;
    bool struck;
  } cases[] = {
      {"another player", kObjPlayer, 0, false},
      {"a creature marked friendly", kObjFriendly, 0, false},
      {"a creature with its friendly bit", 0, kCreatureFriendly, false},
      {"an enemy", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArrowTarget* shooter = ranger();
    ArrowTarget* t = new ArrowTarget({60, 0, 40}, (c.objectFlags & kObjPlayer) != 0, 1);
    t->flags |= c.objectFlags;
    t->creatureFlags |= c.creatureFlags;
    // Entered only after both flag words are set and before the arrow exists, so the first move
    // already meets the target as the row describes it.
    objectUpdateInGrid(t);
    auto* a = creatureNew<FireArrowProjectile>(Point3{0, 0, 40}, short{0}, shooter, 1, &skillFireArrow);
    ASSERT_NE(a, nullptr);
    // Thirty moves instead of fly(): an arrow that passed its target must still be in the air for
    // the check below, while fly() would carry it to the end of its life and leave terminated at 1
    // in all four rows.
    for (int i = 0; i < 30 && !a->terminated; ++i) a->msg_run();
    EXPECT_EQ(t->hurts.size(), c.struck ? 1u : 0u);
    EXPECT_EQ(a->terminated, c.struck ? 1 : 0) << "a passed target does not stop the arrow";
    // Clears the shooter and target, which would otherwise stand in the same places during the
    // next row.
    objectClear();
  }
}

TEST_F(Arrows, TwoObjectsInOneMoveAreBothStruckAndTheArrowEndsOnce) {
  // The two targets stand 4 units apart across the path at the same distance, so one move reaches
  // both. Ending the arrow at the first must not drop the second from the strikes, nor end the
  // arrow twice.
  ArrowTarget* shooter = ranger();
  ArrowTarget* a = new ArrowTarget({40, 0, 40});
  ArrowTarget* b = new ArrowTarget({40, 4, 40});
  objectUpdateInGrid(a);
  objectUpdateInGrid(b);
  auto* arrow = creatureNew<FireArrowProjectile>(Point3{0, 0, 40}, short{0}, shooter, 10, &skillFireArrow);
  fly(arrow);
  EXPECT_EQ(a->hurts.size(), 1u);
  EXPECT_EQ(b->hurts.size(), 1u);
  EXPECT_EQ(live<StaticFire>().size(), 2u) << "a fire for each";
  EXPECT_EQ(arrow->terminated, 1);
  // Ending an arrow only marks it; the delete list is what removes it. The arrow's fields are
  // therefore read before this call, and its pointer is not used after it.
  objectProcessDeleteList();
  EXPECT_TRUE(live<FireArrowProjectile>().empty()) << "deleted once";
}

TEST_F(Arrows, ARankTenFireArrowBurns600FramesOnACreatureAnd850OnTheGround) {
  for (bool ground : {false, true}) {
    SCOPED_TRACE(ground ? "the ground" : "a creature");
    ArrowTarget* shooter = ranger();
    // The ground case makes no target at all, so the fire found there can come only from the
    // landing.
    if (!ground) objectUpdateInGrid(new ArrowTarget({60, 0, 40}));
    auto* arrow = creatureNew<FireArrowProjectile>(Point3{0, 0, ground ? 20.0f : 40.0f}, short{0}, shooter, 10,
                                                   &skillFireArrow);
    // Only the fall is replaced, after the arrow is made. From a height of 20 it comes down long
    // before its last move.
    if (ground) arrow->velocity.z = -1500.0f;
    fly(arrow);
    std::vector<StaticFire*> fires = live<StaticFire>();
    ASSERT_EQ(fires.size(), 1u);
    // fly() runs the arrow and nothing else, so the fire has not burnt for a single frame and life
    // still holds its starting value.
    EXPECT_EQ(fires[0]->life, ground ? 850 : 600);
    objectClear();
  }
}

TEST_F(Arrows, AnExpiredPoisonArrowStillLeavesItsCloud) {
  ArrowTarget* shooter = ranger();
  // With no target made and a height of 80, the arrow ends by age alone.
  auto* arrow = creatureNew<PoisonArrowProjectile>(Point3{0, 0, 80}, short{0}, shooter, 3, &skillPoisonArrow);
  arrow->age = 500;  // its last move
  arrow->msg_run();
  EXPECT_EQ(arrow->terminated, 1);
  std::vector<poisonGasSpell*> clouds = live<poisonGasSpell>();
  ASSERT_EQ(clouds.size(), 1u);
  // Rank 3: P2 = 2 (24 units), P3 = 4 (200 frames).
  EXPECT_EQ(clouds[0]->maxRadius, 24);
  // The arrow was run directly, without moving the frame counter, so frameNm is still the frame in
  // which the cloud was made and the difference is its whole time: 4 times 50 frames. The radius
  // above is 2 times 12 units.
  EXPECT_EQ(clouds[0]->expireFrame - frameNm, 200);
}

TEST_F(Arrows, TheExplodingBlastIsABoxFromRankFiveAndTheGroundIsNeverHurt) {
  struct Case {
    int rank;
    bool groundHit;
    size_t firstHurts, secondHurts;
  } cases[] = {
      {4, false, 1, 0},  // R = 0: only what the arrow touches
      {5, false, 1, 1},  // R = 50: the one 45 units aside too
      {5, true, 0, 0},   // the ground: a visible blast that strikes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    ArrowTarget* shooter = ranger();
    // The arrow's point starts inside the first one's cylinder: a blast
    // of size 0 reaches only what holds that point.
    ArrowTarget* first = new ArrowTarget({10, 0, 40});
    ArrowTarget* second = new ArrowTarget({19, 45, 40});
    // The narrow body keeps the second target's near edge 43 units from the flight line. The arrow
    // itself cannot touch it, so a hurt there must come from the blast of 50.
    second->radius = 2.0f;
    objectUpdateInGrid(first);
    objectUpdateInGrid(second);
    auto* arrow = creatureNew<ExplodeArrowProjectile>(Point3{0, 0, c.groundHit ? 10.0f : 40.0f}, short{0}, shooter,
                                                      c.rank, &skillExplodeArrow);
    // Starting at 10 and falling fast, the arrow meets the ground first. Rank 5 has a blast that
    // reached both targets in the row before, so zero hurts here come from the ground hit and not
    // from a lack of size.
    if (c.groundHit) arrow->velocity.z = -3000.0f;
    fly(arrow);
    EXPECT_EQ(first->hurts.size(), c.firstHurts);
    EXPECT_EQ(second->hurts.size(), c.secondHurts);
    objectClear();
  }
  EXPECT_EQ(skillExplodeArrow.evaluateRampAtRank(2, 4), 0);
  EXPECT_EQ(skillExplodeArrow.evaluateRampAtRank(2, 5), 50);
}

TEST_F(Arrows, AMultiShotArrowWithNoCountToShareAmongStrikesNothing) {
  ArrowTarget* shooter = ranger();
  ArrowTarget* t = new ArrowTarget({40, 0, 40});
  objectUpdateInGrid(t);
  // Rank 0: every ramp is 0, the count too.
  auto* a = creatureNew<MultiFireProjectile>(Point3{0, 0, 40}, short{0}, shooter, 0, &skillMultiFire);
  // Aimed by hand straight at the target, so that an empty hurts list cannot be put down to a
  // missed flight. The count divides the weapon's damage, so at rank 0 the arrow must end before
  // sharing it.
  a->velocity = {1000, 0, 0};
  fly(a);
  EXPECT_TRUE(t->hurts.empty());
  EXPECT_EQ(a->terminated, 1);
}

TEST_F(Arrows, AMonstersFireArrowStrikesOnlyItsEnemiesWithItsCreatureRamp) {
  ArrowTarget* monster = new ArrowTarget({0, 0, 40});
  // The kin stands in front of the hero on the same line. The hero's one hurt therefore also
  // proves that the arrow flew through the kin without stopping.
  ArrowTarget* kin = new ArrowTarget({40, 0, 40});
  ArrowTarget* hero = new ArrowTarget({120, 0, 40}, true, 0);
  objectUpdateInGrid(kin);
  objectUpdateInGrid(hero);
  auto* a = creatureNew<FireArrowProjectile>(Point3{0, 0, 40}, short{0}, monster, 1, &skillFireArrow);
  fly(a);
  EXPECT_TRUE(kin->hurts.empty());
  EXPECT_EQ(hero->hurts.size(), 1u);
}

TEST_F(Arrows, FrostChillsAndPoisonSetsItsValueOnTheStruckCreature) {
  struct Case {
    const char* what;
    bool poison;
    int rank;
    float value;  // chill added (P3 / 2) or poison value set (P3)
  } cases[] = {
      {"frost, rank 1", false, 1, 1.0f},
      {"frost, rank 10", false, 10, 3.0f},
      {"poison, rank 1", true, 1, 3.0f},
      {"poison, rank 10", true, 10, 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArrowTarget* monster = new ArrowTarget({0, 0, 40});
    ArrowTarget* hero = new ArrowTarget({60, 0, 40}, true, 0);
    // A high starting value tells setting from adding: at rank 1 the result must be 3, where
    // adding would give 102.
    hero->poisonLevel = 99.0f;  // replaced, not added to
    objectUpdateInGrid(hero);
    // The two arms make different classes, and a conditional needs one common type. Casting the
    // first arm to the base is enough, since the second then converts by itself.
    ElementalArrow* a =
        c.poison ? static_cast<ElementalArrow*>(creatureNew<PoisonArrowProjectile>(Point3{0, 0, 40}, short{0}, monster,
                                                                                   c.rank, &skillPoisonArrow))
                 : creatureNew<ColdArrowProjectile>(Point3{0, 0, 40}, short{0}, monster, c.rank, &skillColdArrow);
    fly(a);
    ASSERT_EQ(hero->hurts.size(), 1u);
    EXPECT_FLOAT_EQ(c.poison ? hero->poisonLevel : hero->coldLevel, c.value);
    objectClear();
  }
}

// ---- multi-shot --------------------------------------------------------------------------------

class MultiShot : public Arrows {
 protected:
  // Returns what is live after the cast, not just what this cast made, so a caller must clear the
  // objects between two volleys. The arrows start from a fixed point, whatever the caster's
  // position.
  std::vector<MissileWeapon*> volley(int rank, Creature* caster, short yaw = 0) {
    skillMultiFire.cast(rank, caster, {0, 0, 40}, yaw);
    return live<MissileWeapon>();
  }
};

TEST_F(MultiShot, TheFanByRank) {
  struct Case {
    int rank;
    // Neighbouring arrows lie 1069 yaw units apart: -534 + 1069 = 535. With four arrows the fan is
    // not centred, having one arrow on the low side of the aim and two on the high side.
    std::vector<int> offsets;
  } cases[] = {
      {1, {-534, 535}},
      {10, {-1069, 0, 1069, 2138}},
      {0, {}},  // no arrows: nothing flies, nothing is shared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    ArrowTarget* shooter = ranger();
    const uint32_t before = syncRandState, cosmetic = eRandState;
    std::vector<MissileWeapon*> m = volley(c.rank, shooter, 1000);
    // The run lists promise no order by angle, so the arrows are sorted to match the offsets,
    // which rise. The yaws here stay far from the wrap of a short, so plain comparison works.
    std::sort(m.begin(), m.end(), [](MissileWeapon* a, MissileWeapon* b) { return a->yaw < b->yaw; });
    ASSERT_EQ(m.size(), c.offsets.size());
    for (size_t i = 0; i < m.size(); ++i) {
      // The stored yaw is a quarter turn, 16384, below the flight direction. Aiming at 1000 with
      // offset -534 gives 466, stored as -15918. The casts to short keep the sum within the
      // circle.
      EXPECT_EQ(static_cast<short>(m[i]->yaw + 16384), static_cast<short>(1000 + c.offsets[i])) << i;
      EXPECT_LE(m[i]->pos.z, 34.0f);
      EXPECT_GE(m[i]->pos.z, 28.0f);
    }
    // One draw per arrow for its height, and one for each object made (the
    // arrows and the light), which seeds its own generator from the state.
    const int n = static_cast<int>(c.offsets.size());
    // Two arrows make 2 * 2 + 1 = 5 draws and four make 9. Rank 0 expects 0, so the light must not
    // be made either.
    EXPECT_EQ(drawsSince(before), n ? 2 * n + 1 : 0) << "one synchronised draw per arrow";
    EXPECT_EQ(eRandState, cosmetic);
    objectClear();
  }
}

TEST_F(MultiShot, APlayersArrowsShareTheWeaponAndAMonstersRollItsOwnRamp) {
  ArrowTarget* shooter = ranger();
  std::vector<MissileWeapon*> m = volley(1, shooter);
  ASSERT_EQ(m.size(), 2u);
  // 120 % of 10-20 shared by 2: 6-12 each.
  for (MissileWeapon* w : m) {
    // The low end is 10 * 1.2 / 2 = 6 and the high end 20 * 1.2 / 2 = 12. The damage types differ
    // as well: a player's arrow carries two bits, a monster's below only the higher one.
    EXPECT_EQ(w->minDamage, 6);
    EXPECT_EQ(w->maxDamage, 12);
    EXPECT_EQ(static_cast<uint32_t>(w->damageTypes), 0x40000u | 0x40000000u);
  }
  objectClear();

  // A monster: C0 = 2 at rank 1, two draws of its own generator; the
  // cosmetic state is left alone.
  ArrowTarget* monster = new ArrowTarget({0, 0, 40});
  // Copied before the cast, because the cast moves the monster's own generator on; the copy is
  // then stepped by hand to the same place.
  uint32_t own = monster->randState;
  const uint32_t cosmetic = eRandState;
  m = volley(1, monster);
  ASSERT_EQ(m.size(), 2u);
  randNext(&own);
  // The first draw is thrown away and the second sets the maximum. For a draw below 65536 the sum
  // stays under 0.4 + 0.5 = 0.9 and is cut to 0, so the maximum is 2 as well. Both arrows share
  // one roll.
  const int expect = 2 + static_cast<int>(2.0f * 0.19999999f * (static_cast<float>(randNext(&own)) / 65536.0f) + 0.5f);
  for (MissileWeapon* w : m) {
    EXPECT_EQ(w->minDamage, 2);
    EXPECT_EQ(w->maxDamage, expect);
    EXPECT_EQ(static_cast<uint32_t>(w->damageTypes), 0x40000000u);
  }
  EXPECT_EQ(monster->randState, own) << "two draws of the caster's own generator";
  EXPECT_EQ(eRandState, cosmetic);
}

// ---- the rows ----------------------------------------------------------------------------------

TEST(ArrowSkills, RowsAndDescriptionsByRank) {
  const toolwriters::Bytes table = toolwriters::buildTextTable({
      {"firearrow_rankdesc", u"fire %d %d %d"},
      {"coldarrow_rankdesc", u"cold %d %d %d"},
      {"poisonarrow_rankdesc1", u"poison1 %d %d %d"},
      {"poisonarrow_rankdesc2", u"poison2 %d %d %d"},
      {"explodearrow_rankdesc", u"blast %d-%d %d %d"},
      {"multifire_rankdesc", u"multi %d %d"},
  });
  // The text system is handed the table's own bytes, so the table must stay alive until it is
  // removed below, before the local goes out of scope.
  textAddText(const_cast<uint8_t*>(table.data()));
  struct Case {
    // The rows straddle the changes of wording and size: poison has one text at rank 1 and another
    // at rank 2, and the blast radius is 0 until rank 5. The blast's upper damage is one and a
    // half times the lower, as in 112 to 168. The multi-shot numbers are the arrow count and the
    // weapon percentage used in the volley tests.
    Skill* skill;
    int rank;
    const char16_t* text;
  } cases[] = {
      {&skillFireArrow, 1, u"fire 31 32 8"},
      {&skillColdArrow, 1, u"cold 6 41 3"},
      {&skillPoisonArrow, 1, u"poison1 40 1 3"},
      {&skillPoisonArrow, 2, u"poison2 43 2 3"},
      {&skillExplodeArrow, 4, u"blast 112-168 0 38"},
      {&skillExplodeArrow, 5, u"blast 116-174 4 39"},
      {&skillMultiFire, 1, u"multi 2 120"},
      {&skillMultiFire, 10, u"multi 4 210"},
  };
  for (const Case& c : cases) {
    unsigned short buf[kRankTextUnits];
    c.skill->getRankDescription(buf, c.rank);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), c.text) << c.skill->name << " " << c.rank;
  }
  textRemoveText(const_cast<uint8_t*>(table.data()));
  // The skills are of different classes, so the list needs one pointer type before its element
  // type can be deduced.
  for (Skill* s : {static_cast<Skill*>(&skillFireArrow), static_cast<Skill*>(&skillColdArrow),
                   static_cast<Skill*>(&skillPoisonArrow), static_cast<Skill*>(&skillExplodeArrow),
                   static_cast<Skill*>(&skillMultiFire)}) {
    EXPECT_EQ(s->kind, kSkillKindArrow) << s->name;
    EXPECT_EQ(s->recast, 25);
  }
  EXPECT_FLOAT_EQ(skillFireArrow.getEnergyCost(1), 25.0f);
  EXPECT_FLOAT_EQ(skillExplodeArrow.getEnergyCost(2), 71.0f);
}

}  // namespace
