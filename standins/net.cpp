// Stand-in for the part of network play not built yet: the local player is
// not predicted.
#include "standins/net.h"

void runPrediction(int) {}
void netRecloneLocalPlayer() {}
