// Tests of what the renderer's packets make vector unit 1 send to the GS: a
// set-up renderer over a fresh host GS, DMA and VIF, with ambient and sun
// light off, and every XGKICK recorded.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "frontend/ee_support_dll/viglobalee.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/vif.h"
#include "tests/frontend/core/raster_fixture.h"

// One XGKICK as the GS took it.
struct Kick {
  uint64_t tag = 0;
  uint64_t regs = 0;
  std::vector<std::array<uint32_t, 4>> data;
  int nloop() const { return static_cast<int>(tag & 0x7FFF); }
  bool adOnly() const { return regs == 0xE; }
};

inline std::vector<Kick> &kicks() {
  static std::vector<Kick> all;
  return all;
}

inline void recordKick(const uint8_t *q, uint32_t count) {
  Kick k;
  std::memcpy(&k.tag, q, 8);
  std::memcpy(&k.regs, q + 8, 8);
  for (uint32_t i = 1; i < count; ++i) {
    std::array<uint32_t, 4> w;
    std::memcpy(w.data(), q + 16 * i, 16);
    k.data.push_back(w);
  }
  kicks().push_back(k);
}

class VU1RasterTest : public RasterTest {
 protected:
  void SetUp() override {
    hostGsReset();
    hostDmaReset();
    hostVifReset(HostVif::Vif1);
    hostVuClearMemory();
    RasterTest::SetUp();
    ASSERT_EQ(raster->Init(nullptr, 640, 512, 1), 0);
    raster->EnableAmbient(0);
    raster->EnableSunLight(0);
    kicks().clear();
    hostGsSetKickTap(recordKick);
  }
  void TearDown() override {
    hostGsSetKickTap(nullptr);
    RasterTest::TearDown();
  }

  // A chain part of n zeroed quadwords behind a cnt tag.
  VIDmaTag *cnt(int n) {
    VIDmaTag *w = raster->dmaWrite;
    w->tag = hostDmaTag(DMA_TAG_CNT, static_cast<uint32_t>(n), 0);
    w->upper = 0;
    raster->dmaWrite = w + 1 + n;
    std::memset(static_cast<void *>(w + 1), 0, 16 * static_cast<size_t>(n));
    return w + 1;
  }
  void send() {
    raster->Flush();
    VIEEDMASync(1);
  }
  // The primitive packets among the kicks.
  static std::vector<Kick> prims() {
    std::vector<Kick> out;
    for (const Kick &k : kicks())
      if (!k.adOnly()) out.push_back(k);
    return out;
  }
};
