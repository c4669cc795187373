#include <gtest/gtest.h>

#include <functional>

#include "frontend/core/virastermicro.h"
#include "frontend/core/visurface.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/kernel.h"
#include "platform/vif.h"
#include "standins/frontend_scene.h"
#include "tests/frontend/core/raster_fixture.h"
#include "tests/support/host_capture.h"

namespace {

class InitTest : public RasterTest {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostDisplayReset();
    hostGsReset();
    hostDmaReset();
    hostVifReset(HostVif::Vif1);
    hostVuClearMemory();
    RasterTest::SetUp();
  }
  void TearDown() override {
    RasterTest::TearDown();
    hostKernelShutdown();
  }
  static void run(const std::function<void()> &body) { hostKernelRunMain(body); }
  static int blankWrites() {
    int n = 0;
    for (const HostDisplayWriteRecord &r : hostDisplayRecord()) {
      if (r.reg == HostDisplayReg::Pmode && r.value == 0x7F20) ++n;
    }
    return n;
  }
};

}  // namespace

TEST_F(InitTest, OnlyTheOneScreenSizeIsTaken) {
  EXPECT_EQ(raster->Init(nullptr, 640, 480, 0), -1);
  EXPECT_TRUE(hostDisplayRecord().empty());
  EXPECT_EQ(raster->dmaBufferA, nullptr);
  EXPECT_EQ(raster->builtinMaterials[0], -1);
}

TEST_F(InitTest, SetUpSendsItsChainAndBlanksTheScreen) {
  run([&] { EXPECT_EQ(raster->Init(nullptr, 640, 512, 0), 0); });
  EXPECT_EQ(raster->frameNumber, 3);  // three blank swaps
  EXPECT_EQ(blankWrites(), 1);
  EXPECT_EQ(raster->sendCount, 2);  // the set-up chain went out
  EXPECT_EQ(raster->DMAQuadwords(), 0);
  EXPECT_EQ(raster->currentMicro, 1);
  EXPECT_EQ(hostVuMicroWord(HostVif::Vif1, VIRaster::RStrip6Offset),
            virastermicro::kRasterMark << 48 | VIRaster::RStrip6Offset);
  for (int h : raster->builtinMaterials) {
    ASSERT_GE(h, 0);
    EXPECT_EQ(raster->Material(h)->resource.refCount, 1);
  }
  EXPECT_EQ(raster->currentMaterial, raster->builtinMaterials[VIRaster::kSolidFill]);
  EXPECT_EQ(raster->materialLRU.Size(), 850);
  EXPECT_EQ(VIRaster::SurfCache.capacity, 1572864);
  EXPECT_EQ(raster->fogEnabled, 1);
  EXPECT_EQ(raster->multiTexture, 1);
  // The matrix block reached VU1 and the raster program took it.
  const float *vu = reinterpret_cast<const float *>(hostVuData(HostVif::Vif1));
  EXPECT_FLOAT_EQ(vu[4 * 8 + 0], 320.0f);  // clip-to-screen, row 0
  EXPECT_EQ(raster->matrixBlockDirty, 0);
}

TEST_F(InitTest, TextureSwapsAreCountedPerFrame) {
  run([&] {
    ASSERT_EQ(raster->Init(nullptr, 640, 512, 1), 0);
    EXPECT_EQ(raster->frameNumber, 0);  // the blank swaps wait for the first frame
    int tex = raster->CreateSurface(1);
    ASSERT_EQ(raster->Surface(tex)->Init(*raster, 32, 32, VIBitDepth32, 1), 0);
    VIDictionary dictionary;
    int m = raster->CreateMaterial(1);
    raster->Material(m)->Init(1);
    raster->Material(m)->SetLayerTexture(0, tex, *raster, dictionary);
    raster->BeginScene();
    EXPECT_EQ(raster->frameNumber, 3);
    raster->SetMaterial(m);
    raster->SetMaterial(m);
    EXPECT_EQ(raster->NumTextureSwaps(), 1);
    raster->EndScene();
    raster->BeginScene();
    EXPECT_EQ(raster->NumTextureSwaps(), 0);
    raster->SetMaterial(m);
    EXPECT_EQ(raster->NumTextureSwaps(), 0);  // still resident
    raster->EndScene();
  });
}

TEST_F(InitTest, ResetRebuildsFromEmpty) {
  run([&] {
    ASSERT_EQ(raster->Init(nullptr, 640, 512, 1), 0);
    raster->CreateSurface(1);
    raster->CreateMaterialPal(3, 1);
    EXPECT_EQ(raster->materials.Size(), 9);
    ASSERT_EQ(raster->Reset(), 0);
    EXPECT_EQ(raster->surfaces.Size(), 0);
    EXPECT_EQ(raster->materialPals.Size(), 0);
    EXPECT_EQ(raster->materials.Size(), 6);
    EXPECT_EQ(VIRaster::SurfCache.bytesInUse, 0);
  });
}

TEST_F(InitTest, DebugResourcesListsEveryKind) {
  run([&] { ASSERT_EQ(raster->Init(nullptr, 640, 512, 1), 0); });
  int pal = raster->CreateMaterialPal(2, 1);
  ASSERT_GE(pal, 0);
  LogCapture log;
  int total = raster->DebugResources();
  const std::string &text = log.text();
  for (const char *line : {"Surfaces: 0\n", "Materials: 8\n", "Material Palettes: 1\n", "Fonts: 0\n",
                           "Material LRU Entries: 850\n", "DMA Double Buffer Allocations: 1228800\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_NE(text.find("Total Raster Allocations: " + std::to_string(total) + "\n"), std::string::npos);
  EXPECT_LT(text.find("Surfaces: "), text.find("Materials: "));
  EXPECT_LT(text.find("Material LRU Allocations: "), text.find("DMA Double Buffer"));
}
