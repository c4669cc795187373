#include "frontend/lobby/plat_unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>

using namespace Plat_Unicode;

namespace {

string16 s16(const std::string& ascii) { return string16(ascii.begin(), ascii.end()); }

std::string narrow(const string16& s) {
  std::string out;
  for (unsigned short c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%04X>", c);
      out += hex;
    }
  }
  return out;
}

// The ranges of a block's groups as "+41-5A,61-7A;-30" (first-last in hex).
std::string groupsOf(const Blocks::Data& d) {
  std::string out;
  for (const Blocks::RangeGroup& g : d.getGroups()) {
    out += out.empty() ? "" : ";";
    out += g.include ? "+" : "-";
    for (std::size_t i = 0; i < g.ranges.size(); ++i) {
      char buf[24];
      std::snprintf(buf, sizeof buf, "%s%X-%X", i ? "," : "", g.ranges[i].first, g.ranges[i].last);
      out += buf;
    }
  }
  return out;
}

std::string rangeGroup(const std::string& list) {
  Blocks::Data d(Blocks::Basic_Latin, "Basic Latin", 0, 0x7F);
  bool ok = d.addRangeGroup(true, list);
  return (ok ? "true " : "false ") + groupsOf(d);
}

// A summary of a code set: its size, first and last, and whether 'A' is in.
std::string setOf(const Blocks::Data& d) {
  std::set<std::uint16_t> codes;
  d.generateFilteredIdSet(codes);
  if (codes.empty()) return "empty";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%zu %X-%X A%s", codes.size(), *codes.begin(), *codes.rbegin(),
                codes.count('A') ? "+" : "-");
  return buf;
}

// An excerpt in the UnicodeData format.
const char* kCharacterData =
    "0040;COMMERCIAL AT;Po;0;ON;;;;;N;;;;;\n"
    "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
    "\n\n"
    "0042;LATIN CAPITAL LETTER B;Lu;0;L;;;;;N;;;;0062;\n"
    "0043;BROKEN CATEGORY;Lux;0;L;;;;;N;;;;0063;\n"
    "0044;UNASSIGNED;Cn;0;L;;;;;N;;;;0064;\n"
    "0045;SHORT LINE;Lu;0;L\n"
    "0061;LATIN SMALL LETTER A;Ll;0;L;;;;;N;;;0041;;0041\n"
    "0062;LATIN SMALL LETTER B;Ll;0;L;;;;;N;;;0042\n"
    "0063;ONE-DIGIT MAPPING;Ll;0;L;;;;;N;;;9;;\n"
    "4E00;<CJK Ideograph, First>;Lo;0;L;;;;;N;;;;;\n"
    "9FA5;<CJK Ideograph, Last>;Lo;0;L;;;;;N;;;;;\n";

std::string entryOf(const CharDataMap& map, std::uint16_t code) {
  const CharData* e = map.lookup(code);
  if (!e) return "none";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s %04X", CharData::ms_categoryNames[e->category].name, e->caseMapping);
  return buf;
}

std::string generated(const std::function<void(CharDataMap&)>& select, const std::string& codes) {
  Blocks::Mapping mapping(Blocks::Mapping::ms_defaultBlockData);
  CharDataMap map;
  select(map);
  map.generateMapFromBuffer(mapping, kCharacterData);
  std::string out = std::to_string(map.size()) + ":";
  for (char c : codes) out += " " + entryOf(map, static_cast<unsigned char>(c));
  return out;
}

std::string firstToken(const std::string& s, unsigned int start) {
  unsigned int next = 77;
  std::string token = "unchanged";
  bool ok = getFirstToken(s, start, next, token, " ,");
  return (ok ? "true " : "false ") + token + " " + std::to_string(static_cast<int>(next));
}

std::string nthToken(const std::string& s, unsigned int n, unsigned int position) {
  unsigned int start = 77;
  std::string token = "unchanged";
  bool ok = getNthToken(s, n, position, start, token, " ");
  return (ok ? "true " : "false ") + token + " @" + std::to_string(static_cast<int>(start)) + " pos " +
         std::to_string(position);
}

std::string field(const std::string& text, unsigned int width, int align, bool truncate) {
  string16 out = s16("|");
  appendStringField(out, s16(text), width, static_cast<FieldAlignment>(align), '.', truncate);
  return narrow(out);
}

