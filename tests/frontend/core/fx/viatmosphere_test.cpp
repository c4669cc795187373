// The atmosphere: its resources, the sky through the day, the transition
// engine, the weather's drops, splashes, sounds and thunder, and the lava
// storm's fireballs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/crand.h"
#include "tests/frontend/core/fixtures/sky_fixture.h"
#include "tests/frontend/core/fixtures/sound_fixture.h"

namespace {

// Drives the atmosphere with a hand-set clock in milliseconds and reads its state back after the
// steps. A test usually sets the sky up, asks for a sky, weather or intensity, then steps forward;
// the atmosphere turns the gap since the last step into progress, so times must rise within a
// test. Fades last 30 seconds, so the tests pick step lengths that land on known fractions of one.
// A second fixture further down builds its own scene on a sound device, because rain loops and
// thunder need playable waves.
class AtmosphereTest : public SkyTest {};

int layerAlpha(VIMaterial &m, int layer) { return m.GetLayerColor(layer).a; }

}  // namespace

TEST_F(AtmosphereTest, AMissingResourceLeavesTheAtmosphereInert) {
  // Nothing registered: -1, and nothing moves or draws.
  EXPECT_EQ(atmosphere().SetResources(scene), -1);
  EXPECT_EQ(atmosphere().ResourcesSet(), 0);
  step(1000);
  EXPECT_EQ(atmosphere().FrameStep(), 0.0f);
  EXPECT_EQ(atmosphere().SetDefaultSky(VIAtmosphere::SKY_DARKCLOUDS, false), -1);
  EXPECT_EQ(atmosphere().SetWeather(VIAtmosphere::WX_RAIN, false), -1);
  EXPECT_EQ(atmosphere().SetSkyColor(scene, VIColor32(1, 2, 3, 4)), -1);
  EXPECT_EQ(atmosphere().RenderSky(scene, camera), 0);
  // Everything but the sounds: still refused.
  toolwriters::writeFrontEndSkyArt(scene, *raster, dictionary, false);
  EXPECT_EQ(atmosphere().SetResources(scene), -1);
  registerSounds();
  ASSERT_EQ(atmosphere().SetResources(scene), 0);
  // Without the dome the second plane cannot be chosen.
  EXPECT_EQ(atmosphere().SkySprite(1), -1);
  // The call returns 0 although plane 1 has no sprite. The refusal shows only in PlaneOfSky
  // staying at 0, so the return value does not tell a caller that the plane changed.
  EXPECT_EQ(atmosphere().SetPlaneOfSky(1), 0);
  EXPECT_EQ(atmosphere().PlaneOfSky(), 0);
  EXPECT_EQ(atmosphere().CurrentSkySprite(), atmosphere().SkySprite(0));
}

TEST_F(AtmosphereTest, ResourcesSetTheSkyUpAndThePlanesSwitch) {
  setUpSky();
  EXPECT_EQ(atmosphere().SkySprite(0), art.sky);
  EXPECT_EQ(atmosphere().SkySprite(1), art.dome);
  // The sky sprites draw behind everything; their own texture is sky type 1.
  VIMaterial &sky = firstMaterial(art.sky);
  EXPECT_EQ(sky.flags & VIMaterial::kZTest, 0);
  EXPECT_EQ(atmosphere().SkyTexture(1), art.skyLayer);
  EXPECT_FLOAT_EQ(sky.passes[0].lodBias, 1.0f);
  EXPECT_FLOAT_EQ(firstMaterial(art.sun).passes[0].lodBias, 1.0f);
  ASSERT_EQ(atmosphere().SetPlaneOfSky(1), 0);
  EXPECT_EQ(atmosphere().CurrentSkySprite(), art.dome);
  ASSERT_EQ(atmosphere().SetPlaneOfSky(0), 0);
  // The sky colour keeps each layer's alpha.
  VIColor32 before = sky.GetLayerColor(0);
  ASSERT_EQ(atmosphere().SetSkyColor(scene, VIColor32(10, 20, 30, 99)), 0);
  EXPECT_EQ(sky.GetLayerColor(0), VIColor32(10, 20, 30, before.a));
  // Drops start in the box, stars on the sky's sphere of 100.
  for (int i = 0; i < VIAtmosphere::kParticles; ++i) {
    EXPECT_LE(std::fabs(atmosphere().Drop(i).offset.x), 5.0f);
    // The alpha stays between 0.02 and 0.18, so a drop is faint but never fully transparent.
    EXPECT_NEAR(atmosphere().Drop(i).colour.a, 0.1f, 0.08f);
  }
  // A byte is spread over the box's width of 10 and centred: 0 gives -5, 255 gives 5, and 71 gives
  // about -2.216.
  EXPECT_FLOAT_EQ(atmosphere().Drop(0).offset.x, 71.0f / 255.0f * 10.0f - 5.0f);
  EXPECT_EQ(VIAtmosphere::mStarParticleDist[3], 72);
  for (int i = 0; i < VIAtmosphere::kStars; ++i) {
    const VIVect3 &p = atmosphere().StarAt(i).position;
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 100.0f, 0.01f);
  }
}

