#include "program/window.h"

#include "platform/gs.h"
#include "platform/input/keyboard.h"
#include "platform/input/pad.h"
#include "platform/log.h"

bool openGameWindow() {
  if (!hostDisplayOpenWindow("fourfold", 2)) {
    hostPrint("fourfold: no window could be opened; running without one\n");
    return false;
  }
  hostPadUseSdl(true);
  hostKbdUseSdl(true);
  return true;
}

// The window's thread polls SDL's events, which pump the joysticks too: it is
// stopped and joined before the pads and the keyboard let go of their SDL
// subsystems, so that no subsystem is shut down under a poll in progress
// (a run could hang at exit in SDL's event lock).
void closeGameWindow() {
  hostDisplayCloseWindow();
  hostKbdUseSdl(false);
  hostPadUseSdl(false);
}
