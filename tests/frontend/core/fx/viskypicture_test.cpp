// Whole frames of the scene's day through the renderer, read back from the
// display: a lit sprite at noon and at midnight, the sky by day and by night
// with its stars, rain over a floor with its splashes, and a fog volume at
// full and half strength.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frontend/core/sprites/vieffectvolume.h"
#include "frontend/core/base/vitimer.h"
#include "platform/crand.h"
#include "tests/frontend/core/fixtures/picture_fixture.h"
#include "tests/frontend/core/fixtures/sky_fixture.h"
#include "tools/writers/frontend/fe_square.h"

namespace {

constexpr float kByte = 0.0039215684f;

class SkyPictureTest : public ScenePictureBase {
 protected:
  // A renderer started afresh for the display, the scene made again in it,
  // an outdoor world with far fog, and a ground the weather's rays meet.
  void setUpWorld() {
    ASSERT_EQ(scene.Clear(), 0);
    ASSERT_EQ(raster->Init(nullptr, 640, 512, 0), 0);
    raster->SetClearColor(VIColor32F(0, 0, 0, 1));
    ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
    ASSERT_EQ(loadPlan(scene, oneZoneOf({boxOf(-1000, -300, -1000, 1000, 300, 1000)})), 0);
    VITerrainProfile &p = scene.World().profiles[0];
    p.fogNear = 900.0f;
    p.fogFar = 1000.0f;
    p.skyColour = VIColor32F(1, 1, 1, 1);
    ground = new GroundSprite;
    scene.CreateActor(VIVect3(), VIVect3(), 1.0f, scene.AddSprite(ground, 1));
    VIVect3 eye(0, 2, 0), dir(0, 0, 1);
    ASSERT_EQ(camera(*raster, eye, dir, 1000.0f), 0);
  }
  void setUpSky() {
    art = toolwriters::writeFrontEndSkyArt(scene, *raster, dictionary);
    ASSERT_EQ(dictionary.Add(sounds[0], VIHashResourceID("rain_lt"), VIResourceSound, 0), 0);
    ASSERT_EQ(dictionary.Add(sounds[1], VIHashResourceID("lightning_far02"), VIResourceSound, 1), 0);
    ASSERT_EQ(scene.SetSky(), 0);
    ASSERT_EQ(scene.Atmosphere().ResourcesSet(), 1);
  }
  // Frames at scene times from t, 20 ms apart, then the display.
  HostImage frames(long t, int count, const char *file) {
    run([&] {
      for (int f = 0; f < count; ++f) {
        scene.SetTime(t + 20 * f);
        raster->BeginScene();
        EXPECT_EQ(scene.Render(camera), 0);
        raster->EndScene();
      }
    });
    HostImage image = hostGsReadDisplay();
    hostWritePng(::testing::TempDir() + file, image);
    return image;
  }
  static int channel(uint32_t c, int k) { return static_cast<int>(c >> (8 * k) & 0xFF); }
  // The sum of a channel over a screen rectangle.
  static long sum(const HostImage &image, int x0, int y0, int x1, int y1, int k) {
    long s = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) s += channel(image.at(x, y), k);
    return s;
  }
  // A white plant of two crossed squares (positions and texture
  // coordinates only), which the renderer lights with the scene's ambient.
  int whitePlant(float half) {
    int pb = toolwriters::writeFrontEndFloraCross(*raster, half);
    int pal = palette();
    return simpleSprite(pb, pal);
  }

  GroundSprite *ground = nullptr;
  toolwriters::FeSkyArt art;
  VIResource sounds[2];
};

}  // namespace

TEST_F(SkyPictureTest, ALitSpriteAtNoonAndAtMidnight) {
  run([&] { setUpWorld(); });
  const VIVect3 at(0, 2, 12);
  scene.CreateActor(VIVect3(0, 0, 12), VIVect3(), 1.0f, whitePlant(2.0f));
  scene.SetTimeOfDay(12.0f);
  const uint32_t noon = pixel(frames(0, 2, "lit_noon.png"), at);
  scene.SetTimeOfDay(0.0f);
  const uint32_t night = pixel(frames(100, 2, "lit_midnight.png"), at);
  // Each channel shows the hour's ambient and at most its sun on top: grey
  // ambient 102 and a warm white sun at noon, blue-grey (75, 75, 100) and a
  // violet sun at midnight.
  const struct {
    uint32_t c;
    int ambient[3], sun[3];
  } cases[] = {{noon, {102, 102, 102}, {255, 250, 240}}, {night, {75, 75, 100}, {70, 0, 190}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.c));
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(channel(c.c, k), c.ambient[k] - 10);
      EXPECT_LE(channel(c.c, k), c.ambient[k] + c.sun[k] + 4);
    }
  }
  EXPECT_NEAR(channel(noon, 0), channel(noon, 2), 8);
  EXPECT_GT(channel(noon, 1), channel(night, 1) + 20);
  EXPECT_GT(channel(night, 2), channel(night, 0) + 15);
  EXPECT_NEAR(channel(night, 0), channel(night, 1), 16);
  EXPECT_EQ(scene.HourKey(12).ambientClear.r, 102 * kByte);
}

