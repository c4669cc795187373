// Writers of the front end's scene files: object files of file type 0xAB4F
// whose records the scene-file parser builds into a scene. One emitter per
// record, each at a selectable version so that every version's layout can be
// written; the tools that make their contents: a palettiser and box-filtered
// mip levels for surfaces, fonts from the project's typeface, a stripifier
// (never more than 24 vertices a strip, strips grouped by material), the
// fixed-point packing of vertices with range checks, a small light baker for
// colour buffers, ADPCM sounds and tracker music; and scene sources, the text
// form the sample disc's scene files are made from.
//
// Colours are 0xAABBGGRR words, written as the bytes red, green, blue and
// alpha, with 255 the opaque alpha (the front end's alpha test fails opaque
// texels at 128).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"
#include "tools/writers/frontend/feobj_writer.h"
#include "tools/writers/graphics/texture_writer.h"

namespace toolwriters {

constexpr uint32_t kSceneFileType = 0xAB4F;

// The name hash resources are registered under: h = h x 131 + c over the
// name's bytes taken as signed, 0 for an empty name.
uint32_t sceneResourceId(const std::string& name);

// ---- pictures and surfaces ------------------------------------------------------------

struct ScenePicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgba;  // width x height, row by row
  uint32_t at(int x, int y) const { return rgba[static_cast<size_t>(y) * width + x]; }
};

// A picture source's picture (the GS's alpha, 0x80 opaque) with the front
// end's alpha: 0x80 and above become 255, the rest doubles.
ScenePicture scenePicture(const TexturePixels& gsPicture);

// The picture and its box-filtered levels (each the 2 x 2 average of the one
// before) while both sides stay at least 16 pixels, at most `levels` of them
// (-1: no limit). The first level is always there.
std::vector<ScenePicture> mipChain(const ScenePicture& picture, int levels = -1);

// The picture's colours in order of first use; WriterError beyond `limit`.
std::vector<uint32_t> palettise(const ScenePicture& picture, size_t limit);
// The palette entry nearest to a colour (red, green, blue and alpha alike).
int nearestEntry(const std::vector<uint32_t>& palette, uint32_t colour);

struct SurfaceLevel {
  int32_t rowBytes = 0;
  Bytes rows;  // the level's height x rowBytes bytes
};

struct SurfaceRecord {
  uint32_t nameHash = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 4;       // 0 4-bit indices, 1 8-bit indices, 2 16-bit, 3 24-bit, 4 32-bit colour
  int32_t mipLevels = -1;  // as stored; -1 writes levels.size()
  std::vector<uint32_t> palette;  // depths 0 and 1
  std::vector<SurfaceLevel> levels;
};

// Pixels of one row in a source depth: indices through the palette for the
// indexed depths (the nearest entry), 16-bit colour with the alpha flag from
// alpha 128, 24-bit without alpha.
Bytes sceneRow(const ScenePicture& picture, int y, int depth, const std::vector<uint32_t>& palette);

// A surface of a picture in a depth, with levels as mipChain makes them.
SurfaceRecord surfaceRecord(uint32_t nameHash, const ScenePicture& picture, int depth, int levels = -1);

// 0x1000 (its version is not read).
void writeSurface(ObjFileWriter& w, const SurfaceRecord& s);
// 0x1001 holding the surfaces.
void writeSurfaceArray(ObjFileWriter& w, const std::vector<SurfaceRecord>& surfaces);

// ---- fonts ----------------------------------------------------------------------------

struct FontGlyphRecord {
  uint16_t code = 0;
  uint8_t width = 0;
  int32_t rowBytes = 0;
  Bytes rows;  // cell height x rowBytes bytes
};

struct FontRecord {
  uint32_t nameHash = 0;
  int32_t cellHeight = 0;
  int32_t depth = 0;
  int32_t opaque = 0;  // 0 draws with alpha blending
  std::vector<uint32_t> palette;
  std::vector<FontGlyphRecord> glyphs;
};

// The project's typeface at a scale in a depth (indexed depths take the
// palette of its colours: clear, the white ink at alpha 255 and the icons').
FontRecord typefaceFontRecord(uint32_t nameHash, int sx, int sy, int depth = 0, int opaque = 0);

// 0x7000: header (0x7010, version headerVersion: opacity from 1), widths
// (0x7020), glyphs (0x7030).
void writeFont(ObjFileWriter& w, const FontRecord& f, uint16_t headerVersion = 1);

// ---- materials ------------------------------------------------------------------------

