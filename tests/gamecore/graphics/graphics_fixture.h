// Heap, animation pools and resource loading for the graphics tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "platform/mainmem.h"
#include "tests/gamecore/graphics/scene_state.h"
#include "tools/writers/bytes.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/lump_writer.h"

class GraphicsTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kHeapAt = 0x400000;
  static constexpr int kHeapBytes = 0x800000;

  void SetUp() override {
    mark = 0;
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    drawFrameNm = 1000;
    frameNm = 0;
    eRandState = 12345;
    animInit();
  }

  // A resource copied into the heap, as a lump would hold it, and initialised.
  static void* place(const toolwriters::Bytes& bytes) {
    void* p = memAlloc(static_cast<int>(bytes.size()), "test resource");
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
  }
  static AnimationHeader* loadAnim(const toolwriters::Bytes& bytes) {
    auto* a = static_cast<AnimationHeader*>(place(bytes));
    animInitAnimation(a, static_cast<int>(bytes.size()), "test.anm");
    return a;
  }
};
