// The front end's string class and its 8-bit and 16-bit string helpers.
//
// On-screen text is 16-bit (one code unit per character); file names, keys,
// formats and most internal text are 8-bit. The two meet through one fixed
// code page: bytes 0x80-0x9F go through ConversionTable1252, every other byte
// is the code unit of the same value.
//
// Every copying or appending helper takes the size of its destination in
// BYTES, 16-bit destinations included (64 characters are passed as 128). A
// size too small for even the terminator writes nothing at all.
#pragma once

#include <cstdarg>

// Code units of the bytes 0x80 to 0x9F (index = byte - 0x80); 0xFFFE marks a
// byte with no character.
extern const unsigned short ConversionTable1252[];
constexpr int ConversionTableSize = 32;

class VIString {
 public:
  VIString() = default;
  VIString(const VIString& o);
  VIString(const char* s);
  ~VIString();

  // Reserves n characters: an empty text in a buffer of n + 1 bytes.
  int Init(int n);
  // A copy of s; a null s changes nothing.
  int Init(const char* s);
  // The first n characters of s (NUL-padded after a shorter s); the length
  // is n whatever the text. A null s changes nothing.
  int Init(const char* s, int n);
  // A copy of o with o's capacity.
  int Init(const VIString& o);
  // The characters of o from `from` to `to`, both included; -1 when the range
  // does not lie inside o's text.
  int Init(const VIString& o, int from, int to);
  int Clear();

  int Concat(const VIString& o);
  int Concat(const char* s);
  int Concat(char c);

  VIString operator=(const VIString& o);
  VIString operator+(const VIString& o) const;
  VIString operator+(const char* s) const;
  VIString operator+(char c) const;
  // A string without buffer sorts before every string with one.
  bool operator<(const VIString& o) const;

  int Replace(char a, char b);

  // Reallocates the buffer to exactly the capacity, keeping the first length
  // characters; -1 (old buffer kept) when no storage is left.
  int Allocate();
  // Releases the buffer; all fields become 0.
  void Deallocate();

  int Length() const { return m_length; }
  int Capacity() const { return m_capacity; }
  // The buffer, or null when none is held.
  const char* Data() const { return m_data; }
  // The text; "" when no buffer is held.
  const char* CStr() const { return m_data ? m_data : ""; }

  // ---- 8-bit and 16-bit helpers (sizes in bytes) ---------------------------
  static char* strcpy8(char* dst, unsigned size, const char* src);
  static unsigned short* strcpy16(unsigned short* dst, unsigned size, const unsigned short* src);
  static unsigned short* strncpy16(unsigned short* dst, unsigned size, const unsigned short* src,
                                   int n);
  static unsigned short* strcat16(unsigned short* dst, unsigned size, const unsigned short* src);
  // Appends 8-bit text, each byte widened through the code page.
  static unsigned short* strcat16(unsigned short* dst, unsigned size, const char* src);
  static unsigned short* str8to16(unsigned short* dst, unsigned size, const char* src);
  static char* str16to8(char* dst, unsigned size, const unsigned short* src);
  static unsigned short char8to16(char c);
  static char char16to8(unsigned short c);
  static int strlen16(const unsigned short* s);
  // A copy from the front end's storage (free it with VIMemFree), or null.
  static unsigned short* strdup16(const unsigned short* s);
  static int strcmp16(const unsigned short* a, const unsigned short* b);
  static int strcasecmp16(const unsigned short* a, const unsigned short* b);
  static const unsigned short* strstr16(const unsigned short* s, const unsigned short* sub);
  static unsigned short* strlwr16(unsigned short* s);
  static unsigned short* strupr16(unsigned short* s);
  static char* strlwr(char* s);
  static char* strupr(char* s);
  static int strcasecmp(const char* a, const char* b);
  static int strncasecmp(const char* a, const char* b, int n);

  // ---- formatted output -----------------------------------------------------
  // Truncate silently and always terminate. `size` counts characters for
  // 8-bit output and bytes for 16-bit output. The 8-bit-format forms of the
  // 16-bit output widen the format through the code page first.
  static void snprintf(char* dst, int size, const char* fmt, ...);
  static void vsnprintf(char* dst, int size, const char* fmt, va_list args);
  static void snprintf16(unsigned short* dst, int size, const unsigned short* fmt, ...);
  static void vsnprintf16(unsigned short* dst, int size, const unsigned short* fmt, va_list args);
  static void snprintf16(unsigned short* dst, int size, const char* fmt, ...);
  static void vsnprintf16(unsigned short* dst, int size, const char* fmt, va_list args);

 private:
  // Builds a buffer of `capacity` bytes holding the first `keep` characters
  // of the current text followed by `addLen` characters of `add`, and only
  // then releases the old buffer, so `add` may point into this string.
  int Rebuild(int capacity, int keep, const char* add, int addLen, int newLength);

  int m_length = 0;
  int m_capacity = 0;
  char* m_data = nullptr;
};

// 1 when c occurs in s before its terminator.
int StringIncludes(const char* s, char c);

// Reads a format character of either width as an 8-bit character.
template <typename T>
char charTto8(T c);
template <>
inline char charTto8<char>(char c) {
  return c;
}
template <>
inline char charTto8<unsigned short>(unsigned short c) {
  return VIString::char16to8(c);
}

// The formatting engine behind the VIString entry points, for 8-bit (char)
// and 16-bit (unsigned short) output. `allowCount` says whether %n may store
// through its pointer: only for formats written in the program itself, never
// for text that came from data.
template <typename T>
void VI_vsnprintf(T* dst, int size, const T* fmt, va_list args, bool allowCount = false);
