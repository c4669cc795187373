// The sample disc booted headless: the lakeside's wave line across the pond
// breaks big on the rock of the east shore and small on the beach north of
// it, shows surf on every field, and the spray is in the picture; the town's
// script turns a ghoul into the blue one waiting hidden beside it.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/creatures1/beasts/lavamonster.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/script.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/wavemaker.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

class SampleSurf : public LevelBoot {};

WaveMaker* theWaveMaker() {
  static WaveMaker* found;
  found = nullptr;
  objectIterateRunLists([](GameObject* o) {
    if (auto* w = dynamic_cast<WaveMaker*>(o)) found = w;
  });
  return found;
}

int surfLive() {
  int n = 0;
  for (ParticleDef* d : {&waveMainParticle, &waveMainAlternate, &waveRandomFoam, &waveTrail, &waveSplashBig,
                         &waveSplashSmall, &waveFroth})
    n += d->live;
  return n;
}

struct SurfWatch {
  int fields = 0;
  int fieldsWithSurf = 0;
  long total = 0;
  int bigSplashes = 0, smallSplashes = 0;
  Point3 rockShore = {0, 0, 0};
};
SurfWatch& surfWatch() {
  static SurfWatch w;
  return w;
}

void watchSurf(int field) {
  SurfWatch& s = surfWatch();
  // The lava monster hidden in the pond would rise at the player and throw:
  // its drips and bursting bombs would take the particle store's room and
  // cover the spray. It goes at the arrival.
  if (field == 0)
    for (LavaMonster* m : levelObjectsOf<LavaMonster>()) objectAddToDeleteList(m);
  if (field < 0 || field >= 200) return;
  ++s.fields;
  const int live = surfLive();
  s.fieldsWithSurf += live > 0;
  s.total += live;
  s.bigSplashes += waveSplashBig.live > 0;
  s.smallSplashes += waveSplashSmall.live > 0;
}

TEST_F(SampleSurf, TheLakesideSurfBreaksOnTheRockAndTheBeach) {
  surfWatch() = SurfWatch{};
  entrance = "shore";  // on the shore, among the creatures round the pond
  const std::vector<uint32_t> picture = runLevel("lakeside", 200, "lakeside_surf.png", watchSurf);
  const SurfWatch& s = surfWatch();
  WaveMaker* w = theWaveMaker();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(waveCountWavelets(w->line), 10);
  EXPECT_EQ(w->waterHeight, -4.0f);
  // Wavelets 0 to 4 run at the rock (y below 0), 5 to 9 at the beach.
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ(waveRange[n], 4) << n;
    EXPECT_EQ((splashInfoBits[0] >> n) & 1u, n < 5 ? 1u : 0u) << n;
  }
  EXPECT_EQ(s.fields, 200);
  EXPECT_EQ(s.fieldsWithSurf, 200) << "surf on every field in view";
  EXPECT_GT(s.bigSplashes, 0);
  EXPECT_GT(s.smallSplashes, 0);
  // The run is the same every time: the virtual clock, the wave maker's own
  // random state (drawn from the shared stream when the level builds it,
  // right after its line) and a particle store with room to spare (over a
  // hundred of its blocks stay free), so no other effect takes the surf's
  // particles away.
  // (Measured since the wraith by the pond raises real skeletons, whose
  // lumps are on the disc, and since the creatures by the pond find water
  // within 12 units of where they stand and ripple it.)
  EXPECT_EQ(s.total, 260088) << "surf particles alive, summed over the 200 fields";
  // The spray is white, laid thinly over the pond: it lifts the water's
  // blue. Pixels of water (blue well above red) bright enough to be under
  // spray number over four thousand; without the wave line the same picture
  // has about fifteen hundred, on the pond's ripples and the blue player.
  int spray = 0;
  for (uint32_t p : picture) {
    const int r = p & 0xFF, b = (p >> 16) & 0xFF;
    spray += b > r + 40 && b >= 120;
  }
  EXPECT_GT(spray, 3000);
}

void morphAtField(int field) {
  if (field == 10) scriptStart("morphGhoul");
}

TEST_F(SampleSurf, TheTownsScriptTurnsAGhoulIntoTheBlueOne) {
  runLevel("varnholt", 200, nullptr, morphAtField);
  auto* ghoul = dynamic_cast<Ghoul*>(objectFindObject("morphghoul"));
  auto* blue = dynamic_cast<Ghoul*>(objectFindObject("morphblue"));
  ASSERT_NE(ghoul, nullptr);
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(blue->resMap, ghoulBlueResourceMap);
  EXPECT_TRUE(ghoul->mode & 0x08) << "the ghoul is hidden";
  EXPECT_TRUE(objectIsOffGrid(ghoul)) << "and off the grid";
  EXPECT_FALSE(blue->mode & 0x08) << "the blue one is shown";
  EXPECT_FALSE(objectIsOffGrid(blue)) << "and on the grid";
  EXPECT_LE(blue->glowColour[0], 4) << "its glow has faded";
}

}  // namespace
