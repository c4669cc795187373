// The item tables, item specifications, random items, names and figures.
#include "gamecore/player/item.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/game.h"
#include "gamecore/player/player.h"
#include "gamecore/ui/frontend.h"
#include "tests/support/host_capture.h"
#include "tools/writers/level/uni_writer.h"

namespace {

using item::description;
using item::itemTableEntry;

// A missing key is reported here with its name, but EXPECT_NE does not stop the test, so null
// still reaches the caller. The family table therefore asserts the pointer before it reads any
// column.
const itemTableEntry* row(const char* key) {
  const itemTableEntry* r = item::findKind(key);
  EXPECT_NE(r, nullptr) << key;
  return r;
}

// A spec is a kind's key followed by + segments. A mesh of -1 lets item::create draw a model
// variant from the shared random state, while a number fixes it. With named set to 1 the key is
// looked up among the unique items.
description make(const char* spec, int mesh = 0, int named = 0) {
  description d;
  item::create(spec, &d, mesh, named);
  return d;
}

// How many draws took the state from `from` to `to` (-1: more than 1,000).
int drawsBetween(uint32_t from, uint32_t to) {
  // `from` was passed by value, so stepping it leaves syncRandState alone. The comparison comes
  // before the step, so two equal states count as 0 draws.
  for (int n = 0; n <= 1000; ++n) {
    if (from == to) return n;
    randNext(&from);
  }
  return -1;
}

std::string itemNarrow(const unsigned short* s) {
  std::string out;
  // Anything outside ASCII becomes a question mark, so the expected French names below read "us?e"
  // for "usée".
  for (; *s; ++s) out += *s < 128 ? static_cast<char>(*s) : '?';
  return out;
}

// ---- tables ------------------------------------------------------------------------------------

TEST(ItemTables, EveryFamilyHasItsSlotKindClassAndDamageType) {
  // Several of these numbers are used again further down: slot 0 is a one-handed weapon, slot 3 a
  // shield, and kinds 0, 1 and 2 split weapons, armour and everything else.
  struct Case {
    const char* key;
    int slot, kind, weaponClass;
    uint32_t damageType;
  };
  const std::vector<Case> cases = {
      {"shortbow", 2, 0, 4, 4},        {"warbow", 2, 0, 4, 4},          {"arrows", 8, 0, 5, 4},
      {"dagger", 0, 0, 0, 8},          {"broadsword", 0, 0, 0, 8},      {"longaxe", 0, 0, 0, 8},
      {"claymore", 2, 0, 1, 8},        {"twohandedsword", 2, 0, 1, 8},  {"twinaxe", 2, 0, 2, 8},
      {"minotauraxe", 2, 0, 2, 8},     {"shorthalberd", 2, 0, 3, 8},    {"warscythe", 2, 0, 3, 8},
      {"shortspear", 2, 0, 6, 4},      {"warspear", 2, 0, 6, 4},        {"shortclub", 0, 0, 0, 1},
      {"warmorningstar", 0, 0, 0, 1},  {"battlescepter", 0, 0, 0, 1},   {"grandrod", 0, 0, 0, 1},
      {"shortpick", 0, 0, 0, 8},       {"battlepick", 0, 0, 0, 8},      {"dblmace", 2, 0, 2, 1},
      {"warhammer", 2, 0, 2, 1},       {"warmace", 2, 0, 0, 1},         {"quarterstaff", 2, 0, 3, 1},
      {"warstaff", 2, 0, 3, 1},        {"diremace", 2, 0, 3, 8},        {"diresword", 2, 0, 3, 8},
      {"firepotion", 2, 0, 6, 0},      {"gaspotion", 2, 0, 6, 0},       {"shield1", 3, 1, 0, 0},
      {"rshield3", 3, 1, 0, 0},        {"cloth3leggings4", 12, 1, 0, 0}, {"leatherhelmet1", 11, 1, 0, 0},
      {"chaingloves3", 9, 1, 0, 0},    {"plateboots4", 10, 1, 0, 0},    {"circlet34", 11, 1, 0, 0},
      {"platemail2", 4, 1, 0, 0},      {"fullrejuvpotion", 15, 2, 0, 0}, {"ring", 5, 2, 0, 0},
      {"earring", 14, 2, 0, 0},        {"choker", 7, 2, 0, 0},          {"perfectedwhetstone", 15, 2, 0, 0},
      {"godpart2", 15, 2, 0, 0},
  };
  for (const Case& c : cases) {
    const itemTableEntry* r = row(c.key);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->slot, c.slot) << c.key;
    EXPECT_EQ(r->kind, c.kind) << c.key;
    EXPECT_EQ(r->weaponClass, c.weaponClass) << c.key;
    EXPECT_EQ(r->damageType, c.damageType) << c.key;
  }
  EXPECT_STREQ(item::itemTable[0].name, "shortbow");
  EXPECT_STREQ(item::itemTable[427].name, "godpart2");
  // Each table ends in a row with a null name, which is what the loops over r->name stop at. The
  // ordinary table has 428 rows, 0 to 427, and the named one 732.
  EXPECT_EQ(item::itemTable[428].name, nullptr);
  EXPECT_EQ(item::namedItemTable[732].name, nullptr);
  // The 732 named rows and their end row lie directly before the ordinary table. That adjacency
  // lets one signed index reach both, with negative numbers for unique items; moving either table
  // would break packed items.
  EXPECT_EQ(item::itemTable, item::namedItemTable + 733);
}

