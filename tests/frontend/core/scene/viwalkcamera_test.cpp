// The walk camera: the automatic orbit keeping its pitch and distance in the
// open, coming in, swinging to a free angle or rising when the view is
// blocked, the orbit controls by mode, the distance limits, choosing an
// angle, and the eye handed to the camera.
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/scene/viwalkcamera.h"
#include "tests/frontend/core/scene/walk_fixture.h"

namespace {

constexpr float kWalkPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;

class WalkCameraTest : public WalkSceneTest {
 protected:
  void SetUp() override {
    WalkSceneTest::SetUp();
    ASSERT_EQ(camera.Init(*raster, VIVect3(0, 0, 0), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f), 0);
  }
  // A body at the origin facing +z, the camera in mode 3 behind it.
  void start(VIWalkCamera &w, float distance) {
    scene.SetTime(now);
    ASSERT_EQ(w.Init(VIVect3(0, 0, 0), VIVect3(), camera, scene), 0);
    ASSERT_EQ(w.SetCameraMode(VIWalkCameraAutoOrbit), 0);
    ASSERT_EQ(w.SetOrbitDistance(distance), 0);
    ASSERT_EQ(w.SetOrbitAngle(kWalkPi), 0);
  }
  void camFrames(VIWalkCamera &w, int n, const std::function<void()> &input = nullptr) {
    for (int i = 0; i < n; ++i) {
      if (input) input();
      now += 32;
      scene.SetTime(now);
      ASSERT_EQ(w.Process(camera, scene, 0), 0);
    }
  }
  static float angleDiff(float a, float b) {
    float d = std::fmod(a - b, kTwoPi);
    if (d > kWalkPi) d -= kTwoPi;
    if (d < -kWalkPi) d += kTwoPi;
    return d;
  }
  VICamera camera;
};

}  // namespace

TEST_F(WalkCameraTest, InTheOpenTheOrbitKeepsPitchAndDistanceAndFollowsTheBody) {
  world();
  floorAt(0);
  VIWalkCamera w;
  start(w, 8.0f);
  camFrames(w, 10);
  EXPECT_EQ(w.CurrentCamera().flags, 0);
  EXPECT_NEAR(angleDiff(w.CurrentCamera().orbit.x, kWalkPi), 0.0f, 1e-5);
  // Walking straight away from the camera leaves the angle; stepping aside
  // turns it.
  camFrames(w, 30, [&] { w.Walk(1, 0); });
  EXPECT_NEAR(angleDiff(w.CurrentCamera().orbit.x, kWalkPi), 0.0f, 1e-4);
  EXPECT_FLOAT_EQ(w.CurrentCamera().orbit.y, 0.5235987f);
  EXPECT_FLOAT_EQ(w.CurrentCamera().distance, 8.0f);
  EXPECT_NEAR(w.CurrentCamera().position.Distance(w.OrbitCentre()), 8.0f, 1e-3);
  camFrames(w, 10, [&] { w.Walk(0, 1); });
  EXPECT_GT(std::fabs(angleDiff(w.CurrentCamera().orbit.x, kWalkPi)), 0.05f);
  EXPECT_FLOAT_EQ(w.CurrentCamera().distance, 8.0f);
  EXPECT_EQ(w.CurrentCamera().flags, 0);
  // The camera looks at the body's head.
  VIVect3 look = w.Current().location + VIVect3(0, 1.68f, 0) - camera.eye;
  look.Normalize();
  EXPECT_NEAR(Dot(look, camera.forward), 1.0f, 1e-5);
}

