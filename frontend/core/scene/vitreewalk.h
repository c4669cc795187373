// The descents the world and zone trees share. Each walk differs only in how
// it chooses the sides of a node and in what it does at a leaf; the leaf
// action returns -1 to stop the walk, else a value that is or-ed into the
// result (1 for a hit).
#pragma once

#include "frontend/core/scene/viworld.h"

// Which sides of a node a walk enters, and which first.
struct VISides {
  bool front = false;
  bool back = false;
  bool frontFirst = true;
};

template <class Decide, class Leaf>
int VIWalkTree(const VIArray<VISplitNode> &nodes, uint32_t ref, Decide &decide, Leaf &leaf) {
  if (VITreeIsLeaf(ref)) return leaf(VITreeIndex(ref));
  const VISplitNode &n = nodes[VITreeIndex(ref)];
  const VISides s = decide(n.plane);
  const uint32_t first = s.frontFirst ? n.front : n.back;
  const uint32_t second = s.frontFirst ? n.back : n.front;
  const bool takeFirst = s.frontFirst ? s.front : s.back;
  const bool takeSecond = s.frontFirst ? s.back : s.front;
  int result = 0;
  if (takeFirst) {
    int r = VIWalkTree(nodes, first, decide, leaf);
    if (r < 0) return -1;
    result |= r;
  }
  if (takeSecond) {
    int r = VIWalkTree(nodes, second, decide, leaf);
    if (r < 0) return -1;
    result |= r;
  }
  return result;
}

// A segment swept with a margin m: a side is entered while the segment
// comes within m of it; the second side is tested against the end point as
// the first side left it (a hit there shortens the segment).
template <class Leaf>
int VISweepTree(const VIArray<VISplitNode> &nodes, uint32_t ref, const VIVect3 &start, const VIVect3 &end, float m,
                Leaf &leaf) {
  if (VITreeIsLeaf(ref)) return leaf(VITreeIndex(ref));
  const VISplitNode &n = nodes[VITreeIndex(ref)];
  const float ds = n.plane.Distance(start);
  float de = n.plane.Distance(end);
  if (ds > m && de > m) return VISweepTree(nodes, n.front, start, end, m, leaf);
  if (ds < -m && de < -m) return VISweepTree(nodes, n.back, start, end, m, leaf);
  const bool frontFirst = ds > 0.0f;
  int hit = VISweepTree(nodes, frontFirst ? n.front : n.back, start, end, m, leaf);
  if (hit < 0) return -1;
  de = n.plane.Distance(end);
  const bool second = frontFirst ? (ds < m || de < m) : (ds > -m || de > -m);
  if (second) {
    int r = VISweepTree(nodes, frontFirst ? n.back : n.front, start, end, m, leaf);
    if (r < 0) return -1;
    hit |= r;
  }
  return hit;
}

// An environment ray, split where it crosses a plane, each piece in order
// from start to end; the first piece that reports a stop ends the walk.
template <class Leaf>
int VIRayTree(const VIArray<VISplitNode> &nodes, uint32_t ref, VIVect3 &from, VIVect3 &to, Leaf &leaf) {
  if (VITreeIsLeaf(ref)) return leaf(VITreeIndex(ref), from, to);
  const VISplitNode &n = nodes[VITreeIndex(ref)];
  const float df = n.plane.Distance(from), dt = n.plane.Distance(to);
  if (df >= 0.0f && dt >= 0.0f) return VIRayTree(nodes, n.front, from, to, leaf);
  if (df <= 0.0f && dt <= 0.0f) return VIRayTree(nodes, n.back, from, to, leaf);
  VIVect3 mid = from + (to - from) * (df / (df - dt));
  const uint32_t first = df <= 0.0f ? n.back : n.front, second = df <= 0.0f ? n.front : n.back;
  int r = VIRayTree(nodes, first, from, mid, leaf);
  if (r != 0) return r;
  return VIRayTree(nodes, second, mid, to, leaf);
}

// The leaf of a point: front when the distance is at least 0.
inline int VIDescendTree(const VIArray<VISplitNode> &nodes, const VIVect3 &p) {
  if (nodes.Size() == 0) return 0;
  uint32_t ref = 0;
  while (!VITreeIsLeaf(ref)) {
    const VISplitNode &n = nodes[VITreeIndex(ref)];
    ref = n.plane.Distance(p) >= 0.0f ? n.front : n.back;
  }
  return VITreeIndex(ref);
}

// --- the node tests ---

// Sides reached by any of the points: above 0 the front, otherwise the back.
inline VISides VIPointSides(const VIPlane &plane, int n, const VIVect3 *points) {
  VISides s;
  for (int i = 0; i < n && !(s.front && s.back); ++i) {
    if (plane.Distance(points[i]) > 0.0f) s.front = true;
    else s.back = true;
  }
  return s;
}

// A sphere and its box: one side when the sphere is clear of the plane,
// else the sides the box's corners reach.
struct VIBoxSphereSides {
  const VISphere &sphere;
  const VIVect3 *corners;
  VISides operator()(const VIPlane &plane) const {
    const float d = plane.Distance(sphere.centre);
    if (d > sphere.radius) return VISides{true, false, true};
    if (d < -sphere.radius) return VISides{false, true, false};
    return VIPointSides(plane, 8, corners);
  }
};

// A sphere: one side when clear of the plane, else both, the side holding
// the centre first.
struct VISphereSides {
  const VISphere &sphere;
  VISides operator()(const VIPlane &plane) const {
    const float d = plane.Distance(sphere.centre);
    if (d > sphere.radius) return VISides{true, false, true};
    if (d < -sphere.radius) return VISides{false, true, false};
    return VISides{true, true, d > 0.0f};
  }
};

// A box by its corners: the front when any corner is in front, the back
// when any is not.
struct VICornerSides {
  const VIVect3 *corners;
  VISides operator()(const VIPlane &plane) const {
    VISides s;
    for (int i = 0; i < 8; ++i) {
      if (plane.Distance(corners[i]) > 0.0f) s.front = true;
      else s.back = true;
    }
    return s;
  }
};

// A streaming centre: both sides while it is within the walk radius of the
// plane, the side holding it first; else only that side.
struct VIRadialSides {
  const VIVect3 &centre;
  float radius;
  VISides operator()(const VIPlane &plane) const {
    const float d = plane.Distance(centre);
    const bool front = d >= 0.0f;
    if (d <= radius && d >= -radius) return VISides{true, true, front};
    return VISides{front, !front, front};
  }
};

// A visibility query: the sphere first, then the clip volume's points.
struct VIVisibleSides {
  const VISphere &sphere;
  const VIClipVolume &volume;
  VISides operator()(const VIPlane &plane) const {
    const float d = plane.Distance(sphere.centre);
    if (d > sphere.radius) return VISides{true, false, true};
    if (d < -sphere.radius) return VISides{false, true, false};
    return VIPointSides(plane, volume.pointCount, volume.points);
  }
};

// Drawing: the sides the clip volume's points reach, the far side from the
// eye first.
struct VIRenderSides {
  const VIVect3 &eye;
  const VIClipVolume &volume;
  VISides operator()(const VIPlane &plane) const {
    VISides s = VIPointSides(plane, volume.pointCount, volume.points);
    s.frontFirst = plane.Distance(eye) < 0.0f;
    return s;
  }
};
