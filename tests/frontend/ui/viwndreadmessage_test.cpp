// The message reader played on the front-end stage: its scroll bar's
// position, where it stops scrolling, its text limit, what appending leaves
// alone, and closing back to its parent.
#include "frontend/ui/viwndreadmessage.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/core/base/vistring.h"
#include "tests/frontend/gui_harness.h"
#include "tests/frontend/ui/ui_text.h"

namespace {

std::u16string numbered(int n) {
  std::u16string s;
  for (int i = 0; i < n; ++i) {
    s += static_cast<char16_t>(u'A' + i % 26);
    s += u'\n';
  }
  return s;
}


class ReaderTest : public gui::GuiTest {
 protected:
  void SetUp() override {
    startOn(gui::fixtureDiscFolder());
    reader = show<VIWndReadMessage>();
    stage.run([&] { reader->Init(); });
  }
  void read(const std::u16string& text) {
    stage.run([&] { reader->SetMessage(us(text)); });
    focus(reader);
    stage.frame();
    sounds();
  }
  VIWndReadMessage* reader = nullptr;
};

TEST_F(ReaderTest, TheScrollBarShowsNoThumbUntilTheTextOutgrowsTheWindow) {
  struct Case {
    int lines;
    float position;
  } cases[] = {{1, -1.0f}, {7, -1.0f}, {8, 0.0f}, {12, 0.0f}};
  for (const Case& c : cases) {
    read(numbered(c.lines));
    EXPECT_EQ(reader->LineCount(), c.lines);
    EXPECT_EQ(reader->ScrollPosition(), c.position) << c.lines;
  }
  // Scrolled to the last page, the thumb is at the end.
  reader->SetVisible(false);
  stage.tap(kHostPadDown, 5);
  EXPECT_EQ(reader->TopLine(), 5);
  EXPECT_EQ(reader->ScrollPosition(), 1.0f);
}

TEST_F(ReaderTest, ScrollingRefusesAtBothEnds) {
  read(numbered(9));
  reader->SetVisible(false);
  struct Step {
    uint16_t button;
    int top;
    int sound;
  } steps[] = {
      {kHostPadUp, 0, 9}, {kHostPadDown, 1, 11}, {kHostPadDown, 2, 11}, {kHostPadDown, 2, 9}, {kHostPadUp, 1, 11},
  };
  for (const Step& s : steps) {
    stage.tap(s.button);
    EXPECT_EQ(reader->TopLine(), s.top);
    EXPECT_EQ(sounds(), std::vector<int>{s.sound});
  }
  // Drawn: the title (its shadow first), seven lines from the top line, the
  // hint after its icon.
  reader->SetVisible(true);
  const std::vector<std::u16string> shown = gui::drawnLines(drawnFrame());
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"Letter", u"Letter", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u" Go on"}));
}

TEST_F(ReaderTest, TheTextIsCutAt8191CharactersAndAppendingKeepsTheLayout) {
  stage.run([&] {
    reader->SetMessage(us(std::u16string(9000, u'x')));
    EXPECT_EQ(VIString::strlen16(reader->Message()), 8191);
    reader->SetMessage(us(std::u16string(8000, u'x')));
    reader->AppendMessage(us(std::u16string(500, u'y')));
    EXPECT_EQ(VIString::strlen16(reader->Message()), 8191);
    EXPECT_EQ(reader->Message()[8000], u'y');
  });
  read(numbered(9));
  reader->SetVisible(false);
  stage.tap(kHostPadDown);
  // Appended lines are not counted until the text is set again or the
  // focus comes back.
  stage.run([&] { reader->AppendMessage(us(numbered(5))); });
  reader->SetVisible(true);
  stage.frame();
  EXPECT_EQ(reader->LineCount(), 9);
  EXPECT_EQ(reader->TopLine(), 1);
  focus(root);
  focus(reader);
  stage.frame();
  EXPECT_EQ(reader->LineCount(), 14);
  EXPECT_EQ(reader->TopLine(), 0);
}

TEST_F(ReaderTest, TriangleHidesItAndHandsTheFocusBack) {
  read(numbered(3));
  stage.tap(kHostPadCross);
  EXPECT_EQ(VIWnd::GetFocus(), reader);
  stage.tap(kHostPadTriangle);
  EXPECT_EQ(reader->GetVisible(), 0);
  EXPECT_EQ(VIWnd::GetFocus(), root);
  EXPECT_EQ(sounds(), std::vector<int>{8});
  // Releases climb to the parent; the triangle's went to the root as the
  // focus window.
  EXPECT_EQ(root->keysUp, (std::vector<int>{VIKEY_CROSS, VIKEY_TRIANGLE}));
  EXPECT_TRUE(root->keysDown.empty());
}

}  // namespace
