// What the on-screen keyboard and its help window draw, read back from the
// renderer's packets as pieces and glyphs: the panel's size, the title bar,
// the key caps' places and opacities, the text and its caret, the prompt
// line and the help list.
#include "frontend/ui/viwndedit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "frontend/game/vigameoptions.h"
#include "tests/frontend/gui_harness.h"
#include "tests/frontend/ui/ui_text.h"

namespace {

using gui::DrawnQuad;


std::vector<DrawnQuad> piecesAt(const std::vector<DrawnQuad>& quads, int piece, int y0 = -1000) {
  std::vector<DrawnQuad> out;
  for (const DrawnQuad& q : quads)
    if (q.piece == piece && (y0 == -1000 || q.y0 == y0)) out.push_back(q);
  return out;
}

const DrawnQuad* pieceAt(const std::vector<DrawnQuad>& quads, int piece, int x, int y) {
  for (const DrawnQuad& q : quads)
    if (q.piece == piece && q.x0 == x && q.y0 == y) return &q;
  return nullptr;
}

// The caret: a white bar 2 pixels wide and the font's height less 5 high.
const DrawnQuad* caretOf(const std::vector<DrawnQuad>& quads) {
  for (const DrawnQuad& q : quads)
    if (q.piece < 0 && !q.glyph && q.w() == 2 && q.y1 - q.y0 == 15) return &q;
  return nullptr;
}

bool hasLine(const std::vector<DrawnQuad>& quads, const std::u16string& line) {
  const std::vector<std::u16string> lines = gui::drawnLines(quads);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class KeyboardDrawTest : public gui::GuiTest {
 protected:
  void SetUp() override {
    startOn(gui::fixtureDiscFolder());
    kb = show<VIWndEdit>();
    stage.run([&] {
      kb->InitMe();
      kb->SetLeftTop(VIVect2I(x, y));
    });
    focus(kb);
    stage.frame();
  }
  // Row 0's pen starts at y + rows * 17 + 28; rows are 27 apart.
  int keyRowY(int row, int displayRows = 2) const { return y + displayRows * 17 + 28 + 27 * row; }

  const int x = 100, y = 100;
  VIWndEdit* kb = nullptr;
};

TEST_F(KeyboardDrawTest, ThePanelsSizeFollowsTheDisplayRowsAndCompactMode) {
  struct Case {
    int rows;
    bool compact;
    int height;
  } cases[] = {{2, false, 232}, {1, false, 215}, {2, true, 102}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << " rows, compact " << c.compact);
    stage.run([&] { kb->SetDisplayRows(c.rows); });
    VIGetGameOptions()->compactKeyboard = c.compact ? 1 : 0;
    const std::vector<DrawnQuad> quads = drawnFrame();
    VIGetGameOptions()->compactKeyboard = 0;
    EXPECT_EQ(kb->Size().x, 422);
    EXPECT_EQ(kb->Size().y, c.height);
    EXPECT_EQ(kb->LR().x, x + 422);
    EXPECT_EQ(kb->LR().y, y + c.height);
    // The panel's corners; no key cap in compact mode.
    EXPECT_NE(pieceAt(quads, 36, x + 422 - 11, y + c.height - 11), nullptr);
    EXPECT_EQ(piecesAt(quads, 107).empty(), c.compact);
  }
  // Centred, the panel takes the display rows in force.
  stage.run([&] {
    kb->SetDisplayRows(2);
    kb->SetCenter(VIVect2I(320, 256));
  });
  EXPECT_EQ(kb->UL().x, 320 - 211);
  EXPECT_EQ(kb->UL().y, 256 - ((2 * 17 + 172) >> 1));
}

TEST_F(KeyboardDrawTest, TheTitleBarIsFiftyWiderThanTheTitleAnd28AboveThePanel) {
  // No title, no bar.
  for (const DrawnQuad& q : drawnFrame()) EXPECT_GE(q.y0, y);
  // 25 box glyphs of "d", 4 pixels each: a title 100 pixels wide.
  stage.run([&] { kb->SetTitle("ddddddddddddddddddddddddd"); });
  int left = 10000, right = -1;
  for (const DrawnQuad& q : drawnFrame()) {
    if (q.y0 != y - 28 || q.glyph) continue;
    left = std::min(left, q.x0);
    right = std::max(right, q.x1);
  }
  EXPECT_EQ(left, x + 211 - 75);
  EXPECT_EQ(right - left, 150);
}

TEST_F(KeyboardDrawTest, TheSpaceBarsWidthAndGapPerLayout) {
  struct Case {
    VIKeyMap::LAYOUT layout;
    int gap, width;
  } cases[] = {{VIKeyMap::LAYOUT_US, 78, 182},
               {VIKeyMap::LAYOUT_UK, 52, 156},
               {VIKeyMap::LAYOUT_FRENCH, 52, 156},
               {VIKeyMap::LAYOUT_GERMAN, 52, 156},
               {VIKeyMap::LAYOUT_KATAKANA, 78, 182}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    stage.run([&] { kb->SetLayout(c.layout); });
    const std::vector<DrawnQuad> quads = drawnFrame();
    const int rowY = keyRowY(4);
    // The space bar's left cap where the gap ends, its right cap 8 before
    // its end.
    const int start = x + 16 + c.gap;
    EXPECT_NE(pieceAt(quads, 227, start, rowY), nullptr);
    EXPECT_NE(pieceAt(quads, 229, start + c.width - 8, rowY), nullptr);
    // Nothing is drawn in the gap but the Japanese layouts' first key.
    for (const DrawnQuad& q : quads)
      if (q.y0 == rowY && q.x0 >= x + 16 && q.x1 <= start && q.piece >= 0) {
        EXPECT_EQ(c.layout, VIKeyMap::LAYOUT_KATAKANA) << "piece " << q.piece << " at " << q.x0;
      }
  }
}

TEST_F(KeyboardDrawTest, AKeyThatCannotBeChosenIsDrawnFainter) {
  // Enter, row 2, column 12: after Caps (52 pixels) and 11 keys.
  const int enterX = x + 16 + 52 + 11 * 26, rowY = keyRowY(2);
  struct Case {
    int crEnabled;
    float cap, icon;
  } cases[] = {{0, 0.3f, 0.32f}, {1, 0.75f, 0.8f}};
  for (const Case& c : cases) {
    stage.run([&] { kb->EnableCr(c.crEnabled); });
    const std::vector<DrawnQuad> quads = drawnFrame();
    const DrawnQuad* cap = pieceAt(quads, 227, enterX, rowY);
    ASSERT_NE(cap, nullptr);
    EXPECT_NEAR(cap->colour[3], c.cap, 1e-4);
    // The icon at the label centre (enterX + 26, rowY + 13) less (5, 5).
    const DrawnQuad* icon = pieceAt(quads, 111, enterX + 26 - 5, rowY + 13 - 5);
    ASSERT_NE(icon, nullptr);
    EXPECT_NEAR(icon->colour[3], c.icon, 1e-4);
  }
}

TEST_F(KeyboardDrawTest, LitKeysThePendingDeadKeyAndTheKeyCursor) {
  stage.run([&] { kb->SetLayout(VIKeyMap::LAYOUT_FRENCH); });
  // The dead circumflex (row 1, column 11: after Help's 39 pixels and 10
  // keys) has a cap of its own until it is pending.
  const int deadX = x + 16 + 39 + 10 * 26, row1 = keyRowY(1);
  std::vector<DrawnQuad> quads = drawnFrame();
  EXPECT_NE(pieceAt(quads, 239, deadX, row1), nullptr);
  EXPECT_EQ(pieceAt(quads, 108, deadX, row1), nullptr);
  stage.run([&] {
    kb->SetCursor(1, 11);
    kb->OnKeyDown(VIKEY_CROSS);
    kb->OnKeyUp(VIKEY_CROSS);
  });
  quads = drawnFrame();
  // Pending: the ordinary cap and a half-strength highlight, added.
  EXPECT_NE(pieceAt(quads, 107, deadX, row1), nullptr);
  const DrawnQuad* glow = pieceAt(quads, 108, deadX, row1);
  ASSERT_NE(glow, nullptr);
  EXPECT_NEAR(glow->colour[3], 0.5f, 1e-4);
  // With shift the key gives the diaeresis: not the pending accent.
  stage.run([&] {
    kb->SetCursor(3, 0);
    kb->OnKeyDown(VIKEY_R1);
  });
  quads = drawnFrame();
  EXPECT_NE(pieceAt(quads, 239, deadX, row1), nullptr);
  EXPECT_EQ(pieceAt(quads, 108, deadX, row1), nullptr);
  // Shift on: both Shift keys lit at 0.2.
  const int row3 = keyRowY(3);
  const std::vector<DrawnQuad> lit = piecesAt(quads, 230, row3);
  ASSERT_EQ(lit.size(), 2u);
  EXPECT_EQ(lit[0].x0, x + 16);
  EXPECT_NEAR(lit[0].colour[3], 0.2f, 1e-4);
  // The key cursor's pointer before the left Shift.
  EXPECT_NE(pieceAt(quads, 89, x + 16 - 4, row3 + 5), nullptr);
  stage.run([&] { kb->OnKeyUp(VIKEY_R1); });
}

TEST_F(KeyboardDrawTest, MaskedTextAndTheCaret) {
  stage.run([&] {
    kb->SetMode(1);
    kb->SetText("abc");
    kb->ResetBlink();
  });
  std::vector<DrawnQuad> quads = drawnFrame();
  EXPECT_TRUE(hasLine(quads, u"***"));
  EXPECT_FALSE(hasLine(quads, u"abc"));
  // "*" measures 6: the caret after the third star, 5 below the row's top.
  const DrawnQuad* caret = caretOf(quads);
  ASSERT_NE(caret, nullptr);
  EXPECT_EQ(caret->x0, x + 22 + 18);
  EXPECT_EQ(caret->y0, y + 16 + 5);
  // Plain text, the caret moved back: after "ab".
  stage.run([&] {
    kb->SetMode(0);
    kb->OnKeyDown(17);
  });
  quads = drawnFrame();
  EXPECT_TRUE(hasLine(quads, u"abc"));
  caret = caretOf(quads);
  ASSERT_NE(caret, nullptr);
  EXPECT_EQ(caret->x0, x + 22 + 13);
  // Hidden in the second half second after the action, shown again at
  // once by the next one.
  idleCounts(600);
  EXPECT_EQ(caretOf(drawnFrame()), nullptr);
  stage.run([&] { kb->OnKeyDown(18); });
  EXPECT_NE(caretOf(drawnFrame()), nullptr);
  // A line feed shows as a space; the caret after it stands on the next row.
  stage.run([&] { kb->SetText("ab\n"); });
  quads = drawnFrame();
  EXPECT_TRUE(hasLine(quads, u"ab "));
  caret = caretOf(quads);
  ASSERT_NE(caret, nullptr);
  EXPECT_EQ(caret->x0, x + 22);
  EXPECT_EQ(caret->y0, y + 16 + (20 - 4) + 5);
}

TEST_F(KeyboardDrawTest, ThePromptLineAndTheHelpList) {
  std::vector<DrawnQuad> quads = drawnFrame();
  const int py = y + 2 * 17 + 162;
  EXPECT_NE(pieceAt(quads, 194, x + 16 + 3, py + 4), nullptr);
  EXPECT_NE(pieceAt(quads, 72, x + 16 + 108, py + 5), nullptr);
  EXPECT_TRUE(hasLine(quads, u"Done"));
  EXPECT_TRUE(hasLine(quads, u"Cancel"));
  EXPECT_FALSE(hasLine(quads, u"Shift+Enter = Done"));
  stage.run([&] { kb->EnableCr(1); });
  quads = drawnFrame();
  EXPECT_TRUE(hasLine(quads, u"Shift+Enter = Done"));
  // Right-aligned to end at x + 406 (its last glyph's spacing included).
  int right = 0;
  for (const DrawnQuad& q : quads)
    if (q.glyph && q.y0 == py && q.colour[0] == 1.0f) right = std::max(right, q.x1);
  EXPECT_EQ(right, x + 406 - 1);

  // The help list: each icon centred on its line, its word beside it.
  stage.run([&] {
    kb->SetCursor(1, 0);
    kb->OnKeyDown(VIKEY_CROSS);
  });
  stage.frames(10);
  quads = drawnFrame();
  VIWndEditHelp* help = kb->Help();
  const int left = help->Frame().Left(), top = help->Frame().Top();
  struct Line {
    int x, y, piece;
    std::u16string word;
  } lines[] = {{30, 35, 72, u"Back"}, {30, 55, 71, u"Erase"}, {30, 75, 69, u"Space"}, {30, 95, 70, u"Pick"},
               {210, 35, 192, u"Move"}, {210, 55, 193, u"Shift"}, {210, 75, 194, u"Pick"}};
  for (const Line& l : lines) {
    SCOPED_TRACE(l.piece);
    const VIUITextureRow& row = *GetUITexture(l.piece);
    EXPECT_NE(pieceAt(quads, l.piece, left + l.x, top + l.y - row.h / 2), nullptr);
    EXPECT_TRUE(hasLine(quads, l.word));
  }
  bool hint = false;
  for (const std::u16string& line : gui::drawnLines(quads)) hint = hint || line.find(u"Go on") != std::u16string::npos;
  EXPECT_TRUE(hint);
}

}  // namespace
