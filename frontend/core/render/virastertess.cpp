/*
 * Cuts a convex polygon along a fixed tree of axis-aligned planes and stores what reaches the
 * leaves as triangle strips. Init must run first, since it fills the tree. The outer Tessellate
 * clears the results and starts the recursive one at the root, which lets Split divide a piece at
 * a node's plane, then follows the front part and after it the back part. Back parts wait in a
 * shared work area that is used as a stack.
 */
#include "frontend/core/render/virastertess.h"

#include <initializer_list>

#include "frontend/core/base/viassert.h"

namespace {

VITessVertex lerpVertex(const VITessVertex &a, const VITessVertex &b, float t) {
  VITessVertex v;
  v.position = a.position + (b.position - a.position) * t;
  // The blended normal is not brought back to unit length.
  v.normal = a.normal + (b.normal - a.normal) * t;
  v.color.r = a.color.r + (b.color.r - a.color.r) * t;
  v.color.g = a.color.g + (b.color.g - a.color.g) * t;
  v.color.b = a.color.b + (b.color.b - a.color.b) * t;
  v.color.a = a.color.a + (b.color.a - a.color.a) * t;
  v.uv = a.uv + (b.uv - a.uv) * t;
  return v;
}

void setNode(VIRasterTess::Node &n, float x, float y, float z, float d, int front, int back) {
  n.plane.normal = VIVect3(x, y, z);
  n.plane.d = d;
  n.front = front;
  n.back = back;
}

}  // namespace

int VIRasterTess::Init() {
  depth = -1;
  stripCount = 0;
  outVertexCount = 0;
  return InitTree();
}

int VIRasterTess::InitTree() {
  // Both sides of y = 0 lead to the same subtree, which cuts at x = 0, z = 0, x = 7 or -7, and z =
  // 7 or -7, so no piece meets more than five planes.
  setNode(tree[0], 0, 1, 0, 0, 1, 1);
  setNode(tree[1], 1, 0, 0, 0, 2, 3);
  setNode(tree[2], 0, 0, 1, 0, 4, 5);
  setNode(tree[3], 0, 0, 1, 0, 6, 7);
  setNode(tree[4], 1, 0, 0, -7, 8, 9);
  setNode(tree[5], 1, 0, 0, -7, 10, 11);
  setNode(tree[6], -1, 0, 0, -7, 12, 13);
  setNode(tree[7], -1, 0, 0, -7, 14, 15);
  for (int i : {8, 9, 12, 13}) setNode(tree[i], 0, 0, 1, -7, -1, -1);
  for (int i : {10, 11, 14, 15}) setNode(tree[i], 0, 0, -1, -7, -1, -1);
  return 0;
}

int VIRasterTess::Tessellate(int count, VITessVertex *polygon) {
  stripCount = 0;
  outVertexCount = 0;
  depth = -1;
  return Tessellate(0, count, polygon);
}

int VIRasterTess::Tessellate(int node, int count, VITessVertex *polygon) {
  ++depth;
  VIASSERT(depth < kLevels);
  Level &level = stack[depth];
  // Back pieces of the outer levels are still waiting, so this one starts after the parent's.
  level.backStart = depth == 0 ? 0 : stack[depth - 1].backStart + stack[depth - 1].backCount;
  // A convex piece gains at most one vertex per cut: a triangle stays within
  // the piece buffers and the work area at every depth.
  VIASSERT(count + 1 <= kPieceVertices && level.backStart + count + 1 <= kWorkVertices);
  level.backCount = 0;
  // The front piece goes to the polygon buffer that does not hold the input.
  VITessVertex *front = polygon == polyBuffers[0] ? polyBuffers[1] : polyBuffers[0];
  int frontCount = 0;
  int backCount = 0;
  Node &n = tree[node];
  Split(count, polygon, n.plane, frontCount, front, backCount, work + level.backStart);
  level.backCount = backCount;
  if (frontCount >= 3) {
    if (n.front == -1) {
      StoreResult(frontCount, front);
    } else {
      Tessellate(n.front, frontCount, front);
    }
  }
  // The front recursion may have overwritten both polygon buffers, the input included, so the back
  // piece is read from the work area.
  if (level.backCount >= 3) {
    VITessVertex *back = work + level.backStart;
    if (n.back == -1) {
      StoreResult(level.backCount, back);
    } else {
      Tessellate(n.back, level.backCount, back);
    }
  }
  --depth;
  return 0;
}

int VIRasterTess::Split(int count, VITessVertex *polygon, VIPlane &plane, int &frontCount, VITessVertex *front,
                        int &backCount, VITessVertex *back) {
  frontCount = 0;
  backCount = 0;
  if (count <= 0) return 0;
  int prev = count - 1;
  float d0 = plane.Distance(polygon[prev].position);
  for (int i = 0; i < count; ++i) {
    const VITessVertex &a = polygon[prev];
    const VITessVertex &b = polygon[i];
    float d1 = plane.Distance(b.position);
    if (d0 > 0) {
      front[frontCount++] = a;
    } else if (d0 < 0) {
      back[backCount++] = a;
    } else {
      // A vertex on the plane belongs to both pieces, and the strict signs below add no second one
      // there.
      front[frontCount++] = a;
      back[backCount++] = a;
    }
    if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) {
      // Distances 2 and -6 cut at t = 0.25.
      VITessVertex cut = lerpVertex(a, b, d0 / (d0 - d1));
      front[frontCount++] = cut;
      back[backCount++] = cut;
    }
    prev = i;
    d0 = d1;
  }
  return 0;
}

int VIRasterTess::StoreResult(int count, VITessVertex *polygon) {
  if (count < 3) return 0;
  VIASSERT(stripCount < kMaxStrips && outVertexCount + count <= kMaxOutVertices);
  Strip &s = strips[stripCount];
  s.count = count;
  s.first = stripCount == 0 ? 0 : strips[stripCount - 1].first + strips[stripCount - 1].count;
  VITessVertex *dst = out + s.first;
  int lo = 0;
  int hi = count - 1;
  int k = 0;
  // Five corners come out as 0, 1, 4, 2, 3.
  dst[k++] = polygon[lo++];
  // 0, 1, n-1, 2, n-2, ...: alternately from the front and from the end.
  bool fromFront = true;
  while (lo <= hi) {
    dst[k++] = fromFront ? polygon[lo++] : polygon[hi--];
    fromFront = !fromFront;
  }
  ++stripCount;
  outVertexCount = s.first + count;
  return 0;
}
