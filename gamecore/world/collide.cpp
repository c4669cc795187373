// Collision against the world's heightfields: the part lists built from the
// grid, the ground and stand heights, forbidden ground, motion clipping and
// the small-step walk test. Queries allocate nothing; lists live on the stack.
#include <algorithm>
#include <cmath>

#include "gamecore/world/world_internal.h"

namespace {

// Answers height, forbidden-ground and motion queries against parts, each a turned and possibly
// mirrored heightfield placed in the world. Most queries gather the parts near a box from the
// grid, turn the query into each part's local cells and scan the samples in reach. The parts carry
// a stamp that is compared with the shared collisionFrame, which has to move on before each
// gathering or parts already taken are left out. A CollisionArea gathers once for a large box and
// then serves lists for smaller ones without touching the stamps. The walk test is built on the
// stand height and the motion clip.
constexpr int kHeightList = 64;
constexpr int kMotionList = 256;
constexpr float kCell = 4.0f;
constexpr float kGridCell = 160.0f;
constexpr float kAcrossTolerance = 0.01f;
constexpr float kSmallStep = 3.0f;
constexpr float kLongestStep = 24.0f;
constexpr int kSmallStepsBeforeNormal = 21;

// Floor, not truncation, keeps negative positions in the right cell: -10 / 160 gives -1. The
// result can lie outside the grid, so callers clamp or check it.
int gridIndex(float v, int first) { return clampedInt(std::floor(v / kGridCell) - static_cast<double>(first)); }

// A heightfield's sample at a local cell, or null outside it.
inline const uint16_t* sampleAt(WorldHeightfield* hf, int column, int row) {
  const int c = column - hf->firstColumn, r = row - hf->firstRow;
  if (c < 0 || r < 0 || c >= hf->width || r >= hf->height) return nullptr;
  return samplesOf(hf) + static_cast<int64_t>(r) * hf->width + c;
}

// The highest sample within the radius of p over the listed parts; with
// stand set, only samples a step above p.z or lower.
float heightWithin(WorldView* v, Point3 p, float radius, bool stand) {
  if (!v) return kNoGround;
  // makeCollisionList does not advance the stamp itself; without this line, parts taken by the
  // previous query would be missing.
  ++collisionFrame;
  collisionPart* list[kHeightList];
  collisionPart** end = makeCollisionList(v->header, p.x - radius, p.y - radius, p.x + radius, p.y + radius, list,
                                          kHeightList);
  if (end == list) return kNoGround;
  const float rc = radius / kCell, rc2 = rc * rc;
  // Radius 10 is 2.5 cells, so rows and columns up to 3 away are scanned and the circle test below
  // drops the corners.
  const int n = clampedInt(std::ceil(rc));
  const float reach = p.z + kStepHeight;
  float best = kNoGround;
  for (collisionPart** it = list; *it; ++it) {
    const collisionPart* part = *it;
    WorldHeightfield* hf = heightfieldOf(*v, part);
    const float base = static_cast<float>(part->baseHeight);
    const float top = hf->highest + base;
    // A part whose highest sample can't beat the best so far is skipped; the row loop stops for
    // the same reason once best reaches top.
    if (top <= best) continue;
    if (stand && reach < hf->lowest + base) continue;
    const LocalPoint l = toLocalCells(part, p.x, p.y);
    const int cu = clampedInt(std::floor(l.u)), cv = clampedInt(std::floor(l.v));
    const int r0 = std::max(cv - n, hf->firstRow), r1 = std::min(cv + n + 1, hf->firstRow + hf->height - 1);
    const int c0 = std::max(cu - n, hf->firstColumn), c1 = std::min(cu + n + 1, hf->firstColumn + hf->width - 1);
    for (int row = r0; row <= r1 && best < top; ++row) {
      // Taking firstColumn off the pointer lets the loop index it by local column directly.
      const uint16_t* s = samplesOf(hf) + static_cast<int64_t>(row - hf->firstRow) * hf->width - hf->firstColumn;
      const float ey = row - l.v;
      for (int col = c0; col <= c1; ++col) {
        const float h = sampleHeight(s[col]) + base;
        if (h <= best || (stand && h > reach)) continue;
        const float ex = col - l.u;
        // The comparison is strict, so a radius of 0 covers no sample and the result is kNoGround.
        if (ex * ex + ey * ey < rc2) {
          best = h;
          if (best >= top) break;
        }
      }
    }
  }
  return best;
}

// A local cell's corner in world coordinates.
Point3 cornerOf(const collisionPart* p, int column, int row) {
  const float u = column * kCell, v = row * kCell;
  const float c = p->cosine / 32767.0f, s = p->sine / 32767.0f;
  const float ox = static_cast<float>(p->originX), oy = static_cast<float>(p->originY);
  // Mirroring flips the local v axis. Unrotated with origin (100, 200), column 3 and row 2 give
  // (112, 208), or (112, 192) when mirrored.
  if (p->flags & kPartMirrored) return {u * c + v * s + ox, u * s - v * c + oy, 0.0f};
  return {u * c - v * s + ox, u * s + v * c + oy, 0.0f};
}

struct CellRange {
  int c0, c1, r0, r1;
};
// The grid cells makeCollisionList walks for a box, inclusive.
CellRange cellsOf(const WorldView& v, float x0, float y0, float x1, float y1) {
  // A box beyond the grid is clamped to the edge cells rather than refused; the rectangle tests
  // then drop parts it doesn't reach.
  return {std::clamp(gridIndex(x0, v.gridColumn), 0, v.gridWidth - 1),
          std::clamp(gridIndex(x1, v.gridColumn), 0, v.gridWidth - 1),
          std::clamp(gridIndex(y0, v.gridRow), 0, v.gridHeight - 1),
          std::clamp(gridIndex(y1, v.gridRow), 0, v.gridHeight - 1)};
}
// The sizes must be positive because cellsOf clamps to width - 1 and height - 1, and std::clamp
// needs a range that isn't reversed.
bool hasGrid(const WorldView* v) { return v && v->grid && v->gridWidth > 0 && v->gridHeight > 0 && v->parts; }
}  // namespace

