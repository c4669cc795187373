// The GUI harness itself: frames on the virtual clock, controller and
// keyboard steps arriving as the window manager's keys, UI sounds read back
// from the sound device's commands, scripts, and a disc it cannot start on.
#include <gtest/gtest.h>

#include "frontend/core/base/vitimer.h"
#include "tests/frontend/gui_harness.h"

namespace {

class HarnessTest : public gui::GuiTest {
 protected:
  void SetUp() override {
    startOn(gui::fixtureDiscFolder());
    target = show<gui::RecordingWnd>();
    focus(target);
  }
  uint64_t clock() {
    uint64_t t = 0;
    stage.run([&] { t = VITimer::GetTime(); });
    return t;
  }
  gui::RecordingWnd* target = nullptr;
};

TEST_F(HarnessTest, FramesAreFieldsOfTheVirtualClock) {
  const uint64_t fields = hostFieldCount();
  const uint64_t before = clock();
  stage.frames(10);
  EXPECT_EQ(hostFieldCount() - fields, 10u);
  EXPECT_EQ(stage.frameCount(), 10u);
  // A field is 19.66 counts of the front end's clock (983.04 a second).
  EXPECT_NEAR(static_cast<double>(clock() - before), 196.6, 2.0);
  // Idle time passes without frames.
  idle(1.0);
  EXPECT_EQ(stage.frameCount(), 10u);
  EXPECT_EQ(hostFieldCount() - fields, 60u);
  EXPECT_NEAR(static_cast<double>(clock() - before), 196.6 + 983.04, 3.0);
}

TEST_F(HarnessTest, ControllerStepsArriveAsKeysOfTheFocusWindow) {
  struct Case {
    std::function<void()> step;
    std::vector<int> down, up;
  } cases[] = {
      {[&] { stage.tap(kHostPadCross); }, {VIKEY_CROSS}, {VIKEY_CROSS}},
      {[&] { stage.tap(kHostPadStart, 2); }, {VIKEY_START, VIKEY_START}, {VIKEY_START, VIKEY_START}},
      {[&] { stage.hold(kHostPadDown, 5); }, {VIKEY_DPAD_DOWN}, {VIKEY_DPAD_DOWN}},
      {[&] {
         stage.press(kHostPadL1 | kHostPadR2);
         stage.frame();
       },
       {VIKEY_L1, VIKEY_R2},
       {}},
      {[&] {
         stage.release(kHostPadL1 | kHostPadR2);
         stage.frame();
       },
       {},
       {VIKEY_L1, VIKEY_R2}},
      // A stick pushed out of its dead zone is a key while it stays out.
      {[&] {
         stage.stick(true, 255, 128);
         stage.frame();
       },
       {VIKEY_LSTICK_X},
       {}},
      {[&] {
         stage.stick(true, 128, 128);
         stage.frame();
       },
       {},
       {VIKEY_LSTICK_X}},
  };
  for (const Case& c : cases) {
    target->keysDown.clear();
    target->keysUp.clear();
    c.step();
    EXPECT_EQ(target->keysDown, c.down);
    EXPECT_EQ(target->keysUp, c.up);
  }
}

TEST_F(HarnessTest, AControllerThatIsNotReadyGivesNoKeys) {
  stage.press(kHostPadCross);
  stage.frame();
  ASSERT_EQ(target->keysDown, std::vector<int>{VIKEY_CROSS});
  // Pulled out while cross is held, and back: nothing arrives meanwhile,
  // and the held button is not reported again.
  stage.notReady(3);
  EXPECT_EQ(target->keysDown.size(), 1u);
  EXPECT_TRUE(target->keysUp.empty());
  stage.release(kHostPadCross);
  stage.frame();
  EXPECT_EQ(target->keysUp, std::vector<int>{VIKEY_CROSS});
  EXPECT_TRUE(log.contains("pad not ready"));
}

TEST_F(HarnessTest, KeyboardKeysArriveOneEventAFrame) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {{"a", 'a'}, {"7", '7'}, {"enter", 13}, {"left", 17}, {"right", 18}};
  for (const Case& c : cases) {
    target->keysDown.clear();
    target->keysUp.clear();
    const uint8_t usage = toolwriters::FrontEndStage::keyNamed(c.name);
    ASSERT_NE(usage, 0) << c.name;
    stage.key(usage);
    EXPECT_EQ(target->keysDown, std::vector<int>{c.code}) << c.name;
    EXPECT_EQ(target->keysUp, std::vector<int>{c.code}) << c.name;
  }
  EXPECT_EQ(toolwriters::FrontEndStage::keyNamed("f13"), 0);
}

