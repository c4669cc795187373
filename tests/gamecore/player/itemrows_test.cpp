// The item tables row by row: the item table's keys in their order, the
// telling rows whole, the bits each family carries, the gem grades, and the
// quality and suffix words with their texts and masks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "gamecore/player/combine.h"
#include "gamecore/player/item.h"

namespace {

using item::itemTableEntry;

// The 64-bit one matters: the tests use bit numbers up to 41, and shifting a plain int that far is
// undefined in C++. B(8) is 256, and B(35) already lies above what a 32-bit mask can hold, so keep
// results of these masks in uint64_t or turn them straight into a bool.
constexpr uint64_t B(int bit) { return uint64_t{1} << bit; }

// Looks a row up by key and records a test failure naming the key when there is none, but still
// returns the null pointer. EXPECT is used because the ASSERT macros return from a void function
// and this one returns a value. A caller that wants to go on to the fields has to stop on null
// itself, as the telling-rows and gem tests do with ASSERT_NE.
const itemTableEntry* tableRow(const char* key) {
  const itemTableEntry* r = item::findKind(key);
  EXPECT_NE(r, nullptr) << key;
  return r;
}

// Matches the part anywhere in the key, not only at its start, so "potion" finds both "firepotion"
// and "recallpotion". The name must not be null, which is why the loops that call it stop at the
// first row without a name.
bool hasKey(const itemTableEntry* r, const char* part) { return std::strstr(r->name, part) != nullptr; }

// Pins the position of each key as well as its spelling: inserting or removing a row in the middle
// of the table shifts the rows after it and fails from that point on. A null entry in the list
// skips one comparison but still takes up its index, so the keys after it are held to their own
// rows. When rows are added, the list, its size 428 and the end check below have to change
// together.
TEST(ItemRows, EveryKeyOfTheItemTableInItsOrder) {
  // nullptr: the quest gem, whose key is a proper noun of the game world.
  const char* const keys[428] = {
      "shortbow", "longbow", "compbow", "darkwoodbow", "huntersbow", "recurvebow", "trueshotbow", "greatbow",
      "battlebow", "warbow", "arrows", "dagger", "dirk", "kris", "blade", "shortsword", "lightsword", "gladiussword",
      "longsword", "rapier", "scimitar", "shamshir", "falchion", "sword", "heavysword", "claymore", "broadsword",
      "flamberge", "bastardsword", "greatsword", "warsword", "twohandedsword", "cleaver", "hatchet", "handaxe",
      "lightaxe", "axe", "longaxe", "twinaxe", "largeaxe", "heavyaxe", "broadaxe", "battleaxe", "waraxe", "greataxe",
      "minotauraxe", "shorthalberd", "halberd", "greathalberd", "warhalberd", "shortbardiche", "bardiche",
      "greatbardiche", "warbardiche", "shortvoulge", "voulge", "giantvoulge", "smallpoleaxe", "poleaxe", "warpoleaxe",
      "warscythe", "shortspear", "smallspear", "lightspear", "spear", "longspear", "heavyspear", "greatspear",
      "warspear", "shortclub", "club", "spikedclub", "greatclub", "warclub", "shortmace", "mace", "dblmace",
      "twohandedmace", "greatmace", "maul", "warmace", "greatmaul", "northmanmace", "shortmorningstar",
      "lightmorningstar", "morningstar", "heavymorningstar", "largemorningstar", "greatmorningstar", "warmorningstar",
      "shortpick", "pick", "militarypick", "warpick", "greatpick", "battlepick", "shorthammer", "hammer",
      "twohandedhammer", "gianthammer", "battlehammer", "warhammer", "lightrod", "rod", "warrod", "heavyrod",
      "grandrod", "scepter", "grandscepter", "warscepter", "battlescepter", "shortstaff", "quarterstaff", "staff",
      "darkwoodstaff", "longstaff", "greatstaff", "battlestaff", "wardstaff", "warstaff", "diremace", "diresword",
      "firepotion", "explodingpotion", "nukepotion", "infernopotion", "gaspotion", "shield1", "shield2", "shield3",
      "donkeyshield1", "donkeyshield2", "donkeyshield3", "cshield1", "cshield2", "cshield3", "dshield1", "dshield2",
      "dshield3", "eshield1", "eshield2", "eshield3", "fshield1", "fshield2", "fshield3", "gshield1", "gshield2",
      "gshield3", "hshield1", "hshield2", "hshield3", "ishield1", "ishield2", "ishield3", "jshield1", "jshield2",
      "jshield3", "kshield1", "kshield2", "kshield3", "lshield1", "lshield2", "lshield3", "mshield1", "mshield2",
      "mshield3", "oshield1", "oshield2", "oshield3", "pshield1", "pshield2", "pshield3", "rshield1", "rshield2",
      "rshield3", "cloth1armor1", "cloth1boots1", "cloth1gloves1", "cloth1helmet1", "cloth1leggings1", "cloth1armor2",
      "cloth1boots2", "cloth1gloves2", "cloth1helmet2", "cloth1leggings2", "cloth1armor3", "cloth1boots3",
      "cloth1gloves3", "cloth1helmet3", "cloth1leggings3", "cloth1armor4", "cloth1boots4", "cloth1gloves4",
      "cloth1helmet4", "cloth1leggings4", "cloth2armor1", "cloth2boots1", "cloth2gloves1", "cloth2helmet1",
      "cloth2leggings1", "cloth2armor2", "cloth2boots2", "cloth2gloves2", "cloth2helmet2", "cloth2leggings2",
      "cloth2armor3", "cloth2boots3", "cloth2gloves3", "cloth2helmet3", "cloth2leggings3", "cloth2armor4",
      "cloth2boots4", "cloth2gloves4", "cloth2helmet4", "cloth2leggings4", "cloth3armor1", "cloth3boots1",
      "cloth3gloves1", "cloth3helmet1", "cloth3leggings1", "cloth3armor2", "cloth3boots2", "cloth3gloves2",
      "cloth3helmet2", "cloth3leggings2", "cloth3armor3", "cloth3boots3", "cloth3gloves3", "cloth3helmet3",
      "cloth3leggings3", "cloth3armor4", "cloth3boots4", "cloth3gloves4", "cloth3helmet4", "cloth3leggings4",
      "leatherarmor1", "leatherboots1", "leathergloves1", "leatherhelmet1", "leatherleggings1", "circlet11",
      "leatherarmor2", "leatherboots2", "leathergloves2", "leatherhelmet2", "leatherleggings2", "circlet12",
      "leatherarmor3", "leatherboots3", "leathergloves3", "leatherhelmet3", "leatherleggings3", "circlet13",
      "leatherarmor4", "leatherboots4", "leathergloves4", "leatherhelmet4", "leatherleggings4", "circlet14",
      "chainmail1", "chainboots1", "chaingloves1", "chainhelmet1", "chainleggings1", "circlet21", "chainmail2",
      "chainboots2", "chaingloves2", "chainhelmet2", "chainleggings2", "circlet22", "chainmail3", "chainboots3",
      "chaingloves3", "chainhelmet3", "chainleggings3", "circlet23", "chainmail4", "chainboots4", "chaingloves4",
      "chainhelmet4", "chainleggings4", "circlet24", "platemail1", "plateboots1", "plategloves1", "platehelmet1",
      "plateleggings1", "circlet31", "platemail2", "plateboots2", "plategloves2", "platehelmet2", "plateleggings2",
      "circlet32", "platemail3", "plateboots3", "plategloves3", "platehelmet3", "plateleggings3", "circlet33",
      "platemail4", "plateboots4", "plategloves4", "platehelmet4", "plateleggings4", "circlet34", "leshealingpotion",
      "smallhealpotion", "minorhealpotion", "healingpotion", "largehealpotion", "greathealpotion", "exhealingpotion",
      "gianthealpotion", "fullhealpotion", "lesrejuvpotion", "smallrejuvpotion", "minorrejuvpotion", "rejuvpotion",
      "largerejuvpotion", "greatrejuvpotion", "exrejuvpotion", "giantrejuvpotion", "fullrejuvpotion", "ring",
      "amulet", "earring", "choker", "recallpotion", "squashedfireeye", "piercedfireeye", "fireeye",
      "enflamedfireeye", "massivefireeye", "shortbonechip", "fracturedbonechip", "bonechip", "smoothbonechip",
      "chilledbonechip", "tinyvenomsac", "puncturedvenomsac", "venomsac", "engorgedvenomsac", "potentvenomsac",
      "exhaustedpoisongland", "drypoisongland", "poisongland", "unfilledpoisongland", "fullpoisongland",
      "ruinedmummytongue", "decomposedmummytongue", "mummytongue", "stitchedmummytongue", "preservedmummytongue",
      "crushedstormshard", "chippedstormshard", "stormshard", "finelycutstormshard", "exquisitestormshard",
      "flawedsoulgem", "crackedsoulgem", "soulgem", "polishedsoulgem", "flawlesssoulgem", "brokenvampirefang",
      "fracturedvampirefang", "vampirefang", "sharpvampirefang", "edgedvampirefang", "crypticbullrune",
      "obscurebullrune", "bullrune", "lucidbullrune", "completebullrune", "tatteredstarglyph", "bustedstarglyph",
      "starglyph", "intactstarglyph", "divinestarglyph", "ruinedghoulflesh", "tornghoulflesh", "ghoulflesh",
      "freshghoulflesh", "sheerghoulflesh", "shatteredbloodstone", "opaquebloodstone", "bloodstone",
      "crimsonbloodstone", "engravedbloodstone", "meagerregenstone", "punyregenstone", "regenstone",
      "chargedregenstone", "enchantedregenstone", "meagermanastone", "damagedmanastone", "manastone",
      "chargedmanastone", "infusedmanastone", "crackedcarapace", "worncarapace", "carapace", "thickcarapace",
      "enforcedcarapace", "tinymistyglobe", "paltrymistyglobe", "mistyglobe", "calmedmistyglobe", "coursewhetstone",
      "roughwhetstone", "whetstone", "smoothwhetstone", "perfectedwhetstone", "kitten", "raftpart", "trinketpart",
      "elfdraught", nullptr, "bloodvine", "exchanger", "cellkey", "shell", "battleplans", "horn", "heart", "godpart",
      "godpart2",
  };
  // Compares the text and not the pointers. Index 0 must be "shortbow", 10 "arrows" and 11
  // "dagger"; the row number in the message shows where a shift begins, since the later rows then
  // fail as well.
  for (int i = 0; i < 428; ++i)
    if (keys[i]) {
      EXPECT_STREQ(item::itemTable[i].name, keys[i]) << "row " << i;
    }
  // The row after the last key must have a null name. Loops such as the one in rowsWith have no
  // count and stop only there, so without this end row they would read past the table.
  EXPECT_EQ(item::itemTable[428].name, nullptr);
}

// Checks a small choice of rows in full where the key test looks at names alone. The choice
// spreads over bows, ammunition, blades, clubs, a thrown and a drunk potion, a shield, cloth,
// jewellery, a gem and a quest part, so that a column that slipped in one family shows up here.
TEST(ItemRows, TheTellingRowsWhole) {
  // One expected row, with its members in the order of the initialisers below. Because those are
  // positional and mostly plain numbers, a member added or moved here silently changes the meaning
  // of the numbers after it.
  struct Telling {
    const char* key;
    int level;
    // Compared with exact equality, which works because the fractions in use are sums of powers of
    // two: 0.1875 is 3/16 and 0.125 is 1/8, and both are held exactly in a float.
    float weight;
    int quantity, minDamage, maxDamage, value, armor, attack, slot, kind, weaponClass;
    // The nonzero values in these rows are single bits: 4 for the shortbow, 8 for the dagger, 1
    // for the shortclub. The prefix table has masks made of the same kind of values, such as 12,
    // which is 4 and 8 together.
    uint32_t damageType;
    uint64_t bits;  // besides the variant count
    // Kept apart from the flags because the table packs this count into the same 64-bit word,
    // starting at bit 11. The next flag listed here is bit 16, so a count of 32 or more would
    // spill into it; the rows below use 0 to 4.
    int variants;
    // Null states that the row has no model, and the loop checks that too instead of skipping the
    // field.
    const char* model;
    int proxy;
  } rows[] = {
      {"shortbow", 1, 2.0f, 1, 8, 12, 0, 0, 10, 2, 0, 4, 4, B(23) | B(30), 1, "bow1", 30},
      {"arrows", 3, 0.1875f, 20, 20, 40, 9, 0, 0, 8, 0, 5, 4, B(8) | B(9) | B(16) | B(19) | B(34), 0, nullptr, 2},
      {"dagger", 1, 1.0f, 1, 4, 8, 0, 0, 6, 0, 0, 0, 8, B(18) | B(29) | B(36), 3, "dagger1", 3},
      {"claymore", 15, 12.0f, 1, 30, 36, 0, 0, 33, 2, 0, 1, 8, B(18) | B(31), 2, "claymore1", 10},
      {"shortspear", 1, 0.5f, 20, 8, 20, 0, 0, 7, 2, 0, 6, 4, B(8) | B(17) | B(23) | B(30), 4, "spear1", 19},
      {"shortclub", 1, 3.0f, 1, 4, 10, 0, 0, 7, 0, 0, 0, 1, B(23) | B(30), 1, "club1", 20},
      {"explodingpotion", 5, 1.0f, 1, 30, 60, 400, 0, 0, 2, 0, 6, 0, B(8) | B(24) | B(34) | B(40), 0, nullptr, 58},
      {"shield2", 15, 50.0f, 1, 0, 0, 0, 64, 0, 3, 1, 0, 0, B(18), 1, "shielda2", 59},
      {"cloth1armor1", 1, 10.0f, 1, 0, 0, 0, 10, 0, 4, 1, 0, 0, B(17) | B(19), 0, "cloth1body1", 34},
      {"minorhealpotion", 16, 1.0f, 1, 0, 0, 550, 0, 0, 15, 2, 0, 0, B(8) | B(16) | B(24) | B(41), 0, nullptr, 51},
      {"amulet", 1, 0.5f, 1, 0, 0, 0, 0, 0, 7, 2, 0, 0, B(25), 3, nullptr, 79},
      {"squashedfireeye", 3, 0.125f, 1, 0, 0, 500, 0, 0, 15, 2, 0, 0, B(8) | B(16) | B(35), 0, "fire_beetle_eye", 61},
      {"trinketpart", 1, 0.0f, 1, 0, 0, 0, 0, 0, 15, 2, 0, 0, B(16) | B(36) | B(38) | B(39), 0, "trinketpart1", 90},
  };
  for (const Telling& t : rows) {
    // Adds the key to each failure reported in this pass. The checks below print only the two
    // values, so without it a wrong level or armour would not say which row it came from.
    SCOPED_TRACE(t.key);
    const itemTableEntry* r = tableRow(t.key);
    // Ends the whole test, not just this pass, because the next lines read through the pointer.
    // The rows listed after a missing key are therefore not checked until that key is found again.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->level, t.level);
    EXPECT_EQ(r->weight, t.weight);
    EXPECT_EQ(r->quantity, t.quantity);
    EXPECT_EQ(r->minDamage, t.minDamage);
    EXPECT_EQ(r->maxDamage, t.maxDamage);
    EXPECT_EQ(r->value, t.value);
    EXPECT_EQ(r->armor, t.armor);
    EXPECT_EQ(r->attack, t.attack);
    EXPECT_EQ(r->slot, t.slot);
    EXPECT_EQ(r->kind, t.kind);
    EXPECT_EQ(r->weaponClass, t.weaponClass);
    EXPECT_EQ(r->damageType, t.damageType);
    // Compares the complete word, so a flag too many fails just as a missing one does. The dagger
    // has 3 variants: 3 shifted by 11 is 6144, bits 11 and 12, joined to its flags 18, 29 and 36.
    // The cast comes before the shift so that the arithmetic is done in 64 bits like the flags it
    // is joined to.
    EXPECT_EQ(r->bits, t.bits | (static_cast<uint64_t>(t.variants) << 11));
    if (t.model) {
      EXPECT_STREQ(r->model, t.model);
    } else {
      EXPECT_EQ(r->model, nullptr);
    }
    EXPECT_EQ(r->proxyMesh, t.proxy);
  }
}

// The rows of the item table that carry a bit, by name.
std::set<std::string> rowsWith(int bit) {
  // A set keeps the names sorted, so the comparisons with the expected sets do not depend on the
  // order of the table. A name that stood on two rows would count once, which also holds for the
  // size checks at the end of the family test.
  std::set<std::string> out;
  // Walks the table by pointer until the row with the null name, the end row that the key test
  // checks for.
  for (const itemTableEntry* r = item::itemTable; r->name; ++r)
    if (r->bits & B(bit)) out.insert(r->name);
  return out;
}

// Works in two ways. Bits carried by few rows are compared with a complete list of names, so a
// stray row fails as well as a missing one. Bits that cover whole families are then checked on
// each row against a rule made from its key, kind, slot and class, in both directions: the bit
// must be set exactly when the rule holds.
TEST(ItemRows, TheBitsOfTheFamilies) {
  using Names = std::set<std::string>;
  // Used three times: as the full set for bit 40, as the base of the set for bit 34, and to split
  // thrown potions from the drunk ones in the loop. A new thrown potion has to be added here or
  // several of those checks fail together.
  const Names thrown = {"firepotion", "explodingpotion", "nukepotion", "infernopotion", "gaspotion"};
  EXPECT_EQ(rowsWith(9), Names{"arrows"}) << "plain name";
  EXPECT_EQ(rowsWith(26), Names{"ring"});
  // The outer parentheses around the longer lists are needed: the preprocessor splits macro
  // arguments at commas inside braces, but not at commas inside parentheses. A list with a single
  // name has no comma and can go without.
  EXPECT_EQ(rowsWith(25), (Names{"amulet", "earring", "choker"}));
  // An empty set says that no row carries this bit. Giving it to a row makes this check fail and
  // print the name of that row.
  EXPECT_EQ(rowsWith(28), Names{});
  EXPECT_EQ(rowsWith(33), Names{}) << "enchanted: set by no row";
  EXPECT_EQ(rowsWith(29), (Names{"dagger", "dirk", "kris", "blade"})) << "small weapon";
  // Overlaps with the small weapons but is not the same set: "blade" has bit 29 and lacks this
  // one, while the two quest parts have this one and lack bit 29.
  EXPECT_EQ(rowsWith(36), (Names{"dagger", "dirk", "kris", "raftpart", "trinketpart"}))
      << "proxy follows the variant, and a wizard may wield it";
  EXPECT_EQ(rowsWith(40), thrown) << "never random shop stock";
  // A copy, so that adding the arrows leaves the thrown set as it was; the loop below still needs
  // it without them.
  Names pictureWithoutVariant = thrown;
  pictureWithoutVariant.insert("arrows");
  EXPECT_EQ(rowsWith(34), pictureWithoutVariant);

  // Whole families, tested by their keys.
  for (const itemTableEntry* r = item::itemTable; r->name; ++r) {
    SCOPED_TRACE(r->name);
    // Decided by the key and not by a bit, so that the potion bits can be tested against something
    // independent of them. It takes in the thrown potions, the healing and rejuvenation potions
    // and "recallpotion".
    const bool potion = hasKey(r, "potion");
    const bool recall = std::strcmp(r->name, "recallpotion") == 0;
    // What remains of the potions once the five thrown ones are taken out: nine healing, nine
    // rejuvenation and the recall potion, 19 in all, which is the size expected of bit 41 at the
    // end.
    const bool drunk = potion && !thrown.count(r->name);
    // Turning the masked value into a bool tests all 64 bits, so bit 35 is not lost as it would be
    // in a 32-bit integer. This is the one family read from its own bit, so the loop cannot prove
    // the gem bit itself; the count of 84 below and the gem test do that.
    const bool gem = r->bits & B(35);
    // Class 6 alone is not enough, because "explodingpotion" has weapon class 6 and kind 0 as
    // well. The potion test keeps such rows out of the spears.
    const bool spear = r->weaponClass == 6 && r->kind == 0 && !potion;
    // Kind 2 with slot 15 is shared by drunk potions, gems and quest items, as "minorhealpotion",
    // "squashedfireeye" and "trinketpart" show in the telling rows. Quest items are therefore what
    // is left after potions and gems are removed. Jewellery such as the amulet is also kind 2 but
    // sits in another slot.
    const bool quest = r->kind == 2 && r->slot == 15 && !potion && !gem;
    // Both sides are made into bools before they are compared; the masked value itself would be
    // 256 and never equal to true. The rule covers four groups, and a row outside them that
    // carries the bit fails too.
    EXPECT_EQ((r->bits & B(8)) != 0, std::strcmp(r->name, "arrows") == 0 || spear || potion || gem) << "stackable";
    // The recall potion is the one potion without this bit, although it counts as consumable in
    // the next check.
    EXPECT_EQ((r->bits & B(24)) != 0, potion && !recall) << "potion sounds";
    EXPECT_EQ((r->bits & B(41)) != 0, drunk) << "consumable";
    // Bits 38 and 39 are held to the same rule here, so they must appear together on the same
    // rows. A quest item that could be sold, or a plain item that could not be dropped, would need
    // this rule to be split.
    EXPECT_EQ((r->bits & B(38)) != 0, quest) << "neither sold nor dropped";
    EXPECT_EQ((r->bits & B(39)) != 0, quest) << "quest item";
    // The three armour materials are recognised by their key alone. The circlets stand between
    // these pieces in the table, but their keys contain none of the three words, so they must not
    // carry the bits.
    EXPECT_EQ((r->bits & B(20)) != 0, hasKey(r, "leather")) << "leather";
    EXPECT_EQ((r->bits & B(21)) != 0, hasKey(r, "chain")) << "chain";
    EXPECT_EQ((r->bits & B(22)) != 0, hasKey(r, "plate")) << "plate";
    // Wider than the cloth armour: the arrows and the recall potion carry this bit too, while the
    // other potions must not.
    EXPECT_EQ((r->bits & B(19)) != 0, hasKey(r, "cloth") || std::strcmp(r->name, "arrows") == 0 || recall)
        << "cloth";
    // Quest items must also weigh nothing and carry bit 16, the bit that the gem test below calls
    // notRandom. The check runs one way only, since arrows and some gems and potions have bit 16
    // without being quest items.
    if (quest) {
      EXPECT_EQ(r->weight, 0.0f);
      EXPECT_TRUE(r->bits & B(16));
    }
  }
  // Sixteen materials with five grades and one with four make 84, the same number as the rows of
  // the combine table.
  EXPECT_EQ(rowsWith(35).size(), 84u);
  EXPECT_EQ(rowsWith(41).size(), 19u);
}

// Walks the gem block of the item table with one pointer, material by material. It relies on the
// gems standing together without a gap, with the grades of a material in rising order.
TEST(ItemRows, FiveGradesOfGemsOfSeventeenMaterials) {
  // Indexed by grade and shared by all materials, so a gem's level and price depend only on its
  // grade. "squashedfireeye" is grade 0 with level 3 and value 500; "massivefireeye" is grade 4
  // with level 37 and value 20000.
  const int levels[5] = {3, 12, 17, 27, 37};
  const int values[5] = {500, 2000, 6000, 10000, 20000};
  // The first grade of each material, in table order; the misty globe has
  // only four grades.
  struct Material {
    // Only the first key of a material is listed. It serves as an anchor that shows whether the
    // walk is still in step with the table; the keys of the other grades are pinned by the key
    // test.
    const char* first;
    int grades;
    // The expected state of bit 16, the same for all grades of a material.
    bool notRandom;
  } materials[] = {
      {"squashedfireeye", 5, true},  {"shortbonechip", 5, true},      {"tinyvenomsac", 5, true},
      {"exhaustedpoisongland", 5, true}, {"ruinedmummytongue", 5, true}, {"crushedstormshard", 5, false},
      {"flawedsoulgem", 5, false},   {"brokenvampirefang", 5, true},  {"crypticbullrune", 5, false},
      {"tatteredstarglyph", 5, false}, {"ruinedghoulflesh", 5, true}, {"shatteredbloodstone", 5, false},
      {"meagerregenstone", 5, false}, {"meagermanastone", 5, false},  {"crackedcarapace", 5, false},
      {"tinymistyglobe", 4, false},  {"coursewhetstone", 5, false},
  };
  // The start is found by key, so rows added before the gems do not disturb this test; everything
  // after it is reached by stepping the pointer.
  const itemTableEntry* r = tableRow("squashedfireeye");
  ASSERT_NE(r, nullptr);
  for (const Material& m : materials) {
    // ASSERT and not EXPECT: once the pointer is out of step, each later level and value would be
    // compared with the wrong row, so the test stops at the first material that does not line up.
    ASSERT_STREQ(r->name, m.first);
    // The row pointer advances with the grade but is not reset, so after the last grade it stands
    // on the next material's first row. For the misty globe the loop ends after grade 3, and the
    // level 37 and value 20000 of the fifth grade are never asked for.
    for (int g = 0; g < m.grades; ++g, ++r) {
      SCOPED_TRACE(r->name);
      EXPECT_EQ(r->level, levels[g]);
      EXPECT_EQ(r->value, values[g]);
      EXPECT_EQ(r->kind, 2);
      EXPECT_EQ(r->slot, 15);
      // Masks two bits and demands both. A test for nonzero would accept a gem that has only one
      // of them.
      EXPECT_EQ(r->bits & (B(8) | B(35)), B(8) | B(35));
      EXPECT_EQ((r->bits & B(16)) != 0, m.notRandom);
    }
  }
  // After 84 steps the pointer must stand just behind the last gem. A sixth grade of the
  // whetstone, or a gem added behind it, would show up here even if all the rows before it were
  // right.
  EXPECT_STREQ(r->name, "kitten") << "the quest items follow the gems";
}

// Compares the prefix table with a full copy, by position. A word, a bonus or a mask changed in
// the table has to be changed here as well, which keeps such edits deliberate.
TEST(ItemRows, TheQualityWordsRowByRow) {
  struct Prefix {
    const char* word;
    int level, tint;
    // Null means the word has no bonus for weapons, as with "dirtied"; the armour member works the
    // same way, as with "sharp". No row has both of them null.
    const char* weapon;
    const char* armour;
    // Uses the same bit numbers as the flags of the item rows: 18 as on the dagger, 19 as on
    // cloth, 20 as on leather, 23 as on the shortclub. "dirtied" has only bit 19 and "sharp" only
    // bit 18.
    uint64_t materials;
    // A mask over the values seen in the damage type of the item rows. "sharp" has 12, which is 4
    // and 8, the values of the shortbow and the dagger; "weighted" has 9, which is 1 and 8. The
    // other words have 0 apart from "crystal" and "serrated".
    uint32_t damageTypes;
  } rows[57] = {
      {"ruined", 1, 3, "+damageincrease-75", "+armorbonus-75", B(18) | B(19) | B(20) | B(23), 0},
      {"dirtied", 1, 2, nullptr, "+armorbonus-50", B(19), 0},
      {"tattered", 1, 1, nullptr, "+armorbonus-55", B(19) | B(20), 0},
      {"rusty", 1, 4, "+damageincrease-65", "+armorbonus-65", B(18), 0},
      {"cracked", 1, 2, "+damageincrease-45", "+armorbonus-45", B(18) | B(19) | B(20) | B(23), 0},
      {"worn", 1, 3, "+damageincrease-35", "+armorbonus-35", B(18) | B(19) | B(20) | B(23), 0},
      {"torn", 1, 2, nullptr, "+armorbonus75", B(19), 0},
      {"tarnished", 1, 1, "+damageincrease-25", "+armorbonus-25", B(18) | B(19) | B(20), 0},
      {"tainted", 1, 4, "+damageincrease-15", "+armorbonus-15", B(18) | B(19) | B(20) | B(23), 0},
      {"battleworn", 1, 1, "+damageincrease-10", "+armorbonus-10", B(18) | B(19) | B(20) | B(23), 0},
      {"charred", 1, 2, "+damageincrease-5", "+armorbonus-5", B(18) | B(19) | B(20) | B(23), 0},
      {"woven", 1, 3, nullptr, "+armorbonus150", B(19), 0},
      {"enlaced", 1, 4, nullptr, "+armorbonus175", B(19), 0},
      {"bronzelined", 1, 1, nullptr, "+armorbonus200", B(19), 0},
      {"bronze", 3, 2, "+damageincrease25", "+armorbonus25", B(18), 0},
      {"ironlined", 1, 2, nullptr, "+armorbonus225", B(19), 0},
      {"castiron", 4, 3, "+damageincrease50", "+armorbonus50", B(18), 0},
      {"rugged", 1, 4, nullptr, "+armorbonus75", B(18) | B(20) | B(23), 0},
      {"reinforced", 4, 2, "+damageincrease75+weightmodifier-25", "+armorbonus100+weightmodifier-25", B(18) | B(19) | B(20) | B(23), 0},
      {"shiny", 1, 3, nullptr, "+armorbonus275", B(19), 0},
      {"padded", 1, 2, nullptr, "+armorbonus125", B(18) | B(20), 0},
      {"sturdy", 1, 3, nullptr, "+armorbonus150", B(18) | B(20) | B(23), 0},
      {"strong", 1, 4, nullptr, "+armorbonus175", B(18) | B(20) | B(23), 0},
      {"sharp", 5, 1, "+damageincrease100+critical5", nullptr, B(18), 12},
      {"weighted", 5, 1, "+damageincrease125+attackspeed1", nullptr, B(18) | B(23), 9},
      {"forged", 6, 1, "+damageincrease150", "+armorbonus100", B(18), 0},
      {"polished", 6, 2, "+damageincrease175", "+armorbonus200", B(18), 0},
      {"elven", 7, 3, "+damageincrease200+weightmodifier-50", "+armorbonus225+weightmodifier-50", B(18) | B(19) | B(20) | B(23), 0},
      {"dwarven", 8, 4, "+damageincrease225+weightmodifier50", "+armorbonus250+weightmodifier50", B(18) | B(20) | B(23), 0},
      {"alloy", 9, 1, "+damageincrease250+weightmodifier-25", "+armorbonus275", B(18), 0},
      {"masterwork", 1, 2, nullptr, "+armorbonus300", B(18) | B(20) | B(23), 0},
      {"blackenediron", 10, 1, "+damageincrease275", nullptr, B(18), 0},
      {"crystal", 5, 1, "+damageincrease300+weightmodifier25", nullptr, B(18), 12},
      {"morvask", 11, 3, "+damageincrease325+weightmodifier-25", "+armorbonus325+weightmodifier-25", B(18) | B(19) | B(20) | B(23), 0},
      {"combine", 12, 4, "+damageincrease335+critical5", "+armorbonus335", B(18), 0},
      {"steellined", 1, 4, nullptr, "+armorbonus375", B(19), 0},
      {"finesteel", 13, 1, "+damageincrease350", "+armorbonus350", B(18), 0},
      {"sylquen", 14, 2, "+damageincrease365+weightmodifier-50", "+armorbonus365+weightmodifier-50", B(18) | B(19) | B(20) | B(23), 0},
      {"encrusted", 14, 1, "+damageincrease375", "+armorbonus400+costmodifier50", B(18) | B(19) | B(20) | B(23), 0},
      {"embroidered", 1, 4, nullptr, "+armorbonus450", B(19), 0},
      {"silverlined", 1, 2, nullptr, "+armorbonus475+costmodifier100", B(19), 0},
      {"alliance", 1, 3, nullptr, "+armorbonus500", B(19), 0},
      {"oskitelined", 1, 4, nullptr, "+armorbonus525", B(19), 0},
      {"arcane", 1, 5, nullptr, "+armorbonus550", B(19), 0},
      {"steelwar", 15, 1, "+damageincrease400", "+armorbonus415", B(18), 0},
      {"fortified", 1, 2, nullptr, "+armorbonus425+weightmodifier25", B(18) | B(20) | B(23), 0},
      {"imbued", 1, 3, nullptr, "+armorbonus435+weightmodifier-25", B(18) | B(20) | B(23), 0},
      {"wellbalanced", 16, 1, "+damageincrease415+attackspeed1", nullptr, B(18), 0},
      {"silverywar", 17, 4, "+damageincrease425+costmodifier50", "+armorbonus450+costmodifier50", B(18), 0},
      {"serrated", 18, 1, "+damageincrease435+critical10", nullptr, B(18), 8},
      {"silverish", 19, 2, "+damageincrease450+costmodifier100", "+armorbonus460+costmodifier25", B(18), 0},
      {"oskite", 14, 1, "+damageincrease460+weightmodifier25", "+armorbonus475+weightmodifier25", B(18) | B(20) | B(23), 0},
      {"hulking", 1, 3, "+damageincrease475", "+armorbonus500+weightmodifier50", B(18) | B(20) | B(23), 0},
      {"ancient", 1, 4, "+damageincrease500+weightmodifier50", "+armorbonus550+weightmodifier50", B(18) | B(19) | B(20) | B(23), 0},
      {"obsidian", 20, 3, "+damageincrease550", "+armorbonus565", B(18), 0},
      {"titan", 21, 4, "+damageincrease575+critical5", "+armorbonus575", B(18) | B(20) | B(23), 0},
      {"shadowed", 21, 5, "+damageincrease600", "+armorbonus600", B(18) | B(19) | B(20) | B(23), 0},
  };
  // The count must match the size of the list above. Raising it without adding rows would read
  // past the end of the array, and lowering it would leave the last words unchecked.
  for (int i = 0; i < 57; ++i) {
    const Prefix& e = rows[i];
    const item::prefixEntry& r = item::prefixTable[i];
    SCOPED_TRACE(e.word);
    EXPECT_STREQ(r.word, e.word);
    EXPECT_EQ(r.level, e.level);
    EXPECT_EQ(r.pictureTint, e.tint);
    // A missing bonus is checked as a null pointer, so an empty string in the table would fail and
    // not pass for "none".
    if (e.weapon) {
      EXPECT_STREQ(r.specs[0], e.weapon);
    } else {
      EXPECT_EQ(r.specs[0], nullptr);
    }
    if (e.armour) {
      EXPECT_STREQ(r.specs[1], e.armour);
    } else {
      EXPECT_EQ(r.specs[1], nullptr);
    }
    // The table has room for three specifications per word, but the prefixes use only the weapon
    // and armour places. The third one is in use in the suffix table, where it holds the bonus for
    // other items.
    EXPECT_EQ(r.specs[2], nullptr);
    EXPECT_EQ(r.materialMask, e.materials);
    EXPECT_EQ(r.damageTypeMask, e.damageTypes);
  }
  // The end row, at the index right after the last word, so this also fails when a word is
  // appended without being added to the list above.
  EXPECT_EQ(item::prefixTable[57].word, nullptr);
}

// Checks the suffix table by position, which is the only way that works here, because a word alone
// does not name a row: "balance" stands once with a mana bonus and once with a dexterity bonus,
// and "fitness" once with health and once with stamina.
TEST(ItemRows, TheSuffixWordsRowByRow) {
  struct Suffix {
    // Compared letter by letter, so "resiliance" in the health family and "resilience" in the
    // stamina family are two separate words, and changing either spelling in the table fails the
    // test.
    const char* word;
    // Rises within a family and starts low again with the next, so the table as a whole is not
    // sorted by level. The fire words go 3, 15, 20, 30, 40 and the cold words begin again at 3.
    int level;
    const char* specs[3];  // weapon, armour, other
  } rows[90] = {
      {"embers", 3, {"+firedamage10-15", "+resistfire10", "+resistfire12"}},
      {"flame", 15, {"+firedamage16-25", "+resistfire20", "+resistfire24"}},
      {"fire", 20, {"+firedamage22-35", "+resistfire30", "+resistfire34"}},
      {"blaze", 30, {"+firedamage37-45", "+resistfire40", "+resistfire45"}},
      {"inferno", 40, {"+firedamage42-70", "+resistfire60", "+resistfire55"}},
      {"sleet", 3, {"+colddamage7-12", "+resistcold10", "+resistcold10"}},
      {"hail", 13, {"+colddamage14-23", "+resistcold20", "+resistcold20"}},
      {"cold", 18, {"+colddamage20-31", "+resistcold25", "+resistcold30"}},
      {"frost", 28, {"+colddamage34-40", "+resistcold32", "+resistcold37"}},
      {"freezing", 38, {"+colddamage42-50", "+resistcold45", "+resistcold48"}},
      {"tainting", 4, {"+poisondamage8-13", "+resistpoison12", "+resistpoison25"}},
      {"acidity", 14, {"+poisondamage14-23", "+resistpoison24", "+resistpoison30"}},
      {"poison", 19, {"+poisondamage24-30", "+resistpoison30", "+resistpoison37"}},
      {"venom", 29, {"+poisondamage35-41", "+resistpoison37", "+resistpoison45"}},
      {"toxin", 39, {"+poisondamage40-51", "+resistpoison45", "+resistpoison50"}},
      {"taintedhaze", 3, {"+poisonburst8,0", "+resistpoison10", "+resistpoison23"}},
      {"acidicmist", 15, {"+poisonburst10,1", "+resistpoison20", "+resistpoison28"}},
      {"poisoncloud", 20, {"+poisonburst10,2", "+resistpoison30", "+resistpoison35"}},
      {"venomspray", 30, {"+poisonburst10,3", "+resistpoison35", "+resistpoison42"}},
      {"toxicbrume", 40, {"+poisonburst17,3", "+resistpoison42", "+resistpoison47"}},
      {"jolts", 3, {"+shockdamage6-12", "+resistmagic8", "+resistmagic10"}},
      {"volts", 13, {"+shockdamage13-19", "+resistmagic15", "+resistmagic18"}},
      {"shock", 18, {"+shockdamage22-30", "+resistmagic20", "+resistmagic23"}},
      {"current", 28, {"+shockdamage32-40", "+resistmagic30", "+resistmagic32"}},
      {"lightning", 38, {"+shockdamage42-49", "+resistmagic35", "+resistmagic37"}},
      {"depletion", 5, {nullptr, "+resistmagic20", "+resistmagic20"}},
      {"dispersion", 15, {nullptr, "+resistmagic30", "+resistmagic37"}},
      {"dissipation", 20, {nullptr, "+resistmagic45", "+resistmagic47"}},
      {"negation", 30, {nullptr, "+resistmagic55", "+resistmagic56"}},
      {"dissolution", 40, {nullptr, "+resistmagic65", "+resistmagic70"}},
      {"fitness", 3, {"+healthbonus15", "+healthbonus5", "+healthbonus5"}},
      {"wellbeing", 15, {"+healthbonus35", "+healthbonus10", "+healthbonus10"}},
      {"health", 20, {"+healthbonus55", "+healthbonus15", "+healthbonus15"}},
      {"resiliance", 30, {"+healthbonus75", "+healthbonus20", "+healthbonus20"}},
      {"life", 40, {"+healthbonus95", "+healthbonus25", "+healthbonus25"}},
      {"lessermana", 3, {"+manabonus15", "+manabonus5", "+manabonus5"}},
      {"balance", 15, {"+manabonus35", "+manabonus10", "+manabonus10"}},
      {"mana", 20, {"+manabonus55", "+manabonus15", "+manabonus15"}},
      {"energy", 30, {"+manabonus75", "+manabonus20", "+manabonus20"}},
      {"greatermana", 40, {"+manabonus95", "+manabonus25", "+manabonus25"}},
      {"fortitude", 3, {"+strengthbonus5", "+strengthbonus2", "+strengthbonus2"}},
      {"bull", 5, {"+strengthbonus10", "+strengthbonus6", "+strengthbonus6"}},
      {"strength", 15, {"+strengthbonus15", "+strengthbonus12", "+strengthbonus12"}},
      {"power", 20, {"+strengthbonus20", "+strengthbonus21", "+strengthbonus21"}},
      {"giant", 30, {"+strengthbonus30", "+strengthbonus29", "+strengthbonus29"}},
      {"godlystrength", 40, {"+strengthbonus50", "+strengthbonus38", "+strengthbonus38"}},
      {"cunning", 3, {"+intelligencebonus5", "+intelligencebonus2", "+intelligencebonus2"}},
      {"wisdom", 10, {"+intelligencebonus10", "+intelligencebonus6", "+intelligencebonus6"}},
      {"intellect", 15, {"+intelligencebonus15", "+intelligencebonus12", "+intelligencebonus12"}},
      {"brilliance", 20, {"+intelligencebonus25", "+intelligencebonus21", "+intelligencebonus21"}},
      {"genius", 30, {"+intelligencebonus40", "+intelligencebonus29", "+intelligencebonus29"}},
      {"poise", 3, {"+dexteritybonus5", "+dexteritybonus2", "+dexteritybonus2"}},
      {"agility", 10, {"+dexteritybonus10", "+dexteritybonus6", "+dexteritybonus6"}},
      {"dexterity", 15, {"+dexteritybonus15", "+dexteritybonus12", "+dexteritybonus12"}},
      {"balance", 20, {"+dexteritybonus20", "+dexteritybonus21", "+dexteritybonus21"}},
      {"precision", 25, {"+dexteritybonus25", "+dexteritybonus29", "+dexteritybonus29"}},
      {"godlyreflexes", 35, {"+dexteritybonus39", "+dexteritybonus38", "+dexteritybonus38"}},
      {"fitness", 3, {"+staminabonus5", "+staminabonus2", "+staminabonus2"}},
      {"resilience", 10, {"+staminabonus10", "+staminabonus6", "+staminabonus6"}},
      {"stamina", 15, {"+staminabonus15", "+staminabonus12", "+staminabonus12"}},
      {"vigor", 20, {"+staminabonus20", "+staminabonus21", "+staminabonus21"}},
      {"vitality", 25, {"+staminabonus25", "+staminabonus29", "+staminabonus29"}},
      {"rhino", 35, {"+staminabonus50", "+staminabonus38", "+staminabonus38"}},
      {"perk", 3, {"+healthregeneration15", "+healthregeneration5", "+healthregeneration5"}},
      {"mending", 10, {"+healthregeneration25", "+healthregeneration10", "+healthregeneration10"}},
      {"healing", 15, {"+healthregeneration35", "+healthregeneration15", "+healthregeneration15"}},
      {"rejuvenation", 20, {"+healthregeneration45", "+healthregeneration20", "+healthregeneration20"}},
      {"restoration", 30, {"+healthregeneration55", "+healthregeneration25", "+healthregeneration25"}},
      {"calm", 3, {"+manaregeneration15", "+manaregeneration5", "+manaregeneration5"}},
      {"trance", 10, {"+manaregeneration25", "+manaregeneration10", "+manaregeneration10"}},
      {"concentration", 15, {"+manaregeneration35", "+manaregeneration15", "+manaregeneration15"}},
      {"focus", 20, {"+manaregeneration45", "+manaregeneration20", "+manaregeneration20"}},
      {"will", 30, {"+manaregeneration55", "+manaregeneration25", "+manaregeneration25"}},
      {"warding", 3, {nullptr, nullptr, "+armorbonus10"}},
      {"guarding", 15, {nullptr, nullptr, "+armorbonus25"}},
      {"defense", 20, {nullptr, nullptr, "+armorbonus30"}},
      {"shielding", 25, {nullptr, nullptr, "+armorbonus35"}},
      {"protection", 30, {nullptr, nullptr, "+armorbonus40"}},
      {"striking", 5, {"+attackspeed1", nullptr, nullptr}},
      {"haste", 15, {"+attackspeed2", nullptr, nullptr}},
      {"zeal", 20, {"+attackspeed3", nullptr, nullptr}},
      {"speed", 30, {"+attackspeed4", nullptr, nullptr}},
      {"impairing", 1, {"+critical3", nullptr, nullptr}},
      {"mangling", 10, {"+critical5", nullptr, nullptr}},
      {"cleaving", 20, {"+critical7", nullptr, nullptr}},
      {"gouging", 32, {"+critical9", nullptr, nullptr}},
      {"mauling", 32, {"+critical12", nullptr, nullptr}},
      {"justice", 3, {"+undeaddestroy3", nullptr, nullptr}},
      {"requital", 8, {"+undeaddestroy5", nullptr, nullptr}},
      {"wrath", 15, {"+undeaddestroy15", nullptr, nullptr}},
  };
  for (int i = 0; i < 90; ++i) {
    const Suffix& e = rows[i];
    const item::suffixEntry& r = item::suffixTable[i];
    SCOPED_TRACE(e.word);
    EXPECT_STREQ(r.word, e.word);
    EXPECT_EQ(r.level, e.level);
    // Each of the three places may be empty on its own. "depletion" has no weapon bonus, "warding"
    // has only the third and "striking" only the first, so null is checked for each place and not
    // for the row as a whole. The index in the message tells which one differs.
    for (int k = 0; k < 3; ++k)
      if (e.specs[k]) {
        EXPECT_STREQ(r.specs[k], e.specs[k]) << k;
      } else {
        EXPECT_EQ(r.specs[k], nullptr) << k;
      }
  }
  // The end row of the suffix table, checked like that of the prefixes.
  EXPECT_EQ(item::suffixTable[90].word, nullptr);
}

// The expected rows use the program's own combineRow type, so the initialisers follow its member
// order. The table holds one row per gem of the item table, grade after grade, and pairs it with
// the bonus it gives a weapon and the bonus it gives armour.
TEST(ItemRows, TheGemsCombineTableRowByRow) {
  // gem, weapon specification, armour specification (nullptr: none)
  const combineRow rows[84] = {
      {"squashedfireeye", "+firedamage10-15+fireburst15,5-10", "+resistfire4"},
      {"piercedfireeye", "+firedamage17-23+fireburst22,10-20", "+resistfire6"},
      {"fireeye", "+firedamage25-35+fireburst27,15-25", "+resistfire14"},
      {"enflamedfireeye", "+firedamage35-45+fireburst32,22-35", "+resistfire17"},
      {"massivefireeye", "+firedamage40-60+fireburst38,30-50", "+resistfire20"},
      {"shortbonechip", "+colddamage8-12+frostburst15,4-8", "+resistcold4"},
      {"fracturedbonechip", "+colddamage15-20+frostburst23,12-18", "+resistcold6"},
      {"bonechip", "+colddamage25-31+frostburst28,17-22", "+resistcold14"},
      {"smoothbonechip", "+colddamage32-42+frostburst33,24-32", "+resistcold17"},
      {"chilledbonechip", "+colddamage37-57+frostburst38,28-44", "+resistcold20"},
      {"tinyvenomsac", "+poisondamage8-13", "+resistpoison4"},
      {"puncturedvenomsac", "+poisondamage15-25", "+resistpoison6"},
      {"venomsac", "+poisondamage25-35", "+resistpoison14"},
      {"engorgedvenomsac", "+poisondamage35-45", "+resistpoison17"},
      {"potentvenomsac", "+poisondamage40-60", "+resistpoison20"},
      {"exhaustedpoisongland", "+poisonburst15,0", "+resistpoison4"},
      {"drypoisongland", "+poisonburst22,1", "+resistpoison6"},
      {"poisongland", "+poisonburst28,1", "+resistpoison14"},
      {"unfilledpoisongland", "+poisonburst33,2", "+resistpoison17"},
      {"fullpoisongland", "+poisonburst38,2", "+resistpoison20"},
      {"ruinedmummytongue", "+diseasedamage8-14", "+resistdisease4"},
      {"decomposedmummytongue", "+diseasedamage16-23", "+resistdisease6"},
      {"mummytongue", "+diseasedamage24-34", "+resistdisease14"},
      {"stitchedmummytongue", "+diseasedamage34-44", "+resistdisease17"},
      {"preservedmummytongue", "+diseasedamage40-60", "+resistdisease20"},
      {"crushedstormshard", "+shockdamage4-6", "+resistmagic4"},
      {"chippedstormshard", "+shockdamage10-14", "+resistmagic6"},
      {"stormshard", "+shockdamage18-26", "+resistmagic14"},
      {"finelycutstormshard", "+shockdamage27-37", "+resistmagic17"},
      {"exquisitestormshard", "+shockdamage32-42", "+resistmagic20"},
      {"flawedsoulgem", "+healthbonus25", "+healthbonus25"},
      {"crackedsoulgem", "+healthbonus35", "+healthbonus35"},
      {"soulgem", "+healthbonus55", "+healthbonus55"},
      {"polishedsoulgem", "+healthbonus75", "+healthbonus75"},
      {"flawlesssoulgem", "+healthbonus95", "+healthbonus95"},
      {"brokenvampirefang", "+manabonus25", "+manabonus25"},
      {"fracturedvampirefang", "+manabonus35", "+manabonus35"},
      {"vampirefang", "+manabonus55", "+manabonus55"},
      {"sharpvampirefang", "+manabonus75", "+manabonus75"},
      {"edgedvampirefang", "+manabonus95", "+manabonus95"},
      {"crypticbullrune", "+strengthbonus5", "+strengthbonus5"},
      {"obscurebullrune", "+strengthbonus15", "+strengthbonus15"},
      {"bullrune", "+strengthbonus25", "+strengthbonus25"},
      {"lucidbullrune", "+strengthbonus35", "+strengthbonus35"},
      {"completebullrune", "+strengthbonus45", "+strengthbonus45"},
      {"tatteredstarglyph", "+intelligencebonus5", "+intelligencebonus5"},
      {"bustedstarglyph", "+intelligencebonus15", "+intelligencebonus15"},
      {"starglyph", "+intelligencebonus25", "+intelligencebonus25"},
      {"intactstarglyph", "+intelligencebonus35", "+intelligencebonus35"},
      {"divinestarglyph", "+intelligencebonus45", "+intelligencebonus45"},
      {"ruinedghoulflesh", "+dexteritybonus5", "+dexteritybonus5"},
      {"tornghoulflesh", "+dexteritybonus15", "+dexteritybonus15"},
      {"ghoulflesh", "+dexteritybonus25", "+dexteritybonus25"},
      {"freshghoulflesh", "+dexteritybonus35", "+dexteritybonus35"},
      {"sheerghoulflesh", "+dexteritybonus45", "+dexteritybonus45"},
      {"shatteredbloodstone", "+staminabonus5", "+staminabonus5"},
      {"opaquebloodstone", "+staminabonus15", "+staminabonus15"},
      {"bloodstone", "+staminabonus25", "+staminabonus25"},
      {"crimsonbloodstone", "+staminabonus35", "+staminabonus35"},
      {"engravedbloodstone", "+staminabonus45", "+staminabonus45"},
      {"meagerregenstone", "+healthregeneration12", "+healthregeneration12"},
      {"punyregenstone", "+healthregeneration18", "+healthregeneration18"},
      {"regenstone", "+healthregeneration28", "+healthregeneration28"},
      {"chargedregenstone", "+healthregeneration38", "+healthregeneration38"},
      {"enchantedregenstone", "+healthregeneration48", "+healthregeneration48"},
      {"meagermanastone", "+manaregeneration12", "+manaregeneration12"},
      {"damagedmanastone", "+manaregeneration18", "+manaregeneration18"},
      {"manastone", "+manaregeneration28", "+manaregeneration28"},
      {"chargedmanastone", "+manaregeneration38", "+manaregeneration38"},
      {"infusedmanastone", "+manaregeneration48", "+manaregeneration48"},
      {"crackedcarapace", "+armorbonus25", nullptr},
      {"worncarapace", "+armorbonus35", nullptr},
      {"carapace", "+armorbonus45", nullptr},
      {"thickcarapace", "+armorbonus55", nullptr},
      {"enforcedcarapace", "+armorbonus75", nullptr},
      {"tinymistyglobe", "+attackspeed1", nullptr},
      {"paltrymistyglobe", "+attackspeed2", nullptr},
      {"mistyglobe", "+attackspeed3", nullptr},
      {"calmedmistyglobe", "+attackspeed4", nullptr},
      {"coursewhetstone", "+critical4", nullptr},
      {"roughwhetstone", "+critical8", nullptr},
      {"whetstone", "+critical12", nullptr},
      {"smoothwhetstone", "+critical14", nullptr},
      {"perfectedwhetstone", "+critical16", nullptr},
  };
  // The same index is used for both tables, so the order is tested along with the content; a swap
  // of two gems fails on both rows.
  for (int i = 0; i < 84; ++i) {
    const combineRow& e = rows[i];
    const combineRow& r = combineTable[i];
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(r.name, e.name);
    // Needs no branch for null, since each of the 84 gems has a weapon bonus.
    EXPECT_STREQ(r.weapon, e.weapon);
    // Null for the carapaces, misty globes and whetstones, 14 rows in all: these gems give a bonus
    // to weapons only, and the table must show that as a null pointer.
    if (e.armor) {
      EXPECT_STREQ(r.armor, e.armor);
    } else {
      EXPECT_EQ(r.armor, nullptr);
    }
    // Every gem of the item table has its row, in the same order.
    EXPECT_TRUE(tableRow(e.name)->bits & B(35));
  }
  // The end row, directly after the last gem, so an 85th gem fails here until it is listed above.
  EXPECT_EQ(combineTable[84].name, nullptr);
}

// Runs the token parser over one sample of each keyword. The samples cover the ids 0 to 40 once
// each, and a last word that is no keyword must give -1. A new keyword needs its own line here,
// because nothing else in this test would notice that it is missing.
TEST(ItemRows, EveryKeywordOfASpecificationToken) {
  // token, attribute id (-1: no keyword), the values written
  struct Token {
    // A single token without the plus sign that comes before each token in the specifications of
    // the tables above. The number follows the keyword directly, with a minus or a comma between
    // further numbers.
    const char* text;
    int id;
    // The numbers in the order in which the parser stores them, not in the order of size.
    // "fireburst27,15-25" gives 27, 15, 25: the number before the comma first, then the two ends
    // of the range. Places for which the token has no number are expected to be 0.
    int16_t values[3];
  } tokens[] = {
      {"damageincrease7", 35, {7, 0, 0}}, {"stunresistance7", 30, {7, 0, 0}}, {"critical7", 29, {7, 0, 0}},
      {"undeaddestroy7", 28, {7, 0, 0}}, {"undeadbonus7", 27, {7, 0, 0}}, {"bugexploder7", 26, {7, 0, 0}},
      {"bugzapper7-12", 25, {7, 12, 0}}, {"firedamage7-12", 21, {7, 12, 0}}, {"colddamage7-12", 22, {7, 12, 0}},
      {"shockdamage7-12", 24, {7, 12, 0}}, {"poisondamage7-12", 23, {7, 12, 0}},
      {"diseasedamage7-12", 38, {7, 12, 0}}, {"attackspeed7", 20, {7, 0, 0}}, {"requiredlevel7", 14, {7, 0, 0}},
      {"requiredstrength7", 15, {7, 0, 0}}, {"requiredintelligence7", 16, {7, 0, 0}},
      {"requireddexterity7", 17, {7, 0, 0}}, {"requiredstamina7", 18, {7, 0, 0}}, {"requiredclass7", 19, {7, 0, 0}},
      {"armorbonus7", 13, {7, 0, 0}}, {"healthregeneration7", 11, {7, 0, 0}}, {"manaregeneration7", 12, {7, 0, 0}},
      {"healthbonus7", 5, {7, 0, 0}}, {"manabonus7", 6, {7, 0, 0}}, {"strengthbonus7", 7, {7, 0, 0}},
      {"intelligencebonus7", 8, {7, 0, 0}}, {"dexteritybonus7", 9, {7, 0, 0}}, {"staminabonus7", 10, {7, 0, 0}},
      {"resistfire7", 0, {7, 0, 0}}, {"resistcold7", 1, {7, 0, 0}}, {"resistpoison7", 2, {7, 0, 0}},
      {"resistdisease7", 3, {7, 0, 0}}, {"resistmagic7", 4, {7, 0, 0}}, {"poisonburst15,2", 33, {15, 2, 0}},
      {"fireburst27,15-25", 31, {27, 15, 25}}, {"frostburst27,15-25", 32, {27, 15, 25}},
      {"lightningburst27,15-25", 34, {27, 15, 25}}, {"weightmodifier7", 36, {7, 0, 0}},
      {"costmodifier7", 37, {7, 0, 0}}, {"requiredblunt7", 39, {7, 0, 0}}, {"requiredslashing7", 40, {7, 0, 0}},
      {"glowing5", -1, {0, 0, 0}},
  };
  for (const Token& t : tokens) {
    // Declared inside the loop so that each token starts from zeros. With one array for all
    // tokens, the 12 left by "bugzapper7-12" could show up as the second value of a later token
    // that has only one number.
    int16_t values[3] = {0, 0, 0};
    EXPECT_EQ(combineTokenId(t.text, values), t.id) << t.text;
    // For an unknown word only the returned -1 is tested; what the parser leaves in the array in
    // that case is not pinned down.
    if (t.id < 0) continue;
    // Checks all three places and not just those the token fills, so a number stored too far along
    // fails too. "poisonburst15,2" must leave 15, 2 and 0.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(values[k], t.values[k]) << t.text << " value " << k;
  }
}

}  // namespace