TEST_F(AtmosphereTest, RandomDrawsComeFromTheFrontEndsGeneratorInTheirOrder) {
  // The drops' alphas, then each star's size and phase, from the seeded C
  // library generator the rest of the front end draws from, so a seed
  // replays the sky.
  auto centred = [] {
    // The two draws are separate statements because C++ does not fix which operand of a
    // subtraction is evaluated first. Written as one expression, a and b could swap and the sign
    // of the result would flip.
    int a = hostRand();
    int b = hostRand();
    return static_cast<float>(a - b) / 2147483648.0f;
  };
  auto unit = [] { return static_cast<float>(hostRand()) / static_cast<float>(kHostRandMax); };
  hostSrand(4321);
  ASSERT_EQ(atmosphere().Init(0, *raster, 0), 0);
  // Seeding again with the same number rewinds the generator, so the loops below draw the values
  // Init drew. A draw added to or removed from Init, or a changed order, shifts the values after
  // it and fails here.
  hostSrand(4321);
  for (int i = 0; i < VIAtmosphere::kParticles; ++i)
    ASSERT_FLOAT_EQ(atmosphere().Drop(i).colour.a, 0.1f + centred() * 0.08f) << i;
  for (int i = 0; i < VIAtmosphere::kStars; ++i) {
    ASSERT_FLOAT_EQ(atmosphere().StarAt(i).size, 0.3f + unit() * 0.5f) << i;
    hostRand();  // its twinkle phase
  }
  // The storm's distance and the flash's length are random bytes.
  hostSrand(77);
  atmosphere().ResetLightning();
  hostSrand(77);
  // The distance is drawn before the duration, and swapping them breaks the replay. A distance
  // byte of 128 gives 0.5, so the flash comes 3 seconds before the thunder; bytes up to 25 are
  // raised to 0.1 and bytes from 205 are lowered to 0.8. A duration byte of 128 gives a flash of
  // 0.9 seconds.
  const int distance = hostRand() & 255;
  const int duration = hostRand() & 255;
  EXPECT_FLOAT_EQ(atmosphere().StormDistance(), std::clamp(distance / 256.0f, 0.1f, 0.8f));
  EXPECT_FLOAT_EQ(atmosphere().FlashTrigger(), 6.0f * atmosphere().StormDistance());
  EXPECT_FLOAT_EQ(atmosphere().FlashDuration(), 0.6f + duration / 256.0f * 0.6f);
}

