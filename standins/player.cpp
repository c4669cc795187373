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




void inventoryReset() { standinRecord("inventoryReset"); }
// The shop's handler records what reaches it; its registration keeps the
// channel number every console agrees on (shop 7).
void shopMsgCallback(unsigned char*, int length) { standinRecord("shopMsgCallback " + std::to_string(length)); }
void shopInitNet() {
  standinRecord("shopInitNet");
  netRegisterMessageHandler(shopMsgCallback);
}
void shopStart(int p, int restock, int tier) {
  standinRecord("shopStart " + std::to_string(p) + " " + std::to_string(restock) + " " + std::to_string(tier));
}
void removeAllQuestsFromLog() { standinRecord("removeAllQuestsFromLog"); }



int32_t activePlayer = -1;

void playerRecallSpell() { standinRecord("playerRecallSpell"); }
void inventoryStart(int p, int levelUp) {
  standinRecord("inventoryStart " + std::to_string(p) + " " + std::to_string(levelUp));
}
void playerCheckRecallHotKey() { standinRecord("playerCheckRecallHotKey"); }
void invShutDown(int p) { standinRecord("invShutDown " + std::to_string(p)); }
void shopKick() { standinRecord("shopKick"); }

// ---- a dying creature's experience ---------------------------------------------
void givePlayerExperience(int p, int amount) {
  standinRecord("givePlayerExperience " + std::to_string(p) + " " + std::to_string(amount));
}

// ---- what the inventory messages hand to later screens and potions ----------------------
void inventoryExit(int screen, int p, int levelUp) {
  standinRecord("inventoryExit " + std::to_string(screen) + " " + std::to_string(p) + " " + std::to_string(levelUp));
}
void inventoryAdjustAbility(int p, int ability) {
  standinRecord("inventoryAdjustAbility " + std::to_string(p) + " " + std::to_string(ability));
}
void shopItemSetAttributes(int p, int list, int specification, item::description*) {
  standinRecord("shopItemSetAttributes " + std::to_string(p) + " " + std::to_string(list) + " " +
                std::to_string(specification));
}

// ---- the player's later behaviour, called by its frame (recorded) ----