TEST_F(HarnessTest, UISoundsAreReadFromTheFramesCommands) {
  stage.run([&] {
    stage.ui().SoundPlay(11);
    stage.ui().SoundPlay(9);
    stage.ui().SoundPlay(0);  // row 0 names no sound
  });
  stage.frame();
  const std::vector<toolwriters::StageSound> played = stage.takeSounds();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].id, 11);
  EXPECT_NEAR(played[0].volume, 1.0f, 1e-3);
  EXPECT_EQ(played[1].id, 9);
  EXPECT_NEAR(played[1].volume, 0.35f, 1e-3);
  EXPECT_EQ(played[0].frame, stage.frameCount() - 1);
  // Sent: the next frame hears nothing new.
  stage.frame();
  EXPECT_TRUE(stage.takeSounds().empty());
}

TEST_F(HarnessTest, ScriptsDriveTheStage) {
  std::vector<std::string> pngs;
  std::string error;
  ASSERT_TRUE(stage.runScript("# a walk through every step\n"
                              "frames 2\n"
                              "tap cross 2\n"
                              "hold up 3   # held\n"
                              "press square l1\nframes 1\nrelease square l1\nframes 1\n"
                              "stick right 0 128\nframes 1\n"
                              "notready 2\n"
                              "key enter\n"
                              "key shift a\nkey caps b\nkey shift caps 5\n"
                              "png first.png\n",
                              [&](const std::string& name) { pngs.push_back(name); }, &error))
      << error;
  EXPECT_EQ(target->keysDown,
            (std::vector<int>{VIKEY_CROSS, VIKEY_CROSS, VIKEY_DPAD_UP, VIKEY_SQUARE, VIKEY_L1, VIKEY_RSTICK_X, 13, 'A',
                                'B', '%'}));
  EXPECT_EQ(pngs, std::vector<std::string>{"first.png"});
  EXPECT_EQ(stage.frameCount(), 2u + 4u + 4u + 2u + 1u + 2u + 2u + 6u);
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"frames 1\ntap nothing\n", "script line 2: 'tap' takes a button and an optional count"},
      {"hold cross\n", "script line 1: 'hold' takes a button and a frame count"},
      {"stick left 300 0\n", "script line 1: 'stick' takes left or right and two values 0-255"},
      {"key f13\n", "script line 1: 'key' takes shift or caps and a key name"},
      {"key shift\n", "script line 1: 'key' takes shift or caps and a key name"},
      {"wait 3\n", "script line 1: unknown step 'wait'"},
      {"frames -1\n", "script line 1: 'frames' takes a count"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(stage.runScript(c.script, nullptr, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(HarnessStart, ADiscWithoutTheWordListIsRefused) {
  LogCapture log;
  TempFolder empty;
  toolwriters::FrontEndStage stage;
  toolwriters::StageOptions options;
  options.discFolder = empty.path();
  std::string error;
  EXPECT_FALSE(stage.start(options, &error));
  EXPECT_EQ(error, "the disc has no data\\WORDS_us.TXT");
  EXPECT_FALSE(stage.running());
  options.discFolder = empty.sub("missing");
  EXPECT_FALSE(stage.start(options, &error));
  EXPECT_EQ(error, "cannot mount " + options.discFolder);
}

}  // namespace
