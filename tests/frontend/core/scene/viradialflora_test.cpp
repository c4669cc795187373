// Radial flora: swatch addresses on one-cell and larger grids, the window
// following the eye, how many plants a ground triangle grows, the limits,
// the distance and fade of drawing, regrowing the same plants, the sets'
// distributions and their checks, and the flora sprite.
#include "frontend/core/scene/viradialflora.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "platform/crand.h"
#include "tests/frontend/core/fixtures/scene_fixture.h"
#include "tests/frontend/core/fixtures/world_fixture.h"

namespace {

using toolwriters::FloraEntryPlan;
using toolwriters::FloraSetPlan;
using toolwriters::WorldPlan;

// A ground sprite that answers triangle queries with the test's triangles
// (flora type, corners); the list clips them to each swatch.
class FloraGround : public VISprite {
 public:
  struct Tri {
    int type;
    VIVect3 a, b, c;
  };
  FloraGround() {
    type = VISpriteSimple;
    box = VIBBox(VIVect3(-1000, -1, -1000), VIVect3(1000, 1, 1000));
    sphere.Init(box);
  }
  int QueryIntersection(const VIBBox &, VIQueryTriList &list, const VIMatrix44 &, VIScene &) override {
    ++queries;
    for (const Tri &t : tris) list.Intersect(t.type, t.a, t.b, t.c);
    return failQuery ? -1 : 0;
  }
  int Release(VIScene &, VIDictionary &, VIRaster *, VISoundDevice *, VICollide &) override { return 0; }
  std::vector<Tri> tris;
  int queries = 0;
  bool failQuery = false;
};

// A right triangle on y = 0 of the given area, legs along +x (38 long) and
// +z from (x, z), facing up.
FloraGround::Tri groundOf(float area, int type, float x = 1, float z = 1) {
  const float legZ = 2 * area / 38.0f;
  return {type, VIVect3(x, 0, z), VIVect3(x + 38, 0, z), VIVect3(x, 0, z + legZ)};
}

// The bits of every instance's matrix, folded.
uint64_t hashOf(const VIRadialFloraSwatch &s) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < s.instances.Size(); ++i) {
    const VIMatrix44 &m = s.instances[i].transform;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        const float v = m[r][c];
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        h = (h ^ bits) * 1099511628211ull;
      }
  }
  return h;
}

class FloraTest : public SceneSpriteTest {
 protected:
  void SetUp() override {
    SceneSpriteTest::SetUp();
    ground = new FloraGround;
    groundHandle = scene.AddSprite(ground, 1);
    model = scene.CreateSprite(VISpriteFlora, 1);
  }
  // One zone with one outdoor room over the ground, flora sets of the given
  // entries on model 0, on a grid.
  WorldPlan plan(std::vector<FloraSetPlan> sets, int rows = 1, int columns = 1, VIVect3 origin = VIVect3()) {
    WorldPlan p = oneZoneOf({boxOf(-4000, -100, -4000, 4000, 100, 4000)});
    p.rows = rows;
    p.columns = columns;
    p.origin = origin;
    p.zones[0].rooms[0].sprite = groundHandle;
    p.zones[0].floraModels = {model};
    p.zones[0].floraSets = std::move(sets);
    return p;
  }
  static FloraSetPlan density(float d) { return FloraSetPlan{{FloraEntryPlan{0, 0, d, 1.0f, 0.0f}}}; }
  void restart() {
    scene.Flora().Clear();
    scene.Flora().Init(&scene);
  }
  // The swatch under the eye after an update there.
  const VIRadialFloraSwatch &centreAt(const VIVect3 &eye) {
    EXPECT_EQ(scene.Flora().Update(eye), 0);
    return *scene.Flora().Swatch(4);
  }

  FloraGround *ground = nullptr;
  int groundHandle = -1;
  int model = -1;
};

}  // namespace

