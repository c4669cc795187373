// Item tables, instances and item specifications.
#include "gamecore/player/item.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/lump.h"
#include "platform/log.h"

namespace item {

namespace {

// The name both the lump query and the resource lookups in init use, so the two have to stay in
// step.
constexpr const char* kEquipmentLump = "equipmnt.lmp";
// What pack stores for an empty instance, so that it unpacks empty again.
constexpr int32_t kPackedEmpty = INT32_MIN;

// First-match indexes of the keys: creation looks kinds up by key all the
// time (levels, shops, random items), and the tables are large.
struct KeyIndex {
  // The keys are views of the tables' own name strings, not copies, so those strings must stay in
  // place and unchanged for as long as the index lives.
  std::unordered_map<std::string_view, int> items, named;
  KeyIndex() {
    // A row with a null name ends each table. emplace leaves an existing key alone, so of two rows
    // with the same name the lower index is the one found.
    for (int i = 0; itemTable[i].name; ++i) items.emplace(itemTable[i].name, i);
    for (int i = 0; namedItemTable[i].name; ++i) named.emplace(namedItemTable[i].name, i);
  }
};
const KeyIndex& keys() {
  // Built on the first call and kept from then on; a row renamed or added later would not be
  // found.
  static const KeyIndex index;
  return index;
}

// One attribute format of the item specification grammar.
struct Format {
  const char* text;
  // Stored as the attribute's id in a description, and what findAttribute searches for; -1 is kept
  // out of the attributes because there it marks a free slot.
  int id;  // -1: the mesh choice
};
// In the order a segment is tried.
constexpr Format kFormats[] = {
    {"damageincrease%d", 35},     {"stunresistance%d", 30},       {"critical%d", 29},
    {"undeaddestroy%d", 28},      {"undeadbonus%d", 27},          {"bugexploder%d", 26},
    {"bugzapper%d-%d", 25},       {"firedamage%d-%d", 21},        {"colddamage%d-%d", 22},
    {"shockdamage%d-%d", 24},     {"poisondamage%d-%d", 23},      {"attackspeed%d", 20},
    {"requiredlevel%d", 14},      {"requiredstrength%d", 15},     {"requiredintelligence%d", 16},
    {"requireddexterity%d", 17},  {"requiredstamina%d", 18},      {"requiredclass%d", 19},
    {"armorbonus%d", 13},         {"healthregeneration%d", 11},   {"manaregeneration%d", 12},
    {"healthbonus%d", 5},         {"manabonus%d", 6},             {"strengthbonus%d", 7},
    {"intelligencebonus%d", 8},   {"dexteritybonus%d", 9},        {"staminabonus%d", 10},
    {"resistfire%d", 0},          {"resistcold%d", 1},            {"resistpoison%d", 2},
    {"resistdisease%d", 3},       {"resistmagic%d", 4},           {"poisonburst%d,%d", 33},
    {"fireburst%d,%d-%d", 31},    {"frostburst%d,%d-%d", 32},     {"lightningburst%d,%d-%d", 34},
    {"weightmodifier%d", 36},     {"costmodifier%d", 37},         {"requiredblunt%d", 39},
    {"requiredslashing%d", 40},   {"mesh%d", -1},                 {"diseasedamage%d-%d", 38},
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// What C's sscanf gives for a format made of literal text and %d: the
// number of values read, or -1 when the text ends before the first one.
// A number too large for 32 bits saturates instead of overflowing.
int scanSegment(const char* s, const char* fmt, int values[3]) {
  int read = 0;
  for (const char* f = fmt; *f;) {
    if (f[0] == '%' && f[1] == 'd') {
      f += 2;
      while (isSpace(*s)) ++s;
      if (!*s) return read == 0 ? -1 : read;
      const char* p = s;
      bool negative = false;
      if (*p == '+' || *p == '-') negative = *p++ == '-';
      if (*p < '0' || *p > '9') return read;
      long long v = 0;
      for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // The cap is one above INT_MAX so that INT_MIN can still be reached: 2147483648 with a
        // minus sign stays exact, without one it becomes 2147483647 below. Capping at each digit
        // also keeps v from overflowing on a long run of digits.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
      }
      if (negative) v = -v;
      if (v > INT_MAX) v = INT_MAX;
      values[read++] = static_cast<int>(v);
      s = p;
    } else {
      if (!*s) return read == 0 ? -1 : read;
      if (*s != *f) return read;
      ++s;
      ++f;
    }
  }
  return read;
}

// Draws a variant of the row from syncRandState (0 when it has none).
int drawVariant(const itemTableEntry* row) {
  // The generator advances only when the row has variants, so whether a draw happens affects every
  // later result taken from syncRandState.
  const int n = variantOf(row->bits);
  return n > 0 ? randNext(&syncRandState) % n : 0;
}

}  // namespace

uint32_t kindOf(const itemTableEntry* row) {
  // Kinds are one-based positions in itemRows, which leaves 0 to mean no item. A null row or one
  // outside itemRows gives 0 as well.
  if (!row || row < itemRows || row >= itemRows + kAllRows) return 0;
  return static_cast<uint32_t>(row - itemRows) + 1;
}

const itemTableEntry* rowOf(uint32_t kind) {
  return kind >= 1 && kind <= static_cast<uint32_t>(kAllRows) ? &itemRows[kind - 1] : nullptr;
}

const itemTableEntry* description::entry() const {
  const itemTableEntry* r = rowOf(kind);
  // A row without a name, such as the one ending a table, counts as no item here, although rowOf
  // does return it.
  return r && r->name ? r : nullptr;
}

int description::compareToItem(const description* other) const {
  // An empty other never matches, not even when this item is empty too. Quantity and attributes
  // are left out of the comparison.
  if (other->kind == 0) return 0;
  return bits == other->bits && kind == other->kind && prefix == other->prefix && suffix == other->suffix &&
                 listIndex == other->listIndex
             ? 1
             : 0;
}

const description::Attribute* findAttribute(const description* d, int id) {
  for (const description::Attribute& a : d->attributes)
    if (a.id == id) return &a;
  return nullptr;
}

void init() {
  // Without the lump nothing resolves: items then draw nothing.
  const bool loaded = lumpQuery(kEquipmentLump) != nullptr;
  // The pointers are cleared first, so an earlier load's addresses do not survive when the lump is
  // absent.
  for (proxyMesh* p = globalItem; p->model; ++p) {
    p->resolvedModel = nullptr;
    p->resolvedTexture = nullptr;
    if (!loaded) continue;
    p->resolvedModel = static_cast<_modelHeader*>(lumpFindResource(kEquipmentLump, p->model));
    p->resolvedTexture = static_cast<_texture*>(lumpFindResource(kEquipmentLump, p->texture));
  }
  for (itemTableEntry* r = itemTable; r->name; ++r)
    if (r->weaponClass == 4 && r->kind == 0)
      r->shotAnimation =
          loaded ? static_cast<AnimationHeader*>(lumpFindResource(kEquipmentLump, "compbow_shot.anm")) : nullptr;
}

void pack(description* d) {
  const itemTableEntry* r = rowOf(d->kind);
  // Stored rows are counted from itemTable, so named rows, which lie before it, come out negative.
  // Index 0 is a real row, hence the separate mark for empty. Afterwards the field no longer holds
  // a kind, and rowOf must not be given it until unpack has run.
  const int32_t index = r ? static_cast<int32_t>(r - itemTable) : kPackedEmpty;
  d->kind = static_cast<uint32_t>(index);
}

int unpack(description* d) {
  const int32_t index = static_cast<int32_t>(d->kind);
  if (index == kPackedEmpty) {
    d->kind = 0;
    return 1;
  }
  // Valid values run from -kNamedSpan to kItemRows - 1, with -1 refused as well. A refused record
  // is left empty and reported by the 0 returned, whereas a stored empty item returns 1.
  if (index < -kNamedSpan || index >= kItemRows || index == -1) {
    hostPrintf("item: a stored item names kind %d, outside the tables; the record is refused\n", index);
    d->kind = 0;
    return 0;
  }
  // Reverses pack: itemTable starts kNamedSpan rows into itemRows and kinds are one-based, so
  // index 0 becomes kind kNamedSpan + 1.
  d->kind = static_cast<uint32_t>(index + kNamedSpan + 1);
  return 1;
}

int getWeaponType(const itemTableEntry* row) {
  // The row's kind is a category, unlike the one-based kind of a description. The row must not be
  // null.
  if (row->kind != 0) return -1;
  if (row->weaponClass == 6) return 0;
  if (row->weaponClass == 3 && row->damageType == 8) return 1;
  return 2;
}

int getArmorType(const itemTableEntry* row) {
  if (row->kind != 1) return -1;
  switch (row->slot) {
    case kSlotHead: return 0;
    case kSlotBody: return 1;
    case kSlotHands: return 2;
    case kSlotLegs: return 3;
    case kSlotShield: return 4;
    default: return 5;
  }
}

const itemTableEntry* findKind(const char* key) {
  const auto& m = keys().items;
  auto it = m.find(key);
  // An unknown key gives null here, whereas create falls back to the table's first row.
  return it == m.end() ? nullptr : &itemTable[it->second];
}

// Builds an item from a key followed by segments joined with '+'. For example,
// "key+firedamage3-7+mesh2" looks up "key", stores attribute 21 with values 3, 7 and 0, and sets
// variant 2. A mesh of -1 asks for a drawn variant.
void create(const char* spec, description* out, int mesh, int named) {
  char work[kSpecChars];
  const size_t length = std::strlen(spec);
  if (length > kSpecChars - 1) hostPrintf("item: specification \"%.40s...\" is cut at %d characters\n", spec, kSpecChars - 1);
  const size_t used = length > kSpecChars - 1 ? kSpecChars - 1 : length;
  std::memcpy(work, spec, used);
  work[used] = 0;
  *out = description{};

  char* rest = std::strchr(work, '+');
  // Cuts work at the first '+', leaving only the key in front. A named lookup uses the uncut text
  // instead, yet any segments after a '+' are still read as attributes.
  if (rest) *rest++ = 0;

  const itemTableEntry* row;
  if (named) {
    // The whole specification is the named row's key (as far as it was kept).
    std::string_view whole(spec, used);
    const auto& m = keys().named;
    auto it = m.find(whole);
    row = &namedItemTable[it == m.end() ? 0 : it->second];
  } else {
    const auto& m = keys().items;
    auto it = m.find(work);
    row = &itemTable[it == m.end() ? 0 : it->second];
  }
  out->kind = kindOf(row);
  out->quantity = row->quantity;
  out->bits = row->bits;

  while (rest) {
    char* segment = rest;
    rest = std::strchr(segment, '+');
    if (rest) *rest++ = 0;
    int values[3] = {0, 0, 0};
    const Format* taken = nullptr;
    for (const Format& f : kFormats) {
      // Any nonzero result takes the format, so the first one in table order wins and a partly
      // read segment counts.
      if (scanSegment(segment, f.text, values) != 0) {
        taken = &f;
        break;
      }
      values[0] = values[1] = values[2] = 0;
    }
    if (!taken) continue;
    if (taken->id < 0) {
      // Replaces the caller's mesh, and the last such segment wins. It also prevents the random
      // draw, unless its number is -1.
      mesh = values[0];
      continue;
    }
    for (description::Attribute& a : out->attributes) {
      // Slots fill from the front, so a repeated id is met before the first free slot and its
      // values are overwritten. With every slot held by other ids, the attribute is dropped.
      if (a.id == -1 || a.id == taken->id) {
        a.id = static_cast<int16_t>(taken->id);
        for (int i = 0; i < 3; ++i) a.value[i] = static_cast<int16_t>(values[i]);
        break;
      }
    }
  }

  // A variant beyond 31 would spill into the bits above the variant field
  // (random creation, quests, sale), so only its five bits are kept.
  const int variant = mesh != -1 ? (mesh & 31) : drawVariant(row);
  out->bits = (out->bits & ~kVariantMask) | (static_cast<uint64_t>(variant) << kVariantShift);
}

void createNamedList() {
  for (const itemTableEntry* r = namedItemTable; r->name; ++r) {
    description d;
    // The description is discarded after each pass, but with mesh -1 every named row that has
    // variants still advances syncRandState.
    create(r->name, &d, -1, 1);
    getValue(&d);
  }
}

// Fields count from 0: for "a|b|c", n = 1 gives "b", and an n past the last field gives an empty
// string. No capacity is passed, so out must have room for the field and its terminator.
void getnthPipeString(const unsigned short* text, int n, unsigned short* out) {
  while (n > 0 && *text) {
    if (*text++ == '|') --n;
  }
  while (*text && *text != '|') *out++ = *text++;
  *out = 0;
}

}  // namespace item
