// The outline of a generated level's edging: loops of points around the
// outline cells, and the flood that clears a traced outline. The border's
// rules one at a time: which cells get small edging and with which turn and
// variant, the filler rings' neighbour rule, the big units' patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gamecore/kernel/emath.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/megatile_internal.h"

namespace {

struct Grid {
  uint8_t flags[kFineGrid][kFineGrid] = {};
  void set(int x, int y, uint8_t f = 0x01) { flags[x][y] |= f; }
  int outlineCells() const {
    int n = 0;
    for (const auto& col : flags)
      for (uint8_t f : col) n += f & 0x01;
    return n;
  }
};

TEST(MegatileOutline, ACellGivesOneLoopAroundIt) {
  static Grid g;
  g = Grid{};
  g.set(5, 5);
  float xs[16], ys[16];
  const int n = megatileTraceOutline(g.flags, 30, 30, xs, ys, 16);
  // The start, the four corners passed, the start again, the loop's end and
  // the outline's end.
  const std::vector<std::pair<float, float>> want = {{5.5f, 5.5f},  {5.75f, 5.25f}, {5.25f, 5.25f},
                                                     {5.25f, 5.75f}, {5.75f, 5.75f}, {5.5f, 5.5f},
                                                     {-1.0f, -1.0f}, {-2.0f, -2.0f}};
  ASSERT_EQ(n, static_cast<int>(want.size()));
  for (int i = 0; i < n; ++i) {
    EXPECT_FLOAT_EQ(xs[i], want[i].first) << i;
    EXPECT_FLOAT_EQ(ys[i], want[i].second) << i;
  }
  EXPECT_EQ(g.outlineCells(), 0);
}

TEST(MegatileOutline, ShapesComeOutAsClosedLoops) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> cells;
    int loops;
  };
  std::vector<Case> cases;
  Case square{"a square ring", {}, 1};
  for (int i = 3; i <= 8; ++i) {
    square.cells.push_back({i, 3});
    square.cells.push_back({i, 8});
    square.cells.push_back({3, i});
    square.cells.push_back({8, i});
  }
  cases.push_back(square);
  Case el{"an L", {}, 1};
  for (int i = 2; i <= 9; ++i) el.cells.push_back({2, i});
  for (int i = 3; i <= 7; ++i) el.cells.push_back({i, 9});
  cases.push_back(el);
  Case islands{"two islands", {{2, 2}, {3, 2}, {2, 3}, {12, 12}, {12, 13}}, 2};
  cases.push_back(islands);
  Case row{"a row", {}, 1};
  for (int i = 2; i <= 9; ++i) row.cells.push_back({i, 4});
  cases.push_back(row);
  Case corner{"an L round a corner", {}, 1};
  for (int i = 2; i <= 9; ++i) corner.cells.push_back({i, 9});
  for (int i = 2; i <= 8; ++i) corner.cells.push_back({9, i});
  cases.push_back(corner);
  for (const Case& c : cases) {
    static Grid g;
    g = Grid{};
    for (auto [x, y] : c.cells) g.set(x, y);
    float xs[256], ys[256];
    const int n = megatileTraceOutline(g.flags, 30, 30, xs, ys, 256);
    ASSERT_GT(n, 0) << c.what;
    EXPECT_EQ(xs[n - 1], -2.0f) << c.what;
    int loops = 0;
    for (int i = 0; i < n - 1; ++i) {
      if (xs[i] == -1.0f) {
        ++loops;
        continue;
      }
      // Every point and the way to the next one keep to the outline cells:
      // the loop neither doubles back nor closes across what it goes round.
      const int next = xs[i + 1] == -1.0f ? i : i + 1;
      for (float f : {0.0f, 0.25f, 0.5f, 0.75f}) {
        const float x = xs[i] + f * (xs[next] - xs[i]), y = ys[i] + f * (ys[next] - ys[i]);
        bool inside = false;
        for (auto [cx, cy] : c.cells) inside = inside || (std::floor(x) == cx && std::floor(y) == cy);
        EXPECT_TRUE(inside) << c.what << " from " << xs[i] << "," << ys[i] << " at " << f;
      }
    }
    EXPECT_EQ(loops, c.loops) << c.what;
    EXPECT_EQ(g.outlineCells(), 0) << c.what;
  }
}

