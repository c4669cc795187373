// Stand-in declarations of network play's names used before the rest of
// network play is built (see README.md): the lockstep step, the network game
// launch and text chat. The partner table, the channels, the bit coding, the
// keyboard and voice chat are real (gamecore/net/).
#pragma once

#include <cstdint>

// Callers written before the partner table was real find its names here too.
#include "gamecore/net/net.h"

// Non-zero while a networked game step runs.
extern int netTrueStep;

extern uint8_t netBroadCastStart;  // the game was started by the launch broadcast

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

void netGameStep(bool, bool);
void netWaitForPeersToCatchUp();
void netStartNetworkGameInit();
// A screen callback: non-zero once the launch exchange has completed.
int netStartNetworkGameFrame();

// Text chat. The registration keeps the channel number every console agrees
// on: 6.
void textInitNet();
void textMessageProcess();
void textMessageDraw();
void textHandler(unsigned char* data, int length);
