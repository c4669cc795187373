// The game's window: the picture shown at twice its size, with the keyboard
// and game controllers read through it as the console's pads and keyboard.
#pragma once

#include "platform/gs.h"
#include "platform/input/keyboard.h"
#include "platform/input/pad.h"

// The host calls that opening and closing the window make, in one place so
// that the order they run in can be checked without a display.
struct GameWindowCalls {
  bool (*openWindow)(const char* title, int scale) = hostDisplayOpenWindow;
  void (*closeWindow)() = hostDisplayCloseWindow;
  bool (*padsUseSdl)(bool on) = hostPadUseSdl;
  void (*keyboardUseSdl)(bool on) = hostKbdUseSdl;
};

// Opens it; without a display the run goes on headless, after a line saying so.
bool openGameWindow(const GameWindowCalls& calls = {});

// Closes it and gives the pads and keyboard back to their scripted input.
void closeGameWindow(const GameWindowCalls& calls = {});
