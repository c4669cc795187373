/*
 * Checks materials from their setters to the DMA chain. A material is packed into a block of
 * quadwords, two in front and 17 for each layer, with GS registers, GIF tag templates, colour and
 * texture transform at fixed places; the tests read these back by index. The renderer keeps packed
 * materials in a limited set of slots and refers to them by REF tags, packing again only when the
 * rebuild flag or scrolling calls for it. The rest follows ownership: the references layers hold
 * on textures, palette copies, and surfaces whose deletion waits some frames.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/core/render/vimaterial.h"
#include "frontend/core/render/visurface.h"
#include "platform/dma.h"
#include "platform/gsregs.h"
#include "frontend/core/scene/vidictionary.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"

namespace {

class MaterialTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    // The texture cache is a static of the renderer class and outlives each test, so it is laid
    // out afresh here. The slots and the DMA buffers must exist before SetMaterial can append
    // anything.
    ASSERT_EQ(VIRaster::SurfCache.Init(VIRaster::kSurfCacheStart, VIRaster::kSurfCacheEnd), 0);
    ASSERT_EQ(raster->InitMaterialLRU(VIRaster::kMaterialLRUSlots), 0);
    ASSERT_EQ(raster->InitDMADoubleBuffer(), 0);
  }

  int texture() {
    // Created with a count of 0, so the layers that use it hold its only references and the last
    // of them to let go deletes it.
    int h = raster->CreateSurface(0);
    EXPECT_EQ(raster->Surface(h)->Init(*raster, 32, 32, VIBitDepth32, 1), 0);
    return h;
  }
  int material(int layers) {
    int h = raster->CreateMaterial(1);
    raster->Material(h)->Init(layers);
    return h;
  }
  // The packet of a material and the quadwords of pass p.
  std::vector<VIQWord> packet(VIMaterial &m) {
    std::vector<VIQWord> out(VIMaterial::kPacketQuadwords);
    // ConstructDMAPacket returns the number of quadwords it wrote; the vector starts at the
    // largest size and is cut to that.
    out.resize(static_cast<size_t>(m.ConstructDMAPacket(*raster, out.data())));
    return out;
  }
  // In a register quadword the low half is the value and the high half the register's number.
  static uint64_t lo(const VIQWord &q) { return q.w[0] | uint64_t{q.w[1]} << 32; }
  static uint64_t hi(const VIQWord &q) { return q.w[2] | uint64_t{q.w[3]} << 32; }
  static float f(const VIQWord &q, int i) {
    float v;
    std::memcpy(&v, &q.w[i], 4);
    return v;
  }
  // The ref tags appended since `from`.
  std::vector<uint64_t> refTags(const VIDmaTag *from) {
    std::vector<uint64_t> out;
    // The data of a CNT tag stands inside the chain and has to be stepped over, or it would be
    // read as tags. A REF tag's data is elsewhere, so the next tag follows at once.
    for (const VIDmaTag *t = from; t < raster->dmaWrite; ++t) {
      uint32_t id = static_cast<uint32_t>(t->tag >> 28) & 7;
      if (id == DMA_TAG_REF) out.push_back(t->tag);
      if (id == DMA_TAG_CNT) t += t->tag & 0xFFFF;
    }
    return out;
  }

  VIDictionary dictionary;
};

}  // namespace

TEST_F(MaterialTest, DefaultsOfConstructionAndInit) {
  VIMaterial m;
  EXPECT_EQ(m.flags, 0x13);
  EXPECT_EQ(m.rebuild, 1);
  EXPECT_EQ(m.cacheEntry, -1);
  EXPECT_EQ(m.passes[1].color, VIColor32(0, 0, 0, 255));
  m.Init(2);
  EXPECT_EQ(m.layerCount, 2);
  EXPECT_EQ(m.passes[1].color, VIColor32(255, 255, 255, 255));
  EXPECT_EQ(m.passes[1].flags, VIMaterialPass::kModulate);
  EXPECT_EQ(m.passes[1].texture, -1);
  EXPECT_EQ(m.passes[1].lodBias, 0.79999995f);
  m.InitWireframe();
  // From here each setter changes one bit: UV set 1 adds 0x10, nearest magnification 0x08 and
  // clamping V 0x04, so 0x21 goes through 0x31 and 0x39 to 0x3D.
  EXPECT_EQ(m.passes[0].flags, 0x21);
  // Setters touch only their bits.
  m.SetLayerUVSet(0, 1);
  EXPECT_EQ(m.passes[0].flags, 0x31);
  m.SetLayerMagFilter(0, 0);
  EXPECT_EQ(m.passes[0].flags, 0x39);
  m.rebuild = 0;
  // A mode out of range is refused and must not ask for a rebuild either.
  EXPECT_EQ(m.SetLayerWrapMode(0, static_cast<VIMaterialWrapMode>(4)), -1);
  EXPECT_EQ(m.rebuild, 0);
  EXPECT_EQ(m.SetLayerWrapMode(0, VIMaterialWrapClampV), 0);
  EXPECT_EQ(m.GetLayerWrapMode(0), VIMaterialWrapClampV);
  EXPECT_EQ(m.passes[0].flags, 0x3D);
  m.rebuild = 0;
  // Dither off clears 0x10 and tessellation on sets 0x20, which turns 0x13 into 0x23, and neither
  // asks for a rebuild.
  m.SetDither(0);
  m.SetTessellate(1);
  EXPECT_EQ(m.rebuild, 0);
  EXPECT_EQ(m.flags, 0x23);
}

TEST_F(MaterialTest, TexturedPassRegistersByBlendDepthAndFog) {
  struct Case {
    int blend;
    int ztest;
    int fog;
    uint64_t test;
    uint64_t alpha;
    uint64_t prim;  // the fog and blend bits of the templates
  };
  // The opaque TEST value, 0x5080B, passes alpha of at least 0x80 and depth by greater or equal.
  // The blended ones use an alpha test that always fails with RGB only as its result, so colour is
  // written but depth is not; 0x33001 lets every depth through. ALPHA 0x44 is the usual
  // source-alpha mix, 0x48 adds, 0x42 subtracts and 0x89 scales what is already there. In the last
  // column 0x40 is blending and 0x20 fog; mode 4 stays without fog even when fog is on.
  const Case cases[] = {
      {0, 1, 0, 0x5080B, 0x8000000064, 0},
      {3, 0, 0, 0x33001, 0x8000000044, 0x40},
      {3, 1, 1, 0x53001, 0x8000000044, 0x60},
      {4, 1, 1, 0x53001, 0x8000000089, 0x40},
      {1, 1, 0, 0x53001, 0x8000000048, 0x40},
      {2, 1, 0, 0x53001, 0x8000000042, 0x40},
  };
  int tex = texture();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.blend * 100 + c.ztest * 10 + c.fog);
    raster->fogEnabled = c.fog;
    VIMaterial &m = *raster->Material(material(1));
    m.SetLayerTexture(0, tex, *raster, dictionary);
    m.SetLayerBlendMode(0, static_cast<VIAlphaBlendMode>(c.blend));
    m.SetZTest(c.ztest);
    m.SetLayerColor(0, VIColor32(255, 0, 51, 255));
    std::vector<VIQWord> p = packet(m);
    ASSERT_EQ(p.size(), 19u);
    EXPECT_EQ(m.rebuild, 0);
    EXPECT_EQ(p[0].w[2], 0x10000000u);
    // The UNPACK covers the layer-count quadword and the 17 of the single layer, 18 in all; the
    // DMA tag itself is not counted.
    EXPECT_EQ(p[0].w[3], 0x6C000000u | 18u << 16 | 435u);
    EXPECT_EQ(p[1].w[0], 1u);
    EXPECT_EQ(p[2].w[0], 1u);  // textured, repeating
    // A GIF tag for eight register writes, which are the quadwords 4 to 11.
    EXPECT_EQ(lo(p[3]), 0x1000000000008008ull);
    EXPECT_EQ(lo(p[4]), c.test);
    EXPECT_EQ(hi(p[4]), uint64_t{GS_TEST_1});
    EXPECT_EQ(lo(p[5]), c.alpha);
    // Nothing outside pointer and format is set, so the depth mask in bit 32 is 0 and depth is
    // written.
    EXPECT_EQ(lo(p[11]) & 0x0F0001FFull, lo(p[11]));  // ZBUF_1 keeps pointer and format
    EXPECT_EQ(hi(p[11]), uint64_t{GS_ZBUF_1});
    // The primitive type starts at bit 47 of the tag. 0x1C is a shaded, textured triangle strip,
    // 0x1D the same as a fan, and 0x0A a shaded line strip without texture.
    EXPECT_EQ(lo(p[12]), 0x3000400000008003ull + ((c.prim + 0x1C) << 47));
    EXPECT_EQ(hi(p[12]), 0x412u);
    EXPECT_EQ(lo(p[13]), 0x3000400000008003ull + ((c.prim + 0x1D) << 47));
    EXPECT_EQ(lo(p[14]), 0x2000400000008003ull + ((c.prim + 0x0A) << 47));
    EXPECT_FLOAT_EQ(f(p[15], 0), 128.0f);
    // Textured colours are scaled so that 255 becomes 128: 51 gives 25.6. An alpha of 255 becomes
    // 128 when opaque but 64 when blended.
    EXPECT_FLOAT_EQ(f(p[15], 2), 51 * 0.0039215684f * 128.0f);
    EXPECT_FLOAT_EQ(f(p[15], 3), c.blend ? 64.0f : 128.0f);
  }
}

TEST_F(MaterialTest, SolidWireAndClampedForms) {
  VIMaterial &m = *raster->Material(material(3));
  m.SetLayerColor(0, VIColor32(10, 20, 30, 200));
  m.SetLayerBlendMode(0, VIAlphaBlendAlpha);
  m.SetZWrite(0);
  m.SetLayerFillType(1, VIMaterialWireframe);
  m.SetLayerTexture(2, texture(), *raster, dictionary);
  m.SetLayerWrapMode(2, VIMaterialWrapClampU);
  VIMatrix33 uv;
  uv.Identity();
  uv[2] = VIVect3(0.25f, 0.5f, 1.0f);
  m.SetLayerUVTransform(2, uv);
  m.passes[2].uvOffset = VIVect2(0.5f, -0.25f);
  std::vector<VIQWord> p = packet(m);
  ASSERT_EQ(p.size(), 53u);
  // The layers start at 2, 19 and 36. An untextured layer needs fewer registers, yet it keeps its
  // 17 quadwords, so the templates stay at index 10 and the colour at 13.
  const VIQWord *solid = &p[2], *wire = &p[19], *text = &p[36];
  EXPECT_EQ(solid[0].w[0], 0u);
  EXPECT_EQ(lo(solid[1]), 0x1000000000008003ull);
  // Alpha test off, depth test greater or equal.
  EXPECT_EQ(lo(solid[2]), 0x50000u);
  EXPECT_EQ(lo(solid[3]), 0x8000000044ull);
  EXPECT_EQ(lo(solid[4]) >> 32, 1u);  // no depth write
  // Type 0x4C, a shaded strip with blending; the two tags after it are the fan, 0x4D, and the line
  // strip, 0x4A.
  EXPECT_EQ(lo(solid[10]), 0x2026400000008003ull);
  EXPECT_EQ(lo(solid[11]), 0x2026C00000008003ull);
  EXPECT_EQ(lo(solid[12]), 0x2025400000008003ull);
  // Without a texture the colour keeps its 0-255 range, and only alpha is halved, from 200 to 100.
  EXPECT_FLOAT_EQ(f(solid[13], 0), 10.0f);
  EXPECT_FLOAT_EQ(f(solid[13], 3), 100.0f);
  EXPECT_EQ(wire[0].w[0], 2u);
  EXPECT_EQ(lo(wire[1]), 0x1000000000008002ull);
  EXPECT_EQ(lo(wire[3]), 0x8000000064ull);
  EXPECT_EQ(lo(wire[10]), 0x2006400000008003ull);
  EXPECT_EQ(text[0].w[0], 3u);
  EXPECT_EQ(lo(text[4]), 1u);  // CLAMP_1: U clamped
  // The layer's offset is added to the translation of its transform: 0.25 + 0.5 = 0.75 and 0.5 -
  // 0.25 = 0.25.
  EXPECT_FLOAT_EQ(f(text[16], 0), 0.75f);
  EXPECT_FLOAT_EQ(f(text[16], 1), 0.25f);
  // Multi-texture off: only the first layer travels.
  raster->SetMultiTexture(0);
  EXPECT_EQ(packet(m).size(), 19u);
}

TEST_F(MaterialTest, ScrollingWrapsIntoTheUnitRange) {
  VIMaterial &m = *raster->Material(material(2));
  m.SetLayerTexture(0, texture(), *raster, dictionary);
  m.passes[0].uvOffset = VIVect2(0.9f, -0.9f);
  m.SetLayerUVRate(0, VIVect2(0.5f, -0.5f));
  m.SetLayerUVRate(1, VIVect2(1.0f, 1.0f));  // no texture: not scrolled
  EXPECT_EQ(m.flags & VIMaterial::kAnimatedUVs, VIMaterial::kAnimatedUVs);
  // 0.4 seconds at a rate of 0.5 move U from 0.9 to 1.1, which wraps to 0.1. V goes from -0.9 to
  // -1.1 and wraps to -0.1, keeping its sign.
  m.Process(400);
  EXPECT_NEAR(m.passes[0].uvOffset.x, 0.1f, 1e-5);
  EXPECT_NEAR(m.passes[0].uvOffset.y, -0.1f, 1e-5);
  EXPECT_EQ(m.passes[1].uvOffset, VIVect2());
  EXPECT_EQ(m.uvTime, 400);
  // Process takes a time, not a step: the same time again means nothing has elapsed, so nothing
  // moves.
  m.Process(400);
  EXPECT_NEAR(m.passes[0].uvOffset.x, 0.1f, 1e-5);
}

TEST_F(MaterialTest, LayersHoldTheirTexturesReferences) {
  int a = texture(), b = texture();
  VIMaterial &m = *raster->Material(material(2));
  m.SetLayerTexture(0, a, *raster, dictionary);
  m.SetLayerTexture(1, b, *raster, dictionary);
  m.CopyLayer(1, 0, *raster, dictionary);  // a is released (count 0: gone), b shared
  EXPECT_EQ(raster->surfaces.Size(), 1);
  EXPECT_EQ(raster->Surface(b)->resource.refCount, 2);
  // More layers than a material can have are refused. Going down to one releases the dropped
  // layer's texture, and going up again gives an empty layer rather than the old one.
  EXPECT_EQ(m.SetNumLayers(4, *raster, dictionary), -1);
  EXPECT_EQ(m.SetNumLayers(1, *raster, dictionary), 0);
  EXPECT_EQ(raster->Surface(b)->resource.refCount, 1);
  EXPECT_EQ(m.SetNumLayers(2, *raster, dictionary), 0);
  EXPECT_EQ(m.passes[1].texture, -1);
}

TEST_F(MaterialTest, UnchangedMaterialsReuseTheirSlot) {
  int h = material(1);
  VIDmaTag *start = raster->dmaWrite;
  ASSERT_EQ(raster->SetMaterial(h), 0);
  ASSERT_EQ(raster->SetMaterial(h), 0);
  std::vector<uint64_t> refs = refTags(start);
  ASSERT_EQ(refs.size(), 2u);
  // The second call still appends a tag, but to the same slot, and materialRefs stays at 1.
  EXPECT_EQ(refs[0], refs[1]);
  EXPECT_EQ(refs[0] & 0xFFFF, 19u);
  EXPECT_EQ(raster->materialRefs, 1);
  EXPECT_EQ(raster->currentMaterial, h);
  // Scrolling materials are rebuilt into a fresh slot each time.
  int s = material(1);
  raster->Material(s)->SetLayerUVRate(0, VIVect2(1.0f, 0.0f));
  start = raster->dmaWrite;
  raster->SetMaterial(s);
  raster->SetMaterial(s);
  refs = refTags(start);
  ASSERT_EQ(refs.size(), 2u);
  // The upper half of a REF tag is the address. A fresh slot matters because the chain may still
  // refer to the packet in the old one.
  EXPECT_NE(refs[0] >> 32, refs[1] >> 32);
  EXPECT_EQ(raster->materialRefs, 3);
}

TEST_F(MaterialTest, RecycledSlotsLeaveTheirOwners) {
  // Two slots in place of the usual number, so that the third material has to take one over.
  ASSERT_EQ(raster->InitMaterialLRU(2), 0);
  int a = material(1), b = material(1), c = material(1);
  raster->SetMaterial(a);
  raster->SetMaterial(b);
  int slotA = raster->Material(a)->cacheEntry;
  raster->SetMaterial(c);  // takes a's slot, the least recently used
  // The former owner must forget the slot, or it would go on drawing with the packet of c.
  EXPECT_EQ(raster->Material(a)->cacheEntry, -1);
  EXPECT_EQ(raster->Material(c)->cacheEntry, slotA);
  EXPECT_EQ(raster->materialLRU[slotA].owner, c);
  raster->ReleaseMaterial(c, dictionary);
  EXPECT_EQ(raster->materialLRU[slotA].owner, -1);
}

TEST_F(MaterialTest, EmissiveColourGoesUpBeforeTheMaterialEntry) {
  VIRaster::State().ambient = VIColor32F(0.25f, 0.0f, 0.0f, 0.0f);
  VIRaster::State().perMaterialColor = VIColor32(0, 0, 0, 0);
  int h = material(1);
  raster->Material(h)->SetEmissiveColor(VIColor32(255, 0, 0, 0));
  VIDmaTag *start = raster->dmaWrite;
  raster->SetMaterial(h);
  // The colour upload is the last four quadwords: a CNT tag and its three, which are an UNPACK of
  // one quadword to address 17, the colour, and an MSCAL at 22.
  const VIDmaTag *t = raster->dmaWrite - 4;
  EXPECT_EQ(t[0].tag, hostDmaTag(DMA_TAG_CNT, 3, 0));
  EXPECT_EQ(t[1].upper >> 32, 0x6C000000u | 1u << 16 | 17u);
  float r;
  std::memcpy(&r, &t[2], 4);
  // Emissive red and ambient red are added without a limit at 1: 1.0 + 0.25 = 1.25.
  EXPECT_FLOAT_EQ(r, 255 * 0.0039215684f + 0.25f);
  EXPECT_EQ(t[3].upper >> 32, 0x14000000u | 22u);
  // Unchanged colour: nothing more.
  start = raster->dmaWrite;
  raster->SetMaterial(h);
  EXPECT_EQ(raster->dmaWrite - start, 1);
}

TEST_F(MaterialTest, OverrideDrawsEverythingWithOneMaterial) {
  ASSERT_EQ(raster->CreateDefaultResources(), 0);
  VIMaterial &wire = *raster->Material(raster->builtinMaterials[VIRaster::kWireframeMaterial]);
  EXPECT_EQ(wire.passes[0].flags & VIMaterialPass::kWireframe, VIMaterialPass::kWireframe);
  VIMaterial &blit = *raster->Material(raster->builtinMaterials[VIRaster::kBlit]);
  EXPECT_EQ(blit.flags & 3, 0);
  EXPECT_EQ(blit.passes[0].flags & VIMaterialPass::kNearest, VIMaterialPass::kNearest);
  EXPECT_EQ(raster->Material(raster->builtinMaterials[VIRaster::kPortal])->passes[0].color,
            VIColor32(255, 255, 255, 200));
  VIDmaTag *start = raster->dmaWrite;
  raster->SetWireframe(1);
  EXPECT_EQ(refTags(start).size(), 1u);
  EXPECT_EQ(raster->currentMaterial, raster->builtinMaterials[VIRaster::kWireframeMaterial]);
  start = raster->dmaWrite;
  raster->SetMaterial(material(1));
  // While the override is active, setting another material appends nothing. Switching it off
  // appends nothing either; it only clears the flag.
  EXPECT_EQ(raster->dmaWrite, start);
  raster->SetWireframe(0);
  EXPECT_EQ(raster->dmaWrite, start);
  EXPECT_EQ(raster->overrideActive, 0);
}

TEST_F(MaterialTest, PalettesAndCopies) {
  int tex = texture();
  int pal = raster->CreateMaterialPal(2, 1);
  ASSERT_GE(pal, 0);
  for (int i = 0; i < 2; ++i) {
    VIMaterial &m = *raster->Material(raster->GetMaterialPalEntry(pal, i));
    EXPECT_EQ(m.resource.refCount, 0);
    m.Init(1);
    m.SetLayerBlendMode(0, VIAlphaBlendAdditive);
  }
  // Two additive entries give 0; at the end one opaque entry among them is enough to give 1.
  EXPECT_EQ(raster->MaterialPalHasDepthSort(pal), 0);
  VIMaterial &first = *raster->Material(raster->GetMaterialPalEntry(pal, 0));
  first.SetLayerTexture(0, tex, *raster, dictionary);
  first.SetEmissiveColor(VIColor32(1, 2, 3, 4));
  int copy = raster->CopyMaterialPal(pal, 0);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(raster->GetMaterialPalSize(copy), 2);
  VIMaterial &c0 = *raster->Material(raster->GetMaterialPalEntry(copy, 0));
  EXPECT_EQ(c0.resource.refCount, 0);
  EXPECT_EQ(c0.passes[0].texture, tex);
  // The copy shares the texture, which now counts two references, but does not take over the
  // emissive colour.
  EXPECT_EQ(c0.emissive, VIColor32(0, 0, 0, 0));
  EXPECT_EQ(raster->Surface(tex)->resource.refCount, 2);
  int materialsBefore = raster->materials.Size();
  EXPECT_EQ(raster->ReleaseMaterialPal(copy, dictionary), 0);
  EXPECT_EQ(raster->materials.Size(), materialsBefore - 2);
  EXPECT_EQ(raster->materialPals.Size(), 1);
  EXPECT_EQ(raster->Surface(tex)->resource.refCount, 1);
  raster->Material(raster->GetMaterialPalEntry(pal, 1))->SetLayerBlendMode(0, VIAlphaBlendOpaque);
  EXPECT_EQ(raster->MaterialPalHasDepthSort(pal), 1);
}

TEST_F(MaterialTest, ReleasedSurfaceLeavesTheTextureCacheAndWaitsThreeFrames) {
  int h = raster->CreateSurface(1);
  VISurface *s = raster->Surface(h);
  ASSERT_EQ(s->Init(*raster, 32, 32, VIBitDepth32, 1), 0);
  raster->ShareSurface(h);
  VIMaterial &m = *raster->Material(material(1));
  // Written straight into the pass, so it takes no reference; the count of 2 comes from the
  // creation and ShareSurface alone.
  m.passes[0].texture = h;
  ASSERT_EQ(VIRaster::SurfCache.Cache(*s, m, m.passes[0], *raster, &raster->dmaWrite, 0), 1);
  EXPECT_EQ(raster->ReleaseSurface(h, dictionary), 0);
  // One reference is left, so the surface stays in the list and in GS memory.
  EXPECT_EQ(raster->surfaces.Size(), 1);
  EXPECT_NE(s->cacheEntry, -1);
  raster->frameNumber = 7;
  // The last reference goes in frame 7. The surface leaves the list and its GS memory at once, but
  // the object itself waits in releasedSurfaces, which is why s can still be read below.
  EXPECT_EQ(raster->ReleaseSurface(h, dictionary), 0);
  EXPECT_EQ(raster->surfaces.Size(), 0);
  EXPECT_EQ(s->cacheEntry, -1);
  EXPECT_EQ(VIRaster::SurfCache.bytesInUse, 0);
  EXPECT_EQ(raster->releasedSurfaces.Size(), 1);
  // Frame 9 is too early; at 7 + 3 = 10 the object is deleted, and s must not be used after that.
  raster->frameNumber = 9;
  raster->ReleaseDeferred();
  EXPECT_EQ(raster->releasedSurfaces.Size(), 1);
  raster->frameNumber = 10;
  raster->ReleaseDeferred();
  EXPECT_EQ(raster->releasedSurfaces.Size(), 0);
}
