// A generated level's border: small edging chosen by the floor around each
// border cell, big units where the floor outline fits their patterns, rings
// of filler beyond, and the outline of the small edging traced into loops.
// Every template comes from the edging set's block of the source world, so
// the border matches the level's own art.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/megatile_internal.h"
#include "platform/log.h"

// Builds a generated level's border by scanning the fine-cell flags, copying matching templates
// into the work area and marking the cells taken. Bit 0x04 means covered; 0x02 and 0x10 are
// temporary marks that stop a cell placed in the current pass from being read as floor. Those
// marks must be cleared before filler can grow from the edging. Outline tracing comes last and
// uses up bit 0x01. A full table ends the step with a reseed status.
const int8_t edgingoffsetsx[32] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, -1,
                                   0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, -1};
// With edgingoffsetsx this gives a template's cell in its 6 by 6 block: template 7 sits at (1, 4).
// Indices 15 and 31 hold no template, and entries 16 to 30 are the alternates of 0 to 14.
const int8_t edgingoffsetsy[32] = {5, 5, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 3, 3, 3, -1,
                                   2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, -1};
const int8_t edgeoffsx[32] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, -1,
                              0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, -1};
const int8_t edgeoffsy[32] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, -1,
                              3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, -1};

// Indexed by the mask from mgEdgingMask. The high nibble is the set of permitted quarter turns,
// the low nibble the template. Mask 1 holds 65, or 0x41: turn 2 only, template 1. Mask 5 holds
// 163, or 0xA3: turn 1 or 3, template 3.
const uint8_t edgearray[256] = {
    0,   65,  33,  66,  17,  163, 34,  68,  129, 130, 83,  132, 18,  20,  36,  245,  // 0
    70,  70,  70,  70,  71,  71,  71,  71,  72,  72,  72,  72,  73,  73,  73,  73,   // 16
    38,  40,  38,  40,  38,  40,  38,  40,  39,  41,  39,  41,  39,  41,  39,  41,   // 32
    76,  76,  76,  76,  76,  76,  76,  76,  78,  78,  78,  78,  78,  78,  78,  78,   // 48
    22,  23,  24,  25,  22,  23,  24,  25,  22,  23,  24,  25,  22,  23,  24,  25,   // 64
    93,  93,  93,  93,  93,  93,  93,  93,  93,  93,  93,  93,  93,  93,  93,  93,   // 80
    44,  46,  44,  46,  44,  46,  44,  46,  44,  46,  44,  46,  44,  46,  44,  46,   // 96
    42,  42,  42,  42,  42,  42,  42,  42,  42,  42,  42,  42,  42,  42,  42,  42,   // 112
    134, 134, 135, 135, 136, 136, 137, 137, 134, 134, 135, 135, 136, 136, 137, 137,  // 128
    140, 140, 140, 140, 142, 142, 142, 142, 140, 140, 140, 140, 142, 142, 142, 142,  // 144
    173, 173, 173, 173, 173, 173, 173, 173, 173, 173, 173, 173, 173, 173, 173, 173,  // 160
    74,  74,  74,  74,  74,  74,  74,  74,  74,  74,  74,  74,  74,  74,  74,  74,   // 176
    28,  28,  30,  30,  28,  28,  30,  30,  28,  28,  30,  30,  28,  28,  30,  30,   // 192
    138, 138, 138, 138, 138, 138, 138, 138, 138, 138, 138, 138, 138, 138, 138, 138,  // 208
    26,  26,  26,  26,  26,  26,  26,  26,  26,  26,  26,  26,  26,  26,  26,  26,   // 224
    251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251, 251,  // 240
};
// The number of set bits in a nibble, so the number of turns an edgearray entry permits.
const uint8_t edgebpp[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Big-unit patterns [rotation][dy][dx].
const uint8_t edgeBigCorner[4][4][4] = {{{1, 1, 1, 1}, {1, 3, 3, 1}, {1, 3, 2, 2}, {1, 1, 2, 0}},
    {{1, 1, 1, 1}, {1, 3, 3, 1}, {2, 2, 3, 1}, {0, 2, 1, 1}},
    {{0, 2, 1, 1}, {2, 2, 3, 1}, {1, 3, 3, 1}, {1, 1, 1, 1}},
    {{1, 1, 2, 0}, {1, 3, 2, 2}, {1, 3, 3, 1}, {1, 1, 1, 1}}};
const uint8_t edgeBigNiche[4][4][4] = {{{2, 1, 1, 0}, {2, 3, 3, 1}, {2, 3, 3, 1}, {2, 2, 2, 2}},
    {{2, 2, 2, 2}, {2, 3, 3, 1}, {2, 3, 3, 1}, {2, 1, 1, 0}},
    {{2, 2, 2, 2}, {1, 3, 3, 2}, {1, 3, 3, 2}, {0, 1, 1, 2}},
    {{0, 1, 1, 2}, {1, 3, 3, 2}, {1, 3, 3, 2}, {2, 2, 2, 2}}};
const uint8_t edgeBigOutercorn[4][4][4] = {{{0, 0, 0, 0}, {1, 3, 3, 0}, {1, 3, 3, 0}, {2, 1, 1, 0}},
    {{2, 1, 1, 0}, {1, 3, 3, 0}, {1, 3, 3, 0}, {0, 0, 0, 0}},
    {{0, 1, 1, 2}, {0, 3, 3, 1}, {0, 3, 3, 1}, {0, 0, 0, 0}},
    {{0, 0, 0, 0}, {0, 3, 3, 1}, {0, 3, 3, 1}, {0, 1, 1, 2}}};
// The two occupied cells lie in a line running away from the single floor cell the pattern wants.
const uint8_t edgeLong[4][4][4] = {{{0, 0, 0, 0}, {0, 1, 1, 0}, {2, 3, 3, 0}, {0, 1, 1, 0}},
    {{0, 2, 0, 0}, {1, 3, 1, 0}, {1, 3, 1, 0}, {0, 0, 0, 0}},
    {{0, 1, 1, 0}, {0, 3, 3, 2}, {0, 1, 1, 0}, {0, 0, 0, 0}},
    {{0, 0, 0, 0}, {0, 1, 3, 1}, {0, 1, 3, 1}, {0, 0, 2, 0}}};

// Outline points in fine cells, paired with mt_eby by index. An x of -1 ends a loop and -2 ends
// the table; mt_ebcount includes these markers.
float mt_ebx[256];
float mt_eby[256];
int mt_ebcount = 0;

// Ends a pass: marked cells keep 0x04 but lose 0x02 and 0x10, so 0x16 becomes 0x04 and the cell
// counts as plain floor from then on.
void clearEdgetemp(uint8_t flags[][kFineGrid], int width, int height) {
  for (int i = 0; i < std::min(width, kFineGrid); ++i)
    for (int j = 0; j < std::min(height, kFineGrid); ++j)
      if (flags[i][j] & 0x10) flags[i][j] = static_cast<uint8_t>(flags[i][j] & ~0x12);
}

// Depth first in the order -x, -y, +x, +y, kept on a stack of its own: a long
// outline would otherwise recurse thousands of frames deep.
void floodclear(uint8_t flags[][kFineGrid], int x, int y) {
  // The buffer is kept between calls, so calls must not overlap.
  static std::vector<std::pair<int16_t, int16_t>> stack;
  stack.clear();
  stack.emplace_back(static_cast<int16_t>(x), static_cast<int16_t>(y));
  while (!stack.empty()) {
    const auto [cx, cy] = stack.back();
    stack.pop_back();
    // Tested on popping rather than on pushing, so callers may pass a cell outside the grid, and a
    // cell pushed twice is dropped the second time.
    if (cx < 0 || cy < 0 || cx >= kFineGrid || cy >= kFineGrid || !(flags[cx][cy] & 0x01)) continue;
    flags[cx][cy] = static_cast<uint8_t>(flags[cx][cy] & ~0x01);
    stack.emplace_back(static_cast<int16_t>(cx), static_cast<int16_t>(cy + 1));
    stack.emplace_back(static_cast<int16_t>(cx + 1), static_cast<int16_t>(cy));
    stack.emplace_back(static_cast<int16_t>(cx), static_cast<int16_t>(cy - 1));
    stack.emplace_back(static_cast<int16_t>(cx - 1), static_cast<int16_t>(cy));
  }
}

// Walks once around each connected group of 0x01 cells, turning left where it can, else going
// straight on, else turning right on the spot. Each loop is closed by its start point and a -1
// pair; a -2 pair ends the table. The 0x01 bits are erased on the way. Returns the number of
// entries, or -1 when they do not fit, the end marker included.
int megatileTraceOutline(uint8_t flags[][kFineGrid], int width, int height, float* xs, float* ys, int capacity) {
  width = std::min(width, kFineGrid);
  height = std::min(height, kFineGrid);
  int n = 0;
  bool full = false;
  auto append = [&](float x, float y) {
    if (n >= capacity) {
      full = true;
      return;
    }
    xs[n] = x;
    ys[n] = y;
    ++n;
  };
  auto outline = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height && (flags[x][y] & 0x01); };
  for (int sx = 0; sx < width && !full; ++sx) {
    for (int sy = 0; sy < height && !full; ++sy) {
      if (!(flags[sx][sy] & 0x01)) continue;
      bool visited[4] = {};
      int d = 1, cx = sx, cy = sy;
      float px = static_cast<float>(sx), py = static_cast<float>(sy);
      // The corners of this loop: a corner met again means the walk has gone
      // all the way round (a chain one cell thick is passed on both sides
      // and its start reached again in a direction not yet marked), so the
      // loop ends there rather than doubling back.
      static std::vector<std::pair<float, float>> corners;
      corners.clear();
      // Output lags one corner behind: each call writes the point held so far and holds the new
      // one. The first point written is therefore the start cell's centre.
      auto emit = [&](float x, float y) {
        for (const auto& [qx, qy] : corners)
          if (qx == x && qy == y) return false;
        corners.emplace_back(x, y);
        append(px + 0.5f, py + 0.5f);
        px = x;
        py = y;
        return true;
      };
      // A loop returns to its start within four visits of each cell.
      for (int64_t steps = 0; steps < int64_t{16} * width * height && !full; ++steps) {
        // Coming back to the start cell is not enough to stop; it has to be met again in a
        // direction already marked.
        if (cx == sx && cy == sy) {
          if (visited[d]) break;
          visited[d] = true;
        }
        const int left = (d + 1) % 4;
        if (outline(cx + mt_dx[left], cy + mt_dy[left])) {
          if (!emit(cx - 0.25f * mt_dx[d] + 0.25f * mt_dx[left], cy - 0.25f * mt_dy[d] + 0.25f * mt_dy[left])) break;
          cx += mt_dx[left];
          cy += mt_dy[left];
          d = left;
        } else if (outline(cx + mt_dx[d], cy + mt_dy[d])) {
          cx += mt_dx[d];
          cy += mt_dy[d];
        } else {
          // A right turn goes round the outside of the cell, a quarter cell ahead and to the left
          // of its centre. An isolated cell turns here four times and yields six points: centre,
          // four corners, centre.
          if (!emit(cx + 0.25f * mt_dx[d] + 0.25f * mt_dx[left], cy + 0.25f * mt_dy[d] + 0.25f * mt_dy[left])) break;
          d = (d + 3) % 4;
        }
      }
      // The last corner too: without it the loop would close by a straight
      // cut from the corner before it to the start, across the floor the
      // outline goes round.
      if (!corners.empty()) append(px + 0.5f, py + 0.5f);
      // Erases the whole connected group, or the scan would start another loop from its next cell.
      if (flags[sx][sy] & 0x01) {
        flags[sx][sy] = static_cast<uint8_t>(flags[sx][sy] & ~0x01);
        floodclear(flags, sx - 1, sy);
        floodclear(flags, sx, sy - 1);
        floodclear(flags, sx + 1, sy);
        floodclear(flags, sx, sy + 1);
      }
      append(sx + 0.5f, sy + 0.5f);
      append(-1.0f, -1.0f);
    }
  }
  append(-2.0f, -2.0f);
  return full ? -1 : n;
}

