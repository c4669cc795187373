/*
 * Exercises the string type from two sides: its static 8-bit and 16-bit helpers for conversion,
 * copying, comparing and searching, then the buffer that a string object owns. Most cases sit in
 * small tables, and destinations are often prefilled with a guard value so that a write too many
 * shows. Sizes handed to the 16-bit copies count bytes, not units. The ownership tests check text,
 * length and capacity together, since a failed or refused call must leave all of them as they
 * were. Allocation failures are set through a shared counter, which the test that uses it sets
 * back to 0 at its end.
 */
#include "frontend/core/base/vistring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/core/base/vimem.h"
#include "tests/frontend/core/base/wide.h"

namespace {

std::string Text(const VIString& s) { return s.Data() ? std::string(s.Data()) : "<none>"; }

TEST(VIStringCodePage, WidensAndNarrowsThroughTheFixedTable) {
  struct Case {
    unsigned char byte;
    unsigned short unit;
  };
  // 0x80 has no character and widens to the marker 0xFFFE, while bytes from 0xA0 up, such as 0xE9,
  // keep their value.
  const Case widen[] = {{0x85, 0x2026}, {0x82, 0x20A1}, {0x80, 0xFFFE}, {0xE9, 0x00E9},
                        {0x41, 0x0041}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0x99, 0x2122}};
  for (const Case& c : widen) {
    EXPECT_EQ(VIString::char8to16(static_cast<char>(c.byte)), c.unit) << std::hex << int(c.byte);
    char src[2] = {static_cast<char>(c.byte), 0};
    // Two units are four bytes, just enough for one character and its terminator.
    unsigned short dst[2];
    VIString::str8to16(dst, sizeof dst, src);
    EXPECT_EQ(dst[0], c.unit);
  }
  // A unit with no byte of its own, such as 0x4E00, narrows to '?', but the marker 0xFFFE goes
  // back to 0x80.
  const Case narrow[] = {{0x99, 0x2122}, {0xE9, 0x00E9}, {'?', 0x4E00}, {0x85, 0x0085},
                         {0x80, 0xFFFE}, {0x9F, 0x0178}, {0x8C, 0x0152}};
  for (const Case& c : narrow) {
    EXPECT_EQ(static_cast<unsigned char>(VIString::char16to8(c.unit)), c.byte) << std::hex << c.unit;
    unsigned short src[2] = {c.unit, 0};
    char dst[2];
    VIString::str16to8(dst, sizeof dst, src);
    EXPECT_EQ(static_cast<unsigned char>(dst[0]), c.byte);
  }
}

TEST(VIStringCodePage, RoundTripKeepsEveryByteButTheEightWithoutCharacter) {
  // These eight all come back as 0x80, so seven of them lose their value and only 0x80 itself
  // happens to survive.
  const unsigned char lost[] = {0x80, 0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E};
  for (int b = 1; b < 256; ++b) {
    unsigned char back =
        static_cast<unsigned char>(VIString::char16to8(VIString::char8to16(static_cast<char>(b))));
    bool isLost = std::find(std::begin(lost), std::end(lost), b) != std::end(lost);
    EXPECT_EQ(back, isLost ? 0x80 : b) << std::hex << b;
  }
  // Units 0x80-0x9F narrow unchanged but widen back to the table's characters.
  for (unsigned short u = 0x80; u < 0xA0; ++u) {
    // The two directions are not inverses here: unit 0x85 narrows to byte 0x85, which widens to
    // 0x2026.
    char b = VIString::char16to8(u);
    EXPECT_EQ(static_cast<unsigned char>(b), u);
    EXPECT_EQ(VIString::char8to16(b), ConversionTable1252[u - 0x80]);
  }
}

