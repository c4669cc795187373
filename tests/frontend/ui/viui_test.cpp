// The UI drawing service: what its pieces, runs, tiles, frames, bars,
// shapes and strings send to the renderer, its sounds, and its word list.
#include "frontend/ui/viui.h"

#include <gtest/gtest.h>

#include "tests/frontend/ui/ui_fixture.h"

namespace {

TEST_F(UITest, InitLoadsTheWordListAndTables) {
  EXPECT_EQ(ui.WordsLoaded(), 1);
  EXPECT_EQ(ui.GetLanguage(), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(ui.GetWord(2))), u"Back");
  EXPECT_TRUE(log.contains("WORDS.TXT read from memory card.\n"));
}

TEST_F(UITest, PieceBlitsTakeTheRowsRectangle) {
  // Piece 4: sheet 1, (100, 354), 22 x 22.
  EXPECT_EQ(ui.Blit(4, VIVect2I(10, 20)), 0);
  EXPECT_EQ(ui.Blit(4, VIVect2I(10, 20), VIVect2I(-1, -1)), 0);
  EXPECT_EQ(ui.Blit(4, VIVect2I(10, 20), VIVect2I(-1, 5)), 0);
  EXPECT_EQ(ui.StretchBlitEx(4, VIVect2I(0, 0), VIVect2I(44, 11), VIAlphaBlendAlpha, 0.5f), 0);
  std::vector<Quad> got = quads();
  std::vector<Quad> want = {q(10, 20, 22, 22, 100, 354), q(10, 20, 22, 22, 100, 354), q(10, 20, 22, 5, 100, 354),
                            q(0, 0, 44, 11, 100, 354)};
  EXPECT_EQ(got, want);
  EXPECT_EQ(got[3].c[3], 0.5f);
  // Mirrored: the first corner takes the right edge of the piece.
  EXPECT_EQ(ui.BlitEx(4, VIVect2I(0, 0), VIAlphaBlendAlpha, 1.0f, 1), 0);
  EXPECT_EQ(quads(), std::vector<Quad>{q(0, 0, 22, 22, 122, 354)});
  // A sheet that is not loaded, in another language column, draws nothing.
  ui.SetLanguage(1);
  EXPECT_EQ(ui.Blit(4, VIVect2I(0, 0)), -1);
  EXPECT_EQ(ui.Blit(static_cast<int>(VIHashResourceID("nothing")), VIVect2I(0, 0), VIAlphaBlendAlpha, 1.0f, 0), -1);
  EXPECT_TRUE(quads().empty());
}

