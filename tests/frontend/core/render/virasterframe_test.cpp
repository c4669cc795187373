/*
 * Checks the raster's frame cycle against the host's display, DMA, GS and VIF: set-up, register
 * packets, sending the chain, flipping buffers, and freeing resources. A frame runs from
 * BeginScene to EndScene, which sends the chain and normally flips the display; a chain that grows
 * too long is sent early in parts by FlushDMABufferIfFull. The counters sendCount, frameNumber and
 * flushState show which of these steps took place, and the recorded PMODE writes confirm the
 * flips. Work that waits for a vertical blank has to go through run(), and the display and DMA
 * buffers are set up before the first scene.
 */
#include <gtest/gtest.h>

#include <functional>

#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/virastermicro.h"
#include "frontend/core/render/visurface.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/gsregs.h"
#include "platform/kernel.h"
#include "platform/vif.h"
#include "frontend/core/scene/vidictionary.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"
#include "tests/support/host_capture.h"

namespace {

class FrameTest : public RasterTest {
 protected:
  // The host's state is cleared before the raster's set-up, so display records and registers start
  // afresh for each test. TearDown goes the other way round, with the kernel still up while the
  // raster is taken down.
  void SetUp() override {
    hostKernelInit();
    hostDisplayReset();
    hostGsReset();
    hostDmaReset();
    hostVifReset(HostVif::Vif1);
    RasterTest::SetUp();
  }
  void TearDown() override {
    RasterTest::TearDown();
    hostKernelShutdown();
  }

  // Runs body on the front end's main thread (the waits for a vertical blank
  // need the kernel's clock).
  static void run(const std::function<void()> &body) { hostKernelRunMain(body); }

  // The number of PMODE writes of a value: 0x7F23 (both circuits on) for
  // each flip, 0x7F20 (both off) for each blank screen.
  static int pmodeWrites(uint64_t value) {
    // The record builds up from SetUp on, so this is a total for the test so far and not for one
    // frame.
    int n = 0;
    for (const HostDisplayWriteRecord &r : hostDisplayRecord()) {
      if (r.reg == HostDisplayReg::Pmode && r.value == value) ++n;
    }
    return n;
  }
  static int flips() { return pmodeWrites(0x7F23); }

  // Appends n empty transfers (cnt tags of no quadwords).
  void padChain(int n) {
    // Each tag is one quadword, so the chain grows by exactly n. That lets a test land right on
    // the flush threshold.
    for (int i = 0; i < n; ++i) {
      raster->dmaWrite->tag = hostDmaTag(DMA_TAG_CNT, 0, 0);
      raster->dmaWrite->upper = 0;
      ++raster->dmaWrite;
    }
  }
};

struct Pair {
  uint64_t value, reg;
};

// The A+D pairs of the GS register packet at p (checking its framing).
std::vector<Pair> gsPacketPairs(const VIDmaTag *p) {
  // The tag's count covers the VIF code quadword, the GIF tag and k pairs, hence the 2 taken off.
  // With the tag itself a packet takes k + 3 quadwords.
  int k = static_cast<int>(p[0].tag & 0xFFFF) - 2;
  EXPECT_EQ(p[0].tag >> 28 & 7, uint64_t{DMA_TAG_CNT});
  EXPECT_EQ(p[1].tag, 0u);
  // FLUSHE followed by DIRECT, whose length of k + 1 is the GIF tag plus the pairs.
  EXPECT_EQ(p[1].upper, 0x10000000ull | uint64_t{0x50000000u + static_cast<uint32_t>(k + 1)} << 32);
  EXPECT_EQ(p[2].tag, gsGifTagLow(static_cast<uint32_t>(k), true, 1));
  // The register descriptor 0x0E means A+D: the low half of each following quadword is the value
  // and the high half the register address.
  EXPECT_EQ(p[2].upper, 0x0Eu);
  std::vector<Pair> out;
  for (int i = 0; i < k; ++i) out.push_back({p[3 + i].tag, p[3 + i].upper});
  return out;
}

}  // namespace

