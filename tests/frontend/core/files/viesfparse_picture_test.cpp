// Scene files drawn: a tool-written file of a font, textures of every depth,
// layered materials and prim buffers of every layout (one with a baked colour
// buffer) parsed and drawn through the renderer and the host's graphics
// synthesiser; and the sample disc's UI font read through the compressed
// container and drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "frontend/core/math/vicollide.h"
#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/files/vicsffile.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/files/visceneparse.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/kernel.h"
#include "platform/vif.h"
#include "tests/frontend/core/files/scene_file_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/sample_disc.h"
#include "tests/support/png_read.h"
#include "tools/writers/frontend/feobj_writer.h"
#include "tools/writers/manifest.h"
#include "tools/writers/frontend/scene_writer.h"

namespace {

using toolwriters::Bytes;
using toolwriters::MeshTriangle;
using toolwriters::MeshVertex;
using toolwriters::ObjFileWriter;
using toolwriters::sceneResourceId;

class PictureTest : public RasterTest {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostDisplayReset();
    hostGsReset();
    hostDmaReset();
    hostVifReset(HostVif::Vif1);
    RasterTest::SetUp();
    // Set up as the front end's programs do, the graphics reset at once (the
    // renderer's registers go to the GS after it).
    hostKernelRunMain([&] { ASSERT_EQ(raster->Init(nullptr), 0); });
    ASSERT_EQ(dictionary.Init(0), 0);
    ASSERT_EQ(collide.Init(), 0);
    ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
  }
  void TearDown() override {
    scene.Clear();
    RasterTest::TearDown();
    hostKernelShutdown();
  }

  // Frames of the drawing on the front end's main thread; the display shows
  // the last one drawn.
  HostImage draw(const std::function<void()> &body) {
    hostKernelRunMain([&] {
      for (int frame = 0; frame < 3; ++frame) {
        raster->BeginScene();
        VIMatrix44 identity;
        identity.Identity();
        raster->SetProjection(identity);
        raster->SetModelView(identity);
        raster->EnableAmbient(0);
        raster->EnableSunLight(0);
        raster->EnableAllPointLights(0);
        raster->SetFog(0, 250.0f, 1000.0f, VIColor32F(1, 1, 1, 1));
        body();
        raster->EndScene();
      }
    });
    return hostGsReadDisplay();
  }

  VIDictionary dictionary;
  VICollide collide;
  VIScene scene;
};

// The mean colour of the 4 x 4 block at (x, y): the frame buffer's dither
// matrix is 4 x 4.
uint32_t meanAt(const std::function<uint32_t(int, int)> &at, int x, int y) {
  int sum[3] = {};
  for (int dy = 0; dy < 4; ++dy)
    for (int dx = 0; dx < 4; ++dx)
      for (int i = 0; i < 3; ++i) sum[i] += static_cast<int>(at(x + dx, y + dy) >> (8 * i) & 0xFF);
  return static_cast<uint32_t>(sum[0] / 16) | static_cast<uint32_t>(sum[1] / 16) << 8 |
         static_cast<uint32_t>(sum[2] / 16) << 16;
}

// Colours match within what the 16-bit frame buffer and its dithering keep.
::testing::AssertionResult near(uint32_t got, uint32_t want, int tolerance = 20) {
  for (int i = 0; i < 3; ++i) {
    const int a = static_cast<int>(got >> (8 * i) & 0xFF), b = static_cast<int>(want >> (8 * i) & 0xFF);
    if (std::abs(a - b) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "got 0x" << (got & 0xFFFFFF) << ", want 0x"
                                           << (want & 0xFFFFFF);
  }
  return ::testing::AssertionSuccess();
}

MeshVertex corner(float x, float y, float u, float v, int16_t group = 0) {
  MeshVertex m = meshVertex(x, y, u, v);
  m.group = group;
  return m;
}

// A quad of side 0.3 (in the unit square the identity matrices show) centred
// at (x, y), as two triangles facing the viewer.
std::vector<MeshTriangle> quad(int material, float x, float y, int16_t group = 0) {
  const float h = 0.15f;
  MeshVertex bl = corner(x - h, y - h, 0, 1, group), tl = corner(x - h, y + h, 0, 0, group),
             br = corner(x + h, y - h, 1, 1, group), tr = corner(x + h, y + h, 1, 0, group);
  return {{material, {bl, tl, br}}, {material, {br, tl, tr}}};
}

// The screen pixel of a point of the unit square.
int px(float x) { return static_cast<int>((x + 1.0f) * 320.0f); }
int py(float y) { return static_cast<int>((1.0f - y) * 256.0f); }

toolwriters::ScenePicture solid(uint32_t colour) {
  toolwriters::ScenePicture p;
  p.width = p.height = 16;
  p.rgba.assign(256, colour);
  return p;
}

}  // namespace