TEST_F(UITest, RunsLayWholePiecesAndCropTheLast) {
  // Piece 36: sheet 1, (12, 338), 11 x 11. Piece 37: sheet 2, 64 x 11.
  struct Case {
    VIUITexId piece;
    int length;
    bool vertical;
    std::vector<Quad> want;
  } cases[] = {
      {36, 0, false, {}},
      {36, -5, true, {}},
      {36, 11, false, {q(0, 0, 11, 11, 12, 338)}},
      {36, 26, false, {q(0, 0, 11, 11, 12, 338), q(11, 0, 11, 11, 12, 338), q(22, 0, 4, 11, 12, 338)}},
      {36, 15, true, {q(0, 0, 11, 11, 12, 338), q(0, 11, 11, 4, 12, 338)}},
      {37, 300, false, {q(0, 0, 300, 11)}},  // a repeating sheet: one blit
  };
  for (const Case& c : cases) {
    int r = c.vertical ? ui.BlitVert(VIVect2I(0, 0), c.piece, c.length, VIAlphaBlendAlpha, 1.0f, 0)
                       : ui.BlitHorz(VIVect2I(0, 0), c.piece, c.length, VIAlphaBlendAlpha, 1.0f, 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(quads(), c.want) << c.piece << " " << c.length;
  }
}

TEST_F(UITest, TiledRectanglesCoverTheAreaExactlyOnce) {
  // Piece 36 (11 x 11, sheet 1) over rectangles narrower, equal and wider.
  struct Case {
    int w, h;
    size_t tiles;
  } cases[] = {{5, 3, 1}, {11, 11, 1}, {25, 12, 6}, {30, 4, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(ui.BlitRect(36, VIVect2I(100, 50), VIVect2I(c.w, c.h), VIAlphaBlendAlpha, 1.0f), 0);
    std::vector<Quad> got = quads();
    EXPECT_EQ(got.size(), c.tiles) << c.w << "x" << c.h;
    std::vector<int> cover(static_cast<size_t>(c.w * c.h), 0);
    for (const Quad& t : got) {
      EXPECT_EQ(t.u, 12);
      EXPECT_EQ(t.v, 338);
      EXPECT_LE(t.x1 - t.x0, 11);
      for (int y = t.y0; y < t.y1; ++y)
        for (int x = t.x0; x < t.x1; ++x) {
          ASSERT_TRUE(x >= 100 && x < 100 + c.w && y >= 50 && y < 50 + c.h) << t;
          ++cover[static_cast<size_t>((y - 50) * c.w + (x - 100))];
        }
    }
    for (int n : cover) ASSERT_EQ(n, 1) << c.w << "x" << c.h;
  }
  // A repeating sheet is one blit of the whole size.
  EXPECT_EQ(ui.BlitRect(32, VIVect2I(0, 0), VIVect2I(200, 100), VIAlphaBlendAlpha, 1.0f), 0);
  EXPECT_EQ(quads(), std::vector<Quad>{q(0, 0, 200, 100)});
}

// Outer frame: corner 36 (11 x 11) everywhere, edges 37 (64 x 11, sheet 2)
// and 42 (11 x 64, sheet 3).
VIUIFrameParam outerFrame() {
  return VIUIFrameParam{{{36, 0}, {37, 0}, {36, 1}, {42, 1}, {36, 3}, {37, 2}, {36, 2}, {42, 0}}};
}

TEST_F(UITest, FramesPlaceEdgesAndCornersWithOrWithoutTheLeftSide) {
  EXPECT_EQ(ui.BlitFrame(VIVect2I(10, 20), VIVect2I(100, 50), outerFrame(), VIAlphaBlendAlpha, 1.0f, 1), 0);
  std::vector<Quad> want = {
      q(21, 20, 78, 11),            // top edge
      q(21, 59, 78, 11, 0, 11),     // bottom edge, flipped
      q(10, 31, 11, 28),            // left edge
      q(99, 31, 11, 28, 11, 0),     // right edge, mirrored
      q(10, 20, 11, 11, 12, 338),   // top-left
      q(99, 20, 11, 11, 23, 338),   // top-right, mirrored
      q(10, 59, 11, 11, 12, 349),   // bottom-left, flipped
      q(99, 59, 11, 11, 23, 349),   // bottom-right, both
  };
  std::vector<Quad> got = quads();
  EXPECT_EQ(got, want);

  EXPECT_EQ(ui.BlitFrame(VIVect2I(10, 20), VIVect2I(100, 50), outerFrame(), VIAlphaBlendAlpha, 1.0f, 0), 0);
  want = {q(10, 20, 89, 11), q(10, 59, 89, 11, 0, 11), q(99, 31, 11, 28, 11, 0), q(99, 20, 11, 11, 23, 338),
          q(99, 59, 11, 11, 23, 349)};
  EXPECT_EQ(quads(), want);

  EXPECT_EQ(ui.BlitFrame(VIVect2I(0, 0), VIVect2I(0, 10), outerFrame(), VIAlphaBlendAlpha, 1.0f, 1), 0);
  EXPECT_TRUE(quads().empty());
}

TEST_F(UITest, FilledAndStuddedFramesDrawTheFillFirstThenStuds) {
  EXPECT_EQ(ui.BlitFillFrame(VIVect2I(0, 0), VIVect2I(100, 50), outerFrame(), 32, VIAlphaBlendAlpha, 1.0f, 0), 0);
  std::vector<Quad> got = quads();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], q(11, 11, 78, 28));  // inset by the corners, left side or not

  // Two studs across a 100-wide frame: spacing 33, studs 11 wide.
  VIUIFrameParam studs = outerFrame();
  for (auto& p : studs.piece) p = {4, 0};  // 22 x 22 studs
  EXPECT_EQ(ui.BlitStuddedFrame(VIVect2I(0, 0), VIVect2I(100, 60), outerFrame(), studs, 2, 1, VIAlphaBlendAlpha,
                                1.0f, 1),
            0);
  got = quads();
  ASSERT_EQ(got.size(), 8u + 2 + 2 + 1 + 1);
  std::vector<Quad> studsDrawn(got.begin() + 8, got.end());
  std::vector<Quad> want = {q(22, 0, 22, 22, 100, 354), q(44, 0, 22, 22, 100, 354),   // top
                            q(22, 38, 22, 22, 100, 354), q(44, 38, 22, 22, 100, 354),  // bottom
                            q(0, 19, 22, 22, 100, 354),                                 // left
                            q(78, 19, 22, 22, 100, 354)};                               // right
  EXPECT_EQ(studsDrawn, want);
}