TEST_F(FrameTest, GsRegisterPackets) {
  ASSERT_EQ(raster->InitDMADoubleBuffer(), 0);
  VIDmaTag *start = raster->dmaWrite;
  raster->InitGSRegisters(&raster->dmaWrite);
  auto regs = gsPacketPairs(start);
  ASSERT_EQ(regs.size(), 4u);
  EXPECT_EQ(regs[0].value, 1u);
  EXPECT_EQ(regs[0].reg, uint64_t{GS_COLCLAMP});
  EXPECT_EQ(regs[1].value, 0x30000u);
  EXPECT_EQ(regs[2].value, 0x6071243571603524ull);
  // 16-bit texels with the flag bit are opaque as 32-bit ones, without it clear.
  EXPECT_EQ(regs[3].value, uint64_t{0xFF} << 32);
  EXPECT_EQ(regs[3].reg, uint64_t{GS_TEXA});
  // Four registers make a packet of 4 + 3 = 7 quadwords.
  EXPECT_EQ(raster->DMAQuadwords(), 7);

  // The matrix is only sent when it changes.
  raster->SetGSDitherMatrix(1, &raster->dmaWrite);
  EXPECT_EQ(raster->DMAQuadwords(), 7);
  raster->SetGSDitherMatrix(0, &raster->dmaWrite);
  raster->SetGSDitherMatrix(0, &raster->dmaWrite);
  // One packet of a single register was added, 7 + 1 + 3 = 11, although matrix 0 was set twice.
  EXPECT_EQ(raster->DMAQuadwords(), 11);
  EXPECT_EQ(gsPacketPairs(start + 7)[0].value, 0x2031312020313120ull);

  raster->viewportLeft = 10;
  raster->viewportTop = 20;
  raster->viewportWidth = 100;
  raster->viewportHeight = 50;
  raster->SetGSScissoring();
  regs = gsPacketPairs(start + 11);
  ASSERT_EQ(regs.size(), 2u);
  // Scissor edges are inclusive: x runs from 10 to 10 + 100 - 1 = 109 and y from 20 to 20 + 50 - 1
  // = 69.
  uint64_t want = 10 | uint64_t{109} << 16 | uint64_t{20} << 32 | uint64_t{69} << 48;
  EXPECT_EQ(regs[0].value, want);
  EXPECT_EQ(regs[0].reg, uint64_t{GS_SCISSOR_1});
  EXPECT_EQ(regs[1].value, want);
  EXPECT_EQ(regs[1].reg, uint64_t{GS_SCISSOR_2});
}

TEST_F(FrameTest, DisplaySetUpAndClearColour) {
  struct Res {
    int w, h, result;
  };
  for (Res r : {Res{640, 512, 0}, Res{640, 480, -1}, Res{512, 512, -1}}) {
    EXPECT_EQ(raster->SetScreenResolution(r.w, r.h), r.result);
  }
  raster->InitDisplay(1);
  HostGsDoubleBuffer &db = *VIRaster::DBuffer;
  // Buffer 1 starts at page 80, since 640 x 512 pixels of 16 bits fill 80 pages of 8192 bytes.
  // Display 0 shows it while drawing goes to buffer 0. The depth buffer, shared by both, begins
  // after them at 160.
  EXPECT_EQ(db.display[0].dispfb & 0x1FF, 80u);
  for (int i = 0; i < 2; ++i) {
    for (const HostGsDrawEnv *e : {&db.buffer[i].env1, &db.buffer[i].env2}) {
      EXPECT_EQ(e->frame.value & 0x1FF, i == 0 ? 0u : 80u);
      EXPECT_EQ(e->zbuf.value & 0x1FF, 160u);
      EXPECT_EQ(e->dthe.value, 1u);
      // Puts the middle of the screen at 2048 in both axes: 2048 - 320 = 1728 and 2048 - 256 =
      // 1792.
      EXPECT_EQ(e->xyoffset.value, gsXyoffset(1728 << 4, 1792 << 4));
    }
  }
  EXPECT_EQ(raster->GetZBufferReg(), db.buffer[1].env1.zbuf.value);
  EXPECT_EQ(raster->GetZBufferReg() >> 24 & 0xF, GS_PSMZ24 & 0xF);

  raster->SetClearColor(VIColor32F(1.0f, 0.5f, 0.0f, 1.0f));
  // From the low byte up: red 0xFF, green 0.5 rounded to 0x80, blue 0, alpha 0xFF, with 1.0 as a
  // float for Q in the upper word.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(db.buffer[i].clear.rgbaq.value, 0x3F800000FF0080FFull);
  EXPECT_EQ(raster->GetClearColor(), VIColor32F(1.0f, 0.5f, 0.0f, 1.0f));

  EXPECT_EQ(raster->SPRBuffer(), kHostScratchpadFlag + 0x2000);
  EXPECT_EQ(raster->SwapSPRBuffer(), kHostScratchpadFlag);
  EXPECT_EQ(raster->SwapSPRBuffer(), kHostScratchpadFlag + 0x2000);
}

