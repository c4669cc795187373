// The options screen on the stage: stepping volumes, the output mode and
// the battle music with its preview, going back with the restore, saving
// with its notice, the card prompt and a failed save, and record bytes a
// card may have spoiled.
#include "frontend/ui/viwndoptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "frontend/core/sound/visounddevice.h"
#include "platform/input/pad.h"
#include "tests/frontend/ui/setup_screens_fixture.h"

namespace gui {
namespace {

class OptionsTest : public SetupScreensTest {
 protected:
  void SetUp() override {
    SetupScreensTest::SetUp();
    if (HasFatalFailure()) return;
    options = show<VIWndOptions>([&] {
      auto* o = new VIWndOptions;
      o->Init(&stage.scene());
      return o;
    });
    focus(options);
    stage.frame();
    sounds();
  }
  void TearDown() override {
    if (stage.running()) stage.run([&] { options->Free(); });
    SetupScreensTest::TearDown();
  }
  // From the main menu to a row of a page.
  void openPage(int page, int row = 0) {
    for (int i = 0; i < page; ++i) stage.tap(kHostPadDown);
    stage.tap(kHostPadCross);
    for (int i = 0; i < row; ++i) stage.tap(kHostPadDown);
    sounds();
  }
  void taps(uint16_t button, int n) {
    for (int i = 0; i < n; ++i) stage.tap(button);
  }
  VIGameOptions& record() { return *VIGetGameOptions(); }
  float classVolume(VISOUNDCLASS c) { return stage.sound().SoundClassVolume(c); }
  VIWndOptions* options = nullptr;
};

TEST_F(OptionsTest, VolumesStepByATenthToExactEndsAndReachTheDevice) {
  openPage(VIWndOptions::kSoundPage, 1);
  ASSERT_EQ(options->Setting(), 3);
  taps(kHostPadLeft, 9);
  EXPECT_NEAR(record().volume[0], 0.1f, 1e-5f);
  EXPECT_EQ(classVolume(VISOUNDCLASS_EFFECT), record().volume[0]);
  stage.tap(kHostPadLeft);
  EXPECT_EQ(record().volume[0], 0.0f);
  EXPECT_EQ(sounds(), std::vector<int>(10, 11));
  stage.tap(kHostPadLeft);
  EXPECT_EQ(sounds(), std::vector<int>{9});
  EXPECT_EQ(record().volume[0], 0.0f);
  taps(kHostPadRight, 10);
  EXPECT_EQ(record().volume[0], 1.0f);
  EXPECT_EQ(classVolume(VISOUNDCLASS_EFFECT), 1.0f);
  // The music volume is the next row and the music class.
  stage.tap(kHostPadDown);
  taps(kHostPadLeft, 3);
  EXPECT_NEAR(record().volume[1], 0.7f, 1e-5f);
  EXPECT_EQ(classVolume(VISOUNDCLASS_MUSIC), record().volume[1]);
}

TEST_F(OptionsTest, TheOutputModeTogglesOnTheDevice) {
  openPage(VIWndOptions::kSoundPage, 3);
  ASSERT_EQ(options->Setting(), 5);
  struct Step {
    uint16_t button;
    int mode;
  } steps[] = {{kHostPadLeft, 0}, {kHostPadRight, 1}, {kHostPadRight, 0}};
  for (const Step& s : steps) {
    stage.tap(s.button);
    EXPECT_EQ(record().soundOutput, s.mode);
    EXPECT_EQ(stage.sound().OutputMode(), s.mode);
  }
}

TEST_F(OptionsTest, BattleMusicWrapsAndPlaysOnlyOnTheSoundPage) {
  struct Case {
    unsigned flags;
    int afterLeft;
  } cases[] = {{0, 2}, {VIWndOptions::kFeatureMoreMusic, 9}};
  for (const Case& c : cases) {
    VISetFeatureFlags(c.flags);
    record().battleMusic = 0;
    taps(kHostPadUp, 3);
    openPage(VIWndOptions::kSoundPage);
    ASSERT_EQ(options->Setting(), 2);
    stage.tap(kHostPadLeft);
    EXPECT_EQ(record().battleMusic, c.afterLeft);
    stage.tap(kHostPadRight);
    EXPECT_EQ(record().battleMusic, 0);
    stage.tap(kHostPadRight);
    EXPECT_EQ(options->BattleMusic().Piece(), 1) << c.flags;
    // A streamed piece plays on the sound device's own; a scene piece fades in here.
    if (c.flags == 0) { EXPECT_NE(options->BattleMusic().GetState(), VIBattleMusic::Stopped); }
    stage.tap(kHostPadTriangle);  // back to the main menu: the preview stops at once
    EXPECT_EQ(options->PageShown(), VIWndOptions::kMainMenu);
    EXPECT_EQ(options->BattleMusic().GetState(), VIBattleMusic::Stopped);
  }
}

TEST_F(OptionsTest, LeavingWithoutSavingRestoresAllButTheEditedCopies) {
  // Interface page: camera type; game page: switch B's copy and switch A.
  openPage(VIWndOptions::kInterfacePage, 1);
  ASSERT_EQ(options->Setting(), 0);
  stage.tap(kHostPadRight);
  EXPECT_EQ(record().cameraType, 1);
  stage.tap(kHostPadTriangle);
  stage.tap(kHostPadUp);
  openPage(VIWndOptions::kGamePage);
  ASSERT_EQ(options->Setting(), 8);
  stage.tap(kHostPadRight);
  EXPECT_EQ(options->Copy(8), 0);
  EXPECT_EQ(record().switchB, 0);  // only the copy changed
  taps(kHostPadDown, 2);
  ASSERT_EQ(options->Setting(), 7);
  stage.tap(kHostPadRight);
  EXPECT_EQ(record().switchA, 1);
  record().volume[0] = 0.5f;
  // Escape leaves the page, triangle the screen.
  stage.key(0x29);
  EXPECT_EQ(options->PageShown(), VIWndOptions::kMainMenu);
  EXPECT_TRUE(options->GetVisible());
  stage.tap(kHostPadTriangle);
  EXPECT_FALSE(options->GetVisible());
  EXPECT_EQ(VIWnd::GetFocus(), root);
  EXPECT_EQ(record().cameraType, 0);
  EXPECT_EQ(record().switchA, 0);
  EXPECT_EQ(record().switchB, 0);
  EXPECT_EQ(record().volume[0], 1.0f);
  EXPECT_EQ(classVolume(VISOUNDCLASS_EFFECT), 1.0f);
  // Circle does nothing.
  stage.run([&] { options->SetVisible(true); });
  focus(options);
  stage.tap(kHostPadCircle);
  EXPECT_TRUE(options->GetVisible());
}

TEST_F(OptionsTest, SavingShowsFourFramesOfNoticeThenWritesTheCard) {
  insertCard();
  stage.run([] { VIMemCardPrepare(-1); });
  const std::string file = cardFolder() + "/" + VIMemCardProductId() + "/game.opt";
  openPage(VIWndOptions::kGamePage);
  stage.tap(kHostPadRight);  // switch B's copy
  stage.tap(kHostPadTriangle);
  taps(kHostPadDown, 3);
  stage.tap(kHostPadCross);
  ASSERT_EQ(VIWnd::GetFocus(), &options->Message());
  // The right button (preselected) only returns to the menu.
  stage.tap(kHostPadCross);
  EXPECT_EQ(options->SaveCountdown(), 0);
  EXPECT_EQ(VIWnd::GetFocus(), options);
  stage.tap(kHostPadCross);
  stage.tap(kHostPadLeft);
  stage.run([&] { options->Message().OnKeyDown(VIKEY_CROSS); });
  EXPECT_EQ(options->SaveCountdown(), 4);
  EXPECT_EQ(record().switchB, 1);
  stage.frames(3);
  EXPECT_FALSE(std::filesystem::exists(file));
  stage.frame();
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(options->GetVisible());
  EXPECT_EQ(VIWnd::GetFocus(), root);
}

TEST_F(OptionsTest, ACardNotReadyAsksInOptionsModeAndAFailedSaveSaysSo) {
  taps(kHostPadDown, 3);
  stage.tap(kHostPadCross);
  stage.tap(kHostPadLeft);
  stage.tap(kHostPadCross);
  stage.frames(4);
  EXPECT_EQ(options->CardPromptShown(), 1);
  EXPECT_EQ(McErrWnd()->GetParent(), options);
  EXPECT_EQ(McErrWnd()->Mode(), 1);
  stage.frames(40);
  EXPECT_EQ(McErrWnd()->Screen(), 12);
  // A card now, but without the product's folder: the write fails.
  insertCard();
  stage.tap(kHostPadCross);  // retry
  stage.frames(40);
  EXPECT_EQ(options->CardPromptShown(), 0);
  stage.frames(5);
  EXPECT_EQ(options->SaveFailed(), 1);
  EXPECT_TRUE(options->GetVisible());
  EXPECT_EQ(McErrWnd()->GetParent(), nullptr);
  stage.tap(kHostPadDown);  // ignored while the box is up
  EXPECT_EQ(options->MenuSelection(), 3);
  stage.tap(kHostPadCross);
  EXPECT_EQ(options->SaveFailed(), 0);

  // The prompt's left button closes it: the screen is left unsaved.
  hostMcRemove(0, 0);
  stage.tap(kHostPadCross);
  stage.tap(kHostPadLeft);
  stage.tap(kHostPadCross);
  stage.frames(45);
  ASSERT_EQ(McErrWnd()->Screen(), 12);
  stage.tap(kHostPadLeft);
  stage.tap(kHostPadCross);
  EXPECT_FALSE(options->GetVisible());
}

TEST_F(OptionsTest, SpoiledRecordBytesAreShownAndSteppedWithinTheirLists) {
  record().battleMusic = 200;
  record().cameraType = 7;
  record().cameraAxis = 9;
  record().soundOutput = 3;
  record().compactKeyboard = 250;
  record().volume[0] = std::numeric_limits<float>::quiet_NaN();
  record().volume[1] = 7.5f;
  for (int page = 0; page < 3; ++page) {
    openPage(page);
    stage.frames(2);
    stage.tap(kHostPadTriangle);
    stage.tap(kHostPadUp);
    stage.tap(kHostPadUp);
  }
  struct Case {
    int setting;
    int word;
  } cases[] = {{0, 68}, {1, 779}, {2, 796}, {5, 804}, {6, 755}};
  for (const Case& c : cases) EXPECT_EQ(text(options->ValueText(c.setting)), text(word(c.word))) << c.setting;
  openPage(VIWndOptions::kSoundPage);
  stage.tap(kHostPadLeft);
  EXPECT_EQ(record().battleMusic, 1);
  stage.tap(kHostPadDown);
  stage.tap(kHostPadLeft);  // NaN counts as silence: nothing below it
  EXPECT_EQ(record().volume[0], 0.0f);
  stage.tap(kHostPadDown);
  sounds();
  stage.tap(kHostPadRight);  // 7.5 counts as full
  EXPECT_EQ(record().volume[1], 1.0f);
  EXPECT_EQ(sounds(), std::vector<int>{9});
}

}  // namespace
}  // namespace gui
