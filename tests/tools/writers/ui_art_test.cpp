// The window toolkit's art writer: the fixture colours, the painted sheets,
// the box-glyph font, table sources and the scene and manifest statements
// that put them on a disc.
#include "tools/writers/frontend/ui_art.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "frontend/ui/viui.h"
#include "frontend/ui/viuitables.h"
#include "tests/support/disc_fixture.h"
#include "tools/writers/lobby/stringtable_writer.h"
#include "tools/writers/manifest.h"

namespace {

using toolwriters::WriterError;

void writeArtText(const std::string& path, const std::string& text) {
  toolwriters::writeHostFile(path, toolwriters::Bytes(text.begin(), text.end()));
}

TEST(UIArt, PiecesArePaintedInTheirColoursWithBorderAndCornerMark) {
  // Golden fills (0xAABBGGRR) of pieces the windows draw.
  struct Case {
    int id;
    uint32_t fill;
  } cases[] = {{33, 0xFF688068u}, {34, 0xFFD898A0u}, {36, 0xFFC860A0u}, {44, 0xFFD08870u},
               {66, 0xFF90C098u}, {84, 0xFF70C8C0u}, {89, 0xFFC07058u}, {88, 0xFFC8D8A0u}};
  for (const Case& c : cases) {
    EXPECT_EQ(toolwriters::uiPieceColours(c.id).fill, c.fill) << c.id;
    EXPECT_EQ(toolwriters::uiPieceColours(c.id).border, 0xFF282828u);
    EXPECT_EQ(toolwriters::uiPieceColours(c.id).mark, 0xFFF8F8F8u);
  }
  // Every piece of the table has a fill of its own.
  std::set<uint32_t> fills;
  for (int id = 0; id < kVIUITextureCount; ++id) fills.insert(toolwriters::uiPieceColours(id).fill);
  EXPECT_EQ(fills.size(), static_cast<size_t>(kVIUITextureCount));

  // The outer frame corner (piece 36, 11 x 11 at 12, 338 of the main sheet).
  const toolwriters::ScenePicture main = toolwriters::uiSheetPicture(1);
  ASSERT_EQ(main.width, 512);
  ASSERT_EQ(main.height, 512);
  const uint32_t fill = 0xFFC860A0u, border = 0xFF282828u, mark = 0xFFF8F8F8u;
  struct Pixel {
    int x, y;
    uint32_t colour;
  } pixels[] = {
      {12, 338, border}, {22, 348, border}, {13, 339, mark}, {14, 340, mark}, {15, 339, fill},
      {21, 347, fill},   {11, 338, 0},      {12, 337, 0},
      // Pieces the toolkit draws lie over others they overlap: the style-1
      // "A" icon (195) over piece 210.
      {240, 447, toolwriters::uiPieceColours(195).fill},
      {300, 420, toolwriters::uiPieceColours(210).fill},
      // The keyboard's help icon (242) over the wide piece 143.
      {410, 360, toolwriters::uiPieceColours(242).fill},
  };
  for (const Pixel& p : pixels) EXPECT_EQ(main.at(p.x, p.y), p.colour) << p.x << "," << p.y;
  // Tiny pieces carry their border only.
  EXPECT_EQ(toolwriters::uiPieceMarkSize(2, 2), 0);
  EXPECT_EQ(toolwriters::uiPieceMarkSize(64, 11), 2);
  EXPECT_EQ(toolwriters::uiPieceMarkSize(64, 64), 4);
}

TEST(UIArt, SheetsAreTheSmallestPowersOfTwoUpToTheMainSheet) {
  struct Case {
    int sheet, width, height;
  } cases[] = {{1, 512, 512}, {2, 64, 32}, {3, 32, 64}, {4, 64, 64}, {19, 32, 32}, {35, 512, 64}, {36, 256, 64}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    toolwriters::uiSheetSize(c.sheet, w, h);
    EXPECT_EQ(w, c.width) << c.sheet;
    EXPECT_EQ(h, c.height) << c.sheet;
    const toolwriters::ScenePicture p = toolwriters::uiSheetPicture(c.sheet);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
  }
  // A repeating piece fills its sheet's period exactly: the title bar's
  // middle (34) is sheet 19's 32 columns.
  const toolwriters::ScenePicture title = toolwriters::uiSheetPicture(19);
  EXPECT_EQ(title.at(31, 27), 0xFF282828u);
  EXPECT_EQ(title.at(31, 28), 0u);
  EXPECT_THROW(toolwriters::uiSheetPicture(37), WriterError);
  // The surface: 8-bit, one level, under the icon name's resource id.
  const toolwriters::SurfaceRecord s = toolwriters::uiSheetSurface(2, "strip");
  EXPECT_EQ(s.depth, 1);
  EXPECT_EQ(s.levels.size(), 1u);
  EXPECT_EQ(s.nameHash, VIHashResourceID_Icon("strip"));
}

TEST(UIArt, BoxGlyphFontHasABoxForEveryCharacter) {
  const toolwriters::FontRecord f = toolwriters::boxGlyphFontRecord(99, 12);
  EXPECT_EQ(f.cellHeight, 12);
  ASSERT_EQ(f.glyphs.size(), 95u + 96u);
  for (const toolwriters::FontGlyphRecord& g : f.glyphs) {
    EXPECT_EQ(g.width, toolwriters::boxGlyphWidth(g.code));
    ASSERT_EQ(g.rows.size(), static_cast<size_t>(g.rowBytes) * 12);
    // 4-bit indices: ink (1) in every pixel of a box, clear in a space.
    const uint8_t ink = g.code == ' ' ? 0 : 1;
    EXPECT_EQ(g.rows[0] & 0x0F, ink) << g.code;
  }
  EXPECT_EQ(toolwriters::boxGlyphWidth(' '), 4);
  EXPECT_EQ(toolwriters::boxGlyphWidth('a'), 5);
  EXPECT_EQ(toolwriters::boxGlyphWidth('A'), 3);
}

TEST(UIArt, TableSourcesBecomeStringTables) {
  const auto rows = toolwriters::tableFromSource("# words\n3\tGo on\n1\tYes\n5\t\n");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0][0], u"Yes");
  EXPECT_EQ(rows[1][0], u"");
  EXPECT_EQ(rows[2][0], u"Go on");
  // Golden bytes of the table the manifest's statement writes.
  TempFolder folder;
  writeArtText(folder.sub("words.txt"), "2\tJa\n1\t\xC3\xA9t\xC3\xA9\n");
  const toolwriters::DiscFolderWriter disc =
      toolwriters::discFromManifest("table DATA/WORDS_DE.TXT words.txt\n", folder.path());
  disc.write(folder.sub("disc"));
  EXPECT_EQ(toolwriters::toHex(toolwriters::readHostFile(folder.sub("disc/DATA/WORDS_DE.TXT"))),
            "efbbbf" "c3a974c3a9" "0d0a" "4a61" "0d0a");
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"x\tA\n", "table source: 'x' is not a row number"},
      {"0\tA\n", "table source: '0' is not a row number"},
      {"1\tA\n1\tB\n", "table source: row 1 given twice"},
      {"1\tA\\tB\n", "table source: row 1 holds a tab or a line break"},
  };
  for (const Case& c : cases) {
    try {
      toolwriters::tableFromSource(c.source);
      ADD_FAILURE() << "no error for " << c.source;
    } catch (const WriterError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  EXPECT_THROW(toolwriters::namesFromSource("1\tcaf\xC3\xA9\n"), WriterError);
}

TEST(UIArt, SceneStatementsWriteTheSheetsSoundsAndFont) {
  TempFolder folder;
  std::string names;
  for (int s = 1; s <= toolwriters::kUISheets; ++s) names += std::to_string(s) + "\tsheet" + std::to_string(s) + "\n";
  writeArtText(folder.sub("sheets.txt"), names);
  writeArtText(folder.sub("sounds.txt"), "1\tbeep\n11\tstep\n");
  std::filesystem::create_directories(folder.sub("snd"));
  writeArtText(folder.sub("snd/beep.snd"), "note 440 0.05 8000\n");
  writeArtText(folder.sub("snd/step.snd"), "note 880 0.05 8000\n");
  const toolwriters::Bytes file = toolwriters::sceneFromSource(
      "uisheets sheets.txt\nuisounds sounds.txt snd\nboxfont UIFont 16\n", folder.path());
  // 36 surfaces, 2 sounds and the font.
  EXPECT_EQ(toolwriters::getU32(file, 4), 39u);
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"uisheets sounds.txt\n", "scene source line 1: the table names no UI sheet 2"},
      {"uisounds sheets.txt\n", "scene source line 1: 'uisounds' takes a table source and a folder"},
      {"boxfont X\n", "scene source line 1: 'boxfont' takes a name and a height"},
  };
  for (const Case& c : cases) {
    try {
      toolwriters::sceneFromSource(c.source, folder.path());
      ADD_FAILURE() << "no error for " << c.source;
    } catch (const WriterError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

}  // namespace
