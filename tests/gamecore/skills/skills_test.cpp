// The skill system: ramps and the registry, the spell list, the passive
// skills, the critical-hit stances, disease, the heals and the blessing,
// holy strike and the shields.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/player.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/creatures1/creatures_fixture.h"

namespace {

using creaturetests::Creatures;
using creaturetests::Dummy;

// A creature that records what hurts it and, as a player would, takes
// every creature that is not a player for an enemy.
class SkillBody : public Dummy {
 public:
  // A player body gets the player flag and its slot number; a monster leaves both as Dummy set
  // them. The constructor does not enter the body in the player tables, which is the work of
  // playerBody().
  explicit SkillBody(Point3 p, bool isPlayer = false, int n = -1) : Dummy(p) {
    if (isPlayer) {
      flags |= kObjPlayer;
      playerNumber = n;
    }
  }
  // Keeps the damage as it arrives and does not call the base, so hits never lower health or kill
  // the body, and a test can count and measure them afterwards.
  void msg_hurt(float damage, GameObject* attacker, int kinds) override { hurts.push_back(damage); }
  // For a player body, null, itself, things that are not creatures and other players are no
  // enemies. A monster body keeps the answer of Dummy.
  int isEnemy(GameObject* o) override {
    if (flags & kObjPlayer) return o && o != this && (o->flags & kObjCreature) && !(o->flags & kObjPlayer);
    return Dummy::isEnemy(o);
  }
  // One entry for each hit, in order of arrival.
  std::vector<float> hurts;
};

// Spells of the list tests: one counts its runs, one ends itself on its
// first run, one ends the first Counted spell of its creature.
class Counted : public Spell {
 public:
  // The counter belongs to the test, not to the spell, so it has to outlive every Counted that
  // points to it.
  Counted(Creature* c, int* runs) : Spell(1, c, nullptr), runs(runs) {}
  void run(Point3, short) override { ++*runs; }
  int* runs;
};
// Behaves exactly like its base but has another typeid, which shows whether lookups match the
// exact class or derived ones as well.
class CountedToo : public Counted {
 public:
  using Counted::Counted;
};
class EndsItself : public Spell {
 public:
  explicit EndsItself(Creature* c) : Spell(1, c, nullptr) {}
  // The object is gone when run() returns, so the loop in runSpells() can't read its list link
  // afterwards.
  void run(Point3, short) override { delete this; }
};
class EndsAnother : public Spell {
 public:
  explicit EndsAnother(Creature* c) : Spell(1, c, nullptr) {}
  // Ends a different spell in the middle of the walk, possibly the very one whose turn comes next.
  // This is the harder case for a loop that remembers its successor.
  void run(Point3, short) override { caster->terminateSpell(typeid(Counted)); }
};

// Counts random draws by stepping the generator from a known start until it meets the current
// state. An untouched state gives 0; 1000 means it was not met within the limit. The formula has
// to equal the game's generator, and the unsigned arithmetic wraps at 32 bits as intended.
int skillDrawsSince(uint32_t start) {
  int n = 0;
  for (uint32_t s = start; s != syncRandState && n < 1000; ++n) s = s * 1664525u + 1013904223u;
  return n;
}

// The lookup goes by exact class, which is what makes the downcast valid. Without such a spell the
// result is null.
template <class T>
T* skillRunning(Creature* c) {
  return static_cast<T*>(c->checkIfSpellIsRunning(typeid(T)));
}

// Fixture for spells on live creatures. Tests enter players through playerBody(), give them spells
// and then step time with frames(). The player records, the alive list, the frame counter and the
// skill ramps are globals, so set-up and teardown put the shared parts back to a known state.
class Skills : public Creatures {
 protected:
  void SetUp() override {
    Creatures::SetUp();
    lightInit();
    initTrails();
    P_Init();
    for (int n = 0; n < 4; ++n) {
      playerStruct& p = player[n];
      // An id of -1 marks the slot as empty, so no rank set by an earlier test carries over.
      for (playerStruct::SkillRank& k : p.skills) k.id = -1, k.rank = 0;
      // Health 100 of 500 leaves 400 points of room, enough for the heals below to show in full
      // unless a test sets its own health.
      p.maxHealth = 500.0f;
      p.health = 100.0f;
    }
    // playerBody() appends at this count, so each test has to begin with an empty list.
    nmPlayersAlive = 0;
  }
  void TearDown() override {
    // Emptied before the base teardown, so the alive list no longer names bodies of the finished
    // test.
    nmPlayersAlive = 0;
    // Puts back the ramps of the whole registry, so a test may change them freely.
    gameInitSkillRamps();
    Creatures::TearDown();
  }
  // Creates a player body and enters it in both tables the skills consult. There is no check for a
  // repeated slot: a test that makes player n again has to lower nmPlayersAlive first, or the list
  // names that slot twice.
  SkillBody* playerBody(int n, Point3 p) {
    SkillBody* b = new SkillBody(p, true, n);
    creaturePlayer[n] = b;
    // The list keeps the order of creation, which matters where the first match wins.
    playersAlive[nmPlayersAlive++] = n;
    return b;
  }
  // Runs a creature's spells for a number of frames, the counter moving on.
  static void frames(std::initializer_list<Creature*> cs, int n) {
    // All the creatures run in the same frame, in the order given, and only then does the counter
    // move. After n rounds starting at frame f, the last frame that ran is f + n - 1.
    for (int i = 0; i < n; ++i) {
      for (Creature* c : cs) c->runSpells({c->pos.x, c->pos.y, c->pos.z + c->height * 0.5f});
      // Stepped through the helper, since a plain increment at the largest signed value would be
      // undefined.
      frameNm = frameAfter(1);
    }
  }
};

// ---- ramps and the registry -----------------------------------------------------------

TEST(SkillRamps, RoundHalfAwayInSinglePrecision) {
  // The value is base + step * (rank - start), rounded, and 0 below the start. For {5, 1, 0.333}
  // at rank 8 that is 1 + 3 * 0.333 = 1.999, so 2. Rank 0 gives 0 even where the ramp starts at 0.
  // The pair 4.499999 and 4.5 sits on either side of the rounding limit, and -2.5 goes to -3, away
  // from zero.
  struct Case {
    int start, base;
    float step;
    int rank, value;
  } cases[] = {
      {0, 1, 2.0f, 0, 0},           {0, 1, 2.0f, 1, 3},        {0, 1, 2.0f, 2, 5},
      {5, 1, 0.33299997f, 4, 0},    {5, 1, 0.33299997f, 5, 1}, {5, 1, 0.33299997f, 8, 2},
      {1, 4, 0.499999f, 2, 4},      {1, 4, 0.5f, 2, 5},        {1, -2, -0.5f, 2, -3},
      {1, 70, 9.999862f, 1, 70},    {1, 70, 9.999862f, 2, 80}, {1, 70, 9.999862f, 20, 260},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rampAtRank(c.start, c.base, c.step, c.rank), c.value)
        << "{" << c.start << ", " << c.base << ", " << c.step << "} at " << c.rank;
  // A fifth is added and the result rounded: 24 * 1.2 = 28.8 becomes 29.
  EXPECT_EQ(upperBound(24), 29);
  EXPECT_EQ(upperBound(0), 0);
}

TEST(SkillRamps, DamageRangeNeverBelowOneAndDrawsTwice) {
  Skill s("test", 0, 0);
  // A step of 0 keeps the value at 10 for each rank from 1 on, so the limits below are simple
  // quarters around 10.
  s.setRamp(0, 1, 10, 0.0f);
  // Started at -1, a value no result may have, so a call that failed to write its outputs would
  // show.
  int lo = -1, hi = -1;
  s.getRampDamage(1, 1, 0.25f, 0, &lo, &hi);  // ramp 1 never set: v = 0
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 1);
  s.getRampDamage(0, 1, 0.25f, 0, &lo, &hi);
  EXPECT_EQ(lo, 8) << "7.5 rounds up";
  EXPECT_EQ(hi, 13) << "12.5 rounds up";
  syncRandState = 4242;
  // With the fourth argument at 1 the ends are rolled: one draw places the low end between 8 and
  // 10, the other the high end between 10 and 13.
  s.getRampDamage(0, 1, 0.25f, 1, &lo, &hi);
  EXPECT_EQ(skillDrawsSince(4242), 2);
  EXPECT_GE(lo, 8);
  EXPECT_LE(lo, 10);
  EXPECT_GE(hi, 10);
  EXPECT_LE(hi, 13);
}

