// A kernel run with the engine's draw buffer set up as a frame start leaves
// it, the frame's packet buffer empty and a heap for lumps, so that 2D and
// text calls can be drawn and their pixels probed in the draw buffer.
#pragma once

#include <cstring>
#include <functional>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "tests/gamecore/graphics/draw_fixture.h"
#include "tools/writers/bytes.h"
#include "tools/writers/graphics/texture_writer.h"

class Frame2D : public GraphicsRun {
 protected:
  static constexpr uint32_t kHeapAt = 0x400000;
  static constexpr int kHeapBytes = 0x800000;
  static constexpr unsigned kClear = 0x80404040;

  void SetUp() override {
    GraphicsRun::SetUp();
    mark = 0;
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    supersampleMode = 1;
    engineFullFrameMode = 0;
    draw.field = 0;
    engineScreenSlide = 0;
    engineScissory1 = 0;
    engineScissory2 = 447;
  }
  void TearDown() override {
    lumpClear(1000000);
    GraphicsRun::TearDown();
  }
  // Runs the body inside a frame: the draw buffer cleared, the packet buffer
  // empty; afterwards the queued lists are drawn.
  static void frame(const std::function<void()>& body) {
    run([&] {
      engineYOffset = 0x7000;
      frameStartPacket(kClear, true, 0);
      gstart = glistp = packetBuffer[0];
      body();
      drawStart();
      drawWaitFinished();
    });
  }
  // A draw-buffer pixel's colour bits (the 16-bit buffer, alpha bit dropped).
  static uint32_t pixel(int x, int y) { return hostGsReadPixel(GS_PSMCT16, 0, 1024 / 64, x, y) & 0x7FFF; }
  // What a saturated 32-bit colour becomes in the draw buffer.
  static uint32_t c16(uint32_t rgba) {
    return ((rgba & 0xFF) >> 3) | (((rgba >> 8) & 0xFF) >> 3) << 5 | (((rgba >> 16) & 0xFF) >> 3) << 10;
  }
  // A solid texture in the heap, initialised.
  static _texture* solidTexture(int w, int h, uint32_t colour) {
    toolwriters::TexturePixels p;
    p.width = w;
    p.height = h;
    p.colours.assign(static_cast<size_t>(w) * h, colour);
    return texture(p);
  }
  // The game's 2D pictures are paletted: a 32-bit picture is converted.
  static _texture* texture(const toolwriters::TexturePixels& p) {
    toolwriters::Bytes b = toolwriters::textureResource(toolwriters::palettise(p));
    void* at = memAlloc(static_cast<int>(b.size()), "test texture");
    std::memcpy(at, b.data(), b.size());
    auto* t = static_cast<_texture*>(at);
    EXPECT_TRUE(textureInitTexture(t, static_cast<uint32_t>(b.size())));
    return t;
  }
  // A lump image in the heap, registered as loaded under the name.
  static void addLump(const char* name, const toolwriters::Bytes& image) {
    void* at = memAlloc(static_cast<int>(image.size()), name);
    std::memcpy(at, image.data(), image.size());
    lumpAdd(at, name, static_cast<int>(image.size()));
  }
};