// Bits 0 to 3 stand for the diagonal neighbours, bits 4 to 7 for the straight ones. Only 0x04
// without 0x02 counts, so edging placed earlier in the pass is not taken for floor. No bounds are
// checked: the cell must have neighbours on all sides.
int mgEdgingMask(const uint8_t flags[][kFineGrid], int i, int j) {
  auto plain = [&](int x, int y) { return (flags[x][y] & 0x06) == 0x04; };
  return (plain(i - 1, j + 1) ? 0x01 : 0) | (plain(i + 1, j + 1) ? 0x02 : 0) | (plain(i + 1, j - 1) ? 0x04 : 0) |
         (plain(i - 1, j - 1) ? 0x08 : 0) | (plain(i, j + 1) ? 0x10 : 0) | (plain(i + 1, j) ? 0x20 : 0) |
         (plain(i, j - 1) ? 0x40 : 0) | (plain(i - 1, j) ? 0x80 : 0);
}

int mgEdgingChoice(int mask, int* rotation) {
  const int entry = edgearray[mask & 0xFF];
  const int allowed = entry >> 4;
  // n counts down over the permitted turns. For mask 5 there are two, and a draw of 0.7 gives n =
  // 1, which passes over turn 1 and takes turn 3.
  int n = static_cast<int>(static_cast<float>(edgebpp[allowed]) * mgRand());
  *rotation = 0;
  for (int k = 0; k < 4; ++k) {
    if (!(allowed & (1 << k))) continue;
    if (n-- == 0) {
      *rotation = k;
      break;
    }
  }
  // Called only to advance eRandState, whose bit 16 then picks the template or its alternate 16
  // further on.
  mgRand();
  return (entry & 15) + ((eRandState >> 16) & 1 ? 16 : 0);
}

