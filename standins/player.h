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

class Player;

extern int8_t playerRecalled;  // a recall left a hub for the stored recall point
extern int8_t recallEnter;     // the players arrive by recall
extern int32_t recallOn;       // frames of the running recall spell, 0: none
extern int32_t shopActiveFrame;  // the frame the shop last opened
// The inventory replicates quest items over the network while set.
extern uint8_t netReplicateQuestItems;
extern Point3 recallPos[4];    // the recall positions handed to the level change

// The player on whose behalf a script runs, or -1.
extern int32_t activePlayer;


class GameObject;
// The inventory's reset and the end of the players' spell effects at a
// level change (recorded).
void inventoryReset();
void shopInitNet();
void shopMsgCallback(unsigned char* data, int length);
void shopStart(int player, int restock, int tier);
void removeAllQuestsFromLog();

// Experience for a player (recorded with the player and amount).
void givePlayerExperience(int player, int amount);


struct _modelHeader;
struct AnimationState;
// The weapon effects' state and fxRunWeapon are the effect kit's (gamecore/props/fxweapon.h).

// The recall spell's step and the recall hot-key check (recorded).
void playerRecallSpell();
// Opens the inventory screen for a player, on the level-up page when
// levelUp (recorded as "inventoryStart <player> <levelUp>").
void inventoryStart(int player, int levelUp);
void playerCheckRecallHotKey();
// The inventory's and the shop's kicks (recorded).
void invShutDown(int player);
void shopKick();
// For the first living local player: 1 while its object is busy in a menu.
int playerLocalPlayerBusy();
#include "gamecore/player/playerfight.h"
