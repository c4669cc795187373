// Stand-in for the player, items and inventory: a player record is its health
// and its object; a new character starts with 100 health. Calls are recorded.
#include "gamecore/player/playerobj.h"
#include "standins/player.h"

#include <cstdio>
#include <string>

#include "gamecore/net/netmsg.h"
#include "standins/calls.h"

int8_t playerRecalled = 0;
int8_t recallEnter = 0;
int32_t recallOn = 0;
int32_t shopActiveFrame = 0;
uint8_t netReplicateQuestItems = 0;
Point3 recallPos[4] = {};




// The shop's handler records what reaches it; its registration keeps the
// channel number every console agrees on (shop 7).
void shopMsgCallback(unsigned char*, int length) { standinRecord("shopMsgCallback " + std::to_string(length)); }
void shopInitNet() {
  standinRecord("shopInitNet");
  netRegisterMessageHandler(shopMsgCallback);
}
void playerRaisePlayer(int p, Point3) { standinRecord("playerRaisePlayer " + std::to_string(p)); }
void shopStart(int p, int restock, int tier) {
  standinRecord("shopStart " + std::to_string(p) + " " + std::to_string(restock) + " " + std::to_string(tier));
}



int32_t activePlayer = -1;

void playerRecallSpell() { standinRecord("playerRecallSpell"); }
void playerCheckRecallHotKey() { standinRecord("playerCheckRecallHotKey"); }
void shopKick() { standinRecord("shopKick"); }

// ---- the shop's stock and its buy and sell messages (recorded) ------------------------------
item::list shopList[3];
void msgShopBuy(char p, item::description*) { standinRecord("msgShopBuy " + std::to_string(static_cast<int>(p))); }
void msgShopSell(int p, int index, char list, int column, int row, int slot, int mode) {
  standinRecord("msgShopSell " + std::to_string(p) + " " + std::to_string(index) + " " +
                std::to_string(static_cast<int>(list)) + " " + std::to_string(column) + " " + std::to_string(row) +
                " " + std::to_string(slot) + " " + std::to_string(mode));
}

// ---- the player's later behaviour, called by its frame (recorded) ----
