#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/core/base/vistring.h"
#include "tests/frontend/core/base/wide.h"
#include "tests/support/host_capture.h"

namespace {

std::string F8(int size, const char* fmt, ...) {
  std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 1) + 8, '#');
  va_list args;
  va_start(args, fmt);
  VIString::vsnprintf(buf.data(), size, fmt, args);
  va_end(args);
  EXPECT_EQ(buf[static_cast<size_t>(size)], '#') << "wrote past the size";
  return std::string(buf.data());
}

std::u16string F16(int size, const char* fmt, ...) {
  std::vector<unsigned short> buf(static_cast<size_t>(size) / 2 + 8, 0x7777);
  va_list args;
  va_start(args, fmt);
  VIString::vsnprintf16(buf.data(), size, fmt, args);
  va_end(args);
  EXPECT_EQ(buf[static_cast<size_t>(size) / 2], 0x7777) << "wrote past the size";
  return U(buf.data());
}

TEST(VIFormat, WidthsPrecisionAndFlagsAreTheCLibrarys) {
  EXPECT_EQ(F8(64, "%5.2f", 3.14159), " 3.14");
  EXPECT_EQ(F8(64, "%-4d|", 7), "7   |");
  EXPECT_EQ(F8(64, "%08X", 255), "000000FF");
  EXPECT_EQ(F8(64, "[%+d %o %x %u]", 5, 8, 255, 3u), "[+5 10 ff 3]");
  EXPECT_EQ(F8(64, "%*d|%-*d|", 4, 42, 3, 1), "  42|1  |");
  EXPECT_EQ(F8(64, "%.*f", 2, 2.71828), "2.72");
  // Length modifiers are dropped: the argument is always an int.
  EXPECT_EQ(F8(64, "%ld %lld %zu", 5, -6, 7), "5 -6 7");

  struct Case {
    const char* fmt;
    double v;
  };
  const Case doubles[] = {{"%e", 12345.678}, {"%+.3E", -0.00125}, {"%g", 1e-5},
                          {"%G", 3e20},      {"%#.0f", 2.0},      {"%010.3f", -3.5}};
  for (const Case& c : doubles) {
    char want[64];
    std::snprintf(want, sizeof want, c.fmt, c.v);
    EXPECT_EQ(F8(64, c.fmt, c.v), want) << c.fmt;
  }
  int x = 0;
  char want[64];
  std::snprintf(want, sizeof want, "%p", static_cast<void*>(&x));
  EXPECT_EQ(F8(64, "%p", static_cast<void*>(&x)), want);
}

