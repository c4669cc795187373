// The scene's day: hour keys, their blend, the overcast shade, the fog of a
// liquid the camera is in, the outdoors level and the personal light.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/frontend/core/fixtures/sky_fixture.h"

namespace {

constexpr float kByte = 0.0039215684f;

VIColor32F bytes(float r, float g, float b) { return VIColor32F(r * kByte, g * kByte, b * kByte, 0.0f); }

void expectColour(const VIColor32F &got, const VIColor32F &want) {
  EXPECT_NEAR(got.r, want.r, 1e-5f);
  EXPECT_NEAR(got.g, want.g, 1e-5f);
  EXPECT_NEAR(got.b, want.b, 1e-5f);
  EXPECT_NEAR(got.a, want.a, 1e-5f);
}

class TimeOfDayTest : public SkyTest {
 protected:
  void lights() { ASSERT_EQ(scene.SetupTimeOfDayLights(camera, VITerrainProfileBlend()), 0); }
  VIRasterRenderState &state() { return VIRaster::State(); }
};

}  // namespace

TEST_F(TimeOfDayTest, HoursAreClampedAndTheKeysFollowTheTable) {
  const struct {
    float in, stored;
  } clamps[] = {{-3.0f, 0.0f}, {24.0f, 23.999989f}, {12.5f, 12.5f}, {0.0f, 0.0f}};
  for (const auto &c : clamps) {
    scene.SetTimeOfDay(c.in);
    EXPECT_FLOAT_EQ(scene.GetTimeOfDay(), c.stored) << c.in;
  }
  // Init leaves the day at 10 o'clock.
  ASSERT_EQ(scene.InitTimeOfDay(), 0);
  EXPECT_FLOAT_EQ(scene.GetTimeOfDay(), 10.0f);

  const VISceneHourKey &noon = scene.HourKey(12);
  expectColour(noon.ambientClear, bytes(102, 102, 102));
  expectColour(noon.sunClear, bytes(255, 250, 240));
  EXPECT_EQ(noon.sunClear.r, 0.99999994f);
  expectColour(noon.tintClear, noon.sunClear);
  expectColour(noon.tintOvercast, VIColor32F(0.7f, 0.7f, 0.7f, 0));
  expectColour(noon.ambientOvercast, VIColor32F(0.9f * 102 * kByte, 0.9f * 102 * kByte, 0.9f * 102 * kByte, 0));
  expectColour(noon.sunOvercast, VIColor32F(0, 0, 0, 0));
  expectColour(scene.HourKey(3).tintOvercast, VIColor32F(0.2f, 0.2f, 0.2f, 0));
  expectColour(scene.HourKey(18).tintOvercast, VIColor32F(0.35f, 0.35f, 0.35f, 0));
  expectColour(scene.HourKey(0).sunClear, bytes(70, 0, 190));
  // 15 degrees an hour: the sun rises in +x at 6 and stands overhead at noon.
  EXPECT_NEAR(scene.HourKey(6).sunDirection.x, -1.0f, 1e-5f);
  EXPECT_NEAR(scene.HourKey(6).sunDirection.y, 0.0f, 1e-5f);
  EXPECT_NEAR(scene.HourKey(12).sunDirection.y, -1.0f, 1e-5f);
}

