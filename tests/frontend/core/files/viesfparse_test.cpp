// The scene-file parser: its entry operations and dispatch, the pixel
// conversions of surfaces and fonts, materials, prim, colour and collision
// buffers, version gates, and the refusal of records whose counts do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frontend/core/render/vicolorbuffer.h"
#include "frontend/core/files/vicsffile.h"
#include "frontend/core/base/viimage.h"
#include "frontend/core/files/visceneparse.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/virfont.h"
#include "frontend/core/render/visurface.h"
#include "tests/frontend/core/files/scene_file_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"

namespace {

using toolwriters::Bytes;
using toolwriters::ObjFileWriter;
using toolwriters::sceneResourceId;

// The buffer holds one 32-bit word a pixel. The cast comes before the product, so the size is
// worked out in size_t and not in int.
toolwriters::ScenePicture solid(int w, int h, uint32_t colour) {
  toolwriters::ScenePicture p;
  p.width = w;
  p.height = h;
  p.rgba.assign(static_cast<size_t>(w) * h, colour);
  return p;
}

// A null name gives hash 0. The picture is 16 x 16, so at depth 4 (four bytes a pixel) a stored
// row is 64 bytes; the refusal cases further down stretch and cut exactly these rows.
toolwriters::SurfaceRecord surfaceOf(const char *name, uint32_t colour, int depth = 4) {
  return toolwriters::surfaceRecord(name ? sceneResourceId(name) : 0, solid(16, 16, colour), depth, 1);
}

// The 32-bit pixel (bytes red, green, blue, alpha) of a surface's level.
uint32_t pixelAt(const VISurface &s, int level, int x, int y) {
  // Rows are found through the level's own offset and stride, not through its width. Read
  // little-endian, red is the low byte: 0xFF0000FF is opaque red, 0xFF00FF00 opaque green. The
  // surface must be stored at four bytes a pixel; on a palette surface this would read four
  // indices.
  return VILoadLE<uint32_t>(s.data + s.levels[level].offset + y * s.levels[level].stride + 4 * x);
}

// One strip of n vertices along x.
toolwriters::PrimStrip stripOf(int material, int n, int16_t group = 0) {
  // The vertices zigzag between y 0 and y 1: quotient and remainder of i by 2 give (0,0), (0,1),
  // (1,0), (1,1). Three vertices therefore span x from 0 to 1, a width the bounding-box checks
  // count on.
  toolwriters::PrimStrip s;
  s.material = material;
  for (int i = 0; i < n; ++i) {
    toolwriters::MeshVertex v = meshVertex(static_cast<float>(i / 2), static_cast<float>(i % 2));
    v.group = group;
    s.vertices.push_back(v);
  }
  return s;
}

// Only hash, type and strips are set here. The declared counts keep the record's defaults, and the
// refusal cases override them one at a time.
toolwriters::PrimBufferRecord primOf(int type, std::vector<toolwriters::PrimStrip> strips, const char *name = nullptr) {
  toolwriters::PrimBufferRecord b;
  b.nameHash = name ? sceneResourceId(name) : 0;
  b.type = type;
  b.strips = std::move(strips);
  return b;
}

class ParserTest : public SceneFileTest {
 protected:
  // Sums the raster's five stores, so that a comparison before and after a parse shows whether one
  // of them grew. Collision buffers belong to collide and are not in the sum.
  int counts() const {
    return raster->surfaces.Size() + raster->fonts.Size() + raster->primBuffers.Size() +
           raster->colorBuffers.Size() + raster->materialPals.Size();
  }
};

}  // namespace

