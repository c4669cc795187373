/*
 * Checks how a colour buffer gives a prim buffer's strips new colours while the prim buffer's own
 * data stays as it is. The fixture builds a small prim buffer; a colour buffer is then initialised
 * on its handle, locked, given one colour per vertex and unlocked. That leaves a DMA chain which
 * alternates references to the prim buffer's VIF data with references to the colour packets. One
 * test compares the chain and its VIF codes word by word, another sends it through the host DMA
 * and VIF and reads what vector unit 1 holds when the strip program starts.
 */
#include <gtest/gtest.h>

#include "frontend/core/render/vicolorbuffer.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/ee_support_dll/viglobalee.h"
#include "platform/dma.h"
#include "platform/vif.h"
#include "frontend/core/scene/vidictionary.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"

namespace {

class ColorBufferTest : public RasterTest {
 protected:
  // A PackVUNC prim buffer of one section with strips of the given sizes.
  int makePrim(std::initializer_list<int> strips, VIPrimBufferType type = PackVUNC) {
    // Init wants the vertex total beside the strip count, so the sizes are summed first. Its
    // result is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    int total = 0;
    for (int n : strips) total += n;
    int h = raster->CreatePrimBuffer(1);
    VIPrimBuffer &pb = *raster->PrimBuffer(h);
    EXPECT_EQ(pb.Init(*raster, type, 1, static_cast<int>(strips.size()), total), 0);
    pb.SetPacking(0, 0, 0);
    pb.Lock();
    pb.BeginMaterial(4);
    // Set once, ahead of the strips, and unlike the colours the tests write later, so a colour
    // that was not replaced would show.
    VIColor32 own(2, 4, 6, 8);
    pb.Color(own);
    for (int n : strips) {
      pb.Begin(0);
      for (int k = 0; k < n; ++k) {
        // x starts again at 0 in each strip; the vector unit test uses it to tell which vertex a
        // colour reached.
        VIVect3S16 p(static_cast<int16_t>(k), 0, 0);
        pb.Vertex(p);
      }
      pb.End();
    }
    pb.EndMaterial();
    pb.Unlock();
    return h;
  }

  VIDictionary dictionary;
};

}  // namespace

