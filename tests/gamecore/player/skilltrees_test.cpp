// The five class trees: their feat tables, the feat spell table, the tree
// layouts with levels and prerequisites, and the nodes with two parents.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/player/player.h"
#include "gamecore/player/statsview.h"

namespace {

// One expected row of a class feat table. It has no fields for flag and parameter, as neither
// varies freely: flag must be 0 in each row, and parameter follows from the name.
struct Feat {
  const char* name;
  int maxRank, cost;
  uint64_t bit;
};

// Rows are compared by position, so a feat that moves within its table fails just as one with a
// changed number does. EXPECT is used throughout, so one run reports all mismatches.
TEST(SkillTrees, TheFiveClassFeatTables) {
  // The order of the five tables must match classTables below, since one index walks both. A name
  // can occur twice: the warrior's DualWield is expected with 20 ranks and again with 1, and the
  // wizard's Root appears twice. A lookup by name would therefore miss a row, which is why the
  // rows are matched by index.
  const std::vector<Feat> tables[5] = {
      // warrior
      {
          {"Blunt", 20, 1, 0x2000000}, {"Slashing", 20, 1, 0x4000000}, {"Slam", 20, 1, 0x20000},
          {"Endurance", 20, 1, 0x40}, {"BindWound", 5, 1, 0x10}, {"DualWield", 20, 1, 0x40000},
          {"GroundPound", 20, 0, 0x400}, {"bullrush", 20, 3, 0x8}, {"Evade", 1, 1, 0x80000},
          {"MuleKick", 1, 1, 0x100000}, {"DeadEye", 1, 5, 0x200000}, {"DualWield", 1, 1, 0x40000}
      },
      // cleric
      {
          {"Blunt", 20, 1, 0x2000000}, {"Root", 1, 1, 0x1000000}, {"Resurrection", 1, 1, 0x400000},
          {"Gate", 1, 1, 0x800000}, {"Endurance", 5, 2, 0x40}, {"BindWound", 5, 1, 0x10},
          {"Meditation", 5, 1, 0x200}, {"DeadEye", 1, 5, 0x200000}
      },
      // shadow knight
      {
          {"Blunt", 20, 1, 0x2000000}, {"Slashing", 20, 1, 0x4000000}, {"DualWield", 1, 1, 0x40000},
          {"Endurance", 5, 2, 0x40}, {"BindWound", 5, 1, 0x10}, {"Meditation", 5, 1, 0x200},
          {"DeadEye", 1, 5, 0x200000}
      },
      // ranger
      {
          {"Blunt", 20, 1, 0x2000000}, {"Slashing", 20, 1, 0x4000000}, {"Root", 1, 1, 0x1000000},
          {"DualWield", 1, 1, 0x40000}, {"Endurance", 5, 2, 0x40}
      },
      // wizard
      {
          {"Blunt", 20, 1, 0x2000000}, {"shock", 20, 16, 0x800}, {"BindWound", 5, 1, 0x10},
          {"Root", 1, 1, 0x1000000}, {"Gate", 1, 1, 0x800000}, {"Endurance", 5, 2, 0x40},
          {"Meditation", 5, 1, 0x200}, {"Root", 1, 1, 0x1000000}
      },
  };
  const skillStruct* const classTables[5] = {WarriorSkillTree, ClericSkillTree, ShadowKnightSkillTree,
                                             RangerSkillTree, WizardSkillTree};
  for (int c = 0; c < 5; ++c) {
    SCOPED_TRACE(c);
    const skillStruct* t = classTables[c];
    // Declared outside the loop because its final value, the number of expected rows, is the index
    // where the END row must stand.
    size_t i = 0;
    for (; i < tables[c].size(); ++i) {
      const Feat& f = tables[c][i];
      // The index labels a failure here, since the name itself may be what is wrong; the checks
      // after it are labelled by the expected name.
      EXPECT_STREQ(t[i].name, f.name) << i;
      EXPECT_EQ(t[i].flag, 0) << f.name;
      EXPECT_EQ(t[i].maxRank, f.maxRank) << f.name;
      EXPECT_EQ(t[i].cost, f.cost) << f.name;
      EXPECT_EQ(t[i].featBit, f.bit) << f.name;
      // bullrush is the one feat with a parameter, 5.0; for any other name the expected value is
      // 0.
      EXPECT_EQ(t[i].parameter, std::strcmp(f.name, "bullrush") == 0 ? 5.0f : 0.0f) << f.name;
    }
    // Catches a table with extra rows: with eight cleric rows expected, t[8] must be the
    // terminator.
    EXPECT_STREQ(t[i].name, "END");
  }
}

TEST(SkillTrees, TheFeatSpellTable) {
  // The field names do not line up with those of spellStruct: second is checked against value2,
  // value2 against value2f, and first and second4 against colours[0] and colours[1].
  struct Row {
    const char* name;
    int type, second;
    int bytes[2];
    int pair[2];
    float value;
    // Entries range from -96 to 512, so the colour fields they are compared with must be signed
    // and wider than a byte; an unsigned byte would read -96 back as 160.
    int first[4], second4[4];
    float value2;
    uint64_t bit;
    // Independent of pair, even where the numbers agree: bullrush has pair 16, 32 and words 0x10,
    // 0x20, but GroundPound has pair 1, 40 and words 0x10, 0x80.
    uint32_t words[2];
  } rows[] = {
      {"Accuracy", 29, 0, {1, 0}, {0, 0}, 0.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x4, {0, 0}},
      {"Targetting", 29, 0, {1, 0}, {0, 0}, 0.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x2, {0, 0}},
      {"BindWound", 29, 0, {1, 0}, {0, 0}, 0.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x10, {0, 0}},
      {"bullrush", 3, 100, {1, 0}, {16, 32}, 4.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x8, {0x10, 0x20}},
      {"shock", 16, 0, {3, 0}, {36, 36}, 15.0f, {100,200,255,0}, {0,310,510,-96}, 0.0f, 0x800, {0, 0}},
      {"knockback", 21, 150, {3, 0}, {1, 5}, 8.0f, {100,200,255,0}, {0,310,512,-96}, 0.0f, 0x8000, {0, 0}},
      {"ArcaneQuiver", 29, 0, {1, 0}, {4, 8}, 1.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x10000, {0, 0}},
      {"Endurance", 29, 0, {1, 0}, {4, 8}, 1.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x40, {0, 0}},
      {"Defense", 29, 0, {1, 0}, {4, 8}, 1.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x80, {0, 0}},
      {"Willpower", 29, 0, {1, 0}, {4, 8}, 1.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x100, {0, 0}},
      {"Meditation", 29, 0, {1, 0}, {4, 8}, 1.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x200, {0, 0}},
      {"GroundPound", 12, 0, {1, 0}, {1, 40}, 10.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x400, {0x10, 0x80}},
      {"Slam", 37, 0, {1, 2}, {4, 8}, 1.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x20000, {0, 0}},
      {"DualWield", 29, 0, {1, 0}, {4, 8}, 1.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x40000, {0, 0}},
      {"Evade", 29, 0, {1, 0}, {4, 8}, 1.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x80000, {0, 0}},
      {"MuleKick", 29, 0, {1, 0}, {4, 8}, 1.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x100000, {0, 0}},
      {"DeadEye", 29, 0, {1, 0}, {4, 8}, 1.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x200000, {0, 0}},
      {"Resurrection", 23, 0, {1, 2}, {1, 8}, 20.0f, {250,200,100,0}, {250,200,150,-96}, 0.05f, 0x400000, {0, 0}},
      {"Gate", 24, 0, {1, 2}, {1, 8}, 10.0f, {100,200,255,0}, {86,126,250,-96}, 0.05f, 0x800000, {0, 0}},
      {"Blunt", 29, 0, {1, 0}, {2, 4}, 0.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x2000000, {0, 0}},
      {"Slashing", 29, 0, {1, 0}, {2, 4}, 0.0f, {0,0,0,0}, {0,0,0,0}, 0.0f, 0x4000000, {0, 0}},
  };
  size_t i = 0;
  for (const Row& r : rows) {
    // The table is matched by position and is not sorted by feat bit: BindWound, 0x10, comes
    // before bullrush, 0x8. The increment leaves i at the row after the last expected one.
    const spellStruct& s = spellTable[i++];
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(s.name, r.name);
    EXPECT_EQ(s.type, r.type);
    EXPECT_EQ(s.value2, r.second);
    EXPECT_EQ(s.byte0, r.bytes[0]);
    EXPECT_EQ(s.byte1, r.bytes[1]);
    EXPECT_EQ(s.pair[0], r.pair[0]);
    EXPECT_EQ(s.pair[1], r.pair[1]);
    EXPECT_EQ(s.value, r.value);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(s.colours[0][k], r.first[k]) << k;
      EXPECT_EQ(s.colours[1][k], r.second4[k]) << k;
    }
    EXPECT_EQ(s.value2f, r.value2);
    EXPECT_EQ(s.featBit, r.bit);
    EXPECT_EQ(s.words[0], r.words[0]);
    EXPECT_EQ(s.words[1], r.words[1]);
    // These three are zero for all feats in the table, so Row does not carry them.
    EXPECT_EQ(s.words[2], 0u);
    EXPECT_EQ(s.words[3], 0u);
    EXPECT_EQ(s.word, 0u);
  }
  EXPECT_STREQ(spellTable[i].name, "END");
}

