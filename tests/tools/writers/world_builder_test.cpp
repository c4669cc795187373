// The world builder: the trees it cuts for zones and rooms, portals wound
// into their rooms, the faces rooms share, and the plans it refuses.
#include "tools/writers/frontend/world_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace {

using namespace toolwriters;

// Builds small worlds out of boxes and checks the trees, portals and sorted lists that buildWorld
// makes of them, or that it refuses the plan. The helpers nest: boxes go into a room, and rooms
// into a plan of one zone. Each box here runs from 0 to 10 in y, so plans vary in x and z only.
// The result holds trees with room or zone indices in their leaves, and the finished plan, which
// the tests read for bounds, portals and resources.
VIBBox box(float x0, float x1, float z0 = 0, float z1 = 10) {
  return VIBBox(VIVect3(x0, 0, z0), VIVect3(x1, 10, z1));
}

WorldRoomPlan room(std::vector<VIBBox> boxes) {
  WorldRoomPlan r;
  r.boxes = std::move(boxes);
  return r;
}

WorldPlan zoneOf(std::vector<WorldRoomPlan> rooms) {
  WorldPlan p;
  p.zones.emplace_back();
  p.zones[0].rooms = std::move(rooms);
  return p;
}

// The leaf's owner a point lands in, descending front when the distance is
// at least 0.
int ownerAt(const BuiltTree &t, const VIVect3 &p) {
  // A tree with a single owner has no nodes, so reference 0 would name a node that does not exist.
  if (t.nodes.empty()) return t.leaves.at(0);
  uint32_t ref = 0;
  while (!VITreeIsLeaf(ref)) {
    const VISplitNode &n = t.nodes.at(static_cast<size_t>(VITreeIndex(ref)));
    ref = n.plane.Distance(p) >= 0 ? n.front : n.back;
  }
  return t.leaves.at(static_cast<size_t>(VITreeIndex(ref)));
}

}  // namespace

// A plane with normal (1, 0, 0) and d -10 gives the distance x - 10, so it cuts at x = 10, the
// face between the first two rooms. The order of nodes and leaves is pinned too: the front side is
// numbered before the back, which makes room 2 leaf 0 and room 0 leaf 2.
TEST(WorldBuilder, TreesSplitAtBoxFacesBetweenTheBoxes) {
  // Three rooms in a row: the first cut leaves one room behind it and two in
  // front, the second splits those.
  BuiltWorld w = buildWorld(zoneOf({room({box(0, 10)}), room({box(10, 20)}), room({box(20, 40)})}));
  const BuiltTree &t = w.zoneTrees.at(0);
  ASSERT_EQ(t.nodes.size(), 2u);
  EXPECT_EQ(t.nodes[0].plane.normal, VIVect3(1, 0, 0));
  EXPECT_EQ(t.nodes[0].plane.d, -10.0f);
  EXPECT_EQ(t.nodes[0].front, 1u);
  EXPECT_EQ(t.nodes[0].back, VITreeLeafRef(2));
  EXPECT_EQ(t.nodes[1].plane.d, -20.0f);
  EXPECT_EQ(t.nodes[1].front, VITreeLeafRef(0));
  EXPECT_EQ(t.nodes[1].back, VITreeLeafRef(1));
  EXPECT_EQ(t.leaves, (std::vector<int>{2, 1, 0}));
  struct Where {
    float x;
    int room;
  };
  // The planes divide all of space, so points outside every box still land in an end room. At x =
  // 10 the distance is 0, which counts as front and gives room 1.
  for (Where p : {Where{5, 0}, Where{15, 1}, Where{25, 2}, Where{-100, 0}, Where{100, 2}, Where{10, 1}})
    EXPECT_EQ(ownerAt(t, VIVect3(p.x, 5, 5)), p.room) << p.x;
  // The world's tree of its one zone is a single leaf; bounds are unions.
  EXPECT_TRUE(w.tree.nodes.empty());
  EXPECT_EQ(w.tree.leaves, (std::vector<int>{0}));
  EXPECT_EQ(w.plan.zones[0].bounds.max, VIVect3(40, 10, 10));
  EXPECT_EQ(w.plan.bounds.min, VIVect3(0, 0, 0));
}

// A leaf names one room, but a room may own several leaves. No single plane can part room 0 from
// room 1 here, as its boxes lie on both sides, so its index has to appear twice.
TEST(WorldBuilder, ARoomOfSeveralBoxesLiesInSeveralLeaves) {
  // Room 0 on both sides of room 1, and an L of two boxes around room 2.
  BuiltWorld w = buildWorld(zoneOf({room({box(0, 10), box(20, 30)}), room({box(10, 20)}),
                                    room({box(30, 40, 0, 5), box(30, 35, 5, 10)}), room({box(35, 40, 5, 10)})}));
  const BuiltTree &t = w.zoneTrees.at(0);
  int leavesOf0 = 0;
  for (int r : t.leaves) leavesOf0 += r == 0;
  EXPECT_EQ(leavesOf0, 2);
  struct Where {
    float x, z;
    int room;
  };
  for (Where p : {Where{5, 5, 0}, Where{25, 5, 0}, Where{15, 5, 1}, Where{32, 2, 2}, Where{32, 8, 2},
                  Where{38, 2, 2}, Where{38, 8, 3}})
    EXPECT_EQ(ownerAt(t, VIVect3(p.x, 5, p.z)), p.room) << p.x << " " << p.z;
}

