#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frontend/core/render/virastertess.h"

namespace {

VITessVertex vtx(float x, float y, float z) {
  VITessVertex v;
  v.position = VIVect3(x, y, z);
  return v;
}

// Twice the area of a triangle in the x-z plane (the tree's cells are
// columns, so the pieces of a flat triangle keep its area).
float area2(const VIVect3 &a, const VIVect3 &b, const VIVect3 &c) {
  return std::fabs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z));
}

// The area covered by the output strips: each strip triangle k uses vertices
// k, k + 1, k + 2.
float outputArea2(const VIRasterTess &t) {
  float sum = 0;
  for (int s = 0; s < t.StripCount(); ++s) {
    const auto &strip = t.StripAt(s);
    for (int k = 0; k + 2 < strip.count; ++k) {
      sum += area2(t.OutVertex(strip.first + k).position, t.OutVertex(strip.first + k + 1).position,
                   t.OutVertex(strip.first + k + 2).position);
    }
  }
  return sum;
}

}  // namespace

TEST(VIRasterTess, TreeCutsSpaceIntoThirtyTwoCells) {
  VIRasterTess t;
  t.Init();
  EXPECT_EQ(t.TreeNode(0).plane.normal, VIVect3(0, 1, 0));
  EXPECT_EQ(t.TreeNode(0).front, 1);
  EXPECT_EQ(t.TreeNode(0).back, 1);
  EXPECT_EQ(t.TreeNode(6).plane.normal, VIVect3(-1, 0, 0));
  EXPECT_EQ(t.TreeNode(6).plane.d, -7.0f);
  EXPECT_EQ(t.TreeNode(14).plane.normal, VIVect3(0, 0, -1));
  EXPECT_EQ(t.TreeNode(14).front, -1);
  EXPECT_EQ(t.StripCount(), 0);
}

TEST(VIRasterTess, PiecesFollowTheCells) {
  struct Case {
    const char *what;
    VIVect3 a, b, c;
    int strips;
    int vertices;
  };
  const Case cases[] = {
      // Entirely within 0 < x < 7, 0 < z < 7, y > 0: one strip, its 3 vertices.
      {"inside one cell", {1, 1, 1}, {5, 1, 1}, {1, 1, 5}, 1, 3},
      // One vertex on y = 0, the others above: no piece below the plane.
      {"vertex on the y plane", {1, 0, 1}, {5, 2, 1}, {1, 2, 5}, 1, 3},
      // Crossing x = 0 once: a triangle and a quadrilateral.
      {"cut by x = 0", {-2, 1, 1}, {2, 1, 1}, {2, 1, 5}, 2, 7},
      // Over the whole grid: every cell but the two outer columns of the far
      // row (the triangle narrows to less than 7 either side of x = 0 there).
      {"across the grid", {-20, 1, -20}, {20, 1, -20}, {0, 1, 20}, 14, 0},
  };
  VIRasterTess t;
  t.Init();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VITessVertex tri[3] = {vtx(c.a.x, c.a.y, c.a.z), vtx(c.b.x, c.b.y, c.b.z), vtx(c.c.x, c.c.y, c.c.z)};
    t.Tessellate(3, tri);
    EXPECT_EQ(t.StripCount(), c.strips);
    int total = 0;
    for (int s = 0; s < t.StripCount(); ++s) {
      EXPECT_EQ(t.StripAt(s).first, total);
      EXPECT_GE(t.StripAt(s).count, 3);
      total += t.StripAt(s).count;
    }
    if (c.vertices) {
      EXPECT_EQ(total, c.vertices);
    }
    // The pieces cover the triangle exactly.
    EXPECT_NEAR(outputArea2(t), area2(c.a, c.b, c.c), 1e-3f);
  }
}

TEST(VIRasterTess, SplitByDiagonalSharesTheCorners) {
  VIRasterTess t;
  t.Init();
  VITessVertex square[4] = {vtx(0, 0, 0), vtx(2, 0, 0), vtx(2, 0, 2), vtx(0, 0, 2)};
  VIPlane diagonal(VIVect3(1, 0, -1), 0);  // through (0,0,0) and (2,0,2)
  VITessVertex front[8], back[8];
  int fc = 0, bc = 0;
  t.Split(4, square, diagonal, fc, front, bc, back);
  ASSERT_EQ(fc, 3);
  ASSERT_EQ(bc, 3);
  // Walk starts with the edge from the last vertex: (0,0,2) lies behind, then
  // (0,0,0) on the plane goes to both.
  EXPECT_EQ(back[0].position, VIVect3(0, 0, 2));
  EXPECT_EQ(back[1].position, VIVect3(0, 0, 0));
  EXPECT_EQ(front[0].position, VIVect3(0, 0, 0));
  EXPECT_EQ(front[1].position, VIVect3(2, 0, 0));
  EXPECT_EQ(front[2].position, VIVect3(2, 0, 2));
  EXPECT_EQ(back[2].position, VIVect3(2, 0, 2));
}

TEST(VIRasterTess, CrossingPointInterpolatesEveryField) {
  VIRasterTess t;
  t.Init();
  VITessVertex edge[2] = {vtx(-1, 0, 0), vtx(3, 0, 0)};
  edge[0].normal = VIVect3(0, 1, 0);
  edge[1].normal = VIVect3(1, 0, 0);
  edge[0].color = VIColor32F(0, 0, 0, 1);
  edge[1].color = VIColor32F(1, 0.5f, 0, 1);
  edge[0].uv = VIVect2(0, 0);
  edge[1].uv = VIVect2(4, 8);
  VIPlane x0(VIVect3(1, 0, 0), 0);
  VITessVertex front[8], back[8];
  int fc = 0, bc = 0;
  t.Split(2, edge, x0, fc, front, bc, back);
  // Edge 1 -> 0 first (crossing at a quarter from the start (-1)), then 0 -> 1.
  ASSERT_EQ(fc, 3);
  ASSERT_EQ(bc, 3);
  const VITessVertex &cut = back[2];  // second crossing, from vertex 0 at fraction 1/4
  EXPECT_FLOAT_EQ(cut.position.x, 0);
  EXPECT_FLOAT_EQ(cut.normal.x, 0.25f);  // not renormalised
  EXPECT_FLOAT_EQ(cut.normal.y, 0.75f);
  EXPECT_FLOAT_EQ(cut.color.r, 0.25f);
  EXPECT_FLOAT_EQ(cut.color.g, 0.125f);
  EXPECT_FLOAT_EQ(cut.uv.y, 2.0f);
}

TEST(VIRasterTess, StripOrderAlternatesEnds) {
  VIRasterTess t;
  t.Init();
  VITessVertex penta[5];
  for (int i = 0; i < 5; ++i) penta[i] = vtx(static_cast<float>(i), 0, 0);
  t.StoreResult(5, penta);
  t.StoreResult(2, penta);  // too small: nothing
  t.StoreResult(4, penta);
  ASSERT_EQ(t.StripCount(), 2);
  const int want[] = {0, 1, 4, 2, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.OutVertex(i).position.x, want[i]) << i;
  EXPECT_EQ(t.StripAt(1).first, 5);
  const int want4[] = {0, 1, 3, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.OutVertex(5 + i).position.x, want4[i]) << i;
}