TEST_F(ParserTest, EntryOperationsAndDispatch) {
  toolwriters::DiscFolderWriter disc;
  // This file opens with the same headerless sprite record that SPRITE.ESF holds alone. As that
  // record fails by itself, a result of -1 cannot tell a refusal over the object count from a
  // failed read; the log check in its case does.
  disc.addFile("DATA2/TWO.ESF", fileOf([](ObjFileWriter &w) {
                 w.begin(0x2000, 0).u32(1).end();
                 writeSurface(w, surfaceOf("Two", 0xFF0000FFu));
               }));
  disc.addFile("DATA2/SPRITE.ESF", fileOf([](ObjFileWriter &w) { w.begin(0x2000, 0).u32(1).end(); }));
  MountedDisc mounted(disc);
  LogCapture log;
  VIScene bare;
  // The null third argument is the renderer. The dictionary is shared with the other scene, so an
  // empty dictionary after a parse into this one shows that nothing was registered.
  ASSERT_EQ(bare.Init(0, dictionary, nullptr, nullptr, collide), 0);

  // Files are built and parsed inside run, not when the table is made, so each parse happens after
  // the loop has emptied the stores for it.
  struct Case {
    const char *what;
    std::function<int()> run;
    int result;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"another file type is refused before any object",
       [&] { return parse(fileOf([](ObjFileWriter &w) { writeSurface(w, surfaceOf("A", 0xFF0000FFu)); }, 0x1234)); },
       -1, [&] { EXPECT_EQ(raster->surfaces.Size(), 0); }},
      {"an unknown type between two known ones is passed over",
       [&] {
         // The middle record has a four-byte body. B is found only if the reader steps over that
         // body by its length, neither stopping there nor taking it for the next object.
         return parse(fileOf([](ObjFileWriter &w) {
           writeSurface(w, surfaceOf("A", 0xFF0000FFu));
           w.begin(0x0777, 3).u32(5).end();
           writeSurface(w, surfaceOf("B", 0xFF00FF00u));
         }));
       },
       0,
       [&] {
         EXPECT_GE(registered("A", VIResourceSurface), 0);
         EXPECT_GE(registered("B", VIResourceSurface), 0);
       }},
      {"a name met twice is one resource, the first",
       [&] {
         // The second record is green. A red pixel afterwards shows that it neither replaced nor
         // overwrote the first, and the parse still counts as a success.
         return parse(fileOf([](ObjFileWriter &w) {
           writeSurface(w, surfaceOf("A", 0xFF0000FFu));
           writeSurface(w, surfaceOf("A", 0xFF00FF00u));
         }));
       },
       0,
       [&] {
         ASSERT_EQ(raster->surfaces.Size(), 1);
         EXPECT_EQ(pixelAt(*raster->Surface(registered("A", VIResourceSurface)), 0, 3, 3), 0xFF0000FFu);
       }},
      {"a name registered with another type fails, earlier resources stay",
       [&] {
         // The surface is registered before the font with the same hash is met. The failure does
         // not undo it, so a caller can find resources in the stores after a result of -1.
         return parse(fileOf([](ObjFileWriter &w) {
           writeSurface(w, surfaceOf("A", 0xFF0000FFu));
           writeFont(w, toolwriters::typefaceFontRecord(sceneResourceId("A"), 1, 1));
         }));
       },
       -1,
       [&] {
         EXPECT_GE(registered("A", VIResourceSurface), 0);
         EXPECT_EQ(raster->fonts.Size(), 0);
       }},
      {"a single-object file of two objects is refused unread",
       [&] { return parser.ParseSprite("data2\\two.esf", scene); }, -1,
       [&] {
         EXPECT_EQ(raster->surfaces.Size(), 0);
         EXPECT_FALSE(log.contains("VIESFParse"));
       }},
      {"a sprite record without its header builds nothing",
       [&] { return parser.ParseSprite("data2\\sprite.esf", scene); }, -1,
       [&] { EXPECT_EQ(dictionary.Size(), 0); }},
      {"without a renderer textures, palettes and fonts are passed over",
       [&] {
         // The palette carries a texture of its own, so opening it would register that too.
         // Passing over all four objects gives 0, not a failure.
         toolwriters::MaterialPalRecord pal;
         pal.nameHash = sceneResourceId("P");
         pal.surfaces = {surfaceOf("T", 0xFFFFFFFFu)};
         pal.materials.resize(1);
         return parseInto(bare, fileOf([&](ObjFileWriter &w) {
           writeSurface(w, surfaceOf("A", 0xFF0000FFu));
           writeSurfaceArray(w, {surfaceOf("B", 0xFF0000FFu)});
           writeMaterialPal(w, pal);
           writeFont(w, toolwriters::typefaceFontRecord(sceneResourceId("F"), 1, 1));
         }));
       },
       0, [&] { EXPECT_EQ(dictionary.Size(), 0); }},
      {"a zone's resources: surfaces and palettes, others passed over",
       [&] {
         // The single surface is of a type that a full parse accepts, yet in a zone's resources it
         // is skipped without an error: the result is 0 and its name stays unregistered.
         toolwriters::MaterialPalRecord pal;
         pal.nameHash = sceneResourceId("P");
         pal.materials.resize(1);
         return parser.ParseZoneResource(open(fileOf([&](ObjFileWriter &w) {
                                           writeSurfaceArray(w, {surfaceOf("A", 0xFF0000FFu)});
                                           writeMaterialPal(w, pal);
                                           writeSurface(w, surfaceOf("Top", 0xFF0000FFu));
                                         })),
                                         0, scene);
       },
       0,
       [&] {
         EXPECT_GE(registered("A", VIResourceSurface), 0);
         EXPECT_GE(registered("P", VIResourceMaterialPal), 0);
         EXPECT_EQ(registered("Top", VIResourceSurface), -1);
       }},
      {"a zone the world does not have",
       [&] {
         return parser.ParseZoneResource(
             open(fileOf([](ObjFileWriter &w) { writeSurfaceArray(w, {surfaceOf("A", 0xFF0000FFu)}); })), 5, scene);
       },
       -1, [&] { EXPECT_EQ(raster->surfaces.Size(), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The cases reuse names such as A and P, and a name already in the dictionary keeps its first
    // resource. Leftovers of one case would therefore decide the next.
    raster->Clear();
    dictionary.Clear();
    log.clear();
    EXPECT_EQ(c.run(), c.result);
    c.check();
  }

  // A beat for every object, surface and glyph.
  int beats = 0;
  // The lambda captures nothing; it counts through the user pointer, which is handed back on each
  // call and here is the address of beats.
  parser.SetProgressCallback([](void *user) { ++*static_cast<int *>(user); }, &beats);
  toolwriters::FontRecord font;
  font.nameHash = sceneResourceId("Beats");
  font.cellHeight = 1;
  font.depth = 4;
  // A glyph of one pixel in a cell one row high needs four bytes at depth 4. The three glyphs are
  // equal and still count as three.
  font.glyphs.assign(3, {'a', 1, 4, Bytes(4, 0xFF)});
  ASSERT_EQ(parse(fileOf([&](ObjFileWriter &w) {
              writeSurfaceArray(w, {surfaceOf(nullptr, 1), surfaceOf(nullptr, 2)});
              writeFont(w, font);
            })),
            0);
  // The surface array and the font are the two objects, the array holds two surfaces and the font
  // three glyphs, which makes 7.
  EXPECT_EQ(beats, 2 + 2 + 3);
  // The callback must go before beats does: the parser belongs to the fixture and would otherwise
  // keep the address of a local variable. It also parses again just below.
  parser.SetProgressCallback(nullptr, nullptr);

  // The scene's stores stay in the parser after a failure and are let go of
  // after a success.
  parse(fileOf([](ObjFileWriter &w) { w.begin(0x2000, 0).end(); }));
  // The empty sprite record fails, so the pointers still name the stores it was reading into.
  // Pointers that are not null are thus no sign of a parse in progress.
  EXPECT_EQ(parser.scene, &scene);
  EXPECT_EQ(parser.raster, raster);
  EXPECT_EQ(parser.dictionary, &dictionary);
  parse(fileOf([](ObjFileWriter &w) { writeSurface(w, surfaceOf(nullptr, 0xFF0000FFu)); }));
  EXPECT_EQ(parser.scene, nullptr);
  EXPECT_EQ(parser.raster, nullptr);
  EXPECT_EQ(parser.dictionary, nullptr);
  EXPECT_EQ(parser.collide, nullptr);
  EXPECT_EQ(parser.file, nullptr);
  // Unlike the pointers, perm is not zeroed when a parse succeeds.
  EXPECT_EQ(parser.perm, 1);
}

TEST_F(ParserTest, RowConversionsForEveryDepthAndStore) {
  // Entries 1 and 2 are the colours that the indexed rows name when they are stored as real
  // pixels. In store 6, blue comes first, so entry 1 is written as 3, 2, 1, 4.
  parser.colorTable[1] = VIColor32(1, 2, 3, 4);
  parser.colorTable[2] = VIColor32(5, 6, 7, 8);
  struct Case {
    int depth;
    int store;
    int count;
    Bytes src;
    Bytes out;  // empty: the pair has no conversion
  };
  // In the 4-bit row the low half of a byte is the earlier pixel: 0x21 is index 1, then index 2,
  // and the fifth pixel is the low half of 0x01. The 16-bit row holds 0x8000 and 0x7FFF, low byte
  // first. The last two rows hold the same two colours, without and with alpha.
  const Bytes d4 = {0x21, 0x21, 0x01}, d8 = {1, 2}, d16 = {0x00, 0x80, 0xFF, 0x7F}, d24 = {10, 20, 30, 200, 100, 50},
              d32 = {10, 20, 30, 40, 200, 100, 50, 250};
  // A 16-bit pixel keeps five bits a component, red lowest. 10, 20, 30 become 1, 2, 3 and pack to
  // 3 * 1024 + 2 * 32 + 1 = 0x0C41; a 24-bit source has no alpha and gets the top bit, 0x8C41. In
  // the 32-bit row, alpha 40 leaves that bit clear and alpha 250 sets it. The other way, a
  // component of 31 becomes 31 * 8 = 248.
  const Case cases[] = {
      // Five 4-bit pixels in three row bytes: store 0 takes the three bytes.
      {0, 0, 5, d4, {0x21, 0x21, 0x01}},
      {0, 1, 5, d4, {1, 2, 1, 2, 1}},
      {0, 2, 2, d4, {}},
      {0, 3, 2, d4, {}},
      {0, 4, 2, d4, {}},
      {0, 5, 2, d4, {}},
      {0, 6, 2, d4, {3, 2, 1, 4, 7, 6, 5, 8}},
      {1, 0, 2, d8, {}},
      {1, 1, 2, d8, {1, 2}},
      {1, 2, 2, d8, {}},
      {1, 3, 2, d8, {}},
      {1, 4, 2, d8, {}},
      {1, 5, 2, d8, {}},
      {1, 6, 2, d8, {3, 2, 1, 4, 7, 6, 5, 8}},
      // 0x8000 is black with the alpha flag: alpha 128, or 255 without alpha.
      {2, 0, 2, d16, {}},
      {2, 1, 2, d16, {}},
      {2, 2, 2, d16, {0, 0, 0, 128, 248, 248, 248, 0}},
      {2, 3, 2, d16, {0, 0, 0, 255, 248, 248, 248, 255}},
      {2, 4, 2, d16, {}},
      {2, 5, 2, d16, {0x00, 0x80, 0xFF, 0x7F}},
      {2, 6, 2, d16, {0, 0, 0, 128, 248, 248, 248, 0}},
      {3, 0, 2, d24, {}},
      {3, 1, 2, d24, {}},
      {3, 2, 2, d24, {10, 20, 30, 255, 200, 100, 50, 255}},
      {3, 3, 2, d24, {10, 20, 30, 255, 200, 100, 50, 255}},
      {3, 4, 2, d24, {10, 20, 30, 200, 100, 50}},
      {3, 5, 2, d24, {0x41, 0x8C, 0x99, 0x99}},
      {3, 6, 2, d24, {30, 20, 10, 255, 50, 100, 200, 255}},
      {4, 0, 2, d32, {}},
      {4, 1, 2, d32, {}},
      {4, 2, 2, d32, {10, 20, 30, 40, 200, 100, 50, 250}},
      {4, 3, 2, d32, {10, 20, 30, 255, 200, 100, 50, 255}},
      {4, 4, 2, d32, {}},
      {4, 5, 2, d32, {0x41, 0x0C, 0x99, 0x99}},
      {4, 6, 2, d32, {30, 20, 10, 40, 50, 100, 200, 250}},
  };
  using Convert = int (VIESFParse::*)(VIPixelStore &, unsigned char *, unsigned char *, int);
  // The position in this array is the depth code of a case, so the order from 4-bit to 32-bit must
  // stay.
  const Convert byDepth[] = {&VIESFParse::Convert4, &VIESFParse::Convert8, &VIESFParse::Convert16,
                             &VIESFParse::Convert24, &VIESFParse::Convert32};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " store " << c.store);
    // The conversions take pointers and a store reference that are not const, so each case works
    // on its own copies and cannot change the table or the next case.
    Bytes src = c.src;
    // Sixteen bytes are twice the longest converted row, and 0xEE occurs in no expected output. A
    // byte written past the row and a byte left out both show up.
    Bytes dst(16, 0xEE);
    VIPixelStore store = static_cast<VIPixelStore>(c.store);
    int r = (parser.*byDepth[c.depth])(store, src.data(), dst.data(), c.count);
    if (c.out.empty()) {
      // A pair without a conversion has to be turned down before the first write: the target still
      // holds its filler.
      EXPECT_EQ(r, -1);
      EXPECT_EQ(dst, Bytes(16, 0xEE));
      continue;
    }
    EXPECT_EQ(r, 0);
    Bytes expected = c.out;
    expected.resize(16, 0xEE);  // nothing beyond the row
    EXPECT_EQ(dst, expected);
  }
}

