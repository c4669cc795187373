// The world: its defaults and set-up, the child references and checks of
// its trees, the terrain grid and its profile blend, and the node tests of
// the walks (empty clip volumes, sweeps shortened by a hit, rays along a
// plane, the walk stamp).
#include "frontend/core/scene/viworld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/scene/viscene.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"
#include "tests/frontend/core/fixtures/world_fixture.h"

namespace {

VIPlane planeX(float at) { return VIPlane(VIVect3(1, 0, 0), -at); }

// Counts the sweeps it is asked; a wall answers each with a hit a quarter of
// the way along.
class WallSprite : public VISprite {
 public:
  explicit WallSprite(bool wall) : hits(wall) {
    type = VISpriteSimple;
    box = VIBBox(VIVect3(-1, -1, -1), VIVect3(1, 1, 1));
    sphere = VISphere(VIVect3(), 2.0f);
  }
  int Collide(VICollSphere &s, VISceneFilter &, VIScene &, VICollide &) override {
    ++asked;
    if (!hits) return 0;
    s.hitTime = 0.25f;
    return 1;
  }
  int Release(VIScene &, VIDictionary &, VIRaster *, VISoundDevice *, VICollide &) override { return 0; }
  bool hits;
  int asked = 0;
};

// Notes every report of the walk and never stops it.
class NotingRay : public VIEnvRay {
 public:
  int Collide(unsigned int flags, float t, VIVect3 &) override {
    seen.push_back({flags, t});
    return 0;
  }
  std::vector<std::pair<unsigned, float>> seen;
};

class WorldWalkTest : public RasterSceneTest {
 protected:
  void SetUp() override {
    RasterSceneTest::SetUp();
    ASSERT_EQ(camera.Init(*raster, VIVect3(-500, 0, 0), VIVect3(1, 0, 0), 55.0f, 1.25f, 0.1f, 1000.0f), 0);
  }
  // Two zones split at x = 0, one outdoor room each.
  void twoZones() {
    toolwriters::WorldPlan plan;
    for (float x0 : {-1000.0f, 0.0f}) {
      plan.zones.emplace_back();
      plan.zones.back().rooms.push_back(roomOf(boxOf(x0, -300, -1000, x0 + 1000, 300, 1000)));
    }
    ASSERT_EQ(loadPlan(scene, plan), 0);
    ASSERT_EQ(scene.World().tree.nodes.Size(), 1);
  }

  VICamera camera;
};

}  // namespace

TEST(VIWorld, DefaultsAndInit) {
  VIWorld w;
  EXPECT_EQ(w.bounds.min, VIVect3(-1000, -1000, -1000));
  EXPECT_EQ(w.bounds.max, VIVect3(1000, 1000, 1000));
  EXPECT_EQ(w.rows, 1);
  EXPECT_EQ(w.columns, 1);
  EXPECT_EQ(w.cellSize, 2000.0f);
  EXPECT_EQ(w.subdivision, 4);
  EXPECT_EQ(w.tree.stamp, 1);
  EXPECT_EQ(w.IsEmpty(), 1);
  EXPECT_EQ(w.profiles[0].skyColour, VIColor32F(0, 0, 0, 0));
  int zone = 5, leaf = 5;
  w.FindLeaf(VIVect3(), zone, leaf);
  EXPECT_EQ(zone, -1);

  // One zone takes the bounds, itself and its one outdoor room; any other
  // count leaves every zone's bounds zero, leaf 0 still naming zone 0. The
  // terrain cells start at profile 0.
  const VIBBox box(VIVect3(-100, -30, -100), VIVect3(100, 30, 100));
  for (int zones : {1, 3}) {
    SCOPED_TRACE(zones);
    ASSERT_EQ(w.Init(zones, 2, 3, 4, 500.0f, VIVect3(250, 0, 250), box), 0);
    ASSERT_EQ(w.NumZones(), zones);
    EXPECT_EQ(w.tree.nodes.Size(), 0);
    ASSERT_EQ(w.tree.leaves.Size(), 1);
    EXPECT_EQ(w.tree.leaves[0].zone, 0);
    for (int z = 0; z < zones; ++z) {
      const VIZone &zn = w.Zone(z);
      EXPECT_TRUE(zn.IsProxy());
      ASSERT_EQ(zn.rooms.Size(), 1);
      EXPECT_EQ(zn.rooms[0].flags, VIRoomOutdoor | VIRoomUnresolved);
      EXPECT_EQ(zn.bounds.max, zones == 1 ? box.max : VIVect3());
      EXPECT_EQ(zn.rooms[0].bounds.min, zones == 1 ? box.min : VIVect3());
    }
    EXPECT_EQ(w.terrain.Size(), 16 * 2 * 3);
    for (int i = 0; i < w.terrain.Size(); ++i) EXPECT_EQ(w.terrain[i].profile, 0) << i;
    w.FindLeaf(VIVect3(5000, 0, 5000), zone, leaf);
    EXPECT_EQ(zone, 0);
    EXPECT_EQ(leaf, 0);
    EXPECT_EQ(w.Check(), 0);
  }
  // A world header the world cannot be.
  for (int bad : {0, -1}) EXPECT_EQ(w.Init(bad, 1, 1, 4, 2000, VIVect3(), box), -1);
  EXPECT_EQ(w.Init(1, 0, 1, 4, 2000, VIVect3(), box), -1);
  EXPECT_EQ(w.Init(1, 1, 1, 4, 0.0f, VIVect3(), box), -1);
  EXPECT_EQ(w.Init(1, 100000, 100000, 4, 2000, VIVect3(), box), -1);
}

