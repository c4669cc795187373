// The town merchant: three stock lists that each town's start fills from the
// synchronised generator (so every console holds the same stock at the same
// place), the shop screen that takes over the display for one player (a
// second local player may join in the right half), and the buy and sell
// messages through which every console moves gold and items in the same frame.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/player/item.h"

// List 0 weapons, 1 armour, 2 magic items (an item's kind, the tab).
extern item::list shopList[3];
extern int32_t shopActiveFrame;  // frameNm of the last shop run
extern int32_t shopMsgHandle;

// The potion keys, strongest first.
extern const char* const healthPotion[9];
extern const char* const manaPotion[9];

// A fill loop gives up after this many refusals in a row, with a line, so
// that tables that cannot satisfy it never hang a level start.
constexpr int kShopFillRefusalLimit = 10000;
constexpr int kShopWeapons = 22, kShopArmour = 17, kShopMagicAttempts = 10;

// fill 0: opens the screen for player; else fills the stock for a shop kind.
void shopStart(int player, int fill, int kind);
void shopFrame();
void shopRun(int slot);
void mainMenu(int slot, int player);
// The draw half of a shop slot alone (gold, weight, the grid or the menu,
// the help and tab bars): no input is read and nothing changes. The shop's
// own task draws through shopRun.
void shopDraw(int slot);
void shopKick();
void shopRestock();

// Every entry of the three lists emptied (attribute ids -1, no words).
void shopClearStock();

// ---- buying and selling -----------------------------------------------------------------------
void shopInitNet();
void shopMsgCallback(unsigned char* message, int length);
void msgShopBuy(char player, item::description* item);
void msgShopSell(int player, int index, char list, int column, int row, int slot, int mode);
void shopBuy(char player, item::description* entry);
// The gold a sale of one inventory entry pays (0 for a quantity below 1).
int shopSalePrice(item::description* entry);
// The byte offset of a stock entry within shopList, or -1; and back (null
// for an offset that names no used entry).
int32_t shopStockOffset(const item::description* d);
item::description* shopStockAt(int32_t offset);

// Restocks the three lists from player 0's gold every 100 frames. Placed by
// nothing in the entity tables; a level may make one.
class ShopDaemon : public GameObject {
 public:
  explicit ShopDaemon(Point3 position);
  ShopDaemon(const ShopDaemon& other) = default;
  ~ShopDaemon() override;
  void msg_run() override;
  GameObject* clone() override;

  int32_t lastRestock = 0;
};

// What the script native "activateStore" does: a dialogue running when the
// store is asked for raises DLG_FireUpShopOnExit, and the dialogue's end
// opens the store.
void shopOpenForLocalPlayers();
