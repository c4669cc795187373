// Writes "uni" text tables: records of an 8-bit key, its NUL, padding to an
// even offset, the UTF-16LE text and its 16-bit 0; an empty key ends the table.
// The table must be placed at an even offset of its lump (the lump writer's
// alignment does that).
#pragma once

#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

struct TextRecord {
  std::string key;
  std::u16string text;
};

// Throws WriterError for an empty key, a key holding a NUL, a double quote or
// a tab (the game could never look it up), or a text holding a 0 unit.
Bytes buildTextTable(const std::vector<TextRecord>& records);

// UTF-8 to UTF-16 (surrogate pairs above the basic plane). Throws WriterError
// for malformed UTF-8.
std::u16string utf8ToUtf16(const std::string& text);

// Parses a text source: one record per line, "key<TAB>text" in UTF-8; blank
// lines and lines starting with '#' are skipped; in the text "\n", "\t" and
// "\\" stand for a line feed, a tab and a backslash. Throws WriterError naming
// the line for anything else.
std::vector<TextRecord> parseTextSource(const std::string& source);

}  // namespace toolwriters
