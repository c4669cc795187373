// The online title menu on the stage: its keys before and after the first
// draw, the memory-card check before connecting, the scan of the card's
// network configurations and a controller pulled out.
#include "frontend/ui/viwndsplash.h"

#include <gtest/gtest.h>

#include "platform/input/pad.h"
#include "tests/frontend/ui/setup_screens_fixture.h"

namespace gui {
namespace {

// Plays the menu through pad taps, direct key calls and stage frames, and reads back its
// selection, focus, messages and sounds. Cards, stored configurations, pads and network events are
// set on the host side first, and the menu meets them on its next key, scan or frame. Tests that
// tap the pad draw one frame beforehand, because the menu ignores cross and down until it has been
// drawn. SetUp builds and focuses the menu on a running stage, and TearDown frees it before the
// base fixture goes down.
class SplashTest : public SetupScreensTest {
 protected:
  void SetUp() override {
    SetupScreensTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // menu would be built on a stage that did not start.
    if (HasFatalFailure()) return;
    menu = show<VIWndSplash>([&] {
      auto* m = new VIWndSplash;
      m->Init(&stage.scene());
      return m;
    });
    focus(menu);
  }
  void TearDown() override {
    // Free runs while the stage is still up. If the stage never started, menu is still null and
    // the call is skipped.
    if (stage.running()) stage.run([&] { menu->Free(); });
    SetupScreensTest::TearDown();
  }
  // Hands the key straight to the menu, past the pad, so a test can send one before the first
  // stage.frame().
  void key(int k) {
    stage.run([&] { menu->OnKeyDown(k); });
  }
  // Scans directly, without the card check that a press of cross goes through first.
  int scan() {
    int result = 0;
    stage.run([&] { result = menu->ScanNetworkConfigurations(); });
    return result;
  }
  static HostNetConfig config(const std::string& name, bool isDefault = false, bool empty = false) {
    HostNetConfig c;
    c.name = name;
    c.isDefault = isDefault;
    c.empty = empty;
    c.interfaceName = "If " + name;
    c.deviceName = "SCE/Ethernet (Network Adaptor)";
    return c;
  }
  VIWndSplash* menu = nullptr;
};

TEST_F(SplashTest, KeysBeforeTheFirstDrawWaitButCircleLeaves) {
  // Both early keys are dropped, not saved up: after the first frame one tap down gives selection
  // 1, and only the two later taps are heard.
  key(VIKEY_DPAD_DOWN);
  key(VIKEY_CROSS);
  EXPECT_EQ(menu->Selection(), 0);
  EXPECT_EQ(VIWnd::GetFocus(), menu);
  EXPECT_TRUE(sounds().empty());
  stage.frame();
  stage.tap(kHostPadDown);
  EXPECT_EQ(menu->Selection(), 1);
  stage.tap(kHostPadUp);
  EXPECT_EQ(menu->Selection(), 0);
  EXPECT_EQ(sounds(), (std::vector<int>{11, 11}));
  // Circle leaves from the first entry too, choosing the second.
  stage.tap(kHostPadCircle);
  EXPECT_EQ(menu->Selection(), 1);
  EXPECT_EQ(menu->Done(), 1);
  EXPECT_EQ(VIWnd::GetFocus(), nullptr);
  EXPECT_EQ(sounds(), std::vector<int>{13});
}

TEST_F(SplashTest, ACardNotReadyOpensThePromptAndItsYesRepeatsTheRequest) {
  // The configurations are stored before the card goes in, so the repeated request finds them as
  // soon as the prompt lets it through.
  hostNetCnfSetStored("mc0:", threeConfigs());
  stage.frame();
  stage.tap(kHostPadCross);
  // The request stays at 1 while the prompt is open. That pending value makes a later draw ask
  // again, and it falls to 0 once the request has gone through.
  EXPECT_EQ(menu->PlayRequest(), 1);
  EXPECT_EQ(McErrWnd()->GetParent(), menu);
  EXPECT_EQ(VIWnd::GetFocus(), McErrWnd());
  insertCard();
  stage.frames(40);  // the prompt's check ends with 1; the next draw asks again
  EXPECT_EQ(McErrWnd()->GetParent(), nullptr);
  EXPECT_EQ(menu->PlayRequest(), 0);
  EXPECT_EQ(VIWnd::GetFocus(), &menu->Connect());
  EXPECT_TRUE(menu->Connect().GetVisible());
  EXPECT_EQ(menu->ConfigCount(), 3);
  EXPECT_EQ(menu->Connect().Selection(), 0);  // the default
}

TEST_F(SplashTest, ScanResultsWithoutConfigurationsShowTheirMessages) {
  insertCard();
  struct Case {
    int listResult;
    int word;  // 0: no message
  } cases[] = {{0, 783}, {kHostNetCnfUnreadable, 806}, {-3, 0}};
  for (const Case& c : cases) {
    hostNetCnfSetListResult(c.listResult);
    stage.run([&] {
      // The previous case may have left its message open and holding the focus. It is hidden and
      // the focus handed back, or the next cross would not reach the menu.
      menu->Message().SetVisible(false);
      root->SetFocus(menu, true);
    });
    stage.frame();
    stage.tap(kHostPadCross);
    if (c.word) {
      EXPECT_TRUE(menu->Message().GetVisible()) << c.listResult;
      EXPECT_EQ(text(menu->Message().Text()), text(word(c.word))) << c.listResult;
      EXPECT_EQ(text(menu->Message().Title()), text(word(767)));
      EXPECT_EQ(VIWnd::GetFocus(), &menu->Message());
    } else {
      EXPECT_FALSE(menu->Message().GetVisible());
      // An error without a message of its own only leaves a log line. The text is fixed to -3, so
      // another case with word 0 would need its own number here.
      EXPECT_NE(log.text().find("ScanNetworkConfigurations() returned -3.\n"), std::string::npos);
    }
    EXPECT_FALSE(menu->Connect().GetVisible());
  }
}

TEST_F(SplashTest, TheScanKeepsSixUsableCombinationsWithTheirNumbers) {
  std::vector<HostNetConfig> many;
  many.push_back(config("Combination1", false, true));
  // Nine are stored and the first is empty, which leaves 2 to 9 as usable. Six are kept, so
  // numbers 2 to 7 stay and 8 and 9 fall away.
  for (int i = 2; i <= 9; ++i) many.push_back(config("Combination" + std::to_string(i), i == 4));
  hostNetCnfSetStored("mc0:", many);
  EXPECT_EQ(scan(), 1);
  ASSERT_EQ(menu->ConfigCount(), 6);
  EXPECT_EQ(menu->Config(0).number, 2);
  EXPECT_EQ(menu->Config(1).number, 3);
  EXPECT_EQ(menu->Config(5).number, 7);
  // This is an index into the kept list, not the number in the name: Combination4 comes after 2
  // and 3, so it sits at 2.
  EXPECT_EQ(menu->DefaultNetConfig(), 2);
  EXPECT_STREQ(menu->Config(1).interfaceName, "If Combination3");
  EXPECT_STREQ(menu->Config(1).deviceName, "SCE/Ethernet (Network Adaptor)");
  char name[32];
  menu->DefaultSceCombination().Name(name, sizeof name);
  EXPECT_STREQ(name, "Combination4");

  // An empty default slot leaves the index at 0; a name without a digit
  // has number 0.
  hostNetCnfSetStored("mc0:", {config("", true, true), config("Home"), config("Office7")});
  EXPECT_EQ(scan(), 1);
  ASSERT_EQ(menu->ConfigCount(), 2);
  // The scan above left 2 here, so the 0 also shows that each scan starts the default afresh.
  EXPECT_EQ(menu->DefaultNetConfig(), 0);
  EXPECT_EQ(menu->Config(0).number, 0);
  EXPECT_EQ(menu->Config(1).number, 7);

  // Combinations without a usable one: nothing to connect with.
  insertCard();
  hostNetCnfSetStored("mc0:", {config("Combination1", true, true), config("Combination2", false, true)});
  // The scan still returns 1 with nothing usable, so ConfigCount() has to be looked at as well.
  // The menu then shows the same message as for an empty list.
  EXPECT_EQ(scan(), 1);
  EXPECT_EQ(menu->ConfigCount(), 0);
  stage.frame();
  stage.tap(kHostPadCross);
  EXPECT_EQ(text(menu->Message().Text()), text(word(783)));
  EXPECT_FALSE(menu->Connect().GetVisible());
}

TEST_F(SplashTest, AControllerPulledOutEndsTheAttemptAndClosesThePromptWithTen) {
  hostNetCnfSetStored("mc0:", threeConfigs());
  stage.frame();
  stage.tap(kHostPadCross);
  ASSERT_EQ(VIWnd::GetFocus(), McErrWnd());
  hostPadPlug(0, 0, HostPadKind::None);
  stage.frame();
  EXPECT_EQ(menu->PlayRequest(), 0);  // the prompt's 10 cancels the request
  EXPECT_TRUE(menu->Message().GetVisible());
  EXPECT_EQ(text(menu->Message().Text()), text(word(1862)));
  EXPECT_EQ(VIWnd::GetFocus(), &menu->Message());
  stage.frame();
  EXPECT_EQ(McErrWnd()->GetParent(), nullptr);
  // Shown once per removal: closed, it stays closed while the pad is out.
  stage.run([&] { menu->Message().OnKeyDown(VIKEY_CROSS); });
  stage.frames(5);
  EXPECT_FALSE(menu->Message().GetVisible());
  EXPECT_EQ(VIWnd::GetFocus(), menu);
  // Plugging the pad in again for a few frames lets the menu see it back, after which the next
  // removal is announced anew.
  hostPadPlug(0, 0, HostPadKind::Analog);
  stage.frames(3);
  hostPadPlug(0, 0, HostPadKind::None);
  stage.frame();
  EXPECT_TRUE(menu->Message().GetVisible());
  hostPadPlug(0, 0, HostPadKind::Analog);
}

TEST_F(SplashTest, NoticesOfTheNetworkShowOnce) {
  stage.frame();
  struct Case {
    HostNetEvent event;
    int word;
  } cases[] = {{HostNetEvent::AdaptorDetached, 809}, {HostNetEvent::ProviderLost, 808}};
  // The handler captures nothing, so the menu travels as the void pointer and is cast back inside.
  hostNetCtlSetEventHandler(
      [](HostNetEvent e, void* m) {
        auto* splash = static_cast<VIWndSplash*>(m);
        if (e == HostNetEvent::AdaptorDetached)
          splash->NotifyDetached();
        else
          splash->NotifyIspLost();
      },
      menu);
  for (const Case& c : cases) {
    hostNetCtlRaise(c.event);
    stage.frame();
    EXPECT_EQ(text(menu->Message().Text()), text(word(c.word)));
    EXPECT_EQ(text(menu->Message().Title()), text(word(272)));
    stage.run([&] { menu->Message().OnKeyDown(VIKEY_CROSS); });
    // Two more frames with the message still hidden show that the notice was used up and does not
    // come back.
    stage.frames(2);
    EXPECT_FALSE(menu->Message().GetVisible());
  }
  // The handler is taken off before TearDown frees the menu, so no later event can be passed to
  // it.
  hostNetCtlSetEventHandler(nullptr, nullptr);
}

}  // namespace
}  // namespace gui