// Returns the address of the closing null, so a result equal to list means that nothing was found.
// The capacity includes that null: 64 leaves room for 63 parts, and parts beyond that are dropped
// without a signal. With a capacity of 0 or less not even the null is written.
collisionPart** makeCollisionList(_worldHeader* w, float x0, float y0, float x1, float y1, collisionPart** list,
                                  int capacity) {
  collisionPart** out = list;
  WorldView* v = worldViewOf(w);
  if (capacity <= 0) return list;
  *out = nullptr;
  if (!hasGrid(v)) return out;
  const CellRange cells = cellsOf(*v, x0, y0, x1, y1);
  int count = 0;
  for (int r = cells.r0; r <= cells.r1; ++r) {
    for (int c = cells.c0; c <= cells.c1; ++c) {
      for (const int16_t* idx = cellListOf(*v, r * v->gridWidth + c); *idx != -1; ++idx) {
        collisionPart* part = &v->parts[*idx];
        // A part is listed in several grid cells; the stamp lets it into the list once.
        if (part->stamp == collisionFrame || (part->flags & kPartDisabled)) continue;
        if (!(x1 >= part->rect[0] && y1 >= part->rect[1] && part->rect[2] >= x0 && part->rect[3] >= y0)) continue;
        part->stamp = collisionFrame;
        *out++ = part;
        if (++count == capacity - 1) {
          *out = nullptr;
          return out;
        }
      }
    }
  }
  *out = nullptr;
  return out;
}

