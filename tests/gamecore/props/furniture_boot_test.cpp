// The town's storeroom on the sample disc, booted headless: the warrior,
// set down before the chest, opens it and takes its gold with the action
// button (a controller script); the barrel breaks into debris; the keg lit
// by a poke blows up 180 frames later with a flash on screen; the crystal,
// armed while the warrior was away, saves a checkpoint when it comes back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/kernel/text.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/containers.h"
#include "gamecore/props/savepoint.h"
#include "gamecore/props/worldparts.h"
#include "gamecore/world/world.h"
#include "gamecore/save/acts.h"
#include "gamecore/save/ramslot.h"
#include "gamecore/ui/hud.h"
#include "platform/gs.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

template <class T>
std::vector<T*> levelOf() {
  std::vector<T*> out;
  for (GameObject* o : creaturetests::levelObjects())
    if (T* t = dynamic_cast<T*>(o)) out.push_back(t);
  return out;
}

int goldOf(int n) {
  int g = player[n].gold;
  for (const GoldNumber& c : goldNumber)
    if (c.player == n) g += c.amount;
  return g;
}

// The mean brightness of the picture.
double brightness(const HostImage& im) {
  double sum = 0;
  for (uint32_t px : im.pixels) sum += (px & 0xFF) + ((px >> 8) & 0xFF) + ((px >> 16) & 0xFF);
  return im.pixels.empty() ? 0.0 : sum / static_cast<double>(im.pixels.size());
}

struct Seen {
  int goldStart = -1, goldAfterOpen = -1, goldAfterTake = -1;
  int chestOpened = 0;
  size_t debrisBefore = 0, debrisAfter = 0;
  bool barrelGone = false;
  int kegLitAt = -1, kegGoneAt = -1;
  double before = 0, flash = 0;
  int checkpointAt = -1;
  bool crystalUsed = false;
};
Seen& seen() {
  static Seen s;
  return s;
}

class FurnitureBoot : public creaturetests::LevelBoot {};

TEST_F(FurnitureBoot, TheStoreroomsChestBarrelKegAndCrystal) {
  seen() = Seen{};
  // The action button (square) twice: open, then take the gold.
  padsAfterArrival = "20 0 0 square\n24 0 0 -\n70 0 0 square\n74 0 0 -\n";
  runLevel("varnholt", 460, "varnholt_storeroom.png", [](int field) {
    Seen& s = seen();
    Player* p = playerGetObject(0);
    if (!p) return;
    std::vector<Chest*> chests = levelOf<Chest>();
    if (field == 1) {
      // Before the chest, facing it: the storeroom is a long walk from the start.
      ASSERT_EQ(chests.size(), 1u);
      p->pos = {chests[0]->pos.x, chests[0]->pos.y - 36.0f, chests[0]->pos.z};
      p->yaw = 16384;
      objectUpdateInGrid(p);
      s.goldStart = goldOf(0);
    }
    if (field == 60) s.goldAfterOpen = goldOf(0);
    if (field == 119 && !chests.empty()) s.chestOpened = chests[0]->opened;
    if (field == 120) s.goldAfterTake = goldOf(0);
    if (field == 130) {
      std::vector<Container*> boxes = levelOf<Container>();
      for (Container* c : boxes)
        if (c->lumpName && std::strcmp(c->lumpName, "barrel.lmp") == 0) {
          s.debrisBefore = levelOf<PhProp>().size();
          c->msg_hurt(5.0f, p, 0);
        }
    }
    if (field == 132) {
      s.debrisAfter = levelOf<PhProp>().size();
      s.barrelGone = true;
      for (Container* c : levelOf<Container>())
        if (c->lumpName && std::strcmp(c->lumpName, "barrel.lmp") == 0) s.barrelGone = false;
    }
    Container* keg = nullptr;
    for (Container* c : levelOf<Container>())
      if (c->lumpName && std::strcmp(c->lumpName, "powderk.lmp") == 0) keg = c;
    if (field == 140 && keg) {
      keg->msg_poke(0);
      s.kegLitAt = field;
    }
    if (field == 300) s.before = brightness(hostGsReadDisplay());
    if (s.kegLitAt >= 0 && s.kegGoneAt < 0 && !keg) s.kegGoneAt = field;
    if (s.kegGoneAt >= 0 && field <= s.kegGoneAt + 3) s.flash = std::max(s.flash, brightness(hostGsReadDisplay()));
    // Back to the crystal: it armed while everybody was beyond 150 (at the
    // chest, some 240 away).
    std::vector<Savepoint*> crystals = levelOf<Savepoint>();
    if (field == 380 && crystals.size() == 1) {
      MC_CheckPointAge = 1000;
      p->pos = {crystals[0]->pos.x + 60.0f, crystals[0]->pos.y, crystals[0]->pos.z};
      objectUpdateInGrid(p);
    }
    if (field > 380 && s.checkpointAt < 0 && MC_CheckPointAge < 100) s.checkpointAt = field;
    if (field == 459 && crystals.size() == 1) s.crystalUsed = crystals[0]->used;
  });
  const Seen& s = seen();
  EXPECT_EQ(s.chestOpened, 2) << "opened by the button, its actions run";
  EXPECT_EQ(s.goldAfterOpen, s.goldStart) << "opening gives no gold";
  EXPECT_GE(s.goldAfterTake, s.goldStart + 12) << "the second press takes at least 12 gold";
  EXPECT_TRUE(s.barrelGone);
  EXPECT_GE(s.debrisAfter, s.debrisBefore + 3) << "every second of its six staves";
  ASSERT_GE(s.kegGoneAt, 0);
  EXPECT_EQ(s.kegGoneAt - s.kegLitAt, 181) << "it blows at its 181st run after the poke";
  EXPECT_GT(s.flash, s.before * 1.02) << "the blast lights the picture";
  EXPECT_GE(s.checkpointAt, 380);
  EXPECT_TRUE(s.crystalUsed);
  int size = 0;
  const uint8_t* slot = MC_GetRamSlot(&size);
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(slot), "varnholt") << "the checkpoint holds the level";
}

