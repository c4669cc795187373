// Stand-in for the parts of network play not built yet: the launch status
// screen draws nothing and the local player is not predicted.
#include "standins/net.h"

void showNetPlayerStatus() {}

void runPrediction(int) {}
void netRecloneLocalPlayer() {}
