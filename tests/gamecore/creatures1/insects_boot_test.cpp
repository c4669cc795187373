// The sample disc's insects and spitting beasts, booted headless at the
// lakeside with the level's creatures taken away and the test's own placed:
// a player walking east toward the ant nest to the pond's shore makes the
// lava monster hidden in the pond rise, draws a drone's poison glob that
// flies, falls short into the pond and stains its bed, and a fire beetle that
// glows up before it spits; and three fireflies' lights brighten the ground about them
// against the same picture without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/creatures1/beasts/lavamonster.h"
#include "gamecore/creatures1/insects/ants.h"
#include "gamecore/creatures1/insects/beetles.h"
#include "gamecore/creatures1/poisonglob.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/objects/game.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxobjects.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

// The stick held down and right (from the lakeside's camera, due east) until
// the player stands on the pond's west shore.
constexpr const char* kWalkEast = "1 0 0 - 255 255\n90 0 0 - 128 128\n";

int decalsOnFloor() {
  int n = 0;
  for (FloorBlock* b : sprGrid)
    if (b) n += b->used;
  return n;
}

GameObject* place(const char* name, Point3 at, short yaw) {
  std::string n = name;
  return createByName(n.data(), at, yaw, nullptr);
}

struct InsectShoreWatch {
  float riseDistance = -1.0f;  // from the player to the lava monster when it rose
  bool hiddenAtFirst = false;
  bool globFlew = false;       // a glob seen rising, then gone
  float globTop = -1e9f, globLaunch = 0.0f;
  int globGoneField = -1;
  int decalsBefore = 0, decalsAfterGlob = 0;
  int glowField = -1, lightAtGlow = 0, spitField = -1;
};

InsectShoreWatch& insectShore() {
  static InsectShoreWatch w;
  return w;
}

class InsectsBoot : public LevelBoot {};

TEST_F(InsectsBoot, WalkingEastTheLavaMonsterRisesADronesGlobStainsThePondAndABeetleGlowsBeforeItSpits) {
  insectShore() = InsectShoreWatch{};
  padsAfterArrival = kWalkEast;
  entrance = "shore";  // on the shore, among the creatures round the pond
  runLevel("lakeside", 420, nullptr, [](int f) {
    InsectShoreWatch& w = insectShore();
    GameObject* p = playerGetObject(0);
    if (!p) return;
    if (f == 0) {
      removeAllCreatures();
      objectProcessDeleteList();
      syncRandState = 5678;
      p->pos = {-300.0f, 40.0f, 0.0f};
      objectUpdateInGrid(p);
      place("LavaMonster", {100.0f, -60.0f, -24.0f}, 32767);
      place("AntDrone", {330.0f, 40.0f, 0.0f}, 32767);
      w.decalsBefore = decalsOnFloor();
      for (LavaMonster* m : levelObjectsOf<LavaMonster>()) w.hiddenAtFirst = m->state == kLavaUnderground;
      return;
    }
    // The beetle comes once the player stands still, facing the player.
    if (f == 90) place("FireBeetle", {320.0f, 100.0f, 0.0f}, static_cast<short>(iatan2(p->pos.y - 100.0f, p->pos.x - 320.0f)));
    for (LavaMonster* m : levelObjectsOf<LavaMonster>())
      if (w.riseDistance < 0.0f && m->state != kLavaUnderground)
        w.riseDistance = std::hypot(p->pos.x - m->pos.x, p->pos.y - m->pos.y);
    const auto globs = levelObjectsOf<PoisonProjectile>();
    for (PoisonProjectile* g : globs) {
      if (w.globTop == -1e9f) w.globLaunch = g->pos.z;
      w.globTop = std::max(w.globTop, g->pos.z);
    }
    if (globs.empty() && w.globTop > -1e9f && w.globGoneField < 0) {
      w.globGoneField = f;
      w.globFlew = w.globTop > w.globLaunch;
    }
    if (w.globGoneField >= 0 && w.decalsAfterGlob == 0) w.decalsAfterGlob = decalsOnFloor();
    for (FireBeetle* b : levelObjectsOf<FireBeetle>()) {
      if (w.glowField < 0 && b->state == kBeetleSpit) {
        w.glowField = f;
        w.lightAtGlow = static_cast<int>(levelObjectsOf<LightEffect>().size());
      }
    }
    if (w.spitField < 0 && !levelObjectsOf<beetleProjectile>().empty()) w.spitField = f;
  });
  const InsectShoreWatch& w = insectShore();
  EXPECT_TRUE(w.hiddenAtFirst);
  EXPECT_GT(w.riseDistance, 0.0f) << "it rose";
  // Seen on the field after the one it rose on, the player a step nearer.
  EXPECT_LE(w.riseDistance, 410.0f) << "as the player came near the pond";
  EXPECT_GT(w.riseDistance, 250.0f) << "not only once the player was upon it";
  EXPECT_TRUE(w.globFlew) << "the drone's glob rose and came down";
  EXPECT_GT(w.decalsAfterGlob, w.decalsBefore) << "its stain on the pond's bed";
  ASSERT_GE(w.glowField, 0) << "the beetle glowed up";
  EXPECT_GE(w.lightAtGlow, 1) << "with its light";
  ASSERT_GE(w.spitField, 0) << "and spat";
  EXPECT_GT(w.spitField, w.glowField);
}

