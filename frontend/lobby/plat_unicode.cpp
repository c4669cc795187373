#include "frontend/lobby/plat_unicode.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace Plat_Unicode {

namespace Blocks {

// The blocks of the Basic Multilingual Plane (Unicode 3.0), then the end
// record.
const RawData Mapping::ms_defaultBlockData[] = {
    {Basic_Latin, "Basic Latin", 0x0000, 0x007F},
    {Latin_1_Supplement, "Latin-1 Supplement", 0x0080, 0x00FF},
    {Latin_Extended_A, "Latin Extended-A", 0x0100, 0x017F},
    {Latin_Extended_B, "Latin Extended-B", 0x0180, 0x024F},
    {IPA_Extensions, "IPA Extensions", 0x0250, 0x02AF},
    {Spacing_Modifier_Letters, "Spacing Modifier Letters", 0x02B0, 0x02FF},
    {Combining_Diacritical_Marks, "Combining Diacritical Marks", 0x0300, 0x036F},
    {Greek, "Greek", 0x0370, 0x03FF},
    {Cyrillic, "Cyrillic", 0x0400, 0x04FF},
    {Armenian, "Armenian", 0x0530, 0x058F},
    {Hebrew, "Hebrew", 0x0590, 0x05FF},
    {Arabic, "Arabic", 0x0600, 0x06FF},
    {Syriac, "Syriac  ", 0x0700, 0x074F},
    {Thaana, "Thaana", 0x0780, 0x07BF},
    {Devanagari, "Devanagari", 0x0900, 0x097F},
    {Bengali, "Bengali", 0x0980, 0x09FF},
    {Gurmukhi, "Gurmukhi", 0x0A00, 0x0A7F},
    {Gujarati, "Gujarati", 0x0A80, 0x0AFF},
    {Oriya, "Oriya", 0x0B00, 0x0B7F},
    {Tamil, "Tamil", 0x0B80, 0x0BFF},
    {Telugu, "Telugu", 0x0C00, 0x0C7F},
    {Kannada, "Kannada", 0x0C80, 0x0CFF},
    {Malayalam, "Malayalam", 0x0D00, 0x0D7F},
    {Sinhala, "Sinhala", 0x0D80, 0x0DFF},
    {Thai, "Thai", 0x0E00, 0x0E7F},
    {Lao, "Lao", 0x0E80, 0x0EFF},
    {Tibetan, "Tibetan", 0x0F00, 0x0FFF},
    {Myanmar, "Myanmar ", 0x1000, 0x109F},
    {Georgian, "Georgian", 0x10A0, 0x10FF},
    {Hangul_Jamo, "Hangul Jamo", 0x1100, 0x11FF},
    {Ethiopic, "Ethiopic", 0x1200, 0x137F},
    {Cherokee, "Cherokee", 0x13A0, 0x13FF},
    {Unified_Canadian_Aboriginal_Syllabics, "Unified Canadian Aboriginal Syllabics", 0x1400, 0x167F},
    {Ogham, "Ogham", 0x1680, 0x169F},
    {Runic, "Runic", 0x16A0, 0x16FF},
    {Khmer, "Khmer", 0x1780, 0x17FF},
    {Mongolian, "Mongolian", 0x1800, 0x18AF},
    {Latin_Extended_Additional, "Latin Extended Additional", 0x1E00, 0x1EFF},
    {Greek_Extended, "Greek Extended", 0x1F00, 0x1FFF},
    {General_Punctuation, "General Punctuation", 0x2000, 0x206F},
    {Superscripts_and_Subscripts, "Superscripts and Subscripts", 0x2070, 0x209F},
    {Currency_Symbols, "Currency Symbols", 0x20A0, 0x20CF},
    {Combining_Marks_for_Symbols, "Combining Marks for Symbols", 0x20D0, 0x20FF},
    {Letterlike_Symbols, "Letterlike Symbols", 0x2100, 0x214F},
    {Number_Forms, "Number Forms", 0x2150, 0x218F},
    {Arrows, "Arrows", 0x2190, 0x21FF},
    {Mathematical_Operators, "Mathematical Operators", 0x2200, 0x22FF},
    {Miscellaneous_Technical, "Miscellaneous Technical", 0x2300, 0x23FF},
    {Control_Pictures, "Control Pictures", 0x2400, 0x243F},
    {Optical_Character_Recognition, "Optical Character Recognition", 0x2440, 0x245F},
    {Enclosed_Alphanumerics, "Enclosed Alphanumerics", 0x2460, 0x24FF},
    {Box_Drawing, "Box Drawing", 0x2500, 0x257F},
    {Block_Elements, "Block Elements", 0x2580, 0x259F},
    {Geometric_Shapes, "Geometric Shapes", 0x25A0, 0x25FF},
    {Miscellaneous_Symbols, "Miscellaneous Symbols", 0x2600, 0x26FF},
    {Dingbats, "Dingbats", 0x2700, 0x27BF},
    {Braille_Patterns, "Braille Patterns", 0x2800, 0x28FF},
    {CJK_Radicals_Supplement, "CJK Radicals Supplement", 0x2E80, 0x2EFF},
    {Kangxi_Radicals, "Kangxi Radicals", 0x2F00, 0x2FDF},
    {Ideographic_Description_Characters, "Ideographic Description Characters", 0x2FF0, 0x2FFF},
    {CJK_Symbols_and_Punctuation, "CJK Symbols and Punctuation", 0x3000, 0x303F},
    {Hiragana, "Hiragana", 0x3040, 0x309F},
    {Katakana, "Katakana", 0x30A0, 0x30FF},
    {Bopomofo, "Bopomofo", 0x3100, 0x312F},
    {Hangul_Compatibility_Jamo, "Hangul Compatibility Jamo", 0x3130, 0x318F},
    {Kanbun, "Kanbun", 0x3190, 0x319F},
    {Bopomofo_Extended, "Bopomofo Extended", 0x31A0, 0x31BF},
    {Enclosed_CJK_Letters_and_Months, "Enclosed CJK Letters and Months", 0x3200, 0x32FF},
    {CJK_Compatibility, "CJK Compatibility", 0x3300, 0x33FF},
    {CJK_Unified_Ideographs_Extension_A, "CJK Unified Ideographs Extension A", 0x3400, 0x4DB5},
    {CJK_Unified_Ideographs, "CJK Unified Ideographs", 0x4E00, 0x9FFF},
    {Yi_Syllables, "Yi Syllables", 0xA000, 0xA48F},
    {Yi_Radicals, "Yi Radicals", 0xA490, 0xA4CF},
    {Hangul_Syllables, "Hangul Syllables", 0xAC00, 0xD7A3},
    {High_Surrogates, "High Surrogates", 0xD800, 0xDB7F},
    {High_Private_Use_Surrogates, "High Private Use Surrogates", 0xDB80, 0xDBFF},
    {Low_Surrogates, "Low Surrogates", 0xDC00, 0xDFFF},
    {Private_Use, "Private Use", 0xE000, 0xF8FF},
    {CJK_Compatibility_Ideographs, "CJK Compatibility Ideographs", 0xF900, 0xFAFF},
    {Alphabetic_Presentation_Forms, "Alphabetic Presentation Forms", 0xFB00, 0xFB4F},
    {Arabic_Presentation_Forms_A, "Arabic Presentation Forms-A", 0xFB50, 0xFDFF},
    {Combining_Half_Marks, "Combining Half Marks", 0xFE20, 0xFE2F},
    {CJK_Compatibility_Forms, "CJK Compatibility Forms", 0xFE30, 0xFE4F},
    {Small_Form_Variants, "Small Form Variants", 0xFE50, 0xFE6F},
    {Arabic_Presentation_Forms_B, "Arabic Presentation Forms-B", 0xFE70, 0xFEFE},
    {Specials, "Specials", 0xFEFF, 0xFEFF},
    {Halfwidth_and_Fullwidth_Forms, "Halfwidth and Fullwidth Forms", 0xFF00, 0xFFEF},
    {Specials_2, "Specials 2", 0xFFF0, 0xFFFD},
    {End_Block_Ids, "End Block Ids", 0xFFFE, 0xFFFF},
};
const std::size_t Mapping::ms_defaultBlockCount = sizeof ms_defaultBlockData / sizeof ms_defaultBlockData[0];

Mapping* Mapping::ms_singleton = nullptr;

namespace {

// strtoul in base 16 (leading blanks and "0x" accepted, stops at the first
// other character, an empty text gives 0), cut to 16 bits.
std::uint16_t hex16(const std::string& text) {
  return static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16) & 0xFFFF);
}

}  // namespace

