// Gem combining: the table, the merge and the grid's press.
#include "gamecore/player/combine.h"

#include <cstdio>
#include <cstring>

#include "gamecore/kernel/text.h"
#include "gamecore/player/invmsg.h"
#include "gamecore/player/itemgrid.h"
#include "gamecore/player/player.h"
#include "gamecore/ui/hudmsg.h"

using item::description;

// Merges a gem's attributes into a weapon or a piece of armour and uses the gem up. combineOnGrid
// takes the press, turns the gem's name and the item's kind into one number and hands it to the
// merge, which turns the number back into text, cuts it at each + and has each token read into an
// id and values for an attribute slot. The attribute message carries only that number, so the
// order of the rows is part of its meaning: fireeye, row 2, is 4 for weapons and 5 for armour, and
// moving rows would change both.
const combineRow combineTable[kCombineRows + 1] = {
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
    {nullptr, nullptr, nullptr}};

namespace {

struct Keyword {
  // Ends in %n, which stores how many characters were read without adding to sscanf's result;
  // combineTokenId needs both figures to accept a token.
  const char* format;
  // Written into the item's attribute slot. inventoryCheckWieldingStatus asks for 14 to 19, 39 and
  // 40 by number, so these cannot be renumbered here alone.
  int id;
  // How many numbers the format reads, 1 to 3. It must equal the count of %d in the format,
  // because it picks the sscanf call and so the addresses passed to it.
  int values;
};
// In the order a token is tried.
const Keyword kKeywords[] = {
    {"damageincrease%d%n", 35, 1},      {"stunresistance%d%n", 30, 1},     {"critical%d%n", 29, 1},
    {"undeaddestroy%d%n", 28, 1},       {"undeadbonus%d%n", 27, 1},        {"bugexploder%d%n", 26, 1},
    {"bugzapper%d-%d%n", 25, 2},        {"firedamage%d-%d%n", 21, 2},      {"colddamage%d-%d%n", 22, 2},
    {"shockdamage%d-%d%n", 24, 2},      {"poisondamage%d-%d%n", 23, 2},    {"diseasedamage%d-%d%n", 38, 2},
    {"attackspeed%d%n", 20, 1},         {"requiredlevel%d%n", 14, 1},      {"requiredstrength%d%n", 15, 1},
    {"requiredintelligence%d%n", 16, 1}, {"requireddexterity%d%n", 17, 1}, {"requiredstamina%d%n", 18, 1},
    {"requiredclass%d%n", 19, 1},       {"armorbonus%d%n", 13, 1},         {"healthregeneration%d%n", 11, 1},
    {"manaregeneration%d%n", 12, 1},    {"healthbonus%d%n", 5, 1},         {"manabonus%d%n", 6, 1},
    {"strengthbonus%d%n", 7, 1},        {"intelligencebonus%d%n", 8, 1},   {"dexteritybonus%d%n", 9, 1},
    {"staminabonus%d%n", 10, 1},        {"resistfire%d%n", 0, 1},          {"resistcold%d%n", 1, 1},
    {"resistpoison%d%n", 2, 1},         {"resistdisease%d%n", 3, 1},       {"resistmagic%d%n", 4, 1},
    {"poisonburst%d,%d%n", 33, 2},      {"fireburst%d,%d-%d%n", 31, 3},    {"frostburst%d,%d-%d%n", 32, 3},
    {"lightningburst%d,%d-%d%n", 34, 3}, {"weightmodifier%d%n", 36, 1},    {"costmodifier%d%n", 37, 1},
    {"requiredblunt%d%n", 39, 1},       {"requiredslashing%d%n", 40, 1},
};

// An id of -1 marks a free slot. Id 0 is a real attribute (resistfire), hence the test for 0 and
// up.
int usedSlots(const description& d) {
  int n = 0;
  for (const description::Attribute& a : d.attributes) n += a.id >= 0;
  return n;
}

// Answers a failed combine with a sound and a message whose body is the text key given. It changes
// no item, so callers can simply return afterwards.
void refuse(int p, const char* body) {
  if (p < 0 || p > 3) return;
  gridPlayFx(p, "game_butn_cantdo.anm");
  // Side 1 only when the second inventory alone belongs to the player; when both or neither do,
  // the message goes to side 0.
  const int side = inventory[1].owner == p && inventory[0].owner != p ? 1 : 0;
  multiHudAddHelpMessage(p, textGetString("CantCombineTitle"), textGetString(body), side);
}

}  // namespace

