// Stand-in declarations of network play's names used before the rest of
// network play is built (see README.md): the local prediction. The partner
// table, the channels, the bit coding, the lockstep step, drops and kicks,
// the launch and its status screen, the local-network test start,
// the keyboard, text chat and voice chat are real (gamecore/net/).
#pragma once

#include <cstdint>

// Callers written before these parts were real find their names here too.
#include "gamecore/net/drop.h"
#include "gamecore/net/lantest.h"
#include "gamecore/net/launch.h"
#include "gamecore/net/launchstatus.h"
#include "gamecore/net/lockstep.h"
#include "gamecore/net/net.h"
#include "gamecore/net/textchat.h"

// The local prediction (no copy is ever made).
void runPrediction(int);
void netRecloneLocalPlayer();
