// Golden bytes of the string-table writer in each encoding.
#include "tools/writers/lobby/stringtable_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using toolwriters::TableEncoding;


// Lays out rows of cells once as UTF-16 text, with a tab between cells and a CR LF after each row,
// then encodes that same text four ways and compares the bytes. The three Unicode forms begin with
// a byte order mark; Bytes8 has none.
TEST(StringTableWriterTest, GoldenBytesInEachEncoding) {
  std::u16string text = toolwriters::tableText({{u"A", u"B"}, {u"\u00e9\u2018"}});
  EXPECT_EQ(toolwriters::toHex(toolwriters::encodeTableText(text, TableEncoding::Utf8)),
            "efbbbf" "41" "09" "42" "0d0a" "c3a9" "e28098" "0d0a");
  EXPECT_EQ(toolwriters::toHex(toolwriters::encodeTableText(text, TableEncoding::Ucs2Le)),
            "fffe" "4100" "0900" "4200" "0d000a00" "e900" "1820" "0d000a00");
  EXPECT_EQ(toolwriters::toHex(toolwriters::encodeTableText(text, TableEncoding::Ucs2Be)),
            "feff" "0041" "0009" "0042" "000d000a" "00e9" "2018" "000d000a");
  // One byte per character: U+2018 becomes 0x91, its place in Windows-1252.
  EXPECT_EQ(toolwriters::toHex(toolwriters::encodeTableText(text, TableEncoding::Bytes8)),
            "41" "09" "42" "0d0a" "e9" "91" "0d0a");
  // A character without a single-byte form raises an error and is not replaced.
  EXPECT_THROW(toolwriters::encodeTableText(u"\u4e00", TableEncoding::Bytes8), toolwriters::WriterError);
}

}  // namespace
