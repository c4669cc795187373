#include <gtest/gtest.h>

#include <string>

#include "frontend/core/base/viassert.h"
#include "frontend/core/base/viendian.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/base/vilanguage.h"
#include "tests/support/host_capture.h"

namespace {

TEST(VIAssert, PrintsTheFrontEndLineAndStops) {
  LogCapture log;
  EXPECT_EQ(CAPTURE_FATAL(_VIAssert("x > 0", "viscene.cpp", 120)),
            "Assertion failed: x > 0, file viscene.cpp, line 120\n");
  EXPECT_TRUE(log.contains("Assertion failed: x > 0, file viscene.cpp, line 120\n"));

  log.clear();
  _VIAssertf(1, "never %d", 1);
  EXPECT_EQ(log.text(), "");

  __VIAssertf_file = "viwnd.cpp";
  __VIAssertf_line = 77;
  EXPECT_EQ(CAPTURE_FATAL(_VIAssertf(0, "bad window %d (%s)", 3, "root")),
            "Assertion failed: bad window 3 (root), file viwnd.cpp, line 77\n");
  EXPECT_EQ(CAPTURE_FATAL(_VIAlert("lost %s", "page")),
            "Assertion failed: lost page, file viwnd.cpp, line 77\n");

  const int line = __LINE__ + 1;
  std::string got = CAPTURE_FATAL(VIASSERTF(1 == 2, "count %d", 9));
  EXPECT_EQ(got, "Assertion failed: count 9, file " + std::string(__FILE__) + ", line " +
                     std::to_string(line) + "\n");
  const int line2 = __LINE__ + 1;
  got = CAPTURE_FATAL(VIASSERT(line2 < 0));
  EXPECT_EQ(got, "Assertion failed: line2 < 0, file " + std::string(__FILE__) + ", line " +
                     std::to_string(line2) + "\n");
  VIASSERT(line2 > 0);
}

TEST(VILanguage, TableLookupsAndDefault) {
  LogCapture log;
  const char* names[] = {"us", "uk", "fr", "de", "it", "nl", "pt", "sp"};
  const char* iso[] = {"en", "en", "fr", "de", "it", "nl", "pt", "sp"};
  for (int i = 0; i < VILANGUAGEID_MAX; ++i) {
    EXPECT_STREQ(VILanguage::GetName(i), names[i]);
    EXPECT_STREQ(VILanguage::GetIsoCode(i), iso[i]);
    EXPECT_EQ(VILanguage::GetID(names[i]), i);
  }
  EXPECT_EQ(VILanguage::GetID("en"), -1);
  EXPECT_EQ(VILanguage::GetID("UK"), -1);
  EXPECT_EQ(VILanguage::GetID(""), -1);
  for (int bad : {-1, 8}) {
    std::string line = CAPTURE_FATAL(VILanguage::GetName(bad));
    EXPECT_EQ(line.rfind("Assertion failed: 0 <= LanguageId && LanguageId < VILANGUAGEID_MAX, "
                         "file ",
                         0),
              0u)
        << line;
    CAPTURE_FATAL(VILanguage::GetIsoCode(bad));
  }
  EXPECT_EQ(VILanguage::GetDefault(), 0);
  VILanguage::SetDefault(3);
  EXPECT_EQ(VILanguage::GetDefault(), 3);
  VILanguage::SetDefault(0);
}

TEST(VIHash, MatchesIndependentlyComputedValues) {
  struct Case {
    const char* name;
    unsigned int hash;
  };
  // Values worked out separately with unbounded integers reduced mod 2^32.
  const Case cases[] = {
      {"", 0u},
      {"abc", 1677554u},
      {"\xE9", 0xFFFFFFE9u},
      {"Primary Sound", 0x8C0EA2A9u},
      {"data\\ui\\lobby.xml", 0x33F4DBC5u},
      {"caf\xE9 \x85", 0xF8803802u},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0xA8D5BB61u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VIHashResourceID(c.name), c.hash) << c.name;
    EXPECT_EQ(VIHashRefID(c.name), c.hash) << c.name;
  }
}

TEST(VIEndian, SwapAndFlags) {
  EXPECT_EQ(VIEndian, 1);  // this host is little-endian
  struct Case {
    int n;
    std::string in, out;
  };
  const Case cases[] = {{4, "\x01\x02\x03\x04", "\x04\x03\x02\x01"},
                        {3, "\x01\x02\x03\x04", std::string("\x03\x02\x01\x04")},
                        {1, "\x01\x02", "\x01\x02"},
                        {0, "\x01\x02", "\x01\x02"},
                        {-2, "\x01\x02", "\x01\x02"}};
  for (const Case& c : cases) {
    std::string b = c.in;
    VIBufferSwap(c.n, reinterpret_cast<unsigned char*>(b.data()));
    EXPECT_EQ(b, c.out) << c.n;
  }
  EXPECT_EQ(VIGetExpansionFlags(), 1u);
  VISetExpansionFlags(0x30);
  EXPECT_EQ(VIGetExpansionFlags(), 0x30u);
  EXPECT_EQ(gExpansionFlags, 0x30u);
  VISetExpansionFlags(1);
}

}  // namespace
