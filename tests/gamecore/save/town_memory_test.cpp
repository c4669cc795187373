// The sample disc's town remembers: a checkpoint writes the running game into
// the save image, and leaving the town and coming back rebuilds it from the
// record written on leaving, so a crate pushed aside stays where it was left.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/pushprop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/save/acts.h"
#include "gamecore/save/ramslot.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using creaturetests::LevelBoot;
using creaturetests::levelObjectsOf;

struct Seen {
  bool checkpoint = false;
  bool left = false;
  Point3 movedTo{0, 0, 0};
  int recordsAtLeaving = 0;
  char baseName[20] = {};
  int count = 0;
  char playerName[32] = {};
  bool variables = false;
};

class TownMemory : public LevelBoot {};

TEST_F(TownMemory, ACheckpointFillsTheImageAndALeftTownComesBackAsLeft) {
  static Seen seen;
  seen = Seen{};
  runLevel("varnholt", 900, nullptr, [](int k) {
    const uint8_t* image = MC_GetRamSlot(nullptr);
    if (k == 2 && !seen.checkpoint) {
      scriptSetGameState("crateMoved", 1);
      MC_SaveCheckPoint(0, 0, 0);
      seen.checkpoint = true;
      std::memcpy(seen.baseName, image, sizeof seen.baseName);
      seen.count = image[kRsPlayerCount];
      std::memcpy(seen.playerName, image + kRsPlayers + kRsRecordStruct, sizeof seen.playerName);
      seen.variables = std::strcmp(reinterpret_cast<const char*>(image + kRsGameState), "") != 0;
    }
    if (k == 4 && !seen.left) {
      // Push the small crate aside, then leave for the town again.
      for (PushPhysicsProp* crate : levelObjectsOf<PushPhysicsProp>()) {
        crate->pos.x += 37.0f;
        crate->pos.y -= 21.0f;
        seen.movedTo = crate->pos;
        break;
      }
      std::strcpy(levelName.request, "varnholt");
      levelName.entry = 0;
      seen.left = true;
    }
  });
  ASSERT_TRUE(seen.checkpoint);
  EXPECT_STREQ(seen.baseName, "varnholt");
  EXPECT_EQ(seen.count, 1);
  EXPECT_STRNE(seen.playerName, "");
  EXPECT_TRUE(seen.variables) << "the game-state variables are in the image";
  ASSERT_TRUE(seen.left);
  const uint8_t* table = MC_GetRamSlot(nullptr) + kRsLevelTable;
  EXPECT_STREQ(reinterpret_cast<const char*>(table), "varnholt") << "the town's record";
  EXPECT_STREQ(levelName.current, "varnholt");
  bool found = false;
  for (PushPhysicsProp* crate : levelObjectsOf<PushPhysicsProp>()) {
    if (std::fabs(crate->pos.x - seen.movedTo.x) < 0.5f && std::fabs(crate->pos.y - seen.movedTo.y) < 0.5f) found = true;
  }
  EXPECT_TRUE(found) << "the pushed crate came back where it was left";
}

// The disc's own levels are in the town's act: going to the lakeside keeps the
// town's record, and a checkpoint there writes the game under its name.
TEST_F(TownMemory, TheLakesideIsInTheTownsActAndItsCheckpointSaves) {
  static bool left, saved;
  static char baseName[20];
  static int act, there;
  left = saved = false;
  there = 0;
  std::memset(baseName, 0, sizeof baseName);
  act = -2;
  runLevel("varnholt", 700, nullptr, [](int k) {
    if (k == 2 && !left) {
      std::strcpy(levelName.request, "lakeside");
      levelName.entry = 0;
      left = true;
    }
    if (left && std::strcmp(levelName.current, "lakeside") == 0 && playerGetObject(0)) ++there;
    if (there == 20 && !saved) {
      MC_SaveCheckPoint(0, 0, 0);
      std::memcpy(baseName, MC_GetRamSlot(nullptr), sizeof baseName);
      act = curAct;
      saved = true;
    }
  });
  ASSERT_TRUE(saved);
  EXPECT_EQ(act, 0) << "the town's act";
  EXPECT_STREQ(baseName, "lakeside") << "the checkpoint wrote the game";
  const uint8_t* table = MC_GetRamSlot(nullptr) + kRsLevelTable;
  EXPECT_STREQ(reinterpret_cast<const char*>(table), "varnholt") << "the town's record was kept";
  EXPECT_STREQ(reinterpret_cast<const char*>(table + kRsLevelEntry), "lakeside");
}

}  // namespace
