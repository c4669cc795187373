/*
 * Converts between a plain text source and the binary text table. The parser splits lines into key
 * and text, resolves escapes and decodes UTF-8 to UTF-16; the builder writes those records one
 * after another and closes the table with an empty key.
 */
#include "tools/writers/level/uni_writer.h"

namespace toolwriters {

Bytes buildTextTable(const std::vector<TextRecord>& records) {
  Bytes out;
  for (const TextRecord& r : records) {
    // An empty key is the table's end mark, so a record carrying one would hide everything after
    // it.
    if (r.key.empty()) throw WriterError("text key is empty");
    for (char c : r.key)
      if (c == '\0' || c == '"' || c == '\t')
        throw WriterError("text key '" + r.key + "' holds a NUL, a quote or a tab");
    for (char16_t u : r.text)
      if (u == 0) throw WriterError("text of '" + r.key + "' holds a 0 unit");
    putString(out, r.key);
    // A key "ab" at offset 0 takes 3 bytes with its NUL and one of padding, so its text starts at
    // 4.
    padTo(out, 2);
    for (char16_t u : r.text) putU16(out, static_cast<uint16_t>(u));
    putU16(out, 0);
  }
  putU8(out, 0);  // the empty key
  return out;
}

std::u16string utf8ToUtf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  auto bad = [&]() { return WriterError("malformed UTF-8 in '" + text + "'"); };
  while (i < text.size()) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    uint32_t cp;
    int extra;
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      throw bad();
    }
    // The last continuation byte must lie inside the text, so a sequence cut off at the end is
    // refused before it is read.
    if (i + static_cast<size_t>(extra) >= text.size()) throw bad();
    for (int k = 1; k <= extra; ++k) {
      uint8_t c = static_cast<uint8_t>(text[i + k]);
      if ((c & 0xC0) != 0x80) throw bad();
      cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point each length may hold; C0 80 decodes to 0, below 0x80, and is refused
    // as overlong.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw bad();
    i += static_cast<size_t>(extra) + 1;
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xF600 here, then the pair D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::vector<TextRecord> parseTextSource(const std::string& source) {
  std::vector<TextRecord> records;
  size_t pos = 0;
  int lineNo = 0;
  while (pos < source.size()) {
    size_t end = source.find('\n', pos);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Only the first tab separates; later ones stay in the text.
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0)
      throw WriterError("text line " + std::to_string(lineNo) + ": expected key<TAB>text");
    std::string key = line.substr(0, tab);
    std::string raw = line.substr(tab + 1);
    std::string text;
    for (size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] != '\\') {
        text += raw[k];
        continue;
      }
      // A backslash ending the line yields a NUL here, which matches no escape and throws.
      char next = k + 1 < raw.size() ? raw[k + 1] : '\0';
      if (next == 'n') {
        text += '\n';
      } else if (next == 't') {
        text += '\t';
      } else if (next == '\\') {
        text += '\\';
      } else {
        throw WriterError("text line " + std::to_string(lineNo) + ": unknown escape");
      }
      ++k;
    }
    records.push_back(TextRecord{key, utf8ToUtf16(text)});
  }
  return records;
}

}  // namespace toolwriters
