// The shop's purchases and sales as a network game delivers them: each
// arrives at the shop channel's handler as the message of one partner's frame.
//
// Input: the messages, each a 16-bit length and the bytes; the first byte
// names the sending partner (modulo the four players), the rest is the
// message. The stock holds a few entries and player 0 a few items and gold.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/channel_deliver.h"
#include "fuzz/netplay.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/player.h"
#include "gamecore/player/shop.h"

namespace {

void stock(int list, const char* spec) {
  item::list& l = shopList[list];
  l.entries[l.count] = item::description{};
  item::create(spec, &l.entries[l.count], 0, 0);
  ++l.count;
}

}  // namespace

FUZZ_TARGET(shop_messages) {
  FuzzInput in(data, size);
  std::vector<std::vector<uint8_t>> messages;
  while (!in.empty() && messages.size() < 16) messages.push_back(in.piece());
  fuzzMustNotStop([&] {
    fuzzGameRun([&] {
      FuzzNetPlay game(0, 4);
      shopInitNet();
      for (playerStruct& p : player) p = playerStruct{};
      shopClearStock();
      stock(0, "arrows");
      stock(1, "shield1");
      stock(2, "recallpotion");
      player[0].gold = 99999000;
      item::description d;
      item::create("arrows", &d, 0, 0);
      d.quantity = 35;
      addItemToInventory(0, &d, 0);
      for (const auto& m : messages) {
        if (m.empty() || m.size() > 254) continue;
        fuzzDeliverOnChannel(m[0] & 3, shopMsgHandle, std::vector<uint8_t>(m.begin() + 1, m.end()));
      }
      shopClearStock();
      for (playerStruct& p : player) p = playerStruct{};
    });
  });
  return 0;
}

FUZZ_SEEDS(shop_messages) {
  // The recall potion: the magic list's first entry.
  const uint32_t magic = 2 * sizeof(item::list);
  FuzzInputWriter w;
  w.piece({0, 0, 0, 0, 0, 0, 0, 0, 0})  // player 0 buys the arrows
      .piece({0, 0, 0, 0, 0, static_cast<uint8_t>(magic), static_cast<uint8_t>(magic >> 8), 0, 0})
      .piece({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});  // and sells its first arrows
  FuzzInputWriter bad;
  bad.piece({0, 0, 0, 0, 0, 1, 0, 0, 0})                      // not an entry's start
      .piece({0, 1, 0, 9, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1})      // no fourth list
      .piece({0, 1, 0, 0})                                     // short
      .piece({0, 7, 1, 2, 3});                                 // no such message
  return {{"buy-and-sell", w.out}, {"refused", bad.out}};
}
