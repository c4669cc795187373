/*
 * Checks how calls on the raster change the shared render state, by reading `VIRaster::State()`
 * afterwards and by counting the quadwords written to the DMA buffer. Viewport, projection and fog
 * tests compare with values worked out by hand, and the light test maps object-space results back
 * through the model-view matrix. The last test sends the matrix block through the emulated DMA and
 * VIF and reads it back from vector unit memory. Tests that look at packets set up the DMA buffer
 * before the call they measure.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "frontend/ee_support_dll/viglobalee.h"
#include "platform/dma.h"
#include "platform/gsregs.h"
#include "platform/vif.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"

namespace {

class StateTest : public RasterTest {
 protected:
  // Where a point lands in GS coordinates through the clip-to-screen matrix.
  VIVect4 toScreen(const VIVect4 &device) {
    VIVect4 out;
    // There is no divide by w here, so the result is a screen position only for points passed with
    // w = 1.
    VIRaster::State().clipToScreen.Mul(device, out);
    return out;
  }
};

}  // namespace

TEST_F(StateTest, ViewportAndDepthMapping) {
  struct Case {
    int l, t, r, b;
    int width, height;
    float cx, cy;
  };
  // Edges are inclusive, so 100 to 299 is 200 wide. The 640 by 512 screen is centred on 2048,
  // which puts its left edge at 2048 - 320 = 1728; the second centre is then 1728 + 100 + 200 / 2
  // = 1928.
  const Case cases[] = {
      {0, 0, 639, 511, 640, 512, 2048, 2048},
      {100, 50, 299, 149, 200, 100, 1928, 1892},
  };
  ASSERT_EQ(raster->InitDMADoubleBuffer(), 0);
  for (const Case &c : cases) {
    int before = raster->DMAQuadwords();
    raster->Viewport(c.l, c.t, c.r, c.b);
    EXPECT_EQ(raster->DMAQuadwords(), before + 5);  // the scissor packet
    EXPECT_EQ(raster->viewportWidth, c.width);
    EXPECT_EQ(raster->viewportHeight, c.height);
    EXPECT_EQ(raster->viewportCentreX, c.cx);
    EXPECT_EQ(raster->viewportCentreY, c.cy);
    int l, t, r, b;
    raster->GetViewport(l, t, r, b);
    EXPECT_EQ(l, c.l);
    EXPECT_EQ(t, c.t);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(b, c.b);
  }
  // Device x, y from -1 to 1 cover the viewport; near depth is the greatest.
  raster->Viewport(0, 0, 639, 511);
  // Device y points up and screen y down, so (-1, 1) is the top left corner.
  VIVect4 nearCorner = toScreen(VIVect4(-1, 1, -1, 1));
  EXPECT_EQ(nearCorner.x, 1728.0f);
  EXPECT_EQ(nearCorner.y, 1792.0f);
  EXPECT_EQ(nearCorner.z, 8388608.0f);
  EXPECT_EQ(toScreen(VIVect4(1, -1, 1, 1)).z, 16.0f);
  raster->Viewport(100, 50, 299, 149);
  EXPECT_EQ(toScreen(VIVect4(-1, 1, 0, 1)).x, 1728.0f + 100);
  EXPECT_EQ(toScreen(VIVect4(-1, 1, 0, 1)).y, 1792.0f + 50);

  struct Bias {
    int bias;
    float depth;
  };
  // A negative bias is expected to clamp to 0, not to push depth the other way.
  for (Bias b : {Bias{0, 0.0f}, Bias{-3, 0.0f}, Bias{2, 332.0f}}) {
    raster->SetZBias(b.bias);
    EXPECT_EQ(raster->depthBias, b.depth) << b.bias;
    // Row 3 holds the depth of device z = 0, halfway between 16 and 8388608, which is 4194312
    // before the bias is added.
    EXPECT_EQ(VIRaster::State().clipToScreen[3].z, (8388608.0f - 16.0f) / 2 + 16.0f + b.depth);
  }
}

TEST_F(StateTest, ProjectionsAndFog) {
  VIMatrix44 m;
  raster->Frustum(m, -1, 1, 1, -1, 1, 101);
  EXPECT_FLOAT_EQ(m[0].x, 1.0f);
  EXPECT_FLOAT_EQ(m[1].y, 1.0f);
  // With near 1 and far 101 this is 102 / 100, and the offset below is -202 / 100. At z = 1 that
  // gives 1.02 - 2.02 = -1, and at z = 101 it gives 101 / 101 = 1 after the divide by w, which is
  // z itself.
  EXPECT_FLOAT_EQ(m[2].z, 1.02f);
  EXPECT_FLOAT_EQ(m[3].z, -2.02f);
  EXPECT_EQ(m[2].w, 1.0f);
  EXPECT_EQ(m[3].w, 0.0f);
  raster->Orthographic(m, 0, 640, 0, 512, 1, 3);
  EXPECT_FLOAT_EQ(m[0].x, 2.0f / 640);
  EXPECT_FLOAT_EQ(m[1].y, -2.0f / 512);
  EXPECT_FLOAT_EQ(m[3].x, -1.0f);
  EXPECT_FLOAT_EQ(m[3].z, -2.0f);
  EXPECT_EQ(m[3].w, 1.0f);

  ASSERT_EQ(raster->InitDMADoubleBuffer(), 0);
  VIDmaTag *packet = raster->dmaWrite;
  raster->SetFog(1, 250, 1000, VIColor32F(1.0f, 0.5f, 0.0f, 1.0f));
  // The ramp falls from 255 at 250 to 0 at 1000: the scale is -255 / 750 and the offset 0.34 *
  // 1000.
  EXPECT_FLOAT_EQ(VIRaster::State().fogScale, -0.34f);
  EXPECT_FLOAT_EQ(VIRaster::State().fogOffset, 340.0f);
  EXPECT_EQ(raster->DMAQuadwords(), 4);
  // Red sits in the lowest byte, then green, then blue: 1.0 becomes FF, 0.5 becomes 80 and 0 stays
  // 00.
  EXPECT_EQ(packet[3].tag, 0x0080FFu);
  EXPECT_EQ(packet[3].upper, uint64_t{GS_FOGCOL});
}

// Distances that leave the fog no room to ramp (the scene caps its far
// distance at the load radius, which can reach the near one) fog from the far
// one on, fog off with them fogs nothing; never a value that is not a number,
// which the vector unit would turn into full fog at every distance.
TEST_F(StateTest, FogWithoutRoomToRampStaysANumber) {
  ASSERT_EQ(raster->InitDMADoubleBuffer(), 0);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    int on;
    float nearZ, farZ;
    float d[3], fog[3];
  } cases[] = {
      {1, 250, 1000, {250, 625, 1000}, {255, 127.5f, 0}},
      {1, 900, 900, {8, 899, 900}, {255, 255, 0}},
      {1, 950, 900, {8, 899, 1000}, {255, 255, 0}},
      {1, nan, 500, {8, 499, 501}, {255, 255, 0}},
      {0, 0, 0, {0.5f, 10, 5000}, {255, 255, 255}},
      {1, 0, inf, {0.5f, 10, 1e30f}, {255, 255, 255}},
      {1, 0, nan, {0.5f, 10, 5000}, {255, 255, 255}},
  };
  for (const auto &c : cases) {
    raster->SetFog(c.on, c.nearZ, c.farZ, VIColor32F(1, 1, 1, 1));
    const VIRasterRenderState &rs = VIRaster::State();
    // This has to come before the clamp below, because `fmax` and `fmin` drop a NaN operand and
    // would hide it behind an ordinary limit.
    ASSERT_TRUE(std::isfinite(rs.fogScale) && std::isfinite(rs.fogOffset)) << c.nearZ << "-" << c.farZ;
    for (int i = 0; i < 3; ++i) {
      // 255 means no fog and 0 full fog. For 250 to 1000, a distance of 625 gives 625 * -0.34 +
      // 340 = 127.5.
      float f = std::fmin(rs.fogMax, std::fmax(rs.fogMin, c.d[i] * rs.fogScale + rs.fogOffset));
      EXPECT_NEAR(f, c.fog[i], 0.01f) << c.on << " " << c.nearZ << "-" << c.farZ << " at " << c.d[i];
    }
  }
}

TEST_F(StateTest, LightsInWorldAndObjectSpace) {
  VIMatrix44 identity;
  identity.Identity();
  VIRasterPointLight point;
  point.position = VIVect3(1, 2, 3);
  point.range = 4.0f;
  point.color = VIColor32F(1, 0, 0, 1);
  // Slot 0 is accepted and slot 1 refused with -1.
  EXPECT_EQ(raster->SetPointLight(1, identity, point), -1);
  ASSERT_EQ(raster->SetPointLight(0, identity, point), 0);
  raster->SetDefaultLights(identity);
  // A reference, so the checks further down see what later calls change.
  const VIRasterRenderState &rs = VIRaster::State();
  // Compared as bits because these are the floats just below 0.4f and 0.8f, a difference that
  // `EXPECT_FLOAT_EQ` would let through.
  EXPECT_EQ(std::bit_cast<uint32_t>(rs.ambient.r), 0x3ECCCCCCu);
  EXPECT_EQ(std::bit_cast<uint32_t>(rs.sunColor.g), 0x3F4CCCCCu);
  EXPECT_NEAR(rs.sunWorldDirection.x, -1.0f / std::sqrt(3.0f), 1e-6f);
  EXPECT_EQ(rs.ambientOn, 1);
  EXPECT_EQ(rs.sunOn, 1);
  EXPECT_EQ(rs.pointOn, 0);
  EXPECT_EQ(rs.pointWorldPosition, VIVect3(1, 2, 3));  // kept

  // The object sits at (10, 0, 0), turned a quarter about y.
  VIMatrix44 mv;
  mv.RotateY(static_cast<float>(M_PI / 2));
  mv[3] = VIVect4(10, 0, 0, 1);
  raster->SetModelView(mv);
  raster->CalcMatrices();
  EXPECT_EQ(rs.pointObjectPosition, VIVect3(0, 0, 0));  // off: unchanged
  raster->EnablePointLight(0, 1);
  raster->CalcMatrices();
  VIVect3 back;
  // Mapping the object-space position forward again must give the world position (1, 2, 3),
  // whatever the rotation's sign convention.
  mv.Mul(rs.pointObjectPosition, back);
  EXPECT_NEAR(back.x, 1, 1e-5f);
  EXPECT_NEAR(back.y, 2, 1e-5f);
  EXPECT_NEAR(back.z, 3, 1e-5f);
  VIVect3 sunBack;
  // A direction goes through the rotation part only; the translation of 10 must not reach it.
  mv.SubMatrixMul(rs.sunObjectDirection, sunBack);
  EXPECT_NEAR(sunBack.x, rs.sunWorldDirection.x, 1e-5f);
  EXPECT_NEAR(sunBack.z, rs.sunWorldDirection.z, 1e-5f);
  raster->EnableAllLights(0);
  EXPECT_EQ(rs.ambientOn + rs.sunOn + rs.pointOn, 0);
}

// The matrix block lands at VU1 addresses 0-20 and the set-up entry runs.
TEST_F(StateTest, MatrixBlockReachesVectorUnitMemory) {
  VIMatrix44 identity;
  identity.Identity();
  raster->SetDefaultLights(identity);
  VIRasterPointLight point;
  point.position = VIVect3(0, 5, 0);
  point.range = 8.0f;
  point.color = VIColor32F(0.25f, 0.5f, 0.75f, 1.0f);
  raster->SetPointLight(0, identity, point);
  raster->EnablePointLight(0, 1);
  raster->EnableAmbient(0);
  raster->SetFog(1, 250, 1000, VIColor32F(1, 1, 1, 1));
  raster->SetStaticLighting(VIColor32F(0.1f, 0.2f, 0.3f, 1.0f));
  raster->CalcMatrices();
  // Set up after `SetFog`, whose own 4 quadwords would otherwise add to the 24 counted below.
  ASSERT_EQ(raster->InitDMADoubleBuffer(), 0);
  // Kept because the upload advances `dmaWrite`, while the send needs the start of the chain.
  VIDmaTag *start = raster->dmaWrite;
  raster->UploadMatrices(&raster->dmaWrite);
  EXPECT_EQ(raster->matrixBlockDirty, 0);
  EXPECT_EQ(raster->DMAQuadwords(), 24);
  // Ends the chain right after the block, so the transfer stops there.
  raster->dmaWrite->tag = hostDmaTag(DMA_TAG_END, 0, 0);
  raster->dmaWrite->upper = 0;

  // Static because the callback captures nothing; cleared because it would keep its contents if
  // the test ran again in the same process.
  static std::vector<float> block;
  block.clear();
  hostVuSetProgram(HostVif::Vif1, VIRaster::RInitOffset, [](HostVuRun &run) {
    for (uint32_t q = 0; q < 21; ++q) {
      for (int j = 0; j < 4; ++j) block.push_back(run.floats(q)[j]);
    }
    // Quadword 14 starts with an integer flag, so it is read as an integer and appended after the
    // 84 floats, at index 84.
    block.push_back(static_cast<float>(run.ints(14)[0]));
  });
  hostDmaReset();
  hostVifReset(HostVif::Vif1);
  const uint32_t cycle[4] = {0x01000404, 0, 0, 0};  // contiguous unpacks
  hostVifFeed(HostVif::Vif1, cycle, 1);
  VIEEDMASend(1, start);
  hostDmaWait(HostDmaChannel::Vif1);
  // Removes the callback so that later transfers do not run it.
  hostVuSetProgram(HostVif::Vif1, VIRaster::RInitOffset, nullptr);
  ASSERT_EQ(block.size(), 85u);
  const VIRasterRenderState &rs = VIRaster::State();
  EXPECT_EQ(block[0], rs.fullProduct[0].x);
  EXPECT_EQ(block[8 * 4 + 0], 320.0f);  // clip-to-screen row 0
  // The sun direction is stored with its axes rearranged: -z in the second slot and y in the
  // third.
  EXPECT_EQ(block[12 * 4 + 1], -rs.sunObjectDirection.z);
  EXPECT_EQ(block[12 * 4 + 2], rs.sunObjectDirection.y);
  EXPECT_EQ(block[13 * 4 + 1], 5.0f);
  // The fourth slot holds the reciprocal of the range, 1 / 8.
  EXPECT_EQ(block[13 * 4 + 3], 0.125f);
  EXPECT_EQ(block[84], 1.0f);  // point light in range
  EXPECT_EQ(block[14 * 4 + 1], 0.15f);
  EXPECT_EQ(block[14 * 4 + 3], 1.0f);
  EXPECT_EQ(block[16 * 4 + 2], 0.75f);
  // The light's alpha of 1 is not passed on; this slot is 0.
  EXPECT_EQ(block[16 * 4 + 3], 0.0f);
  EXPECT_EQ(block[17 * 4 + 0], 0.0f);  // ambient off
  EXPECT_FLOAT_EQ(block[19 * 4 + 0], -0.34f);
  EXPECT_EQ(block[19 * 4 + 3], 255.0f);
  EXPECT_EQ(block[20 * 4 + 2], 0.3f);
}
