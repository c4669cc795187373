// The framed window: its fade, its size with and without a title, its frame
// styles, field boxes, scroll bars, progress bar and pulse, read back from
// what reaches the renderer.
#include "frontend/ui/viuiwindow.h"

#include <gtest/gtest.h>

#include "tests/frontend/ui/ui_fixture.h"

namespace {

class UIWindowTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    if (HasFatalFailure()) return;
    font();  // 10 high: rows 6 apart
    for (int s : {14, 15, 16, 17, 19}) sheet(s);
  }
  // Draws and drops what was drawn, n times; the last result.
  int drawFrames(VIUIWindow& w, int n) {
    int r = -1;
    for (int i = 0; i < n; ++i) {
      r = w.Draw();
      quads();
    }
    return r;
  }
};

TEST_F(UIWindowTest, OpeningTakesSevenFramesAndClosingSix) {
  VIUIWindow w;
  ASSERT_EQ(w.Init(&ui, VIVect2I(0, 0), VIVect2I(320, 256), 200, 3, 0), 0);
  EXPECT_TRUE(w.IsClosed());
  w.Open(false);
  for (int frame = 1; frame <= 6; ++frame) {
    EXPECT_EQ(w.Draw(), 0) << frame;
    EXPECT_TRUE(w.IsOpening()) << frame;
  }
  EXPECT_EQ(w.Draw(), 1);
  EXPECT_TRUE(w.IsOpen());
  EXPECT_EQ(w.Draw(), 1);
  w.Close(false);
  EXPECT_EQ(drawFrames(w, 5), 0);
  EXPECT_TRUE(w.IsClosing());
  EXPECT_EQ(w.Draw(), 1);
  EXPECT_TRUE(w.IsClosed());
  quads();

  // At once: full alpha in the first frame.
  w.Open(true);
  EXPECT_EQ(w.Draw(), 1);
  std::vector<Quad> got = quads();
  ASSERT_FALSE(got.empty());
  for (const Quad& g : got) EXPECT_EQ(g.c[3], 1.0f);
}

TEST_F(UIWindowTest, ATitleGrowsTheWindowAroundItsRows) {
  VIUIWindow w;
  w.Init(&ui, VIVect2I(0, 0), VIVect2I(320, 256), 200, 3, 0);
  EXPECT_EQ(w.Height(), 3 * 6 + 36);
  const VIVect2I row0 = w.RowCenter(0);
  EXPECT_EQ(row0, VIVect2I(312, 256 - 27 + 18 + 5));
  w.SetTitle("AB");
  EXPECT_EQ(w.Height(), 3 * 6 + 36 + 12);
  EXPECT_EQ(w.RowCenter(0), row0);
  const unsigned short wide[] = {'A', 0};
  w.SetTitle(wide);
  EXPECT_STREQ(w.Title(), "A");
  EXPECT_EQ(w.Height(), 3 * 6 + 36 + 12);
  w.SetTitle(static_cast<const char*>(nullptr));
  EXPECT_EQ(w.Height(), 3 * 6 + 36);
  EXPECT_STREQ(w.Title(), "");

  VIUIWindow sized;
  sized.Init(&ui, VIVect2I(0, 0), VIVect2I(100, 100), VIVect2I(80, 40), 1);
  EXPECT_EQ(sized.TitleOffset(), 0);
  EXPECT_EQ(sized.RowY(0), 80 + 5);
}

TEST_F(UIWindowTest, StylesChooseTheFrameAndStyleThreeDrawsOnlyTheTitle) {
  struct Case {
    int style;
    size_t quads;  // the title bar: two caps, its middle, two glyphs and their shadows
  } cases[] = {
      {0, 1 /*fill*/ + 8 /*inner*/ + 8 /*outer*/ + 7},
      {1, 1 + 8 + 7},
      {2, 1 + 8 + 7},
      {3, 7},
  };
  for (const Case& c : cases) {
    VIUIWindow w;
    // 64 x 64 inside: one tile of each fill sheet.
    w.Init(&ui, VIVect2I(0, 0), VIVect2I(320, 256), VIVect2I(84, 84), c.style);
    w.SetTitle("AB");
    w.Open(true);
    w.Draw();
    std::vector<Quad> got = quads();
    EXPECT_EQ(got.size(), c.quads) << c.style;
    // The title bar: 18 + 50 wide, centred, 11 above the window, which the
    // title made 48 taller.
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(got[got.size() - 7], q(320 - 34, 256 - 66 - 11, 16, 28, 52, 213)) << c.style;
  }
}