bool Data::addRangeGroup(bool include, const std::string& list) {
  RangeGroup group;
  group.include = include;
  std::size_t p = 0;
  for (;;) {
    std::size_t comma = list.find(',', p);
    std::size_t end = comma == std::string::npos ? list.size() : comma;
    std::size_t dash = list.find('-', p);
    Range r{};
    if (dash != std::string::npos && dash < end) {
      r.first = hex16(list.substr(p, dash - p));
      std::size_t q = dash;
      while (q < list.size() && list[q] == '-') ++q;
      if (q >= list.size()) return false;
      r.last = hex16(list.substr(q, end > q ? end - q : 0));
    } else {
      r.first = r.last = hex16(list.substr(p, end - p));
    }
    group.ranges.push_back(r);
    if (comma == std::string::npos) break;
    p = list.find_first_not_of(',', comma);
    if (p == std::string::npos) break;
  }
  groups.push_back(std::move(group));
  return true;
}

void Data::generateFilteredIdSet(std::set<std::uint16_t>& codes) const {
  for (std::uint32_t c = first; c <= last; ++c) codes.insert(static_cast<std::uint16_t>(c));
  for (const RangeGroup& g : groups)
    for (const Range& r : g.ranges)
      for (std::uint32_t c = r.first; c <= r.last; ++c) {
        if (g.include)
          codes.insert(static_cast<std::uint16_t>(c));
        else
          codes.erase(static_cast<std::uint16_t>(c));
      }
}

