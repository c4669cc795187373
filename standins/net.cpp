// Stand-in for network play: single play only. Nothing is open, every partner
// is in contact, and a launch completes at once; calls are recorded.
#include "standins/net.h"

#include "standins/calls.h"

uint8_t netNetworkMode = 0;
pad netLocalPad[4];
uint8_t netInitState = 0;
uint8_t netInterfaceIsUp = 0;
uint8_t netBroadCastStart = 0;
int32_t netTrouble = 0;
int32_t commEnable = 0;
NetGameLaunchInfo netGameLaunchInfo;

// Single play: every player sits at this console.
int netPlayerIsLocal(int) { return 1; }

// Nothing is open before network play exists.
void netFree(bool full) { standinRecord(full ? "netFree 1" : "netFree 0"); }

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

int netPlayerIsConnected(int) { return 1; }
void netGameStep(bool, bool) {}
void netClearContact() {}
bool netInContact() { return true; }
void netWaitForPeersToCatchUp() { standinRecord("netWaitForPeersToCatchUp"); }
void netInit() { standinRecord("netInit"); }
void netStartNetworkGameInit() { standinRecord("netStartNetworkGameInit"); }
int netStartNetworkGameFrame() { return 1; }
void netStart() { standinRecord("netStart"); }
void netStartLevel() { standinRecord("netStartLevel"); }

void commInitNet() { standinRecord("commInitNet"); }
void textInitNet() { standinRecord("textInitNet"); }
void textSystemInit() { standinRecord("textSystemInit"); }
void commSystemInit() { standinRecord("commSystemInit"); }
void textMessageProcess() {}
void textMessageDraw() {}
void commProcess() {}
void keyboardFree() { standinRecord("keyboardFree"); }
void keyboardRestart() { standinRecord("keyboardRestart"); }