TEST_F(AtmosphereTest, StarsAndTheSunFollowTheHour) {
  setUpSky();
  const struct {
    float hour, stars;
  } cases[] = {{6.0f, 0.0f}, {3.0f, 0.5f}, {21.0f, 0.5f}, {0.0f, 1.0f}, {12.0f, 0.0f}, {18.0f, 0.0f}};
  long t = 0;
  for (const auto &c : cases) {
    // The hours jump about while the clock moves only 20 ms a step, so the brightness must come
    // from the hour alone and not from elapsed time. The expected values fit a straight fall from
    // 1 at midnight to 0 six hours either side: 3 and 21 are both three hours away and give 0.5.
    step(t += 20, c.hour);
    EXPECT_FLOAT_EQ(atmosphere().StarBrightness(), c.stars) << c.hour;
    EXPECT_FLOAT_EQ(atmosphere().SunScale(), 1.0f);
  }
  // The sun overhead at noon, below the horizon at midnight; the moon
  // opposite.
  step(t += 20, 12.0f);
  EXPECT_NEAR(atmosphere().SunMatrix()[3].y, 35.0f, 1e-4f);
  EXPECT_NEAR(atmosphere().MoonMatrix()[3].y, -35.0f, 1e-4f);
  step(t += 20, 0.0f);
  EXPECT_NEAR(atmosphere().SunMatrix()[3].y, -35.0f, 1e-4f);
  // The first step after Init counts from time 0.
  EXPECT_FLOAT_EQ(atmosphere().FrameStep(), 0.02f);
}

TEST_F(AtmosphereTest, DarkCloudsFadeTheSunOutOverThirtySeconds) {
  setUpSky();
  step(1000);
  ASSERT_EQ(atmosphere().SetDefaultSky(VIAtmosphere::SKY_DARKCLOUDS, false), 0);
  // A transition starts at a tiny value instead of 0, because a Transition() of 0 means that none
  // is running.
  EXPECT_FLOAT_EQ(atmosphere().GetOvercastInterp(), 0.00001f);
  float lastOvercast = 0.0f;
  int lastSun = 255;
  for (long t = 1000 + 7500; t <= 1000 + 30000; t += 7500) {
    step(t, 12.0f);
    // The last step ends the transition and puts its progress back to 0, so a 0 read here stands
    // for a finished fade, p = 1.
    float p = atmosphere().Transition() == 0.0f ? 1.0f : atmosphere().Transition();
    EXPECT_GT(atmosphere().GetOvercastInterp(), lastOvercast);
    lastOvercast = atmosphere().GetOvercastInterp();
    const int s = 255 - static_cast<int>(std::floor(255.0f * p));
    EXPECT_EQ(layerAlpha(firstMaterial(art.sun), 0), s) << t;
    EXPECT_EQ(layerAlpha(firstMaterial(art.moon), 0), s);
    // The corona fades twice as fast as the sun and is held at 0 once it is gone. At p = 0.25001
    // the sun has lost 63 and shows 192 while the corona shows 129; at 0.75001 the sun still shows
    // 64 and the corona is already at 0.
    EXPECT_EQ(layerAlpha(firstMaterial(art.corona), 0), std::max(255 - 2 * (255 - s), 0));
    EXPECT_LE(s, lastSun);
    lastSun = s;
  }
  // Done: overcast, dark clouds on the sky, no sun.
  EXPECT_EQ(atmosphere().Transition(), 0.0f);
  EXPECT_EQ(atmosphere().CurrentSkyType(), VIAtmosphere::SKY_DARKCLOUDS);
  EXPECT_FLOAT_EQ(atmosphere().GetOvercastInterp(), 1.0f);
  EXPECT_EQ(atmosphere().SunShown(), 0);
  EXPECT_EQ(firstMaterial(art.sky).GetLayerTexture(0), atmosphere().SkyTexture(2));
  // Steady and overcast: no sun, no stars even at night.
  step(40000, 2.0f);
  EXPECT_EQ(atmosphere().StarBrightness(), 0.0f);
  EXPECT_EQ(atmosphere().SunScale(), 0.0f);
}

