/*
 * Draws small prim buffers through the raster and checks the DMA chain a draw appends and, once
 * send() has run it, the GS primitives and VU1 memory that result. quads() and palette() build the
 * input, while tags() and calls() read the chain from a saved dmaWrite up to the current one. That
 * reading is done before send(), and kicks() is cleared beforehand where primitives are counted.
 * The tests cover which sections are drawn or refused, and when matrices, offsets, light state and
 * extra strips go into the chain.
 */
#include <gtest/gtest.h>

#include "frontend/core/render/vicolorbuffer.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/ee_support_dll/viglobalee.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/vif.h"
#include "frontend/core/scene/vidictionary.h"
#include "tests/frontend/core/fixtures/micro_fixture.h"

namespace {

class DrawTest : public VU1RasterTest {
 protected:
  // A packed buffer of one front-facing quad strip per section, each
  // section with material index s; positions x 1/256.
  int quads(VIPrimBufferType type, int sections, int16_t z = 0) {
    int h = raster->CreatePrimBuffer(1);
    VIPrimBuffer &pb = *raster->PrimBuffer(h);
    // One material, one strip and four vertices per section.
    EXPECT_EQ(pb.Init(*raster, type, sections, sections, 4 * sections), 0);
    pb.Lock();
    // The position scale 2^-8 turns 128 into 0.5, so the quad spans -0.5 to 0.5 in x and y.
    pb.SetPacking(8, 12, 7);
    VIVect3S8 n(0, 0, 127);
    pb.Normal(n);
    VIColor32 c(255, 255, 255, 255);
    pb.Color(c);
    VIVect4S8 weights(127, 0, 0, 0);  // skinned buffers: all on bone 0
    pb.Weights(weights);
    VIVect4U8 bones(0, 0, 0, 0);
    pb.Bones(bones);
    for (int s = 0; s < sections; ++s) {
      pb.BeginMaterial(s);
      pb.Begin(0);
      const int16_t xy[4][2] = {{-128, -128}, {-128, 128}, {128, -128}, {128, 128}};
      for (const auto &p : xy) {
        VIVect3S16 v(p[0], p[1], z);
        pb.Vertex(v);
      }
      pb.End();
      pb.EndMaterial();
    }
    pb.CalcBVolumes(0, nullptr);
    EXPECT_EQ(pb.Unlock(), 0);
    return h;
  }
  // Makes one solid-fill material per listed blend mode, so a mode's place in the list is the
  // material index that quads() gives to a section. An empty list gives a palette without entries.
  int palette(std::initializer_list<int> blends) {
    int h = raster->CreateMaterialPal(static_cast<int>(blends.size()), 1);
    int i = 0;
    for (int b : blends) {
      VIMaterial &m = *raster->Material(raster->GetMaterialPalEntry(h, i++));
      m.InitSolidFill();
      m.SetLayerBlendMode(0, static_cast<VIAlphaBlendMode>(b));
    }
    return h;
  }
  // Ref and call tags appended since `from`, skipping what cnt tags carry.
  std::vector<uint64_t> tags(const VIDmaTag *from, uint32_t id) {
    std::vector<uint64_t> out;
    for (const VIDmaTag *t = from; t < raster->dmaWrite; ++t) {
      uint32_t kind = static_cast<uint32_t>(t->tag >> 28) & 7;
      if (kind == id) out.push_back(t->tag);
      // A cnt tag's data follows it in the chain, and stepping over it keeps that data from being
      // taken for tags. Ref and call tags point elsewhere, so the next quadword is a tag again.
      if (kind == DMA_TAG_CNT) t += t->tag & 0xFFFF;
    }
    return out;
  }
  // MSCAL entries in the chain since `from`.
  std::vector<uint32_t> calls(const VIDmaTag *from) {
    std::vector<uint32_t> out;
    for (const VIDmaTag *t = from; t < raster->dmaWrite; ++t) {
      // Unlike tags(), this looks at the cnt data too, taking the last word of each quadword as a
      // VIF code. A strip sent by a ref tag is not found, because its MSCAL lies in the prim
      // buffer.
      uint32_t hi = static_cast<uint32_t>(t->upper >> 32);
      if ((hi >> 24) == 0x14) out.push_back(hi & 0xFFFF);
    }
    return out;
  }
};

}  // namespace