TEST(VIFormat, OwnConversions) {
  const unsigned char five[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  const unsigned char eight[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x10, 0xA0, 0xFF};
  EXPECT_EQ(F8(64, "%h", five, 5), "01020304 05");
  EXPECT_EQ(F8(64, "%h", eight, 8), "DEADBEEF 0010A0FF");
  EXPECT_EQ(F8(64, "[%h]", five, 0), "[]");
  EXPECT_EQ(F8(64, "[%h]", five, -3), "[]");
  EXPECT_EQ(F8(64, "%I", 1LL << 40), "1099511627776");
  EXPECT_EQ(F8(64, "%20I|%d", 1LL << 40, 3), "1099511627776|3");
  EXPECT_EQ(F8(64, "%I", -5LL), "-5");
  EXPECT_EQ(F8(64, "%S", W(u"h\u00E9llo").data()), "h?llo");
  EXPECT_EQ(F8(64, "%S", W(u"\u2026\u007F!").data()), "?\x7F!");
  EXPECT_EQ(F8(64, "%s|%S", static_cast<const char*>(nullptr),
                static_cast<const unsigned short*>(nullptr)),
            "(null)|(null)");
  EXPECT_EQ(F8(64, "%c%C%%%5%", 'A', 0x142), "AB%%");
  // A lone '%' at the end, and a specification the format cuts short.
  EXPECT_EQ(F8(64, "%d%", 42), "42");
  EXPECT_EQ(F8(64, "ab%-5", 42), "ab");
}

TEST(VIFormat, TruncatesSilentlyAndAlwaysTerminates) {
  EXPECT_EQ(F8(8, "%s", "abcdefghij"), "abcdefg");
  EXPECT_EQ(F8(8, "abcdefghij"), "abcdefg");
  EXPECT_EQ(F8(6, "%d", 1234567), "12345");
  EXPECT_EQ(F8(1, "abc"), "");
  const unsigned char five[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(F8(6, "%h", five, 5), "01020");

  // One number's text never passes its 63-character buffer.
  EXPECT_EQ(F8(256, "%100d|", 7), std::string(63, ' ') + "|");
  EXPECT_EQ(F8(256, "%-100d|", 7), "7" + std::string(62, ' ') + "|");
  EXPECT_EQ(F8(256, "%.80f", 1.0), "1." + std::string(61, '0'));
  EXPECT_EQ(F8(256, "%99999999999999d|", 7), std::string(63, ' ') + "|");
  EXPECT_EQ(F8(256, "%*d|", 2147483647, 7), std::string(63, ' ') + "|");
  EXPECT_EQ(F8(256, "%f", 1e300).size(), 63u);
  // A specification of more than 63 characters ends the output.
  EXPECT_EQ(F8(256, ("ab%" + std::string(70, '1') + "d").c_str(), 5), "ab");
  EXPECT_EQ(F8(256, ("ab%" + std::string(61, '1') + "d").c_str(), 5),
            "ab" + std::string(63, ' '));
}

TEST(VIFormat, SixteenBitOutput) {
  EXPECT_EQ(F16(128, "%s", "caf\xE9"), u"caf\u00E9");
  EXPECT_EQ(F16(128, "%s \x85", "\x85\x99"), u"\u2026\u2122 \u2026");
  EXPECT_EQ(F16(128, "%S-%d-%C", W(u"\u4E00b").data(), 5, 0x4E01), u"\u4E00b-5-\u4E01");
  EXPECT_EQ(F16(128, "%5.1f|%h", 2.25, reinterpret_cast<const unsigned char*>("\xAB"), 1), u"  2.2|AB");
  EXPECT_EQ(F16(2, "abc"), u"");
  EXPECT_EQ(F16(8, "abcdef"), u"abc");
  EXPECT_EQ(F16(9, "abcdef"), u"abc");

  auto fmt = W(u"%S=%d \u20AC");
  unsigned short out[32];
  VIString::snprintf16(out, sizeof out, fmt.data(), W(u"k").data(), 12);
  EXPECT_EQ(U(out), u"k=12 \u20AC");
  std::vector<unsigned short> big(700);
  VIString::snprintf16(big.data(), 2 * 700, std::string(599, 'y').c_str());
  EXPECT_EQ(U(big.data()), std::u16string(599, u'y'));
}

TEST(VIFormat, TooSmallDestinationIsAnAssertionFailure) {
  LogCapture log;
  unsigned short out[4];
  char out8[4];
  for (int size : {0, 1, -4}) {
    std::string line = CAPTURE_FATAL(VIString::snprintf16(out, size, "x"));
    EXPECT_EQ(line.rfind("Assertion failed: DstCount > 0, file ", 0), 0u) << line;
  }
  std::string line = CAPTURE_FATAL(VIString::snprintf(out8, 0, "x"));
  EXPECT_EQ(line.rfind("Assertion failed: DstCount > 0, file ", 0), 0u) << line;
}

TEST(VIFormat, CountIsStoredOnlyForFormatsWrittenInTheProgram) {
  int count = -1;
  EXPECT_EQ(F8(64, "abc%n%d", &count, 9), "abc9");
  EXPECT_EQ(count, 3);

  // The same format read from data: the pointer is consumed, nothing stored.
  std::string fromData = "abc%n%d";
  count = -1;
  char out[64];
  VIString::snprintf(out, sizeof out, fromData.c_str(), &count, 9);
  EXPECT_STREQ(out, "abc9");
  EXPECT_EQ(count, -1);

  auto wideData = W(u"ab%n%d");
  unsigned short out16[16];
  VIString::snprintf16(out16, sizeof out16, wideData.data(), &count, 4);
  EXPECT_EQ(U(out16), u"ab4");
  EXPECT_EQ(count, -1);
  VIString::snprintf16(out16, sizeof out16, fromData.c_str(), &count, 4);
  EXPECT_EQ(count, -1);
  VIString::snprintf16(out16, sizeof out16, "ab%n%d", &count, 4);
  EXPECT_EQ(count, 2);
}

}  // namespace
