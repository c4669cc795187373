// The renderer's tests: the core's heap serves the front end (as during a
// visit) so that the renderer's blocks have main-memory addresses the DMA can
// reference, and a renderer to create resources in.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/core/vibytes.h"
#include "frontend/core/viraster.h"
#include "gamecore/kernel/mem.h"
#include "platform/mainmem.h"
#include "tools/writers/fe_stage.h"

class RasterTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kHeapAt = 0x800000;
  static constexpr int kHeapSize = 0x800000;

  void SetUp() override {
    // The heap is laid out once: blocks that the test framework takes while
    // a test runs must stay valid after it (the front-end stage of the GUI
    // tests shares it).
    toolwriters::frontEndHeapOnce(kHeapAt, kHeapSize);
    savedWrapper = enableMallocWrapper;
    enableMallocWrapper = 1;
    raster = new VIRaster;
  }
  void TearDown() override {
    delete raster;
    enableMallocWrapper = savedWrapper;
  }

  uint8_t savedWrapper = 0;
  VIRaster *raster = nullptr;
};

inline uint32_t word(const unsigned char *p, int i) { return VILoadLE<uint32_t>(p + 4 * i); }
inline float fword(const unsigned char *p, int i) { return VILoadLE<float>(p + 4 * i); }