// True for an uncovered cell that touches, diagonals included, a covered one not placed in this
// pass. Ignoring 0x10 cells keeps a ring one cell thick; otherwise each new cell would draw in the
// next.
bool mgRingBorders(const uint8_t flags[][kFineGrid], int i, int j) {
  if (flags[i][j] & 0x04) return false;
  for (int di = -1; di <= 1; ++di)
    for (int dj = -1; dj <= 1; ++dj)
      if ((di || dj) && (flags[i + di][j + dj] & 0x14) == 0x04) return true;
  return false;
}

// Pattern codes: 0 accepts anything, 1 wants a cell that is not plain floor, 2 wants plain floor,
// 3 wants an uncovered cell, which the unit will occupy. Cells beyond the grid read as 0, so they
// pass 1 and 3 but fail 2.
bool mgBigUnitMatches(const uint8_t pattern[4][4][4], int r, const uint8_t flags[][kFineGrid], int x, int y) {
  for (int dy = 0; dy < 4; ++dy) {
    for (int dx = 0; dx < 4; ++dx) {
      const int i = x + dx, j = y + dy;
      const uint8_t f = i < kFineGrid && j < kFineGrid ? flags[i][j] : 0;
      switch (pattern[r][dy][dx]) {
        case 1: if ((f & 0x06) == 0x04) return false; break;
        case 2: if ((f & 0x06) != 0x04) return false; break;
        case 3: if (f & 0x04) return false; break;
        default: break;
      }
    }
  }
  return true;
}

