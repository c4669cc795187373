/*
 * Holds 8-bit text in buffers from VIMemAlloc, and copies, converts and compares 8-bit and 16-bit
 * C strings. Each Init that takes text, and a Concat that outgrows its buffer, ends in Rebuild,
 * which fills a new block before it frees the old one, so a failed allocation returns -1 and
 * leaves the old text in place. The static helpers keep no state: those with a destination size
 * stop one unit early to fit the terminator, and the two widths meet in char8to16 and char16to8.
 */
#include "frontend/core/base/vistring.h"

#include <cstdlib>
#include <cstring>

#include "frontend/core/base/vimem.h"

const unsigned short ConversionTable1252[ConversionTableSize] = {
    0xFFFE, 0xFFFE, 0x20A1, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFE, 0xFFFE, 0xFFFE,  // 0x88
    0xFFFE, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFE, 0xFFFE, 0x0178,  // 0x98
};

namespace {

char* newBuffer(int capacity) { return static_cast<char*>(VIMemAlloc(static_cast<unsigned>(capacity))); }

// The number of 16-bit units a destination of `size` bytes holds; an odd
// last byte is never written.
unsigned unitsIn(unsigned size) { return size / 2; }

}  // namespace

// ---- VIString -------------------------------------------------------------

VIString::VIString(const VIString& o) { Init(o); }

// The in-class initialisers have already zeroed the fields, so Rebuild finds no old text to keep.
// A null s leaves the string without a buffer.
VIString::VIString(const char* s) { Init(s); }

VIString::~VIString() { Deallocate(); }

int VIString::Allocate() {
  if (m_capacity == 0) return 0;
  char* fresh = newBuffer(m_capacity);
  if (!fresh) return -1;
  fresh[0] = '\0';
  if (m_data) {
    // One byte of the capacity is set aside for the terminator, so at most m_capacity - 1
    // characters are carried over.
    int keep = m_length < m_capacity - 1 ? m_length : m_capacity - 1;
    if (keep > 0) std::memcpy(fresh, m_data, static_cast<size_t>(keep));
    fresh[keep > 0 ? keep : 0] = '\0';
  }
  VIMemFree(m_data);
  m_data = fresh;
  return 0;
}

void VIString::Deallocate() {
  if (!m_data) return;
  VIMemFree(m_data);
  m_data = nullptr;
  m_length = 0;
  m_capacity = 0;
}

// Callers must pass a capacity of at least keep + addLen + 1. The fields change only after the
// allocation has succeeded. newLength is stored as given and may exceed the characters copied,
// which Init(s, n) uses.
int VIString::Rebuild(int capacity, int keep, const char* add, int addLen, int newLength) {
  char* fresh = newBuffer(capacity);
  if (!fresh) return -1;
  // The zero fill supplies both the terminator and the padding: Init("ab", 4) gets 5 bytes, copies
  // 2, and the other 3 stay NUL while the length is 4.
  std::memset(fresh, 0, static_cast<size_t>(capacity));
  if (keep > 0 && m_data) std::memcpy(fresh, m_data, static_cast<size_t>(keep));
  if (addLen > 0) std::memcpy(fresh + keep, add, static_cast<size_t>(addLen));
  VIMemFree(m_data);
  m_data = fresh;
  m_capacity = capacity;
  m_length = newLength;
  return 0;
}

int VIString::Init(int n) {
  if (n < 0) return -1;
  return Rebuild(n + 1, 0, nullptr, 0, 0);
}

int VIString::Init(const char* s) {
  if (!s) return 0;
  int len = static_cast<int>(std::strlen(s));
  return Rebuild(len + 1, 0, s, len, len);
}

int VIString::Init(const char* s, int n) {
  if (!s) return 0;
  if (n < 0) return -1;
  // Counts by hand instead of with strlen, so s needs no terminator when it has at least n
  // characters.
  int len = 0;
  while (len < n && s[len]) ++len;
  return Rebuild(n + 1, 0, s, len, n);
}

int VIString::Init(const VIString& o) {
  if (&o == this) return 0;
  if (!o.m_data) {
    // Only the capacity is taken over: an empty text of that size.
    if (o.m_capacity == 0) {
      Deallocate();
      return 0;
    }
    return Rebuild(o.m_capacity, 0, nullptr, 0, 0);
  }
  return Rebuild(o.m_capacity, 0, o.m_data, o.m_length, o.m_length);
}

