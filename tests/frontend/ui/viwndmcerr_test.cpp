// The memory-card prompt played on the front-end stage over real card
// states: its checks, its screens and buttons, preparing and formatting a
// card, both forms, and what key releases and focus changes do to it.
#include "frontend/ui/viwndmcerr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frontend/ee_support_dll/viglobalee.h"
#include "gamecore/kernel/mem.h"
#include "platform/input/pad.h"
#include "tests/frontend/ui/setup_screens_fixture.h"

namespace gui {
namespace {

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class McErrTest : public SetupScreensTest {
 protected:
  void SetUp() override {
    SetupScreensTest::SetUp();
    if (HasFatalFailure()) return;
    owner = show<PromptOwner>();
  }
  void open(int screen, int mode = 0) {
    stage.run([&] {
      McErr(owner, VIVect2I(320, 270), screen);
      McErrSetMode(mode);
    });
  }
  VIWndMcErr* prompt() { return McErrWnd(); }
  void gotoScreen(int screen) {
    stage.run([&] { prompt()->GotoScreen(screen); });
  }
  PromptOwner* owner = nullptr;
};

TEST_F(McErrTest, AReadyCardClosesWithOneAfterExactlyFortyDrawsOfTheCheck) {
  insertCard();
  open(4);
  EXPECT_EQ(VIWnd::GetFocus(), prompt());
  EXPECT_EQ(prompt()->GetParent(), owner);
  EXPECT_EQ(mcerring, 1);
  stage.frames(39);
  EXPECT_TRUE(owner->results.empty());
  EXPECT_EQ(prompt()->Screen(), 4);
  stage.frame();
  EXPECT_EQ(owner->results, std::vector<int>{1});
  EXPECT_EQ(mcerring, 0);
  stage.frame();  // the owner detaches it at its next draw
  EXPECT_EQ(prompt()->GetParent(), nullptr);
  // The owner was told to detach the prompt before it was told the result.
  const std::vector<WndMessage> told = owner->told();
  ASSERT_GE(told.size(), 4u);
  EXPECT_EQ(told[told.size() - 2].message, MCERR_REM_CHILD);
  EXPECT_EQ(told.back().message, MCERR_DONE);
  EXPECT_TRUE(sounds().empty());  // the prompt is silent
}

TEST_F(McErrTest, AMissingOrUnformattedCardLeadsToTheScreenOfTheMode) {
  struct Case {
    bool present;
    HostMcCondition condition;
    int mode, entered, drawn;
  } cases[] = {
      {false, HostMcCondition::Ready, 1, 12, 12},
      {false, HostMcCondition::Ready, 0, 10, 15},
      {true, HostMcCondition::Unusable, 0, 10, 15},
      {true, HostMcCondition::Unformatted, 1, 17, 17},
      {true, HostMcCondition::Unformatted, 0, 11, 50},
  };
  for (const Case& c : cases) {
    hostMcRemove(0, 0);
    if (c.present) insertCard(c.condition);
    open(4, c.mode);
    stage.frames(40);
    EXPECT_EQ(prompt()->Screen(), c.entered) << c.mode << " " << c.present;
    stage.frame();
    EXPECT_EQ(prompt()->Screen(), c.drawn) << c.mode << " " << c.present;
  }
}

TEST_F(McErrTest, EachScreenPreselectsItsButtonAndCrossTakesIt) {
  // Without a card: the right button retries (screen 4), the left one of
  // 60, 61 and 64 goes on to 20 for a missing card.
  struct Case {
    int screen, preselected, afterCross;
  } cases[] = {
      {12, 1, 4}, {15, 1, 4}, {16, 1, 4}, {17, 1, 4}, {60, 0, 20}, {61, 0, 30}, {64, 0, 20},
  };
  open(50);
  for (const Case& c : cases) {
    gotoScreen(c.screen);
    stage.frame();
    EXPECT_EQ(prompt()->Selection(), c.preselected) << c.screen;
    stage.tap(kHostPadCross);
    EXPECT_EQ(prompt()->Screen(), c.afterCross) << c.screen;
  }
  // Left and right choose on two-button screens only.
  gotoScreen(15);
  stage.frame();
  stage.tap(kHostPadLeft);
  EXPECT_EQ(prompt()->Selection(), 0);
  stage.tap(kHostPadCross);
  EXPECT_EQ(owner->results, std::vector<int>{3});
}

TEST_F(McErrTest, PreparingACardWritesTheMarkerTheOptionsAndTheSession) {
  insertCard();
  open(30);
  stage.frames(75);
  EXPECT_EQ(prompt()->Screen(), 61);  // usable, not prepared, room enough
  stage.frame();
  stage.tap(kHostPadCross);
  EXPECT_EQ(prompt()->Screen(), 62);
  // The reservation's zero bytes (almost 3 MB) come from the host's
  // allocator: the stage's heap is smaller than the program's.
  stage.run([] { enableMallocWrapper = 0; });
  for (int i = 0; i < 400 && prompt()->Screen() == 62; ++i) stage.frame();
  stage.run([] { enableMallocWrapper = 1; });
  ASSERT_EQ(prompt()->Screen(), 63);
  std::string product;
  stage.run([&] { product = VIMemCardProductId(); });
  const std::string folder = cardFolder() + "/" + product;
  EXPECT_EQ(fileBytes(folder + "/" + product), (std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8'}));
  EXPECT_EQ(fileBytes(folder + "/game.opt").size(), static_cast<size_t>(kVIGameOptionsBytes));
  stage.frame();  // the first draw of 63 writes the session
  const std::vector<uint8_t> session = fileBytes(folder + "/session.id");
  ASSERT_EQ(session.size(), 8u);
  uint64_t id = 0;
  for (int i = 7; i >= 0; --i) id = id << 8 | session[static_cast<size_t>(i)];
  EXPECT_EQ(id, static_cast<uint64_t>(VIGetMcSessionId()));
  EXPECT_NE(id, 0u);
  stage.frame();
  stage.tap(kHostPadCross);
  EXPECT_EQ(owner->results, std::vector<int>{1});

  // Checking a prepared card goes straight to 63.
  owner->results.clear();
  open(30);
  stage.frames(75);
  EXPECT_EQ(prompt()->Screen(), 63);
}

TEST_F(McErrTest, FormattingTakesItsScreenThenCloses) {
  insertCard(HostMcCondition::Unformatted);
  open(52);
  stage.frames(9);
  EXPECT_TRUE(owner->results.empty());
  stage.frame();
  EXPECT_EQ(owner->results, std::vector<int>{1});
  int status = -1;
  stage.run([&] { status = VIMemCardStatus(nullptr); });
  EXPECT_EQ(status, 0);
}

TEST_F(McErrTest, ACardTakenOutAtTheNoCardScreenReturnsToTheCheck) {
  open(4);
  stage.frames(41);
  ASSERT_EQ(prompt()->Screen(), 15);
  stage.tap(kHostPadCross);  // the right button, preselected: try again
  EXPECT_EQ(prompt()->Screen(), 4);
  insertCard();
  stage.frames(39 - prompt()->Ticks());
  EXPECT_TRUE(owner->results.empty());
  stage.frame();
  EXPECT_EQ(owner->results, std::vector<int>{1});
}

// The synchronous form, drawn by a window of the caller's frame and
// reading its own pad.
class SyncCaller : public VIWnd {
 public:
  void OnDrawSelf() override {
    if (result == 0) result = McErrSyncIdle(&pad);
    ++draws;
  }
  VIPad pad;
  int result = 0;
  int draws = 0;
};

TEST_F(McErrTest, TheSynchronousFormReadsItsPad) {
  SyncCaller* caller = show<SyncCaller>();
  stage.run([&] {
    caller->pad.Init(0, 0);
    McErrSyncSet(VIVect2I(320, 256), 4);
  });
  stage.frames(45);
  EXPECT_EQ(prompt()->Screen(), 15);
  EXPECT_EQ(prompt()->Owner(), nullptr);
  stage.tap(kHostPadLeft);
  stage.tap(kHostPadCross);
  EXPECT_EQ(caller->result, 3);
  EXPECT_TRUE(owner->results.empty());
  stage.run([&] { caller->pad.Close(); });
}

TEST_F(McErrTest, KeyReleasesChangeNothingAndTheFocusStaysOnThePrompt) {
  // The owner asks for the focus to go elsewhere: the prompt takes it.
  owner->focusTarget = root;
  open(50);
  EXPECT_EQ(VIWnd::GetFocus(), prompt());
  owner->focusTarget = nullptr;
  for (int screen : {4, 10, 11, 12, 15, 16, 17, 20, 25, 30, 50, 52, 54, 60, 61, 62, 63, 64}) {
    gotoScreen(screen);
    stage.run([&] {
      for (int key : {VIKEY_CROSS, VIKEY_DPAD_LEFT, VIKEY_DPAD_RIGHT, VIKEY_CIRCLE, VIKEY_TRIANGLE})
        prompt()->OnKeyUp(key);
    });
    EXPECT_EQ(prompt()->Screen(), screen);
    EXPECT_EQ(prompt()->Selection(), 0);
  }
  EXPECT_TRUE(owner->results.empty());
}

}  // namespace
}  // namespace gui
