#include "gamecore/objects/objmove.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tests/gamecore/objects/objects_fixture.h"

namespace {

std::vector<std::string> contacts;  // "2<-1": object 2 was told of object 1

class Bumper : public GameObject {
 public:
  Bumper(int id, Point3 p, uint32_t extraFlags = 0, float r = 24.0f, float h = 72.0f)
      : GameObject(p, nullptr, nullptr), id(id) {
    flags |= extraFlags;
    radius = r;
    height = h;
  }
  void msg_collision(GameObject* other) override {
    contacts.push_back(std::to_string(id) + "<-" + std::to_string(static_cast<Bumper*>(other)->id));
  }
  int id;
};

// Ground at 0 around the origin, with what a test adds.
toolwriters::WorldWriter groundWorld() {
  toolwriters::WorldWriter w;
  addGround(w, -160, -160, 160, 160, 0);
  return w;
}

// A column of cells one sample wide at x, over y -40 to 40, its samples at
// height 0 with the flags given (the flags alone can block).
void addFlaggedColumn(toolwriters::WorldWriter& w, int x, int flags) {
  toolwriters::WorldPart p;
  p.field = toolwriters::flatField(1, 20, 0, flags);
  // Ground-level cells block only through the mask: the part is tested
  // whatever its height.
  p.flags = 4;
  p.originX = x;
  p.originY = -40;
  w.addPart(p);
}

class ObjectMovement : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    contacts.clear();
    ground = std::make_unique<TestWorld>(groundWorld());
  }
  void TearDown() override {
    ground.reset();
    ObjectsTest::TearDown();
  }
  std::unique_ptr<TestWorld> ground;
};

TEST_F(ObjectMovement, TheWorldSlideFollowsWallsAndGivesUpInCorners) {
  struct Case {
    const char* what;
    std::vector<std::array<int, 4>> walls;
    Point3 lowEnd, highEnd;  // where the move may end
    int hit;
    float normalX;           // the last contact's normal x at most (0: none)
    uint32_t passes;
  } cases[] = {
      {"open ground", {}, {20, 5, 0}, {20, 5, 0}, 0, 0.0f, 1},
      // The body stops a radius off the wall at x = 40, then slides along it.
      {"wall", {{40, -80, 44, 80}}, {15.5f, 4.5f, 0}, {16.0f, 6.0f, 0}, 1, -0.99f, 2},
      // Walls a radius off on every side (a sample stands for its cell's
      // lower corner): nothing gets through.
      {"corner", {{24, -80, 28, 80}, {-24, -80, -20, 80}, {-80, 24, 80, 28}, {-80, -24, 80, -20}},
       {-0.01f, -0.01f, 0}, {0.01f, 0.01f, 0}, 1, 1.0f, 11},
  };
  for (const Case& c : cases) {
    toolwriters::WorldWriter w = groundWorld();
    for (const auto& r : c.walls) addWallPart(w, r[0], r[1], r[2], r[3]);
    ground = std::make_unique<TestWorld>(w);
    Point3 p = {0, 0, 0}, n = {9, 9, 9};
    const uint32_t before = collisionFrame;
    EXPECT_EQ(objectMoveWithWorldCollision(&p, {20, 5, 0}, 24.0f, 1, &n), c.hit) << c.what;
    EXPECT_GE(p.x, c.lowEnd.x - 1e-4f) << c.what;
    EXPECT_LE(p.x, c.highEnd.x + 1e-4f) << c.what;
    EXPECT_GE(p.y, c.lowEnd.y - 1e-4f) << c.what;
    EXPECT_LE(p.y, c.highEnd.y + 1e-4f) << c.what;
    if (c.hit) {
      EXPECT_NEAR(n.x * n.x + n.y * n.y, 1.0f, 1e-4f) << c.what;
      EXPECT_LE(n.x, c.normalX) << c.what;
      EXPECT_EQ(n.z, 0.0f) << c.what;
    } else {
      EXPECT_EQ(n.x, 0.0f) << c.what;
    }
    EXPECT_EQ(collisionFrame - before, c.passes) << c.what;
  }
}

TEST_F(ObjectMovement, StepsGravityAndLanding) {
  struct Case {
    const char* what;
    Point3 velocity;
    float z, zVel;
    Point3 end;
    float endZVel;
    int result;
    uint32_t worldMoves;
  } cases[] = {
      {"standing still on the ground", {0, 0, 0}, 0, 0, {0, 0, 0}, 0, kMoveLanded, 0},
      // (0.02, 0, 0) a call: too short a step for the world move.
      {"a step below the minimum", {1, 0, 0}, 100, 0, {0, 0, 100 - 10.8f * 0.02f}, -10.8f, 0, 0},
      {"walking", {100, 0, 0}, 0, 0, {2, 0, 0}, 0, kMoveLanded, 1},
      // The vertical velocity moves the object too; within the tolerance a
      // rising object is put on the ground but keeps its speed.
      {"rising from just under the ground", {0, 0, 0}, -0.2f, 12.0f, {0, 0, 0}, 1.2f, 0, 0},
      {"falling", {0, 0, -100}, 50, -20, {0, 0, 48 - 30.8f * 0.02f}, -30.8f, 0, 1},
  };
  for (const Case& c : cases) {
    Bumper* m = new Bumper(1, {0, 0, c.z});
    m->zVel = c.zVel;
    const uint32_t before = collisionFrame;
    EXPECT_EQ(m->genericMove(c.velocity, nullptr), c.result) << c.what;
    EXPECT_NEAR(m->pos.x, c.end.x, 1e-4) << c.what;
    EXPECT_NEAR(m->pos.z, c.end.z, 1e-4) << c.what;
    EXPECT_NEAR(m->zVel, c.endZVel, 1e-4) << c.what;
    // Every move asks for the ground once; the rest are world moves.
    EXPECT_EQ(collisionFrame - before - 1, c.worldMoves) << c.what;
    delete m;
  }
}

