#include "tools/writers/lobby/stringtable_writer.h"

#include "frontend/core/base/vistring.h"

namespace toolwriters {

std::u16string tableText(const std::vector<std::vector<std::u16string>>& rows,
                         const std::u16string& lineEnd, bool finalLineEnd) {
  std::u16string text;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (c > 0) text += u'\t';
      text += rows[r][c];
    }
    if (finalLineEnd || r + 1 < rows.size()) text += lineEnd;
  }
  return text;
}

namespace {

uint8_t codePageByte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  for (int i = 0; i < ConversionTableSize; ++i) {
    if (ConversionTable1252[i] == c && c != 0xFFFE) return static_cast<uint8_t>(0x80 + i);
  }
  throw WriterError("string table: character without an 8-bit code");
}

void putUtf8(Bytes& out, char16_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<uint8_t>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<uint8_t>(0xC0 | (c >> 6)));
    out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<uint8_t>(0xE0 | (c >> 12)));
    out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

Bytes encodeTableText(const std::u16string& text, TableEncoding encoding) {
  Bytes out;
  switch (encoding) {
    case TableEncoding::Utf8:
      out = {0xEF, 0xBB, 0xBF};
      for (char16_t c : text) putUtf8(out, c);
      break;
    case TableEncoding::Ucs2Le:
      out = {0xFF, 0xFE};
      for (char16_t c : text) putU16(out, c);
      break;
    case TableEncoding::Ucs2Be:
      out = {0xFE, 0xFF};
      for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
      }
      break;
    case TableEncoding::Bytes8:
      for (char16_t c : text) out.push_back(codePageByte(c));
      break;
  }
  return out;
}

}  // namespace toolwriters