TEST_F(ParserTest, SurfaceLevelsFollowTheSurfacesLayout) {
  // Nine stored levels of 256 x 256: the surface lays out five (to 16 x 16),
  // the parser fills them and passes over the other four.
  toolwriters::ScenePicture big = solid(256, 256, 0);
  // Squares of 16 pixels in two colours. Even the 16 x 16 level has one whole pixel for each
  // square, so no level needs a blended colour.
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) big.rgba[y * 256 + x] = (x / 16 + y / 16) % 2 ? 0xFF00FFFFu : 0xFF400000u;
  toolwriters::SurfaceRecord nine = toolwriters::surfaceRecord(sceneResourceId("Big"), big, 1);
  ASSERT_EQ(nine.levels.size(), 5u);
  // Adds levels of 8, 4, 2 and 1 pixels a side at one byte a pixel, which with the five above
  // makes nine. The surface has no room for them, so the parser can only step over their rows.
  for (int size = 8; size >= 1; size /= 2) {
    toolwriters::SurfaceLevel l;
    l.rowBytes = size;
    l.rows.assign(static_cast<size_t>(size * size), 1);
    nine.levels.push_back(l);
  }
  // Width 1 and height 3 halve to 1 and 1: the second level is one row.
  toolwriters::SurfaceRecord thin;
  thin.nameHash = sceneResourceId("Thin");
  thin.width = 1;
  thin.height = 3;
  thin.levels = {{4, Bytes(12, 9)}, {4, Bytes(4, 9)}};
  // The sizes are changed in place. Halving 3 gives 1; halving 1 would give 0 and is held at 1,
  // since otherwise the second level of the thin surface would have no pixels.
  int w = 1, h = 3;
  VIESFParse::NextMipSize(w, h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);

  // The plain surface comes last on purpose: it reads correctly only if the parser stands at the
  // right place after the surplus levels and after the one-row level.
  ASSERT_EQ(parse(fileOf([&](ObjFileWriter &w) {
              writeSurface(w, nine);
              writeSurface(w, thin);
              writeSurface(w, surfaceOf("After", 0xFF123456u));
            })),
            0);
  VISurface &s = *raster->Surface(registered("Big", VIResourceSurface));
  ASSERT_EQ(s.levelCount, 5);
  EXPECT_EQ(s.pixelStore, VIPixelStoreIndex8);
  for (int level = 0; level < 5; ++level) {
    SCOPED_TRACE(level);
    // The sides run 256, 128, 64, 32, 16. With one byte a pixel and no gap between rows, a level
    // is side * side bytes and can be compared in one run.
    const int side = 256 >> level;
    EXPECT_EQ(s.levels[level].width, side);
    EXPECT_EQ(0, std::memcmp(s.data + s.levels[level].offset, nine.levels[level].rows.data(),
                             static_cast<size_t>(side * side)));
  }
  EXPECT_EQ(pixelAt(*raster->Surface(registered("After", VIResourceSurface)), 0, 5, 5), 0xFF123456u);
  // The palette went through the colour table into the surface; the table
  // keeps it for the next records.
  EXPECT_EQ(VILoadLE<uint32_t>(s.data + s.paletteOffset), nine.palette[0]);
  // Entry 1 is the colour of the odd squares, 0xFF00FFFF: red and green full, blue zero. The two
  // records read after it bring no palette, so it is still there.
  EXPECT_EQ(parser.colorTable[1], VIColor32(0xFF, 0xFF, 0x00, 0xFF));
}

