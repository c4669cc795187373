// Shared pieces of the graphics tests: memory in the main-memory arena, test
// packets that draw sprites, and a kernel run with the draw lists and the
// texture cache set up as the engine's start-up leaves them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/mem.h"
#include "platform/dma.h"
#include "platform/display.h"
#include "platform/gs.h"
#include "platform/gsregs.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "platform/vif.h"
#include "tools/writers/bytes.h"

// Bump allocation from a block of main memory taken for the test.
class TestArena {
 public:
  TestArena(uint32_t at, uint32_t size) : base_(static_cast<uint8_t*>(hostMainMemTake(at, size))), size_(size) {
    std::memset(base_, 0, size);
  }
  ~TestArena() { hostMainMemRelease(base_); }
  TestArena(const TestArena&) = delete;
  TestArena& operator=(const TestArena&) = delete;
  void* take(uint32_t bytes, uint32_t align = 16) {
    used_ = (used_ + align - 1) & ~(align - 1);
    if (used_ + bytes > size_) ADD_FAILURE() << "test arena full";
    void* p = base_ + used_;
    used_ += bytes;
    return p;
  }
  template <class T>
  T* copy(const toolwriters::Bytes& b, uint32_t align = 16) {
    void* p = take(static_cast<uint32_t>(b.size()), align);
    std::memcpy(p, b.data(), b.size());
    return static_cast<T*>(p);
  }

 private:
  uint8_t* base_;
  uint32_t size_;
  uint32_t used_ = 0;
};

// A draw-list packet: a ret tag whose VIF half DIRECTs the rest to the GS,
// TEXFLUSH, TEX0_1 (filled by the engine) and one sprite of the given colour.
// With uv, the sprite samples texels (u0, v0) onwards one per pixel.
inline void* spritePacket(TestArena& arena, int x, int y, int w, int h, uint32_t colour, bool textured,
                          int u0 = 0, int v0 = 0) {
  const int writes = 8;
  const uint32_t qwc = 1 + writes;  // after the tag: GIF tag and writes
  uint64_t* q = static_cast<uint64_t*>(arena.take(16 * (qwc + 1)));
  q[0] = hostDmaTag(DMA_TAG_RET, qwc, 0);
  q[1] = uint64_t{0x50000000u | qwc} << 32;  // NOP, DIRECT qwc
  q[2] = gsGifTagLow(writes, true, 1);
  q[3] = kGsGifRegsAD;
  auto ad = [&](int i, int reg, uint64_t v) {
    q[4 + 2 * i] = v;
    q[5 + 2 * i] = static_cast<uint64_t>(reg);
  };
  ad(0, GS_TEXFLUSH, 0);
  ad(1, GS_TEX0_1, 0);  // byte 48: the engine's
  ad(2, GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, textured, false, false, true, 0));
  ad(3, GS_RGBAQ, gsRgbaq(colour));
  ad(4, GS_UV, gsUv(static_cast<uint32_t>(u0) * 16, static_cast<uint32_t>(v0) * 16));
  ad(5, GS_XYZ2, gsXyz2(static_cast<uint32_t>(x) * 16, static_cast<uint32_t>(y) * 16, 0));
  ad(6, GS_UV, gsUv(static_cast<uint32_t>(u0 + w) * 16, static_cast<uint32_t>(v0 + h) * 16));
  ad(7, GS_XYZ2, gsXyz2(static_cast<uint32_t>(x + w) * 16, static_cast<uint32_t>(y + h) * 16, 0));
  return q;
}

// Frame buffer 0, 64 pixels wide, 32-bit; no Z; texels taken as they are.
inline void setUpFrame(TestArena& arena) {
  uint64_t* q = static_cast<uint64_t*>(arena.take(16 * 8));
  q[0] = gsGifTagLow(6, true, 1);
  q[1] = kGsGifRegsAD;
  const std::pair<int, uint64_t> w[6] = {{GS_FRAME_1, gsFrame(0, 64, GS_PSMCT32)},
                                         {GS_ZBUF_1, gsZbuf(0x100000, GS_ZBUF_Z32, true)},
                                         {GS_SCISSOR_1, gsScissor(0, 63, 0, 63)},
                                         {GS_TEST_1, gsTest(false, 0, 0, 0, false, false, true, 1)},
                                         {GS_XYOFFSET_1, 0},
                                         {GS_TEX1_1, gsTex1(true, false, 0)}};
  for (int i = 0; i < 6; ++i) {
    q[2 + 2 * i] = w[i].second;
    q[3 + 2 * i] = static_cast<uint64_t>(w[i].first);
  }
  hostDmaGifSend(q, 7);
}

inline uint32_t framePixel(int x, int y) { return hostGsReadPixel(GS_PSMCT32, 0, 1, x, y); }

// A kernel run on the game's main thread with the draw lists and the texture
// cache initialised.
class GraphicsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostGsReset();
    hostDmaReset();
    hostVifReset(HostVif::Vif1);
    decompressThreadid = -1;
    drawFrameNm = 1024;
  }
  void TearDown() override {
    hostDmaSetTap(nullptr);
    hostDmaSetTiming(HostDmaTiming::AtStart);
    hostKernelShutdown();
  }
  static void run(const std::function<void()>& body) {
    hostKernelRunMain([&] {
      drawInit();
      textureInit(textureBufferStartAddress, 0x400000 - textureBufferStartAddress);
      body();
    });
  }
};