TEST_F(PictureTest, EveryFamilyOfAToolWrittenFileDraws) {
  // One texture per depth, in colours each depth keeps exactly.
  const uint32_t colours[5] = {0xFF2020E0u, 0xFF20C020u, 0xFFE02020u, 0xFF20D0D0u, 0xFFD020D0u};
  toolwriters::MaterialPalRecord pal;
  pal.nameHash = sceneResourceId("Pal");
  for (int depth = 0; depth < 5; ++depth) {
    const std::string name = "Tex" + std::to_string(depth);
    pal.surfaces.push_back(toolwriters::surfaceRecord(sceneResourceId(name), solid(colours[depth]), depth));
    toolwriters::MaterialLayer l;
    l.texture = sceneResourceId(name);
    pal.materials.push_back({0, 0, {l}});
  }
  // Material 5: three layers, a texture with two additive solid layers.
  toolwriters::MaterialLayer base, red, green;
  base.texture = sceneResourceId("Tex4");
  red.blend = green.blend = 1;
  red.colour = 0xFF000040u;
  green.colour = 0xFF004000u;
  pal.materials.push_back({0, 0, {base, red, green}});
  // Material 6: untextured, for the colour buffer.
  pal.materials.push_back({0, 0, {toolwriters::MaterialLayer{}}});

  // The buffers, each in its own place; the fourth is moved there by the
  // second pre-translation.
  const float rowA = 0.5f, rowB = 0.0f;
  auto buffer = [](const char *name, int type, std::vector<MeshTriangle> tris) {
    toolwriters::PrimBufferRecord b;
    b.nameHash = sceneResourceId(name);
    b.type = type;
    b.strips = toolwriters::stripify(tris);
    return b;
  };
  std::vector<toolwriters::PrimBufferRecord> buffers = {
      buffer("Floats", 0, quad(0, -0.6f, rowA)),    buffer("Packed", 2, quad(1, -0.2f, rowA)),
      buffer("Grouped", 4, quad(2, 0.2f, rowA + 0.35f, 1)), buffer("Skinned", 5, quad(3, 0.6f, rowA)),
      buffer("Flora", 8, quad(4, -0.6f, rowB)),     buffer("Layered", 2, quad(5, -0.2f, rowB)),
      buffer("Lit", 2, quad(6, 0.2f, rowB))};
  for (auto &b : buffers) b.positionBits = 12;
  for (MeshVertex &v : buffers[6].strips[0].vertices) {
    v.colour = 0xFF80C0FFu;
    v.normal[0] = 0.6f;
    v.normal[2] = 0.8f;
  }
  toolwriters::BakeLight light;
  light.direction[2] = -1.0f;
  light.ambient[0] = light.ambient[1] = light.ambient[2] = 0.2f;
  const std::vector<uint32_t> baked = toolwriters::bakeVertexColours(buffers[6], light);
  toolwriters::CollBufferRecord floor;
  floor.strips = {{0, 9, {{{-1, 0, -1}}, {{1, 0, -1}}, {{-1, 0, 1}}, {{1, 0, 1}}}}};

  const Bytes file = [&] {
    ObjFileWriter w(toolwriters::kSceneFileType);
    writeFont(w, toolwriters::typefaceFontRecord(sceneResourceId("ArialUI"), 2, 2));
    writeMaterialPal(w, pal);
    writePrimBuffer(w, buffers[0]);
    writePrimBuffer(w, buffers[1]);
    writePrimBuffer(w, buffers[2]);
    writeSkinPrimBuffer(w, buffers[3]);
    writeFloraPrimBuffer(w, buffers[4]);
    writePrimBuffer(w, buffers[5]);
    writePrimBuffer(w, buffers[6]);
    writeColorBuffer(w, buffers[6].nameHash, baked);
    writeCollBuffer(w, floor);
    return w.finish();
  }();

  // The font and the palette are top-level records; the buffers are read by
  // their records' own operations, as the sprites that hold them will.
  Bytes held = file;
  VIObjFile f;
  ASSERT_EQ(f.Open(held.data(), static_cast<long>(held.size()), static_cast<long>(held.size()), VIObjFile::FileModeRead),
            0);
  VIESFParse parser;
  attachParser(parser, scene, f);
  ASSERT_EQ(parser.ParseObject(), 0);
  ASSERT_EQ(parser.ParseObject(), 0);
  int prims[7];
  for (int i = 0; i < 7; ++i) {
    prims[i] = i == 3 ? parser.ParseSkinPrimBuffer() : i == 4 ? parser.ParseFloraPrimBuffer() : parser.ParsePrimBuffer();
    ASSERT_GE(prims[i], 0) << i;
  }
  const int colourBuffer = parser.ParseColorBuffer();
  ASSERT_GE(colourBuffer, 0);
  const int collision = parser.ParseCollBuffer();
  ASSERT_GE(collision, 0);

  int font = -1, palette = -1;
  ASSERT_TRUE(dictionary.FindTyped(sceneResourceId("ArialUI"), VIResourceFont, font));
  ASSERT_TRUE(dictionary.FindTyped(sceneResourceId("Pal"), VIResourceMaterialPal, palette));
  VIVect3 offsets[2] = {VIVect3(), VIVect3(0.0f, -0.35f, 0.0f)};
  VIMatrix44 bones[1];
  bones[0].Identity();
  const HostImage picture = draw([&] {
    raster->SetPreTranslations(2, offsets, VIVect3());
    raster->SetObjectBlends(1, bones);
    for (int i = 0; i < 6; ++i) {
      // Skinned and flora vertices carry no colour: the ambient light is
      // theirs.
      raster->SetAmbient(VIColor32F(1, 1, 1, 1));
      raster->EnableAmbient(i == 3 || i == 4);
      if (i == 4) {
        EXPECT_GE(raster->DrawPrimBuffer(prims[i], palette, 1.0f, 3u), 0);
      } else {
        EXPECT_GE(raster->DrawPrimBuffer(prims[i], palette, 3u), 0) << i;
      }
    }
    raster->EnableAmbient(0);
    EXPECT_GE(raster->DrawPrimBuffer(prims[6], colourBuffer, palette, 3u), 0);
    raster->Begin2D();
    EXPECT_EQ(raster->DrawString(font, VIVect2I(100, 400), VIColor32F(1, 1, 1, 1), "HI"), 0);
    raster->End2D();
  });
  const std::string png = testing::TempDir() + "scene_file_picture.png";
  ASSERT_TRUE(hostWritePng(png, picture));

  ASSERT_EQ(picture.width, 640);
  auto at = [&](float x, float y) {
    return meanAt([&](int u, int v) { return picture.at(u, v); }, px(x) - 2, py(y) - 2);
  };
  // Each buffer shows its texture, whatever depth it came from.
  const float centres[5][2] = {{-0.6f, rowA}, {-0.2f, rowA}, {0.2f, rowA}, {0.6f, rowA}, {-0.6f, rowB}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(near(at(centres[i][0], centres[i][1]), colours[i]));
  }
  // Where the grouped buffer lies before its pre-translation nothing is drawn.
  EXPECT_TRUE(near(at(0.2f, rowA + 0.35f), 0));
  // Three layers: the texture with both solid layers added (red saturates).
  EXPECT_TRUE(near(at(-0.2f, rowB), 0xFFD060FFu));
  // The colour buffer's baked colours replace the buffer's own.
  EXPECT_TRUE(near(at(0.2f, rowB), baked[0]));
  // The string: the stems of the H in white, the gap between them clear.
  EXPECT_TRUE(near(picture.at(101, 405), 0xFFFFFFFFu, 40));
  EXPECT_TRUE(near(picture.at(109, 405), 0xFFFFFFFFu, 40));
  EXPECT_TRUE(near(picture.at(104, 403), 0));

  // The collision buffer answers a ray dropped on it.
  VICollRay ray;
  ray.Init(VIVect3(0.5f, 5.0f, 0.25f), VIVect3(0.5f, -5.0f, 0.25f));
  EXPECT_EQ(collide.CollideObj(ray, collision), 1);
  EXPECT_NEAR(ray.GetHitTime(), 0.5f, 1e-5f);
}