TEST_F(ParserTest, VersionGates) {
  toolwriters::MaterialPalRecord pal;
  pal.nameHash = sceneResourceId("Pal");
  pal.materials.resize(1);
  pal.materials[0].layers.resize(1);
  pal.materials[0].layers[0].lodBias = 2.0f;
  // Both rounds store 2.0. The expected 0.79999995f is exactly 0x3F4CCCCC, one step below the
  // float 0.8f (0x3F4CCCCD), so writing 0.8f would fail the exact comparison.
  for (uint16_t version : {0, 1}) {
    SCOPED_TRACE(version);
    raster->Clear();
    dictionary.Clear();
    ASSERT_EQ(parse(fileOf([&](ObjFileWriter &w) { writeMaterialPal(w, pal, 1, version); })), 0);
    const VIMaterial &m = *raster->Material(raster->GetMaterialPalEntry(registered("Pal", VIResourceMaterialPal), 0));
    // The first version's stored bias is replaced by 0.8 (0x3F4CCCCC).
    EXPECT_EQ(m.passes[0].lodBias, version == 0 ? 0.79999995f : 2.0f);
  }

  toolwriters::CollBufferRecord coll;
  coll.type = 1;  // not written in version 1
  coll.strips = {{0, 7, {{{1.5f, 2.0f, 3.0f}}, {{4.0f, 5.0f, 6.0f}}, {{7.0f, 8.0f, 9.25f}}}}};
  attach(fileOf([&](ObjFileWriter &w) { writeCollBuffer(w, coll, 1); }));
  int h = parser.ParseCollBuffer();
  ASSERT_GE(h, 0);
  VICollBuffer &cb = collide.CollBuffer(h);
  // With no type in the record, the layout follows from the version: plain floats with a scale of
  // 1. No packing rounds the positions, so 9.25 comes back exactly.
  EXPECT_EQ(cb.Type(), VICOLLBUFFER_V);
  EXPECT_EQ(cb.PackingScale(), 1.0f);
  EXPECT_EQ(cb.Position(2, nullptr).z, 9.25f);
  EXPECT_EQ(cb.Prim(0).material, 7);

  // A 16-bit vertex group of the second packed layout keeps its low byte, and
  // the buffer keeps the layout as the one with flora bytes.
  toolwriters::CollBufferRecord grouped;
  grouped.type = 2;
  // The group 0x0102 is 258; with the high byte dropped, it is 2.
  grouped.strips = {{0, 0, {{{0, 0, 0}, 0x0102}, {{1, 0, 0}, 0x0102}, {{0, 1, 0}, 0x0102}}}};
  attach(fileOf([&](ObjFileWriter &w) { writeCollBuffer(w, grouped); }));
  h = parser.ParseCollBuffer();
  ASSERT_GE(h, 0);
  EXPECT_EQ(collide.CollBuffer(h).Type(), VICOLLBUFFER_PACKVGF);
  EXPECT_EQ(collide.CollBuffer(h).VertexGroupOf(1), 2);
  // The layout has a place for flora, but the answer here is -1 and not type 0.
  EXPECT_EQ(collide.CollBuffer(h).VertexFloraType(1), -1);

  // A version-1 prim buffer has no name: its first value is the type.
  attach(fileOf([](ObjFileWriter &w) { writePrimBuffer(w, primOf(PackVUNC, {stripOf(0, 3)}, "Named"), 1); }));
  // Had the parser taken the first value for a name hash, it would have looked for the type one
  // field too late. The right type and the unregistered name together rule that out.
  h = parser.ParsePrimBuffer();
  ASSERT_GE(h, 0);
  EXPECT_EQ(raster->PrimBuffer(h)->type, PackVUNC);
  EXPECT_EQ(registered("Named", VIResourcePrimBuffer), -1);
  // Version 0 is the float layout without name or packing.
  attach(fileOf([](ObjFileWriter &w) { writePrimBuffer(w, primOf(PackVUNC, {stripOf(0, 4)}), 0); }));
  // The writer was given PackVUNC; the VUNC expected below follows from the version alone.
  h = parser.ParsePrimBuffer();
  ASSERT_GE(h, 0);
  EXPECT_EQ(raster->PrimBuffer(h)->type, VUNC);
  EXPECT_EQ(raster->PrimBuffer(h)->GetNumVertices(), 4);
  // A version-0 skinned buffer asks for a layout that does not exist: the
  // buffer is made and refuses it.
  const int before = raster->primBuffers.Size();
  attach(fileOf([](ObjFileWriter &w) { writeSkinPrimBuffer(w, primOf(PackVUNBW, {stripOf(0, 3)}), 0); }));
  // This failure comes after the buffer has been added, so the store grows by one while the caller
  // gets no handle. Records refused for their counts leave the stores as they were.
  EXPECT_EQ(parser.ParseSkinPrimBuffer(), -1);
  EXPECT_EQ(raster->primBuffers.Size(), before + 1);
}

