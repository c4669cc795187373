// Disc and lump tests run on the game's main thread on the virtual clock, so
// that every wait for a field goes through the host kernel, with a heap in
// main memory for the lumps.
#pragma once

#include <climits>

#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "platform/iop/iop_memory.h"
#include "platform/mainmem.h"
#include "platform/storage/disc.h"
#include "tests/gamecore/kernel/engine_fixture.h"

class DiscRun : public EngineRun {
 protected:
  static constexpr uint32_t kHeapAt = 0x800000;
  static constexpr int kHeapSize = 0x1000000;  // 16 MB

  void SetUp() override {
    EngineRun::SetUp();
    hostIopMemoryReset();
    memInit(hostMainMemPointer(kHeapAt), kHeapSize);
  }
  void TearDown() override {
    // Whatever a test left loaded or in flight goes, on the game's thread.
    run([] {
      cdClear();
      lumpClear(INT_MAX);
    });
    EXPECT_EQ(nmLumps, 0);
    hostDiscClearFaults();
    hostIopMemoryReset();
    EngineRun::TearDown();
  }
};
