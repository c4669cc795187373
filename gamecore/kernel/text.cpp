#include "gamecore/kernel/text.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/kernel/lump.h"
#include "platform/log.h"

// Texts are 16-bit little-endian units used in place in their lumps.
static_assert(std::endian::native == std::endian::little, "texts are read in place as little-endian");

namespace {

const char* table[kTextSlots];  // key addresses; null = empty slot
int keyCount;
unsigned short unknownBuffer[kTextUnknownBuffers][kTextUnknownUnits];
uint8_t unknownSpinner;

// The text of a record: at the first even address after the key's NUL.
unsigned short* textOf(const char* key) {
  uintptr_t at = reinterpret_cast<uintptr_t>(key) + std::strlen(key) + 1;
  at = (at + 1) & ~uintptr_t{1};
  return reinterpret_cast<unsigned short*>(at);
}

const char* nextRecord(const char* key) {
  const unsigned short* t = textOf(key);
  while (*t) ++t;
  return reinterpret_cast<const char*>(t + 1);
}

// The key without its double quotes; false when it is longer than a key can be.
bool copyKey(const char* key, char (&copy)[kTextKeyChars]) {
  size_t n = 0;
  bool fits = true;
  for (const char* p = key; *p; ++p) {
    if (*p == '"') continue;
    if (n == kTextKeyChars - 1) {
      fits = false;
      break;
    }
    copy[n++] = *p;
  }
  copy[n] = 0;
  return fits;
}

unsigned short* lookup(const char* copy) {
  int h = one_at_a_time(copy, static_cast<int>(std::strlen(copy)));
  for (int probe = 0; probe < kTextSlots; ++probe) {
    const char* slot = table[(h + probe) & (kTextSlots - 1)];
    if (!slot) return nullptr;
    if (std::strcmp(slot, copy) == 0) return textOf(slot);
  }
  return nullptr;
}

// The resource initialiser of "uni" tables.
int uniInit(char* name, void* data, int size) {
  if (!textCheckTable(data, size)) hostFatal("bad text table '%s'\n", name);
  textAddText(data);
  return 0;
}
void uniRelease(char*, void* data) { textRemoveText(data); }
LumpTypeRegistration uniType("uni", uniInit, uniRelease);

// Float to integer as the console's conversion does it: toward zero, and
// saturating where the value does not fit.
int32_t truncToInt(float f) {
  if (std::isnan(f) || f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

}  // namespace

int one_at_a_time(const char* key, int length) {
  uint32_t h = 0;
  for (int i = 0; i < length; ++i) {
    h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(key[i])));
    h += h << 10;
    h ^= static_cast<uint32_t>(static_cast<int32_t>(h) >> 6);
  }
  h += h << 3;
  h ^= static_cast<uint32_t>(static_cast<int32_t>(h) >> 11);
  return static_cast<int>(h & (kTextSlots - 1));
}

bool textCheckTable(const void* tablePtr, int size) {
  const uint8_t* b = static_cast<const uint8_t*>(tablePtr);
  if (!b || size < 1 || (reinterpret_cast<uintptr_t>(b) & 1)) return false;
  int pos = 0;
  for (;;) {
    if (pos >= size) return false;
    if (b[pos] == 0) return true;
    const void* nul = std::memchr(b + pos, 0, static_cast<size_t>(size - pos));
    if (!nul) return false;
    int t = static_cast<int>(static_cast<const uint8_t*>(nul) - b) + 1;
    t += t & 1;
    for (;;) {
      if (t + 2 > size) return false;
      bool end = b[t] == 0 && b[t + 1] == 0;
      t += 2;
      if (end) break;
    }
    pos = t;
  }
}

void textAddText(void* tablePtr) {
  for (const char* key = static_cast<const char*>(tablePtr); *key; key = nextRecord(key)) {
    if (keyCount >= kTextMaxKeys) {
      hostPrintf("text: %d keys loaded, '%s' refused\n", keyCount, key);
      continue;
    }
    int h = one_at_a_time(key, static_cast<int>(std::strlen(key)));
    while (table[h]) h = (h + 1) & (kTextSlots - 1);
    table[h] = key;
    ++keyCount;
  }
}

namespace {

int slotOf(const char* key) { return one_at_a_time(key, static_cast<int>(std::strlen(key))); }

// Empties a slot and moves back the later keys of its run that would
// otherwise be cut off from their own slot, so that every key stays on its
// probe sequence whatever order tables are removed in.
void emptySlot(int hole) {
  table[hole] = nullptr;
  for (int j = (hole + 1) & (kTextSlots - 1); table[j]; j = (j + 1) & (kTextSlots - 1)) {
    int home = slotOf(table[j]);
    bool reachable = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (!reachable) {
      table[hole] = table[j];
      table[j] = nullptr;
      hole = j;
    }
  }
}

}  // namespace

void textRemoveText(void* tablePtr) {
  for (const char* key = static_cast<const char*>(tablePtr); *key; key = nextRecord(key)) {
    int h = slotOf(key);
    for (int probe = 0; probe < kTextSlots && table[h]; ++probe, h = (h + 1) & (kTextSlots - 1)) {
      if (table[h] == key) {
        emptySlot(h);
        --keyCount;
        break;
      }
    }
  }
}