// kAny: the kind is not stated for a node without a single parent; kNone:
// no prerequisite; kSpecial: a node with two parents (tested below).
constexpr int kAny = -1, kSpecial = -2;
// All 64 bits set, which differs from the 0 expected for nodes such as the warrior's BindWound.
// The prerequisite is compared exactly, so the two values cannot be swapped.
constexpr uint64_t kNone = ~uint64_t{0};

TEST(SkillTrees, TheFiveLayoutsWithLevelsAndPrerequisites) {
  // id is a skill number when isSkill is 1 and a feat bit when it is 0, and prerequisiteKind tells
  // the same about prerequisite. The warrior's {0, 5, 0x40, 0, 0x20000} is thus the Endurance feat
  // at level 5 behind the Slam feat, while {0, 3, 0x20000, 1, 60} is Slam behind skill 60.
  struct Node {
    int isSkill, level;
    uint64_t id;
    int prerequisiteKind;
    uint64_t prerequisite;
  };
  const std::vector<Node> layouts[5] = {
    // warrior
    {
        {1, 1, 60, kAny, kNone},  // Blunt
        {1, 1, 61, kAny, kNone},  // Slashing
        {0, 3, 0x20000, 1, 60},  // Slam
        {0, 3, 0x10, kAny, 0},  // BindWound
        {1, 5, 2, 1, 61},  // Dodge
        {0, 5, 0x40, 0, 0x20000},  // Endurance
        {1, 5, 49, 0, 0x10},  // Bash
        {1, 8, 53, 1, 2},  // CriticalHit
        {1, 15, 38, 0, 0x40},  // GroundPound
        {0, 10, 0x40000, 1, 53},  // DualWield
        {1, 15, 35, 0, 0x40},  // Charge
        {1, 10, 41, 1, 53},  // Cyclone
        {1, 20, 51, 1, 49},  // AncestralCall
        {1, 15, 9, 1, 41},  // Riposte
    },
    // cleric
    {
        {1, 1, 60, kAny, kNone},  // Blunt
        {1, 1, 16, 1, 60},  // HolyStrike
        {0, 5, 0x40, 1, 60},  // Endurance
        {1, 5, 34, 1, 16},  // ShieldBash
        {1, 8, 55, kSpecial, 0},  // Healing: HolyStrike, or the Endurance feat
        {1, 8, 54, 0, 0x40},  // HolyShield
        {1, 8, 10, 1, 55},  // Blessed
        {1, 10, 15, 1, 54},  // UndeadShield
        {1, 10, 17, 1, 34},  // HammerOfWrath
        {1, 10, 20, 1, 10},  // BlindingLight
        {1, 15, 21, 1, 15},  // RepulseUndead
        {1, 20, 31, 1, 20},  // ClericRoot
        {1, 15, 39, 1, 20},  // ConvertEnemy
        {1, 25, 22, 1, 21},  // DismissUndead
    },
    // shadow knight
    {
        {1, 1, 60, kAny, kNone},  // Blunt
        {1, 1, 61, kAny, kNone},  // Slashing
        {1, 3, 4, 1, 60},  // DiseaseBolt
        {0, 5, 0x10, kAny, 0},  // BindWound
        {1, 5, 59, 1, 61},  // LifeTap
        {1, 8, 6, 1, 4},  // DiseaseTrail
        {1, 8, 36, kSpecial, 0},  // Darkness
        {0, 10, 0x40, 1, 59},  // Endurance
        {1, 10, 5, 1, 6},  // DiseaseShield
        {1, 15, 9, 1, 36},  // Riposte
        {1, 15, 11, 0, 0x40},  // SummonSkeleton
        {1, 15, 49, 1, 5},  // Bash
        {1, 20, 40, kSpecial, 0},  // ConvertUndead
        {1, 25, 42, kSpecial, 0},  // HarmTouch
    },
    // ranger
    {
        {1, 1, 60, kAny, kNone},  // Blunt
        {1, 1, 48, kAny, kNone},  // Archery
        {1, 1, 61, kAny, kNone},  // Slashing
        {1, 10, 33, 1, 60},  // RangerCriticalHit
        {1, 3, 46, 1, 48},  // MultiFire
        {0, 8, 0x40, 1, 61},  // Endurance
        {1, 5, 44, 1, 46},  // ColdArrow
        {1, 10, 43, 1, 46},  // FireArrow
        {1, 15, 19, kSpecial, 0},  // Regeneration
        {1, 12, 32, 0, 0x40},  // Entangle
        {1, 15, 45, 1, 44},  // PoisonArrow
        {1, 20, 47, 1, 43},  // ExplodeArrow
        {1, 20, 50, 1, 33},  // MinorHealing
        {0, 20, 0x40000, 1, 32},  // DualWield
    },
    // wizard
    {
        {1, 1, 60, kAny, kNone},  // Blunt
        {1, 1, 23, kAny, 0},  // ShockOfFrost
        {0, 3, 0x200, kAny, 0},  // Meditation
        {1, 5, 37, kAny, 0},  // Shock
        {1, 8, 58, 1, 23},  // FrostStorm
        {0, 8, 0x40, 0, 0x200},  // Endurance
        {1, 10, 1, 1, 37},  // WizardBeam
        {0, 10, 0x10, 0, 0x40},  // BindWound
        {1, 15, 14, 1, 58},  // ColdWeapons
        {1, 15, 57, kSpecial, 0},  // ShockOfFire
        {1, 12, 12, 1, 1},  // LightningWeapons
        {1, 18, 8, 1, 57},  // FireFlares
        {1, 20, 7, 1, 57},  // FireStorm
        {1, 25, 56, 1, 14},  // ConeOfFrost
        {1, 23, 52, 1, 12},  // Root
        {1, 20, 13, 1, 8},  // FireWeapons
        {1, 28, 18, 1, 7},  // ConeOfFire
    },
  };
  for (int c = 0; c < 5; ++c) {
    SCOPED_TRACE(c);
    const skillTreeNode* n = skillTreeLayout[c];
    for (const Node& e : layouts[c]) {
      // The id is printed in decimal, so a failure in a feat node such as 0x40 is labelled 64.
      SCOPED_TRACE(std::to_string(e.id));
      // An ASSERT, because going on would step n past the terminator and read beyond the layout.
      // It leaves the whole test, so the classes after this one are not checked in that run.
      ASSERT_FALSE(n->isSkill == 0xFF && n->level == 0xFF) << "the layout ends early";
      EXPECT_EQ(n->isSkill, e.isSkill);
      EXPECT_EQ(n->level, e.level);
      EXPECT_EQ(n->id, e.id);
      // For kSpecial neither the kind nor the prerequisite is compared, and the 0 in those rows is
      // just a filler. For kAny the prerequisite is still compared and the kind alone is skipped.
      if (e.prerequisiteKind != kSpecial) {
        EXPECT_EQ(n->prerequisite, e.prerequisite);
        if (e.prerequisiteKind != kAny) { EXPECT_EQ(n->prerequisiteKind, e.prerequisiteKind); }
      }
      ++n;
    }
    // n has moved once per expected node, so it must now rest on the terminator, which has 0xFF in
    // both fields. An added node would show up here.
    EXPECT_TRUE(n->isSkill == 0xFF && n->level == 0xFF) << "the layout ends after its last node";
  }
}