TEST_F(ObjectMovement, CreaturesAndPlayersChooseTheirWorldCollisionAndMovesRelinkTheGrid) {
  // Columns only a player's (x = 30), a creature's (x = 40) and every
  // object's collision (x = 42) stops at.
  toolwriters::WorldWriter w = groundWorld();
  addFlaggedColumn(w, 30, 4);
  addFlaggedColumn(w, 40, 2);
  addFlaggedColumn(w, 42, 1);
  ground = std::make_unique<TestWorld>(w);
  struct Case {
    uint32_t flags;
    float stopX;  // the column a radius (24) ahead
  } cases[] = {{0, 18}, {kObjCreature, 16}, {kObjCreature | kObjPlayer, 6}};
  for (const Case& c : cases) {
    Bumper* m = new Bumper(1, {0, 0, 0}, c.flags);
    EXPECT_EQ(m->genericMove({1000, 0, 0}, nullptr) & kMoveBlocked, kMoveBlocked);
    EXPECT_NEAR(m->pos.x, c.stopX, 0.01f) << c.flags;
    delete m;
  }
  ground.reset();
  Bumper* m = new Bumper(1, {0, 0, 0});
  m->genericMove({30000, 0, 0}, nullptr);  // 600 units: two cells on
  std::vector<GameObject*> found(4);
  objectFindInBox({590, -10, -10}, {610, 10, 10}, found.data(), 4);
  EXPECT_EQ(found[0], m);
}

TEST_F(ObjectMovement, ContactsPushesAndStandingOnTops) {
  struct Case {
    const char* what;
    uint32_t moverFlags;
    float moverZ;
    Point3 other;
    uint32_t otherFlags;
    std::vector<std::string> contacts;
    int pushed;
    float moverX;  // after the step
    float moverEndZ;
  } cases[] = {
      {"heights not compared without 0x10", 0, 0, {30, 0, 900}, 0, {"2<-1", "1<-2"}, kMovePushed, -18, 0},
      {"standing on a crate's top", 0, 38, {10, 0, 0}, kObjStandableTop, {}, 0, 0, 40},  // lands at its top 40
      {"under a crate", 0, 0, {10, 0, 70}, kObjStandableTop, {}, 0, 0, 0},
      {"above a crate", 0, 200, {10, 0, 0}, kObjStandableTop, {}, 0, 0, 200 - 10.8f * 0.02f},
      {"walking through a crate", kObjMovesThrough, 0, {10, 0, 0}, kObjStandableTop, {"2<-1", "1<-2"}, 0, 0, 0},
      {"touching what does not block", 0, 0, {30, 0, 0}, kObjNoBlock, {"2<-1", "1<-2"}, 0, 0, 0},
      {"a prediction copy", kObjPredictionCopy, 0, {30, 0, 0}, kObjCreature, {"1<-2"}, kMovePushed, -18, 0},
      {"the same centre", 0, 0, {0, 0, 0}, 0, {"2<-1", "1<-2"}, 0, 0, 0},
      {"passable", 0, 0, {30, 0, 0}, kObjPassable, {}, 0, 0, 0},
      {"out of reach", 0, 0, {48, 0, 0}, 0, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    contacts.clear();
    Bumper* m = new Bumper(1, {0, 0, c.moverZ}, c.moverFlags);
    Bumper* o = new Bumper(2, c.other, c.otherFlags, 24.0f, c.otherFlags & kObjStandableTop ? 40.0f : 72.0f);
    int r = m->genericMove({0, 0, 0}, nullptr);
    EXPECT_EQ(contacts, c.contacts) << c.what;
    EXPECT_EQ(r & kMovePushed, c.pushed) << c.what;
    EXPECT_NEAR(m->pos.x, c.moverX, 1e-4) << c.what;
    EXPECT_NEAR(m->pos.z, c.moverEndZ, 1e-4) << c.what;
    delete m;
    delete o;
  }
}

TEST_F(ObjectMovement, TheIgnoredObjectIsNotTouched) {
  Bumper* m = new Bumper(1, {0, 0, 0});
  Bumper* owner = new Bumper(2, {10, 0, 0});
  EXPECT_EQ(m->genericMove({0, 0, 0}, owner) & kMovePushed, 0);
  EXPECT_TRUE(contacts.empty());
  EXPECT_EQ(m->pos.x, 0.0f);
}

}  // namespace
