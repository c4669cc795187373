/*
 * Walks, checks, compares and converts UTF-8 text, and adds small search and number helpers for
 * plain strings. Most walking loops step by extent, which takes the length from the lead byte but
 * stops at the terminator, so text cut off inside a character is not overrun. The comparison
 * functions share compareChar, which stops at the same point. Conversion to and from UTF-16
 * handles one 16-bit unit at a time, and the whole-string forms repeat that step until the text or
 * the room ends.
 */
#include "frontend/core/base/viutf8.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "frontend/core/base/vistring.h"

const unsigned char UTF8_charSizeArray[16] = {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 5, 6};

namespace {

constexpr unsigned short kReplacement = 0xFFFD;

unsigned char byteAt(const char* p, int i) { return static_cast<unsigned char>(p[i]); }

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The bytes the character at p takes: its sequence length, cut at the
// terminator when the text ends inside the sequence.
int extent(const char* p) {
  // The result is at least 1, even at the terminator, so callers test for the end of the text
  // before they step.
  int len = UTF8_charSize(p);
  int i = 1;
  while (i < len && p[i]) ++i;
  return i;
}

}  // namespace

int UTF8_charSize(const char* p) {
  unsigned char b = byteAt(p, 0);
  if (b < 0x80) return 1;
  // Bits 2 to 5 of the lead byte form the index: 0xE2 gives 0x20 >> 2 = 8, a length of 3. A
  // continuation byte also yields some length, so validity has to be tested separately.
  return UTF8_charSizeArray[(b & 0x3C) >> 2];
}

int UTF8_charValid(char* p) {
  unsigned char b = byteAt(p, 0);
  if (b < 0x80) return 1;
  if (isContinuation(b)) return 0;
  int len = UTF8_charSize(p);
  // The bit after the leading ones must be 0. The table gives 0xFE and 0xFF a length of 6, and
  // this test turns them away.
  if (b & (1u << (7 - len))) return 0;
  for (int i = 1; i < len; ++i) {
    // Stops at the terminator, which is no continuation byte.
    if (!isContinuation(byteAt(p, i))) return 0;
  }
  return len;
}

int UTF8_valid(char* s) {
  while (*s) {
    int len = UTF8_charValid(s);
    if (len == 0) return 0;
    s += len;
  }
  return 1;
}

int UTF8_size(char* s) { return static_cast<int>(std::strlen(s)); }

int UTF8_strlen(const char* s) {
  int count = 0;
  for (; *s; s += extent(s)) ++count;
  return count;
}

int UTF8_strlen(const char* s, int n) {
  if (n < 1 || !*s) return 0;
  int count = 0;
  // n counts bytes and must lie within s, as the loop does not look for the terminator. A
  // character that starts before n is counted whole.
  for (int i = 0; i < n; i += UTF8_charSize(s + i)) ++count;
  return count;
}

char* UTF8_strchr(char* s, char* ch) { return std::strstr(s, ch); }

char* UTF8_strrchr(char* s, char* ch) {
  size_t len = std::strlen(s);
  size_t chLen = std::strlen(ch);
  char* p = s + len;
  while (p > s) {
    // Backs up to a lead byte before comparing, so a match can't begin inside a character.
    --p;
    while (p > s && isContinuation(static_cast<unsigned char>(*p))) --p;
    if (std::strncmp(p, ch, chLen) == 0) return p;
  }
  return nullptr;
}

int UTF8_charCopy(char* dst, char* src) {
  // Copies no terminator; the caller advances by the returned length and ends the text itself.
  int len = extent(src);
  std::memcpy(dst, src, static_cast<size_t>(len));
  return len;
}

char* UTF8_characterAt(char* s, int i) {
  if (i == 0) return s;
  if (i < 0) return nullptr;
  char* p = s;
  // An index equal to the number of characters gives the terminator's address, and one beyond that
  // gives null: in "ab", 2 points at the end and 3 is null.
  for (int k = 0; k < i; ++k) {
    if (!*p) return nullptr;
    p += extent(p);
  }
  return p;
}

char* UTF8_strncpy(char* dst, char* src, int n) {
  if (n < 1) return dst;
  size_t len = std::strlen(src);
  if (len < static_cast<size_t>(n)) {
    std::memcpy(dst, src, len + 1);
    return dst;
  }
  int keep = n - 1;
  if (isContinuation(byteAt(src, n - 1))) {
    // Byte n - 1 belongs to a character that would be cut: drop it whole.
    while (keep > 0 && isContinuation(byteAt(src, keep))) --keep;
  }
  std::memcpy(dst, src, static_cast<size_t>(keep));
  dst[keep] = '\0';
  return dst;
}

