// The sample disc's warrior in its starting outfit: the leather pieces and
// the axe stream from the equipment archives into its caches and are drawn
// where its body and right hand are, and its steps sound of leather; every
// starting outfit's pieces and the town's items have their pictures and
// pairs on the disc, for every look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/armorcache.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/itempic.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"
#include "platform/gs.h"
#include "tests/gamecore/kernel/boot_fixture.h"
#include "tests/support/png_read.h"
#include "tools/writers/manifest.h"

namespace {

namespace fs = std::filesystem;
const fs::path kOutfitData = fs::path(__FILE__).parent_path() / "../../../data";

int red(uint32_t p) { return static_cast<int>(p & 0xFF); }
int green(uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
int blue(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }

class WarriorOutfit : public BootRun {
 protected:
  // Boots the sample disc into varnholt and runs `after` fields once its
  // loading screen has gone; the picture on screen at the end.
  std::vector<uint32_t> reachTown(int after, int* width, PadScript script = nullptr) {
    return runToLevel(sampleDiscFolderPath(), "varnholt", after, width, script);
  }
};

// The screen's 640 x 480 units over the 512 x 511 picture.
void onPicture(Point3 at, int* x, int* y) {
  Point3 screen;
  worldWorldToScreen(&screen, &at);
  *x = static_cast<int>(screen.x * 512.0f / 640.0f);
  *y = static_cast<int>(screen.y * 511.0f / 480.0f);
}

// Pixels of a window around a point that look like what is asked.
template <typename Looks>
int count(const std::vector<uint32_t>& picture, int w, int cx, int cy, int half, Looks looks) {
  int n = 0;
  for (int y = cy - half; y <= cy + half; ++y)
    for (int x = cx - half; x <= cx + half; ++x)
      if (x >= 0 && x < w && y >= 0 && y < 511) n += looks(picture[static_cast<size_t>(y * w + x)]);
  return n;
}

TEST_F(WarriorOutfit, WearsItsLeatherAndHoldsItsAxe) {
  int w = 0;
  const std::vector<uint32_t> picture = reachTown(60, &w);
  ASSERT_EQ(picture.size(), static_cast<size_t>(512 * 511));
  Player* p = playerGetObject(0);
  ASSERT_NE(p, nullptr);
  playerStruct& rec = player[0];
  const int look = rec.characterType;
  ASSERT_GE(look, 0);
  ASSERT_LE(look, 9);

  // Every worn piece is in its cache, under the name its picture has.
  int worn = 0;
  for (int s = 0; s < 16; ++s) {
    item::description* d = rec.equipped(s);
    if (!d || !d->entry() || equipmentSlot2Cache[s] < 0) continue;
    char name[item::kPicNameChars];
    item::getPicName(name, look, d);
    name[std::strlen(name) - 4] = 0;
    const ArmorCache& c = armorCache[0][equipmentSlot2Cache[s]];
    EXPECT_EQ(c.valid, 1) << name;
    EXPECT_STREQ(c.name, name);
    ++worn;
  }
  EXPECT_EQ(worn, 5) << "body, boots, gloves, leggings and the axe";
  EXPECT_STREQ(armorCache[0][0].name, (std::string(item::raceArmorPrefix[look]) + "_leatherbody11").c_str());
  EXPECT_STREQ(armorCache[0][7].name, "axe11");

  // The leather vest over the chest: brown, not the tunic's red or the skin.
  int cx = 0, cy = 0;
  onPicture(Point3{p->pos.x, p->pos.y, p->pos.z + 48.0f}, &cx, &cy);
  ASSERT_TRUE(cx > 8 && cx < 504 && cy > 8 && cy < 503) << cx << "," << cy;
  const int leather = count(picture, w, cx, cy, 4, [](uint32_t c) {
    return red(c) > green(c) && green(c) > blue(c) && 2 * green(c) > red(c) && 4 * blue(c) < 3 * green(c) &&
           red(c) > 0x30;
  });
  const int tunic = count(picture, w, cx, cy, 4, [](uint32_t c) { return red(c) > 3 * green(c) && red(c) > 0x40; });
  EXPECT_GE(leather, 20) << "leather at " << cx << "," << cy;
  EXPECT_LE(tunic, 10) << "the tunic is covered";

  // The axe reaches ahead of the right hand, its grey blade lying sideways.
  Point3 hand, dir;
  modelGetCharAttachmentPos(p->bodyModel, p->pos, p->yaw, &p->anim, 0, &hand, &dir, 1.0f);
  int hx = 0, hy = 0, tx = 0, ty = 0;
  onPicture(hand, &hx, &hy);
  onPicture(Point3{hand.x + icos(p->yaw) * 18.0f, hand.y + isin(p->yaw) * 18.0f, hand.z}, &tx, &ty);
  const int steel = count(picture, w, tx, ty, 5, [](uint32_t c) {
    return std::abs(red(c) - green(c)) < 0x14 && std::abs(green(c) - blue(c)) < 0x18 && red(c) > 0x50;
  });
  EXPECT_GE(steel, 8) << "the axe between " << hx << "," << hy << " and " << tx << "," << ty;
}

// Every class's starting outfit, as every look sees it, and the town's items
// have their pictures in "piccache"; the worn pieces have their pairs in
// the equipment archives, except leather on the Osrani looks, which wear
// only cloth (they see it as the barbarian man's, whose pair is there too).
TEST_F(WarriorOutfit, EveryStartingPieceAndTownItemHasItsPictureAndPair) {
  int w = 0;
  reachTown(1, &w);
  std::vector<std::string> missing;
  run([&] {
    for (int c = 0; c < 5; ++c) {
      player[1] = playerStruct{};
      player[1].playerClass = c;
      setupDefaultEquipment(1);
      for (int look = 0; look < 10; ++look)
        for (int list = 0; list < 3; ++list)
          for (int i = 0; i < player[1].inventory[list].count; ++i) {
            item::description* d = &player[1].inventory[list].entries[i];
            char name[item::kPicNameChars];
            item::getPicName(name, look, d);
            if (!item::picFind(name)) missing.push_back(std::string("picture ") + name);
            if (inventoryItemCheckSlot(1, d) < 0) continue;
            const int slot = d->entry()->slot;
            if (slot >= item::kSlotRing && slot <= item::kSlotAmmunition) continue;
            name[std::strlen(name) - 4] = 0;
            if (!eqFind(name, d->entry()->kind == 0)) missing.push_back(std::string("pair ") + name);
          }
    }
    player[1] = playerStruct{};
    objectIterateGrid([](GameObject* o) {
      auto* lying = dynamic_cast<ItemProp*>(o);
      if (!lying) return;
      char name[item::kPicNameChars];
      item::getPicName(name, 0, &lying->item);
      EXPECT_NE(item::picFind(name), nullptr) << name;
    });
  });
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first " << missing.front();
}

namespace steps {
std::set<std::string> heard;
}  // namespace steps

// Walking ahead in its leather, the warrior's steps play the leather
// footstep sequences, a take picked at random for each.
TEST_F(WarriorOutfit, ItsLeatherStepsSoundAsItWalks) {
  int w = 0;
  steps::heard.clear();
  reachTown(80, &w, [](int f) {
    HostPadInput in;
    if (f >= 5 && f < 75) in.ly = 0;  // full stick ahead
    for (const sequenceRecord& s : sequence) {
      if (s.state.count == 0) continue;
      for (int take = 1; take <= 5; ++take) {
        const std::string name = "foly_leather" + std::to_string(take) + ".anm";
        if (s.state.slots[0].anim == lumpFindResource("fx.lmp", name.c_str())) steps::heard.insert(name);
      }
    }
    return in;
  });
  EXPECT_GE(steps::heard.size(), 2u) << "steps of more than one take";
}

}  // namespace
