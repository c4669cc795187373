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

void closeGameWindow() {
  hostKbdUseSdl(false);
  hostPadUseSdl(false);
  hostDisplayCloseWindow();
}