// The two ramps hold different constants, 7 for players and 3 for creatures, so the result alone
// tells which one was read.
TEST_F(Skills, RampChoiceFollowsThePlayerFlag) {
  Skill s("test", 0, 0);
  s.setRamp(0, 1, 7, 0.0f);
  s.setCreatureRamp(0, 1, 3, 0.0f);
  Dummy* monster = new Dummy({0, 0, 0});
  SkillBody* hero = playerBody(0, {50, 0, 0});
  ListHead link;
  listOnewayLink(&link, &hero->listReference, hero);
  // The cast picks the object overload; a bare nullptr would fit the list overload as well.
  EXPECT_EQ(s.evaluateRampAtRank(0, 1, static_cast<GameObject*>(nullptr)), 3);
  EXPECT_EQ(s.evaluateRampAtRank(0, 1, monster), 3);
  EXPECT_EQ(s.evaluateRampAtRank(0, 1, hero), 7);
  EXPECT_EQ(s.evaluateRampAtRank(0, 1, &link), 7);
  // Cleared before the delete so that the table keeps no pointer to a dead body.
  creaturePlayer[0] = nullptr;
  delete hero;
  // The link empties itself when its object dies, so the call sees no object and falls back as it
  // does for null.
  EXPECT_EQ(s.evaluateRampAtRank(0, 1, &link), 3) << "a gone object gives the creature ramp";
  listDestroy(&link);
}

// Pins down the public numbers of each skill. The id is the index into skills[], so inserting an
// entry in the middle would shift the later ones and fail here.
TEST(SkillRegistry, SixtyOneRowsInIdOrder) {
  struct Row {
    int id;
    const char* name;
    int kind, flags, recast;
  } rows[] = {
      {1, "wizardbeam", 1, 0, 25},      {2, "dodge", 3, 0, 25},          {3, "resistpoison", 3, 0, 25},
      {4, "diseasebolt", 0, 0, 25},     {5, "diseaseshield", 0, 0, 25},  {6, "diseasetrail", 0, 0, 25},
      {7, "firestorm", 0, 0, 25},       {8, "fireflares", 0, 0, 25},     {9, "riposte", 3, 0, 25},
      {10, "blessed", 0, 0, 25},        {11, "summonskeleton", 0, 0, 25}, {12, "lightningweapons", 0, 0, 25},
      {13, "fireweapons", 0, 0, 25},    {14, "coldweapons", 0, 0, 25},   {15, "undeadshield", 0, 0, 25},
      {16, "holystrike", 0, 0, 25},     {17, "hammerofwrath", 0, 0, 25}, {18, "coneoffire", 1, 0, 25},
      {19, "regeneration", 3, 0, 25},   {20, "blindinglight", 0, 0, 150}, {21, "repulseundead", 0, 0, 25},
      {22, "dismissundead", 0, 0, 25},  {23, "shockoffrost", 0, 0, 25},  {24, "poisonrain", 0, 0, 25},
      {25, "diseaseweapons", 0, 0, 25}, {26, "poisonweapons", 0, 0, 25}, {27, "hatebeam", 1, 0, 25},
      {28, "hatebeam", 1, 0, 25},       {29, "diseaseeffect", 1, 0, 25}, {30, "hateeffect", 1, 0, 25},
      {31, "clericroot", 0, 0, 25},     {32, "entangle", 0, 0, 25},      {33, "rangercriticalhit", 0, 0, 25},
      {34, "shieldbash", 0, 0, 25},     {35, "charge", 0, 0, 25},        {36, "darkness", 0, 0, 25},
      {37, "shock", 0, 0, 25},          {38, "groundpound", 0, 0, 25},   {39, "convertenemy", 0, 0, 500},
      {40, "convertundead", 0, 0, 500}, {41, "cyclone", 0, 1, 25},       {42, "harmtouch", 7, 0, 250},
      {43, "firearrow", 8, 0, 25},      {44, "coldarrow", 8, 0, 25},     {45, "poisonarrow", 8, 0, 25},
      {46, "multifire", 8, 0, 25},      {47, "explodearrow", 8, 0, 25},  {48, "archery", 3, 0, 25},
      {49, "bash", 0, 0, 25},           {50, "minorhealing", 0, 0, 25},  {51, "ancestralcall", 0, 1, 25},
      {52, "root", 0, 0, 25},           {53, "criticalhit", 0, 0, 25},   {54, "holyshield", 0, 0, 25},
      {55, "healing", 0, 0, 25},        {56, "coneoffrost", 1, 0, 25},   {57, "shockoffire", 0, 0, 25},
      {58, "froststorm", 0, 0, 25},     {59, "lifetap", 3, 0, 25},       {60, "Blunt", 3, 0, 25},
      {61, "Slashing", 3, 0, 25},
  };
  // Slots 0 and 62 are empty on either side of the 61 entries, so ids count from 1.
  EXPECT_EQ(skills[0], nullptr);
  EXPECT_EQ(skills[62], nullptr);
  for (const Row& r : rows) {
    Skill* s = skills[r.id];
    ASSERT_NE(s, nullptr) << r.id;
    EXPECT_STREQ(s->name, r.name) << r.id;
    EXPECT_EQ(s->kind, r.kind) << r.id;
    EXPECT_EQ(s->flags, static_cast<uint32_t>(r.flags)) << r.id;
    EXPECT_EQ(s->recast, r.recast) << r.id;
    EXPECT_EQ(skillById(r.id), s);
  }
  // The lookup has to refuse ids outside the table too, before it uses them as an index.
  for (int id : {-1, 0, 62, 63, 1000}) EXPECT_EQ(skillById(id), nullptr) << id;
  EXPECT_EQ(skills[kSkillHolyStrike], &skillHolyStrike);
  EXPECT_EQ(skills[kSkillSlashing], &skillSlashing);
}

TEST(SkillRegistry, BootSetsEveryEntrysRamps) {
  // Everything is zeroed first. A nonzero value afterwards can then come only from the call under
  // test, not from an earlier set-up.
  for (int i = 1; i <= 61; ++i)
    for (int r = 0; r < 5; ++r) {
      skills[i]->setRamp(r, 0, 0, 0.0f);
      skills[i]->setCreatureRamp(r, 0, 0, 0.0f);
    }
  gameInitSkillRamps();
  EXPECT_EQ(skills[kSkillSummonSkeleton]->evaluateRampAtRank(0, 1), 13) << "its own {1, 13, 1.0}";
  EXPECT_EQ(skills[kSkillWizardBeam]->evaluateRampAtRank(0, 1), 38);
  // This entry uses the default ramp {0, 1, 2.0}, so rank 2 gives 1 + 2 * 2 = 5.
  EXPECT_EQ(skills[kSkillSlashing]->evaluateRampAtRank(4, 2), 5) << "the last entry too";
  EXPECT_EQ(skills[kSkillHolyStrike]->evaluateRampAtRank(0, 1), 18);
  // The creature ramp is {1, 4, 2.0}, so rank 2 gives 4 + 2 = 6.
  EXPECT_EQ(skills[kSkillDiseaseWeapons]->evaluateCreatureRampAtRank(0, 2), 6);
  EXPECT_EQ(skills[kSkillDiseaseWeapons]->evaluateRampAtRank(0, 1), 0) << "an override sets only its ramps";
}

