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
void shopInitNet();
void shopMsgCallback(unsigned char* data, int length);
void shopStart(int player, int restock, int tier);
// Raises a dead player at a point (recorded "playerRaisePlayer <n>").
void playerRaisePlayer(int player, Point3 at);
// The merchant's stock lists, and the shop's buy and sell messages (recorded).
extern item::list shopList[3];
void msgShopBuy(char player, item::description* item);
void msgShopSell(int player, int index, char list, int column, int row, int slot, int mode);


struct _modelHeader;
struct AnimationState;
// The weapon effects' state and fxRunWeapon are the effect kit's (gamecore/props/fxweapon.h).

// The recall spell's step and the recall hot-key check (recorded).
void playerRecallSpell();
void playerCheckRecallHotKey();
// The shop's kick (recorded).
void shopKick();
// For the first living local player: 1 while its object is busy in a menu.
int playerLocalPlayerBusy();
#include "gamecore/player/playerfight.h"
