// Zones, rooms and portals: portal planes and their winding, drawing through
// portals (the near-eye and degenerate cases, the outdoors once with the
// whole frustum, portals both ways, the path flags after a failure), rooms
// in several leaves, the environment ray's reports, the return to a proxy
// and the resource table.
#include "frontend/core/scene/vizone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/files/viloader.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"
#include "tests/frontend/core/fixtures/world_fixture.h"

namespace {

using toolwriters::WorldPlan;

// Counts what it is asked, and notes how many clip volumes were stacked
// when it was drawn.
class CountingSprite : public VISprite {
 public:
  CountingSprite() {
    type = VISpriteSimple;
    box = VIBBox(VIVect3(-1, -1, -1), VIVect3(1, 1, 1));
    sphere = VISphere(VIVect3(), 1.8f);
  }
  int Raster(VICamera &, VIScene &scene, VIRaster &, unsigned) override {
    ++rasters;
    volumes = scene.ClipStack().Count();
    return 0;
  }
  int Collide(VICollSphere &, VISceneFilter &, VIScene &, VICollide &) override { return ++sweeps, 0; }
  int Collide(VICollRay &, VISceneFilter &, VIScene &, VICollide &) override { return ++rays, 0; }
  int Pick(VIPickSegment &, VISceneFilter &, VIScene &, VIRaster &) override { return ++picks, 0; }
  int QueryIntersection(const VIBBox &, VIQueryTriList &, const VIMatrix44 &, VIScene &) override {
    return ++intersections, 0;
  }
  int Release(VIScene &, VIDictionary &, VIRaster *, VISoundDevice *, VICollide &) override { return 0; }
  int rasters = 0, sweeps = 0, rays = 0, picks = 0, intersections = 0, volumes = 0;
};

// Notes every report and never stops.
class NotingZoneRay : public VIEnvRay {
 public:
  int Collide(unsigned int flags, float, VIVect3 &) override {
    seen.push_back(flags);
    return 0;
  }
  std::vector<unsigned> seen;
};

// A square portal polygon of half-size h in the plane z = at, centred on
// (x, y).
std::vector<VIVect3> squareAtZ(float at, float x, float y, float h) {
  return {VIVect3(x - h, y - h, at), VIVect3(x + h, y - h, at), VIVect3(x + h, y + h, at), VIVect3(x - h, y + h, at)};
}

class ZoneTest : public RasterSceneTest {
 protected:
  void SetUp() override {
    RasterSceneTest::SetUp();
    scene.SetRadialFloraMode(VIRadialFloraOff);
    look(VIVect3(0, 0, -1));
  }
  void look(const VIVect3 &eye) {
    ASSERT_EQ(camera.Init(*raster, eye, VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f), 0);
  }
  CountingSprite *counting(int &handle) {
    auto *s = new CountingSprite;
    handle = scene.AddSprite(s, 1);
    return s;
  }
  CountingSprite *actorAt(const VIVect3 &at) {
    int h;
    CountingSprite *s = counting(h);
    scene.CreateActor(at, VIVect3(), 1.0f, h);
    return s;
  }
  // Rooms A (z -100 to 0) and B (z 0 to 100), indoors, a portal between.
  WorldPlan twoRooms(const std::vector<VIVect3> &portal) {
    WorldPlan plan = oneZoneOf({boxOf(-50, -50, -100, 50, 50, 0), boxOf(-50, -50, 0, 50, 50, 100)}, false);
    toolwriters::joinRooms(plan.zones[0], 0, 1, portal);
    return plan;
  }
  bool noPathFlags() {
    for (int z = 0; z < scene.World().NumZones(); ++z)
      for (int r = 0; r < scene.World().NumRooms(z); ++r) {
        const VIZoneRoom &room = scene.World().Room(z, r);
        for (int p = 0; p < room.portalCount; ++p)
          if (room.portals[p].flags != 0) return false;
      }
    return true;
  }

