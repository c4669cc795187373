// The outline of a generated level's edging: loops of points around the
// outline cells, and the flood that clears a traced outline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gamecore/world/megatile.h"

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
  // The start, the corners passed (the last one closes onto the start), the
  // start again, the loop's end and the outline's end.
  const std::vector<std::pair<float, float>> want = {{5.5f, 5.5f}, {5.75f, 5.25f}, {5.25f, 5.25f}, {5.25f, 5.75f},
                                                     {5.5f, 5.5f}, {-1.0f, -1.0f}, {-2.0f, -2.0f}};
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
      // Every point lies on the border of an outline cell.
      bool near = false;
      for (auto [x, y] : c.cells) near = near || (std::abs(xs[i] - (x + 0.5f)) <= 0.75f && std::abs(ys[i] - (y + 0.5f)) <= 0.75f);
      EXPECT_TRUE(near) << c.what << " point " << xs[i] << "," << ys[i];
    }
    EXPECT_EQ(loops, c.loops) << c.what;
    EXPECT_EQ(g.outlineCells(), 0) << c.what;
  }
}

TEST(MegatileOutline, AnOutlinePastTheTablesFails) {
  static Grid g;
  g = Grid{};
  for (int i = 0; i < 50; ++i) g.set(2 + 4 * (i % 10), 2 + 4 * (i / 10));  // 50 islands, 6 values each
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

}  // namespace