namespace {

// One border step: the work area, the source, the edging set and the window.
struct EdgeRun {
  MgWork& w;
  const MgSourceLists& s;
  const EdgingGeneral& e;
  const uint8_t* glyphs;  // the edging piece's automap block; null: none
  int minX, minY, width6, height6;
  int kind;
  uint32_t bigUnitState;  // the big units' own generator
  // Set when a table is full. The passes stop on it, but what was already copied stays.
  bool failed = false;

  // Copies template variant v turned r into fine cell (i, j). (tx, ty): the
  // template's origin in fine cells; box: its size; k: 12 for one cell, 11
  // for big units; byCell: water indices at (i, j) rather than under each
  // object; big: mark the cell under each object.
  void copy(int v, int r, int tx, int ty, int box, int i, int j, int k, bool byCell, bool big) {
    if (v < 0 || v >= kEdgingVariants) return;
    const EdgingList& ol = e.objects[v];
    const uint16_t* objects = reinterpret_cast<const uint16_t*>(mgBase + ol.offset);
    // Twelve margin cells precede the map, so i = 12 with k = 12 lands on 6 * minX. A big unit is
    // given by the corner of its 4 by 4 window, and k = 11 moves it one cell inward to the middle.
    const int mx = (i + 6 * minX) * 30 - 30 * k, my = (j + 6 * minY) * 30 - 30 * k;
    for (int n = 0; n < ol.count; ++n) {
      if (w.objectCount >= kMaxObjects) {
        failed = true;
        return;
      }
      const int index = w.objectCount++;
      PolysetHeader& o = w.objects[index];
      o = s.objects[objects[n]];
      // The template is moved to the origin and turned within its box before it is put in place,
      // because the turn works on coordinates relative to that box. prerotate follows once the
      // moves are done.
      deprerotate(&o);
      translate(&o, tx * 30, ty * 30, 0);
      if (r) rotate(&o, r, box, box);
      translate(&o, mx, my, 0);
      // The fine cell the object ended up in, at 480 translation units per cell. Clamped so that
      // art reaching past the grid still indexes inside it.
      const int ci = std::max(0, std::min(kFine - 1, static_cast<int>(std::floor(o.translation[0] / 480.0)) - 6 * minX + 12));
      const int cj = std::max(0, std::min(kFine - 1, static_cast<int>(std::floor(o.translation[1] / 480.0)) - 6 * minY + 12));
      if (o.flags & kPolysetWater) {
        if (w.waterCount >= kMaxWater) {
          failed = true;
          return;
        }
        const int wn = w.waterCount++;
        doWatertile(objectDataOf<WaterPolysetData>(*s.view, &s.objects[objects[n]]), &w.water[wn], r);
        w.water[wn].unread = 0;
        o.data = static_cast<uint32_t>(wn);
        o.yawCos = static_cast<int16_t>(o.yawCos & ~7);
        if (!(o.flags & 0x08)) {
          const int wi = byCell ? i : ci, wj = byCell ? j : cj;
          w.fineIndex[wi][wj] = index;
          w.fineFlags[wi][wj] |= 0x08;
        }
      }
      if (big) w.fineFlags[ci][cj] |= 0x16;
      prerotate(&o);
      fixboundbox(&o);
      if (o.page > 0) o.page = static_cast<int16_t>(o.page * 4 + r);
    }
    const EdgingList& pl = e.parts[v];
    const uint16_t* parts = reinterpret_cast<const uint16_t*>(mgBase + pl.offset);
    const int b = 120 * box;
    const int32_t px = (i + 6 * minX) * 120 - 120 * k, py = (j + 6 * minY) * 120 - 120 * k;
    for (int n = 0; n < pl.count; ++n) {
      if (w.partCount >= kMaxParts) {
        failed = true;
        return;
      }
      collisionPart& c = w.parts[w.partCount++];
      c = s.parts[parts[n]];
      c.stamp = 0;
      int32_t x = c.originX + tx * 120, y = c.originY + ty * 120;
      int32_t rx0 = c.rect[0] + tx * 120, ry0 = c.rect[1] + ty * 120, rx1 = c.rect[2] + tx * 120,
              ry1 = c.rect[3] + ty * 120;
      // Quarter turns within a box of side b: for b = 120 and r = 1 the point (30, 0) goes to
      // (120, 30).
      auto turn = [&](int32_t& ax, int32_t& ay) {
        const int32_t a = ax, bb = ay;
        if (r == 1) { ax = b - bb; ay = a; }
        if (r == 2) { ax = b - a; ay = b - bb; }
        if (r == 3) { ax = bb; ay = b - a; }
      };
      turn(x, y);
      turn(rx0, ry0);
      turn(rx1, ry1);
      mgTurnPair(&c.cosine, &c.sine, r);
      c.originX = x + px;
      c.originY = y + py;
      const int32_t ax = rx0 + px, bx = rx1 + px, ay = ry0 + py, by = ry1 + py;
      // A turn can exchange the lower and upper corners, so the bounds are sorted again.
      c.rect[0] = static_cast<int16_t>(std::min(ax, bx));
      c.rect[2] = static_cast<int16_t>(std::max(ax, bx));
      c.rect[1] = static_cast<int16_t>(std::min(ay, by));
      c.rect[3] = static_cast<int16_t>(std::max(ay, by));
    }
  }