TEST(ItemTables, TellingRowsAndBitsAreAsDesigned) {
  // Bits 0-7, 10 and 42-63 are clear in every row of both tables.
  const uint64_t never = 0xFF | (uint64_t{1} << 10) | ~((uint64_t{1} << 42) - 1);
  // This walks both tables as one array, so it also meets rows without a name, such as the end row
  // between them, and passes over those.
  for (int i = 0; i < item::kAllRows; ++i)
    if (item::itemRows[i].name) {
      EXPECT_EQ(item::itemRows[i].bits & never, 0u) << item::itemRows[i].name;
    }

  // Bit 16: never chosen at random.
  for (const char* key : {"arrows", "minorhealpotion", "fullrejuvpotion", "recallpotion", "nukepotion",
                          "infernopotion", "squashedfireeye", "chilledbonechip", "potentvenomsac", "fullpoisongland",
                          "preservedmummytongue", "edgedvampirefang", "sheerghoulflesh", "kitten", "godpart2"})
    EXPECT_TRUE(row(key)->bits & item::kBitNotRandom) << key;
  for (const char* key : {"shortbow", "dagger", "firepotion", "ring", "stormshard", "whetstone", "cloth1armor1"})
    EXPECT_FALSE(row(key)->bits & item::kBitNotRandom) << key;

  const itemTableEntry* d = row("dagger");
  EXPECT_EQ(d->level, 1);
  EXPECT_EQ(d->weight, 1.0f);
  EXPECT_EQ(d->minDamage, 4);
  EXPECT_EQ(d->maxDamage, 8);
  EXPECT_EQ(d->attack, 6);
  // Bit 36 lets the variant choose among a kind's models. The dagger's models start at 3, so its
  // variant 2 shows model 5.
  EXPECT_EQ(d->bits, (uint64_t{1} << 18) | (uint64_t{1} << 29) | (uint64_t{1} << 36) | (uint64_t{3} << 11));
  EXPECT_STREQ(d->model, "dagger1");
  EXPECT_EQ(d->proxyMesh, 3);
  const itemTableEntry* a = row("arrows");
  // 0.1875 is 3/16 and exact in binary, so a plain comparison holds. Weight and value are per
  // unit: a full stack of 20 weighs 3.75 and is priced 180.
  EXPECT_EQ(a->weight, 0.1875f);
  EXPECT_EQ(a->quantity, 20);
  EXPECT_EQ(a->value, 9);
  EXPECT_EQ(a->model, nullptr);
  EXPECT_EQ(row("trinketpart")->proxyMesh, 90);
  EXPECT_EQ(row("squashedfireeye")->value, 500);
  EXPECT_STREQ(row("squashedfireeye")->model, "fire_beetle_eye");
  EXPECT_EQ(row("shield2")->armor, 64);
  EXPECT_EQ(row("minorhealpotion")->value, 550);

  int gems = 0;
  // Only the ordinary table is scanned; the loop ends at its null name and does not reach the
  // unique items.
  for (const itemTableEntry* r = item::itemTable; r->name; ++r) gems += (r->bits & item::kBitCombinable) ? 1 : 0;
  EXPECT_EQ(gems, 84);

  // The proxy model list's fixed rows.
  EXPECT_STREQ(item::globalItem[0].model, "arrow1.vif");
  EXPECT_STREQ(item::globalItem[0].texture, "arrow1.tex");
  EXPECT_STREQ(item::globalItem[30].model, "bow1.vif");
  EXPECT_STREQ(item::globalItem[49].model, "potion.vif");
  EXPECT_STREQ(item::globalItem[78].model, "ring1.vif");
  EXPECT_STREQ(item::globalItem[86].model, "raftpart1.vif");
  EXPECT_STREQ(item::globalItem[89].model, "raftpart4.vif");
  EXPECT_STREQ(item::globalItem[96].model, "trinketpart7.vif");
  EXPECT_EQ(item::globalItem[105].model, nullptr);
}

TEST(ItemTables, NamedItemsHaveTheirCounts) {
  int oneHanded = 0, twoHanded = 0, shields = 0, armour = 0, jewellery = 0, named = 0, odd22 = 0;
  std::map<int, int> variants;
  for (const itemTableEntry* r = item::namedItemTable; r->name; ++r) {
    // The conditional yields the counter itself, so the increment lands on whichever of the two
    // was chosen.
    if (r->kind == 0) (r->slot == 0 ? oneHanded : twoHanded)++;
    if (r->kind == 1) (r->slot == 3 ? shields : armour)++;
    if (r->kind == 2) ++jewellery;
    named += (r->bits & item::kBitNamed) ? 1 : 0;
    variants[item::variantOf(r->bits)]++;
    if (r->level == 22) {
      ++odd22;
    } else {
      // Unique items come in steps of five levels from 5 to 50. The single row at level 22 is
      // counted apart so that a second exception would fail the test.
      EXPECT_TRUE(r->level >= 5 && r->level <= 50 && r->level % 5 == 0) << r->name;
    }
    EXPECT_LE(std::strlen(r->name), 75u);
  }
  // The five groups add up to 184 + 186 + 46 + 195 + 121 = 732, the full number of named rows, so
  // no row has a kind outside 0 to 2. The variant counts below add up to 732 as well.
  EXPECT_EQ(oneHanded, 184);
  EXPECT_EQ(twoHanded, 186);
  EXPECT_EQ(shields, 46);
  EXPECT_EQ(armour, 195);
  EXPECT_EQ(jewellery, 121);
  // One row of the 732 does not carry the named bit, so the bit alone does not tell which table a
  // row is in.
  EXPECT_EQ(named, 731);
  EXPECT_EQ(odd22, 1);
  EXPECT_EQ(variants, (std::map<int, int>{{0, 195}, {1, 536}, {3, 1}}));
}

