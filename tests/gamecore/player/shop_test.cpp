// The merchant: the stock each town fills, the screen's life with one and two
// local players, the prices and the buy and sell messages as every console
// handles them, and the script's openers.
#include "gamecore/player/shop.h"
#include "gamecore/ui/dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/task.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/scriptnatives.h"
#include "platform/amx.h"
#include "tests/support/host_capture.h"
#include "tests/gamecore/player/inventory_fixture.h"
#include "tools/writers/graphics/texture_writer.h"

namespace {

using item::description;

// A description without a table entry gives an empty name, so a comparison fails instead of
// reading through null.
std::string key(const description& d) {
  const item::itemTableEntry* r = d.entry();
  return r ? r->name : "";
}

class ShopTest : public invtests::InventoryTest {
 protected:
  // Sets up a shop that can run without its disc data: a small box texture in a lump, empty stock,
  // the real message callback and a known pair of accept and back buttons. What it replaces is
  // saved first for TearDown.
  void SetUp() override {
    InventoryTest::SetUp();
    // The menu's box, where the draw list reaches it: in main memory.
    toolwriters::TexturePixels grey;
    grey.width = grey.height = 8;
    // 64 colours fill the 8 by 8 texture exactly.
    grey.colours.assign(64, 0x80808080u);
    toolwriters::LumpWriter shopLump;
    shopLump.add("buysell.tex", toolwriters::textureResource(grey));
    const toolwriters::Bytes image = shopLump.build();
    void* block = memAlloc(static_cast<int>(image.size()), "shop test lump");
    // The image is a local that ends with SetUp, so its bytes are copied into a block from the
    // game's own allocator before the lump is registered.
    std::memcpy(block, image.data(), image.size());
    lumpAdd(block, "shop.lmp", static_cast<int>(image.size()));
    shopClearStock();
    savedDifficulty = gameDifficulty;
    savedShopHandler = msgHandler[7];
    // The slot and shopMsgHandle have to agree, since the handle names the slot through which the
    // shop's messages reach their callback.
    msgHandler[7] = shopMsgCallback;
    shopMsgHandle = 7;
    interfaceOn = 0;
    gamePause = 0;
    gameNoDraw = 0;
    padAcceptButton = PAD_CROSS;
    padBackButton = PAD_CIRCLE;
    inventoryInitScreens();
    // The list is static because gstart and glistp go on pointing into it after SetUp has
    // returned.
    static uint8_t list[8 * GLISTSIZE];
    gstart = list;
    glistp = list + sizeof list - 8;
  }
  // The shop is closed first, while its handler and state are still in place, as some tests end
  // with it open. The pause counters are cleared afterwards because closing sets gameControlPaused
  // itself.
  void TearDown() override {
    shopKick();
    engineRemoveTask(shopFrame);
    msgHandler[7] = savedShopHandler;
    gameDifficulty = savedDifficulty;
    netNetworkMode = 0;
    gamePause = 0;
    gameControlPaused = 0;
    DLG_FireUpShopOnExit = 0;
    curDlg = nullptr;
    shopClearStock();
    gstart = glistp = nullptr;
    InventoryTest::TearDown();
  }
  // Fills the three lists without relying on earlier random draws: the seed is set just before the
  // fill, so equal arguments give equal stock. The 1 asks for the fill; tests that want the screen
  // call shopStart again with 0 there.
  void fill(int difficulty, int kind, uint32_t seed = 12345) {
    gameDifficulty = difficulty;
    syncRandState = seed;
    shopStart(0, 1, kind);
  }
  // Shows a button to a single shopFrame and then clears it, as a fresh press would be. Held and
  // repeat are left alone, so one call makes at most one step through the menus.
  void press(int n, uint32_t buttons) {
    pads[n].pressed = buttons;
    shopFrame();
    pads[n].pressed = 0;
  }
  static description stock(const char* spec) {
    description d;
    item::create(spec, &d, 0, 0);
    return d;
  }
  int32_t savedDifficulty = 1;
  netHandler savedShopHandler = nullptr;
};

// ---- the stock ---------------------------------------------------------------------------

TEST_F(ShopTest, TheMagicListOpensWithTheKindsPotionsAndARecallPotion) {
  struct Case {
    int difficulty, kind;
    std::vector<std::string> first;
  } cases[] = {
      {1, 1, {"leshealingpotion", "lesrejuvpotion", "recallpotion"}},
      {3, 5, {"fullhealpotion", "fullrejuvpotion", "recallpotion"}},
      {2, 3, {"largehealpotion", "largerejuvpotion", "recallpotion"}},
      {1, 0, {"recallpotion"}},
  };
  // Each case refills the lists left by the one before. If a fill appended instead of starting
  // afresh, the second case would still find the first case's potions at the front.
  for (const Case& c : cases) {
    fill(c.difficulty, c.kind);
    // Stops the test before the loop reads entries beyond the count.
    ASSERT_GE(shopList[2].count, static_cast<int>(c.first.size()));
    for (size_t i = 0; i < c.first.size(); ++i)
      EXPECT_EQ(key(shopList[2].entries[i]), c.first[i]) << c.difficulty << "/" << c.kind << " entry " << i;
    EXPECT_LE(shopList[2].count, 13);
    // Everything after the fixed potions was drawn at random. A suffix of 255 means no suffix
    // word, which these items may not have.
    for (int i = static_cast<int>(c.first.size()); i < shopList[2].count; ++i)
      EXPECT_NE(shopList[2].entries[i].suffix, 255) << "random magic items carry a suffix word";
  }
}

TEST_F(ShopTest, WeaponsAreFourFixedAndTwentyTwoRandomByValueArmourInCreationOrder) {
  for (int kind = 1; kind <= 5; ++kind) {
    // Kinds 1 and 2 are filled at difficulty 1 and the rest at 3, each with its own seed from 778
    // to 782, so the counts are shown not to hang on one lucky draw.
    fill(kind <= 2 ? 1 : 3, kind, 777u + static_cast<uint32_t>(kind));
    ASSERT_EQ(shopList[0].count, 4 + kShopWeapons) << kind;
    ASSERT_EQ(shopList[1].count, kShopArmour) << kind;
    int fixed = 0;
    for (int i = 0; i < shopList[0].count; ++i) {
      const std::string k = key(shopList[0].entries[i]);
      // The sort mixes the fixed goods with the random ones, so they are told apart by name.
      const bool isFixed = k == "arrows" || k == "firepotion" || k == "explodingpotion" || k == "gaspotion";
      fixed += isFixed;
      // Only the random picks must respect kBitNoShop; the four fixed goods are exempt from this
      // check.
      if (!isFixed) { EXPECT_FALSE(shopList[0].entries[i].bits & item::kBitNoShop) << k; }
      // Comparing each entry with its neighbour proves the whole list ascending. Equal values are
      // allowed.
      if (i) { EXPECT_LE(item::getValue(&shopList[0].entries[i - 1]), item::getValue(&shopList[0].entries[i])) << i; }
    }
    // Exactly four also means that no random pick repeated one of the fixed goods.
    EXPECT_EQ(fixed, 4) << kind;
    for (int i = 0; i < shopList[1].count; ++i) EXPECT_EQ(shopList[1].entries[i].entry()->kind, 1);
  }
}

TEST_F(ShopTest, EqualValuesKeepTheirOrderInTheSort) {
  // The three thrown potions share a price: their creation order survives.
  fill(1, 1);
  std::vector<std::string> potions;
  for (int i = 0; i < shopList[0].count; ++i) {
    const std::string k = key(shopList[0].entries[i]);
    if (k == "firepotion" || k == "explodingpotion" || k == "gaspotion") potions.push_back(k);
  }
  const description f = stock("firepotion"), e = stock("explodingpotion"), g = stock("gaspotion");
  description fc = f, ec = e, gc = g;
  // The order says something about the sort only if the three prices are equal. Should the item
  // table give them different prices, the test falls back to checking that all three are in stock.
  if (item::getValue(&fc) == item::getValue(&ec) && item::getValue(&ec) == item::getValue(&gc))
    EXPECT_EQ(potions, (std::vector<std::string>{"firepotion", "explodingpotion", "gaspotion"}));
  else
    EXPECT_EQ(potions.size(), 3u);
}

TEST_F(ShopTest, OneSeedGivesOneStock) {
  auto hash = [] {
    // An FNV-1a hash, fed one folded 32-bit word per field instead of single bytes. Each step
    // depends on the ones before, so the same items in another order give another hash.
    uint32_t h = 2166136261u;
    for (const item::list& l : shopList)
      for (int i = 0; i < l.count; ++i) {
        const description& d = l.entries[i];
        // The fields are widened to 64 bits to share one loop, and the upper half is folded into
        // the lower so that high bits of the flags count too.
        for (uint64_t v : {uint64_t{d.kind}, uint64_t{d.quantity}, d.bits, uint64_t{d.prefix}, uint64_t{d.suffix}})
          h = (h ^ static_cast<uint32_t>(v ^ (v >> 32))) * 16777619u;
      }
    return h;
  };
  fill(2, 2, 4242);
  const uint32_t first = hash();
  fill(2, 2, 4242);
  EXPECT_EQ(hash(), first);
  // Two equal fills would also agree after a change to the item table or to the number of random
  // draws. The fixed value catches that, and has to be renewed when such a change is intended.
  EXPECT_EQ(first, 0xf0b4126eu) << std::hex << first;
}

TEST_F(ShopTest, AFillThatCanNeverBeSatisfiedEndsWithALine) {
  // Kind 0 asks for random items below level 1, which are never made.
  LogCapture log;
  fill(1, 0);
  // The four fixed weapons are added regardless, while the "0 of 22" in the log counts the random
  // ones alone. Armour has no fixed goods and stays empty.
  EXPECT_EQ(shopList[0].count, 4);
  EXPECT_EQ(shopList[1].count, 0);
  EXPECT_TRUE(log.contains("shopStart: list 0 stops at 0 of 22 items after 10000 refusals in a row\n")) << log.text();
  EXPECT_TRUE(log.contains("shopStart: list 1 stops at 0 of 17 items after 10000 refusals in a row\n"));
}

// ---- the screen --------------------------------------------------------------------------

TEST_F(ShopTest, SinglePlayBuyThenBackTwiceClosesAndTheGameStaysPausedUntilThen) {
  hero();
  fill(1, 1);
  shopStart(0, 0, 1);
  EXPECT_EQ(shopRunning, 1);
  EXPECT_EQ(gamePause, 1);
  EXPECT_EQ(gameNoDraw, 1);
  EXPECT_EQ(interfaceOn, 1);
  EXPECT_TRUE(engineTaskActive("shop"));
  // The states used in these tests are 3 for the buy and sell menu, 0 for the stock grid, 1 for
  // the player's own grid and 2 for an idle half.
  EXPECT_EQ(shop[0].state, 3);
  EXPECT_EQ(shop[1].state, 2);
  inventoryLoadState = 2;
  shopFrame();
  press(0, PAD_CROSS);  // "Buy"
  EXPECT_EQ(shop[0].state, 0);
  press(0, PAD_CIRCLE);  // back to the menu
  EXPECT_EQ(shop[0].state, 3);
  EXPECT_EQ(gamePause, 1);
  // Going idle and closing are separate steps. This press only makes the half idle; the next frame
  // finds no half in use, closes the shop and lifts the pause.
  press(0, PAD_CIRCLE);  // idle
  EXPECT_EQ(shop[0].state, 2);
  EXPECT_EQ(shopRunning, 1);
  EXPECT_EQ(gamePause, 1);
  shopFrame();  // closed
  EXPECT_EQ(shopRunning, 0);
  EXPECT_EQ(gamePause, 0);
  EXPECT_EQ(gameNoDraw, 0);
  EXPECT_EQ(interfaceOn, 0);
  EXPECT_EQ(gameControlPaused, 50) << "the players' controls stay held for 50 frames";
  EXPECT_FALSE(engineTaskActive("shop"));
}

TEST_F(ShopTest, TheDrawHalfOfASlotDrawsItsMenuAndGridWithoutReadingThePads) {
  hero();
  fill(1, 1);
  shopStart(0, 0, 1);
  inventoryLoadState = 2;
  shopFrame();
  // The packets are read where the DMA reaches them: in main memory.
  auto* packets = static_cast<uint8_t*>(memAlloc(1 << 16, "shop draw packets"));
  ASSERT_NE(packets, nullptr);
  struct Case {
    const char* what;
    int state;
  } cases[] = {{"the buy/sell menu", 3}, {"the stock grid", 0}, {"the player's own grid", 1}};
  for (const Case& c : cases) {
    // The state is set directly, so each screen is drawn without playing through the menus to
    // reach it.
    shop[0].state = c.state;
    const int row = shop[0].row, column = shop[0].column;
    // These buttons would choose, go back or move the pointer if the draw half read them, which
    // the unchanged state, row and column rule out.
    pads[0].pressed = PAD_CROSS | PAD_CIRCLE;
    pads[0].held = pads[0].repeat = PAD_DOWN | PAD_RIGHT;
    // With both pointers at the start of the buffer, a single packet is enough to move glistp away
    // from it.
    gstart = glistp = packets;
    shopDraw(0);
    EXPECT_NE(glistp, packets) << c.what << ": something is drawn";
    EXPECT_EQ(shop[0].state, c.state) << c.what << ": the pads are not read";
    EXPECT_EQ(shop[0].row, row) << c.what;
    EXPECT_EQ(shop[0].column, column) << c.what;
  }
  pads[0].pressed = pads[0].held = pads[0].repeat = 0;
  shop[0].state = 2;
  gstart = glistp = packets;
  shopDraw(0);
  shopDraw(5);
  EXPECT_EQ(glistp, packets) << "an idle slot and a slot that does not exist draw nothing";
  shop[0].state = 3;
  // The list pointers have to leave the packet buffer before it is freed, or later drawing would
  // write into released memory.
  static uint8_t list[8 * GLISTSIZE];
  gstart = list;
  glistp = list + sizeof list - 8;
  memFree(packets);
}

TEST_F(ShopTest, ASecondLocalPlayerJoinsTheRightHalfAndBothIdleClose) {
  hero(0);
  hero(1);
  nmPlayers = 2;
  // The list of living players must include both before the shop opens.
  enumerateAlivePlayers();
  fill(1, 1);
  shopStart(0, 0, 1);
  inventoryLoadState = 2;
  shopFrame();
  EXPECT_EQ(shop[1].state, 2);
  // A player of -1 marks a half that nobody has taken yet.
  EXPECT_EQ(shop[1].player, -1);
  press(0, PAD_CROSS);  // player 0's accept is its own half's "Buy"
  EXPECT_EQ(shop[1].state, 2);
  // In an idle half, accept is a request to join: it takes the half for player 1 and opens the
  // menu, without choosing "Buy" yet.
  press(1, PAD_CROSS);
  EXPECT_EQ(shop[1].state, 3);
  EXPECT_EQ(shop[1].player, 1);
  press(1, PAD_CIRCLE);
  EXPECT_EQ(shop[1].state, 2);
  // One idle half is not enough to close the shop, as player 0 is still in the stock grid.
  EXPECT_EQ(shopRunning, 1);
  // From the grid, player 0 needs two presses, 0 to 3 and 3 to 2. Only the frame after that finds
  // both halves idle.
  press(0, PAD_CIRCLE);  // player 0 back to the menu
  press(0, PAD_CIRCLE);  // and idle
  shopFrame();
  EXPECT_EQ(shopRunning, 0);
}

TEST_F(ShopTest, ADeadLocalPlayerInNetworkPlayCannotOpen) {
  delete hero();  // fallen: no body
  player[0].health = 0.0f;
  enumerateAlivePlayers();
  netNetworkMode = 1;
  shopStart(0, 0, 1);
  EXPECT_EQ(shopRunning, 0);
  // The refusal has to come before anything is set up, or the interface flag or the task would be
  // left behind with no shop to clear them.
  EXPECT_EQ(interfaceOn, 0);
  EXPECT_FALSE(engineTaskActive("shop"));
}

// ---- prices and messages -----------------------------------------------------------------

TEST_F(ShopTest, SalePrices) {
  hero();
  struct Case {
    const char* spec;
    int quantity;
    int price;
    int left;  // quantity left after the sale, 0: gone
  } cases[] = {
      {"arrows", 35, 35, 15},
      {"arrows", 5, 35, 0},
  };
  for (const Case& c : cases) {
    // The inventory and the gold start empty for each case, so entry 0 is the stack just given and
    // the gold afterwards is the price itself.
    player[0].inventory[0] = item::list{};
    player[0].gold = 0;
    description* d = give(0, c.spec, c.quantity);
    ASSERT_EQ(item::getValue(d), 9 * c.quantity) << "an arrow is worth 9";
    // Arrows are priced by the twenty. For 35 of them the value is 315, and 315 * 20 / 35 = 180,
    // of which just under a fifth is 35; 15 arrows remain. Five arrows give 45 * 20 / 5 = 180, so
    // they bring 35 as well and the stack is gone.
    EXPECT_EQ(shopSalePrice(d), c.price);
    msgShopSell(0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(player[0].gold, c.price);
    if (c.left) {
      ASSERT_EQ(player[0].inventory[0].count, 1);
      EXPECT_EQ(player[0].inventory[0].entries[0].quantity, c.left);
    } else {
      EXPECT_EQ(player[0].inventory[0].count, 0);
    }
  }
}

TEST_F(ShopTest, TheSaleArithmeticPaysJustUnderAFifth) {
  // The price of one unit of value v, and of a stack, through the same
  // single-precision steps the sale takes.
  struct Case {
    float value, quantity, m;
    int price;
  } cases[] = {{1000, 1, 1, 199}, {1005, 1, 1, 200}, {3, 1, 1, 0}, {1650, 3, 1, 109}, {315, 35, 20, 35}};
  for (const Case& c : cases) {
    // The factor lies just below 0.2 and the cast drops the fraction, so round values fall one
    // short: 1000 gives 199.99 and pays 199, and 1005 gives 200.99 and pays 200. A value of 3
    // gives 0.6 and pays nothing.
    const int raw = static_cast<int>((c.value * c.m / c.quantity) * 0.19999999f);
    EXPECT_EQ(raw, c.price) << c.value;
  }
  hero();
  description* d = give(0, "leshealingpotion", 3);
  const int v = item::getValue(d);
  // For a potion the price is that of one unit: the stack's value is divided by its 3 pieces and m
  // is 1.
  EXPECT_EQ(shopSalePrice(d), static_cast<int>((static_cast<float>(v) / 3.0f) * 0.19999999f));
  d->quantity = 0;
  EXPECT_EQ(shopSalePrice(d), 0) << "a quantity below 1 is not divided by";
}

TEST_F(ShopTest, BuyingTakesThePriceOnlyWhenTheInventoryTakesTheItem) {
  hero();
  fill(1, 1);
  // The weapons are sorted by value, so the first entry is the cheapest.
  description* cheapest = &shopList[0].entries[0];
  const int price = item::getValue(cheapest);
  // Gold equal to the price must be enough, so the check may refuse only when there is less.
  player[0].gold = price;
  msgShopBuy(0, cheapest);
  EXPECT_EQ(player[0].gold, 0) << "exactly the price leaves nothing";
  EXPECT_EQ(player[0].inventory[cheapest->entry()->kind].count, 1);
  // Short of gold when handled: nothing happens.
  msgShopBuy(0, cheapest);
  EXPECT_EQ(player[0].inventory[cheapest->entry()->kind].count, 1);
  // A second heart is refused by the inventory: no gold is taken.
  shopList[2].entries[shopList[2].count] = stock("heart");
  // The heart has to be an entry of shopList because a purchase names its goods by their place in
  // the stock. It is added behind the last entry and the count raised to take it in.
  description* heart = &shopList[2].entries[shopList[2].count++];
  player[0].gold = 1000000;
  // With ample gold and one heart already carried, the inventory is the only thing left that can
  // refuse.
  give(0, "heart");
  msgShopBuy(0, heart);
  EXPECT_EQ(player[0].gold, 1000000);
}

TEST_F(ShopTest, MessagesNameStockByOffsetAndRefuseWhatDoesNotFit) {
  hero();
  fill(1, 1);
  player[0].gold = 1000000;
  description gone = stock("gianthealpotion");
  gone.listIndex = 63;
  msgShopBuy(0, &gone);  // no such stock: no message
  EXPECT_EQ(player[0].gold, 1000000);
  // Byte 0 selects the message, 0 to buy and 1 to sell, and byte 1 is the player. A purchase is 8
  // bytes long with the stock offset in bytes 4 to 7, low byte first, and a sale is 13 bytes. The
  // offset FF FF FF 7F is therefore a large positive number, which a test for negative values
  // alone would let through.
  struct Case {
    std::vector<unsigned char> bytes;
  } refused[] = {
      {{0, 0, 0, 0, 0, 0, 0}},                        // short
      {{0, 0, 0, 0, 0x01, 0, 0, 0}},                  // not an entry's start
      {{0, 0, 0, 0, 0x48, 0x36, 0, 0}},               // past the list's count
      {{0, 9, 0, 0, 0, 0, 0, 0}},                     // no such player
      {{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},         // outside the lists
      {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},         // a short sale
      {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1}},      // no fourth list
      {{1, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},      // column outside the grid
      {{1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1}},      // no such entry
      {{2, 0, 0, 0, 0, 0, 0, 0}},                     // no such message
  };
  // The arrows give a wrongly accepted sale something to take, so it would show in the gold or the
  // count.
  give(0, "arrows", 20);
  for (auto& c : refused) {
    shopMsgCallback(c.bytes.data(), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(player[0].gold, 1000000);
    EXPECT_EQ(player[0].inventory[0].count, 1);
  }
  // A good offset: the magic list's third entry, the recall potion.
  unsigned char good[8] = {0, 0, 0, 0};
  // The offset counts bytes from the start of shopList: two whole lists lead to the magic list,
  // and two descriptions to its third entry.
  const int32_t offset = static_cast<int32_t>(2 * sizeof(item::list) + 2 * sizeof(description));
  EXPECT_EQ(shopStockOffset(&shopList[2].entries[2]), offset);
  // Shifts of 0, 8, 16 and 24 bits write the offset low byte first, whatever the host's byte
  // order.
  for (int i = 0; i < 4; ++i) good[4 + i] = static_cast<unsigned char>(offset >> (8 * i));
  shopMsgCallback(good, 8);
  EXPECT_EQ(player[0].gold, 1000000 - item::getValue(&shopList[2].entries[2]));
}

TEST_F(ShopTest, SaleGoldStopsAtTheDisplaysLimit) {
  hero();
  give(0, "arrows", 20);
  player[0].gold = 99999990;
  // Twenty arrows bring 35, which would make 100000025; the sum is held at 99999999.
  msgShopSell(0, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(player[0].gold, 99999999);
}

// ---- the script's openers ----------------------------------------------------------------

AMX_NATIVE native(const char* name) {
  // The table ends with an entry whose name is null. An unknown name gives nullptr, which the
  // caller has to check before calling.
  for (const AMX_NATIVE_INFO* n = nativeList; n->name; ++n)
    if (std::strcmp(n->name, name) == 0) return n->func;
  return nullptr;
}

TEST_F(ShopTest, ActivateStoreWaitsForADialogueOtherwiseOpens) {
  hero();
  enumerateAlivePlayers();
  AMX_NATIVE activate = native("activateStore"), running = native("storeRunning");
  ASSERT_TRUE(activate && running);
  ::cell params[1] = {0};
  // A talk runs (its node is all the store looks at): the store waits for
  // the talk's end, which opens it for the player who talked.
  static const DlgPacket talk{};
  // A dialogue counts as running while curDlg is set, so an empty node is enough here.
  curDlg = &talk;
  activePlayer = 0;
  activate(nullptr, params);
  EXPECT_EQ(shopRunning, 0);
  // The request is only remembered in this flag; no part of the shop has started yet.
  EXPECT_EQ(DLG_FireUpShopOnExit, 1);
  gameMiscTaskSync();
  EXPECT_EQ(shopRunning, 0) << "the dialogue still runs";
  const uint8_t end[1] = {kDlgMsgEnd};
  // The end message clears the dialogue and opens the waiting shop within the same call, with
  // activePlayer as its customer.
  dialogMsgCallback(const_cast<uint8_t*>(end), 1);
  EXPECT_FALSE(DLG_Active());
  EXPECT_EQ(shopRunning, 1);
  EXPECT_EQ(running(nullptr, params), 1);
  EXPECT_EQ(shop[0].player, 0);
  shopKick();
  EXPECT_EQ(running(nullptr, params), 0);
  // With no dialogue running, the same native opens the shop at once.
  activate(nullptr, params);
  EXPECT_EQ(shopRunning, 1);
}

}  // namespace