TEST(SkillRegistry, EveryEntrysRampsAsItsAbilityDescribesThem) {
  // Everything cleared first: a ramp an entry does not set stays {0, 0, 0}.
  for (int i = 1; i <= 61; ++i)
    for (int r = 0; r < 5; ++r) {
      skills[i]->setRamp(r, 0, 0, 0.0f);
      skills[i]->setCreatureRamp(r, 0, 0, 0.0f);
    }
  gameInitSkillRamps();
  // The expected ramps of one skill: five for players and five for creatures, each as start, base
  // and step.
  struct RampRow {
    int id;
    SkillRamp player[5], creature[5];
  };
  // Z: not set; D: the default of an entry that sets none of its own.
  const SkillRamp Z = {0, 0, 0.0f}, D = {0, 1, 2.0f};
  // Read a row as value = base + step * (rank - start). Skill 10, for example, has {1, 90, 10.0}
  // first, so rank 3 gives 90 + 2 * 10 = 110. The creature half is zero throughout for skills
  // without creature values.
  const RampRow rows[] = {
      {1, {{1, 38, 2.0f}, {1, 6, 0.33299997f}, {5, 1, 0.33299997f}, {5, 4, 0.19999999f}, Z}, {Z, Z, Z, Z, Z}},
      {2, {{1, 5, 2.9999838f}, Z, Z, Z, Z}, {{1, 5, 1.0f}, Z, Z, Z, Z}},
      {3, {D, D, D, D, D}, {Z, Z, Z, Z, Z}},
      {4, {{1, 23, 4.0f}, {5, 1, 0.33299997f}, Z, Z, Z}, {{1, 2, 2.0000038f}, {1, 1, 0.099999994f}, Z, Z, Z}},
      {5, {{1, 20, 2.0f}, {1, 2, 0.250008f}, {1, 5, 0.24999899f}, Z, Z},
       {{1, 1, 2.0f}, {1, 5, 0.049999997f}, {1, 1, 0.099999994f}, Z, Z}},
      {6, {{1, 10, 2.0f}, {1, 3, 0.33299997f}, Z, Z, Z}, {Z, Z, Z, Z, Z}},
      {7, {{1, 78, 5.0f}, {1, 2, 0.33299997f}, {1, 2, 0.33299997f}, Z, Z},
       {{1, 2, 2.0f}, {1, 2, 0.099999994f}, {1, 2, 0.099999994f}, Z, Z}},
      {8, {{1, 86, 3.99999f}, {7, 32, 0.999999f}, {1, 8, 0.999994f}, {1, 1, 0.33299997f}, Z}, {Z, Z, Z, Z, Z}},
      {9, {{0, 20, 4.0f}, {1, 10, 0.0f}, Z, Z, Z}, {{1, 2, 2.0000088f}, {1, 15, 0.0f}, Z, Z, Z}},
      {10, {{1, 90, 10.0f}, {1, 30, 0.0f}, {1, 1, 0.33339998f}, Z, {1, 1, 1.0f}}, {Z, Z, Z, Z, Z}},
      {11, {{1, 13, 1.0f}, {1, 5, 5.0f}, Z, Z, Z}, {Z, Z, Z, Z, Z}},
      {12, {{1, 6, 2.0f}, {1, 15, 2.0f}, {6, 8, 1.0f}, {6, 21, 0.99999696f}, Z}, {{1, 2, 1.9999969f}, Z, Z, Z, Z}},
      {13, {{1, 21, 2.0f}, {1, 15, 2.0f}, {6, 2, 0.33299997f}, {6, 15, 1.0f}, Z}, {{1, 4, 2.0000188f}, Z, Z, Z, Z}},
      {14, {{1, 14, 2.0f}, {1, 15, 2.0f}, {6, 12, 1.0f}, {6, 25, 0.999989f}, Z}, {{1, 2, 2.0000148f}, Z, Z, Z, Z}},
      {15, {{1, 5, 5.0f}, {1, 10, 1.249995f}, {1, 3, 3.0f}, Z, Z}, {Z, Z, Z, Z, Z}},
      {16, {{1, 18, 4.0000057f}, {1, 35, 9.999926f}, {5, 1, 0.25f}, Z, Z}, {Z, Z, Z, Z, Z}},
      {17, {{1, 40, 2.0f}, {1, 15, 2.0f}, {1, 5, 2.5f}, Z, Z}, {Z, Z, Z, Z, Z}},
      {18, {{1, 275, 5.0f}, {1, 30, 0.19999999f}, Z, Z, Z}, {{1, 2, 2.0f}, {1, 30, 0.049999997f}, Z, Z, Z}},
      {19, {{1, 10, 5.0000176f}, Z, Z, Z, Z}, {Z, Z, Z, Z, Z}},
      {20, {{1, 50, 2.0f}, {1, 35, 3.0f}, {1, 3, 0.333333f}, {1, 2, 0.25f}, Z}, {Z, Z, Z, Z, Z}},
      {21, {{1, 200, 10.0f}, {1, 6, 0.5f}, Z, Z, Z}, {Z, Z, Z, Z, Z}},
      {22, {{1, 250, 7.0f}, {1, 50, 7.0f}, {1, 3, 0.25f}, Z, Z}, {Z, Z, Z, Z, Z}},
      {23, {{1, 30, 5.9999785f}, {5, 3, 0.25f}, {5, 27, 4.0f}, Z, Z},
       {{1, 3, 3.000011f}, {10, 1, 0.099999994f}, {10, 14, 2.0f}, Z, Z}},
      {24, {{1, 0, 0.0f}, {1, 0, 0.0f}, {1, 0, 0.0f}, Z, Z},
       {{1, 2, 2.0f}, {1, 2, 0.099999994f}, {1, 3, 0.049999997f}, Z, Z}},
      {25, {Z, Z, Z, Z, Z}, {{1, 4, 2.0f}, Z, Z, Z, Z}},
      {26, {Z, Z, Z, Z, Z}, {{1, 2, 2.0f}, Z, Z, Z, Z}},
      {27, {Z, Z, Z, Z, Z}, {{1, 2, 2.0f}, Z, Z, Z, Z}},
      {28, {Z, Z, Z, Z, Z}, {{1, 2, 2.0f}, Z, Z, Z, Z}},
      {29, {{1, 3, 1.0f}, Z, Z, Z, Z}, {{1, 1, 1.0f}, Z, Z, Z, Z}},
      {30, {Z, Z, Z, Z, Z}, {{1, 2, 2.0f}, Z, Z, Z, Z}},
      {31, {{1, 1, 0.33299997f}, {1, 5, 0.33299997f}, {1, 50, 2.0000029f}, Z, {1, 55, 0.0f}}, {Z, Z, Z, Z, Z}},
      {32, {{1, 1, 0.33299997f}, {1, 5, 0.33299997f}, {1, 50, 1.9999709f}, Z, {1, 30, 3.00099f}}, {Z, Z, Z, Z, Z}},
      {33, {{1, 10, 2.999991f}, {5, 2, 0.5f}, {1, 15, 1.0f}, Z, {1, 36, 0.0f}}, {Z, Z, Z, Z, Z}},
      {34, {{1, 30, 4.9999847f}, {1, 20, 2.0000048f}, {1, 4, 0.499999f}, {1, 1, 0.25000098f}, {1, 27, 4.0019736f}},
       {Z, Z, Z, Z, Z}},
      {35, {{1, 120, 9.999759f}, {10, 55, 2.99998f}, {10, 3, 1.3309809f}, {8, 1, 0.332995f}, {1, 35, 2.99995f}},
       {Z, Z, Z, Z, Z}},
      {36, {{1, 50, 1.99998f}, {1, 20, 3.000002f}, {1, 1, 0.33300298f}, {1, 1, 0.50000095f}, {1, 33, 3.9998338f}},
       {Z, Z, Z, Z, Z}},
      {37, {{1, 57, 6.9998956f}, {5, 1, 0.33299598f}, Z, Z, {1, 32, 5.999881f}},
       {{1, 2, 2.000002f}, {10, 1, 0.099999994f}, Z, Z, Z}},
      {38, {{1, 70, 9.999862f}, {1, 6, 0.999981f}, {10, 10, 2.9999819f}, {10, 2, 0.25f}, {1, 28, 2.999965f}},
       {Z, Z, Z, Z, Z}},
      {39, {{1, 1, 0.19999999f}, {1, 15, 1.0f}, {1, 40, 1.9999869f}, Z, {1, 97, 6.999815f}}, {Z, Z, Z, Z, Z}},
      {40, {{1, 1, 0.20000099f}, {1, 15, 1.000996f}, {1, 40, 2.0f}, Z, {1, 104, 4.9998407f}}, {Z, Z, Z, Z, Z}},
      {41, {{1, 30, 2.9999928f}, {1, 1, 0.19999999f}, {1, 40, 1.999967f}, Z, {1, 24, 2.9999008f}}, {Z, Z, Z, Z, Z}},
      {42, {{1, 420, 11.999881f}, {1, 5, 0.33299997f}, Z, Z, {1, 210, 7.9998007f}},
       {{1, 5, 5.0000057f}, {1, 4, 0.0f}, Z, Z, Z}},
      {43, {{1, 31, 5.000855f}, {1, 395, 22.43477f}, {1, 8, 0.41499898f}, Z, {1, 25, 2.999981f}},
       {{1, 2, 2.0f}, Z, Z, Z, Z}},
      {44, {{1, 40, 5.0008416f}, {1, 498, 5.6045146f}, {1, 6, 4.9999785f}, {1, 3, 0.332003f}, {1, 14, 2.99997f}},
       {{1, 2, 2.0f}, Z, Z, Z, Z}},
      {45, {{1, 40, 2.9999628f}, {1, 366, 30.738686f}, {1, 1, 0.59989995f}, {1, 3, 0.25100198f}, {1, 37, 2.9999769f}},
       {{1, 2, 1.9999869f}, Z, Z, Z, Z}},
      {46, {{1, 120, 10.000848f}, {1, 478, 7.294914f}, {1, 2, 0.20100199f}, Z, {1, 5, 1.999977f}},
       {{1, 2, 2.0f}, {1, 450, 4.0f}, {1, 2, 0.099999994f}, Z, Z}},
      {47, {{1, 125, 4.999991f}, {1, 417, 12.846883f}, {5, 50, 2.9998188f}, Z, {1, 68, 2.9999669f}},
       {{1, 2, 2.0f}, {1, 400, 5.0f}, {1, 45, 1.0f}, Z, Z}},
      {48, {{1, 15, 4.99995f}, Z, Z, Z, {1, 1, 1.0f}}, {Z, Z, Z, Z, Z}},
      {49, {{1, 50, 9.9999275f}, {1, 20, 1.999972f}, {1, 4, 0.50000197f}, {1, 1, 0.25f}, {1, 16, 2.9999838f}},
       {Z, Z, Z, Z, Z}},
      {50, {{1, 15, 2.999935f}, Z, Z, Z, {1, 173, 7.999808f}}, {Z, Z, Z, Z, Z}},
      {51, {{1, 125, 4.999983f}, {1, 110, 2.0019639f}, {1, 20, 1.0019939f}, {1, 4, 0.507001f}, {1, 85, 4.0009336f}},
       {Z, Z, Z, Z, Z}},
      {52, {{1, 1, 0.332983f}, {1, 5, 0.33299997f}, {1, 50, 2.0009909f}, Z, {1, 88, 4.000011f}}, {Z, Z, Z, Z, Z}},
      {53, {{1, 10, 2.999985f}, {1, 6, 1.0009929f}, {1, 20, 0.999986f}, Z, {1, 36, 3.9999938f}}, {Z, Z, Z, Z, Z}},
      {54, {{1, 5, 2.9999788f}, {1, 10, 0.250002f}, Z, Z, {1, 24, 2.99999f}}, {Z, Z, Z, Z, Z}},
      {55, {{1, 15, 5.0000567f}, {5, 5, 0.499957f}, {5, 15, 4.9999766f}, Z, {1, 88, 9.999557f}}, {Z, Z, Z, Z, Z}},
      {56, {{1, 225, 5.0009446f}, {1, 1, 3.999971f}, {1, 20, 1.0009539f}, Z, {1, 36, 3.0009768f}}, {Z, Z, Z, Z, Z}},
      {57, {{1, 162, 7.999818f}, {5, 45, 2.0019598f}, {5, 2, 1.2999779f}, {1, 243, 5.8849726f}, {1, 81, 5.002824f}},
       {{1, 3, 2.999987f}, {5, 5, 1.0f}, {10, 2, 0.099999994f}, {1, 243, 1.0f}, Z}},
      {58, {{1, 20, 3.9999828f}, {1, 2, 0.336983f}, {1, 2, 0.333001f}, {1, 31, 2.0469859f}, {1, 40, 4.999758f}},
       {{1, 2, 2.0f}, {1, 2, 0.099999994f}, {1, 3, 0.049999997f}, {1, 31, 1.0f}, Z}},
      {59, {{1, 10, 0.748994f}, {1, 15, 4.999902f}, Z, Z, Z}, {Z, Z, Z, Z, Z}},
      {60, {D, D, D, D, D}, {Z, Z, Z, Z, Z}},
      {61, {D, D, D, D, D}, {Z, Z, Z, Z, Z}},
  };
  // Guards only the number of rows. A row with a repeated id would pass here and leave another
  // skill untested.
  ASSERT_EQ(std::size(rows), 61u);
  for (const RampRow& r : rows) {
    const Skill* s = skills[r.id];
    ASSERT_NE(s, nullptr) << r.id;
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(std::string(s->name) + " ramp " + std::to_string(i));
      EXPECT_EQ(s->rampStart[i], r.player[i].start);
      EXPECT_EQ(s->rampBase[i], r.player[i].base);
      // Compared exactly, not nearly: a step of 2.9999838 must not be tidied to 3, since steps
      // just under a half or a whole number can change how a rank rounds.
      EXPECT_EQ(s->rampStep[i], r.player[i].step);
      EXPECT_EQ(s->creatureRampStart[i], r.creature[i].start);
      EXPECT_EQ(s->creatureRampBase[i], r.creature[i].base);
      EXPECT_EQ(s->creatureRampStep[i], r.creature[i].step);
    }
  }
}