Mapping::Mapping(const RawData* table) {
  const RawData* r = table;
  for (; r->id != End_Block_Ids; ++r) {
    byId[r->id] = Data(r->id, r->name, r->first, r->last);
    byName[r->name] = r->id;
  }
  end = Data(r->id, r->name, r->first, r->last);
}

const Data& Mapping::lookup(Id id) const {
  auto found = byId.find(id);
  return found == byId.end() ? end : found->second;
}

Data& Mapping::lookup(Id id) {
  auto found = byId.find(id);
  return found == byId.end() ? end : found->second;
}

const Data& Mapping::lookup(const std::string& name) const {
  auto found = byName.find(name);
  return found == byName.end() ? end : lookup(found->second);
}

void Mapping::initSingleton() {
  explicitDestroy();
  ms_singleton = new Mapping(ms_defaultBlockData);
}

void Mapping::explicitDestroy() {
  delete ms_singleton;
  ms_singleton = nullptr;
}

}  // namespace Blocks

const CharData::CategoryName CharData::ms_categoryNames[30] = {
    {Lu, "Lu"}, {Ll, "Ll"}, {Lt, "Lt"}, {Lm, "Lm"}, {Lo, "Lo"}, {Mn, "Mn"}, {Mc, "Mc"}, {Me, "Me"},
    {Nd, "Nd"}, {Nl, "Nl"}, {No, "No"}, {Pc, "Pc"}, {Pd, "Pd"}, {Ps, "Ps"}, {Pe, "Pe"}, {Pi, "Pi"},
    {Pf, "Pf"}, {Po, "Po"}, {Sm, "Sm"}, {Sc, "Sc"}, {Sk, "Sk"}, {So, "So"}, {Zs, "Zs"}, {Zl, "Zl"},
    {Zp, "Zp"}, {Cc, "Cc"}, {Cf, "Cf"}, {Cs, "Cs"}, {Co, "Co"}, {Cn, "Cn"},
};

CharDataMap* CharDataMap::ms_singleton = nullptr;

