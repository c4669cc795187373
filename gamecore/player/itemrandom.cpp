// Random items: kinds chosen by level and kind, quality and suffix words,
// the most valuable candidate under a price cap. Every draw comes from
// syncRandState so that networked consoles make the same items.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "gamecore/kernel/emath.h"
#include "gamecore/objects/game.h"
#include "gamecore/player/item.h"
#include "gamecore/player/player.h"
#include "gamecore/ui/frontend.h"

namespace item {

namespace {

// Builds random item records by counting the table rows that pass a test, drawing one of them,
// handing its name with prefix and suffix text to create, and pricing the result. The creators
// that take a price cap repeat this over several attempts, keep the dearest result that fits, and
// only then draw its variant. The number and order of draws are part of the outcome: one added,
// dropped or moved shifts everything drawn after it.
constexpr int kWizardClass = 4;

int draw() { return randNext(&syncRandState); }
float drawFraction() { return draw() / 65536.0f; }

// Share of the players in the game whose class is the wizard's.
float wizardShare() {
  // Held to 1 to 4, since n is a divisor below and bounds the walk over the four player records.
  const int n = nmPlayers < 1 ? 1 : nmPlayers > 4 ? 4 : nmPlayers;
  int w = 0;
  for (int p = 0; p < n; ++p) w += player[p].playerClass == kWizardClass ? 1 : 0;
  return static_cast<float>(w) / static_cast<float>(n);
}

enum class Cloth { Either, Only, Never };

struct Wanted {
  int kindFilter;
  int level;
  int weaponType = -1;
  int armorType = -1;
  Cloth cloth = Cloth::Either;
};

// Rows of kind 2 face only the shared tests; kind 0 must also match the wanted weapon type, and
// kind 1 the armour type and cloth rule.
bool isCandidate(const itemTableEntry* r, const Wanted& w) {
  if (r->bits & kBitNotRandom) return false;
  if (w.kindFilter != -1 && r->kind != w.kindFilter) return false;
  if (r->level > w.level) return false;
  if (r->bits & kBitCombinable) return false;
  if (r->kind == 0 && getWeaponType(r) != w.weaponType) return false;
  if (r->kind == 1) {
    if (getArmorType(r) != w.armorType) return false;
    // A row with "circlet" in its name passes as cloth here even without the cloth bit.
    if (w.cloth == Cloth::Only && !(r->bits & kBitCloth) && !std::strstr(r->name, "circlet")) return false;
    if (w.cloth == Cloth::Never && (r->bits & kBitCloth)) return false;
  }
  return true;
}

// The rows of a table that pass a test: how many, and the k-th (from 0).
template <class Test>
int countRows(const itemTableEntry* table, Test ok) {
  int n = 0;
  for (const itemTableEntry* r = table; r->name; ++r) n += ok(r) ? 1 : 0;
  return n;
}
// k must be below what countRows gave for the same table and test, because the callers use the row
// without a null check.
template <class Test>
const itemTableEntry* nthRow(const itemTableEntry* table, int k, Test ok) {
  for (const itemTableEntry* r = table; r->name; ++r)
    if (ok(r) && k-- == 0) return r;
  return nullptr;
}

bool isPotion(const itemTableEntry* r) { return std::strstr(r->name, "potion") != nullptr; }

// The level requirement random items carry, from their price.
void addRequiredLevel(description* d, int value) {
  // Up to 1200 the quotient is 0 and the requirement 1. A value of 21200 gives q = 10, whose power
  // is about 4.57, cut to 4, so the amount is 9; the cap is 50.
  const int q = (value > 1200 ? value - 1200 : 0) / 2000;
  const int amount = std::min(50, 2 * static_cast<int>(std::pow(static_cast<float>(q), 0.66f)) + 1);
  for (description::Attribute& a : d->attributes) {
    // Takes the first entry that is free or already holds id 14; when other attributes fill them
    // all, the item gets no requirement.
    if (a.id == -1 || a.id == 14) {
      a.id = 14;
      a.value[0] = static_cast<int16_t>(amount);
      return;
    }
  }
}

// A fresh variant for the winner (its count from the kind row).
void redrawVariant(description* d) {
  // With a count of 3, a draw of 10 gives variant 1. A count of 0 gives variant 0 and spends no
  // draw.
  const itemTableEntry* r = d->entry();
  const int n = r ? variantOf(r->bits) : 0;
  const int v = n != 0 ? draw() % n : 0;
  d->bits = (d->bits & ~kVariantMask) | (static_cast<uint64_t>(v) << kVariantShift);
}

bool materialSuits(const prefixEntry& p, const itemTableEntry* r) {
  return p.materialMask == 0 || (p.materialMask & r->bits) != 0;
}

// Decides the prefix word of an item built with prefix row r.
uint8_t prefixWord(const prefixEntry& p, int r, const itemTableEntry* row, uint8_t current) {
  // A damage type mask overrules the material test: the word becomes r when the row shares a
  // damage type with it and 255 otherwise, whatever current was.
  uint8_t word = current;
  if (materialSuits(p, row) && p.specs[row->kind]) word = static_cast<uint8_t>(r);
  if (p.damageTypeMask != 0) word = (row->damageType & p.damageTypeMask) ? static_cast<uint8_t>(r) : 255;
  return word;
}

// The no-cloth draw shared by both random creators (armour only).
Cloth noClothDraw(float share) {
  // A share of 0.5 sets the threshold at 32768, so a draw of 40000 bars cloth and one of 20000
  // does not. With only wizards the threshold is 65536, which no remainder exceeds, so cloth is
  // never barred.
  const int v = draw();
  return static_cast<int>(share * 65536.0f) < v % 65535 ? Cloth::Never : Cloth::Either;
}

}  // namespace

// Returns 1 with the dearest candidate priced at or below maxValue in out, or 0 when no row
// qualifies or nothing fits the cap.
int createRandom(description* out, int maxValue, int kindFilter, int quality, int level) {
  // The suffix draw below repeats until a word of this level turns up; no
  // word lies below level 1, so a lower level would never end.
  if (level < 1) return 0;
  const float s = wizardShare();
  Wanted w{kindFilter, level};
  if (kindFilter == 1) {
    w.cloth = noClothDraw(s);
    // The second draw is spent only when cloth was not barred and a wizard is playing.
    if (w.cloth == Cloth::Either && s > 0.0f && draw() % 65535 <= 49151) w.cloth = Cloth::Only;
  }
  if (kindFilter == 0) {
    const float f = drawFraction();
    w.weaponType = f < 0.05f ? 0 : f < 0.1f ? 1 : 2;
  } else if (kindFilter == 1) {
    // The first five armour types each take 0.16 of the range and type 5 the last 0.2: a fraction
    // of 0.5 gives type 3.
    const float f = drawFraction();
    w.armorType = f < 0.16f ? 0 : f < 0.32f ? 1 : f < 0.48f ? 2 : f < 0.64f ? 3 : f < 0.8f ? 4 : 5;
  }
  auto candidate = [&](const itemTableEntry* r) { return isCandidate(r, w); };
  // Counted only after the types and the cloth rule are settled, because the test reads w by
  // reference.
  const int n = countRows(itemTable, candidate);
  if (n == 0) return 0;
  // Quality -1 leaves the choice to this step: kind 2 gets 1 without a draw, other kinds only on a
  // draw below 6500. Left at -1, it allows no suffix.
  if (quality == -1) {
    if (kindFilter == 2) quality = 1;
    else if (draw() < 6500) quality = 1;
  }
  int p = 0;
  // p bounds the prefix loop of each attempt; with p at 0, kinds other than 2 offer nothing and
  // the result is 0.
  for (const prefixEntry* e = prefixTable; e->word; ++e) p += e->level <= level ? 1 : 0;
  const int m = kSuffixRows;

  int best = -1;
  const int attempts = kindFilter == 0 ? 15 : 10;
  for (int t = 0; t < attempts; ++t) {
    const itemTableEntry* row = nthRow(itemTable, draw() % n, candidate);
    // Redrawing until the level fits leaves the allowed words equally placed. The draw is made
    // even when the suffix goes unused.
    int sfx = draw() % m;
    while (suffixTable[sfx].level > level) sfx = draw() % m;
    const suffixEntry& suffix = suffixTable[sfx];
    const bool potion = isPotion(row);

    auto offer = [&](description* c) {
      // The price is taken before the level requirement is added, so that attribute has no part in
      // it. Ties go to the later offer: under a cap of 5000, offers of 3000, 6000, 4000 and 4000
      // leave the second 4000.
      const int v = getValue(c);
      if (!potion) addRequiredLevel(c, v);
      if (v >= best && v <= maxValue) {
        *out = *c;
        best = v;
      }
    };

    // Kind 2 takes no prefix, so each attempt makes one offer; without a usable suffix it falls
    // back to suffix row 0.
    if (kindFilter == 2) {
      std::string text = row->name;
      int used = 0;
      if (quality > 0 && suffix.specs[row->kind] && !potion) used = sfx;
      if (suffixTable[used].specs[row->kind]) text += suffixTable[used].specs[row->kind];
      description c;
      create(text.c_str(), &c, -1, 0);
      c.suffix = static_cast<uint8_t>(used);
      offer(&c);
      continue;
    }
    for (int r = 0; r < p; ++r) {
      const prefixEntry& pre = prefixTable[r];
      if (pre.level > level) continue;
      std::string text = row->name;
      bool suffixUsed = false;
      // The first attempt offers the bare row name, so a plain item can still meet a low cap.
      if (t > 0) {
        if (materialSuits(pre, row) && pre.specs[row->kind]) text += pre.specs[row->kind];
        if (quality > 0 && suffix.specs[row->kind] && !potion) {
          text += suffix.specs[row->kind];
          suffixUsed = true;
        }
      }
      description c;
      create(text.c_str(), &c, -1, 0);
      if (t > 0) {
        // The words went into create as text; here their table rows are recorded in the item.
        c.prefix = prefixWord(pre, r, row, c.prefix);
        if (suffixUsed) c.suffix = static_cast<uint8_t>(sfx);
      }
      offer(&c);
    }
  }
  if (best < 0) return 0;
  redrawVariant(out);
  return 1;
}

// Works as createRandom does but over the named table, whose rows get no prefix or suffix text.
int createNamedRandom(description* out, int maxValue, int kindFilter, int level) {
  Cloth cloth = Cloth::Either;
  if (kindFilter == 1) cloth = noClothDraw(wizardShare());
  auto candidate = [&](const itemTableEntry* r) {
    if (r->bits & kBitNotRandom) return false;
    if (kindFilter != -1 && r->kind != kindFilter) return false;
    if (r->level > level) return false;
    if (r->bits & kBitCombinable) return false;
    if (cloth == Cloth::Never && r->kind == 1 && (r->bits & kBitCloth)) return false;
    return true;
  };
  const int n = countRows(namedItemTable, candidate);
  if (n == 0) return 0;
  int best = -1;
  for (int t = 0; t < 10; ++t) {
    const itemTableEntry* row = nthRow(namedItemTable, draw() % n, candidate);
    description c;
    create(row->name, &c, -1, 1);
    const int v = getValue(&c);
    if (!isPotion(row)) addRequiredLevel(&c, v);
    if (v >= best && v <= maxValue) {
      *out = c;
      best = v;
    }
  }
  if (best < 0) return 0;
  redrawVariant(out);
  return 1;
}

void createUniqueRandom(list* l, int maxValue, int, int kindFilter) {
  // A second try is made when the first yields nothing or a duplicate; if both fail, the list
  // stays as it was. Two items are duplicates when kind and bits agree, whatever their words.
  for (int attempt = 0; attempt < 2; ++attempt) {
    description c;
    if (!createRandom(&c, maxValue, kindFilter, -1, 1)) continue;
    bool unique = true;
    for (int i = 0; i < l->count && i < 64; ++i)
      if (l->entries[i].kind == c.kind && l->entries[i].bits == c.bits) unique = false;
    if (!unique) continue;
    // A full list keeps its 64 entries; the draws above were made all the
    // same, so every console stays in step.
    if (l->count >= 0 && l->count < 64) l->entries[l->count++] = c;
    return;
  }
}

int createRandomCombineableItem(description* out, short level, const char* model) {
  // The floor can exceed the level asked for: at difficulty 3, level 20 finds no row and returns
  // 0.
  const int lowest = gameDifficulty == 2 ? 17 : gameDifficulty == 3 ? 27 : 0;
  auto candidate = [&](const itemTableEntry* r) {
    if (r->kind != 2 || !(r->bits & kBitCombinable) || r->level > level || r->level < lowest) return false;
    // Asking for a model skips the not-random test, so rows kept out of open draws can be had this
    // way.
    if (!model) return (r->bits & kBitNotRandom) == 0;
    return r->model && std::strcmp(r->model, model) == 0;
  };
  const int n = countRows(itemTable, candidate);
  if (n == 0) return 0;
  create(nthRow(itemTable, draw() % n, candidate)->name, out, -1, 0);
  redrawVariant(out);
  return 1;
}

void makeRandomPotion(description* out) {
  static const char* const kMana[9] = {"fullrejuvpotion", "giantrejuvpotion", "exrejuvpotion",
                                       "greatrejuvpotion", "largerejuvpotion", "rejuvpotion",
                                       "minorrejuvpotion", "smallrejuvpotion", "lesrejuvpotion"};
  static const char* const kHealing[9] = {"fullhealpotion", "gianthealpotion", "exhealingpotion",
                                          "greathealpotion", "largehealpotion", "healingpotion",
                                          "minorhealpotion", "smallhealpotion", "leshealingpotion"};
  // The tables are read at 11 - 3d and below: a difficulty outside 1 to 3
  // would read past their ends.
  const int d = gameDifficulty < 1 ? 1 : gameDifficulty > 3 ? 3 : gameDifficulty;
  const int v = draw();
  if (v >= 60000) {
    create("recallpotion", out, -1, 0);
    return;
  }
  const char* const* table = v <= 35999 ? kMana : kHealing;
  // Difficulty picks a group of three sizes and x the one within it. At difficulty 2 with
  // worldDifficulty 10, x is at least 1.6 and below 2, so the entry is 10 - 6 = 4, the "large"
  // potion; lower entries are stronger.
  const float x = drawFraction() * 0.2f + worldDifficulty * 0.16f;
  const int entry = x <= 1.0f ? 11 - 3 * d : x <= 2.0f ? 10 - 3 * d : 9 - 3 * d;
  create(table[entry], out, -1, 0);
}

int createRandomByDropLevel(description* out, short level, int) {
  int v = draw();
  const int kind = v < 30000 ? 0 : v <= 59999 ? 1 : 2;
  v = draw();
  // Drawn for kind 2 as well, though such an item may take a suffix whatever comes up.
  const bool withSuffix = v < 3000 || kind == 2;
  auto candidate = [&](const itemTableEntry* r) {
    return !(r->bits & kBitNotRandom) && r->kind == kind && r->level <= level;
  };
  const int n = countRows(itemTable, candidate);
  if (n == 0) return 0;
  int np = 0, ns = 0;
  for (const prefixEntry* e = prefixTable; e->word; ++e) np += e->level <= level ? 1 : 0;
  for (const suffixEntry* e = suffixTable; e->word; ++e) ns += e->level <= level ? 1 : 0;
  const itemTableEntry* row = nthRow(itemTable, draw() % n, candidate);
  // Gives the table row of the k-th word within level, or -1; both word tables end at a null word.
  auto nth = [&](auto* table, int k) {
    for (int i = 0; table[i].word; ++i)
      if (table[i].level <= level && k-- == 0) return i;
    return -1;
  };
  // With no word within level a draw is still spent, which keeps the count of draws the same.
  const int pr = np > 0 ? nth(prefixTable, draw() % np) : (draw(), -1);
  const int sr = ns > 0 ? nth(suffixTable, draw() % ns) : (draw(), -1);
  std::string text = row->name;
  const prefixEntry* pre = pr >= 0 ? &prefixTable[pr] : nullptr;
  const suffixEntry* suf = sr >= 0 ? &suffixTable[sr] : nullptr;
  if (pre && materialSuits(*pre, row) && pre->specs[row->kind]) text += pre->specs[row->kind];
  const bool suffixUsed = withSuffix && suf && suf->specs[row->kind];
  if (suffixUsed) text += suf->specs[row->kind];
  description c;
  create(text.c_str(), &c, -1, 0);
  // Runs even when the prefix text was not added, since the damage type mask can decide the word
  // alone.
  if (pre) c.prefix = prefixWord(*pre, pr, row, c.prefix);
  if (suffixUsed) c.suffix = static_cast<uint8_t>(sr);
  *out = c;
  return 0;
}

}  // namespace item
