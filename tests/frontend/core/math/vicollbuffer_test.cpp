/*
 * Builds small strip buffers by hand and checks what comes back: triangles, byte sizes, decoded
 * positions, bounds and refusals. Data goes in through Init, then a group, a primitive and its
 * vertices, each group and primitive closed by its own End call. CalcBVolumes runs after the
 * vertices are in, since bounds are derived from them. Refused calls are checked for leaving the
 * counts unchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frontend/core/math/vicollbuffer.h"
#include "frontend/core/base/vimem.h"

namespace {

struct Tri {
  VIVect3 a, b, c;
};

// Gathers the triangles of the strip of n vertices that starts at vertex first. WithDecoder hands
// the lambda a decoder for the buffer's layout, so the same helper serves packed and float
// vertices; pre may be null. The lambda's 0 is ignored here.
std::vector<Tri> trianglesOf(const VICollBuffer &buf, int first, int n, const VIVect3 *pre) {
  std::vector<Tri> out;
  buf.WithDecoder(pre, [&](const auto &decode) {
    VICollBuffer::ForEachStripTriangle(decode, first, n, [&](const VIVect3 &a, const VIVect3 &b,
                                                             const VIVect3 &c) {
      out.push_back({a, b, c});
    });
    return 0;
  });
  return out;
}

}  // namespace

TEST(VICollBuffer, StripTrianglesKeepOneWinding) {
  VICollBuffer buf;
  ASSERT_EQ(buf.Init(VICOLLBUFFER_V, 1, 1, 5), 0);
  // 32 bytes a group, 28 a primitive and 12 a float vertex: 120 in all.
  EXPECT_EQ(buf.DataSize(), 32 + 28 + 5 * 12);
  ASSERT_EQ(buf.Lock(), 0);
  // Locks don't nest: the second is refused, and a single Unlock still releases the first. Writing
  // doesn't depend on the lock, as the later tests fill buffers without one.
  EXPECT_EQ(buf.Lock(), -1);
  buf.BeginPrimGroup();
  buf.Begin(7);
  // A zig-zag strip in the y = 0 plane.
  const VIVect3 p[5] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {2, 0, 0}};
  for (const VIVect3 &v : p) ASSERT_EQ(buf.Vertex(v), 0);
  buf.End();
  buf.EndPrimGroup();
  buf.CalcBVolumes(0, nullptr);
  EXPECT_EQ(buf.Unlock(), 0);
  EXPECT_EQ(buf.Unlock(), -1);

  std::vector<Tri> tris = trianglesOf(buf, 0, 5, nullptr);
  ASSERT_EQ(tris.size(), 3u);
  EXPECT_EQ(tris[0].a, p[0]);  // (p0, p1, p2)
  EXPECT_EQ(tris[0].b, p[1]);
  // Odd triangles swap their first two corners; taken as (p1, p2, p3) this one would face the
  // other way.
  EXPECT_EQ(tris[1].a, p[2]);  // (p2, p1, p3)
  EXPECT_EQ(tris[1].b, p[1]);
  EXPECT_EQ(tris[1].c, p[3]);
  EXPECT_EQ(tris[2].a, p[2]);  // (p2, p3, p4)
  EXPECT_EQ(tris[2].b, p[3]);
  EXPECT_EQ(tris[2].c, p[4]);
  for (const Tri &t : tris) {
    VIPlane pl;
    ASSERT_EQ(pl(t.a, t.b, t.c), 1);
    // For the first triangle b - a is +Z and c - a is +X, whose cross product is +Y, so VIPlane's
    // normal points opposite to (b - a) x (c - a).
    EXPECT_EQ(pl.normal, VIVect3(0, -1, 0));  // every triangle faces the same way
  }
  EXPECT_TRUE(trianglesOf(buf, 0, 2, nullptr).empty());

  EXPECT_EQ(buf.Prim(0).material, 7);
  EXPECT_EQ(buf.Prim(0).vertexCount, 5);
  EXPECT_EQ(buf.Group(0).primCount, 1);
  EXPECT_EQ(buf.Group(0).vertexCount, 5);
  EXPECT_EQ(buf.Bounds().min, VIVect3(0, 0, 0));
  EXPECT_EQ(buf.Bounds().max, VIVect3(2, 0, 1));
}

TEST(VICollBuffer, LayoutsAndBoundsOverGroups) {
  // Packed with group and flora (type 2 is kept as 3), two groups of two
  // primitives; group 1's vertices are pre-translated.
  VICollBuffer buf;
  ASSERT_EQ(buf.Init(VICOLLBUFFER_PACKVG, 2, 3, 9), 0);
  EXPECT_EQ(buf.Type(), VICOLLBUFFER_PACKVGF);
  // A vertex takes 8 bytes here against 6 in the plain packed layout, the extra 2 holding group
  // and flora: 64 + 84 + 72 = 220.
  EXPECT_EQ(buf.DataSize(), 2 * 32 + 3 * 28 + 9 * 8);
  buf.SetPacking(4);
  // The scale is 2^-4, so a stored 160 decodes to 160 * 0.0625 = 10.
  EXPECT_EQ(buf.PackingScale(), 0.0625f);

  buf.BeginPrimGroup();
  buf.Begin(1);
  buf.Vertex(VIVect3S16(160, 0, 0));  // 10.0
  buf.Vertex(VIVect3S16(0, 16, 0));
  buf.Vertex(VIVect3S16(0, 0, -32));
  buf.End();
  buf.Begin(2);
  // Applies to the vertices written after it: vertex 0 reads back -1, vertex 3 reads 5.
  buf.FloraType(5);
  buf.Vertex(VIVect3S16(-16, 0, 0));
  buf.Vertex(VIVect3S16(0, 0, 0));
  buf.End();
  buf.EndPrimGroup();
  buf.BeginPrimGroup();
  EXPECT_EQ(buf.VertexGroup(32), -1);  // outside the pre-translation table
  EXPECT_EQ(buf.VertexGroup(-1), -1);
  ASSERT_EQ(buf.VertexGroup(3), 0);
  buf.Begin(3);
  buf.Vertex(VIVect3S16(0, 0, 0));
  buf.Vertex(VIVect3S16(16, 0, 0));
  buf.Vertex(VIVect3S16(0, 16, 0));
  buf.End();
  buf.EndPrimGroup();

  EXPECT_EQ(buf.VertexFloraType(0), -1);
  EXPECT_EQ(buf.VertexFloraType(3), 5);
  EXPECT_EQ(buf.VertexGroupOf(6), 3);

  VIVect3 pre[kVICollPreTranslations];
  // Only vertices 5 to 7 were written under group 3, so only they move by 100.
  pre[3] = VIVect3(100, 0, 0);
  buf.CalcBVolumes(0, pre);
  EXPECT_EQ(buf.Prim(0).bounds.min, VIVect3(0, 0, -2));
  EXPECT_EQ(buf.Prim(0).bounds.max, VIVect3(10, 1, 0));
  EXPECT_EQ(buf.Prim(1).bounds.min, VIVect3(-1, 0, 0));
  // The union of both primitives: x = -1 comes from the second, z = -2 from the first.
  EXPECT_EQ(buf.Group(0).bounds.min, VIVect3(-1, 0, -2));
  EXPECT_EQ(buf.Group(1).bounds.min, VIVect3(100, 0, 0));
  EXPECT_EQ(buf.Group(1).bounds.max, VIVect3(101, 1, 0));
  EXPECT_EQ(buf.Bounds().max, VIVect3(101, 1, 0));
  // Vertex 6 stores x = 16, which is 1.0 unpacked, plus the offset of 100.
  EXPECT_EQ(buf.Position(6, pre), VIVect3(101, 0, 0));

  // Without a table the groups read as zero offsets.
  buf.CalcBVolumes(0, nullptr);
  EXPECT_EQ(buf.Group(1).bounds.min, VIVect3(0, 0, 0));
  EXPECT_EQ(buf.Position(6, nullptr), VIVect3(1, 0, 0));

  // Plain packed.
  VICollBuffer packed;
  ASSERT_EQ(packed.Init(VICOLLBUFFER_PACKV, 1, 1, 2), 0);
  EXPECT_EQ(packed.DataSize(), 32 + 28 + 2 * 6);
  packed.SetPacking(1);
  packed.BeginPrimGroup();
  packed.Begin(0);
  packed.Vertex(VIVect3S16(-3, 4, 5));
  // Packing 1 halves the stored values. Positions can be read while the primitive is still open
  // and before any bounds are computed.
  EXPECT_EQ(packed.Position(0, nullptr), VIVect3(-1.5f, 2, 2.5f));
}

TEST(VICollBuffer, WritesOutsideTheLayoutOrCapacityAreRefused) {
  VICollBuffer buf;
  // A cleared buffer holds nothing to write into.
  EXPECT_EQ(buf.BeginPrimGroup(), -1);
  EXPECT_EQ(buf.Begin(0), -1);
  EXPECT_EQ(buf.Vertex(VIVect3(1, 2, 3)), -1);
  EXPECT_EQ(buf.End(), -1);

  EXPECT_EQ(buf.Init(static_cast<VICollBufferType>(4), 1, 1, 1), -1);
  EXPECT_EQ(buf.Init(VICOLLBUFFER_V, -1, 1, 1), -1);
  // At 12 bytes a vertex, this count needs far more bytes than a 32-bit int can hold.
  EXPECT_EQ(buf.Init(VICOLLBUFFER_V, 1, 1, 0x7fffffff), -1);  // size overflows
  EXPECT_EQ(buf.Init(VICOLLBUFFER_V, 0, 0, 0), 0);             // nothing allocated
  EXPECT_EQ(buf.DataSize(), 0);
  buf.Clear();

  VIMemFailAfter(1);
  EXPECT_EQ(buf.Init(VICOLLBUFFER_V, 1, 1, 3), -1);
  // Back to 0, or the Init below could fail as well.
  VIMemFailAfter(0);

  ASSERT_EQ(buf.Init(VICOLLBUFFER_V, 1, 1, 3), 0);
  EXPECT_EQ(buf.Vertex(VIVect3S16(1, 2, 3)), -1);  // wrong layout
  EXPECT_EQ(buf.VertexCount(), 0);
  buf.BeginPrimGroup();
  buf.Begin(0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(buf.Vertex(VIVect3(float(i), 0, 0)), 0);
  EXPECT_EQ(buf.Vertex(VIVect3(9, 9, 9)), -1);  // past the vertex capacity
  EXPECT_EQ(buf.VertexCount(), 3);
  // The refused vertex isn't counted in the open primitive either, and End still closes it
  // normally.
  EXPECT_EQ(buf.Prim(0).vertexCount, 3);
  EXPECT_EQ(buf.End(), 0);
  EXPECT_EQ(buf.Begin(0), -1);  // past the primitive capacity
  // A refused Begin opens nothing, so there is no primitive to end; the group calls below pair up
  // the same way.
  EXPECT_EQ(buf.End(), -1);
  EXPECT_EQ(buf.EndPrimGroup(), 0);
  EXPECT_EQ(buf.BeginPrimGroup(), -1);  // past the group capacity
  EXPECT_EQ(buf.EndPrimGroup(), -1);
  EXPECT_EQ(buf.PrimCount(), 1);

  VICollBuffer packed;
  ASSERT_EQ(packed.Init(VICOLLBUFFER_PACKV, 1, 1, 1), 0);
  EXPECT_EQ(packed.Vertex(VIVect3(1, 2, 3)), -1);

  buf.Clear();
  EXPECT_EQ(buf.Type(), VICOLLBUFFER_V);
  EXPECT_EQ(buf.PackingScale(), 0.0f);
  EXPECT_EQ(buf.DataSize(), 0);
  EXPECT_EQ(buf.PrimCount(), 0);
}