void CharDataMap::initSingleton() {
  explicitDestroy();
  ms_singleton = new CharDataMap;
}

void CharDataMap::explicitDestroy() {
  delete ms_singleton;
  ms_singleton = nullptr;
}

const CharData* CharDataMap::lookup(std::uint16_t code) const {
  auto found = codeMap.find(code);
  return found == codeMap.end() ? nullptr : found->second;
}

int CharDataMap::generateMap(const Blocks::Mapping& mapping, const char* path) {
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return 1;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return 2;
  }
  std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(size) + 1]);
  buffer[static_cast<std::size_t>(size)] = 0;
  // One read of the whole size: an empty file delivers nothing.
  if (std::fread(buffer.get(), static_cast<std::size_t>(size), 1, f) != 1) {
    std::fclose(f);
    return 2;
  }
  if (std::fclose(f) != 0) return 3;
  return generateMapFromBuffer(mapping, std::string(buffer.get(), static_cast<std::size_t>(size)));
}

namespace {

// Reads the text's lines once, front to back, skipping empty lines.
class LineReader {
 public:
  explicit LineReader(const std::string& t) : text(t) {}
  // The current line; false at the end of the text.
  bool current(std::string& line) {
    if (!held) {
      while (pos < text.size() && text[pos] == '\n') ++pos;
      if (pos >= text.size()) return false;
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      heldLine = text.substr(pos, end - pos);
      pos = end;
      held = true;
    }
    line = heldLine;
    return true;
  }
  void consume() { held = false; }

 private:
  const std::string& text;
  std::size_t pos = 0;
  bool held = false;
  std::string heldLine;
};

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t p = 0;
  for (;;) {
    std::size_t semi = line.find(';', p);
    if (semi == std::string::npos) {
      fields.push_back(line.substr(p));
      return fields;
    }
    fields.push_back(line.substr(p, semi - p));
    p = semi + 1;
  }
}

}  // namespace

int CharDataMap::generateMapFromBuffer(const Blocks::Mapping& mapping, const std::string& text) {
  codeMap.clear();
  generated = false;
  std::map<std::string, CharData::Category> categories;
  for (const CharData::CategoryName& c : CharData::ms_categoryNames)
    if (c.value != CharData::Cn) categories[c.name] = c.value;

  std::set<std::uint16_t> wanted;
  for (Blocks::Id id : selected) {
    const Blocks::Data& block = mapping.lookup(id);
    if (block.getId() == Blocks::End_Block_Ids) continue;
    block.generateFilteredIdSet(wanted);
  }

  std::vector<CharData> fresh;
  LineReader lines(text);
  std::string line;
  for (std::uint16_t c : wanted) {
    CharData entry;
    bool complete = false;
    while (lines.current(line)) {
      std::vector<std::string> fields = fieldsOf(line);
      unsigned long code = std::strtoul(fields[0].c_str(), nullptr, 16);
      if (code > c) break;
      lines.consume();
      if (code < c) continue;
      entry = CharData();
      entry.code = c;
      complete = false;
      if (fields.size() < 3) continue;
      auto category = categories.find(fields[2]);
      if (category == categories.end()) continue;
      entry.category = category->second;
      std::size_t at = entry.category == CharData::Ll ? 12 : 13;
      if (fields.size() <= at) continue;
      if (fields[at].size() >= 2)
        entry.caseMapping = static_cast<std::uint16_t>(std::strtoul(fields[at].c_str(), nullptr, 16) & 0xFFFF);
      complete = true;
    }
    if (complete) fresh.push_back(entry);
  }

  entries = std::move(fresh);
  for (const CharData& e : entries) codeMap[e.code] = &e;
  generated = true;
  return 0;
}

