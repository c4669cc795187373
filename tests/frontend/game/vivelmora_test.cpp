// The lobby application object on a host-only stage: it starts its own
// engine, reads the lobby's scene files, shows the lobby-page window and the
// terms window, and ends with the lobby-page window's code after the fade.
#include "frontend/game/vivelmora.h"

#include <gtest/gtest.h>

#include <memory>

#include "frontend/core/base/vitimer.h"
#include "frontend/game/vilauncher.h"
#include "platform/display.h"
#include "platform/storage/disc.h"
#include "tests/frontend/game/lobby_disc.h"
#include "tests/support/host_capture.h"

namespace {

// Calls that drive the application go through stage.run, and so do its making and its end; the
// tests read the results outside.
class VelmoraTest : public ::testing::Test {
 protected:
  void start(const std::string& disc) { lobbydisc::startHostOnly(stage, disc); }
  // The application is freed while the stage still runs, and only then is the stage stopped. It is
  // null in a test that never made one.
  void TearDown() override {
    if (app) stage.run([&] {
        app->Free();
        app.reset();
      });
    stage.stop();
  }
  // The result starts at -2, which is neither success (0) nor the failure code (-1). The name and
  // password arrays end with the lambda, so the application has to keep its own copies;
  // GetVelmoraName is read after that.
  int init(const std::string& disc, int mode = 1) {
    start(disc);
    int result = -2;
    stage.run([&] {
      app = std::make_unique<VIVelmora>();
      char user[] = "player", password[] = "hunter22";
      result = app->Init(mode, "Coop", user, password, "Hero", "Warrior", 9);
    });
    return result;
  }
  // One Process call: 0 means the lobby goes on, any other value is its end code. The -9 would
  // show that the call never ran.
  int frame() {
    int code = -9;
    stage.run([&] { code = app->Process(); });
    return code;
  }