// Covers the different sources of a cost: the default of 1, a fixed 0 for dodge, ramp 4 for
// archery and the stances, and a rule of its own for holy strike, whose ramp 4 is unset.
TEST(SkillRegistry, EnergyCosts) {
  Skill plain("test", 0, 0);
  EXPECT_FLOAT_EQ(plain.getEnergyCost(3), 1.0f);
  EXPECT_FLOAT_EQ(skillArchery.getEnergyCost(4), static_cast<float>(skillArchery.evaluateRampAtRank(4, 4)));
  EXPECT_FLOAT_EQ(skillDodge.getEnergyCost(4), 0.0f);
  EXPECT_FLOAT_EQ(skillHolyStrike.getEnergyCost(1), 7.0f);
  // The cost grows by 3 a rank here: 7 + 3 * 3 = 16.
  EXPECT_FLOAT_EQ(skillHolyStrike.getEnergyCost(4), 16.0f);
  EXPECT_FLOAT_EQ(skillUndeadShield.getEnergyCost(1), 41.0f);
  EXPECT_FLOAT_EQ(skillCriticalHit.getEnergyCost(1), 36.0f);
  // This ramp has a step of 0, so rank 9 costs the same 36 as rank 1.
  EXPECT_FLOAT_EQ(skillRangerCriticalHit.getEnergyCost(9), 36.0f);
  EXPECT_FLOAT_EQ(skillHealing.getEnergyCost(1), 88.0f);
}

