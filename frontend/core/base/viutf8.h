// UTF-8 text functions and small 8-bit and 16-bit string utilities.
//
// The 16-bit side is UCS-2: one code unit per character, no surrogate pairs,
// characters up to U+FFFF. "Character" below means one UTF-8 sequence as its
// lead byte sizes it (UTF8_charSizeArray); no function reads past the
// terminator of its input, even when the last sequence is cut short.
#pragma once

#include <string>

// Sequence length by lead byte b >= 0x80, indexed by (b & 0x3C) >> 2.
extern const unsigned char UTF8_charSizeArray[16];

int UTF8_charSize(const char* p);
// The sequence length when the character at p is well formed, else 0.
// Overlong forms are not rejected.
int UTF8_charValid(char* p);
int UTF8_valid(char* s);
int UTF8_size(char* s);
int UTF8_strlen(const char* s);
// Characters whose lead bytes lie in the first n bytes (terminators count).
int UTF8_strlen(const char* s, int n);
char* UTF8_strchr(char* s, char* ch);
char* UTF8_strrchr(char* s, char* ch);
int UTF8_charCopy(char* dst, char* src);
char* UTF8_characterAt(char* s, int i);
// n is the size of dst in bytes; a character is never cut in two.
char* UTF8_strncpy(char* dst, char* src, int n);
int UTF8_strcmp(char* a, char* b);
int UTF8_chrcmp(char* a, char* b);
int UTF8_chricmp(char* a, char* b);
int UTF8_stricmp(char* a, char* b);
int UTF8_strncmp(char* a, char* b, int n);
int UTF8_strnicmp(char* a, char* b, int n);

// Decoding gives U+FFFD for a character it cannot decode: a sequence cut
// short by the terminator, a stray continuation byte as lead, a following
// byte that is not a continuation byte, an overlong form, or a sequence of
// four or more bytes (beyond the 16-bit range).
int UTF8_convertCharToUTF16(const char* src, unsigned short* dst);
// dst holds n + 1 units.
int UTF8_convertToUTF16(const char* src, unsigned short* dst, int n);
int UTF16_convertCharToUTF8(unsigned short c, char* dst, int n);
// dst holds n + 1 bytes.
int UTF16_convertToUTF8(const unsigned short* src, char* dst, int n);

// The number written between the first two occurrences of c in the first n
// characters of s; 0 when they are adjacent; -1 when either is missing, the
// text between is not all digits, or the number does not fit an int.
int extract(const char* s, int n, char c);

// The decimal text of an int.
class StringConv : public std::string {
 public:
  explicit StringConv(int v);
};

int strIndexOf(const char* s, char c, unsigned start, unsigned n);
int strIndexOf(const char* s, char c, unsigned n);
int strIndexOf(const char* s, const char* sub, unsigned start);
int nthIndexOf(const char* s, char c, unsigned nth, unsigned n);
const char* strchr(const char* s, int c, unsigned n);
int strcount(const char* s, char c, unsigned n);
// value zero-padded on the left to width digits, written into buf of size
// bytes (truncated and terminated inside it; nothing written when size is 0).
char* padZero(char* buf, unsigned size, int value, int width);
// n is the size of dst in characters.
unsigned short* strncpyWide(unsigned short* dst, const unsigned short* src, unsigned n);
int strlenWide(const unsigned short* s);

namespace Base {
void strlwr(char* s);
void strupr(char* s);
}  // namespace Base