struct DoorSeen {
  int door = -1;
  float heightShut = 0, heightOpen = 0;
  int angleOpen = 0;
  int racks = 0, frames = 0;
  bool rackHasItem = false, frameHasModel = false;
  std::string rackPrompt;
};
DoorSeen& doorSeen() {
  static DoorSeen s;
  return s;
}

// The door by the statue is bound to the town's world door and shut until the
// warrior, standing before it, pokes it with the action button; the
// storeroom's weapon rack shows a weapon on its wooden frame.
TEST_F(FurnitureBoot, TheTownsDoorSwingsOpenOnAPokeAndTheRackShowsAWeapon) {
  doorSeen() = DoorSeen{};
  padsAfterArrival = "20 0 0 square\n24 0 0 -\n";
  runLevel("varnholt", 120, nullptr, [](int field) {
    DoorSeen& s = doorSeen();
    Player* p = playerGetObject(0);
    if (!p) return;
    std::vector<DoorSwing*> doors = levelOf<DoorSwing>();
    if (doors.size() != 1) return;
    const Point3 slab = {170.0f, 134.0f, 0.0f};
    if (field == 1) {
      s.door = doors[0]->door;
      s.heightShut = worldFindHeight(world, slab, 4.0f);
      // Behind the door, facing it (on the near side the door's handle, a
      // push trigger, is the nearer thing to use).
      p->pos = {170.0f, 164.0f, 0.0f};
      p->yaw = -16384;
      objectUpdateInGrid(p);
      for (WeaponRack* r : levelOf<WeaponRack>()) {
        ++s.racks;
        s.rackHasItem = r->item.entry() != nullptr;
        uint16_t text[kPokeNameChars] = {};
        r->msg_getPokeName(text, 0);
        for (int i = 0; text[i]; ++i) s.rackPrompt += static_cast<char>(text[i]);
      }
      for (AutoObject* o : levelOf<AutoObject>())
        if (std::strcmp(o->name, "weaprack") == 0) {
          ++s.frames;
          s.frameHasModel = o->getModel() != nullptr;
        }
    }
    if (field == 110) {
      s.heightOpen = worldFindHeight(world, slab, 4.0f);
      s.angleOpen = doors[0]->angle;
    }
  });
  const DoorSeen& s = doorSeen();
  EXPECT_GE(s.door, 0) << "the swing door holds the town's world door";
  EXPECT_GT(s.heightShut, 40.0f) << "shut, its slab stands in the way";
  EXPECT_GT(s.angleOpen, 16384) << "swung well past a quarter turn";
  EXPECT_LT(s.heightOpen, s.heightShut) << "open, the slab no longer stands there";
  EXPECT_EQ(s.racks, 1);
  EXPECT_TRUE(s.rackHasItem);
  std::string prompt;
  for (const uint16_t* t = textGetString("SearchWeaponRack"); t && *t; ++t) prompt += static_cast<char>(*t);
  EXPECT_FALSE(prompt.empty());
  EXPECT_EQ(s.rackPrompt, prompt);
  EXPECT_EQ(s.frames, 1);
  EXPECT_TRUE(s.frameHasModel) << "the frame's model comes from weaprack.lmp";
}

}  // namespace
