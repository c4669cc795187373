/*
 * Checks what the raster's immediate calls (strips, fans, blits, billboards and strings) write
 * into the DMA chain and, in some tests, what reaches the GS once that chain is sent. The fixture
 * notes the write pointer after draining the set-up work; a test then draws, decodes the packets
 * between that mark and the current pointer, and compares entry points, positions, texture
 * coordinates and colours. Tests of the GS output clear the recorded kicks, call send() and look
 * at the primitives instead. Expected pixel positions go through helpers that assume the full 640
 * x 512 viewport.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/render/virfont.h"
#include "frontend/core/render/visurface.h"
#include "tests/frontend/core/fixtures/immediate_fixture.h"

namespace {

class ImmediateTest : public VU1RasterTest {
 protected:
  void SetUp() override {
    VU1RasterTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be tested
    // here before the raster is used.
    if (HasFatalFailure()) return;
    raster->Flush();
    VIEEDMASync(1);
    // Taken after the flush and sync, so that nothing written by the set-up is decoded as a packet
    // of the test.
    mark = raster->dmaWrite;
  }
  // Decodes everything written since the mark, so a test that draws in a loop moves the mark first
  // to see just its latest packets.
  std::vector<ImmPacket> packets() { return immediatePackets(mark, raster->dmaWrite); }
  int surface(int w, int h) {
    int handle = raster->CreateSurface(1);
    EXPECT_EQ(raster->Surface(handle)->Init(*raster, w, h, VIBitDepth32, 1), 0);
    return handle;
  }
  // A font whose glyphs are the characters 'A' onwards at the given widths.
  int font(std::vector<unsigned char> widths, int height) {
    int h = raster->CreateFont(1);
    VIRFont &f = *raster->Font(h);
    std::vector<unsigned short> codes;
    // Codes run on from 'A' in step with the widths: {7, 9} gives an 'A' 7 wide and a 'B' 9 wide.
    for (size_t i = 0; i < widths.size(); ++i) codes.push_back(static_cast<unsigned short>('A' + i));
    EXPECT_EQ(f.Init(*raster, dictionary, static_cast<int>(codes.size()), widths.data(), height, VIBitDepth8, 0), 0);
    // The glyph pixels are written between Lock and Unlock, one character at a time between
    // BeginChar and EndChar.
    EXPECT_EQ(f.Lock(*raster), 0);
    for (unsigned short c : codes) {
      int rowBytes;
      unsigned char *pixels;
      EXPECT_EQ(f.BeginChar(c, rowBytes, &pixels), 0);
      // The row size comes from BeginChar, not from the glyph's width, so the fill covers whole
      // rows including any padding.
      std::memset(pixels, 1, static_cast<size_t>(rowBytes * height));
      f.EndChar();
    }
    EXPECT_EQ(f.Unlock(*raster), 0);
    return h;
  }
  // The clip x and y of a viewport pixel in the full-screen viewport.
  static float clipX(float x) { return (x - 320.0f + 0.5f) / 320.0f; }
  // Negated because pixel rows count downwards while clip y points up: row 0 gives 255.5 / 256 =
  // 0.998046875.
  static float clipY(float y) { return -(y - 256.0f + 0.5f) / 256.0f; }
  static void expectAt(const ImmVertex &v, float x, float y) {
    EXPECT_FLOAT_EQ(v.p[0], clipX(x));
    EXPECT_FLOAT_EQ(v.p[1], clipY(y));
  }

  // Start of the range that packets() decodes.
  VIDmaTag *mark = nullptr;
  VIDictionary dictionary;
};

}  // namespace

TEST_F(ImmediateTest, StripsAndFansAreOnePacketEach) {
  raster->BeginTriStrip();
  EXPECT_EQ(raster->immediateMode, 1);
  raster->UV(VIVect2(0.25f, 0.75f));
  raster->Normal(VIVect3(0, 0, 1));
  raster->Color(VIColor32F(1.0f, 0.5f, 0.25f, 1.0f));
  // A three-component vertex is taken as it is, with w set to 1; the two-component ones below are
  // pixels and are converted to clip space.
  raster->Vertex(VIVect3(-0.5f, -0.5f, 0.0f));
  raster->Vertex(VIVect2I(0, 0));
  raster->UV(VIVect2(1.0f, 0.0f));
  // Float pixels follow the same rule as integer ones: (639 - 320 + 0.5) / 320 = 0.9984375.
  raster->Vertex(VIVect2(639.0f, 511.0f));
  raster->EndTriStrip();
  EXPECT_EQ(raster->immediateMode, 0);
  raster->BeginTriFan();
  EXPECT_EQ(raster->immediateMode, 2);
  // No attribute is set inside the fan, so this vertex shows what is left over from the strip. A
  // single vertex is enough to produce a packet.
  raster->Vertex(VIVect3(1, 2, 3));
  raster->EndTriFan();
  std::vector<ImmPacket> p = packets();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].entry, VIRaster::RStripOffset);
  EXPECT_EQ(p[1].entry, VIRaster::RFanOffset);
  ASSERT_EQ(p[0].v.size(), 3u);
  const ImmVertex &a = p[0].v[0];
  EXPECT_EQ(std::vector<float>(a.p, a.p + 4), (std::vector<float>{-0.5f, -0.5f, 0.0f, 1.0f}));
  EXPECT_EQ(std::vector<float>(a.uv, a.uv + 4), (std::vector<float>{0.25f, 0.75f, 1.0f, 0.0f}));
  EXPECT_EQ(std::vector<float>(a.n, a.n + 4), (std::vector<float>{0, 0, 1, 0}));
  EXPECT_EQ(std::vector<float>(a.c, a.c + 4), (std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f}));
  // Pixels are centred: the screen's corner pixels sit half a pixel inside.
  EXPECT_EQ(p[0].v[1].p[0], -0.9984375f);
  EXPECT_EQ(p[0].v[1].p[1], 0.998046875f);
  EXPECT_EQ(p[0].v[1].p[2], 0.0f);
  EXPECT_EQ(p[0].v[2].p[0], 0.9984375f);
  EXPECT_EQ(p[0].v[2].p[1], -0.998046875f);
  // The attributes carry over to later vertices and primitives.
  EXPECT_EQ(p[1].v[0].uv[0], 1.0f);
  EXPECT_EQ(p[1].v[0].c[1], 0.5f);
}

TEST_F(ImmediateTest, PixelVerticesFollowTheViewport) {
  // The right and bottom edges are inclusive: 100 to 299 is 200 pixels.
  raster->Viewport(100, 50, 299, 149);  // 200 x 100
  raster->BeginTriFan();
  raster->Vertex(VIVect2I(0, 0));
  raster->Vertex(VIVect2I(199, 99));
  raster->EndTriFan();
  std::vector<ImmPacket> p = packets();
  ASSERT_EQ(p.size(), 1u);
  // Pixels count from the viewport's own corner, and the 100 here is half its width: x 0 gives
  // -0.995 and x 199 gives 0.995. Screen coordinates would have put x 0 at -1.995.
  EXPECT_FLOAT_EQ(p[0].v[0].p[0], (0 - 100.0f + 0.5f) / 100.0f);
  EXPECT_FLOAT_EQ(p[0].v[0].p[1], -(0 - 50.0f + 0.5f) / 50.0f);
  EXPECT_FLOAT_EQ(p[0].v[1].p[0], (199 - 100.0f + 0.5f) / 100.0f);
}

TEST_F(ImmediateTest, TwoDModeSavesAndRestoresTheMatricesAndLights) {
  VIMatrix44 mv, proj;
  mv.Identity();
  // The matrices differ from the identity so that a restore can be told apart from a plain reset.
  mv[3].x = 5.0f;
  proj.Identity();
  proj[0].x = 2.0f;
  raster->SetModelView(mv);
  raster->SetProjection(proj);
  raster->EnableAmbient(1);
  raster->EnableSunLight(1);
  raster->Begin2D();
  VIMatrix44 identity;
  identity.Identity();
  EXPECT_TRUE(sameMatrix(raster->GetModelView(), identity));
  // The translation row places vertices of z 0 just short of -1, right at the near end of the
  // depth range.
  EXPECT_EQ(raster->GetProjection()[3].z, -0.99999899f);
  EXPECT_EQ(raster->GetProjection()[0].x, 1.0f);
  EXPECT_EQ(VIRaster::State().ambientOn, 0);
  EXPECT_EQ(VIRaster::State().sunOn, 0);
  EXPECT_EQ(raster->matrixBlockDirty, 1);
  // Left open on purpose: End2D must also close a primitive still in progress.
  raster->BeginTriStrip();
  raster->End2D();
  EXPECT_EQ(raster->immediateMode, 0);
  EXPECT_TRUE(sameMatrix(raster->GetModelView(), mv));
  EXPECT_TRUE(sameMatrix(raster->GetProjection(), proj));
  EXPECT_EQ(VIRaster::State().ambientOn, 1);
  EXPECT_EQ(VIRaster::State().sunOn, 1);
  EXPECT_EQ(raster->matrixBlockDirty, 1);
  // Lines are not offered.
  EXPECT_EQ(raster->BeginLines(), -1);
  EXPECT_EQ(raster->EndLines(), -1);
  EXPECT_EQ(raster->DrawBBox(VIBBox(), VIColor32F()), -1);
}

TEST_F(ImmediateTest, TwoDQuadReachesTheScreenInPixels) {
  raster->Begin2D();
  raster->SetSolidFillUIMaterial();
  raster->BeginTriFan();
  raster->Color(VIColor32F(1.0f, 0.0f, 0.0f, 1.0f));
  // Goes round from the lower left by way of the upper left, the winding of a front-facing fan.
  for (VIVect2I v : {VIVect2I(100, 200), VIVect2I(100, 50), VIVect2I(300, 50), VIVect2I(300, 200)}) raster->Vertex(v);
  raster->EndTriFan();
  raster->End2D();
  // Drops the kicks recorded so far, so that the primitives counted below come from this quad.
  kicks().clear();
  send();
  std::vector<Kick> p = prims();
  ASSERT_EQ(p.size(), 1u);
  // Four vertices of two quadwords each, colour then position; without a texture there are no ST
  // quadwords.
  ASSERT_EQ(p[0].data.size(), 8u);
  // GS x and y of pixel (100, 200): the pixel's centre, in sixteenths.
  EXPECT_EQ(static_cast<int>(p[0].data[1][0]), static_cast<int>((100.5f + 2048.0f - 320.0f) * 16.0f));
  // The viewport's centre lies at 2048 and half the height is 256, so row 200 becomes (200.5 +
  // 1792) * 16 = 31880.
  EXPECT_EQ(static_cast<int>(p[0].data[1][1]), static_cast<int>((200.5f + 2048.0f - 256.0f) * 16.0f));
}

TEST_F(ImmediateTest, BlitOrientationsMirrorTheTexture) {
  int s = surface(64, 32);
  struct Case {
    // Bit 0 mirrors in x and bit 1 in y; 3 does both, which turns the picture by half a turn.
    unsigned int flags;
    float uv[4][2];  // upper left, upper right, lower right, lower left
  } cases[] = {
      {0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {1, {{1, 0}, {0, 0}, {0, 1}, {1, 1}}},
      {2, {{0, 1}, {1, 1}, {1, 0}, {0, 0}}},
      {3 | VIRaster::kBlitNoDither, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
  };
  for (const Case &c : cases) {
    mark = raster->dmaWrite;
    ASSERT_EQ(raster->Blit(s, c.flags, VIVect2I(10, 20), VIAlphaBlendAlpha, 0.5f), 0);
    std::vector<ImmPacket> p = packets();
    ASSERT_EQ(p.size(), 1u) << c.flags;
    EXPECT_EQ(p[0].entry, VIRaster::RFanOffset);
    ASSERT_EQ(p[0].v.size(), 4u);
    // The far corners are the position plus the size, 10 + 64 and 20 + 32, one past the last pixel
    // covered.
    const int corners[4][2] = {{10, 20}, {74, 20}, {74, 52}, {10, 52}};
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << "flags " << c.flags << " vertex " << k);
      expectAt(p[0].v[k], static_cast<float>(corners[k][0]), static_cast<float>(corners[k][1]));
      EXPECT_EQ(p[0].v[k].uv[0], c.uv[k][0]);
      EXPECT_EQ(p[0].v[k].uv[1], c.uv[k][1]);
      // The colour stays white so that the texture is not tinted; the blit's alpha argument
      // travels in the vertex alpha.
      EXPECT_EQ(std::vector<float>(p[0].v[k].c, p[0].v[k].c + 4), (std::vector<float>{1, 1, 1, 0.5f}));
    }
    VIMaterial &m = *raster->Material(raster->builtinMaterials[VIRaster::kBlit]);
    EXPECT_EQ(m.GetLayerTexture(0), -1);  // the surface is only lent
    EXPECT_EQ((m.flags & VIMaterial::kDither) != 0, (c.flags & VIRaster::kBlitNoDither) == 0);
  }
  // The blits must give back any reference they take, leaving the count at one after four of them.
  EXPECT_EQ(raster->Surface(s)->resource.refCount, 1);
}

TEST_F(ImmediateTest, BlitRectanglesTakeTheirPartOfTheSurface) {
  int s = surface(64, 32);
  // The arguments are the screen position, then the source corner and the source size. StretchBlit
  // takes the size on screen between the position and the source corner.
  ASSERT_EQ(raster->Blit(s, 0, VIVect2I(0, 0), VIVect2I(16, 8), VIVect2I(32, 16), VIAlphaBlendOpaque, 1.0f), 0);
  ASSERT_EQ(raster->StretchBlit(s, 0, VIVect2I(5, 6), VIVect2I(100, 50), VIVect2I(16, 8), VIVect2I(32, 16),
                                VIAlphaBlendOpaque, 1.0f),
            0);
  std::vector<ImmPacket> p = packets();
  ASSERT_EQ(p.size(), 2u);
  // Source (16, 8) to (48, 24) of 64 x 32: u 0.25 to 0.75, v 0.25 to 0.75.
  for (const ImmPacket &q : p) {
    EXPECT_EQ(q.v[0].uv[0], 0.25f);
    EXPECT_EQ(q.v[0].uv[1], 0.25f);
    EXPECT_EQ(q.v[2].uv[0], 0.75f);
    EXPECT_EQ(q.v[2].uv[1], 0.75f);
  }
  expectAt(p[0].v[2], 32, 16);  // at the source size
  expectAt(p[1].v[0], 5, 6);
  expectAt(p[1].v[2], 105, 56);  // scaled to the given size
}

TEST_F(ImmediateTest, RepeatedBlitsRebuildTheMaterialPacketOnlyWhenItChanges) {
  int a = surface(16, 16);
  int b = surface(16, 16);
  VIMaterial &m = *raster->Material(raster->builtinMaterials[VIRaster::kBlit]);
  // Plants a marker that survives as long as the packet is reused and is overwritten when it is
  // built again. The slot is looked up on each call through the material's cache entry, so a blit
  // has to come first to fill it.
  auto markPacket = [&]() {
    VIRasterMaterialLRU &slot = raster->materialLRU[m.cacheEntry];
    slot.packet[1].w[3] = 0xDEADBEEF;  // an unused word of the packet's header
  };
  auto rebuilt = [&]() { return raster->materialLRU[m.cacheEntry].packet[1].w[3] != 0xDEADBEEF; };
  ASSERT_EQ(raster->Blit(a, 0, VIVect2I(0, 0), VIAlphaBlendAlpha, 1.0f), 0);
  markPacket();
  // Only the position differs, and that is in the vertices, so the material packet is kept.
  ASSERT_EQ(raster->Blit(a, 0, VIVect2I(20, 0), VIAlphaBlendAlpha, 1.0f), 0);
  EXPECT_FALSE(rebuilt());
  ASSERT_EQ(raster->Blit(a, 0, VIVect2I(20, 0), VIAlphaBlendAdditive, 1.0f), 0);
  EXPECT_TRUE(rebuilt());
  // The rebuild wiped the marker, so it is planted again before the surface alone is changed.
  markPacket();
  ASSERT_EQ(raster->Blit(b, 0, VIVect2I(20, 0), VIAlphaBlendAdditive, 1.0f), 0);
  EXPECT_TRUE(rebuilt());
  EXPECT_EQ(raster->lastBlitSurface, b);
  EXPECT_EQ(raster->lastBlitBlend, VIAlphaBlendAdditive);
}

TEST_F(ImmediateTest, BillboardBatchLimits) {
  // Starts as a non-null pointer that is never followed, so the null below proves that a refused
  // batch writes the pointer.
  VIBillboard *r = reinterpret_cast<VIBillboard *>(this);
  EXPECT_EQ(raster->BeginBillboards(&r, 0), 0);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(raster->EndBillboards(), -1);
  EXPECT_EQ(raster->BeginBillboards(&r, -3), 0);
  // Requests are cut to 80 records; the caller may fill just the returned number.
  EXPECT_EQ(raster->BeginBillboards(&r, 100), 80);
  ASSERT_NE(r, nullptr);
  // Records are filled in place in the chain, after the DMA tag and two further quadwords. The
  // write pointer does not move until EndBillboards.
  EXPECT_EQ(reinterpret_cast<VIDmaTag *>(r), raster->dmaWrite + 3);
  for (int i = 0; i < 80; ++i) r[i] = VIBillboard();
  VIDmaTag *tag = raster->dmaWrite;
  EXPECT_EQ(raster->EndBillboards(), 0);
  // 240 quadwords of records, two before them and one after make 243; the tag itself is not
  // counted, hence the 244 added to the write pointer.
  EXPECT_EQ(tag->tag, hostDmaTag(DMA_TAG_CNT, 3 * 80 + 3, 0));
  EXPECT_EQ(raster->dmaWrite, tag + 3 * 80 + 4);
  // EndBillboards marks the final record, so callers need not set the flag themselves.
  EXPECT_EQ(r[79].control, VIBillboard::kLast);
  EXPECT_EQ(r[78].control, 0u);
  // The closing quadword ends with the VIF code that starts the billboard program at address 20
  // (0x14).
  EXPECT_EQ(static_cast<uint32_t>(tag[3 * 80 + 3].upper >> 32), 0x15000014u);
  EXPECT_EQ(raster->EndBillboards(), -1);
}

TEST_F(ImmediateTest, BillboardsAreDrawnByTheBillboardProgram) {
  struct Case {
    VIAlphaBlendMode current;  // the current material's blend
    uint32_t alpha;            // of a colour alpha 1.0
  } cases[] = {{VIAlphaBlendOpaque, 128}, {VIAlphaBlendAlpha, 64}};
  for (const Case &c : cases) {
    int material = raster->CreateMaterial(1);
    raster->Material(material)->InitSolidFill();
    raster->Material(material)->SetLayerBlendMode(0, c.current);
    // Set before the batch begins, because the current material's blend decides the scale applied
    // to the billboards' alpha.
    raster->SetMaterial(material);
    VIBillboard *r = nullptr;
    ASSERT_EQ(raster->BeginBillboards(&r, 2), 2);
    EXPECT_EQ(raster->currentMicro, 2);
    // Beginning a batch also sends the program's set-up, which uploading the program marks as due.
    EXPECT_EQ(raster->billboardDirty, 0);
    for (int i = 0; i < 2; ++i) {
      r[i] = VIBillboard();
      r[i].x = 0.25f * static_cast<float>(i);
      r[i].z = 0.5f;
      // The control word holds the region number times four, as a region has four texture
      // coordinate entries.
      r[i].control = 4 * 5;  // the left half
      r[i].halfWidth = 0.1f;
      r[i].halfHeight = 0.2f;
      r[i].r = 1.0f;
      r[i].g = 0.5f;
      r[i].a = 1.0f;
    }
    ASSERT_EQ(raster->EndBillboards(), 0);
    kicks().clear();
    send();
    std::vector<Kick> p;
    for (const Kick &k : kicks())
      if (k.regs == 0x044242424421ull) p.push_back(k);
    ASSERT_EQ(p.size(), 1u);
    // One loop of eleven quadwords per billboard, so the second record starts at index 11.
    EXPECT_EQ(p[0].nloop(), 2);
    const auto &d = p[0].data;
    EXPECT_EQ(d[0], (std::array<uint32_t, 4>{128, 64, 0, c.alpha}));
    // Region 5's first corner: lower left of the left half, (0, 1).
    EXPECT_EQ(d[1][0], std::bit_cast<uint32_t>(0.0f));
    EXPECT_EQ(d[1][1], std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(d[19][0], std::bit_cast<uint32_t>(0.5f));  // the second record's last corner
    // Identity matrices: centre (2048, 2048), half extent 0.1 x 320 and 0.2 x 256 pixels.
    EXPECT_EQ(static_cast<int>(d[2][0]), static_cast<int>((2048.0f - 32.0f) * 16.0f));
    EXPECT_EQ(static_cast<int>(d[2][1]), static_cast<int>((2048.0f + 51.2f) * 16.0f));
    // An x of 0.25 moves the second billboard by 0.25 * 320 = 80 pixels.
    EXPECT_EQ(static_cast<int>(d[11 + 2][0]), static_cast<int>((2048.0f + 80.0f - 32.0f) * 16.0f));
    // A strip drawn next brings the raster program back.
    raster->BeginTriStrip();
    // Even an empty strip is enough to switch programs.
    raster->EndTriStrip();
    EXPECT_EQ(raster->currentMicro, 1);
    raster->Flush();
    VIEEDMASync(1);
  }
}

TEST_F(ImmediateTest, StringsAreOneFanPerGlyph) {
  int f = font({7, 9}, 10);
  // One pixel of spacing follows each glyph: (7 + 1) + (9 + 1) = 18.
  EXPECT_EQ(raster->GetStringWidth(f, "AB"), 18);
  const unsigned short wide[] = {'A', 'B', 0};
  EXPECT_EQ(raster->GetStringWidth(f, wide), 18);
  EXPECT_EQ(raster->GetWidth(f, 'A'), 8);
  EXPECT_EQ(raster->GetWidth(f, static_cast<unsigned short>('B')), 10);
  EXPECT_EQ(raster->GetWidth(f, 'Z'), 0);  // neither the glyph nor '?'
  EXPECT_EQ(raster->GetPointSize(f), 10);
  ASSERT_EQ(raster->DrawString(f, VIVect2I(100, 20), VIColor32F(0.5f, 1, 1, 1), "AB"), 0);
  ASSERT_EQ(raster->DrawString(f, VIVect2I(0, 0), VIColor32F(0.5f, 1, 1, 1), wide), 0);
  std::vector<ImmPacket> p = packets();
  // Two strings of two glyphs; packets 2 and 3 belong to the wide string.
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].entry, VIRaster::RFanOffset);
  expectAt(p[0].v[0], 100, 20);
  // The quad is the glyph's own 7 x 10 pixels, while the next glyph starts 8 to the right, at 108.
  expectAt(p[0].v[2], 107, 30);
  expectAt(p[1].v[0], 108, 20);
  expectAt(p[1].v[1], 117, 20);
  expectAt(p[3].v[0], 8, 0);
  EXPECT_EQ(p[0].v[0].c[0], 0.5f);
  // Each corner takes its slot's texture coordinates.
  VIRFont &font = *raster->Font(f);
  VIRFont::Slot s = font.SlotAt(font.GlyphAt(font.FindChar('B')).slot);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(p[1].v[k].uv[0], s.uv[2 * k]);
    EXPECT_EQ(p[1].v[k].uv[1], s.uv[2 * k + 1]);
  }
}

TEST_F(ImmediateTest, CentredStringModes) {
  int f = font({7, 9}, 10);
  struct Case {
    // Bit 0 centres vertically and bit 1 horizontally; 0 acts like 3. The string is 18 x 10, so
    // centring on (100, 20) moves it by 9 and 5 to (91, 15).
    unsigned int mode;
    int result;
    int x, y;  // where the first glyph lands
  } cases[] = {
      {0, 0, 91, 15}, {3, 0, 91, 15}, {1, 0, 100, 15}, {2, 0, 91, 20}, {7, -1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    mark = raster->dmaWrite;
    const unsigned short wide[] = {'A', 'B', 0};
    EXPECT_EQ(raster->DrawCenteredString(f, VIVect2I(100, 20), VIColor32F(1, 1, 1, 1), "AB", c.mode), c.result);
    std::vector<ImmPacket> p = packets();
    if (c.result < 0) {
      // A refused mode must not leave part of a string in the chain.
      EXPECT_TRUE(p.empty());
      EXPECT_EQ(raster->DrawCenteredString(f, VIVect2I(100, 20), VIColor32F(1, 1, 1, 1), wide, c.mode), -1);
      continue;
    }
    ASSERT_EQ(p.size(), 2u);
    expectAt(p[0].v[0], static_cast<float>(c.x), static_cast<float>(c.y));
    expectAt(p[1].v[0], static_cast<float>(c.x + 8), static_cast<float>(c.y));
  }
}

TEST_F(ImmediateTest, TextAtAPointIsCentredOnItsScreenPositionAndDepth) {
  int f = font({7, 9}, 10);
  VIMatrix44 mv, proj;
  mv.Identity();
  mv[3].x = 0.25f;  // the point (0.25, 0.5, 0.25) moves to x 0.5
  proj.Identity();
  raster->SetModelView(mv);
  raster->SetProjection(proj);
  VIVect3 point(0.25f, 0.5f, 0.25f);
  VIRect rect;
  ASSERT_EQ(raster->CalcCenteredStringScreenRect(f, point, "AB", rect), 0);
  // Screen (480, 128); 18 x 10 pixels around it.
  EXPECT_EQ(rect.left, 471);
  // The point projects to x 320 + 0.5 * 320 = 480 and y 256 - 0.5 * 256 = 128; half of 18 x 10 is
  // taken off for the upper left corner.
  EXPECT_EQ(rect.top, 123);
  EXPECT_EQ(rect.right, 489);
  EXPECT_EQ(rect.bottom, 133);
  ASSERT_EQ(raster->DrawCenteredString(f, point, VIColor32F(1, 1, 1, 1), "AB"), 0);
  std::vector<ImmPacket> p = packets();
  ASSERT_EQ(p.size(), 2u);
  expectAt(p[0].v[0], 471, 123);
  expectAt(p[1].v[2], 488, 133);  // the spacing after the last glyph is not drawn
  // The glyphs keep the depth of the projected point, so the text can be hidden by nearer
  // geometry.
  EXPECT_EQ(p[0].v[0].p[2], 0.25f);
  EXPECT_TRUE(sameMatrix(raster->GetModelView(), mv));
  EXPECT_TRUE(sameMatrix(raster->GetProjection(), proj));
}

TEST_F(ImmediateTest, BlitReachesTheGsAsATexturedFan) {
  int s = surface(16, 16);
  raster->Begin2D();
  ASSERT_EQ(raster->Blit(s, VIRaster::kBlitMirrorX, VIVect2I(100, 60), VIAlphaBlendOpaque, 0.5f), 0);
  raster->End2D();
  kicks().clear();
  send();
  std::vector<Kick> p = prims();
  ASSERT_EQ(p.size(), 1u);
  // ST, RGBAQ, XYZF2 for each of the four corners.
  EXPECT_EQ(p[0].regs, 0x412u);
  EXPECT_EQ(p[0].nloop(), 4);
  const auto &d = p[0].data;
  ASSERT_EQ(d.size(), 12u);
  // Mirrored: the upper left corner takes the texture's upper right.
  EXPECT_EQ(d[0][0], std::bit_cast<uint32_t>(1.0f));
  EXPECT_EQ(d[0][1], std::bit_cast<uint32_t>(0.0f));
  // Full alpha scales to a hair under 128, so half of it falls just short of 64 and truncates to
  // 63.
  EXPECT_EQ(d[1][3], 0x3Fu);  // half alpha
  EXPECT_EQ(static_cast<int>(d[2][0]), static_cast<int>((100.5f + 2048.0f - 320.0f) * 16.0f));
  // Index 8 is the position of the third corner, the lower right: 60 + 16 = 76, plus half a pixel.
  EXPECT_EQ(static_cast<int>(d[8][1]), static_cast<int>((76.5f + 2048.0f - 256.0f) * 16.0f));
}