TEST_F(AtmosphereTest, RequestsWaitTheLatestReplacesAndALongStepCompletes) {
  setUpSky();
  step(1000);
  ASSERT_EQ(atmosphere().SetDefaultSky(VIAtmosphere::SKY_DARKCLOUDS, false), 0);
  // The first request has already started, so this one can only wait. There is a single waiting
  // place: the next request overwrites it, and the running target stays dark clouds.
  ASSERT_EQ(atmosphere().SetDefaultSky(VIAtmosphere::SKY_SUNNY, false), 0);
  EXPECT_EQ(atmosphere().PendingSkyType(), VIAtmosphere::SKY_SUNNY);
  ASSERT_EQ(atmosphere().SetDefaultSky(VIAtmosphere::SKY_DEFAULT, false), 0);
  EXPECT_EQ(atmosphere().PendingSkyType(), VIAtmosphere::SKY_DEFAULT);
  EXPECT_EQ(atmosphere().TargetSkyType(), VIAtmosphere::SKY_DARKCLOUDS);
  // One step of 40 s ends the first; the waiting one starts.
  step(41000);
  EXPECT_EQ(atmosphere().CurrentSkyType(), VIAtmosphere::SKY_DARKCLOUDS);
  EXPECT_EQ(atmosphere().TargetSkyType(), VIAtmosphere::SKY_DEFAULT);
  // The step was 10 seconds longer than the fade needed, and that surplus is not carried over: the
  // waiting transition begins at its starting value and needs its own 30 seconds.
  EXPECT_FLOAT_EQ(atmosphere().Transition(), 0.00001f);
  step(81000);
  EXPECT_EQ(atmosphere().CurrentSkyType(), VIAtmosphere::SKY_DEFAULT);
  EXPECT_EQ(atmosphere().Transition(), 0.0f);
  EXPECT_FLOAT_EQ(atmosphere().GetOvercastInterp(), 0.0f);
  // Immediately: the next update completes it.
  ASSERT_EQ(atmosphere().SetDefaultSky(VIAtmosphere::SKY_SUNNY, true), 0);
  // A step of 20 ms is far too short for a 30 second fade, so completion here proves the immediate
  // flag.
  step(81020);
  EXPECT_EQ(atmosphere().CurrentSkyType(), VIAtmosphere::SKY_SUNNY);
}

TEST_F(AtmosphereTest, TheSkyLayersCrossFade) {
  setUpSky();
  step(1000);
  ASSERT_EQ(atmosphere().SetDefaultSky(VIAtmosphere::SKY_DARKCLOUDS, false), 0);
  VIMaterial &sky = firstMaterial(art.sky);
  const int dark = atmosphere().SkyTexture(2);
  // p grows by step / 30 from 0.00001.
  const struct {
    long t;
    int layers;
    // An alpha2 of -1 means there is no third layer to check. The values match a fade in two
    // halves. At p = 0.25001 the new sky has 2p x 255 = 127.5, cut to 127, and the old layer 64 x
    // (1 - 2p) = 31.99, cut to 31. At 0.75001 the second layer has 64 x (2p - 1), which is 32, and
    // it reaches 64 at the end.
    int alpha1, alpha2;
  } cases[] = {
      {1000 + 7500, 3, 127, 31},   // p = 0.25001
      {1000 + 22500, 2, 32, -1},   // p = 0.75001
      {1000 + 30000, 2, 64, -1},   // p = 1: both layers the target
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.t);
    step(c.t);
    ASSERT_EQ(sky.GetNumLayers(), c.layers);
    EXPECT_EQ(sky.GetLayerTexture(1), dark);
    EXPECT_EQ(layerAlpha(sky, 1), c.alpha1);
    if (c.alpha2 >= 0) {
      EXPECT_EQ(layerAlpha(sky, 2), c.alpha2);
      EXPECT_EQ(sky.GetLayerTexture(2), art.skyLayer);
      EXPECT_EQ(sky.GetLayerBlendMode(0), VIAlphaBlendAlpha);
    }
  }
  EXPECT_EQ(sky.GetLayerTexture(0), dark);
  EXPECT_EQ(layerAlpha(sky, 0), 255);
}