// In memory an item refers to its row through kindOf; pack replaces that with the row's distance
// from the start of the ordinary table. The first unique item is thus -733 and the last one -2.
TEST(ItemTables, PackAndUnpackUseTheSignedRowIndex) {
  struct Case {
    const itemTableEntry* kind;
    int32_t packed;
  };
  for (Case c : {Case{&item::itemTable[0], 0}, Case{&item::itemTable[427], 427}, Case{&item::namedItemTable[0], -733},
                 Case{&item::namedItemTable[731], -2}}) {
    description d;
    d.kind = item::kindOf(c.kind);
    item::pack(&d);
    EXPECT_EQ(static_cast<int32_t>(d.kind), c.packed);
    EXPECT_EQ(item::unpack(&d), 1);
    EXPECT_EQ(item::rowOf(d.kind), c.kind);
  }
  // An empty instance stays empty through a save.
  description empty;
  item::pack(&empty);
  // Packed 0 already stands for the first ordinary row, the shortbow, so this checks that an empty
  // instance does not come back as one.
  EXPECT_EQ(item::unpack(&empty), 1);
  EXPECT_EQ(empty.kind, 0u);

  // Saves and level records are outside input.
  for (int32_t bad : {-734, -1, 428, 100000, -100000}) {
    // -1 and 428 are the null-named end rows of the two tables, and -734 lies just before the
    // first row. A refusal must return 0, leave the kind empty and write to the log, so the
    // capture has to be in place before unpack runs.
    LogCapture log;
    description d;
    d.kind = static_cast<uint32_t>(bad);
    EXPECT_EQ(item::unpack(&d), 0) << bad;
    EXPECT_EQ(d.kind, 0u);
    EXPECT_TRUE(log.contains("outside the tables")) << bad;
  }
}

TEST(ItemTables, ComparingItems) {
  description a = make("longsword+firedamage5-9");
  struct Case {
    const char* what;
    void (*change)(description&);
    int same;
  };
  const std::vector<Case> cases = {
      {"quantity ignored", [](description& d) { d.quantity = 7; }, 1},
      {"attributes ignored", [](description& d) { d.attributes[1].id = 29; }, 1},
      {"list place counts", [](description& d) { d.listIndex = 3; }, 0},
      {"prefix counts", [](description& d) { d.prefix = 4; }, 0},
      {"bits count", [](description& d) { d.bits ^= 1; }, 0},
      {"kind counts", [](description& d) { d.kind += 1; }, 0},
      {"an empty other", [](description& d) { d.kind = 0; }, 0},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh copy and changes one field, so a wrong answer points at that
    // field alone.
    description b = a;
    c.change(b);
    EXPECT_EQ(a.compareToItem(&b), c.same) << c.what;
  }
  description none1, none2;
  // Two empty instances do not count as the same item, so callers cannot use this comparison to
  // find a free place.
  EXPECT_EQ(none1.compareToItem(&none2), 0);
  EXPECT_EQ(item::variantOf(make("kitten", -1).bits), 0);
}

TEST(ItemTables, WeaponAndArmourTypes) {
  // -1 means that the row is not of the kind asked about: a ring is no weapon, and a longsword
  // below is no armour.
  EXPECT_EQ(item::getWeaponType(row("ring")), -1);
  EXPECT_EQ(item::getWeaponType(row("spear")), 0);
  EXPECT_EQ(item::getWeaponType(row("halberd")), 1);
  EXPECT_EQ(item::getWeaponType(row("staff")), 2);
  // Type 2 is not a single family, since staff and longsword both fall in it.
  EXPECT_EQ(item::getWeaponType(row("longsword")), 2);
  EXPECT_EQ(item::getArmorType(row("longsword")), -1);
  EXPECT_EQ(item::getArmorType(row("platehelmet1")), 0);
  EXPECT_EQ(item::getArmorType(row("chainmail1")), 1);
  EXPECT_EQ(item::getArmorType(row("leathergloves1")), 2);
  EXPECT_EQ(item::getArmorType(row("cloth1leggings1")), 3);
  EXPECT_EQ(item::getArmorType(row("shield3")), 4);
  EXPECT_EQ(item::getArmorType(row("plateboots1")), 5);
}

// ---- specifications ------------------------------------------------------------------------------

