// Puts the game into a running NPC dialogue (or out of it) for the tests of
// the systems that hold still while one runs, without its messages.
#pragma once

#include "gamecore/ui/dialog.h"

inline void setDialogueActive(bool on) {
  static DlgPacket node{};
  curDlg = on ? &node : nullptr;
}
