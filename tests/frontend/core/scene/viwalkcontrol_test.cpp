// Walking a body: fixed steps with a catch-up limit, settling speeds and the
// locomotion they choose, floor following over ledges, the fit under
// ceilings, liquids and their surfaces, sliding along walls and turning to a
// target heading.
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/core/sprites/vicsprite.h"
#include "tests/frontend/core/scene/walk_fixture.h"
#include "tools/writers/frontend/fe_skeleton.h"

namespace {

// Drives a VIWalkControl through small box-built worlds and compares the resulting physics state
// with worked-out values. A test builds the geometry, sets the scene clock, calls Init at a start
// position and then advances time, usually through frames(), whose callback supplies the held
// input. Results are read from Current(), GetEvents() and the step counters. The scene and the
// clock `now` are shared fixture state, so loops that build new geometry for a case first clear
// and re-initialise the scene and set the clock back to zero.
constexpr float kControlPi = 3.14159265f;

// Gives these tests their own suite name; the scene, the clock and helpers such as world(),
// boxes() and frames() come from the base fixture.
class WalkTest : public WalkSceneTest {};

}  // namespace

TEST_F(WalkTest, LateUpdatesSimulateAtMostTheCatchUpLimitInFixedSteps) {
  world();
  floorAt(0);
  struct Case {
    int coarse, elapsed, steps, last;
  };
  // Fine mode cuts the elapsed time into 32 ms steps plus a shorter remainder, after capping it at
  // 200 ms: 1000 becomes 200 = 6 x 32 + 8, so seven steps with a last one of 8. A coarse update
  // takes the capped time as a single step.
  const Case cases[] = {
      {0, 1000, 7, 8}, {0, 200, 7, 8}, {0, 64, 2, 32}, {0, 40, 2, 8}, {0, 0, 0, 0}, {1, 1000, 1, 200}, {1, 40, 1, 40},
  };
  for (const Case &c : cases) {
    VIWalkControl w;
    scene.SetTime(now);
    ASSERT_EQ(w.Init(VIVect3(0, 0, 0), VIVect3(), scene), 0);
    now += c.elapsed;
    scene.SetTime(now);
    ASSERT_EQ(w.Process(c.coarse, scene), 0);
    EXPECT_EQ(w.GetLastStepCount(), c.steps) << c.coarse << " " << c.elapsed;
    EXPECT_EQ(w.GetLastStepLength(), c.last) << c.coarse << " " << c.elapsed;
    // Both states carry the full scene time even when the cap cut the simulation short. After 1000
    // ms only 200 are simulated and the other 800 are dropped, not owed to the next update.
    EXPECT_EQ(w.Previous().time, now);
    EXPECT_EQ(w.Current().time, now);
  }
}

TEST_F(WalkTest, WalkAndRunSettleAtTheirSpeedsAndMudHoldsARunToAWalk) {
  struct Case {
    const char *what;
    bool mud, run;
    float speed;
    int locomotion;
  };
  // Mud limits the speed as well as the animation choice: a held run ends at the walking 3.0 with
  // locomotion 1 instead of 8.83 with 3.
  const Case cases[] = {
      {"walk", false, false, 3.0f, 1},
      {"run", false, true, 8.833329f, 3},
      {"run in mud", true, true, 3.0f, 1},
  };
  for (const Case &c : cases) {
    // The previous case's liquid and boxes must be gone before world() builds again, or a dry case
    // and a mud case would mix.
    scene.Clear();
    ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
    world(c.mud ? 8 : 0, 0.3f);  // mud up to the ankles
    floorAt(0);
    VIWalkControl w;
    now = 0;
    scene.SetTime(now);
    ASSERT_EQ(w.Init(VIVect3(0, 0, 0), VIVect3(), scene), 0);
    // 100 frames of 32 ms are 3.2 seconds, long enough for the speed to settle within the
    // tolerance below.
    frames(w, 100, 32, [&] { c.run ? w.Run(1, 0) : w.Walk(1, 0); });
    EXPECT_NEAR(w.Current().velocity.z, c.speed, 1e-3) << c.what;
    EXPECT_NEAR(w.Current().velocity.x, 0.0f, 1e-5) << c.what;
    EXPECT_EQ(w.Current().locomotion, c.locomotion) << c.what;
    EXPECT_EQ(w.Current().state & VIWalkOnFloor, VIWalkOnFloor) << c.what;
    EXPECT_EQ(w.Current().state & VIWalkFeetInMud, c.mud ? VIWalkFeetInMud : 0) << c.what;
    EXPECT_NEAR(w.Current().location.y, 0.0f, 2e-3) << c.what;
    // Let go: it comes to rest standing.
    frames(w, 100, 32);
    EXPECT_NEAR(w.Current().velocity.z, 0.0f, 1e-3);
    EXPECT_EQ(w.Current().locomotion, 0);
  }
}

