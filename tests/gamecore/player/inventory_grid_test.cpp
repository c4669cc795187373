// The item grid screens: lists laid out on the grid, the copies kept in step
// with the lists (renumbering, quantities, removal), cells outside the grid,
// the eased cursor, the pointer's cell, gold, weight and separators, the drop
// limit and its world cull, and the grid run's presses.
#include "gamecore/player/shop.h"
#include "gamecore/player/itemgrid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamecore/kernel/core.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/invmsg.h"
#include "gamecore/player/itempic.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "tests/gamecore/player/inventory_fixture.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/items/itemcache_writer.h"

namespace {

using invtests::PictureSizes;
using item::description;
class ItemGrid : public invtests::InventoryTest {};

// ---- layout ---------------------------------------------------------------------------------

TEST_F(ItemGrid, ItemsFillTheGridFromTheTopLeftInListOrder) {
  hero();
  player[0].inventory[0] = item::list{};
  description* big = give(0, "dagger");
  description* small = give(0, "shortsword1");
  // 2 x 2 cells: 40 x 42 units (32 x 48 pixels); 1 x 1: 20 x 14 units.
  sizes.install({{picName(big), {32, 48}}, {picName(small), {16, 16}}});
  shopUnpackToGrid(0, 0, 0);
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 2; ++r) {
      ASSERT_NE(cell(0, c, r)->kind, 0u) << c << " " << r;
      EXPECT_EQ(cell(0, c, r)->listIndex, 0);
    }
  EXPECT_EQ(cell(0, 2, 0)->kind, small->kind);
  EXPECT_EQ(cell(0, 2, 0)->listIndex, 1);
  EXPECT_EQ(cell(0, 2, 1)->kind, 0u);
  EXPECT_EQ(cell(0, 3, 0)->kind, 0u);
}

TEST_F(ItemGrid, AnItemThatDoesNotFitIsSkippedAndLaterOnesKeepTheirPlace) {
  hero();
  player[0].inventory[0] = item::list{};
  description* first = give(0, "dagger");
  give(0, "dagger", 2)->bits ^= item::kBitStackable;  // a second entry of the same picture
  description* small = give(0, "shortsword1");
  // 5 columns by 40 rows: two do not fit one above the other in 75 rows.
  const int w = (5 * 32 - 1) * 512 / 640, h = (5 + 34 * 39) * 512 / 448 + 1;
  sizes.install({{picName(first), {w, h}}, {picName(small), {16, 16}}});
  shopUnpackToGrid(0, 0, 0);
  EXPECT_EQ(cell(0, 0, 0)->listIndex, 0);
  EXPECT_EQ(cell(0, 4, 39)->listIndex, 0);
  EXPECT_EQ(cell(0, 0, 40)->kind, 0u) << "the second large item found no place";
  EXPECT_EQ(cell(0, 5, 0)->kind, small->kind);
  EXPECT_EQ(cell(0, 5, 0)->listIndex, 2);
}