TEST_F(DrawTest, SectionsAreChosenByTheirBlend) {
  struct Case {
    std::initializer_list<int> blends;
    // Here 1 asks for the sections with blend mode 0 and 2 for those with mode 3. The result tells
    // whether the buffer has a blended section even when the flags leave it out: {0, 3} with flags
    // 1 draws one section and still returns 1.
    unsigned flags;
    int result;
    int drawn;
  };
  const Case cases[] = {
      {{0, 0}, 2, 0, 0}, {{0, 0}, 1, 0, 2}, {{0, 3}, 1, 1, 1}, {{0, 3}, 2, 1, 1}, {{0, 3}, 3, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.result);
    int pb = quads(PackVUNC, 2);
    int pal = palette(c.blends);
    VIDmaTag *start = raster->dmaWrite;
    EXPECT_EQ(raster->DrawPrimBuffer(pb, pal, c.flags), c.result);
    std::vector<uint64_t> refs = tags(start, DMA_TAG_REF);
    ASSERT_EQ(static_cast<int>(refs.size()), 2 * c.drawn);  // material packet, then section
    // The matrix block went up with the buffer's own scales.
    EXPECT_EQ(calls(start).front(), static_cast<uint32_t>(VIRaster::RInitOffset));
    // This holds in the first case too, where no section is drawn.
    EXPECT_FLOAT_EQ(VIRaster::State().packingScales.x, 1.0f / 256);
    if (c.drawn == 2) {
      VIPrimBuffer &b = *raster->PrimBuffer(pb);
      // The refs alternate between material and section, so 1 and 3 are the sections. The chain
      // points into the prim buffer's own memory instead of copying it, so that data must stay in
      // place until the chain has been sent.
      EXPECT_EQ(refs[1], hostDmaTag(DMA_TAG_REF, static_cast<uint32_t>(b.SectionQuadwords(0)),
                                    hostDmaAddress(b.VIFData(b.SectionFirstQuadword(0)))));
      EXPECT_EQ(refs[3] >> 32, uint64_t{hostDmaAddress(b.VIFData(b.SectionFirstQuadword(1)))});
    }
    send();
  }
}

TEST_F(DrawTest, PackedBuffersReachTheScreen) {
  struct Case {
    VIPrimBufferType type;
    int perVertex;  // quadwords of a transformed vertex in the packet
  };
  VIMatrix44 identity;
  identity.Identity();
  // PackVUNBW vertices are skinned and need a matrix for bone 0, which quads() gives the whole
  // weight.
  raster->SetObjectBlends(1, &identity);
  for (Case c : {Case{PackVUNC, 2}, Case{PackVUNCG, 2}, Case{PackVU, 2}, Case{PackVUNBW, 2}}) {
    SCOPED_TRACE(c.type);
    int pb = quads(c.type, 1);
    int pal = palette({0});
    kicks().clear();
    EXPECT_EQ(raster->DrawPrimBuffer(pb, pal, 3u), 0);
    send();
    ASSERT_EQ(prims().size(), 1u);
    ASSERT_EQ(prims()[0].tag & 0x7FFF, 4u);
    // Vertex 1 at (-0.5, 0.5) in object space, the middle of the screen's left half.
    EXPECT_EQ(static_cast<int>(prims()[0].data[c.perVertex + 1][0]), static_cast<int>((2048 - 160) * 16));
    // A vertex has its colour first and its position second, so vertex 1's position is at 2 + 1.
    // GS coordinates are fixed point with four fraction bits around 2048: y is 2048 - 0.5 x 256 =
    // 1920, times 16 is 30720. Positive y in object space goes up the screen, towards smaller
    // values.
    EXPECT_EQ(static_cast<int>(prims()[0].data[c.perVertex + 1][1]), static_cast<int>((2048 - 128) * 16));
  }
  // A float buffer goes the same way.
  int h = raster->CreatePrimBuffer(1);
  VIPrimBuffer &pb = *raster->PrimBuffer(h);
  ASSERT_EQ(pb.Init(*raster, VUNC, 1, 1, 4), 0);
  pb.Lock();
  pb.BeginMaterial(0);
  pb.Begin(0);
  for (VIVect3 v : {VIVect3(-0.5f, -0.5f, 0), VIVect3(-0.5f, 0.5f, 0), VIVect3(0.5f, -0.5f, 0), VIVect3(0.5f, 0.5f, 0)})
    pb.Vertex(v);
  pb.End();
  pb.EndMaterial();
  pb.CalcBVolumes(0, nullptr);
  pb.Unlock();
  kicks().clear();
  EXPECT_EQ(raster->DrawPrimBuffer(h, palette({0}), 1u), 0);
  send();
  ASSERT_EQ(prims().size(), 1u);
  EXPECT_EQ(prims()[0].tag & 0x7FFF, 4u);
}

