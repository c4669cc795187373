// Effect volumes: the visibility factors, the clock step, the particle
// counts and their refusals, the four effects and the sprite that places a
// volume.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frontend/core/sprites/vieffectvolume.h"
#include "frontend/core/base/vitimer.h"
#include "platform/crand.h"
#include "tests/frontend/core/fixtures/immediate_fixture.h"
#include "tests/frontend/core/fixtures/sky_fixture.h"

namespace {

class EffectVolumeTest : public SkyTest {
 protected:
  void SetUp() override {
    SkyTest::SetUp();
    if (HasFatalFailure()) return;
    VITimer::SystemTime.store(0);
    art = toolwriters::writeFrontEndSkyArt(scene, *raster, dictionary, false);
    inverse.Identity();
  }
  void TearDown() override {
    volume.Free();
    VITimer::SystemTime.store(0);
    SkyTest::TearDown();
  }
  int card(const char *name) {
    int s;
    return dictionary.FindTyped(VIHashResourceID(name), VIResourceSurface, s) ? s : -1;
  }
  // A volume of the type over a box of the given size about the origin.
  void make(VIEffectVolumeType type, const VIVect3 &size, float density = 1.0f) {
    ASSERT_EQ(volume.Init(VIBBox(size * -0.5f, size * 0.5f)), 0);
    volume.SetType(type, density);
  }
  // The immediate fans the volume draws (one per quad).
  std::vector<ImmPacket> drawn(const std::function<void()> &draw) {
    markNow();
    draw();
    return immediatePackets(mark, raster->dmaWrite);
  }
  void processAt(uint64_t ms) {
    VITimer::SystemTime.store(ms);
    volume.Process(1.0f / 30.0f);
  }

  VIEffectVolume volume;
  VIMatrix44 inverse;
};

}  // namespace

