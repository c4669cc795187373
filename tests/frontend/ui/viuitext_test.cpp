// Text in framed windows: measuring and drawing lines with inline codes,
// breaking text into the rows of a box (wrapping, ellipsis, masking,
// alignment, skipped lines, counting) and the scrolling one-line window,
// read back from what reaches the renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/ui/viuitextscroll.h"
#include "frontend/ui/viuiwindow.h"
#include "tests/frontend/gui_harness.h"
#include "tests/frontend/ui/ui_fixture.h"
#include "tests/frontend/ui/ui_text.h"

namespace {

using gui::DrawnQuad;

// Character widths of the box font, spacing included: A 4, B 5, a 6, b 7,
// c 8, d 4, space 5, '*' 6, '.' 5, '|' 8.
int cw(char16_t c) { return toolwriters::boxGlyphWidth(static_cast<unsigned short>(c)) + 1; }
int sw(const std::u16string& s) {
  int w = 0;
  for (char16_t c : s) w += cw(c);
  return w;
}


class TextTest : public UITest {
 protected:
  static constexpr int kLeft = 120;   // a 400-pixel window centred on 320
  static constexpr int kRowY0 = 181;  // its rows are 16 apart (20-pixel font)

  void SetUp() override {
    UITest::SetUp();
    if (HasFatalFailure()) return;
    fontHandle = gui::addBoxFont(*raster, dictionary, 20);
    ASSERT_EQ(w.Init(&ui, VIVect2I(0, 0), VIVect2I(320, 256), 400, 10, 0), 0);
    w.Open(true);
    w.Draw();
    quads();
    ASSERT_EQ(w.RowY(0), kRowY0);
  }
  std::vector<DrawnQuad> drawn() {
    std::vector<DrawnQuad> q = gui::drawnSince(mark, *raster, fontHandle, [](int, int& w, int& h) { w = h = 512; });
    mark = raster->dmaWrite;
    return q;
  }
  std::vector<std::u16string> lines() { return gui::drawnLines(drawn()); }
  // The glyph quads only.
  std::vector<DrawnQuad> glyphs() {
    std::vector<DrawnQuad> out;
    for (const DrawnQuad& q : drawn())
      if (q.glyph) out.push_back(q);
    return out;
  }