  toolwriters::FrontEndStage stage;
  std::unique_ptr<VIVelmora> app;
};

TEST_F(VelmoraTest, StartsWithTheLobbyPageWindowAsRootAndMasksThePassword) {
  // The capture has to exist before init, since the line with the name is written while Init runs.
  LogCapture log;
  ASSERT_EQ(init(lobbydisc::folder()), 0);
  EXPECT_TRUE(log.contains("player, ********\n"));
  EXPECT_FALSE(log.contains("hunter22"));
  EXPECT_EQ(app->Windows().Root(), &app->LobbyWindow());
  EXPECT_EQ(VIWnd::GetFocus(), &app->LobbyWindow());
  EXPECT_EQ(frame(), 0);
  ASSERT_NE(app->LobbyWindow().CurrentPage(), nullptr);
  // Mode 1 opens this page; the page window's own tests use mode 2 and start on KLVMainc.xml.
  EXPECT_STREQ(app->LobbyWindow().CurrentPage()->GetName(), "data/ui/KLVMains.xml");
  EXPECT_STREQ(app->LobbyWindow().GetVelmoraName(), "player");
  EXPECT_EQ(app->IsRunning(), 1);
}

TEST_F(VelmoraTest, ALoadingPictureShowsWhileTheLobbysFilesLoad) {
  LogCapture log;
  start(lobbydisc::folder());
  // Cleared after the stage has started and before Init, so the list holds just the lookups Init
  // makes. That is why this test does not use init().
  hostDiscClearLookups();
  int result = -2;
  stage.run([&] {
    app = std::make_unique<VIVelmora>();
    char user[] = "player", password[] = "pw";
    result = app->Init(1, "Coop", user, password, "Hero", "Warrior", 9);
  });
  ASSERT_EQ(result, 0);
  // One of the four pictures, read after the renderer started and before
  // the scene files, and still on the display until the first frame.
  int pictures = 0;
  bool sceneFileBefore = false;
  for (const HostDiscLookup& l : hostDiscLookups()) {
    if (l.path.find("\\DATA2\\US\\LOADING") == 0) {
      ++pictures;
      EXPECT_FALSE(sceneFileBefore) << l.path;
    }
    // Updated after the check, so each picture is compared with the files looked up before it.
    sceneFileBefore = sceneFileBefore || l.path.find(".CSF") != std::string::npos ||
                      l.path.find(".csf") != std::string::npos;
  }
  EXPECT_EQ(pictures, 1);
  EXPECT_LT(log.text().find("Raster Init\n"), log.text().find("Loading Screen\n"));
  // No frame has run since Init, so the display registers must still hold the loading screen's
  // values.
  EXPECT_EQ(hostDisplayRead(HostDisplayReg::Pmode), kVIScreenPmode);
  EXPECT_EQ(hostDisplayRead(HostDisplayReg::Dispfb1), kVIScreenDispfb);
}

TEST_F(VelmoraTest, TermsShowBlanksForTabsAndStopOnlyWhenTheyHaveTheFocus) {
  ASSERT_EQ(init(lobbydisc::folder()), 0);
  frame();
  // The text has no 0 at its end; the count of 4 is passed instead, and got[4] shows that the copy
  // is given one. The 9s are tabs.
  const unsigned short text[] = {'a', 9, 'b', 9};
  stage.run([&] { app->ReceiveEula(0, text, 4); });
  ASSERT_NE(app->TermsWindow().pendingText, nullptr);
  const unsigned short* got = app->TermsWindow().pendingText;
  EXPECT_EQ(got[0], 'a');
  EXPECT_EQ(got[1], ' ');
  EXPECT_EQ(got[3], ' ');
  EXPECT_EQ(got[4], 0);
  EXPECT_EQ(app->TermsWindow().newText, 1);
  // A failed answer leaves the text alone.
  const unsigned short other[] = {'x'};
  stage.run([&] { app->ReceiveEula(3, other, 1); });
  EXPECT_EQ(app->TermsWindow().pendingText[0], 'a');

  // The terms do not have the focus yet, so this stop must not spoil the DoEula that follows.
  stage.run([&] { app->StopEula(); });
  frame();
  stage.run([&] { app->DoEula(); });
  EXPECT_EQ(app->FocusWindow(), &app->TermsWindow());
  EXPECT_EQ(app->TermsWindow().GetParent(), &app->LobbyWindow());
  frame();
  EXPECT_EQ(app->TermsWindow().GetParent(), &app->LobbyWindow());
  // Now the terms have the focus, and by the end of the next frame they are off the lobby window
  // and the focus is back on it.
  stage.run([&] { app->StopEula(); });
  frame();
  EXPECT_EQ(app->TermsWindow().GetParent(), nullptr);
  EXPECT_EQ(app->FocusWindow(), &app->LobbyWindow());
  EXPECT_EQ(app->TermsWindow().shown, 0);
}

TEST_F(VelmoraTest, AfterEndProcessReturnsTheCodeByTheSixteenthFrame) {
  ASSERT_EQ(init(lobbydisc::folder()), 0);
  frame();
  stage.run([&] { app->LobbyWindow().Finish(); });
  int frames = 0, code = 0;
  // The limit of 40 keeps a code that never comes from hanging the test.
  while (code == 0 && frames < 40) {
    code = frame();
    ++frames;
  }
  EXPECT_EQ(code, 1);
  EXPECT_LE(frames, VIVelmora::kEndFrames);
  EXPECT_EQ(app->FocusWindow(), nullptr);
}

TEST_F(VelmoraTest, RefusingTheTermsEndsWithCodeTwoWhateverWasSetBefore) {
  ASSERT_EQ(init(lobbydisc::folder()), 0);
  frame();
  stage.run([&] {
    app->DoEula();
    // Code 1 is set first to show that the refusal, EulaComplete(0), replaces it with 2.
    app->LobbyWindow().SetReturnCode(1);
    app->EulaComplete(0);
  });
  // No frame runs in between, so the terms window must already be detached when EulaComplete
  // returns.
  EXPECT_EQ(app->TermsWindow().GetParent(), nullptr);
  int code = 0;
  for (int i = 0; i < VIVelmora::kEndFrames && code == 0; ++i) code = frame();
  EXPECT_EQ(code, 2);
}

TEST_F(VelmoraTest, TheLobbyRunGivesMinusOneWhenInitFails) {
  start(lobbydisc::folderWithoutPregame());
  int result = 0;
  stage.run([&] {
    char user[] = "u", password[] = "p";
    // velmora_main makes its own application, so app stays null here. The result starts at 0, so
    // the -1 can only come from the call.
    result = velmora_main(2, "Coop", user, password, "Hero", "Warrior", 3);
  });
  EXPECT_EQ(result, -1);
}

TEST_F(VelmoraTest, CircleOnTheFirstPageEndsTheRunWithCodeTwo) {
  ASSERT_EQ(init(lobbydisc::folder(), 2), 0);
  frame();
  // The key goes straight to the window, without the controller. The code then arrives through
  // Process within kEndFrames frames.
  stage.run([&] { app->LobbyWindow().OnKeyDown(27); });
  int code = 0;
  for (int i = 0; i < VIVelmora::kEndFrames && code == 0; ++i) code = frame();
  EXPECT_EQ(code, 2);
}

}  // namespace