// The card tables the scene's start builds, against corners worked out by
// hand (p x RotateZ(a) = (x cos a - y sin a, x sin a + y cos a)); a turn the
// wrong way round, or the leaf's rotations in another order, moves them.
TEST_F(EffectVolumeTest, TheSceneStartBuildsTheCardsTurnedAsTheirAnglesSay) {
  struct Case {
    const char *what;
    const VIVect3 *corners;
    VIVect3 want[4];
  };
  const float h = 0.70711f;
  const Case cases[] = {
      // Fog card 1: the quad turned 45 degrees anticlockwise.
      {"fog 1", VIEffectVolume::sFogCard[1], {{-h, 0, 0}, {0, h, 0}, {h, 0, 0}, {0, -h, 0}}},
      {"fog 2", VIEffectVolume::sFogCard[2], {{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}}},
      // Dust cards turn clockwise, 6 degrees a card.
      {"dust 1", VIEffectVolume::sDustCard[1],
       {{-0.44500f, 0.54953f, 0}, {0.54953f, 0.44500f, 0}, {0.44500f, -0.54953f, 0}, {-0.54953f, -0.44500f, 0}}},
      {"dust 15", VIEffectVolume::sDustCard[15], {{0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}}},
      // Leaf kind 0, frame 0: only RotateZ(-0.4) acts: (-0.1, -0.5) goes to
      // (-0.1 cos 0.4 - 0.5 sin 0.4, 0.1 sin 0.4 - 0.5 cos 0.4) + (0, 0.5).
      {"leaf 0 frame 0", VIEffectVolume::sFallEffect[0][0],
       {{-0.28682f, 0.07841f, -0.1f}, {-0.10260f, 0.00053f, -0.1f}, {-0.10260f, 0.00053f, 0.1f},
        {-0.28682f, 0.07841f, 0.1f}}},
      // Frame 5 (60 degrees): RotateY(a), then RotateX(0.4 sin a), then
      // RotateZ(-0.4 cos a).
      {"leaf 0 frame 5", VIEffectVolume::sFallEffect[0][5],
       {{-0.22978f, 0.05403f, -0.13533f}, {-0.12009f, 0.09180f, -0.29825f}, {0.04291f, 0.02412f, -0.20419f},
        {-0.06678f, -0.01365f, -0.04127f}}},
      // Frame 15 (half a turn about Y): x and z change sign, then RotateZ(0.4).
      {"leaf 0 frame 15", VIEffectVolume::sFallEffect[0][15],
       {{0.28682f, 0.07841f, 0.1f}, {0.10260f, 0.00053f, 0.1f}, {0.10260f, 0.00053f, -0.1f},
        {0.28682f, 0.07841f, -0.1f}}},
      // Kind 1 hangs flat at frame 0 and swings by RotateX(0.4 sin a), then
      // RotateY(0.23 sin a).
      {"leaf 1 frame 0", VIEffectVolume::sFallEffect[1][0],
       {{-0.1f, 0, -0.1f}, {0.1f, 0, -0.1f}, {0.1f, 0, 0.1f}, {-0.1f, 0, 0.1f}}},
      {"leaf 1 frame 5", VIEffectVolume::sFallEffect[1][5],
       {{-0.14351f, 0.05771f, -0.20554f}, {0.05254f, 0.05771f, -0.24511f}, {0.08976f, -0.01019f, -0.06071f},
        {-0.10628f, -0.01019f, -0.02114f}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(c.corners[k].x, c.want[k].x, 2e-5f) << "corner " << k;
      EXPECT_NEAR(c.corners[k].y, c.want[k].y, 2e-5f) << "corner " << k;
      EXPECT_NEAR(c.corners[k].z, c.want[k].z, 2e-5f) << "corner " << k;
    }
  }
}

// The billboard transform strips the inverse world matrix's scale from its
// three axes and applies the rotation first: out = rotation x unit rows.
TEST_F(EffectVolumeTest, TheBillboardTurnsByTheRotationBeforeTheUnscaledInverse) {
  VIMatrix44 inverseWorld;
  inverseWorld.Identity();
  inverseWorld[0] = VIVect4(2, 0, 0, 0);
  inverseWorld[1] = VIVect4(0, 0, 3, 0);
  inverseWorld[2] = VIVect4(0, -4, 0, 0);
  inverseWorld[3] = VIVect4(5, 6, 7, 1);
  // A quarter turn about Z: x goes to y, y to -x.
  VIMatrix44 rotation;
  rotation.Identity();
  rotation[0] = VIVect4(0, 1, 0, 0);
  rotation[1] = VIVect4(-1, 0, 0, 0);
  VIMatrix44 out;
  const VIMatrix44 unit = volume.PrepareBillboardTransform(rotation, inverseWorld, &out);
  const float wantUnit[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {5, 6, 7, 1}};
  // Row 0 of the rotation picks unit row 1, row 1 minus unit row 0.
  const float wantOut[4][4] = {{0, 0, 1, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0}, {5, 6, 7, 1}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(unit[r][c], wantUnit[r][c], 1e-6f) << r << "," << c;
      EXPECT_NEAR(out[r][c], wantOut[r][c], 1e-6f) << r << "," << c;
    }
  }
}