int VIString::Init(const VIString& o, int from, int to) {
  // An empty o has a length of 0, so no range passes. Both ends are included: from 2 to 4 gives 3
  // characters in 4 bytes. o may be this very string, because Rebuild copies before it frees.
  if (from < 0 || to < from || to > o.m_length - 1 || !o.m_data) return -1;
  int len = to - from + 1;
  return Rebuild(len + 1, 0, o.m_data + from, len, len);
}

int VIString::Clear() {
  Deallocate();
  return 0;
}

int VIString::Concat(const char* s) {
  int add = static_cast<int>(std::strlen(s));
  // The capacity counts the terminator, hence the + 1: a length of 3 plus 2 more characters needs
  // 6 bytes. Growth is to that exact size, with no slack for later appends.
  if (m_length + add + 1 > m_capacity) {
    return Rebuild(m_length + add + 1, m_length, s, add, m_length + add);
  }
  if (!m_data) return 0;  // no text and nothing to add
  // s may be this string's own text, so source and target can touch the same buffer. The length
  // was taken beforehand, and the terminator is written last because the move overwrites the old
  // one.
  std::memmove(m_data + m_length, s, static_cast<size_t>(add));
  m_length += add;
  m_data[m_length] = '\0';
  return 0;
}

int VIString::Concat(const VIString& o) {
  if (!o.m_data) {
    // Nothing to append; the buffer only grows to hold what it would need.
    if (m_length + o.m_length + 1 > m_capacity) {
      return Rebuild(m_length + o.m_length + 1, m_length, nullptr, 0, m_length);
    }
    return 0;
  }
  return Concat(o.m_data);
}

int VIString::Concat(char c) {
  // A NUL would leave a length that no longer counts the text.
  if (c == '\0') return 0;
  char one[2] = {c, '\0'};
  return Concat(one);
}

// Returns by value, so each assignment also builds a temporary copy of the result.
VIString VIString::operator=(const VIString& o) {
  Init(o);
  return *this;
}

VIString VIString::operator+(const VIString& o) const {
  VIString r(*this);
  r.Concat(o);
  return r;
}

VIString VIString::operator+(const char* s) const {
  VIString r(*this);
  r.Concat(s);
  return r;
}

VIString VIString::operator+(char c) const {
  VIString r(*this);
  r.Concat(c);
  return r;
}

bool VIString::operator<(const VIString& o) const {
  if (!m_data) return true;
  if (!o.m_data) return false;
  return std::strcmp(m_data, o.m_data) < 0;
}

// Runs over m_length characters rather than to the first NUL, so text after an embedded NUL is
// changed too.
int VIString::Replace(char a, char b) {
  if (!m_data) return 0;
  for (int i = 0; i < m_length; ++i) {
    if (m_data[i] == a) m_data[i] = b;
  }
  return 0;
}

// ---- code page ------------------------------------------------------------

unsigned short VIString::char8to16(char c) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would turn negative and miss
  // the table. Byte 0x85 reads index 5 and gives 0x2026.
  auto b = static_cast<unsigned char>(c);
  if (b >= 0x80 && b < 0x80 + ConversionTableSize) return ConversionTable1252[b - 0x80];
  return b;
}

