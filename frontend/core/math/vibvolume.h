// Small value classes for the front end's geometry: boxes, spheres,
// rectangles, planes, the view frustum and two swept shapes. Tests return 1
// or 0 and say whether touching counts; builders return 0. They use no
// tolerances.
#pragma once

#include "frontend/core/math/vimatrix33.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/math/vivect.h"

struct VIPlaneD;
struct VISphere;

// A plane: the signed distance of p is normal . p + d.
struct VIPlane {
  VIVect3 normal;
  float d = 0.0f;

  VIPlane() = default;
  VIPlane(const VIVect3 &n, float d_) : normal(n), d(d_) {}

  float Distance(const VIVect3 &p) const { return Dot(normal, p) + d; }

  // The plane through a, b, c with normal (c - b) x (b - a) normalised. For
  // coincident or collinear points the normal stays zero, d = 0 and the
  // result is 0; else 1.
  int operator()(const VIVect3 &a, const VIVect3 &b, const VIVect3 &c);
  // The foot of p on the plane.
  VIVect3 Project(const VIVect3 &p) const;
  // The line origin + dir * t meets the plane; t may be negative. 0 with
  // t = 0 and hit = 0 when parallel.
  int RayIntersection(const VIVect3 &origin, const VIVect3 &dir, float &t, VIVect3 &hit) const;
  // The line through p0 and p1 meets the plane at p0 + (p1 - p0) * t; t is
  // not limited to [0, 1]. 0 with t = 0 and hit = 0 when both ends are at
  // the same distance.
  int LineIntersection(const VIVect3 &p0, const VIVect3 &p1, float &t, VIVect3 &hit) const;
  VIPlane &operator=(const VIPlaneD &p);
};

struct VIPlaneD {
  VIVect3D normal;
  double d = 0.0;

  double Distance(const VIVect3D &p) const { return Dot(normal, p) + d; }
  int operator()(const VIVect3D &a, const VIVect3D &b, const VIVect3D &c);
  VIVect3D Project(const VIVect3D &p) const;
  int RayIntersection(const VIVect3D &origin, const VIVect3D &dir, double &t, VIVect3D &hit) const;
};

// An axis-aligned box; valid when min <= max on every axis. Corner order:
// 0 (-,-,-), 1 (+,-,-), 2 (+,-,+), 3 (-,-,+), 4 (-,+,-), 5 (+,+,-),
// 6 (+,+,+), 7 (-,+,+) (- for min, + for max in x, y, z). Face-plane order:
// min x, max x, min y, max y, min z, max z.
struct VIBBox {
  VIVect3 min, max;

  VIBBox() = default;
  VIBBox(const VIVect3 &mn, const VIVect3 &mx) : min(mn), max(mx) {}

  // first != 0 starts the box at p; otherwise widens it to include p.
  int Bound(int first, const VIVect3 &p);
  // Bounds the n points; n < 1 leaves the box unchanged.
  int Init(int n, const VIVect3 *pts);
  int Union(const VIBBox &b);
  int Union(const VIBBox &a, const VIBBox &b);
  // Per axis the larger min and the smaller max; 1 when not inverted (faces
  // may coincide), 0 when empty (the inverted box is still stored).
  int Intersect(const VIBBox &a, const VIBBox &b);
  // Faces count as inside.
  int Contains(const VIVect3 &p) const;
  // Overlapping or touching boxes.
  int Intersects(const VIBBox &b) const;
  // Does the segment p0-p1 meet the box?
  int Intersects(const VIVect3 &p0, const VIVect3 &p1) const;
  // Strictly closer than the radius: a sphere that only touches is out.
  int Intersects(const VISphere &s) const;
  // 1 when the sphere lies more than its radius beyond any one face.
  int CullIntersect(const VISphere &s) const;
  float DistanceSquared(const VIVect3 &p) const;
  VIVect3 Size() const;
  VIVect3 Center() const;
  int Store(VIVect3 *out) const;
  // Outward planes: a point outside a face has a positive distance.
  int StoreOutward(VIPlane *out) const;
  int StoreInward(VIPlane *out) const;
  // The eight corners, each transformed as a point.
  int Transform(const VIMatrix44 &m, VIVect3 *out) const;
  // The box bounding the eight transformed corners.
  int Transform(const VIMatrix44 &m, VIBBox &out) const;
  // Scales about the centre.
  int Scale(float k);
  int Scale(const VIVect3 &s);
};