TEST(VIWorld, TheProfileTable) {
  VIWorld w;
  ASSERT_EQ(w.SetProfiles(), 0);
  struct Row {
    int profile;
    float fogNear, fogFar;
    VIColor32F sky;
    int skyType;
    float overcast;
    int track;
    float lava;
  };
  const float k = 0.0039215684f;
  const Row rows[] = {
      {0, 250, 800, VIColor32F(1, 1, 1, 1), 1, 1.0f, 9, 0},
      {4, 150, 800, VIColor32F(1, 1, 1, 1), 2, 0.5f, 5, 0},
      {6, 0, 350, VIColor32F(140 * k, 170 * k, 120 * k, 0.99999994f), 2, 0.5f, 10, 0},
      {17, 0, 800, VIColor32F(0.99999994f, 170 * k, 170 * k, 0.99999994f), 0, 1.0f, 3, 0},
      {19, 0, 600, VIColor32F(0.99999994f, 170 * k, 170 * k, 0.99999994f), 2, 1.0f, 8, 1.0f},
      {21, 0, 600, VIColor32F(140 * k, 170 * k, 160 * k, 0.99999994f), 1, 1.0f, 7, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.profile);
    const VITerrainProfile &p = w.GetProfile(r.profile);
    EXPECT_EQ(p.fogNear, r.fogNear);
    EXPECT_EQ(p.fogFar, r.fogFar);
    EXPECT_EQ(p.skyColour, r.sky);
    EXPECT_EQ(p.skyType, r.skyType);
    EXPECT_EQ(p.overcastScale, r.overcast);
    EXPECT_EQ(p.soundTrack, r.track);
    EXPECT_EQ(p.lavaStorm, r.lava);
  }
}

