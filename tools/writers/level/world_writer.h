// Writes level worlds ("world" resources) and level texture files ("%s.tex").
//
// A world resource, in the order the writer lays it out (offsets from the
// resource's start, every block on a 16-byte boundary):
//   0     the header: 33 words (gamecore/world/world.h, _worldHeader)
//   ...   world objects, 60 bytes each
//   ...   collision parts, 36 bytes each, then their heightfields
//   ...   the collision grid: width x height words, each the offset of the
//         cell's list from the cell-list area (header word 30)
//   ...   the cell-list area: lists of s16 part indices ended by -1 (cells
//         with the same parts share a list)
//   ...   doors, 28 bytes each
//   ...   the texture page table: {u32 position in the level's texture file,
//         u32 size} per page from the first to the last
//   ...   the visibility tree (0x4567 marker first unless left out)
//   ...   each object's data
//
// The data of a plain world object (its geometry) is ours: a 16-byte head
// {u32 code quadwords, u32 vertices, 0, 0}, then VIF code for the world
// programs of vector unit 1 (gamecore/graphics/vu1world.h), per batch of n
// vertices (a triangle list, n a multiple of 3, at most 42):
//   UNPACK V4-32, 1 row to +0 (relative to the buffer top): {n, 0, 0, 0}
//   UNPACK V4-32, n rows to +1: position x, y, z in world units in the
//                 object's frame, 0
//   UNPACK V4-8 unsigned, n rows to +1+n: colour r, g, b, a (128 shows the
//                 texture as it is; alpha 0 is opaque)
//   UNPACK V4-16, n rows to +1+2n: texture s, t in 1/4096, 0, 0
//   MSCNT
// then NOPs to a 16-byte boundary. The object is drawn at its rotation x
// (position + translation / 4).
//
// The level texture file: a 20,480-byte directory (one unread word, then
// triples {page number, byte offset, size} ended by a page number of -1),
// then the pages (texture_writer.h, texturePage), each on a 2,048-byte
// boundary.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

// ---- heightfields ---------------------------------------------------------------------
// A sample: a signed height (-2048 to 2047) over the part's base and four
// flag bits (bit 0 forbidden, or a door's blocking cell).
constexpr uint16_t heightSample(int height, int flags = 0) {
  return static_cast<uint16_t>((height << 4) | (flags & 0xF));
}
constexpr uint16_t kWallSample = 32000;

struct Heightfield {
  int firstColumn = 0;  // local cells of 4 units
  int firstRow = 0;
  int width = 0;
  int height = 0;
  std::vector<uint16_t> samples;  // row-major
  uint16_t& at(int column, int row) { return samples.at(static_cast<size_t>(row) * width + column); }
};
// Every cell at one height.
Heightfield flatField(int width, int height, int level, int flags = 0);
// Rising along the columns from `from` at column 0 to `to` at the last.
Heightfield rampField(int width, int height, int from, int to);
// `low` before column `stepColumn`, `high` from it on.
Heightfield stepField(int width, int height, int low, int high, int stepColumn);
// Every cell a blocking wall.
Heightfield wallField(int width, int height);
// Flat at `level` with every cell forbidden.
Heightfield forbiddenField(int width, int height, int level);
// A door's part: every cell a blocking cell (bit 0) at height 0.
Heightfield doorField(int width, int height);

struct WorldPart {
  Heightfield field;
  int originX = 0, originY = 0, baseHeight = 0;
  int16_t cosine = 32767, sine = 0;
  uint16_t flags = 0;  // 1 mirrored, 2 disabled, 4 always tested
};

// ---- objects ------------------------------------------------------------------------------
struct WorldVertex {
  float x = 0, y = 0, z = 0;
  std::array<uint8_t, 4> colour{128, 128, 128, 0};
  float s = 0, t = 0;
};
using WorldTriangle = std::array<WorldVertex, 3>;
// A plain object's data. Throws WriterError when a texture coordinate leaves
// -8..8.
Bytes worldGeometry(const std::vector<WorldTriangle>& triangles);

// A placed model's data: the lump's and the model's base names (under 80
// characters) and the lighting flags (1 character, 2 non-directional, 4 no
// volumetric, 8 fixed ambient).
Bytes placedModelData(const std::string& lump, const std::string& model, uint32_t flags = 0);

struct WorldEmitter {
  std::array<uint8_t, 8> colour{255, 255, 255, 128, 255, 255, 255, 0};  // start, end RGBA
  uint16_t startSize = 100, endSize = 100;
  int16_t gravity = 0;
  uint8_t lifeClass = 1, type = 0, texture = 0;
  int8_t rate = 1;
  std::array<int16_t, 3> offset{0, 0, 0}, velocity{0, 0, 0};
  int16_t yaw = 0, pitch = 0;
  std::array<uint16_t, 3> boxSize{0, 0, 0};
  int16_t speedVariation = 0, cone = 0;
  int32_t onTime = 0, offTime = 0;
  uint8_t orientation = 0;
};
Bytes emitterData(const WorldEmitter& e);

