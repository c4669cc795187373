/*
 * Tests a crate that is a rigid body: it sleeps until its wake timer is set, then falls, gives way
 * to pushes and reacts to walls and neighbours until the timer runs out. Tests set wakeTimer by
 * hand and call msg_run once for each frame, or push through msg_collision. A test that needs the
 * crate upright sets body.orientation and must then call bodyUpdateMatrix, because the rotation
 * matrix follows from it. Note that body.position is the centre of the crate while pos is its
 * base, half a side lower.
 */
#include "gamecore/objects/pushprop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "gamecore/kernel/emath.h"
#include "tests/gamecore/objects/objects_fixture.h"

namespace {

// Ground at 0 under every crate of the tests, and what a test adds.
toolwriters::WorldWriter crateGround() {
  toolwriters::WorldWriter w;
  addGround(w, -160, -160, 640, 160, 0);
  return w;
}

// A standable block of a given height.
class Block : public GameObject {
 public:
  Block(Point3 p, float h, float r) : GameObject(p, nullptr, nullptr) {
    flags |= kObjStandableTop;
    height = h;
    radius = r;
  }
  void msg_collision(GameObject* other) override { touchedBy = other; }
  GameObject* touchedBy = nullptr;
};

class PushProps : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    ground = std::make_unique<TestWorld>(crateGround());
  }
  void TearDown() override {
    ground.reset();
    ObjectsTest::TearDown();
  }
  std::unique_ptr<TestWorld> ground;
  static PushPhysicsProp* crate(Point3 p, float half = 16.0f) {
    static char lump[] = "none.lmp", model[] = "", tex[] = "";
    PushPhysicsProp* c = new PushPhysicsProp(p, 0, lump, model, tex, half);
    EXPECT_NE(c, nullptr);
    return c;
  }
  // Each of the three low bits of n picks the sign on one axis, so 0 to 7 give the eight corners;
  // 5 gives (-h, h, -h). The corners are rotated with the body and raised by its centre, so an
  // upright crate standing at 0 yields 0.
  static float lowestCorner(PushPhysicsProp* c) {
    float low = 1e9f;
    for (int n = 0; n < 8; ++n) {
      float h = c->halfSize;
      Point3 local = {(n & 1) ? -h : h, (n & 2) ? -h : h, (n & 4) ? -h : h}, w;
      matUntransform(&w, &c->body.rotation, &local);
      low = std::fmin(low, w.z + c->body.position.z);
    }
    return low;
  }
};

TEST_F(PushProps, ConstructionSetsTheShapeAndSleeps) {
  PushPhysicsProp* c = crate({10, 20, 30}, 16.0f);
  EXPECT_EQ(c->height, 32.0f);
  // The radius is 1.2 times half a side: 1.2 * 16.
  EXPECT_FLOAT_EQ(c->radius, 19.2f);
  EXPECT_TRUE(c->flags & kObjStandableTop);
  // The base at 30 plus half a side of 16.
  EXPECT_EQ(c->body.position.z, 46.0f);
  // The inverse inertia of a solid cube of mass 1: 12 / (32² + 32²) is about 0.0059.
  EXPECT_FLOAT_EQ(c->body.invInertia.x, 12.0f / (32.0f * 32.0f * 2.0f));
  EXPECT_EQ(c->wakeTimer, 0);
  EXPECT_NE(c->runReference.first, nullptr);
  // Asleep, a run does nothing, even high above the ground.
  c->msg_run();
  EXPECT_EQ(c->pos.z, 30.0f);
  EXPECT_EQ(c->body.momentum.z, 0.0f);
  // A crate built for loading and never loaded stays still when woken.
  PushPhysicsProp* bare = new PushPhysicsProp({0, 0, 500});
  bare->wakeTimer = 190;
  bare->msg_run();
  EXPECT_EQ(bare->pos.z, 500.0f);
  // A single run clears the timer at once and does not count it down from 190.
  EXPECT_EQ(bare->wakeTimer, 0);
}

