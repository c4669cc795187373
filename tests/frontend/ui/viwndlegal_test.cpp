// The set-up program's legal notice, title card and language chooser played
// on the front-end stage: when each lets go of the focus, the card's fade
// and START, the chooser's steps, its countdown and the language it leaves
// behind.
#include "frontend/ui/viwndlegal.h"

#include <gtest/gtest.h>

#include "frontend/core/base/vilanguage.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/game/vigameoptions.h"
#include "frontend/ui/viwndlanguage.h"
#include "tests/frontend/gui_harness.h"

namespace {

class SetupScreensTest : public gui::GuiTest {
 protected:
  void SetUp() override { startOn(gui::fixtureDiscFolder()); }
  bool focused(VIWnd* w) const { return VIWnd::GetFocus() == w; }
  int64_t now() {
    int64_t t = 0;
    stage.run([&] { t = static_cast<int64_t>(VITimer::GetTime()); });
    return t;
  }
  // Frames until the card lets go; the clock, from its start, at each draw
  // it held on is at most 7,500; the one at which it let go is returned.
  int64_t drawsUntilReleased(VIWndTimedScreen* card) {
    for (int n = 0; n < 100; ++n) {
      const int64_t at = now() - card->StartTime();
      stage.frame();
      if (!focused(card)) return at;
      EXPECT_LE(at, 7500);
    }
    ADD_FAILURE() << "the card did not end";
    return 0;
  }
  // Frames until the window lets go of the focus; -1 when it still holds it
  // after `limit`.
  int framesUntilReleased(VIWnd* w, int limit) {
    for (int n = 1; n <= limit; ++n) {
      stage.frame();
      if (!focused(w)) return n;
    }
    return -1;
  }
};

TEST_F(SetupScreensTest, TheLegalNoticeLetsGoAtItsFirstDraw) {
  VIWndLegal* legal = show<VIWndLegal>();
  focus(legal);
  EXPECT_TRUE(focused(legal));
  EXPECT_EQ(framesUntilReleased(legal, 1), 1);
  // Drawn again, it leaves a focus given elsewhere alone.
  gui::RecordingWnd* other = show<gui::RecordingWnd>();
  focus(other);
  stage.frame();
  EXPECT_TRUE(focused(other));
}

TEST_F(SetupScreensTest, TheTitleCardFadesInHoldsAndFadesOut) {
  struct Case {
    double t;
    float alpha;  // negative: nothing drawn
  } cases[] = {{0.0, 0.0f}, {0.5, 0.5f}, {1.0, 1.0f}, {4.0, 1.0f}, {6.0, 1.0f},
               {6.5, 0.5f}, {6.9, 0.1f}, {7.0, -1.0f}, {7.4, -1.0f}, {8.0, -1.0f}};
  for (const Case& c : cases) EXPECT_NEAR(VIWndPresents::AlphaAt(c.t), c.alpha, 1e-5) << c.t;

  // It ends at its first draw after 7.5 seconds of the front end's clock
  // (7,500 counts).
  VIWndPresents* card = show<VIWndPresents>();
  focus(card);
  idleCounts(7400);
  EXPECT_GT(drawsUntilReleased(card), 7500);
}

TEST_F(SetupScreensTest, StartSkipsTheCardOnlyAfterFiveSeconds) {
  VIWndPresents* card = show<VIWndPresents>();
  focus(card);
  // At 4 seconds START changes nothing.
  idleCounts(4000);
  const int64_t start = card->StartTime();
  stage.tap(kHostPadStart);
  EXPECT_EQ(card->StartTime(), start);
  EXPECT_TRUE(focused(card));
  // At 6 seconds it puts the card at 7 seconds: it ends within half a
  // second.
  idleCounts(2000);
  const int64_t pressed = now();
  stage.press(kHostPadStart);
  stage.frame();
  stage.release(kHostPadStart);
  EXPECT_EQ(pressed - card->StartTime(), 7000);
  const int64_t end = drawsUntilReleased(card);
  EXPECT_GT(end, 7500);
  EXPECT_LE(card->StartTime() + end - pressed, 500 + kCountsPerField);
}

TEST_F(SetupScreensTest, TheChooserOpensOnTheRecordsLanguage) {
  struct Case {
    uint8_t byte;
    int selection;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {200, 2}};
  VIWndLanguage* chooser = show<VIWndLanguage>();
  stage.run([&] { chooser->Init(); });
  for (const Case& c : cases) {
    VIGetGameOptions()->language = c.byte;
    focus(root);
    focus(chooser);
    EXPECT_EQ(chooser->Selection(), c.selection) << int(c.byte);
  }
  EXPECT_STREQ(sLanguageText[0], "English");
  EXPECT_STREQ(sLanguageText[1], "Fran\xE7" "ais");
  EXPECT_STREQ(sLanguageText[2], "Deutsch");
}

TEST_F(SetupScreensTest, TheChooserStepsRoundItsLanguages) {
  VIWndLanguage* chooser = show<VIWndLanguage>();
  stage.run([&] { chooser->Init(); });
  VIGetGameOptions()->language = 1;
  focus(chooser);
  // Keys need no drawing: the frames go quicker with the window hidden.
  chooser->SetVisible(false);
  struct Step {
    std::function<void()> input;
    int selection;
  } steps[] = {
      {[&] { stage.tap(kHostPadLeft); }, 2},  // left from English: Deutsch
      {[&] { stage.tap(kHostPadRight); }, 0},
      {[&] { stage.tap(kHostPadRight); }, 1},
      {[&] { stage.key(toolwriters::FrontEndStage::keyNamed("left")); }, 0},
      {[&] { stage.key(toolwriters::FrontEndStage::keyNamed("right")); }, 1},
  };
  for (const Step& s : steps) {
    s.input();
    EXPECT_EQ(chooser->Selection(), s.selection);
    EXPECT_EQ(sounds(), std::vector<int>{11});
  }
  // Other keys do nothing.
  stage.tap(kHostPadCircle);
  EXPECT_EQ(chooser->Selection(), 1);
  EXPECT_TRUE(sounds().empty());
}

TEST_F(SetupScreensTest, ConfirmingCountsDownThenStoresTheLanguageAndReloadsTheWords) {
  VIWndLanguage* chooser = show<VIWndLanguage>();
  stage.run([&] { chooser->Init(); });
  VIGetGameOptions()->language = 1;
  focus(chooser);
  stage.tap(kHostPadRight);  // Français
  sounds();
  stage.tap(kHostPadCross);
  EXPECT_EQ(sounds(), std::vector<int>{15});
  EXPECT_EQ(chooser->Countdown(), 58);
  // While it counts, the arrows do nothing.
  stage.tap(kHostPadLeft);
  EXPECT_EQ(chooser->Selection(), 1);
  EXPECT_TRUE(sounds().empty());
  // A second confirmation starts the 60 draws again (with Enter).
  stage.key(toolwriters::FrontEndStage::keyNamed("enter"));
  EXPECT_EQ(sounds(), std::vector<int>{15});
  EXPECT_EQ(chooser->Countdown(), 58);
  EXPECT_EQ(VIGetGameOptions()->language, 1);
  // Meanwhile the screen is blank.
  EXPECT_TRUE(drawnFrame().empty());
  // The 59th draw from the confirmation stores it and lets go.
  EXPECT_EQ(framesUntilReleased(chooser, 100), 56);
  EXPECT_EQ(VIGetGameOptions()->language, 2);
  EXPECT_EQ(VILanguage::GetDefault(), VILanguage::GetID("fr"));
  const unsigned short* ok = stage.ui().GetWord(786);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(ok)), u"fr:OK");
  // Shown again, it starts afresh on the stored language and takes keys.
  focus(chooser);
  EXPECT_EQ(chooser->Countdown(), 0);
  EXPECT_EQ(chooser->Selection(), 1);
  chooser->SetVisible(false);
  stage.tap(kHostPadRight);
  EXPECT_EQ(chooser->Selection(), 2);
}

}  // namespace
