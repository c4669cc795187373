// Stand-in declarations of network play's names used before network play is
// built (see README.md). The real subsystem replaces this header and net.cpp.
#pragma once

#include <cstdint>

#include "gamecore/kernel/pad.h"

extern uint8_t netNetworkMode;  // non-zero in network play
extern pad netLocalPad[4];      // the local controllers as the screens see them
int netPlayerIsLocal(int player);
void netFree(bool full);