namespace {

// The C library's case mapping in its default locale, which changes only
// the ASCII letters; characters beyond ASCII are left as they are.
template <typename Unit>
Unit lowerAscii(Unit c) {
  auto code = static_cast<unsigned int>(static_cast<std::make_unsigned_t<Unit>>(c));
  return code < 0x80 ? static_cast<Unit>(std::tolower(static_cast<int>(code))) : c;
}

template <typename Unit>
Unit upperAscii(Unit c) {
  auto code = static_cast<unsigned int>(static_cast<std::make_unsigned_t<Unit>>(c));
  return code < 0x80 ? static_cast<Unit>(std::toupper(static_cast<int>(code))) : c;
}

template <typename Text>
bool isDelimiter(typename Text::value_type c, const typename Text::value_type* delimiters) {
  for (const auto* d = delimiters; d && *d; ++d)
    if (*d == c) return true;
  return false;
}

template <typename Text>
std::size_t findDelimiter(const Text& s, std::size_t from, const typename Text::value_type* delimiters) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (isDelimiter<Text>(s[i], delimiters)) return i;
  return Text::npos;
}

template <typename Text>
std::size_t findNonDelimiter(const Text& s, std::size_t from, const typename Text::value_type* delimiters) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (!isDelimiter<Text>(s[i], delimiters)) return i;
  return Text::npos;
}

template <typename Text>
bool firstToken(const Text& s, unsigned int start, unsigned int& next, Text& token,
                const typename Text::value_type* delimiters) {
  std::size_t begin = findNonDelimiter(s, start, delimiters);
  if (begin == Text::npos) return false;
  std::size_t end = findDelimiter(s, begin, delimiters);
  token = s.substr(begin, end == Text::npos ? Text::npos : end - begin);
  next = static_cast<unsigned int>(end);
  return true;
}

template <typename Text>
bool nthToken(const Text& s, unsigned int n, unsigned int& position, unsigned int& tokenStart, Text& token,
              const typename Text::value_type* delimiters) {
  for (unsigned int round = 0; round < n; ++round) {
    std::size_t delimiter = findDelimiter(s, position, delimiters);
    if (delimiter == Text::npos) return false;
    std::size_t after = findNonDelimiter(s, delimiter, delimiters);
    if (after == Text::npos) return false;
    position = static_cast<unsigned int>(after);
  }
  if (position > s.size()) return false;
  std::size_t end = findDelimiter(s, position, delimiters);
  token = s.substr(position, end == Text::npos ? Text::npos : end - position);
  tokenStart = position;
  return true;
}

}  // namespace

std::string toLower(const std::string& text) {
  std::string out(text.c_str());
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string toUpper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = upperAscii(c);
  return out;
}

string16 toLower(const string16& text) {
  string16 out = text;
  for (unsigned short& c : out) c = lowerAscii(c);
  return out;
}

string16 toUpper(const string16& text) {
  string16 out = text;
  for (unsigned short& c : out) c = upperAscii(c);
  return out;
}

string16& appendStringField(string16& out, const string16& text, unsigned int width, FieldAlignment align,
                            unsigned short pad, bool allowTruncation) {
  if (text.size() > width && allowTruncation) return out.append(text, 0, width);
  if (text.size() >= width) return out.append(text);
  std::size_t n = width - text.size();
  switch (align) {
    case Left:
      return out.append(text).append(n, pad);
    case Right:
      return out.append(n, pad).append(text);
    case Centered:
      return out.append(n / 2, pad).append(text).append(n - n / 2, pad);
    default:
      return out.append(text);
  }
}

bool getFirstToken(const std::string& s, unsigned int start, unsigned int& next, std::string& token,
                   const char* delimiters) {
  return firstToken(s, start, next, token, delimiters);
}

bool getFirstToken(const string16& s, unsigned int start, unsigned int& next, string16& token,
                   const unsigned short* delimiters) {
  return firstToken(s, start, next, token, delimiters);
}

bool getNthToken(const std::string& s, unsigned int n, unsigned int& position, unsigned int& tokenStart,
                 std::string& token, const char* delimiters) {
  return nthToken(s, n, position, tokenStart, token, delimiters);
}

bool getNthToken(const string16& s, unsigned int n, unsigned int& position, unsigned int& tokenStart, string16& token,
                 const unsigned short* delimiters) {
  return nthToken(s, n, position, tokenStart, token, delimiters);
}

}  // namespace Plat_Unicode