// Only a count of exactly 1 takes the singular; 0 takes the plural like 2. The words are compared
// with the text lookup itself, so the test does not depend on the language loaded.
TEST(SkillRegistry, TheEnemyWordAndARefusedIdFromOutside) {
  const std::u16string one(reinterpret_cast<const char16_t*>(getEnemyWord(1)));
  const std::u16string many(reinterpret_cast<const char16_t*>(getEnemyWord(2)));
  EXPECT_EQ(one, std::u16string(reinterpret_cast<const char16_t*>(textGetString("enemy"))));
  EXPECT_EQ(many, std::u16string(reinterpret_cast<const char16_t*>(textGetString("enemies"))));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(getEnemyWord(0))), many);
  // 62 is the first id past the last entry, and the answer is null rather than some other skill.
  EXPECT_EQ(skillFromOutside(62, "a test"), nullptr);
  EXPECT_EQ(skillFromOutside(16, "a test"), &skillHolyStrike);
}

// ---- the spell list -------------------------------------------------------------------

TEST_F(Skills, ASpellDrawsOnceAndTheListSurvivesEndings) {
  Dummy* c = new Dummy({0, 0, 0});
  syncRandState = 99;
  int runs = 0, runsToo = 0;
  auto* first = new Counted(c, &runs);
  EXPECT_EQ(skillDrawsSince(99), 1);
  // The spell keeps the upper 16 bits of the shared state as its own seed, so its later random
  // choices need not draw from the shared generator.
  EXPECT_EQ(first->randState, syncRandState >> 16);
  c->addSpell(first);
  // Placed between the two counting spells, so when it deletes itself there is still one left to
  // run after it.
  c->addSpell(new EndsItself(c));
  c->addSpell(new CountedToo(c, &runsToo));
  c->runSpells(c->pos);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(runsToo, 1);
  EXPECT_EQ(c->checkIfSpellIsRunning(typeid(EndsItself)), nullptr);
  // The last added runs first: it ends the Counted spell before its turn.
  c->addSpell(new EndsAnother(c));
  c->runSpells(c->pos);
  // Still 1, because the spell was ended before its turn in this round, while its neighbour went
  // on to 2.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(runsToo, 2);
  EXPECT_EQ(skillRunning<Counted>(c), nullptr);
  EXPECT_NE(skillRunning<CountedToo>(c), nullptr) << "the exact class only";
  // A null spell has to be accepted, because cast() may return null and its result is passed
  // straight in.
  c->addSpell(nullptr);
  delete c;
}

TEST_F(Skills, ADyingCreaturesSpellLeavesEveryHolder) {
  Dummy* c = new Dummy({0, 0, 0});
  int runs = 0;
  auto* s = new Counted(c, &runs);
  c->addSpell(s);
  // Stands for any outside holder of the spell, such as an object that only watches it.
  ListHead held;
  listOnewayLink(&held, &s->link, s);
  ASSERT_NE(held.first, nullptr);
  // Deleting the creature deletes its spells, and that in turn must clear the links others hold to
  // them, or they would dangle.
  delete c;
  EXPECT_EQ(held.first, nullptr);
}

// ---- passive skills -------------------------------------------------------------------

TEST(PassiveSkills, TheirNumbers) {
  EXPECT_FLOAT_EQ(skillDodge.getDeflectionChance(0), 0.0f);
  // The ramp counts in percent: 5 at rank 1 and 5 + 3 = 8 at rank 2, divided by 100.
  EXPECT_FLOAT_EQ(skillDodge.getDeflectionChance(1), 0.05f);
  EXPECT_FLOAT_EQ(skillDodge.getDeflectionChance(2), 0.08f);
  EXPECT_FLOAT_EQ(skillArchery.getDamageScale(0), 0.0f);
  // The scale is the added part only, 0.15 at rank 1: 20 gains 3 and 40 gains 6.
  const float k = skillArchery.getDamageScale(1);
  EXPECT_EQ(20 + roundHalfAway(20 * k), 23);
  EXPECT_EQ(40 + roundHalfAway(40 * k), 46);
  EXPECT_EQ(skillRegeneration.getRegenAmount(2), 15);
  // The step is just under 0.75, so the rounding is uneven: rank 2 is 10.749 and gives 11, rank 3
  // is 11.498 and still gives 11, rank 5 is 12.996 and gives 13.
  const int taps[][2] = {{1, 10}, {2, 11}, {3, 11}, {5, 13}};
  for (auto [rank, value] : taps)
    EXPECT_FLOAT_EQ(SkillLifeTap::getChance(rank), static_cast<float>(value) * 0.01f) << rank;
  EXPECT_EQ(SkillLifeTap::getAmount(1), 15);
  // This ramp starts at 0, so rank 1 already includes one step: 20 + 4 = 24.
  EXPECT_EQ(skillRiposte.evaluateRampAtRank(0, 1), 24);
  EXPECT_EQ(upperBound(skillRiposte.evaluateRampAtRank(0, 1)), 29);
  for (int rank : {1, 2, 7}) EXPECT_EQ(skillRiposte.evaluateRampAtRank(1, rank), 10);
  EXPECT_EQ(skillRiposte.evaluateCreatureRampAtRank(1, 3), 15);
  EXPECT_EQ(skillRiposte.evaluateCreatureRampAtRank(0, 3), 6);
}

// Both bodies can riposte, so a counter that could itself be countered would show up here as extra
// draws.
TEST_F(Skills, RiposteRollsOnceAndCountersNeverCounter) {
  SkillBody* defender = new SkillBody({0, 0, 0});
  SkillBody* attacker = new SkillBody({40, 0, 0});
  defender->riposte = attacker->riposte = 1;
  // A failing roll takes one draw and shows nothing.
  uint32_t fail = 1;
  // Searches for a seed whose next draw fails, by repeating the generator step and the percent
  // roll. The limit of 15 is the creature ramp's chance at rank 3, since neither body is a player.
  for (;; ++fail) {
    uint32_t s = fail * 1664525u + 1013904223u;
    if (static_cast<int>((s >> 16) / 65536.0f * 100.0f) >= 15) break;
  }
  syncRandState = fail;
  skillRiposte.handleCounter(defender, attacker, 3);
  // The number of draws is part of the contract: the generator is shared, so one draw more or less
  // would change every later roll.
  EXPECT_EQ(skillDrawsSince(fail), 1);
  EXPECT_EQ(defender->glowColour[0], 0);
  // A succeeding one glows; without shadow points there is no blow.
  uint32_t win = 1;
  // The same search for a draw below 15, so the success does not depend on luck.
  for (;; ++win) {
    uint32_t s = win * 1664525u + 1013904223u;
    if (static_cast<int>((s >> 16) / 65536.0f * 100.0f) < 15) break;
  }
  syncRandState = win;
  skillRiposte.handleCounter(defender, attacker, 3);
  // Success takes one draw as well, so both outcomes leave the generator in step.
  EXPECT_EQ(skillDrawsSince(win), 1);
  EXPECT_EQ(defender->glowColour[0], 130);
  EXPECT_EQ(defender->flashColour[3], 85);
  EXPECT_TRUE(attacker->hurts.empty());
  skillRiposte.handleCounter(defender, attacker, 0);
  EXPECT_TRUE(attacker->hurts.empty());
}

// ---- critical-hit stances -------------------------------------------------------------