TEST_F(WalkTest, ALowLedgeIsSmoothedAndAHighOneIsFallenFrom) {
  struct Case {
    float drop;
    bool falls;
  };
  // The two drops bracket the limit between following the floor down and falling: 0.5 keeps
  // contact, 0.7 loses it.
  const Case cases[] = {{0.5f, false}, {0.7f, true}};
  for (const Case &c : cases) {
    scene.Clear();
    ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
    world();
    // The upper floor ends at z = 2, where the lower one begins with its top at -drop. Walking
    // forward is +z, so the body crosses the edge on its own.
    boxes({boxOf(-10, -5, -10, 10, 0, 2), boxOf(-10, -5, 2, 10, -c.drop, 50)});
    VIWalkControl w;
    now = 0;
    scene.SetTime(now);
    ASSERT_EQ(w.Init(VIVect3(0, 0, 0), VIVect3(), scene), 0);
    bool fell = false, landed = false, smoothed = false;
    float lastSmoothing = 0.0f;
    for (int i = 0; i < 120 && !landed; ++i) {
      frames(w, 1, 32, [&] { w.Walk(1, 0); });
      const VIWalkPhysics &p = w.Current();
      if (!(p.state & VIWalkOnFloor)) {
        fell = true;
        EXPECT_EQ(p.locomotion, 6);
      }
      // Event 16 reports the landing and ends the loop, so the height is checked on the very frame
      // the body touches down.
      if (w.GetEvents() == 16) {
        landed = true;
        EXPECT_NEAR(p.location.y, -c.drop, 2e-3);
      }
      // The upper floor is at 0 and the lower at -0.5, so a floor height under -0.25 marks the
      // first frame on the lower one. The offset is checked only then, before it has decayed.
      if (!c.falls && !smoothed && p.floorHeight < -0.25f) {
        // The drop shows as an offset that then decays at 6 per second.
        smoothed = true;
        EXPECT_NEAR(p.smoothing, c.drop, 2e-3);
        EXPECT_NEAR(p.GetSmoothLocation().y, 0.0f, 2e-3);
        // Copied before the next frame, because p is bound to the control's state and need not
        // keep this value once it advances.
        lastSmoothing = p.smoothing;
        frames(w, 1, 32, [&] { w.Walk(1, 0); });
        // One 32 ms frame takes off 6 x 0.032 = 0.192, so an offset of 0.5 falls to about 0.308.
        // The decay is linear, not proportional to what is left.
        EXPECT_NEAR(w.Current().smoothing, lastSmoothing - 6.0f * 0.032f, 1e-4);
      }
    }
    EXPECT_EQ(fell, c.falls) << c.drop;
    EXPECT_EQ(landed, c.falls) << c.drop;
    EXPECT_EQ(smoothed, !c.falls) << c.drop;
    EXPECT_NEAR(w.Current().floorHeight, -c.drop, 2e-3);
  }
}

TEST_F(WalkTest, AGapLowerThanTheBodyCannotBeEntered) {
  struct Case {
    float ceiling;  // above the lower floor; the floor steps up 0.25 under it
    bool enters;
  };
  // What counts is the room above the raised floor, not above the lower one: 2.0 - 0.25 = 1.75 is
  // too low, while 2.1 - 0.25 = 1.85 lets the body in.
  const Case cases[] = {{2.0f, false}, {2.1f, true}};
  for (const Case &c : cases) {
    scene.Clear();
    ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
    world();
    boxes({boxOf(-10, -5, -10, 10, 0, 2), boxOf(-10, -5, 2, 10, 0.25f, 50), boxOf(-10, c.ceiling, 2, 10, 10, 50)});
    VIWalkControl w;
    now = 0;
    scene.SetTime(now);
    ASSERT_EQ(w.Init(VIVect3(0, 0, 0), VIVect3(), scene), 0);
    frames(w, 60, 32, [&] { w.Walk(1, 0); });
    if (c.enters) {
      EXPECT_GT(w.Current().location.z, 4.0f);
      EXPECT_NEAR(w.Current().floorHeight, 0.25f, 2e-3);
    } else {
      EXPECT_LT(w.Current().location.z, 2.1f);
      // A refused body must not have been lifted onto the step either, so its floor is still the
      // lower one.
      EXPECT_NEAR(w.Current().floorHeight, 0.0f, 2e-3);
    }
  }
}