// Collects the parts of a large box together with a bit mask of the cells that list each one, for
// collisionAreaList to draw on. If complete comes back false, there were too many cells or parts,
// and lists drawn from the area can lack some.
void makeCollisionArea(_worldHeader* w, float x0, float y0, float x1, float y1, CollisionArea& a) {
  a.world = w;
  a.x0 = x0;
  a.y0 = y0;
  a.x1 = x1;
  a.y1 = y1;
  a.count = 0;
  a.column0 = a.row0 = a.columns = 0;
  a.complete = true;
  a.byRect = true;
  WorldView* v = worldViewOf(w);
  if (!hasGrid(v)) return;  // every list is empty
  const CellRange cells = cellsOf(*v, x0, y0, x1, y1);
  a.column0 = cells.c0;
  a.row0 = cells.r0;
  a.columns = cells.c1 - cells.c0 + 1;
  // Each cell needs its own bit in a 64-bit mask, so 8 by 8 cells is the largest square that fits.
  if (a.columns * (cells.r1 - cells.r0 + 1) > 64) {
    a.complete = false;
    return;
  }
  ++collisionFrame;
  for (int r = cells.r0; r <= cells.r1; ++r) {
    for (int c = cells.c0; c <= cells.c1; ++c) {
      // With 4 columns, the cell in the second row and third column gets bit 1 * 4 + 2 = 6.
      const uint64_t bit = uint64_t{1} << ((r - a.row0) * a.columns + c - a.column0);
      for (const int16_t* idx = cellListOf(*v, r * v->gridWidth + c); *idx != -1; ++idx) {
        collisionPart* part = &v->parts[*idx];
        if (part->flags & kPartDisabled) continue;
        // A part missing the whole box misses every box inside it.
        if (!(x1 >= part->rect[0] && y1 >= part->rect[1] && part->rect[2] >= x0 && part->rect[3] >= y0)) continue;
        // A part met again in another cell only gains that cell's bit, so it keeps a single entry.
        if (part->stamp == collisionFrame) {
          for (int i = 0; i < a.count; ++i)
            if (a.parts[i] == part) a.cells[i] |= bit;
          continue;
        }
        if (a.count == kCollisionAreaParts) {
          a.complete = false;
          return;
        }
        part->stamp = collisionFrame;
        a.parts[a.count] = part;
        a.cells[a.count++] = bit;
      }
    }
  }
  // Where every part is listed in each cell its rectangle covers inside the
  // box (as the world's grid is built), a smaller box's list needs no cells:
  // a part meeting it is listed in the cell of a point they share.
  a.byRect = true;
  for (int i = 0; i < a.count && a.byRect; ++i) {
    const collisionPart* part = a.parts[i];
    const CellRange c = cellsOf(*v, std::max(x0, static_cast<float>(part->rect[0])),
                                std::max(y0, static_cast<float>(part->rect[1])),
                                std::min(x1, static_cast<float>(part->rect[2])),
                                std::min(y1, static_cast<float>(part->rect[3])));
    uint64_t covered = 0;
    for (int r = c.r0; r <= c.r1; ++r)
      for (int col = c.c0; col <= c.c1; ++col) covered |= uint64_t{1} << ((r - a.row0) * a.columns + col - a.column0);
    // One part missing from one cell it covers is enough to make later lists compare cells as
    // well, so that they match what a direct gathering would find.
    if ((a.cells[i] & covered) != covered) a.byRect = false;
  }
}

// The box must lie inside the one the area was made for: parts outside were not collected, and the
// bit positions count from the area's first cell. The list has the same form as that of
// makeCollisionList.
collisionPart** collisionAreaList(const CollisionArea& a, float x0, float y0, float x1, float y1,
                                  collisionPart** list, int capacity) {
  if (capacity <= 0) return list;
  collisionPart** out = list;
  WorldView* v = worldViewOf(a.world);
  if (a.count > 0 && hasGrid(v)) {
    // All bits set lets each part through the cell test, leaving the choice to its rectangle.
    uint64_t wanted = ~uint64_t{0};
    if (!a.byRect) {
      const CellRange cells = cellsOf(*v, x0, y0, x1, y1);
      wanted = 0;
      for (int r = cells.r0; r <= cells.r1; ++r)
        for (int c = cells.c0; c <= cells.c1; ++c) wanted |= uint64_t{1} << ((r - a.row0) * a.columns + c - a.column0);
    }
    int count = 0;
    for (int i = 0; i < a.count && count < capacity - 1; ++i) {
      const collisionPart* part = a.parts[i];
      if (!(a.cells[i] & wanted)) continue;
      if (!(x1 >= part->rect[0] && y1 >= part->rect[1] && part->rect[2] >= x0 && part->rect[3] >= y0)) continue;
      *out++ = a.parts[i];
      ++count;
    }
  }
  *out = nullptr;
  return out;
}

float worldFindHeight(_worldHeader* w, Point3 p, float radius) { return heightWithin(worldViewOf(w), p, radius, false); }

float worldFindStandHeight(_worldHeader* w, Point3 p, float radius) {
  return heightWithin(worldViewOf(w), p, radius, true);
}

// Reads the one sample whose cell holds the point, and takes the highest where parts overlap. It
// walks a single grid cell, where no part needs filtering by stamp, so collisionFrame stays
// unchanged.
float worldFindPointHeight(_worldHeader* w, Point3 p) {
  WorldView* v = worldViewOf(w);
  if (!v || !v->grid || !v->parts) return 0.0f;
  const int c = gridIndex(p.x, v->gridColumn), r = gridIndex(p.y, v->gridRow);
  // Unlike the box queries, a point off the grid is refused, not clamped to an edge cell.
  if (c < 0 || r < 0 || c >= v->gridWidth || r >= v->gridHeight) return 0.0f;
  float best = kNoGround;
  for (const int16_t* idx = cellListOf(*v, r * v->gridWidth + c); *idx != -1; ++idx) {
    const collisionPart* part = &v->parts[*idx];
    if (part->flags & kPartDisabled) continue;
    if (!(part->rect[0] <= p.x && p.x <= part->rect[2] && part->rect[1] <= p.y && p.y <= part->rect[3])) continue;
    WorldHeightfield* hf = heightfieldOf(*v, part);
    const LocalPoint l = toLocalCells(part, p.x, p.y);
    const uint16_t* s = sampleAt(hf, clampedInt(std::floor(l.u)), clampedInt(std::floor(l.v)));
    // The rectangle follows the world axes, so a turned part can include the point there and still
    // have no sample under it.
    if (!s) continue;
    best = std::max(best, static_cast<float>(sampleHeight(*s) + part->baseHeight));
  }
  // No ground gives 0 here, not kNoGround, so a caller can't tell it from ground at height 0.
  return best < -100000.0f ? 0.0f : best;
}