TEST_F(DrawTest, WrongFormsAreRefused) {
  int pb = quads(PackVUNC, 1);
  int pal = palette({0});
  EXPECT_EQ(raster->DrawPrimBuffer(pb, pal, 0.5f, 1u), -1);
  int other = quads(PackVUNC, 1);
  int cb = raster->CreateColorBuffer(1);
  // A colour buffer belongs to the prim buffer it was initialised with. Another of the same type
  // and size is still refused below.
  ASSERT_EQ(raster->ColorBuffer(cb)->Init(other, *raster), 0);
  VIDmaTag *start = raster->dmaWrite;
  EXPECT_EQ(raster->DrawPrimBuffer(pb, cb, pal, 1u), -1);
  // The refusal must come before anything is appended, or the chain would be left with part of a
  // draw.
  EXPECT_EQ(raster->dmaWrite, start);
  EXPECT_EQ(raster->DrawPrimBuffer(quads(PackVU, 1), cb, pal, 1u), -1);
  // The buffer's own colour buffer is called, not referenced.
  int own = raster->CreateColorBuffer(1);
  VIColorBuffer &c = *raster->ColorBuffer(own);
  ASSERT_EQ(c.Init(pb, *raster), 0);
  ASSERT_EQ(c.Lock(*raster), 0);
  VIColor32 grey(100, 100, 100, 255);
  // One colour for each of the quad's four vertices.
  for (int i = 0; i < 4; ++i) c.Color(grey);
  ASSERT_EQ(c.Unlock(), 0);
  start = raster->dmaWrite;
  EXPECT_EQ(raster->DrawPrimBuffer(pb, own, pal, 1u), 0);
  std::vector<uint64_t> called = tags(start, DMA_TAG_CALL);
  ASSERT_EQ(called.size(), 1u);
  EXPECT_EQ(called[0] >> 32, uint64_t{hostDmaAddress(c.TagAddress(0))});
  // Drawn through the chain, the strip takes the colour buffer's colours.
  kicks().clear();
  send();
  ASSERT_EQ(prims().size(), 1u);
  EXPECT_EQ(prims()[0].data[0][3], 255u);
  // The vertices themselves are white, so a value near 100 shows that the colour buffer replaced
  // them.
  EXPECT_NEAR(prims()[0].data[0][0], 100.0, 2.0);
}

TEST_F(DrawTest, PointLightReachIsTestedPerBuffer) {
  VIMatrix44 identity;
  identity.Identity();
  VIRasterPointLight light;
  light.range = 1.0f;
  light.color = VIColor32F(1, 1, 1, 0);
  int pal = palette({0});
  struct Case {
    float x;
    int on;
    int inRange;
  };
  // The quad ends at x = 0.5 and the light's range is 1. A light at 0.5 touches it, one at 3.0 is
  // 2.5 away, and a light that is switched off counts as out of range wherever it stands.
  for (Case c : {Case{0.5f, 1, 1}, Case{3.0f, 1, 0}, Case{0.5f, 0, 0}}) {
    SCOPED_TRACE(c.x);
    light.position = VIVect3(c.x, 0, 0);
    raster->SetPointLight(0, identity, light);
    raster->EnablePointLight(0, c.on);
    raster->DrawPrimBuffer(quads(PackVUNC, 1), pal, 1u);
    EXPECT_EQ(raster->pointLightInRange, c.inRange);
    send();
    EXPECT_EQ(reinterpret_cast<const int32_t *>(hostVuData(HostVif::Vif1))[4 * 14], c.inRange);
  }
}

TEST_F(DrawTest, ObjectBlendsGoInGroupsOf32) {
  std::vector<VIMatrix44> m(40);
  for (int i = 0; i < 40; ++i) m[i].Scale(static_cast<float>(i));
  struct Case {
    int count;
    // A group is one quadword ending in its UNPACK code, then four quadwords per matrix. 40
    // matrices take (1 + 128) + (1 + 32) = 162, with the second group going to 612 + 128 = 740.
    uint32_t qwc;
    std::vector<uint32_t> unpacks;
  };
  const Case cases[] = {
      {40, 162, {0x6C000000u | 128u << 16 | 612u, 0x6C000000u | 32u << 16 | 740u}},
      {32, 129, {0x6C000000u | 128u << 16 | 612u}},
  };
  for (const Case &c : cases) {
    VIDmaTag *start = raster->dmaWrite;
    raster->SetObjectBlends(c.count, m.data());
    EXPECT_EQ(start->tag, hostDmaTag(DMA_TAG_CNT, c.qwc, 0));
    EXPECT_EQ(raster->dmaWrite - start, static_cast<long>(c.qwc) + 1);
    std::vector<uint32_t> unpacks;
    const VIDmaTag *t = start + 1;
    for (int g = 0; t < raster->dmaWrite; ++g) {
      unpacks.push_back(static_cast<uint32_t>(t->upper >> 32));
      // Steps over the code quadword and the group's matrices to the next code.
      t += 1 + 4 * std::min(32, c.count - 32 * g);
    }
    EXPECT_EQ(unpacks, c.unpacks);
  }
  send();
  const float *vu = reinterpret_cast<const float *>(hostVuData(HostVif::Vif1));
  // Matrix 33 is at 612 + 4 x 33 = 744, in the second group. The later upload of 32 matrices ends
  // at 739 and leaves it alone.
  EXPECT_FLOAT_EQ(vu[4 * (612 + 4 * 33)], 33.0f);
}