TEST_F(PushProps, AWokenCrateFallsLandsAndSettlesOnItsCorners) {
  PushPhysicsProp* c = crate({0, 0, 40});
  // The identity quaternion: the crate falls upright, without a tilt.
  c->body.orientation = {0, 0, 0, 1};
  bodyUpdateMatrix(&c->body);
  c->wakeTimer = 190;
  float lowestSeen = 1e9f;
  for (int i = 0; i < 190; ++i) {
    c->msg_run();
    // The lowest corner is followed through the whole fall, since the resting place alone would
    // not show how deep the crate dipped on landing.
    lowestSeen = std::fmin(lowestSeen, lowestCorner(c));
  }
  EXPECT_EQ(c->wakeTimer, 0);
  // It came down, never sank far into the ground, and rests on it.
  EXPECT_LT(c->pos.z, 2.0f);
  EXPECT_GT(lowestSeen, -8.0f);
  EXPECT_NEAR(lowestCorner(c), 0.0f, 2.0f);
  EXPECT_EQ(c->groundHeight, 0.0f);
  // Now asleep, the crate must keep exactly the same height in a further run.
  float z = c->pos.z;
  c->msg_run();
  EXPECT_EQ(c->pos.z, z);
}

TEST_F(PushProps, PlayersPushUpToASpeedAndWakeTheWholeStack) {
  PushPhysicsProp* a = crate({0, 0, 0});
  // Its base is at 32, the top of the first crate, so it stands on it and has to wake with it.
  PushPhysicsProp* above = crate({5, 0, 32});
  PushPhysicsProp* far = crate({500, 0, 0});
  Player* w = playerBody(0, {-30, 0, 0});
  w->moveDelta = {50, 0};
  a->msg_collision(w);
  // A player's move of 50 adds 0.5 to the momentum, until the speed along the push reaches 1.0.
  EXPECT_FLOAT_EQ(a->body.momentum.x, 0.5f);
  EXPECT_EQ(a->wakeTimer, 190);
  EXPECT_EQ(above->wakeTimer, 190);
  EXPECT_EQ(far->wakeTimer, 0);
  a->msg_collision(w);
  EXPECT_FLOAT_EQ(a->body.momentum.x, 1.0f);
  a->msg_collision(w);  // already 1.0 along the push
  EXPECT_FLOAT_EQ(a->body.momentum.x, 1.0f);

  // Crates pass on their remaining frames, never lower them.
  far->wakeTimer = 12;
  far->msg_collision(a);
  // The sleeping side takes over the larger timer of the crate that touches it.
  EXPECT_EQ(far->wakeTimer, 190);
  a->wakeTimer = 5;
  a->msg_collision(far);
  EXPECT_EQ(a->wakeTimer, 190);
  far->wakeTimer = 3;
  a->msg_collision(far);
  EXPECT_EQ(a->wakeTimer, 190);
}

TEST_F(PushProps, WorldSurfacesReturnHalfTheMomentumOutward) {
  // A wall at x = 40; the crate starts where a quarter of its step reaches it.
  toolwriters::WorldWriter w = crateGround();
  addWallPart(w, 40, -40, 44, 40);
  ground = std::make_unique<TestWorld>(w);
  const float radius = 1.2f * 16.0f;
  // The crate's edge is 0.5 short of the wall, a quarter of the 2.0 it moves in a run.
  const float start = 40.0f - radius - 0.5f;
  PushPhysicsProp* c = crate({start, 0, 0});
  c->body.orientation = {0, 0, 0, 1};
  bodyUpdateMatrix(&c->body);
  c->wakeTimer = 10;
  c->body.momentum = {2.0f, 0.0f, 0.0f};
  c->msg_run();
  // Moved a quarter of the way, then the inward 2.0 became 1.0 outward.
  EXPECT_NEAR(c->pos.x, start + 0.5f, 1e-4f);
  // The same rule as for props: the inward part plus 0.001, one and a half times, so 2 - 3.0015 is
  // -1.0015.
  EXPECT_NEAR(c->body.momentum.x, 2.0f - (0.001f + 2.0f) * 1.5f, 1e-4f);
}