  int fontHandle = -1;
  VIUIWindow w;
  const VIColor32F black{0, 0, 0, 1};
};

TEST_F(TextTest, InlineCodesAreMeasuredAndDrawnInTheLine) {
  struct Case {
    std::u16string text;
    std::u16string shown;  // the glyphs drawn
    int width;             // TextWidth
    int icon;              // the piece drawn between the glyphs, -1 none
    int iconAt;            // its x after the left edge
  } cases[] = {
      {u"A|xB", u"AB", sw(u"AB") + 18, 66, cw(u'A')},
      {u"A||B", u"A|B", sw(u"A|B"), -1, 0},
      {u"A|", u"A", sw(u"A"), -1, 0},
      {u"A|#B", u"AB", sw(u"AB"), -1, 0},
      {u"|>a|<", u"a", sw(u"a") + 32, 89, 0},
      {u"a|}", u"a", sw(u"a") + 12, 128, cw(u'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(w.TextWidth(us(c.text)), c.width);
    w.DrawTextInternal(us(c.text), 200, 300, black, 0);
    const std::vector<DrawnQuad> q = drawn();
    std::u16string shown;
    for (const DrawnQuad& d : q)
      if (d.glyph) shown += static_cast<char16_t>(d.glyph);
    EXPECT_EQ(shown, c.shown);
    // The glyphs follow each other with their widths, an icon's advance
    // between them.
    int x = 200;
    for (const DrawnQuad& d : q) {
      if (d.glyph) {
        EXPECT_EQ(d.x0, x);
        x += cw(static_cast<char16_t>(d.glyph));
      } else {
        x += d.piece == 128 ? 12 : d.piece == 66 ? 18 : 16;
      }
    }
    int icons = 0;
    for (const DrawnQuad& d : q) {
      if (d.glyph) continue;
      ++icons;
      if (c.icon < 0) continue;
      if (icons == 1) {
        EXPECT_EQ(d.piece, c.icon);
        EXPECT_EQ(d.x0, 200 + c.iconAt);
      }
    }
    if (c.icon < 0) { EXPECT_EQ(icons, 0); }
  }
  // The cross icon's top is 5 above the line's centre; B sits 18 further on.
  w.DrawTextInternal(us(u"A|xB"), 200, 300, black, 0);
  const std::vector<DrawnQuad> q = drawn();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[1].y0, 295);
  EXPECT_EQ(q[2].x0, 200 + cw(u'A') + 18);
  // A text of 1,024 characters or more measures nothing.
  EXPECT_EQ(w.TextWidth(us(std::u16string(1024, u'a'))), 0);
  EXPECT_EQ(w.TextWidth(us(std::u16string(1023, u'a'))), 1023 * cw(u'a'));
}

TEST_F(TextTest, DimAndRestoreCodesSetTheAlphaOfWhatFollows) {
  w.DrawTextInternal(us(u"|-ab|+cd"), 100, 300, VIColor32F(0, 0, 0, 0.5f), 0);
  const std::vector<DrawnQuad> q = drawn();
  ASSERT_EQ(q.size(), 4u);
  EXPECT_FLOAT_EQ(q[0].colour[3], 0.5f * 0.3f);
  EXPECT_FLOAT_EQ(q[1].colour[3], 0.5f * 0.3f);
  EXPECT_FLOAT_EQ(q[2].colour[3], 0.25f);
  EXPECT_FLOAT_EQ(q[3].colour[3], 0.25f);
}

TEST_F(TextTest, LinesBreakAfterTheLastSpaceThatFitsOrInsideAWordTooWide) {
  struct Case {
    const char16_t* text;
    int width;
    std::vector<std::u16string> lines;
  } cases[] = {
      // "aaa " (24) fits in 30 - 8; "aaa b" would not: the space stays on
      // the first line.
      {u"aaa bbb", 30, {u"aaa ", u"bbb"}},
      // Both fit.
      {u"aaa bbb", 60, {u"aaa bbb"}},
      // A word wider than the box breaks after its last character that
      // still fitted: "aaa" is 18 < 22, "aaaa" 24 is not.
      {u"aaaaaaa", 30, {u"aaa", u"aaaa"}},
      // Line feeds end lines; a carriage return is drawn as a space.
      {u"ab\ncd\r", 200, {u"ab", u"cd "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    EXPECT_EQ(w.TextBox(us(c.text), 0, 0, c.width, 10, black, 0), static_cast<int>(c.lines.size()));
    EXPECT_EQ(lines(), c.lines);
    EXPECT_EQ(w.CountLines(us(c.text), c.width), static_cast<int>(c.lines.size()));
  }
}

TEST_F(TextTest, AlignmentEllipsisFirstLineAndMasking) {
  // Centred and right-aligned lines, on their rows.
  w.TextBox(us(u"ab"), 10, 2, 100, 1, black, VIUIWindow::kTextCentred);
  std::vector<DrawnQuad> g = glyphs();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].x0, kLeft + 10 + 50 - sw(u"ab") / 2);
  EXPECT_EQ(g[0].y0, kRowY0 + 2 * 16 - 10);
  w.TextBox(us(u"ab"), 10, 0, 100, 1, black, VIUIWindow::kTextRight);
  g = glyphs();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].x0, kLeft + 10 + 100 - sw(u"ab"));