TEST_F(PictureTest, SampleDiscUIFontDrawsAString) {
  MountedDisc disc(sampleDiscFolderPath());
  VIESFParseInstall();
  VIESFParse parser;
  VICSFFile container;
  ASSERT_EQ(container.Parse("data2\\ArialUI.csf", parser, scene), 0);
  VISetSceneFileHooks(nullptr);
  int font = -1;
  ASSERT_TRUE(dictionary.FindTyped(VIHashResourceID("ArialUI"), VIResourceFont, font));
  const HostImage picture = draw([&] {
    raster->Begin2D();
    EXPECT_EQ(raster->DrawString(font, VIVect2I(200, 200), VIColor32F(1.0f, 0.5f, 0.0f, 1.0f), "LOBBY"), 0);
    raster->End2D();
  });
  const std::string path = testing::TempDir() + "sample_ui_font.png";
  ASSERT_TRUE(hostWritePng(path, picture));
  int w = 0, h = 0;
  const std::vector<uint32_t> png = readPng(path, w, h);
  ASSERT_EQ(w, picture.width);
  ASSERT_EQ(h, picture.height);
  auto at = [&](int x, int y) { return png[static_cast<size_t>(y) * w + x]; };
  // The L's stem in the string's colour, the space right of it clear, and
  // nothing drawn above the line.
  EXPECT_TRUE(near(at(201, 205), 0xFF0080FFu));
  EXPECT_TRUE(near(at(205, 205), 0));
  EXPECT_TRUE(near(at(210, 190), 0));
  // The ink spans the string's width as the font gives it: from the L's stem
  // to within the last glyph's spacing.
  int left = 640, right = 0;
  for (int y = 195; y < 225; ++y)
    for (int x = 150; x < 350; ++x)
      if (near(at(x, y), 0xFF0080FFu, 40)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  const int width = raster->GetStringWidth(font, "LOBBY");
  // (The glyph cache draws a pixel right of and below the place asked.)
  EXPECT_NEAR(left, 200, 1);
  EXPECT_GT(right, 200 + width - 8);
  EXPECT_LT(right, 200 + width);
}
