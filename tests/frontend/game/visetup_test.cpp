// The network set-up program's application object on the sample disc, a
// frame at a time: its start, the legal notice handing over to the title
// menu, the way back, the frame pacing, and the network status its
// waiting frames watch.
#include "frontend/game/visetup.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "frontend/core/base/vitimer.h"
#include "frontend/ee_support_dll/vimemcard.h"
#include "frontend/game/vigameoptions.h"
#include "frontend/ui/viwndmcerr.h"
#include "platform/input/pad.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/net/netcnf.h"
#include "platform/net/netif.h"
#include "platform/storage/memcard.h"
#include "tests/frontend/game/lobby_disc.h"
#include "tests/frontend/gui_harness.h"
#include "tests/support/disc_fixture.h"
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
  // The network control's state at the end of a waiting frame: 0 (down) and
  // 5 (failed) fail the frame and leave the matching notice for the title
  // menu, clearing the other; any other state leaves both as they were.
  HostNetConfig home;
  home.name = "Combination1";
  home.deviceName = "Other/Card";
  hostNetCnfSetStored("mc0:", {home});
  struct Case {
    const char* what;
    std::function<void()> state;
    bool detachedBefore;
    int result, detached, ispLost;
  };
  auto bringUp = [](int state) {
    return [state] {
      hostNetCtlReset();
      ASSERT_EQ(hostNetCtlSelect("mc0:", "Combination1"), 0);
      hostNetCtlSetPhases({{0, state, "phase"}});
      ASSERT_EQ(hostNetCtlUp(), 0);
    };
  };
  const Case cases[] = {
      {"down", [] { hostNetCtlReset(); }, false, -1, 1, 0},
      {"failed", [] { hostNetCtlRaise(HostNetEvent::ProviderLost); }, true, -1, 0, 1},
      {"starting", bringUp(kHostNetStateStarting), true, 0, 1, 0},
      {"up", bringUp(kHostNetStateUp), false, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int result = -9;
    stage.run([&] {
      c.state();
      if (c.detachedBefore)
        app->Title().NotifyDetached();
      else
        app->Title().NotifyIspLost();
      result = app->MainLoop();
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(app->Title().DetachedNotice(), c.detached);
    EXPECT_EQ(app->Title().IspLostNotice(), c.ispLost);
  }
  hostNetCnfReset();
}

// What the first controller holds at each field while a prompt runs.
std::function<uint16_t()> gPromptPads;
void onPromptField(int) {
  if (!gPromptPads) return;
  HostPadInput input = hostPadGetInput(0, 0);
  input.buttons = gPromptPads();
  hostPadSetInput(0, 0, input);
}

TEST_F(SetupTest, TheMemoryCardPromptRunsFramesUntilItAnswers) {
  VIMemCardReset();
  ASSERT_EQ(init(0), 0);
  const int handler = hostHandlerAdd(HostInterrupt::VBlankStart, onPromptField);
  hostInterruptEnable(HostInterrupt::VBlankStart, true);
  // No card: after its check the prompt offers to retry (chosen) or to go on
  // without the card; left, then cross, goes on without it.
  auto field = std::make_shared<int>(0);
  gPromptPads = [field]() -> uint16_t {
    VIWndMcErr* prompt = McErrWnd();
    if (prompt->Screen() != 15 || ++*field % 8 >= 2) return 0;
    return prompt->Selection() == 1 ? kHostPadLeft : kHostPadCross;
  };
  int result = 0;
  uint64_t start = 0, end = 0;
  stage.run([&] {
    start = VITimer::GetTime();
    result = app->HandleMemCardAbnormal();
  });
  EXPECT_EQ(result, -1);
  // A ready card: the check answers 1 after 40 frames, and four more run.
  TempFolder card;
  ASSERT_TRUE(hostMcInsert(0, 0, card.sub("card"), HostMcCondition::Ready));
  stage.run([&] {
    VIMemCardStatus(nullptr);
    start = VITimer::GetTime();
    result = app->HandleMemCardAbnormal();
    end = VITimer::GetTime();
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(McErrWnd()->Screen(), 4);
  EXPECT_GE(end - start, 44 * VISetup::kFrameMs);
  gPromptPads = nullptr;
  hostHandlerRemove(handler);
  hostMcResetDevices();
}

}  // namespace