TEST_F(FloraTest, SwatchAddressesOnEveryGrid) {
  struct Case {
    const char *what;
    int rows, columns;
    VIVect3 origin;
    VIVect3 at;
    int gridRow, gridColumn, swatchRow, swatchColumn;
    bool inGrid;
  };
  const VIVect3 centred(1000, 0, 1000);
  const Case cases[] = {
      {"one cell: far from the origin, never clamped", 1, 1, VIVect3(), VIVect3(3000, 0, -1500), 0, 0, -38, 74, true},
      {"one cell: an offset of exactly 40 is still swatch 0", 1, 1, VIVect3(), VIVect3(40, 0, 39.9f), 0, 0, 0, 0, true},
      {"one cell: just below zero is swatch -1", 1, 1, VIVect3(), VIVect3(-0.5f, 0, -40), 0, 0, -1, -1, true},
      {"2 x 2: the second column's cell", 2, 2, centred, VIVect3(3000, 0, 500), 0, 1, -13, 0, true},
      {"2 x 2: the cell's last swatch", 2, 2, centred, VIVect3(3990, 0, 1990), 0, 1, 24, 24, true},
      {"2 x 2: clamped to -25 ... 24", 2, 2, VIVect3(), VIVect3(1999, 0, 10), 0, 0, 0, 24, true},
      {"1 x 2: one row, not clamped", 1, 2, VIVect3(), VIVect3(1999, 0, 10), 0, 0, 0, 49, true},
      {"2 x 2: beyond the grid", 2, 2, centred, VIVect3(9000, 0, 500), 0, 4, -13, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(loadPlan(scene, plan({}, c.rows, c.columns, c.origin)), 0);
    VIRadialFloraLoc loc;
    ASSERT_EQ(scene.Flora().CalcRadialLoc(c.at, loc), 0);
    EXPECT_EQ(loc.gridRow, c.gridRow);
    EXPECT_EQ(loc.gridColumn, c.gridColumn);
    EXPECT_EQ(loc.swatchRow, c.swatchRow);
    EXPECT_EQ(loc.swatchColumn, c.swatchColumn);
    EXPECT_EQ(loc.zone, c.inGrid ? 0 : -1);
  }

  // On one cell the window goes on past -25 ... 24 without wrapping.
  ASSERT_EQ(loadPlan(scene, plan({})), 0);
  restart();
  ASSERT_EQ(scene.Flora().Update(VIVect3(3000, 0, -1500)), 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const VIRadialFloraSwatch *s = scene.Flora().Swatch(3 * r + c);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->loc.swatchRow, -39 + r);
      EXPECT_EQ(s->loc.swatchColumn, 73 + c);
      EXPECT_EQ(s->loc.gridColumn, 0);
      EXPECT_EQ(s->bounds.min.x, 40.0f * (73 + c));
      EXPECT_EQ(s->bounds.min.z, 40.0f * (-39 + r));
      EXPECT_EQ(s->bounds.min.y, -100.0f);
    }

  // On a larger grid the window crosses into the next grid cell.
  ASSERT_EQ(loadPlan(scene, plan({}, 2, 2, centred)), 0);
  restart();
  ASSERT_EQ(scene.Flora().Update(VIVect3(1990, 0, 1000)), 0);  // column 0's last swatch
  const VIRadialFloraSwatch *next = scene.Flora().Swatch(5);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->loc.gridColumn, 1);
  EXPECT_EQ(next->loc.swatchColumn, -25);
  EXPECT_EQ(next->bounds.min.x, 3000.0f - 1000.0f);
  // Past the grid's first column there is no cell to fill.
  ASSERT_EQ(scene.Flora().Update(VIVect3(10, 0, 1000)), 0);
  EXPECT_EQ(scene.Flora().Swatch(3), nullptr);
  EXPECT_NE(scene.Flora().Swatch(4), nullptr);
}