int UTF8_strcmp(char* a, char* b) { return std::strcmp(a, b); }

namespace {

// Returns 0 for equal and 1 for different; the result carries no order.
int compareChar(const char* a, const char* b, bool foldCase) {
  unsigned char a0 = byteAt(a, 0), b0 = byteAt(b, 0);
  if (a0 < 0x80) {
    // A terminator only ever equals a terminator, folded or not.
    if (a0 == 0 || b0 == 0) return a0 == b0 ? 0 : 1;
    if (foldCase) return (a0 & ~0x20) == (b0 & ~0x20) ? 0 : 1;
    return a0 == b0 ? 0 : 1;
  }
  int len = UTF8_charSize(a);
  if (len != UTF8_charSize(b)) return 1;
  for (int i = 0; i < len; ++i) {
    if (a[i] != b[i]) return 1;
    // Both texts end here inside the same sequence, so reading on would pass their terminators.
    if (!a[i]) break;
  }
  return 0;
}

// n counts characters, not bytes.
int compareN(const char* a, const char* b, int n, bool foldCase) {
  for (int i = 0; i < n; ++i) {
    if (compareChar(a, b, foldCase)) return 1;
    if (!*a || !*b) return 0;
    a += extent(a);
    b += extent(b);
  }
  return 0;
}

}  // namespace

int UTF8_chrcmp(char* a, char* b) { return compareChar(a, b, false); }

int UTF8_chricmp(char* a, char* b) { return compareChar(a, b, true); }

int UTF8_stricmp(char* a, char* b) {
  while (*a && *b) {
    if (compareChar(a, b, true)) return 1;
    a += extent(a);
    b += extent(b);
  }
  return (*a || *b) ? 1 : 0;
}

int UTF8_strncmp(char* a, char* b, int n) { return compareN(a, b, n, false); }

int UTF8_strnicmp(char* a, char* b, int n) { return compareN(a, b, n, true); }

int UTF8_convertCharToUTF16(const char* src, unsigned short* dst) {
  unsigned char b0 = byteAt(src, 0);
  if (b0 < 0x80) {
    *dst = b0;
    return 1;
  }
  int len = UTF8_charSize(src);
  int got = extent(src);
  // Sequences of four bytes or more hold values beyond one 16-bit unit, so they too become the
  // replacement character.
  bool ok = got == len && len <= 3 && !isContinuation(b0);
  for (int i = 1; ok && i < len; ++i) ok = isContinuation(byteAt(src, i));
  if (!ok) {
    *dst = kReplacement;
    return got;
  }
  unsigned v;
  if (len == 2) {
    // C3 A9 gives (3 << 6) + 0x29 = 0xE9. An overlong C0 80 would give 0 and end the 16-bit text
    // early if it were not replaced.
    v = ((b0 & 0x1Fu) << 6) + (byteAt(src, 1) & 0x3Fu);
    if (v < 0x80) v = kReplacement;  // overlong
  } else {
    v = ((b0 & 0x0Fu) << 12) + ((byteAt(src, 1) & 0x3Fu) << 6) + (byteAt(src, 2) & 0x3Fu);
    if (v < 0x800) v = kReplacement;  // overlong
  }
  *dst = static_cast<unsigned short>(v);
  return len;
}

int UTF8_convertToUTF16(const char* src, unsigned short* dst, int n) {
  int count = 0;
  while (count < n && *src) {
    src += UTF8_convertCharToUTF16(src, dst + count);
    ++count;
  }
  // The terminator comes on top of the n units, so dst must hold n + 1.
  dst[count] = 0;
  return count;
}

