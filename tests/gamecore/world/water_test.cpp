/*
 * Checks the simulated water of a world: how a small pool of height patches is shared among the
 * surfaces being drawn, and how pushes, masks, neighbours and rain change their cells. Most tests
 * build a world with the writer, load it, allocate the pool and then draw the surfaces, because a
 * surface holds a patch only after a draw. Pushes and steps then act on that patch, and the test
 * reads its heights and velocities back directly. The step is also run on bare arrays of random
 * cells and compared with a plain reference version.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/world/world.h"
#include "tests/gamecore/world/world_fixture.h"

namespace {

using toolwriters::WorldWriter;

class WorldWater : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    frameNm = 10;
    // One test changes this global to wake still water, so the old value is kept for TearDown.
    savedFlags = levelFlags;
    levelFlags = 0;
    worldWaterRainTimer = 1000000;  // no rain unless a test asks
  }
  void TearDown() override {
    levelFlags = savedFlags;
    WorldTest::TearDown();
  }
  WaterPolysetData* data(int i) const {
    return reinterpret_cast<WaterPolysetData*>(loaded->bytes() + object(i)->data);
  }
  WaterPatch* patch(int i) const { return worldWaterPatchOf(data(i)); }
  uint32_t savedFlags = 0;
};

// Tiles of 60 units in a row along y from the origin, each linked to the
// next (beyond column 31) and back (beyond column 0).
int tiles(WorldWriter& w, int n, bool allMoving = true) {
  for (int i = 0; i < n; ++i) {
    // The tiles are 60 wide but step by 56.25, so neighbours overlap by two cells. A cell is 60 /
    // 32 = 1.875 wide, and 30 * 1.875 = 56.25 puts column 30 of one tile on column 0 of the next.
    const float y0 = 56.25f * i;
    toolwriters::WorldObject o;
    o.flags = 0x80;
    o.box = {0, y0, 0, 60, y0 + 60, 0};
    // The translation is the tile's centre in quarter units: 30 becomes 120.
    o.translation = {120, static_cast<int32_t>(4 * (y0 + 30)), 0};
    o.data = toolwriters::waterData({static_cast<int16_t>(i > 0 ? i - 1 : -1), static_cast<int16_t>(i + 1 < n ? i + 1 : -1), -1, -1},
                                    allMoving);
    w.addObject(o);
  }
  return n;
}

TEST_F(WorldWater, PatchesGoToTheSurfacesDrawnMostRecently) {
  WorldWriter w;
  tiles(w, 3);
  load(w);
  // Three surfaces compete for two patches, so the third one drawn has to take a patch from
  // another.
  worldAllocateWaterPatches(2);
  drawWaterPatch(world, object(0), 0);
  drawWaterPatch(world, object(1), 0);
  drawWaterPatch(world, object(0), 0);  // 1 is now the least recently drawn
  drawWaterPatch(world, object(2), 0);
  EXPECT_NE(patch(0), nullptr);
  EXPECT_EQ(patch(1), nullptr) << "lost to the newest";
  EXPECT_NE(patch(2), nullptr);

  // Not drawn for 199 frames: kept; for 200: released by the next step.
  frameNm = 10 + 199;
  worldRunWater(world);
  EXPECT_NE(patch(0), nullptr);
  frameNm = 10 + 200;
  worldRunWater(world);
  EXPECT_EQ(patch(0), nullptr);
  EXPECT_EQ(patch(2), nullptr);

  // Without a pool nothing draws and nothing is taken.
  worldAllocateWaterPatches(0);
  drawWaterPatch(world, object(1), 0);
  EXPECT_EQ(patch(1), nullptr);
}

TEST_F(WorldWater, PerturbationsPushAndSaturate) {
  WorldWriter w;
  tiles(w, 1);
  // A surface 5 units wide: no whole cell of 12, never perturbed.
  toolwriters::WorldObject narrow;
  narrow.flags = 0x80;
  narrow.box = {200, 0, 0, 205, 5, 0};
  narrow.translation = {810, 10, 0};
  narrow.data = toolwriters::waterData({-1, -1, -1, -1});
  w.addObject(narrow);
  load(w);
  worldAllocateWaterPatches(2);
  drawWaterPatch(world, object(0), 0);
  drawWaterPatch(world, object(1), 0);
  // The centre (30, 30) is cell (16, 16); x picks the row.
  EXPECT_EQ(worldPerturbWater(world, {30, 30, 0}, 700, 6), 1);
  EXPECT_EQ(patch(0)->velocities[17][16], 700);
  // A push adds to the velocity already in the cell, and the sum is clamped: 700 + 40000 stops at
  // 32767.
  EXPECT_EQ(worldPerturbWater(world, {30, 30, 0}, 40000, 6), 1);
  EXPECT_EQ(patch(0)->velocities[17][16], 32767);
  EXPECT_EQ(worldPerturbWater(world, {30, 30, 0}, -40000, 6), 1);
  EXPECT_EQ(patch(0)->velocities[17][16], 32767 - 40000) << "negative pushes go below 0";
  // The cell now holds -7233, so a second push of -40000 would reach -47233 without the clamp.
  worldPerturbWater(world, {30, 30, 0}, -40000, 6);
  EXPECT_EQ(patch(0)->velocities[17][16], -32768) << "and stop at the 16-bit floor";
  // The narrow surface still counts as hit, so the call returns 1 although no velocity in its
  // patch changes.
  EXPECT_EQ(worldPerturbWater(world, {202, 2, 0}, 700, 3), 1);
  for (const auto& row : patch(1)->velocities)
    for (int16_t v : row) ASSERT_EQ(v, 0);

  // Starts at a value other than the surface height, so the 0 read back must have been written by
  // the call.
  float h = 5;
  EXPECT_EQ(worldCheckForWater(world, {30, 30, 0.5f}, 4, &h), 1);
  EXPECT_EQ(h, 0.0f);
  EXPECT_EQ(worldCheckForWater(world, {30, 30, 0.5f}, 4, nullptr), 1);
  EXPECT_EQ(worldCheckForWater(world, {30, 30, 2}, 4, nullptr), 0) << "more than 1 above the surface";
}

TEST_F(WorldWater, AStillMaskHoldsTheSurfaceAndTheLevelFlagWakesIt) {
  for (bool wake : {false, true}) {
    WorldWriter w;
    tiles(w, 1, false);
    load(w);
    levelFlags = wake ? 8 : 0;
    worldSetWaterProperties(nullptr);
    worldAllocateWaterPatches(1);
    drawWaterPatch(world, object(0), 0);
    worldPerturbWater(world, {30, 30, 0}, 3000, 12);
    for (int f = 0; f < 5; ++f) worldRunWater(world);
    int moved = 0;
    // Surface row r is stored at index r + 1, so the 32 rows are 1 to 32.
    for (int r = 1; r <= 32; ++r)
      for (int16_t v : patch(0)->heights[r].h) moved += v != 0;
    EXPECT_EQ(moved > 0, wake) << wake;
    EXPECT_EQ(data(0)->mask[5], wake ? 0xFFFF : 0) << wake;
  }
}

// The step of one patch, written out cell by cell: heights (relative rows
// 0-31; row 0, and everything outside, read as 0) and velocities.
void referenceStep(int16_t (*h)[32], int16_t (*vel)[32], const uint16_t* mask) {
  auto sat = [](int32_t v) { return std::clamp(v, -32768, 32767); };
  int16_t old[33][32];
  // Every cell must see its neighbours as they were before the step, so the heights are copied
  // before being overwritten. The copy takes 33 rows, and h must have that many.
  std::memcpy(old, h, sizeof old);
  auto at = [&](int k, int c) -> int32_t {
    if (k <= 0 || k >= 32 || c < 0 || c >= 32) return 0;
    return old[k][c];
  };
  for (int k = 0; k < 32; ++k) {
    for (int c = 0; c < 32; ++c) {
      int32_t sum = 0;
      for (int dk = -1; dk <= 1; ++dk)
        for (int dc = -1; dc <= 1; ++dc)
          if (dk || dc) sum += at(k + dk, c + dc);
      const int32_t centre = at(k, c);
      // A quarter of the gap between the neighbours' mean and the centre. With all eight
      // neighbours at 800 and the centre at rest at 0, the sum 6400 gives 800, then d = 200;
      // damping takes 1, and the cell rises to 199.
      const int32_t d = sat((sum >> 3) - centre) >> 2;
      // Each mask word covers 16 rows of one column, top bit first: row 17, column 3 is bit 0x4000
      // of mask[35].
      const bool active = mask[(k / 16) * 32 + c] & (0x8000 >> (k % 16));
      int32_t v = active ? sat(vel[k][c] + d) : 0;
      // The shift rounds down, so speeds of 1 to 127 lose nothing while -1 becomes 0. A division
      // would differ here.
      v -= v >> 7;
      vel[k][c] = static_cast<int16_t>(v);
      h[k][c] = static_cast<int16_t>(sat(centre + v));
    }
  }
}

TEST_F(WorldWater, TheStepMatchesTheCellByCellReference) {
  std::mt19937 rng(25);
  for (int round = 0; round < 20; ++round) {
    WaterHeightRow rows[33] = {};
    int16_t vels[33][32] = {};
    uint16_t mask[64];
    // Values from small ripples to the saturating edges.
    const int span = round < 10 ? 2000 : 32767;
    std::uniform_int_distribution<int> value(-span, span);
    // Row 32 gets noise too, though the reference reads it as 0, so a step that used it would fail
    // the comparison.
    for (auto& r : rows)
      for (int16_t& x : r.h) x = static_cast<int16_t>(value(rng));
    for (auto& r : vels)
      for (int16_t& x : r) x = static_cast<int16_t>(value(rng));
    for (uint16_t& m : mask) m = static_cast<uint16_t>(rng());
    int16_t refH[33][32] = {}, refV[33][32];
    for (int k = 0; k < 32; ++k) std::memcpy(refH[k], rows[k].h, sizeof refH[k]);
    std::memcpy(refV, vels, sizeof refV);
    referenceStep(refH, refV, mask);
    waterStep(rows, vels, mask);
    for (int k = 0; k < 32; ++k) {
      ASSERT_EQ(0, std::memcmp(rows[k].h, refH[k], sizeof refH[k])) << "round " << round << " row " << k;
      ASSERT_EQ(0, std::memcmp(vels[k], refV[k], sizeof refV[k])) << "round " << round << " row " << k;
    }
  }
}

TEST_F(WorldWater, NeighboursShareTheirSeamsAndFillNewPatches) {
  WorldWriter w;
  tiles(w, 2);
  load(w);
  worldAllocateWaterPatches(2);
  drawWaterPatch(world, object(0), 0);
  // A new neighbour starts from the first's cells nearest it (column 31),
  // weighted down over ten cells.
  for (int r = 0; r < 32; ++r) patch(0)->heights[r + 1].h[31] = 1000;
  drawWaterPatch(world, object(1), 0);
  WaterPatch* second = patch(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->heights[5].h[0], 1000);
  // The weight falls by a tenth per column: column 5 keeps 5/10 of 1000, and column 10 keeps
  // nothing.
  EXPECT_EQ(second->heights[5].h[5], 500);
  EXPECT_EQ(second->heights[5].h[9], 100);
  EXPECT_EQ(second->heights[5].h[10], 0);

  // After a step the seams agree both ways.
  worldPerturbWater(world, {30, 56, 0}, 5000, 20);
  worldRunWater(world);
  WaterPatch* first = patch(0);
  for (int r = 1; r <= 32; ++r) {
    // The overlapping columns are the same places in the world, so each tile's edge column must
    // equal the neighbour's column one cell inside its own edge.
    EXPECT_EQ(second->heights[r].h[0], first->heights[r].h[30]) << r;
    EXPECT_EQ(first->heights[r].h[31], second->heights[r].h[1]) << r;
    EXPECT_EQ(second->velocities[r][0], first->velocities[r][30]) << r;
  }
}

TEST_F(WorldWater, RainKeepsToItsSettings) {
  WorldWriter w;
  tiles(w, 1);
  load(w);
  worldAllocateWaterPatches(1);
  drawWaterPatch(world, object(0), 0);
  struct Case {
    const char* what;
    int timer;
    float radius;
    bool bump;
  } cases[] = {
      {"a plain drop", 6, 4, true},
      {"a timer of 0 draws as 1", 0, 4, true},
      {"a negative timer too", -5, 4, true},
      {"no radius, no drop", 6, 0, false},
  };
  worldWaterBumpAmount = 41.0f;
  for (const Case& c : cases) {
    // Both arrays are cleared so that any motion found below comes from this case's drop alone.
    std::memset(patch(0)->velocities, 0, sizeof patch(0)->velocities);
    std::memset(patch(0)->heights, 0, sizeof patch(0)->heights);
    worldWaterBumpTimer = c.timer;
    worldWaterBumpRadius = c.radius;
    // A timer below 0 makes a drop due in the next step, which then draws a new wait from 0 up to,
    // but not including, the bump timer.
    worldWaterRainTimer = -1;
    worldRunWater(world);
    int moving = 0;
    for (const auto& row : patch(0)->velocities)
      for (int16_t v : row) moving += v != 0;
    EXPECT_EQ(moving > 0, c.bump) << c.what;
    EXPECT_GE(worldWaterRainTimer, 0) << c.what;
    EXPECT_LT(worldWaterRainTimer, std::max(c.timer, 1)) << c.what;
  }
  // These settings are globals that outlive the test, so they are set back to 6 and 4.
  worldWaterBumpTimer = 6;
  worldWaterBumpRadius = 4.0f;
}

}  // namespace