// A spawn takes its values from the front end's C library generator in the
// order the effect lists them; the reference below replays that generator.
TEST_F(EffectVolumeTest, SpawnsDrawTheirRandomValuesInTheirOrder) {
  auto centred = [] {
    const int a = hostRand();
    const int b = hostRand();
    return static_cast<float>(a - b) * (1.0f / 4294967296.0f);
  };
  auto unitByte = [] { return static_cast<float>((131u * static_cast<unsigned>(hostRand())) & 255u) / 255.0f; };
  // One record each (a box 0.05 wide), filled on the first pass.
  const VIVect3 size(0.05f, 2.0f, 3.0f);
  {
    SCOPED_TRACE("ground fog");
    make(VIEffectVolumeGroundFog, size);
    hostSrand(5);
    processAt(100);
    ASSERT_EQ(volume.mNumParticles, 1);
    const VIFogPuff &p = *static_cast<const VIFogPuff *>(volume.mParticles);
    hostSrand(5);
    EXPECT_FLOAT_EQ(p.widthScale, 2.0f * (2.0f + unitByte()));
    EXPECT_FLOAT_EQ(p.heightScale, size.y * (0.85f + 0.15f * unitByte()));
    EXPECT_FLOAT_EQ(p.x, size.x * centred());
    EXPECT_FLOAT_EQ(p.z, size.z * centred());
    EXPECT_EQ(p.card, hostRand() & 7);
    const float lifetime = 10.0f + 30.0f * unitByte();
    EXPECT_FLOAT_EQ(p.lifetime, lifetime);
    EXPECT_FLOAT_EQ(p.age, lifetime * unitByte());
    EXPECT_EQ(p.y, 0.0f);
  }
  {
    SCOPED_TRACE("dust storm");
    volume.Free();
    VITimer::SystemTime.store(0);
    make(VIEffectVolumeDustStorm, size);
    hostSrand(9);
    processAt(100);
    ASSERT_EQ(volume.mNumParticles, 1);
    const VIDustPuff &p = *static_cast<const VIDustPuff *>(volume.mParticles);
    hostSrand(9);
    EXPECT_FLOAT_EQ(p.widthScale, 2.0f * (2.0f + unitByte()));
    EXPECT_FLOAT_EQ(p.heightScale, 2.0f * (2.0f + unitByte()));
    EXPECT_FLOAT_EQ(p.startX, -0.5f * size.x - 0.25f * size.x * unitByte());
    EXPECT_FLOAT_EQ(p.startY, size.y * centred());
    EXPECT_FLOAT_EQ(p.startZ, size.z * centred());
    EXPECT_FLOAT_EQ(p.endX, 0.5f * size.x + 0.25f * size.x * unitByte());
    EXPECT_EQ(p.startCard, (hostRand() & 0x3C) % 60);
    EXPECT_FLOAT_EQ(p.turns, 0.5f + 0.5f * unitByte());
    const float lifetime = (1.0f + 0.7f * unitByte()) * (2.0f - 1.0f);
    EXPECT_FLOAT_EQ(p.lifetime, lifetime);
    EXPECT_FLOAT_EQ(p.age, lifetime * unitByte());
    EXPECT_EQ(p.endY, p.startY);
  }
}

TEST_F(EffectVolumeTest, TheHourWindowAndTheDistanceFadeTheEffect) {
  const struct {
    float start, end, t, factor;
  } hours[] = {
      {0, 0, 3, 1},           {0, 0, 15, 1},           {10, 10.2f, 10.1f, 0},  {23.9f, 0.05f, 0, 0},
      {0.05f, 23.9f, 12, 1},  {8, 18, 7.9583333f, 0.5f}, {8, 18, 18.041667f, 0.5f}, {8, 18, 8, 1},
      {8, 18, 12, 1},         {8, 18, 18, 1},          {8, 18, 7.8333333f, 0}, {8, 18, 18.166667f, 0},
      {22, 2, 23, 1},         {22, 2, 1, 1},           {22, 2, 12, 0},         {22, 2, 21.958333f, 0.5f},
  };
  for (const auto &c : hours)
    EXPECT_NEAR(VIEffectVolume::CalcTimeFade(c.start, c.end, c.t), c.factor, 1e-3f)
        << c.start << "-" << c.end << " at " << c.t;
  const float r = 20.0f, nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float d, range, factor;
  } distances[] = {{0, r, 1},          {0.75f * r, r, 1}, {0.875f * r, r, 0.5f}, {r, r, 0},
                   {1.01f * r, r, 0},  {1, 0, 0},         {1, -5, 0},            {1, nan, 0}};
  for (const auto &c : distances) {
    float f = VIEffectVolume::CalcDistFade(c.d, c.range);
    EXPECT_FALSE(std::isnan(f));
    EXPECT_NEAR(f, c.factor, 1e-5f) << c.d << " of " << c.range;
  }
}

TEST_F(EffectVolumeTest, ShortFramesAccumulateAndAStallAdvancesATenthOfASecond) {
  make(VIEffectVolumeGroundFog, VIVect3(2, 2, 2));
  processAt(1000);  // the first pass spawns every record
  ASSERT_NE(volume.mParticles, nullptr);
  EXPECT_EQ(volume.mFirstFill, 0);
  auto *puffs = static_cast<VIFogPuff *>(volume.mParticles);
  for (int i = 0; i < volume.mNumParticles; ++i) puffs[i].lifetime = 100.0f;
  const float age = puffs[0].age;
  processAt(1010);
  EXPECT_EQ(volume.mLastTime, 1000u);
  EXPECT_FLOAT_EQ(puffs[0].age, age);
  processAt(1020);
  EXPECT_EQ(volume.mLastTime, 1020u);
  EXPECT_NEAR(puffs[0].age, age + 0.02f, 1e-5f);
  processAt(3020);
  EXPECT_NEAR(puffs[0].age, age + 0.12f, 1e-5f);
}

