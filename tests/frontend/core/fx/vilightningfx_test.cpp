// Lightning: strikes and branches, the wandering octaves, the decaying
// charge and the snapshots drawn fainter behind the newest.
#include "frontend/core/fx/vilightningfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/frontend/core/fixtures/fx_fixture.h"

namespace {

// A fresh arc from (0, 0, 0) to (8, 0, 0) made after seeding the generator.
std::unique_ptr<VILightning> arc(unsigned seed, int branches) {
  hostSrand(seed);
  auto l = std::make_unique<VILightning>();
  l->SetLocation(VIVect3(0, 0, 0), VIVect3(8, 0, 0));
  l->SetMaxBranchCount(branches);
  l->SetColor(VIColor32F(0.9f, 0.6f, 0.3f, 1));
  l->SetCharge(1);
  return l;
}

}  // namespace

TEST(Lightning, TheFirstStrikeComesAtOnce) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    // What the strike will draw: the two numbers after the bolts' shapes,
    // which a twin made from the same seed has drawn already.
    hostSrand(seed);
    VILightning twin;
    int timer = std::max(hostRand() % 351, 70);
    int count = hostRand() % 1 + 1;
    std::unique_ptr<VILightning> l = arc(seed, 0);
    l->Update(10);
    EXPECT_EQ(l->boltCount, count);
    EXPECT_EQ(l->strikeTimer, timer >> 2);
    EXPECT_GE(l->strikeTimer, 17);
    EXPECT_LE(l->strikeTimer, 87);
  }
}

TEST(Lightning, BranchesForkFromTheMainBoltAndEndAtTheArcsEnd) {
  std::unique_ptr<VILightning> l = arc(11, 3);
  std::vector<bool> seen(5, false);
  for (int step = 0; step < 200; ++step) {
    l->Update(20);
    ASSERT_GE(l->boltCount, 1);
    ASSERT_LE(l->boltCount, 4);
    seen[static_cast<size_t>(l->boltCount)] = true;
    for (int b = 1; b < l->boltCount; ++b) {
      EXPECT_EQ(l->bolts[b].points[0], l->bolts[0].points[3 * b]) << b;
      // The arc's end moves by at most the middle octave's reach.
      const VIVect3 &e = l->bolts[b].points[16];
      EXPECT_LE(std::hypot(e.x - 8.0f, e.y, e.z), 0.15f * std::sqrt(2.0f) + 1e-5f) << b;
    }
    // The main bolt starts where the arc does.
    EXPECT_EQ(l->bolts[0].points[0], VIVect3(0, 0, 0));
  }
  EXPECT_TRUE(seen[1] && seen[4]);
  // Displacements lie across the arc: in y and z, never along x beyond the
  // octaves' reach.
  for (const VIVect3 &p : l->bolts[0].points) EXPECT_LE(std::fabs(p.y), 0.57f + 0.15f + 0.08f + 1e-4f);
}

TEST(Lightning, ChargeDecaysInAFifthOfASecond) {
  std::unique_ptr<VILightning> l = arc(5, 1);
  for (int i = 0; i < 5; ++i) l->Update(20);
  EXPECT_NEAR(l->Charge(), 0.5f, 1e-6f);
  EXPECT_NEAR(l->shownCharge, 0.6f, 1e-6f);
  for (int i = 0; i < 5; ++i) l->Update(20);
  EXPECT_EQ(l->Charge(), 0.0f);
  l->Update(20);
  EXPECT_EQ(l->Charge(), 0.0f);
  struct Case {
    int asked, stored;
  } cases[] = {{9, 3}, {3, 3}, {2, 2}, {0, 0}, {-2, 0}};
  for (const Case &c : cases) {
    l->SetMaxBranchCount(c.asked);
    EXPECT_EQ(l->MaxBranchCount(), c.stored) << c.asked;
  }
}