// Undoes the numbering: 5 gives row 2 and, being odd, the armour text "+resistfire14". The range
// check also keeps the closing null row out of reach. 151 (tinymistyglobe for armour) is in range
// but still answers null, as that gem has no armour text.
const char* combineSpecification(int number) {
  if (number < 0 || number >= 2 * kCombineRows) return nullptr;
  const combineRow& r = combineTable[number / 2];
  return number % 2 ? r.armor : r.weapon;
}

// Searches by exact name, so "fireeye" does not stop at "squashedfireeye". A -1 can mean an
// unknown gem or one without a text for this kind; combineOnGrid tells the two apart with its own
// search first.
int combineSpecificationNumber(const char* gem, int kind) {
  if (!gem || kind < 0 || kind > 1) return -1;
  for (int i = 0; i < kCombineRows; ++i)
    if (std::strcmp(combineTable[i].name, gem) == 0) return (kind ? combineTable[i].armor : combineTable[i].weapon) ? 2 * i + kind : -1;
  return -1;
}

// Tries each keyword and accepts only one that reads all its numbers and the whole token.
// "firedamage25-35" gives 21 with 25, 35, 0; "firedamage25" fails for want of a second number, and
// "resistfire4x" because 11 of its 12 characters are read.
int combineTokenId(const char* token, int16_t values[3]) {
  values[0] = values[1] = values[2] = 0;
  const int length = static_cast<int>(std::strlen(token));
  for (const Keyword& k : kKeywords) {
    // used starts at -1, which no length equals, since sscanf leaves it alone when it stops before
    // reaching %n.
    int v[3] = {0, 0, 0}, used = -1, got = 0;
    if (k.values == 1) got = std::sscanf(token, k.format, &v[0], &used);
    if (k.values == 2) got = std::sscanf(token, k.format, &v[0], &v[1], &used);
    if (k.values == 3) got = std::sscanf(token, k.format, &v[0], &v[1], &v[2], &used);
    if (got != k.values || used != length) continue;
    // All three are copied, so a keyword with fewer numbers leaves zeros behind them; each is cut
    // to 16 bits.
    for (int i = 0; i < 3; ++i) values[i] = static_cast<int16_t>(v[i]);
    return k.id;
  }
  return -1;
}

// Works from two items: the checks look at the list entry, the result goes to target, which may be
// that entry or a grid copy of it. Target's own listIndex finds the entry, so it must be current.
// Text before the first + is skipped, and a text without one changes nothing and answers 1.
int shopItemSetAttributes(int p, int list, const char* spec, description* target) {
  if (p < 0 || p > 3 || list < 0 || list > 2 || !spec || !target) return 0;
  const int index = target->listIndex;
  if (index < 0 || index >= 64) return 0;
  description* e = &player[p].inventory[list].entries[index];
  // The whole merge runs on copies; only a specification every token of
  // which is taken reaches the item.
  description entry = *e, out = *target;
  // When target is the list entry itself, the checks follow the growing result, so a second token
  // sees the slot taken by the first. For a grid copy they keep looking at the unchanged list
  // entry.
  description& checked = e == target ? out : entry;
  // Fire and cold weapon texts carry two tokens, damage and burst, and need two slots. With three
  // used, the first token alone would still fit, so the pair is refused at the start; with two
  // used, both go in and fill four.
  const bool tooMany = (std::strstr(spec, "firedamage") || std::strstr(spec, "colddamage")) && usedSlots(checked) >= 3;
  const char* at = std::strchr(spec, '+');
  while (at) {
    const char* next = std::strchr(at + 1, '+');
    char token[64];
    const size_t n = next ? static_cast<size_t>(next - at - 1) : std::strlen(at + 1);
    // Copies one token without its +, cut to 63 characters so that the closing zero fits.
    std::snprintf(token, sizeof token, "%.*s", static_cast<int>(n < sizeof token ? n : sizeof token - 1), at + 1);
    if (usedSlots(checked) >= 4 || tooMany) {
      refuse(p, "CantCombineTooMany");
      return 0;
    }
    int16_t v[3];
    const int id = combineTokenId(token, v);
    // An attribute the item already has is not added up or replaced: a second fire gem on the same
    // weapon is refused. A slot with the same id but a first value of 0 does not count and may be
    // filled below.
    for (const description::Attribute& a : checked.attributes)
      if (a.id == id && a.value[0] != 0) {
        refuse(p, "CantCombineAttribute");
        return 0;
      }
    // Takes the first slot that is free or already bears this id, then stops, so one token never
    // fills two slots.
    for (description::Attribute& a : out.attributes)
      if (a.id == -1 || a.id == id) {
        a.id = static_cast<int16_t>(id);
        for (int i = 0; i < 3; ++i) a.value[i] = v[i];
        break;
      }
    at = next;
  }
  *target = out;
  return 1;
}