TEST_F(EffectVolumeTest, CountsFollowTheBoxAndAbsurdOnesAreRefused) {
  const struct {
    VIEffectVolumeType type;
    int count;
  } small[] = {{VIEffectVolumeFallingLeaves, 1},
               {VIEffectVolumeLightShafts, 1},
               {VIEffectVolumeGroundFog, 10},
               {VIEffectVolumeDustStorm, 10}};
  for (const auto &c : small) {
    make(c.type, VIVect3(0.5f, 0.5f, 0.5f));
    ASSERT_EQ(volume.AllocParticles(), 0);
    EXPECT_EQ(volume.mNumParticles, c.count) << c.type;
    EXPECT_NE(volume.mParticles, nullptr);
  }
  make(VIEffectVolumeFallingLeaves, VIVect3(10, 5, 3), 0.5f);
  ASSERT_EQ(volume.AllocParticles(), 0);
  EXPECT_EQ(volume.mNumParticles, 10);
  // Type 0 frees and leaves first-fill as it was.
  volume.mFirstFill = 0;
  volume.SetType(VIEffectVolumeNone, 1.0f);
  EXPECT_EQ(volume.AllocParticles(), 0);
  EXPECT_EQ(volume.mParticles, nullptr);
  EXPECT_EQ(volume.mFirstFill, 0);

  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    VIVect3 size;
    float density;
  } absurd[] = {{VIVect3(1e30f, 1, 1), 1}, {VIVect3(inf, 1, 1), 1}, {VIVect3(nan, 1, 1), 1},
                {VIVect3(10, 10, 10), nan}, {VIVect3(10, 10, 10), inf}, {VIVect3(10000, 1, 1), 1}};
  for (const auto &c : absurd) {
    make(VIEffectVolumeGroundFog, c.size);
    volume.SetDensity(c.density);
    EXPECT_EQ(volume.AllocParticles(), -1);
    EXPECT_EQ(volume.mParticles, nullptr);
    EXPECT_EQ(volume.ProcessGroundFog(0.1f), -1);
    EXPECT_EQ(volume.RenderGroundFog(camera, inverse), -1);
  }
}

TEST_F(EffectVolumeTest, SurfacesTakeMaterialsThatSetTypeDrops) {
  make(VIEffectVolumeLightShafts, VIVect3(4, 4, 4));
  EXPECT_EQ(volume.AttachSurface(0, -1), -1);
  ASSERT_EQ(volume.AttachSurface(0, card("shaft.tga")), 0);
  ASSERT_EQ(volume.AttachSurface(1, card("fog.tga")), 0);
  ASSERT_GE(volume.mMaterial[0], 0);
  VIMaterial &m = *raster->Material(volume.mMaterial[0]);
  EXPECT_EQ(m.GetLayerBlendMode(0), VIAlphaBlendAdditive);
  EXPECT_EQ(m.GetLayerTexture(0), card("shaft.tga"));
  EXPECT_EQ(volume.Surface(1), card("fog.tga"));
  volume.SetType(VIEffectVolumeGroundFog, -1.0f);
  EXPECT_EQ(volume.Surface(0), -1);
  EXPECT_EQ(volume.Surface(1), -1);
  EXPECT_EQ(volume.mMaterial[0], -1);
  EXPECT_EQ(volume.mMaterial[1], -1);
  EXPECT_FLOAT_EQ(volume.Density(), 1.0f);
  ASSERT_EQ(volume.AttachSurface(0, card("fog.tga")), 0);
  EXPECT_EQ(raster->Material(volume.mMaterial[0])->GetLayerBlendMode(0), VIAlphaBlendAlpha);
}

