// For tests of the game's callers of the card daemon: which card mode a call
// started, with the daemon then put back to idle and its pauses undone, as
// if the player had declined the card check.
#pragma once

#include "gamecore/save/mcbrowser.h"
#include "gamecore/save/mcconfigure.h"
#include "gamecore/save/mcmodes.h"

inline int takeCardRequest() {
  const int mode = MC_GetAsyncMode();
  while (pauseStackPos > 0) popPause(0);
  ::newMode(kMcIdle, 0);
  configState = -1;
  browserState = 0;
  ranConfig = ranBrowser = 0;
  actionCoolOff = 0;
  return mode;
}
