/*
 * Builds the records of a scene file from pictures, triangles, samples and glyphs, and writes them
 * as nested tagged records. Builders such as surfaceRecord, typefaceFontRecord and
 * adpcmSoundRecord check and convert the data, and the write functions then emit the fields in a
 * fixed order, some of them depending on the record's version. sceneFromSource drives both halves
 * from a text source: each statement appends its records to one ObjFileWriter, in source order.
 * Colours are held throughout as 32-bit words with red in the low byte and alpha in the high byte.
 */
#include "tools/writers/frontend/scene_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "tools/writers/frontend/fe_lobby_stage.h"
#include "tools/writers/frontend/ui_art.h"
#include "tools/writers/graphics/font_writer.h"
#include "tools/writers/graphics/picture_writer.h"
#include "tools/writers/sound/adpcm.h"
#include "tools/writers/sound/synth.h"

namespace toolwriters {

namespace {

uint8_t channel(uint32_t c, int i) { return static_cast<uint8_t>(c >> (8 * i)); }

// The parts are not masked, so each must already lie in 0 to 255; a larger one would spill into
// the next channel.
uint32_t rgba(int r, int g, int b, int a) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(a) << 24;
}

// Bytes of one unpadded row of count pixels. Depth 0 puts two pixels in a byte and rounds up, so 5
// pixels take 3 bytes. An unknown depth throws, and surfaceRecord relies on that as its depth
// check.
int sourceRowBytes(int depth, int count) {
  switch (depth) {
    case 0: return (count + 1) / 2;
    case 1: return count;
    case 2: return 2 * count;
    case 3: return 3 * count;
    case 4: return 4 * count;
    default: throw WriterError("scene: depth outside 0-4");
  }
}

// Halves both sides, each new pixel being the average of a 2 by 2 block. An odd last column or row
// is dropped: a width of 5 gives 2 and reads columns 0 to 3.
ScenePicture boxFilter(const ScenePicture& p) {
  ScenePicture out;
  out.width = std::max(1, p.width / 2);
  out.height = std::max(1, p.height / 2);
  out.rgba.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // The clamp matters when a side is a single pixel: both samples then fall on pixel 0, which
      // is counted twice, so the divisor stays 4.
      const int x0 = std::min(2 * x, p.width - 1), x1 = std::min(2 * x + 1, p.width - 1);
      const int y0 = std::min(2 * y, p.height - 1), y1 = std::min(2 * y + 1, p.height - 1);
      int sum[4] = {};
      for (uint32_t c : {p.at(x0, y0), p.at(x1, y0), p.at(x0, y1), p.at(x1, y1)})
        for (int i = 0; i < 4; ++i) sum[i] += channel(c, i);
      // Adding 2 before dividing by 4 rounds to the nearest value, halves upwards: a sum of 2
      // gives 1, where plain division would give 0.
      out.rgba[static_cast<size_t>(y) * out.width + x] =
          rgba((sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4, (sum[3] + 2) / 4);
    }
  return out;
}

void putF32(ObjFileWriter& w, const float* v, int n) {
  for (int i = 0; i < n; ++i) w.f32(v[i]);
}

int8_t packNormal(float v, int bits) {
  const long r = std::lround(std::ldexp(static_cast<double>(v), bits));
  if (r < -129 || r > 128) throw WriterError("scene: a packed normal does not fit 8 bits");
  return static_cast<int8_t>(std::clamp<long>(r, -127, 127));
}

// The type alone decides which fields a vertex has and in what order. Type 0 is all floats; the
// others use 16-bit fixed point for position and uv, scaled by the record's own bit counts, so
// those counts must match the ones in the header.
void writeVertex(ObjFileWriter& w, const PrimBufferRecord& b, int type, const MeshVertex& v) {
  switch (type) {
    case 0:
      putF32(w, v.pos, 3);
      putF32(w, v.uv, 2);
      putF32(w, v.normal, 3);
      w.u32(v.colour);
      return;
    case 2:
    case 4:
    case 5:
    case 8:
      for (float p : v.pos) w.i16(packFixed(p, b.positionBits));
      for (float t : v.uv) w.i16(packFixed(t, b.uvBits));
      // Type 8 ends after position and uv; its normal and colour never reach the file.
      if (type == 8) return;
      for (float n : v.normal) w.i8(packNormal(n, b.thirdBits));
      // Type 5 has four bone indices and four weights where types 2 and 4 have the colour, so a
      // skinned vertex loses its colour here.
      if (type == 5) {
        for (uint8_t bone : v.bones) w.u8(bone);
        for (float weight : v.weights) w.i8(packUnit(weight));
        return;
      }
      w.u32(v.colour);
      if (type == 4) w.i16(v.group);
      return;
    default:
      throw WriterError("scene: a prim buffer type without a vertex layout");
  }
}

// The type is passed separately from b.type because the oldest plain records are written with type
// 0 vertices whatever b.type says.
void writeStrips(ObjFileWriter& w, const PrimBufferRecord& b, int type) {
  for (const PrimStrip& s : b.strips) {
    w.i32(static_cast<int32_t>(s.vertices.size())).i32(s.material);
    for (const MeshVertex& v : s.vertices) writeVertex(w, b, type, v);
  }
}

// A negative value asks for the computed count. Zero or more is written as it stands, even where
// it disagrees with the data that follows, so callers can declare a count of their own.
int32_t stored(int32_t value, int32_t computed) { return value >= 0 ? value : computed; }

// Shared by the plain, skinned and flora buffers, whose headers differ in few fields. Version 0
// has just the three counts, version 1 adds the type and bit counts, and version 2 puts the name
// hash in front.
void writePrimRecord(ObjFileWriter& w, uint16_t objectType, const PrimBufferRecord& b, uint16_t version,
                     bool flora) {
  w.begin(objectType, version);
  const int32_t materials = stored(b.materials, b.materialRuns());
  const int32_t strips = stored(b.stripCount, static_cast<int32_t>(b.strips.size()));
  const int32_t vertices = stored(b.vertices, b.vertexCount());
  // Flora buffers are also written as version 0 but have the full header, so the flag must be
  // tested along with the version.
  if (version == 0 && !flora) {
    w.i32(materials).i32(strips).i32(vertices);
    // The first skinned records stopped at their counts.
    if (objectType == 0x1200) writeStrips(w, b, 0);
    w.end();
    return;
  }
  if (flora || version >= 2) w.u32(b.nameHash);
  w.i32(b.type).i32(materials).i32(strips).i32(vertices).i32(b.positionBits).i32(b.uvBits);
  // Flora headers have no bit count for normals, which suits type 8, where no normal is written.
  if (!flora) w.i32(b.thirdBits);
  writeStrips(w, b, b.type);
  w.end();
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// A multiply-by-131 hash that wraps at 32 bits: "Ab" gives 65 * 131 + 98 = 8613, and an empty name
// gives 0. The cast through signed char makes bytes above 127 count as negative on every platform,
// so the ids don't depend on whether plain char is signed.
uint32_t sceneResourceId(const std::string& name) {
  uint32_t h = 0;
  for (char c : name) h = h * 131u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h;
}

// ---- pictures and surfaces ----

ScenePicture scenePicture(const TexturePixels& gs) {
  // Source alpha runs from 0 to 0x80 for opaque and is stretched to 0 to 255. 0x40 becomes 128 and
  // 0x7F becomes 254, while 0x80 and above become 255, since doubling them would overflow the
  // byte.
  if (gs.kind != TexturePixels::Rgba32) throw WriterError("scene: pictures are 32-bit");
  ScenePicture p;
  p.width = gs.width;
  p.height = gs.height;
  p.rgba.reserve(gs.colours.size());
  for (uint32_t c : gs.colours) {
    const int a = channel(c, 3);
    p.rgba.push_back((c & 0x00FFFFFFu) | static_cast<uint32_t>(a >= 0x80 ? 255 : 2 * a) << 24);
  }
  return p;
}

// The count of levels includes the picture itself, and a negative count means as many as fit. The
// first level is kept whatever its size, so 0 and 1 both give the picture alone.
std::vector<ScenePicture> mipChain(const ScenePicture& picture, int levels) {
  if (picture.width < 1 || picture.height < 1 ||
      picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height)
    throw WriterError("scene: a picture without pixels");
  std::vector<ScenePicture> chain{picture};
  // No level is made with a side under 16: a 64 by 32 picture gets one further level of 32 by 16,
  // then stops because the next height would be 8.
  while ((levels < 0 || static_cast<int>(chain.size()) < levels) && chain.back().width / 2 >= 16 &&
         chain.back().height / 2 >= 16)
    chain.push_back(boxFilter(chain.back()));
  return chain;
}

// Lists the distinct colours in order of first appearance, which typefaceFontRecord uses to choose
// entry 0. Alpha is part of the comparison, so one colour at two opacities takes two entries.
// Colours are never merged to fit; one too many throws.
std::vector<uint32_t> palettise(const ScenePicture& picture, size_t limit) {
  std::vector<uint32_t> palette;
  for (uint32_t c : picture.rgba) {
    if (std::find(palette.begin(), palette.end(), c) != palette.end()) continue;
    if (palette.size() == limit) throw WriterError("scene: more colours than the palette holds");
    palette.push_back(c);
  }
  return palette;
}

// Finds the entry with the least squared distance over all four channels, alpha included. An exact
// match has distance 0 and so wins; between equal distances the lower index is kept.
int nearestEntry(const std::vector<uint32_t>& palette, uint32_t colour) {
  if (palette.empty()) throw WriterError("scene: an empty palette");
  int best = 0;
  long bestDistance = -1;
  for (size_t i = 0; i < palette.size(); ++i) {
    long d = 0;
    for (int k = 0; k < 4; ++k) {
      const long e = long(channel(palette[i], k)) - long(channel(colour, k));
      d += e * e;
    }
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Packs one row of pixels for the depth. The palette is read for depths 0 and 1 alone and must not
// be empty there.
Bytes sceneRow(const ScenePicture& p, int y, int depth, const std::vector<uint32_t>& palette) {
  Bytes row(static_cast<size_t>(sourceRowBytes(depth, p.width)), 0);
  for (int x = 0; x < p.width; ++x) {
    const uint32_t c = p.at(x, y);
    const uint8_t r = channel(c, 0), g = channel(c, 1), b = channel(c, 2), a = channel(c, 3);
    switch (depth) {
      case 0:
        // Even pixels go to the low half of the byte and odd ones to the high half, so indices 3
        // and 5 make 0x53. The OR needs the row to start as zeros, and an index must stay below 16
        // to fit its half.
        row[x / 2] |= static_cast<uint8_t>(nearestEntry(palette, c) << (4 * (x & 1)));
        break;
      case 1:
        row[x] = static_cast<uint8_t>(nearestEntry(palette, c));
        break;
      case 2: {
        // Five bits for each colour with red lowest, and the top bit set from alpha 128 upwards.
        // Opaque red gives 0x801F, stored low byte first as 1F 80.
        const uint16_t v = static_cast<uint16_t>((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | (a >= 128 ? 0x8000 : 0));
        row[2 * x] = static_cast<uint8_t>(v);
        row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        break;
      }
      case 3:
        row[3 * x] = r;
        row[3 * x + 1] = g;
        row[3 * x + 2] = b;
        break;
      default:
        row[4 * x] = r;
        row[4 * x + 1] = g;
        row[4 * x + 2] = b;
        row[4 * x + 3] = a;
        break;
    }
  }
  return row;
}

SurfaceRecord surfaceRecord(uint32_t nameHash, const ScenePicture& picture, int depth, int levels) {
  SurfaceRecord s;
  s.nameHash = nameHash;
  s.width = picture.width;
  s.height = picture.height;
  s.depth = depth;
  // Called for its exception alone: a bad depth stops here, before any palette or level is made.
  sourceRowBytes(depth, 1);
  // The palette comes from the full-size picture only. Smaller levels contain averaged colours
  // that may not be in it; sceneRow maps those to the nearest entry, so they can't overflow the
  // limit.
  if (depth <= 1) s.palette = palettise(picture, depth == 0 ? 16 : 256);
  for (const ScenePicture& level : mipChain(picture, levels)) {
    SurfaceLevel l;
    l.rowBytes = sourceRowBytes(depth, level.width);
    for (int y = 0; y < level.height; ++y) {
      Bytes row = sceneRow(level, y, depth, s.palette);
      l.rows.insert(l.rows.end(), row.begin(), row.end());
    }
    s.levels.push_back(std::move(l));
  }
  return s;
}

void writeSurface(ObjFileWriter& w, const SurfaceRecord& s) {
  w.begin(0x1000, 0);
  w.u32(s.nameHash).i32(s.width).i32(s.height).i32(s.depth);
  w.i32(stored(s.mipLevels, static_cast<int32_t>(s.levels.size())));
  // The palette and its count are present for the indexed depths alone; a reader has to look at
  // the depth to know whether they follow.
  if (s.depth == 0 || s.depth == 1) {
    w.i32(static_cast<int32_t>(s.palette.size()));
    for (uint32_t c : s.palette) w.u32(c);
  }
  // A level states its row size but not its height, so the height has to follow from the surface's
  // height and the level's place in the chain.
  for (const SurfaceLevel& l : s.levels) {
    w.i32(l.rowBytes);
    w.raw(l.rows.data(), l.rows.size());
  }
  w.end();
}

// No count is written; the surfaces are simply the records nested inside this one.
void writeSurfaceArray(ObjFileWriter& w, const std::vector<SurfaceRecord>& surfaces) {
  w.begin(0x1001, 0);
  for (const SurfaceRecord& s : surfaces) writeSurface(w, s);
  w.end();
}

// ---- fonts ----

FontRecord typefaceFontRecord(uint32_t nameHash, int sx, int sy, int depth, int opaque) {
  // Works in two passes for the palette's sake: all glyphs are gathered first, then one palette is
  // made over them, and only then are the rows packed.
  FontRecord f;
  f.nameHash = nameHash;
  f.depth = depth;
  f.opaque = opaque;
  std::vector<ScenePicture> cells;
  for (const TypefaceGlyph& g : typefaceGlyphs(sx, sy)) {
    TexturePixels gs;
    gs.width = g.width;
    gs.height = g.height;
    gs.colours = g.pixels;
    cells.push_back(scenePicture(gs));
    // Each glyph overwrites this, so the font takes the last glyph's height; the glyphs are
    // expected to share one height.
    f.cellHeight = g.height;
    if (g.width > 255) throw WriterError("scene: a glyph wider than 255 pixels");
    FontGlyphRecord r;
    r.code = g.code;
    r.width = static_cast<uint8_t>(g.width);
    r.rowBytes = sourceRowBytes(depth, g.width);
    f.glyphs.push_back(r);
  }
  // All glyph pixels are joined into a one-row picture so that palettise gives a single shared
  // palette. The leading clear pixel becomes entry 0, which leaves 15 entries for other colours at
  // depth 0 and 255 at depth 1.
  if (depth <= 1) {
    ScenePicture all;
    all.rgba.push_back(0);  // clear comes first
    for (const ScenePicture& c : cells) all.rgba.insert(all.rgba.end(), c.rgba.begin(), c.rgba.end());
    all.width = static_cast<int>(all.rgba.size());
    all.height = 1;
    f.palette = palettise(all, depth == 0 ? 16 : 256);
  }
  // Cells and glyph records were appended in the same loop, so index i names the same glyph in
  // both.
  for (size_t i = 0; i < cells.size(); ++i)
    for (int y = 0; y < cells[i].height; ++y) {
      Bytes row = sceneRow(cells[i], y, depth, f.palette);
      f.glyphs[i].rows.insert(f.glyphs[i].rows.end(), row.begin(), row.end());
    }
  return f;
}

void writeFont(ObjFileWriter& w, const FontRecord& f, uint16_t headerVersion) {
  w.begin(0x7000, 0);
  w.begin(0x7010, headerVersion).u32(f.nameHash).i32(static_cast<int32_t>(f.glyphs.size())).i32(f.cellHeight);
  w.i32(f.depth);
  if (headerVersion >= 1) w.i32(f.opaque);
  w.end();
  w.begin(0x7020, 0);
  // The widths stand in a record of their own, apart from the codes and rows, and are matched to
  // them by position. Both loops must go through the glyphs in the same order.
  for (const FontGlyphRecord& g : f.glyphs) w.u8(g.width);
  w.end();
  w.begin(0x7030, 0);
  if (f.depth == 0 || f.depth == 1) {
    w.i32(static_cast<int32_t>(f.palette.size()));
    for (uint32_t c : f.palette) w.u32(c);
  }
  for (const FontGlyphRecord& g : f.glyphs) {
    w.u16(g.code).i32(g.rowBytes);
    w.raw(g.rows.data(), g.rows.size());
  }
  w.end();
  w.end();
}

// ---- materials ----

void writeMaterial(ObjFileWriter& w, const MaterialRecord& m, uint16_t version) {
  w.begin(0x1100, version);
  w.i32(stored(m.layerCount, static_cast<int32_t>(m.layers.size())));
  // Flags exist from version 2 and the emissive colour from version 3; an older version leaves
  // them out without complaint.
  if (version >= 2) w.u32(m.flags);
  if (version >= 3) w.u32(m.emissive);
  for (const MaterialLayer& l : m.layers) {
    w.u32(l.flags).u32(l.texture).i32(l.wrap).i32(l.blend).u32(l.colour);
    putF32(w, l.uvTransform, 9);
    w.f32(l.lodBias);
    putF32(w, l.uvRate, 2);
  }
  w.end();
}

void writeMaterialPal(ObjFileWriter& w, const MaterialPalRecord& p, uint16_t version, uint16_t materialVersion) {
  w.begin(0x1110, version);
  w.begin(0x1111, 0).u32(p.nameHash).end();
  // Version 0 has no surface array, so surfaces held by the palette are not written. Where
  // present, they come before the materials.
  if (version >= 1) writeSurfaceArray(w, p.surfaces);
  w.begin(0x1101, 0);
  for (const MaterialRecord& m : p.materials) writeMaterial(w, m, materialVersion);
  w.end();
  w.end();
}

// ---- prim buffers ----

bool MeshVertex::operator==(const MeshVertex& o) const {
  // Floats are compared exactly. stripify joins triangles through this test, so two corners at one
  // position but with different uv, normal or colour count as different and end the strip there.
  return std::equal(pos, pos + 3, o.pos) && std::equal(uv, uv + 2, o.uv) && std::equal(normal, normal + 3, o.normal) &&
         colour == o.colour && group == o.group && std::equal(bones, bones + 4, o.bones) &&
         std::equal(weights, weights + 4, o.weights);
}

// Joins triangles of one material into strips, greedily, keeping their winding. Each triangle ends
// up in exactly one strip, and no triangles give no strips.
std::vector<PrimStrip> stripify(const std::vector<MeshTriangle>& triangles, int maxVertices) {
  if (maxVertices < 3 || maxVertices > 24) throw WriterError("scene: strips hold 3 to 24 vertices");
  // Materials in order of first appearance. Writing all strips of one material together keeps
  // materialRuns down to one run for each material.
  std::vector<int32_t> order;
  for (const MeshTriangle& t : triangles)
    if (std::find(order.begin(), order.end(), t.material) == order.end()) order.push_back(t.material);
  // The strip grown greedily from a first triangle in one of its rotations;
  // `taken` receives the triangles it uses.
  auto grow = [&](size_t first, int rotation, const std::vector<bool>& used, std::vector<size_t>& taken) {
    const MeshVertex* f = triangles[first].v;
    PrimStrip s;
    s.material = triangles[first].material;
    // Rotating the corners keeps the winding but changes which edge is last, and so which
    // neighbour can follow.
    for (int i = 0; i < 3; ++i) s.vertices.push_back(f[(rotation + i) % 3]);
    taken.assign(1, first);
    while (static_cast<int>(s.vertices.size()) < maxVertices) {
      // The next triangle shares the last edge, in the direction its place
      // in the strip gives it.
      const size_t n = s.vertices.size();
      // Winding alternates along a strip, so the shared edge is looked up reversed at every other
      // step. After A B C the next triangle must contain the edge C to B: the triangle C B D
      // matches and the strip becomes A B C D.
      const bool odd = (n - 2) % 2 == 1;
      const MeshVertex& a = odd ? s.vertices[n - 1] : s.vertices[n - 2];
      const MeshVertex& b = odd ? s.vertices[n - 2] : s.vertices[n - 1];
      bool extended = false;
      for (size_t t = 0; t < triangles.size() && !extended; ++t) {
        // The trial keeps its own list in taken and leaves used untouched, because two of the
        // three rotations will be thrown away.
        if (used[t] || triangles[t].material != s.material ||
            std::find(taken.begin(), taken.end(), t) != taken.end())
          continue;
        for (int r = 0; r < 3; ++r) {
          const MeshVertex* v = triangles[t].v;
          if (v[r] == a && v[(r + 1) % 3] == b) {
            // This may move the vector's storage and leave a and b dangling, so the break below
            // and the extended flag must end both loops before either is read again.
            s.vertices.push_back(v[(r + 2) % 3]);
            taken.push_back(t);
            extended = true;
            break;
          }
        }
      }
      if (!extended) break;
    }
    return s;
  };
  std::vector<PrimStrip> strips;
  std::vector<bool> used(triangles.size(), false);
  for (int32_t material : order) {
    for (size_t first = 0; first < triangles.size(); ++first) {
      if (used[first] || triangles[first].material != material) continue;
      // Of the three ways to enter the first triangle, the longest strip.
      PrimStrip best;
      std::vector<size_t> bestTaken, taken;
      for (int rotation = 0; rotation < 3; ++rotation) {
        PrimStrip s = grow(first, rotation, used, taken);
        // The first rotation gives at least three vertices and so beats the empty strip, which
        // means bestTaken is filled and contains the first triangle. On a tie the earlier rotation
        // stays.
        if (s.vertices.size() > best.vertices.size()) {
          best = std::move(s);
          bestTaken = taken;
        }
      }
      for (size_t t : bestTaken) used[t] = true;
      strips.push_back(std::move(best));
    }
  }
  return strips;
}

// Counts changes between neighbouring strips, not distinct materials: the materials 0, 0, 1, 0
// make 3 runs.
int32_t PrimBufferRecord::materialRuns() const {
  int32_t runs = 0;
  for (size_t i = 0; i < strips.size(); ++i)
    if (i == 0 || strips[i].material != strips[i - 1].material) ++runs;
  return runs;
}

// Vertices repeated in several strips are counted each time, as they are written each time.
int32_t PrimBufferRecord::vertexCount() const {
  int32_t n = 0;
  for (const PrimStrip& s : strips) n += static_cast<int32_t>(s.vertices.size());
  return n;
}

// Fixed point with the given number of fraction bits, rounded to nearest. With 8 bits 1.5 becomes
// 384, and the largest value that fits is just under 128. A value out of range throws instead of
// wrapping.
int16_t packFixed(float v, int bits) {
  const long r = std::lround(std::ldexp(static_cast<double>(v), bits));
  if (r < -32768 || r > 32767) throw WriterError("scene: a packed value does not fit 16 bits");
  return static_cast<int16_t>(r);
}

int8_t packUnit(float v) {
  if (v < -1.0f || v > 1.0f) throw WriterError("scene: a unit value outside -1 to 1");
  return static_cast<int8_t>(std::lround(v * 127.0f));
}

void writePrimBuffer(ObjFileWriter& w, const PrimBufferRecord& b, uint16_t version) {
  writePrimRecord(w, 0x1200, b, version, false);
}

void writeSkinPrimBuffer(ObjFileWriter& w, const PrimBufferRecord& b, uint16_t version) {
  writePrimRecord(w, 0x1210, b, version, false);
}

void writeFloraPrimBuffer(ObjFileWriter& w, const PrimBufferRecord& b) { writePrimRecord(w, 0x1230, b, 0, true); }

// ---- colour buffers ----

std::vector<uint32_t> bakeVertexColours(const PrimBufferRecord& b, const BakeLight& light) {
  // The light's direction is the way it travels, so it is turned round to point from the surface
  // to the light. A zero direction stays zero, which leaves every vertex with the ambient part
  // alone.
  float toLight[3] = {-light.direction[0], -light.direction[1], -light.direction[2]};
  const float length = std::sqrt(dot3(toLight, toLight));
  if (length > 0.0f)
    for (float& c : toLight) c /= length;
  std::vector<uint32_t> out;
  for (const PrimStrip& s : b.strips)
    for (const MeshVertex& v : s.vertices) {
      const float n = std::sqrt(dot3(v.normal, v.normal));
      // Normals need not be of unit length. A zero normal, or one facing away, gets no directional
      // light.
      const float cosine = n > 0.0f ? std::max(0.0f, dot3(v.normal, toLight) / n) : 0.0f;
      int lit[3];
      for (int i = 0; i < 3; ++i) {
        // With ambient 0.2 and colour 0.8, a channel of 200 stays 200 when facing the light and
        // drops to 40 when edge-on. Sums above 1 brighten the channel until the clamp stops it at
        // 255.
        const float k = light.ambient[i] + light.colour[i] * cosine;
        lit[i] = static_cast<int>(std::lround(std::clamp(channel(v.colour, i) * k, 0.0f, 255.0f)));
      }
      // Alpha passes through unlit. The colours come out strip by strip, in the order writeStrips
      // writes the vertices, so they pair up by position.
      out.push_back(rgba(lit[0], lit[1], lit[2], channel(v.colour, 3)));
    }
  return out;
}

// The colours refer to their prim buffer by its name hash and to its vertices by position, so the
// list should have one entry for each vertex of that buffer.
void writeColorBuffer(ObjFileWriter& w, uint32_t primBuffer, const std::vector<uint32_t>& colours) {
  w.begin(0x1220, 0).u32(primBuffer).i32(static_cast<int32_t>(colours.size()));
  for (uint32_t c : colours) w.u32(c);
  w.end();
}

// ---- collision buffers ----

void writeCollBuffer(ObjFileWriter& w, const CollBufferRecord& b, uint16_t version) {
  // Runs are counted over the strips' groups in the way materialRuns counts materials.
  int32_t runs = 0, vertices = 0;
  for (size_t i = 0; i < b.strips.size(); ++i) {
    if (i == 0 || b.strips[i].group != b.strips[i - 1].group) ++runs;
    vertices += static_cast<int32_t>(b.strips[i].vertices.size());
  }
  w.begin(0x4200, version);
  if (version >= 2) w.i32(b.type);
  w.i32(stored(b.groups, runs)).i32(static_cast<int32_t>(b.strips.size())).i32(vertices);
  if (version >= 2) w.i32(b.positionBits);
  // Before version 2 the header has neither a type nor position bits, so a reader couldn't unpack
  // fixed point; those versions are therefore written as floats whatever b.type is.
  const int type = version >= 2 ? b.type : 0;
  for (const CollStrip& s : b.strips) {
    w.i32(static_cast<int32_t>(s.vertices.size())).i32(s.group).i32(s.kind);
    for (const CollVertex& v : s.vertices) {
      if (type == 0) {
        putF32(w, v.pos, 3);
        continue;
      }
      for (float p : v.pos) w.i16(packFixed(p, b.positionBits));
      if (type == 2) w.i16(v.group);
      // Type 3 narrows the group to one byte to make room for the flora byte, so a group must lie
      // in -128 to 127 to keep its value.
      if (type == 3) w.i8(static_cast<int8_t>(v.group)).i8(v.flora);
    }
  }
  w.end();
}

// ---- sounds ----

AdpcmSoundRecord adpcmSoundRecord(uint32_t nameHash, const std::vector<int16_t>& left,
                                  const std::vector<int16_t>* right, int rate, bool loop) {
  if (right && right->size() != left.size()) throw WriterError("scene: channels of different lengths");
  AdpcmSoundRecord s;
  s.nameHash = nameHash;
  s.channels = right ? 2 : 1;
  s.rate = rate;
  s.loop = loop ? 1 : 0;
  if (left.empty()) throw WriterError("scene: a sound without samples");
  // A block holds 28 samples in 16 bytes, and a part block counts as whole. For 2400 samples that
  // is 86 blocks, making 87 in all, or 88 when the sound loops.
  const size_t sampleBlocks = (left.size() + 27) / 28;
  s.blocks = static_cast<int32_t>(sampleBlocks + 1 + s.loop);
  for (const std::vector<int16_t>* pcm : {&left, right}) {
    if (!pcm) continue;
    // The samples' own blocks end the sample (or loop it); the wave's one or
    // two further blocks are never reached.
    std::vector<uint8_t> blocks = adpcmEncode(*pcm, loop, 0);
    // Zero padding gives each channel exactly blocks * 16 bytes. The channels are stored one after
    // the other, so this length is also where the second one starts.
    blocks.resize(static_cast<size_t>(s.blocks) * 16, 0);
    s.data.insert(s.data.end(), blocks.begin(), blocks.end());
  }
  return s;
}

void writeAdpcmSound(ObjFileWriter& w, const AdpcmSoundRecord& s) {
  w.begin(0xB000, 0);
  w.begin(0xB010, 0).u32(s.nameHash).i32(s.channels).i32(s.blocks).i32(s.rate).f32(s.volume).f32(s.pan);
  w.i32(s.loop).end();
  w.begin(0xB020, 0).raw(s.data.data(), s.data.size()).end();
  w.end();
}

TrackerMusicRecord trackerMusicRecord(uint32_t nameHash, const TrackerSong& song) {
  if (song.channels < 1 || song.channels > 32) throw WriterError("scene: a tracker module of 1 to 32 channels");
  TrackerMusicRecord m;
  m.nameHash = nameHash;
  for (char c : {'F', 'F', 'T', 'M'}) putU8(m.module, static_cast<uint8_t>(c));
  putU16(m.module, 1);
  putU16(m.module, static_cast<uint16_t>(song.rows.size()));
  putU16(m.module, static_cast<uint16_t>(song.channels));
  putU16(m.module, static_cast<uint16_t>(song.ticksPerRow));
  putU16(m.module, static_cast<uint16_t>(song.instruments.size()));
  putU16(m.module, 0);
  // Each cell is two bytes, the note and then 1, or 0 and 0 where the note is 0. A row must have
  // exactly one note for each channel, since the cells carry no channel number.
  for (const std::vector<uint8_t>& row : song.rows) {
    if (static_cast<int>(row.size()) != song.channels) throw WriterError("scene: a row of another width");
    for (uint8_t note : row) {
      if (note > 96) throw WriterError("scene: a note beyond 96");
      putU8(m.module, note);
      putU8(m.module, note ? 1 : 0);
    }
  }
  // The bank opens with 16 zero bytes, one block's worth, so the first instrument starts at offset
  // 16. The others follow end to end with no table of offsets.
  m.bank.assign(16, 0);
  for (const std::vector<int16_t>& instrument : song.instruments) {
    const std::vector<uint8_t> blocks = adpcmEncode(instrument);
    putBytes(m.bank, blocks.data(), blocks.size());
  }
  return m;
}

void writeTrackerMusic(ObjFileWriter& w, const TrackerMusicRecord& m, uint16_t headerVersion) {
  w.begin(0xB030, 0);
  w.begin(0xB040, headerVersion).u32(m.nameHash);
  // With the name hash these two floats make up the 12 bytes that are not bank. Version 0 lacks
  // them, so it adds two zero words after the bank to reach the same 12; without them the bank's
  // last 8 bytes would be lost to the reader.
  if (headerVersion >= 1) w.f32(m.volume).f32(m.pan);
  w.raw(m.bank.data(), m.bank.size());
  // The reader takes the header's body less 12 bytes as the bank.
  if (headerVersion == 0) w.u32(0).u32(0);
  w.end();
  w.begin(0xB060, 0).raw(m.module.data(), m.module.size()).end();
  w.end();
}

// ---- scene sources ----

Bytes sceneFromSource(const std::string& source, const std::string& folder) {
  ObjFileWriter w(kSceneFileType);
  std::istringstream in(source);
  std::string line;
  int lineNo = 0;
  bool stageWritten = false;
  try {
    while (std::getline(in, line)) {
      // Counted before blank lines are skipped, so the number in an error message matches the
      // source text.
      ++lineNo;
      const std::vector<std::string> wds = sourceWords(line);
      if (wds.empty()) continue;
      auto sourceText = [&](const std::string& rel) {
        Bytes src = readHostFile((std::filesystem::path(folder) / rel).string());
        return std::string(src.begin(), src.end());
      };
      if (wds[0] == "uisheets") {
        if (wds.size() != 2) throw WriterError("'uisheets' takes a table source");
        const std::map<int, std::string> names = namesFromSource(sourceText(wds[1]));
        // The table must name every sheet from 1 to kUISheets; other numbers in it are ignored.
        for (int sheet = 1; sheet <= kUISheets; ++sheet) {
          auto it = names.find(sheet);
          if (it == names.end()) throw WriterError("the table names no UI sheet " + std::to_string(sheet));
          writeSurface(w, uiSheetSurface(sheet, it->second));
        }
        continue;
      }
      if (wds[0] == "uisounds") {
        if (wds.size() != 3) throw WriterError("'uisounds' takes a table source and a folder");
        // The names come from a map keyed by number, so the sounds are written in ascending order
        // of that number, whatever the table's own order.
        for (const auto& [row, name] : namesFromSource(sourceText(wds[1]))) {
          const SynthSound snd = synthesize(sourceText(wds[2] + "/" + name + ".snd"));
          if (!snd.right.empty()) throw WriterError("a UI sound is mono: " + name);
          writeAdpcmSound(w, adpcmSoundRecord(sceneResourceId(name), snd.left, nullptr, snd.rate, snd.loopSample >= 0));
        }
        continue;
      }
      if (wds[0] == "stage3d") {
        if (wds.size() != 1) throw WriterError("'stage3d' takes no words");
        writeLobbyStage(w);
        stageWritten = true;
        continue;
      }
      if (stageWritten) throw WriterError("the stage's world must be the file's last record");
      if (wds[0] == "boxfont") {
        if (wds.size() != 3) throw WriterError("'boxfont' takes a name and a height");
        writeFont(w, boxGlyphFontRecord(sceneResourceId(wds[1]), std::stoi(wds[2])));
        continue;
      }
      // The words before the options: statement, name and two sizes for a font, or statement, name
      // and picture source for a surface. The rest must be pairs, so a surface with depth 1 and
      // levels 1 has 3 + 4 = 7 words.
      const size_t fixed = wds[0] == "font" ? 4 : 3;
      if ((wds[0] != "font" && wds[0] != "surface") || wds.size() < fixed || (wds.size() - fixed) % 2 != 0)
        throw WriterError("unknown statement or missing words: '" + wds[0] + "'");
      std::map<std::string, int> options;
      for (size_t i = fixed; i < wds.size(); i += 2) options[wds[i]] = std::stoi(wds[i + 1]);
      // Takes the option out of the map as it is read. Whatever is left afterwards is unknown to
      // the statement, so all options must be read before the test for an empty map.
      auto option = [&](const std::string& name, int fallback) {
        auto it = options.find(name);
        if (it == options.end()) return fallback;
        const int v = it->second;
        options.erase(it);
        return v;
      };
      if (wds[0] == "font") {
        const int depth = option("depth", 0), opaque = option("opaque", 0);
        if (!options.empty()) throw WriterError("unknown option '" + options.begin()->first + "'");
        writeFont(w, typefaceFontRecord(sceneResourceId(wds[1]), std::stoi(wds[2]), std::stoi(wds[3]), depth, opaque));
      } else {
        // By default a surface keeps full 32-bit colour and gets the whole chain of smaller
        // levels, whereas a font defaults to 16 colours.
        const int depth = option("depth", 4), levels = option("levels", -1);
        if (!options.empty()) throw WriterError("unknown option '" + options.begin()->first + "'");
        Bytes src = readHostFile((std::filesystem::path(folder) / wds[2]).string());
        ScenePicture picture = scenePicture(pictureFromSource(std::string(src.begin(), src.end())));
        writeSurface(w, surfaceRecord(sceneResourceId(wds[1]), picture, depth, levels));
      }
    }
  } catch (const WriterError& e) {
    throw WriterError("scene source line " + std::to_string(lineNo) + ": " + e.what());
  } catch (const std::logic_error&) {
    // std::stoi throws invalid_argument or out_of_range, both logic errors, for words that aren't
    // numbers or don't fit an int; they get the line number here too.
    throw WriterError("scene source line " + std::to_string(lineNo) + ": bad number");
  }
  return w.finish();
}

}  // namespace toolwriters