float worldTestForbidden(_worldHeader* w, Point3 p, float radius) {
  WorldView* v = worldViewOf(w);
  if (!v) return 0.0f;
  ++collisionFrame;
  collisionPart* list[kHeightList];
  if (makeCollisionList(w, p.x - radius, p.y - radius, p.x + radius, p.y + radius, list, kHeightList) == list)
    return 0.0f;
  const float rc = radius / kCell, rc2 = rc * rc;
  const int n = clampedInt(std::ceil(rc));
  for (collisionPart** it = list; *it; ++it) {
    const collisionPart* part = *it;
    WorldHeightfield* hf = heightfieldOf(*v, part);
    const LocalPoint l = toLocalCells(part, p.x, p.y);
    const int cu = clampedInt(std::floor(l.u)), cv = clampedInt(std::floor(l.v));
    const int r0 = std::max(cv - n, hf->firstRow), r1 = std::min(cv + n + 1, hf->firstRow + hf->height - 1);
    const int c0 = std::max(cu - n, hf->firstColumn), c1 = std::min(cu + n + 1, hf->firstColumn + hf->width - 1);
    for (int row = r0; row <= r1; ++row) {
      const uint16_t* s = samplesOf(hf) + static_cast<int64_t>(row - hf->firstRow) * hf->width - hf->firstColumn;
      const float ey = row - l.v;
      for (int col = c0; col <= c1; ++col) {
        // The low bit of a sample marks forbidden ground. Height plays no part: a marked sample
        // counts however far above or below p it lies.
        if (!(s[col] & 1)) continue;
        const float ex = col - l.u;
        if (ex * ex + ey * ey < rc2) return 1.0f;
      }
    }
  }
  return 0.0f;
}

