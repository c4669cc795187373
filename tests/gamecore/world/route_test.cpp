#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "gamecore/world/line.h"
#include "gamecore/world/route.h"
#include "tests/gamecore/objects/objects_state.h"
#include "tests/gamecore/world/route_requester.h"
#include "tests/gamecore/world/world_fixture.h"
#include "tests/support/host_capture.h"

namespace {

// Flat ground 960 x 480 with a wall across its middle (x 460-500) from y 0 to
// 320: the way from left to right runs through the gap above it.
class RouteTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    resetLevelObjects();
    routeClear();
    routeQueueClear();
    gameLineClear();
    frameNm = 2;
  }
  void TearDown() override {
    objectClear();
    gameLineClear();
    routeClear();
    WorldTest::TearDown();
  }
  void loadWalled() {
    toolwriters::WorldWriter w;
    addGround(w, 0, 0, 960, 480, 0);
    addWallPart(w, 460, 0, 500, 320);
    w.setPaths(true);
    load(w);
  }
  void addPoints(std::initializer_list<Point3> points) {
    for (Point3 p : points) routeAddNode(p);
    routeMakeLattice();
  }
  bool links(int a, int b) const {
    for (int i = 0; i < routeNodes[a].linkCount; ++i)
      if (routeNodes[a].links[i] == b) return true;
    return false;
  }
  // Serves the waiting requests on even frames.
  void serve(int requests) {
    for (int i = 0; i < requests; ++i) {
      frameNm = 2;
      worldPlotRouteProcess(0);
    }
  }
  RouteRequester* requester(Point3 p = {0, 0, 0}) {
    auto* r = new RouteRequester(p);
    EXPECT_NE(r, nullptr);
    return r;
  }
};

TEST_F(RouteTest, TracesMeetWallsAndTheGround) {
  loadWalled();
  struct Case {
    Point3 from, dir;
    float max;
    int mask;
    float expected;  // -1: nothing hit
    const char* what;
  };
  const Case cases[] = {
      {{100, 100, 20}, {0, 0, -100}, 1, 0, 20.0f, "straight down answers the drop"},
      {{100, 100, 20}, {0, 0, 100}, 1, 0, -1.0f, "straight up meets nothing"},
      {{100, 100, 20}, {300, 0, 0}, 1, 0, -1.0f, "short of the wall"},
      {{100, 100, 20}, {400, 0, 0}, 1, 0, 0.9f, "the wall at x 460"},
      {{100, 100, 20}, {400, 0, 0}, 0, 0, -1.0f, "maxFraction 0"},
      {{100, 100, 20}, {400, 0, 0}, -1, 0, -1.0f, "a negative maxFraction"},
      {{100, 400, 20}, {800, 0, 0}, 1, 0, -1.0f, "through the gap over the wall's end"},
      {{20, 40, 20}, {880, 300, 0}, 1, 0, 0.5f, "a long slant across many parts and segments"},
      {{100, 100, 20}, {40, 0, -40}, 2, 0, 0.6f, "down into the ground: the first cell the line is below"},
  };
  for (const Case& c : cases) {
    const float f = worldHitscan(world, c.from, c.dir, c.max, c.mask);
    if (c.expected < 0)
      EXPECT_EQ(f, -1.0f) << c.what;
    else
      EXPECT_NEAR(f, c.expected, 0.02f) << c.what;
  }
  // The slant meets the wall where its line reaches x 460.
  const float slant = worldHitscan(world, {20, 40, 20}, {880, 300, 0}, 1, 0);
  EXPECT_NEAR(20 + 880 * slant, 460.0f, 4.0f);
}

TEST_F(RouteTest, FlaggedCellsStandHighUnderTheMask) {
  toolwriters::WorldWriter w;
  addGround(w, 0, 0, 320, 160, 0);
  // Flat ground whose cells carry bit 0, on a part always tested.
  w.addPart(part(toolwriters::forbiddenField(10, 40, 0), 160, 0, 0, kPartAlwaysTested));
  load(w);
  EXPECT_EQ(worldHitscan(world, {20, 80, 20}, {280, 0, 0}, 1, 0), -1.0f);
  EXPECT_NEAR(worldHitscan(world, {20, 80, 20}, {280, 0, 0}, 1, 1), 140.0f / 280.0f, 0.02f);
  EXPECT_NEAR(worldHitscan(world, {20, 80, 60000}, {280, 0, 0}, 1, 1), 140.0f / 280.0f, 0.02f)
      << "65,536 high";
}