  // A one-cell template's origin: its own fine cell moved to the origin.
  int oneCellX(int v) const { return -(6 * e.x + edgingoffsetsx[v & 31]); }
  int oneCellY(int v) const { return -(6 * e.y + edgingoffsetsy[v & 31]); }

  // The automap tile of fine cell (i, j) from the glyph of variant v, its
  // direction bits turned r times (r < 0: not remapped).
  void glyphTile(int i, int j, int v, int r) {
    if (!glyphs || edgingoffsetsx[v & 31] < 0) return;
    // A glyph block is 6 by 6 tiles of two bytes, laid out like the template cells.
    const uint8_t* g = glyphs + (edgingoffsetsy[v & 31] * 6 + edgingoffsetsx[v & 31]) * 2;
    int edge = (g[0] >> 3) & 7;
    for (int k = 0; k < r; ++k) edge = map::flipper[edge];
    uint8_t* t = &map::maptiles[j * map::kMapStride + i * 2];
    t[0] = static_cast<uint8_t>((g[0] & 7) | edge << 3);
    t[1] = static_cast<uint8_t>(g[1] & 0x0F);
  }

  // Edges each uncovered cell that touches plain floor. The mark 0x17 covers it, adds it to the
  // outline and hides it from later masks of this pass. The scan order decides which random
  // numbers a cell gets, so another order gives another border.
  void smallEdging() {
    for (int i = 1; i < width6 - 1 && !failed; ++i) {
      for (int j = 1; j < height6 - 1 && !failed; ++j) {
        if (w.fineFlags[i][j] & 0x04) continue;
        const int mask = mgEdgingMask(w.fineFlags, i, j);
        if (mask == 0) continue;
        int r = 0;
        const int v = mgEdgingChoice(mask, &r);
        w.fineFlags[i][j] |= 0x17;
        glyphTile(i, j, v, r);
        if (edgingoffsetsx[v] >= 0) copy(v, r, oneCellX(v), oneCellY(v), 1, i, j, 12, true, false);
      }
    }
  }