struct WorldLight {
  uint16_t minRadius = 100, maxRadius = 100;
  uint16_t mode = 0;  // 0 steady, 1 flicker, 2 pulse, 3 blink, 4 halo only
  uint16_t period = 0;
  std::array<int16_t, 4> colour{128, 128, 128, 0};
  uint16_t haloSize = 0;
  uint8_t noiseShift = 0;
  std::array<uint8_t, 3> haloColour{255, 255, 255};
  uint8_t haloAlpha = 0, halo = 0, haloPull = 0;
};
Bytes lightData(const WorldLight& l);

// A water object's data: neighbours beyond column 0, column 31, row 0 and
// row 31 (-1 none) and the activity mask (all cells move by default).
Bytes waterData(const std::array<int16_t, 4>& neighbours, bool allMoving = true);

struct WorldObject {
  uint32_t flags = 0;
  std::array<float, 6> box{0, 0, 0, 0, 0, 0};  // min x, y, z, max x, y, z
  std::array<int32_t, 3> translation{0, 0, 0};  // quarter units
  int16_t page = 0;
  int16_t cosine = 32767, sine = 0;  // for flag 0x1 and emitters: switches in bits 0-2 of cosine
  uint32_t textureOffset = 0;
  Bytes data;
};

struct WorldDoor {
  int firstObject = 0;
  int objectCount = 0;
  std::array<int32_t, 3> pivot{0, 0, 0};  // quarter units
  int16_t restCosine = 32767, restSine = 0;
  int part = 0;
};

// A node of a visibility tree given by hand: a leaf (objects) or a split.
struct WorldTreeNode {
  bool leaf = true;
  std::vector<int> objects;
  int axis = 0;
  int32_t firstUpper = 0, secondLower = 0, zLow = 0, zHigh = 0;  // in 4-unit cells
  bool water = false;                                              // bit 14
  std::vector<WorldTreeNode> children;                             // two for a split
};

class WorldWriter {
 public:
  int addPart(const WorldPart& part);
  int addObject(const WorldObject& object);
  int addDoor(const WorldDoor& door);
  // The level's texture pages and their table (empty: every entry {0, 0}).
  void setPages(int first, int last, bool streamed, const std::vector<std::array<uint32_t, 2>>& table = {});
  void setSegmentSize(float size) { segmentSize_ = size; }
  void setFlags(uint32_t flags) { flags_ = flags; }
  // The tree: built from the objects' boxes unless given; none when
  // withTree is false; the 0x4567 marker unless marker is false.
  void setTree(const WorldTreeNode& root) { tree_ = root; treeGiven_ = true; }
  void setTreeOptions(bool withTree, bool marker) { withTree_ = withTree; marker_ = marker; }
  // Without the grid the world has parts but no way to find them.
  void setGrid(bool withGrid) { withGrid_ = withGrid; }
  // The walk grid (header words 10-14): one 32-bit entry per 24-unit cell
  // over every part's rectangle, cell k centred at k x 24. Bit d of the low
  // byte is set when a creature may walk from the cell's centre to the next
  // cell's centre in the direction d x 45 degrees: both centres stand on
  // ground, the step is at most 12 and no sample between them (every 4
  // units) rises more than 12 above the lower. The counts start at 0.
  void setPaths(bool withPaths) { withPaths_ = withPaths; }
  // The automap: its texture (header word 27, a ".tex" resource) and image
  // (word 32, see automapImage). Both empty: the level has no automap.
  void setAutomap(const Bytes& texture, const Bytes& image) {
    automapTexture_ = texture;
    automapImage_ = image;
  }

  // A generated level's layout root (megatile_writer.h, megatileRootBlock),
  // given the byte it starts at: placed after everything else, word 28 points
  // at it and word 30 keeps every byte. Such a world has no collision grid
  // (word 30 would name its cell lists); the automap image of setAutomap is
  // then the pieces' 72-byte automap blocks.
  void setLayout(std::function<Bytes(uint32_t at)> block) { layout_ = std::move(block); }

  // The resource. Throws WriterError for a door naming no part or objects,
  // a part that leaves the 16-bit world rectangle, or a tree deeper than 15.
  Bytes build() const;

  int objectCount() const { return static_cast<int>(objects_.size()); }
  const WorldObject& object(int i) const { return objects_.at(static_cast<size_t>(i)); }

 private:
  std::vector<WorldPart> parts_;
  std::vector<WorldObject> objects_;
  std::vector<WorldDoor> doors_;
  int firstPage_ = 0, lastPage_ = -1;
  bool streamed_ = false;
  std::vector<std::array<uint32_t, 2>> pageTable_;
  float segmentSize_ = 0.0f;
  uint32_t flags_ = 0;
  WorldTreeNode tree_;
  bool treeGiven_ = false, withTree_ = true, marker_ = true, withGrid_ = true, withPaths_ = false;
  Bytes automapTexture_, automapImage_;
  std::function<Bytes(uint32_t)> layout_;
};

