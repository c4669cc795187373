// Stand-in declarations of network play's names used before network play is
// built (see README.md). The real subsystem replaces this header and net.cpp.
#pragma once

#include <cstdint>

#include "gamecore/kernel/pad.h"

extern uint8_t netNetworkMode;  // non-zero in network play
extern pad netLocalPad[4];      // the local controllers as the screens see them
int netPlayerIsLocal(int player);
void netFree(bool full);

// The front end reaches the USB keyboard through network play's keyboard
// class. The stand-in has no keyboard attached: nothing is ever read.
struct VIConsoleKey {
  int32_t code;       // the key's character or key code
  int32_t modifiers;  // shift, control and the like
};
int VIStartKeyboardDriver();
void VIStopKeyboardDriver();
class VIKeyboard {
 public:
  int Init();
  void Free();
  // 1 when a key was read into key.
  int Read(VIConsoleKey& key);
  int32_t device = -1;
};

// Non-zero while a networked game step runs; the network frame counter.
extern int netTrueStep;
extern int32_t trueNetFrameNm;