// Returns the share of the motion that is free, 1 when nothing blocks it. The body is a disc swept
// along a line and the samples are points; lengths across the ground are in cells. With radius 8
// (2 cells) and a motion of 40 units (10 cells), a tall sample 6 cells straight ahead is touched
// at 4, giving 0.4.
float worldClipMotion(_worldHeader* w, Point3 start, Point3 motion, float radius, int mask, Point3* normal) {
  WorldView* v = worldViewOf(w);
  if (!v) return 1.0f;
  ++collisionFrame;
  const float mx = motion.x / kCell, my = motion.y / kCell;
  const float len = std::sqrt(mx * mx + my * my);
  // No horizontal motion meets nothing (and has no direction to divide by).
  if (!(len > 0.0f)) return 1.0f;
  collisionPart* list[kMotionList];
  const float x0 = std::min(start.x, start.x + motion.x) - radius, x1 = std::max(start.x, start.x + motion.x) + radius;
  const float y0 = std::min(start.y, start.y + motion.y) - radius, y1 = std::max(start.y, start.y + motion.y) + radius;
  makeCollisionList(w, x0, y0, x1, y1, list, kMotionList);
  // Dividing by the horizontal length makes d.z the change in height per cell travelled.
  const Point3 d = {mx / len, my / len, motion.z / len};
  const float rc = radius / kCell, rc2 = rc * rc;
  const int n = clampedInt(std::ceil(rc));
  const float zlow = std::floor(std::min(start.z, start.z + motion.z));
  float best = len;
  Point3 corner = {0, 0, 0};
  for (collisionPart** it = list; *it; ++it) {
    const collisionPart* part = *it;
    WorldHeightfield* hf = heightfieldOf(*v, part);
    const float base = static_cast<float>(part->baseHeight);
    // Low parts are skipped whole, so samples in them that match the mask act as walls only if the
    // part carries kPartAlwaysTested.
    if (!(part->flags & kPartAlwaysTested) && hf->highest + base < zlow + kStepHeight) continue;
    const LocalPoint l = toLocalCells(part, start.x, start.y);
    const float c = part->cosine / 32767.0f, s = part->sine / 32767.0f;
    // The direction is turned into the part's own axes, so that along and across can be measured
    // straight from the sample's column and row.
    const float du = d.x * c + d.y * s;
    const float dv = (part->flags & kPartMirrored) ? d.x * s - d.y * c : -d.x * s + d.y * c;
    const int su = clampedInt(std::floor(l.u)), sv = clampedInt(std::floor(l.v));
    const int eu = clampedInt(std::floor(l.u + du * len)), ev = clampedInt(std::floor(l.v + dv * len));
    const int r0 = std::max(std::min(sv, ev) - n, hf->firstRow);
    const int r1 = std::min(std::max(sv, ev) + n + 1, hf->firstRow + hf->height - 1);
    const int c0 = std::max(std::min(su, eu) - n, hf->firstColumn);
    const int c1 = std::min(std::max(su, eu) + n + 1, hf->firstColumn + hf->width - 1);
    for (int row = r0; row <= r1; ++row) {
      const uint16_t* samples = samplesOf(hf) + static_cast<int64_t>(row - hf->firstRow) * hf->width - hf->firstColumn;
      const float ey = row - l.v;
      for (int col = c0; col <= c1; ++col) {
        const uint16_t sample = samples[col];
        // A sample with a bit of the mask set counts as a wall of height 32,000, whatever its real
        // height.
        const float h = (static_cast<int16_t>(sample) & mask) ? 32000.0f : sampleHeight(sample) + base;
        if (h < zlow + kStepHeight) continue;
        const float ex = col - l.u;
        const float across = ex * dv - ey * du;
        if (std::fabs(across) > rc + kAcrossTolerance) continue;
        const float along = ex * du + ey * dv;
        // Samples behind the start are ignored, which lets a body touching a wall move away from
        // it.
        if (along < 0.0f) continue;
        // The sample must rise more than a step above the path at that point, so a motion that
        // climbs can clear what a level one would hit.
        if (h < start.z + along * d.z + kStepHeight) continue;
        const float room = rc2 - across * across;
        // The tolerance admits samples slightly outside the radius, where room is not positive and
        // has no usable root. An overlapped sample ahead makes t negative: along 1 with a radius
        // of 2 cells gives -1, so the result can be below 0.
        const float t = room > 0.0f ? along - std::sqrt(room) : along;
        if (t < best) {
          best = t;
          corner = cornerOf(part, col, row);
        }
      }
    }
  }
  // best starts at len, so this covers both no contact and contact only at the very end. normal is
  // left unwritten in that case.
  if (len <= best) return 1.0f;
  const float f = best / len;
  if (normal) {
    const float qx = start.x + motion.x * f / kCell, qy = start.y + motion.y * f / kCell;
    float nx = qx - corner.x, ny = qy - corner.y;
    float nl = std::sqrt(nx * nx + ny * ny);
    if (!(nl > 0.0f)) {
      // The contact gives no direction: the wall faces the motion.
      nx = -d.x;
      ny = -d.y;
      nl = std::sqrt(nx * nx + ny * ny);
    }
    *normal = Point3{nx / nl, ny / nl, 0.0f};
  }
  return f;
}

// Walks from one point to the other in short level moves, finding the ground again before each
// one. Distances within kStepHeight pass untested, and so does the last stretch of that length.
int worldCanPass(_worldHeader* w, Point3 from, Point3 to, float radius, int mask) {
  float dx = to.x - from.x, dy = to.y - from.y;
  float dist = std::sqrt(dx * dx + dy * dy);
  if (dist <= kStepHeight) return 1;
  dx /= dist;
  dy /= dist;
  // A walker of no radius still moves on: its steps are the small ones.
  const float step = std::max(std::min(2.0f * radius, kLongestStep), kSmallStep);
  int stuck = 0;
  Point3 p = from;
  while (dist > kStepHeight) {
    // Each move is judged from the ground at its start, so a slope climbs with the walker instead
    // of adding up to a wall.
    p.z = worldFindStandHeight(w, p, radius);
    const float s = std::min(stuck ? kSmallStep : step, dist);
    const float f = worldClipMotion(w, p, Point3{dx * s, dy * s, 0.0f}, radius, mask, nullptr);
    if (f < 1.0f) {
      if (stuck) return 0;
      // A long level move can mistake a slope for a wall: at a rise of 1 in 2, 20 units ahead is
      // 10 higher, but 3 units ahead only 1.5. The move is therefore tried again with small steps,
      // and a second block ends the walk.
      stuck = 1;
      continue;
    }
    // stuck starts at 1 and grows with each small step, so the normal length returns after 20 of
    // them.
    if (stuck && ++stuck >= kSmallStepsBeforeNormal) stuck = 0;
    p.x += dx * s;
    p.y += dy * s;
    dist -= step;
  }
  return 1;
}