TEST_F(TimeOfDayTest, TheHourBlendsItsKeysAndTheOvercastShadesThem) {
  setUpSky();
  scene.World().profiles[0].overcastScale = 1.0f;
  // Half past eleven at night: hours 23 and 0 half and half.
  scene.SetTimeOfDay(23.5f);
  lights();
  expectColour(state().sunColor, bytes(75, 0, 205));
  expectColour(scene.GetCurrentSunColor(), bytes(75, 0, 205));
  expectColour(state().ambient, bytes(75, 75, 100));
  EXPECT_EQ(state().ambientOn, 1);
  EXPECT_EQ(state().sunOn, 1);

  // A clear sky: the clear sun of the hour.
  scene.SetTimeOfDay(12.0f);
  lights();
  expectColour(state().sunColor, bytes(255, 250, 240));
  // Overcast, at a profile's full scale: a black sun and the overcast
  // ambient.
  ASSERT_EQ(atmosphere().SetDefaultSky(VIAtmosphere::SKY_DARKCLOUDS, true), 0);
  step(100);
  ASSERT_FLOAT_EQ(atmosphere().GetOvercastInterp(), 1.0f);
  lights();
  expectColour(state().sunColor, VIColor32F(0, 0, 0, 0));
  expectColour(state().ambient, scene.HourKey(12).ambientOvercast);
  // A profile that overcast does not darken keeps the clear sun.
  scene.World().profiles[0].overcastScale = 0.0f;
  lights();
  expectColour(state().sunColor, bytes(255, 250, 240));
}

TEST_F(TimeOfDayTest, TheLiquidAroundTheEyeColoursTheFog) {
  scene.World().profiles[0].fogNear = 30.0f;
  scene.World().profiles[0].fogFar = 400.0f;
  scene.World().profiles[0].skyColour = VIColor32F(1, 1, 1, 1);
  scene.SetTimeOfDay(12.0f);
  lights();
  const VIColor32F sun = scene.GetCurrentSunColor();
  const struct {
    int env;
    VIColor32F colour;
    float nearZ, farZ;
  } cases[] = {
      {0, VIColor32F(sun.r, sun.g, sun.b, 0.0f), 30.0f, 400.0f},
      {1, VIColor32F(0, 0.5f * sun.g, sun.b, 0.4f), 0.0f, 20.0f},
      // Water wins over lava.
      {5, VIColor32F(0, 0.5f * sun.g, sun.b, 0.4f), 0.0f, 20.0f},
      {4, VIColor32F(1, 0, 0, 1), 0.0f, 20.0f},
      {2, VIColor32F(0.18f * sun.r, 0.56f * sun.g, 0.313f * sun.b, 0.4f), 0.0f, 20.0f},
      {8, VIColor32F(70 * kByte * sun.r, 65 * kByte * sun.g, 50 * kByte * sun.b, 255 * kByte * 0.4f), 0.0f, 5.0f},
      // No leaf: no liquid.
      {-1, VIColor32F(sun.r, sun.g, sun.b, 0.0f), 30.0f, 400.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.env);
    ASSERT_EQ(scene.SetupTimeOfDayFog(VITerrainProfileBlend(), c.env), 0);
    EXPECT_EQ(raster->fogEnabled, 1);
    expectColour(raster->fogColor, c.colour);
    EXPECT_FLOAT_EQ(raster->fogNear, c.nearZ);
    EXPECT_FLOAT_EQ(raster->fogFar, c.farZ);
  }
  // The load radius caps the far distance.
  scene.World().profiles[0].fogFar = 5000.0f;
  scene.SetupTimeOfDayFog(VITerrainProfileBlend(), 0);
  EXPECT_FLOAT_EQ(raster->fogFar, scene.GetStreamRadius(VIScene::kLoadRadius));
  EXPECT_FLOAT_EQ(scene.CalcFarPlane(VIVect3()), 5000.0f);
}