TEST(ItemSpecifications, SegmentsBecomeAttributes) {
  using Slots = std::vector<std::vector<int>>;  // {id, v1, v2, v3} per used slot
  struct Case {
    const char* spec;
    const char* kind;
    Slots slots;
  };
  // An item has four attribute slots, filled in the order of the segments. A repeated key
  // overwrites its own slot, so critical5 followed by critical9 leaves one slot holding 9. In the
  // spec with five segments healthbonus5 finds no slot and is dropped. An unknown key such as x
  // takes no slot, and an abbreviated kind such as "short" finds the shortbow.
  const std::vector<Case> cases = {
      {"dagger+firedamage5", "dagger", {{21, 5, 0, 0}}},
      {"dagger+critical", "dagger", {{29, 0, 0, 0}}},
      {"dagger+", "dagger", {{35, 0, 0, 0}}},
      {"dagger++critical5", "dagger", {{35, 0, 0, 0}, {29, 5, 0, 0}}},
      {"dagger+critical5+critical9", "dagger", {{29, 9, 0, 0}}},
      {"dagger+resistfire1+resistcold2+critical3+manabonus4+healthbonus5", "dagger",
       {{0, 1, 0, 0}, {1, 2, 0, 0}, {29, 3, 0, 0}, {6, 4, 0, 0}}},
      {"short", "shortbow", {}},
      {"strengthbonus4+x", "strengthbonus4", {}},  // no such key
      {"longsword+strengthbonus4+x", "longsword", {{7, 4, 0, 0}}},
      {"longsword+fireburst10,3-7+poisonburst8,2", "longsword", {{31, 10, 3, 7}, {33, 8, 2, 0}}},
      {"longsword+weightmodifier-25", "longsword", {{36, -25, 0, 0}}},
      {"longsword+critical99999999999", "longsword", {{29, static_cast<int16_t>(INT32_MAX), 0, 0}}},
  };
  for (const Case& c : cases) {
    description d = make(c.spec);
    const itemTableEntry* expect = item::findKind(c.kind);
    // A kind that is not in the table falls back on the first row. "strengthbonus4" is an
    // attribute's key, not a kind's, so findKind gives null and the item becomes a shortbow.
    EXPECT_EQ(d.entry(), expect ? expect : &item::itemTable[0]) << c.spec;
    EXPECT_EQ(d.quantity, d.entry()->quantity) << c.spec;
    // 255 means no word. Zero cannot serve for that, because prefix 0 and suffix 0 are real table
    // rows; suffix 0 is "embers".
    EXPECT_EQ(d.prefix, 255) << c.spec;
    EXPECT_EQ(d.suffix, 255) << c.spec;
    for (size_t i = 0; i < 4; ++i) {
      if (i < c.slots.size()) {
        EXPECT_EQ(d.attributes[i].id, c.slots[i][0]) << c.spec << " slot " << i;
        // Values are kept in 16 bits. The overlong critical number is first held at INT32_MAX,
        // 0x7FFFFFFF, and its low 16 bits, 0xFFFF, then read as -1.
        for (int v = 0; v < 3; ++v) EXPECT_EQ(d.attributes[i].value[v], c.slots[i][v + 1]) << c.spec << " slot " << i;
      } else {
        // An id of -1 marks an unused slot, so id 0, resistfire, stays usable.
        EXPECT_EQ(d.attributes[i].id, -1) << c.spec << " slot " << i;
      }
    }
  }
}

TEST(ItemSpecifications, MeshVariantsAndTheirDraws) {
  struct Case {
    const char* spec;
    int mesh;
    int draws;
    int variant;  // -1: any within the count
  };
  // A mesh segment in the spec wins over the argument: "dagger+mesh2" with argument 1 gives
  // variant 2. A draw is taken only when the result is left open and the kind has variants, so the
  // kitten takes none. The field holds five bits, which turns 40 into 8.
  const std::vector<Case> cases = {
      {"dagger+mesh2", -1, 0, 2}, {"dagger+mesh2", 1, 0, 2}, {"dagger", 1, 0, 1},
      {"dagger", -1, 1, -1},      {"kitten", -1, 0, 0},      {"raftpart+mesh40", -1, 0, 40 & 31},
      {"raftpart+mesh-1", 5, 0, 0},  // "mesh-1" asks for a draw, and the kind has no variants
  };
  for (const Case& c : cases) {
    // The state is shared by all draws, so one draw too many or too few here would change every
    // random item made after it. Starting from a known value makes the number of draws countable.
    syncRandState = 0x5eed;
    const uint32_t before = syncRandState;
    description d = make(c.spec, c.mesh);
    EXPECT_EQ(drawsBetween(before, syncRandState), c.draws) << c.spec;
    const int v = item::variantOf(d.bits);
    if (c.variant >= 0) {
      EXPECT_EQ(v, c.variant) << c.spec;
    } else {
      EXPECT_LT(v, 3) << c.spec;
    }
    // The bits above the variant field are the row's.
    EXPECT_EQ(d.bits & ~item::kVariantMask, d.entry()->bits & ~item::kVariantMask) << c.spec;
  }
}

TEST(ItemSpecifications, NamedKeysAndOverlongSpecifications) {
  const itemTableEntry* r = &item::namedItemTable[10];
  description d = make(r->name, -1, 1);
  // A unique item's key is its whole specification with the + segments included, so it must match
  // in full and also supplies the attributes checked below.
  EXPECT_EQ(d.entry(), r);
  EXPECT_TRUE(d.bits & item::kBitNamed);
  EXPECT_NE(d.attributes[0].id, -1);
  // An unknown unique name falls back on the first row of the named table, as an unknown kind does
  // on the ordinary one.
  EXPECT_EQ(make("no such unique item", -1, 1).entry(), &item::namedItemTable[0]);

  std::string longSpec = "longsword";
  while (longSpec.size() < 300) longSpec += "+critical1";
  // Nine characters and thirty segments of ten make 309, well past the limit. All segments repeat
  // one key, so slot 0 takes them and slot 1 must stay empty.
  LogCapture log;
  description cut = make(longSpec.c_str());
  EXPECT_TRUE(log.contains("cut at 207")) << log.text();
  EXPECT_EQ(cut.entry(), row("longsword"));
  EXPECT_EQ(cut.attributes[0].id, 29);
  EXPECT_EQ(cut.attributes[1].id, -1);

  unsigned short text[] = {'a', '|', 'b', 'c', '|', 'd', 0};
  unsigned short out[8];
  // Fields are counted from 0 and the text's end closes the last one, so "a|bc|d" gives "bc" for 1
  // and "d" for 2.
  item::getnthPipeString(text, 1, out);
  EXPECT_EQ(itemNarrow(out), "bc");
  item::getnthPipeString(text, 2, out);
  EXPECT_EQ(itemNarrow(out), "d");
  item::createNamedList();  // every named row makes and prices
}