  struct Case {
    const char16_t* text;
    int width, rows;
    unsigned int flags;
    int result;
    std::vector<std::u16string> lines;
  } cases[] = {
      // One row with more text after it: the line is cut to fit "...".
      // ("aaaa " fits 40 - 8; with the dots only "aaaa" fits 40.)
      {u"aaaa bbbb", 40, 1, VIUIWindow::kTextEllipsis, 1, {u"aaaa..."}},
      // The text fits: no dots.
      {u"aaaa", 60, 1, VIUIWindow::kTextEllipsis, 1, {u"aaaa"}},
      // The last drawn row gets the dots, the others not.
      {u"ab\ncd\nef", 200, 2, VIUIWindow::kTextEllipsis, 2, {u"ab", u"cd..."}},
      // Two laid-out lines skipped: the third is drawn on the box's first row.
      {u"a\nb\nc\nd\nA", 200, 3, 2u << 24, 3, {u"c", u"d", u"A"}},
      {u"a\nb\nc", 200, 3, 2u << 24, 1, {u"c"}},
      {u"a\nb", 200, 3, 2u << 24, 0, {}},
      // Masking shows a "*" for every character and lays out the stars
      // (no space to break after): five stars of 6 fit 44 - 8, six do not.
      {u"ab cdefgh", 44, 3, VIUIWindow::kTextMasked, 2, {u"*****", u"****"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    EXPECT_EQ(w.TextBox(us(c.text), 0, 0, c.width, c.rows, black, c.flags), c.result);
    EXPECT_EQ(lines(), c.lines);
  }
  // The skipped lines start the box at its first row.
  w.TextBox(us(u"a\nb\nc"), 0, 1, 200, 3, black, 2u << 24);
  g = glyphs();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].y0, kRowY0 + 16 - 10);
}

TEST_F(TextTest, AnEllipsisCutsALineUntilItAndItsDotsFitCodesMeasuredAsDrawn) {
  // "..." is 15 wide; "|x" draws an 18-wide piece; a "|" whose code is cut
  // off measures nothing.
  struct Case {
    std::u16string line;
    int width;
    std::u16string result;
  } cases[] = {
      {u"aa|xbb", 46, u"aa|x..."},
      {u"aa|xbb", 60, u"aa|xbb..."},
      {u"a||b", 22, u"a|..."},
      {u"a||b", 30, u"a||..."},
      {std::u16string(600, u'a'), 100, std::u16string(14, u'a') + u"..."},
      {u"ab", 15, u"ab"},  // no room even for the dots: left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line.begin(), c.line.begin() + std::min<size_t>(c.line.size(), 12)));
    std::vector<unsigned short> line(VIUIWindow::kLineChars, 0);
    std::copy(c.line.begin(), c.line.begin() + std::min<size_t>(c.line.size(), line.size() - 1), line.begin());
    w.AppendEllipsis(line.data(), c.width);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(line.data())), c.result);
  }
}

TEST_F(TextTest, CountingLaysOutWithoutDrawing) {
  struct Case {
    std::u16string text;
    int width;
    int lines;
  } cases[] = {
      {u"", 100, 0},
      {u"ab\ncd\n", 100, 2},
      {u"ab\n\ncd", 100, 3},
      // A line of 600 characters in a box far wider than the screen is cut
      // to the line buffer: 510 characters, then the rest.
      {std::u16string(600, u'a'), 100000, 2},
      // A box too narrow for one character still takes one a line.
      {u"abc", 5, 3},
      // At most 256 lines are counted.
      {std::u16string(300, u'\n'), 100, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(w.CountLines(us(c.text), c.width), c.lines);
    EXPECT_TRUE(drawn().empty());
  }
  // Drawn, the long line's second part holds the 90 characters beyond the
  // buffer's 510.
  EXPECT_EQ(w.TextBox(us(std::u16string(600, u'a')), 0, 0, 100000, 4, black, 1u << 24), 1);
  EXPECT_EQ(lines(), std::vector<std::u16string>{std::u16string(90, u'a')});
  // A text framed: the field box comes first.
  w.TextBox(us(u"ab"), 10, 0, 100, 1, black, VIUIWindow::kTextFramed);
  const std::vector<DrawnQuad> q = drawn();
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q[0].glyph, 0);
  EXPECT_EQ(q[0].x0, kLeft + 10 - 4);
  EXPECT_EQ(gui::drawnLines(q), std::vector<std::u16string>{u"ab"});
}