TEST_F(WalkTest, AWallIsSlidAlong) {
  world();
  boxes({boxOf(-50, -5, -50, 50, 0, 50), boxOf(-50, 0, 3, 50, 5, 4)});
  VIWalkControl w;
  scene.SetTime(now);
  ASSERT_EQ(w.Init(VIVect3(0, 0, 0), VIVect3(), scene), 0);
  frames(w, 60, 32, [&] { w.Walk(1, 1); });  // forward is +z, side is -x
  // The wall's near face is at z = 3 and the body stops 0.6 short of it, at 2.4, while its
  // sideways motion carries on.
  EXPECT_NEAR(w.Current().location.z, 3.0f - 0.6f, 1e-2);
  EXPECT_LT(w.Current().location.x, -3.0f);
  EXPECT_EQ(w.Current().state & VIWalkTouching, VIWalkTouching);
}

TEST_F(WalkTest, WaterPullsGentlyBelowItsSurfaceAndHoldsTheBodyAtIt) {
  world(1, 0.0f);
  // Deep under: gravity is (0, -1, 0) with the liquid's drag.
  VIWalkControl w;
  scene.SetTime(now);
  ASSERT_EQ(w.Init(VIVect3(0, -20, 0), VIVect3(), scene), 0);
  // These frames let the control work out its liquid state and pick up some speed before one
  // single step is measured.
  frames(w, 2, 32);
  ASSERT_TRUE(w.IsUnderWater());
  ASSERT_TRUE(w.IsUnderLiquid());
  ASSERT_FALSE(w.IsAtLiquidSurface());
  const float before = w.Current().velocity.y;
  frames(w, 1, 32);
  const float t = 0.032f;
  // Gravity is added first and drag then scales the sum, so the order matters. Over 0.032 s the
  // factor is 0.02^0.032, about 0.882; from rest one step would give -0.032 x 0.882, about -0.028.
  EXPECT_NEAR(w.Current().velocity.y, (before + VIWalkControl::WGravity.y * t) * std::pow(0.02f, t), 1e-6);
  EXPECT_EQ(w.Current().locomotion, 13);  // treading water

  // At the surface: no gravity, the nose five degrees down, and swimming up
  // does not lift the body out.
  VIWalkControl s;
  ASSERT_EQ(s.Init(VIVect3(), VIVect3(), scene), 0);
  VIWalkPhysics floating;
  // The surface is at 0 and is compared with a point 1.2 above the location, so this start puts
  // that point 0.05 under water.
  floating.location = VIVect3(0, -1.2f - 0.05f, 0);
  floating.state = VIWalkInWater | VIWalkWaterSurface;
  ASSERT_EQ(s.SetUpdatePhysics(floating, scene), 0);
  frames(s, 2, 32);
  ASSERT_TRUE(s.IsAtLiquidSurface());
  const float y = s.Current().location.y;
  frames(s, 30, 32);
  EXPECT_NEAR(s.Current().location.y, y, 1e-5);
  EXPECT_EQ(s.Current().velocity.y, 0.0f);
  EXPECT_NEAR(s.Current().orientation.y, -0.08726645f, 1e-6);
  frames(s, 30, 32, [&] { s.SwimUp(1); });
  // Thirty frames of swimming up may bring the 1.2 point to the surface but not through it, beyond
  // rounding.
  EXPECT_LE(s.Current().location.y + 1.2f, 1e-4);
  EXPECT_LE(s.Current().velocity.y, 0.0f);
  EXPECT_TRUE(s.IsAtLiquidSurface());
}

TEST_F(WalkTest, TurningToATargetStopsOnItOnlyWithTheTargetBit) {
  world();
  floorAt(0);
  struct Case {
    bool bit;  // without it the held turn goes past the target
  };
  const Case cases[] = {{true}, {false}};
  for (const Case &c : cases) {
    VIWalkControl w;
    scene.SetTime(now);
    ASSERT_EQ(w.Init(VIVect3(0, 0, 0), VIVect3(), scene), 0);
    if (c.bit) {
      // The bit is set in both the current and the previous state, so it is present whichever of
      // them the next step reads.
      w.CurrentPhysics().state |= VIWalkTurnToTarget;
      w.PreviousPhysics().state |= VIWalkTurnToTarget;
    }
    frames(w, 60, 32, [&] {
      w.SetTargetHeading(1.0f);
      // Only the case without the bit needs a held turn; with it, the target heading alone makes
      // the body turn.
      if (!c.bit) w.TurnLeft(1);
    });
    if (c.bit) {
      // The heading lands on the target itself and the turning speed is zeroed, so no later frame
      // drifts past it.
      EXPECT_FLOAT_EQ(w.Current().orientation.x, 1.0f);
      EXPECT_EQ(w.Current().angularVelocity.x, 0.0f);
    } else {
      EXPECT_GT(w.Current().orientation.x, 1.0f);
    }
  }
}