TEST(MegatileOutline, AnOutlinePastTheTablesFails) {
  static Grid g;
  g = Grid{};
  for (int i = 0; i < 50; ++i) g.set(2 + 4 * (i % 10), 2 + 4 * (i / 10));  // 50 islands, 7 values each
  float xs[256], ys[256];
  EXPECT_EQ(megatileTraceOutline(g.flags, 60, 60, xs, ys, 256), -1);
}

TEST(MegatileOutline, FloodClearsOnlyConnectedOutline) {
  static Grid g;
  g = Grid{};
  g.set(4, 4, 0x04);
  floodclear(g.flags, 4, 4);  // no outline there: nothing changes
  EXPECT_EQ(g.flags[4][4], 0x04);
  // A winding outline over the whole grid: cleared without deep recursion.
  for (int x = 0; x < kFineGrid; ++x)
    for (int y = 0; y < kFineGrid; ++y)
      if (x % 2 == 0 || y == (x % 4 == 1 ? 0 : kFineGrid - 1)) g.set(x, y);
  g.set(200, 100, 0x04);
  floodclear(g.flags, 0, 0);
  EXPECT_EQ(g.outlineCells(), 0);
  EXPECT_EQ(g.flags[200][100], 0x04) << "other bits stay";
}

// ---- the border's rules ---------------------------------------------------------------------------------
// A work area of 24 x 24 fine cells, an edging set with empty lists: only
// the flags change.
struct Border {
  std::unique_ptr<MgWork> w = std::make_unique<MgWork>();
  EdgingGeneral e{};
  MgSourceLists s{nullptr, nullptr, nullptr};
  bool step(MgEdgeStep st, int kind = 2) { return megatileEdgeStep(*w, s, e, 24, 24, kind, st); }
  std::set<std::pair<int, int>> cellsWith(uint8_t bits) const {
    std::set<std::pair<int, int>> out;
    for (int i = 0; i < 24; ++i)
      for (int j = 0; j < 24; ++j)
        if ((w->fineFlags[i][j] & bits) == bits) out.insert({i, j});
    return out;
  }
};
std::set<std::pair<int, int>> square(int x0, int y0, int x1, int y1) {
  std::set<std::pair<int, int>> out;
  for (int i = x0; i <= x1; ++i)
    for (int j = y0; j <= y1; ++j) out.insert({i, j});
  return out;
}

TEST(MegatileEdging, TheMaskCountsPlainFloorOnly) {
  struct Case {
    int dx, dy;
    uint8_t flags;
    int mask;
  } cases[] = {{-1, 1, 0x04, 0x01}, {1, 1, 0x04, 0x02}, {1, -1, 0x04, 0x04}, {-1, -1, 0x04, 0x08},
               {0, 1, 0x04, 0x10},  {1, 0, 0x04, 0x20}, {0, -1, 0x04, 0x40}, {-1, 0, 0x04, 0x80},
               {0, -1, 0x06, 0},    {0, -1, 0x02, 0},   {0, -1, 0x1D, 0x40}, {0, -1, 0x00, 0}};
  for (const Case& c : cases) {
    static uint8_t flags[kFineGrid][kFineGrid];
    std::memset(flags, 0, sizeof flags);
    flags[5 + c.dx][5 + c.dy] = c.flags;
    EXPECT_EQ(mgEdgingMask(flags, 5, 5), c.mask) << c.dx << "," << c.dy << " flags " << int(c.flags);
  }
}

TEST(MegatileEdging, FloorNotToBeBorderedGetsNone) {
  Border b;
  for (const auto& [i, j] : square(8, 8, 9, 9)) b.w->fineFlags[i][j] = 0x06;
  ASSERT_TRUE(b.step(MgEdgeStep::SmallEdging));
  EXPECT_TRUE(b.cellsWith(0x01).empty());
  // The same floor, plain: the ring of cells round it, each marked 0x17.
  for (const auto& [i, j] : square(8, 8, 9, 9)) b.w->fineFlags[i][j] = 0x04;
  ASSERT_TRUE(b.step(MgEdgeStep::SmallEdging));
  std::set<std::pair<int, int>> ring = square(7, 7, 10, 10);
  for (const auto& c : square(8, 8, 9, 9)) ring.erase(c);
  EXPECT_EQ(b.cellsWith(0x17), ring);
  EXPECT_EQ(b.cellsWith(0x01), ring);
}

