// A tiny record of each family the scene writer makes, byte for byte, and
// what the parser builds from it.
#include <gtest/gtest.h>

#include <string>

#include "frontend/core/render/vicolorbuffer.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/virfont.h"
#include "frontend/core/render/visurface.h"
#include "frontend/core/sprites/vigroupsprite.h"
#include "frontend/core/sprites/vipointlight.h"
#include "frontend/core/fx/vispellfx.h"
#include "frontend/core/scene/viworld.h"
#include "tools/writers/frontend/scene_records.h"
#include "tests/frontend/core/files/scene_file_fixture.h"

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

// The record tests work in two halves: a small record is written and its bytes compared with a
// literal, then the same record is parsed and the resulting resource checked. A layout change made
// alike in writer and parser would still pass the second half, so the literal is what pins the
// format.
class GoldenTest : public SceneFileTest {
 protected:
  // The objects of a file written by the body, as hex.
  static std::string objectsHex(const std::function<void(ObjFileWriter &)> &body) {
    // The 32-byte file header is left out, so the expected strings start at a record. An object
    // opens with 12 bytes: type and version in 16 bits each, the size of what follows, and the
    // number of child objects. A parent's size counts its children's headers too.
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
  // The third name has bytes above 0x7F, where hashing through signed and unsigned chars could
  // give different results.
  for (const char *name : {"Tex", "ArialUI", "\xE9t\xE9"}) EXPECT_EQ(sceneResourceId(name), VIHashResourceID(name));
  // The loop would still pass if both hash functions changed in the same way; this fixed value
  // would not.
  EXPECT_EQ(sceneResourceId("ArialUI"), 0x227ECDD7u);
  // The file's header: magic, object count, file type, its objects at 32,
  // no directory.
  EXPECT_EQ(toHex(fileOf([](ObjFileWriter &w) { w.begin(1, 0).end(); }), 0, 32),
            "464a424f010000004fab0000000000002000000000000000ffffffffffffffff");
}

TEST_F(GoldenTest, Surface) {
  toolwriters::ScenePicture p;
  p.width = p.height = 16;
  // The left half is red and the right half blue, so the picture needs just two palette entries
  // and a row is eight pixels of each index.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) p.rgba.push_back(x < 8 ? 0xFF0000FFu : 0xFFFF0000u);
  const auto s = toolwriters::surfaceRecord(sceneResourceId("Tex"), p, 0);
  // Two pixels share a byte, so a row of 16 takes 8 bytes. The size 0xA4 is 164: 36 bytes ahead of
  // the pixels and 16 rows of 8.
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
  // Sixteen bytes cover the first two rows, which shows that the rows follow each other without
  // padding after parsing.
  EXPECT_EQ(toHex(Bytes(got.data + got.levels[0].offset, got.data + got.levels[0].offset + 16)),
            "00000000111111110000000011111111");
}

TEST_F(GoldenTest, Font) {
  toolwriters::FontRecord f;
  f.nameHash = sceneResourceId("Fnt");
  f.cellHeight = 1;
  f.depth = 4;
  f.opaque = 1;
  // Two pixels in one row at four bytes each make the 8 bytes of glyph data. The second pixel's
  // alpha of 0x80 differs from the first's 0xFF, and both must come through parsing unscaled.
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
  // The outer size 0x84 is 132, the sum of its three children with their headers: 16 for the name,
  // 12 for object 0x1001 and 104 for the material. Object 0x1001 is written, and counted, even
  // though it holds nothing.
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
  // The test sets no flag itself, just a uvRate of 0.25, and expects the parsed material to be
  // marked as animated.
  EXPECT_NE(m.flags & VIMaterial::kAnimatedUVs, 0);
}

TEST_F(GoldenTest, PrimAndColourBuffers) {
  toolwriters::PrimBufferRecord b;
  b.nameHash = sceneResourceId("Prm");
  b.type = PackVUNC;
  b.strips = {{0, {vertex(0, 0, 0, 0, 0xFF0000FFu), vertex(1, 0, 1, 0, 0xFF00FF00u), vertex(0, 1, 0, 1, 0xFFFF0000u)}}};
  // The twelve bytes all differ and rise in file order, so a swapped channel or a swapped vertex
  // would show.
  const std::vector<uint32_t> colours = {0x44332211u, 0x88776655u, 0xCCBBAA99u};
  // Positions are stored with 8 fraction bits and texture coordinates with 12: x = 1 becomes 256,
  // written 0001, and u = 1 becomes 4096, written 0010. A vertex takes 6 + 4 + 3 + 4 = 17 bytes,
  // so the size 0x5B is 40 bytes of header and strip data plus 3 * 17.
  EXPECT_EQ(objectsHex([&](ObjFileWriter &w) { writePrimBuffer(w, b); }),
            "001202005b00000000000000"
            "932d150002000000010000000100000003000000080000000c00000007000000"
            "0300000000000000"
            "000000000000" "00000000" "00007f" "ff0000ff"
            "000100000000" "00100000" "00007f" "00ff00ff"
            "000000010000" "00000010" "00007f" "0000ffff");
  EXPECT_EQ(objectsHex([&](ObjFileWriter &w) { writeColorBuffer(w, b.nameHash, colours); }),
            "201200001400000000000000932d150003000000112233445566778899aabbcc");
  // The colour record refers to its prim buffer by name hash, so the prim buffer is written and
  // parsed first. Both records are read by direct calls in file order; swapping the two calls
  // would meet the wrong record.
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
  // The record carries no box, so these bounds have to come from the vertices: 256 * 1/256 gives
  // 1.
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
  // With 4 position bits a coordinate is stored times 16: 1 becomes 0x10, 5 becomes 0x50 and 0.5
  // becomes 8. A vertex is thus 6 bytes, and the size 0x32 is 20 + 12 + 3 * 6.
  EXPECT_EQ(objectsHex([&](ObjFileWriter &w) { writeCollBuffer(w, b); }),
            "004202003200000000000000"
            "0100000001000000010000000300000004000000"
            "030000000000000005000000"
            "100020003000" "400050006000" "080000000000");
  attach(fileOf([&](ObjFileWriter &w) { writeCollBuffer(w, b); }));
  // The record has no name hash, so the buffer is reached through the returned handle and not
  // looked up by name as the prim buffer is.
  const int h = parser.ParseCollBuffer();
  ASSERT_GE(h, 0);
  const VICollBuffer &got = collide.CollBuffer(h);
  EXPECT_EQ(got.Type(), VICOLLBUFFER_PACKV);
  EXPECT_EQ(got.Prim(0).material, 5);
  EXPECT_EQ(got.Position(1, nullptr).y, 5.0f);
  EXPECT_EQ(got.Position(2, nullptr).x, 0.5f);
}

namespace {

// Gives a value's bytes lowest first, as the file stores them, so that a computed hash can be
// spliced into an expected string: 0x227ECDD7 becomes d7cd7e22.
std::string hex32(uint32_t v) {
  toolwriters::Bytes b(4);
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  return toHex(b);
}

// Sets just the upper corner. The lower one keeps its default, which the group sprite's expected
// bytes show to be zero.
toolwriters::SceneBox unitBox(float hi) {
  toolwriters::SceneBox b;
  for (int i = 0; i < 3; ++i) b.max[i] = hi;
  return b;
}

}  // namespace

TEST_F(GoldenTest, PointLight) {
  const auto body = [](ObjFileWriter &w) { writePointLight(w, sceneResourceId("Lamp"), 5.0f, {1.0f, 0.5f, 0.25f, 1.0f}); };
  EXPECT_EQ(objectsHex(body), "002b0000" "18000000" "00000000" + hex32(sceneResourceId("Lamp")) +
                                  "0000a040" "0000803f" "0000003f" "0000803e" "0000803f");
  ASSERT_EQ(parse(fileOf(body)), 0);
  const auto &l = static_cast<const VIPointLight &>(*scene.Sprite(registered("Lamp", VIResourcePointLight)));
  EXPECT_EQ(l.sphere.radius, 5.0f);
  EXPECT_EQ(l.colour, VIColor32F(1.0f, 0.5f, 0.25f, 1.0f));
}

TEST_F(GoldenTest, GroupSpriteOfAPointSprite) {
  const auto body = [](ObjFileWriter &w) {
    toolwriters::GroupSpriteRecord g;
    g.nameHash = sceneResourceId("G");
    g.box = unitBox(1.0f);
    // The member names its sprite by hash. The callback below writes that sprite's record inside
    // the group, ahead of the member list that refers to it.
    g.members = {{sceneResourceId("P"), {0, 0, 0}, 2.0f, {1, 0, 0}}};
    writeGroupSprite(w, g, [](ObjFileWriter &p) { writePointSprite(p, sceneResourceId("P"), 2); });
  };
  const std::string zero = "00000000", one = "0000803f";
  // The size 0x78 is 120, made up of three children with their headers: 40 for the name and box,
  // 32 for the nested sprite and 48 for the member list.
  EXPECT_EQ(objectsHex(body), "002c0000" "78000000" "03000000"
                              "102c0000" "1c000000" "00000000" + hex32(sceneResourceId("G")) + zero + zero + zero +
                                  one + one + one +
                                  "202c0000" "14000000" "01000000"
                                  "002d0000" "08000000" "00000000" + hex32(sceneResourceId("P")) + "02000000"
                                  "302c0000" "24000000" "00000000" "01000000" + hex32(sceneResourceId("P")) + zero +
                                  zero + zero + "00000040" + one + zero + zero);
  ASSERT_EQ(parse(fileOf(body)), 0);
  const auto &g = static_cast<const VIGroupSprite &>(*scene.Sprite(registered("G", VIResourceGroupSprite)));
  ASSERT_EQ(g.numMembers, 1);
  // The hash in the file has become the handle of the sprite parsed from the same group.
  EXPECT_EQ(g.members[0].sprite, registered("P", VIResourcePointSprite));
  EXPECT_EQ(g.members[0].scale, 2.0f);
  EXPECT_EQ(g.members[0].position.x, 1.0f);
}

TEST_F(GoldenTest, Animation) {
  const auto body = [](ObjFileWriter &w) {
    toolwriters::FeAnimation a;
    a.rate = 10.0f;
    a.type = VIPlaybackOnce;
    toolwriters::FeAnimationNode n;
    n.refId = 5;
    VIHSpriteFrame f;
    f.translation = VIVect3(0, 2, 0);
    n.frames = {f};
    a.nodes = {n};
    // The initialiser gives the time first and the trigger second, but the file stores them the
    // other way round: the record ends with 7 and then 0.5.
    a.keyframes = {VIHSpriteKeyframe{0.5f, 7}};
    writeAnimation(w, sceneResourceId("Anim"), a, 3);
  };
  // The size 0x4C is 76: 32 bytes of leading fields, 36 for the node with its single frame and 8
  // for the keyframe. The frame ends with the translation, so its y of 2 is the 00000040 in the
  // middle of the last three floats.
  EXPECT_EQ(objectsHex(body), "00260300" "4c000000" "00000000" + hex32(sceneResourceId("Anim")) +
                                  "00000000" "01000000" "01000000" "01000000" "00002041" "0000803f" "01000000"
                                  "05000000" "00000000" "00000000" "00000000" "0000803f" "0000803f"
                                  "00000000" "00000040" "00000000"
                                  "07000000" "0000003f");
  ASSERT_EQ(parse(fileOf(body)), 0);
  const VIHSpriteAnim &a = *scene.Animation(registered("Anim", VIResourceHierAnimation));
  EXPECT_EQ(a.GetNodeRefID(0), 5);
  EXPECT_EQ(a.GetKeyframe(0).trigger, 7);
  EXPECT_EQ(a.GetPlayMode(), VIPlaybackOnce);
  VIHSpriteFrame f;
  ASSERT_EQ(a.GetNodeFrame(0, 0, f), 0);
  EXPECT_EQ(f.translation.y, 2.0f);
}

TEST_F(GoldenTest, SpellEffect) {
  const auto body = [](ObjFileWriter &w) {
    toolwriters::SpellEffectRecord e;
    e.nameHash = static_cast<int32_t>(sceneResourceId("Fx"));
    // Just the first list gets an event. Parameter 2 stays 0 between 100 and 7, so a shifted or
    // swapped parameter would show in the bytes.
    toolwriters::SpellEventRecord wait;
    wait.kind = 1;
    wait.param1 = 100;
    wait.param3 = 7;
    e.lists[0] = {wait};
    writeSpellEffect(w, e, nullptr, 2);
  };
  // The outer record counts two children, the name and one event list; the lists without events
  // add no object. On parsing, the target list reads as having a count of 0.
  EXPECT_EQ(objectsHex(body), "00c20200" "54000000" "02000000"
                              "01c20000" "04000000" "00000000" + hex32(sceneResourceId("Fx")) +
                                  "10c20000" "38000000" "00000000"
                                  "01000000" "01000000" "64000000" "00000000" "07000000" "00000000" +
                                  repeat("00000000", 6) + "00000000" "00000000");
  ASSERT_EQ(parse(fileOf(body)), 0);
  const VISpellEffect &e = *scene.SpellEffects().SpellEffect(registered("Fx", VIResourceSpellEffect));
  ASSERT_EQ(e.casterEvents.count, 1);
  EXPECT_EQ(e.casterEvents.events[0].param1, 100);
  EXPECT_EQ(e.casterEvents.events[0].param3, 7);
  EXPECT_EQ(e.targetEvents.count, 0);
}

TEST_F(GoldenTest, WorldOfOneRoom) {
  toolwriters::WorldPlan plan;
  plan.zones.resize(1);
  toolwriters::WorldRoomPlan room;
  room.boxes = {VIBBox(VIVect3(0, 0, 0), VIVect3(10, 10, 10))};
  room.outdoor = true;
  plan.zones[0].rooms = {room};
  const toolwriters::BuiltWorld built = toolwriters::buildWorld(plan);
  // Version 0 applies to the zone and base records. The room (0x3240) and the zone's proxy
  // (0x8210) still come out as version 2, as the bytes below show.
  toolwriters::WorldVersions v;
  v.base = 0;
  v.zone = 0;
  const auto body = [&](ObjFileWriter &w) { writeWorld(w, built, {}, v); };
  const std::string zero = "00000000", ten = "00002041", five = "0000a040", none = "ffffffffffffffff";
  // The single room fills its zone, so the same six floats serve as the room's box and as the
  // proxy's.
  const std::string bounds = zero + zero + zero + ten + ten + ten;
  // The proxy's two places count from the start of the file: 32 for the file header plus 12 each
  // for the world and zones headers gives 56, and the 48 bytes of the resources object lead to
  // 104. Adding or resizing anything ahead of them shifts both numbers.
  EXPECT_EQ(objectsHex(body),
            "00800000" "5c010000" "02000000"
            // the zones' objects: resources at 56, base at 104
            "00810000" "e4000000" "02000000"
            "00300000" "24000000" "03000000"
            "00310000" "00000000" "00000000" "90320000" "00000000" "00000000" "b0320000" "00000000" "00000000"
            "00320000" "a8000000" "05000000"
            "20320000" "10000000" "00000000" "00000000" "01000000" "00000000" "00000000"
            "50320000" "04000000" "00000000" "00000000"
            "30320000" "38000000" "01000000"
            "40320200" "2c000000" "00000000" + zero + zero + "01000000" + bounds + zero + zero +
                "00900000" "04000000" "00000000" "00000000"
                "c0320000" "1c000000" "00000000" "01000000" + none + zero + none + zero +
                // the base: one proxy, a tree of one leaf
                "00820000" "60000000" "02000000"
                "10820200" "3c000000" "00000000" "01000000" "3800000000000000" "6800000000000000" "b4000000" +
                five + five + five + bounds +
                "30820000" "0c000000" "00000000" "00000000" "01000000" "00000000");
  ASSERT_EQ(parse(fileOf(body)), 0);
  VIZone &z = scene.World().Zone(0);
  // The file holds both the zone's proxy and its full data, and after a whole parse the zone must
  // count as loaded.
  EXPECT_FALSE(z.IsProxy());
  // This is the zone's base object with its header, 12 + 0xA8 = 180, the same number the proxy
  // stores as b4000000.
  EXPECT_EQ(z.baseSize, 180u);
  ASSERT_EQ(z.rooms.Size(), 1);
  EXPECT_TRUE(z.rooms[0].IsOutdoor());
  EXPECT_EQ(z.rooms[0].bounds.max.y, 10.0f);
  // The middle of the box from 0 to 10, stored in the proxy as three floats of 5 ahead of the
  // bounds.
  EXPECT_EQ(z.referencePoint.x, 5.0f);
}
