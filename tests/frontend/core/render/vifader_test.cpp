/*
 * Checks the fader, which moves a level towards a target as the system clock advances and draws a
 * black strip over the whole screen with that level as alpha. The tests set the clock by hand:
 * step() advances it, calls Update and decodes what was appended to the renderer's DMA chain, so
 * level and drawing can be compared at exact times. One test goes further and looks at the packets
 * that reach the GS.
 */
#include <gtest/gtest.h>

#include "frontend/core/render/vifader.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/core/scene/vidictionary.h"
#include "tests/frontend/core/fixtures/immediate_fixture.h"

namespace {

class FaderTest : public VU1RasterTest {
 protected:
  void SetUp() override {
    VU1RasterTest::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function, so the failure has
    // to be looked for here.
    if (HasFatalFailure()) return;
    VITimer::SystemTime.store(1000);
  }
  void TearDown() override {
    // The fader's material lives in the renderer, which the base TearDown deletes, so it is
    // released first. The clock is shared by the whole program and goes back to 0 for the next
    // test.
    fader.Free();
    VITimer::SystemTime.store(0);
    VU1RasterTest::TearDown();
  }
  // Advances the clock and updates; the strips the update appended.
  std::vector<ImmPacket> step(uint64_t units) {
    VITimer::SystemTime.fetch_add(units);
    // Taken before Update so that the range up to the new dmaWrite covers just what this update
    // appended.
    VIDmaTag *mark = raster->dmaWrite;
    EXPECT_EQ(fader.Update(), 0);
    return immediatePackets(mark, raster->dmaWrite);
  }

  VIDictionary dictionary;
  VIFader fader;
};

}  // namespace

TEST_F(FaderTest, FadesTowardsTheTargetAndStops) {
  ASSERT_EQ(fader.Init(raster, &dictionary, 1.0f), 0);
  EXPECT_EQ(raster->Material(fader.material)->GetLayerBlendMode(0), VIAlphaBlendAlpha);
  fader.Begin(0.0f, 0.5f);
  // 250 of the 500 units in half a second: 1.0 has fallen halfway to 0.0. The clock thus counts
  // milliseconds.
  std::vector<ImmPacket> p = step(250);
  EXPECT_FLOAT_EQ(fader.Level(), 0.5f);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].entry, VIRaster::RStripOffset);
  ASSERT_EQ(p[0].v.size(), 4u);
  // A black full-screen strip, one pixel past every edge, at the level's alpha.
  const int corners[4][2] = {{0, 512}, {0, -1}, {641, 512}, {641, -1}};
  for (int k = 0; k < 4; ++k) {
    // From pixels to the -1 to 1 range, with half a pixel added: x = 641 gives 321.5 / 320, about
    // 1.005. y changes sign, so -1 gives 256.5 / 256, just above the top edge.
    EXPECT_FLOAT_EQ(p[0].v[k].p[0], (static_cast<float>(corners[k][0]) - 320.0f + 0.5f) / 320.0f);
    EXPECT_FLOAT_EQ(p[0].v[k].p[1], -(static_cast<float>(corners[k][1]) - 256.0f + 0.5f) / 256.0f);
    // The alpha of vertex 0 stands in the expected value, so this asks for black and for the same
    // alpha at all four corners.
    EXPECT_EQ(std::vector<float>(p[0].v[k].c, p[0].v[k].c + 4), (std::vector<float>{0, 0, 0, p[0].v[0].c[3]}));
  }
  EXPECT_FLOAT_EQ(p[0].v[0].c[3], 0.5f);
  // Past the end the level stays at the target, and nothing is drawn.
  EXPECT_TRUE(step(1000).empty());
  EXPECT_EQ(fader.Level(), 0.0f);
  // The 2D mode is left again.
  VIMatrix44 identity;
  identity.Identity();
  EXPECT_TRUE(sameMatrix(raster->GetProjection(), identity));
}

TEST_F(FaderTest, FadingOutClampsAboveAndEndJumps) {
  ASSERT_EQ(fader.Init(raster, &dictionary, 0.0f), 0);
  fader.Begin(0.8f, 2.0f);
  step(1000);
  // Half of the two seconds gives half of 0.8. Another 5,000 units would carry the level far past
  // the target, and it stops there.
  EXPECT_FLOAT_EQ(fader.Level(), 0.4f);
  step(5000);
  EXPECT_FLOAT_EQ(fader.Level(), 0.8f);
  fader.Begin(0.0f, 4.0f);
  step(1000);
  // A new fade starts from the current level: a quarter of the way from 0.8 to 0 is 0.6. End then
  // goes to the target without any clock step.
  EXPECT_FLOAT_EQ(fader.Level(), 0.6f);
  fader.End();
  EXPECT_EQ(fader.Level(), 0.0f);
  EXPECT_TRUE(step(1000).empty());
}

TEST_F(FaderTest, LevelsThatDraw) {
  struct Case {
    float level;
    bool draws;
  } cases[] = {{0.0f, false}, {0.001f, true}, {1.0f, true}};
  ASSERT_EQ(fader.Init(raster, &dictionary, 0.0f), 0);
  for (const Case &c : cases) {
    // With no duration the target is reached at the next update. Even 0.001 is drawn; at 0 the
    // strip is left out.
    fader.Begin(c.level, 0.0f);  // at once
    std::vector<ImmPacket> p = step(20);
    EXPECT_EQ(fader.Level(), c.level);
    ASSERT_EQ(p.size(), c.draws ? 1u : 0u) << c.level;
    if (c.draws) {
      EXPECT_EQ(p[0].v[0].c[3], c.level);
    }
  }
}

TEST_F(FaderTest, BlackQuadCoversTheScreen) {
  ASSERT_EQ(fader.Init(raster, &dictionary, 1.0f), 0);
  // Drops what was kicked earlier, so that the first primitive is the fader's. No fade was begun:
  // a level of 1.0 is drawn while standing still.
  kicks().clear();
  step(20);
  send();
  std::vector<Kick> p = prims();
  ASSERT_FALSE(p.empty());
  // Solid colour, black, with the level as alpha (128 is full).
  EXPECT_EQ(p[0].data[0][0], 0u);
  EXPECT_EQ(p[0].data[0][1], 0u);
  EXPECT_EQ(p[0].data[0][2], 0u);
}

TEST_F(FaderTest, FreeReleasesTheMaterialOnce) {
  int before = raster->materials.Size();
  ASSERT_EQ(fader.Init(raster, &dictionary, 0.0f), 0);
  EXPECT_EQ(raster->materials.Size(), before + 1);
  fader.Free();
  EXPECT_EQ(raster->materials.Size(), before);
  EXPECT_EQ(fader.material, -1);
  // Free can be repeated, which TearDown depends on, as it calls it after this test too.
  fader.Free();
  EXPECT_EQ(raster->materials.Size(), before);
  // An update without a renderer only moves the level.
  fader.Begin(1.0f, 0.0f);
  EXPECT_TRUE(step(20).empty());
}
