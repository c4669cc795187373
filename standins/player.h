// Stand-in declarations of the player, items and inventory that start-up and
// the game loop use before that subsystem is built (see README.md). The real
// subsystem replaces this header and player.cpp.
#pragma once

#include "gamecore/props/fxweapon.h"

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/invmsg.h"
#include "gamecore/player/item.h"
#include "gamecore/player/player.h"
#include "gamecore/player/armorcache.h"
#include "gamecore/player/itempic.h"
#include "gamecore/player/invscreen.h"
#include "gamecore/player/statsview.h"

class Player;

// The player on whose behalf a script runs, or -1.
extern int32_t activePlayer;

// Recall and raising are real (gamecore/player/recall.h); the shop is in
// gamecore/player/shop.h.
#include "gamecore/player/recall.h"

// For the first living local player: 1 while its object is busy in a menu.
int playerLocalPlayerBusy();
#include "gamecore/player/playerfight.h"
