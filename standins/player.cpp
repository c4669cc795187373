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
bool standinArmorCacheRaces = true;
Point3 recallPos[4] = {};


int Player::preCacheArmor() { return 0; }
void Player::playerBlockSparks(int) { standinRecord("playerBlockSparks " + std::to_string(playerNumber)); }


// Until the player's own hurt handling is built, the creature base takes the
// blow (the bite shows in its damage), and the call is recorded.
void Player::msg_hurt(float damage, GameObject* attacker, int flags) {
  standinRecord("Player::msg_hurt " + std::to_string(playerNumber) + " " + std::to_string(static_cast<long long>(damage)) +
                " " + std::to_string(flags));
  Creature::msg_hurt(damage, attacker, flags);
}
// The handler takes the pending damage (recorded when there is some).
void Player::playerDamageHandler() {
  if (damageTaken == 0.0f) return;
  standinRecord("Player::playerDamageHandler " + std::to_string(playerNumber));
  damageTaken = 0.0f;
}


void playerPlaySound(int p, int clip) {
  standinRecord("playerPlaySound " + std::to_string(p) + " " + std::to_string(clip));
}
void playerDeallocateArmorCaches() { standinRecord("playerDeallocateArmorCaches"); }
void playerInitArmorCache() { standinRecord("playerInitArmorCache"); }
void playerAllocateArmorCache(int p, int model) {
  standinRecord("playerAllocateArmorCache " + std::to_string(p) + " " + std::to_string(model));
}
bool playerCheckArmorCacheRaces() { return standinArmorCacheRaces; }
void inventoryReset() { standinRecord("inventoryReset"); }
void playerClearSpellEffect() { standinRecord("playerClearSpellEffect"); }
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

namespace item {
void picInit() { standinRecord("item::picInit"); }
void picProcess() {}
}  // namespace item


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
void Player::drinkPotion(int a, int b, int c, int d) {
  standinRecord("drinkPotion " + std::to_string(playerNumber) + " " + std::to_string(a) + " " + std::to_string(b) +
                " " + std::to_string(c) + " " + std::to_string(d));
}
int standinPlayerBusy = 0;
int playerLocalPlayerBusy() { return standinPlayerBusy; }

// ---- the player's later behaviour, called by its frame (recorded) ----
int standinCanBlock = 0;
int playerCanBlock(int, int) { return standinCanBlock; }
GameObject* standinPlayerTarget = nullptr;
GameObject* Player::playerFindTarget(float) { return standinPlayerTarget; }
void Player::playerRegenerateHealth() {}
void Player::playerRegenerateEnergy() {}
void Player::playerProcessEffectTimers() {}
void Player::playerNewQuickToggle(pad*) {}
void Player::castNewStyle(spellStruct* slot) {
  standinRecord("Player::castNewStyle " + std::to_string(slot ? slot->type : -1));
}
void Player::runNewStyleSpells(pad*) {}
void Player::playerEvadeHandler(pad*) {}
void Player::playerDrawWeaponEffects() {}
void Player::runAttackState(pad*) { standinRecord("Player::runAttackState " + std::to_string(state)); }
void Player::runActionState(pad*) { standinRecord("Player::runActionState " + std::to_string(state)); }