TEST_F(FrameTest, OneFrameFlipsOnceAndSendsOnce) {
  run([&] {
    raster->InitDisplay(0);
    ASSERT_EQ(raster->InitDMADoubleBuffer(), 0);
    EXPECT_EQ(raster->Flush(), 0);  // empty: nothing sent
    // The counter already stands at 1 before the first chain goes out, so later values are one
    // more than the number of sends.
    EXPECT_EQ(raster->sendCount, 1);
    raster->BeginScene();
    // Below the limit on material references, so the check that follows must not send.
    raster->materialRefs = 820;
    raster->FlushDMABufferIfFull();
    EXPECT_EQ(raster->sendCount, 1);
    EXPECT_EQ(raster->EndScene(), 0);
    EXPECT_EQ(raster->frameNumber, 1);
    EXPECT_EQ(raster->sendCount, 2);
    EXPECT_EQ(raster->flushState, 0);
    EXPECT_EQ(raster->materialRefs, 0);
    EXPECT_EQ(flips(), 1);
    // EndScene shows the buffer just drawn: page 80 after the first frame, page 0 after the
    // second.
    EXPECT_EQ(hostDisplayRead(HostDisplayReg::Dispfb2), 80u | 0x51400u);
    EXPECT_EQ(hostDisplayRead(HostDisplayReg::Display1), 0x001FF9FF0184729Bull);
    // The scissor packet reached the GS.
    EXPECT_EQ(hostGsRegister(GS_SCISSOR_1), uint64_t{639} << 16 | uint64_t{511} << 48);
    raster->EndScene();
    EXPECT_EQ(hostDisplayRead(HostDisplayReg::Dispfb2), 0u | 0x51400u);
  });
}

TEST_F(FrameTest, OverflowingFrameIsSentInPartsAndTheNextSkipsItsFlip) {
  run([&] {
    raster->InitDisplay(0);
    ASSERT_EQ(raster->InitDMADoubleBuffer(), 0);
    raster->BeginScene();
    padChain(VIRaster::kFlushQuadwords - raster->DMAQuadwords());
    // The length has to exceed the threshold, whereas the count of material references further
    // down triggers a send on reaching its limit.
    raster->FlushDMABufferIfFull();  // exactly at the threshold: kept
    EXPECT_EQ(raster->sendCount, 1);
    padChain(1);
    raster->FlushDMABufferIfFull();
    EXPECT_EQ(raster->sendCount, 2);
    EXPECT_EQ(raster->flushState, 1);
    // The first early send flips at once; further parts of the same frame do not.
    EXPECT_EQ(flips(), 1);
    EXPECT_EQ(raster->frameNumber, 0);  // the early flip does not count
    padChain(VIRaster::kFlushQuadwords + 1);
    raster->FlushDMABufferIfFull();  // a second part: no further flip
    EXPECT_EQ(raster->sendCount, 3);
    EXPECT_EQ(flips(), 1);
    padChain(10);
    raster->EndScene();
    EXPECT_EQ(raster->sendCount, 4);
    EXPECT_EQ(flips(), 2);
    EXPECT_EQ(raster->frameNumber, 1);
    // State 2 makes the next EndScene leave out its flip. That frame is still sent and counted,
    // and the state returns to 0.
    EXPECT_EQ(raster->flushState, 2);

    raster->BeginScene();
    raster->EndScene();
    EXPECT_EQ(flips(), 2);  // skipped
    EXPECT_EQ(raster->frameNumber, 2);
    EXPECT_EQ(raster->sendCount, 5);
    EXPECT_EQ(raster->flushState, 0);

    raster->BeginScene();
    raster->materialRefs = VIRaster::kFlushMaterialRefs;
    raster->FlushDMABufferIfFull();
    EXPECT_EQ(raster->sendCount, 6);
    EXPECT_EQ(raster->flushState, 1);
  });
}

