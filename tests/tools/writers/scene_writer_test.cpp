// The scene writer's tools: the stripifier, fixed-point packing, mip chains
// and palettes, the light baker, ADPCM sound records and scene sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "tests/support/disc_fixture.h"
#include "tools/writers/frontend/scene_writer.h"
#include "tools/writers/sound/adpcm.h"

namespace {

using toolwriters::MeshTriangle;
using toolwriters::MeshVertex;
using toolwriters::PrimStrip;
using toolwriters::WriterError;

// Checks the scene writer's tools one by one, mostly against small results worked out by hand. For
// strips, the input triangles and the triangles drawn by the output are both turned into multisets
// of material and corner key; when these are equal, no triangle was lost, doubled or turned over,
// whatever the order. The helpers build flat meshes from x and y alone and leave a vertex's other
// fields at their defaults. Bad input is expected to throw WriterError.
MeshVertex at(float x, float y) {
  MeshVertex v;
  v.pos[0] = x;
  v.pos[1] = y;
  return v;
}

// A triangle as its three x, y pairs, rotated to start at its smallest
// corner, so that the same triangle with the same winding compares equal.
using Key = std::array<float, 6>;
// Rotating the corners keeps the winding, while swapping two reverses it. The corners (0,0),
// (0,1), (1,0) give the key 0,0,0,1,1,0 from whichever corner they start; the reversed triangle
// gives 0,0,1,0,0,1 and so never compares equal.
Key keyOf(const MeshVertex &a, const MeshVertex &b, const MeshVertex &c) {
  std::array<Key, 3> rotations = {Key{a.pos[0], a.pos[1], b.pos[0], b.pos[1], c.pos[0], c.pos[1]},
                                  Key{b.pos[0], b.pos[1], c.pos[0], c.pos[1], a.pos[0], a.pos[1]},
                                  Key{c.pos[0], c.pos[1], a.pos[0], a.pos[1], b.pos[0], b.pos[1]}};
  return *std::min_element(rotations.begin(), rotations.end());
}

// The triangles a strip draws: k, k+1, k+2 with the first two swapped for odd k.
std::multiset<std::pair<int, Key>> drawn(const std::vector<PrimStrip> &strips) {
  std::multiset<std::pair<int, Key>> out;
  // A strip of fewer than three vertices draws nothing. The loop adds 2 to k because taking 2 from
  // an unsigned size could wrap round.
  for (const PrimStrip &s : strips)
    for (size_t k = 0; k + 2 < s.vertices.size(); ++k) {
      const MeshVertex &a = s.vertices[k], &b = s.vertices[k + 1], &c = s.vertices[k + 2];
      out.insert({s.material, k % 2 ? keyOf(b, a, c) : keyOf(a, b, c)});
    }
  return out;
}

// A ribbon of n triangles along x, alternating between materials every
// `run` triangles.
std::vector<MeshTriangle> ribbon(int n, int materials = 1, int run = 1000) {
  std::vector<MeshTriangle> out;
  for (int i = 0; i < n; ++i) {
    // Whole-number division puts two triangles on each unit square: 2 and 3 both start at x = 1.
    const float x = static_cast<float>(i / 2);
    MeshTriangle t;
    // With two materials and runs of 3, triangles 0 to 2 get material 0, 3 to 5 material 1, and 6
    // to 8 material 0 again.
    t.material = (i / run) % materials;
    if (i % 2 == 0) {
      t.v[0] = at(x, 0);
      t.v[1] = at(x, 1);
      t.v[2] = at(x + 1, 0);
    } else {
      // The first two corners are swapped against the zigzag order, so odd triangles wind the same
      // way as even ones.
      t.v[0] = at(x + 1, 0);
      t.v[1] = at(x, 1);
      t.v[2] = at(x + 1, 1);
    }
    out.push_back(t);
  }
  return out;
}

}  // namespace

