// A small text library: the table of Unicode character blocks with lookups
// by identifier and by name, per-block code point sets narrowed by include
// and exclude range groups, a character map (general category and one case
// mapping per code point) built from a text in the UnicodeData format, case
// conversion of 8-bit and 16-bit strings, padding a text into a field, and
// two tokenisers. Code points are those of the Basic Multilingual Plane.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Plat_Unicode {

using string16 = std::basic_string<unsigned short>;

namespace Blocks {

// A block's identifier is its first code point; End_Block_Ids stands for
// no block.
enum Id : std::uint32_t {
  Basic_Latin = 0x0000,
  Latin_1_Supplement = 0x0080,
  Latin_Extended_A = 0x0100,
  Latin_Extended_B = 0x0180,
  IPA_Extensions = 0x0250,
  Spacing_Modifier_Letters = 0x02B0,
  Combining_Diacritical_Marks = 0x0300,
  Greek = 0x0370,
  Cyrillic = 0x0400,
  Armenian = 0x0530,
  Hebrew = 0x0590,
  Arabic = 0x0600,
  Syriac = 0x0700,
  Thaana = 0x0780,
  Devanagari = 0x0900,
  Bengali = 0x0980,
  Gurmukhi = 0x0A00,
  Gujarati = 0x0A80,
  Oriya = 0x0B00,
  Tamil = 0x0B80,
  Telugu = 0x0C00,
  Kannada = 0x0C80,
  Malayalam = 0x0D00,
  Sinhala = 0x0D80,
  Thai = 0x0E00,
  Lao = 0x0E80,
  Tibetan = 0x0F00,
  Myanmar = 0x1000,
  Georgian = 0x10A0,
  Hangul_Jamo = 0x1100,
  Ethiopic = 0x1200,
  Cherokee = 0x13A0,
  Unified_Canadian_Aboriginal_Syllabics = 0x1400,
  Ogham = 0x1680,
  Runic = 0x16A0,
  Khmer = 0x1780,
  Mongolian = 0x1800,
  Latin_Extended_Additional = 0x1E00,
  Greek_Extended = 0x1F00,
  General_Punctuation = 0x2000,
  Superscripts_and_Subscripts = 0x2070,
  Currency_Symbols = 0x20A0,
  Combining_Marks_for_Symbols = 0x20D0,
  Letterlike_Symbols = 0x2100,
  Number_Forms = 0x2150,
  Arrows = 0x2190,
  Mathematical_Operators = 0x2200,
  Miscellaneous_Technical = 0x2300,
  Control_Pictures = 0x2400,
  Optical_Character_Recognition = 0x2440,
  Enclosed_Alphanumerics = 0x2460,
  Box_Drawing = 0x2500,
  Block_Elements = 0x2580,
  Geometric_Shapes = 0x25A0,
  Miscellaneous_Symbols = 0x2600,
  Dingbats = 0x2700,
  Braille_Patterns = 0x2800,
  CJK_Radicals_Supplement = 0x2E80,
  Kangxi_Radicals = 0x2F00,
  Ideographic_Description_Characters = 0x2FF0,
  CJK_Symbols_and_Punctuation = 0x3000,
  Hiragana = 0x3040,
  Katakana = 0x30A0,
  Bopomofo = 0x3100,
  Hangul_Compatibility_Jamo = 0x3130,
  Kanbun = 0x3190,
  Bopomofo_Extended = 0x31A0,
  Enclosed_CJK_Letters_and_Months = 0x3200,
  CJK_Compatibility = 0x3300,
  CJK_Unified_Ideographs_Extension_A = 0x3400,
  CJK_Unified_Ideographs = 0x4E00,
  Yi_Syllables = 0xA000,
  Yi_Radicals = 0xA490,
  Hangul_Syllables = 0xAC00,
  High_Surrogates = 0xD800,
  High_Private_Use_Surrogates = 0xDB80,
  Low_Surrogates = 0xDC00,
  Private_Use = 0xE000,
  CJK_Compatibility_Ideographs = 0xF900,
  Alphabetic_Presentation_Forms = 0xFB00,
  Arabic_Presentation_Forms_A = 0xFB50,
  Combining_Half_Marks = 0xFE20,
  CJK_Compatibility_Forms = 0xFE30,
  Small_Form_Variants = 0xFE50,
  Arabic_Presentation_Forms_B = 0xFE70,
  Specials = 0xFEFF,
  Halfwidth_and_Fullwidth_Forms = 0xFF00,
  Specials_2 = 0xFFF0,
  End_Block_Ids = 0xFFFE,
};

// One record of a block table.
struct RawData {
  Id id;
  const char* name;
  std::uint16_t first;
  std::uint16_t last;
};

// Both ends inclusive (kept last, then first).
struct Range {
  std::uint16_t last;
  std::uint16_t first;
};

struct RangeGroup {
  bool include = true;
  std::vector<Range> ranges;
};

class Data {
 public:
  Data() = default;
  Data(Id id_, const std::string& name_, std::uint16_t first_, std::uint16_t last_)
      : id(id_), name(name_), first(first_), last(last_) {}

