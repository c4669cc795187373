/*
 * Builds a level's world resource and texture file from a text source of statements such as
 * floors, doors, lights and water. Each statement adds objects, collision parts or doors to a
 * WorldWriter, and rectangles to a floor plan for the automap. Textures must be declared before
 * the pages that hold them, and pages before the geometry that uses them, since geometry looks its
 * page up at once. At the end the texture file is laid out first, because the world stores each
 * page's position in it. WorldWriter then writes the resource section by section and fills the
 * header words with their offsets.
 */
#include "tools/writers/level/world_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <tuple>

#include "tools/writers/graphics/picture_writer.h"
#include "tools/writers/graphics/texture_writer.h"

namespace toolwriters {

namespace {

// The header is 33 words of 4 bytes, numbered 0 to 32 by the `word` calls in WorldWriter::build.
constexpr size_t kHeaderBytes = 132;
constexpr int kGridCell = 160;
// A batch of 14 triangles has 42 vertices and fills 1 + 3 * 42 = 127 quadwords: one for the count,
// then one per vertex for position, colour and texture coordinate.
constexpr int kBatchTriangles = 14;
constexpr uint16_t kTreeMarker = 0x4567;
constexpr size_t kDirectoryBytes = 20480;
constexpr size_t kSector = 2048;
constexpr int kMaxTreeDepth = 15;

void putU16At(Bytes& out, size_t at, uint16_t v) {
  out.at(at) = static_cast<uint8_t>(v);
  out.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void putF32(Bytes& out, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  putU32(out, u);
}
// Keeps the low 16 bits only, so callers for which a larger value matters check the range first,
// as build does for part rectangles.
void putI16(Bytes& out, int v) { putU16(out, static_cast<uint16_t>(static_cast<int16_t>(v))); }

// Packs a PlayStation 2 VIF code: command in the top byte, count in the next, immediate in the low
// half.
uint32_t vifCode(uint32_t cmd, uint32_t num, uint32_t imm) { return cmd << 24 | (num & 0xFF) << 16 | (imm & 0xFFFF); }
constexpr uint32_t kMscnt = 0x17000000;
// Flags in an UNPACK's immediate: kFlg adds the current double-buffer base to the address, kUsn
// zero-extends the unpacked values instead of sign-extending them.
constexpr uint32_t kFlg = 0x8000, kUsn = 0x4000;

// Rounds down for negatives too: -1 by 160 gives -1, where plain integer division gives 0 and
// would put both sides of the origin in one cell.
int floorDiv(int a, int b) { return static_cast<int>(std::floor(static_cast<double>(a) / b)); }

}  // namespace

// ---- heightfields ---------------------------------------------------------------------------

Heightfield flatField(int width, int height, int level, int flags) {
  Heightfield h;
  h.width = width;
  h.height = height;
  h.samples.assign(static_cast<size_t>(width) * height, heightSample(level, flags));
  return h;
}

// The first column is exactly `from` and the last exactly `to`, with integer steps between: 5
// columns from 0 to 10 hold 0, 2, 5, 7, 10. A single column takes `to`, which avoids dividing by
// zero.
Heightfield rampField(int width, int height, int from, int to) {
  Heightfield h = flatField(width, height, from);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      h.at(c, r) = heightSample(width > 1 ? from + (to - from) * c / (width - 1) : to);
  return h;
}

Heightfield stepField(int width, int height, int low, int high, int stepColumn) {
  Heightfield h = flatField(width, height, low);
  for (int r = 0; r < height; ++r)
    for (int c = stepColumn; c < width; ++c) h.at(c, r) = heightSample(high);
  return h;
}

Heightfield wallField(int width, int height) {
  Heightfield h = flatField(width, height, 0);
  std::fill(h.samples.begin(), h.samples.end(), kWallSample);
  return h;
}

Heightfield forbiddenField(int width, int height, int level) { return flatField(width, height, level, 1); }

Heightfield doorField(int width, int height) { return flatField(width, height, 0, 1); }

// Turns the field's four outer corners, at 4 units a cell, into world space and returns their
// bounding box rounded outwards as x low, y low, x high, y high. Sine and cosine are fixed point
// with 32767 as one, and flag bit 0 mirrors the v axis. An unturned field of 40 x 40 cells at
// origin 160, 160 gives 160, 160, 320, 320.
std::array<int, 4> partRectangle(const WorldPart& p) {
  const Heightfield& f = p.field;
  const double c = p.cosine / 32767.0, s = p.sine / 32767.0;
  double lo[2] = {1e18, 1e18}, hi[2] = {-1e18, -1e18};
  for (int cu = 0; cu < 2; ++cu) {
    for (int cv = 0; cv < 2; ++cv) {
      const double u = 4.0 * (f.firstColumn + cu * f.width), v = 4.0 * (f.firstRow + cv * f.height);
      const double x = (p.flags & 1) ? u * c + v * s + p.originX : u * c - v * s + p.originX;
      const double y = (p.flags & 1) ? u * s - v * c + p.originY : u * s + v * c + p.originY;
      lo[0] = std::min(lo[0], x);
      lo[1] = std::min(lo[1], y);
      hi[0] = std::max(hi[0], x);
      hi[1] = std::max(hi[1], y);
    }
  }
  return {static_cast<int>(std::floor(lo[0])), static_cast<int>(std::floor(lo[1])),
          static_cast<int>(std::ceil(hi[0])), static_cast<int>(std::ceil(hi[1]))};
}

// Takes the point back into each part's own cells, the inverse of the turn in partRectangle, and
// returns the highest surface there. Where parts overlap the top one wins; where no enabled part
// covers the point the result is -1e9, which callers recognise by testing against -1e8.
double groundAt(const std::vector<WorldPart>& parts, double x, double y) {
  double best = -1e9;
  for (const WorldPart& p : parts) {
    if (p.flags & 2) continue;  // disabled
    const double dx = x - p.originX, dy = y - p.originY;
    const double c = p.cosine / 32767.0, s = p.sine / 32767.0;
    const double u = (dx * c + dy * s) / 4.0;
    const double v = ((p.flags & 1) ? dx * s - dy * c : -dx * s + dy * c) / 4.0;
    const int col = static_cast<int>(std::floor(u)) - p.field.firstColumn;
    const int row = static_cast<int>(std::floor(v)) - p.field.firstRow;
    if (col < 0 || row < 0 || col >= p.field.width || row >= p.field.height) continue;
    const uint16_t sample = p.field.samples[static_cast<size_t>(row) * p.field.width + col];
    // The height sits above the low four bits. The sample is made signed before the shift so that
    // heights below zero survive: 0xFFF0 gives -1.
    best = std::max(best, static_cast<double>((static_cast<int16_t>(sample) >> 4) + p.baseHeight));
  }
  return best;
}

// Samples the ground at points 24 units apart and gives each a word with one bit per direction in
// which the neighbouring point can be reached. A step must not rise or fall more than 12 units
// between its ends, must have ground all the way and must meet nothing higher than 12 above its
// lower end. Each sample scans every part, so the time grows with points times parts.
PathsGrid buildPathsGrid(const std::vector<WorldPart>& parts) {
  constexpr int kCell = 24;
  constexpr double kStep = 12.0;
  PathsGrid g;
  if (parts.empty()) return g;
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (const WorldPart& p : parts) {
    const auto r = partRectangle(p);
    x0 = std::min(x0, r[0]);
    y0 = std::min(y0, r[1]);
    x1 = std::max(x1, r[2]);
    y1 = std::max(y1, r[3]);
  }
  g.column = floorDiv(x0, kCell);
  g.row = floorDiv(y0, kCell);
  // The last point is included, hence the + 1: parts from 0 to 160 give columns 0 to 6, a width of
  // 7.
  g.width = floorDiv(x1, kCell) - g.column + 1;
  g.height = floorDiv(y1, kCell) - g.row + 1;
  g.entries.assign(static_cast<size_t>(g.width) * g.height, 0);
  // The order fixes the bit numbers: bit 0 is +x, bit 2 +y, bit 4 -x, bit 6 -y, with the diagonals
  // on the odd bits between them.
  static const int dirs[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  for (int row = 0; row < g.height; ++row) {
    for (int col = 0; col < g.width; ++col) {
      const double ax = (col + g.column) * kCell, ay = (row + g.row) * kCell;
      const double ha = groundAt(parts, ax, ay);
      if (ha < -1e8) continue;
      uint32_t bits = 0;
      for (int d = 0; d < 8; ++d) {
        const double bx = ax + dirs[d][0] * kCell, by = ay + dirs[d][1] * kCell;
        const double hb = groundAt(parts, bx, by);
        if (hb < -1e8 || std::fabs(hb - ha) > kStep) continue;
        // Measured from the lower end, so the test gives the same answer in both directions. Only
        // rises are limited between the ends; a dip passes as long as there is ground.
        const double top = std::min(ha, hb) + kStep;
        // Samples fall at most 4 units apart, the size of a field cell: a straight step of 24
        // makes 6 intervals and 5 inner samples, a diagonal one of about 33.9 makes 9 and 8.
        const int steps = static_cast<int>(std::ceil(std::hypot(bx - ax, by - ay) / 4.0));
        bool clear = true;
        for (int k = 1; k < steps && clear; ++k) {
          const double t = static_cast<double>(k) / steps;
          const double h = groundAt(parts, ax + (bx - ax) * t, ay + (by - ay) * t);
          clear = h > -1e8 && h <= top;
        }
        if (clear) bits |= 1u << d;
      }
      g.entries[static_cast<size_t>(row) * g.width + col] = bits;
    }
  }
  return g;
}

// ---- object data ------------------------------------------------------------------------------

Bytes worldGeometry(const std::vector<WorldTriangle>& triangles) {
  // Builds VIF code that loads each batch into vector unit memory and starts the microprogram on
  // it. Inside a batch the data lies by kind, not by vertex: the count at address 0, n positions
  // from 1, n colours from 1 + n and n texture coordinates from 1 + 2n. The addresses and the
  // order of the loops must change together.
  Bytes code;
  size_t vertices = 0;
  for (size_t first = 0; first < triangles.size(); first += kBatchTriangles) {
    const size_t count = std::min<size_t>(kBatchTriangles, triangles.size() - first);
    const uint32_t n = static_cast<uint32_t>(3 * count);
    vertices += n;
    // Command 0x6C unpacks four 32-bit values per quadword; this one loads the single quadword
    // holding the vertex count.
    putU32(code, vifCode(0x6C, 1, kFlg | 0));
    putU32(code, n);
    putU32(code, 0);
    putU32(code, 0);
    putU32(code, 0);
    putU32(code, vifCode(0x6C, n, kFlg | 1));
    for (size_t t = first; t < first + count; ++t)
      for (const WorldVertex& v : triangles[t]) {
        putF32(code, v.x);
        putF32(code, v.y);
        putF32(code, v.z);
        putF32(code, 0.0f);
      }
    // Command 0x6E unpacks four 8-bit values, unsigned here so that a shade of 128 or more does
    // not turn negative.
    putU32(code, vifCode(0x6E, n, kFlg | kUsn | (1 + n)));
    for (size_t t = first; t < first + count; ++t)
      for (const WorldVertex& v : triangles[t]) putBytes(code, v.colour.data(), 4);
    putU32(code, vifCode(0x6D, n, kFlg | (1 + 2 * n)));
    for (size_t t = first; t < first + count; ++t)
      for (const WorldVertex& v : triangles[t]) {
        // Written as a negated comparison so that NaN is refused as well, since every comparison
        // with NaN is false.
        if (!(std::fabs(v.s) <= 8.0f) || !(std::fabs(v.t) <= 8.0f))
          throw WriterError("a texture coordinate leaves -8..8");
        // One texture repeat is 4096, so 1.5 is stored as 6144. The zero word after the pair fills
        // the other two of the four 16-bit values that command 0x6D unpacks.
        putI16(code, static_cast<int>(std::lround(v.s * 4096.0f)));
        putI16(code, static_cast<int>(std::lround(v.t * 4096.0f)));
        putU32(code, 0);
      }
    // Starts the batch just loaded, so it has to follow all four unpacks.
    putU32(code, kMscnt);
  }
  padTo(code, 16);
  Bytes out;
  // The size counts quadwords of code without this 16-byte header, which is why the code is padded
  // to 16 first. One full batch is 1212 bytes, padded to 1216, and stored as 76.
  putU32(out, static_cast<uint32_t>(code.size() / 16));
  putU32(out, static_cast<uint32_t>(vertices));
  putU32(out, 0);
  putU32(out, 0);
  out.insert(out.end(), code.begin(), code.end());
  return out;
}

Bytes placedModelData(const std::string& lump, const std::string& model, uint32_t flags) {
  // Each name has a field of 80 bytes; 79 characters leave at least one of the zeros as its
  // terminator.
  if (lump.size() >= 80 || model.size() >= 80) throw WriterError("a placed model's names take 79 characters at most");
  Bytes out(176, 0);
  std::memcpy(out.data(), lump.data(), lump.size());
  std::memcpy(out.data() + 80, model.data(), model.size());
  setU32(out, 172, flags);
  return out;
}

// The put order is the record's layout, so a field added or moved here shifts all that follow it.
// The tail is filled with zeros to the fixed 72 bytes.
Bytes emitterData(const WorldEmitter& e) {
  Bytes out;
  putBytes(out, e.colour.data(), 8);
  putU16(out, e.startSize);
  putU16(out, e.endSize);
  putI16(out, e.gravity);
  putU8(out, e.lifeClass);
  putU8(out, e.type);
  putU8(out, e.texture);
  putU8(out, static_cast<uint8_t>(e.rate));
  for (int16_t v : e.offset) putI16(out, v);
  for (int16_t v : e.velocity) putI16(out, v);
  putI16(out, e.yaw);
  putI16(out, e.pitch);
  for (uint16_t v : e.boxSize) putU16(out, v);
  putI16(out, e.speedVariation);
  putI16(out, e.cone);
  putU32(out, static_cast<uint32_t>(e.onTime));
  putU32(out, static_cast<uint32_t>(e.offTime));
  putU8(out, e.orientation);
  out.resize(72, 0);
  return out;
}

Bytes lightData(const WorldLight& l) {
  // The first 16 bytes stay zero and the light's own fields start behind them; the record is then
  // filled up to 44 bytes.
  Bytes out(16, 0);
  putU16(out, l.minRadius);
  putU16(out, l.maxRadius);
  putU16(out, l.mode);
  putU16(out, l.period);
  for (int16_t c : l.colour) putI16(out, c);
  putU16(out, l.haloSize);
  putU8(out, l.noiseShift);
  putBytes(out, l.haloColour.data(), 3);
  putU8(out, l.haloAlpha);
  putU8(out, l.halo);
  putU8(out, l.haloPull);
  out.resize(44, 0);
  return out;
}

// Writes the neighbours' object indices, -1 where there is none, then zeros up to byte 16, then
// 128 bytes that are all 0xFF when everything moves and all 0 otherwise.
Bytes waterData(const std::array<int16_t, 4>& neighbours, bool allMoving) {
  Bytes out;
  for (int16_t n : neighbours) putI16(out, n);
  out.resize(16, 0);
  out.resize(144, allMoving ? 0xFF : 0);
  return out;
}

// ---- the tree --------------------------------------------------------------------------------

namespace {

// Splits the objects in two by the order of their box centres, along x or y, whichever the centres
// spread over more, and recurses. Height is recorded but never split on. The halves are equal in
// number, not in space, so objects with identical centres still separate.
WorldTreeNode treeOver(const std::vector<WorldObject>& objects, std::vector<int> ids, int depth) {
  WorldTreeNode n;
  // Depth 14 makes a leaf however many objects remain, which keeps built trees within the depth
  // writeTree accepts.
  if (ids.size() <= 8 || depth >= kMaxTreeDepth - 1) {
    n.objects = ids;
    return n;
  }
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (int i : ids)
    for (int a = 0; a < 3; ++a) {
      const float c = (objects[i].box[a] + objects[i].box[a + 3]) / 2;
      lo[a] = std::min(lo[a], c);
      hi[a] = std::max(hi[a], c);
    }
  const int axis = hi[0] - lo[0] >= hi[1] - lo[1] ? 0 : 1;
  // Twice the centre is compared, which orders the same as the centre. The stable sort keeps equal
  // objects in index order, so the same input gives the same tree.
  std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
    return objects[a].box[axis] + objects[a].box[axis + 3] < objects[b].box[axis] + objects[b].box[axis + 3];
  });
  const size_t half = ids.size() / 2;
  std::vector<int> first(ids.begin(), ids.begin() + static_cast<long>(half)), second(ids.begin() + static_cast<long>(half), ids.end());
  // The two sides are bounded by box edges, not centres, so they may overlap: firstMax can exceed
  // secondMin when large objects meet at the split.
  float firstMax = -1e30f, secondMin = 1e30f, zlo = 1e30f, zhi = -1e30f;
  for (int i : first) firstMax = std::max(firstMax, objects[i].box[axis + 3]);
  for (int i : second) secondMin = std::min(secondMin, objects[i].box[axis]);
  for (int i : ids) {
    zlo = std::min(zlo, objects[i].box[2]);
    zhi = std::max(zhi, objects[i].box[5]);
  }
  n.leaf = false;
  n.axis = axis;
  // Bounds are stored in steps of 4 units and rounded outwards so that no object sticks out: an
  // upper edge of 10 becomes 3, a lower edge of 10 becomes 2.
  n.firstUpper = static_cast<int32_t>(std::ceil(firstMax / 4.0f));
  n.secondLower = static_cast<int32_t>(std::floor(secondMin / 4.0f));
  n.zLow = static_cast<int32_t>(std::floor(zlo / 4.0f));
  n.zHigh = static_cast<int32_t>(std::ceil(zhi / 4.0f));
  for (int i : ids) n.water = n.water || (objects[i].flags & 0x80);
  n.children.push_back(treeOver(objects, first, depth + 1));
  n.children.push_back(treeOver(objects, second, depth + 1));
  return n;
}

// Writes the tree in 16-bit words, parent before children. A leaf is its count and object indices.
// A split is a head word with the top bit set, four 32-bit bounds as low and high halves, a skip
// count, then both children. The top bit tells them apart, so a leaf's count has to stay below
// 0x8000.
void writeTree(Bytes& out, const WorldTreeNode& n, int depth) {
  if (depth > kMaxTreeDepth) throw WriterError("a visibility tree deeper than 15");
  if (n.leaf) {
    putU16(out, static_cast<uint16_t>(n.objects.size()));
    for (int i : n.objects) putU16(out, static_cast<uint16_t>(i));
    return;
  }
  if (n.children.size() != 2) throw WriterError("a tree split has two children");
  putU16(out, static_cast<uint16_t>(0x8000 | (n.water ? 0x4000 : 0) | n.axis));
  for (int32_t v : {n.firstUpper, n.secondLower, n.zLow, n.zHigh}) {
    putU16(out, static_cast<uint16_t>(static_cast<uint32_t>(v)));
    putU16(out, static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16));
  }
  const size_t skipAt = out.size();
  putU16(out, 0);
  writeTree(out, n.children[0], depth + 1);
  // The skip counts words from the skip word itself, so adding it there lands on the second child:
  // a first child that is a leaf of 3 objects takes 4 words and gives a skip of 5.
  const size_t skip = (out.size() - skipAt) / 2;
  if (skip > 32767) throw WriterError("a tree's first child is too large to skip");
  putU16At(out, skipAt, static_cast<uint16_t>(skip));
  writeTree(out, n.children[1], depth + 1);
}

}  // namespace