TEST_F(PushProps, RestsOnLowTopsAndIsPushedByTallOnes) {
  // A block whose top is 4 above the crate's base carries it.
  PushPhysicsProp* c = crate({0, 0, 0});
  c->body.orientation = {0, 0, 0, 1};
  bodyUpdateMatrix(&c->body);
  Block* low = new Block({10, 0, -36}, 40.0f, 10.0f);
  c->wakeTimer = 5;
  c->msg_run();
  EXPECT_FLOAT_EQ(c->groundHeight, 4.0f);
  // lastPos holds the place of the block that carries the crate, not that of the crate.
  EXPECT_EQ(c->lastPos.x, 10.0f);
  // A carrier gets no collision message and does not push the crate sideways.
  EXPECT_EQ(low->touchedBy, nullptr);
  EXPECT_FLOAT_EQ(c->pos.x, 0.0f);

  // A tall one shoves the crate sideways out of it and is told so.
  PushPhysicsProp* d = crate({200, 0, 0});
  d->body.orientation = {0, 0, 0, 1};
  bodyUpdateMatrix(&d->body);
  // Its top is at 90, far too high above the crate's base to be stepped on.
  Block* tall = new Block({210, 0, -10}, 100.0f, 10.0f);
  d->wakeTimer = 5;
  d->msg_run();
  // The radii add up to 29.2 and the centres are 10 apart, so the crate is moved by the missing
  // 19.2, to 180.8.
  EXPECT_NEAR(d->pos.x, 200.0f - (19.2f + 10.0f - 10.0f), 1e-3f);
  EXPECT_EQ(tall->touchedBy, d);
}

TEST_F(PushProps, SaveAndLoadRestoreTheMovingBodyAsleep) {
  PushPhysicsProp* c = crate({0, 0, 0}, 12.0f);
  c->wakeTimer = 50;
  c->body.momentum = {0.5f, -0.25f, 0.0f};
  c->body.angularMomentum = {0.0f, 0.0f, 3.0f};
  // A few runs turn and move the body first, so the save holds more than the starting values.
  for (int i = 0; i < 5; ++i) c->msg_run();
  char buf[80];
  ASSERT_EQ(c->msg_save(buf), 68);
  float half;
  std::memcpy(&half, buf, 4);
  EXPECT_EQ(half, 12.0f);
  PushPhysicsProp* d = new PushPhysicsProp({7, 7, 7});
  ASSERT_EQ(d->msg_load(buf, 68), 68);
  EXPECT_EQ(d->height, 24.0f);
  // Loading restores the body but leaves pos where the crate was constructed.
  EXPECT_EQ(d->pos.x, 7.0f);
  // The crate was saved awake, yet it comes back asleep with its momentum kept.
  EXPECT_EQ(d->wakeTimer, 0);
  EXPECT_EQ(std::memcmp(&d->body.position, &c->body.position, sizeof(Point3)), 0);
  EXPECT_EQ(std::memcmp(&d->body.momentum, &c->body.momentum, sizeof(Point3)), 0);
  EXPECT_EQ(std::memcmp(&d->body.angularMomentum, &c->body.angularMomentum, sizeof(Point3)), 0);
  // Position and momenta must match bit for bit, but the rotation and the angular velocity only
  // closely.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(d->body.rotation.m[i][j], c->body.rotation.m[i][j], 1e-6f);
  EXPECT_NEAR(d->body.angularVelocity.z, c->body.angularVelocity.z, 1e-6f);
}

}  // namespace

namespace {

// With both centres on one vertical line there is no direction to push in, and dividing by the
// distance of zero would spoil the momentum with values that are not finite. The block is told of
// the contact and the crate stays where it is.
TEST_F(PushProps, AnObjectRightUnderTheCentreIsToldButNotPartedFrom) {
  PushPhysicsProp* c = crate({50, 50, 0});
  c->body.orientation = {0, 0, 0, 1};
  bodyUpdateMatrix(&c->body);
  Block* post = new Block({50, 50, -10}, 100.0f, 5.0f);
  c->wakeTimer = 3;
  c->msg_run();
  EXPECT_EQ(post->touchedBy, c);
  EXPECT_FLOAT_EQ(c->pos.x, 50.0f);
  EXPECT_TRUE(std::isfinite(c->body.momentum.x));
  EXPECT_TRUE(std::isfinite(c->body.momentum.y));
}

}  // namespace