TEST_F(ParserTest, MaterialsAndTheirSections) {
  toolwriters::MaterialPalRecord pal;
  pal.nameHash = sceneResourceId("Pal");
  // The texture is stored inside the palette record, so it is registered by the time the materials
  // ask for it by hash.
  pal.surfaces = {surfaceOf("Tex", 0xFF808080u, 2)};
  toolwriters::MaterialRecord m;
  m.flags = 1;
  m.emissive = 0x04030201u;
  // Values depend on the layer number, so a field that lands in the wrong pass is noticed. The
  // colour's low byte is red: 0x80402010 + i gives red 0x10, 0x11, 0x12 with green 0x20, blue 0x40
  // and alpha 0x80.
  for (int i = 0; i < 3; ++i) {
    toolwriters::MaterialLayer l;
    l.flags = static_cast<uint32_t>(i);  // wireframe on the second, UV set 1 on the third
    l.texture = i == 0 ? sceneResourceId("Tex") : 0;
    l.wrap = i;
    l.blend = 2 + i;
    l.colour = 0x80402010u + static_cast<uint32_t>(i);
    l.uvRate[0] = 0.25f * static_cast<float>(i);
    // The transform is stored three values a row, so index 6 opens the third row and is read back
    // as uvTransform[2].x.
    l.uvTransform[6] = 0.5f;
    m.layers.push_back(l);
  }
  pal.materials = {m, toolwriters::MaterialRecord{}};
  ASSERT_EQ(parse(fileOf([&](ObjFileWriter &w) { writeMaterialPal(w, pal); })), 0);
  const int p = registered("Pal", VIResourceMaterialPal);
  ASSERT_GE(p, 0);
  ASSERT_EQ(raster->GetMaterialPalSize(p), 2);
  const VIMaterial &got = *raster->Material(raster->GetMaterialPalEntry(p, 0));
  EXPECT_EQ(got.GetNumLayers(), 3);
  EXPECT_NE(got.flags & VIMaterial::kTessellate, 0);
  EXPECT_EQ(got.emissive, VIColor32(1, 2, 3, 4));
  EXPECT_EQ(got.GetLayerTexture(0), registered("Tex", VIResourceSurface));
  // A hash of 0 means no texture and gives -1 without failing the parse. A hash that is set but
  // unknown fails it, as the next palette shows.
  EXPECT_EQ(got.GetLayerTexture(1), -1);
  EXPECT_NE(got.passes[1].flags & VIMaterialPass::kWireframe, 0);
  EXPECT_NE(got.passes[2].flags & VIMaterialPass::kUVSet2, 0);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.GetLayerWrapMode(i), i);
    EXPECT_EQ(got.GetLayerBlendMode(i), 2 + i);
    EXPECT_EQ(got.GetLayerColor(i), VIColor32(static_cast<uint8_t>(0x10 + i), 0x20, 0x40, 0x80));
    EXPECT_EQ(got.passes[i].uvRate.x, 0.25f * static_cast<float>(i));
    EXPECT_EQ(got.passes[i].uvTransform[2].x, 0.5f);
  }
  EXPECT_EQ(raster->Material(raster->GetMaterialPalEntry(p, 1))->GetNumLayers(), 0);

  // A texture read after the material that names it is not there yet.
  toolwriters::MaterialPalRecord early;
  // Only the name in the first layer differs from the palette that was read above. Hashes are
  // looked up while the material is read, not at the end of the file, so the order of objects
  // matters.
  early.nameHash = sceneResourceId("Early");
  early.materials = {m};
  early.materials[0].layers[0].texture = sceneResourceId("Late");
  EXPECT_EQ(parse(fileOf([&](ObjFileWriter &w) {
              writeMaterialPal(w, early, 0);
              writeSurface(w, surfaceOf("Late", 0xFFFFFFFFu));
            })),
            -1);

  // Strips of materials a, b, a make three sections; the last section is
  // closed exactly when the record counts sections.
  struct Case {
    std::vector<int> materials;
    int sections;
  };
  // A section opens whenever the material changes. Strips 4, 4, 7 give sections of two strips and
  // one; in 4, 7, 4 the last strip does not rejoin the first section. A buffer without strips is
  // accepted and has none.
  for (const Case &c : {Case{{4, 7, 4}, 3}, Case{{4, 4, 7}, 2}, Case{{}, 0}}) {
    std::vector<toolwriters::PrimStrip> strips;
    for (int material : c.materials) strips.push_back(stripOf(material, 4));
    attach(fileOf([&](ObjFileWriter &w) { writePrimBuffer(w, primOf(PackVUNC, strips)); }));
    int h = parser.ParsePrimBuffer();
    ASSERT_GE(h, 0);
    const VIPrimBuffer &pb = *raster->PrimBuffer(h);
    ASSERT_EQ(pb.numSections, c.sections);
    // Index of the first strip of the current section. A strip of four vertices takes 2 + 8 + 1 =
    // 11 quadwords, so for 4, 4, 7 the sections hold 22 and 11.
    int strip = 0;
    for (int s = 0; s < pb.numSections; ++s) {
      EXPECT_EQ(pb.SectionMaterial(s), c.materials[strip]);
      // Each strip: its two header quadwords, two a vertex, its call.
      EXPECT_EQ(pb.SectionQuadwords(s), pb.SectionStrips(s) * (2 + 2 * 4 + 1));
      strip += pb.SectionStrips(s);
    }
    EXPECT_EQ(strip, static_cast<int>(c.materials.size()));
  }
}