struct MaterialLayer {
  uint32_t flags = 0;    // bit 0 wireframe, bit 1 the second UV set
  uint32_t texture = 0;  // a surface's name hash, 0 for none
  int32_t wrap = 0;      // 0 repeat, 1 clamp U, 2 clamp V, 3 clamp both
  int32_t blend = 0;     // 0 opaque, 1 additive, 2 subtractive, 3 alpha, 4 destination x source alpha
  uint32_t colour = 0xFFFFFFFFu;
  float uvTransform[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float lodBias = 0.8f;
  float uvRate[2] = {0, 0};
};

struct MaterialRecord {
  uint32_t flags = 0;  // bit 0 tessellate
  uint32_t emissive = 0;
  std::vector<MaterialLayer> layers;
  int32_t layerCount = -1;  // as stored; -1 writes layers.size()
};

struct MaterialPalRecord {
  uint32_t nameHash = 0;
  std::vector<SurfaceRecord> surfaces;  // written from version 1
  std::vector<MaterialRecord> materials;
};

// 0x1100: flags from version 2, emissive colour from version 3.
void writeMaterial(ObjFileWriter& w, const MaterialRecord& m, uint16_t version = 3);
// 0x1110: header 0x1111, the surface array from version 1, the material list 0x1101.
void writeMaterialPal(ObjFileWriter& w, const MaterialPalRecord& p, uint16_t version = 1,
                      uint16_t materialVersion = 3);

// ---- prim buffers ---------------------------------------------------------------------

struct MeshVertex {
  float pos[3] = {0, 0, 0};
  float uv[2] = {0, 0};
  float normal[3] = {0, 0, 1};
  uint32_t colour = 0xFFFFFFFFu;
  int16_t group = 0;                // PackVUNCG
  uint8_t bones[4] = {0, 255, 255, 255};  // PackVUNBW; 255 unused
  float weights[4] = {1, 0, 0, 0};        // PackVUNBW
  bool operator==(const MeshVertex& o) const;
};

struct MeshTriangle {
  int32_t material = 0;
  MeshVertex v[3];
};

struct PrimStrip {
  int32_t material = 0;
  std::vector<MeshVertex> vertices;
};

// Triangle strips of the triangles, with their winding kept (triangle k of a
// strip is vertices k, k+1, k+2, the first two swapped for odd k), grouped by
// material in order of first use, none longer than maxVertices (3 to 24).
std::vector<PrimStrip> stripify(const std::vector<MeshTriangle>& triangles, int maxVertices = 24);

// Buffer types: 0 floats, 2 packed with colours, 4 packed with colours and
// vertex groups, 5 packed with bones and weights, 8 packed position and UV.
struct PrimBufferRecord {
  uint32_t nameHash = 0;
  int32_t type = 0;
  int32_t positionBits = 8;
  int32_t uvBits = 12;
  int32_t thirdBits = 7;
  std::vector<PrimStrip> strips;
  // As stored; -1 writes what the strips hold (material runs, strips, vertices).
  int32_t materials = -1;
  int32_t stripCount = -1;
  int32_t vertices = -1;