  // Adds one ring of filler around what is covered so far. The marks are released at the end, so
  // the next call grows from this ring. Filler sets no outline bit.
  void makeLayer() {
    for (int i = 1; i < width6 - 1 && !failed; ++i) {
      for (int j = 1; j < height6 - 1 && !failed; ++j) {
        if (!mgRingBorders(w.fineFlags, i, j)) continue;
        int v = 0;
        if (kind != 3) {
          mgRand();
          v = (eRandState >> 16) & 1 ? 16 : 0;
        }
        copy(v, 0, oneCellX(v), oneCellY(v), 1, i, j, 12, false, false);
        w.fineFlags[i][j] |= 0x16;
        glyphTile(i, j, v, -1);
      }
    }
    clearEdgetemp(w.fineFlags, width6, height6);
  }

  // Tries each window in all four turns. Units cannot overlap, since the cells a unit takes no
  // longer satisfy code 3.
  void doBigUnitPlacement(const uint8_t pattern[4][4][4], int variantA, int variantB, int axA, int ayA, int axB,
                          int ayB) {
    const int xs = std::min(width6 - 4, kFine - 3), ys = std::min(height6 - 4, kFine - 3);
    for (int x = 0; x < xs && !failed; ++x) {
      for (int y = 0; y < ys && !failed; ++y) {
        for (int r = 0; r < 4 && !failed; ++r) {
          if (!mgBigUnitMatches(pattern, r, w.fineFlags, x, y)) continue;
          for (int dy = 0; dy < 4; ++dy)
            for (int dx = 0; dx < 4; ++dx)
              if (pattern[r][dy][dx] == 3) w.fineFlags[x + dx][y + dy] |= 0x16;
          // Advanced for each unit placed, even when both variants are the same, so the order in
          // which the kinds run affects later choices.
          bigUnitState = bigUnitState * 1664525u + 1013904223u;
          const bool a = (bigUnitState >> 16) & 1;
          copy(a ? variantA : variantB, r, a ? axA : axB, a ? ayA : ayB, 2, x, y, 11, false, true);
        }
      }
    }
  }
};

// The big units of one kind with their variants and template origins.
void bigUnits(EdgeRun& run, const EdgingGeneral& e, MgEdgeStep step) {
  switch (step) {
    case MgEdgeStep::BigCorner:
      run.doBigUnitPlacement(edgeBigCorner, 32, 32, -6 * e.cornerX, -6 * e.cornerY - 4, -6 * e.cornerX,
                             -6 * e.cornerY - 4);
      break;
    case MgEdgeStep::BigNiche:
      run.doBigUnitPlacement(edgeBigNiche, 1, 1, -6 * e.x, -6 * e.y, -6 * e.x, -6 * e.y);
      break;
    case MgEdgeStep::BigOuterCorner:
      run.doBigUnitPlacement(edgeBigOutercorn, 2, 2, -6 * e.x - 4, -6 * e.y, -6 * e.x - 4, -6 * e.y);
      break;
    case MgEdgeStep::LongUnit:
      run.doBigUnitPlacement(edgeLong, 3, 4, -6 * e.x - 4, -6 * e.y - 4, -6 * e.x - 4, -6 * e.y - 2);
      break;
    default:
      break;
  }
}

bool levelIs(const char* prefix) { return std::strncmp(levelName.current, prefix, std::strlen(prefix)) == 0; }
bool lavaLevel() { return levelIs("lava2") || levelIs("lava1"); }

}  // namespace

