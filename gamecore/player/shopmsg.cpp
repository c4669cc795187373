// The shop's messages: the grid never changes a record itself but sends a
// purchase or a sale, handled on every console in the same frame (in single
// play at once). A stock entry travels as its byte offset within shopList,
// which names the same entry on every console; every field is checked and a
// short or refused message is dropped alike everywhere.
#include <cstring>

#include "gamecore/net/netmsg.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/iteminfo.h"
#include "gamecore/player/player.h"
#include "gamecore/player/shop.h"

// Packs a purchase or a sale into a small byte message and applies it when the registered handler
// receives it. msgShopBuy and msgShopSell write the bytes; shopMsgCallback tells the two apart by
// byte 0, checks the fields and then moves gold and items. shopInitNet has to run before either
// send, because the handle stays at -1 until then.
int32_t shopMsgHandle = -1;

namespace {

// A purchase is kind, player, two zero bytes and a 32-bit offset. A sale is kind, player, 16-bit
// column, 32-bit index, 16-bit row, then one byte each for list, slot and mode: 1+1+2+4+2+3 = 13.
constexpr int kBuyBytes = 8, kSellBytes = 13;
constexpr int kGoldLimit = 99999999;

int16_t get16(const unsigned char* b) { return static_cast<int16_t>(b[0] | (b[1] << 8)); }
int32_t get32(const unsigned char* b) {
  // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more would not
  // fit a signed int.
  return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}
void put16(unsigned char* b, int v) {
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* b, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
}

bool playerOk(int n) { return n >= 0 && n < 4; }

// Ammunition and spears sell twenty units at a time.
bool soldByTwenty(const item::itemTableEntry* r) {
  return r && (r->slot == item::kSlotAmmunition || std::strstr(r->name, "spear"));
}

}  // namespace

int32_t shopStockOffset(const item::description* d) {
  const unsigned char* base = reinterpret_cast<const unsigned char*>(shopList);
  const unsigned char* at = reinterpret_cast<const unsigned char*>(d);
  if (!d || at < base || at >= base + sizeof shopList) return -1;
  return static_cast<int32_t>(at - base);
}

// Undoes shopStockOffset. The division relies on entries lying at the start of item::list; an
// offset counts only if it lands exactly on an entry whose index is below both 64 and the list's
// count.
item::description* shopStockAt(int32_t offset) {
  if (offset < 0 || static_cast<size_t>(offset) >= sizeof shopList) return nullptr;
  const int list = offset / static_cast<int32_t>(sizeof(item::list));
  const int32_t inList = offset % static_cast<int32_t>(sizeof(item::list));
  if (inList % static_cast<int32_t>(sizeof(item::description)) != 0) return nullptr;
  const int index = inList / static_cast<int32_t>(sizeof(item::description));
  if (index >= 64 || index >= shopList[list].count) return nullptr;
  return &shopList[list].entries[index];
}

int shopSalePrice(item::description* e) {
  if (!e || e->quantity < 1) return 0;
  const item::itemTableEntry* r = e->entry();
  const float m = soldByTwenty(r) ? 20.0f : 1.0f;
  const float v = static_cast<float>(item::getValue(e));
  // Twenty units from an entry valued 100 with quantity 40 come to 100 * 20 / 40 = 50 before
  // kSalePriceFactor. The fraction is cut off, and the result is at least 1.
  const int price = static_cast<int>((v * m / static_cast<float>(e->quantity)) * kSalePriceFactor);
  return price < 1 ? 1 : price;
}

void shopInitNet() { shopMsgHandle = netRegisterMessageHandler(shopMsgCallback); }

// A price equal to the gold held is still accepted. The inventory is handed a copy, so the stock
// entry keeps its contents.
void shopBuy(char p, item::description* entry) {
  if (!playerOk(p) || !entry) return;
  playerStruct& pl = player[static_cast<int>(p)];
  const int price = item::getValue(entry);
  if (price > pl.gold) return;
  // Only a purchase the inventory takes is paid for.
  item::description copy = *entry;
  if (addItemToInventory(p, &copy, 1) < 0) return;
  pl.gold -= price;
}

void shopMsgCallback(unsigned char* m, int length) {
  if (!m || length < 1) return;
  if (m[0] == 0) {
    if (length < kBuyBytes) return;
    // The signed cast turns 0xFF into -1, which playerOk refuses.
    const int n = static_cast<int8_t>(m[1]);
    item::description* entry = shopStockAt(get32(m + 4));
    if (!playerOk(n) || !entry) return;
    shopBuy(static_cast<char>(n), entry);
  } else if (m[0] == 1) {
    if (length < kSellBytes) return;
    const int n = static_cast<int8_t>(m[1]);
    const int column = get16(m + 2), index = get32(m + 4), row = get16(m + 8);
    const int list = m[10], slot = m[11], mode = m[12];
    // The player and list tests come first because the later ones index with them.
    if (!playerOk(n) || list > 2 || index < 0 || index >= player[n].inventory[list].count || index >= 64) return;
    if (column < 0 || column > 8 || row < 0 || row > 74 || slot > 3 || mode > 2) return;
    item::description* e = &player[n].inventory[list].entries[index];
    if (e->quantity < 1) return;
    // Summed in 64 bits so that the cap applies before narrowing, and priced while the record is
    // still in the inventory.
    const long long sum = static_cast<long long>(player[n].gold) + shopSalePrice(e);
    player[n].gold = static_cast<int32_t>(sum > kGoldLimit ? kGoldLimit : sum);
    inventoryGridDropItem(n, index, list, column, row, slot, mode);
  }
}

void msgShopBuy(char p, item::description* d) {
  if (!d) return;
  // d need not point into shopList, so the stock is searched by content. With several matches the
  // last one wins; with none, nothing is sent.
  item::description* found = nullptr;
  for (item::list& l : shopList)
    for (int i = 0; i < l.count && i < 64; ++i)
      if (l.entries[i].compareToItem(d)) found = &l.entries[i];
  if (!found) return;
  unsigned char m[kBuyBytes] = {0, static_cast<unsigned char>(p), 0, 0};
  put32(m + 4, shopStockOffset(found));
  netSendMessage(shopMsgHandle, m, kBuyBytes);
}

void msgShopSell(int p, int index, char list, int column, int row, int slot, int mode) {
  unsigned char m[kSellBytes] = {1, static_cast<unsigned char>(p)};
  put16(m + 2, column);
  put32(m + 4, index);
  put16(m + 8, row);
  m[10] = static_cast<unsigned char>(list);
  m[11] = static_cast<unsigned char>(slot);
  m[12] = static_cast<unsigned char>(mode);
  netSendMessage(shopMsgHandle, m, kSellBytes);
}