TEST_F(AtmosphereTest, SnowAndRainShareTheDropsAndOnlyRainSplashes) {
  setUpSky();
  atmosphere().SetIntensity(1.0f);
  atmosphere().SetEffectMix(0.5f);
  step(1000);
  // Drops 0 to 99 fall as snow, 100 to 199 as rain.
  VIVect3 before[VIAtmosphere::kParticles];
  for (int i = 0; i < VIAtmosphere::kParticles; ++i) before[i] = atmosphere().Drop(i).offset;
  // The integer division makes this a step of 16 ms. Drops 99 and 100 sit on either side of the
  // snow and rain border at a mix of 0.5, so the two limits below test both the border and the
  // difference in speed.
  step(1000 + 1000 / 60);
  auto fell = [&](int i) { return before[i].y - atmosphere().Drop(i).offset.y; };
  EXPECT_LT(fell(99), 0.05f);
  EXPECT_GT(fell(100), 0.15f);
  // A long fall: splashes come only from rain drops, at the ground.
  long t = 2000;
  atmosphere().SetEffectMix(1.0f);
  // The steps at a mix of 0.5 may have left splashes behind, which would spoil the count of 0
  // expected after four seconds of snow alone.
  atmosphere().ClearAllSplashes();
  for (int f = 0; f < 200; ++f) step(t += 20);
  EXPECT_EQ(atmosphere().ActiveSplashes(), 0);
  atmosphere().SetEffectMix(0.5f);
  for (int f = 0; f < 200 && atmosphere().ActiveSplashes() == 0; ++f) step(t += 20);
  ASSERT_GT(atmosphere().ActiveSplashes(), 0);

  // A splash is drawn exactly four times.
  atmosphere().ClearAllSplashes();
  atmosphere().AddSplash(VIVect3(0, 0.08f, 3));
  // With snow alone no drop can add a splash of its own. The loop below never steps the clock, so
  // it is the rendering that ages the splash, and the low byte of its control word runs 4, 8, 12,
  // 16.
  atmosphere().SetEffectMix(1.0f);
  for (int frame = 0; frame < 4; ++frame) {
    EXPECT_EQ(atmosphere().ActiveSplashes(), 1) << frame;
    markNow();
    atmosphere().RenderWeather(scene, camera);
    // 200 snow drops, then the splash with its frame in the fourth word.
    std::vector<VIBillboard> drawn = billboards();
    ASSERT_EQ(drawn.size(), 201u);
    EXPECT_EQ(drawn.back().control & 0xFF, static_cast<uint32_t>((frame + 1) * 4));
    EXPECT_FLOAT_EQ(drawn.back().halfWidth, 0.04f);
    EXPECT_EQ(drawn[0].control & 0xFF, 0u);
  }
  EXPECT_EQ(atmosphere().ActiveSplashes(), 0);
  // No free node: the splash is skipped.
  for (int i = 0; i < VIAtmosphere::kSplashes + 5; ++i) atmosphere().AddSplash(VIVect3());
  EXPECT_EQ(atmosphere().ActiveSplashes(), VIAtmosphere::kSplashes);
}

TEST_F(AtmosphereTest, ACameraJumpRescansEveryDrop) {
  setUpSky();
  atmosphere().SetIntensity(1.0f);
  step(1000);
  ground->rays = 0;
  step(1020);
  const int steady = ground->rays;
  EXPECT_LT(steady, VIAtmosphere::kParticles);
  // A jump of 100 units is far beyond the drop box, which reaches 5 either side, so the ground
  // heights found around the old place no longer apply. The ray count then has to reach at least
  // one for each drop, where a steady step casts fewer.
  look(VIVect3(100, 2, 0), VIVect3(0, 0, 1));
  ground->rays = 0;
  step(1040);
  EXPECT_GE(ground->rays, VIAtmosphere::kParticles);
  // Scanned drops lie between the ground and the box's top.
  for (int i = 0; i < VIAtmosphere::kParticles; ++i) {
    EXPECT_NEAR(atmosphere().Drop(i).groundHeight, 0.0f, 1e-3f);
    EXPECT_LE(atmosphere().Drop(i).offset.y, 5.0f);
  }
}