  VICamera camera;
};

}  // namespace

TEST(VIZoneRoom, PortalPlanesFollowTheWinding) {
  struct Case {
    const char *what;
    std::vector<VIVect3> polygon;
    VIPlane plane;
  };
  const Case cases[] = {
      // The normal faces the side the polygon is seen clockwise from.
      {"anticlockwise seen from +z", squareAtZ(5, 0, 0, 1), VIPlane(VIVect3(0, 0, -1), 5)},
      {"clockwise seen from +z", {VIVect3(-1, -1, 5), VIVect3(-1, 1, 5), VIVect3(1, 1, 5), VIVect3(1, -1, 5)},
       VIPlane(VIVect3(0, 0, 1), -5)},
      {"a triangle off the origin", {VIVect3(3, 0, 0), VIVect3(3, 2, 0), VIVect3(3, 0, 2)}, VIPlane(VIVect3(-1, 0, 0), 3)},
      {"collinear corners", {VIVect3(0, 0, 0), VIVect3(1, 1, 1), VIVect3(2, 2, 2)}, VIPlane(VIVect3(0, 0, 0), 0)},
      {"one point repeated", {VIVect3(4, 4, 4), VIVect3(4, 4, 4), VIVect3(4, 4, 4)}, VIPlane(VIVect3(0, 0, 0), 0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VIZoneRoom r;
    ASSERT_EQ(r.Init(1, static_cast<int>(c.polygon.size()), 0, 0, VIBBox()), 0);
    r.DestRoom(0);
    ASSERT_EQ(r.Begin(), 0);
    for (const VIVect3 &v : c.polygon) ASSERT_EQ(r.Vertex(v), 0);
    ASSERT_EQ(r.End(), 0);
    EXPECT_EQ(r.portals[0].plane.normal, c.plane.normal);
    EXPECT_NEAR(r.portals[0].plane.d, c.plane.d, 1e-6f);
    // Nothing beyond the capacities the room was given.
    EXPECT_EQ(r.Vertex(VIVect3()), -1);
    EXPECT_EQ(r.Begin(), -1);
  }

  // Set up and cleared: flags, sprite and handles as the scene file expects.
  VIZoneRoom r;
  ASSERT_EQ(r.Init(2, 8, 0x1234, 0x5678, VIBBox(VIVect3(-1, -1, -1), VIVect3(1, 1, 1))), 0);
  EXPECT_EQ(r.flags, VIRoomUnresolved);
  EXPECT_EQ(r.sprite, -1);
  EXPECT_EQ(r.dataSize, VIZoneRoom::CalcDataSize(2, 8));
  EXPECT_EQ(r.Init(-1, 0, 0, 0, VIBBox()), -1);
  ASSERT_EQ(r.Clear(), 0);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(r.spriteId, 0u);
  EXPECT_EQ(r.currentDest, -1);
}

TEST_F(ZoneTest, TheBuilderWindsPortalsIntoTheirRooms) {
  WorldPlan plan = twoRooms(squareAtZ(0, 0, 0, 1));
  // The same polygon given the other way round for room B.
  std::reverse(plan.zones[0].rooms[1].portals[0].polygon.begin(), plan.zones[0].rooms[1].portals[0].polygon.end());
  ASSERT_EQ(loadPlan(scene, plan), 0);
  const VIZone &z = scene.World().Zone(0);
  EXPECT_EQ(z.rooms[0].portals[0].plane.normal, VIVect3(0, 0, -1));  // into A
  EXPECT_EQ(z.rooms[1].portals[0].plane.normal, VIVect3(0, 0, 1));   // into B
  EXPECT_EQ(z.rooms[0].portals[0].destRoom, 1);
  EXPECT_EQ(z.rooms[1].portals[0].destRoom, 0);
}

TEST_F(ZoneTest, AnEyeAtAPortalOrADegeneratePortalPassesUnclipped) {
  struct Case {
    const char *what;
    float eyeZ;
    std::vector<VIVect3> portal;
    int volumes;  // stacked when B's actor is drawn
  };
  const Case cases[] = {
      {"a unit away: clipped and pushed", -1.0f, squareAtZ(0, 0, 0, 0.2f), 2},
      {"0.01 away: the frustum stays", -0.01f, squareAtZ(0, 0, 0, 0.2f), 1},
      {"a polygon of no area", -1.0f, {VIVect3(0, 0, 0), VIVect3(0.1f, 0, 0), VIVect3(0.2f, 0, 0)}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(scene.RemoveAllActors(), 0);
    ASSERT_EQ(loadPlan(scene, twoRooms(c.portal)), 0);
    look(VIVect3(0, 0, c.eyeZ));
    CountingSprite *b = actorAt(VIVect3(0, 0, 10));
    ASSERT_EQ(scene.Render(camera), 0);
    EXPECT_EQ(b->rasters, 1);
    EXPECT_EQ(b->volumes, c.volumes);
  }
  const VIZonePortal &degenerate = scene.World().Room(0, 0).portals[0];
  EXPECT_EQ(degenerate.plane.normal, VIVect3(0, 0, 0));
  EXPECT_EQ(degenerate.plane.d, 0.0f);

  // Clipped, the portal narrows the view: B's actor off to the side is not
  // seen through it.
  ASSERT_EQ(scene.RemoveAllActors(), 0);
  ASSERT_EQ(loadPlan(scene, twoRooms(squareAtZ(0, 0, 0, 0.2f))), 0);
  look(VIVect3(0, 0, -1));
  CountingSprite *aside = actorAt(VIVect3(12, 0, 30));
  ASSERT_EQ(scene.Render(camera), 0);
  EXPECT_EQ(aside->rasters, 0);
}

TEST_F(ZoneTest, TheOutdoorsIsDrawnOnceWithTheWholeFrustum) {
  // A (the camera's, indoors) looks out through a window straight into the
  // outdoor room O and through B (indoors) by a second path; O wraps around
  // B in three boxes.
  WorldPlan plan;
  plan.zones.emplace_back();
  auto &rooms = plan.zones[0].rooms;
  rooms.push_back(roomOf(boxOf(-50, -50, -100, 50, 50, 0), false));  // A
  rooms.push_back(roomOf(boxOf(0, -50, 0, 50, 50, 50), false));      // B
  toolwriters::WorldRoomPlan outdoors = roomOf(boxOf(-500, -50, 0, 0, 50, 500), true);
  outdoors.boxes.push_back(boxOf(0, -50, 50, 500, 50, 500));
  outdoors.boxes.push_back(boxOf(50, -50, 0, 500, 50, 50));
  rooms.push_back(outdoors);  // O
  int bSprite, oSprite;
  CountingSprite *b = counting(bSprite), *o = counting(oSprite);
  rooms[1].sprite = bSprite;
  rooms[2].sprite = oSprite;
  toolwriters::joinRooms(plan.zones[0], 0, 2, squareAtZ(0, -15, 0, 5));
  toolwriters::joinRooms(plan.zones[0], 0, 1, squareAtZ(0, 15, 0, 5));
  toolwriters::joinRooms(plan.zones[0], 1, 2, squareAtZ(50, 15, 0, 5));
  ASSERT_EQ(loadPlan(scene, plan), 0);
  look(VIVect3(0, 0, -50));
  // Outside both windows' view, inside the camera's.
  CountingSprite *far = actorAt(VIVect3(-200, 0, 300));
  for (int frame = 1; frame <= 2; ++frame) {
    ASSERT_EQ(scene.Render(camera), 0);
    EXPECT_EQ(o->rasters, frame);
    EXPECT_EQ(b->rasters, frame);
    EXPECT_EQ(far->rasters, frame);
  }
  EXPECT_TRUE(noPathFlags());
}

TEST_F(ZoneTest, PortalsBothWaysDoNotRecurse) {
  ASSERT_EQ(loadPlan(scene, twoRooms(squareAtZ(0, 0, 0, 5))), 0);
  int aSprite, bSprite;
  CountingSprite *a = counting(aSprite), *b = counting(bSprite);
  VIZone &z = scene.World().Zone(0);
  for (int r : {0, 1}) {
    z.rooms[r].sprite = r == 0 ? aSprite : bSprite;
    z.rooms[r].flags &= ~VIRoomUnresolved;
  }
  // From either room, and with the eye on the portal's plane, where both
  // portals face it.
  for (float eyeZ : {-10.0f, 10.0f, 0.0f}) {
    SCOPED_TRACE(eyeZ);
    look(VIVect3(0, 0, eyeZ));
    const int before = a->rasters + b->rasters;
    ASSERT_EQ(scene.Render(camera), 0);
    EXPECT_EQ(a->rasters + b->rasters - before, eyeZ < 0 ? 2 : (eyeZ > 0 ? 1 : 2));
    EXPECT_TRUE(noPathFlags());
  }
}

TEST_F(ZoneTest, ARoomInSeveralLeavesIsHandledOncePerWalk) {
  // Room 0 lies on both sides of room 1, in two leaves.
  WorldPlan plan;
  plan.zones.emplace_back();
  toolwriters::WorldRoomPlan split = roomOf(boxOf(-30, -10, -10, -10, 10, 10));
  split.boxes.push_back(boxOf(10, -10, -10, 30, 10, 10));
  int s;
  CountingSprite *ground = counting(s);
  split.sprite = s;
  plan.zones[0].rooms = {split, roomOf(boxOf(-10, -10, -10, 10, 10, 10))};
  ASSERT_EQ(loadPlan(scene, plan), 0);
  int leaves = 0;
  for (int l = 0; l < scene.World().Zone(0).tree.leaves.Size(); ++l) leaves += scene.World().Zone(0).LeafRoom(l) == 0;
  ASSERT_EQ(leaves, 2);

  // An actor across all three leaves stands in each room once.
  int a;
  counting(a);
  scene.Sprite(a)->box = VIBBox(VIVect3(-25, -1, -1), VIVect3(25, 1, 1));
  scene.Sprite(a)->sphere = VISphere(VIVect3(), 25.1f);
  scene.CreateActor(VIVect3(0, 0, 0), VIVect3(), 1.0f, a);
  EXPECT_EQ(scene.NumOccups(), 2);

  // Every kind of walk across the room handles its sprite once.
  VISceneFilter filter;
  VICollSphere sweep;
  sweep.Init(VIVect3(-25, 0, 0), VIVect3(25, 0, 0), 0.5f);
  scene.Collide(sweep, filter);
  VICollRay ray;
  ray.Init(VIVect3(-25, 0, 0), VIVect3(25, 0, 0));
  scene.Collide(ray, filter);
  VIPickSegment seg;
  seg.Init(VIVect3(-25, 0, 0), VIVect3(25, 0, 0));
  scene.Pick(seg, filter);
  VIBBox box(VIVect3(-25, -5, -5), VIVect3(25, 5, 5));
  VIActorFilter af;
  VIQueryTriList list;
  ASSERT_EQ(list.Init(8, box, VIVect3(0, 1, 0), 80.0f), 0);
  scene.QueryIntersection(box, af, list);
  look(VIVect3(0, 0, -200));
  ASSERT_EQ(scene.Render(camera), 0);
  EXPECT_EQ(ground->sweeps, 1);
  EXPECT_EQ(ground->rays, 1);
  EXPECT_EQ(ground->picks, 1);
  EXPECT_EQ(ground->intersections, 1);
  EXPECT_EQ(ground->rasters, 1);
}

TEST_F(ZoneTest, ARoomSeenThroughTwoPortalsIsDrawnOnce) {
  WorldPlan plan = twoRooms(squareAtZ(0, -10, 0, 3));
  plan.zones[0].rooms[0].portals.push_back({1, squareAtZ(0, 10, 0, 3)});
  int s;
  CountingSprite *b = counting(s);
  plan.zones[0].rooms[1].sprite = s;
  ASSERT_EQ(loadPlan(scene, plan), 0);
  look(VIVect3(0, 0, -20));
  CountingSprite *inB = actorAt(VIVect3(40, 0, 60));  // seen through the second portal
  ASSERT_EQ(scene.Render(camera), 0);
  EXPECT_EQ(b->rasters, 1);
  EXPECT_EQ(inB->rasters, 1);
}

TEST_F(ZoneTest, AFailureOnAPortalPathClearsItsFlags) {
  // A, B and C in a row along z, each seen through the one before.
  WorldPlan plan = oneZoneOf({boxOf(-50, -50, -100, 50, 50, 0), boxOf(-50, -50, 0, 50, 50, 100),
                              boxOf(-50, -50, 100, 50, 50, 200)},
                             false);
  toolwriters::joinRooms(plan.zones[0], 0, 1, squareAtZ(0, 0, 0, 5));
  toolwriters::joinRooms(plan.zones[0], 1, 2, squareAtZ(100, 0, 0, 5));
  ASSERT_EQ(loadPlan(scene, plan), 0);
  look(VIVect3(0, 0, -50));
  CountingSprite *inC = actorAt(VIVect3(0, 0, 150));

  // A clip stack with room for the frustum and one portal only: the push
  // into C is refused below the portal into B.
  VIClipStack stack;
  ASSERT_EQ(stack.Init(), 0);
  while (stack.PushFrustum(camera) >= 0) {
  }
  ASSERT_EQ(stack.Pop(), 0);
  ASSERT_EQ(stack.Pop(), 0);
  VISceneRendVars v;
  v.scene = &scene;
  v.camera = &camera;
  v.raster = raster;
  v.clipStack = &stack;
  v.outdoorOnly = 1;
  v.actorRange = 500.0f;
  EXPECT_EQ(scene.World().RenderByPortals(v), -1);
  EXPECT_TRUE(noPathFlags());
  EXPECT_EQ(inC->rasters, 0);
  // The next frame sees C through both portals.
  ASSERT_EQ(scene.Render(camera), 0);
  EXPECT_EQ(inC->rasters, 1);
}

TEST_F(ZoneTest, AnEnvironmentRayReportsTheFirstLeafThenChanges) {
  WorldPlan plan = roomsAlongX({-40, -20, 0, 20, 40});
  const uint32_t flags[4] = {0, 1, 1, 2};
  for (int r = 0; r < 4; ++r) plan.zones[0].rooms[r].envFlags = flags[r];
  ASSERT_EQ(loadPlan(scene, plan), 0);
  struct Case {
    VIVect3 from, to;
    unsigned mask;
    std::vector<unsigned> seen;
  };
  const Case cases[] = {
      {VIVect3(-30, 0, 0), VIVect3(30, 0, 0), 15, {0, 1, 2}},
      {VIVect3(30, 0, 0), VIVect3(-30, 0, 0), 15, {2, 1, 0}},
      {VIVect3(-30, 0, 0), VIVect3(30, 0, 0), 2, {0, 2}},
      {VIVect3(-15, 0, 0), VIVect3(15, 0, 0), 15, {1}},
  };
  for (const Case &c : cases) {
    NotingZoneRay ray;
    ASSERT_EQ(ray.Init(c.from, c.to, c.mask), 0);
    EXPECT_EQ(scene.Collide(ray), 0);
    EXPECT_EQ(ray.seen, c.seen) << c.from.x << " mask " << c.mask;
  }
  // A ray that stops takes the time of the change.
  VIEnvRay stops;
  ASSERT_EQ(stops.Init(VIVect3(-30, 0, 0), VIVect3(30, 0, 0), 2), 0);
  EXPECT_EQ(scene.Collide(stops), 1);
  EXPECT_NEAR(stops.GetHitTime(), 50.0f / 60.0f, 1e-6f);
}

TEST_F(ZoneTest, AZoneGoesBackToAProxy) {
  WorldPlan plan = roomsAlongX({-100, 0, 100});
  auto &zone = plan.zones[0];
  zone.anchors = {VIVect3(1, 2, 3)};
  zone.resources = {{10, 20, 7}};
  int flora = scene.CreateSprite(VISpriteFlora, 0);
  zone.floraModels = {flora};
  zone.floraSets = {toolwriters::FloraSetPlan{{toolwriters::FloraEntryPlan{}}}};
  ASSERT_EQ(loadPlan(scene, plan), 0);
  VIZone &z = scene.World().Zone(0);
  EXPECT_FALSE(z.IsProxy());
  EXPECT_EQ(scene.Sprite(flora)->refCount, 1);  // the flora's reference
  const VIBBox bounds = z.bounds;
  ASSERT_EQ(z.ResetToProxy(scene), 0);
  EXPECT_TRUE(z.IsProxy());
  EXPECT_FALSE(scene.IsSprite(flora));  // its last reference went
  EXPECT_EQ(z.tree.nodes.Size(), 0);
  ASSERT_EQ(z.tree.leaves.Size(), 1);
  EXPECT_EQ(z.LeafRoom(0), 0);
  ASSERT_EQ(z.rooms.Size(), 1);
  EXPECT_TRUE(z.rooms[0].IsOutdoor());
  EXPECT_EQ(z.rooms[0].bounds.min, bounds.min);
  EXPECT_EQ(z.rooms[0].bounds.max, bounds.max);
  EXPECT_EQ(z.bounds.max, bounds.max);
  EXPECT_EQ(z.preTranslations.Size(), 0);
  EXPECT_EQ(z.resources.Size(), 0);
  EXPECT_EQ(z.staticTable.Size(), 0);
  EXPECT_EQ(z.radialFlora.models.Size(), 0);
  EXPECT_EQ(z.Check(), 0);
}

TEST_F(ZoneTest, TheResourceTableIsSearchedByHalving) {
  WorldPlan plan = roomsAlongX({-100, 0, 100});
  // Given out of order; ids above 2^31 sort as unsigned.
  const uint32_t ids[] = {0xFFFFFFF0u, 5, 0x80000000u, 77, 9, 1000, 3};
  for (uint32_t i = 0; i < 7; ++i)
    plan.zones[0].resources.push_back(VIResourceElem{uint64_t{1000} * (i + 1), 100 + i, ids[i]});
  ASSERT_EQ(loadPlan(scene, plan), 0);
  const VIZone &z = scene.World().Zone(0);
  for (int i = 1; i < z.resources.Size(); ++i) EXPECT_LT(z.resources[i - 1].id, z.resources[i].id);
  for (uint32_t i = 0; i < 7; ++i) {
    unsigned long offset = 0;
    unsigned int size = 0;
    ASSERT_EQ(z.Find(ids[i], offset, size), 1) << ids[i];
    EXPECT_EQ(offset, 1000ul * (i + 1));
    EXPECT_EQ(size, 100u + i);
  }
  for (uint32_t absent : {0u, 4u, 78u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    unsigned long offset = 0;
    unsigned int size = 0;
    EXPECT_EQ(z.Find(absent, offset, size), 0) << absent;
  }
  // A load asks the loader for what the table says.
  VILoader loader;
  ASSERT_EQ(loader.Init(8192, 1), 0);
  VIZone &zone = scene.World().Zone(0);
  const int t = zone.Load(77, 4, loader, 0);
  ASSERT_GE(t, 0);
  EXPECT_EQ(loader.Transaction(t).nameId, 77u);
  EXPECT_EQ(loader.Transaction(t).size, 103u);
  EXPECT_EQ(loader.Transaction(t).zone, 4);
  EXPECT_EQ(zone.Load(78, 4, loader, 0), -1);
}

TEST_F(ZoneTest, QueriesReachTheRoomsTheirVolumesMeet) {
  // A (indoors) looks through a window into B (indoors), and on through B's
  // far wall into the outdoor room O.
  WorldPlan plan = oneZoneOf({boxOf(-100, -50, -100, 100, 50, 0), boxOf(-100, -50, 0, 100, 50, 100),
                              boxOf(-100, -50, 100, 100, 50, 200)},
                             false);
  plan.zones[0].rooms[2].outdoor = true;
  toolwriters::joinRooms(plan.zones[0], 0, 1, squareAtZ(0, 0, 0, 5));
  toolwriters::joinRooms(plan.zones[0], 1, 2,
                         toolwriters::sharedFace(boxOf(-100, -50, 0, 100, 50, 100), boxOf(-100, -50, 100, 100, 50, 200)));
  ASSERT_EQ(loadPlan(scene, plan), 0);
  int s;
  counting(s);
  auto at = [&](float x, float z) { return scene.CreateActor(VIVect3(x, 0, z), VIVect3(), 1.0f, s); };
  const int a1 = at(0, -20), b1 = at(0, 30), o1 = at(0, 150);
  at(40, 30);   // in B, outside the window's view
  at(95, 150);  // outdoors, outside it too
  const VIVect3 from(0, 0, -10);

  // Seen from A: its own actor, and through the window those within its view.
  VISceneQuery visible;
  ASSERT_EQ(visible.Init(8), 0);
  ASSERT_EQ(scene.QueryVisibleActors(VISphere(from, 300), visible), 0);
  ASSERT_EQ(visible.NumObjects(), 3);
  EXPECT_EQ(visible.Object(0), a1);
  EXPECT_EQ(visible.Object(1), b1);
  EXPECT_EQ(visible.Object(2), o1);
  EXPECT_TRUE(noPathFlags());

  // By the sphere alone every room it reaches counts.
  VISceneQuery all;
  ASSERT_EQ(all.Init(8), 0);
  VISceneVisQueryVars v;
  v.scene = &scene;
  v.sphere = VISphere(from, 300);
  v.query = &all;
  v.clipStack = &scene.ClipStack();
  v.outdoorOnly = 0;
  scene.ClipStack().Reset();
  ASSERT_EQ(scene.World().QueryVisibleBySphere(v), 0);
  scene.NextMark();
  all.EndQuery();
  EXPECT_EQ(all.NumObjects(), 5);
  EXPECT_EQ(v.walkActive, 0);

  // Near the point, inside a box, and the emitters around it.
  VISceneQuery near;
  ASSERT_EQ(near.Init(8), 0);
  ASSERT_EQ(scene.QueryProximalActors(VISphere(from, 50), near), 0);
  ASSERT_EQ(near.NumObjects(), 2);
  EXPECT_EQ(near.Object(0), a1);
  EXPECT_EQ(near.Object(1), b1);
  VISceneQuery inside;
  ASSERT_EQ(inside.Init(8), 0);
  ASSERT_EQ(scene.QueryActorsInVolume(VIBBox(VIVect3(-10, -5, 20), VIVect3(10, 5, 200)), inside), 0);
  std::vector<int> found;
  for (int i = 0; i < inside.NumObjects(); ++i) found.push_back(inside.Object(i));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<int>{b1, o1}));
  VIEmitterQuery emitters;
  ASSERT_EQ(emitters.Init(8, VISpriteSimple), 0);
  VISceneEmitterQueryVars e;
  e.scene = &scene;
  e.camera = &camera;
  e.sphere = VISphere(from, 50);
  e.query = &emitters;
  ASSERT_EQ(scene.World().QueryEmitters(e), 0);
  scene.NextMark();
  EXPECT_EQ(emitters.entries.Size(), 2);
}
