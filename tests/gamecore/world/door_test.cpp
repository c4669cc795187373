/*
 * Checks how a world's doors are claimed, lowered, moved and flashed, on small worlds written in
 * memory. build() writes parts, objects and door records and loads them; the tests then act on
 * doors by index and read the effect back through height queries and object fields. Door state
 * carries over from call to call, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"
#include "tests/gamecore/world/world_fixture.h"

namespace {

using toolwriters::WorldWriter;

class WorldDoors : public WorldTest {
 protected:
  // Doors at the pivots given (world units), each with two objects, its own
  // part and a rest rotation of a quarter turn; `mirrored` marks the objects.
  void build(std::initializer_list<Point3> pivots, bool mirrored = false) {
    WorldWriter w;
    for (const Point3& p : pivots) {
      toolwriters::WorldDoor d;
      d.part = w.addPart(part(toolwriters::doorField(4, 1), static_cast<int>(p.x), static_cast<int>(p.y)));
      // A door names its objects by first index and count, so its two must be added back to back.
      d.firstObject = w.addObject(boxObject({p.x, p.y, p.z, p.x + 100, p.y + 120, p.z + 140}, mirrored ? 0x40 : 0));
      w.addObject(boxObject({p.x - 20, p.y, p.z, p.x + 10, p.y + 10, p.z + 10}, mirrored ? 0x40 : 0));
      d.objectCount = 2;
      // Pivots are stored in quarter units: 10 becomes 40.
      d.pivot = {static_cast<int32_t>(4 * p.x), static_cast<int32_t>(4 * p.y), static_cast<int32_t>(4 * p.z)};
      d.restCosine = 32767;
      d.restSine = 0;
      w.addDoor(d);
    }
    load(w);
  }
};

TEST_F(WorldDoors, TheNearestUntakenDoorWithin80IsClaimed) {
  build({{0, 0, 0}, {300, 0, 0}});
  // Height counts in the distance, and 80 itself is in reach: 80.01 along y finds nothing, 80
  // straight up claims door 1.
  EXPECT_EQ(worldFindClosestDoor(world, {300, 80.01f, 0}), -1);
  EXPECT_EQ(worldFindClosestDoor(world, {300, 0, 80}), 1);
  // The nearest is taken: no other door is tried.
  EXPECT_EQ(worldFindClosestDoor(world, {300, 10, 0}), -1);
  worldReleaseDoor(world, 1);
  // This claim must stand when the untaken doors are deactivated, or door 1 would lose its
  // collision too.
  EXPECT_EQ(worldFindClosestDoor(world, {300, 10, 0}), 1);
  // Nobody claimed door 0: its collision goes.
  worldDeactivateUntakenDoors(world);
  EXPECT_EQ(worldFindHeight(world, {2, 2, 0}, 4.0f), kNoGround);
  EXPECT_EQ(worldFindHeight(world, {302, 2, 0}, 4.0f), 2000.0f);
}

TEST_F(WorldDoors, HeightsCollisionBoxesAndFlashes) {
  build({{0, 0, 0}});
  worldSetDoorHeight(world, 0, -12.7f);
  EXPECT_EQ(worldGetDoorHeight(world, 0), -12);
  // Heights are absolute, not added up: the door's top stands at 2000, so 2000 - 2030 = -30
  // whatever was set before.
  worldSetDoorHeight(world, 0, -2030.0f);
  EXPECT_EQ(worldFindHeight(world, {2, 2, 0}, 4.0f), -30.0f) << "lowered into the floor";
  worldSetDoorCollision(world, 0, 0);
  EXPECT_EQ(worldFindHeight(world, {2, 2, 0}, 4.0f), kNoGround);
  worldSetDoorCollision(world, 0, 1);
  EXPECT_EQ(worldFindHeight(world, {2, 2, 0}, 4.0f), -30.0f);
  Point3 lo, hi;
  worldFindDoorBoundingBox(world, 0, &lo, &hi);
  // The box joins both objects, x from -20 to 100, then shrinks by 48 on each side: 28 to 52.
  EXPECT_EQ(lo.x, -20.0f + 48);
  EXPECT_EQ(lo.y, 48.0f);
  EXPECT_EQ(hi.x, 100.0f - 48);
  EXPECT_EQ(hi.z, 140.0f - 48);
  worldSetDoorFlash(world, 0, 1);
  EXPECT_TRUE(object(0)->flags & kPolysetFlash);
  EXPECT_TRUE(object(1)->flags & kPolysetFlash);
  worldSetDoorFlash(world, 0, 0);
  EXPECT_FALSE(object(1)->flags & kPolysetFlash);

  // -1 and indices past the doors change nothing and answer nothing.
  for (int door : {-1, 1, 5000}) {
    worldSetDoorHeight(world, door, 77.0f);
    EXPECT_EQ(worldGetDoorHeight(world, door), 0) << door;
    worldMoveDoor(world, door, {5, 5, 5}, 100);
    worldSetDoorFlash(world, door, 1);
    worldSetDoorCollision(world, door, 0);
    worldReleaseDoor(world, door);
    // lo and hi still hold the box of door 0, so the zeros show that a bad index overwrites them.
    worldFindDoorBoundingBox(world, door, &lo, &hi);
    EXPECT_EQ(lo.x, 0.0f) << door;
    EXPECT_EQ(hi.z, 0.0f) << door;
  }
  EXPECT_EQ(worldGetDoorHeight(world, 0), -2030);
  EXPECT_EQ(object(0)->translation[0], 0);
  EXPECT_FALSE(object(0)->flags & kPolysetFlash);
}

TEST_F(WorldDoors, MovesTurnAboutThePivotMirroredOrNot) {
  for (bool mirrored : {false, true}) {
    build({{10, 20, 3}}, mirrored);
    const short yaw = 16384;  // a quarter turn
    worldMoveDoor(world, 0, {1, 2, 0.5f}, yaw);
    const float s = isin(yaw), c = icos(yaw);
    const float px = 40 + 4, py = 80 + 8, pz = 12 + 2;
    // Translation is pivot plus move, in quarter units, turned by the yaw. At a quarter turn y is
    // close to -44 plain and 44 mirrored.
    const int32_t x = static_cast<int32_t>(mirrored ? px * c - py * s : px * c + py * s);
    const int32_t y = static_cast<int32_t>(mirrored ? px * s + py * c : -px * s + py * c);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(object(i)->translation[0], x) << mirrored;
      EXPECT_EQ(object(i)->translation[1], y) << mirrored;
      EXPECT_EQ(object(i)->translation[2], static_cast<int32_t>(pz)) << mirrored;
      EXPECT_EQ(object(i)->yawCos, static_cast<int16_t>(std::floor(c * 32767.0f + 0.5f))) << mirrored;
      EXPECT_EQ(object(i)->yawSin, static_cast<int16_t>(std::floor(s * 32767.0f + 0.5f))) << mirrored;
    }
    EXPECT_NEAR(y, mirrored ? 44 : -44, 1) << "the two formulas turn opposite ways";
  }
}

}  // namespace
