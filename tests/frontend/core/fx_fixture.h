// The effects' tests: a set-up renderer over a fresh host GS (as in
// micro_fixture.h), a dictionary, painted surfaces registered under names,
// and readers of the billboards and immediate packets appended since a mark.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "frontend/core/vidictionary.h"
#include "frontend/core/vihash.h"
#include "frontend/core/visurface.h"
#include "platform/crand.h"
#include "tests/frontend/core/immediate_fixture.h"

// The billboard records of the batches in the chain from mark to end, in
// order; each batch is checked for its framing on the way.
inline std::vector<VIBillboard> billboardRecords(const VIDmaTag *mark, const VIDmaTag *end) {
  std::vector<VIBillboard> out;
  for (const VIDmaTag *t = mark; t < end;) {
    uint32_t id = static_cast<uint32_t>(t->tag >> 28) & 7;
    int qwc = static_cast<int>(t->tag & 0xFFFF);
    if (id != DMA_TAG_CNT) {
      ++t;
      continue;
    }
    uint32_t call = qwc > 0 ? static_cast<uint32_t>(t[qwc].upper >> 32) : 0;
    if (call == (0x15000000u | 20u)) {
      int n = static_cast<int>(t[2].tag & 0xFFFFFFFF);
      EXPECT_EQ(qwc, 3 * n + 3);
      const auto *r = reinterpret_cast<const VIBillboard *>(t + 3);
      for (int k = 0; k < n; ++k) out.push_back(r[k]);
      EXPECT_EQ(r[n - 1].control & VIBillboard::kLast, VIBillboard::kLast);
    }
    t += 1 + qwc;
  }
  return out;
}

// The number of billboard batches from mark to end.
inline int billboardBatches(const VIDmaTag *mark, const VIDmaTag *end) {
  int n = 0;
  for (const VIDmaTag *t = mark; t < end;) {
    uint32_t id = static_cast<uint32_t>(t->tag >> 28) & 7;
    int qwc = static_cast<int>(t->tag & 0xFFFF);
    if (id == DMA_TAG_CNT && qwc > 0 && static_cast<uint32_t>(t[qwc].upper >> 32) == (0x15000000u | 20u)) ++n;
    t += id == DMA_TAG_CNT ? 1 + qwc : 1;
  }
  return n;
}

// A 32-bit surface of w x h texels painted by colour(x, y) (0xAABBGGRR),
// registered under name when one is given.
inline int paintSurface(VIRaster &raster, VIDictionary &dictionary, int w, int h,
                        const std::function<uint32_t(int, int)> &colour, const char *name) {
  int s = raster.CreateSurface(1);
  VISurface &surface = *raster.Surface(s);
  EXPECT_EQ(surface.Init(raster, w, h, VIBitDepth32, 1), 0);
  int stride;
  VIPixelStore store;
  unsigned char *p;
  EXPECT_EQ(surface.LockMipLevel(0, stride, store, &p), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) VIStoreLE<uint32_t>(p + y * stride + 4 * x, colour(x, y));
  EXPECT_EQ(surface.UnlockMipLevel(0), 0);
  if (name != nullptr) {
    EXPECT_EQ(dictionary.Add(surface.resource, VIHashResourceID(name), VIResourceSurface, s), 0);
  }
  return s;
}

class EffectsTest : public VU1RasterTest {
 protected:
  void SetUp() override {
    VU1RasterTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(dictionary.Init(0), 0);
    markNow();
  }

  // Sends what is in the chain and starts reading from here.
  void markNow() {
    raster->Flush();
    VIEEDMASync(1);
    mark = raster->dmaWrite;
  }
  std::vector<VIBillboard> billboards() const { return billboardRecords(mark, raster->dmaWrite); }
  std::vector<ImmPacket> packets() const { return immediatePackets(mark, raster->dmaWrite); }

  int paintedSurface(int w, int h, const std::function<uint32_t(int, int)> &colour, const char *name = nullptr) {
    return paintSurface(*raster, dictionary, w, h, colour, name);
  }

  VIDmaTag *mark = nullptr;
  VIDictionary dictionary;
};