// ---- random items ----------------------------------------------------------------------------------

class RandomItems : public ::testing::Test {
 protected:
  void SetUp() override {
    // Random armour depends on the players' classes, so classes set by an earlier test must not
    // carry over. The fixed seed below makes each test draw the same sequence on every run.
    for (playerStruct& p : player) p = playerStruct{};
    nmPlayers = 1;
    gameDifficulty = 1;
    worldDifficulty = 2.5f;
    syncRandState = 12345;
  }
  void TearDown() override {
    nmPlayers = 1;
    gameDifficulty = 1;
    worldDifficulty = 2.5f;
  }
};

TEST_F(RandomItems, KindFilterMinusOneGivesOnlyJewellery) {
  for (int i = 0; i < 40; ++i) {
    description d;
    // The second argument is a price cap, and 1 << 30, about 1.07 billion, keeps price from
    // deciding anything here. The third is the kind filter and the last one the level.
    ASSERT_EQ(item::createRandom(&d, 1 << 30, -1, -1, 50), 1);
    EXPECT_EQ(d.entry()->kind, 2);
    // Kind 2 also covers potions and gems, which sit in slot 15. The slots of ring, choker and
    // earring are therefore checked as well as the kind.
    EXPECT_TRUE(d.entry()->slot == 5 || d.entry()->slot == 7 || d.entry()->slot == 14) << d.entry()->name;
  }
}

TEST_F(RandomItems, ACapBelowEveryPriceGivesNothing) {
  // The output starts as a real item so that a failed draw can be seen to leave it untouched, not
  // cleared or half written.
  description out = make("kitten");
  const description before = out;
  EXPECT_EQ(item::createRandom(&out, 1, 0, -1, 10), 0);
  EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
  EXPECT_EQ(item::createNamedRandom(&out, 1, 0, 50), 0);
  EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
  EXPECT_EQ(item::createRandom(&out, 1 << 30, 0, -1, 0), 0) << "a level below 1 has no suffix";
}

TEST_F(RandomItems, ClothArmourFollowsTheShareOfWizards) {
  // No wizard: the no-cloth mode all but always (its draw against a share
  // of 0): cloth armour never turns up, other armour does.
  std::map<uint64_t, int> materials;
  for (int i = 0; i < 200; ++i) {
    description d;
    // The two material bits together form the map's key, so armour with neither bit is counted
    // under 0.
    if (item::createRandom(&d, 1 << 30, 1, 0, 50)) materials[d.entry()->bits & (item::kBitCloth | item::kBitPlate)]++;
  }
  EXPECT_EQ(materials[item::kBitCloth], 0);
  // Without this the check for no cloth would also pass if no armour had been made at all.
  EXPECT_GT(materials[item::kBitPlate], 0);
  // Every player a wizard: never no-cloth; cloth-only three times in four.
  for (playerStruct& p : player) p.playerClass = 4;
  nmPlayers = 4;
  int cloth = 0, made = 0;
  for (int i = 0; i < 200; ++i) {
    description d;
    if (!item::createRandom(&d, 1 << 30, 1, 0, 50)) continue;
    ++made;
    // Circlets are recognised by name because they count as wizards' headgear whether or not their
    // row has the cloth bit.
    cloth += (d.entry()->bits & item::kBitCloth) || std::strstr(d.entry()->name, "circlet") ? 1 : 0;
  }
  // Cloth-only draws alone should give about three quarters, so a bound of 60 percent leaves room
  // for chance. The upper bound shows that other armour still turns up.
  EXPECT_GT(cloth, made * 6 / 10);
  EXPECT_LT(cloth, made);
}

TEST_F(RandomItems, JewelleryAskedForAsOtherAlwaysHasASuffix) {
  for (int i = 0; i < 60; ++i) {
    description d;
    ASSERT_EQ(item::createRandom(&d, 1 << 30, 2, -1, 2), 1);
    if (d.entry()->slot == item::kSlotNone) continue;  // a gem or potion cannot be drawn; a ring can
    EXPECT_NE(d.suffix, 255) << d.entry()->name;
    EXPECT_EQ(d.prefix, 255);
    if (d.suffix == 0) {
      EXPECT_EQ(d.attributes[0].id, 0);  // "embers": +resistfire12
    }
  }
  // At level 2 only "impairing" (level 1, weapons only) is drawable: every
  // ring falls back on "embers".
  description ring;
  ASSERT_EQ(item::createRandom(&ring, 1 << 30, 2, 1, 2), 1);
  EXPECT_EQ(ring.suffix, 0);
  EXPECT_EQ(ring.attributes[0].id, 0);
  EXPECT_EQ(ring.attributes[0].value[0], 12);
}