TEST_F(TimeOfDayTest, TheOutdoorsLevelJumpsFirstAndThenMovesAFifthASecond) {
  ground->colour = VIColor32F(1, 1, 1, 0.2f);
  scene.SetTime(1000);
  ASSERT_EQ(scene.CalcOutdoorsIntensity(camera), 0);
  EXPECT_FLOAT_EQ(scene.SoundTrack().outdoors, 0.2f);
  EXPECT_EQ(scene.SoundTrack().outdoorsTime, 1000);
  // Outdoors ground: half a second moves the level by 0.1 only.
  ground->colour.a = 1.0f;
  scene.SetTime(1500);
  scene.CalcOutdoorsIntensity(camera);
  EXPECT_NEAR(scene.SoundTrack().outdoors, 0.3f, 1e-6f);
  scene.SetTime(11500);
  scene.CalcOutdoorsIntensity(camera);
  EXPECT_FLOAT_EQ(scene.SoundTrack().outdoors, 1.0f);
  // A ground that is not static, or no ground within 15 below: nothing
  // changes, the time included.
  scene.Actor(groundActor).flags &= ~VIActorStatic;
  ground->colour.a = 0.0f;
  scene.SetTime(20000);
  scene.CalcOutdoorsIntensity(camera);
  EXPECT_FLOAT_EQ(scene.SoundTrack().outdoors, 1.0f);
  EXPECT_EQ(scene.SoundTrack().outdoorsTime, 11500);
  scene.Actor(groundActor).flags |= VIActorStatic;
  ground->height = -20.0f;
  scene.CalcOutdoorsIntensity(camera);
  EXPECT_EQ(scene.SoundTrack().outdoorsTime, 11500);
}

TEST_F(TimeOfDayTest, ThePersonalLightFadesInAtNightAndModeTwoLeavesItAlone) {
  scene.SetPersonalLight(VIVect3(1, 2, 3), 20.0f, VIColor32F(1, 1, 1, 1));
  scene.SetTimeOfDay(18.0f);
  const struct {
    long time;
    float intensity;
  } steps[] = {{0, 0.0f}, {1000, 2.0f}, {5000, 10.0f}, {20000, 20.0f}};
  for (const auto &s : steps) {
    scene.SetTime(s.time);
    lights();
    EXPECT_FLOAT_EQ(scene.GetPersonalLightIntensity(), s.intensity) << s.time;
  }
  EXPECT_FLOAT_EQ(state().pointRange, 20.0f);
  EXPECT_EQ(state().pointOn, 1);
  // By day it fades out again.
  scene.SetTimeOfDay(12.0f);
  scene.SetTime(25000);
  lights();
  EXPECT_FLOAT_EQ(scene.GetPersonalLightIntensity(), 10.0f);
  // Mode 2: neither drawn nor updated.
  scene.SetPersonalLightMode(VIPersonalLightOff);
  scene.SetTimeOfDay(18.0f);
  scene.SetTime(30000);
  lights();
  EXPECT_FLOAT_EQ(scene.GetPersonalLightIntensity(), 10.0f);
  EXPECT_EQ(state().pointOn, 0);
  // Mode 1: on even at noon.
  scene.SetPersonalLightMode(VIPersonalLightOn);
  scene.SetTimeOfDay(12.0f);
  scene.SetTime(31000);
  lights();
  EXPECT_FLOAT_EQ(scene.GetPersonalLightIntensity(), 20.0f);
  // At an actor: three of its up axes above it.
  scene.SetActorLocation(groundActor, VIVect3(5, 1, 0));
  scene.SetPersonalLight(groundActor, 12.0f, VIColor32F(1, 0, 0, 1));
  EXPECT_FLOAT_EQ(scene.GetPersonalLightLocation().y, 4.0f);
}

TEST_F(TimeOfDayTest, TheSkySetUpFollowsTheDominantProfile) {
  setUpSky();
  ASSERT_EQ(scene.SetSky(), 0);
  EXPECT_GE(scene.GetShadowMaterial(), -1);
  scene.World().profiles[0].skyType = VIAtmosphere::SKY_DARKCLOUDS;
  VIScene::PrevSkyType = 1;
  ASSERT_EQ(scene.SetSky(camera, 0), 0);
  EXPECT_EQ(VIScene::PrevSkyType, 2);
  EXPECT_EQ(atmosphere().TargetSkyType(), VIAtmosphere::SKY_DARKCLOUDS);
  EXPECT_GT(atmosphere().Transition(), 0.0f);
  EXPECT_EQ(atmosphere().PlaneOfSky(), 0);
  VIScene::PrevSkyType = 1;
}