TEST(Lightning, HarmonicsEaseFromOneSetToTheNext) {
  hostSrand(3);
  VIBoltHarmonic h;
  h.Create(0, 0.5f, 2.0f);
  for (int i = 0; i < kVIBoltPoints; ++i) {
    EXPECT_EQ(h.a[i].z, 0.0f);
    EXPECT_LE(std::fabs(h.a[i].x), 0.5f);
    EXPECT_EQ(h.Sample(i), h.a[i]);
  }
  // Displacements are whole 128ths of the amplitude, drawn x then y.
  hostSrand(3);
  int r = hostRand();
  EXPECT_FLOAT_EQ(h.a[0].x, static_cast<float>(((r / 131) & 255) - 127) / 128.0f * 0.5f);
  h.Update(250);
  EXPECT_EQ(h.phase, 0.5f);
  for (int i = 0; i < kVIBoltPoints; ++i) {
    VIVect3 s = h.Sample(i);
    EXPECT_NEAR(s.x, (h.a[i].x + h.b[i].x) / 2, 1e-6f);
    EXPECT_NEAR(s.y, (h.a[i].y + h.b[i].y) / 2, 1e-6f);
  }
  VIVect3 target = h.b[4];
  h.Update(1000);
  EXPECT_EQ(h.phase, 1.0f);
  h.Update(1);
  EXPECT_EQ(h.phase, 0.0f);
  EXPECT_EQ(h.a[4], target);
}

namespace {

class LightningDrawTest : public EffectsTest {
 protected:
  void TearDown() override {
    VILightningFxClear(*raster, dictionary);
    EffectsTest::TearDown();
  }
};

}  // namespace

TEST_F(LightningDrawTest, SnapshotsAreDrawnAtThirds) {
  EXPECT_EQ(VILightningFxInit(*raster, dictionary), -1);
  EXPECT_EQ(VILightningFxMaterial(), -1);
  {
    // Without its material a bolt still draws, selecting no material.
    std::unique_ptr<VILightning> bare = arc(1, 0);
    bare->Update(0);
    markNow();
    int current = raster->currentMaterial;
    EXPECT_EQ(bare->Render(*raster), 0);
    EXPECT_EQ(packets().size(), 8u);
    EXPECT_EQ(raster->currentMaterial, current);
  }
  int texture = paintedSurface(16, 16, [](int, int) { return 0xFFFFFFFFu; }, "lightning.tga");
  ASSERT_EQ(VILightningFxInit(*raster, dictionary), 0);
  const VIMaterial &m = *raster->Material(VILightningFxMaterial());
  EXPECT_EQ(m.GetLayerTexture(0), texture);
  EXPECT_EQ(m.GetLayerBlendMode(0), VIAlphaBlendAdditive);

  std::unique_ptr<VILightning> l = arc(21, 0);
  l->Update(0);
  markNow();
  l->Render(*raster);
  EXPECT_EQ(l->snapshotIndex, 0);
  EXPECT_EQ(l->snapshotCount, 1);
  // One bolt: four passes of two strips, tapering to a point at both ends.
  std::vector<ImmPacket> p = packets();
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p[0].v.size(), 18u);
  EXPECT_EQ(p[1].v.size(), 20u);
  EXPECT_EQ(p[0].v[0].p[0], p[0].v[1].p[0]);
  EXPECT_EQ(p[1].v[18].p[0], 8.0f);
  EXPECT_EQ(p[1].v[19].p[0], 8.0f);
  EXPECT_EQ(p[0].v[16].uv[0], 8.0f);  // the texture repeats once per point
  EXPECT_FLOAT_EQ(p[0].v[0].c[0], 0.9f * 0.9999999f);

  for (int i = 0; i < 2; ++i) {
    l->Update(30);
    markNow();
    l->Render(*raster);
  }
  EXPECT_EQ(l->snapshotCount, 3);
  EXPECT_EQ(l->snapshotIndex, 2);
  p = packets();
  ASSERT_EQ(p.size(), 3 * 8u);
  // Newest first at full strength, then two thirds, then a third, all of the
  // charge shown in this frame.
  float shown = l->shownCharge;
  const float levels[3] = {3, 2, 1};
  for (int s = 0; s < 3; ++s) {
    EXPECT_FLOAT_EQ(p[8 * s].v[0].c[0], 0.9f * levels[s] * 0.3333333f * shown) << s;
    EXPECT_EQ(p[8 * s].v[0].c[3], 1.0f);
  }
  EXPECT_NEAR(p[16].v[0].c[1] / p[0].v[0].c[1], 1.0f / 3.0f, 1e-6f);
  // The oldest slot holds the first frame's points.
  EXPECT_EQ(p[16].v[4].p[1], l->snapshots[0].points[0][2].y - 0.04f);
}