// A set of kind 0 does no edging, but lava levels still take filler from it.
bool mgEdgingSetRead(const MegatileRoot& r) { return r.edging != 0 && (r.edgingKind != 0 || lavaLevel()); }

MegatileStatus megatileEdgeLevel(MgWork& w, const MgSourceLists& s, const _worldHeader* h) {
  // Emptied first, so a level without an outline does not keep the loops of the one before.
  mt_ebcount = 0;
  mt_ebx[0] = mt_eby[0] = -2.0f;
  const MGWorldmap& map = w.g.map;
  // Six fine cells per map cell plus a margin of 12 on both sides: a span of 4 gives 48.
  const int width6 = 6 * (map.maxX - map.minX) + 24, height6 = 6 * (map.maxY - map.minY) + 24;
  static const EdgingGeneral kNone{};
  const bool hasSet = mgrg->edging != 0;
  const EdgingGeneral& e = hasSet ? *reinterpret_cast<const EdgingGeneral*>(mgBase + mgrg->edging) : kNone;
  const int kind = hasSet ? mgrg->edgingKind : 0;
  const uint8_t* glyphs = nullptr;
  if (mgEdgingSetRead(*mgrg) && h->automapImage && e.glyphPiece >= 0 && e.glyphPiece < mgrg->pieceCount) {
    const Megatile& piece = reinterpret_cast<const Megatile*>(mgBase + mgrg->pieces)[e.glyphPiece];
    int16_t index;
    std::memcpy(&index, piece.automap[0][0], 2);
    glyphs = mgBase + h->automapImage + size_t(index) * 72;
  }
  // The big units' variants come from a generator of their own, seeded by
  // the attempt's seed: a re-entered level and every console of a network
  // game build the same border.
  EdgeRun run{w, s, e, glyphs, map.minX, map.minY, width6, height6, kind, megatileSeed ^ 0x5BD1E995u};
  // These two rings count as floor afterwards, so the edging forms around them and not around the
  // level's own floor.
  if (lavaLevel() && hasSet) {
    run.makeLayer();
    run.makeLayer();
  }
  if (kind == 2) {
    bigUnits(run, e, MgEdgeStep::BigCorner);
    run.smallEdging();
  } else if (kind == 3) {
    bigUnits(run, e, MgEdgeStep::BigNiche);
    bigUnits(run, e, MgEdgeStep::BigOuterCorner);
    bigUnits(run, e, MgEdgeStep::LongUnit);
  } else if (kind == 1) {
    run.smallEdging();
  }
  // Still marked, the edging and big units would be ignored by mgRingBorders, and no filler would
  // grow from them.
  for (int i = 0; i < kFine; ++i)
    for (int j = 0; j < kFine; ++j)
      if (w.fineFlags[i][j] & 0x10) w.fineFlags[i][j] = static_cast<uint8_t>(w.fineFlags[i][j] & ~0x12);
  if (kind != 0) {
    // Each page in its four turns: edging objects carry page x 4 + turn.
    for (int p = 0; p < 4; ++p) texAddAlwaysLoadedPage(e.page + p);
    if (e.page2 != 0)
      for (int p = 0; p < 4; ++p) texAddAlwaysLoadedPage(e.page2 + p);
    for (int ring = 0; ring < 3; ++ring) run.makeLayer();
    // With the two rings before the edging and the three above, this makes seven.
    if (levelIs("lava2")) {
      run.makeLayer();
      run.makeLayer();
    }
  }
  if (run.failed) return kMgReseed;
  if (mgrg->outline == 1) {
    const int n = megatileTraceOutline(w.fineFlags, width6, height6, mt_ebx, mt_eby, 256);
    if (n < 0) return kMgReseed;  // an outline past the tables counts as a buffer limit
    mt_ebcount = n;
  }
  return kMgOk;
}

// Runs one step without automap tiles. Each call seeds the big units' generator afresh, so
// separate calls need not pick the variants megatileEdgeLevel picks. Only Ring clears the
// temporary marks; after other steps they are still set. False means a table was full.
bool megatileEdgeStep(MgWork& w, const MgSourceLists& s, const EdgingGeneral& e, int width6, int height6, int kind,
                      MgEdgeStep step) {
  EdgeRun run{w, s, e, nullptr, w.g.map.minX, w.g.map.minY, width6, height6, kind, megatileSeed ^ 0x5BD1E995u};
  if (step == MgEdgeStep::SmallEdging)
    run.smallEdging();
  else if (step == MgEdgeStep::Ring)
    run.makeLayer();
  else
    bigUnits(run, e, step);
  return !run.failed;
}
