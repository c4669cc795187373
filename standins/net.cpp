// Stand-in for the parts of network play not built yet: no lockstep step runs,
// a launch completes at once, and chat and voice chat register their handlers
// (which record what reaches them) and do nothing else; calls are recorded.
#include "standins/net.h"

#include <string>

#include "gamecore/net/netmsg.h"
#include "standins/calls.h"

uint8_t netBroadCastStart = 0;
int32_t commEnable = 0;
NetGameLaunchInfo netGameLaunchInfo;

int netTrueStep = 0;

void netGameStep(bool, bool) {}
void netWaitForPeersToCatchUp() { standinRecord("netWaitForPeersToCatchUp"); }
void netStartNetworkGameInit() { standinRecord("netStartNetworkGameInit"); }
int netStartNetworkGameFrame() { return 1; }

void commHandler(unsigned char*, int length) { standinRecord("commHandler " + std::to_string(length)); }
void commStatusHandler(unsigned char*, int length) { standinRecord("commStatusHandler " + std::to_string(length)); }
void textHandler(unsigned char*, int length) { standinRecord("textHandler " + std::to_string(length)); }

void commInitNet() {
  standinRecord("commInitNet");
  netRegisterPacketHandler(commHandler);
  netRegisterMessageHandler(commStatusHandler);
}
void textInitNet() {
  standinRecord("textInitNet");
  netRegisterMessageHandler(textHandler);
}
void commSystemInit() { standinRecord("commSystemInit"); }
void textMessageProcess() {}
void textMessageDraw() {}
void commProcess() {}