TEST(SceneWriter, StripsKeepEveryTriangleAndItsWindingWithinTheLimit) {
  struct Case {
    const char *what;
    std::vector<MeshTriangle> triangles;
    int maxVertices;
    size_t strips;
  };
  // A strip of n vertices draws n - 2 triangles: 60 triangles at 22 a strip need 3 strips, and 10
  // at 4 a strip need 3 as well. In runs of 3, the second and fourth runs begin on an odd
  // triangle, whose winding cannot open a strip through the whole run, so each takes two: 1 + 2 +
  // 1 + 2 = 6.
  const Case cases[] = {
      {"a quad is one strip", ribbon(2), 24, 1},
      {"a long ribbon is cut at 24 vertices", ribbon(60), 24, 3},
      {"a shorter limit cuts sooner", ribbon(10), 6, 3},
      {"materials in runs make a strip each run, grouped by material", ribbon(12, 2, 2), 24, 6},
      {"a run entered on its second triangle still makes strips", ribbon(12, 2, 3), 24, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<PrimStrip> strips = toolwriters::stripify(c.triangles, c.maxVertices);
    EXPECT_EQ(strips.size(), c.strips);
    std::multiset<std::pair<int, Key>> wanted;
    for (const MeshTriangle &t : c.triangles) wanted.insert({t.material, keyOf(t.v[0], t.v[1], t.v[2])});
    EXPECT_EQ(drawn(strips), wanted);
    size_t run = 0;
    for (size_t i = 0; i < strips.size(); ++i) {
      EXPECT_LE(strips[i].vertices.size(), static_cast<size_t>(c.maxVertices));
      // Counts the stretches of equal material in the output. A material that came back later
      // would make more stretches than there are materials.
      if (i == 0 || strips[i].material != strips[i - 1].material) ++run;
    }
    // Each material's strips follow one another.
    std::set<int> materials;
    for (const MeshTriangle &t : c.triangles) materials.insert(t.material);
    EXPECT_EQ(run, materials.size());
  }
  // 24 vertices is the highest limit used above and 25 is refused; a limit of 2 could not hold
  // even one triangle.
  EXPECT_THROW(toolwriters::stripify(ribbon(2), 25), WriterError);
  EXPECT_THROW(toolwriters::stripify(ribbon(2), 2), WriterError);
}

TEST(SceneWriter, FixedPointPackingChecksItsRange) {
  // The second argument is the number of fraction bits, and the result must fit a signed 16-bit
  // number. 0.3 * 4096 = 1228.8 rounds to 1229, -128 * 256 is exactly the lowest value, and 128 *
  // 256 = 32768 is one too many.
  EXPECT_EQ(toolwriters::packFixed(1.0f, 8), 256);
  EXPECT_EQ(toolwriters::packFixed(-128.0f, 8), -32768);
  EXPECT_EQ(toolwriters::packFixed(0.3f, 12), 1229);
  EXPECT_THROW(toolwriters::packFixed(128.0f, 8), WriterError);
  EXPECT_THROW(toolwriters::packFixed(-8.01f, 12), WriterError);
  EXPECT_EQ(toolwriters::packUnit(1.0f), 127);
  // The scale is 127, so -0.5 gives -63.5, which rounds to -64.
  EXPECT_EQ(toolwriters::packUnit(-0.5f), -64);
  EXPECT_THROW(toolwriters::packUnit(1.5f), WriterError);
  // A vertex that does not fit is refused when its buffer is written.
  toolwriters::PrimBufferRecord b;
  b.type = 2;
  b.positionBits = 12;
  // With 12 fraction bits x = 9 becomes 36864, past 32767.
  b.strips = {{0, {at(0, 0), at(9, 0), at(0, 1)}}};
  toolwriters::ObjFileWriter w(toolwriters::kSceneFileType);
  EXPECT_THROW(writePrimBuffer(w, b), WriterError);
}

TEST(SceneWriter, LevelsAreBoxFilteredDownToSixteenPixels) {
  toolwriters::ScenePicture p;
  p.width = 64;
  p.height = 32;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) p.rgba.push_back((x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
  const std::vector<toolwriters::ScenePicture> chain = toolwriters::mipChain(p);
  ASSERT_EQ(chain.size(), 2u);  // 64 x 32, 32 x 16; 16 x 8 is too small
  EXPECT_EQ(chain[1].width, 32);
  EXPECT_EQ(chain[1].height, 16);
  // In the checkerboard each 2 by 2 block has two black and two white pixels, so the mean is
  // 127.5, rounded up to 0x80.
  EXPECT_EQ(chain[1].at(5, 5), 0xFF808080u);
  EXPECT_EQ(toolwriters::mipChain(p, 1).size(), 1u);

  // Indexed depths: a palette of the picture's colours; the filtered grey of
  // the second level is the nearest of them.
  const toolwriters::SurfaceRecord s = toolwriters::surfaceRecord(1, p, 0);
  EXPECT_EQ(s.palette, (std::vector<uint32_t>{0xFF000000u, 0xFFFFFFFFu}));
  ASSERT_EQ(s.levels.size(), 2u);
  // At 4 bits a pixel, 64 pixels take 32 bytes and the next level's 32 pixels take 16.
  EXPECT_EQ(s.levels[0].rowBytes, 32);
  // Black has index 0 and white index 1. The left pixel sits in the low half of the byte, so black
  // then white reads 0x10.
  EXPECT_EQ(s.levels[0].rows[0], 0x10);
  EXPECT_EQ(s.levels[1].rowBytes, 16);
  // This colour and the 15 below join black and white to make 18, more than the 16 that 4 bits can
  // number.
  p.rgba[7] = 0xFF123456u;
  for (uint32_t i = 0; i < 15; ++i) p.rgba[100 + i] = 0xFF000001u + i;
  EXPECT_THROW(toolwriters::surfaceRecord(1, p, 0), WriterError);  // 18 colours in 4 bits
  EXPECT_EQ(toolwriters::surfaceRecord(1, p, 1).palette.size(), 18u);
}

TEST(SceneWriter, BakedColoursFollowTheLight) {
  toolwriters::PrimBufferRecord b;
  MeshVertex facing = at(0, 0), edge = at(1, 0), away = at(0, 1);
  facing.colour = edge.colour = away.colour = 0x80C08040u;
  edge.normal[0] = 1.0f;
  edge.normal[2] = 0.0f;
  away.normal[2] = -1.0f;
  b.strips = {{0, {facing, edge, away}}};
  toolwriters::BakeLight light;
  // The length of 2 must not brighten the result. For the facing vertex, green is 0x80 * (1 +
  // 0.25) = 0xA0 and red 0x40 * (0.5 + 0.25) = 0x30. The other two get the ambient quarter only,
  // and the top byte stays 0x80.
  light.direction[2] = -2.0f;  // towards -z: the normals facing +z are lit
  light.colour[0] = 0.5f;
  light.ambient[0] = light.ambient[1] = light.ambient[2] = 0.25f;
  light.colour[1] = light.colour[2] = 1.0f;
  EXPECT_EQ(toolwriters::bakeVertexColours(b, light),
            (std::vector<uint32_t>{0x80F0A030u, 0x80302010u, 0x80302010u}));
}

TEST(SceneWriter, AdpcmRecordsLayOutAsTheWaveDoes) {
  const std::vector<int16_t> pcm = toolwriters::sineTone(500.0, 22050, 100, 9000);
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop);
    const toolwriters::AdpcmSoundRecord s = toolwriters::adpcmSoundRecord(7, pcm, &pcm, 22050, loop);
    EXPECT_EQ(s.channels, 2);
    // 100 samples at 28 a block fill 4 blocks. One more always follows, and a looped sound has
    // another.
    EXPECT_EQ(s.blocks, 4 + 1 + (loop ? 1 : 0));
    ASSERT_EQ(s.data.size(), static_cast<size_t>(2 * s.blocks * 16));
    // The samples' last block ends the sample, and loops it with a loop.
    for (int channel = 0; channel < 2; ++channel) {
      // The channels lie one after the other in 16-byte blocks, and byte 1 of a block holds its
      // flags. Without a loop, channel 1's last sample block is number 5 + 3 = 8, at byte 128.
      const size_t last = static_cast<size_t>(channel * s.blocks + 3) * 16;
      EXPECT_EQ(s.data[last + 1], loop ? 3 : 1);
      EXPECT_EQ(s.data[static_cast<size_t>(channel * s.blocks) * 16 + 1], loop ? 4 : 0);
    }
  }
  EXPECT_THROW(toolwriters::adpcmSoundRecord(7, {}, nullptr, 22050), WriterError);
}