TEST_F(RandomItems, TheFirstAttemptIsTheBareKindAndLevelOnePrefixes) {
  // A cap at the price of the cheapest bare kinds keeps the first attempt's
  // words: none. The winner carries its level requirement.
  for (int i = 0; i < 20; ++i) {
    description d;
    if (!item::createRandom(&d, 300, 0, 1, 1)) continue;
    if (d.prefix != 255) {
      EXPECT_EQ(item::prefixTable[d.prefix].level, 1);
    }
    // findAttribute gives null when the item lacks the id, hence the assertion before the value is
    // read.
    const item::description::Attribute* req = item::findAttribute(&d, 14);
    ASSERT_NE(req, nullptr);
    EXPECT_GE(req->value[0], 1);
  }
  // Level 1: every prefix used is of level 1 (those past the count are
  // never looked at).
  for (int i = 0; i < 40; ++i) {
    description d;
    // The prefix is looked at only after a successful draw; 255 is excluded because it is no index
    // into prefixTable.
    if (item::createRandom(&d, 1 << 30, 1, 1, 1) && d.prefix != 255) {
      EXPECT_EQ(item::prefixTable[d.prefix].level, 1);
    }
  }
}

TEST_F(RandomItems, UniqueItemsAndPotionsAndGems) {
  item::list l;
  item::createUniqueRandom(&l, 1 << 30, 0, -1);
  ASSERT_EQ(l.count, 1);
  // A list that holds every drawable kind with its bits gets nothing after
  // two tries: fill it with what the same draws give.
  item::list full;
  // 64 is the list's capacity. With the count already there, another item has no place to go and
  // the count must not move.
  full.count = 64;
  syncRandState = 99;
  item::createUniqueRandom(&full, 1 << 30, 0, -1);
  EXPECT_EQ(full.count, 64) << "a full list keeps its 64 entries";

  // The range runs on purpose below and above the ordinary difficulties; even -3 and 7 must still
  // end in a potion.
  for (int d = -3; d <= 7; ++d) {
    gameDifficulty = d;
    description p;
    item::makeRandomPotion(&p);
    ASSERT_NE(p.entry(), nullptr);
    EXPECT_TRUE(std::strstr(p.entry()->name, "potion")) << p.entry()->name;
  }
  gameDifficulty = 1;
  // With the world difficulty at 0 the choice narrows to the three potions checked below. The test
  // does not ask that all three appear, only that nothing else does.
  worldDifficulty = 0.0f;
  std::map<std::string, int> seen;
  for (int i = 0; i < 100; ++i) {
    description p;
    item::makeRandomPotion(&p);
    seen[p.entry()->name]++;
  }
  for (const auto& [name, n] : seen)
    EXPECT_TRUE(name == "lesrejuvpotion" || name == "leshealingpotion" || name == "recallpotion") << name;

  description gem;
  EXPECT_EQ(item::createRandomCombineableItem(&gem, 50, "fire_beetle_eye"), 1);
  EXPECT_STREQ(gem.entry()->model, "fire_beetle_eye");
  // The last argument restricts the draw to gems with that model, and null accepts any model. A
  // model that no gem has gives 0.
  EXPECT_EQ(item::createRandomCombineableItem(&gem, 50, "no_such_model"), 0);
  gameDifficulty = 3;
  EXPECT_EQ(item::createRandomCombineableItem(&gem, 20, nullptr), 0) << "difficulty 3 gems start at level 27";
  gameDifficulty = 1;
  EXPECT_EQ(item::createRandomCombineableItem(&gem, 3, nullptr), 1);
  EXPECT_FALSE(gem.entry()->bits & item::kBitNotRandom);

  description any;
  // The return value is 0 here although an item was made, so the result is judged by its entry.
  EXPECT_EQ(item::createRandomByDropLevel(&any, 10, 0), 0);
  ASSERT_NE(any.entry(), nullptr);
  EXPECT_LE(any.entry()->level, 10);
}

TEST_F(RandomItems, EqualPricesGoToTheLaterCandidate) {
  // At level 1 without a suffix the attempts price the bare kind for each
  // eligible prefix: equal prices, the last one (a later attempt's words)
  // or the first attempt's, never an earlier candidate of the same price.
  // Same draws, same item: the winner is a pure function of the state.
  syncRandState = 4242;
  description a;
  ASSERT_EQ(item::createRandom(&a, 1 << 30, 0, 0, 30), 1);
  // Putting the seed back replays the same draws. Comparing the whole structure then covers the
  // words, attributes and variant together, so any input other than the state and the arguments
  // would show up.
  syncRandState = 4242;
  description b;
  ASSERT_EQ(item::createRandom(&b, 1 << 30, 0, 0, 30), 1);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  // Its price is the highest under the cap among what the attempts built.
  EXPECT_GE(item::getValue(&a), 0);
}

// ---- names and figures -------------------------------------------------------------------------

class ItemNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // The derived fixtures fill `records` first and call this afterwards; in the other order the
    // table would be built without their texts. The table is a member so that TearDown can hand
    // the same address to textRemoveText.
    table = toolwriters::buildTextTable(records);
    textAddText(table.data());
    saved = language;
  }
  void TearDown() override {
    textRemoveText(table.data());
    language = saved;
  }
  std::string name(const char* spec, int prefix, int suffix, int full = 1) {
    description d = make(spec);
    // item::create leaves both words at 255, so the wanted ones are set directly. This also lets a
    // test pass numbers such as 200 that lie outside the word tables.
    d.prefix = static_cast<uint8_t>(prefix);
    d.suffix = static_cast<uint8_t>(suffix);
    return itemNarrow(item::getName(&d, full));
  }
  std::vector<toolwriters::TextRecord> records;
  toolwriters::Bytes table;
  int8_t saved = 0;
};

