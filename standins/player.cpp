// Stand-in for the player, items and inventory: a player record is its health
// and its object; a new character starts with 100 health. Calls are recorded.
#include "standins/player.h"

#include <cstdio>
#include <string>

#include "gamecore/net/netmsg.h"
#include "standins/calls.h"

playerStruct player[4];
int32_t nmPlayers = 1;
int32_t attackButton[4];
int32_t spellButton1[4];
int32_t spellButton2[4];
int32_t actionButton[4];
int32_t blockButton[4];
int32_t healthPotionButton[4];
int32_t energyPotionButton[4];
int32_t automapButton[4];
int32_t weaponToggleButton[4];
int8_t playerRecalled = 0;
int8_t recallEnter = 0;
int32_t recallOn = 0;
int32_t shopActiveFrame = 0;
uint8_t netReplicateQuestItems = 0;
bool standinArmorCacheRaces = true;
Point3 recallPos[4] = {};

Player::Player(Point3 pos, short yaw, int p, int) : index(p), position(pos), yaw(yaw) {
  if (p >= 0 && p < 4) ::player[p].playerObject = this;
  standinRecord("Player " + std::to_string(p));
}

int Player::preCacheArmor() { return 0; }
void Player::playerBlockSparks(int) { standinRecord("playerBlockSparks " + std::to_string(index)); }

int playerGetSkillRank(int, int) { return 0; }

int standinPlayerIndex = 0;
int addItemToInventory(int p, item::description* d, int) {
  standinRecord("addItemToInventory " + std::to_string(p));
  const item::itemTableEntry* row = d->entry();
  int list = row ? row->kind : 0;
  if (p < 0 || p >= 4 || list < 0 || list >= 3) return -1;
  return player[p].inventoryCount[list]++;
}
void playerRecomputeWeight(int p) { standinRecord("playerRecomputeWeight " + std::to_string(p)); }
GameObject* playerGameObject(int) { return nullptr; }
int playerIndexOf(GameObject*) { return standinPlayerIndex; }

Point2 standinPlayerMoveDelta = {0, 0};
Point2 playerMoveDelta(GameObject*) { return standinPlayerMoveDelta; }
int playerGetFeatRank(int, long long) { return 0; }

void fxRunWeapon(item::description*, _modelHeader*, fxWeaponState*, Point3, short, _modelHeader*, AnimationState*,
                 float a, int, int c, float b, Matrix34*) {
  char line[64];
  std::snprintf(line, sizeof line, "fxRunWeapon %g %g %d", a, b, c);
  standinRecord(line);
}
void Player::msg_hurt(float damage, GameObject*, int flags) {
  standinRecord("Player::msg_hurt " + std::to_string(index) + " " + std::to_string(static_cast<long long>(damage)) +
                " " + std::to_string(flags));
}
void Player::playerDamageHandler() { standinRecord("Player::playerDamageHandler " + std::to_string(index)); }

void playerInit(int p, int type, char* name, signed char hair, signed char hairColor, signed char beard,
                signed char bodyVariant, char*) {
  if (p < 0 || p >= 4) return;
  player[p] = playerStruct{};
  player[p].health = 100.0f;
  player[p].maxHealth = 100.0f;
  player[p].characterType = type;
  player[p].looks[kLookHairStyle] = static_cast<uint8_t>(hair);
  player[p].looks[kLookHairColor] = static_cast<uint8_t>(hairColor);
  player[p].looks[kLookBeardStyle] = static_cast<uint8_t>(beard);
  player[p].looks[kLookBodyVariant] = static_cast<uint8_t>(bodyVariant);
  standinRecord("playerInit " + std::to_string(p) + " " + std::to_string(type) + " " + name + " " +
                std::to_string(hair));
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
void playerGlobalInit() { standinRecord("playerGlobalInit"); }
void inventoryReset() { standinRecord("inventoryReset"); }
void playerClearSpellEffect() { standinRecord("playerClearSpellEffect"); }
void inventoryInit() {}
// The handlers record what reaches them; the registrations keep the channel
// numbers every console agrees on (inventory 5, shop 7).
void invMsgCallback(unsigned char*, int length) { standinRecord("invMsgCallback " + std::to_string(length)); }
void shopMsgCallback(unsigned char*, int length) { standinRecord("shopMsgCallback " + std::to_string(length)); }
void inventoryInitNet() {
  standinRecord("inventoryInitNet");
  netRegisterMessageHandler(invMsgCallback);
}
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

uint32_t playerGetMarkerColor(int n, int alpha) {
  // Red, blue, green and yellow markers; anything else grey.
  static const uint32_t colours[4] = {0x000000ffu, 0x00ff4040u, 0x0040ff40u, 0x0000ffffu};
  const uint32_t rgb = (n >= 0 && n < 4) ? colours[n] : 0x00808080u;
  return rgb | (static_cast<uint32_t>(alpha & 0xFF) << 24);
}

int32_t activePlayer = -1;

void playerRecallSpell() { standinRecord("playerRecallSpell"); }
void playerCheckRecallHotKey() { standinRecord("playerCheckRecallHotKey"); }
void invShutDown(int p) { standinRecord("invShutDown " + std::to_string(p)); }
void shopKick() { standinRecord("shopKick"); }

// ---- a dying creature's experience ---------------------------------------------
void givePlayerExperience(int p, int amount) {
  standinRecord("givePlayerExperience " + std::to_string(p) + " " + std::to_string(amount));
}
int standinPlayerBusy = 0;
int playerLocalPlayerBusy() { return standinPlayerBusy; }