  // Parses a list of hexadecimal code points and first-last ranges joined
  // by commas (repeated commas skipped) and appends it as one group; false,
  // adding nothing, when an item's range has no end.
  bool addRangeGroup(bool include, const std::string& ranges);
  // Adds the block's code points, then applies the groups in order: an
  // include group adds its ranges, an exclude group removes them.
  void generateFilteredIdSet(std::set<std::uint16_t>& codes) const;

  Id getId() const { return id; }
  const std::string& getName() const { return name; }
  std::uint16_t getFirst() const { return first; }
  std::uint16_t getLast() const { return last; }
  const std::vector<RangeGroup>& getGroups() const { return groups; }

 private:
  Id id = End_Block_Ids;
  std::string name;
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  std::vector<RangeGroup> groups;
};

// The block directory, built from a table that ends with its End_Block_Ids
// record; lookups of an unknown block give that end record.
class Mapping {
 public:
  explicit Mapping(const RawData* table);

  const Data& lookup(Id id) const;
  Data& lookup(Id id);
  const Data& lookup(const std::string& name) const;
  const Data& getEnd() const { return end; }
  std::size_t size() const { return byId.size(); }

  static void initSingleton();
  static void explicitDestroy();

  static Mapping* ms_singleton;
  static const RawData ms_defaultBlockData[];
  static const std::size_t ms_defaultBlockCount;

 private:
  std::map<Id, Data> byId;
  std::map<std::string, Id> byName;
  Data end;
};

}  // namespace Blocks

class CharData {
 public:
  // Unicode general categories; Cn is never entered in a map.
  enum Category : std::int32_t {
    Lu,
    Ll,
    Lt,
    Lm,
    Lo,
    Mn,
    Mc,
    Me,
    Nd,
    Nl,
    No,
    Pc,
    Pd,
    Ps,
    Pe,
    Pi,
    Pf,
    Po,
    Sm,
    Sc,
    Sk,
    So,
    Zs,
    Zl,
    Zp,
    Cc,
    Cf,
    Cs,
    Co,
    Cn
  };
  struct CategoryName {
    Category value;
    const char* name;
  };
  // The 30 categories in order; the last (Cn) ends the table.
  static const CategoryName ms_categoryNames[30];

  std::uint16_t code = 0;
  Category category = Cn;
  // For a lowercase letter its uppercase mapping, for every other category
  // its lowercase mapping; 0 when the source gives none.
  std::uint16_t caseMapping = 0;
};

class CharDataMap {
 public:
  void addBlock(Blocks::Id id) { selected.insert(id); }
  void removeBlock(Blocks::Id id) { selected.erase(id); }
  void clearBlocks() { selected.clear(); }

  // Reads a whole file and generates from it: 0 success, 1 it cannot be
  // opened, 2 it cannot be read whole (an empty file included), 3 it
  // cannot be closed. On failure the map stays as it was.
  int generateMap(const Blocks::Mapping& mapping, const char* path);
  // Generates the entries of the selected blocks' code points from a text
  // in the UnicodeData format (one character a line, fields separated by
  // semicolons, ascending code points); returns 0.
  int generateMapFromBuffer(const Blocks::Mapping& mapping, const std::string& text);

  // The entry of a code point, or null.
  const CharData* lookup(std::uint16_t code) const;
  bool isGenerated() const { return generated; }
  std::size_t size() const { return entries.size(); }

  static void initSingleton();
  static void explicitDestroy();
  static CharDataMap* ms_singleton;

 private:
  std::set<Blocks::Id> selected;
  std::vector<CharData> entries;
  std::map<std::uint16_t, const CharData*> codeMap;
  bool generated = false;
};

enum FieldAlignment { Left = 0, Right = 1, Centered = 2 };

// ASCII letters only; every other byte and every unit above 255 stays.
// The 8-bit toLower stops at the first zero byte.
std::string toLower(const std::string& text);
std::string toUpper(const std::string& text);
string16 toLower(const string16& text);
string16 toUpper(const string16& text);

// Appends the text as a field of `width` units: cut to the width when it
// is longer and truncation is allowed, whole when it is at least as long,
// otherwise padded with `pad` by the alignment (any other alignment appends
// the text alone). Returns `out`.
string16& appendStringField(string16& out, const string16& text, unsigned int width, FieldAlignment align,
                            unsigned short pad, bool allowTruncation);

// The first token at or after `start`: false, changing nothing, when only
// delimiters remain. `next` becomes the delimiter behind the token, or all
// bits set when the token reaches the end. Delimiters: a zero-terminated list.
bool getFirstToken(const std::string& s, unsigned int start, unsigned int& next, std::string& token,
                   const char* delimiters);
bool getFirstToken(const string16& s, unsigned int start, unsigned int& next, string16& token,
                   const unsigned short* delimiters);
// n times, moves `position` past the next run of delimiters (false when
// there is none, keeping what earlier rounds stored); then the token runs
// from `position` to the next delimiter and `tokenStart` is `position`.
bool getNthToken(const std::string& s, unsigned int n, unsigned int& position, unsigned int& tokenStart,
                 std::string& token, const char* delimiters);
bool getNthToken(const string16& s, unsigned int n, unsigned int& position, unsigned int& tokenStart, string16& token,
                 const unsigned short* delimiters);

}  // namespace Plat_Unicode