std::string fileMap(const std::string& contents, bool create) {
  char path[] = "/tmp/chardata_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "no temp file";
  std::FILE* f = fdopen(fd, "wb");
  std::fwrite(contents.data(), 1, contents.size(), f);
  std::fclose(f);
  if (!create) std::remove(path);
  Blocks::Mapping mapping(Blocks::Mapping::ms_defaultBlockData);
  CharDataMap map;
  map.addBlock(Blocks::Basic_Latin);
  int result = map.generateMap(mapping, path);
  std::remove(path);
  return std::to_string(result) + " " + std::to_string(map.size()) + (map.isGenerated() ? " generated" : "");
}

}  // namespace

TEST(PlatUnicode, Cases) {
  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string expected;
  };
  const Blocks::Mapping table(Blocks::Mapping::ms_defaultBlockData);
  const Case cases[] = {
      // The block table.
      {"table size", [&] { return std::to_string(table.size()); }, "88"},
      {"lookup by id", [&] { return table.lookup(Blocks::Cyrillic).getName(); }, "Cyrillic"},
      {"names keep their blanks", [&] { return "[" + table.lookup(Blocks::Syriac).getName() + "]"; }, "[Syriac  ]"},
      {"lookup by name", [&] { return std::to_string(table.lookup("Specials 2").getFirst()); }, "65520"},
      {"unknown id gives the end record",
       [&] {
         const Blocks::Data& d = table.lookup(static_cast<Blocks::Id>(0x0860));
         return d.getName() + " " + std::to_string(d.getId());
       },
       "End Block Ids 65534"},
      {"unknown name gives the end record", [&] { return table.lookup("Klingon").getName(); }, "End Block Ids"},
      {"table of the end record alone",
       [] {
         const Blocks::RawData only[] = {{Blocks::End_Block_Ids, "End", 0xFFFE, 0xFFFF}};
         Blocks::Mapping m(only);
         return std::to_string(m.size()) + " " + m.getEnd().getName();
       },
       "0 End"},
      // Range lists.
      {"two ranges", [] { return rangeGroup("0041-005A,0061-007A"); }, "true +41-5A,61-7A"},
      {"one code point", [] { return rangeGroup("41"); }, "true +41-41"},
      {"repeated commas", [] { return rangeGroup("41,,42"); }, "true +41-41,42-42"},
      {"repeated dashes", [] { return rangeGroup("41--43"); }, "true +41-43"},
      {"blanks and 0x prefix", [] { return rangeGroup(" 0x41- 42,zz"); }, "true +41-42,0-0"},
      {"range without an end", [] { return rangeGroup("41--"); }, "false "},
      {"cut to 16 bits", [] { return rangeGroup("12345"); }, "true +2345-2345"},
      // Code point sets.
      {"block set", [] { return setOf(Blocks::Data(Blocks::Basic_Latin, "", 0, 0x7F)); }, "128 0-7F A+"},
      {"exclude group",
       [] {
         Blocks::Data d(Blocks::Basic_Latin, "", 0, 0x7F);
         d.addRangeGroup(false, "0041-005A");
         return setOf(d);
       },
       "102 0-7F A-"},
      {"include after exclude, reversed range ignored",
       [] {
         Blocks::Data d(Blocks::Basic_Latin, "", 0x20, 0x2F);
         d.addRangeGroup(false, "0020-002F");
         d.addRangeGroup(true, "41,50-48");
         return setOf(d);
       },
       "1 41-41 A+"},
      {"block ending at FFFF", [] { return setOf(Blocks::Data(Blocks::End_Block_Ids, "", 0xFFFE, 0xFFFF)); },
       "2 FFFE-FFFF A-"},
      // Character data.
      {"Lu takes field 13, Ll field 12",
       [] { return generated([](CharDataMap& m) { m.addBlock(Blocks::Basic_Latin); }, "@ABab"); },
       "6: Po 0000 Lu 0061 Lu 0062 Ll 0041 Ll 0042"},
      {"bad lines lose their character",
       [] { return generated([](CharDataMap& m) { m.addBlock(Blocks::Basic_Latin); }, "CDEc"); },
       "6: none none none Ll 0000"},
      {"range lines give only their ends",
       [] {
         Blocks::Mapping m(Blocks::Mapping::ms_defaultBlockData);
         CharDataMap map;
         map.addBlock(Blocks::CJK_Unified_Ideographs);
         map.generateMapFromBuffer(m, kCharacterData);
         return std::to_string(map.size()) + " " + entryOf(map, 0x4E00) + " " + entryOf(map, 0x4E01);
       },
       "2 Lo 0000 none"},
      {"filtered blocks and unknown ids",
       [] {
         return generated(
             [](CharDataMap& m) {
               m.addBlock(static_cast<Blocks::Id>(0x0860));
               m.addBlock(Blocks::Latin_1_Supplement);
               m.removeBlock(Blocks::Latin_1_Supplement);
             },
             "A");
       },
       "0: none"},
      {"missing file", [] { return fileMap("", false); }, "1 0"},
      {"empty file", [] { return fileMap("", true); }, "2 0"},
      {"file", [] { return fileMap(kCharacterData, true); }, "0 6 generated"},
      // Case conversion: ASCII letters only.
      {"toUpper", [] { return toUpper(std::string("a1b\xE9z")); }, "A1B\xE9Z"},
      {"toLower stops at a zero byte", [] { return toLower(std::string("AB\0CD", 5)); }, "ab"},
      {"toUpper keeps a zero byte", [] { return std::to_string(toUpper(std::string("ab\0cd", 5)).size()); }, "5"},
      {"16-bit conversions",
       [] {
         string16 s = s16("aZ");
         s.push_back(0xE9);
         s.push_back(0x0430);
         return narrow(toUpper(s)) + " " + narrow(toLower(s));
       },
       "AZ<00E9><0430> az<00E9><0430>"},
      // Fields.
      {"centred", [] { return field("abc", 6, Centered, false); }, "|.abc.."},
      {"left", [] { return field("abc", 5, Left, false); }, "|abc.."},
      {"right", [] { return field("abc", 5, Right, false); }, "|..abc"},
      {"other alignment", [] { return field("abc", 5, 7, false); }, "|abc"},
      {"truncated", [] { return field("abc", 2, Left, true); }, "|ab"},
      {"too long, not truncated", [] { return field("abc", 2, Left, false); }, "|abc"},
      // Tokens.
      {"first token", [] { return firstToken("  ab cd", 0); }, "true ab 4"},
      {"first token at the end", [] { return firstToken("ab, cd", 3); }, "true cd -1"},
      {"no token left", [] { return firstToken("ab  ", 2); }, "false unchanged 77"},
      {"second token", [] { return nthToken("  ab cd", 1, 2); }, "true cd @5 pos 5"},
      {"one round from a delimiter", [] { return nthToken("  ab cd", 1, 0); }, "true ab @2 pos 2"},
      {"no rounds", [] { return nthToken("  ab cd", 0, 0); }, "true  @0 pos 0"},
      {"past the last token", [] { return nthToken("ab cd", 2, 0); }, "false unchanged @77 pos 3"},
      {"16-bit tokens",
       [] {
         const unsigned short blank[] = {' ', 0};
         unsigned int next = 0, pos = 0, start = 0;
         string16 first, second;
         getFirstToken(s16(" xy z"), 0, next, first, blank);
         getNthToken(s16(" xy z"), 1, pos, start, second, blank);
         return narrow(first) + " " + std::to_string(next) + " " + narrow(second) + " " + std::to_string(start);
       },
       "xy 3 xy 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

TEST(PlatUnicode, SingletonsAreBuiltOnlyOnRequest) {
  EXPECT_EQ(Blocks::Mapping::ms_singleton, nullptr);
  EXPECT_EQ(CharDataMap::ms_singleton, nullptr);
  Blocks::Mapping::initSingleton();
  CharDataMap::initSingleton();
  Blocks::Mapping* first = Blocks::Mapping::ms_singleton;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->lookup(Blocks::Hiragana).getLast(), 0x309F);
  Blocks::Mapping::initSingleton();  // the old one is destroyed first
  ASSERT_NE(Blocks::Mapping::ms_singleton, nullptr);
  CharDataMap::ms_singleton->addBlock(Blocks::Basic_Latin);
  EXPECT_EQ(CharDataMap::ms_singleton->generateMapFromBuffer(*Blocks::Mapping::ms_singleton, kCharacterData), 0);
  EXPECT_EQ(entryOf(*CharDataMap::ms_singleton, 'A'), "Lu 0061");
  Blocks::Mapping::explicitDestroy();
  CharDataMap::explicitDestroy();
  EXPECT_EQ(Blocks::Mapping::ms_singleton, nullptr);
  EXPECT_EQ(CharDataMap::ms_singleton, nullptr);
}
