// Stand-in declarations of network play's names used before the rest of
// network play is built (see README.md): the lockstep step, the network game
// launch, text chat and voice chat. The partner table, the channels, the bit
// coding and the keyboard are real (gamecore/net/).
#pragma once

#include <cstdint>

// Callers written before the partner table was real find its names here too.
#include "gamecore/net/net.h"

// Non-zero while a networked game step runs.
extern int netTrueStep;

extern uint8_t netBroadCastStart;  // the game was started by the launch broadcast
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

void netGameStep(bool, bool);
void netWaitForPeersToCatchUp();
void netStartNetworkGameInit();
// A screen callback: non-zero once the launch exchange has completed.
int netStartNetworkGameFrame();

// Chat and voice chat. The registrations keep the channel numbers every
// console agrees on: voice status 1 and voice packets on packet channel 0,
// text chat 6.
void commInitNet();
void textInitNet();
void commSystemInit();
void textMessageProcess();
void textMessageDraw();
void commProcess();
void commHandler(unsigned char* data, int length);
void commStatusHandler(unsigned char* data, int length);
void textHandler(unsigned char* data, int length);