// Three passes are made for each node: with no parent learned it must be closed, and with either
// parent alone at rank 1 it must be open. A rule that asked for both parents would fail the second
// and third pass.
TEST(SkillTrees, ANodeWithTwoParentsOpensWithEither) {
  playerGlobalInit();
  struct Parent {
    int isSkill;
    uint64_t id;
  };
  struct Case {
    // Index into skillTreeLayout, in the order of the layouts above: 1 cleric, 2 shadow knight, 3
    // ranger, 4 wizard.
    int playerClass;
    int node;  // skill id
    Parent a, b;
  } cases[] = {
      {4, 57, {1, 58}, {1, 1}},      // ShockOfFire: FrostStorm or WizardBeam
      {2, 40, {1, 9}, {1, 11}},      // ConvertUndead: Riposte or SummonSkeleton
      {2, 42, {1, 49}, {1, 40}},     // HarmTouch: Bash or ConvertUndead
      {1, 55, {1, 16}, {0, 0x40}},   // Healing: HolyStrike or Endurance
      {3, 19, {1, 60}, {1, 48}},     // Regeneration: Blunt or Archery
      {2, 36, {1, 59}, {0, 0x10}},   // Darkness: LifeTap or BindWound
  };
  playerStruct& p = player[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    p.playerClass = c.playerClass;
    const skillTreeNode* node = nullptr;
    // The isSkill test is needed because ids overlap: 16 is the skill HolyStrike and, as 0x10,
    // also the BindWound feat bit.
    for (const skillTreeNode* n = skillTreeLayout[c.playerClass]; !(n->isSkill == 0xFF && n->level == 0xFF); ++n)
      if (n->isSkill && n->id == static_cast<uint64_t>(c.node)) node = n;
    // Must stop here on a missing node, as the checks below dereference it.
    ASSERT_NE(node, nullptr);
    // The cast gives the list a single element type; a bare nullptr beside two pointers would not
    // let the compiler deduce one.
    for (const Parent* parent : {static_cast<const Parent*>(nullptr), &c.a, &c.b}) {
      // Cleared on each pass, or the rank given for parent a would still be there when b is tried
      // alone, and the last check would prove nothing about b.
      for (auto& s : p.skills) s = {-1, 0};
      for (auto& r : p.featRank) r = 0;
      if (parent && parent->isSkill) playerSetSkillRank(0, static_cast<int>(parent->id), 1);
      if (parent && !parent->isSkill) playerSetFeatRank(0, static_cast<long long>(parent->id), 1);
      EXPECT_EQ(skillTreeOpen(0, *node), parent != nullptr);
    }
  }
  // player is global, so the ranks of the last case would otherwise carry over into tests that run
  // later in the same process.
  for (auto& s : p.skills) s = {-1, 0};
  for (auto& r : p.featRank) r = 0;
}

}  // namespace