TEST(WorldBuilder, PortalsAreWoundIntoTheRoomsThatOwnThem) {
  WorldPlan plan = zoneOf({room({box(0, 10)}), room({box(10, 20)})});
  const std::vector<VIVect3> face = sharedFace(box(0, 10), box(10, 20));
  ASSERT_EQ(face.size(), 4u);
  for (const VIVect3 &v : face) EXPECT_EQ(v.x, 10.0f);
  // Both rooms get the same corner list, so at most one of them can already be wound the right
  // way; buildWorld has to turn the other.
  joinRooms(plan.zones[0], 0, 1, face);
  BuiltWorld w = buildWorld(plan);
  for (int r : {0, 1}) {
    const WorldPortalPlan &p = w.plan.zones[0].rooms[static_cast<size_t>(r)].portals.at(0);
    EXPECT_EQ(p.toRoom, 1 - r);
    // Newell's normal as the zone computes it, pointing into the owner.
    VIVect3 n(0, 0, 0), prev = p.polygon.back();
    // prev starts at the last corner so that the closing edge is counted. Corners (y, z) in the
    // order (0, 0), (10, 0), (10, 10), (0, 10) give n.x = -200, which points into room 0.
    for (const VIVect3 &cur : p.polygon) {
      n.x += (cur.y - prev.y) * (cur.z + prev.z);
      n.y += (cur.z - prev.z) * (cur.x + prev.x);
      n.z += (cur.x - prev.x) * (cur.y + prev.y);
      prev = cur;
    }
    EXPECT_EQ(n.x > 0 ? 1 : -1, r == 0 ? -1 : 1) << r;
  }
  // A gap of 1 between the boxes leaves them no common face.
  EXPECT_THROW(sharedFace(box(0, 10), box(11, 20)), WriterError);
}

// The zones are given out of order along x, and the tree's leaves must still hold their indices in
// the plan: x = 50 finds zone 1, the second one given.
TEST(WorldBuilder, ZonesAreSortedAndTheirResourcesToo) {
  WorldPlan plan;
  for (float x : {100.0f, 0.0f, 200.0f}) {
    plan.zones.emplace_back();
    plan.zones.back().rooms.push_back(room({box(x, x + 100)}));
  }
  plan.zones[0].resources = {{1, 1, 30}, {2, 2, 0x90000000u}, {3, 3, 7}};
  BuiltWorld w = buildWorld(plan);
  for (float x : {50.0f, 150.0f, 250.0f})
    EXPECT_EQ(ownerAt(w.tree, VIVect3(x, 5, 5)), x < 100 ? 1 : (x < 200 ? 0 : 2)) << x;
  const auto &res = w.plan.zones[0].resources;
  EXPECT_EQ(res[0].id, 7u);
  EXPECT_EQ(res[1].id, 30u);
  // Ids sort as unsigned numbers; as a signed value 0x90000000 would be negative and come first.
  EXPECT_EQ(res[2].id, 0x90000000u);
}

// Only the error's type is checked, so each plan should break a single rule; with a second fault
// the test could pass for the wrong reason.
TEST(WorldBuilder, PlansThatCannotBeWorldsAreRefused) {
  struct Case {
    const char *what;
    WorldPlan plan;
  };
  std::vector<Case> cases;
  cases.push_back({"no zones", WorldPlan()});
  cases.push_back({"a zone without rooms", WorldPlan()});
  cases.back().plan.zones.emplace_back();
  cases.push_back({"a room without boxes", zoneOf({room({})})});
  cases.push_back({"overlapping rooms", zoneOf({room({box(0, 10)}), room({box(5, 15)})})});
  {
    WorldPlan p;
    for (int i = 0; i < 2; ++i) {
      p.zones.emplace_back();
      // The zones span 0 to 10 and 0 to 11, so they overlap although each is valid alone.
      p.zones.back().rooms.push_back(room({box(0, 10 + i)}));
    }
    cases.push_back({"overlapping zones", p});
  }
  {
    WorldPlan p = zoneOf({room({box(0, 10)})});
    p.zones[0].rooms[0].portals.push_back({3, sharedFace(box(0, 10), box(10, 20))});
    cases.push_back({"a portal to no room", p});
  }
  {
    WorldPlan p = zoneOf({room({box(0, 10)}), room({box(10, 20)})});
    p.zones[0].rooms[0].portals.push_back({1, {VIVect3(10, 0, 0), VIVect3(10, 1, 0)}});
    cases.push_back({"a portal of two corners", p});
  }
  {
    WorldPlan p = zoneOf({room({box(0, 10)})});
    p.terrain.assign(15, 0);
    cases.push_back({"terrain of the wrong size", p});
  }
  {
    WorldPlan p = zoneOf({room({box(0, 10)})});
    // This terrain has 16 entries, one more than the case above, which leaves the value 22 as the
    // fault.
    p.terrain.assign(16, 0);
    p.terrain[3] = 22;
    cases.push_back({"a profile beyond the table", p});
  }
  {
    WorldPlan p = zoneOf({room({box(0, 10)})});
    p.zones[0].floraSets = {FloraSetPlan{{FloraEntryPlan{0, 1, 1, 1, 0}}}};
    cases.push_back({"a flora entry naming no model", p});
  }
  {
    WorldPlan p = zoneOf({room({box(0, 10)})});
    p.subdivision = 0;
    cases.push_back({"a grid without terrain cells", p});
  }
  for (const Case &c : cases) EXPECT_THROW(buildWorld(c.plan), WriterError) << c.what;
}