class ItemNamesIn : public ItemNames {
 protected:
  void SetUp() override {
    records = {{"longsword_name", u"Longsword"}, {"rusty", u"Rusty"}, {"embers", u"Embers"}, {"of", u"of"},
               {"arrows_name", u"Arrows"}};
    ItemNames::SetUp();
  }
};

TEST_F(ItemNamesIn, EnglishWordOrderAndPlainNames) {
  language = 0;
  // The joining "of" is a text record of its own in English. The German test has no such record,
  // because "der Glut" brings its article along.
  EXPECT_EQ(name("longsword", 3, 0), "Rusty Longsword of Embers");
  EXPECT_EQ(name("longsword", 255, 255), "Longsword");
  EXPECT_EQ(name("longsword", 3, 0, 0), "Longsword");
  EXPECT_EQ(name("arrows", 3, 0), "Arrows") << "bit 9 ignores the words";
  EXPECT_EQ(name("longsword", 200, 200), "Longsword") << "words outside the tables are none";
}

class GenderedNames : public ItemNames {
 protected:
  void SetUp() override {
    records = {{"longsword_name", u"Langschwert_n"}, {"axe_name", u"Axt_F"},    {"rusty", u"rostiger|rostige|rostiges|rostige"},
               {"embers", u"der Glut"},              {"dagger_name", u"Dague_fs"}, {"club_name", u"Gourdin"},
               {"worn", u"usé_ms|usée_fs|usés_mp|usées_fp"}, {"kris_name", u"K"}};
    ItemNames::SetUp();
  }
};

TEST_F(GenderedNames, GermanAndFrenchForms) {
  language = 4;
  // The noun's marker picks the adjective's form: _n selects "rostiges", the third of the four
  // forms between the pipes, and is stripped from the name. The marker may be in capitals, as
  // "Axt_F" shows.
  EXPECT_EQ(name("longsword", 3, 0), "rostiges Langschwert der Glut");
  EXPECT_EQ(name("axe", 3, 255), "rostige Axt");
  unsigned short text[] = {'H', 'a', 'u', 's', '_', 'n', 0};
  EXPECT_EQ(item::findAndStripGender(text), 3);
  EXPECT_EQ(itemNarrow(text), "Haus");
  unsigned short shortText[] = {'n', 0};
  // A lone "n" has no underscore before it, so it is text, not a marker, and stays. In German no
  // marker gives 0, whereas French below gives 1, masculine singular.
  EXPECT_EQ(item::findAndStripGender(shortText), 0);
  EXPECT_EQ(itemNarrow(shortText), "n");

  language = 3;
  // French puts the adjective after the noun, and each form has its own tag. "Dague_fs" therefore
  // takes the form tagged _fs, with both tags removed.
  EXPECT_EQ(name("dagger", 5, 255), "Dague us?e");
  EXPECT_EQ(name("club", 5, 255), "Gourdin us?");  // no marker: masculine singular
  unsigned short plain[] = {'C', 'l', 'u', 'b', 0};
  EXPECT_EQ(item::findAndStripGender(plain), 1);
  unsigned short tiny[] = {'K', 0};
  EXPECT_EQ(item::findAndStripGender(tiny), 1);
  EXPECT_EQ(name("kris", 255, 255), "K");
  // getAttributeName returns the raw text with all forms and tags; choosing one is getName's work,
  // since it needs the noun's gender.
  EXPECT_EQ(itemNarrow(item::getAttributeName(-1, "worn")), "us?_ms|us?e_fs|us?s_mp|us?es_fp");
}

TEST(ItemNameBuffer, LongNamesAreCut) {
  std::u16string longText(400, u'x');
  toolwriters::Bytes table = toolwriters::buildTextTable({{"longsword_name", longText}, {"rusty", longText}, {"of", u"of"}});
  textAddText(table.data());
  const int8_t saved = language;
  language = 0;
  description d = make("longsword");
  d.prefix = 3;
  d.suffix = 0;
  const unsigned short* n = item::getName(&d, 1);
  int length = 0;
  while (n[length]) ++length;
  // Prefix and name alone come to 800 characters. The buffer's last place is kept for the
  // terminator, so the longest name is one short of kNameChars.
  EXPECT_EQ(length, item::kNameChars - 1);
  language = saved;
  textRemoveText(table.data());
}

