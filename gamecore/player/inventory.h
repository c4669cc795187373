// What a player carries and wears: adding (stacking where allowed), removing
// (keeping every equipment reference on its entry), dropping from the item
// grid, equipping and unequipping by the class and wield rules, and the
// queries the screens and scripts use. The screens reach the changing
// operations through the inventory messages (invmsg.h), so that every console
// applies them in the same frame.
#pragma once

#include <cstdint>

#include "gamecore/player/player.h"

struct AnimationState;

constexpr int kNoEquipmentSlot = -100000000;

int addItemToInventory(int n, item::description* item, int hint);
void removeItemFromInventory(int n, int index, int list, int screen);
void inventoryGridDropItem(int n, int index, int list, int column, int row, int screen, int mode);
// Drops a whole entry of the player's lists into the world (the drop sound
// of its kind, an ItemProp near the body) and clears its copy at (column,
// row) of the half showing the player; 1 when dropped. Local: the grid's
// drop goes through the inventory messages instead.
int dropItem(int n, item::description* item, int column, int row);
void equipItem(int n, item::description* item, int silent);
void unequipItem(int n, item::description* item);
void inventorySwitchDualWield(int n, item::description* item);
int itemEquipped(int n, item::description* item);
int inventoryItemCheckSlot(int n, item::description* item);
// 0 usable, else 1 wrong class, 2 level, 3 strength, 4 intelligence,
// 5 dexterity, 6 stamina, 7 blunt, 8 slashing.
int inventoryCheckWieldingStatus(int n, item::description* item);
void inventorySetAnim(int n, AnimationState* state, int immediate);
int queryInventoryItem(const char* name, int n);
void inventoryGetItemIndex(int n, const char* text, int* index, int* list);
void inventorySyncQuestItems(int n);
void inventoryInit();
// The refusal text keys by wield status.
extern const char* const wieldRefusalKey[9];

// The armour of the debug start's test collection: kArmorDebug* bits. With
// none of cloth, leather and chain set, one of the three is drawn from the
// cosmetic random state.
constexpr uint8_t kArmorDebugCloth = 0x1;
constexpr uint8_t kArmorDebugLeather = 0x2;
constexpr uint8_t kArmorDebugChain = 0x4;
constexpr uint8_t kArmorDebugPlate = 0x8;
constexpr uint8_t kArmorDebugShields = 0x10;
extern uint8_t armorDebug;