TEST_F(Skills, StancesRaiseTheCriticalChanceInTheirAura) {
  SkillBody* warrior = playerBody(0, {0, 0, 0});
  SkillBody* friendOf = playerBody(1, {80, 0, 0});
  playerSetSkillRank(0, kSkillCriticalHit, 2);
  playerSetSkillRank(1, kSkillCriticalHit, 1);
  // Having the rank is not enough; the chance comes from a running stance.
  EXPECT_FLOAT_EQ(skillCriticalHit.getCriticalChance(warrior, 2), 0.0f) << "no stance yet";
  Spell* stance = skillCriticalHit.cast(2, warrior, warrior->pos, 0);
  ASSERT_NE(stance, nullptr);
  warrior->addSpell(stance);
  EXPECT_EQ(skillCriticalHit.canCast(warrior), 0);
  // Ramp 1 is the reach in steps of 12 units: 6 gives 72 at rank 1 and 7 gives 84 at rank 2.
  EXPECT_EQ(12 * skillCriticalHit.evaluateRampAtRank(1, 1), 72);
  EXPECT_EQ(12 * skillCriticalHit.evaluateRampAtRank(1, 2), 84);
  EXPECT_FLOAT_EQ(skillCriticalHit.getCriticalChance(warrior, 2), 0.13f);
  // The friend stands 80 units away, inside the holder's 84 but outside the 72 of its own rank. It
  // gets 10 + 3 = 13 percent, not the 10 of its rank 1.
  EXPECT_FLOAT_EQ(skillCriticalHit.getCriticalChance(friendOf, 1), 0.13f) << "at the stance holder's rank";
  friendOf->pos = {90, 0, 0};
  EXPECT_FLOAT_EQ(skillCriticalHit.getCriticalChance(friendOf, 1), 0.0f) << "outside 84 units";
  // The ranger's skill looks for its own kind of stance, so the warrior's does not count for it.
  EXPECT_FLOAT_EQ(skillRangerCriticalHit.getCriticalChance(friendOf, 1), 0.0f);
  // 20 seconds at rank 1.
  SkillBody* other = playerBody(2, {500, 0, 0});
  other->addSpell(skillCriticalHit.cast(1, other, other->pos, 0));
  EXPECT_FLOAT_EQ(skillCriticalHit.getCriticalChance(other, 1), 0.10f);
  // At 50 frames a second, 20 seconds are 1000 frames. The stance is still there after 999 and
  // gone after two more.
  frames({other}, 999);
  EXPECT_NE(skillRunning<SpellCriticalHit>(other), nullptr);
  frames({other}, 2);
  EXPECT_EQ(skillRunning<SpellCriticalHit>(other), nullptr);
  // The ranger's aura starts at rank 5.
  EXPECT_EQ(skillRangerCriticalHit.evaluateRampAtRank(1, 4), 0);
  EXPECT_EQ(skillRangerCriticalHit.evaluateRampAtRank(1, 5), 2);
}

// Both holders stand 40 units from the third player, well inside either reach, so only the order
// of playersAlive can decide between them.
TEST_F(Skills, TheFirstStanceHolderInTheListDecides) {
  SkillBody* a = playerBody(0, {40, 0, 0});
  SkillBody* b = playerBody(1, {-40, 0, 0});
  SkillBody* me = playerBody(2, {0, 0, 0});
  playerSetSkillRank(0, kSkillCriticalHit, 3);
  playerSetSkillRank(1, kSkillCriticalHit, 1);
  a->addSpell(skillCriticalHit.cast(3, a, a->pos, 0));
  b->addSpell(skillCriticalHit.cast(1, b, b->pos, 0));
  // The first in the list has rank 3: 10 + 2 * 3 = 16 percent. The player asked about has rank 0,
  // so an ally's stance helps even without the skill.
  EXPECT_FLOAT_EQ(skillCriticalHit.getCriticalChance(me, 0), 0.16f);
  std::swap(playersAlive[0], playersAlive[1]);
  // Swapping the list entries changes the answer to the rank 1 holder's 10 percent, so neither the
  // strongest nor the nearest is preferred.
  EXPECT_FLOAT_EQ(skillCriticalHit.getCriticalChance(me, 0), 0.10f);
}

// ---- disease --------------------------------------------------------------------------

TEST_F(Skills, DiseaseLastsByPotencyAndTicksEvery25Frames) {
  struct Case {
    float resistance;
    // Potency is 5 less the resisted part, cut to a whole number: 5 * 0.5 = 2.5 gives 2. Each
    // point lasts 50 frames and a tick comes every 25, so 2 points make 100 frames and 4 ticks.
    int potency, frames, ticks;
  } cases[] = {{0.0f, 5, 250, 10}, {0.5f, 2, 100, 4}, {1.0f, 0, 0, 0}};
  for (const Case& c : cases) {
    // Ticks follow the global counter, not the age of the spell, so the expected counts hold only
    // from a multiple of 25.
    frameNm = 0;
    SkillBody* source = new SkillBody({300, 0, 0});
    SkillBody* sick = new SkillBody({0, 0, 0});
    sick->resistances[3] = c.resistance;
    const int potency = diseasePotency(5.0f, c.resistance);
    EXPECT_EQ(potency, c.potency);
    sick->addSpell(new SpellDiseaseEffect(potency, 0, sick, source, &skillDiseaseEffect));
    int lasted = 0;
    // The limit of 1000 keeps a disease that never ends from hanging the test.
    while (skillRunning<SpellDiseaseEffect>(sick) && lasted < 1000) {
      frames({sick}, 1);
      ++lasted;
    }
    // The run on the end frame removes the spell and is counted by the loop, hence the 1 taken
    // off. With potency 0 the very first run removes it.
    EXPECT_EQ(lasted - 1, c.frames) << "runs until its end frame, then goes";
    EXPECT_EQ(static_cast<int>(sick->hurts.size()), c.ticks);
    // Each tick resolves 1 to 1.2, which the resolver rolls below 2.2.
    for (float d : sick->hurts) {
      EXPECT_GE(d, 1.0f);
      EXPECT_LT(d, 2.2f);
    }
    delete sick;
    delete source;
  }
}

TEST_F(Skills, DiseaseSpreadsWeakerToTheCastersEnemiesOnly) {
  SkillBody* source = new SkillBody({300, 0, 0});  // a monster: players are its enemies
  SkillBody* sick = playerBody(0, {0, 0, 0});
  SkillBody* next = playerBody(1, {30, 0, 0});
  SkillBody* ally = new SkillBody({-30, 0, 0});  // another monster
  sick->addSpell(new SpellDiseaseEffect(5, 0, sick, source, &skillDiseaseEffect));
  frames({sick}, 1);
  auto* caught = skillRunning<SpellDiseaseEffect>(next);
  ASSERT_NE(caught, nullptr);
  // Spreading halves the potency and drops the fraction: 5 gives 2, then 2 gives 1, and 1 gives
  // nothing.
  EXPECT_EQ(caught->potency, 2);
  EXPECT_EQ(skillRunning<SpellDiseaseEffect>(ally), nullptr);
  EXPECT_EQ(skillRunning<SpellDiseaseEffect>(source), nullptr);
  // The first disease is removed so that the one found after the next tick can only have been
  // caught back from the neighbour.
  sick->terminateSpell(typeid(SpellDiseaseEffect));
  // The counter is set straight to the next multiple of 25, because spreading happens on a tick.
  frameNm = 25;
  frames({next}, 1);
  auto* again = skillRunning<SpellDiseaseEffect>(sick);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->potency, 1);
  sick->resistances[3] = 0.0f;
  next->terminateSpell(typeid(SpellDiseaseEffect));
  frameNm = 50;
  frames({sick}, 1);
  EXPECT_EQ(skillRunning<SpellDiseaseEffect>(next), nullptr) << "potency 1 no longer spreads";
  // A disease whose source is gone neither hurts nor spreads.
  sick->terminateSpell(typeid(SpellDiseaseEffect));
  // The source dies after the spell is made, so the spell has to notice the loss by itself on its
  // next run.
  SkillBody* gone = new SkillBody({300, 0, 0});
  sick->addSpell(new SpellDiseaseEffect(5, 0, sick, gone, &skillDiseaseEffect));
  delete gone;
  delete source;
  const size_t hurts = sick->hurts.size();
  // 100 is a tick frame, so the lack of damage below comes from the missing source and not from a
  // frame without a tick.
  frameNm = 100;
  frames({sick}, 1);
  EXPECT_EQ(sick->hurts.size(), hurts);
  EXPECT_EQ(skillRunning<SpellDiseaseEffect>(next), nullptr);
}