struct VISphere {
  VIVect3 centre;
  float radius = 0.0f;

  VISphere() = default;
  VISphere(const VIVect3 &c, float r) : centre(c), radius(r) {}

  // Centre of the box, radius half its diagonal.
  int Init(const VIBBox &b);
  // Centroid of the three points (not the circumcentre), radius the largest
  // distance from it to them.
  int Init(const VIVect3 &a, const VIVect3 &b, const VIVect3 &c);
  // The surface counts as inside.
  int PointInSolid(const VIVect3 &p) const;
};

// A float rectangle. Corner order: (min x, min y), (max x, min y),
// (max x, max y), (min x, max y).
struct VIBRect {
  VIVect2 min, max;

  VIBRect() = default;
  VIBRect(const VIVect2 &mn, const VIVect2 &mx) : min(mn), max(mx) {}

  int Bound(int first, const VIVect2 &p);
  int Union(const VIBRect &b);
  int Union(const VIBRect &a, const VIBRect &b);
  int Intersect(const VIBRect &a, const VIBRect &b);
  int Contains(const VIVect2 &p) const;
  int Intersects(const VIBRect &b) const;
  float DistanceSquared(const VIVect2 &p) const;
  VIVect2 Size() const;
  VIVect2 Center() const;
  int Store(VIVect2 *out) const;
  // Each corner as (x, y, 1) times m, x and y kept.
  int Transform(const VIMatrix33 &m, VIVect2 *out) const;
  int Scale(float k);
  int Scale(const VIVect2 &s);
};

// An integer rectangle whose four edges are all inside it.
struct VIRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;

  VIRect() = default;
  VIRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

  int Bound(int first, const VIVect2I &p);
  int Union(const VIRect &b);
  int Union(const VIRect &a, const VIRect &b);
  // 1 when right >= left and bottom >= top.
  int Intersect(const VIRect &a, const VIRect &b);
  int Contains(const VIVect2I &p) const;
  int Intersects(const VIRect &b) const;
  int DistanceSquared(const VIVect2I &p) const;
  VIVect2I Size() const;
  int Area() const;
  // Halved by an arithmetic shift: rounds towards minus infinity.
  VIVect2I Center() const;
  int Store(VIVect2I *out) const;
  // Scales the covered pixel span about its centre, rounding each edge to
  // the nearest pixel.
  int Scale(float k);
  int Scale(const VIVect2 &s);
};

// The view volume: vertices 0 to 3 around the near end, 4 to 7 around the
// far end in the same order; planes point outward (positive is outside).
struct VIFrustum {
  VIVect3 vertex[8];
  VIPlane plane[6];

  int Init() { return 0; }
  const VIVect3 &Vertex(int i) const { return vertex[i]; }
  void SetVertex(int i, const VIVect3 &v) { vertex[i] = v; }
  const VIPlane &Plane(int i) const { return plane[i]; }
  void SetPlane(int i, const VIPlane &p) { plane[i] = p; }
  // Near, far and the four sides from the vertices.
  int CalcPlanes();
  // 1 (outside) when the centre lies strictly more than radius outside a
  // plane; a tangent sphere is kept.
  int Cull(const VIVect3 &centre, float radius) const;
  int Cull(const VISphere &s) const;
  // 1 when every transformed corner of b lies on or outside one plane.
  int Cull(const VIBBox &b, const VIMatrix44 &m) const;
};

// Swept shapes from base to base + axis * length (axis of unit length).
struct VICylinder {
  VIVect3 base, axis;
  float length = 0.0f, radius = 0.0f;

  int PointInSolid(const VIVect3 &p) const;
};

struct VICapsule {
  VIVect3 base, axis;
  float length = 0.0f, radius = 0.0f;

  int PointInSolid(const VIVect3 &p) const;
};