TEST_F(WalkTest, TheBodyLeansWithTheWorldsFloorOnly) {
  world();
  VIWalkControl w;
  scene.SetTime(now);
  ASSERT_EQ(w.Init(VIVect3(0, 0, 0), VIVect3(), scene), 0);
  const float a = 0.3f;
  struct Case {
    bool onWorld;
    float heading;
    VIVect3 normal;
    float pitch, roll;
  };
  // A floor rising towards +z: facing it the nose goes up (negative pitch
  // is nose up); side on, the body rolls instead.
  const Case cases[] = {
      {true, 0.0f, VIVect3(0, std::cos(a), -std::sin(a)), -a, 0.0f},
      {true, kControlPi / 2, VIVect3(0, std::cos(a), -std::sin(a)), 0.0f, a},
      {true, 0.0f, VIVect3(0, 1, 0), 0.0f, 0.0f},
      {false, 0.0f, VIVect3(0, std::cos(a), -std::sin(a)), 0.0f, 0.0f},
  };
  for (const Case &c : cases) {
    // CalcPitchRollToLandscape takes the floor bits and the normal from the previous state, so the
    // cases are written there.
    VIWalkPhysics &p = w.PreviousPhysics();
    p.state = c.onWorld ? (VIWalkOnFloor | VIWalkOnWorld) : VIWalkOnFloor;
    p.floorNormal = c.normal;
    // Pitch and roll start at 0.7 so that the level cases prove they are overwritten with zero,
    // not just left alone.
    VIVect3 hpr(c.heading, 0.7f, 0.7f);
    ASSERT_EQ(w.CalcPitchRollToLandscape(hpr), 0);
    // Magnitudes are compared, which leaves the direction of the lean open here.
    EXPECT_NEAR(std::fabs(hpr.y), std::fabs(c.pitch), 1e-5) << c.onWorld << " " << c.heading;
    EXPECT_NEAR(std::fabs(hpr.z), std::fabs(c.roll), 1e-5) << c.onWorld << " " << c.heading;
  }
}

TEST_F(WalkTest, TheCharacterFallsAndIsToldItLanded) {
  world();
  boxes({boxOf(-10, -5, -10, 10, 0, 2), boxOf(-10, -5, 2, 10, -0.7f, 50)});
  // A character whose every locomotion plays one swing.
  const toolwriters::FeSkeleton skeleton = toolwriters::frontEndHumanoid();
  const int swing = toolwriters::buildAnimation(
      toolwriters::frontEndSwing(skeleton, skeleton.Names(), 4, VIVect3(0, 1, 0), 0.2f), scene);
  ASSERT_GE(swing, 0);
  const int h = scene.CreateSprite(VISpriteCharacter, 1);
  VICSprite &c = *static_cast<VICSprite *>(scene.Sprite(h));
  ASSERT_EQ(c.Init(0, 0, 0, 1.0f, 1), 0);
  ASSERT_EQ(toolwriters::buildSkeleton(skeleton, c, scene), 0);
  // Entries 0 to 13 cover the locomotion numbers, including 13 for treading water. They share one
  // animation, so the checks below tell them apart by entry number, not by pose.
  for (int id = 0; id < 14; ++id) {
    VICSpriteAnimEntry e;
    e.animation[0] = swing;
    ASSERT_EQ(c.SetAnimEntry(id, e), 0);
  }
  ASSERT_EQ(c.SetDefaultEntries(), 0);
  ASSERT_EQ(c.SetAnimPriorities(), 0);
  ASSERT_EQ(c.Share(scene, raster), 0);
  ASSERT_EQ(c.SetDefaults(scene), 0);

  VIWalkControl w;
  scene.SetTime(now);
  ASSERT_EQ(w.Init(VIVect3(0, 0, 0), VIVect3(), scene), 0);
  bool sawFall = false, sawLanding = false;
  for (int i = 0; i < 80 && !sawLanding; ++i) {
    frames(w, 1, 32, [&] { w.Walk(1, 0); });
    // The sprite is updated after each simulated frame, so the state read below belongs to the
    // same frame as the locomotion and events.
    ASSERT_EQ(w.UpdateSprite(c, scene), 0);
    if (w.Current().locomotion == 6) {
      sawFall = true;
      EXPECT_EQ(c.CurrentState(0).animation, 6);
    }
    if (w.GetEvents() == 16) {
      sawLanding = true;
      // The landing event selects entry 7 in the same frame, replacing the falling entry 6.
      EXPECT_EQ(c.CurrentState(0).animation, 7);
    }
  }
  EXPECT_TRUE(sawFall);
  EXPECT_TRUE(sawLanding);
}
