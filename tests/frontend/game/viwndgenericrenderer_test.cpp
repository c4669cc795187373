// The lobby-page window on the stage: the first page, the page stack, the
// keys it takes before the pages, the memory-card messages, the controller
// check and the edit overlay.
#include "frontend/game/viwndgenericrenderer.h"

#include <gtest/gtest.h>

#include "frontend/ui/viwndmcerr.h"
#include "platform/net/netif.h"
#include "tests/frontend/game/lobby_doubles.h"
#include "tests/frontend/gui_harness.h"
#include "tests/support/host_capture.h"
#include "tests/frontend/game/lobby_disc.h"

namespace {

// The lobby application as the window sees it, with a controller that can
// be unplugged and a record of the focus window it is given.
class PadApp : public FakeApp {
 public:
  void StopEula() override { ++stops; }
  int PadState() const override { return pad; }
  // Only records the window. The real focus does not move, so tests check app.focusWindow for it.
  void SetFocusWindow(VIWnd* w) override { focusWindow = w; }
  // pad is 1 with a controller and 0 without; stops counts the StopEula calls.
  int pad = 1, stops = 0;
  VIWnd* focusWindow = nullptr;
};

class LobbyPageWindowTest : public gui::GuiTest {
 protected:
  void SetUp() override {
    // This is static and outlives each window. A time left by an earlier test could hold back the
    // first triangle's request for the game list.
    VIWndGenericRenderer::lastRefreshTime = 0;
    // The mode has to be set before Init, which picks the first page by it.
    app.mode = 2;
    startOn(lobbydisc::folder());
    wnd = show<VIWndGenericRenderer>();
    stage.run([&] {
      wnd->SetAppPtr(static_cast<VILobbyApp*>(&app));
      wnd->SetVelmoraName("account");
      wnd->SetPassword("secret");
      wnd->Init();
      wnd->InitDone();
    });
    focus(wnd);
  }
  // mcerror is global, and a window started while it is set builds only the card question, so it
  // is cleared for the next test. The focus is dropped without notification before the base class
  // deletes the root.
  void TearDown() override {
    mcerror = 0;
    stage.run([&] { wnd->SetFocus(nullptr, false); });
    GuiTest::TearDown();
  }
  void key(int k) {
    stage.run([&] { wnd->OnKeyDown(k); });
  }
  // Gives "" when the stack has no page. The name is copied inside the run, so nothing points into
  // the page afterwards.
  std::string top() {
    std::string name;
    stage.run([&] { name = wnd->CurrentPage() ? wnd->CurrentPage()->GetName() : ""; });
    return name;
  }
  void add(const char* file) {
    stage.run([&] { wnd->AddPage(file); });
  }

