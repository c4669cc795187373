// A tiny record of each family the scene writer makes, byte for byte, and
// what the parser builds from it.
#include <gtest/gtest.h>

#include <string>

#include "frontend/core/vicolorbuffer.h"
#include "frontend/core/vihash.h"
#include "frontend/core/viprimbuffer.h"
#include "frontend/core/virfont.h"
#include "frontend/core/visurface.h"
#include "tests/frontend/core/scene_file_fixture.h"

namespace {

using toolwriters::Bytes;
using toolwriters::ObjFileWriter;
using toolwriters::sceneResourceId;
using toolwriters::toHex;

std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class GoldenTest : public SceneFileTest {
 protected:
  // The objects of a file written by the body, as hex.
  static std::string objectsHex(const std::function<void(ObjFileWriter &)> &body) {
    ObjFileWriter w(toolwriters::kSceneFileType);
    body(w);
    return toHex(w.objects());
  }
};

toolwriters::MeshVertex vertex(float x, float y, float u, float v, uint32_t colour) {
  toolwriters::MeshVertex m = meshVertex(x, y, u, v);
  m.colour = colour;
  return m;
}

}  // namespace

TEST_F(GoldenTest, NamesHashAsTheDictionaryDoes) {
  for (const char *name : {"Tex", "ArialUI", "\xE9t\xE9"}) EXPECT_EQ(sceneResourceId(name), VIHashResourceID(name));
  EXPECT_EQ(sceneResourceId("ArialUI"), 0x227ECDD7u);
  // The file's header: magic, object count, file type, its objects at 32,
  // no directory.
  EXPECT_EQ(toHex(fileOf([](ObjFileWriter &w) { w.begin(1, 0).end(); }), 0, 32),
            "464a424f010000004fab0000000000002000000000000000ffffffffffffffff");
}

TEST_F(GoldenTest, Surface) {
  toolwriters::ScenePicture p;
  p.width = p.height = 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) p.rgba.push_back(x < 8 ? 0xFF0000FFu : 0xFFFF0000u);
  const auto s = toolwriters::surfaceRecord(sceneResourceId("Tex"), p, 0);
  EXPECT_EQ(objectsHex([&](ObjFileWriter &w) { writeSurface(w, s); }),
            "00100000a400000000000000"
            "1b331600" "10000000" "10000000" "00000000" "01000000" "02000000"
            "ff0000ff" "0000ffff"
            "08000000" +
                repeat("0000000011111111", 16));
  ASSERT_EQ(parse(fileOf([&](ObjFileWriter &w) { writeSurface(w, s); })), 0);
  const VISurface &got = *raster->Surface(registered("Tex", VIResourceSurface));
  EXPECT_EQ(got.pixelStore, VIPixelStoreIndex4);
  EXPECT_EQ(toHex(Bytes(got.data + got.paletteOffset, got.data + got.paletteOffset + 8)), "ff0000ff0000ffff");
  EXPECT_EQ(toHex(Bytes(got.data + got.levels[0].offset, got.data + got.levels[0].offset + 16)),
            "00000000111111110000000011111111");
}

TEST_F(GoldenTest, Font) {
  toolwriters::FontRecord f;
  f.nameHash = sceneResourceId("Fnt");
  f.cellHeight = 1;
  f.depth = 4;
  f.opaque = 1;
  f.glyphs = {{0x41, 2, 8, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}}};
  EXPECT_EQ(objectsHex([&](ObjFileWriter &w) { writeFont(w, f); }),
            "007000004700000003000000"
            "10700100" "14000000" "00000000" "348d1200" "01000000" "01000000" "04000000" "01000000"
            "20700000010000000000000002"
            "30700000" "0e000000" "00000000" "4100" "08000000" "ff0000ff" "ffffff80");
  ASSERT_EQ(parse(fileOf([&](ObjFileWriter &w) { writeFont(w, f); })), 0);
  const VIRFont &got = *raster->Font(registered("Fnt", VIResourceFont));
  ASSERT_EQ(got.count, 1);
  const VIRFont::Glyph g = got.GlyphAt(0);
  EXPECT_EQ(g.code, 0x41);
  EXPECT_EQ(g.width, 2);
  EXPECT_EQ(toHex(Bytes(got.data + g.offset, got.data + g.offset + 8)), "ff0000ffffffff80");
}

