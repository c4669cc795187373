// The terms window played on the front-end stage: how its text is broken
// into rows, how far it scrolls and with which sounds, the auto-repeat of a
// held direction, the row table's limit, the pending text the lobby hands
// over and the acceptance reported to the lobby application.
#include "frontend/ui/viwndeula.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/core/base/vimem.h"
#include "frontend/game/vilobbywindow.h"
#include "tests/frontend/gui_harness.h"

namespace {

// The lobby application as the terms window sees it: it records the
// completions.
class TermsApp : public VILobbyApp {
 public:
  void End() override {}
  void DoEula() override {}
  void ReceiveEula(int, const unsigned short*, int) override {}
  void EulaComplete(unsigned char accepted) override { completions.push_back(accepted); }
  int GetMode() const override { return 1; }
  const char* GetDescription() const override { return ""; }
  const char* GetPlayerName() const override { return ""; }
  const char* GetClassName() const override { return ""; }
  int GetLevel() const override { return 1; }
  std::vector<int> completions;
};

std::u16string lines(int n) {
  std::u16string s;
  for (int i = 0; i < n; ++i) s += u"a\n";
  return s;
}

class TermsTest : public gui::GuiTest {
 protected:
  void SetUp() override {
    startOn(gui::fixtureDiscFolder());
    terms = show<VIWndEula>();
    stage.run([&] {
      ASSERT_EQ(terms->Init(), 0);
      terms->SetAppPtr(static_cast<VILobbyApp*>(&app));
    });
    focus(terms);
  }
  // The window's text replaced; its rows are built at the next frame.
  void setText(const std::u16string& text) {
    stage.run([&] { terms->SetText(reinterpret_cast<const unsigned short*>(text.data()), static_cast<int>(text.size())); });
    stage.frame();
    sounds();
  }
  std::u16string row(int n) const {
    const VIWndEula::Row& r = terms->RowAt(n);
    return std::u16string(reinterpret_cast<const char16_t*>(terms->Text()) + r.start, static_cast<size_t>(r.length));
  }

  TermsApp app;
  VIWndEula* terms = nullptr;
};

TEST_F(TermsTest, TextIsBrokenIntoRowsOfTheUsableWidth) {
  // The usable width is 600 - 100: a run of "a" (6 pixels each) ends its
  // row at the character whose predecessors pass 500, the 84th.
  const std::u16string word(100, u'a');
  struct Case {
    std::u16string text;
    std::vector<std::u16string> rows;
    std::vector<int> broken;
  } cases[] = {
      {u"A\r\nB", {u"A \n", u"B"}, {1, 0}},
      {u"x\ty", {u"x y"}, {0}},
      {word, {word.substr(0, 84), word.substr(84)}, {1, 0}},
      // After the last space seen, which stays on its row.
      {std::u16string(60, u'a') + u" " + std::u16string(60, u'b'),
       {std::u16string(60, u'a') + u" ", std::u16string(60, u'b')},
       {1, 0}},
      {u"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    setText(c.text);
    ASSERT_EQ(terms->RowCount(), static_cast<int>(c.rows.size()));
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(row(static_cast<int>(i)), c.rows[i]) << i;
      EXPECT_EQ(terms->RowAt(static_cast<int>(i)).broken, c.broken[i]) << i;
    }
  }
  // Tabs are stored as spaces, and drawn so.
  setText(u"x\ty");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(terms->Text())), u"x y");
  const std::vector<std::u16string> shown = gui::drawnLines(drawnFrame());
  EXPECT_NE(std::find(shown.begin(), shown.end(), u"x y"), shown.end());
}

TEST_F(TermsTest, ScrollingStopsAtEitherEndWithARefusal) {
  struct Case {
    int rows;
    std::vector<int> tops;  // after each tap of down
    std::vector<int> sounds;
  } cases[] = {
      // 25 rows: top row 5 shows rows 5 to 24, the last 20.
      {25, {1, 2, 3, 4, 5, 5}, {11, 11, 11, 11, 11, 9}},
      {20, {0}, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    setText(lines(c.rows));
    ASSERT_EQ(terms->RowCount(), c.rows);
    // Keys need no drawing: the frames go quicker with the window hidden.
    terms->SetVisible(false);
    std::vector<int> tops;
    for (size_t i = 0; i < c.tops.size(); ++i) {
      stage.tap(kHostPadDown);
      tops.push_back(terms->TopRow());
    }
    EXPECT_EQ(tops, c.tops);
    EXPECT_EQ(sounds(), c.sounds);
    terms->SetVisible(true);
  }
  terms->SetVisible(false);
  stage.tap(kHostPadUp);
  EXPECT_EQ(sounds(), std::vector<int>{9});
}

TEST_F(TermsTest, AHeldDirectionRepeatsAfterTenFramesThenEveryTwo) {
  setText(lines(100));
  // Frame by frame while down is held: a step at once, one after 10 frames,
  // then one every 2.
  std::vector<int> tops;
  stage.onDrawn = [&] { tops.push_back(terms->TopRow()); };
  stage.press(kHostPadDown);
  stage.frames(15);
  stage.release(kHostPadDown);
  stage.frames(3);
  stage.onDrawn = nullptr;
  EXPECT_EQ(tops, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 4, 4, 4}));
  EXPECT_EQ(terms->RepeatCountdown(), 0);
  EXPECT_EQ(sounds(), std::vector<int>(4, 11));
}

TEST_F(TermsTest, RowsStopAtTheTableAndTextComesOverPending) {
  // A text of many more rows than the table holds shows its first 1,024.
  setText(lines(3000));
  EXPECT_EQ(terms->RowCount(), VIWndEula::kMaxRows);
  EXPECT_EQ(terms->RowAt(VIWndEula::kMaxRows - 1).start, 2 * (VIWndEula::kMaxRows - 1));
  // The lobby hands a text over; the next draw takes it in.
  const std::u16string handed = u"New\nterms";
  stage.run([&] {
    auto* buffer = static_cast<unsigned short*>(VIMemAlloc((handed.size() + 1) * 2));
    std::copy(handed.begin(), handed.end(), buffer);
    buffer[handed.size()] = 0;
    terms->SetPendingText(buffer, static_cast<int>(handed.size()));
  });
  EXPECT_EQ(terms->newText, 1);
  stage.frame();
  EXPECT_EQ(terms->newText, 0);
  EXPECT_EQ(terms->pendingText, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(terms->Text())), handed);
  EXPECT_EQ(terms->RowCount(), 2);
  EXPECT_EQ(terms->TopRow(), 0);
}

TEST_F(TermsTest, CrossOrCircleAcceptsTheTerms) {
  setText(lines(3));
  terms->SetVisible(false);
  stage.tap(kHostPadRight);
  EXPECT_EQ(terms->Selection(), 1);
  stage.tap(kHostPadRight);
  stage.tap(kHostPadLeft);
  EXPECT_EQ(terms->Selection(), 0);
  EXPECT_EQ(sounds(), (std::vector<int>{11, 11}));
  stage.tap(kHostPadCross);
  stage.tap(kHostPadCircle);
  EXPECT_EQ(app.completions, (std::vector<int>{1, 1}));
  EXPECT_EQ(sounds(), (std::vector<int>{15, 15}));
  // Without an application the window only sounds.
  terms->SetAppPtr(nullptr);
  stage.tap(kHostPadCross);
  EXPECT_EQ(app.completions.size(), 2u);
}

}  // namespace
