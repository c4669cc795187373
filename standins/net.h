// Network play is real (gamecore/net/); callers written before it was find
// its names through here.
#pragma once

#include "gamecore/net/drop.h"
#include "gamecore/net/lantest.h"
#include "gamecore/net/launch.h"
#include "gamecore/net/launchstatus.h"
#include "gamecore/net/lockstep.h"
#include "gamecore/net/net.h"
#include "gamecore/net/predict.h"
#include "gamecore/net/textchat.h"