// Each 16-bit copy keeps the terminator inside the given byte size, and a
// size too small for the terminator writes nothing.
TEST(VIStringCopy16, StaysWithinTheByteSize) {
  const auto abc = W(u"abc");
  struct Case {
    unsigned size;
    std::u16string expect;  // the text written; "*" = nothing written
  };
  // Only whole units count. Size 5 holds two units, 'a' and the terminator, with one byte left
  // over; size 1 cannot hold even the two-byte terminator.
  const Case cases[] = {{0, u"*"}, {1, u"*"}, {2, u""}, {3, u""}, {4, u"a"},
                        {5, u"a"}, {6, u"ab"}, {8, u"abc"}, {64, u"abc"}};
  for (const Case& c : cases) {
    // Three copy functions share one expectation. The count 99 exceeds the text, so in strncpy16
    // the byte size alone decides where to cut.
    for (int fn = 0; fn < 3; ++fn) {
      // The buffer is 16 bytes although the largest size passed is 64. That works because "abc"
      // needs only 8 bytes and the copies stop at its end; padding up to the size would overrun
      // the array.
      unsigned short dst[8];
      for (auto& d : dst) d = 0x7777;
      if (fn == 0) VIString::strcpy16(dst, c.size, abc.data());
      if (fn == 1) VIString::strncpy16(dst, c.size, abc.data(), 99);
      if (fn == 2) VIString::str8to16(dst, c.size, "abc");
      SCOPED_TRACE(testing::Message() << "size " << c.size << " fn " << fn);
      if (c.expect == u"*") {
        EXPECT_EQ(dst[0], 0x7777);
        // Without a terminator in the buffer, U would read past its end, so the remaining checks
        // must be skipped.
        continue;
      }
      EXPECT_EQ(U(dst), c.expect);
      // Nothing written past the terminator.
      EXPECT_EQ(dst[c.expect.size() + 1], 0x7777);
      EXPECT_LE((c.expect.size() + 1) * 2, c.size);
    }
  }
  unsigned short dst[8];
  // Here the count is the limit, not the size: two characters are copied and a terminator is still
  // added, and a count of 0 gives an empty string.
  VIString::strncpy16(dst, sizeof dst, abc.data(), 2);
  EXPECT_EQ(U(dst), u"ab");
  VIString::strncpy16(dst, sizeof dst, abc.data(), 0);
  EXPECT_EQ(U(dst), u"");
}

TEST(VIStringCopy16, AppendKeepsTextWhenThereIsNoRoomForAnotherCharacter) {
  struct Case {
    unsigned size;
    std::u16string expect;
  };
  // The size covers the whole destination, not the room left. "ab" with its terminator fills 6
  // bytes, so 6 and 7 add nothing, 8 adds 'c' and 10 adds "cd".
  const Case cases[] = {{6, u"ab"}, {7, u"ab"}, {8, u"abc"}, {10, u"abcd"}, {64, u"abcd"}};
  for (const Case& c : cases) {
    unsigned short dst[32];
    for (auto& d : dst) d = 0x7777;
    VIString::strcpy16(dst, sizeof dst, W(u"ab").data());
    VIString::strcat16(dst, c.size, W(u"cd").data());
    EXPECT_EQ(U(dst), c.expect) << c.size;
    VIString::strcpy16(dst, sizeof dst, W(u"ab").data());
    // The overload taking 8-bit text must cut at the same sizes as the 16-bit one, hence the fresh
    // "ab" and the same expectation.
    VIString::strcat16(dst, c.size, "cd");
    EXPECT_EQ(U(dst), c.expect) << c.size;
  }
  // 8-bit text is widened through the code page.
  unsigned short dst[8] = {0};
  VIString::strcat16(dst, sizeof dst, "\x85");
  EXPECT_EQ(dst[0], 0x2026);
  // A destination without terminator inside its size is ended at its last unit.
  unsigned short full[4] = {'w', 'x', 'y', 'z'};
  // All four units are in use, so 'z' gives way to the terminator and 'q' is dropped.
  VIString::strcat16(full, sizeof full, "q");
  EXPECT_EQ(U(full), u"wxy");
}

TEST(VIStringCopy8, SizesBelowTwoGiveEmptyOrNothing) {
  char dst[8];
  std::memset(dst, '#', sizeof dst);
  VIString::strcpy8(dst, 0, "abc");
  EXPECT_EQ(dst[0], '#');
  // One byte holds just the terminator, so the result is empty; size 0 leaves even the first byte
  // alone.
  VIString::strcpy8(dst, 1, "abc");
  EXPECT_EQ(dst[0], '\0');
  VIString::strcpy8(dst, 3, "abc");
  EXPECT_STREQ(dst, "ab");
  VIString::strcpy8(dst, sizeof dst, "");
  EXPECT_STREQ(dst, "");
  std::memset(dst, '#', sizeof dst);
  VIString::str16to8(dst, 0, W(u"abc").data());
  EXPECT_EQ(dst[0], '#');
  // The size is that of the 8-bit destination, one byte per character: 3 leaves room for two and
  // the terminator.
  VIString::str16to8(dst, 3, W(u"abc").data());
  EXPECT_STREQ(dst, "ab");
}

