// The inventory screen's tests share this: player 0's record and body, the
// grid buffer, the inventory messages handled at once, the interface on.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamecore/kernel/core.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/invscreen.h"
#include "gamecore/player/invmsg.h"
#include "gamecore/player/itemgrid.h"
#include "gamecore/player/itempic.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tools/writers/items/itemcache_writer.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/level/uni_writer.h"

namespace invtests {

using item::description;

// A picture index whose entries give each named picture a size in pixels.
struct PictureSizes {
  // Owns the bytes that install() parses and then patches with the sizes, so it lives as long as
  // the fixture.
  toolwriters::Bytes image;
  // item::picHeader holds a bare pointer to this storage, so resizing it after install() would
  // leave that pointer dangling.
  std::vector<CacheGroup> groups;
  // Builds an archive of identical 8 x 8 pictures, then writes the wanted sizes straight into the
  // index entries, so a test can claim any size without making such a texture. A failed ASSERT
  // only returns from here; the calling test runs on.
  void install(const std::vector<std::pair<std::string, std::pair<int, int>>>& sizes) {
    std::vector<toolwriters::ArchivePicture> pics;
    for (const auto& s : sizes) {
      toolwriters::TexturePixels p;
      p.width = p.height = 8;
      p.colours.assign(64, 0x80808080u);
      pics.push_back({s.first, toolwriters::textureResource(p)});
    }
    image = toolwriters::pictureArchive(pics).header;
    // The parser is handed no capacity, so the array is sized from the byte count before the
    // number of groups is known.
    groups.resize(image.size() / 12 + 1);
    int32_t count = 0;
    ASSERT_TRUE(cacheIndexParse(image.data(), static_cast<uint32_t>(image.size()), item::kPicEntryBytes, "test",
                                groups.data(), &count));
    item::picHeader = CacheIndex{nullptr, groups.data(), count, item::kPicEntryBytes};
    for (const auto& s : sizes) {
      auto* e = const_cast<uint8_t*>(cacheIndexFind(item::picHeader, s.first.c_str()));
      ASSERT_NE(e, nullptr) << s.first;
      // Width goes in bytes 6 and 7 and height in 8 and 9, low byte first: a height of 1522 is
      // stored as 242 and 5, since 5 * 256 + 242 = 1522.
      e[6] = static_cast<uint8_t>(s.second.first), e[7] = static_cast<uint8_t>(s.second.first >> 8);
      e[8] = static_cast<uint8_t>(s.second.second), e[9] = static_cast<uint8_t>(s.second.second >> 8);
    }
  }
  // The global header would otherwise outlive the groups it points to and reach into the next
  // test.
  ~PictureSizes() { item::picHeader = CacheIndex{}; }
};

// Puts the game's globals into a known state before each test and owns the memory some of them
// point to. SetUp() creates no player: a test calls hero() first, then give() for items, and lays
// them out itself before reading cell().
class InventoryTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    playerGlobalInit();
    for (playerStruct& p : player) p = playerStruct{};
    nmPlayers = 1;
    language = 0;
    interfaceOn = 1;
    // No interface lump: its pictures (and a boot's left-overs) are gone.
    inventoryLoadState = 0;
    inventoryLump = nullptr;
    invInitSharedInterfaceTextures();
    // The array form zeroes plain members, so no cell carries an item over from an earlier test.
    grids = std::make_unique<GridSlot[]>(kGridSlots);
    invGrid = grids.get();
    // Saved before slot 15 is overwritten, so that TearDown() can put it back. The slot and
    // invMsgHandle must name the same number.
    savedHandler = msgHandler[15];
    msgHandler[15] = invMsgCallback;
    invMsgHandle = 15;
    for (pad& p : pads) p = pad{};
    gameControlPaused = 0;
    helpMessageOn = 0;
    for (auto& m : multiHelpMessageOn) m = 0;
    for (auto& m : sellMode) m = 0;
    shopRunning = 0;
    levelFlags = 0;
    addLump("equipmnt.lmp", toolwriters::LumpWriter{});  // the models of items lying in the world
    addLump("interfac.lmp", toolwriters::LumpWriter{});  // the yes/no question's frame
    std::vector<toolwriters::TextRecord> records;
    for (const char* k : kTextKeys) {
      std::u16string u;
      // Widening one char at a time is enough because the keys are plain ASCII.
      for (const char* c = k; *c; ++c) u += static_cast<char16_t>(*c);
      records.push_back({k, u});
    }
    texts = toolwriters::buildTextTable(records);
    textAddText(texts.data());
  }
  void TearDown() override {
    invGrid = nullptr;
    interfaceOn = 0;
    msgHandler[15] = savedHandler;
    for (pad& p : pads) p = pad{};
    for (auto& m : multiHelpMessageOn) m = 0;
    language = 0;
    for (playerStruct& p : player) p = playerStruct{};
    // Must be the same address that was added, so texts may not be rebuilt during a test.
    textRemoveText(texts.data());
    ObjectsTest::TearDown();
  }
  Player* hero(int n = 0) {
    char name[] = "Hero";
    playerInit(n, 0, name, 0, 1, -1, 0, nullptr);
    // Empty-handed with empty lists: each test gives what it needs.
    for (item::list& l : player[n].inventory) l = item::list{};
    // Equipment and weapon sets refer to list entries, with 0 for none; left alone, they would
    // name entries of the lists just emptied.
    for (uint32_t& r : player[n].equipment) r = 0;
    player[n].weaponSet[0] = player[n].weaponSet[1] = player[n].offHandWeapon = 0;
    return new Player({0, 0, 0}, 0, n, 0);
  }
  // A quantity of 0 keeps the one the item was created with. The result points at a slot in the
  // player's list, so once an earlier entry is removed it shows a different item.
  description* give(int n, const char* spec, int quantity = 0) {
    description d;
    item::create(spec, &d, 0, 0);
    EXPECT_NE(d.entry(), nullptr) << spec;
    if (quantity) d.quantity = static_cast<uint16_t>(quantity);
    const int i = addItemToInventory(n, &d, 0);
    EXPECT_GE(i, 0) << spec;
    return &player[n].inventory[d.entry()->kind].entries[i];
  }
  // Gives the name to pass to sizes.install(). It depends on player 0's character type, so call
  // hero() first.
  static std::string picName(description* d) {
    char out[item::kPicNameChars];
    item::getPicName(out, player[0].characterType, d);
    return out;
  }
  // Looks only at the first grid. Past the edge, as at column 9 or row 75, the result is nullptr,
  // while an empty cell is a valid pointer whose kind is 0.
  description* cell(int tab, int c, int r) { return gridCell(invGrid, 0, tab, c, r); }
  // The text a key shows is the key itself.
  static constexpr const char* kTextKeys[] = {
      "CantCombineTitle", "CantCombine", "CantCombineMagic", "CantCombineTooMany", "CantCombineAttribute",
      "LevelUpMessage", "NoQuests", "Pounds", "NoSpellSelected", "NoSpellSelectedDesc", "CantDropTitle",
      "CantDrop", "ReqStrength", "WizardOnly", "ReqClass", "MediumPoisonCloud", "Speed4", "Speed7"};
  toolwriters::Bytes texts;
  // The body of the help message player n is shown, as text.
  static std::string helpBody(int n);
  std::unique_ptr<GridSlot[]> grids;
  netHandler savedHandler = nullptr;
  // Until a test calls install(), items take one cell each: three of them fill columns 0, 1 and 2
  // of row 0.
  PictureSizes sizes;
};


inline std::string InventoryTest::helpBody(int n) {
  std::string out;
  const unsigned short* body = multiHudHelpMessageBody(n);
  // A missing message gives an empty string. The cast keeps only the low byte of each character,
  // which is lossless for the ASCII keys used as texts.
  for (const unsigned short* c = body; c && *c; ++c) out += static_cast<char>(*c);
  return out;
}

}  // namespace invtests