TEST_F(GoldenTest, MaterialPalette) {
  toolwriters::MaterialPalRecord pal;
  pal.nameHash = sceneResourceId("Mat");
  toolwriters::MaterialLayer l;
  l.wrap = 3;
  l.blend = 1;
  l.colour = 0x80FFFFFFu;
  l.lodBias = 0.5f;
  l.uvRate[0] = 0.25f;
  pal.materials = {{0, 0, {l}}};
  EXPECT_EQ(objectsHex([&](ObjFileWriter &w) { writeMaterialPal(w, pal); }),
            "101101008400000003000000"
            "111100000400000000000000cc5b1400"
            "011000000000000000000000"
            "011100005c00000001000000"
            "001103005000000000000000"
            "010000000000000000000000"
            "00000000" "00000000" "03000000" "01000000" "ffffff80"
            "0000803f000000000000000000000000" "0000803f000000000000000000000000" "0000803f"
            "0000003f0000803e00000000");
  ASSERT_EQ(parse(fileOf([&](ObjFileWriter &w) { writeMaterialPal(w, pal); })), 0);
  const VIMaterial &m = *raster->Material(raster->GetMaterialPalEntry(registered("Mat", VIResourceMaterialPal), 0));
  EXPECT_EQ(m.GetLayerWrapMode(0), 3);
  EXPECT_EQ(m.GetLayerBlendMode(0), 1);
  EXPECT_EQ(m.GetLayerColor(0), VIColor32(0xFF, 0xFF, 0xFF, 0x80));
  EXPECT_EQ(m.passes[0].lodBias, 0.5f);
  EXPECT_EQ(m.passes[0].uvRate.x, 0.25f);
  EXPECT_NE(m.flags & VIMaterial::kAnimatedUVs, 0);
}

TEST_F(GoldenTest, PrimAndColourBuffers) {
  toolwriters::PrimBufferRecord b;
  b.nameHash = sceneResourceId("Prm");
  b.type = PackVUNC;
  b.strips = {{0, {vertex(0, 0, 0, 0, 0xFF0000FFu), vertex(1, 0, 1, 0, 0xFF00FF00u), vertex(0, 1, 0, 1, 0xFFFF0000u)}}};
  const std::vector<uint32_t> colours = {0x44332211u, 0x88776655u, 0xCCBBAA99u};
  EXPECT_EQ(objectsHex([&](ObjFileWriter &w) { writePrimBuffer(w, b); }),
            "001202005b00000000000000"
            "932d150002000000010000000100000003000000080000000c00000007000000"
            "0300000000000000"
            "000000000000" "00000000" "00007f" "ff0000ff"
            "000100000000" "00100000" "00007f" "00ff00ff"
            "000000010000" "00000010" "00007f" "0000ffff");
  EXPECT_EQ(objectsHex([&](ObjFileWriter &w) { writeColorBuffer(w, b.nameHash, colours); }),
            "201200001400000000000000932d150003000000112233445566778899aabbcc");
  attach(fileOf([&](ObjFileWriter &w) {
    writePrimBuffer(w, b);
    writeColorBuffer(w, b.nameHash, colours);
  }));
  const int h = parser.ParsePrimBuffer();
  ASSERT_EQ(h, registered("Prm", VIResourcePrimBuffer));
  const VIPrimBuffer &pb = *raster->PrimBuffer(h);
  EXPECT_EQ(pb.type, PackVUNC);
  EXPECT_EQ(pb.packing.x, 1.0f / 256.0f);
  EXPECT_EQ(pb.packing.y, 1.0f / 4096.0f);
  EXPECT_EQ(pb.GetNumVertices(), 3);
  EXPECT_EQ(pb.bbox.max.x, 1.0f);
  EXPECT_EQ(pb.bbox.max.y, 1.0f);
  const int c = parser.ParseColorBuffer();
  ASSERT_GE(c, 0);
  const VIColorBuffer &cb = *raster->ColorBuffer(c);
  EXPECT_EQ(cb.primBuffer, h);
  // The colour packet after its two codes: each colour halved.
  EXPECT_EQ(VILoadLE<uint32_t>(cb.ColorData() + 8), 0x22191108u);
}

TEST_F(GoldenTest, CollisionBuffer) {
  toolwriters::CollBufferRecord b;
  b.type = 1;
  b.positionBits = 4;
  b.strips = {{0, 5, {{{1, 2, 3}}, {{4, 5, 6}}, {{0.5f, 0, 0}}}}};
  EXPECT_EQ(objectsHex([&](ObjFileWriter &w) { writeCollBuffer(w, b); }),
            "004202003200000000000000"
            "0100000001000000010000000300000004000000"
            "030000000000000005000000"
            "100020003000" "400050006000" "080000000000");
  attach(fileOf([&](ObjFileWriter &w) { writeCollBuffer(w, b); }));
  const int h = parser.ParseCollBuffer();
  ASSERT_GE(h, 0);
  const VICollBuffer &got = collide.CollBuffer(h);
  EXPECT_EQ(got.Type(), VICOLLBUFFER_PACKV);
  EXPECT_EQ(got.Prim(0).material, 5);
  EXPECT_EQ(got.Position(1, nullptr).y, 5.0f);
  EXPECT_EQ(got.Position(2, nullptr).x, 0.5f);
}
