// The sample disc's warren, booted headless: the ant nest's pieces, the den's
// dwellers and the vampire lord all stand in it once it has loaded; the lord
// waits until a player steps into the gap of his hall, which starts his
// entrance with its ring of bats, his meter and his music, and the picture
// then shows him before the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/creatures1/beasts/critter.h"
#include "gamecore/creatures1/beasts/lavamonster.h"
#include "gamecore/creatures1/folk/gnome.h"
#include "gamecore/creatures1/generator.h"
#include "gamecore/creatures1/giants/cyclops.h"
#include "gamecore/creatures1/insects/ants.h"
#include "gamecore/creatures1/insects/beetles.h"
#include "gamecore/creatures2/orc.h"
#include "gamecore/creatures2/skeleton.h"
#include "gamecore/creatures2/undeadknight.h"
#include "gamecore/creatures2/vampirelord.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/autoobject.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

struct WarrenWatch {
  std::vector<std::string> missing;  // kinds not found once the level settled
  bool waitedUntilStepped = true;    // no meter before the player stepped in
  bool meter = false;
  bool entrance = false;  // the lord's entrance state seen
  int critters = 0;       // the critters once settled (the orca)
  int bats = 0;           // the most critters seen at once beyond those
  std::pair<int, int> lordOnScreen;
};
WarrenWatch& warren() {
  static WarrenWatch w;
  return w;
}

template <class T>
void need(const char* what, size_t atLeast = 1) {
  if (levelObjectsOf<T>().size() < atLeast) warren().missing.push_back(what);
}

constexpr int kStepAt = 30;

void watchWarren(int field) {
  WarrenWatch& w = warren();
  auto* lord = dynamic_cast<VampireLord*>(objectFindObject("WarrenLord"));
  if (field == 0) {
    need<AntTrap>("ant trap");
    need<EggSack>("egg sac");
    need<AutoPropLP>("ant lights", 4);  // the egg sac is one too
    need<Generator>("ant maker");
    need<Ant>("tough ant");
    need<FireBeetle>("bright and black beetles", 2);
    need<Cyclops>("grey cyclops");
    need<Skeleton>("drowned skeleton");
    need<LavaMonster>("lava block");
    need<Orc>("orc of the second look");
    need<UndeadKnightClone>("fly swarm");
    need<GnomeNavigator>("gnome navigator");
    need<Skelight>("risen skeleton");
    need<Critter>("orca");
    w.critters = static_cast<int>(levelObjectsOf<Critter>().size());
    if (!lord) w.missing.push_back("vampire lord");
  }
  if (!lord) return;
  w.lordOnScreen = pictureOf({lord->pos.x, lord->pos.y, lord->pos.z + 40.0f});
  const bool meterOn = std::strcmp(bossMeterName, kLordMeterKey) == 0;
  if (field < kStepAt) w.waitedUntilStepped &= !meterOn;
  if (field >= kStepAt && field < kStepAt + 5) {
    // Into the gap of the lord's hall, facing him (held there a few fields:
    // the den's dwellers about the player may strike it aside).
    Player* p = playerGetObject(0);
    p->pos = {0.0f, 380.0f, 0.0f};
    p->yaw = 16384;
    objectUpdateInGrid(p);
  }
  if (field < kStepAt) return;
  w.meter |= meterOn;
  w.entrance |= lord->state == kLordBatEntrance;
  w.bats = std::max(w.bats, static_cast<int>(levelObjectsOf<Critter>().size()) - w.critters);
}

class WarrenBoot : public LevelBoot {};

TEST_F(WarrenBoot, EveryDwellerStandsAndTheLordWakesWhenAPlayerStepsIntoHisHall) {
  warren() = WarrenWatch{};
  const std::vector<uint32_t> picture = runLevel("warren", 110, "warren.png", watchWarren);
  const WarrenWatch& w = warren();
  EXPECT_TRUE(w.missing.empty()) << "missing: " << w.missing.front();
  EXPECT_TRUE(w.waitedUntilStepped);
  EXPECT_TRUE(w.meter);
  EXPECT_TRUE(w.entrance);
  EXPECT_GT(w.bats, 0);
  // The lord's black cape on the green grass before the player.
  const int lordPixels = pixelsNear(picture, w.lordOnScreen, 40,
                                    [](int r, int g, int b) { return std::max({r, g, b}) < 60; });
  EXPECT_GT(lordPixels, 20);
}

}  // namespace