TEST_F(SkyPictureTest, TheSkyAtNoonAndAtNightWithItsStars) {
  run([&] {
    setUpWorld();
    setUpSky();
  });
  // Looking up a little, away from where sun and moon stand.
  VIVect3 eye(0, 2, 0), dir(0, 0.5f, 1);
  ASSERT_EQ(camera(*raster, eye, dir, 1000.0f), 0);
  scene.SetTimeOfDay(12.0f);
  const HostImage noon = frames(20, 3, "sky_noon.png");
  scene.SetTimeOfDay(0.0f);
  const HostImage night = frames(200, 3, "sky_night.png");
  // The sky shows its own layer, a deep blue card (0x10, 0x20, 0x80), in the
  // hour's tint (the profile's sky colour is white): nearly the card itself
  // under the noon sun's warm white; midnight's dark violet takes its green
  // away and dims its blue. The depth fog, which starts far beyond the sky
  // box, leaves it alone.
  const uint32_t day = noon.at(320, 256) & 0xFFFFFF, dark = night.at(320, 256) & 0xFFFFFF;
  EXPECT_GT(channel(day, 2), 0x60) << std::hex << day;
  EXPECT_GT(channel(day, 2), channel(day, 1) + 0x40) << std::hex << day;
  EXPECT_GT(channel(day, 1), 0x10) << std::hex << day;
  EXPECT_LE(channel(day, 0), channel(day, 1)) << std::hex << day;
  EXPECT_EQ(channel(dark, 1), 0) << std::hex << dark;
  EXPECT_GT(channel(dark, 2), 0x40) << std::hex << dark;
  EXPECT_LT(channel(dark, 2), channel(day, 2)) << std::hex << dark;
  EXPECT_EQ(scene.Atmosphere().StarBrightness(), 1.0f);
  // Stars: pale specks on the night sky, brighter in green than the sky.
  int specks = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 640; ++x)
      if (channel(night.at(x, y), 1) > 0x50) ++specks;
  EXPECT_GT(specks, 5);
}

TEST_F(SkyPictureTest, RainOverAFloorWithSplashes) {
  run([&] {
    setUpWorld();
    setUpSky();
  });
  // A floor under the camera, lying flat.
  scene.CreateActor(VIVect3(0, 0, 6), VIVect3(0, 1.5707963f, 0), 1.0f,
                    simpleSprite(square(8.0f, VIColor32(40, 40, 40, 255)), palette()));
  VIVect3 eye(0, 2, 0), dir(0, -0.35f, 1);
  ASSERT_EQ(camera(*raster, eye, dir, 1000.0f), 0);
  scene.SetTimeOfDay(12.0f);
  const HostImage dry = frames(20, 2, "rain_dry.png");
  hostSrand(7);
  VIAtmosphere &a = scene.Atmosphere();
  a.SetIntensity(1.0f);
  a.SetEffectMix(0.0f);
  a.SetParticleScale(6.0f);
  int splashes = 0;
  HostImage wet;
  run([&] {
    for (int f = 0; f < 120; ++f) {
      scene.SetTime(1000 + 20 * f);
      raster->BeginScene();
      EXPECT_EQ(scene.Render(camera), 0);
      raster->EndScene();
      splashes = std::max(splashes, a.ActiveSplashes());
    }
  });
  wet = hostGsReadDisplay();
  hostWritePng(::testing::TempDir() + "rain_wet.png", wet);
  EXPECT_GT(splashes, 0);
  // The drops (light blue, drawn large here) tint the sky above the floor:
  // more blue than red where there was the sky's even tint.
  const long dryBlue = sum(dry, 0, 0, 640, 140, 2) - sum(dry, 0, 0, 640, 140, 0);
  const long wetBlue = sum(wet, 0, 0, 640, 140, 2) - sum(wet, 0, 0, 640, 140, 0);
  EXPECT_GT(wetBlue, dryBlue + 2000) << dryBlue << " " << wetBlue;
}