TEST(MegatileEdging, TheTableChoosesTheTurnAndThePair) {
  struct Case {
    int mask;
    std::set<int> rotations;
    int variant;
  } cases[] = {{0x40, {0}, 6},    {0x20, {1}, 6},          {0x10, {2}, 6},    {0x80, {3}, 6}, {0x04, {0}, 1},
               {0x05, {1, 3}, 3}, {0x0F, {0, 1, 2, 3}, 5}, {0x50, {0, 2}, 13}, {0xF0, {0, 1, 2, 3}, 11},
               {0xC0, {0}, 12}};
  for (const Case& c : cases) {
    eRandState = 12345;
    std::set<int> rotations, variants;
    for (int k = 0; k < 200; ++k) {
      int r = -1;
      const int v = mgEdgingChoice(c.mask, &r);
      rotations.insert(r);
      variants.insert(v);
    }
    EXPECT_EQ(rotations, c.rotations) << "mask " << c.mask;
    EXPECT_EQ(variants, (std::set<int>{c.variant, c.variant + 16})) << "mask " << c.mask;
  }
}

TEST(MegatileEdging, AFillerRingBordersOnlyFloorOfEarlierPasses) {
  for (int kind : {2, 3}) {
    Border b;
    b.w->fineFlags[10][10] = 0x04;
    eRandState = 777;
    ASSERT_TRUE(b.step(MgEdgeStep::Ring, kind));
    // One ring: the eight neighbours, not the cells next to those placed in
    // the same pass; their pass mark cleared afterwards.
    EXPECT_EQ(b.cellsWith(0x04), square(9, 9, 11, 11)) << "kind " << kind;
    EXPECT_TRUE(b.cellsWith(0x10).empty());
    EXPECT_TRUE(b.cellsWith(0x02).empty());
    // Kind 3 rings take variant 0 without a draw; others draw once a cell.
    if (kind == 3) { EXPECT_EQ(eRandState, 777u); }
    if (kind == 2) { EXPECT_NE(eRandState, 777u); }
    ASSERT_TRUE(b.step(MgEdgeStep::Ring, kind));
    EXPECT_EQ(b.cellsWith(0x04), square(8, 8, 12, 12)) << "kind " << kind;
  }
}

// Each rotation of a big unit's pattern is its first turned as the
// templates turn ((x, y) to (3 - y, x)), matches a fixture drawn from it,
// and fills its code-3 cells.
TEST(MegatileEdging, BigUnitPatternsTurnAndMatch) {
  struct Table {
    const uint8_t (*pattern)[4][4];
    MgEdgeStep step;
  } tables[] = {{edgeBigCorner, MgEdgeStep::BigCorner},
                {edgeBigNiche, MgEdgeStep::BigNiche},
                {edgeBigOutercorn, MgEdgeStep::BigOuterCorner},
                {edgeLong, MgEdgeStep::LongUnit}};
  for (const Table& t : tables) {
    for (int r = 0; r < 4; ++r) {
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          int x0 = x, y0 = y;  // turn back r times: (x, y) came from (y, 3 - x)
          for (int k = 0; k < r; ++k) {
            const int px = y0, py = 3 - x0;
            x0 = px;
            y0 = py;
          }
          EXPECT_EQ(t.pattern[r][y][x], t.pattern[0][y0][x0]) << "rotation " << r << " at " << x << "," << y;
        }
      Border b;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          if (t.pattern[r][y][x] == 2) b.w->fineFlags[8 + x][8 + y] = 0x04;
      EXPECT_TRUE(mgBigUnitMatches(t.pattern, r, b.w->fineFlags, 8, 8)) << "rotation " << r;
      ASSERT_TRUE(b.step(t.step, 3));
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          if (t.pattern[r][y][x] == 3) {
            EXPECT_EQ(b.w->fineFlags[8 + x][8 + y] & 0x16, 0x16) << r << ":" << x << "," << y;
          }
      // A code-3 cell that is floor, or a code-2 cell that is not, spoils it.
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          const uint8_t code = t.pattern[r][y][x];
          if (code != 2 && code != 3) continue;
          static uint8_t flags[kFineGrid][kFineGrid];
          std::memset(flags, 0, sizeof flags);
          for (int yy = 0; yy < 4; ++yy)
            for (int xx = 0; xx < 4; ++xx)
              if (t.pattern[r][yy][xx] == 2) flags[8 + xx][8 + yy] = 0x04;
          flags[8 + x][8 + y] = code == 2 ? 0x06 : 0x04;
          EXPECT_FALSE(mgBigUnitMatches(t.pattern, r, flags, 8, 8)) << r << ":" << x << "," << y;
        }
    }
  }
}

}  // namespace