TEST(VIStringCompare, OrderAndSearchOf16BitText) {
  EXPECT_LT(VIString::strcmp16(W(u"abc").data(), W(u"abcd").data()), 0);
  EXPECT_LT(VIString::strcmp16(W(u"").data(), W(u"a").data()), 0);
  EXPECT_EQ(VIString::strcmp16(W(u"abc").data(), W(u"abc").data()), 0);
  EXPECT_EQ(VIString::strcmp16(W(u"b").data(), W(u"a").data()), 1);
  // The result is the difference of the first unequal units, not just a sign, and units compare as
  // unsigned values.
  EXPECT_EQ(VIString::strcmp16(W(u"\u20AC").data(), W(u"a").data()), 0x20AC - 'a');
  EXPECT_EQ(VIString::strcasecmp16(W(u"ABC").data(), W(u"abc").data()), 0);
  EXPECT_EQ(VIString::strcasecmp16(W(u"abc").data(), W(u"abd").data()), -1);
  EXPECT_EQ(VIString::strcasecmp16(W(u"abd").data(), W(u"ABC").data()), 1);
  // Only ASCII letters fold.
  EXPECT_NE(VIString::strcasecmp16(W(u"\u00C9").data(), W(u"\u00E9").data()), 0);

  auto hay = W(u"xxabcab");
  EXPECT_EQ(VIString::strstr16(hay.data(), W(u"ab").data()), hay.data() + 2);
  EXPECT_EQ(VIString::strstr16(hay.data(), W(u"abd").data()), nullptr);
  // An empty search text finds nothing, unlike the standard strstr, which would return the start
  // of the searched text.
  EXPECT_EQ(VIString::strstr16(hay.data(), W(u"").data()), nullptr);
  EXPECT_EQ(VIString::strstr16(W(u"").data(), W(u"a").data()), nullptr);
  EXPECT_EQ(VIString::strstr16(nullptr, W(u"a").data()), nullptr);
  EXPECT_EQ(VIString::strstr16(hay.data(), nullptr), nullptr);

  auto mixed = W(u"aB\u00C9z");
  VIString::strupr16(mixed.data());
  EXPECT_EQ(U(mixed.data()), u"AB\u00C9Z");
  VIString::strlwr16(mixed.data());
  EXPECT_EQ(U(mixed.data()), u"ab\u00C9z");
  EXPECT_EQ(VIString::strlen16(mixed.data()), 4);
  // The copy belongs to the caller and has to be released with VIMemFree.
  unsigned short* dup = VIString::strdup16(mixed.data());
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(VIString::strcmp16(dup, mixed.data()), 0);
  VIMemFree(dup);

  char word[] = "MiXeD\xC9";
  VIString::strlwr(word);
  EXPECT_STREQ(word, "mixed\xC9");
  VIString::strupr(word);
  EXPECT_STREQ(word, "MIXED\xC9");
  EXPECT_EQ(VIString::strcasecmp("Hello", "hELLO"), 0);
  EXPECT_LT(VIString::strcasecmp("abc", "ABD"), 0);
  EXPECT_EQ(VIString::strncasecmp("abcX", "ABCy", 3), 0);
  EXPECT_EQ(StringIncludes("abc", 'b'), 1);
  EXPECT_EQ(StringIncludes("abc", 'z'), 0);
}

TEST(VIStringInit, SubstringCases) {
  VIString o("abcdef");
  struct Case {
    int from, to, result;
    const char* text;
    int length, capacity;
  };
  // Both ends are inclusive, so 2..4 gives three characters, and the capacity adds one for the
  // terminator. A reversed range, an end equal to the length 6 or a negative start returns -1 and
  // leaves "keep" untouched.
  const Case cases[] = {
      {2, 4, 0, "cde", 3, 4},    {0, 5, 0, "abcdef", 6, 7}, {5, 5, 0, "f", 1, 2},
      {4, 2, -1, "keep", 4, 5},  {0, 6, -1, "keep", 4, 5},  {-1, 2, -1, "keep", 4, 5},
  };
  for (const Case& c : cases) {
    VIString s("keep");
    EXPECT_EQ(s.Init(o, c.from, c.to), c.result) << c.from << ".." << c.to;
    EXPECT_EQ(Text(s), c.text);
    EXPECT_EQ(s.Length(), c.length);
    EXPECT_EQ(s.Capacity(), c.capacity);
  }
  // A substring of itself.
  VIString self("abcdef");
  // Source and target are the same buffer, so the characters must be taken before it is released
  // or overwritten.
  EXPECT_EQ(self.Init(self, 1, 3), 0);
  EXPECT_EQ(Text(self), "bcd");
}