TEST_F(WalkCameraTest, BlockedBehindTheCameraComesInThenSwingsWhileTheBodyWalksStraight) {
  world();
  // A wall close behind the body, across the whole width.
  boxes({boxOf(-50, -5, -50, 50, 0, 50), boxOf(-50, 0, -2.2f, 50, 10, -1.2f)});
  VIWalkCamera w;
  start(w, 8.0f);
  // Coming in at 23.5 per second down to 3.0.
  std::vector<float> distances;
  for (int i = 0; i < 10; ++i) {
    camFrames(w, 1);
    distances.push_back(w.CurrentCamera().distance);
  }
  // The first frame finds the view blocked; the next ones come in.
  EXPECT_FLOAT_EQ(distances[0], 8.0f);
  EXPECT_NEAR(distances[1], 8.0f - 23.5f * 0.032f, 1e-4);
  EXPECT_NEAR(distances[2], 8.0f - 2 * 23.5f * 0.032f, 1e-4);
  EXPECT_FLOAT_EQ(distances.back(), 3.0f);
  // Then the swing: ±45 degrees are still blocked, so it takes a + 90
  // degrees, at pi per second, and view-relative input walks straight on.
  camFrames(w, 1);
  ASSERT_TRUE(w.CurrentCamera().flags & VIWalkCameraAngleSeek);
  EXPECT_NEAR(angleDiff(w.CurrentCamera().angleTarget, kWalkPi + kWalkPi / 2), 0.0f, 1e-5);
  EXPECT_TRUE(w.Current().state & VIWalkCameraSwinging);
  float before = w.CurrentCamera().orbit.x;
  camFrames(w, 1);
  EXPECT_NEAR(angleDiff(w.CurrentCamera().orbit.x, before), 3.1415923f * 0.032f, 1e-5);
  const float heading = w.Current().orientation.x;
  camFrames(w, 1, [&] { w.ViewRelativeMove(VIVect3(1, 0, 0), 1, 0); });
  EXPECT_FLOAT_EQ(w.Current().orientation.x, heading);  // no turn towards the view
  EXPECT_GT(w.Current().velocity.z, 0.0f);
  EXPECT_NEAR(w.Current().velocity.x, 0.0f, 1e-6);
  camFrames(w, 30);
  EXPECT_EQ(w.CurrentCamera().flags & VIWalkCameraAngleSeek, 0);
  EXPECT_FALSE(w.Current().state & VIWalkCameraSwinging);
  EXPECT_FLOAT_EQ(w.CurrentCamera().distance, 3.0f);
}

TEST_F(WalkCameraTest, OnASlopeABlockedCloseCameraRaisesItsPitchFirst) {
  struct Case {
    bool slope;
    bool raises;
  };
  const Case cases[] = {{true, true}, {false, false}};
  for (const Case &c : cases) {
    scene.Clear();
    ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
    world();
    // The floor tilts across x (the body faces +z), a low wall behind.
    int ground = collide.CreateCollBuffer(1);
    ASSERT_EQ(toolwriters::writeFrontEndCollBoxes(collide.CollBuffer(ground), {boxOf(-50, -5, -50, 50, 0, 50)}), 0);
    int sprite = scene.CreateSprite(VISpriteSimple, 1);
    auto &s = *static_cast<VISimpleSprite *>(scene.Sprite(sprite));
    s.mCollBuffer = ground;
    s.box = boxOf(-50, -5, -50, 50, 0, 50);
    s.sphere.Init(s.box);
    ASSERT_GE(scene.CreateActor(VIVect3(), VIVect3(kWalkPi / 2, c.slope ? 0.6f : 0.0f, 0), 1.0f, sprite), 0);
    boxes({boxOf(-50, -10, -2.7f, 50, 2.2f, -1.7f)});
    VIWalkCamera w;
    start(w, 3.0f);
    camFrames(w, 2);
    if (c.slope) {
      ASSERT_LT(w.Current().floorNormal.y, 0.9f);
    }
    if (c.raises) {
      EXPECT_TRUE(w.CurrentCamera().flags & VIWalkCameraPitchSeek);
      EXPECT_FLOAT_EQ(w.CurrentCamera().pitchTarget, 1.0471973f);
      camFrames(w, 20);
      EXPECT_FLOAT_EQ(w.CurrentCamera().orbit.y, 1.0471973f);
      EXPECT_EQ(w.CurrentCamera().flags, 0);
      EXPECT_NEAR(angleDiff(w.CurrentCamera().orbit.x, kWalkPi), 0.0f, 1e-4);
    } else {
      EXPECT_TRUE(w.CurrentCamera().flags & VIWalkCameraAngleSeek);
      EXPECT_FLOAT_EQ(w.CurrentCamera().orbit.y, 0.5235987f);
    }
  }
}

