// SDL2 side of the controllers (inside the platform only).
#pragma once

#include "platform/input/pad.h"

// Starts SDL's game-controller support and opens the controllers present.
bool padSdlStart();
void padSdlStop();
// The input of the keyboard merged with the first controller, then of the further
// controllers; returns how many entries were filled.
int padSdlRead(HostPadInput* out, int max);
