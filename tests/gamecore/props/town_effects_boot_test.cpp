// The sample disc's lights and wonders: booted headless into the town, the
// torches flicker, the water spout, eye and pad stand in place, snow falls, the
// eye keeps to its arc, and a player stepping up to the ice sheet
// breaks it into chunks that land; every effect resource the game looks up is
// on the disc; two runs end on the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/script.h"
#include "gamecore/objects/scriptnatives.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/eyeball.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/props/gore.h"
#include "gamecore/props/lightprops.h"
#include "gamecore/world/world.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using creaturetests::levelObjectsOf;
using creaturetests::pictureOf;

int brightness(uint32_t px) { return (px & 0xFF) + ((px >> 8) & 0xFF) + ((px >> 16) & 0xFF); }

// The sum of brightness over a square of the picture about a point.
int glowAt(const std::vector<uint32_t>& picture, int width, int x, int y, int half) {
  const int height = static_cast<int>(picture.size()) / width;
  int sum = 0;
  for (int dy = -half; dy <= half; ++dy)
    for (int dx = -half; dx <= half; ++dx) {
      const int px = std::clamp(x + dx, 0, width - 1), py = std::clamp(y + dy, 0, height - 1);
      sum += brightness(picture[static_cast<size_t>(py * width + px)]);
    }
  return sum;
}

uint64_t pictureHash(const std::vector<uint32_t>& picture) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t p : picture) h = (h ^ p) * 1099511628211ull;
  return h;
}


// Probes of the torch nearest the camera, taken along the run.
std::vector<int> torchGlow;
Point3 padStart{};
// The sheet's chunks 150 fields after the player stepped in, and the highest.
int chunksAfter = -1;
float chunksTop = 0.0f;
constexpr int kStepIn = 20, kTownFields = 420;

// Each field of a run: the town's beasts taken away as it settles (these
// checks are of the props), the player stepping up to the ice sheet's trigger,
// and the torch probed.
void townField(int field) {
  if (field == 0) {
    static std::vector<GameObject*> others;
    others.clear();
    auto collect = [](GameObject* o) {
      if ((o->flags & kObjCreature) && !(o->flags & kObjPlayer) && !dynamic_cast<CdEyeball*>(o) &&
          !dynamic_cast<Teleporter*>(o) && std::find(others.begin(), others.end(), o) == others.end())
        others.push_back(o);
    };
    objectIterateGrid(collect);
    objectIterateRunLists(collect);
    for (GameObject* o : others) objectAddToDeleteList(o);
    padStart = levelObjectsOf<Teleporter>().at(0)->pos;
    torchGlow.clear();
    chunksAfter = -1;
  }
  if (field == kStepIn) playerGetObject(0)->pos = Point3{-260.0f, -200.0f, playerGetObject(0)->pos.z};
  if (field == kStepIn + 150) {
    chunksAfter = 0;
    chunksTop = -1e9f;
    for (PhIce* c : levelObjectsOf<PhIce>()) {
      ++chunksAfter;
      chunksTop = std::max(chunksTop, c->pos.z);
    }
  }
  if (field >= 40 && field < 120 && field % 8 == 0) {
    const HostImage shown = hostGsReadDisplay();
    // The first torch in the picture, at the height of its flames.
    for (Torch* t : levelObjectsOf<Torch>()) {
      const auto [x, y] = pictureOf({t->pos.x, t->pos.y, t->pos.z + 20.0f});
      if (x < 8 || x > shown.width - 8 || y < 8 || y > shown.height - 8) continue;
      torchGlow.push_back(glowAt(shown.pixels, shown.width, x, y, 6));
      break;
    }
  }
}

class TownEffects : public creaturetests::LevelBoot {};

TEST_F(TownEffects, EveryEffectResourceIsOnTheDisc) {
  namespace fs = std::filesystem;
  runLevel("varnholt", 5, nullptr);
  std::ifstream in(fs::path(__FILE__).parent_path() / "../../../data/effects.names");
  ASSERT_TRUE(in) << "data/effects.names";
  std::string line;
  int names = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string lump, name;
    words >> lump >> name;
    ++names;
    ASSERT_NE(lumpLoad(lump.c_str()), nullptr) << lump;
    EXPECT_NE(lumpFindResource(lump.c_str(), name.c_str()), nullptr) << lump << " " << name;
  }
  EXPECT_GT(names, 40);
  // The chunk model the sheet bursts into has six parts, the eye its map.
  auto* chunks = static_cast<_modelHeader*>(lumpFindResource("icesheet.lmp", "icesheetchunks.vif"));
  ASSERT_NE(chunks, nullptr);
  EXPECT_EQ(chunks->chunkCount, 6);
}

TEST_F(TownEffects, LightsSnowEyePadAndTheIceSheet) {
  const std::vector<uint32_t> picture = runLevel("varnholt", kTownFields, "varnholt_fx.png", townField);
  ASSERT_EQ(picture.size(), static_cast<size_t>(512 * 511));

  // Every prop the town places is there, as its own class.
  EXPECT_EQ(levelObjectsOf<Torch>().size(), 2u);
  EXPECT_EQ(levelObjectsOf<Lantern>().size(), 1u);
  EXPECT_EQ(levelObjectsOf<WaterSpout>().size(), 1u);
  ASSERT_EQ(levelObjectsOf<CdEyeball>().size(), 1u);
  ASSERT_EQ(levelObjectsOf<Teleporter>().size(), 1u);

  // A torch's light flickers from frame to frame.
  ASSERT_GE(torchGlow.size(), 5u);
  EXPECT_NE(*std::min_element(torchGlow.begin(), torchGlow.end()), *std::max_element(torchGlow.begin(), torchGlow.end()));

  // Snow is falling: the script's flakes are in the air.
  EXPECT_GT(P_LiveParticles(scriptParticles[2]), 100);

  // The pad never moved, the eye keeps within its arc of its rest yaw.
  EXPECT_EQ(levelObjectsOf<Teleporter>()[0]->pos.x, padStart.x);
  CdEyeball* eye = levelObjectsOf<CdEyeball>()[0];
  EXPECT_LE(std::abs(static_cast<int16_t>(eye->restYaw - eye->yaw)), 6000);
  EXPECT_FLOAT_EQ(eye->scale, 1.5f);

  // The sheet broke when the player stepped in, its chunks landed, and the
  // level has no weather of its own.
  EXPECT_EQ(scriptGetGameState("iceSheetBroken"), 1);
  EXPECT_TRUE(levelObjectsOf<Ice>().empty());
  EXPECT_EQ(chunksAfter, 3);
  EXPECT_LT(chunksTop, 40.0f) << "the chunks lie on the ground";
  EXPECT_EQ(weatherOfLevel(), nullptr);

  // The same run again ends on the same picture.
  const uint64_t hash = pictureHash(picture);
  TearDown();
  SetUp();
  EXPECT_EQ(pictureHash(runLevel("varnholt", kTownFields, "varnholt_fx_again.png", townField)), hash)
      << "two runs end on different pictures";
}

}  // namespace