char VIString::char16to8(unsigned short c) {
  // Units below 256 go back as the byte of the same value without a search. Larger ones are looked
  // up in the table, so 0x2026 is found at index 5 and gives 0x85; a unit found nowhere becomes
  // '?'.
  if (c < 256) return static_cast<char>(c);
  for (int i = 0; i < ConversionTableSize; ++i) {
    if (ConversionTable1252[i] == c) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// ---- 8-bit and 16-bit helpers -----------------------------------------------

char* VIString::strcpy8(char* dst, unsigned size, const char* src) {
  if (size == 0) return dst;
  unsigned i = 0;
  // Testing i + 1 keeps the last byte free for the terminator: a size of 4 turns "abcdef" into
  // "abc".
  for (; i + 1 < size && src[i]; ++i) dst[i] = src[i];
  dst[i] = '\0';
  return dst;
}

unsigned short* VIString::strncpy16(unsigned short* dst, unsigned size, const unsigned short* src,
                                    int n) {
  unsigned room = unitsIn(size);
  if (room == 0) return dst;
  unsigned i = 0;
  // The cast keeps the comparison with n signed, so a negative n copies nothing and leaves an
  // empty text. With a size of 10 bytes there are 5 units: at most 4 characters and the
  // terminator.
  for (; i + 1 < room && static_cast<int>(i) < n && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

unsigned short* VIString::strcpy16(unsigned short* dst, unsigned size, const unsigned short* src) {
  return strncpy16(dst, size, src, 0x7FFFFFFF);
}

namespace {

// Appends units produced by `next` after dst's text; the terminator always
// stays inside the destination.
template <typename Next>
unsigned short* append16(unsigned short* dst, unsigned size, Next next) {
  unsigned room = unitsIn(size);
  if (room == 0) return dst;
  unsigned o = 0;
  while (o < room && dst[o]) ++o;
  if (o == room) {
    // An unterminated destination: end it at its last unit.
    dst[room - 1] = 0;
    return dst;
  }
  // The room test comes before next(), so the last unit stays free for the terminator. With 4
  // units and a text of 2, one more unit is appended.
  for (unsigned short c; o + 1 < room && (c = next()) != 0; ++o) dst[o] = c;
  dst[o] = 0;
  return dst;
}

}  // namespace

unsigned short* VIString::strcat16(unsigned short* dst, unsigned size, const unsigned short* src) {
  // At the end of src the lambda returns 0 without advancing, so it never steps past the
  // terminator.
  return append16(dst, size, [&src]() -> unsigned short { return *src ? *src++ : 0; });
}

unsigned short* VIString::strcat16(unsigned short* dst, unsigned size, const char* src) {
  return append16(dst, size,
                  [&src]() -> unsigned short { return *src ? char8to16(*src++) : 0; });
}

unsigned short* VIString::str8to16(unsigned short* dst, unsigned size, const char* src) {
  unsigned room = unitsIn(size);
  if (room == 0) return dst;
  unsigned i = 0;
  for (; i + 1 < room && src[i]; ++i) dst[i] = char8to16(src[i]);
  dst[i] = 0;
  return dst;
}

char* VIString::str16to8(char* dst, unsigned size, const unsigned short* src) {
  if (size == 0) return dst;
  unsigned i = 0;
  for (; i + 1 < size && src[i]; ++i) dst[i] = char16to8(src[i]);
  dst[i] = '\0';
  return dst;
}

int VIString::strlen16(const unsigned short* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

unsigned short* VIString::strdup16(const unsigned short* s) {
  size_t bytes = (static_cast<size_t>(strlen16(s)) + 1) * 2;
  auto* copy = static_cast<unsigned short*>(VIMemAlloc(bytes));
  if (copy) std::memcpy(copy, s, bytes);
  return copy;
}

int VIString::strcmp16(const unsigned short* a, const unsigned short* b) {
  for (;; ++a, ++b) {
    // Both units are widened to int before the subtraction, so the sign of the result is right for
    // the whole 16-bit range.
    if (*a != *b) return static_cast<int>(*a) - static_cast<int>(*b);
    if (*a == 0) return 0;
  }
}

namespace {
// These four change ASCII letters only; accented letters stay as they are and so compare as
// different between cases.
unsigned short fold16(unsigned short c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
unsigned short raise16(unsigned short c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }
char fold8(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
char raise8(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }
}  // namespace

int VIString::strcasecmp16(const unsigned short* a, const unsigned short* b) {
  for (;; ++a, ++b) {
    unsigned short x = fold16(*a), y = fold16(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

const unsigned short* VIString::strstr16(const unsigned short* s, const unsigned short* sub) {
  // An empty sub gives null here, whereas the standard strstr would return s.
  if (!s || !sub || !*s || !*sub) return nullptr;
  for (; *s; ++s) {
    int i = 0;
    while (sub[i] && s[i] == sub[i]) ++i;
    if (!sub[i]) return s;
  }
  return nullptr;
}

unsigned short* VIString::strlwr16(unsigned short* s) {
  for (unsigned short* p = s; *p; ++p) *p = fold16(*p);
  return s;
}

unsigned short* VIString::strupr16(unsigned short* s) {
  for (unsigned short* p = s; *p; ++p) *p = raise16(*p);
  return s;
}

char* VIString::strlwr(char* s) {
  for (char* p = s; *p; ++p) *p = fold8(*p);
  return s;
}

char* VIString::strupr(char* s) {
  for (char* p = s; *p; ++p) *p = raise8(*p);
  return s;
}

int VIString::strncasecmp(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    // Bytes are compared as unsigned, so those from 0x80 up sort after ASCII whether or not char
    // is signed.
    int x = static_cast<unsigned char>(fold8(a[i]));
    int y = static_cast<unsigned char>(fold8(b[i]));
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
  return 0;
}

// The huge limit is never the one that matters: the comparison ends at a difference or at the
// terminator.
int VIString::strcasecmp(const char* a, const char* b) { return strncasecmp(a, b, 0x7FFFFFFF); }

int StringIncludes(const char* s, char c) {
  for (; *s; ++s) {
    if (*s == c) return 1;
  }
  return 0;
}