  // As a member it is built before SetUp, so it catches what the window logs while it starts.
  LogCapture startLog;
  PadApp app;
  VIWndGenericRenderer* wnd = nullptr;
};

TEST_F(LobbyPageWindowTest, StartsOnTheJoinersFirstPageWithTheDialogAndTheKeyboard) {
  EXPECT_EQ(top(), "data/ui/KLVMainc.xml");
  EXPECT_EQ(wnd->PageCount(), 1);
  ASSERT_NE(wnd->Dialog(), nullptr);
  ASSERT_NE(wnd->GetWndEdit(), nullptr);
  EXPECT_FALSE(wnd->GetWndEdit()->GetVisible());
  EXPECT_EQ(wnd->GetWndEdit()->GetParent(), wnd);
  EXPECT_STREQ(wnd->GetVelmoraName(), "account");
  EXPECT_STREQ(wnd->GetPassword(), "secret");
  ASSERT_NE(wnd->GetCurrentPage(), nullptr);
  EXPECT_STREQ(wnd->GetCurrentPage()->GetStringValue("KLVMAINC"), "KLVMAINC");
  // The disc's bundle is empty: opened, then passed over like a missing one.
  EXPECT_TRUE(startLog.contains("VELMORA.PAK;1 opened")) << startLog.text().substr(0, 2000);
}

TEST_F(LobbyPageWindowTest, PageStackGoesBackButNeverTakesTheLastPage) {
  // Neither a null name nor a file that isn't on the disc changes the stack.
  add(nullptr);
  add("data/ui/missing.xml");
  EXPECT_EQ(wnd->PageCount(), 1);
  add("data/ui/second.xml");
  add("data/ui/GameClnt.xml");
  EXPECT_EQ(wnd->PageCount(), 3);
  EXPECT_EQ(top(), "data/ui/GameClnt.xml");
  stage.run([&] { wnd->GoBack(); });
  EXPECT_EQ(top(), "data/ui/second.xml");
  stage.run([&] { wnd->GoBack(); });
  // The third GoBack finds one page left and keeps it: the count goes 3, 2, 1, 1.
  stage.run([&] { wnd->GoBack(); });
  EXPECT_EQ(wnd->PageCount(), 1);
  EXPECT_EQ(top(), "data/ui/KLVMainc.xml");
}

TEST_F(LobbyPageWindowTest, EscapeOnTheFirstPageLeavesAndLaterKeysDoNothing) {
  key(27);
  EXPECT_EQ(wnd->GetReturnCode(), 2);
  EXPECT_EQ(app.ends, 1);
  // A second page gives the circle something to go back from. The count staying at 2 shows that
  // keys are dropped once the return code is set.
  add("data/ui/second.xml");
  key(VIKEY_CIRCLE);
  EXPECT_EQ(wnd->PageCount(), 2);
  EXPECT_EQ(app.ends, 1);
}

TEST_F(LobbyPageWindowTest, CircleOnTheClientPageLeavesTheGameAndGoesBackTwice) {
  add("data/ui/second.xml");
  add("data/ui/GameClnt.xml");
  key(VIKEY_CIRCLE);
  // The client page is taken off, and the circle then takes the page under
  // it back once more.
  EXPECT_EQ(wnd->PageCount(), 1);
  // The first page is on top again, yet this same circle does not also leave the lobby.
  EXPECT_EQ(wnd->GetReturnCode(), 0);
}

TEST_F(LobbyPageWindowTest, CircleOnTheHostPageAsksBeforeCancelling) {
  add("data/ui/GameServ.xml");
  key(VIKEY_CIRCLE);
  // The host page stays on the stack while the question is open; the action names what a yes would
  // do.
  ASSERT_TRUE(wnd->Dialog()->IsOpen());
  EXPECT_STREQ(wnd->Dialog()->GetAction(), "CancelKLVGame");
  EXPECT_EQ(wnd->PageCount(), 2);
}

TEST_F(LobbyPageWindowTest, TwoTrianglesWithinFiveSecondsAskForTheGameListOnce) {
  LogCapture log;
  add("data/ui/FindGame.xml");
  // With the first press at 0 s, the second at 2 s is ignored and the third at 5.5 s asks again.
  // The third comes only 3.5 s after the second, so an ignored press does not start the wait anew.
  key(VIKEY_TRIANGLE);
  idle(2.0);
  key(VIKEY_TRIANGLE);
  auto count = [&] {
    int n = 0;
    // Moving one past each hit keeps find from returning the same one for ever.
    for (size_t at = 0; (at = log.text().find("Calling matchGame", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count(), 1);
  idle(3.5);
  key(VIKEY_TRIANGLE);
  EXPECT_EQ(count(), 2);
}

TEST_F(LobbyPageWindowTest, ARemovedChildGoesAtTheNextFrameWhichDrawsNothingElse) {
  VIWnd* child = nullptr;
  stage.run([&] {
    child = new VIWnd;
    // The window to add or remove is the sender of the message, not one of its parameters.
    wnd->OnMessage(child, VIWndGenericRenderer::kMsgAddChild, 0, 0);
  });
  EXPECT_EQ(child->GetParent(), wnd);
  stage.run([&] { wnd->OnMessage(child, VIWndGenericRenderer::kMsgRemoveChild, 5, 0); });
  // Removal is only noted here. The child keeps its parent until the next frame takes it off.
  EXPECT_EQ(child->GetParent(), wnd);
  EXPECT_EQ(wnd->WindowToRemove(), child);
  stage.frame();
  EXPECT_EQ(wnd->WindowToRemove(), nullptr);
  EXPECT_EQ(child->GetParent(), nullptr);
  // The window detaches the child but does not delete it, so that is left to the test.
  stage.run([&] { delete child; });
}

TEST_F(LobbyPageWindowTest, CardErrorCodeThreePutsTheWindowInTheCardErrorState) {
  // Code 2 must leave the state alone; 3 sets it.
  stage.run([&] { wnd->OnMessage(nullptr, VIWndGenericRenderer::kMsgCardDone, 2, 0); });
  EXPECT_EQ(mcerror, 0);
  stage.run([&] { wnd->OnMessage(nullptr, VIWndGenericRenderer::kMsgCardDone, 3, 0); });
  EXPECT_EQ(mcerror, 1);
  EXPECT_EQ(VIWnd::GetFocus(), wnd);
}

TEST_F(LobbyPageWindowTest, ACardErrorBeforeStartUpBuildsOnlyTheQuestion) {
  VIWndGenericRenderer* other = nullptr;
  stage.run([&] {
    // Set before Init, so start-up stops at the question: no page is loaded and no edit overlay is
    // made. This window is never added to the root, so the test deletes it itself.
    mcerror = 1;
    other = new VIWndGenericRenderer;
    other->SetAppPtr(static_cast<VILobbyApp*>(&app));
    other->Init();
    other->InitDone();
  });
  EXPECT_EQ(other->PageCount(), 0);
  ASSERT_NE(other->Dialog(), nullptr);
  EXPECT_TRUE(other->Dialog()->IsOpen());
  EXPECT_STREQ(other->Dialog()->GetAction(), "DisconnectConfirmed");
  EXPECT_EQ(other->GetWndEdit(), nullptr);
  stage.run([&] { delete other; });
}

TEST_F(LobbyPageWindowTest, WithNoControllerTheNoticeComesBackEveryFrame) {
  app.pad = 0;
  stage.frame();
  ASSERT_TRUE(wnd->Dialog()->IsOpen());
  EXPECT_STREQ(wnd->Dialog()->GetAction(), "");
  EXPECT_EQ(app.focusWindow, wnd);
  EXPECT_GE(app.stops, 1);
  const int stops = app.stops;
  // Hiding the notice does not settle anything: with the controller still missing, the next frame
  // opens it again and stops the terms again.
  stage.run([&] { wnd->Dialog()->Hide(); });
  stage.frame();
  EXPECT_TRUE(wnd->Dialog()->IsOpen());
  EXPECT_GT(app.stops, stops);
}

TEST_F(LobbyPageWindowTest, ALostNetworkForcesTheDisconnectQuestion) {
  LogCapture log;
  // With no interfaces the next frame finds the network gone. The host's own set is put back right
  // after that frame, so later tests are not affected.
  stage.run([&] { hostNetIfSetInterfaces(nullptr, nullptr, 0); });
  stage.frame();
  stage.run([&] { hostNetIfReset(); });
  ASSERT_TRUE(wnd->Dialog()->IsOpen());
  EXPECT_STREQ(wnd->Dialog()->GetAction(), "DisconnectConfirmed");
  EXPECT_TRUE(log.contains("Network disconnected\n"));
  EXPECT_EQ(app.focusWindow, wnd);
  // The question alone does not end the lobby; the code stays 0 until the cross confirms it.
  EXPECT_EQ(wnd->GetReturnCode(), 0);
  // Confirming ends the lobby.
  key(VIKEY_CROSS);
  EXPECT_EQ(wnd->GetReturnCode(), 2);
}

TEST_F(LobbyPageWindowTest, TheEditOverlayServesOneOwnerAtATime) {
  VIWnd* owner = nullptr;
  const unsigned short text[] = {'a', 'b', 0};
  stage.run([&] {
    owner = new VIWnd;
    EXPECT_EQ(wnd->BeginEdit(owner, nullptr, text, 8, 1), 0);
    // Refused because an edit is already open. The first owner and its mode 1 must survive the
    // attempt.
    EXPECT_EQ(wnd->BeginEdit(wnd, nullptr, text, 8, 0), -1);
  });
  EXPECT_TRUE(wnd->IsInEdit());
  EXPECT_EQ(wnd->WndEdit()->GetParent(), owner);
  EXPECT_EQ(wnd->WndEdit()->Mode(), 1);
  stage.run([&] {
    const unsigned short* got = wnd->EndEdit();
    EXPECT_EQ(got[0], 'a');
    EXPECT_EQ(got[1], 'b');
    // A second EndEdit gives an empty string, not null and not the old text. The owner is deleted
    // after the edit has ended, since the overlay was its child until then.
    EXPECT_EQ(wnd->EndEdit()[0], 0);
    delete owner;
  });
  EXPECT_FALSE(wnd->IsInEdit());
}

TEST_F(LobbyPageWindowTest, TheBackdropDrawsItsTwoHalvesOfEitherVariant) {
  for (int variant : {0, 1}) {
    const unsigned short title[] = {'T', 0}, text[] = {'x', 0};
    // Draws from the stage's hook, inside the frame. The lambda refers to this pass's title and
    // text, so the hook is cleared before they go out of scope.
    stage.onDrawn = [&] { wnd->DrawBackdrop(VIWnd::UI(), variant, title, text); };
    stage.frames(2);
    stage.onDrawn = nullptr;
    const HostImage p = picture();
    // The low byte of a pixel is red. One probe lies in each half of the picture, and the
    // tolerance of 8 allows for what a 16-bit frame buffer loses.
    const int left = static_cast<int>(p.at(100, 40) & 0xFF), right = static_cast<int>(p.at(420, 40) & 0xFF);
    EXPECT_NEAR(left, variant ? 0x80 : 0x40, 8) << variant;
    EXPECT_NEAR(right, variant ? 0x20 : 0xC0, 8) << variant;
  }
}

}  // namespace