TEST_F(UIWindowTest, FieldBoxesScrollBarsAndProgress) {
  VIUIWindow w;
  w.Init(&ui, VIVect2I(0, 0), VIVect2I(320, 256), VIVect2I(200, 100), 0);
  w.Open(true);
  w.Draw();
  quads();
  const int left = 220, rowY0 = 206 + 5;
  w.DrawFrame(10, 0, 100, 2, 0);
  std::vector<Quad> got = quads();
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[0], q(left + 6, rowY0 - 7, 108, 2 * 6 + 4));
  w.DrawFrame(10, 0, 100, 2, VIUIWindow::kNoBottomMargin);
  EXPECT_EQ(quads()[0], q(left + 6, rowY0 - 7, 108, 2 * 6));
  w.DrawFrame(10, 0, 100, 2, VIUIWindow::kSideArrows);
  EXPECT_EQ(quads().size(), 11u);

  w.DrawFrameVScroll(10, 0, 100, 2, -1.0f);
  EXPECT_EQ(quads().size(), 9u);  // no bar
  // Position 1: the thumb's bottom on the bar's bottom.
  w.DrawVScroll(VIVect2I(50, 60), 100, 1.0f, 0);
  got = quads();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), q(49, 60 + 85, 14, 15, 9, 268));
  w.DrawVScroll(VIVect2I(50, 60), 100, 1.5f, 0);
  EXPECT_EQ(quads().size(), got.size() - 1);

  w.DrawHScroll(0, 0, 113, 0.5f, 0);
  got = quads();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), q(left + 50, rowY0 - 4, 13, 13, 23, 229));

  w.DrawProgress(0, 0, 100, 0.25f);
  got = quads();
  ASSERT_FALSE(got.empty());
  Quad bar = got.back();
  EXPECT_EQ(bar.x0, left);
  EXPECT_EQ(bar.x1, left + 25);
  EXPECT_EQ(bar.y1 - bar.y0, 10 - 8);
  EXPECT_EQ(std::vector<float>(bar.c, bar.c + 4), (std::vector<float>{0, 0, 0.8f, 1}));
}

TEST_F(UIWindowTest, TicksPulseFromFullStrength) {
  VIUIWindow w;
  w.Init(&ui, VIVect2I(0, 0), VIVect2I(320, 256), VIVect2I(200, 100), 0);
  w.Open(true);
  w.Draw();
  quads();
  w.ResetTickPulse();
  EXPECT_EQ(w.TickPulse(), 1.0f);
  w.TickR(30, 1, true);
  w.TickU(30, 1, false);
  std::vector<Quad> got = quads();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], q(220 + 30 - 16, 206 + 6 + 5 - 5, 15, 15, 145, 496));
  EXPECT_EQ(got[1], q(220 + 30 - 8, 206 + 6 + 5 - 5, 15, 15, 129, 429));
  // A closed window's pulse is 0.
  w.Close(true);
  EXPECT_EQ(w.TickPulse(), 0.0f);
}

TEST_F(UIWindowTest, TextHelpers) {
  VIUIWindow w;
  w.Init(&ui, VIVect2I(0, 0), VIVect2I(320, 256), VIVect2I(200, 100), 0);
  const unsigned short* t = w.T("hi");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(t)), u"hi");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(w.T(static_cast<unsigned short>(2)))), u"Back");
  EXPECT_EQ(w.Color(VIUICOLOR_DARKBLUE), VIColor32F(10.0f / 255, 50.0f / 255, 70.0f / 255, 1.0f));
}

}  // namespace