TEST(SceneWriter, SourcesNameTheirLine) {
  TempFolder folder;
  toolwriters::writeHostFile(folder.sub("pic.txt"), {'s', 'i', 'z', 'e', ' ', '1', '6', ' ', '1', '6', '\n'});
  const toolwriters::Bytes file =
      toolwriters::sceneFromSource("# a font and a picture\nfont UI 1 1 opaque 1\nsurface Pic pic.txt depth 3\n",
                                   folder.path());
  // Two objects: the font, then the surface.
  EXPECT_EQ(toolwriters::getU32(file, 4), 2u);
  EXPECT_EQ(file[32] | file[33] << 8, 0x7000);
  struct Case {
    const char *source;
    const char *error;
  };
  const Case cases[] = {
      {"font UI 1 1\nsprite X\n", "scene source line 2: unknown statement or missing words: 'sprite'"},
      {"surface Pic pic.txt depth 3 mode 2\n", "scene source line 1: unknown option 'mode'"},
      {"font UI one 1\n", "scene source line 1: bad number"},
      {"font UI 1\n", "scene source line 1: unknown statement or missing words: 'font'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    try {
      toolwriters::sceneFromSource(c.source, folder.path());
      ADD_FAILURE() << "no error";
    } catch (const WriterError &e) {
      // The whole message is compared here, so a change in its wording fails the test.
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}