TEST_F(EffectVolumeTest, LeavesLandFinishTheirSwingAndTheHourThinsThemOut) {
  make(VIEffectVolumeFallingLeaves, VIVect3(5, 2, 5));
  ASSERT_EQ(volume.AllocParticles(), 0);
  ASSERT_EQ(volume.mNumParticles, 4);
  ASSERT_EQ(volume.ProcessFallingLeaves(0.1f), 0);
  auto *leaves = static_cast<VIFallingLeaf *>(volume.mParticles);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(leaves[i].state, 1);
    EXPECT_FLOAT_EQ(leaves[i].floor, -1.0f);
    EXPECT_LE(std::fabs(leaves[i].y), 1.0f);  // first fill: anywhere in its fall
  }
  // A leaf landing mid-swing swings on until the frame wraps, then fades
  // in 1/0.6 s.
  VIFallingLeaf &l = leaves[0];
  l.y = -0.99f;
  l.fallSpeed = 1.0f;
  l.frame = 15.0f;
  volume.ProcessFallingLeaves(0.1f);
  EXPECT_EQ(l.state, 2);
  EXPECT_FLOAT_EQ(l.frame, 18.0f);
  for (int k = 0; k < 4; ++k) volume.ProcessFallingLeaves(0.1f);
  EXPECT_FLOAT_EQ(l.frame, 0.0f);
  EXPECT_FLOAT_EQ(l.life, 1.0f);
  volume.ProcessFallingLeaves(1.0f);
  EXPECT_NEAR(l.life, 0.4f, 1e-5f);
  volume.ProcessFallingLeaves(0.7f);
  EXPECT_EQ(l.state, 0);
  volume.ProcessFallingLeaves(0.1f);
  EXPECT_EQ(l.state, 1);
  EXPECT_FLOAT_EQ(l.y, 1.0f);  // a respawn starts at the top

  // Half the time factor draws the first half of the leaves, at full
  // opacity.
  volume.mTimeFade = 0.5f;
  volume.mDistFade = 1.0f;
  std::vector<ImmPacket> fans = drawn([&] { volume.RenderFallingLeaves(camera, inverse); });
  ASSERT_EQ(fans.size(), 2u);
  EXPECT_EQ(fans[0].v.size(), 6u);
  // Nothing while a factor is 0, processing included.
  volume.mTimeFade = 0.0f;
  const float y = leaves[1].y;
  EXPECT_EQ(volume.ProcessFallingLeaves(0.1f), 0);
  EXPECT_EQ(leaves[1].y, y);
  EXPECT_TRUE(drawn([&] { volume.RenderFallingLeaves(camera, inverse); }).empty());
}

TEST_F(EffectVolumeTest, ShaftsFollowTheSunAndLiveByTheirIntensity) {
  make(VIEffectVolumeLightShafts, VIVect3(40, 10, 4));
  volume.SetFlags(2);
  ASSERT_EQ(volume.AllocParticles(), 0);
  ASSERT_EQ(volume.mNumParticles, 20);
  const struct {
    float hour, factor;
  } suns[] = {{8.9833333f, 0}, {9.5f, 0.5f}, {12, 1}, {14.75f, 0.25f}, {15, 0}};
  for (const auto &c : suns) {
    scene.SetTimeOfDay(c.hour);
    volume.mTimeFade = volume.mDistFade = 1.0f;
    volume.ProcessLightShafts(0.1f);
    std::vector<ImmPacket> fans = drawn([&] { volume.RenderLightShafts(camera, inverse); });
    EXPECT_NEAR(volume.mTimeFade, c.factor, 1e-4f) << c.hour;
    EXPECT_EQ(fans.empty(), c.factor == 0.0f) << c.hour;
  }
  // At 9:30 the lower end leans by -0.833 x length along world x.
  scene.SetTimeOfDay(9.5f);
  volume.mTimeFade = 1.0f;
  std::vector<ImmPacket> fans = drawn([&] { volume.RenderLightShafts(camera, inverse); });
  ASSERT_FALSE(fans.empty());
  const auto &s = *static_cast<VILightShaft *>(volume.mParticles);
  const ImmVertex &top = fans[0].v[0], &bottom = fans[0].v[3];  // c0 and c3
  EXPECT_NEAR(bottom.p[0] - top.p[0], -0.8333333f * s.length, 1e-3f);

  const struct {
    float intensity, least, most;
  } lives[] = {{0.0f, 64.0f, 76.0f}, {1.0f, 4.0f, 6.0f}};
  for (const auto &c : lives) {
    make(VIEffectVolumeLightShafts, VIVect3(40, 10, 4));
    volume.mIntensity = c.intensity;
    volume.mTimeFade = volume.mDistFade = 1.0f;
    ASSERT_EQ(volume.AllocParticles(), 0);
    volume.ProcessLightShafts(0.1f);
    const auto *shafts = static_cast<VILightShaft *>(volume.mParticles);
    for (int i = 0; i < volume.mNumParticles; ++i) {
      EXPECT_GE(shafts[i].lifetime, c.least);
      EXPECT_LE(shafts[i].lifetime, c.most);
      EXPECT_FLOAT_EQ(shafts[i].age, 0.0f);
    }
  }
}