TEST_F(AtmosphereTest, RainDropsShrinkLookingDown) {
  setUpSky();
  look(VIVect3(0, 2, 0), VIVect3(0, 0, 1));
  float w, h;
  atmosphere().DropSize(0, VIAtmosphere::Tilt(camera), w, h);
  EXPECT_NEAR(w, 0.095f, 1e-6f);
  EXPECT_NEAR(h, 0.095f, 1e-6f);
  look(VIVect3(0, 2, 0), VIVect3(0, -1, 1));
  atmosphere().DropSize(0, VIAtmosphere::Tilt(camera), w, h);
  EXPECT_NEAR(w, 0.095f, 1e-6f);
  // Only the height shrinks. Looking 45 degrees down the cosine is 0.7071, the factor is 1 - 0.8 x
  // 0.2929 = 0.766, and the height comes to about 0.0727.
  EXPECT_NEAR(h, 0.095f * (1.0f - 0.8f * (1.0f - std::cos(0.78539816f))), 1e-4f);
  // Snow keeps its squares; the scale applies to both.
  atmosphere().SetParticleScale(2.0f);
  // The camera still looks down here, so equal width and height show that kind 1 ignores the tilt.
  // Its unscaled side is 0.05, doubled to 0.1.
  atmosphere().DropSize(1, VIAtmosphere::Tilt(camera), w, h);
  EXPECT_NEAR(w, 0.1f, 1e-6f);
  EXPECT_NEAR(h, 0.1f, 1e-6f);
}

TEST_F(AtmosphereTest, FireballsLandAwayFromTheCamera) {
  const struct {
    // An offset is pushed 30 units outwards on both axes, each by its own sign, only when both lie
    // within 10 of the camera: 3, -4 becomes 33, -34. With 3, 12 one axis is already far enough,
    // so neither moves.
    float x, z, wx, wz;
  } cases[] = {{3, -4, 33, -34}, {-9, 9, -39, 39}, {3, 12, 3, 12}, {-20, 1, -20, 1}};
  for (const auto &c : cases) {
    float x = c.x, z = c.z;
    VIAtmosphere::PushFireballOffset(x, z);
    EXPECT_FLOAT_EQ(x, c.wx);
    EXPECT_FLOAT_EQ(z, c.wz);
  }
  // Without its two effects the lava storm stays at 0.
  setUpSky();
  atmosphere().SetLavastormIntensity(1.0f);
  EXPECT_EQ(atmosphere().LavastormIntensity(), 0.0f);
}

TEST_F(AtmosphereTest, TheLavaStormDropsFireballsOnTheGroundAroundTheCamera) {
  VIParticleSystem &ps = scene.GetParticleSystem();
  // Both effects go into the dictionary before setUpSky. The test above shows that without them
  // the intensity stays at 0, and no fireball would fall.
  for (const char *name : {VIAtmosphere::kLavaHeadName, VIAtmosphere::kLavaImpactName}) {
    int d = ps.CreateParticleDefinition(1);
    ASSERT_GE(d, 0);
    ps.ParticleDefinition(d)->SetLifespan(1.0f);
    ps.ParticleDefinition(d)->SetBirthrate(10.0f);
    ASSERT_EQ(dictionary.Add(ps.ParticleDefinition(d)->resource, VIHashResourceID(name), VIResourceParticleDefinition, d), 0);
  }
  setUpSky();
  atmosphere().SetLavastormIntensity(0.5f);
  EXPECT_EQ(atmosphere().LavastormIntensity(), 0.5f);
  long t = 0;
  for (int f = 0; f < 40; ++f) {
    step(t += 20);
  }
  EXPECT_EQ(atmosphere().ActiveFireballs(), 16);
  for (VILNode *n = atmosphere().FireballList().First(); n; n = n->Next()) {
    const auto &f = *static_cast<const VIAtmosphere::Fireball *>(n);
    EXPECT_NEAR(f.start.y - f.target.y, 40.0f, 1e-4f);
    EXPECT_NEAR(f.target.y, 0.0f, 1e-3f);
    float x = f.target.x - camera.eye.x, z = f.target.z - camera.eye.z;
    // The camera has not moved since the fireballs were made, so its eye still serves as the
    // centre. One near axis is allowed; both near at once is not.
    EXPECT_FALSE(std::fabs(x) < 10.0f && std::fabs(z) < 10.0f);
  }
  // No ground below: no fireball.
  atmosphere().ClearAllFireballs();
  ground->height = 10000.0f;
  step(t += 20);
  EXPECT_EQ(atmosphere().ActiveFireballs(), 0);
}