TEST_F(ParserTest, PreTranslationsAreAddedOnlyWhileAZoneIsCurrent) {
  VIZone &zone = scene.World().Zone(0);
  ASSERT_EQ(zone.preTranslations.Init(2), 0);
  // A vertex's group is the index into this table. The strips below use group 1, hence this entry
  // and a shift of 100 along x.
  zone.preTranslations[1] = VIVect3(100.0f, 0.0f, 0.0f);
  const Bytes prim = fileOf([](ObjFileWriter &w) { writePrimBuffer(w, primOf(PackVUNCG, {stripOf(0, 3, 1)})); });
  toolwriters::CollBufferRecord coll;
  coll.type = 3;
  coll.strips = {{0, 0, {{{0, 0, 0}, 1}, {{1, 0, 0}, 1}, {{0, 1, 0}, 1}}}};
  const Bytes collision = fileOf([&](ObjFileWriter &w) { writeCollBuffer(w, coll); });
  // The same bytes are read twice and only the current zone differs: x from 0 to 1 becomes 100 to
  // 101.
  for (VIZone *current : {static_cast<VIZone *>(nullptr), &zone}) {
    SCOPED_TRACE(current ? "in the zone" : "at the top level");
    const float shift = current ? 100.0f : 0.0f;
    attach(prim, current);
    int h = parser.ParsePrimBuffer();
    ASSERT_GE(h, 0);
    EXPECT_EQ(raster->PrimBuffer(h)->bbox.min.x, shift);
    EXPECT_EQ(raster->PrimBuffer(h)->bbox.max.x, shift + 1.0f);
    attach(collision, current);
    h = parser.ParseCollBuffer();
    ASSERT_GE(h, 0);
    EXPECT_EQ(collide.CollBuffer(h).Bounds().min.x, shift);
  }
}