TEST_F(FloraTest, AreaTimesDensityPlantsAndTheLimitsHold) {
  struct Case {
    const char *what;
    std::vector<FloraGround::Tri> tris;
    std::vector<FloraSetPlan> sets;
    int placed;
  };
  const Case cases[] = {
      {"area 10 at density 0.25", {groundOf(10, 0)}, {density(0.25f)}, 2},
      {"area x density below 1", {groundOf(3.9f, 0)}, {density(0.25f)}, 0},
      {"two sets", {groundOf(10, 0), groundOf(40, 1)}, {density(0.25f), density(0.5f)}, 2 + 20},
      {"no flora (-1)", {groundOf(400, -1)}, {density(1)}, 0},
      {"a type beyond the sets", {groundOf(400, 1), groundOf(400, 7)}, {density(1)}, 0},
      {"the 501st is never placed", {groundOf(400, 0), groundOf(400, 0), groundOf(400, 0), groundOf(400, 0),
                                     groundOf(400, 0), groundOf(400, 0), groundOf(4, 1)},
       {density(0.25f), density(1)}, 500},
      {"a steep triangle grows nothing", {{0, VIVect3(1, 0, 1), VIVect3(39, 0, 1), VIVect3(1, 30, 2)}}, {density(1)}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(loadPlan(scene, plan(c.sets)), 0);
    ground->tris = c.tris;
    restart();
    const VIRadialFloraSwatch &s = centreAt(VIVect3(20, 5, 20));
    EXPECT_EQ(s.instances.Size(), c.placed);
    EXPECT_EQ(s.loc.swatchRow, 0);
    for (int i = 0; i < s.instances.Size(); ++i) {
      const VIVect4 &t = s.instances[i].transform[3];
      EXPECT_TRUE(t.x >= 1 && t.x <= 39 && t.z >= 1 && t.z <= 39 && t.y == 0) << i;
    }
  }
}

TEST_F(FloraTest, PlantsAreDrawnWithinFortyUnitsAndFadeFromTen) {
  const int blade = toolwriters::writeFrontEndFloraCross(*raster, 0.5f);
  auto &flora = *static_cast<VIFloraSprite *>(scene.Sprite(model));
  flora.mPrimBuffer = blade;
  flora.mMaterialPal = palette();
  flora.sphere = VISphere(VIVect3(0, 0.5f, 0), 0.8f);
  // One plant in swatch (0, 0), in front of the eye wherever it is put.
  ASSERT_EQ(loadPlan(scene, plan({density(0.25f)})), 0);
  ground->tris = {groundOf(4.4f, 0, 1, 17)};
  restart();
  const VIRadialFloraSwatch &s = centreAt(VIVect3(20, 5, 20));
  ASSERT_EQ(s.instances.Size(), 1);
  const VIVect4 &t = s.instances[0].transform[3];
  ASSERT_TRUE(t.z >= 16 && t.z < 32);  // where a distance along z is exact

  struct Case {
    float distance;
    int drawn;
    float fade;
  };
  for (const Case &c : {Case{40, 0, 0}, Case{39.5f, 1, 1 - 29.5f * 0.033333331f}, Case{25, 1, 0.5f},
                        Case{10, 1, 1}, Case{3, 1, 1}}) {
    SCOPED_TRACE(c.distance);
    VIVect3 eye(t.x, t.y, t.z - c.distance);
    ASSERT_EQ(t.z - eye.z, c.distance);
    ASSERT_EQ(camera.Init(*raster, eye, VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f), 0);
    VIRaster::State().objectAlpha = -1.0f;
    ASSERT_EQ(scene.Flora().Render(camera), 0);
    ASSERT_EQ(scene.Flora().DrawCount(), c.drawn);
    if (!c.drawn) {
      EXPECT_EQ(VIRaster::State().objectAlpha, -1.0f);
      continue;
    }
    EXPECT_EQ(scene.Flora().DrawElem(0).distance, c.distance);
    EXPECT_NEAR(VIRaster::State().objectAlpha, c.fade, 1e-6f);
    EXPECT_EQ(raster->GetModelView()[3].z, c.distance);  // the plant's place, seen from the eye
  }
  // Out of the camera's view nothing is drawn, however near.
  ASSERT_EQ(camera.Init(*raster, VIVect3(t.x, t.y, t.z - 5), VIVect3(0, 0, -1), 55.0f, 1.25f, 0.1f, 1000.0f), 0);
  ASSERT_EQ(scene.Flora().Render(camera), 0);
  EXPECT_EQ(scene.Flora().DrawCount(), 0);
}

TEST_F(FloraTest, AtMostSevenHundredPlantsAreDrawnNearestLast) {
  ASSERT_EQ(loadPlan(scene, plan({density(3)})), 0);
  // 500 plants in each of two swatches close in front of a wide-angle eye.
  for (float x : {30.0f, 41.0f}) ground->tris.push_back({0, VIVect3(x, 0, 1), VIVect3(x + 9, 0, 1), VIVect3(x, 0, 39)});
  restart();
  const VIVect3 eye(40, 5, -1);
  ASSERT_EQ(scene.Flora().Update(eye), 0);
  ASSERT_EQ(camera.Init(*raster, eye, VIVect3(0, 0, 1), 170.0f, 1.25f, 0.1f, 1000.0f), 0);
  ASSERT_EQ(scene.Flora().Render(camera), 0);
  ASSERT_EQ(scene.Flora().DrawCount(), 700);
  for (int i = 1; i < 700; ++i) EXPECT_LE(scene.Flora().DrawElem(i - 1).distance, scene.Flora().DrawElem(i).distance);
  EXPECT_LT(scene.Flora().DrawElem(699).distance, 40.0f);

  struct Case {
    float a, b;
    int order;
  };
  for (const Case &c : {Case{1, 2, -1}, Case{2, 2, 0}, Case{3, 2, 1}}) {
    VIRadialFloraDrawElem x{c.a, 0, 0}, y{c.b, 0, 0};
    EXPECT_EQ(VIRadialFloraSystem::QSortCompare(&x, &y), c.order);
  }
}

TEST_F(FloraTest, AReenteredSwatchRegrowsTheSamePlants) {
  FloraSetPlan mixed{{FloraEntryPlan{0, 0, 0.1f, 1.0f, 0.3f}, FloraEntryPlan{1, 0, 0.3f, 2.0f, 0.0f}}};
  ASSERT_EQ(loadPlan(scene, plan({mixed})), 0);
  ground->tris = {groundOf(400, 0), {0, VIVect3(2, 0, 2), VIVect3(30, 2, 2), VIVect3(2, 1, 30)}};
  restart();
  scene.SetTime(1234);
  const uint64_t first = hashOf(centreAt(VIVect3(20, 5, 20)));
  EXPECT_EQ(scene.Flora().Swatch(4)->instances.Size(), 160 + 157);  // area 400 and 393 at density 0.4
  // The generator is left seeded from the scene's time.
  const int after = hostRand();
  hostSrand(1234);
  EXPECT_EQ(after, hostRand());

  const int queries = ground->queries;
  ASSERT_EQ(scene.Flora().Update(VIVect3(5000, 5, 5000)), 0);  // every swatch goes
  hostSrand(99);
  scene.SetTime(777);
  EXPECT_EQ(hashOf(centreAt(VIVect3(20, 5, 20))), first);
  EXPECT_EQ(ground->queries, queries + 18);
  // Moving within the window keeps the swatches it still holds.
  ASSERT_EQ(scene.Flora().Update(VIVect3(60, 5, 20)), 0);
  EXPECT_EQ(ground->queries, queries + 21);
  EXPECT_EQ(hashOf(*scene.Flora().Swatch(3)), first);
}

TEST_F(FloraTest, AFailingPlacementEndsTheUpdateAndLeavesTheSwatchEmpty) {
  ASSERT_EQ(loadPlan(scene, plan({density(1)})), 0);
  // Ground with flora in swatches (-1, 1) and (0, 1), which enter the window
  // (rows -1 to 1 first) when the eye steps from column -1 to column 0.
  ground->tris = {groundOf(100, 0, 41, -39), groundOf(100, 0, 41, 1)};
  restart();
  ASSERT_EQ(scene.Flora().Update(VIVect3(-20, 5, 20)), 0);
  ground->failQuery = true;
  EXPECT_EQ(scene.Flora().Update(VIVect3(20, 5, 20)), -1);
  ground->failQuery = false;
  ASSERT_EQ(scene.Flora().Update(VIVect3(20, 5, 20)), 0);
  // Each swatch in its own slot; the one that failed stays there, empty,
  // and is not filled again.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const VIRadialFloraSwatch *s = scene.Flora().Swatch(3 * r + c);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->loc.swatchRow, r - 1);
      EXPECT_EQ(s->loc.swatchColumn, c - 1);
    }
  EXPECT_EQ(scene.Flora().Swatch(2)->instances.Size(), 0);
  EXPECT_EQ(scene.Flora().Swatch(5)->instances.Size(), 100);
}

