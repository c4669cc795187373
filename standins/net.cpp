// Stand-in for the parts of network play not built yet: the local-network
// test start completes at once, the launch status screen draws nothing
// and the local player is not predicted; calls are recorded.
#include "standins/net.h"

#include <string>

#include "gamecore/net/netmsg.h"
#include "standins/calls.h"

void netStartBroadcastTest() { standinRecord("netStartBroadcastTest"); }
int netStartNetworkGameFrame() { return 1; }

void showNetPlayerStatus() {}


void runPrediction(int) {}
void netRecloneLocalPlayer() {}