TEST(VIWorld, ChildReferencesNameNodesOrLeaves) {
  struct Case {
    uint32_t ref;
    bool leaf;
    int index;
  };
  const Case cases[] = {
      {0x00000003u, false, 3}, {0x40000003u, true, 3}, {0x10000003u, false, 3}, {0x20000003u, false, 3},
      {0x80000003u, false, 3}, {0x50000007u, true, 7}, {0xC0000001u, true, 1}, {0xB0000002u, false, 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VITreeIsLeaf(c.ref), c.leaf) << std::hex << c.ref;
    EXPECT_EQ(VITreeIndex(c.ref), c.index) << std::hex << c.ref;
  }

  // The descent follows them: node 0 splits at x = 0, its front is node 1
  // under flag bits 31 and 28, which splits at z = 0 into leaves whose
  // references carry bit 28 beside bit 30.
  VIWorld w;
  ASSERT_EQ(w.Init(3, 1, 1, 4, 2000, VIVect3(), VIBBox(VIVect3(-10, -10, -10), VIVect3(10, 10, 10))), 0);
  ASSERT_EQ(w.tree.Init(2, 3), 0);
  w.tree.nodes[0] = VISplitNode{planeX(0), 0x90000001u, VITreeLeafRef(0)};
  w.tree.nodes[1] = VISplitNode{VIPlane(VIVect3(0, 0, 1), 0), 0x50000001u, 0x50000002u};
  for (int i = 0; i < 3; ++i) w.tree.leaves[i].zone = i;
  ASSERT_EQ(w.Check(), 0);
  struct Where {
    VIVect3 at;
    int zone;
  };
  for (const Where &p : {Where{VIVect3(-5, 0, 0), 0}, Where{VIVect3(5, 0, 5), 1}, Where{VIVect3(5, 0, -5), 2},
                         Where{VIVect3(0, 0, 0), 1}}) {
    int zone, leaf;
    w.FindLeaf(p.at, zone, leaf);
    EXPECT_EQ(zone, p.zone) << p.at.x << " " << p.at.z;
    EXPECT_EQ(leaf, 0);
  }

  // A tree of no nodes and one leaf is walked from that leaf.
  ASSERT_EQ(w.tree.Init(0, 1), 0);
  w.tree.leaves[0].zone = 2;
  int zone, leaf;
  w.FindLeaf(VIVect3(-5, 0, 0), zone, leaf);
  EXPECT_EQ(zone, 2);
  EXPECT_EQ(w.Check(), 0);
}