TEST_F(FloraTest, SetsBecomeCumulativeDistributionsAfterTheirChecks) {
  int second = scene.CreateSprite(VISpriteFlora, 1);
  VIZoneRadialFlora f;
  ASSERT_EQ(f.models.Init(2), 0);
  f.models[0].sprite = model;
  f.models[1].sprite = second;
  ASSERT_EQ(f.dists.Init(3), 0);
  const float weights[3] = {1, 3, 2};
  for (int i = 0; i < 3; ++i) {
    f.dists[i].weight = weights[i];
    f.dists[i].model = i % 2;
  }
  ASSERT_EQ(f.sets.Init(2), 0);
  f.sets[0] = VIRadialFloraSet{0, 2, 0};
  f.sets[1] = VIRadialFloraSet{2, 1, 0};
  ASSERT_EQ(f.Precalc(scene), 0);
  EXPECT_EQ(f.sets[0].totalWeight, 4.0f);
  EXPECT_EQ(f.dists[0].low, 0.0f);
  EXPECT_EQ(f.dists[0].high, 0.25f);
  EXPECT_EQ(f.dists[1].low, 0.25f);
  EXPECT_EQ(f.dists[1].high, 1.0f);
  EXPECT_EQ(f.dists[2].high, 1.0f);
  EXPECT_EQ(scene.Sprite(model)->refCount, 2);  // the creator's and the flora's

  // What a scene file may say wrongly is refused before anything uses it.
  struct Case {
    const char *what;
    int model, dist, first, count;
    int precalc;
  };
  const Case cases[] = {
      {"a model that is no flora sprite", groundHandle, 0, 0, 2, -1},
      {"an entry naming no model", model, 2, 0, 2, -1},
      {"a set past the entries", model, 0, 2, 2, -1},
      {"a negative set", model, 0, -1, 1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    f.models[0].sprite = c.model;
    f.dists[0].model = c.dist;
    f.sets[0] = VIRadialFloraSet{c.first, c.count, 0};
    EXPECT_EQ(f.Precalc(scene), c.precalc);
  }
}

TEST_F(FloraTest, TheFloraSprite) {
  const int blade = toolwriters::writeFrontEndFloraCross(*raster, 0.5f);
  const int pal = palette();
  auto &f = *static_cast<VIFloraSprite *>(scene.Sprite(model));
  EXPECT_EQ(f.type, VISpriteFlora);
  EXPECT_EQ(f.GetPrimBuffer(), -1);
  EXPECT_EQ(f.Raster(camera, scene, *raster, 1), 0);  // nothing to draw yet
  f.mPrimBuffer = blade;
  ASSERT_EQ(f.SetMaterialPal(pal, dictionary, *raster), 0);
  EXPECT_EQ(raster->MaterialPal(pal)->resource.refCount, 2);
  // Flora never collides.
  VICollSphere sweep;
  sweep.Init(VIVect3(0, 0, -5), VIVect3(0, 0, 5), 1.0f);
  VISceneFilter filter;
  EXPECT_EQ(f.Collide(sweep, filter, scene, collide), 0);
  // The dither of its palette's materials.
  const int material = raster->GetMaterialPalEntry(pal, 0);
  raster->Material(material)->SetDither(1);
  ASSERT_EQ(f.SetMaterialPalDither(0, *raster), 0);
  EXPECT_EQ(raster->Material(material)->flags & VIMaterial::kDither, 0u);
  // A copy shares both buffers, and its release gives them back.
  const int copy = scene.CopySprite(model, 0);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(scene.GetSpriteType(copy), VISpriteFlora);
  EXPECT_EQ(static_cast<VIFloraSprite *>(scene.Sprite(copy))->GetMaterialPal(), pal);
  EXPECT_EQ(raster->MaterialPal(pal)->resource.refCount, 3);
  EXPECT_EQ(raster->PrimBuffer(blade)->resource.refCount, 2);
  scene.ShareSprite(copy);
  ASSERT_EQ(scene.ReleaseSprite(copy), 0);
  EXPECT_EQ(raster->MaterialPal(pal)->resource.refCount, 2);
  EXPECT_EQ(raster->PrimBuffer(blade)->resource.refCount, 1);
  // Picked through its geometry, as far as the renderer picks that kind of
  // buffer (a flat square here).
  f.mPrimBuffer = square(0.5f);
  VIPickSegment seg;
  seg.Init(VIVect3(0, 0, -5), VIVect3(0, 0, 5));
  raster->SetModelView(identityMatrix());
  EXPECT_EQ(f.Pick(seg, filter, scene, *raster), 1);
  seg.Init(VIVect3(3, 0, -5), VIVect3(3, 0, 5));
  EXPECT_EQ(f.Pick(seg, filter, scene, *raster), 0);
  raster->ReleasePrimBuffer(f.mPrimBuffer, dictionary);
  f.mPrimBuffer = blade;
}