TEST_F(ParserTest, RecordsThatDeclareWhatTheyDoNotHoldAreRefused) {
  // Two entries make group 1 valid and group 2 the first that is missing, which the case on the
  // zone's table uses.
  VIZone &zone = scene.World().Zone(0);
  ASSERT_EQ(zone.preTranslations.Init(2), 0);
  // kWhole sends the file through Parse. The others call the operation of one record directly, so
  // the result is that operation's own.
  enum Op { kWhole, kPrim, kSkin, kFlora, kColour, kColl };
  struct Case {
    const char *what;
    Bytes file;
    Op op;
    bool inZone = false;
  };
  // Each builder starts from a valid record and applies one edit before writing, so a refusal can
  // be put down to that edit.
  auto surface = [](std::function<void(toolwriters::SurfaceRecord &)> edit) {
    toolwriters::SurfaceRecord s = surfaceOf("S", 0xFF00FF00u);
    edit(s);
    return fileOf([&](ObjFileWriter &w) { writeSurface(w, s); });
  };
  auto font = [](std::function<void(toolwriters::FontRecord &)> edit) {
    toolwriters::FontRecord f;
    f.nameHash = sceneResourceId("F");
    f.cellHeight = 2;
    f.depth = 4;
    // Eight pixels of four bytes make a row of 32, and the cell is two rows high: 64 bytes.
    f.glyphs = {{'a', 8, 32, Bytes(64, 0xFF)}};
    edit(f);
    return fileOf([&](ObjFileWriter &w) { writeFont(w, f); });
  };
  auto prim = [](toolwriters::PrimBufferRecord b) {
    return fileOf([&](ObjFileWriter &w) { writePrimBuffer(w, b); });
  };
  auto coll = [](std::function<void(toolwriters::CollBufferRecord &)> edit) {
    toolwriters::CollBufferRecord b;
    b.type = 3;
    b.strips = {{0, 0, {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}}}};
    edit(b);
    return fileOf([&](ObjFileWriter &w) { writeCollBuffer(w, b); });
  };
  toolwriters::PrimBufferRecord counted = primOf(PackVUNC, {stripOf(0, 3)}, "Counted");
  toolwriters::PrimBufferRecord bone = primOf(PackVUNBW, {stripOf(0, 3)});
  // One bad index, in the third slot of the middle vertex: a check of the first vertex or the
  // first slot alone would miss it.
  bone.strips[0].vertices[1].bones[2] = 80;
  // Packings a vertex's 16-bit inverse scales cannot hold (2^15 and more);
  // the vertices lie at 0 so that the writer can pack them.
  auto packedAtZero = [](int type, int positionBits, int uvBits) {
    toolwriters::PrimBufferRecord b = primOf(type, {stripOf(0, 3)});
    for (auto &v : b.strips[0].vertices) v = toolwriters::MeshVertex{};
    b.positionBits = positionBits;
    b.uvBits = uvBits;
    return b;
  };
  const std::vector<Case> cases = {
      {"a palette of 257 entries", surface([](auto &s) {
         // An 8-bit index can name 256 entries. The rows are brought into line with depth 1, 16
         // bytes by 16 rows, so the palette count is the one thing wrong.
         s.depth = 1;
         s.palette.assign(257, 0xFF000000u);
         s.levels[0].rowBytes = 16;
         s.levels[0].rows.assign(256, 0);
       }),
       kWhole},
      {"surface rows of 2,049 bytes", surface([](auto &s) {
         // The body does hold all 2049 * 16 bytes, so the refusal is about the row length and not
         // about missing data.
         s.levels[0].rowBytes = 2049;
         s.levels[0].rows.assign(2049 * 16, 0);
       }),
       kWhole},
      {"surface rows shorter than their pixels", surface([](auto &s) {
         // Sixteen pixels of four bytes need 64 bytes; the row is one short, and the body agrees
         // with the shortened length.
         s.levels[0].rowBytes = 63;
         s.levels[0].rows.resize(63 * 16);
       }),
       kWhole},
      {"surface rows the body does not hold", surface([](auto &s) { s.levels[0].rows.resize(64 * 15); }), kWhole},
      {"a surface of depth 5", surface([](auto &s) { s.depth = 5; }), kWhole},
      {"font rows of 257 bytes", font([](auto &f) {
         f.glyphs[0].rowBytes = 257;
         f.glyphs[0].rows.assign(514, 0);
       }),
       kWhole},
      {"font rows shorter than their pixels", font([](auto &f) {
         f.glyphs[0].rowBytes = 31;
         f.glyphs[0].rows.resize(62);
       }),
       kWhole},
      {"a font of depth 7", font([](auto &f) { f.depth = 7; }), kWhole},
      {"a font palette of 300 entries", font([](auto &f) {
         f.depth = 1;
         f.palette.assign(300, 0);
         f.glyphs[0].rowBytes = 8;
         f.glyphs[0].rows.resize(16);
       }),
       kWhole},
      {"more strips declared than held", prim([&] { auto b = counted; b.stripCount = 2; return b; }()), kPrim},
      {"more vertices declared than held", prim([&] { auto b = counted; b.vertices = 4; return b; }()), kPrim},
      {"fewer sections declared than the strips open",
       prim([] { auto b = primOf(PackVUNC, {stripOf(0, 3), stripOf(1, 3)}); b.materials = 1; return b; }()), kPrim},
      {"a strip more than declared in the body",
       prim([] { auto b = primOf(PackVUNC, {stripOf(0, 3), stripOf(0, 3)}); b.stripCount = 1; b.vertices = 3; return b; }()),
       kPrim},
      {"a strip of 25 vertices", prim(primOf(PackVUNC, {stripOf(0, 25)})), kPrim},
      {"a vertex group beyond the 32 pre-translations", prim(primOf(PackVUNCG, {stripOf(0, 3, 32)})), kPrim},
      {"a vertex group beyond the zone's table", prim(primOf(PackVUNCG, {stripOf(0, 3, 2)})), kPrim, true},
      {"a bone index of 80", fileOf([&](ObjFileWriter &w) { writeSkinPrimBuffer(w, bone); }), kSkin},
      {"positions of 15 fraction bits", prim(packedAtZero(PackVUNC, 15, 12)), kPrim},
      {"texture coordinates of 43 fraction bits",
       fileOf([&](ObjFileWriter &w) { writeFloraPrimBuffer(w, packedAtZero(PackVU, 8, 43)); }), kFlora},
      {"more colours than the prim buffer has vertices", fileOf([&](ObjFileWriter &w) {
         writePrimBuffer(w, counted);
         writeColorBuffer(w, counted.nameHash, std::vector<uint32_t>(4, 0xFFFFFFFFu));
       }),
       kColour},
      {"colours the body does not hold", fileOf([&](ObjFileWriter &w) {
         writePrimBuffer(w, counted);
         // Written by hand to declare three colours and hold two. Three fits the prim buffer's
         // vertices, so only the length of the body can give the record away.
         w.begin(0x1220, 0).u32(counted.nameHash).i32(3).u32(1).u32(2).end();
       }),
       kColour},
      {"a collision vertex group of 32", coll([](auto &b) { b.strips[0].vertices[2].group = 32; }), kColl},
      {"a collision group count the strips do not make", coll([](auto &b) { b.groups = 2; }), kColl},
      {"a collision strip of more vertices than the body holds",
       [&] {
         // The strip's count (before its group and kind) says three; two
         // vertices of eight bytes follow.
         Bytes f = coll([](auto &b) { b.strips[0].vertices.resize(2); });
         // The strip is the last thing in the file, so its count is reached from the end: 16 bytes
         // of vertices, then 12 for the count and the two words after it.
         toolwriters::setU32(f, f.size() - 2 * 8 - 12, 3);
         return f;
       }(),
       kColl},
  };
  // The records the cases spoil are read when whole.
  ASSERT_EQ(parse(surface([](auto &) {})), 0);
  ASSERT_EQ(parse(font([](auto &) {})), 0);
  // The calls below read one record each, in the order written here. The colours follow the prim
  // buffer they name, and the zone is attached for the strip of group 1.
  attach(fileOf([&](ObjFileWriter &w) {
    writePrimBuffer(w, counted);
    writeColorBuffer(w, counted.nameHash, std::vector<uint32_t>(3, 0xFFFFFFFFu));
    writeSkinPrimBuffer(w, primOf(PackVUNBW, {stripOf(0, 3)}));
    writePrimBuffer(w, primOf(PackVUNCG, {stripOf(0, 3, 1)}));
    // Fourteen bits are accepted: 2^14 is 16,384, while 2^15 is 32,768, one more than a signed
    // 16-bit value can hold.
    writeFloraPrimBuffer(w, packedAtZero(PackVU, 14, 14));
  }), &zone);
  ASSERT_GE(parser.ParsePrimBuffer(), 0);
  ASSERT_GE(parser.ParseColorBuffer(), 0);
  ASSERT_GE(parser.ParseSkinPrimBuffer(), 0);
  ASSERT_GE(parser.ParsePrimBuffer(), 0);
  ASSERT_GE(parser.ParseFloraPrimBuffer(), 0);
  attach(coll([](auto &) {}));
  ASSERT_GE(parser.ParseCollBuffer(), 0);

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    raster->Clear();
    dictionary.Clear();
    const int before = counts();
    int r = 0;
    VIObjFile &f = attach(c.file, c.inZone ? &zone : nullptr);
    switch (c.op) {
      case kWhole: r = parser.Parse(f, scene); break;
      case kPrim: r = parser.ParsePrimBuffer(); break;
      case kSkin: r = parser.ParseSkinPrimBuffer(); break;
      case kFlora: r = parser.ParseFloraPrimBuffer(); break;
      case kColour:
        // The colour record names the prim buffer written before it, so that one has to be read
        // first. It stays in the raster, which is why this case expects one resource more.
        ASSERT_GE(parser.ParsePrimBuffer(), 0);
        r = parser.ParseColorBuffer();
        break;
      case kColl: r = parser.ParseCollBuffer(); break;
    }
    EXPECT_EQ(r, -1);
    // Nothing was made from the refused record.
    EXPECT_EQ(counts(), before + (c.op == kColour ? 1 : 0));
  }
  // A material of four layers would write past its three passes.
  toolwriters::MaterialPalRecord pal;
  pal.materials.resize(1);
  pal.materials[0].layers.resize(4);
  EXPECT_EQ(parse(fileOf([&](ObjFileWriter &w) { writeMaterialPal(w, pal); })), -1);
}