// The lakeside with three fireflies hovering over the shore before the
// camera, or without them: the picture at the end.
class FirefliesBoot : public LevelBoot {
 protected:
  std::vector<uint32_t> runShore(bool withFlies, const char* picture) {
    static bool flies;
    flies = withFlies;
    entrance = "shore";  // on the shore, among the creatures round the pond
    return runLevel("lakeside", 40, picture, [](int f) {
      if (f != 0) return;
      removeAllCreatures();
      objectProcessDeleteList();
      syncRandState = 1234;
      if (!flies) return;
      for (Point3 at : {Point3{-150, 120, 0}, Point3{-200, 80, 0}, Point3{-120, 60, 0}}) {
        auto* fly = static_cast<FireFly*>(place("FireFly", at, 0));
        fly->speed = 0.0f;  // they hover where the test put them
      }
    });
  }
};

TEST_F(FirefliesBoot, TheirLightsBrightenTheGroundAboutThem) {
  const std::vector<uint32_t> lit = runShore(true, "fireflies.png");
  std::vector<std::pair<int, int>> spots;
  for (FireFly* f : levelObjectsOf<FireFly>()) spots.push_back(pictureOf({f->pos.x, f->pos.y, 0.0f}));
  ASSERT_EQ(spots.size(), 3u);
  TearDown();
  SetUp();
  const std::vector<uint32_t> dark = runShore(false, "fireflies_none.png");
  ASSERT_EQ(lit.size(), dark.size());
  const int width = 512, height = static_cast<int>(lit.size()) / width;
  int brighter = 0, probed = 0;
  for (auto [cx, cy] : spots)
    for (int y = std::max(cy - 12, 0); y <= std::min(cy + 12, height - 1); ++y)
      for (int x = std::max(cx - 12, 0); x <= std::min(cx + 12, width - 1); ++x) {
        const uint32_t u = lit[static_cast<size_t>(y) * width + x], v = dark[static_cast<size_t>(y) * width + x];
        int sumU = 0, sumV = 0;
        for (int c = 0; c < 24; c += 8) {
          sumU += (u >> c) & 0xFF;
          sumV += (v >> c) & 0xFF;
        }
        ++probed;
        brighter += sumU > sumV + 12;
      }
  ASSERT_GT(probed, 0);
  EXPECT_GT(brighter, probed / 3) << "the ground about the fireflies is lit";
}

}  // namespace