TEST_F(RouteTest, TracesPastObjects) {
  loadWalled();
  GameObject* far = requester({300, 100, 0});
  GameObject* tangent = requester({200, 124, 5000});  // radius 24, heights ignored
  GameObject* flagged = requester({250, 100, 0});
  flagged->flags |= kObjPassable;
  for (GameObject* o : {far, tangent, flagged}) objectAddToGrid(o);
  GameObject* hit = nullptr;
  float f = worldHitscanWithObjects(world, {100, 100, 20}, {400, 0, 0}, 1, nullptr, &hit, 0, 0);
  EXPECT_EQ(hit, tangent);
  EXPECT_NEAR(f, 0.25f, 0.001f) << "a tangent object is hit at its closest point";
  f = worldHitscanWithObjects(world, {100, 100, 20}, {400, 0, 0}, 1, tangent, &hit, 0, 0);
  EXPECT_EQ(hit, far);
  EXPECT_NEAR(f, (300 - 24 - 100) / 400.0f, 0.001f);
  // A flagged object counts only when asked for and traced always, with radius 60.
  f = worldHitscanWithObjects(world, {100, 100, 20}, {400, 0, 0}, 1, tangent, &hit, 0, 1);
  EXPECT_EQ(hit, far);
  flagged->flags |= kObjTraceAlways;
  f = worldHitscanWithObjects(world, {100, 100, 20}, {400, 0, 0}, 1, tangent, &hit, 0, 1);
  EXPECT_EQ(hit, flagged);
  EXPECT_NEAR(f, (250 - 60 - 100) / 400.0f, 0.001f);
  // Nothing in the way and no wall: -1 and no object.
  f = worldHitscanWithObjects(world, {100, 400, 20}, {300, 0, 0}, 1, nullptr, &hit, 0, 0);
  EXPECT_EQ(f, -1.0f);
  EXPECT_EQ(hit, nullptr);
  // The world hit wins when nearer than every object.
  f = worldHitscanWithObjects(world, {440, 100, 20}, {400, 0, 0}, 1, nullptr, &hit, 0, 0);
  EXPECT_NEAR(f, 20 / 400.0f, 0.02f);
  EXPECT_EQ(hit, nullptr);
}

// Many short traces from one neighbourhood gather the parts and objects
// about it once; each must answer exactly what the full query answers: the
// same fraction to the bit and the same object, whatever objects stand about
// (flagged, traced always, large, high, in other cells) and wherever the
// trace starts and reaches, inside the area or not.
TEST_F(RouteTest, TracesOfAnAreaAnswerAsTheFullQuery) {
  loadWalled();
  uint32_t seed = 5;
  auto rnd = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
  };
  const Point3 centre = {430, 400, 0};  // by the gap over the wall's end
  std::vector<GameObject*> objects;
  for (int i = 0; i < 60; ++i) {
    // Clear of the way east from the centre, where the large one stands.
    Point3 p;
    float radius;
    do {
      p = {rnd(60, 900), rnd(20, 460), rnd(-20, 40)};
      radius = i % 10 == 0 ? rnd(80, 200) : rnd(4, 30);
    } while (p.x + radius > 380 && p.x - radius < 560 && p.y + radius > 340 && p.y - radius < 460);
    GameObject* o = requester(p);
    o->radius = radius;
    o->height = rnd(10, 60);
    if (i % 7 == 1) o->flags |= kObjPassable;
    if (i % 7 == 2) o->flags |= kObjUntraceable | kObjTraceAlways;
    if (i % 11 == 3) o->flags |= kObjTraceAlways;
    objects.push_back(o);
  }
  // Traced always, so met at 60 units though its own radius is 5.
  GameObject* small = requester({430, 545, 0});
  small->radius = 5;
  small->flags |= kObjTraceAlways;
  // Large, reaching back to x 500 from a cell that only the boxes of traces
  // starting east of x 432 look in: the others may not take it.
  GameObject* large = requester({800, 400, 0});
  large->radius = 300;
  objects.push_back(small);
  objects.push_back(large);
  auto compare = [&](const TraceArea& area, const char* what) {
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
      const float spread = i % 5 == 0 ? area.spread * 1.5f : area.spread;
      const float a = rnd(0, 6.2832f), r = rnd(0, spread);
      const Point3 from = {centre.x + r * std::cos(a), centre.y + r * std::sin(a), rnd(0, 40)};
      // Half of them aimed (north at the small one, east at the large one) and
      // reaching nearly as far as the area allows; some reach past it.
      const float yaw = i % 4 == 1 ? rnd(1.27f, 1.87f) : i % 4 == 3 ? rnd(-0.3f, 0.3f) : rnd(0, 6.2832f);
      const float length = rnd(60, 120);
      const Point3 dir = {length * std::cos(yaw), length * std::sin(yaw), rnd(-10, 10)};
      const float max = i % 7 == 0 ? length : i % 7 == 1 ? rnd(0.1f, 1.6f) : rnd(0.8f, 1.0f) * 99.0f / length;
      GameObject* ignore = i % 3 == 0 ? objects[i % objects.size()] : nullptr;
      const int mask = i % 4 == 0 ? 0 : 3, flagged = i % 2;
      GameObject *hitFull = nullptr, *hitArea = nullptr;
      const float full = worldHitscanWithObjects(world, from, dir, max, ignore, &hitFull, mask, flagged);
      const float near = worldHitscanWithObjects(area, from, dir, max, ignore, &hitArea, mask, flagged);
      ASSERT_EQ(std::memcmp(&full, &near, sizeof full), 0) << what << " trace " << i << ": " << full << " " << near;
      ASSERT_EQ(hitFull, hitArea) << what << " trace " << i;
      hits += hitFull != nullptr;
    }
    EXPECT_GT(hits, 40) << what << ": the traces meet objects";
  };
  TraceArea area;
  worldGatherTraceArea(area, world, centre, 30, 100);
  ASSERT_TRUE(area.usable);
  EXPECT_GT(area.objectCount, 3);
  EXPECT_LT(area.objectCount, 60) << "objects out of every trace's reach are left out";
  compare(area, "gathered");
  // A reach no area takes, and a crowd past its room: every trace takes the
  // full query and still answers alike.
  worldGatherTraceArea(area, world, centre, 30, kTraceAreaReach + 1);
  EXPECT_FALSE(area.usable);
  compare(area, "too long");
  for (int i = 0; i < kTraceAreaObjects; ++i) requester({centre.x + i % 10, centre.y + i / 10, 0});
  worldGatherTraceArea(area, world, centre, 30, 100);
  EXPECT_FALSE(area.usable);
  compare(area, "crowded");
}

