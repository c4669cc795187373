// Item names in the chosen language, prices and combat figures.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/text.h"
#include "gamecore/player/item.h"

namespace item {

namespace {

// Value 2 has no name here. getName gives every language other than French and German the English
// word order, with the prefix first and the suffix after "of".
enum : int { kEnglish = 0, kSpanish = 1, kFrench = 3, kGerman = 4 };

// Price scale by weapon class.
constexpr float typeScaleTab[7] = {1.1f, 0.85f, 0.85f, 1.1f, 1.0f, 1.0f, 1.0f};

// Shared by every halo: setupHalo rewrites a and size of both entries before handing the array
// over, while the other numbers stay as set here.
HaloDef halos[2] = {{10, 10, 68, 0, 0.0f}, {60, 60, 68, 0, 0.0f}};

// getName builds its result here and returns this address, so the text lasts only until the next
// getName call; a caller that needs two names at once must copy the first.
unsigned short nameBuffer[kNameChars];

int length(const unsigned short* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

// Appends as much of from as the buffer holds (its last unit stays the end).
void append(unsigned short* to, int capacity, const unsigned short* from) {
  // capacity counts the end unit too. The target must already hold a terminated string, which is
  // why callers set its first unit to 0 before the first append.
  int n = length(to);
  while (*from && n < capacity - 1) to[n++] = *from++;
  to[n] = 0;
}
void append(unsigned short* to, int capacity, const char* from) {
  // The cast to unsigned char keeps a byte of 128 or more from being sign-extended into a wrong
  // 16-bit unit.
  int n = length(to);
  while (*from && n < capacity - 1) to[n++] = static_cast<unsigned char>(*from++);
  to[n] = 0;
}

// The text key of a kind's name: its base word and "_name".
void nameKey(const itemTableEntry* row, char* key, size_t size) {
  // Everything from the first plus sign on is cut, so "sword+1" and "sword" both give the key
  // "sword_name".
  const char* plus = std::strchr(row->name, '+');
  const size_t base = plus ? static_cast<size_t>(plus - row->name) : std::strlen(row->name);
  std::snprintf(key, size, "%.*s_name", static_cast<int>(base), row->name);
}

// The kind's name text with its gender marker removed, into out; the gender.
int kindName(const itemTableEntry* row, unsigned short* out, int capacity) {
  char key[kSpecChars + 8];
  nameKey(row, key, sizeof key);
  out[0] = 0;
  append(out, capacity, textGetString(key));
  return findAndStripGender(out);
}

// Float to int toward zero, saturating; NaN gives 0.
int toInt(double v) {
  // NaN is the one value unequal to itself. It and the two bounds are handled before the cast,
  // because casting a double outside the int range is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(v);
}

// v^k for an amount; a negative amount has no real power and adds nothing.
float amountPower(float v, float k) { return v < 0.0f ? 0.0f : std::pow(v, k); }

bool isWeapon(const itemTableEntry* r) { return r->kind == 0; }

}  // namespace

// Cuts the gender marker off the end of text in place and returns its number. German has "_m",
// "_f", "_n", "_p" as 1 to 4, French "_ms", "_fs", "_mp", "_fp" as 1 to 4, in either case. Other
// languages leave the text alone and give 0.
int findAndStripGender(unsigned short* text) {
  const int l = length(text);
  if (language == kGerman) {
    if (l < 2 || text[l - 2] != '_') return 0;
    int g = 0;
    switch (text[l - 1]) {
      case 'm': case 'M': g = 1; break;
      case 'f': case 'F': g = 2; break;
      case 'n': case 'N': g = 3; break;
      case 'p': case 'P': g = 4; break;
      // An unknown letter after the underscore is still cut off, but counts as no gender.
      default: g = 0;
    }
    text[l - 2] = 0;
    return g;
  }
  if (language == kFrench) {
    // French text without a marker counts as "_ms", whereas a marker with unknown letters is
    // removed and gives 0.
    if (l < 3 || text[l - 3] != '_') return 1;
    auto lower = [](unsigned short c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned short>(c + 32) : c; };
    const unsigned short a = lower(text[l - 2]), b = lower(text[l - 1]);
    int g = 0;
    if (a == 'm' && b == 's') g = 1;
    else if (a == 'f' && b == 's') g = 2;
    else if (a == 'm' && b == 'p') g = 3;
    else if (a == 'f' && b == 'p') g = 4;
    text[l - 3] = 0;
    return g;
  }
  return 0;
}

// Returns one of two static buffers, so the text must be used or copied before the next call;
// getName appends it at once. A form of -1, or a text without pipes, gives the whole text.
unsigned short* getAttributeName(int form, const char* key) {
  static unsigned short whole[kNameChars];
  static unsigned short field[kNameChars];
  whole[0] = 0;
  append(whole, kNameChars, textGetString(key));
  bool pipe = false;
  for (const unsigned short* p = whole; *p; ++p) pipe |= *p == '|';
  if (form == -1 || !pipe) return whole;
  getnthPipeString(whole, form, field);
  // Each French form ends in a three-unit marker like the one findAndStripGender removes. A field
  // shorter than that becomes empty.
  if (language == kFrench) {
    const int l = length(field);
    field[l >= 3 ? l - 3 : 0] = 0;
  }
  return field;
}

// Puts the prefix, kind name and suffix together in the order the language wants. Without full, or
// with kBitPlainName set, only the kind name is given; an item without a table row gives an empty
// text.
unsigned short* getName(description* d, int full) {
  unsigned short* out = nameBuffer;
  out[0] = 0;
  const itemTableEntry* row = d->entry();
  if (!row) return out;
  unsigned short name[kNameChars];
  const int g = kindName(row, name, kNameChars);
  // An index past its table means the item has no such word, so this test must come before
  // prefixTable or suffixTable is read.
  const bool prefix = d->prefix < kPrefixRows;
  const bool suffix = d->suffix < kSuffixRows;
  if (!full || (d->bits & kBitPlainName)) {
    append(out, kNameChars, name);
    return out;
  }
  if (language == kFrench) {
    append(out, kNameChars, name);
    if (prefix) {
      append(out, kNameChars, " ");
      // Genders 1 to 4 become forms 0 to 3. Gender 0, from an unknown marker, asks for the whole
      // text.
      append(out, kNameChars, getAttributeName(g >= 1 && g <= 4 ? g - 1 : -1, prefixTable[d->prefix].word));
    }
  } else if (language == kGerman) {
    if (prefix) {
      // German forms are stored in the order m, f, n, p. A name without a marker takes form 2, the
      // same as "_n".
      const int form = g == 1 ? 0 : g == 2 ? 1 : g == 4 ? 3 : 2;
      append(out, kNameChars, getAttributeName(form, prefixTable[d->prefix].word));
      append(out, kNameChars, " ");
    }
    append(out, kNameChars, name);
  } else {
    if (prefix) {
      // g is 0 here, since findAndStripGender finds genders only in French and German, so a word
      // with pipes gives its form 0.
      append(out, kNameChars, getAttributeName(g, prefixTable[d->prefix].word));
      append(out, kNameChars, " ");
    }
    append(out, kNameChars, name);
    if (suffix) {
      append(out, kNameChars, " ");
      append(out, kNameChars, textGetString("of"));
      append(out, kNameChars, " ");
      append(out, kNameChars, getAttributeName(g, suffixTable[d->suffix].word));
    }
    // Returns here because the shared code below would append the suffix a second time.
    return out;
  }
  if (suffix) {
    append(out, kNameChars, " ");
    append(out, kNameChars, getAttributeName(-1, suffixTable[d->suffix].word));
  }
  return out;
}

// ---- figures -----------------------------------------------------------------------------------

int getArmorBonus(description* d) {
  const itemTableEntry* row = d->entry();
  if (!row) return 0;
  int a = row->armor;
  const description::Attribute* bonus = findAttribute(d, 13);
  // Attribute 13 is a percentage of the table armour, cut toward zero: armour 40 with value 12
  // adds 4, not 4.8, and gives 44.
  if (bonus && bonus->value[0] != 0) a += toInt(static_cast<float>(row->armor) * bonus->value[0] * 0.01f);
  return a;
}

int getAttackBonus(description* d) {
  const itemTableEntry* row = d->entry();
  if (!row) return 0;
  float t = row->attack;
  const description::Attribute* inc = findAttribute(d, 35);
  // Attribute 35 is a percentage on the table attack: 30 with value 25 makes 37.5, returned as 37.
  if (inc && inc->value[0] != 0) t = t + inc->value[0] * 0.01f * t;
  return toInt(t);
}

void getDamageRangeAll(description* d, int* lo, int* hi, int withElements) {
  const itemTableEntry* row = d->entry();
  if (!row) {
    *lo = *hi = 0;
    return;
  }
  float l = row->minDamage, h = row->maxDamage;
  const description::Attribute* inc = findAttribute(d, 35);
  // The percentage goes on before the elements, so it raises table damage only. With 10 to 20, a
  // value of 50 and an element of 3 to 6, the result is 18 to 36.
  if (inc && inc->value[0] != 0) {
    const float f = 1.0f + inc->value[0] * 0.01f;
    l *= f;
    h *= f;
  }
  if (withElements) {
    for (int id : {21, 22, 24}) {
      if (const description::Attribute* a = findAttribute(d, id)) {
        l += a->value[0];
        h += a->value[1];
      }
    }
  }
  *lo = toInt(l * 1.0f + 0.5f);
  *hi = toInt(h * 1.0f + 0.5f);
}

void getDamageRange(description* d, int* lo, int* hi) {
  const itemTableEntry* row = d->entry();
  // The attack bonus is added to both ends of the table damage; elements are not counted here. It
  // can be fetched before row is tested because it is 0 without a row.
  const int a = getAttackBonus(d);
  *lo = row ? toInt((row->minDamage + a) * 1.0f + 0.5f) : 0;
  *hi = row ? toInt((row->maxDamage + a) * 1.0f + 0.5f) : 0;
}

// The two range functions above carry their own factor of 1.0f, so a change here alone does not
// alter them.
float getDamageMultiplier(description*) { return 1.0f; }

float getWeight(description* d) {
  const itemTableEntry* row = d->entry();
  if (!row) return 0.0f;
  float w = row->weight;
  // Only the part of a single piece's weight above 15 is reduced, to about 23 percent: 28 becomes
  // 18. It comes before the quantity, so a stack of light pieces is not reduced.
  if (w > 15.0f) w = w - (w - 15.0f) * 0.769231f;
  w *= d->quantity;
  if (const description::Attribute* m = findAttribute(d, 36)) w += m->value[0] * 0.01f * w;
  return w;
}

int getEnchantmentValue(description* d) { return (d->bits & kBitEnchanted) ? 7 : 0; }

void setupHalo(description* d, float size) {
  const int e = getEnchantmentValue(d);
  if (e <= 0) {
    modelSetHalo(halos, 0);
    return;
  }
  // Strength 7 gives 0.775, hence alphas of 49 and 55 after the casts. The limit of 1 is reached
  // at strength 16.
  const float s = std::fmin(1.0f, e * 0.025f + 0.6f);
  halos[0].a = static_cast<uint8_t>(static_cast<int>(s * 64.0f));
  halos[0].size = size * 200.0f;
  halos[1].a = static_cast<uint8_t>(static_cast<int>(s * 72.0f));
  halos[1].size = size * 100.0f;
  modelSetHalo(halos, 2);
}

int getProxyMeshId(description* d) {
  const itemTableEntry* row = d->entry();
  if (!row) return 0;
  int id = row->proxyMesh;
  // A stored variant can be anything up to 31; a row past the list would
  // be no model at all, so such an item shows its kind's first model.
  if (d->bits & kBitProxyVariant) {
    const int v = id + variantOf(d->bits);
    if (v < kProxyRows) id = v;
  }
  return id;
}

// A table price of 1 or more is used as it is. Otherwise the item's combat figure is raised to a
// power, its attributes add their share, and the sum is scaled, rounded and multiplied by the
// quantity.
int getValue(description* d) {
  const itemTableEntry* row = d->entry();
  if (!row) return 0;
  if (row->value >= 1) {
    const long long price = static_cast<long long>(row->value) * d->quantity;
    return price > INT32_MAX ? INT32_MAX : static_cast<int>(price);
  }
  float b;
  // A weapon of class 5 misses this branch and those for kinds 1 and 2, so its base is 0 and its
  // price comes from its attributes alone.
  if (isWeapon(row) && row->weaponClass != 5) {
    int loI, hiI;
    // Elements are left out here because the loop below adds them with their own weights; asking
    // for them would count them twice.
    getDamageRangeAll(d, &loI, &hiI, 0);
    float lo = loI * 0.465994f, hi = hiI * 0.465994f;
    for (const description::Attribute& s : d->attributes) {
      const float a = s.value[0], bb = s.value[1], c = s.value[2];
      auto elemental = [&](float k) {
        lo += a * k;
        hi += bb * k;
      };
      switch (s.id) {
        // The percentage cases work on the running lo and hi, so the order of the attributes
        // matters: elements listed earlier are raised too, later ones are not.
        case 20: lo += a * 0.09f * lo; hi += a * 0.09f * hi; break;
        case 21: elemental(0.455006f); break;
        case 22: elemental(0.457002f); break;
        case 23: elemental(0.444f); break;
        case 24: elemental(0.452f); break;
        case 25: elemental(0.22f); break;
        case 38: elemental(0.453001f); break;
        case 27: lo += a * 1.271993f * lo * 0.01f; hi += a * 1.271993f * hi * 0.01f; break;
        case 29: lo += 2.0f * a * 0.01f * lo * 0.459002f; hi += 2.0f * a * 0.01f * hi * 0.459002f; break;
        case 31: case 32: case 34: {
          const float k = s.id == 31 ? 0.938997f : s.id == 32 ? 0.953996f : 1.018995f;
          // The first value is a percentage applied to the range in the other two. Attribute 31
          // with 20, 10 and 30 adds about 1.88 to lo and 5.63 to hi.
          const float sc = a * 0.01f;
          lo += bb * sc * k;
          hi += c * sc * k;
          break;
        }
        case 33: {
          const float sc = a * 0.01f;
          lo += bb * sc * 145.081589f;
          hi += bb * sc * 145.081589f;
          break;
        }
        default: break;
      }
    }
    const float scale = row->weaponClass >= 0 && row->weaponClass < 7 ? typeScaleTab[row->weaponClass] : 1.0f;
    const float L = lo * scale, H = hi * scale;
    // The mean less a tenth of the spread, so of two weapons with equal means the steadier one
    // costs more: 10 to 20 gives 14.
    b = (L + H) * 0.5f - (H - L) * 0.1f;
  } else if (row->kind == 1) {
    b = getArmorBonus(d) * 0.6f;
  } else if (row->kind == 2) {
    b = 5.0f;
  } else {
    b = 0.0f;  // ammunition without a table price
  }
  float p = amountPower(b, 1.95f);
  static constexpr float kResist[5] = {1.853973f, 1.874942f, 1.670979f, 1.506976f, 1.781993f};
  static constexpr float kBonus[6] = {1.391993f, 1.392998f, 1.887978f, 1.889985f, 1.94099f, 1.919994f};
  for (const description::Attribute& s : d->attributes) {
    const float v = s.value[0];
    // The flat extra goes only with a positive amount, so an empty attribute adds nothing to the
    // price.
    const bool some = s.value[0] != 0 && v > 0.0f;
    switch (s.id) {
      case 0: case 1: case 2: case 3: case 4: p += amountPower(v, kResist[s.id]); break;
      case 5: case 6: case 7: case 8: case 9: case 10:
        p += amountPower(v, kBonus[s.id - 5]) + (some ? 66.0f : 0.0f);
        break;
      case 11: p += amountPower(v, 1.72899f) + (some ? 53.0f : 0.0f); break;
      case 12: p += amountPower(v, 1.699988f) + (some ? 53.0f : 0.0f); break;
      // On armour this attribute is already part of getArmorBonus, so it is priced separately only
      // for other kinds.
      case 13: if (row->kind != 1) p += amountPower(v, 0.753997f); break;
      case 26: p += amountPower(v, 1.996988f) + (some ? 48.0f : 0.0f); break;
      case 28: p += amountPower(v, 2.151992f) + (some ? 67.0f : 0.0f); break;
      case 30: p += amountPower(v, 1.982983f) + (some ? 80.0f : 0.0f); break;
      // A percentage of the price gathered so far; attributes later in the list are not raised by
      // it.
      case 37: p += v * 0.01f * p; break;
      default: break;
    }
  }
  float r = p * 40.0f;
  if (std::strstr(row->name, "spear")) r *= 0.005f;
  // toInt limits the price of one piece, and the product is taken in 64 bits so that a large stack
  // is clamped instead of overflowing.
  const long long price = static_cast<long long>(toInt(r + 0.5f)) * d->quantity;
  if (price > INT32_MAX) return INT32_MAX;
  if (price < INT32_MIN) return INT32_MIN;
  return static_cast<int>(price);
}

}  // namespace item