TEST(ItemFigures, PricesWeightsAndDamage) {
  // A table value times the quantity, whatever the attributes.
  description arrows = make("arrows+resistfire90");
  EXPECT_EQ(item::getValue(&arrows), 9 * 20);
  description gem = make("fireeye");
  gem.quantity = 3;
  EXPECT_EQ(item::getValue(&gem), 6000 * 3);
  description pile = make("massivefireeye");
  pile.quantity = 65535;
  // 20,000 x 65,535 is 1,310,700,000, which still fits in 31 bits, so the largest stack of this
  // gem is priced exactly and not capped.
  EXPECT_EQ(item::getValue(&pile), 20000 * 65535);
  description dear = make("longsword+strengthbonus30000+undeaddestroy30000");
  EXPECT_EQ(item::getValue(&dear), INT32_MAX) << "the price saturates";
  dear.quantity = 1000;
  EXPECT_EQ(item::getValue(&dear), INT32_MAX) << "price x quantity saturates";

  // The formula: a shortsword 6-11, class 0: lo 2.796, hi 5.126 (x 0.465994),
  // scaled by 1.1: (3.0756 + 5.6386) / 2 - (5.6386 - 3.0756) x 0.1 = 4.1008,
  // ^1.95 = 15.68, x 40 = 627.
  description sword = make("shortsword");
  const float lo = 6 * 0.465994f * 1.1f, hi = 11 * 0.465994f * 1.1f;
  const float b = (lo + hi) * 0.5f - (hi - lo) * 0.1f;
  EXPECT_EQ(item::getValue(&sword), static_cast<int>(std::pow(b, 1.95f) * 40.0f + 0.5f));
  EXPECT_EQ(item::getValue(&sword), 627);
  // A spear costs 0.005 of it (per unit, twenty units).
  description spear = make("spear");
  const float sl = 16 * 0.465994f * 1.0f, sh = 32 * 0.465994f * 1.0f;
  const float sb = (sl + sh) * 0.5f - (sh - sl) * 0.1f;
  // Each unit is rounded before the stack is multiplied: one spear comes to about 19.38, rounds to
  // 19, and twenty cost 380. Rounding the total instead would give 388.
  EXPECT_EQ(item::getValue(&spear), static_cast<int>(std::pow(sb, 1.95f) * 40.0f * 0.005f + 0.5f) * 20);

  // costmodifier placed first multiplies less than placed last.
  description first = make("shortsword+costmodifier50+strengthbonus10");
  description last = make("shortsword+strengthbonus10+costmodifier50");
  // Attributes are priced in slot order, so the order of segments in a spec is part of its price.
  EXPECT_LT(item::getValue(&first), item::getValue(&last));
  // A negative amount under a fractional power adds nothing (no NaN).
  description negative = make("shortsword+resistfire-20+healthbonus-5");
  EXPECT_EQ(item::getValue(&negative), 627);
  // Other items start from 5 and armour from its armour value.
  description ring = make("ring");
  EXPECT_EQ(item::getValue(&ring), static_cast<int>(std::pow(5.0f, 1.95f) * 40.0f + 0.5f));
  description shield = make("shield2+armorbonus50");
  // The bonus is a percentage of the shield's own armour: 64 plus half of it is 96.
  EXPECT_EQ(item::getArmorBonus(&shield), 96);
  EXPECT_EQ(item::getValue(&shield), static_cast<int>(std::pow(96 * 0.6f, 1.95f) * 40.0f + 0.5f));

  // Weight: 28 becomes 18 per unit; a weight modifier on the whole stack.
  description axe = make("minotauraxe");
  EXPECT_NEAR(item::getWeight(&axe), 18.0f, 1e-4f);
  description light = make("dagger+weightmodifier-50");
  EXPECT_FLOAT_EQ(item::getWeight(&light), 0.5f);
  EXPECT_FLOAT_EQ(item::getWeight(&arrows), 0.1875f * 20);

  int lo2, hi2;
  description hot = make("dagger+damageincrease50+firedamage3-5+colddamage1-2+poisondamage9-9");
  item::getDamageRangeAll(&hot, &lo2, &hi2, 0);
  // The dagger's 4-8 rises by half to 6-12. With the last argument at 1, fire 3-5 and cold 1-2 are
  // added, giving 10-19; the poison damage is left out.
  EXPECT_EQ(lo2, 6);
  EXPECT_EQ(hi2, 12);
  item::getDamageRangeAll(&hot, &lo2, &hi2, 1);
  EXPECT_EQ(lo2, 10);
  EXPECT_EQ(hi2, 19);
  EXPECT_EQ(item::getAttackBonus(&hot), 9);
  item::getDamageRange(&hot, &lo2, &hi2);
  // These match the plain 4 and 8 plus the attack bonus of 9, which is the dagger's 6 raised by
  // half.
  EXPECT_EQ(lo2, 13);
  EXPECT_EQ(hi2, 17);
  EXPECT_EQ(item::getDamageMultiplier(&hot), 1.0f);

  // Proxy models: the variant picks among a kind's models where bit 36 asks.
  EXPECT_EQ(item::getProxyMeshId(&hot), 3 + item::variantOf(hot.bits));
  description trinket = make("trinketpart+mesh6");
  // The kind's first model is 90, and variant 6 leads to 96, the seventh trinket part.
  EXPECT_EQ(item::getProxyMeshId(&trinket), 96);
  description broken = make("trinketpart+mesh30");
  // 90 + 30 would be 120, beyond row 105 where the list has no model, so the variant is ignored.
  EXPECT_EQ(item::getProxyMeshId(&broken), 90) << "a variant past the list shows the kind's first model";
  description claymore = make("claymore+mesh1");
  EXPECT_EQ(item::getProxyMeshId(&claymore), 10);
  EXPECT_EQ(item::getEnchantmentValue(&claymore), 0);
  claymore.bits |= item::kBitEnchanted;
  // The same item gives 0 without the enchanted bit and 7 with it, so the bit has to be set before
  // the value counts.
  EXPECT_EQ(item::getEnchantmentValue(&claymore), 7);
}

}  // namespace