TEST_F(EffectVolumeTest, FogRisesAtMidLifeAndDensityHalvesTheOpacity) {
  float alphas[2] = {};
  for (int k = 0; k < 2; ++k) {
    make(VIEffectVolumeGroundFog, VIVect3(1, 2, 1), k == 0 ? 0.0f : 1.0f);
    ASSERT_EQ(volume.AllocParticles(), 0);
    volume.mNumParticles = 1;
    auto &p = *static_cast<VIFogPuff *>(volume.mParticles);
    p = VIFogPuff{1, 0, 0, 0, 0, 1, 1, 10, 20};
    volume.mTimeFade = volume.mDistFade = 1.0f;
    std::vector<ImmPacket> fans = drawn([&] { volume.RenderGroundFog(camera, inverse); });
    ASSERT_EQ(fans.size(), 1u);
    alphas[k] = fans[0].v[0].c[3];
    // The card's centre rose by 1.5 x the opacity factor.
    float cy = 0.0f;
    for (int c = 0; c < 4; ++c) cy += fans[0].v[c].p[1] * 0.25f;
    EXPECT_NEAR(cy, 1.5f * (k == 0 ? 1.0f : 0.5f), 1e-4f);
  }
  EXPECT_NEAR(alphas[1], 0.5f * alphas[0], 1e-3f);

  // Dust spawns at the -x face and its card turns by multiples of 6 degrees.
  make(VIEffectVolumeDustStorm, VIVect3(2, 2, 2));
  ASSERT_EQ(volume.AllocParticles(), 0);
  volume.mTimeFade = volume.mDistFade = 1.0f;
  volume.ProcessDustStorm(0.05f);
  const auto *dust = static_cast<VIDustPuff *>(volume.mParticles);
  for (int i = 0; i < volume.mNumParticles; ++i) {
    EXPECT_LE(dust[i].startX, -1.0f);
    EXPECT_GE(dust[i].endX, 1.0f);
    EXPECT_EQ(dust[i].startCard % 4, 0);
    EXPECT_LT(dust[i].startCard, 60);
  }
  volume.ProcessDustStorm(0.05f);
  for (int i = 0; i < volume.mNumParticles; ++i) {
    EXPECT_GE(dust[i].card, 0);
    EXPECT_LT(dust[i].card, 60);
  }
}