// A list of a box inside a gathered area is the grid's list of that box.
TEST_F(RouteTest, ACollisionAreaListsAsTheGrid) {
  toolwriters::WorldWriter w;
  addGround(w, 0, 0, 960, 480, 0);
  addWallPart(w, 460, 0, 500, 320);
  toolwriters::WorldPart turned = part(toolwriters::flatField(30, 30, 40), 300, 300);
  turned.cosine = 28377;  // a twelfth of a turn: listed by the rectangle around it
  turned.sine = 16383;
  w.addPart(turned);
  w.addPart(part(toolwriters::flatField(20, 20, 80), 600, 100, 0, kPartDisabled));  // never listed
  load(w);
  CollisionArea area;
  makeCollisionArea(world, 180, 60, 700, 470, area);
  ASSERT_TRUE(area.complete);
  ASSERT_GT(area.count, 6);
  EXPECT_TRUE(area.byRect) << "the writer lists each part in every cell it covers";
  uint32_t seed = 9;
  auto rnd = [&](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (bool byRect : {true, false}) {
    area.byRect = byRect;
    for (int i = 0; i < 200; ++i) {
      const float x0 = rnd(180, 690), y0 = rnd(60, 460);
      const float x1 = rnd(x0, 700), y1 = rnd(y0, 470);
      ASSERT_TRUE(collisionAreaHolds(area, x0, y0, x1, y1));
      collisionPart* grid[64];
      collisionPart* near[64];
      ++collisionFrame;
      makeCollisionList(world, x0, y0, x1, y1, grid, 64);
      collisionAreaList(area, x0, y0, x1, y1, near, 64);
      std::vector<collisionPart*> a, b;
      for (collisionPart** p = grid; *p; ++p) a.push_back(*p);
      for (collisionPart** p = near; *p; ++p) b.push_back(*p);
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      ASSERT_EQ(a, b) << "box " << i << (byRect ? " by rectangles" : " by cells");
    }
  }
  EXPECT_FALSE(collisionAreaHolds(area, 170, 60, 300, 300));
}

TEST_F(RouteTest, LineOfFireGoals) {
  loadWalled();
  shootGoalWorld = world;
  shootGoalIgnore = nullptr;
  shootGoalZ = 20;
  shootGoalP = {600, 100};
  shootGoalRange2 = 200.0f * 200.0f;
  struct Case {
    Point2 from;
    int shoot, noShoot;
    const char* what;
  };
  const Case cases[] = {
      {{520, 100}, 1, 0, "a clear line (the trace runs off the world and meets nothing)"},
      {{420, 100}, 0, 1, "the wall between"},
      {{399, 100}, 0, 1, "just past the range's edge"},
      {{400, 100}, 0, 1, "on the range's edge, the wall between"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shootGoal(c.from), c.shoot) << c.what;
    EXPECT_EQ(noShootGoal(c.from), c.noShoot) << c.what;
  }
  // The wall's face at x 460 lies at 360 / (target - 100) of the way from x 100.
  shootGoalRange2 = 1e8f;
  shootGoalP = {466, 100};  // 0.9836: beyond 98 %
  EXPECT_EQ(shootGoal({100, 100}), 1);
  EXPECT_EQ(noShootGoal({100, 100}), 0);
  shootGoalP = {470, 100};  // 0.973
  EXPECT_EQ(shootGoal({100, 100}), 0);
  EXPECT_EQ(noShootGoal({100, 100}), 1);
}

TEST_F(RouteTest, TheRingAnswersOneRequestEveryOtherFrame) {
  loadWalled();
  RouteRequester* a = requester();
  RouteRequester* b = requester();
  worldPlotRouteCloseTo(world, {100, 100, 0}, {800, 100, 0}, 10, a, a->buffer, RouteRequester::kCapacity);
  EXPECT_EQ(routeQueue[0].range, 24.0f) << "close-to raises a short range";
  worldPlotRouteCanShoot(world, {100, 100, 0}, {800, 100, 0}, 10, b, b->buffer, RouteRequester::kCapacity);
  EXPECT_EQ(routeQueue[1].range, 10.0f);
  frameNm = 3;
  worldPlotRouteProcess(0);
  EXPECT_TRUE(a->answers.empty()) << "odd frames idle";
  // A destroyed requester is skipped without a search.
  delete a;
  const uint32_t searches = route_generation;
  serve(1);
  EXPECT_EQ(route_generation, searches + 1);
  EXPECT_EQ(b->answers, std::vector<int>{0}) << "no lattice: no route";
  EXPECT_EQ(b->buffer[0].x, 7777) << "the buffer stays as it was";
  serve(1);
  EXPECT_EQ(route_generation, searches + 1);
  EXPECT_EQ(rqTail, rqHead);

  // 127 wait; the 128th is refused at once.
  for (int i = 0; i < kRouteQueueEntries - 1; ++i)
    worldPlotRouteCantShoot(world, {100, 100, 0}, {800, 100, 0}, 30, b, b->buffer, 4);
  EXPECT_EQ(b->answers.size(), 1u);
  worldPlotRouteCantShoot(world, {100, 100, 0}, {800, 100, 0}, 30, b, b->buffer, 4);
  EXPECT_EQ(b->answers, (std::vector<int>{0, 0}));
  worldClear();
  EXPECT_EQ(rqHead, 0);
  EXPECT_EQ(rqTail, 0);
  serve(3);
  EXPECT_EQ(b->answers.size(), 2u) << "worldClear drops the waiting requests";
}

TEST_F(RouteTest, TheWalkGridCountsAndClamps) {
  loadWalled();
  _worldHeader* h = world;
  ASSERT_NE(h->paths, 0u);
  const uint32_t* paths = reinterpret_cast<const uint32_t*>(reinterpret_cast<uint8_t*>(h) + h->paths);
  const int col = 10 - h->pathsColumn, row = 10 - h->pathsRow;
  const uint32_t before = paths[row * h->pathsWidth + col];
  EXPECT_EQ(before & 0xff, 0xffu) << "open ground walks all eight ways";
  for (int i = 0; i < 20; ++i) worldAddToPaths(world, {230, 230, 0}, 6);
  EXPECT_EQ(paths[row * h->pathsWidth + col] >> 16, 16u);
  for (int i = 0; i < 20; ++i) worldRemoveFromPaths(world, {230, 230, 0}, 6);
  EXPECT_EQ(paths[row * h->pathsWidth + col], before);
  // Far outside the grid: nothing is touched, nothing is read out of it.
  worldAddToPaths(world, {-100000, 1e9f, 0}, 1e6f);
  worldDrawRouteData(world, {1e9f, -1e9f, 0});
  worldAddToPaths(nullptr, {0, 0, 0}, 10);
  worldDrawRouteData(nullptr, {0, 0, 0});
  // Beside the wall no direction crosses it.
  const int wc = 456 / 24 - h->pathsColumn, wr = 96 / 24 - h->pathsRow;
  EXPECT_EQ(paths[wr * h->pathsWidth + wc] & 1u, 0u);
}

TEST_F(RouteTest, TheLatticeLinksVisibleNeighbours) {
  loadWalled();
  routeMakeLattice();
  EXPECT_EQ(nodecount, 0) << "no points";
  EXPECT_NEAR(route_dirs[2].y, 1.0f, 1e-4f);

  routeClear();
  // 0-2 in a row on the left (1 between 0 and 2), 3 across the wall, 4 and 5 in one place.
  addPoints({{100, 100, 0}, {200, 100, 0}, {300, 100, 0}, {700, 100, 0}, {200, 400, 0}, {200, 400, 0}});
  EXPECT_EQ(nodecount, 6);
  EXPECT_EQ(routeNodes[0].pos.z, 36.0f);
  EXPECT_TRUE(links(0, 1));
  EXPECT_FALSE(links(0, 2)) << "in line behind 1";
  EXPECT_FALSE(links(2, 3)) << "the wall is between";
  EXPECT_TRUE(links(4, 5) && links(5, 4)) << "two points at one place";

  // A point over no ground stands at -999,964.
  routeClear();
  addPoints({{5000, 5000, 0}});
  EXPECT_EQ(routeNodes[0].pos.z, -999964.0f);

  // More points than the table holds: the rest are dropped.
  routeClear();
  for (int i = 0; i < kRouteNodes + 3; ++i) routeAddNode({static_cast<float>(i % 40) * 20, 200, 0});
  EXPECT_EQ(nodeused, kRouteNodes);
}

TEST_F(RouteTest, AllTwelveNearestBlockedLeavesNoLinks) {
  loadWalled();
  routeAddNode({440, 100, 0});  // node 0, by the wall
  for (int i = 0; i < 12; ++i) routeAddNode({520, 20.0f + 20 * i, 0});  // behind the wall
  routeAddNode({100, 100, 0});                                          // reachable, but 13th nearest
  routeMakeLattice();
  EXPECT_EQ(routeNodes[0].linkCount, 0);
}

TEST_F(RouteTest, PruningLeavesDirectedLinks) {
  loadWalled();
  // A to B to C bending a little: |AB| + |BC| < 1.25 |AC| but not < 1.1.
  addPoints({{100, 100, 0}, {200, 160, 0}, {300, 100, 0}});
  const float ab = std::hypot(100.0f, 60.0f), ac = 200.0f;
  ASSERT_GT(2 * ab, 1.1f * ac);
  ASSERT_LT(2 * ab, 1.25f * ac);
  EXPECT_FALSE(links(0, 2)) << "pruned as a detour of 0-1-2";
  EXPECT_TRUE(links(0, 1) && links(1, 2) && links(1, 0));
}

TEST_F(RouteTest, ClustersAreEvictedOldestFirstAndUnrollFreesThem) {
  loadWalled();
  addPoints({{100, 100, 0}, {200, 400, 0}, {700, 400, 0}, {800, 100, 0}});
  RouteRequester* r = requester();
  drawFrameNm = 10;
  worldPlotRouteCloseTo(world, {100, 120, 0}, {800, 120, 0}, 30, r, r->buffer, RouteRequester::kCapacity);
  serve(1);
  ASSERT_EQ(r->answers, std::vector<int>{1});
  const int used = nodeused;
  EXPECT_EQ(used, 4 + 9 + 1) << "a goal cluster of 9 vnodes and a start cluster of 1";
  int goal = -1;
  for (int i = 0; i < kRouteClusters; ++i)
    if (clustercache[i].kind == kRouteCloseTo) goal = i;
  ASSERT_GE(goal, 0);
  routeUnrollVnode(clustercache[goal].root);
  EXPECT_EQ(nodeused, used - 9);
  for (int n = 0; n < nodecount; ++n) EXPECT_EQ(routeNodes[n].parent[goal], -1);
}

TEST_F(RouteTest, StartClustersNeverServeAsGoalsAndFullNodesAreNeverJoined) {
  loadWalled();
  addPoints({{100, 100, 0}, {200, 100, 0}, {100, 200, 0}});
  // Node 1 holds 12 links already: a new vnode beside it passes it by.
  RouteNode& full = routeNodes[1];
  while (full.linkCount < kRouteNodeLinks) full.links[full.linkCount++] = 0;
  RouteRequester* r = requester();
  worldPlotRouteCloseTo(world, {150, 110, 0}, {800, 120, 0}, 30, r, r->buffer, RouteRequester::kCapacity);
  serve(1);
  auto clustersAt = [](int kind, float x, float y) {
    std::vector<int> out;
    for (int i = 0; i < kRouteClusters; ++i)
      if (clustercache[i].kind == kind && clustercache[i].point.x == x && clustercache[i].point.y == y) out.push_back(i);
    return out;
  };
  const std::vector<int> start = clustersAt(-1, 150, 110);
  ASSERT_EQ(start.size(), 1u);
  const RouteNode& root = routeNodes[clustercache[start[0]].root];
  std::vector<int> joined(root.links, root.links + root.linkCount);
  EXPECT_EQ(std::count(joined.begin(), joined.end(), 0), 1) << "the nearest node with room";
  EXPECT_EQ(std::count(joined.begin(), joined.end(), 1), 0) << "as near, but full";
  EXPECT_EQ(std::count(joined.begin(), joined.end(), 2), 1);
  // A goal where the start cluster stands, of its radius (0: a line of fire
  // from there), gets a goal cluster of its own.
  worldPlotRouteCanShoot(world, {100, 300, 0}, {150, 110, 0}, 0, r, r->buffer, RouteRequester::kCapacity);
  serve(1);
  EXPECT_EQ(clustersAt(kRouteCanShoot, 150, 110).size(), 1u);
  EXPECT_EQ(clustersAt(-1, 150, 110), start) << "the start cluster stays one";
}

TEST_F(RouteTest, ARouteRunsAroundTheWall) {
  loadWalled();
  addPoints({{100, 100, 0}, {200, 400, 0}, {480, 400, 0}, {760, 400, 0}, {800, 100, 0}});
  RouteRequester* r = requester();
  worldPlotRouteCloseTo(world, {60, 60, 0}, {860, 100, 0}, 30, r, r->buffer, RouteRequester::kCapacity);
  serve(1);
  ASSERT_EQ(r->answers, std::vector<int>{1});
  const std::vector<RouteBuffer> route = r->route();
  ASSERT_GE(route.size(), 3u);
  EXPECT_EQ(route.front().x, 60);
  EXPECT_EQ(route.front().y, 60);
  for (size_t i = 0; i + 1 < route.size(); ++i) {
    const Point3 a = {static_cast<float>(route[i].x), static_cast<float>(route[i].y), 0};
    const Point3 b = {static_cast<float>(route[i + 1].x), static_cast<float>(route[i + 1].y), 0};
    EXPECT_TRUE(worldCanPass(world, a, b, 6.0f, 3)) << "leg " << i;
  }
  const RouteBuffer last = route.back();
  EXPECT_NEAR(std::hypot(last.x - 860.0f, last.y - 100.0f), 30.0f, 1.5f) << "ends on a probe at the radius";

  // A second chaser reuses the goal cluster; a radius 6 apart builds a new one.
  RouteRequester* s = requester();
  const int used = nodeused;
  worldPlotRouteCloseTo(world, {60, 60, 0}, {870, 100, 0}, 30, s, s->buffer, RouteRequester::kCapacity);
  serve(1);
  EXPECT_EQ(s->answers, std::vector<int>{1});
  EXPECT_EQ(nodeused, used) << "both clusters reused";
  worldPlotRouteCloseTo(world, {60, 60, 0}, {860, 100, 0}, 36, s, s->buffer, RouteRequester::kCapacity);
  serve(1);
  EXPECT_EQ(nodeused, used + 9);

  // A short buffer keeps the points nearest the goal, with no terminator.
  RouteRequester* t = requester();
  worldPlotRouteCloseTo(world, {60, 60, 0}, {860, 100, 0}, 30, t, t->buffer, 2);
  serve(1);
  EXPECT_EQ(t->buffer[1].x, last.x);
  EXPECT_EQ(t->buffer[1].y, last.y);
  EXPECT_EQ(t->buffer[2].x, 7777) << "nothing written past the capacity";
}

TEST_F(RouteTest, PointsTruncateTowardZeroAndCanShootProbesStopAtObstacles) {
  toolwriters::WorldWriter w;
  addGround(w, -480, -480, 480, 480, 0);
  addWallPart(w, 40, -40, 60, 40);
  load(w);
  addPoints({{-10.9f, -10.9f, 0}, {10.9f, 300, 0}});
  RouteRequester* r = requester();
  worldPlotRouteCanShoot(world, {-100, -100, 0}, {0, 0, 0}, 100, r, r->buffer, RouteRequester::kCapacity);
  serve(1);
  int slot = -1;
  for (int i = 0; i < kRouteClusters; ++i)
    if (clustercache[i].kind == kRouteCanShoot) slot = i;
  ASSERT_GE(slot, 0);
  const RouteNode& east = routeNodes[routeNodes[clustercache[slot].root].links[0]];
  EXPECT_NEAR(east.pos.x, 40.0f, 4.0f) << "the probe east stops at the wall, 0.4 of the radius";
  const RouteNode& west = routeNodes[routeNodes[clustercache[slot].root].links[4]];
  EXPECT_NEAR(west.pos.x, -100.0f, 0.01f);
  ASSERT_EQ(r->answers, std::vector<int>{1});
  EXPECT_EQ(r->buffer[1].x, -10);
  EXPECT_EQ(r->buffer[1].y, -10);
  // Kinds 0 and 2 stand at the full radius whatever lies between.
  for (int kind : {kRouteCloseTo, kRouteCantShoot}) {
    if (kind == kRouteCloseTo)
      worldPlotRouteCloseTo(world, {-100, -100, 0}, {0, 0, 0}, 100, r, r->buffer, RouteRequester::kCapacity);
    else
      worldPlotRouteCantShoot(world, {-100, -100, 0}, {0, 0, 0}, 100, r, r->buffer, RouteRequester::kCapacity);
    serve(1);
    slot = -1;
    for (int i = 0; i < kRouteClusters; ++i)
      if (clustercache[i].kind == kind) slot = i;
    ASSERT_GE(slot, 0) << kind;
    EXPECT_NEAR(routeNodes[routeNodes[clustercache[slot].root].links[0]].pos.x, 100.0f, 0.01f) << kind;
  }
}

TEST_F(RouteTest, NoRouteLeavesTheBufferAsItWas) {
  loadWalled();
  addPoints({{100, 100, 0}, {200, 100, 0}});  // all on the left
  RouteRequester* r = requester();
  worldPlotRouteCloseTo(world, {60, 60, 0}, {800, 100, 0}, 30, r, r->buffer, RouteRequester::kCapacity);
  serve(1);
  EXPECT_EQ(r->answers, std::vector<int>{0});
  EXPECT_EQ(r->buffer[0].x, 7777);
}

// Three nodes as far from the start enter the heap in link order A, B, C.
// Popping A moves the last entry, C, to the top, and at equal keys it stays
// there: C reaches D first and B's equal cost does not replace it. Taking
// equal keys in link or index order would route through B.
TEST_F(RouteTest, EqualCostsLeaveInHeapOrder) {
  loadWalled();
  enum { A, B, C, D };
  addPoints({{100, 340, 0}, {160, 320, 0}, {160, 160, 0}, {260, 240, 0}});
  RouteRequester* r = requester();
  const Point3 start = {100, 240, 0}, goal = {360, 240, 0};
  worldPlotRouteCloseTo(world, start, goal, 30, r, r->buffer, RouteRequester::kCapacity);
  serve(1);
  ASSERT_EQ(r->answers, std::vector<int>{1});
  int ss = -1, gs = -1;
  for (int i = 0; i < kRouteClusters; ++i) {
    if (clustercache[i].kind == -1) ss = i;
    if (clustercache[i].kind == kRouteCloseTo) gs = i;
  }
  ASSERT_GE(ss, 0);
  ASSERT_GE(gs, 0);
  // The clusters are reused by the next request; only the links are set by
  // hand: start to A, B, C (each 100 away); B and C to D (alike); D to the
  // goal's probe nearest it.
  RouteNode& s = routeNodes[clustercache[ss].root];
  s.linkCount = 0;
  for (int n : {A, B, C}) s.links[s.linkCount++] = static_cast<uint16_t>(n);
  for (int n : {A, B, C, D}) {
    routeNodes[n].linkCount = 0;
    routeNodes[n].parent[gs] = -1;
  }
  for (int n : {B, C}) routeNodes[n].links[routeNodes[n].linkCount++] = D;
  const RouteNode& g = routeNodes[clustercache[gs].root];
  int probe = g.links[0];
  for (int i = 1; i < g.linkCount; ++i)
    if (routeNodes[g.links[i]].pos.x < routeNodes[probe].pos.x) probe = g.links[i];
  routeNodes[D].parent[gs] = static_cast<int16_t>(probe);
  ASSERT_EQ(std::hypot(routeNodes[B].pos.x - 100.0f, routeNodes[B].pos.y - 240.0f), 100.0f);
  ASSERT_EQ(std::hypot(routeNodes[C].pos.x - 100.0f, routeNodes[C].pos.y - 240.0f), 100.0f);

  RouteRequester* t = requester();
  const int used = nodeused;
  worldPlotRouteCloseTo(world, start, goal, 30, t, t->buffer, RouteRequester::kCapacity);
  serve(1);
  ASSERT_EQ(t->answers, std::vector<int>{1});
  EXPECT_EQ(nodeused, used) << "both clusters reused";
  const std::vector<RouteBuffer> route = t->route();
  ASSERT_EQ(route.size(), 4u);
  const int expected[][2] = {{100, 240}, {160, 160}, {260, 240}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(route[i].x, expected[i][0]) << i;
    EXPECT_EQ(route[i].y, expected[i][1]) << i;
  }
  EXPECT_EQ(route[3].x, static_cast<int32_t>(routeNodes[probe].pos.x));
}

// ---- lines --------------------------------------------------------------------------------

// A tag list as level data holds it.
struct Tags {
  explicit Tags(std::vector<std::string> t) : texts(std::move(t)) {
    for (std::string& x : texts) pointers.push_back(x.data());
    pointers.push_back(nullptr);
  }
  char** list() { return pointers.data(); }
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

class LineTest : public RouteTest {
 protected:
  Tags& tags(std::vector<std::string> texts) { return lists.emplace_back(std::move(texts)); }
  std::list<Tags> lists;
};

TEST_F(LineTest, TagsBuildLines) {
  gameLineAdd({0, 0, 0}, 0, tags({"name=loop", "pcount=3", "p=0,0,0", "p=100,0,0", "p=100,100,0"}).list());
  gameLineAdd({0, 0, 0}, 0,
              tags({"name=BARRIER", "continous=0", "pcount=-3", "p=0,0,0", "p=10,0,0", "p=20,0,0"}).list());
  gameLineAdd({0, 0, 0}, 0, tags({"name=short", "pcount=9", "p=0,0,0", "p=0,50,0"}).list());
  gameLineAdd({0, 0, 0}, 0, tags({"name=one", "pcount=1", "p=0,0,0"}).list());
  gameLineAdd({0, 0, 0}, 0, tags({"pcount=2", "p=0,0,0", "p=1,0,0"}).list());
  ASSERT_EQ(gameLineCount, 3) << "a line of one point or no name is skipped";
  Line* loop = gameLineGetPtr(gameLineGet("LOOP"));
  EXPECT_NE(loop->continuous, 0) << "closed without continous";
  EXPECT_NEAR(loop->length, 200 + std::sqrt(2.0f) * 100, 0.01f);
  EXPECT_NEAR(loop->points[1].sharpness, 1.0f, 1e-5f);
  Line* barrier = gameLineGetPtr(gameLineGet("barrier"));
  EXPECT_TRUE(barrier->flags & kLineBarrier);
  EXPECT_EQ(barrier->points[0].pos.x, 20.0f) << "listed in reverse";
  EXPECT_EQ(barrier->points[2].pos.x, 0.0f);
  EXPECT_EQ(barrier->points[2].length, 0.0f);
  EXPECT_EQ(gameLineGetPtr(gameLineGet("short"))->pointCount, 2) << "the count stops at the list's end";
  EXPECT_EQ(gameLineGet("nothing"), -1);
  EXPECT_EQ(gameLineGetVert(0, 4)->index, 1);

  // The 101st line is dropped.
  LogCapture log;
  for (int i = gameLineCount; i <= kGameLines; ++i)
    gameLineAdd({0, 0, 0}, 0, tags({"name=more", "pcount=2", "p=0,0,0", "p=0,1,0"}).list());
  EXPECT_EQ(gameLineCount, kGameLines);
}

TEST_F(LineTest, PiecesOfOneNameFuse) {
  gameLineAdd({0, 0, 0}, 0, tags({"name=road", "continous=0", "pcount=3", "p=0,0,0", "p=100,0,0", "p=200,0,0"}).list());
  gameLineAdd({0, 0, 0}, 0, tags({"name=road", "continous=0", "pcount=2", "p=250,0,0", "p=400,0,0"}).list());
  gameLineAdd({0, 0, 0}, 0,
              tags({"name=ring", "continous=0", "pcount=3", "p=0,500,0", "p=100,500,0", "p=100,600,0"}).list());
  gameLineAdd({0, 0, 0}, 0, tags({"name=ring", "continous=0", "pcount=3", "p=90,610,0", "p=0,600,0", "p=10,510,0"}).list());
  gameLineFuse();
  ASSERT_EQ(gameLineCount, 2);
  Line* road = gameLineGetPtr(gameLineGet("road"));
  EXPECT_EQ(road->pointCount, 4);
  EXPECT_EQ(road->continuous, 0);
  EXPECT_EQ(road->points[3].pos.x, 400.0f);
  EXPECT_EQ(road->points[2].index, 2);
  Line* ring = gameLineGetPtr(gameLineGet("ring"));
  EXPECT_EQ(ring->continuous, 1);
  EXPECT_EQ(ring->pointCount, 4) << "a loop without a duplicated point";
  EXPECT_EQ(ring->points[3].pos.x, 0.0f);
}

TEST_F(LineTest, FollowersTrackTheirSegment) {
  gameLineAdd({0, 0, 0}, 0, tags({"name=path", "continous=0", "pcount=3", "p=0,0,0", "p=100,0,0", "p=200,0,0"}).list());
  Point3 at = {10, 5, 0};
  gameLinePathState s;
  gameLineInitPathState(&s, "path", &at);
  EXPECT_EQ(gameLineUpdatePosition(&s), 1);
  EXPECT_EQ(s.pointIndex, 0);
  EXPECT_EQ(s.changed, 1);
  EXPECT_NEAR(s.progress, 0.05f, 1e-5f);
  at = {150, 0, 0};
  gameLineUpdatePosition(&s);
  EXPECT_EQ(s.pointIndex, 1);
  EXPECT_EQ(s.segmentsPassed, 1);
  EXPECT_NEAR(s.progress, 0.75f, 1e-5f);
  // Back past the first point: the last point, a negative count, progress held at 0.
  at = {-10, 0, 0};
  gameLineUpdatePosition(&s);
  gameLineUpdatePosition(&s);
  EXPECT_EQ(s.pointIndex, 2);
  EXPECT_LT(s.segmentsPassed, 0);
  EXPECT_EQ(s.progress, 0.0f);

  gameLinePathState none;
  gameLineInitPathState(&none, "nowhere", &at);
  EXPECT_EQ(gameLineUpdatePosition(&none), 0);
  EXPECT_EQ(gameLineUpdatePosition(&none), 0);

  // A line of zero length gives direction and progress 0.
  gameLineAdd({0, 0, 0}, 0, tags({"name=dot", "continous=0", "pcount=2", "p=5,5,0", "p=5,5,0"}).list());
  gameLinePathState d;
  Point3 near = {6, 5, 0};
  gameLineInitPathState(&d, "dot", &near);
  EXPECT_EQ(gameLineUpdatePosition(&d), 1);
  EXPECT_EQ(d.progress, 0.0f);
  EXPECT_EQ(gameLineGetPtr(gameLineGet("dot"))->points[0].dir.x, 0.0f);
}

TEST_F(LineTest, AFollowerOutsideACornerKeepsToTheNextSegment) {
  // A left turn at (100, 0); the point (120, -10) lies beyond the end of the
  // first segment and short of the start of the second.
  gameLineAdd({0, 0, 0}, 0, tags({"name=bend", "continous=0", "pcount=3", "p=0,0,0", "p=100,0,0", "p=100,100,0"}).list());
  Point3 at = {50, 0, 0};
  gameLinePathState s;
  gameLineInitPathState(&s, "bend", &at);
  gameLineUpdatePosition(&s);
  ASSERT_EQ(s.pointIndex, 0);
  at = {120, -10, 0};
  for (int frame = 0; frame < 4; ++frame) {
    gameLineUpdatePosition(&s);
    EXPECT_EQ(s.pointIndex, 1) << frame;
    EXPECT_EQ(s.segmentsPassed, 1) << frame;
  }
  // Back along the first segment, it steps back.
  at = {60, -5, 0};
  gameLineUpdatePosition(&s);
  EXPECT_EQ(s.pointIndex, 0);
}

TEST_F(LineTest, BarrierCrossings) {
  gameLineAdd({0, 0, 0}, 0,
              tags({"name=barrier", "continous=0", "pcount=2", "p=0,0,0", "p=100,0,0"}).list());
  gameLineAdd({0, 0, 0}, 0, tags({"name=road", "continous=0", "pcount=2", "p=0,10,0", "p=100,10,0"}).list());
  gameLineCollisionPacket out[4];
  struct Case {
    Point3 start, end;
    int crossings;
    const char* what;
  };
  const Case cases[] = {
      {{50, -20, 0}, {50, 20, 0}, 1, "straight across (the road is no barrier)"},
      {{-20, 5, 0}, {120, 5, 0}, 0, "parallel"},
      {{100.2f, -20, 0}, {100.2f, 20, 0}, 1, "within 0.25 past the end"},
      {{100.3f, -20, 0}, {100.3f, 20, 0}, 0, "beyond 0.25 past the end"},
      {{50, 5, 0}, {50, 20, 0}, 0, "short of it"},
  };
  for (const Case& c : cases) {
    Point3 s = c.start, e = c.end;
    EXPECT_EQ(gameLineRayCollision(&e, &s, out, 4), c.crossings) << c.what;
  }
  Point3 s = {50, -20, 0}, e = {50, 20, 0};
  ASSERT_EQ(gameLineRayCollision(&e, &s, out, 4), 1);
  EXPECT_NEAR(out[0].position.y, 0.0f, 1e-4f);
  EXPECT_EQ(out[0].point->index, 0);
  EXPECT_EQ(gameLineRayCollision(&e, &s, out, 0), 0);
}

}  // namespace