TEST_F(ItemGrid, CellsOutsideTheGridAreEmpty) {
  EXPECT_EQ(gridCell(invGrid, 0, 0, -4, 0), nullptr);
  EXPECT_EQ(gridCell(invGrid, 0, 0, 9, 0), nullptr);
  EXPECT_EQ(gridCell(invGrid, 0, 0, 0, -1), nullptr);
  EXPECT_EQ(gridCell(invGrid, 0, 0, 0, 75), nullptr);
  EXPECT_EQ(gridCell(invGrid, 4, 0, 0, 0), nullptr);
  EXPECT_EQ(gridCell(invGrid, 0, 3, 0, 0), nullptr);
  EXPECT_EQ(gridCell(nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_NE(gridCell(invGrid, 3, 2, 8, 74), nullptr);
}

// ---- the copies kept in step ------------------------------------------------------------------

TEST_F(ItemGrid, RemovalRenumbersTheCopiesAndClearsTheRemovedItem) {
  hero();
  player[0].inventory[0] = item::list{};
  give(0, "dagger");
  give(0, "shortsword1");
  give(0, "club1");
  shopUnpackToGrid(0, 0, 0);  // 1 x 1 each: columns 0, 1, 2 of row 0
  ASSERT_EQ(cell(0, 2, 0)->listIndex, 2);
  msgInventoryGridDropItem(0, 0, 0, 0, 0, 0, 2);
  EXPECT_EQ(player[0].inventory[0].count, 2);
  EXPECT_EQ(cell(0, 0, 0)->kind, 0u) << "the removed item's cell";
  ASSERT_NE(cell(0, 1, 0)->kind, 0u);
  EXPECT_EQ(cell(0, 1, 0)->listIndex, 0);
  EXPECT_EQ(cell(0, 2, 0)->listIndex, 1);
  // Each copy still names its own entry.
  EXPECT_EQ(cell(0, 1, 0)->kind, player[0].inventory[0].entries[0].kind);
  EXPECT_EQ(cell(0, 2, 0)->kind, player[0].inventory[0].entries[1].kind);
  EXPECT_EQ(cell(0, 2, 0)->compareToItem(&player[0].inventory[0].entries[1]), 1);
}

// A removal outside the grid (a script, a quest item shared) moves every
// reference to the entries behind it, drops the removed entry's copies and
// renumbers the others; losing one of two wielded weapons leaves the other
// in hand.
TEST_F(ItemGrid, RemovalMovesEveryReferenceAndKeepsTheCopiesInStep) {
  struct Case {
    const char* what;
    int removed;     // entry: 0 a carried dagger, 1 the main-hand sword, 2 the off-hand club
    int wieldMode;   // after
    int mainHand;    // entry (after the move) in weapon set 0 and slot 0, -1 none
    int offHand;     // entry in slot 1 and the off-hand reference, -1 none
  } cases[] = {{"an unworn entry ahead", 0, 7, 0, 1}, {"the main hand", 1, 0, 1, -1}, {"the off hand", 2, 0, 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hero();
    playerSetFeatRank(0, 0x40000, 1);
    give(0, "dagger");  // entry 0: carried, not worn
    description* sword = give(0, "shortsword");
    description* club = give(0, "club");
    equipItem(0, sword, 1);
    equipItem(0, club, 1);
    playerStruct& p = player[0];
    ASSERT_EQ(p.wieldMode, 7);
    ASSERT_EQ(p.offHandWeapon, playerItemRef(0, 2));
    shopUnpackToGrid(0, 0, 0);  // columns 0, 1, 2 of row 0
    const int which = c.removed;
    removeItemFromInventory(0, which, 0, 0);
    EXPECT_EQ(p.inventory[0].count, 2);
    EXPECT_EQ(p.wieldMode, c.wieldMode);
    const uint32_t mainRef = c.mainHand < 0 ? 0 : playerItemRef(0, c.mainHand);
    const uint32_t offRef = c.offHand < 0 ? 0 : playerItemRef(0, c.offHand);
    EXPECT_EQ(p.weaponSet[0], mainRef);
    EXPECT_EQ(p.equipment[item::kSlotWeapon], mainRef);
    EXPECT_EQ(p.equipment[item::kSlotSecondWeapon], offRef);
    EXPECT_EQ(p.offHandWeapon, offRef);
    EXPECT_EQ(p.activeWeaponSet, 0);
    // No reference names a free entry.
    for (uint32_t r : p.equipment) EXPECT_TRUE(r == 0 || p.itemAt(r)) << r;
    // The removed entry's copy is gone; the others name their entries.
    EXPECT_EQ(cell(0, which, 0)->kind, 0u);
    int copies = 0;
    for (int col = 0; col < 3; ++col) {
      description* d = cell(0, col, 0);
      if (!d->kind) continue;
      ++copies;
      ASSERT_GE(d->listIndex, 0);
      ASSERT_LT(d->listIndex, 2);
      EXPECT_EQ(d->compareToItem(&p.inventory[0].entries[d->listIndex]), 1) << col;
    }
    EXPECT_EQ(copies, 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(p.inventory[0].entries[i].listIndex, i);
  }
}

TEST_F(ItemGrid, AStackLosesItsUnitsOnTheCopiesToo) {
  Player* body = hero();
  player[0].inventory[0] = item::list{};
  give(0, "arrows", 35);
  shopUnpackToGrid(0, 0, 0);
  msgInventoryGridDropItem(0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(player[0].inventory[0].entries[0].quantity, 15);
  EXPECT_EQ(cell(0, 0, 0)->quantity, 15);
  EXPECT_EQ(body->dropPending, 0);
  // Without the interface the copies are left alone.
  interfaceOn = 0;
  msgInventoryGridDropItem(0, 0, 0, 0, 0, 0, 2);
  EXPECT_EQ(cell(0, 0, 0)->quantity, 15);
}

// The local drop of a whole entry: all of its units lie in the world, its
// copy and the entry are gone, the references behind it follow.
TEST_F(ItemGrid, DropItemLeavesTheWholeEntryInTheWorld) {
  Player* body = hero();
  give(0, "arrows", 35);
  description* sword = give(0, "shortsword");
  equipItem(0, sword, 1);
  shopUnpackToGrid(0, 0, 0);
  description* arrows = &player[0].inventory[0].entries[0];
  ASSERT_EQ(dropItem(0, arrows, 0, 0), 1);
  static int lying, units;
  lying = units = 0;
  objectIterateGrid([](GameObject* o) {
    if (auto* prop = dynamic_cast<ItemProp*>(o)) ++lying, units += prop->item.quantity;
  });
  EXPECT_EQ(lying, 1);
  EXPECT_EQ(units, 35);
  EXPECT_EQ(body->dropPending, 0);
  EXPECT_EQ(player[0].inventory[0].count, 1);
  EXPECT_EQ(player[0].weaponSet[0], playerItemRef(0, 0)) << "the sword's reference moved down";
  EXPECT_EQ(cell(0, 0, 0)->kind, 0u);
  // Nothing there, or not the player's: nothing happens.
  description loose;
  item::create("dagger", &loose, 0, 0);
  EXPECT_EQ(dropItem(0, &loose, 0, 0), 0);
  EXPECT_EQ(dropItem(0, nullptr, 0, 0), 0);
  EXPECT_EQ(player[0].inventory[0].count, 1);
}

// ---- the drop limit ---------------------------------------------------------------------------

TEST_F(ItemGrid, ThirtyThreeObjectsAroundThePlayerRefuseADrop) {
  struct Case {
    int others;
    bool dropped;
  } cases[] = {{31, true}, {32, false}};  // the player itself is the 32nd or 33rd object
  for (const Case& c : cases) {
    objectClear();
    Player* body = hero();
    for (int i = 0; i < c.others; ++i) new Probe(i, {static_cast<float>(i % 6) * 30.0f - 90.0f, 100.0f, 0.0f});
    EXPECT_EQ(gridDropCrowd(0), c.others + 1);
    player[0].inventory[2] = item::list{};
    give(0, "leshealingpotion", 2);
    shopUnpackToGrid(0, 0, 0);
    screenStruct s;
    s.player = 0;
    s.tab = 2;
    s.pointerX = 17.0f + 5.0f;
    s.pointerY = 110.0f;
    dropButton = PAD_SQUARE;
    pads[0].pressed = PAD_SQUARE;
    shopInventoryGridRun(0, 2, 0, &s);
    pads[0].pressed = 0;
    EXPECT_EQ(player[0].inventory[2].entries[0].quantity, c.dropped ? 1 : 2) << c.others;
    EXPECT_EQ(body->dropPending, 0);
    if (!c.dropped) { EXPECT_EQ(multiHelpMessageOn[0], 1); }
    multiHelpMessageOn[0] = 0;
  }
}

TEST_F(ItemGrid, EveryConsoleCullsTheFarthestLooseItemInsideTheDrop) {
  hero();
  description loose;
  item::create("leshealingpotion", &loose, 0, 0);
  ItemProp* far = nullptr;
  for (int i = 0; i < 128; ++i) {
    ItemProp* p = new ItemProp({static_cast<float>(i) * 10.0f, 500.0f, 0.0f}, &loose, 0);
    if (i == 127) far = p;
  }
  description quest = loose;
  quest.bits |= item::kBitQuest;
  new ItemProp({5000.0f, 5000.0f, 0.0f}, &quest, 0);  // quest items neither count nor go
  player[0].inventory[2] = item::list{};
  give(0, "leshealingpotion", 1);
  (void)far;
  // Called as the message's handler runs it on every console.
  inventoryGridDropItem(0, 0, 2, 0, 0, 0, 0);
  int props = 0, quests = 0;
  static int* counts[2];
  counts[0] = &props;
  counts[1] = &quests;
  objectIterateGrid([](GameObject* o) {
    if (auto* p = dynamic_cast<ItemProp*>(o)) ++*counts[(p->item.bits & item::kBitQuest) ? 1 : 0];
  });
  EXPECT_EQ(quests, 1);
  EXPECT_EQ(props, 128) << "129 loose items: the farthest went, the dropped one came";
}

// ---- cursor and pointer -----------------------------------------------------------------------

TEST_F(ItemGrid, HoldingDownStepsTheCursorInElevenFramesAndStopsAtTheBottom) {
  hero();
  screenStruct s;
  pads[0].held = PAD_DOWN;
  int frames = 0;
  while (s.row == 0 && frames < 40) {
    updateCursor(0, 0, 2, 0, 20, &s, 1);
    ++frames;
  }
  EXPECT_EQ(frames, 11);
  EXPECT_EQ(s.row, 1);
  EXPECT_EQ(s.cursorY, 20);
  for (int i = 0; i < 30; ++i) updateCursor(0, 0, 2, 0, 20, &s, 1);
  EXPECT_EQ(s.row, 1) << "the bottom row";
  // Down wins over up: at the bottom nothing moves.
  pads[0].held = PAD_DOWN | PAD_UP;
  for (int i = 0; i < 30; ++i) updateCursor(0, 0, 2, 0, 20, &s, 1);
  EXPECT_EQ(s.row, 1);
  pads[0].held = PAD_UP;
  for (int i = 0; i < 11; ++i) updateCursor(0, 0, 2, 0, 20, &s, 1);
  EXPECT_EQ(s.row, 0);
  // A step, once started, ends even when the button is let go.
  pads[0].held = PAD_DOWN;
  updateCursor(0, 0, 2, 0, 20, &s, 1);
  pads[0].held = 0;
  for (int i = 0; i < 10; ++i) updateCursor(0, 0, 2, 0, 20, &s, 1);
  EXPECT_EQ(s.row, 1);
  EXPECT_EQ(s.moveDir, 0);
}

TEST_F(ItemGrid, ThePointersCell) {
  screenStruct s;
  struct Case {
    float x, y;
    int cx, cy;
  } cases[] = {
      {17.0f, 89.0f, 0, 0},     // the grid's corner
      {13.0f, 89.0f, 0, 0},     // 4 units left of the first column
      {12.0f, 89.0f, -4, 0},    // 5 units left: outside
      {17.0f + 32.0f * 8 + 31.0f, 89.0f + 34.0f * 2, 8, 2},
      {17.0f, 88.0f, 0, -1},    // above the first row
  };
  for (const Case& c : cases) {
    s.pointerX = c.x;
    s.pointerY = c.y;
    int cx = 0, cy = 0;
    gridPointerCell(&s, &cx, &cy);
    EXPECT_EQ(cx, c.cx) << c.x;
    EXPECT_EQ(cy, c.cy) << c.y;
  }
}

// ---- gold, weight, separators ---------------------------------------------------------------

TEST_F(ItemGrid, GoldIsHeldToEightDigitsAndPrintedWithTheLanguagesSeparator) {
  hero();
  screenStruct s;
  player[0].gold = 123456789;
  displayGold(&player[0], &s);
  EXPECT_EQ(player[0].gold, 99999999);
  struct Case {
    int lang;
    const char* in;
    const char* out;
  } cases[] = {{0, "99999999", "99,999,999"}, {3, "99999999", "99.999.999"}, {0, "1234", "1,234"},
               {0, "12345678", "12,345,678"}, {0, "123", "123"},              {4, "1000", "1.000"}};
  for (const Case& c : cases) {
    language = static_cast<int8_t>(c.lang);
    char text[24];
    std::snprintf(text, sizeof text, "%s", c.in);
    commaString(text, sizeof text);
    EXPECT_STREQ(text, c.out);
  }
  language = 0;
  // A buffer without room for the separators keeps its digits.
  char tight[6] = "12345";
  commaString(tight, sizeof tight);
  EXPECT_STREQ(tight, "12345");
}

TEST_F(ItemGrid, WeightTextAndScalePicture) {
  char text[32];
  weightText(12.34f, 125.0f, text, sizeof text);
  EXPECT_STREQ(text, "12.3/125");
  language = 3;
  weightText(12.34f, 125.0f, text, sizeof text);
  EXPECT_STREQ(text, "12,3/125");
  language = 0;
  EXPECT_EQ(weightPicture(12.34f, 125.0f), 0);
  EXPECT_EQ(weightPicture(125.0f, 125.0f), 6);
  EXPECT_EQ(weightPicture(50.0f, 125.0f), 2);
}

// ---- presses --------------------------------------------------------------------------------

TEST_F(ItemGrid, EquipPressesPutOnTakeOffAndPickUpAGem) {
  hero();
  player[0].inventory[0] = item::list{};
  give(0, "shortsword1");
  shopUnpackToGrid(0, 0, 0);
  screenStruct s;
  s.player = 0;
  s.tab = 0;
  s.pointerX = 22.0f;
  s.pointerY = 110.0f;  // row 0, below the tab bar
  equipButton = PAD_CROSS;
  auto press = [&] {
    pads[0].pressed = PAD_CROSS;
    shopInventoryGridRun(0, s.holdingGem ? 3 : 2, 0, &s);
    pads[0].pressed = 0;
  };
  description* sword = &player[0].inventory[0].entries[0];
  ASSERT_EQ(inventoryCheckWieldingStatus(0, sword), 0);
  press();
  EXPECT_EQ(itemEquipped(0, sword), 1);
  EXPECT_STREQ(helpfulMessageKey(0, &s, 2, cell(0, 0, 0)), "UnequipDropBack");
  press();
  EXPECT_EQ(itemEquipped(0, sword), 0);
  EXPECT_STREQ(helpfulMessageKey(0, &s, 2, cell(0, 0, 0)), "EquipDropBack");
  // A gem rides on the pointer instead.
  player[0].inventory[2] = item::list{};
  give(0, "fireeye");
  shopUnpackToGrid(0, 0, 0);
  s.tab = 2;
  press();
  EXPECT_EQ(s.holdingGem, 1);
  EXPECT_EQ(s.heldCell, cell(2, 0, 0));
  EXPECT_STREQ(helpfulMessageKey(0, &s, 3, cell(2, 0, 0)), "CombineWith");
}

TEST_F(ItemGrid, SellingAnEquippedItemAsksFirst) {
  hero();
  shopRunning = 1;
  player[0].inventory[0] = item::list{};
  description* sword = give(0, "shortsword1");
  equipItem(0, sword, 1);
  const int goldBefore = player[0].gold;
  shopUnpackToGrid(0, 0, 0);
  screenStruct s;
  s.player = 0;
  s.tab = 0;
  s.pointerX = 22.0f;
  s.pointerY = 110.0f;  // row 0, below the tab bar
  infoButton = PAD_TRIANGLE;
  pads[0].pressed = PAD_TRIANGLE;
  shopInventoryGridRun(0, 1, 0, &s);
  pads[0].pressed = 0;
  EXPECT_EQ(sellMode[0], 1);
  EXPECT_EQ(shopMouseDecay[0], 100);
  EXPECT_EQ(player[0].inventory[0].count, 1) << "nothing sold before the answer";
  EXPECT_EQ(player[0].gold, goldBefore);
  shopRunning = 0;
  sellMode[0] = 0;
  shopMouseDecay[0] = 0;
}

}  // namespace
