#include "gamecore/objects/objmove.h"

#include <gtest/gtest.h>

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

struct ClipCall {
  Point3 from, step;
  int mask;
};
std::vector<ClipCall> clipCalls;

float groundAtZero(Point3, float) { return 0.0f; }
float open(Point3 from, Point3 step, float, int mask, Point3*) {
  clipCalls.push_back({from, step, mask});
  return 1.0f;
}
// A wall along x = 10 facing -x.
float wallAtTen(Point3 from, Point3 step, float, int mask, Point3* normal) {
  clipCalls.push_back({from, step, mask});
  if (step.x <= 0.0f || from.x + step.x <= 10.0f) return 1.0f;
  *normal = {-1, 0, 0};
  return (10.0f - from.x) / step.x;
}
// A corner that lets nothing through.
float corner(Point3 from, Point3 step, float, int mask, Point3* normal) {
  clipCalls.push_back({from, step, mask});
  *normal = {0, 1, 0};
  return 0.0f;
}

class ObjectMovement : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    contacts.clear();
    clipCalls.clear();
    worldStandinSteering.findStandHeight = groundAtZero;
    worldStandinSteering.clipMotion = open;
  }
};

TEST_F(ObjectMovement, TheWorldSlideFollowsWallsAndGivesUpInCorners) {
  struct Case {
    const char* what;
    float (*clip)(Point3, Point3, float, int, Point3*);
    Point3 step;
    Point3 end;
    int hit;
    Point3 normal;
    size_t passes;
  } cases[] = {
      {"open ground", open, {20, 5, 0}, {20, 5, 0}, 0, {0, 0, 0}, 1},
      // Half the step reaches the wall; the rest slides along it, a margin off.
      {"wall", wallAtTen, {20, 5, 0}, {9.9995f, 5.0f, 0}, 1, {-1, 0, 0}, 2},
      {"corner", corner, {20, 5, 0}, {0, 0, 0}, 1, {0, 1, 0}, 11},
  };
  for (const Case& c : cases) {
    clipCalls.clear();
    worldStandinSteering.clipMotion = c.clip;
    Point3 p = {0, 0, 0}, n = {9, 9, 9};
    EXPECT_EQ(objectMoveWithWorldCollision(&p, c.step, 24.0f, 1, &n), c.hit) << c.what;
    EXPECT_NEAR(p.x, c.end.x, 1e-4) << c.what;
    EXPECT_NEAR(p.y, c.end.y, 1e-4) << c.what;
    EXPECT_EQ(n.x, c.normal.x) << c.what;
    EXPECT_EQ(n.y, c.normal.y) << c.what;
    EXPECT_EQ(clipCalls.size(), c.passes) << c.what;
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
    size_t worldMoves;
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
    clipCalls.clear();
    Bumper* m = new Bumper(1, {0, 0, c.z});
    m->zVel = c.zVel;
    EXPECT_EQ(m->genericMove(c.velocity, nullptr), c.result) << c.what;
    EXPECT_NEAR(m->pos.x, c.end.x, 1e-4) << c.what;
    EXPECT_NEAR(m->pos.z, c.end.z, 1e-4) << c.what;
    EXPECT_NEAR(m->zVel, c.endZVel, 1e-4) << c.what;
    EXPECT_EQ(clipCalls.size(), c.worldMoves) << c.what;
    delete m;
  }
}

TEST_F(ObjectMovement, CreaturesAndPlayersChooseTheirWorldCollisionAndMovesRelinkTheGrid) {
  worldStandinSteering.clipMotion = wallAtTen;
  struct Case {
    uint32_t flags;
    int mask;
  } cases[] = {{0, 1}, {kObjCreature, 3}, {kObjCreature | kObjPlayer, 7}};
  for (const Case& c : cases) {
    clipCalls.clear();
    Bumper* m = new Bumper(1, {0, 0, 0}, c.flags);
    EXPECT_EQ(m->genericMove({1000, 0, 0}, nullptr) & kMoveBlocked, kMoveBlocked);
    ASSERT_FALSE(clipCalls.empty());
    EXPECT_EQ(clipCalls[0].mask, c.mask);
    delete m;
  }
  Bumper* m = new Bumper(1, {0, 0, 0});
  worldStandinSteering.clipMotion = open;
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
