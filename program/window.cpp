#include "program/window.h"

#include "platform/log.h"

bool openGameWindow(const GameWindowCalls& calls) {
  if (!calls.openWindow("fourfold", 2)) {
    hostPrint("fourfold: no window could be opened; running without one\n");
    return false;
  }
  calls.padsUseSdl(true);
  calls.keyboardUseSdl(true);
  return true;
}

// The window's thread polls SDL's events, which pump the joysticks too: it is
// stopped and joined before the pads and the keyboard let go of their SDL
// subsystems, so that no subsystem is shut down under a poll in progress
// (a run could hang at exit in SDL's event lock).
void closeGameWindow(const GameWindowCalls& calls) {
  calls.closeWindow();
  calls.keyboardUseSdl(false);
  calls.padsUseSdl(false);
}