TEST_F(FrameTest, DeferredResetBlanksTheFirstSceneOnly) {
  run([&] {
    raster->InitDisplay(1);
    ASSERT_EQ(raster->InitDMADoubleBuffer(), 0);
    raster->BeginScene();
    // InitDisplay(1) put the reset off until this call, whose three blank swaps each count as a
    // frame.
    EXPECT_EQ(raster->frameNumber, 3);
    EXPECT_EQ(hostDisplayRead(HostDisplayReg::Pmode), 0x7F20u);
    EXPECT_EQ(raster->gsResetPending, 0);
    raster->EndScene();
    raster->BeginScene();
    // One more than before, from EndScene: the second BeginScene does not repeat the blank swaps.
    EXPECT_EQ(raster->frameNumber, 4);
  });
}

TEST_F(FrameTest, ClearColourReachesTheScreen) {
  run([&] {
    raster->SetClearColor(VIColor32F(1.0f, 0.0f, 0.0f, 1.0f));
    raster->InitDisplay(0);
    ASSERT_EQ(raster->InitDMADoubleBuffer(), 0);
    // Two frames, so that both buffers have been cleared and shown.
    for (int i = 0; i < 2; ++i) {
      raster->BeginScene();
      raster->EndScene();
    }
  });
  HostImage picture = hostGsReadDisplay();
  ASSERT_GT(picture.width, 0);
  uint32_t centre = picture.at(picture.width / 2, picture.height / 2);
  // The frame buffer keeps 5 bits per colour, so full red comes back slightly below 0xFF.
  EXPECT_GE(centre & 0xFF, 0xF0u) << std::hex << centre;
  EXPECT_EQ(centre >> 8 & 0xFF, 0u);
  EXPECT_EQ(centre >> 16 & 0xFF, 0u);
}

TEST_F(FrameTest, ReleasedPrimBufferLivesThreeFrames) {
  VIDictionary dictionary;
  run([&] {
    raster->InitDisplay(0);
    ASSERT_EQ(raster->InitDMADoubleBuffer(), 0);
    int h = raster->CreatePrimBuffer(1);
    ASSERT_EQ(dictionary.Add(raster->PrimBuffer(h)->resource, 0x1234, VIResourcePrimBuffer, h), 0);
    // Adds a second reference, so the first release below must leave the buffer in place.
    raster->SharePrimBuffer(h);
    EXPECT_EQ(raster->ReleasePrimBuffer(h, dictionary), 0);
    EXPECT_EQ(raster->primBuffers.Size(), 1);
    EXPECT_EQ(raster->ReleasePrimBuffer(h, dictionary), 0);
    EXPECT_EQ(raster->primBuffers.Size(), 0);
    EXPECT_EQ(dictionary.Size(), 0);
    int released = raster->frameNumber;
    for (int f = 1; f <= 3; ++f) {
      raster->BeginScene();
      raster->EndScene();
      EXPECT_EQ(raster->frameNumber, released + f);
      // Out of the pool and the dictionary at once, but kept on the released list until the third
      // frame ends. DMA chains point into a buffer's memory, so one already sent may still need
      // it.
      EXPECT_EQ(raster->releasedPrimBuffers.Size(), f < 3 ? 1 : 0) << f;
    }
  });
}