  int32_t materialRuns() const;
  int32_t vertexCount() const;
};

// A value in fixed point with `bits` fraction bits; WriterError when it
// does not fit 16 bits.
int16_t packFixed(float v, int bits);
// A unit value (normal component, bone weight) in 8 bits: x 127, rounded.
int8_t packUnit(float v);

// 0x1200: the name hash from version 2, the type and packing from version 1
// (version 0 is the float layout alone).
void writePrimBuffer(ObjFileWriter& w, const PrimBufferRecord& b, uint16_t version = 2);
// 0x1210: as 0x1200 (version 0 holds the three counts only).
void writeSkinPrimBuffer(ObjFileWriter& w, const PrimBufferRecord& b, uint16_t version = 2);
// 0x1230: name hash, type, counts and two packings; no third.
void writeFloraPrimBuffer(ObjFileWriter& w, const PrimBufferRecord& b);

// ---- colour buffers -------------------------------------------------------------------

// One directional light and an ambient term, colours 0 to 1.
struct BakeLight {
  float direction[3] = {0, 0, -1};  // the way the light travels
  float colour[3] = {1, 1, 1};
  float ambient[3] = {0, 0, 0};
};

// Each vertex's colour lit on the CPU, in the buffer's vertex order: the
// vertex colour times (ambient + light x the cosine between the normal and
// the way back to the light), clamped; alpha kept.
std::vector<uint32_t> bakeVertexColours(const PrimBufferRecord& b, const BakeLight& light);

// 0x1220 for the prim buffer of that name hash.
void writeColorBuffer(ObjFileWriter& w, uint32_t primBuffer, const std::vector<uint32_t>& colours);

// ---- collision buffers ----------------------------------------------------------------

struct CollVertex {
  float pos[3] = {0, 0, 0};
  int16_t group = 0;
  int8_t flora = -1;
};

struct CollStrip {
  int32_t group = 0;
  int32_t kind = 0;  // the surface kind hits on the strip report
  std::vector<CollVertex> vertices;
};

// Types: 0 floats, 1 packed, 2 packed with a 16-bit group, 3 packed with an
// 8-bit group and a flora byte.
struct CollBufferRecord {
  int32_t type = 0;
  int32_t positionBits = 0;
  std::vector<CollStrip> strips;
  int32_t groups = -1;  // as stored; -1 writes the runs of strip groups
};

// 0x4200: type and packing from version 2.
void writeCollBuffer(ObjFileWriter& w, const CollBufferRecord& b, uint16_t version = 2);

// ---- sounds ---------------------------------------------------------------------------

struct AdpcmSoundRecord {
  uint32_t nameHash = 0;
  int32_t channels = 1;
  int32_t blocks = 0;  // 16-byte blocks of each channel
  int32_t rate = 24000;
  float volume = 1.0f;
  float pan = 0.0f;
  int32_t loop = 0;
  Bytes data;  // the channels' blocks, one channel after the other
};

// The sample encoded with the project's encoder: each channel's blocks are
// its samples' blocks, the last of which ends the sample (or loops it to its
// start), and one more silent block, two with a loop, as the wave lays out.
AdpcmSoundRecord adpcmSoundRecord(uint32_t nameHash, const std::vector<int16_t>& left,
                                  const std::vector<int16_t>* right, int rate, bool loop = false);

// 0xB000: header 0xB010, data 0xB020.
void writeAdpcmSound(ObjFileWriter& w, const AdpcmSoundRecord& s);

struct TrackerMusicRecord {
  uint32_t nameHash = 0;
  float volume = 1.0f;
  float pan = 0.0f;
  Bytes bank;    // the sample bank; starts with a silent block
  Bytes module;  // the tracker module
};

// The project's tracker module: "FFTM", version 1 (u16), rows (u16), the
// channel count (s16, at byte 8), ticks a row (u16), instruments (u16),
// 2 bytes unused, then rows x channels cells of a note (u8, 0 none, 1-96
// semitones from C0) and an instrument (u8); its bank a silent block and
// each instrument's ADPCM blocks, one after the other.
struct TrackerSong {
  int channels = 4;
  int ticksPerRow = 6;
  std::vector<std::vector<uint8_t>> rows;  // each channels notes
  std::vector<std::vector<int16_t>> instruments;
};
TrackerMusicRecord trackerMusicRecord(uint32_t nameHash, const TrackerSong& song);

// 0xB030: header 0xB040 (volume and pan from version 1; version 0 keeps 8
// bytes after the bank), data 0xB060.
void writeTrackerMusic(ObjFileWriter& w, const TrackerMusicRecord& m, uint16_t headerVersion = 1);

// 0xB070 holding sound records written by the callback.
template <typename Body>
void writeSoundList(ObjFileWriter& w, Body&& body) {
  w.begin(0xB070, 0);
  body(w);
  w.end();
}

// ---- scene sources --------------------------------------------------------------------

// A scene file from a text source, one statement per line, '#' starts a
// comment; names are the resources' names, sources relative to `folder`:
//
//   font NAME SX SY [depth D] [opaque 0|1]     the project's typeface at a
//                                              scale (depth 0 by default)
//   surface NAME PICTURE [depth D] [levels N]  a picture source's picture
//                                              (depth 4 and every level down
//                                              to 16 pixels by default)
//   uisheets TABLE                             the 36 UI texture sheets
//                                              (ui_art.h), each under the
//                                              name row s of the table
//                                              source gives it
//   uisounds TABLE FOLDER                      a mono ADPCM sound for every
//                                              row of the table source, named
//                                              by the row, from the synth
//                                              source FOLDER/NAME.snd
//   boxfont NAME HEIGHT                        the box-glyph font (ui_art.h)
//   stage3d                                    the lobby's little 3D stage
//                                              (fe_lobby_stage.h); its world
//                                              ends the file: no statement
//                                              may follow
//
// Throws WriterError naming the line.
Bytes sceneFromSource(const std::string& source, const std::string& folder);

}  // namespace toolwriters