// Leaves hold indices in the order given, so the objects must not be reordered between building
// the tree and writing the resource.
WorldTreeNode buildWorldTree(const std::vector<WorldObject>& objects) {
  std::vector<int> ids(objects.size());
  std::iota(ids.begin(), ids.end(), 0);
  return treeOver(objects, ids, 0);
}

// ---- the resource ---------------------------------------------------------------------------

int WorldWriter::addPart(const WorldPart& part) {
  if (part.field.samples.size() != static_cast<size_t>(part.field.width) * part.field.height)
    throw WriterError("a heightfield needs width x height samples");
  parts_.push_back(part);
  return static_cast<int>(parts_.size()) - 1;
}

// The returned index is how doors and water tiles refer to the object, so callers rely on objects
// being kept in the order they were added.
int WorldWriter::addObject(const WorldObject& object) {
  objects_.push_back(object);
  return static_cast<int>(objects_.size()) - 1;
}

int WorldWriter::addDoor(const WorldDoor& door) {
  doors_.push_back(door);
  return static_cast<int>(doors_.size()) - 1;
}

// Table entries belong to pages by position, the first to page `first`; build writes 0, 0 for
// pages beyond the table's end.
void WorldWriter::setPages(int first, int last, bool streamed, const std::vector<std::array<uint32_t, 2>>& table) {
  firstPage_ = first;
  lastPage_ = last;
  streamed_ = streamed;
  pageTable_ = table;
}