void textReset() {
  for (const char*& slot : table) slot = nullptr;
  keyCount = 0;
}

int textKeyCount() { return keyCount; }

unsigned short* textGetStringNoNotFound(const char* key) {
  char copy[kTextKeyChars];
  if (!copyKey(key, copy)) return nullptr;
  return lookup(copy);
}

unsigned short* textGetString(const char* key) {
  char copy[kTextKeyChars];
  if (copyKey(key, copy)) {
    if (unsigned short* found = lookup(copy)) return found;
  }
  unknownSpinner = static_cast<uint8_t>((unknownSpinner + 1) % kTextUnknownBuffers);
  unsigned short* out = unknownBuffer[unknownSpinner];
  std::memset(out, 0, sizeof unknownBuffer[0]);
  out[0] = 'N';
  out[1] = 'F';
  out[2] = ':';
  for (int i = 0; i < 16 && copy[i]; ++i) out[3 + i] = static_cast<unsigned char>(copy[i]);
  return out;
}

int usprintf(unsigned short* out, int capacity, const unsigned short* format, UsArg a1, UsArg a2,
             UsArg a3, UsArg a4, UsArg a5, UsArg a6, UsArg a7, UsArg a8) {
  if (!out || capacity <= 0) return 0;
  const UsArg args[8] = {a1, a2, a3, a4, a5, a6, a7, a8};
  int next = 0;
  int n = 0;
  auto put = [&](unsigned short u) {
    if (n < capacity - 1) out[n++] = u;
  };
  auto putBytes = [&](const char* s) {
    for (; *s; ++s) put(static_cast<unsigned char>(*s));
  };
  auto take = [&](UsArg::Kind kind) -> const UsArg* {
    const UsArg* a = next < 8 ? &args[next++] : nullptr;
    return a && a->kind == kind ? a : nullptr;
  };
  const unsigned short* f = format;
  while (*f) {
    if (*f != '%') {
      put(*f++);
      continue;
    }
    unsigned short c = f[1];
    if (c == 0) break;
    f += 2;
    char buf[80];
    switch (c) {
      case '%':
        put('%');
        break;
      case 'd':
        if (const UsArg* a = take(UsArg::Number)) {
          std::snprintf(buf, sizeof buf, "%d", truncToInt(a->number));
          putBytes(buf);
        }
        break;
      case 'c':
        if (const UsArg* a = take(UsArg::Number)) put(static_cast<unsigned short>(truncToInt(a->number) & 0xFFFF));
        break;
      case 's':
        if (const UsArg* a = take(UsArg::Text8)) {
          // At most 255 characters, as the 256-byte buffer of the console held.
          for (int i = 0; a->text8 && i < 255 && a->text8[i]; ++i) put(static_cast<unsigned char>(a->text8[i]));
        }
        break;
      case 'u':
        if (const UsArg* a = take(UsArg::Text16)) {
          for (const unsigned short* p = a->text16; p && *p; ++p) put(*p);
        }
        break;
      case 'f':
        if (const UsArg* a = take(UsArg::Number)) {
          std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(a->number));
          putBytes(buf);
        }
        break;
      default:
        break;
    }
  }
  out[n] = 0;
  return n;
}

int usprintf(unsigned short* out, int capacity, const char* format, UsArg a1, UsArg a2, UsArg a3,
             UsArg a4, UsArg a5, UsArg a6, UsArg a7, UsArg a8) {
  unsigned short wide[256];
  int n = 0;
  for (; format && format[n] && n < 255; ++n) wide[n] = static_cast<unsigned char>(format[n]);
  wide[n] = 0;
  return usprintf(out, capacity, wide, a1, a2, a3, a4, a5, a6, a7, a8);
}

void ustrcpy(unsigned short* to, const unsigned short* from) {
  while ((*to++ = *from++) != 0) {
  }
}

void ustrcpy(unsigned short* to, const char* from) {
  while ((*to++ = static_cast<unsigned char>(*from++)) != 0) {
  }
}

void ustrcpy(char* to, const unsigned short* from) {
  do {
    *to++ = static_cast<char>(*from & 0xFF);
  } while (*from++ != 0);
}

void ustrcat(unsigned short* to, const unsigned short* from) { ustrcpy(to + ustrlen(to), from); }

void ustrcat(unsigned short* to, const char* from) { ustrcpy(to + ustrlen(to), from); }

int ustrlen(const unsigned short* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

namespace {
unsigned int scaleByte(unsigned int v, float factor) {
  float r = static_cast<float>(v) * factor;
  if (!(r > 0.0f)) return 0;
  if (r >= 255.0f) return 255;
  return static_cast<unsigned int>(r);
}
}  // namespace

unsigned int colorScale(unsigned int colour, float factor) {
  return scaleByte(colour & 0xFF, factor) | scaleByte((colour >> 8) & 0xFF, factor) << 8 |
         scaleByte((colour >> 16) & 0xFF, factor) << 16 | (colour & 0xFF000000u);
}

unsigned int colorScale(float factor, unsigned int colour) {
  return scaleByte(colour & 0xFF, factor) | scaleByte((colour >> 8) & 0xFF, factor) << 8 |
         scaleByte((colour >> 16) & 0xFF, factor) << 16 | scaleByte(colour >> 24, factor) << 24;
}
