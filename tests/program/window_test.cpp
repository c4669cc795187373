// The game's window and the input read through it: the window's thread pumps
// SDL's events (the joysticks' with them), so it must be stopped before the
// pads and the keyboard let go of SDL, and started before they take it up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/window.h"

namespace {

std::vector<std::string> windowCallsMade;
bool windowOpens = true;

GameWindowCalls recordingWindowCalls() {
  GameWindowCalls c;
  c.openWindow = [](const char*, int) {
    windowCallsMade.push_back(windowOpens ? "window opened" : "no window");
    return windowOpens;
  };
  c.closeWindow = [] { windowCallsMade.push_back("window closed"); };
  c.padsUseSdl = [](bool on) {
    windowCallsMade.push_back(on ? "pads take SDL" : "pads let SDL go");
    return true;
  };
  c.keyboardUseSdl = [](bool on) { windowCallsMade.push_back(on ? "keyboard takes SDL" : "keyboard lets SDL go"); };
  return c;
}

TEST(GameWindow, ClosesTheWindowBeforeThePadsAndKeyboardLetSdlGo) {
  windowCallsMade.clear();
  windowOpens = true;
  const GameWindowCalls calls = recordingWindowCalls();
  ASSERT_TRUE(openGameWindow(calls));
  closeGameWindow(calls);
  const std::vector<std::string> expected = {"window opened",  "pads take SDL",        "keyboard takes SDL",
                                             "window closed", "keyboard lets SDL go", "pads let SDL go"};
  EXPECT_EQ(windowCallsMade, expected);
}

TEST(GameWindow, WithoutAWindowThePadsAndKeyboardKeepTheirScriptedInput) {
  windowCallsMade.clear();
  windowOpens = false;
  EXPECT_FALSE(openGameWindow(recordingWindowCalls()));
  EXPECT_EQ(windowCallsMade, std::vector<std::string>{"no window"});
}

}  // namespace