// Writes the header and the fixed-size object and part records as zeros, then appends each section
// and patches its offset in. Offsets count from the start of the resource except the grid's cell
// entries, which count from their list area. Sections that are absent leave their header words 0.
// Object data comes after the other sections, and the optional layout block last of all.
Bytes WorldWriter::build() const {
  for (const WorldDoor& d : doors_) {
    if (d.part < 0 || d.part >= static_cast<int>(parts_.size())) throw WriterError("a door names no part");
    if (d.firstObject < 0 || d.objectCount < 0 || d.firstObject + d.objectCount > static_cast<int>(objects_.size()))
      throw WriterError("a door names objects that do not exist");
  }
  Bytes out(kHeaderBytes, 0);
  auto word = [&](int w, uint32_t v) { setU32(out, 4 * static_cast<size_t>(w), v); };

  padTo(out, 16);
  // Object records are reserved here and filled near the end, when the position of each object's
  // data is known.
  const size_t objectsAt = out.size();
  out.resize(objectsAt + 60 * objects_.size(), 0);

  padTo(out, 16);
  const size_t partsAt = out.size();
  out.resize(partsAt + 36 * parts_.size(), 0);
  std::vector<std::array<int, 4>> rects;
  for (size_t i = 0; i < parts_.size(); ++i) {
    const WorldPart& p = parts_[i];
    const std::array<int, 4> r = partRectangle(p);
    for (int v : r)
      if (v < -32768 || v > 32767) throw WriterError("a part leaves the 16-bit world rectangle");
    rects.push_back(r);
    // Each heightfield is appended behind the whole array of part records; its offset then goes
    // into the record at byte 12.
    padTo(out, 4);
    const size_t fieldAt = out.size();
    putU32(out, static_cast<uint32_t>(p.field.firstColumn));
    putU32(out, static_cast<uint32_t>(p.field.firstRow));
    putU32(out, static_cast<uint32_t>(p.field.width));
    putU32(out, static_cast<uint32_t>(p.field.height));
    // The lowest and highest heights are those of the samples alone, without the part's base
    // height.
    int lowest = 32767, highest = -32768;
    for (uint16_t s : p.field.samples) {
      lowest = std::min(lowest, static_cast<int16_t>(s) >> 4);
      highest = std::max(highest, static_cast<int16_t>(s) >> 4);
    }
    // Without samples the search's starting values would be left, with the lowest above the
    // highest.
    if (p.field.samples.empty()) lowest = highest = 0;
    putI16(out, lowest);
    putI16(out, highest);
    for (uint16_t s : p.field.samples) putU16(out, s);
    const size_t at = partsAt + 36 * i;
    for (int k = 0; k < 4; ++k) putU16At(out, at + 2 * k, static_cast<uint16_t>(static_cast<int16_t>(r[k])));
    setU32(out, at + 12, static_cast<uint32_t>(fieldAt));
    putU16At(out, at + 16, p.flags);
    setU32(out, at + 20, static_cast<uint32_t>(p.originX));
    setU32(out, at + 24, static_cast<uint32_t>(p.originY));
    setU32(out, at + 28, static_cast<uint32_t>(p.baseHeight));
    putU16At(out, at + 32, static_cast<uint16_t>(p.cosine));
    putU16At(out, at + 34, static_cast<uint16_t>(p.sine));
  }
  if (!parts_.empty()) {
    word(7, static_cast<uint32_t>(parts_.size()));
    word(8, static_cast<uint32_t>(partsAt));
  }

  // The grid over every part's rectangle, and its lists.
  if (withGrid_ && !parts_.empty()) {
    int c0 = INT32_MAX, r0 = INT32_MAX, c1 = INT32_MIN, r1 = INT32_MIN;
    for (const auto& r : rects) {
      c0 = std::min(c0, floorDiv(r[0], kGridCell));
      r0 = std::min(r0, floorDiv(r[1], kGridCell));
      c1 = std::max(c1, floorDiv(r[2], kGridCell));
      r1 = std::max(r1, floorDiv(r[3], kGridCell));
    }
    const int width = c1 - c0 + 1, height = r1 - r0 + 1;
    std::vector<std::vector<int16_t>> lists(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < rects.size(); ++i) {
      const auto& r = rects[i];
      // A part is listed in every cell its rectangle touches, upper edge included: one from 0 to
      // 160 goes into columns 0 and 1. Indices are added in ascending order, so equal sets of
      // parts make equal lists.
      for (int row = floorDiv(r[1], kGridCell); row <= floorDiv(r[3], kGridCell); ++row)
        for (int col = floorDiv(r[0], kGridCell); col <= floorDiv(r[2], kGridCell); ++col)
          lists[static_cast<size_t>(row - r0) * width + (col - c0)].push_back(static_cast<int16_t>(i));
    }
    padTo(out, 16);
    const size_t gridAt = out.size();
    out.resize(gridAt + 4 * lists.size(), 0);
    padTo(out, 16);
    const size_t area = out.size();
    // Cells with the same parts share one stored list. All empty cells therefore point at a single
    // list that is only the -1 end mark.
    std::map<std::vector<int16_t>, uint32_t> placed;
    for (size_t k = 0; k < lists.size(); ++k) {
      auto it = placed.find(lists[k]);
      if (it == placed.end()) {
        it = placed.emplace(lists[k], static_cast<uint32_t>(out.size() - area)).first;
        for (int16_t v : lists[k]) putI16(out, v);
        putI16(out, -1);
      }
      setU32(out, gridAt + 4 * k, it->second);
    }
    word(2, static_cast<uint32_t>(c0));
    word(3, static_cast<uint32_t>(r0));
    word(4, static_cast<uint32_t>(width));
    word(5, static_cast<uint32_t>(height));
    word(6, static_cast<uint32_t>(gridAt));
    word(30, static_cast<uint32_t>(area));
  }

  if (withPaths_ && !parts_.empty()) {
    const PathsGrid g = buildPathsGrid(parts_);
    padTo(out, 16);
    word(10, static_cast<uint32_t>(g.column));
    word(11, static_cast<uint32_t>(g.row));
    word(12, static_cast<uint32_t>(g.width));
    word(13, static_cast<uint32_t>(g.height));
    word(14, static_cast<uint32_t>(out.size()));
    for (uint32_t e : g.entries) putU32(out, e);
  }

  if (!doors_.empty()) {
    padTo(out, 16);
    word(20, static_cast<uint32_t>(doors_.size()));
    word(21, static_cast<uint32_t>(out.size()));
    for (const WorldDoor& d : doors_) {
      putU32(out, static_cast<uint32_t>(d.firstObject));
      putI16(out, d.objectCount);
      putU16(out, 0);
      for (int32_t v : d.pivot) putU32(out, static_cast<uint32_t>(v));
      putI16(out, d.restCosine);
      putI16(out, d.restSine);
      putI16(out, d.part);
      putU16(out, 0);
    }
  }

  // One pair of words for each page number from first to last, whether the page exists or not.
  // With the last page below the first, the table is empty.
  padTo(out, 16);
  word(22, static_cast<uint32_t>(firstPage_));
  word(23, static_cast<uint32_t>(lastPage_));
  word(24, streamed_ ? 1 : 0);
  word(25, static_cast<uint32_t>(out.size()));
  for (int p = firstPage_; p <= lastPage_; ++p) {
    const size_t i = static_cast<size_t>(p - firstPage_);
    putU32(out, i < pageTable_.size() ? pageTable_[i][0] : 0);
    putU32(out, i < pageTable_.size() ? pageTable_[i][1] : 0);
  }
  // The segment size goes into its header word as the float's bits, not as a converted integer.
  uint32_t size;
  std::memcpy(&size, &segmentSize_, 4);
  word(26, size);
  word(29, flags_);

  if (withTree_ && !objects_.empty()) {
    padTo(out, 16);
    word(1, static_cast<uint32_t>(out.size()));
    // The optional marker comes before the tree's first word, and header word 1 points at the
    // marker when it is there.
    if (marker_) putU16(out, kTreeMarker);
    writeTree(out, treeGiven_ ? tree_ : buildWorldTree(objects_), 0);
  }

  if (!automapTexture_.empty() && !automapImage_.empty()) {
    padTo(out, 16);
    word(27, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), automapTexture_.begin(), automapTexture_.end());
    padTo(out, 16);
    word(32, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), automapImage_.begin(), automapImage_.end());
  }

  word(0, static_cast<uint32_t>(objects_.size()));
  word(9, static_cast<uint32_t>(objectsAt));
  for (size_t i = 0; i < objects_.size(); ++i) {
    const WorldObject& o = objects_[i];
    padTo(out, 16);
    const size_t dataAt = out.size();
    out.insert(out.end(), o.data.begin(), o.data.end());
    // Assembled apart and copied over the reserved record: two words, six box floats, two words,
    // three translations and four 16-bit values make the 60 bytes.
    Bytes h;
    putU32(h, static_cast<uint32_t>(dataAt));
    putU32(h, 0);
    for (float v : o.box) putF32(h, v);
    putU32(h, o.textureOffset);
    putU32(h, o.flags);
    for (int32_t v : o.translation) putU32(h, static_cast<uint32_t>(v));
    putI16(h, o.page);
    putI16(h, o.cosine);
    putI16(h, o.sine);
    putU16(h, 0);
    std::memcpy(out.data() + objectsAt + 60 * i, h.data(), 60);
  }
  padTo(out, 16);
  if (layout_) {
    // Header word 30 holds the grid's list area, but with a layout block it holds the end of that
    // block, so a resource can have only one of the two.
    if (withGrid_ && !parts_.empty()) throw WriterError("a generated level's source world has no collision grid");
    const uint32_t at = static_cast<uint32_t>(out.size());
    // The block contains offsets from the resource's start, so it is made only now that its own
    // position is final.
    const Bytes block = layout_(at);
    out.insert(out.end(), block.begin(), block.end());
    padTo(out, 16);
    word(28, at);
    word(30, static_cast<uint32_t>(out.size()));
  }
  return out;
}