TEST_F(EffectVolumeTest, TheSpriteStepsInTheSortedPassKeepsSmallResizesAndCopiesApart) {
  int h = scene.CreateSprite(VISpriteEffectVolume, 1);
  ASSERT_GE(h, 0);
  auto &sprite = *static_cast<VIEffectVolumeSprite *>(scene.Sprite(h));
  ASSERT_EQ(sprite.Init(VIBBox(VIVect3(-2, -2, -2), VIVect3(2, 2, 2))), 0);
  VIEffectVolume &v = *sprite.EffectVolume();
  v.SetType(VIEffectVolumeGroundFog, 1.0f);
  v.mStartHour = 6.0f;
  v.mEndHour = 20.0f;
  v.mFadeRange = 50.0f;
  v.AttachSurface(0, card("fog.tga"));
  v.AttachSurface(1, card("dust.tga"));
  VIMatrix44 world;
  world.Identity();
  world[3] = VIVect4(0, 2, 10, 1);
  VIMatrix44 mv;
  mv.Mul(world, camera.view);
  raster->SetModelView(mv);
  VITimer::SystemTime.store(1000);

  // The first pass only asks for the sorted one.
  EXPECT_EQ(sprite.Raster(camera, scene, *raster, 1), 1);
  EXPECT_EQ(v.mParticles, nullptr);
  EXPECT_EQ(v.mLastTime, 0u);
  EXPECT_EQ(sprite.Raster(camera, scene, *raster, 3), 1);
  ASSERT_NE(v.mParticles, nullptr);
  EXPECT_EQ(v.mLastTime, 1000u);
  EXPECT_FLOAT_EQ(v.mDistFade, 1.0f);
  EXPECT_EQ(v.mNumParticles, 80);
  // Growing by 0.9 keeps the particles; by 1.1 rebuilds them.
  sprite.box = VIBBox(VIVect3(-2.45f, -2.45f, -2.45f), VIVect3(2.45f, 2.45f, 2.45f));
  sprite.Raster(camera, scene, *raster, 1);
  EXPECT_EQ(v.mRealloc, 0);
  sprite.box = VIBBox(VIVect3(-2.55f, -2, -2), VIVect3(2.55f, 2, 2));
  sprite.Raster(camera, scene, *raster, 1);
  EXPECT_EQ(v.mRealloc, 1);
  sprite.Raster(camera, scene, *raster, 3);
  EXPECT_EQ(v.mNumParticles, 102);

  // Never collides; picks nothing without the marker sprite.
  VICollRay ray;
  ray.Init(VIVect3(0, 2, 0), VIVect3(0, 2, 20));
  VISceneFilter filter;
  EXPECT_EQ(sprite.Collide(ray, filter, scene, collide), 0);
  VIPickSegment segment;
  segment.Init(VIVect3(0, 2, 0), VIVect3(0, 2, 20));
  EXPECT_EQ(sprite.Pick(segment, filter, scene, *raster), 0);

  // A copy: the same set-up, its own materials and particles.
  int c = sprite.Copy(scene, raster, nullptr, collide, 1);
  ASSERT_GE(c, 0);
  auto &copy = *static_cast<VIEffectVolumeSprite *>(scene.Sprite(c));
  VIEffectVolume &w = *copy.EffectVolume();
  EXPECT_EQ(copy.GetInstType(scene), 1);
  EXPECT_EQ(w.Type(), VIEffectVolumeGroundFog);
  EXPECT_EQ(w.mStartHour, 6.0f);
  EXPECT_EQ(w.mEndHour, 20.0f);
  EXPECT_EQ(w.mFadeRange, 50.0f);
  EXPECT_EQ(w.Surface(0), v.Surface(0));
  EXPECT_EQ(w.Surface(1), v.Surface(1));
  EXPECT_NE(w.mMaterial[0], v.mMaterial[0]);
  EXPECT_EQ(w.mParticles, nullptr);
  EXPECT_EQ(w.mRealloc, 1);
  // Releasing one leaves the other whole.
  EXPECT_EQ(copy.Release(scene, dictionary, raster, nullptr, collide), 0);
  EXPECT_EQ(w.mMaterial[0], -1);
  EXPECT_GE(v.mMaterial[0], 0);
  EXPECT_EQ(raster->Material(v.mMaterial[0])->GetLayerTexture(0), card("fog.tga"));

  // Beyond its fade range nothing is drawn.
  world[3] = VIVect4(0, 2, 60, 1);
  mv.Mul(world, camera.view);
  raster->SetModelView(mv);
  VITimer::SystemTime.store(2000);
  std::vector<ImmPacket> fans = drawn([&] { sprite.Raster(camera, scene, *raster, 3); });
  EXPECT_TRUE(fans.empty());
  EXPECT_EQ(v.mDistFade, 0.0f);

  // Resized to an absurd box: refused, nothing drawn.
  world[3] = VIVect4(0, 2, 10, 1);
  mv.Mul(world, camera.view);
  raster->SetModelView(mv);
  sprite.box = VIBBox(VIVect3(-1e30f, -2, -2), VIVect3(1e30f, 2, 2));
  VITimer::SystemTime.store(3000);
  fans = drawn([&] { sprite.Raster(camera, scene, *raster, 3); });
  EXPECT_TRUE(fans.empty());
  EXPECT_EQ(v.mParticles, nullptr);
  v.Free();
}