// --- weather with a sound device ---

namespace {

// Builds the scene, raster and dictionary itself on top of the sound fixture's device, then adds
// one wave for rain and one for thunder. The sounds must be in the dictionary before SetResources,
// which returns -1 without them.
class WeatherSoundTest : public SoundDeviceTest {
 protected:
  void SetUp() override {
    SoundDeviceTest::SetUp();
    toolwriters::frontEndHeapOnce(0x800000, 0x800000);
    savedWrapper = enableMallocWrapper;
    enableMallocWrapper = 1;
    raster = std::make_unique<VIRaster>();
    ASSERT_EQ(dictionary.Init(0), 0);
    ASSERT_EQ(collide.Init(), 0);
    ASSERT_EQ(scene.Init(0, dictionary, raster.get(), device.get(), collide), 0);
    ASSERT_EQ(camera.Init(*raster, VIVect3(0, 2, 0), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f), 0);
    toolwriters::writeFrontEndSkyArt(scene, *raster, dictionary);
    rain = makeWave(1, 2800, true);
    thunder = makeWave(1, 2800, false);
    ASSERT_EQ(dictionary.Add(*device->Sound(rain), VIHashResourceID("rain_lt"), VIResourceSound, rain), 0);
    ASSERT_EQ(dictionary.Add(*device->Sound(thunder), VIHashResourceID("lightning_far02"), VIResourceSound, thunder),
              0);
    ASSERT_EQ(scene.Atmosphere().SetResources(scene), 0);
  }
  void TearDown() override {
    // The scene was given pointers to the raster and the device, so it is cleared while both still
    // exist. The global wrapper flag goes back to its old value only after the scene is cleared
    // and the raster is gone.
    scene.Clear();
    raster.reset();
    enableMallocWrapper = savedWrapper;
    SoundDeviceTest::TearDown();
  }
  void step(long t, float outdoors = 1.0f) {
    scene.SetTime(t);
    scene.Atmosphere().Update(scene, camera, t, 12.0f, outdoors);
  }

  uint8_t savedWrapper = 0;
  std::unique_ptr<VIRaster> raster;
  VIDictionary dictionary;
  VICollide collide;
  VIScene scene;
  VICamera camera;
  int rain = -1, thunder = -1;
};

}  // namespace

