#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gamecore/world/world.h"
#include "tests/gamecore/world/world_fixture.h"

namespace {

using toolwriters::flatField;
using toolwriters::WorldWriter;
using toolwriters::wallField;

class WorldCollision : public WorldTest {};

// A column of three cells, only the third a wall.
toolwriters::Heightfield post() {
  toolwriters::Heightfield f = toolwriters::flatField(1, 3, 0);
  f.at(0, 2) = toolwriters::kWallSample;
  return f;
}

// Ground at 0 over [0, 160) x [0, 160) and whatever the case adds.
WorldWriter ground() {
  WorldWriter w;
  w.addPart(part(flatField(40, 40, 0), 0, 0));
  return w;
}

TEST_F(WorldCollision, HeightQueries) {
  struct Case {
    const char* what;
    std::function<void(WorldWriter&)> add;
    Point3 p;
    float radius;
    float height, stand, point, forbidden;
  } cases[] = {
      {"plain ground", [](WorldWriter&) {}, {80, 80, 0}, 8, 0, 0, 0, 0},
      {"radius 0", [](WorldWriter&) {}, {80, 80, 0}, 0, kNoGround, kNoGround, 0, 0},
      {"outside the grid", [](WorldWriter&) {}, {5000, 5000, 0}, 8, kNoGround, kNoGround, 0, 0},
      // The query box still reaches the grid's edge cell.
      {"beside the grid", [](WorldWriter&) {}, {-100, 80, 0}, 120, 0, 0, 0, 0},
      {"a ledge 12 up", [](WorldWriter& w) { w.addPart(part(flatField(4, 4, 0), 84, 80, 12)); },
       {80, 80, 0}, 8, 12, 12, 0, 0},
      {"a ledge 13 up", [](WorldWriter& w) { w.addPart(part(flatField(4, 4, 0), 84, 80, 13)); },
       {80, 80, 0}, 8, 13, 0, 0, 0},
      {"a disabled part", [](WorldWriter& w) { w.addPart(part(flatField(8, 8, 0, 1), 72, 72, 50, 2)); },
       {80, 80, 0}, 8, 0, 0, 0, 0},
      {"forbidden cells near", [](WorldWriter& w) { w.addPart(part(flatField(2, 2, 0, 1), 84, 80, 0)); },
       {80, 80, 0}, 8, 0, 0, 0, 1},
      {"forbidden cells out of reach", [](WorldWriter& w) { w.addPart(part(flatField(2, 2, 0, 1), 92, 80, 0)); },
       {80, 80, 0}, 8, 0, 0, 0, 0},
      {"under a part's cell", [](WorldWriter& w) { w.addPart(part(flatField(1, 1, 30), 80, 80)); },
       {81, 81, 0}, 8, 30, 0, 30, 0},
  };
  for (const Case& c : cases) {
    WorldWriter w = ground();
    c.add(w);
    load(w);
    EXPECT_EQ(worldFindHeight(world, c.p, c.radius), c.height) << c.what;
    EXPECT_EQ(worldFindStandHeight(world, c.p, c.radius), c.stand) << c.what;
    EXPECT_EQ(worldFindPointHeight(world, c.p), c.point) << c.what;
    EXPECT_EQ(worldTestForbidden(world, c.p, c.radius), c.forbidden) << c.what;
  }
}

TEST_F(WorldCollision, PartListsHoldEachPartOnceAndStopAtTheirCapacity) {
  // Two parts over the same two grid cells.
  WorldWriter w;
  w.addPart(part(flatField(80, 4, 0), 0, 0));
  w.addPart(part(flatField(80, 4, 5), 0, 0));
  load(w);
  collisionPart* list[64];
  ++collisionFrame;
  collisionPart** end = makeCollisionList(world, 0, 0, 320, 16, list, 64);
  EXPECT_EQ(end - list, 2);
  EXPECT_EQ(*end, nullptr);

  // 70 parts on one spot, the last seven the highest: the height queries
  // see the first 63 only.
  WorldWriter many;
  for (int i = 0; i < 70; ++i) many.addPart(part(flatField(1, 1, i < 63 ? 1 : 50), 0, 0));
  load(many);
  EXPECT_EQ(worldFindHeight(world, {2, 2, 0}, 8.0f), 1.0f);
  // 260 parts on one spot, the last five walls: motion clipping sees the
  // first 255; with five fewer low parts the walls are in.
  for (int low : {255, 250}) {
    WorldWriter crowd;
    for (int i = 0; i < low; ++i) crowd.addPart(part(flatField(1, 1, 0), 40, 0));
    for (int i = 0; i < 5; ++i) crowd.addPart(part(wallField(1, 1), 40, 0));
    load(crowd);
    EXPECT_EQ(worldClipMotion(world, {0, 0, 0}, {80, 0, 0}, 8.0f, 0, nullptr) < 1.0f, low == 250) << low;
  }
}

TEST_F(WorldCollision, MotionClipping) {
  struct Case {
    const char* what;
    std::function<void(WorldWriter&)> add;
    Point3 start, motion;
    float radius;
    int mask;
    float fraction;  // < 0: any value below 1
    Point3 normal;
  } cases[] = {
      {"open ground", [](WorldWriter&) {}, {20, 20, 0}, {80, 0, 0}, 8, 1, 1, {}},
      {"no horizontal motion", [](WorldWriter&) {}, {20, 20, 0}, {0, 0, 30}, 8, 1, 1, {}},
      // A wall column at x = 60: the body stops a radius before it.
      {"a wall", [](WorldWriter& w) { w.addPart(part(wallField(1, 40), 60, 0)); }, {20, 20, 0}, {80, 0, 0}, 8, 0,
       0.4f, {-1, 0, 0}},
      {"forbidden ground, mask 1",
       [](WorldWriter& w) { w.addPart(part(flatField(1, 40, 0, 1), 60, 0, 0, 4)); }, {20, 20, 0}, {80, 0, 0}, 8, 1,
       0.4f, {-1, 0, 0}},
      {"forbidden ground, mask 0",
       [](WorldWriter& w) { w.addPart(part(flatField(1, 40, 0, 1), 60, 0, 0, 4)); }, {20, 20, 0}, {80, 0, 0}, 8, 0,
       1, {}},
      {"a step within reach", [](WorldWriter& w) { w.addPart(part(flatField(1, 40, 11), 60, 0, 0)); }, {20, 20, 0},
       {80, 0, 0}, 8, 0, 1, {}},
      // One wall sample at (40, 8) (low ground below it); a radius of 2
      // cells passing 2.005 cells beside it still meets it, 2.02 cells
      // beside it does not.
      {"within the tolerance", [](WorldWriter& w) { w.addPart(part(post(), 40, 0)); }, {0, -0.02f, 0},
       {80, 0, 0}, 8, 0, -1, {}},
      {"beyond the tolerance", [](WorldWriter& w) { w.addPart(part(post(), 40, 0)); }, {0, -0.08f, 0},
       {80, 0, 0}, 8, 0, 1, {}},
      // Starting on the wall's corner with no radius: the contact has no
      // direction, so the normal faces the motion.
      {"a contact with no direction", [](WorldWriter& w) { w.addPart(part(wallField(1, 1), 40, 0)); }, {40, 0, 0},
       {10, 0, 0}, 0, 0, 0, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    WorldWriter w = ground();
    c.add(w);
    load(w);
    Point3 n = {9, 9, 9};
    const float f = worldClipMotion(world, c.start, c.motion, c.radius, c.mask, &n);
    if (c.fraction < 0) {
      EXPECT_LT(f, 1.0f) << c.what;
      continue;
    }
    EXPECT_NEAR(f, c.fraction, 1e-5f) << c.what;
    if (c.fraction < 1.0f) {
      EXPECT_NEAR(n.x, c.normal.x, 1e-5f) << c.what;
      EXPECT_NEAR(n.y, c.normal.y, 1e-5f) << c.what;
      EXPECT_EQ(n.z, 0.0f) << c.what;
    } else {
      EXPECT_EQ(n.x, 9.0f) << c.what << ": an open path leaves the normal alone";
    }
  }
}

TEST_F(WorldCollision, CanPassWalksInStepsAndRetriesInSmallOnes) {
  struct Case {
    const char* what;
    int wallX;  // a wall column there (0: none)
    Point3 to;
    int result;
  } cases[] = {
      {"open ground", 0, {120, 20, 0}, 1},
      {"12 units, through a wall", 28, {32, 20, 0}, 1},
      // The full step meets the wall 18 ahead; 3-unit steps take over and
      // the distance still shrinks by full steps.
      {"the small steps get by", 50, {60, 20, 0}, 1},
      {"even a small step is blocked", 34, {120, 20, 0}, 0},
  };
  for (const Case& c : cases) {
    WorldWriter w = ground();
    if (c.wallX) w.addPart(part(wallField(1, 40), c.wallX, 0));
    load(w);
    EXPECT_EQ(worldCanPass(world, {20, 20, 0}, c.to, 12.0f, 1), c.result) << c.what;
  }
}

}  // namespace
