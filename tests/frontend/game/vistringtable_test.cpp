// String tables: the four encodings, the cutting into rows and cells, and
// the "(null)" answers.
#include "frontend/game/vistringtable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/core/base/vimem.h"
#include "frontend/ee_support_dll/vimemcard.h"
#include "platform/storage/memcard.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/lobby/stringtable_writer.h"

namespace {

using toolwriters::Bytes;
using toolwriters::TableEncoding;

// Copies up to the 0 that ends the cell, with no null check, so GetString has to give a readable
// string even for a cell that does not exist. The tests below rely on that: such a cell reads as
// the text "(null)".
std::u16string cell(const VIStringTable& t, int row, int column) {
  const unsigned short* s = t.GetString(row, column);
  std::u16string out;
  while (*s) out += static_cast<char16_t>(*s++);
  return out;
}

// Passes the length in bytes, so a 0 byte inside the array reaches the loader instead of ending
// the data here.
int load(VIStringTable& t, const Bytes& b) {
  return t.LoadFromMemory(b.data(), static_cast<int>(b.size()));
}

// Texts run through this list are plain ASCII, which the 8-bit form can carry too, so one set of
// expected cells serves all four.
const TableEncoding kEncodings[] = {TableEncoding::Utf8, TableEncoding::Ucs2Le,
                                    TableEncoding::Ucs2Be, TableEncoding::Bytes8};

TEST(VIStringTableTest, EveryEncodingGivesTheSameTable) {
  std::u16string text = toolwriters::tableText({{u"A", u"B"}, {u"C"}});
  ASSERT_EQ(text, u"A\tB\r\nC\r\n");
  for (TableEncoding e : kEncodings) {
    VIStringTable t;
    ASSERT_EQ(load(t, toolwriters::encodeTableText(text, e)), 0);
    // Two lines give three rows, because the line feed after "C" opens a last row holding one
    // empty cell.
    EXPECT_EQ(t.Rows(), 3);
    EXPECT_EQ(t.Columns(), 2);
    // Rows count from 1 and columns from 0. A cell that exists but is empty, such as (3, 0), reads
    // as "", while one past the end of its own row, such as (2, 1), reads as "(null)" although the
    // table is two columns wide.
    struct Case {
      int row, column;
      std::u16string text;
    } cases[] = {{1, 0, u"A"},      {1, 1, u"B"},      {2, 0, u"C"},       {2, 1, u"(null)"},
                 {3, 0, u""},       {3, 1, u"(null)"}, {0, 0, u"(null)"},  {1, -1, u"(null)"},
                 {4, 0, u"(null)"}, {1, 2, u"(null)"}};
    for (const Case& c : cases) {
      EXPECT_EQ(cell(t, c.row, c.column), c.text) << static_cast<int>(e) << " " << c.row << "," << c.column;
    }
  }
}

TEST(VIStringTableTest, RowsAndColumnsCountTabsAndLineFeeds) {
  // Rows are the line feeds plus one, and columns are the cells of the widest row. "x\n\ty\t\n"
  // has two line feeds, so 3 rows, and its middle row holds "", "y" and "", so 3 columns.
  struct Case {
    std::u16string text;
    int rows, columns;
  } cases[] = {
      {u"a\tb\tc\td", 1, 4},
      {u"", 1, 1},
      {u"x\n\ty\t\n", 3, 3},
      {u"a\r\r\nb", 2, 1},
  };
  for (const Case& c : cases) {
    for (TableEncoding e : kEncodings) {
      VIStringTable t;
      ASSERT_EQ(load(t, toolwriters::encodeTableText(c.text, e)), 0);
      EXPECT_EQ(t.Rows(), c.rows);
      EXPECT_EQ(t.Columns(), c.columns);
      // Each text that isn't empty starts with a cell of one character. For "a\r\r\nb" this also
      // shows that both carriage returns are dropped from the cell.
      EXPECT_EQ(cell(t, 1, 0), c.text.empty() ? u"" : c.text.substr(0, 1));
    }
  }
  VIStringTable t;
  ASSERT_EQ(load(t, toolwriters::encodeTableText(u"x\n\ty\t\n", TableEncoding::Utf8)), 0);
  EXPECT_EQ(cell(t, 2, 0), u"");
  EXPECT_EQ(cell(t, 2, 1), u"y");
  EXPECT_EQ(cell(t, 2, 2), u"");
  EXPECT_EQ(cell(t, 1, 1), u"(null)");
}

TEST(VIStringTableTest, EightBitTextGoesThroughTheCodePage) {
  // With no mark in front, the bytes are taken as 8-bit text: 0x82 becomes 0x20A1, 0xE9 keeps its
  // value and 0x80 comes out as 0xFFFE.
  const Bytes b = {0x82, 0xE9, 0x80, '\t', 'z'};
  VIStringTable t;
  ASSERT_EQ(load(t, b), 0);
  EXPECT_EQ(cell(t, 1, 0), (std::u16string{0x20A1, 0x00E9, 0xFFFE}));
  EXPECT_EQ(cell(t, 1, 1), u"z");
  // A 0 byte ends 8-bit text.
  const Bytes cut = {'a', '\t', 'b', 0, '\t', 'c'};
  // Loads over the table above without an Unload. The answer is 0 although text was cut off,
  // unlike the UTF-8 case in the next test, which answers 1.
  ASSERT_EQ(load(t, cut), 0);
  EXPECT_EQ(t.Columns(), 2);
  EXPECT_EQ(cell(t, 1, 1), u"b");
}

TEST(VIStringTableTest, UnicodeEdgesOfTheRawBytes) {
  VIStringTable t;
  // UTF-8 with a 0 byte: the table holds the text before it, and says so.
  Bytes zero = {0xEF, 0xBB, 0xBF, 'a', '\t', 'b', 0, 'c'};
  EXPECT_EQ(load(t, zero), 1);
  EXPECT_EQ(cell(t, 1, 1), u"b");
  // A sequence cut off by the end of the file decodes to the replacement
  // character and nothing past the end is read.
  Bytes cutUtf8 = {0xEF, 0xBB, 0xBF, 'a', 0xE2, 0x82};
  // 0xE2 opens a sequence of three bytes and only two are there; together they give one
  // replacement character, not one each.
  ASSERT_EQ(load(t, cutUtf8), 0);
  EXPECT_EQ(cell(t, 1, 0), (std::u16string{u'a', 0xFFFD}));
  // An odd last byte of UCS-2 is dropped.
  Bytes odd = {0xFF, 0xFE, 'h', 0, 'i', 0, 'x'};
  ASSERT_EQ(load(t, odd), 0);
  EXPECT_EQ(cell(t, 1, 0), u"hi");
  // Just a mark is an empty table of one empty cell.
  for (Bytes mark : {Bytes{0xEF, 0xBB, 0xBF}, Bytes{0xFF, 0xFE}, Bytes{0xFE, 0xFF}}) {
    ASSERT_EQ(load(t, mark), 0);
    EXPECT_EQ(t.Rows(), 1);
    EXPECT_EQ(cell(t, 1, 0), u"");
  }
}

TEST(VIStringTableTest, FailuresLeaveTheTableEmpty) {
  VIStringTable t;
  // A good load comes first, so the zero rows below show that a failed load also drops the table
  // held before.
  ASSERT_EQ(load(t, toolwriters::encodeTableText(u"a\tb", TableEncoding::Utf8)), 0);
  for (int n = 1; n <= 3; ++n) {  // the raw copy, the text, the cell index
    VIMemFailAfter(n);
    EXPECT_EQ(load(t, toolwriters::encodeTableText(u"a\tb", TableEncoding::Ucs2Le)), -1) << n;
    // The count goes back to 0 before the checks, and so that no later test inherits it.
    VIMemFailAfter(0);
    EXPECT_EQ(t.Rows(), 0);
    EXPECT_EQ(cell(t, 1, 0), u"(null)");
  }
  EXPECT_EQ(t.LoadFromMemory(nullptr, 4), -1);
  EXPECT_EQ(t.LoadFromMemory("ab", -1), -1);
  t.Unload();
  EXPECT_EQ(t.Columns(), 0);
}

TEST(VIStringTableTest, LoadsFromTheProductFolderOnTheCard) {
  namespace fs = std::filesystem;
  TempFolder folder;
  std::string root = folder.path();
  hostMcResetDevices();
  VIMemCardReset();
  ASSERT_TRUE(hostMcInsert(0, 0, root));
  fs::create_directories(root + "/BASLUS-29183FHONLINE");
  Bytes b = toolwriters::encodeTableText(u"x\ty\nz", TableEncoding::Ucs2Be);
  // Binary mode matters: the UCS-2 line feed contains the byte 0x0A, which a text stream may
  // expand on some hosts.
  std::ofstream(root + "/BASLUS-29183FHONLINE/words.txt", std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  VIStringTable t;
  EXPECT_EQ(t.LoadFromMemCard("words.txt"), 0);
  EXPECT_EQ(cell(t, 1, 1), u"y");
  EXPECT_EQ(cell(t, 2, 0), u"z");
  // A missing file on the card is an ordinary failure, and it clears the table loaded just before.
  EXPECT_EQ(t.LoadFromMemCard("missing.txt"), -1);
  EXPECT_EQ(t.Rows(), 0);
  hostMcResetDevices();
  VIMemCardReset();
}

TEST(VIStringTableTest, LoadsFromTheDiscAndStopsWhenTheFileIsMissing) {
  toolwriters::DiscFolderWriter writer;
  writer.addFile("DATA/WORDS_ENG.TXT", toolwriters::encodeTableText(u"Login\tConnexion\r\nQuit", TableEncoding::Utf8));
  Bytes cut = {0xEF, 0xBB, 0xBF, 'a', 0, 'b'};
  writer.addFile("DATA/CUT.TXT", cut);
  MountedDisc disc(writer);
  LogCapture log;
  VIStringTable t;
  // The disc path matches whatever its case, and with either slash.
  ASSERT_EQ(t.Load("data\\WORDS_ENG.TXT"), 0);
  EXPECT_EQ(cell(t, 1, 1), u"Connexion");
  EXPECT_EQ(cell(t, 2, 0), u"Quit");
  ASSERT_EQ(t.Load("data/cut.txt"), 0);  // the text up to the 0 byte
  EXPECT_EQ(cell(t, 1, 0), u"a");
  // Unlike the card, a missing disc file stops the program, so the call has to run under the
  // capture.
  std::string line = CAPTURE_FATAL(t.Load("data/missing.txt"));
  // rfind from position 0 tests that the line starts with this text. The source path and line
  // number that follow are not fixed, so they are only looked for in part.
  EXPECT_EQ(line.rfind("Assertion failed: file open failed: data/missing.txt, file ", 0), 0u) << line;
  EXPECT_NE(line.find("vistringtable.cpp, line "), std::string::npos);
}

}  // namespace