TEST_F(ColorBufferTest, ChainOfTwoStrips) {
  int ph = makePrim({3, 4});
  VIPrimBuffer &pb = *raster->PrimBuffer(ph);
  int ch = raster->CreateColorBuffer(1);
  VIColorBuffer &cb = *raster->ColorBuffer(ch);
  ASSERT_EQ(cb.Init(ph, *raster), 0);
  EXPECT_EQ(pb.resource.refCount, 2);
  // Two tags per strip and a closing RET make 2 x 2 + 1 = 5. A colour packet is four VIF codes and
  // one word per colour, padded to whole quadwords: 3 colours give 7 words and 4 give 8, so two
  // quadwords each and 4 in all.
  EXPECT_EQ(cb.maxTags, 5);
  EXPECT_EQ(cb.maxColor, 4);
  VIColor32 early;
  EXPECT_EQ(cb.Color(early), -1);  // not locked: nothing written
  EXPECT_EQ(cb.numTags, 0);
  ASSERT_EQ(cb.Lock(*raster), 0);
  EXPECT_EQ(cb.Lock(*raster), -1);
  // The strips have 3 + 4 = 7 vertices, so seven colours fill the buffer and the eighth is
  // refused.
  for (int i = 0; i < 7; ++i) {
    VIColor32 c(255, 128, 1, static_cast<uint8_t>(10 * i));
    ASSERT_EQ(cb.Color(c), 0) << i;
  }
  VIColor32 extra;
  EXPECT_EQ(cb.Color(extra), -1);
  EXPECT_EQ(cb.Unlock(), 0);
  EXPECT_EQ(cb.Unlock(), -1);

  EXPECT_EQ(cb.numSections, 1);
  EXPECT_EQ(cb.numTags, 5);
  EXPECT_EQ(cb.SectionMaterial(0), 4);
  EXPECT_EQ(cb.SectionFirstTag(0), 0);
  // Strip 1: its quadwords 0-7 (without its MSCAL); strip 2 from quadword 9.
  EXPECT_EQ(cb.Tag(0), hostDmaTag(DMA_TAG_REF, 8, hostMainMemAddress(pb.VIFData(0))));
  // The colour packet follows its strip's vertices, and its own MSCAL starts the strip. That is
  // why the reference before it must end ahead of the prim buffer's MSCAL: otherwise the program
  // would run with the old colours.
  EXPECT_EQ(cb.Tag(1), hostDmaTag(DMA_TAG_REF, 2, hostMainMemAddress(cb.ColorData(0))));
  EXPECT_EQ(cb.Tag(2), hostDmaTag(DMA_TAG_REF, 10, hostMainMemAddress(pb.VIFData(9))));
  EXPECT_EQ(cb.Tag(3), hostDmaTag(DMA_TAG_REF, 2, hostMainMemAddress(cb.ColorData(2))));
  EXPECT_EQ(cb.Tag(4), hostDmaTag(DMA_TAG_RET, 0, 0));
  const unsigned char *p = cb.ColorData(0);
  // STCYCL with a write of 1 in a cycle of 4, then an UNPACK of three V4-8 values from address 4
  // past TOPS, so that each fourth quadword is written. The components are halved: 255, 128, 1
  // become 0x7F, 0x40, 0, and alphas 0, 10, 20 become 0, 5, 10. After the MSCAL the cycle goes
  // back to 4/4 for the next strip's vertices.
  const uint32_t want[8] = {0x01000104, 0x6E008004 + (3 << 16), 0x0000407F, 0x0500407F, 0x0A00407F,
                            0x14000000 + VIRaster::RStrip2Offset, 0x01000404, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(word(p, i), want[i]) << i;
  EXPECT_EQ(word(cb.ColorData(2), 1), 0x6E008004u + (4 << 16));
  EXPECT_EQ(word(cb.ColorData(3), 3), 0x01000404u);

  // Releasing the colour buffer drops its prim buffer reference at once.
  EXPECT_EQ(raster->ReleaseColorBuffer(ch, dictionary), 0);
  EXPECT_EQ(pb.resource.refCount, 1);
  EXPECT_EQ(raster->colorBuffers.Size(), 0);
}

TEST_F(ColorBufferTest, OnlyPackVUNCPrimBuffers) {
  int ph = makePrim({3}, PackVUNCG);
  VIColorBuffer cb;
  EXPECT_EQ(cb.Init(ph, *raster), -1);
  // Clear is needed even after the failed Init: it brings the count back to the 1 the prim buffer
  // was created with.
  cb.Clear(*raster, dictionary);  // gives the reference back
  EXPECT_EQ(raster->PrimBuffer(ph)->resource.refCount, 1);
  EXPECT_EQ(cb.primBuffer, -1);
}

// Sent through the host's DMA and VIF, the chain lands the prim buffer's
// vertices and then the colour buffer's colours on each vertex's colour
// quadword, and runs the strip program once per strip.
TEST_F(ColorBufferTest, ChainReplacesColoursInVectorUnitMemory) {
  int ph = makePrim({3, 4});
  int ch = raster->CreateColorBuffer(1);
  VIColorBuffer &cb = *raster->ColorBuffer(ch);
  ASSERT_EQ(cb.Init(ph, *raster), 0);
  cb.Lock(*raster);
  for (int i = 0; i < 7; ++i) {
    VIColor32 c(static_cast<uint8_t>(20 * i), 255, 0, 200);
    cb.Color(c);
  }
  cb.Unlock();

  // Static so that the lambda can fill it without a capture; it outlives the test body and is
  // therefore cleared first.
  static std::vector<uint32_t> seen;
  seen.clear();
  hostVuSetProgram(HostVif::Vif1, VIRaster::RStrip2Offset, [](HostVuRun &run) {
    // The first quadword at top holds the vertex count. Each vertex then takes four quadwords,
    // with the position in the first and the colour in the fourth, so vertex 1 has them at top + 5
    // and top + 8.
    int n = run.ints(run.top)[0];
    for (int k = 0; k < n; ++k) {
      const int32_t *colour = run.ints(run.top + 4 + 4 * k);
      const int32_t *pos = run.ints(run.top + 1 + 4 * k);
      seen.push_back(static_cast<uint32_t>(pos[0]));
      for (int j = 0; j < 4; ++j) seen.push_back(static_cast<uint32_t>(colour[j]));
    }
  });
  hostDmaReset();
  hostVifReset(HostVif::Vif1);
  auto *chain = static_cast<unsigned char *>(hostMainMemStatic(64));
  std::memset(chain, 0, 64);
  VIStoreLE<uint64_t>(chain, hostDmaTag(DMA_TAG_CNT, 1, 0));
  VIStoreLE<uint32_t>(chain + 8, 0x01000404);
  // BASE and OFFSET set up the double buffer the UNPACKs are relative to; TOPS changes sides at
  // each MSCAL, so the two strips land in different halves.
  VIStoreLE<uint32_t>(chain + 24, 0x03000000u | VIRaster::PrimBuffer1);
  VIStoreLE<uint32_t>(chain + 28, 0x02000000u | (VIRaster::PrimBuffer2 - VIRaster::PrimBuffer1));
  // The colour buffer's chain is called as a subroutine. Its RET tag comes back to the quadword
  // after this one, the END tag.
  VIStoreLE<uint64_t>(chain + 32, hostDmaTag(DMA_TAG_CALL, 0, hostMainMemAddress(cb.TagAddress(0))));
  VIStoreLE<uint64_t>(chain + 48, hostDmaTag(DMA_TAG_END, 0, 0));
  VIEEDMASend(1, chain);
  hostDmaWait(HostDmaChannel::Vif1);
  hostVuSetProgram(HostVif::Vif1, VIRaster::RStrip2Offset, nullptr);
  ASSERT_EQ(seen.size(), 7u * 5);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    // Maps the running index to the vertex within its strip: 0-2 belong to the first, and 3-6
    // become 0-3 of the second.
    int k = i < 3 ? i : i - 3;
    EXPECT_EQ(seen[5 * i], static_cast<uint32_t>(k));  // the prim buffer's own position
    EXPECT_EQ(seen[5 * i + 1], static_cast<uint32_t>(10 * i));
    EXPECT_EQ(seen[5 * i + 2], 127u);
    EXPECT_EQ(seen[5 * i + 3], 0u);
    EXPECT_EQ(seen[5 * i + 4], 100u);
  }
}
