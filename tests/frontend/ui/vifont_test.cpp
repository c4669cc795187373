// The UI text style: its colour, the font found by name and type in the
// dictionary, what it sends to the renderer, and the Shift-JIS mapping.
#include "frontend/ui/vifont.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/render/virfont.h"
#include "tests/frontend/core/fixtures/immediate_fixture.h"
#include "tests/frontend/ui/ui_font_fixture.h"

namespace {

// The dictionary starts empty, so each test decides which fonts can be found. Renderer output is
// judged from mark onwards, so only what the test itself draws counts.
class UIFontTest : public VU1RasterTest {
 protected:
  void SetUp() override {
    VU1RasterTest::SetUp();
    if (HasFatalFailure()) return;
    // The setup's own output must be flushed and finished before the write position is taken, or
    // its packets would be counted as the test's.
    raster->Flush();
    VIEEDMASync(1);
    mark = raster->dmaWrite;
  }
  // Reads from mark to the present write position without moving mark, so a second call returns
  // the earlier packets again.
  std::vector<ImmPacket> packets() { return immediatePackets(mark, raster->dmaWrite); }
  int addFont(const char* name, VIResourceType type) { return addTestFont(*raster, dictionary, name, type); }
  // Pixel to clip space on a 640 x 512 screen with a half-pixel shift: x = 100 gives (100 - 320 +
  // 0.5) / 320 = -0.6859. clipY also flips the sign, since clip y grows upwards.
  static float clipX(float x) { return (x - 320.0f + 0.5f) / 320.0f; }
  static float clipY(float y) { return -(y - 256.0f + 0.5f) / 256.0f; }

  VIDmaTag* mark = nullptr;
  VIDictionary dictionary;
  VIFont font;
};

TEST_F(UIFontTest, ColourFromBytesAndDefault) {
  EXPECT_EQ(font.GetTextColor(), VIColor32F(1, 1, 1, 1));
  font.SetTextColor(VIColor32(255, 128, 0, 255));
  EXPECT_FLOAT_EQ(font.GetTextColor().r, 1.0f);
  // 128 / 255 is 0.50196; dividing by 256 would give 0.5 and fail.
  EXPECT_NEAR(font.GetTextColor().g, 0.50196f, 1e-5f);
  EXPECT_EQ(font.GetTextColor().b, 0.0f);
  EXPECT_FLOAT_EQ(font.GetTextColor().a, 1.0f);
}

TEST_F(UIFontTest, WithoutTheFontNothingIsDrawnAndMetricsAreZero) {
  // Absent, under another type, or no dictionary at all.
  addFont("ArialUI", VIResourceSurface);
  // A real font under the wrong name, beside the right name under the wrong type: neither entry
  // matches on both.
  addFont("Other", VIResourceFont);
  const unsigned short wide[] = {'A', 0};
  // The cast gives both list elements one type, without which the loop's list would not compile.
  for (VIDictionary* d : {&dictionary, static_cast<VIDictionary*>(nullptr)}) {
    EXPECT_EQ(font.FontLoaded(d), 0);
    EXPECT_EQ(font.GetHeight(raster, d), 0);
    EXPECT_EQ(font.GetStringWidth(raster, d, "AB"), 0);
    EXPECT_EQ(font.GetStringWidth(raster, d, wide), 0);
    EXPECT_EQ(font.GetCharacterWidth(raster, d, 'A'), 0);
    EXPECT_EQ(font.DrawString(raster, d, "AB", 0, 0), 0);
    EXPECT_EQ(font.DrawCenteredString(raster, d, wide, 50, 50, 0), 0);
  }
  EXPECT_TRUE(packets().empty());
}

TEST_F(UIFontTest, MetricsAndDrawingGoToTheUIFontInItsColour) {
  addFont("ArialUI", VIResourceFont);
  EXPECT_EQ(font.FontLoaded(&dictionary), 1);
  EXPECT_EQ(font.GetHeight(raster, &dictionary), 10);
  const unsigned short wide[] = {'A', 'B', 0};
  // The glyphs are 7 and 9 wide, but each advances one pixel more: 8 + 10 = 18.
  EXPECT_EQ(font.GetStringWidth(raster, &dictionary, "AB"), 18);
  EXPECT_EQ(font.GetStringWidth(raster, &dictionary, wide), 18);
  EXPECT_EQ(font.GetCharacterWidth(raster, &dictionary, 'B'), 10);

  font.SetTextColor(VIColor32F(0.25f, 0.5f, 0.75f, 1.0f));
  EXPECT_EQ(font.DrawString(raster, &dictionary, "A", 100, 20), 0);
  // Centred both ways about (200, 40): "B" is 10 wide and 10 high.
  EXPECT_EQ(font.DrawCenteredString(raster, &dictionary, wide + 1, 200, 40, 0), 0);
  // With the last argument 1 only the height is centred: x stays 300 and y becomes 60 - 10 / 2 =
  // 55. With 0, as above, x is centred too: 200 - 10 / 2 = 195.
  EXPECT_EQ(font.DrawCenteredString(raster, &dictionary, "A", 300, 60, 1), 0);
  std::vector<ImmPacket> p = packets();
  // One packet for each one-character string, in drawing order; the checks below index all three,
  // so a wrong count must stop the test.
  ASSERT_EQ(p.size(), 3u);
  EXPECT_FLOAT_EQ(p[0].v[0].p[0], clipX(100));
  EXPECT_FLOAT_EQ(p[0].v[0].p[1], clipY(20));
  EXPECT_EQ(p[0].v[0].c[0], 0.25f);
  EXPECT_EQ(p[0].v[0].c[2], 0.75f);
  EXPECT_FLOAT_EQ(p[1].v[0].p[0], clipX(195));
  EXPECT_FLOAT_EQ(p[1].v[0].p[1], clipY(35));
  EXPECT_FLOAT_EQ(p[2].v[0].p[0], clipX(300));
  EXPECT_FLOAT_EQ(p[2].v[0].p[1], clipY(55));
}

// Each lead byte covers two JIS rows, and trail bytes from 0x9F on belong to the second: lead 0x82
// starts at row 0x23, so 0x829F lands in row 0x24. Trail 0x7F is skipped, which makes 0x817E and
// 0x8180 neighbours.
TEST(VIFontSjisTest, ShiftJisMapsToJis) {
  struct Case {
    unsigned long sjis, jis;
  } cases[] = {
      {0x8140, 0x2121},  // ideographic space
      {0x829F, 0x2421},  // first hiragana: second row of its pair
      {0x889F, 0x3021},  // first level-1 kanji
      {0x8180, 0x2160},  // trail past the gap at 0x7F
      {0xE040, 0x5F21},  // second lead-byte range
      {0x817E, 0x215F},
  };
  for (const Case& c : cases) EXPECT_EQ(VIFont::SjisToJis(c.sjis), c.jis) << std::hex << c.sjis;
}

TEST(VIFontSortTest, Uint16CompareSortsAscending) {
  // 40000 and 65535 would sort before 0 if compared as signed 16-bit values, and the repeated 3
  // makes the comparison meet equal elements.
  unsigned short v[] = {40000, 3, 65535, 0, 3};
  std::qsort(v, 5, sizeof v[0], uint16_compare);
  EXPECT_EQ(std::vector<unsigned short>(v, v + 5), (std::vector<unsigned short>{0, 3, 3, 40000, 65535}));
}

}  // namespace
