// Writer of the front end's string tables: rows of cells joined by tabs and
// line ends, in each of the encodings the reader recognises by its first
// bytes.
#pragma once

#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

enum class TableEncoding {
  Utf8,    // EF BB BF, then UTF-8 (characters up to U+FFFF)
  Ucs2Le,  // FF FE, then 16-bit units low byte first
  Ucs2Be,  // FE FF, then 16-bit units high byte first
  Bytes8,  // no mark: one byte per character through the engine's code page
};

// The text of a table: cells joined by tabs, rows each ended by lineEnd
// (the last one too unless finalLineEnd is false).
std::u16string tableText(const std::vector<std::vector<std::u16string>>& rows,
                         const std::u16string& lineEnd = u"\r\n", bool finalLineEnd = true);

// The file bytes of a text in an encoding. Throws WriterError for a
// character the encoding cannot carry (an 8-bit file takes only what the
// code page maps).
Bytes encodeTableText(const std::u16string& text, TableEncoding encoding);

}  // namespace toolwriters