TEST_F(ParserTest, TheFrontEndsStartPutsTheParserBehindTheFileLayer) {
  VISetSceneFileHooks(nullptr);
  // What a visit of the front end runs first.
  for (VIConstructor *c = _klvctorsstart; c != _klvctorsend; ++c) (*c)();
  // The hooks were cleared at the start, so a parse that works from here on owes it to the
  // constructors just run.
  Bytes csf = toolwriters::csfContainer(fileOf([](ObjFileWriter &w) { writeSurface(w, surfaceOf("Packed", 0xFF00FF00u)); }));
  VICSFFile container;
  EXPECT_EQ(container.Parse(csf.data(), static_cast<long>(csf.size()), parser, scene), 0);
  EXPECT_GE(registered("Packed", VIResourceSurface), 0);
  // The streaming loader's own parser comes from there too.
  VIESFParse *own = VISceneFileCreateParser();
  ASSERT_NE(own, nullptr);
  // Making, setting and destroying this parser all go through the file layer. The value 0 differs
  // from the 1 that the fixture's parser showed, so the call is seen to take effect.
  VISceneFileSetPermResource(own, 0);
  EXPECT_EQ(own->perm, 0);
  VISceneFileDestroyParser(own);
  // The hooks are global; taking them down keeps this test's setup from reaching the ones that run
  // after it.
  VISetSceneFileHooks(nullptr);
}
