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

extern uint8_t netInitState;       // the network layer is up
extern uint8_t netInterfaceIsUp;
extern uint8_t netBroadCastStart;  // the game was started by the launch broadcast
extern int32_t netTrouble;         // network trouble counted so far
extern int32_t commEnable;         // voice chat on

// The network launch record: what a network game starts from.
struct NetLaunchPeer {
  uint8_t publicAddress[4];
  uint8_t localAddress[4];
  int32_t publicPort;
  int32_t localPort;
};
struct NetGameLaunchInfo {
  uint32_t flags;  // bit 0: this console hosts
  uint8_t peerCount;
  uint8_t myIndex;
  uint8_t difficulty;
  char description[64];
  char playerName[32];
  char classKey[32];  // text key of the player's class
  NetLaunchPeer peers[4];
};
extern NetGameLaunchInfo netGameLaunchInfo;

int netPlayerIsConnected(int player);
void netGameStep(bool, bool);
void netClearContact();
bool netInContact();
void netWaitForPeersToCatchUp();
void netInit();
void netStartNetworkGameInit();
// A screen callback: non-zero once the launch exchange has completed.
int netStartNetworkGameFrame();
void netStart();
void netStartLevel();

// Message handlers, chat and the USB devices.
void commInitNet();
void textInitNet();
void textSystemInit();
void commSystemInit();
void textMessageProcess();
void textMessageDraw();
void commProcess();
void keyboardFree();
void keyboardRestart();