TEST_F(WeatherSoundTest, RainLoopsPlayInStereoAndThunderFollowsTheFlash) {
  VIAtmosphere &a = scene.Atmosphere();
  step(1000);
  ASSERT_EQ(a.SetWeather(VIAtmosphere::WX_RAIN_HEAVY, false), 0);
  step(16000);  // half-way
  EXPECT_NEAR(a.Intensity(), 0.5f, 1e-3f);
  EXPECT_FLOAT_EQ(a.EffectMix(), 0.0f);
  // One rain wave plays as two voices, panned hard left and hard right. Each loop has its own
  // handle, and -1 means that it is not playing.
  const int left = a.RainLoop(0), right = a.RainLoop(1);
  ASSERT_GE(left, 0);
  ASSERT_GE(right, 0);
  EXPECT_EQ(device->Pan(left), -1.0f);
  EXPECT_EQ(device->Pan(right), 1.0f);
  EXPECT_EQ(device->Pitch(right), 4176);
  EXPECT_NEAR(device->Volume(left), a.Intensity() * 0.5f, 1e-3f);
  step(31000);
  EXPECT_EQ(a.CurrentWeather(), VIAtmosphere::WX_RAIN_HEAVY);
  // Rain makes the sky overcast; the thunder cycle is 8 seconds from the
  // reset, the flash 6 x distance seconds before the thunder.
  EXPECT_FLOAT_EQ(a.GetOvercastInterp(), 1.0f);
  a.ResetLightning();
  EXPECT_FLOAT_EQ(a.ThunderCountdown(), 8.0f);
  EXPECT_GE(a.StormDistance(), 0.1f);
  EXPECT_LE(a.StormDistance(), 0.8f);
  EXPECT_FLOAT_EQ(a.FlashTrigger(), 6.0f * a.StormDistance());
  long t = 31000;
  bool flashed = false;
  float previous = a.ThunderCountdown();
  while (t < 45000) {
    step(t += 100);
    // The countdown only falls until the thunder sets it back to 8, so a rise marks the thunder.
    // The limit of 45000 leaves 14 seconds for an 8 second cycle, so the loop ends even if no
    // thunder comes.
    if (a.ThunderCountdown() > previous) break;
    previous = a.ThunderCountdown();
    float v;
    // The flash starts at least 0.6 seconds before the thunder and lasts at least 0.6 seconds, so
    // steps of 100 ms cannot jump over it.
    if (a.GetLightning(v)) {
      flashed = true;
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  }
  EXPECT_TRUE(flashed);
  // The thunder reset the cycle.
  EXPECT_NEAR(a.ThunderCountdown(), 8.0f, 0.11f);
  // The cycle lasts 8000 ms, and one step of 100 ms is allowed for rounding in the summed
  // countdown. Thunder any earlier fails.
  EXPECT_GE(t - 31000, 7900);
}

TEST_F(WeatherSoundTest, SnowAloneBringsNoThunderAndTheLoopsKeepTheirVolume) {
  VIAtmosphere &a = scene.Atmosphere();
  step(1000);
  ASSERT_EQ(a.SetWeather(VIAtmosphere::WX_SNOW_HEAVY, true), 0);
  step(1020);
  EXPECT_EQ(a.CurrentWeather(), VIAtmosphere::WX_SNOW_HEAVY);
  EXPECT_FLOAT_EQ(a.EffectMix(), 1.0f);
  const int loop = a.RainLoop(0);
  ASSERT_GE(loop, 0);
  const float volume = device->Volume(loop);
  const float countdown = a.ThunderCountdown();
  // Almost 19 seconds pass, more than two thunder cycles, so a countdown that ran at all under
  // snow would show in the exact comparison below.
  for (long t = 1040; t < 20000; t += 100) {
    step(t);
    float v;
    EXPECT_EQ(a.GetLightning(v), 0);
  }
  EXPECT_EQ(a.ThunderCountdown(), countdown);
  EXPECT_EQ(device->Volume(loop), volume);
  // Back to none: the loops fall silent, and stop with the next transition
  // between two weatherless kinds.
  ASSERT_EQ(a.SetWeather(VIAtmosphere::WX_NONE, true), 0);
  step(20100);
  EXPECT_EQ(a.Intensity(), 0.0f);
  EXPECT_EQ(device->Volume(loop), 0.0f);
  ASSERT_EQ(a.SetDefaultSky(VIAtmosphere::SKY_SUNNY, false), 0);
  step(20200);
  EXPECT_EQ(a.RainLoop(0), -1);
  // The atmosphere has already dropped its handle, so the one saved earlier is used to ask the
  // device whether the voice really stopped.
  EXPECT_FALSE(device->IsPlaying(loop));
}