TEST_F(DrawTest, PreTranslationsGoUpWhenChanged) {
  VIVect3 offsets[2] = {VIVect3(1, 2, 3), VIVect3(4, 5, 6)};
  raster->SetPreTranslations(2, offsets, VIVect3());
  int pb = quads(PackVUNCG, 1);
  int pal = palette({0});
  VIDmaTag *start = raster->dmaWrite;
  raster->DrawPrimBuffer(pb, pal, 1u);
  EXPECT_EQ(raster->preTransDirty, 0);
  send();
  const float *vu = reinterpret_cast<const float *>(hostVuData(HostVif::Vif1));
  EXPECT_FLOAT_EQ(vu[4 * 933 + 2], 6.0f);
  start = raster->dmaWrite;
  raster->DrawPrimBuffer(pb, pal, 1u);
  // A cnt tag of 33 quadwords stands for the offset upload here. Nothing changed since the first
  // draw, so the second must not contain one.
  for (uint64_t t : tags(start, DMA_TAG_CNT)) EXPECT_NE(t & 0xFFFF, 33u);
}

TEST_F(DrawTest, PointLightTessellationAddsStripsNearTheLight) {
  VIMatrix44 identity;
  identity.Identity();
  VIRasterPointLight light;
  light.position = VIVect3(0, 0, 0.25f);
  light.range = 2.0f;
  light.color = VIColor32F(1, 1, 1, 0);
  raster->SetPointLight(0, identity, light);
  int pb = quads(PackVUNCG, 1);
  int pal = palette({0});
  // Draws once with the given switches and returns how many RStrip5 strips were put in the chain.
  // Clearing the kicks first lets prims() hold this draw alone, so that the two counts can be
  // compared afterwards.
  auto strip5 = [&](int material, int pointOn) {
    raster->EnablePointLight(0, pointOn);
    raster->CalcMatrices();
    raster->Material(raster->GetMaterialPalEntry(pal, 0))->SetTessellate(material);
    VIDmaTag *start = raster->dmaWrite;
    kicks().clear();
    raster->DrawPrimBuffer(pb, pal, 1u);
    int n = 0;
    for (uint32_t e : calls(start)) n += e == VIRaster::RStrip5Offset;
    send();
    return n;
  };
  EXPECT_EQ(strip5(1, 0), 0);  // no point light
  EXPECT_EQ(strip5(0, 1), 0);  // the material does not ask for it
  int emitted = strip5(1, 1);
  EXPECT_GT(emitted, 0);
  // Every emitted strip is drawn: both triangles, the odd one with its first
  // two vertices swapped, keep the section's winding.
  EXPECT_EQ(static_cast<int>(prims().size()), 1 + emitted);
  // The third condition: with light and material both still asking for it, the raster's own switch
  // turns tessellation off.
  raster->EnableTessellation(0);
  EXPECT_EQ(strip5(1, 1), 0);
}

// A palette shorter than the buffer's material indices, as after a palette
// swap: the sections it has no material for are left out.
TEST_F(DrawTest, SectionsOutsideThePaletteAreLeftOut) {
  int pb = quads(PackVUNC, 3);
  VIPrimBuffer &b = *raster->PrimBuffer(pb);
  VIDmaTag *start = raster->dmaWrite;
  // Section 2 has no entry in this palette. The result of 1 comes from section 1, whose blend mode
  // is 3.
  EXPECT_EQ(raster->DrawPrimBuffer(pb, palette({0, 3}), 3u), 1);
  std::vector<uint64_t> refs = tags(start, DMA_TAG_REF);
  ASSERT_EQ(refs.size(), 4u);  // material and section, for sections 0 and 1
  EXPECT_EQ(refs[3] >> 32, uint64_t{hostDmaAddress(b.VIFData(b.SectionFirstQuadword(1)))});
  start = raster->dmaWrite;
  // An empty palette is not an error: the call returns 0 and draws nothing.
  EXPECT_EQ(raster->DrawPrimBuffer(pb, palette({}), 3u), 0);
  EXPECT_TRUE(tags(start, DMA_TAG_REF).empty());
  send();
}