// Resolves the number and runs the same merge. A number without a text answers 0 silently, while a
// refusal inside the merge is still shown to the player.
int shopItemSetAttributes(int p, int list, int specification, description* target) {
  const char* spec = combineSpecification(specification);
  return spec ? shopItemSetAttributes(p, list, spec, target) : 0;
}

// Checks the target, then the gem, then merges. Each return before the end leaves heldCell set, so
// the gem stays on the pointer after a refusal. The target is copied before the merge because the
// cell is itself one of the grid copies being changed, and the later copies must still be compared
// with its old state.
void combineOnGrid(int p, int slot, screenStruct* s, description* cell, description* entry) {
  const item::itemTableEntry* row = cell->entry();
  const description* gem = s->heldCell;
  const item::itemTableEntry* gemRow = gem ? gem->entry() : nullptr;
  if (!row || !gemRow) return;
  // Only an item whose suffix is 255 takes a gem; any other suffix is refused, however many slots
  // are free.
  if (cell->suffix != 255) {
    refuse(p, "CantCombineMagic");
    return;
  }
  // Kinds above 1 have no column in the table. Arrows and potions are shut out separately,
  // whatever their kind.
  if (row->slot == item::kSlotAmmunition || row->kind > 1 || (cell->bits & item::kBitPotion)) {
    refuse(p, "CantCombine");
    return;
  }
  // An item on the pointer that is no gem is ignored without a message; a gem that does not suit
  // the target is refused with one. This search makes that difference.
  int known = 0;
  for (int i = 0; i < kCombineRows; ++i) known |= std::strcmp(combineTable[i].name, gemRow->name) == 0;
  if (!known) return;
  // The item's kind doubles as the table column, 0 for weapons and 1 for armour. A carapace held
  // over a weapon finds its text; over armour it gets -1.
  const int number = combineSpecificationNumber(gemRow->name, row->kind);
  if (number < 0) {
    refuse(p, "CantCombine");
    return;
  }
  // Every grid copy of the target, then (when taken) the list entry on every
  // console through the message.
  const description same = *cell;
  if (!invGrid || s->tab < 0 || s->tab > 2) return;
  // The checks read the list entry, so every copy answers alike: the first
  // refusal stops the rest (one message).
  for (auto& column : invGrid[slot][s->tab])
    for (description& c : column)
      if (c.kind && c.compareToItem(&same) && !shopItemSetAttributes(p, s->tab, number, &c)) return;
  msgInvItemSetAttributes(p, s->tab, number, entry);
  // Mode 2 is the one for which inventoryGridDropItem plays no sound and lays nothing in the
  // world, so the gem is used up rather than dropped.
  msgInventoryGridDropItem(p, gem->listIndex, gemRow->kind, s->heldColumn, s->heldRow, slot, 2);
  playerRecomputeWeight(p);
  // The held state is cleared last, since the drop message still needs the gem's list index,
  // column and row.
  s->holdingGem = 0;
  s->heldCell = nullptr;
}
