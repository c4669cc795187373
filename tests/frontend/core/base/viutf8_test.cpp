/*
 * Checks UTF-8 measuring, validation, conversion to and from 16-bit units, searching, copying and
 * comparing, then a set of small string utilities. Malformed input gets as much attention as good
 * input, because counting, decoding and indexing have to agree on where a broken sequence ends.
 * Limits differ between functions: the converters take a count that leaves out the terminator,
 * while UTF8_strncpy and strncpyWide include it.
 */
#include "frontend/core/base/viutf8.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/frontend/core/base/wide.h"

namespace {

// A writable copy of bytes, terminated, followed by guard bytes that a read
// past the terminator would have to cross.
struct Bytes {
  explicit Bytes(const std::string& s) : v(s.begin(), s.end()) {
    v.push_back('\0');
    // 0x80 is a continuation byte, so a decoder that runs over the terminator of a cut sequence
    // would find bytes it could accept.
    v.insert(v.end(), 8, '\x80');
  }
  // The pointer lives as long as the object; with a temporary it is good only until the end of the
  // full expression.
  char* p() { return v.data(); }
  std::vector<char> v;
};

std::u16string Decode(const std::string& s, int n = 64) {
  Bytes b(s);
  // One unit more than n, since n leaves out the terminator.
  std::vector<unsigned short> out(static_cast<size_t>(n) + 1, 0x7777);
  int count = UTF8_convertToUTF16(b.p(), out.data(), n);
  std::u16string r = U(out.data());
  EXPECT_EQ(static_cast<int>(r.size()), count);
  return r;
}

TEST(UTF8, SizesAndCounts) {
  EXPECT_EQ(UTF8_strlen("a\xC3\xA9\xE2\x82\xAC"), 3);
  EXPECT_EQ(UTF8_size(Bytes("a\xC3\xA9\xE2\x82\xAC").p()), 6);
  struct Case {
    unsigned char lead;
    int size;
  };
  // The size comes from the lead byte alone. A stray continuation byte is measured as if bit 0x40
  // were set: 0xA0 gives 3 like 0xE0, and 0xB0 gives 4 like 0xF0.
  const Case sizes[] = {{0x41, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4},
                        {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFF, 6}, {0x80, 2},
                        {0x9F, 2}, {0xA0, 3}, {0xB0, 4}, {0xB8, 5}, {0xBC, 6}};
  for (const Case& c : sizes) {
    char s[2] = {static_cast<char>(c.lead), 0};
    EXPECT_EQ(UTF8_charSize(s), c.size) << std::hex << int(c.lead);
  }
  // Counting a bounded prefix runs over terminators too.
  EXPECT_EQ(UTF8_strlen("a\xC3\xA9\xE2\x82\xAC", 4), 3);
  EXPECT_EQ(UTF8_strlen("a\xC3\xA9", 3), 2);
  EXPECT_EQ(UTF8_strlen("ab\0cd", 5), 5);
  EXPECT_EQ(UTF8_strlen("", 4), 0);
  EXPECT_EQ(UTF8_strlen("abc", 0), 0);
  // A sequence cut short by the terminator counts as one character.
  EXPECT_EQ(UTF8_strlen(Bytes("ab\xE2\x82").p()), 3);
  EXPECT_EQ(UTF8_strlen(Bytes("\xFC").p()), 1);
}

TEST(UTF8, Validity) {
  struct Case {
    const char* s;
    int charValid;
  };
  // The result is the sequence's length in bytes, or 0 when malformed. Only the form is checked:
  // the overlong "\xC0\x80" passes here with 2, though decoding replaces it.
  const Case cases[] = {{"\xC3\x28", 0},      {"\x80", 0},        {"\xE2\x82\xAC", 3},
                        {"A", 1},             {"\xC3\xA9", 2},    {"\xC0\x80", 2},
                        {"\xE2\x82", 0},      {"\xFE\x80\x80\x80\x80\x80", 0},
                        {"\xF0\x9F\x98\x80", 4}};
  for (const Case& c : cases) {
    Bytes b(c.s);
    EXPECT_EQ(UTF8_charValid(b.p()), c.charValid) << c.s;
  }
  EXPECT_EQ(UTF8_valid(Bytes("").p()), 1);
  EXPECT_EQ(UTF8_valid(Bytes("a\xC3\xA9\xE2\x82\xAC").p()), 1);
  // One cut sequence at the end makes the whole string invalid.
  EXPECT_EQ(UTF8_valid(Bytes("a\xC3\xA9\xE2\x82").p()), 0);
  EXPECT_EQ(UTF8_valid(Bytes("ok\xA9").p()), 0);
}

TEST(UTF8, DecodesAndReplacesWhatCannotBeDecoded) {
  EXPECT_EQ(Decode("a\xC3\xA9\xE2\x82\xAC"), u"a\u00E9\u20AC");
  EXPECT_EQ(Decode("a\xC3\xA9\xE2\x82\xAC", 2), u"a\u00E9");
  EXPECT_EQ(Decode("abc", 0), u"");
  EXPECT_EQ(Decode(""), u"");
  EXPECT_EQ(Decode("\xEF\xBF\xBF"), u"\uFFFF");
  struct Case {
    const char* in;
    std::u16string out;
  };
  // A bad sequence gives a single U+FFFD, and the length announced by its lead is skipped, up to
  // the terminator. So "\xC3\x28" swallows the '(' and "\x80\x80z" goes on at 'z'. A character
  // beyond 16 bits is replaced too, not split into a surrogate pair.
  const Case bad[] = {
      {"x\xE2\x82", u"x\uFFFD"},                // cut short by the terminator
      {"x\xFC\x80", u"x\uFFFD"},                // six-byte lead with one byte left
      {"\xF0\x9F\x98\x80z", u"\uFFFDz"},        // beyond 16 bits
      {"\xC0\x80z", u"\uFFFDz"},                // overlong NUL
      {"\xE0\x80\xAFz", u"\uFFFDz"},            // overlong '/'
      {"\xC3\x28", u"\uFFFD"},                  // second byte is no continuation
      {"\x80\x80z", u"\uFFFDz"},                // stray continuation as lead
  };
  for (const Case& c : bad) EXPECT_EQ(Decode(c.in), c.out) << c.in;

  // Decoding and counting agree on every input, so a buffer sized by the
  // count always holds the decoded text.
  for (const char* s : {"a\xE2\x82", "\xFC\x80", "\xC3\x28z", "\x80\x80z", "ab\xF0"}) {
    EXPECT_EQ(static_cast<int>(Decode(s).size()), UTF8_strlen(Bytes(s).p())) << s;
  }
  unsigned short one = 0;
  EXPECT_EQ(UTF8_convertCharToUTF16("\xE2\x82\xAC", &one), 3);
  EXPECT_EQ(one, 0x20AC);
  // The return value is the number of bytes used: 2, not the 3 the lead announces, so a caller
  // stepping by it stops on the terminator.
  EXPECT_EQ(UTF8_convertCharToUTF16(Bytes("\xE2\x82").p(), &one), 2);
  EXPECT_EQ(one, 0xFFFD);
}

TEST(UTF8, EncodesWithinTheGivenSize) {
  struct Case {
    std::u16string in;
    int n;
    std::string out;
  };
  // A character is written whole or not at all: after 'a' one of 2 bytes is left, too few for the
  // three of U+20AC. U+07FF and U+0800 are the last two-byte and first three-byte values.
  const Case cases[] = {{u"\u0080", 8, "\xC2\x80"},
                        {u"\u20AC", 8, "\xE2\x82\xAC"},
                        {u"a\u20AC", 2, "a"},
                        {u"a\u20AC", 4, "a\xE2\x82\xAC"},
                        {u"\u07FF\u0800", 5, "\xDF\xBF\xE0\xA0\x80"},
                        {u"abc", 0, ""},
                        {u"", 8, ""}};
  for (const Case& c : cases) {
    std::vector<char> out(static_cast<size_t>(c.n) + 4, '#');
    EXPECT_EQ(UTF16_convertToUTF8(W(c.in).data(), out.data(), c.n), 0);
    EXPECT_EQ(std::string(out.data()), c.out);
    // The terminator may sit at index n, so the first byte that must stay untouched is n + 1.
    EXPECT_EQ(out[static_cast<size_t>(c.n) + 1], '#');
  }
  char two[4];
  // Too little room is reported as 0 bytes written.
  EXPECT_EQ(UTF16_convertCharToUTF8(0x20AC, two, 2), 0);
  EXPECT_EQ(UTF16_convertCharToUTF8(0x00E9, two, 2), 2);
  // Round trip of every 16-bit unit but the terminator.
  for (unsigned u = 1; u <= 0xFFFF; ++u) {
    char enc[4] = {};
    unsigned short back = 0;
    int k = UTF16_convertCharToUTF8(static_cast<unsigned short>(u), enc, 3);
    ASSERT_EQ(UTF8_convertCharToUTF16(enc, &back), k);
    ASSERT_EQ(back, u);
  }
}

TEST(UTF8, SearchCopyAndCompare) {
  Bytes s("a\xC3\xA9" "b\xC3\xA9" "c");
  Bytes e("\xC3\xA9");
  EXPECT_EQ(UTF8_strchr(s.p(), e.p()), s.p() + 1);
  EXPECT_EQ(UTF8_strrchr(s.p(), e.p()), s.p() + 4);
  Bytes z("z");
  EXPECT_EQ(UTF8_strrchr(s.p(), z.p()), nullptr);
  EXPECT_EQ(UTF8_strrchr(Bytes("").p(), e.p()), nullptr);
  Bytes a("a");
  EXPECT_EQ(UTF8_strrchr(s.p(), a.p()), s.p());

  Bytes three("a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(UTF8_characterAt(three.p(), 0), three.p());
  EXPECT_EQ(UTF8_characterAt(three.p(), 2), three.p() + 3);
  // The index counts characters. An index equal to the count gives the terminator, here 1 + 2 + 3
  // = 6 bytes in, and anything beyond gives null.
  EXPECT_EQ(UTF8_characterAt(three.p(), 3), three.p() + 6);
  EXPECT_EQ(UTF8_characterAt(three.p(), 4), nullptr);
  EXPECT_EQ(UTF8_characterAt(Bytes("").p(), 1), nullptr);
  Bytes cut("a\xE2\x82");
  // The cut sequence is one character, so index 2 is the terminator at byte 3.
  EXPECT_EQ(UTF8_characterAt(cut.p(), 2), cut.p() + 3);
  EXPECT_EQ(UTF8_characterAt(cut.p(), 3), nullptr);

  char one[8] = {};
  EXPECT_EQ(UTF8_charCopy(one, three.p() + 3), 3);
  EXPECT_STREQ(one, "\xE2\x82\xAC");

  struct Copy {
    const char* src;
    int n;
    std::string out;
  };
  // The limit is in bytes and includes the terminator, and no character is split: "ab" plus a
  // three-byte character needs 6, so 4 and 5 both stop at "ab".
  const Copy copies[] = {{"a\xC3\xA9", 3, "a"},           {"a\xC3\xA9", 4, "a\xC3\xA9"},
                         {"ab\xE2\x82\xAC", 4, "ab"},     {"ab\xE2\x82\xAC", 5, "ab"},
                         {"ab\xE2\x82\xAC", 6, "ab\xE2\x82\xAC"}, {"abcdef", 4, "abc"},
                         {"abc", 1, ""}};
  for (const Copy& c : copies) {
    std::vector<char> dst(static_cast<size_t>(c.n) + 2, '#');
    Bytes src(c.src);
    UTF8_strncpy(dst.data(), src.p(), c.n);
    EXPECT_EQ(std::string(dst.data()), c.out) << c.src << " n=" << c.n;
    EXPECT_EQ(dst[static_cast<size_t>(c.n)], '#');
  }

  Bytes hello("Hello"), HELLO("hELLO"), abc("abc"), abd("abd"), at("@"), grave("`");
  Bytes helloSp("Hello "), ea("\xC3\xA9"), eb("\xC3\x89");
  EXPECT_EQ(UTF8_stricmp(hello.p(), HELLO.p()), 0);
  // These comparisons answer only equal (0) or different (1); for an order use UTF8_strcmp, which
  // gives a negative value below.
  EXPECT_EQ(UTF8_stricmp(hello.p(), helloSp.p()), 1);
  // The sixth position compares the terminator of "Hello" with the space; with 5 it is never
  // reached.
  EXPECT_EQ(UTF8_strnicmp(hello.p(), helloSp.p(), 6), 1);
  EXPECT_EQ(UTF8_strnicmp(hello.p(), helloSp.p(), 5), 0);
  EXPECT_EQ(UTF8_strncmp(abc.p(), abd.p(), 2), 0);
  EXPECT_EQ(UTF8_strncmp(abc.p(), abd.p(), 3), 1);
  EXPECT_EQ(UTF8_strncmp(abc.p(), abd.p(), 0), 0);
  EXPECT_EQ(UTF8_strncmp(hello.p(), HELLO.p(), 1), 1);
  EXPECT_EQ(UTF8_strnicmp(hello.p(), HELLO.p(), 9), 0);
  // '@' (0x40) and '`' (0x60) differ only in bit 0x20, as the two cases of a letter do, and
  // chricmp takes them as equal.
  EXPECT_EQ(UTF8_chricmp(at.p(), grave.p()), 0);
  EXPECT_EQ(UTF8_chrcmp(at.p(), grave.p()), 1);
  EXPECT_EQ(UTF8_chrcmp(ea.p(), ea.p()), 0);
  EXPECT_EQ(UTF8_chricmp(ea.p(), eb.p()), 1);  // only ASCII folds
  EXPECT_LT(UTF8_strcmp(abc.p(), abd.p()), 0);
}

TEST(StringUtilities, ExtractAndIndexes) {
  struct Case {
    const char* s;
    int n;
    int result;
  };
  // Reads the number between the first two separators within n bytes. An empty field is 0; a
  // non-digit, a missing separator, a terminator on the way or a value above INT_MAX gives -1.
  // With n = 3, "a|12|b" ends before its second separator.
  const Case cases[] = {{"ab|12|cd", 8, 12}, {"a||b", 8, 0},   {"a|1x|b", 8, -1},
                        {"ab12|cd", 8, -1},  {"ab|12", 8, -1}, {"a|12|b", 3, -1},
                        {"a\0|1|", 6, -1},   {"|99999999999|", 13, -1}, {"|2147483647|", 12, INT_MAX}};
  for (const Case& c : cases) EXPECT_EQ(extract(c.s, c.n, '|'), c.result) << c.s;

  // The meaning of the numbers depends on the overload. For a character, two numbers are start and
  // length and a single one is the length; for a search text, the single number is the start.
  // Results count from the beginning of the string.
  EXPECT_EQ(strIndexOf("abcabc", 'c', 3u, 6u), 5);
  EXPECT_EQ(strIndexOf("abcabc", 'c', 6u, 6u), -1);
  EXPECT_EQ(strIndexOf("abcabc", 'c', 2u), -1);
  EXPECT_EQ(strIndexOf("abcabc", 'c', 3u), 2);
  EXPECT_EQ(strIndexOf("abc\0x", 'x', 5u), 4);
  EXPECT_EQ(strIndexOf("abcabc", "bc", 2u), 4);
  EXPECT_EQ(strIndexOf("abcabc", "bc", 6u), -1);
  EXPECT_EQ(strIndexOf("abcabc", "zz", 0u), -1);
  // Occurrences count from 1, and 0 is treated like 1; the last argument is the length.
  EXPECT_EQ(nthIndexOf("a.b.c.d", '.', 2, 7), 3);
  EXPECT_EQ(nthIndexOf("a.b.c.d", '.', 0, 7), 1);
  EXPECT_EQ(nthIndexOf("a.b.c.d", '.', 4, 7), -1);
  EXPECT_EQ(nthIndexOf("a.b.c.d", '.', 1, 0), -1);
  const char* t = "ab\0b";
  EXPECT_EQ(strchr(t, 'b', 4u), t + 1);
  // This bounded search stops at a terminator, so the 'b' behind it is not found, whereas
  // strIndexOf and strcount go on to the given length.
  EXPECT_EQ(strchr(t + 2, 'b', 2u), nullptr);
  EXPECT_EQ(strchr(t, 'a', 0u), nullptr);
  EXPECT_EQ(strcount("a.b\0.", '.', 5), 2);
}

TEST(StringUtilities, NumbersAndWideCopies) {
  EXPECT_EQ(StringConv(-45), "-45");
  EXPECT_EQ(StringConv(0), "0");
  // The magnitude of INT_MIN does not fit an int, so plain negation would overflow.
  EXPECT_EQ(StringConv(INT_MIN), "-2147483648");
  EXPECT_EQ(StringConv(INT_MAX), "2147483647");

  char buf[8];
  EXPECT_STREQ(padZero(buf, sizeof buf, 42, 5), "00042");
  // The width includes the sign, so -7 in 4 gets two zeros. A negative width adds none, and the
  // buffer size cuts whatever is too long to seven characters.
  EXPECT_STREQ(padZero(buf, sizeof buf, -7, 4), "-007");
  EXPECT_STREQ(padZero(buf, sizeof buf, 123, -3), "123");
  EXPECT_STREQ(padZero(buf, sizeof buf, 5, 1000000), "0000000");
  EXPECT_STREQ(padZero(buf, sizeof buf, INT_MIN, 2), "-214748");
  std::memset(buf, '#', sizeof buf);
  padZero(buf, 0, 1, 3);
  EXPECT_EQ(buf[0], '#');

  unsigned short dst[4];
  for (auto& d : dst) d = 0x7777;
  // The count includes the terminator: 3 copies two units, and dst[3] keeps its guard value.
  strncpyWide(dst, W(u"abcdef").data(), 3);
  EXPECT_EQ(U(dst), u"ab");
  EXPECT_EQ(dst[3], 0x7777);
  strncpyWide(dst, W(u"x").data(), 4);
  EXPECT_EQ(U(dst), u"x");
  strncpyWide(dst, W(u"xyz").data(), 1);
  EXPECT_EQ(U(dst), u"");
  EXPECT_EQ(strlenWide(W(u"\u20ACab").data()), 3);

  char word[] = "Lobby-\xC9t\xE9";
  Base::strupr(word);
  // Bytes above ASCII stay as they are in both directions, so 0xE9 is not raised to 0xC9.
  EXPECT_STREQ(word, "LOBBY-\xC9T\xE9");
  Base::strlwr(word);
  EXPECT_STREQ(word, "lobby-\xC9t\xE9");
}

}  // namespace
