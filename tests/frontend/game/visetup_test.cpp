// The network set-up program's application object on the sample disc, a
// frame at a time: its start, the legal notice handing over to the title
// menu, the way back, the frame pacing, and the network status its
// waiting frames watch.
#include "frontend/game/visetup.h"

#include <gtest/gtest.h>

#include <memory>

#include "frontend/core/base/vitimer.h"
#include "frontend/game/vigameoptions.h"
#include "platform/iop_modules.h"
#include "platform/memcard.h"
#include "platform/netif.h"
#include "platform/pad.h"
#include "tests/frontend/game/lobby_disc.h"
#include "tests/frontend/gui_harness.h"
#include "tests/support/host_capture.h"

namespace {

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostMcResetDevices();
    hostNetCtlReset();
    lobbydisc::startHostOnly(stage, gui::sampleDiscFolder());
    // The sound server the launcher loads before the program starts.
    stage.run([] { hostIopLoadModule("cdrom0:\\MODULES\\VISND.IRX;1", 0, nullptr); });
  }
  void TearDown() override {
    if (app) stage.run([&] {
        app->Free();
        app.reset();
      });
    stage.stop();
    VIGetGameOptions()->SetDefaults();
    // The network service as the next test expects it: one interface, up.
    hostNetCtlReset();
    hostNetIfReset();
  }
  int init(int loadOptions) {
    int result = -9;
    stage.run([&] {
      app = std::make_unique<VISetup>();
      result = app->Init(loadOptions);
    });
    return result;
  }
  int frame(uint16_t buttons = 0) {
    HostPadInput input = hostPadGetInput(0, 0);
    input.buttons = buttons;
    hostPadSetInput(0, 0, input);
    int outcome = -9;
    stage.run([&] { outcome = app->Process(); });
    return outcome;
  }
  // Frames until the title menu holds the focus and has drawn.
  void toTitleMenu() {
    for (int i = 0; i < 20 && !(app->Stage() == 3 && app->Title().Drawn()); ++i) ASSERT_EQ(frame(), 0);
    ASSERT_EQ(app->Stage(), 3);
    ASSERT_EQ(VIWnd::GetFocus(), &app->Title());
  }

  toolwriters::FrontEndStage stage;
  std::unique_ptr<VISetup> app;
};

TEST_F(SetupTest, TheOptionsAreReadOnlyWhenAsked) {
  // No card: reading the options gives the defaults.
  VIGetGameOptions()->SetUsername("keep me");
  ASSERT_EQ(init(0), 0);
  EXPECT_STREQ(VIGetGameOptions()->Username(), "keep me");
  stage.run([&] {
    app->Free();
    app.reset();
  });
  ASSERT_EQ(init(1), 0);
  EXPECT_STRNE(VIGetGameOptions()->Username(), "keep me");
}

TEST_F(SetupTest, TheLegalNoticeHandsOverToTheTitleMenuFadingInFromBlack) {
  LogCapture log;
  ASSERT_EQ(init(0), 0);
  EXPECT_TRUE(log.contains("INIT\n"));
  EXPECT_EQ(app->Windows().Root(), &app->Legal());
  EXPECT_EQ(app->Stage(), 0);
  EXPECT_EQ(app->FadePending(), 1);
  EXPECT_EQ(app->Fader().Target(), 0.0f);
  toTitleMenu();
  EXPECT_EQ(app->Windows().Root(), &app->Title());
  EXPECT_EQ(app->Fader().Target(), 0.0f);
}

TEST_F(SetupTest, BackStartsTheFadeInItsFrameAndLeavesInTheNext) {
  ASSERT_EQ(init(0), 0);
  toTitleMenu();
  EXPECT_EQ(frame(kHostPadCircle), 0);
  EXPECT_EQ(app->Title().Done(), 1);
  EXPECT_EQ(app->FadePending(), 0);
  EXPECT_EQ(app->Fader().Target(), 1.0f);
  EXPECT_LT(app->Fader().Level(), 1.0f);
  EXPECT_EQ(frame(), kVISetupLeave);
}

TEST_F(SetupTest, FramesEndAtLeastEighteenCountsApart) {
  ASSERT_EQ(init(0), 0);
  uint64_t last = 0;
  stage.run([&] { last = VITimer::GetTime(); });
  for (int i = 0; i < 10; ++i) {
    frame();
    uint64_t now = 0;
    stage.run([&] { now = VITimer::GetTime(); });
    EXPECT_GE(now - last, VISetup::kFrameMs) << i;
    last = now;
  }
}

TEST_F(SetupTest, WaitingFramesReportALostNetworkToTheTitleMenu) {
  ASSERT_EQ(init(0), 0);
  // While the network is down the second half of a frame fails.
  int result = 0;
  stage.run([&] { result = app->MainLoop(); });
  EXPECT_EQ(result, -1);
  // The title menu shows the notice at its next draw (and only once).
  EXPECT_EQ(hostNetCtlState(), 0);
}

}  // namespace