TEST_F(SkyPictureTest, AFogVolumeAtFullAndHalfStrength) {
  run([&] {
    setUpWorld();
    setUpSky();
  });
  // A blue sky, so that the scene's depth fog (the sky's colour) and the grey
  // fog card cannot be mistaken for each other. The profile's fog starts at
  // 900 and the load radius ends it there too.
  scene.World().profiles[0].skyColour = VIColor32F(0.25f, 0.5f, 1.0f, 1.0f);
  // A grey wall behind the volume, lit like everything else by the hour.
  scene.CreateActor(VIVect3(0, 2, 18), VIVect3(), 1.0f,
                    simpleSprite(square(12.0f, VIColor32(30, 30, 30, 255)), palette()));
  // A ground-fog volume 4 wide, 10 from the camera (inside the distance
  // where it shows whole), its four puffs grey cards.
  int source = scene.CreateSprite(VISpriteEffectVolume, 1);
  ASSERT_GE(source, 0);
  auto &sprite = *static_cast<VIEffectVolumeSprite *>(scene.Sprite(source));
  ASSERT_EQ(sprite.Init(VIBBox(VIVect3(-2, -1, -1), VIVect3(2, 1, 1))), 0);
  VIEffectVolume &config = *sprite.EffectVolume();
  config.SetType(VIEffectVolumeGroundFog, 0.05f);
  int fogCard = -1;
  ASSERT_TRUE(dictionary.FindTyped(VIHashResourceID("fog.tga"), VIResourceSurface, fogCard));
  ASSERT_EQ(config.AttachSurface(0, fogCard), 0);
  config.mStartHour = 8.0f;
  config.mEndHour = 18.0f;
  const VIVect3 at(0, 0.5f, 10);
  int actor = scene.CreateActor(at, VIVect3(), 1.0f, source);
  ASSERT_GE(actor, 0);
  // Each actor draws its own copy, which holds the puffs.
  VIEffectVolume &volume = *static_cast<VIEffectVolumeSprite *>(scene.Sprite(scene.Actor(actor).sprite))->EffectVolume();
  scene.SetTimeOfDay(12.0f);

  // The volume steps by the front end's clock, which the scene's time does
  // not move: both advance together here.
  hostSrand(11);
  run([&] {
    for (int f = 0; f < 10; ++f) {
      VITimer::SystemTime.store(1000 + 20 * f);
      scene.SetTime(1000 + 20 * f);
      raster->BeginScene();
      EXPECT_EQ(scene.Render(camera), 0);
      raster->EndScene();
    }
  });
  ASSERT_EQ(volume.mNumParticles, 4);

  // The same puffs at three strengths: the clock stands still, so they do
  // not move, and only the hour window changes. At 12:00 a window opening at
  // 12:02:30 is half way through its five-minute fade-in; one opening at
  // 13:00 shows nothing.
  const struct {
    float start, factor;
    const char *file;
  } strengths[] = {{8.0f, 1.0f, "fog_full.png"}, {12.041667f, 0.5f, "fog_half.png"}, {13.0f, 0.0f, "fog_none.png"}};
  HostImage pictures[3];
  for (int k = 0; k < 3; ++k) {
    volume.mStartHour = strengths[k].start;
    pictures[k] = frames(1180, 2, strengths[k].file);
    EXPECT_NEAR(volume.mTimeFade, strengths[k].factor, 1e-3f);
  }
  VITimer::SystemTime.store(0);

  // Over the volume's middle, each channel's gain over the bare wall.
  const VIVect2I c = screenOf(VIVect3(at.x, at.y + 1.0f, at.z));
  long gain[2][3];
  for (int k = 0; k < 2; ++k)
    for (int ch = 0; ch < 3; ++ch)
      gain[k][ch] = sum(pictures[k], c.x - 80, c.y - 40, c.x + 80, c.y + 40, ch) -
                    sum(pictures[2], c.x - 80, c.y - 40, c.x + 80, c.y + 40, ch);
  // Full strength fogs more than half, half more than none, in the card's
  // own grey: every channel gains alike (the scene's blue depth fog would
  // have lifted blue alone).
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(strengths[k].file);
    EXPECT_GT(gain[k][0], 160L * 80 * 20) << gain[k][0];
    for (int ch = 1; ch < 3; ++ch) EXPECT_NEAR(gain[k][ch], gain[k][0], gain[k][0] / 10);
  }
  EXPECT_GT(gain[0][0], gain[1][0] + gain[1][0] / 8) << gain[0][0] << " " << gain[1][0];
  // Beside the volume the wall is the same in all three.
  for (int k = 0; k < 2; ++k)
    EXPECT_EQ(sum(pictures[k], 60, 40, 140, 120, 0), sum(pictures[2], 60, 40, 140, 120, 0));
}
