// A whole frame on the host's graphics path: textured sprites queued in the
// draw lists, transferred during the next frame, copied into a display buffer
// and shown by the vertical-blank handler; the display's picture written as a
// PNG and read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/gamecore/graphics/draw_fixture.h"
#include "tests/gamecore/kernel/engine_fixture.h"
#include "tests/support/png_read.h"
#include "tools/writers/graphics/texture_writer.h"

namespace {

using toolwriters::TexturePixels;

TexturePixels solid(uint32_t colour) {
  TexturePixels p;
  p.width = p.height = 32;
  p.colours.assign(32 * 32, colour);
  p.function = 1;
  return p;
}

// A sprite packet written where the game writes its packets: at glistp.
void* sprite(int x, int y, int w, int h) {
  uint64_t* q = reinterpret_cast<uint64_t*>(glistp);
  const uint32_t yOffset = static_cast<uint32_t>(engineYOffset);
  const uint64_t writes[][2] = {
      {0, GS_TEXFLUSH},
      {0, GS_TEX0_1},
      {gsPrim(GS_PRIM_SPRITE, false, true, false, false, true, 0), GS_PRIM},
      {gsUv(0, 0), GS_UV},
      {gsXyz2((1536u + x) * 16, yOffset + static_cast<uint32_t>(y) * 16, 1), GS_XYZ2},
      {gsUv(32 * 16, 32 * 16), GS_UV},
      {gsXyz2((1536u + x + w) * 16, yOffset + static_cast<uint32_t>(y + h) * 16, 1), GS_XYZ2},
  };
  const uint32_t n = sizeof writes / sizeof writes[0];
  q[0] = hostDmaTag(DMA_TAG_RET, n + 1, 0);
  q[1] = uint64_t{0x50000000u | (n + 1)} << 32;
  q[2] = gsGifTagLow(n, true, 1);
  q[3] = kGsGifRegsAD;
  for (uint32_t i = 0; i < n; ++i) {
    q[4 + 2 * i] = writes[i][0];
    q[5 + 2 * i] = writes[i][1];
  }
  glistp += 16 * (n + 2);
  return q;
}

class FramePicture : public EngineRun {};

TEST_F(FramePicture, TexturedSpritesReachTheScreenAndItsPng) {
  hostGsReset();
  hostDmaReset();
  TestArena arena(0x1800000, 0x100000);
  std::string path = ::testing::TempDir() + "frame_test.png";
  run([&] {
    initSupersample();
    engineDisplayDisable = 0;
    // The display area the start-up gives both circuits.
    hostDisplayWrite(HostDisplayReg::Display2, gsDisplay(684, 66, 4, 0, 2559, 510));
    const uint32_t colours[3] = {0x800000F8u, 0x8000F800u, 0x80F80000u};  // exact in 16 bits
    _texture* tex[3];
    for (int i = 0; i < 3; ++i) {
      toolwriters::Bytes b = toolwriters::textureResource(solid(colours[i]));
      tex[i] = arena.copy<_texture>(b);
      ASSERT_TRUE(textureInitTexture(tex[i], static_cast<uint32_t>(b.size())));
    }
    for (int f = 0; f < 3; ++f) {
      engineFrameStart(0x80404040, false);
      // Red and green side by side; blue over part of green from a later list.
      drawAddToList(sprite(100, 100, 64, 64), 1, tex[0], nullptr, DRAW_FLAG_NO_PALETTE);
      drawAddToList(sprite(200, 100, 128, 64), 1, tex[1], nullptr, DRAW_FLAG_NO_PALETTE);
      drawAddToList(sprite(264, 100, 64, 64), 4, tex[2], nullptr, DRAW_FLAG_NO_PALETTE);
      engineFrameEnd(false);
    }
    ASSERT_TRUE(hostWritePng(path, hostGsReadDisplay()));
  });
  int w = 0, h = 0;
  std::vector<uint32_t> px = readPng(path, w, h);
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 511);
  ASSERT_EQ(px.size(), static_cast<size_t>(w * h));
  // The 1,024-pixel draw buffer shows at half width; a row serves two lines.
  auto at = [&](int bufferX, int bufferY) { return px[static_cast<size_t>(bufferY * w + bufferX / 2)]; };
  EXPECT_EQ(at(132, 132), 0x0000F8u);  // red
  EXPECT_EQ(at(232, 132), 0x00F800u);  // green
  EXPECT_EQ(at(296, 132), 0xF80000u);  // blue, drawn after green
  EXPECT_EQ(at(60, 60), 0x404040u);    // the clear colour
  EXPECT_EQ(at(132, 300), 0x404040u);
  std::remove(path.c_str());
}

}  // namespace