TEST_F(UITest, BarsPutCapsAtTheEndsAndTheLabelByAlignment) {
  font();
  // Cap 33 (16 x 28, sheet 1), middle 34 (32 x 28, sheet 19: one blit).
  sheet(19);
  EXPECT_EQ(ui.BlitBar("AB", VIColor32F(1, 1, 1, 1), VIVect2I(100, 200), 33, 34, 120, VIAlphaBlendAlpha, 1.0f, 1, 0),
            0);
  std::vector<Quad> got = quads();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], q(100, 200, 16, 28, 52, 213));
  EXPECT_EQ(got[1], q(204, 200, 16, 28, 68, 213));  // the same cap mirrored
  EXPECT_EQ(got[2], q(116, 200, 88, 28));
  // Align 1: the label's left edge just after the cap, centred on y = 200 + 14 - 3.
  EXPECT_EQ(got[3].x0, 116);
  EXPECT_EQ(got[3].y0, 211 - 5);
  // Align 0: centred on the bar, x = 100 + 60, less half of 18.
  EXPECT_EQ(ui.BlitBar("AB", VIColor32F(1, 1, 1, 1), VIVect2I(100, 200), 33, 34, 120, VIAlphaBlendAlpha, 1.0f, 0, 0),
            0);
  got = quads();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[3].x0, 160 - 9);
}

TEST_F(UITest, ShadowedStringsDrawABlackCopyFirstAndKeepTheFontColour) {
  font();
  ui.Font().SetTextColor(VIColor32F(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(ui.DrawStringEx("A", 50, 60, VIColor32F(1, 0.5f, 0.25f, 0.75f), 1), 0);
  std::vector<Quad> got = quads();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].x0, 52);
  EXPECT_EQ(got[0].y0, 62);
  EXPECT_EQ(std::vector<float>(got[0].c, got[0].c + 4), (std::vector<float>{0, 0, 0, 0.75f}));
  EXPECT_EQ(got[1].x0, 50);
  EXPECT_EQ(std::vector<float>(got[1].c, got[1].c + 4), (std::vector<float>{1, 0.5f, 0.25f, 0.75f}));
  EXPECT_EQ(ui.Font().GetTextColor(), VIColor32F(0.1f, 0.2f, 0.3f, 0.4f));
  // A word by number, without shadow, centred.
  EXPECT_EQ(ui.DrawCenteredStringEx(1, 50, 60, VIColor32F(1, 1, 1, 1), 2, 0), 0);
  got = quads();
  ASSERT_EQ(got.size(), 2u);  // "AB", its 18 pixels centred on x = 50
  EXPECT_EQ(got[0].x0, 41);
  EXPECT_EQ(got[0].y0, 60);
}

TEST_F(UITest, RectanglesAreSolidFans) {
  const VIVect2I rect[2] = {VIVect2I(10, 20), VIVect2I(110, 70)};
  const VIColor32F red(1, 0, 0, 1);
  EXPECT_EQ(ui.FrameRectangle(rect, &red, 3), 0);
  std::vector<Quad> want = {Quad{10, 20, 13, 70, 0, 0, {}}, Quad{10, 20, 110, 23, 0, 0, {}},
                            Quad{107, 20, 110, 70, 0, 0, {}}, Quad{10, 67, 110, 70, 0, 0, {}}};
  std::vector<Quad> got = quads();
  for (Quad& g : got) g.u = g.v = 0;
  EXPECT_EQ(got, want);
  EXPECT_EQ(ui.FrameFillRectangle(rect), 0);
  got = quads();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::vector<float>(got[0].c, got[0].c + 4), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(got[1].x0, 12);
  EXPECT_EQ(got[1].y1, 68);
  EXPECT_EQ(std::vector<float>(got[1].c, got[1].c + 4), (std::vector<float>{0, 0, 0, 1}));
}

TEST_F(UITest, SoundsPlayTheNamedResourceAtTheRowsVolume) {
  // The device on its sound server, with an uploaded wave in slot 4.
  SoundServerOnDisc server;
  ASSERT_EQ(sound.Init(), 0);
  ASSERT_EQ(sound.Connect(), 0);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(sound.CreateSound(VISound::WAVE, 1), i);
  ASSERT_EQ(makeUploadedWave(sound), 4);
  ASSERT_EQ(dictionary.Add(*sound.Sound(4), VIHashResourceID("click"), VIResourceSound, 4), 0);
  EXPECT_EQ(ui.SoundPlay(11), 0);
  EXPECT_EQ(ui.SoundPlay(9), 0);  // "quiet" is not loaded: nothing plays
  VIPlayback* p = sound.FirstPlayback();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(sound.NextPlayback(p), nullptr);
  EXPECT_EQ(p->sound, 4);
  EXPECT_EQ(p->priority, 127);
  EXPECT_EQ(p->soundClass, VISOUNDCLASS_EFFECT);
  EXPECT_EQ(p->volume, 1.0f);
  EXPECT_EQ(dictionary.Remove(*sound.Sound(4)), 0);
  sound.Close();
}

}  // namespace
