/*
 * Checks the effects laid over a camera pose and the fly camera that carries them. An effect has
 * two independent parts: a manual pose blended in and out over time, and a shake whose amount
 * moves towards a target. Update advances the timed values, while Apply changes an eye and
 * direction in place and moves the shake one step on. The fly camera turns input into forces, and
 * its Process simulates the scene time since the last call in short steps, then places the camera
 * with the effect applied.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/scene/vicameraeffect.h"
#include "frontend/core/scene/viflycamera.h"
#include "frontend/core/scene/viscene.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;

void expectNear(const VIVect3 &a, const VIVect3 &b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The view direction for a heading and pitch in radians. Heading turns from +z towards +x, so
// look(kPi / 2, 0) is (1, 0, 0); a positive pitch looks down.
VIVect3 look(float h, float p) { return VIVect3(std::sin(h) * std::cos(p), -std::sin(p), std::cos(h) * std::cos(p)); }

TEST(CameraEffect, ABlendOfOneUsesTheManualPoseExactly) {
  VICameraEffect e;
  const VIVect3 pos(5, 6, 7), hpr(0.7f, 0.3f, 0.9f);
  // A blend time of 0 takes the full manual pose at once, with no Update needed.
  e.BeginManual(pos, hpr, 0.0f);
  EXPECT_EQ(e.ManualTerp(), 1.0f);
  VIVect3 eye(1, 2, 3), dir(0, 0, 1);
  e.Apply(eye, dir);
  EXPECT_EQ(eye, pos);
  // Roll does not enter the direction.
  expectNear(dir, look(0.7f, 0.3f), 1e-6f);
}

TEST(CameraEffect, ABlendEasesInWithOneMinusCosine) {
  // The camera looks down +z from the origin; the manual pose is a quarter
  // turn of heading away, at (100, 0, 0).
  struct Case {
    float blend;
  } cases[] = {{0.01f}, {0.25f}, {0.5f}, {0.9f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.blend);
    VICameraEffect e;
    // With a blend time of one second, the time passed to Update equals the blend reached.
    e.BeginManual(VIVect3(100, 0, 0), VIVect3(kPi / 2, 0, 0), 1.0f);
    e.Update(c.blend);
    ASSERT_NEAR(e.ManualTerp(), c.blend, 1e-6f);
    // For a blend of 0.5 the weight is 1 - cos(45 degrees) = 0.293, which puts the eye at x = 29.3
    // and the heading at 26.4 degrees.
    float w = 1.0f - std::cos(c.blend * kPi / 2);
    VIVect3 eye(0, 0, 0), dir(0, 0, 1);
    e.Apply(eye, dir);
    expectNear(eye, VIVect3(100 * w, 0, 0));
    // A turn about one axis: the slerp moves the heading linearly in w.
    expectNear(dir, look(w * kPi / 2, 0));
  }
}

TEST(CameraEffect, TheBlendRisesAndFallsBetweenItsEnds) {
  VICameraEffect e;
  e.BeginManual(VIVect3(), VIVect3(), 0.5f);
  EXPECT_EQ(e.ManualTerp(), 0.0f);
  e.Update(0.3f);
  // 0.3 of 0.5 seconds is 0.6; the second step would reach 1.2 and is held at 1.
  EXPECT_NEAR(e.ManualTerp(), 0.6f, 1e-6f);
  e.Update(0.3f);
  EXPECT_EQ(e.ManualTerp(), 1.0f);
  e.Update(1.0f);
  EXPECT_EQ(e.ManualTerp(), 1.0f);
  // The way out has its own time: over two seconds the blend loses 0.5 per second.
  e.EndManual(2.0f);
  e.Update(1.0f);
  EXPECT_NEAR(e.ManualTerp(), 0.5f, 1e-6f);
  e.Update(5.0f);
  EXPECT_EQ(e.ManualTerp(), 0.0f);
  // Without a blend the pose passes untouched.
  VIVect3 eye(1, 2, 3), dir(0.6f, 0, 0.8f);
  e.Apply(eye, dir);
  EXPECT_EQ(eye, VIVect3(1, 2, 3));
  EXPECT_EQ(dir, VIVect3(0.6f, 0, 0.8f));
  e.BeginManual(VIVect3(), VIVect3(), 0.0f);
  e.EndManual(0.0f);
  EXPECT_EQ(e.ManualTerp(), 0.0f);
}

TEST(CameraEffect, ShakeTerpTwiceStartsFromTheFirstTarget) {
  VICameraEffect e;
  e.Shake(VICameraEffect::SPEED_SLOW, 0.0f);
  e.ShakeTerp(10.0f, 1.0f);
  EXPECT_EQ(e.GetAmount(), 0.0f);
  e.Update(0.3f);
  EXPECT_NEAR(e.GetAmount(), 3.0f, 1e-5f);
  // A new target while the old one is pending first jumps to the old one, 10, and then needs (20 -
  // 10) / 2 = 5 per second.
  e.ShakeTerp(20.0f, 2.0f);
  EXPECT_EQ(e.GetAmount(), 10.0f);
  EXPECT_EQ(e.GetTarget(), 20.0f);
  EXPECT_NEAR(e.GetAmountRate(), 5.0f, 1e-6f);
  // Three seconds at 5 would reach 25; the amount stops at the target and the rate drops to 0.
  e.Update(3.0f);
  EXPECT_EQ(e.GetAmount(), 20.0f);
  EXPECT_EQ(e.GetAmountRate(), 0.0f);
  // Falling towards a lower target stops at it too.
  e.ShakeTerp(4.0f, 1.0f);
  e.Update(10.0f);
  EXPECT_EQ(e.GetAmount(), 4.0f);
  // A time of 0 sets the amount at once and leaves no rate.
  e.ShakeTerp(7.0f, 0.0f);
  EXPECT_EQ(e.GetAmount(), 7.0f);
  EXPECT_EQ(e.GetAmountRate(), 0.0f);
  // No shake running: the amount does not move.
  e.Reset();
  e.ShakeTerp(10.0f, 1.0f);
  e.Update(0.5f);
  EXPECT_EQ(e.GetAmount(), 0.0f);
}

TEST(CameraEffect, EachSpeedStepsThroughItsPatternOncePerFrame) {
  struct Case {
    int speed;
    // The sign and strength of the shake on successive Apply calls. Speed 1 has six steps, and its
    // seventh value shows the pattern starting again.
    float pattern[7];
  } cases[] = {
      {1, {1, 0.7f, -0.7f, -1, -0.7f, 0.7f, 1}},
      {2, {1, 1, -1, -1, 1, 1, -1}},
      {3, {1, -1, 1, -1, 1, -1, 1}},
      // Speeds past the tables come from spell data: no shake.
      {4, {0, 0, 0, 0, 0, 0, 0}},
      {7, {0, 0, 0, 0, 0, 0, 0}},
      {-1, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.speed);
    VICameraEffect e;
    e.Shake(static_cast<VICameraEffect::SPEED>(c.speed), 4.0f);
    for (float s : c.pattern) {
      // A fresh pose for each sample, so only the effect's step carries over. The direction has
      // length 2 to show that it is normalised.
      VIVect3 eye(0, 10, 0), dir(0, 0, 2);
      e.Apply(eye, dir);
      // At full strength the eye moves 4 * 0.025 = 0.1 and the direction tilts by 4 * 0.009 =
      // 0.036.
      EXPECT_NEAR(eye.y, 10 + 4.0f * 0.024999999f * s, 1e-6f);
      // The direction is normalised before the tilt, not after.
      EXPECT_NEAR(dir.y, 4.0f * 0.009f * s, 1e-6f);
    }
    if (c.speed > 3 || c.speed < 0) {
      EXPECT_EQ(e.GetSpeed(), VICameraEffect::SPEED_NONE);
    }
  }
}

TEST(CameraEffect, ResetStopsTheShakeButKeepsTheOverride) {
  VICameraEffect e;
  e.BeginManual(VIVect3(1, 1, 1), VIVect3(), 0.0f);
  e.Shake(VICameraEffect::SPEED_FAST, 2.0f);
  e.Reset();
  EXPECT_EQ(e.GetSpeed(), VICameraEffect::SPEED_NONE);
  EXPECT_EQ(e.GetStep(), 0);
  EXPECT_EQ(e.ManualTerp(), 1.0f);
  EXPECT_EQ(e.ManualXyz(), VIVect3(1, 1, 1));
  // Moving the manual pose does not restart its blend.
  e.SetManualXyz(VIVect3(2, 2, 2));
  e.SetManualHpr(VIVect3(0.5f, 0, 0));
  EXPECT_EQ(e.ManualTerp(), 1.0f);
  EXPECT_EQ(e.ManualHpr(), VIVect3(0.5f, 0, 0));
}

TEST(CameraEffect, TheSpellEffectSystemReachesTheEffectItIsGiven) {
  VISpellEffectSystem spells;
  VICameraEffect e;
  EXPECT_EQ(spells.GetCameraEffect(), nullptr);
  spells.SetCameraEffect(&e);
  // The system hands back the object it was given, so a shake started through it shows in e.
  spells.GetCameraEffect()->Shake(VICameraEffect::SPEED_MEDIUM, 1.0f);
  EXPECT_EQ(e.GetSpeed(), VICameraEffect::SPEED_MEDIUM);
}

class FlyCameraTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    raster->Viewport(0, 0, 640, 512);
    VIVect3 eye(0, 0, 0), dir(0, 0, 1);
    ASSERT_EQ(cam.Init(*raster, eye, dir, 55.0f, 1.25f, 0.1f, 1000.0f), 0);
    // Scene time is in milliseconds. A fly camera takes its starting time from the scene in Init,
    // so this has to be set before.
    scene.SetTime(1000);
  }
  VICamera cam;
  VIScene scene;
};

TEST_F(FlyCameraTest, InitTakesTheCameraPoseAndPlacesIt) {
  VIVect3 eye(3, 4, 5), dir = look(0.5f, 0.2f);
  ASSERT_EQ(cam(eye, dir), 0);
  VIFlyCamera fly;
  ASSERT_EQ(fly.Init(cam, scene), 0);
  expectNear(fly.GetState().position, VIVect3(3, 4, 5));
  // Heading and pitch are recovered from the camera's forward vector.
  EXPECT_NEAR(fly.GetState().orientation.x, 0.5f, 1e-5f);
  EXPECT_NEAR(fly.GetState().orientation.y, 0.2f, 1e-5f);
  EXPECT_EQ(fly.GetLastTime(), 1000);
  expectNear(cam.eye, VIVect3(3, 4, 5));
  expectNear(cam.forward, look(0.5f, 0.2f));
}

TEST_F(FlyCameraTest, HeldFullInputSettlesAtTheTopSpeeds) {
  VIFlyCamera fly, turn;
  ASSERT_EQ(fly.Init(VIVect3(), VIVect3(0.3f, 0.2f, 0), cam, scene), 0);
  ASSERT_EQ(turn.Init(VIVect3(), VIVect3(), cam, scene), 0);
  // 300 frames of 32 ms are 9.6 seconds, long enough for the speeds to level off.
  for (int i = 0; i < 300; ++i) {
    fly.Forward(5.0f, 0.0f);  // clamped to 1
    turn.TurnLeft(1.0f);
    scene.SetTime(scene.GetTime() + 32);
    // Both fly cameras place the same camera, so fly goes last for its position to be the one
    // checked at the end.
    ASSERT_EQ(turn.Process(cam, scene), 0);
    ASSERT_EQ(fly.Process(cam, scene), 0);
  }
  EXPECT_NEAR(fly.GetState().velocity.Magnitude(), 45.0f, 0.01f);
  expectNear(fly.GetState().velocity, look(0.3f, 0.2f) * 45.0f, 0.01f);
  EXPECT_NEAR(turn.GetState().angularVelocity.x, 1.5707963f, 0.001f);
  // At a quarter turn per second the heading would pass a full turn in this time if it were not
  // wrapped.
  EXPECT_LT(std::fabs(turn.GetState().orientation.x), 6.2831853f);
  // Forces are spent every frame; the heading stays within a turn.
  EXPECT_EQ(fly.GetState().force, VIVect3());
  expectNear(cam.eye, fly.GetState().position);
}

TEST_F(FlyCameraTest, ALateFrameSimulatesOnlyTheLast200MsInStepsOf32) {
  // 500 ms is cut to 200 = 6 * 32 + 8, which makes seven steps with a last one of 8; 40 = 32 + 8
  // makes two.
  struct Case {
    long late;
    int steps;
    int lastStep;
  } cases[] = {{500, 7, 8}, {200, 7, 8}, {250, 7, 8}, {64, 2, 32}, {40, 2, 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.late);
    scene.SetTime(1000);
    VIFlyCamera fly, ref;
    ASSERT_EQ(fly.Init(VIVect3(), VIVect3(), cam, scene), 0);
    ASSERT_EQ(ref.Init(VIVect3(), VIVect3(), cam, scene), 0);
    fly.Forward(1.0f, 0.5f);
    ref.Forward(1.0f, 0.5f);
    scene.SetTime(1000 + c.late);
    ASSERT_EQ(fly.Process(cam, scene), 0);
    EXPECT_EQ(fly.GetLastStepCount(), c.steps);
    EXPECT_EQ(fly.GetLastStepLength(), c.lastStep);
    // Time beyond the 200 ms is dropped and not made up later: the clock moves to the present.
    EXPECT_EQ(fly.GetLastTime(), 1000 + c.late);
    long simulated = c.late > 200 ? 200 : c.late;
    // The reference repeats the expected steps by hand; the physics takes seconds, hence the
    // factor 0.001.
    for (long left = simulated; left > 0; left -= 32) ref.UpdateCameraPhysics((left < 32 ? left : 32) * 0.001f);
    expectNear(fly.GetState().position, ref.GetState().position, 1e-5f);
    expectNear(fly.GetState().velocity, ref.GetState().velocity, 1e-4f);
    EXPECT_GT(fly.GetState().position.z, 0.0f);
  }
}

TEST_F(FlyCameraTest, PitchStopsShortOfVerticalAndTheCameraCarriesTheShake) {
  VIFlyCamera fly;
  ASSERT_EQ(fly.Init(VIVect3(0, 10, 0), VIVect3(), cam, scene), 0);
  fly.FreeLook(0.0f, 1.0f);
  fly.FreeLook(0.0f, 1.0f);
  fly.Effect().Shake(VICameraEffect::SPEED_FAST, 10.0f);
  scene.SetTime(1032);
  ASSERT_EQ(fly.Process(cam, scene), 0);
  // The limit is about 0.01 short of a quarter turn. At exactly vertical the direction would have
  // no horizontal part, and so no heading.
  EXPECT_NEAR(fly.GetState().orientation.y, 1.5607961f, 1e-6f);
  EXPECT_NEAR(cam.eye.y, 10 + 10 * 0.024999999f, 1e-4f);
  scene.SetTime(1064);
  ASSERT_EQ(fly.Process(cam, scene), 0);
  // The fast pattern goes from 1 to -1, so the eye goes from 10.25 to 9.75. Both are measured from
  // 10: the shake does not build up in the fly camera's own position.
  EXPECT_NEAR(cam.eye.y, 10 - 10 * 0.024999999f, 1e-4f);
}

}  // namespace