// References outside the arrays and cycles would send the walks off or
// round for ever: the structure is refused.
TEST(VIWorld, TreesAndZonesAreCheckedBeforeUse) {
  struct Case {
    const char *what;
    std::vector<VISplitNode> nodes;
    std::vector<int> leafZones;
    int check;
  };
  const VIPlane p = planeX(0);
  const Case cases[] = {
      {"sound", {{p, 1, VITreeLeafRef(0)}, {p, VITreeLeafRef(1), VITreeLeafRef(0)}}, {0, 1}, 0},
      {"a node shared by two parents", {{p, 1, 1}, {p, VITreeLeafRef(0), VITreeLeafRef(1)}}, {0, 1}, 0},
      {"a node beyond the array", {{p, 2, VITreeLeafRef(0)}}, {0}, -1},
      {"a leaf beyond the array", {{p, VITreeLeafRef(1), VITreeLeafRef(0)}}, {0}, -1},
      {"a node naming itself", {{p, 0, VITreeLeafRef(0)}}, {0}, -1},
      {"a cycle through flag bits", {{p, 1, VITreeLeafRef(0)}, {p, 0x80000000u, VITreeLeafRef(0)}}, {0}, -1},
      {"a leaf's zone beyond the zones", {{p, VITreeLeafRef(0), VITreeLeafRef(1)}}, {0, 4}, -1},
      {"a negative zone", {}, {-1}, -1},
      {"no nodes and no leaves", {}, {}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VIWorldTree t;
    ASSERT_EQ(t.Init(static_cast<int>(c.nodes.size()), static_cast<int>(c.leafZones.size())), 0);
    for (size_t i = 0; i < c.nodes.size(); ++i) t.nodes[static_cast<int>(i)] = c.nodes[i];
    for (size_t i = 0; i < c.leafZones.size(); ++i) t.leaves[static_cast<int>(i)].zone = c.leafZones[i];
    EXPECT_EQ(t.Check(2), c.check);
  }

  // A zone: its leaves' rooms and its portals' rooms.
  VIZone z;
  z.bounds = VIBBox(VIVect3(-1, -1, -1), VIVect3(1, 1, 1));
  ASSERT_EQ(z.Init(), 0);
  EXPECT_EQ(z.Check(), 0);
  z.tree.leaves[0].room = 1;
  EXPECT_EQ(z.Check(), -1);
  z.tree.leaves[0].room = 0;
  VIZoneRoom &r = z.rooms[0];
  ASSERT_EQ(r.Init(1, 3, 0, 0, z.bounds), 0);
  r.DestRoom(1);
  ASSERT_EQ(r.Begin(), 0);
  for (const VIVect3 &v : {VIVect3(0, 0, 0), VIVect3(1, 0, 0), VIVect3(0, 1, 0)}) ASSERT_EQ(r.Vertex(v), 0);
  ASSERT_EQ(r.End(), 0);
  EXPECT_EQ(z.Check(), -1);  // room 1 does not exist
  r.portals[0].destRoom = 0;
  EXPECT_EQ(z.Check(), 0);
  r.portals[0].vertexCount = 4;  // beyond the room's vertices
  EXPECT_EQ(z.Check(), -1);
}

TEST(VIWorld, TerrainProfilesBlendAroundCellCentres) {
  // One grid cell of 2000 units cut into 4 x 4 terrain cells of 500, centred
  // on the origin: cell centres at -750, -250, 250 and 750. Each cell's
  // profile is 4 x its row + its column.
  VIWorld w;
  ASSERT_EQ(w.Init(1, 1, 1, 4, 2000, VIVect3(), VIBBox(VIVect3(-1000, -300, -1000), VIVect3(1000, 300, 1000))), 0);
  for (int i = 0; i < 16; ++i) w.terrain[i].profile = static_cast<uint8_t>(i);
  struct Case {
    const char *what;
    VIVect3 at;
    int profiles[4];
    float weights[4];
  };
  const Case cases[] = {
      {"a cell's centre", VIVect3(-750, 0, -750), {0, 1, 4, 5}, {1, 0, 0, 0}},
      {"halfway along x", VIVect3(-500, 0, -750), {0, 1, 4, 5}, {0.5f, 0.5f, 0, 0}},
      {"a quarter along z", VIVect3(250, 0, -125), {6, 7, 10, 11}, {0.75f, 0, 0.25f, 0}},
      {"between four cells", VIVect3(0, 0, 0), {5, 6, 9, 10}, {0.25f, 0.25f, 0.25f, 0.25f}},
      {"past the last row and column", VIVect3(5000, 0, 5000), {15, 15, 15, 15}, {0, 0, 0, 1}},
      {"before the first", VIVect3(-5000, 0, -5000), {0, 1, 4, 5}, {1, 0, 0, 0}},
      {"the last column's centre", VIVect3(750, 0, -750), {3, 3, 7, 7}, {1, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VITerrainProfileBlend b;
    ASSERT_EQ(w.CalcProfileBlend(c.at, b), 0);
    float sum = 0;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(b.profiles[i], c.profiles[i]) << i;
      EXPECT_NEAR(b.weights[i], c.weights[i], 1e-6f) << i;
      sum += b.weights[i];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
  }

  // The terrain cell of a point, its profile and its box.
  struct Cell {
    VIVect3 at;
    int row, column;
  };
  for (const Cell &c : {Cell{VIVect3(-999, 0, -999), 0, 0}, Cell{VIVect3(600, 0, -100), 1, 3},
                        Cell{VIVect3(9000, 0, -9000), 0, 3}}) {
    int row, column;
    w.CalcTerrainCell(c.at, row, column);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(w.CalcTerrainProfile(c.at), 4 * c.row + c.column);
  }
  EXPECT_EQ(w.GetTerrainProfile(-3, 9), 3);
  VIBBox cell;
  w.origin = VIVect3(100, 0, 0);
  w.CalcTerrainCellBVolume(1, 2, cell);
  EXPECT_EQ(cell.min, VIVect3(900, -300, 500));  // moved by -origin in a one-zone world
  EXPECT_EQ(cell.max, VIVect3(1400, 300, 1000));

  // A world that was never set up blends profile 0 alone.
  VIWorld bare;
  VITerrainProfileBlend b = bare.CalcProfileBlend(VIVect3(1, 2, 3));
  EXPECT_EQ(b.profiles[0], 0);
  EXPECT_EQ(b.weights[0], 1.0f);
}

TEST_F(WorldWalkTest, AClipVolumeWithoutPointsReachesNoSide) {
  twoZones();
  VIClipStack stack;
  ASSERT_EQ(stack.Init(), 0);
  VISceneRendVars v;
  v.scene = &scene;
  v.camera = &camera;
  v.raster = raster;
  v.clipStack = &stack;
  v.world = &scene.World();
  // No points: nothing below the root node is drawn.
  EXPECT_EQ(scene.World().RenderByVolume(v), 0);
  EXPECT_EQ(v.zone, -1);
  // The camera's frustum reaches both zones, the far one first and the
  // eye's own last.
  ASSERT_GE(stack.PushFrustum(camera), 0);
  v.volume.Take(stack);
  EXPECT_EQ(scene.World().RenderByVolume(v), 0);
  EXPECT_EQ(v.zone, 0);
}

TEST_F(WorldWalkTest, AHitOnTheFirstSideShortensTheSweepForTheSecond) {
  twoZones();
  for (bool wall : {true, false}) {
    SCOPED_TRACE(wall);
    WallSprite *near = new WallSprite(wall), *far = new WallSprite(false);
    const int n = scene.AddSprite(near, 1), f = scene.AddSprite(far, 1);
    const int a = scene.CreateActor(VIVect3(-8, 0, 0), VIVect3(), 1.0f, n);
    const int b = scene.CreateActor(VIVect3(8, 0, 0), VIVect3(), 1.0f, f);
    // From the back zone into the front one: the wall a quarter of the way
    // ends the sweep at x = -5, short of the front zone.
    VICollSphere sweep;
    sweep.Init(VIVect3(-10, 0, 0), VIVect3(10, 0, 0), 0.5f);
    VISceneFilter filter;
    EXPECT_EQ(scene.Collide(sweep, filter), wall ? 1 : 0);
    EXPECT_EQ(near->asked, 1);
    EXPECT_EQ(far->asked, wall ? 0 : 1);
    EXPECT_NEAR(sweep.GetHitPoint().x, wall ? -5.0f : 10.0f, 1e-5f);
    scene.ReleaseActor(a);
    scene.ReleaseActor(b);
  }
}

TEST_F(WorldWalkTest, AnEnvironmentRayOnANodePlaneTakesTheFrontSide) {
  twoZones();
  scene.World().Zone(0).tree.leaves[0].envFlags = 1;  // behind x = 0
  scene.World().Zone(1).tree.leaves[0].envFlags = 2;  // in front
  struct Case {
    VIVect3 from, to;
    std::vector<unsigned> flags;
  };
  const Case cases[] = {
      {VIVect3(0, 0, -5), VIVect3(0, 0, 5), {2}},  // on the plane: the front alone
      {VIVect3(-5, 0, 0), VIVect3(5, 0, 0), {1, 2}},
      {VIVect3(5, 0, 0), VIVect3(-5, 0, 0), {2, 1}},
      {VIVect3(-5, 0, 0), VIVect3(0, 0, 0), {1}},  // ends on it
  };
  for (const Case &c : cases) {
    NotingRay ray;
    ASSERT_EQ(ray.Init(c.from, c.to, 15), 0);
    EXPECT_EQ(scene.Collide(ray), 0);
    std::vector<unsigned> flags;
    for (auto &s : ray.seen) flags.push_back(s.first);
    EXPECT_EQ(flags, c.flags) << c.from.x << " " << c.from.z;
  }
  // The change is reported where the ray crosses the plane.
  NotingRay ray;
  ASSERT_EQ(ray.Init(VIVect3(-5, 0, 0), VIVect3(15, 0, 0), 15), 0);
  scene.Collide(ray);
  ASSERT_EQ(ray.seen.size(), 2u);
  EXPECT_NEAR(ray.seen[1].second, 0.25f, 1e-6f);
}

TEST_F(WorldWalkTest, EveryWalkTakesAFreshStamp) {
  twoZones();
  VIWorld &w = scene.World();
  const int before = w.tree.stamp;
  VICollSphere sweep;
  sweep.Init(VIVect3(-10, 0, 0), VIVect3(10, 0, 0), 0.5f);
  VISceneFilter filter;
  scene.Collide(sweep, filter);
  VIPickSegment seg;
  seg.Init(VIVect3(-10, 0, 0), VIVect3(10, 0, 0));
  scene.Pick(seg, filter);
  EXPECT_EQ(w.tree.stamp, before + 2);
  // Both rooms remember the last walk that reached them.
  EXPECT_EQ(w.Room(0, 0).walkStamp, before + 1);
  EXPECT_EQ(w.Room(1, 0).walkStamp, before + 1);
  // The environment ray's walk takes no stamp.
  VIEnvRay ray;
  ray.Init(VIVect3(-10, 0, 0), VIVect3(10, 0, 0), 15);
  scene.Collide(ray);
  EXPECT_EQ(w.tree.stamp, before + 2);
}
