// The inventory message channel: the screens never change a player record
// directly but send a numbered message, handled by invMsgCallback on every
// console in the same frame (in single play at once, before the sender
// returns). An item travels as its byte offset within player[4], which names
// the same entry on every console whatever the addresses; every field is
// checked and a refused message is dropped alike everywhere.
#pragma once

#include <cstdint>

#include "gamecore/player/player.h"

extern int32_t invMsgHandle;

void inventoryInitNet();
void invMsgCallback(unsigned char* message, int length);

void msgInventoryGridDropItem(int n, int index, int list, int column, int row, int screen, int mode);
void msgEquipItem(int n, item::description* item, int silent);
void msgUnequipItem(int n, item::description* item);
void msgInventoryExit(int screen, int n, int levelUp);
void msgResetPlayerAnimations(int n, int wieldMode);
void msgInventoryAdjustAbility(int n, int ability);
void msgInventoryAdjustSkill(int n, int isSkill, long long id);
// specification is the row of the shop's specification texts.
void msgInvItemSetAttributes(int n, int list, int specification, item::description* item);
void msgLevelUp(int n, int level);
void msgDrinkPotion(int n, int a, int b, int c, int d);

// The byte offset of an entry within player[4], or -1 for anything else.
int32_t invItemOffset(const item::description* d);
// The used entry at a byte offset within player[4], or null.
item::description* invItemAtOffset(int32_t offset, int* owner);

// The screens' own operations the messages carry.
void inventoryExit(int screen, int n, int levelUp);
void inventoryAdjustAbility(int n, int ability);
int shopItemSetAttributes(int n, int list, int specification, item::description* item);
