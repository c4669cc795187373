// A scene over a set-up renderer (fresh host GS, DMA and VIF, lights off)
// with the collision system and a camera at the origin looking down +z, and
// the meshes the scene's sprites draw: squares of packed prim buffers with
// their palettes and baked colour buffers, built through the renderer's own
// builders.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "frontend/core/vicamera.h"
#include "frontend/core/vicollide.h"
#include "frontend/core/vicolorbuffer.h"
#include "frontend/core/viprimbuffer.h"
#include "frontend/core/virfont.h"
#include "frontend/core/viscene.h"
#include "frontend/core/visimplesprite.h"
#include "tests/frontend/core/micro_fixture.h"
#include "tools/writers/fe_square.h"

inline VIMatrix44 identityMatrix() {
  VIMatrix44 m;
  m.Identity();
  return m;
}

class SceneSpriteTest : public VU1RasterTest {
 protected:
  void SetUp() override {
    VU1RasterTest::SetUp();
    ASSERT_EQ(dictionary.Init(0), 0);
    ASSERT_EQ(collide.Init(), 0);
    ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
    ASSERT_EQ(camera.Init(*raster, VIVect3(0, 0, 0), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.099999994f, 1000.0f), 0);
  }
  void TearDown() override {
    scene.Clear();
    VU1RasterTest::TearDown();
  }

  // A packed square of side 2 x half in the plane z = 0, centred on the
  // origin and facing -z (the camera), one strip per section; section s
  // takes material index s.
  int square(float half, VIColor32 colour = VIColor32(255, 255, 255, 255), int sections = 1) {
    int h = toolwriters::writeFrontEndSquare(*raster, half, colour, sections);
    EXPECT_GE(h, 0);
    return h;
  }
  // n opaque solid-fill materials.
  int palette(int n = 1) {
    int h = raster->CreateMaterialPal(n, 1);
    for (int i = 0; i < n; ++i) raster->Material(raster->GetMaterialPalEntry(h, i))->InitSolidFill();
    return h;
  }
  // Baked colours for every vertex of a buffer.
  int colourBuffer(int pb, VIColor32 colour) {
    int h = raster->CreateColorBuffer(1);
    VIColorBuffer &cb = *raster->ColorBuffer(h);
    EXPECT_EQ(cb.Init(pb, *raster), 0);
    EXPECT_EQ(cb.Lock(*raster), 0);
    for (int i = 0; i < raster->PrimBuffer(pb)->GetNumVertices(); ++i) cb.Color(colour);
    EXPECT_EQ(cb.Unlock(), 0);
    return h;
  }
  // A static lighting of the given colour buffers, in drawing order.
  int lighting(std::initializer_list<int> buffers) {
    int l = scene.CreateStaticLighting(1);
    EXPECT_EQ(scene.StaticLighting(l)->Init(static_cast<int>(buffers.size())), 0);
    int i = 0;
    for (int b : buffers) scene.StaticLighting(l)->colorBuffers[i++] = b;
    return l;
  }
  // A simple sprite handed the creator's references of its buffers.
  int simpleSprite(int pb, int pal, int coll = -1, int permanent = 1) {
    int h = scene.CreateSprite(VISpriteSimple, permanent);
    auto &s = *static_cast<VISimpleSprite *>(scene.Sprite(h));
    s.mPrimBuffer = pb;
    s.mMaterialPal = pal;
    s.mCollBuffer = coll;
    const VIBBox &b = raster->PrimBuffer(pb)->bbox;
    s.box = b;
    s.sphere.Init(b);
    return h;
  }

  // A font of the capitals, each glyph `width` pixels of `fill` (palette
  // index) over the whole cell height.
  int font(unsigned char width, int height, unsigned char fill = 0xFF) {
    int h = raster->CreateFont(1);
    VIRFont &f = *raster->Font(h);
    std::vector<unsigned short> codes;
    std::vector<unsigned char> widths;
    for (char c = 'A'; c <= 'Z'; ++c) {
      codes.push_back(static_cast<unsigned short>(c));
      widths.push_back(width);
    }
    codes.push_back('?');
    widths.push_back(width);
    EXPECT_EQ(f.Init(*raster, dictionary, static_cast<int>(codes.size()), widths.data(), height, VIBitDepth8, 0), 0);
    EXPECT_EQ(f.Lock(*raster), 0);
    // Index 0 clear, every other index opaque white: the text takes the
    // colour it is drawn with.
    int n = 0;
    VIPixelStore store;
    unsigned char *entries = nullptr;
    EXPECT_EQ(f.Palette(n, store, &entries), 0);
    for (int i = 1; i < n; ++i) {
      const unsigned char white[4] = {255, 255, 255, 0x80};
      std::memcpy(entries + 4 * i, white, 4);
    }
    for (unsigned short c : codes) {
      int rowBytes;
      unsigned char *pixels;
      EXPECT_EQ(f.BeginChar(c, rowBytes, &pixels), 0);
      std::memset(pixels, fill, static_cast<size_t>(rowBytes * height));
      f.EndChar();
    }
    EXPECT_EQ(f.Unlock(*raster), 0);
    return h;
  }

  // What the chain since `from` sends: the address of every call (a colour
  // buffer's tags) and every reference (material packets, prim buffer data).
  std::vector<uint32_t> sent(const VIDmaTag *from, uint32_t id) const {
    std::vector<uint32_t> out;
    for (const VIDmaTag *t = from; t < raster->dmaWrite; ++t) {
      uint32_t kind = static_cast<uint32_t>(t->tag >> 28) & 7;
      if (kind == id) out.push_back(static_cast<uint32_t>(t->tag >> 32));
      if (kind == DMA_TAG_CNT) t += t->tag & 0xFFFF;
    }
    return out;
  }
  uint32_t tagsOf(int cb) const { return hostDmaAddress(raster->ColorBuffer(cb)->TagAddress(0)); }
  uint32_t dataOf(int pb) const {
    VIPrimBuffer &b = *raster->PrimBuffer(pb);
    return hostDmaAddress(b.VIFData(b.SectionFirstQuadword(0)));
  }
  // Whether the chain since `from` references the buffer's own data.
  bool drewData(const VIDmaTag *from, int pb) const {
    for (uint32_t a : sent(from, DMA_TAG_REF))
      if (a == dataOf(pb)) return true;
    return false;
  }

  VIDictionary dictionary;
  VICollide collide;
  VIScene scene;
  VICamera camera;
};