// ---- the automap ------------------------------------------------------------------------------

Bytes automapImage(const AutomapImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.cells.size() != static_cast<size_t>(image.width * image.height))
    throw WriterError("an automap image needs width x height cells");
  Bytes out;
  putI16(out, image.offsetX);
  putI16(out, image.offsetY);
  putI16(out, static_cast<int16_t>(image.width));
  putI16(out, static_cast<int16_t>(image.height));
  for (uint16_t c : image.cells) putU16(out, c);
  return out;
}

// Rasterises the plan's rectangles into map cells, the strongest kind winning in each, then marks
// floor cells that border a wall or the map's edge. The offsets are the negated lowest cell, so
// adding them to a world cell gives its place in the image.
AutomapImage automapFromPlan(const std::vector<PlanRect>& plan) {
  if (plan.empty()) throw WriterError("an automap needs a floor plan");
  auto cellFloor = [](int v) { return static_cast<int>(std::floor(v / static_cast<double>(kMapCellUnits))); };
  int cx0 = 1 << 30, cy0 = 1 << 30, cx1 = -(1 << 30), cy1 = -(1 << 30);
  for (const PlanRect& r : plan) {
    cx0 = std::min(cx0, cellFloor(r.x0));
    cy0 = std::min(cy0, cellFloor(r.y0));
    // Upper edges are exclusive; without the - 1 a rectangle ending exactly on a cell boundary
    // would also claim the next cell.
    cx1 = std::max(cx1, cellFloor(r.x1 - 1));
    cy1 = std::max(cy1, cellFloor(r.y1 - 1));
  }
  AutomapImage m;
  m.width = cx1 - cx0 + 1;
  m.height = cy1 - cy0 + 1;
  m.offsetX = static_cast<int16_t>(-cx0);
  m.offsetY = static_cast<int16_t>(-cy0);
  std::vector<uint8_t> kinds(static_cast<size_t>(m.width * m.height), kMapNothing);
  // Door beats wall, wall beats water, water beats floor, so the result does not depend on the
  // order of the statements. A door set into a wall stays visible.
  auto strength = [](uint8_t k) { return k == kMapDoor ? 4 : k == kMapWall ? 3 : k == kMapWater ? 2 : k == kMapFloor ? 1 : 0; };
  for (const PlanRect& r : plan) {
    for (int cy = cellFloor(r.y0); cy <= cellFloor(r.y1 - 1); ++cy) {
      for (int cx = cellFloor(r.x0); cx <= cellFloor(r.x1 - 1); ++cx) {
        uint8_t& k = kinds[static_cast<size_t>((cy - cy0) * m.width + (cx - cx0))];
        if (strength(r.kind) > strength(k)) k = r.kind;
      }
    }
  }
  m.cells.resize(kinds.size());
  const int dx[4] = {0, 1, 0, -1}, dy[4] = {1, 0, -1, 0};
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) {
      const uint8_t k = kinds[static_cast<size_t>(y * m.width + x)];
      uint16_t c = k;
      if (k == kMapFloor) {
        // Directions are tried as +y, +x, -y, -x and the first with a wall or the map's edge wins.
        // Bit 5 marks an edge and bits 3 and 4 hold the direction: a wall only at -y adds 0x20 and
        // 2 << 3, together 0x30.
        for (int d = 0; d < 4; ++d) {
          const int nx = x + dx[d], ny = y + dy[d];
          const bool outside = nx < 0 || ny < 0 || nx >= m.width || ny >= m.height;
          if (outside || kinds[static_cast<size_t>(ny * m.width + nx)] == kMapWall) {
            c = static_cast<uint16_t>(c | 0x20 | d << 3);
            break;
          }
        }
      }
      m.cells[static_cast<size_t>(y * m.width + x)] = c;
    }
  }
  return m;
}

