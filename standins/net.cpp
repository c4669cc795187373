// Stand-in for the parts of network play not built yet: no lockstep step runs,
// a launch completes at once, and text chat registers its handler (which
// records what reaches it) and does nothing else; calls are recorded.
#include "standins/net.h"

#include <string>

#include "gamecore/net/netmsg.h"
#include "standins/calls.h"

uint8_t netBroadCastStart = 0;
NetGameLaunchInfo netGameLaunchInfo;

int netTrueStep = 0;

void netGameStep(bool, bool) {}
void netWaitForPeersToCatchUp() { standinRecord("netWaitForPeersToCatchUp"); }
void netStartNetworkGameInit() { standinRecord("netStartNetworkGameInit"); }
int netStartNetworkGameFrame() { return 1; }

void textHandler(unsigned char*, int length) { standinRecord("textHandler " + std::to_string(length)); }

void textInitNet() {
  standinRecord("textInitNet");
  netRegisterMessageHandler(textHandler);
}
void textMessageProcess() {}
void textMessageDraw() {}