// ---- healing and blessing -------------------------------------------------------------

TEST_F(Skills, HealingReachesOthersFromRankFive) {
  struct Case {
    int rank;
    // Expected share of maximum health for the caster, 15 + 4 * 5 = 35 at rank 5, and for the
    // player standing 55 units away.
    int casterPercent, nearPercent;
  } cases[] = {{1, 15, 0}, {5, 35, 15}};
  for (const Case& c : cases) {
    // The three bodies are made anew for each case, so the list has to restart or it would name
    // every slot twice.
    nmPlayersAlive = 0;
    SkillBody* cleric = playerBody(0, {0, 0, 0});
    SkillBody* near = playerBody(1, {55, 0, 0});
    SkillBody* far = playerBody(2, {70, 0, 0});
    for (int n = 0; n < 3; ++n) player[n].health = 100.0f;
    cleric->addSpell(skillHealing.cast(c.rank, cleric, cleric->pos, 0));
    int lasted = 0;
    while (skillRunning<SpellHealing>(cleric) && lasted < 100) {
      frames({cleric}, 1);
      ++lasted;
    }
    EXPECT_EQ(lasted, 51);
    // 51 frames of a 0.019980241 share of the percentage each.
    auto gain = [](int percent) { return 51.0f * 500.0f * 0.019980241f * static_cast<float>(percent) * 0.01f; };
    EXPECT_NEAR(player[0].health - 100.0f, gain(c.casterPercent), 0.01f) << c.rank;
    EXPECT_NEAR(player[1].health - 100.0f, gain(c.nearPercent), 0.01f) << c.rank;
    // At 70 units this player is outside the reach of 60, so nothing may arrive.
    EXPECT_FLOAT_EQ(player[2].health, 100.0f);
    // The reach for others is 12 units a point; the ramp starts at rank 5, so below that it is 0
    // and only the caster is healed.
    EXPECT_EQ(12 * skillHealing.evaluateRampAtRank(1, c.rank), c.rank >= 5 ? 60 : 0);
    delete cleric;
    delete near;
    delete far;
  }
}

TEST_F(Skills, AFullHealthTargetGetsOnlyTheGlow) {
  SkillBody* cleric = playerBody(0, {0, 0, 0});
  // Equal to the maximum set by the fixture, so there is nothing left to heal.
  player[0].health = 500.0f;
  cleric->addSpell(skillHealing.cast(1, cleric, cleric->pos, 0));
  frames({cleric}, 1);
  EXPECT_FLOAT_EQ(player[0].health, 500.0f);
  EXPECT_EQ(cleric->glowColour[0], 53);
  EXPECT_EQ(cleric->flashColour[3], 50);
}

TEST_F(Skills, MinorHealingGivesOneAndAHalfAFrameAndMayEndAboveTheMaximum) {
  SkillBody* ranger = playerBody(0, {0, 0, 0});
  // The health is high enough to reach the maximum before the spell ends.
  player[0].health = 400.0f;
  ranger->addSpell(skillMinorHealing.cast(1, ranger, ranger->pos, 0));
  frames({ranger}, 1);
  EXPECT_FLOAT_EQ(player[0].health, 401.5f);
  int lasted = 1;
  while (skillRunning<SpellMinorHealing>(ranger) && lasted < 200) {
    frames({ranger}, 1);
    ++lasted;
  }
  // The spell runs out its 75 frames even though the healing stops earlier.
  EXPECT_EQ(lasted, 75);
  // At 1.5 a frame, 66 frames bring 400 to 499. Since 499 + 1 is not above 500, one more heal
  // follows and ends at 500.5; after that the condition blocks the rest.
  EXPECT_FLOAT_EQ(player[0].health, 500.5f) << "not clamped; no heal once health + 1 exceeds 500";
}

TEST_F(Skills, OneBlessingAtATime) {
  SkillBody* cleric = playerBody(0, {0, 0, 0});
  EXPECT_EQ(skillBlessed.canCast(cleric), 1);
  Spell* b = skillBlessed.cast(1, cleric, cleric->pos, 0);
  ASSERT_NE(b, nullptr);
  cleric->addSpell(b);
  EXPECT_EQ(skillBlessed.canCast(cleric), 0);
  // cast() refuses a second blessing as well, so a caller that skips canCast() gets null instead
  // of two bonuses.
  EXPECT_EQ(skillBlessed.cast(1, cleric, cleric->pos, 0), nullptr);
  // The step is a little over a third: rank 4 gives 1 + 3 * 0.3334 = 2.0002, so 2, and rank 20
  // gives 7.33, so 7.
  const int sparks[][2] = {{1, 1}, {4, 2}, {20, 7}};
  for (auto [rank, n] : sparks) EXPECT_EQ(skillBlessed.evaluateRampAtRank(2, rank), n) << rank;
  const float g = 2.0f;
  // Repeats the sum a regeneration step makes: 2 plus 90 percent of 2 is 3.8.
  EXPECT_FLOAT_EQ(g + g * static_cast<float>(static_cast<SpellBlessed*>(b)->getRegenAmount()) * 0.01f, 3.8f);
  // 30 seconds are 1500 frames. The spell survives these runs and goes on the following one, which
  // is its end frame.
  frames({cleric}, 1500);
  EXPECT_NE(skillRunning<SpellBlessed>(cleric), nullptr);
  frames({cleric}, 1);
  EXPECT_EQ(skillRunning<SpellBlessed>(cleric), nullptr) << "30 seconds";
}

// ---- holy strike ----------------------------------------------------------------------

TEST_F(Skills, HolyStrikeHitsOneEnemyHarderIfUndead) {
  SkillBody* cleric = playerBody(0, {0, 0, 0});
  struct Case {
    bool undead;
    // The roll is the base with a fifth added: 35 * 1.2 = 42, and 18 * 1.2 = 21.6, rounded to 22.
    float base, roll;  // the resolver lands between base and roll + 1
  } cases[] = {{true, 35.0f, 42.0f}, {false, 18.0f, 22.0f}};
  for (const Case& c : cases) {
    for (int i = 0; i < 20; ++i) {
      SkillBody* friendOf = playerBody(1, {100, 0, 0});
      SkillBody* foe = new SkillBody({200, 0, 0});
      // Type 16 is taken as undead and type 0 is not; nothing else differs between the two cases.
      foe->creatureType = c.undead ? 16 : 0;
      auto* strike = new HolyStrike(0, 1, {0, 0, 30}, cleric, &skillHolyStrike);
      // Each pass gets another seed, so the limits are tried against twenty rolls and the test
      // still repeats exactly.
      strike->randState = static_cast<uint32_t>(i * 7919);
      strike->msg_collision(friendOf);
      // The friend is met first: a strike that stopped at it would never reach the foe behind.
      EXPECT_EQ(strike->hit, 0) << "passes friends";
      strike->msg_collision(foe);
      EXPECT_EQ(strike->hit, 1);
      strike->msg_collision(new SkillBody({210, 0, 0}));
      ASSERT_EQ(foe->hurts.size(), 1u);
      EXPECT_GE(foe->hurts[0], c.base);
      EXPECT_LT(foe->hurts[0], c.roll + 1.0f);
      EXPECT_EQ(foe->glowColour[0], 255);
      delete strike;
      // Keeps the cleric as the only entry, so the friend made in the next pass takes list place 1
      // again.
      nmPlayersAlive = 1;
      creaturePlayer[1] = nullptr;
      delete friendOf;
    }
  }
}