Bytes automapTexture() {
  TexturePixels t;
  t.width = t.height = 8;
  t.colours.assign(64, 0x80B4C8D2u);
  return textureResource(t);
}

// ---- the texture file ------------------------------------------------------------------------

Bytes levelTextureFile(const std::vector<LevelPage>& pages, std::vector<std::array<uint32_t, 2>>* table) {
  // The directory is a leading word, 12 bytes a page and an end word, so 20480 bytes hold (20480 -
  // 8) / 12 = 1706 pages and the end word still fits.
  if (pages.size() > (kDirectoryBytes - 8) / 12) throw WriterError("too many pages for the directory");
  Bytes out(kDirectoryBytes, 0);
  if (table) table->clear();
  // The first word of the directory is left 0; entries of number, position and size start behind
  // it.
  size_t entry = 4;
  for (const LevelPage& p : pages) {
    if (p.number == 0 && entry == 4) throw WriterError("a first page numbered 0 reads as an empty directory");
    // Pages start on 2048-byte sector boundaries, the first at 20480 right behind the directory.
    // The recorded size is the page's own, without the padding.
    padTo(out, kSector);
    const uint32_t position = static_cast<uint32_t>(out.size()), size = static_cast<uint32_t>(p.page.size());
    out.insert(out.end(), p.page.begin(), p.page.end());
    setU32(out, entry, static_cast<uint32_t>(p.number));
    setU32(out, entry + 4, position);
    setU32(out, entry + 8, size);
    entry += 12;
    if (table) table->push_back({position, size});
  }
  setU32(out, entry, 0xFFFFFFFFu);
  padTo(out, kSector);
  return out;
}

// ---- level sources ---------------------------------------------------------------------------

