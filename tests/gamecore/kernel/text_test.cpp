#include "gamecore/kernel/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "gamecore/kernel/lump.h"
#include "tests/support/host_capture.h"
#include "tools/writers/level/uni_writer.h"

using toolwriters::Bytes;
using toolwriters::buildTextTable;

namespace {

std::u16string u(const unsigned short* s) {
  std::u16string out;
  for (; s && *s; ++s) out += static_cast<char16_t>(*s);
  return out;
}

const unsigned short* w(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

// Tables added through the fixture are removed again, latest first.
class TextTest : public ::testing::Test {
 protected:
  ~TextTest() override {
    for (auto it = added_.rbegin(); it != added_.rend(); ++it) textRemoveText(*it);
    EXPECT_EQ(textKeyCount(), 0);
  }
  uint8_t* add(Bytes table) {
    tables_.push_back(std::move(table));
    uint8_t* t = tables_.back().data();
    EXPECT_TRUE(textCheckTable(t, static_cast<int>(tables_.back().size())));
    textAddText(t);
    added_.push_back(t);
    return t;
  }
  void remove(uint8_t* t) {
    textRemoveText(t);
    std::erase(added_, t);
  }
  std::list<Bytes> tables_;
  std::vector<uint8_t*> added_;
};

TEST_F(TextTest, RecordsArePaddedToEvenTextsAndQuotedKeysAreTheBareKey) {
  uint8_t* t = add(buildTextTable({{"a", u"one"}, {"bc", u"two"}, {"x\xe9", u"\u00e9t\u00e9"}}));
  // "a" NUL at 1: the text follows at 2 with no padding; "bc" starts at 10,
  // its NUL at 12, one padding byte, text at 14.
  EXPECT_EQ(textGetString("a"), reinterpret_cast<unsigned short*>(t + 2));
  EXPECT_EQ(textGetString("bc"), reinterpret_cast<unsigned short*>(t + 14));
  EXPECT_EQ(u(textGetString("bc")), u"two");
  EXPECT_EQ(textGetString("\"bc\""), textGetString("bc"));
  EXPECT_EQ(textGetStringNoNotFound("b\"c"), textGetString("bc"));
  EXPECT_EQ(u(textGetString("x\xe9")), u"\u00e9t\u00e9");
  EXPECT_EQ(textGetStringNoNotFound("b"), nullptr);
  EXPECT_EQ(textKeyCount(), 3);

  Bytes empty{0};
  textAddText(empty.data());
  EXPECT_EQ(textKeyCount(), 3);
}

TEST_F(TextTest, TheTableAddedFirstAnswersAndSurvivesTheLaterOnesRemoval) {
  add(buildTextTable({{"greeting", u"first"}, {"only1", u"1"}}));
  uint8_t* later = add(buildTextTable({{"greeting", u"second"}, {"only2", u"2"}}));
  EXPECT_EQ(u(textGetString("greeting")), u"first");
  EXPECT_EQ(u(textGetString("only2")), u"2");
  remove(later);
  EXPECT_EQ(u(textGetString("greeting")), u"first");
  EXPECT_EQ(textGetStringNoNotFound("only2"), nullptr);
}

TEST_F(TextTest, MissingKeysGiveNotFoundTextsFromARingOfSixteen) {
  unsigned short* first = textGetString("a_key_of_23_characters_");
  EXPECT_EQ(u(first), u"NF:a_key_of_23_char");
  EXPECT_EQ(u(textGetString("\"ab\"")), u"NF:ab");
  // Bytes are zero-extended: an accented letter stays that letter.
  EXPECT_EQ(u(textGetString("caf\xe9")), u"NF:caf\u00e9");
  std::vector<unsigned short*> ring{first};
  for (int i = 3; i < 16; ++i) ring.push_back(textGetString(("k" + std::to_string(i)).c_str()));
  EXPECT_EQ(u(ring.back()), u"NF:k15") << "sixteen results held at once";
  EXPECT_EQ(textGetString("reused"), first) << "the seventeenth result reuses the first buffer";
  EXPECT_EQ(u(first), u"NF:reused");
  EXPECT_EQ(textGetStringNoNotFound(std::string(600, 'k').c_str()), nullptr);
  EXPECT_EQ(u(textGetString(std::string(600, 'k').c_str())), u"NF:" + std::u16string(16, u'k'));
}

TEST_F(TextTest, KeysStayReachableWhateverOrderTablesAndCollidingKeysLeaveIn) {
  // Keys that share a slot, so that they lie in one run of the hash.
  std::vector<std::string> same;
  int want = one_at_a_time("k0", 2);
  for (int i = 0; same.size() < 3; ++i) {
    std::string k = "c" + std::to_string(i);
    if (one_at_a_time(k.c_str(), static_cast<int>(k.size())) == want) same.push_back(k);
  }
  uint8_t* a = add(buildTextTable({{"k0", u"a0"}, {same[0], u"a1"}}));
  uint8_t* b = add(buildTextTable({{same[1], u"b1"}, {same[2], u"b2"}}));
  // The first table leaves first: the second's keys, stored beyond it, stay.
  remove(a);
  EXPECT_EQ(textGetStringNoNotFound("k0"), nullptr);
  EXPECT_EQ(u(textGetString(same[1].c_str())), u"b1");
  EXPECT_EQ(u(textGetString(same[2].c_str())), u"b2");
  remove(b);
  EXPECT_EQ(textKeyCount(), 0);
  EXPECT_EQ(textGetStringNoNotFound(same[2].c_str()), nullptr);
}

TEST(TextHash, OneAtATimeOnSignedBytesWithArithmeticShifts) {
  // Computed independently (signed 32-bit arithmetic on signed bytes); the
  // unsigned textbook form gives 3119, 1163, 6921 and 5182 for the last four.
  struct Case {
    const char* key;
    int slot;
  } cases[] = {
      {"", 0},
      {"a", 5186},
      {"AreYouSure", 3376},
      {"\xe9t\xe9", 6061},
      {"wizardbeam_rankdesc2", 6641},
      {"summonskeleton_rankdesc", 6712},
  };
  for (const Case& c : cases) EXPECT_EQ(one_at_a_time(c.key, static_cast<int>(std::strlen(c.key))), c.slot) << c.key;
  EXPECT_EQ(one_at_a_time("AreYouSureXYZ", 10), 3376) << "only the first length bytes";
}

TEST_F(TextTest, AFullHashRefusesKeysAndLookupsStillEnd) {
  std::vector<toolwriters::TextRecord> records;
  for (int i = 0; i < kTextSlots; ++i) records.push_back({"k" + std::to_string(i), u"v"});
  LogCapture log;
  add(buildTextTable(records));
  EXPECT_EQ(textKeyCount(), kTextMaxKeys);
  EXPECT_TRUE(log.contains("'k8191' refused")) << log.text();
  EXPECT_EQ(u(textGetString("k8190")), u"v");
  EXPECT_EQ(textGetStringNoNotFound("k8191"), nullptr);
  EXPECT_EQ(u(textGetString("absent")), u"NF:absent");
}

TEST(TextTable, MalformedTablesAreRefusedByTheUniInitialiser) {
  Bytes good = buildTextTable({{"ab", u"xy"}});
  EXPECT_TRUE(textCheckTable(good.data(), static_cast<int>(good.size())));
  EXPECT_FALSE(textCheckTable(good.data(), static_cast<int>(good.size()) - 1)) << "no end key";
  EXPECT_FALSE(textCheckTable(good.data(), 7)) << "text not ended";
  EXPECT_FALSE(textCheckTable(good.data(), 2)) << "key not ended";
  Bytes odd(good.size() + 1);
  std::copy(good.begin(), good.end(), odd.begin() + 1);
  EXPECT_FALSE(textCheckTable(odd.data() + 1, static_cast<int>(good.size()))) << "odd address";

  char name[] = "gtext.uni";
  EXPECT_EQ(CAPTURE_FATAL(initFile(name, good.data(), 5)), "bad text table 'gtext.uni'\n");
  EXPECT_EQ(initFile(name, good.data(), static_cast<int>(good.size())), 0);
  EXPECT_EQ(u(textGetString("ab")), u"xy");
  textRemoveText(good.data());
  EXPECT_EQ(textKeyCount(), 0);
}

TEST(Usprintf, Conversions) {
  unsigned short out[64];
  const char16_t wide[] = u"w\u00e9";
  struct Case {
    const char* format;
    UsArg a1, a2;
    std::u16string expected;
  } cases[] = {
      {"%d", 12.9f, {}, u"12"},
      {"%d", -3.7f, {}, u"-3"},
      {"x%dy", 16777217, {}, u"x16777216y"},  // integers travel as floats
      {"%f", 2.0f, {}, u"2.00"},
      {"%f|%f", -0.125f, 1e6f, u"-0.12|1000000.00"},
      {"100%%", {}, {}, u"100%"},
      {"%c%c", 65.7f, 0x263A, u"A\u263a"},
      {"[%s]", "caf\xe9", {}, u"[caf\u00e9]"},   // zero-extended
      {"%u!", w(wide), {}, u"w\u00e9!"},
      {"a%qb", 5, {}, u"ab"},                    // unknown: both units skipped
      {"%d", {}, {}, u"0"},
      {"end%", 1, {}, u"end"},                   // the format ends after a lone %
      {"%s|%d", 3, 4, u"|4"},                    // a number given to %s writes nothing
      {"%d%d", 1, 2, u"12"},
  };
  for (const Case& c : cases) {
    usprintf(out, 64, c.format, c.a1, c.a2);
    EXPECT_EQ(u(out), c.expected) << c.format;
  }
  // The format ends right after a conversion: out ends right after the digits.
  int n = usprintf(out, 64, w(u"%d"), 42);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(out[2], 0);
  // Eight arguments, left to right.
  usprintf(out, 64, "%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8);
  EXPECT_EQ(u(out), u"12345678") << "nothing for a ninth conversion";
  // The capacity bounds the output, terminator included.
  n = usprintf(out, 5, "%s", "abcdefgh");
  EXPECT_EQ(n, 4);
  EXPECT_EQ(u(out), u"abcd");
  std::string longText(300, 's');
  usprintf(out, 64, "%s", longText.c_str());
  EXPECT_EQ(ustrlen(out), 63);
  unsigned short big[400];
  usprintf(big, 400, "%s", longText.c_str());
  EXPECT_EQ(ustrlen(big), 255) << "%s prints at most 255 characters";
  std::string longFormat(300, 'f');
  usprintf(big, 400, longFormat.c_str());
  EXPECT_EQ(ustrlen(big), 255) << "an 8-bit format is taken up to 255 characters";
}

TEST(WideStrings, CopiesAndColourScaling) {
  unsigned short a[32];
  char narrow[32];
  ustrcpy(a, "caf\xe9");
  EXPECT_EQ(u(a), u"caf\u00e9");
  ustrcat(a, w(u"\u263a"));
  ustrcat(a, "!");
  EXPECT_EQ(u(a), u"caf\u00e9\u263a!");
  EXPECT_EQ(ustrlen(a), 6);
  ustrcpy(narrow, a);
  EXPECT_EQ(std::string(narrow), "caf\xe9:!");
  unsigned short b[32];
  ustrcpy(b, a);
  EXPECT_EQ(u(b), u(a));

  EXPECT_EQ(colorScale(0x80402010u, 2.0f), 0x80804020u);
  EXPECT_EQ(colorScale(2.0f, 0x80402010u), 0xFF804020u);
  EXPECT_EQ(colorScale(0x10FF8001u, 1.5f), 0x10FFC001u);
  EXPECT_EQ(colorScale(0xFF102030u, -1.0f), 0xFF000000u);
}

}  // namespace