TEST_F(Skills, HolyStrikeHomesOnlyFromRankFive) {
  for (int rank : {4, 5}) {
    SkillBody* cleric = playerBody(0, {0, 0, 30});
    // The foe stands to one side of the straight path, so homing has to change the yaw.
    new SkillBody({300, 60, 0});
    auto* strike = new HolyStrike(0, rank, {0, 0, 30}, cleric, &skillHolyStrike);
    // A target is found at both ranks, so the lack of a turn at rank 4 is not for want of an
    // enemy.
    ASSERT_NE(strike->targets.first, nullptr);
    // Moves the counter just past the frame where homing may begin, which saves running the flight
    // up to there.
    frameNm = strike->homingFrame + 1;
    strike->msg_run();
    EXPECT_EQ(strike->yaw, rank < 5 ? 0 : 182) << rank;
    delete strike;
    // Removes the foe and the cleric together, so the second rank does not find two enemies.
    objectClear();
    nmPlayersAlive = 0;
  }
}

// ---- shields --------------------------------------------------------------------------

TEST_F(Skills, TheHolyShieldMovesItsShareToEnergy) {
  SkillBody* cleric = playerBody(0, {0, 0, 0});
  auto* shield = static_cast<SpellHolyShield*>(skillHolyShield.cast(1, cleric, cleric->pos, 0));
  ASSERT_NE(shield, nullptr);
  cleric->addSpell(shield);
  // Energy below the share of 5: the damage still falls to 95 and the energy stops at 0.
  float damage = 100.0f, energy = 3.0f;
  holyShieldAbsorb(shield, &damage, &energy);
  EXPECT_FLOAT_EQ(damage, 95.0f);
  EXPECT_FLOAT_EQ(energy, 0.0f);
  damage = 100.0f;
  // The energy left over is 0 here, so the shield does nothing although it is still running.
  holyShieldAbsorb(shield, &damage, &energy);
  EXPECT_FLOAT_EQ(damage, 100.0f) << "no energy, no share";
  EXPECT_EQ(skillHolyShield.evaluateRampAtRank(1, 1), 10);
  // Ramp 1 gives the seconds: 10 at rank 1, which is 500 frames at 50 a second.
  frames({cleric}, 499);
  EXPECT_NE(skillRunning<SpellHolyShield>(cleric), nullptr);
  frames({cleric}, 2);
  EXPECT_EQ(skillRunning<SpellHolyShield>(cleric), nullptr) << "ten seconds at rank 1";
}

TEST_F(Skills, TheUndeadShieldSharesAShortShieldOnItsTick) {
  SkillBody* cleric = playerBody(0, {0, 0, 0});
  SkillBody* mate = playerBody(1, {40, 0, 0});
  cleric->addSpell(skillUndeadShield.cast(1, cleric, cleric->pos, 0));
  EXPECT_EQ(skillUndeadShield.canCast(cleric), 0);
  frames({cleric, mate}, 1);  // frame 0: a tick
  // Only the cleric cast anything, so a shield on the mate must have come from the cleric's tick.
  auto* second = skillRunning<SpellSecondaryUndeadShield>(mate);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->rank, 0);
  EXPECT_EQ(second->percent, 3);
  // Granted on frame 0 for 25 frames. The next tick comes at 36, so the mate is without a shield
  // in between.
  EXPECT_EQ(second->endFrame, 25);
  frames({cleric, mate}, 25);  // frames 1 to 25: it ends on 25
  EXPECT_EQ(skillRunning<SpellSecondaryUndeadShield>(mate), nullptr);
  frames({cleric, mate}, 11);  // up to 36, the next tick
  EXPECT_NE(skillRunning<SpellSecondaryUndeadShield>(mate), nullptr);
  mate->pos = {400, 0, 0};
  // Writing pos alone does not move the body's entry in the grid, so the entry is brought up to
  // date by hand.
  objectUpdateInGrid(mate);
  // Frames 37 to 76. The shield from frame 36 would end at 61, and a fresh one from a tick at 72
  // would still be running at the end, so finding none shows it was not renewed.
  frames({cleric, mate}, 40);
  EXPECT_EQ(skillRunning<SpellSecondaryUndeadShield>(mate), nullptr) << "out of the box, it lapses";
}

// ---- the frame counter near its end ---------------------------------------------------

TEST(FrameHelpers, WrapAsTheSignedProductWould) {
  // The product is taken modulo 2^32 and read as signed. 0x7FFFFFF0 is 2^31 - 16; times 16 the
  // large part drops out and -256 remains.
  struct Case {
    int32_t frame;
    int k, add;
    int32_t product;
  } cases[] = {
      {0x7FFFFFF0, 16, 0, -256},
      {0x7FFFFFF0, 16, 8322625, 8322369},
      {0x7FFFFFF1, 630, 0, -9450},
      {-5, 2, 0, -10},
      {1000, 553, 2022, 555022},
  };
  for (const Case& c : cases) {
    frameNm = c.frame;
    EXPECT_EQ(frameTimes(c.k, c.add), c.product) << c.frame << " x " << c.k;
  }
  // A signed division truncates toward zero: -9450 / 4 is -2362, where the
  // unsigned product would give -2363.
  frameNm = 0x7FFFFFF1;
  EXPECT_EQ(static_cast<int16_t>(frameTimes(630) / 4), -2362);
  // The counter is 15 short of 2^31, so the angle is -15 * 1024 = -15360.
  EXPECT_EQ(frameAngle(1024), -15360);
  // This test has no fixture to reset the global counter, so it does so itself.
  frameNm = 0;
}

TEST_F(Skills, SpellsRunAcrossTheFrameCounterWrap) {
  // Sixteen frames before the largest signed value is passed, so the 40 rounds below leave 24
  // frames on the far side.
  frameNm = 0x7FFFFFF0;
  SkillBody* cleric = playerBody(0, {0, 0, 0});
  SkillBody* mate = playerBody(1, {40, 0, 0});
  // The casts give the list a single element type, since each skill object has a class of its own.
  for (Skill* s : {static_cast<Skill*>(&skillCriticalHit), static_cast<Skill*>(&skillHealing),
                   static_cast<Skill*>(&skillBlessed), static_cast<Skill*>(&skillUndeadShield),
                   static_cast<Skill*>(&skillHolyShield)})
    cleric->addSpell(s->cast(5, cleric, cleric->pos, 0));
  new SkillBody({300, 0, 0});
  // At rank 5 the strike may home and has an enemy to aim at, so its frame arithmetic is carried
  // over the wrap too.
  auto* strike = new HolyStrike(0, 5, {0, 0, 30}, cleric, &skillHolyStrike);
  for (int i = 0; i < 40; ++i) {
    frames({cleric, mate}, 1);
    strike->msg_draw();
  }
  EXPECT_LT(frameNm, 0) << "the counter wrapped";
  // Its end frame already lies beyond the wrap and is negative when the spell is cast. A plain
  // signed comparison would see it as long past and end the blessing at once.
  EXPECT_NE(skillRunning<SpellBlessed>(cleric), nullptr) << "the blessing outlives the wrap";
  EXPECT_NE(skillRunning<SpellUndeadShield>(cleric), nullptr);
  delete strike;
  // Leaves the counter at 0, because a later test that starts near the wrap by accident would get
  // other tick frames.
  frameNm = 0;
}

}  // namespace