namespace {

constexpr float kTexelSpan = 64.0f;  // world units per texture repeat
constexpr int kQuad = 120;           // ground quads
constexpr int kPartSpan = 160;       // ground parts
constexpr int kFaceSpan = 256;       // longest piece of a side face

// What the statements gather while a source is read. Later statements depend on earlier ones: the
// segment size in force decides where geometry is cut and which page it looks up.
struct Level {
  std::string folder;
  float segment = 960.0f;
  int firstPage = 0, lastPage = -1;
  bool streamed = false;
  std::map<std::string, TexturePixels> textures;
  std::map<int, std::vector<std::string>> pageTextures;
  std::vector<LevelPage> pages;
  WorldWriter writer;
  int waterTiles = 0;
  std::vector<PlanRect> plan;
  bool automap = false;
};

// Base 0 accepts 0x for hexadecimal but also reads a leading 0 as octal, so "010" is 8. Trailing
// characters are refused here; text with no number at all makes std::stol throw a logic_error,
// which buildLevel turns into a message with the line.
int number(const std::string& w) {
  size_t used = 0;
  const long v = std::stol(w, &used, 0);
  if (used != w.size()) throw WriterError("'" + w + "' is no whole number");
  return static_cast<int>(v);
}

float real(const std::string& w) {
  size_t used = 0;
  const float v = std::stof(w, &used);
  if (used != w.size()) throw WriterError("'" + w + "' is no number");
  return v;
}

std::vector<int> numbers(const std::string& list) {
  std::vector<int> out;
  std::stringstream in(list);
  for (std::string part; std::getline(in, part, ',');) out.push_back(number(part));
  return out;
}

// A 4-bit picture is relabelled as 8-bit and its palette filled with zeros to 256 entries. The
// Huffman and vector-quantised page forms take their pixels through here.
TexturePixels eightBit(TexturePixels p) {
  p = palettise(p);
  if (p.kind == TexturePixels::Indexed4) {
    p.kind = TexturePixels::Indexed8;
    p.colours.resize(256, 0);
  }
  return p;
}

// The page of the segment holding a point, and the texture's offset in it.
std::pair<int16_t, uint32_t> pageOf(const Level& l, float x, float y, const std::string& texture) {
  // Segment 0, 0 is page 5050, and the 50 added to each index keeps segments left of or below the
  // origin positive: x = -1 with y = 0 lies on page 5049.
  const int column = static_cast<int>(std::floor(x / l.segment)) + 50, row = static_cast<int>(std::floor(y / l.segment)) + 50;
  const int page = row * 100 + column;
  auto it = l.pageTextures.find(page);
  if (it == l.pageTextures.end()) throw WriterError("no page " + std::to_string(page) + " for the segment there");
  const auto t = std::find(it->second.begin(), it->second.end(), texture);
  if (t == it->second.end()) throw WriterError("page " + std::to_string(page) + " holds no texture '" + texture + "'");
  // Textures take 64 bytes each behind the page's first 64, in the order the page statement named
  // them: the third is at 192.
  return {static_cast<int16_t>(page), static_cast<uint32_t>(64 + 64 * (t - it->second.begin()))};
}

WorldVertex vertex(float x, float y, float z, float s, float t, uint8_t shade) {
  WorldVertex v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.s = s;
  v.t = t;
  v.colour = {shade, shade, shade, 0};
  return v;
}

// A quad a-b-c-d (counter-clockwise) as two triangles.
void quad(std::vector<WorldTriangle>& out, const WorldVertex& a, const WorldVertex& b, const WorldVertex& c,
          const WorldVertex& d) {
  out.push_back({a, b, c});
  out.push_back({a, c, d});
}

// A horizontal (or x-sloped) surface over [x0, x1] x [y0, y1] in quads,
// its height at x given by z(x), texture coordinates from each quad's corner.
template <class Z>
void surface(std::vector<WorldTriangle>& out, float x0, float y0, float x1, float y1, Z z) {
  for (float x = x0; x < x1; x += kQuad) {
    const float xe = std::min(x + kQuad, x1);
    for (float y = y0; y < y1; y += kQuad) {
      const float ye = std::min(y + kQuad, y1);
      // Coordinates restart at 0 in every quad, so they stay small however large the surface is; a
      // full quad of 120 units reaches 120 / 64 = 1.875.
      const float s1 = (xe - x) / kTexelSpan, t1 = (ye - y) / kTexelSpan;
      quad(out, vertex(x, y, z(x), 0, 0, 128), vertex(xe, y, z(xe), s1, 0, 128), vertex(xe, ye, z(xe), s1, t1, 128),
           vertex(x, ye, z(x), 0, t1, 128));
    }
  }
}

// The four sides of a box from z0 to z1 (bottoms at z0b(x) when sloped).
void sides(std::vector<WorldTriangle>& out, float x0, float y0, float x1, float y1, float z0, float z1) {
  const float h = (z1 - z0) / kTexelSpan;
  // A box of no height, or with its top below its bottom, gets no sides. At 64 units a repeat, one
  // taller than 512 units makes worldGeometry throw, since only the length of a face is cut, not
  // its height.
  if (!(h > 0.0f)) return;
  auto face = [&](float ax, float ay, float bx, float by, uint8_t shade) {
    const float len = std::hypot(bx - ax, by - ay);
    for (float d = 0; d < len; d += kFaceSpan) {
      const float e = std::min(d + kFaceSpan, len);
      const float px = ax + (bx - ax) * d / len, py = ay + (by - ay) * d / len;
      const float qx = ax + (bx - ax) * e / len, qy = ay + (by - ay) * e / len;
      const float s = (e - d) / kTexelSpan;
      quad(out, vertex(px, py, z0, 0, h, shade), vertex(qx, qy, z0, s, h, shade), vertex(qx, qy, z1, s, 0, shade),
           vertex(px, py, z1, 0, 0, shade));
    }
  };
  // The corners run counter-clockwise seen from above, which makes each face look outwards. The
  // two shades, both darker than the 128 of flat surfaces, set the sides apart.
  face(x0, y0, x1, y0, 96);
  face(x1, y0, x1, y1, 112);
  face(x1, y1, x0, y1, 96);
  face(x0, y1, x0, y0, 112);
}

void addGeometry(Level& l, const std::vector<WorldTriangle>& tris, const std::string& texture, uint32_t flags = 0,
                 std::array<int32_t, 3> translation = {0, 0, 0}, std::array<float, 6> box = {}) {
  if (tris.empty()) return;
  WorldObject o;
  o.flags = flags;
  // An all-zero box means none was given, so it is taken from the vertices. Translations are in
  // quarter units while boxes are in world units, hence the division by 4.
  if (box == std::array<float, 6>{}) {
    box = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (const WorldTriangle& t : tris)
      for (const WorldVertex& v : t) {
        const float p[3] = {v.x + translation[0] / 4.0f, v.y + translation[1] / 4.0f, v.z + translation[2] / 4.0f};
        for (int a = 0; a < 3; ++a) {
          box[a] = std::min(box[a], p[a]);
          box[a + 3] = std::max(box[a + 3], p[a]);
        }
      }
  }
  o.box = box;
  o.translation = translation;
  // The centre of the box alone chooses the page, so geometry crossing a segment border is
  // textured from one side's page; perSegment cuts floors to avoid that.
  std::tie(o.page, o.textureOffset) = pageOf(l, (box[0] + box[3]) / 2, (box[1] + box[4]) / 2, texture);
  o.data = worldGeometry(tris);
  l.writer.addObject(o);
}

// Collision over a rectangle in parts of at most 160 units, each sample from
// the field maker given the part's first column and its size in cells.
template <class Make>
void collision(Level& l, int x0, int y0, int x1, int y1, int base, Make make) {
  for (int x = x0; x < x1; x += kPartSpan) {
    for (int y = y0; y < y1; y += kPartSpan) {
      WorldPart p;
      // Cells are 4 units and rounded up, so a strip of 10 units gets 3 and is covered to its end.
      const int w = (std::min(x + kPartSpan, x1) - x + 3) / 4, h = (std::min(y + kPartSpan, y1) - y + 3) / 4;
      p.field = make((x - x0) / 4, w, h);
      p.originX = x;
      p.originY = y;
      p.baseHeight = base;
      l.writer.addPart(p);
    }
  }
}

// Splits a rectangle on segment boundaries so each piece takes one page.
template <class F>
void perSegment(const Level& l, float x0, float y0, float x1, float y1, F f) {
  const float s = l.segment;
  for (float x = x0; x < x1;) {
    // Cuts at the next boundary strictly after x, so a start that lies on one still advances: with
    // segments of 960, 900 to 1000 becomes 900 to 960 and 960 to 1000.
    const float xe = std::min(x1, (std::floor(x / s) + 1) * s);
    for (float y = y0; y < y1;) {
      const float ye = std::min(y1, (std::floor(y / s) + 1) * s);
      f(x, y, xe, ye);
      y = ye;
    }
    x = xe;
  }
}

void parseKeyValues(const std::vector<std::string>& w, size_t from, const std::function<void(const std::string&, const std::string&)>& f) {
  for (size_t i = from; i < w.size(); ++i) {
    const size_t eq = w[i].find('=');
    if (eq == std::string::npos) throw WriterError("'" + w[i] + "' is no key=value");
    f(w[i].substr(0, eq), w[i].substr(eq + 1));
  }
}

// Carries out one source line, already split into at least one word, the first being the
// statement's name. Anything wrong throws, and buildLevel adds the line number.
void statement(Level& l, const std::vector<std::string>& w) {
  // The limits count the statement's own name, while the message leaves it out.
  auto need = [&](size_t lo, size_t hi) {
    if (w.size() < lo || w.size() > hi) throw WriterError("'" + w[0] + "' takes " + std::to_string(lo - 1) + " words");
  };
  const std::string& s = w[0];
  if (s == "segment") {
    need(2, 2);
    l.segment = real(w[1]);
    // A size of 960 is passed on as 0; other sizes are passed as they are.
    l.writer.setSegmentSize(l.segment == 960.0f ? 0.0f : l.segment);
  } else if (s == "pages") {
    need(3, 4);
    l.firstPage = number(w[1]);
    l.lastPage = number(w[2]);
    l.streamed = w.size() == 4 && w[3] == "streamed";
  } else if (s == "texture") {
    need(3, 3);
    Bytes src = readHostFile((std::filesystem::path(l.folder) / w[2]).string());
    l.textures[w[1]] = pictureFromSource(std::string(src.begin(), src.end()));
  } else if (s == "page") {
    need(4, 64);
    const int n = number(w[1]);
    std::vector<PageTexture> textures;
    std::vector<std::string> names;
    for (size_t i = 3; i < w.size(); ++i) {
      auto it = l.textures.find(w[i]);
      if (it == l.textures.end()) throw WriterError("no texture '" + w[i] + "'");
      PageTexture t;
      if (w[2] == "plain") {
        t.pixels = palettise(it->second);
      } else if (w[2] == "huffman") {
        t.pixels = eightBit(it->second);
        t.form = PageTexture::Huffman;
      } else if (w[2] == "vq") {
        t.pixels = eightBit(it->second);
        t.form = PageTexture::VectorQuantised;
      } else {
        throw WriterError("no page form '" + w[2] + "'");
      }
      textures.push_back(t);
      names.push_back(w[i]);
    }
    // The names are kept in the same order as the textures in the page, because pageOf works out a
    // texture's offset from its position here.
    l.pageTextures[n] = names;
    l.pages.push_back(LevelPage{n, texturePage(textures)});
  } else if (s == "floor" || s == "forbidden") {
    need(7, 7);
    const int x0 = number(w[1]), y0 = number(w[2]), x1 = number(w[3]), y1 = number(w[4]), z = number(w[5]);
    // Only the drawn surface is cut by segment. Collision and the floor plan take the whole
    // rectangle, as neither needs a texture page.
    perSegment(l, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1),
               [&](float a, float b, float c, float d) {
                 std::vector<WorldTriangle> tris;
                 surface(tris, a, b, c, d, [&](float) { return static_cast<float>(z); });
                 addGeometry(l, tris, w[6]);
               });
    const bool forbidden = s == "forbidden";
    l.plan.push_back({x0, y0, x1, y1, kMapFloor});
    collision(l, x0, y0, x1, y1, z, [&](int, int cw, int ch) { return forbidden ? forbiddenField(cw, ch, 0) : flatField(cw, ch, 0); });
  } else if (s == "ramp") {
    need(8, 8);
    const int x0 = number(w[1]), y0 = number(w[2]), x1 = number(w[3]), y1 = number(w[4]);
    const int z0 = number(w[5]), z1 = number(w[6]);
    auto zAt = [&](float x) { return z0 + (z1 - z0) * (x - x0) / static_cast<float>(x1 - x0); };
    l.plan.push_back({x0, y0, x1, y1, kMapFloor});
    std::vector<WorldTriangle> tris;
    surface(tris, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1), zAt);
    addGeometry(l, tris, w[7]);
    // The slope runs over the cells of the whole ramp, and each part starts at its own first
    // column, so it continues across parts. A ramp of 320 units from 0 to 79 has 80 cells, and its
    // second part starts with column 40 at height 40.
    const int cells = (x1 - x0 + 3) / 4;
    collision(l, x0, y0, x1, y1, 0, [&](int firstColumn, int cw, int ch) {
      Heightfield f = flatField(cw, ch, 0);
      for (int r = 0; r < ch; ++r)
        for (int c = 0; c < cw; ++c)
          f.at(c, r) = heightSample(z0 + (z1 - z0) * (firstColumn + c) / std::max(cells - 1, 1));
      return f;
    });
  } else if (s == "block" || s == "wall") {
    need(8, 8);
    const int x0 = number(w[1]), y0 = number(w[2]), x1 = number(w[3]), y1 = number(w[4]);
    const int z0 = number(w[5]), z1 = number(w[6]);
    std::vector<WorldTriangle> tris;
    surface(tris, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1),
            [&](float) { return static_cast<float>(z1); });
    sides(tris, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1),
          static_cast<float>(z0), static_cast<float>(z1));
    addGeometry(l, tris, w[7]);
    const bool wall = s == "wall";
    l.plan.push_back({x0, y0, x1, y1, wall ? kMapWall : kMapFloor});
    // A block is flat ground at its top, carried by the base height; a wall uses wall samples and
    // ignores its heights for collision.
    collision(l, x0, y0, x1, y1, wall ? 0 : z1, [&](int, int cw, int ch) { return wall ? wallField(cw, ch) : flatField(cw, ch, 0); });
  } else if (s == "door") {
    need(8, 9);
    if (w.size() == 9 && w[8] != "plate") throw WriterError("'door' takes 7 words and perhaps \"plate\"");
    const bool plate = w.size() == 9;
    const int x0 = number(w[1]), y0 = number(w[2]), x1 = number(w[3]), y1 = number(w[4]);
    const int z0 = number(w[5]), z1 = number(w[6]);
    const float lx = static_cast<float>(x1 - x0), ly = static_cast<float>(y1 - y0), h = static_cast<float>(z1 - z0);
    l.plan.push_back({x0, y0, x1, y1, kMapDoor});
    std::vector<WorldTriangle> tris;
    // The slab is modelled from a local origin at its low corner and moved into place by the
    // translation. The pivot below is that same corner in quarter units, so the two have to change
    // together.
    surface(tris, 0, 0, lx, ly, [&](float) { return h; });
    sides(tris, 0, 0, lx, ly, 0, h);
    // The box holds everything the slab sweeps as it swings about its pivot;
    // a plate's holds 48 more round the slab at rest, since the game shrinks
    // a door's box by 48 when it asks what stands on the plate.
    const float reach = std::hypot(lx, ly), margin = plate ? 48.0f : 0.0f;
    const std::array<float, 6> box = {std::min(x0 - reach, x0 - margin), std::min(y0 - reach, y0 - margin),
                                      z0 - margin,
                                      std::max(x0 + reach, x1 + margin), std::max(y0 + reach, y1 + margin),
                                      z1 + margin};
    // Read before the geometry is added, when the count is still the index the slab is about to
    // get.
    const int object = l.writer.objectCount();
    addGeometry(l, tris, w[7], 0, {4 * x0, 4 * y0, 4 * z0}, box);
    WorldPart p;
    p.field = doorField((x1 - x0 + 3) / 4, (y1 - y0 + 3) / 4);
    p.originX = x0;
    p.originY = y0;
    p.baseHeight = 0;
    WorldDoor d;
    d.firstObject = object;
    d.objectCount = 1;
    d.pivot = {4 * x0, 4 * y0, 4 * z0};
    d.part = l.writer.addPart(p);
    l.writer.addDoor(d);
  } else if (s == "model") {
    need(7, 8);
    const float x = real(w[1]), y = real(w[2]), z = real(w[3]);
    const int yaw = number(w[4]);
    WorldObject o;
    o.flags = 0x800;
    o.box = {x - 48, y - 48, z, x + 48, y + 48, z + 120};
    o.translation = {static_cast<int32_t>(4 * x), static_cast<int32_t>(4 * y), static_cast<int32_t>(4 * z)};
    // A yaw of 32768 is half a turn: 16384 gives a cosine of 0 and a sine of 32767.
    const double a = yaw * 3.14159265358979 / 32768.0;
    o.cosine = static_cast<int16_t>(std::lround(std::cos(a) * 32767));
    o.sine = static_cast<int16_t>(std::lround(std::sin(a) * 32767));
    o.data = placedModelData(w[5], w[6], w.size() == 8 ? static_cast<uint32_t>(number(w[7])) : 0);
    l.writer.addObject(o);
  } else if (s == "emitter") {
    need(4, 40);
    const float x = real(w[1]), y = real(w[2]), z = real(w[3]);
    WorldEmitter e;
    parseKeyValues(w, 4, [&](const std::string& k, const std::string& v) {
      const std::vector<int> n = numbers(v);
      auto one = [&] {
        if (n.size() != 1) throw WriterError("'" + k + "' takes one value");
        return n[0];
      };
      auto three = [&](auto& field) {
        if (n.size() != 3) throw WriterError("'" + k + "' takes three values");
        // Casts to the element type of whichever array is passed, so signed offsets and unsigned
        // box sizes share this helper.
        for (int i = 0; i < 3; ++i) field[static_cast<size_t>(i)] = static_cast<std::remove_reference_t<decltype(field[0])>>(n[static_cast<size_t>(i)]);
      };
      if (k == "colour") {
        if (n.size() != 8) throw WriterError("'colour' takes eight values");
        for (int i = 0; i < 8; ++i) e.colour[static_cast<size_t>(i)] = static_cast<uint8_t>(n[static_cast<size_t>(i)]);
      } else if (k == "size") {
        if (n.size() != 2) throw WriterError("'size' takes two values");
        e.startSize = static_cast<uint16_t>(n[0]);
        e.endSize = static_cast<uint16_t>(n[1]);
      } else if (k == "gravity") e.gravity = static_cast<int16_t>(one());
      else if (k == "life") e.lifeClass = static_cast<uint8_t>(one());
      else if (k == "type") e.type = static_cast<uint8_t>(one());
      else if (k == "texture") e.texture = static_cast<uint8_t>(one());
      else if (k == "rate") e.rate = static_cast<int8_t>(one());
      else if (k == "offset") three(e.offset);
      else if (k == "velocity") three(e.velocity);
      else if (k == "yaw") e.yaw = static_cast<int16_t>(one());
      else if (k == "pitch") e.pitch = static_cast<int16_t>(one());
      else if (k == "box") three(e.boxSize);
      else if (k == "vary") e.speedVariation = static_cast<int16_t>(one());
      else if (k == "cone") e.cone = static_cast<int16_t>(one());
      else if (k == "on") e.onTime = one();
      else if (k == "off") e.offTime = one();
      else throw WriterError("no emitter key '" + k + "'");
    });
    WorldObject o;
    o.flags = 0x4000;
    o.box = {x - 32, y - 32, z, x + 32, y + 32, z + 96};
    o.translation = {static_cast<int32_t>(4 * x), static_cast<int32_t>(4 * y), static_cast<int32_t>(4 * z)};
    o.data = emitterData(e);
    l.writer.addObject(o);
  } else if (s == "light") {
    need(4, 40);
    const float x = real(w[1]), y = real(w[2]), z = real(w[3]);
    WorldLight d;
    parseKeyValues(w, 4, [&](const std::string& k, const std::string& v) {
      if (k == "mode") {
        static const char* const modes[] = {"steady", "flicker", "pulse", "blink", "halo"};
        const auto* m = std::find_if(std::begin(modes), std::end(modes), [&](const char* name) { return v == name; });
        if (m == std::end(modes)) throw WriterError("no light mode '" + v + "'");
        // The position in the list is the stored mode, so "pulse" is 2; reordering the names would
        // change the written levels.
        d.mode = static_cast<uint16_t>(m - std::begin(modes));
        return;
      }
      const std::vector<int> n = numbers(v);
      if (n.empty()) throw WriterError("'" + k + "' takes a value");
      if (k == "min") d.minRadius = static_cast<uint16_t>(n[0]);
      else if (k == "max") d.maxRadius = static_cast<uint16_t>(n[0]);
      else if (k == "period") d.period = static_cast<uint16_t>(n.at(0));
      else if (k == "colour") {
        if (n.size() != 3) throw WriterError("'colour' takes three values");
        for (int i = 0; i < 3; ++i) d.colour[static_cast<size_t>(i)] = static_cast<int16_t>(n[static_cast<size_t>(i)]);
      } else if (k == "halo") {
        if (n.size() != 7) throw WriterError("'halo' takes size, shift, r, g, b, alpha and pull");
        // Any `halo` key switches the halo on, and all seven of its values have to be given
        // together.
        d.halo = 1;
        d.haloSize = static_cast<uint16_t>(n[0]);
        d.noiseShift = static_cast<uint8_t>(n[1]);
        for (int i = 0; i < 3; ++i) d.haloColour[static_cast<size_t>(i)] = static_cast<uint8_t>(n[static_cast<size_t>(2 + i)]);
        d.haloAlpha = static_cast<uint8_t>(n[5]);
        d.haloPull = static_cast<uint8_t>(n[6]);
      } else throw WriterError("no light key '" + k + "'");
    });
    WorldObject o;
    o.flags = 0x8000;
    // The box is a cube reaching the largest radius on every side, so a light given without `max`
    // uses the default radius of WorldLight.
    const float r = d.maxRadius;
    o.box = {x - r, y - r, z - r, x + r, y + r, z + r};
    o.translation = {static_cast<int32_t>(4 * x), static_cast<int32_t>(4 * y), static_cast<int32_t>(4 * z)};
    o.data = lightData(d);
    l.writer.addObject(o);
  } else if (s == "water") {
    need(7, 7);
    const float x = real(w[1]), y = real(w[2]), z = real(w[3]);
    const int tile = number(w[4]), columns = number(w[5]), rows = number(w[6]);
    if (tile <= 0 || tile % 12 != 0) throw WriterError("a water tile's size is a multiple of 12");
    // Neighbouring tiles share two cells: the next starts 30 cells on.
    const float step = tile * 30.0f / 32.0f;
    const int first = l.writer.objectCount();
    l.plan.push_back({static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + step * (columns - 1) + tile),
                      static_cast<int>(y + step * (rows - 1) + tile), kMapWater});
    // Computes a neighbour's object index before that tile exists. This holds because the loops
    // add the tiles row by row with nothing between them: with 3 columns, column 1 of row 1 is
    // first + 4.
    auto index = [&](int cx, int cy) -> int16_t {
      if (cx < 0 || cy < 0 || cx >= columns || cy >= rows) return -1;
      return static_cast<int16_t>(first + cy * columns + cx);
    };
    for (int cy = 0; cy < rows; ++cy) {
      for (int cx = 0; cx < columns; ++cx) {
        WorldObject o;
        o.flags = 0x80;
        const float x0 = x + cx * step, y0 = y + cy * step;
        o.box = {x0, y0, z, x0 + tile, y0 + tile, z + 8};
        // A water tile's translation is its centre, in quarter units, while its box starts at the
        // low corner.
        o.translation = {static_cast<int32_t>(4 * (x0 + tile / 2.0f)), static_cast<int32_t>(4 * (y0 + tile / 2.0f)),
                         static_cast<int32_t>(4 * z)};
        // Columns follow y, rows x: beyond column 0 lies the tile at lower y.
        o.data = waterData({index(cx, cy - 1), index(cx, cy + 1), index(cx - 1, cy), index(cx + 1, cy)});
        l.writer.addObject(o);
      }
    }
  } else if (s == "automap") {
    need(1, 1);
    // Only sets a flag; the map is drawn after the last line, so rectangles from later statements
    // appear on it too.
    l.automap = true;
  } else {
    throw WriterError("unknown statement '" + s + "'");
  }
}

}  // namespace