TEST(VIStringInit, ReservesPadsAndCopies) {
  VIString s;
  EXPECT_EQ(s.Data(), nullptr);
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.Capacity(), 0);

  // The count sets the length even when the text is shorter: "ab" with 5 has length 5 and zeros
  // behind it. A smaller count cuts the text instead.
  EXPECT_EQ(s.Init("ab", 5), 0);
  EXPECT_EQ(s.Length(), 5);
  EXPECT_EQ(s.Capacity(), 6);
  EXPECT_EQ(std::memcmp(s.Data(), "ab\0\0\0\0", 6), 0);
  EXPECT_EQ(s.Init("abcdef", 3), 0);
  EXPECT_EQ(Text(s), "abc");
  // Null text counts as success and changes nothing, with or without a count.
  EXPECT_EQ(s.Init(nullptr), 0);
  EXPECT_EQ(s.Init(nullptr, 4), 0);
  EXPECT_EQ(Text(s), "abc");

  // A number alone reserves room for that many characters plus the terminator and empties the
  // string.
  EXPECT_EQ(s.Init(10), 0);
  EXPECT_EQ(Text(s), "");
  EXPECT_EQ(s.Capacity(), 11);

  VIString big;
  big.Init(20);
  big.Concat("xy");
  // A copy takes over the reserved capacity, 21, rather than shrinking to the 3 bytes "xy" needs.
  VIString copy(big);
  EXPECT_EQ(Text(copy), "xy");
  EXPECT_EQ(copy.Capacity(), 21);
  VIString none, other("zz");
  other.Init(none);
  EXPECT_EQ(other.Data(), nullptr);
  EXPECT_EQ(other.Length(), 0);

  // Initialising from its own text.
  VIString me("hello");
  // The argument points into the buffer being replaced, so the old text must stay readable until
  // it has been copied.
  me.Init(me.Data() + 1);
  EXPECT_EQ(Text(me), "ello");
  me.Clear();
  EXPECT_EQ(me.Data(), nullptr);
  EXPECT_EQ(me.Capacity(), 0);
}

TEST(VIStringConcat, GrowsExactlyAndLeavesOperandsOfPlusAlone) {
  VIString s("abcde");
  EXPECT_EQ(s.Capacity(), 6);
  EXPECT_EQ(s.Concat('x'), 0);
  EXPECT_EQ(Text(s), "abcdex");
  EXPECT_EQ(s.Capacity(), 7);
  // Growth is exact, without spare room: 7 bytes plus two characters make 9.
  EXPECT_EQ(s.Concat(VIString("yz")), 0);
  EXPECT_EQ(s.Capacity(), 9);
  EXPECT_EQ(s.Length(), 8);

  VIString roomy;
  roomy.Init(10);
  roomy.Concat("ab");
  // Reserved room is used first: three characters fit into 11 bytes, so the capacity stays.
  roomy.Concat('c');
  EXPECT_EQ(roomy.Capacity(), 11);
  EXPECT_EQ(Text(roomy), "abc");

  // Appending its own text.
  VIString twice("abc");
  twice.Concat(twice.Data());
  EXPECT_EQ(Text(twice), "abcabc");
  twice.Concat(twice);
  EXPECT_EQ(Text(twice), "abcabcabcabc");

  VIString empty;
  // Appending nothing to a string without a buffer still gives it one, a single byte for the
  // terminator.
  EXPECT_EQ(empty.Concat(VIString()), 0);
  EXPECT_EQ(Text(empty), "");
  EXPECT_EQ(empty.Capacity(), 1);

  VIString left("ab");
  VIString sum = left + "cd";
  EXPECT_EQ(Text(sum), "abcd");
  EXPECT_EQ(Text(left), "ab");
  EXPECT_EQ(Text(left + VIString("x") + 'y'), "abxy");

  VIString assigned;
  VIString result = (assigned = left);
  EXPECT_EQ(Text(assigned), "ab");
  EXPECT_EQ(Text(result), "ab");

  VIString r("a.b.c");
  EXPECT_EQ(r.Replace('.', '/'), 0);
  EXPECT_EQ(Text(r), "a/b/c");
}

TEST(VIStringConcat, FailedAllocationKeepsTheText) {
  VIString s("abc");
  // With 1 the very next allocation fails; the append needs one because four bytes are full with
  // "abc".
  VIMemFailAfter(1);
  EXPECT_EQ(s.Concat("defg"), -1);
  EXPECT_EQ(Text(s), "abc");
  EXPECT_EQ(s.Capacity(), 4);
  VIMemFailAfter(1);
  EXPECT_EQ(s.Init(100), -1);
  EXPECT_EQ(Text(s), "abc");
  // The operators ignore the failure and keep what they could build.
  VIMemFailAfter(2);
  VIString sum = s + "xyz";
  EXPECT_EQ(Text(sum), "abc");
  VIMemFailAfter(0);
}

TEST(VIStringOrder, WithAndWithoutBuffer) {
  VIString none, none2, empty(""), a("a"), b("b"), high("\xE9");
  EXPECT_TRUE(none < empty);
  EXPECT_TRUE(none < none2);
  EXPECT_FALSE(empty < none);
  EXPECT_TRUE(empty < a);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_FALSE(a < a);
  // Byte order is unsigned, as strcmp.
  EXPECT_TRUE(b < high);
}

}  // namespace
