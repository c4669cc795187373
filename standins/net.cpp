// Stand-in for network play: single play only.
#include "standins/net.h"

uint8_t netNetworkMode = 0;
pad netLocalPad[4];

// Single play: every player sits at this console.
int netPlayerIsLocal(int) { return 1; }

// Nothing is open before network play exists.
void netFree(bool) {}

// No USB keyboard library: the driver starts, and no key ever comes.
int VIStartKeyboardDriver() { return 0; }
void VIStopKeyboardDriver() {}
int VIKeyboard::Init() {
  device = -1;
  return 0;
}
void VIKeyboard::Free() { device = -1; }
int VIKeyboard::Read(VIConsoleKey&) { return 0; }

int netTrueStep = 0;
int32_t trueNetFrameNm = 0;