// Reads the source line by line into a Level, lays out the texture file, then writes the world
// that refers to it. Relative texture names are resolved against sourceFolder.
LevelBuild buildLevel(const std::string& source, const std::string& sourceFolder) {
  Level l;
  l.folder = sourceFolder;
  std::istringstream in(source);
  std::string line;
  int lineNo = 0;
  try {
    while (std::getline(in, line)) {
      ++lineNo;
      if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      if (!w.empty()) statement(l, w);
    }
  } catch (const WriterError& e) {
    throw WriterError("level line " + std::to_string(lineNo) + ": " + e.what());
  } catch (const std::logic_error&) {
    throw WriterError("level line " + std::to_string(lineNo) + ": bad number");
  }
  LevelBuild out;
  std::vector<std::array<uint32_t, 2>> placed;
  // `placed` receives one position and size per page in the order of l.pages, which the loop below
  // relies on when it pairs them by index.
  out.textureFile = levelTextureFile(l.pages, &placed);
  // Without a `pages` statement the range is 0 to -1 and the table empty, so any page then throws
  // as lying outside. Numbers in the range that have no page keep 0, 0.
  std::vector<std::array<uint32_t, 2>> table(static_cast<size_t>(std::max(0, l.lastPage - l.firstPage + 1)), {0, 0});
  for (size_t i = 0; i < l.pages.size(); ++i) {
    const int n = l.pages[i].number;
    if (n < l.firstPage || n > l.lastPage) throw WriterError("page " + std::to_string(n) + " lies outside the level's pages");
    table[static_cast<size_t>(n - l.firstPage)] = placed[i];
  }
  l.writer.setPages(l.firstPage, l.lastPage, l.streamed, table);
  l.writer.setPaths(true);
  if (l.automap) l.writer.setAutomap(automapTexture(), automapImage(automapFromPlan(l.plan)));
  out.world = l.writer.build();
  return out;
}

}  // namespace toolwriters