// ---- the automap -----------------------------------------------------------------------------
// A map cell is two bytes, little-endian: bits 0-2 the kind (AutomapKind),
// bits 3-5 an edge (bit 5 set: a wall face on side bits 3-4, 0 toward +y,
// 1 +x, 2 -y, 3 -x), bits 6-11 unused, bits 12-15 the reveal level (0 in a
// written image). One cell spans 120 world units.
enum AutomapKind : uint8_t { kMapNothing = 0, kMapFloor = 1, kMapWall = 2, kMapWater = 3, kMapDoor = 4 };
constexpr int kMapCellUnits = 120;
struct AutomapImage {
  int16_t offsetX = 0, offsetY = 0;  // the map cell of the world origin
  int width = 0, height = 0;
  std::vector<uint16_t> cells;       // width x height, row by row
};
// The image's bytes: i16 offset x, i16 offset y, i16 width, i16 height, then
// the rows of width x 2 bytes.
Bytes automapImage(const AutomapImage& image);
// A rectangle of a level's floor plan, world units.
struct PlanRect {
  int x0, y0, x1, y1;
  AutomapKind kind;
};
// The image of a floor plan: cells over the plan's extent (whole cells from
// the origin), each of the strongest kind it touches (door, wall, water,
// floor), floor cells beside a wall or the outside marked with that edge.
AutomapImage automapFromPlan(const std::vector<PlanRect>& plan);
// The automap's texture: a small plain sheet the map draws over.
Bytes automapTexture();

// The walk grid's first cell, size and entries for these parts (see
// WorldWriter::setPaths).
struct PathsGrid {
  int column = 0, row = 0, width = 0, height = 0;
  std::vector<uint32_t> entries;
};
PathsGrid buildPathsGrid(const std::vector<WorldPart>& parts);
// The highest ground of the parts at a point; -1e9 where there is none.
double groundAt(const std::vector<WorldPart>& parts, double x, double y);

// The world rectangle {min x, min y, max x, max y} a part covers.
std::array<int, 4> partRectangle(const WorldPart& part);
// A tree over the objects' boxes: splits on the longer of x and y at the
// median until at most eight objects are left.
WorldTreeNode buildWorldTree(const std::vector<WorldObject>& objects);

// ---- the level texture file ----------------------------------------------------------------
struct LevelPage {
  int number = 0;
  Bytes page;  // texturePage()
};
// The file; `table` gets each page's {position, size} in the order given.
Bytes levelTextureFile(const std::vector<LevelPage>& pages, std::vector<std::array<uint32_t, 2>>* table = nullptr);

// ---- level sources ---------------------------------------------------------------------------
// A level's world and texture file from a level source (see data/levels/
// *.level): the statements below, one a line, '#' starts a comment. Names of
// pictures are relative to sourceFolder.
//   segment SIZE                        texture segment size
//   pages FIRST LAST [streamed]         the level's page range
//   texture NAME PICTURE                a texture from a picture source
//   page NUMBER FORM NAME...            a page of the named textures in a form
//                                       (plain, huffman, vq)
//   floor X0 Y0 X1 Y1 Z TEXTURE         flat ground (geometry and collision)
//   ramp X0 Y0 X1 Y1 Z0 Z1 TEXTURE      ground rising along x from Z0 to Z1
//   block X0 Y0 X1 Y1 Z0 Z1 TEXTURE     a raised block standing on Z0, top at Z1
//   wall X0 Y0 X1 Y1 Z0 Z1 TEXTURE      a block whose cells block as walls
//   forbidden X0 Y0 X1 Y1 Z TEXTURE     flat ground where no creature may stand
//   door X0 Y0 X1 Y1 Z0 Z1 TEXTURE [plate]
//                                       a door slab swinging about its x0, y0 edge;
//                                       "plate": a floor plate, whose box reaches
//                                       48 round the slab (the game shrinks a
//                                       door's box by 48 to find what stands on it)
//   model X Y Z YAW LUMP MODEL [FLAGS]  a placed model
//   emitter X Y Z KEY=VALUE...          a particle emitter (WorldEmitter's
//                                       fields: colour=r,g,b,a,r,g,b,a
//                                       size=a,b gravity life type texture
//                                       rate offset=x,y,z velocity=x,y,z yaw
//                                       pitch box=x,y,z vary cone on off)
//   light X Y Z KEY=VALUE...            a dynamic light (min max mode period
//                                       colour=r,g,b halo=size,shift,r,g,b,a,pull)
//   water X Y Z TILE COLUMNS ROWS       COLUMNS x ROWS linked water tiles of
//                                       TILE units (a multiple of 12) from X, Y
//   automap                             the level gets an automap of its floor
//                                       plan (every statement, before or after)
// Geometry takes the page of the segment it lies in; each of those pages
// must hold its texture.
struct LevelBuild {
  Bytes world;
  Bytes textureFile;
};
LevelBuild buildLevel(const std::string& source, const std::string& sourceFolder);

}  // namespace toolwriters