TEST_F(TextTest, ATextThatFitsDrawsInPlaceAndAWiderOneScrollsBackAndForth) {
  VIUITextScroll s;
  ASSERT_EQ(s.Init(&ui, VIVect2I(320, 100), 60, 0, VISCROLL_BACK_AND_FORTH), 0);
  s.Open(true);
  s.Draw();
  drawn();
  // Fits: drawn once at the window's left edge, the cycle reset.
  EXPECT_EQ(s.TextScroll(us(u"ab"), black, 0), 0);
  std::vector<DrawnQuad> g = glyphs();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].x0, 290);
  EXPECT_EQ(s.Offset(), 0);
  // Each frame's drawing is sent on, as frames do.
  auto sent = [&] {
    raster->Flush();
    VIEEDMASync(1);
    mark = raster->dmaWrite;
  };
  // Ten pixels too wide: wait 29 frames, move 5 (10 pixels), wait 29, move
  // back.
  const std::u16string wide = u"aaaaaaaaaaaa";
  ASSERT_EQ(sw(wide), 72);
  const int boxWidth = 62;
  VIUITextScroll t;
  ASSERT_EQ(t.Init(&ui, VIVect2I(320, 100), boxWidth, 0, VISCROLL_BACK_AND_FORTH), 0);
  int before[4];
  raster->GetViewport(before[0], before[1], before[2], before[3]);
  std::vector<int> offsets;
  for (int frame = 0; frame < 70; ++frame) {
    t.TextScroll(us(wide), black, 0);
    offsets.push_back(t.Offset());
    sent();
  }
  drawn();
  std::vector<int> expected;
  for (int i = 0; i < 29; ++i) expected.push_back(0);
  for (int i = 1; i <= 5; ++i) expected.push_back(-2 * i);
  for (int i = 0; i < 29; ++i) expected.push_back(-10);
  for (int i = 4; i >= 0 && expected.size() < 70; --i) expected.push_back(-2 * i);
  while (expected.size() < 70) expected.push_back(0);
  EXPECT_EQ(offsets, expected);
  // The viewport comes back after each frame.
  int after[4];
  raster->GetViewport(after[0], after[1], after[2], after[3]);
  EXPECT_EQ(std::vector<int>(after, after + 4), std::vector<int>(before, before + 4));
  // Switched off, it comes back to the start and rests there.
  t.SetOn(0);
  for (int frame = 0; frame < 40; ++frame) {
    t.TextScroll(us(wide), black, 0);
    sent();
  }
  EXPECT_EQ(t.Offset(), 0);
  EXPECT_EQ(t.Direction(), 0);
  // Continuous: two pixels a frame to the left, entering again from the
  // right once gone.
  VIUITextScroll c;
  ASSERT_EQ(c.Init(&ui, VIVect2I(320, 100), boxWidth, 0, VISCROLL_CONTINUOUS), 0);
  c.TextScroll(us(wide), black, 0);
  EXPECT_EQ(c.Offset(), -2);
  for (int frame = 0; frame < 35; ++frame) {
    c.TextScroll(us(wide), black, 0);
    sent();
  }
  EXPECT_EQ(c.Offset(), -72);
  c.TextScroll(us(wide), black, 0);
  EXPECT_EQ(c.Offset(), boxWidth);
  drawn();
  // Without a UI nothing is drawn.
  VIUITextScroll none;
  EXPECT_EQ(none.TextScroll(us(wide), black, 0), -1);
}

}  // namespace