TEST_F(WalkCameraTest, OrbitControlsActOnlyInTheOrbitModesAndTheDistanceIsBounded) {
  world();
  floorAt(0);
  VIWalkCamera w;
  scene.SetTime(now);
  ASSERT_EQ(w.Init(VIVect3(0, 0, 0), VIVect3(), camera, scene), 0);
  struct Case {
    VIWalkCameraMode mode;
    bool acts;
  };
  const Case cases[] = {{VIWalkCameraFirstPerson, false},
                        {VIWalkCameraOrbit, true},
                        {VIWalkCameraChase, false},
                        {VIWalkCameraAutoOrbit, true}};
  for (const Case &c : cases) {
    ASSERT_EQ(w.SetCameraMode(c.mode), 0);
    ASSERT_EQ(w.ClearCameraForces(), 0);
    ASSERT_EQ(w.OrbitRight(1), 0);
    ASSERT_EQ(w.OrbitIn(1), 0);
    EXPECT_EQ(w.CurrentCamera().orbitTorque.x != 0.0f, c.acts) << c.mode;
    EXPECT_EQ(w.CurrentCamera().distanceForce < 0.0f, c.acts) << c.mode;
    EXPECT_EQ((w.Current().state & VIWalkTurnToTarget) != 0, c.mode == VIWalkCameraAutoOrbit) << c.mode;
  }
  struct Distance {
    float asked, kept;
  };
  const Distance distances[] = {{100.0f, 25.0f}, {0.0f, 1.5f}, {7.0f, 7.0f}};
  for (const Distance &d : distances) {
    ASSERT_EQ(w.SetOrbitDistance(d.asked), 0);
    EXPECT_EQ(w.CurrentCamera().distance, d.kept);
    EXPECT_EQ(w.PreviousCamera().distance, d.kept);
  }
}

TEST_F(WalkCameraTest, ChoosingAnAngleTakesTheFirstFreeOrTheFarthestAndKeepsTheAngleWhenItCannotSweep) {
  world();
  floorAt(0);
  // Walls on three sides at different distances: behind (-z) near, left
  // (+x) nearer, right (-x) farther; in front open.
  boxes({boxOf(-50, 0, -3, 50, 10, -2), boxOf(1.5f, 0, -50, 2.5f, 10, 50), boxOf(-5, 0, -50, -4, 10, 50)});
  VIWalkCamera w;
  start(w, 8.0f);
  ASSERT_EQ(w.ChooseOrbitAngle(kWalkPi, scene), 0);  // behind blocked: the first free candidate is pi + pi
  EXPECT_NEAR(angleDiff(w.CurrentCamera().orbit.x, 0.0f), 0.0f, 1e-5);
  // Closed in front too: the farthest travel wins (the right, -x, side).
  boxes({boxOf(-50, 0, 2, 50, 10, 3)});
  ASSERT_EQ(w.ChooseOrbitAngle(kWalkPi, scene), 0);
  EXPECT_NEAR(angleDiff(w.CurrentCamera().orbit.x, -kWalkPi / 2), 0.0f, 1e-5);
  // No sweep can be set up for an angle that is not a number: the camera
  // keeps its angle.
  const float kept = w.CurrentCamera().orbit.x;
  EXPECT_EQ(w.ChooseOrbitAngle(std::nanf(""), scene), -1);
  EXPECT_EQ(w.CurrentCamera().orbit.x, kept);
  EXPECT_EQ(w.PreviousCamera().orbit.x, kept);
}

TEST_F(WalkCameraTest, EachModeHandsItsEyeAndDirectionToTheCamera) {
  world();
  floorAt(0);
  VIWalkCamera w;
  scene.SetTime(now);
  ASSERT_EQ(w.Init(VIVect3(2, 0, 3), VIVect3(kWalkPi / 2, 0, 0), camera, scene), 0);
  ASSERT_EQ(w.SetOrbitDistance(5.0f), 0);
  struct Case {
    VIWalkCameraMode mode;
    VIVect3 eye, forward;
  };
  const float c30 = std::cos(0.5235987f), s30 = std::sin(0.5235987f);
  const Case cases[] = {
      {VIWalkCameraFirstPerson, VIVect3(2, 1.68f, 3), VIVect3(1, 0, 0)},
      {VIWalkCameraChase, VIVect3(2 - 5, 1.1f, 3), VIVect3(1, 0, 0)},
      {VIWalkCameraOrbit, VIVect3(2, 1.1f + 5 * s30, 3 + 5 * c30), VIVect3()},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(w.SetCameraMode(c.mode), 0);
    ASSERT_EQ(w.SetOrbitAngle(0.0f), 0);
    camFrames(w, 1);
    EXPECT_NEAR(camera.eye.Distance(c.eye), 0.0f, 2e-3) << c.mode;
    VIVect3 f = c.forward;
    if (c.mode == VIWalkCameraOrbit) {
      f = VIVect3(2, 1.68f, 3) - c.eye;
      f.Normalize();
    }
    EXPECT_NEAR(Dot(camera.forward, f), 1.0f, 1e-5) << c.mode;
  }
}