// Writes nothing and returns 0 when the whole sequence does not fit in n bytes, so a character is
// never split. 0x20AC becomes E2 82 AC.
int UTF16_convertCharToUTF8(unsigned short c, char* dst, int n) {
  if (c < 0x80) {
    if (n < 1) return 0;
    dst[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    if (n < 2) return 0;
    dst[0] = static_cast<char>(0xC0 + (c >> 6));
    dst[1] = static_cast<char>(0x80 + (c & 0x3F));
    return 2;
  }
  if (n < 3) return 0;
  dst[0] = static_cast<char>(0xE0 + (c >> 12));
  dst[1] = static_cast<char>(0x80 + ((c >> 6) & 0x3F));
  dst[2] = static_cast<char>(0x80 + (c & 0x3F));
  return 3;
}

int UTF16_convertToUTF8(const unsigned short* src, char* dst, int n) {
  int used = 0;
  for (; *src; ++src) {
    int k = UTF16_convertCharToUTF8(*src, dst + used, n - used);
    if (k == 0) break;
    used += k;
  }
  // used can reach n, so dst needs n + 1 bytes.
  dst[used] = '\0';
  return 0;
}

// ---- other utilities --------------------------------------------------------

int extract(const char* s, int n, char c) {
  // Reads the decimal number between the first two occurrences of c: "x:12:" with ':' gives 12. A
  // missing delimiter, a non-digit or a value above INT_MAX gives -1.
  int first = -1;
  for (int i = 0; i < n && s[i]; ++i) {
    if (s[i] == c) {
      first = i;
      break;
    }
  }
  if (first < 0 || first + 2 >= n) return -1;
  int second = -1;
  for (int i = first + 1; i < n && s[i]; ++i) {
    if (s[i] == c) {
      second = i;
      break;
    }
  }
  if (second < 0) return -1;
  long long v = 0;
  for (int i = first + 1; i < second; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
    // Checking after every digit keeps v small enough that the next multiplication can't overflow.
    if (v > INT_MAX) return -1;
  }
  return static_cast<int>(v);
}

StringConv::StringConv(int v) {
  // Room for every int, INT_MIN's sign included.
  char text[16];
  std::snprintf(text, sizeof text, "%d", v);
  assign(text);
}

int strIndexOf(const char* s, char c, unsigned start, unsigned n) {
  // n is the end index, not a count from start, and a terminator does not stop the search.
  for (unsigned i = start; i < n; ++i) {
    if (s[i] == c) return static_cast<int>(i);
  }
  return -1;
}

int strIndexOf(const char* s, char c, unsigned n) { return strIndexOf(s, c, 0u, n); }

int strIndexOf(const char* s, const char* sub, unsigned start) {
  // Keeps s + start inside the text before strstr reads from it.
  if (start >= std::strlen(s)) return -1;
  const char* p = std::strstr(s + start, sub);
  return p ? static_cast<int>(p - s) : -1;
}

int nthIndexOf(const char* s, char c, unsigned nth, unsigned n) {
  if (nth == 0) nth = 1;
  for (unsigned i = 0; i < n; ++i) {
    // nth drops only on a match, because && skips the decrement otherwise. In "a,b,c" the second
    // ',' is at index 3.
    if (s[i] == c && --nth == 0) return static_cast<int>(i);
  }
  return -1;
}

const char* strchr(const char* s, int c, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    // Tested before the terminator check, so searching for 0 finds the terminator itself.
    if (s[i] == static_cast<char>(c)) return s + i;
    if (!s[i]) break;
  }
  return nullptr;
}

int strcount(const char* s, char c, unsigned n) {
  int count = 0;
  for (unsigned i = 0; i < n; ++i) count += s[i] == c;
  return count;
}

char* padZero(char* buf, unsigned size, int value, int width) {
  if (size == 0) return buf;
  // A negative width would turn into left alignment; nothing is wider than
  // the buffer anyway.
  if (width < 0) width = 0;
  if (static_cast<unsigned>(width) > size) width = static_cast<int>(size);
  // The width includes the sign: at width 3, 7 becomes "007" and -7 becomes "-07".
  std::snprintf(buf, size, "%0*d", width, value);
  return buf;
}

unsigned short* strncpyWide(unsigned short* dst, const unsigned short* src, unsigned n) {
  // n counts units and strcpy16 takes bytes. Above 0x7FFFFFFF the doubling would wrap to a small
  // size, so it is capped. At most n - 1 units are copied, then the terminator.
  return VIString::strcpy16(dst, n > 0x7FFFFFFFu ? 0xFFFFFFFEu : n * 2, src);
}

int strlenWide(const unsigned short* s) { return VIString::strlen16(s); }

namespace Base {

void strlwr(char* s) { VIString::strlwr(s); }

void strupr(char* s) { VIString::strupr(s); }

}  // namespace Base
