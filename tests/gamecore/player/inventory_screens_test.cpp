// Gem combining, the item information box's lines, experience and levels,
// ability points, the character sheet's figures, the skill tree's purchases
// and the quest log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gamecore/player/combine.h"
#include "gamecore/player/iteminfo.h"
#include "gamecore/player/statsview.h"
#include "gamecore/kernel/core.h"
#include "gamecore/player/itemgrid.h"
#include "tests/gamecore/player/inventory_fixture.h"
#include "tests/support/test_font.h"

namespace {

using invtests::InventoryTest;
using item::description;

class Combining : public InventoryTest {
 protected:
  int spec(const char* gem, int kind) { return combineSpecificationNumber(gem, kind); }
};

std::string attributes(const description& d) {
  std::string s;
  for (const description::Attribute& a : d.attributes)
    if (a.id >= 0)
      s += std::to_string(a.id) + "(" + std::to_string(a.value[0]) + "," + std::to_string(a.value[1]) + "," +
           std::to_string(a.value[2]) + ")";
  return s;
}

TEST_F(Combining, TheMergeByCase) {
  hero();
  struct Case {
    const char* target;
    const char* gem;
    int kind;
    const char* refusal;  // null: taken
    const char* after;
  } cases[] = {
      {"shortsword1+critical5+healthbonus10", "fireeye", 0, nullptr,
       "5(10,0,0)29(5,0,0)21(25,35,0)31(27,15,25)"},
      {"shortsword1+critical5+healthbonus10+manabonus3", "fireeye", 0, "CantCombineTooMany",
       "5(10,0,0)6(3,0,0)29(5,0,0)"},
      {"leatherarmor1+healthbonus20", "soulgem", 1, "CantCombineAttribute", "5(20,0,0)"},
      {"shortsword1", "carapace", 0, nullptr, "13(45,0,0)"},
      // The second token is refused after the first was taken: nothing is written.
      {"shortsword1+fireburst10,1-2", "fireeye", 0, "CantCombineAttribute", "31(10,1,2)"},
      {"shortsword1", "poisongland", 0, nullptr, "33(28,1,0)"},
  };
  for (const Case& c : cases) {
    player[0].inventory[0] = item::list{};
    player[0].inventory[1] = item::list{};
    description* target = give(0, c.target);
    multiHelpMessageOn[0] = 0;
    const int list = c.kind;
    const int done = shopItemSetAttributes(0, list, spec(c.gem, c.kind), target);
    EXPECT_EQ(done, c.refusal ? 0 : 1) << c.target << " " << c.gem;
    EXPECT_EQ(helpBody(0), c.refusal ? c.refusal : "") << c.target << " " << c.gem;
    // The item's own attribute order is by slot; compare as a set of ids.
    std::string got = attributes(*target), want = c.after;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.target << " " << c.gem;
  }
  EXPECT_EQ(spec("carapace", 1), -1) << "carapace has no armour row";
  EXPECT_EQ(std::string(combineSpecification(spec("carapace", 0))), "+armorbonus45");
}

TEST_F(Combining, OnTheGridRefusalsAndTheGemsStack) {
  hero();
  struct Case {
    const char* target;
    int tab;
    const char* refusal;
  } cases[] = {
      {"leatherarmor1", 1, "CantCombine"},  // carapace: no armour specification
      {"arrows", 0, "CantCombine"},
      {"leshealingpotion", 2, "CantCombine"},
      {"shortsword1", 0, nullptr},
  };
  for (const Case& c : cases) {
    for (item::list& l : player[0].inventory) l = item::list{};
    description* gem = give(0, "carapace", 3);
    description* target = give(0, c.target);
    shopUnpackToGrid(0, 0, 0);
    screenStruct s;
    s.player = 0;
    s.tab = c.tab;
    s.holdingGem = 1;
    s.heldCell = cell(2, 0, 0);
    s.heldColumn = 0;
    s.heldRow = 0;
    ASSERT_EQ(s.heldCell->kind, gem->kind);
    multiHelpMessageOn[0] = 0;
    description* onGrid = c.tab == 2 ? cell(2, 1, 0) : cell(c.tab, 0, 0);
    combineOnGrid(0, 0, &s, onGrid, target);
    EXPECT_EQ(helpBody(0), c.refusal ? c.refusal : "") << c.target;
    EXPECT_EQ(s.holdingGem, c.refusal ? 1 : 0) << c.target;
    EXPECT_EQ(player[0].inventory[2].entries[0].quantity, c.refusal ? 3 : 2) << c.target;
    if (!c.refusal) {
      EXPECT_EQ(attributes(*target), "13(45,0,0)");
      EXPECT_EQ(attributes(*onGrid), "13(45,0,0)") << "the copy shows what the entry got";
    }
  }
  // A magic item takes no gem.
  for (item::list& l : player[0].inventory) l = item::list{};
  give(0, "carapace");
  description* magic = give(0, "shortsword1");
  magic->suffix = 3;
  shopUnpackToGrid(0, 0, 0);
  screenStruct s;
  s.player = 0;
  s.holdingGem = 1;
  s.heldCell = cell(2, 0, 0);
  multiHelpMessageOn[0] = 0;
  combineOnGrid(0, 0, &s, cell(0, 0, 0), magic);
  EXPECT_EQ(helpBody(0), "CantCombineMagic");
  EXPECT_EQ(attributes(*magic), "");
}

// ---- the information box ------------------------------------------------------------------------

TEST_F(InventoryTest, TheInformationBoxLines) {
  hero();
  const unsigned int text = 0x80464646u;
  ItemInfoLine lines[41];
  // A two-handed sword with two attributes.
  description* sword = give(0, "twohandedsword1+healthbonus5+critical4");
  EXPECT_EQ(itemInfoSockets(sword), 2);
  EXPECT_EQ(itemInfoLines(0, sword, text, lines, 41), 2);
  // Requirements: strength 29 warns, 30 does not; the wizard's class only for a wizard.
  description* heavy = give(0, "shortsword1+requiredstrength30+requiredclass5");
  player[0].ability[0] = 29;
  ASSERT_EQ(itemInfoLines(0, heavy, text, lines, 41), 2);
  EXPECT_STREQ(lines[0].key, "ReqStrength");
  EXPECT_EQ(lines[0].colour, kInfoWarningColour);
  EXPECT_STREQ(lines[1].inner, "WizardOnly");
  EXPECT_EQ(lines[1].colour, kInfoWarningColour);
  player[0].ability[0] = 30;
  player[0].playerClass = 4;
  itemInfoLines(0, heavy, text, lines, 41);
  EXPECT_EQ(lines[0].colour, text);
  EXPECT_EQ(lines[1].colour, text);
  player[0].playerClass = 0;
  // Speeds, the poison cloud, a zero value.
  struct Case {
    const char* spec;
    const char* key;
    const char* inner;
    int first;
  } cases[] = {{"shortsword1+attackspeed1", "AttackSpeed", "Speed4", 1},
               {"shortsword1+attackspeed4", "AttackSpeed", "Speed7", 4},
               {"shortsword1+poisonburst22,1", "MediumPoisonCloud", nullptr, 22}};
  for (const Case& c : cases) {
    description* d = give(0, c.spec);
    ASSERT_EQ(itemInfoLines(0, d, text, lines, 41), 1) << c.spec;
    EXPECT_STREQ(lines[0].key, c.key);
    if (c.inner) { EXPECT_STREQ(lines[0].inner, c.inner); }
    EXPECT_EQ(lines[0].values[0], c.first);
  }
  description* none = give(0, "shortsword1+healthbonus5");
  for (description::Attribute& a : none->attributes)
    if (a.id == 5) a.value[0] = 0;
  EXPECT_EQ(itemInfoLines(0, none, text, lines, 41), 0) << "a zero first value shows no line";
  // 35 arrows: sale price of the stack, no sockets.
  description* arrows = give(0, "arrows", 35);
  EXPECT_EQ(itemInfoSockets(arrows), -1);
  EXPECT_EQ(item::getValue(arrows), 315);
  EXPECT_EQ(itemInfoPrice(arrows, 1), 62);
  // The attribute column by language.
  int w = 0, o = 0;
  itemInfoColumn(3, &w, &o);
  EXPECT_EQ(w, 253);
  EXPECT_EQ(o, -129);
  itemInfoColumn(0, &w, &o);
  EXPECT_EQ(w, 223);
  EXPECT_EQ(o, -109);
}

// The box's lower part counts every line it prints, so that its frame takes
// in the last one: a weapon's damage and weight are two lines, as are an armour
// piece's value and weight; other items count two for their weight.
TEST_F(InventoryTest, TheInformationBoxCountsEveryPrintedLine) {
  hero();
  Font* const savedSmall = smallFont;
  smallFont = loadTestFont();
  ASSERT_NE(smallFont, nullptr);
  struct Case {
    const char* spec;
    int quantity;
    int lines;
  } cases[] = {
      {"twohandedsword1+healthbonus5+critical4", 0, 5},  // damage, weight, attack value, two attributes
      {"leatherhelmet1+resistfire5", 0, 3},               // armour value, weight, one attribute
      {"healingpotion", 3, 2},                            // weight, counted twice
      {"arrows", 35, 2},                                  // weight, and the quantity's line of a stack
  };
  for (const Case& c : cases) {
    description* d = give(0, c.spec, c.quantity);
    itemInfoHeight[0] = 0;
    displayItemStats(0, 320, 200, d, 128, 70, 1);
    EXPECT_EQ(itemInfoHeight[0], c.lines) << c.spec;
  }
  smallFont = savedSmall;
}

// ---- experience, levels, ability points ---------------------------------------------------------

TEST_F(InventoryTest, ExperienceRaisesTheEarnedLevel) {
  hero();
  playerStruct& p = player[0];
  p.earnedLevel = 1;
  p.experience = 0;
  p.skillPoints = 0;
  p.abilityPoints = 0;
  p.health = 1.0f;
  interfaceOn = 0;  // the info message shows over the game, not over a screen
  infoMessageTimer = 0;
  givePlayerExperience(0, 3200);
  EXPECT_EQ(p.earnedLevel, 3);
  EXPECT_EQ(p.skillPoints, 2);
  EXPECT_EQ(p.abilityPoints, 6);
  EXPECT_EQ(p.health, p.maxHealth);
  EXPECT_EQ(p.level, 1) << "the level byte follows when the inventory opens";
  EXPECT_EQ(infoMessageTimer, 150);
  // Skill points by level band.
  const int bands[][2] = {{5, 1}, {6, 2}, {15, 2}, {16, 3}, {26, 4}, {36, 5}, {49, 5}};
  for (const auto& b : bands) EXPECT_EQ(skillPointsForLevel(b[0]), b[1]) << b[0];
  // A dead player is not healed.
  p.health = 0.0f;
  givePlayerExperience(0, experienceFor(3) - p.experience);
  EXPECT_EQ(p.earnedLevel, 4);
  EXPECT_EQ(p.health, 0.0f);
  // Level 50 is the last; experience saturates.
  givePlayerExperience(0, 2000000000);
  givePlayerExperience(0, 2000000000);
  EXPECT_EQ(p.earnedLevel, 50);
  EXPECT_EQ(p.experience, INT32_MAX);
  // The next-level figure reads the table for any level byte.
  EXPECT_EQ(experienceFor(-5), 0);
  EXPECT_EQ(experienceFor(120), 99999999);
  EXPECT_EQ(experienceFor(2), 3200);
}

TEST_F(InventoryTest, TheLastAbilityPointSetsAbilitiesAssigned) {
  hero();
  playerStruct& p = player[0];
  p.abilityPoints = 2;
  p.abilitiesAssigned = 0;
  const int strength = p.baseAbility[0];
  msgInventoryAdjustAbility(0, 0);
  EXPECT_EQ(p.abilitiesAssigned, 0);
  msgInventoryAdjustAbility(0, 0);
  EXPECT_EQ(p.baseAbility[0], strength + 2);
  EXPECT_EQ(p.abilityPoints, 0);
  EXPECT_EQ(p.abilitiesAssigned, 1);
  msgInventoryAdjustAbility(0, 0);
  EXPECT_EQ(p.baseAbility[0], strength + 2) << "no points, no change";
}

TEST_F(InventoryTest, TheSheetsFigures) {
  Player* body = hero();
  // A long name: one character at a time until 220 pixels or 10 characters.
  char out[48];
  statsSheetName("Bartholomew the Brave of the Long Road", out, sizeof out,
                 [](const char* s) { return 10 * static_cast<int>(std::strlen(s)); });
  EXPECT_STREQ(out, "Bartholomew the Brave ...");
  statsSheetName("Bartholomew the Brave of the Long Road", out, sizeof out,
                 [](const char* s) { return 100 * static_cast<int>(std::strlen(s)); });
  EXPECT_STREQ(out, "Bartholome...");
  statsSheetName("Hero", out, sizeof out, [](const char*) { return 500; });
  EXPECT_STREQ(out, "Hero");
  EXPECT_EQ(statsPercent(0.256f), 26);
  EXPECT_EQ(statsPercent(0.254f), 25);
  // Dual wielding with set 0 active: both ranges.
  playerSetFeatRank(0, 0x40000, 1);
  description* main = give(0, "dagger");
  description* off = give(0, "dagger");
  equipItem(0, main, 1);
  equipItem(0, off, 1);
  ASSERT_EQ(player[0].wieldMode, 7);
  char damage[40];
  statsDamageText(0, damage, sizeof damage);
  body->playerRecomputeDamage(main, 0);
  const std::string first = std::to_string(player[0].minDamage) + "-" + std::to_string(player[0].maxDamage);
  body->playerRecomputeDamage(off, 0);
  const std::string second = std::to_string(player[0].minDamage) + "-" + std::to_string(player[0].maxDamage);
  EXPECT_EQ(std::string(damage), first + "/" + second);
  EXPECT_STREQ(statsClassTitle(0), "BarbarianWarrior");
}

// ---- the skill tree ---------------------------------------------------------------------------

const skillTreeNode* node(int playerClass, uint64_t id) {
  for (const skillTreeNode* n = skillTreeLayout[playerClass]; n->level != 0xFF; ++n)
    if (n->id == id) return n;
  return nullptr;
}

TEST_F(InventoryTest, SkillTreePurchases) {
  hero();
  playerStruct& p = player[0];
  // A wizard with Blunt at rank 1: Shock of Frost at level 1, its rank 2 at level 2.
  p.playerClass = 4;
  p.level = 1;
  p.skillPoints = 5;
  for (auto& s : p.skills) s = {-1, 0};
  const skillTreeNode* frost = node(4, 23);
  ASSERT_NE(frost, nullptr);
  EXPECT_FALSE(skillTreeCanBuy(0, *frost)) << "no weapon skill yet";
  playerSetSkillRank(0, 60, 1);
  EXPECT_TRUE(skillTreeCanBuy(0, *frost));
  msgInventoryAdjustSkill(0, 1, 23);
  EXPECT_EQ(playerGetSkillRank(0, 23), 1);
  EXPECT_EQ(p.skillPoints, 4);
  EXPECT_FALSE(skillTreeCanBuy(0, *frost)) << "rank 2 needs level 2";
  p.level = 2;
  EXPECT_TRUE(skillTreeCanBuy(0, *frost));
  // A ranger's Regeneration opens with Archery or Blunt, without the critical shot.
  p.playerClass = 3;
  p.level = 15;
  playerSetSkillRank(0, 60, 0);
  const skillTreeNode* regen = node(3, 19);
  ASSERT_NE(regen, nullptr);
  p.skills[0] = {0, 0};
  for (auto& s : p.skills) s = {-1, 0};
  EXPECT_FALSE(skillTreeOpen(0, *regen));
  playerSetSkillRank(0, 48, 1);
  EXPECT_TRUE(skillTreeOpen(0, *regen));
  for (auto& s : p.skills) s = {-1, 0};
  playerSetSkillRank(0, 60, 1);
  EXPECT_TRUE(skillTreeOpen(0, *regen));
  // Endurance: 15 pounds a rank; rank 20 shows no next rank and is not bought.
  p.playerClass = 0;
  playerGlobalInit();
  unsigned short text[128];
  const skillStruct* endurance = nullptr;
  for (const skillStruct& s : gSkillTree[0])
    if (s.featBit == 0x40) endurance = &s;
  ASSERT_NE(endurance, nullptr);
  for (int r : {1, 2, 3}) {
    describeLevel(text, endurance, r, 0);
    std::string s;
    for (unsigned short* c = text; *c; ++c) s += static_cast<char>(*c);
    EXPECT_EQ(s, "+" + std::to_string(15 * r) + " Pounds");
  }
  const skillTreeNode* enduranceNode = node(0, 0x40);
  ASSERT_NE(enduranceNode, nullptr);
  playerSetFeatRank(0, 0x2000000, 1);
  playerSetFeatRank(0, 0x20000, 1);
  playerSetSkillRank(0, 60, 1);
  p.level = 50;
  p.skillPoints = 30;
  const float capacity = p.maxWeight;
  msgInventoryAdjustSkill(0, 0, 0x40);
  msgInventoryAdjustSkill(0, 0, 0x40);
  playerRecomputeAbilityModifiers();
  EXPECT_EQ(playerGetFeatRank(0, 0x40), 2);
  EXPECT_FLOAT_EQ(p.maxWeight, capacity + 30.0f);
  playerSetFeatRank(0, 0x40, 20);
  EXPECT_FALSE(skillTreeCanBuy(0, *enduranceNode));
}

TEST_F(InventoryTest, InfoOnAnOwnedPassiveRefusesOnce) {
  hero();
  playerStruct& p = player[0];
  p.playerClass = 0;
  p.abilitiesAssigned = 1;
  playerSetSkillRank(0, 60, 1);  // Blunt: a passive skill
  const skillTreeNode* blunt = node(0, 60);
  ASSERT_NE(blunt, nullptr);
  EXPECT_EQ(skillTreeNodeAt(0, 0, static_cast<float>(blunt->x + 10), static_cast<float>(blunt->y + 170), 0), blunt);
  EXPECT_EQ(skillTreeNodeAt(0, 0, 5.0f, 5.0f, 0), nullptr);
}

// ---- the quest log --------------------------------------------------------------------------

std::string log(int n) {
  std::string s;
  for (int i = 0; i < player[n].questCount; ++i) s += std::string(player[n].quests[i].key) + ";";
  return s;
}

TEST_F(InventoryTest, TheQuestLog) {
  nmPlayers = 2;
  removeAllQuestsFromLog();
  addQuestToLog("q1", "d1");
  addQuestToLog("q1", "d1");
  EXPECT_EQ(log(0), "q1;");
  EXPECT_EQ(log(1), "q1;");
  addQuestToLog("q2", "d2");
  addQuestToLog("q3", "d3");
  removeQuestFromLog("q2");
  EXPECT_EQ(log(0), "q1;q3;");
  EXPECT_EQ(log(1), "q1;q3;");
  EXPECT_STREQ(player[0].quests[2].key, "NoQuests");
  removeQuestFromLog("absent");
  EXPECT_EQ(log(0), "q1;q3;");
  // A 65th quest changes nothing; a key too long for its field is refused.
  for (int i = 0; i < 70; ++i) addQuestToLog(("k" + std::to_string(i)).c_str(), "d");
  EXPECT_EQ(player[0].questCount, 64);
  EXPECT_EQ(player[1].questCount, 64);
  removeAllQuestsFromLog();
  EXPECT_EQ(player[0].questCount, 0);
  EXPECT_STREQ(player[0].quests[0].key, "NoQuests");
  addQuestToLog("a_quest_key_of_thirty_two_chars!", "d");
  addQuestToLog("q", "a_description_key_of_32_chars!!!");
  EXPECT_EQ(player[0].questCount, 0);
  addQuestToLog("a_quest_key_of_thirty_one_chars", "d");
  EXPECT_EQ(player[0].questCount, 1);
  nmPlayers = 1;
}

}  // namespace