TEST_F(FrameTest, OnlyTheOneScreenSizeIsTaken) {
  EXPECT_EQ(raster->Init(nullptr, 640, 480, 0), -1);
  // The size is checked before the display is touched or anything is allocated.
  EXPECT_TRUE(hostDisplayRecord().empty());
  EXPECT_EQ(raster->dmaBufferA, nullptr);
  EXPECT_EQ(raster->builtinMaterials[0], -1);
}

TEST_F(FrameTest, SetUpSendsItsChainAndBlanksTheScreen) {
  run([&] { EXPECT_EQ(raster->Init(nullptr, 640, 512, 0), 0); });
  EXPECT_EQ(raster->frameNumber, 3);  // three blank swaps
  EXPECT_EQ(pmodeWrites(0x7F20), 1);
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
  // What remains of the GS's 4 MB: two frame buffers of 80 pages and a depth buffer of 160 leave
  // 512 - 320 = 192 pages of 8192 bytes.
  EXPECT_EQ(VIRaster::SurfCache.capacity, 1572864);
  EXPECT_EQ(raster->fogEnabled, 1);
  EXPECT_EQ(raster->multiTexture, 1);
  // The matrix block reached VU1 and the raster program took it.
  const float *vu = reinterpret_cast<const float *>(hostVuData(HostVif::Vif1));
  // Half the screen width, which scales clip space from -1..1 to pixels.
  EXPECT_FLOAT_EQ(vu[4 * 8 + 0], 320.0f);  // clip-to-screen, row 0
  EXPECT_EQ(raster->matrixBlockDirty, 0);
}

TEST_F(FrameTest, TextureSwapsAreCountedPerFrame) {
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
    // The second SetMaterial finds the texture already uploaded, so one swap is counted.
    EXPECT_EQ(raster->NumTextureSwaps(), 1);
    raster->EndScene();
    raster->BeginScene();
    EXPECT_EQ(raster->NumTextureSwaps(), 0);
    raster->SetMaterial(m);
    EXPECT_EQ(raster->NumTextureSwaps(), 0);  // still resident
    raster->EndScene();
  });
}

TEST_F(FrameTest, ResetRebuildsFromEmpty) {
  run([&] {
    ASSERT_EQ(raster->Init(nullptr, 640, 512, 1), 0);
    raster->CreateSurface(1);
    raster->CreateMaterialPal(3, 1);
    // The six built-in materials and one for each of the palette's three entries. Reset drops the
    // latter and makes the built-in ones anew.
    EXPECT_EQ(raster->materials.Size(), 9);
    ASSERT_EQ(raster->Reset(), 0);
    EXPECT_EQ(raster->surfaces.Size(), 0);
    EXPECT_EQ(raster->materialPals.Size(), 0);
    EXPECT_EQ(raster->materials.Size(), 6);
    EXPECT_EQ(VIRaster::SurfCache.bytesInUse, 0);
  });
}

TEST_F(FrameTest, DebugResourcesListsEveryKind) {
  run([&] { ASSERT_EQ(raster->Init(nullptr, 640, 512, 1), 0); });
  int pal = raster->CreateMaterialPal(2, 1);
  ASSERT_GE(pal, 0);
  // Capturing starts after set-up, so the text holds the report alone.
  LogCapture log;
  int total = raster->DebugResources();
  const std::string &text = log.text();
  // The line break in each string ends the number, so a count of 80 could not pass for 8. The 8
  // materials are six built-in and two from the palette.
  for (const char *line : {"Surfaces: 0\n", "Materials: 8\n", "Material Palettes: 1\n", "Fonts: 0\n",
                           "Material LRU Entries: 850\n", "DMA Double Buffer Allocations: 1228800\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_NE(text.find("Total Raster Allocations: " + std::to_string(total) + "\n"), std::string::npos);
  EXPECT_LT(text.find("Surfaces: "), text.find("Materials: "));
  EXPECT_LT(text.find("Material LRU Allocations: "), text.find("DMA Double Buffer"));
}
