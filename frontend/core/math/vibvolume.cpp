/*
 * Answers containment, overlap, distance and culling questions about simple volumes, and builds
 * one volume from others. The templates in the unnamed namespace work axis by axis, so the float
 * box and the float rectangle follow the same rules, while the integer rectangle spells them out
 * itself because its edges are pixels that belong to it. Planes give signed distances, and the
 * segment clip and the frustum culls rely on positive meaning outside. Setting a frustum vertex
 * does not touch its planes, so CalcPlanes or SetPlane has to run after the vertices change and
 * before a cull.
 */
#include "frontend/core/math/vibvolume.h"

#include <cmath>

namespace {

// Per-axis helpers shared by the 3D box and the 2D rectangle (N axes).

template <int N, class V>
void boundPoint(V &mn, V &mx, int first, const V &p) {
  // The first point overwrites whatever the bounds held, so a run of calls must begin with first
  // set; otherwise the old bounds stay part of the result.
  if (first) {
    mn = p;
    mx = p;
    return;
  }
  for (int i = 0; i < N; ++i) {
    if (p[i] < mn[i]) mn[i] = p[i];
    if (p[i] > mx[i]) mx[i] = p[i];
  }
}

// Each axis reads its own inputs before writing its own outputs, so mn and mx may be the bounds of
// a or b themselves. The one-argument Union members depend on this.
template <int N, class V>
void unionOf(V &mn, V &mx, const V &amn, const V &amx, const V &bmn, const V &bmx) {
  for (int i = 0; i < N; ++i) {
    mn[i] = amn[i] < bmn[i] ? amn[i] : bmn[i];
    mx[i] = amx[i] > bmx[i] ? amx[i] : bmx[i];
  }
}

// The loop runs on after an inverted axis so that every axis is stored. On one axis, [0, 2] with
// [2, 5] gives [2, 2] and still counts, while [0, 2] with [3, 5] gives [3, 2] and clears ok.
template <int N, class V>
int intersectionOf(V &mn, V &mx, const V &amn, const V &amx, const V &bmn, const V &bmx) {
  int ok = 1;
  for (int i = 0; i < N; ++i) {
    mn[i] = amn[i] > bmn[i] ? amn[i] : bmn[i];
    mx[i] = amx[i] < bmx[i] ? amx[i] : bmx[i];
    if (mx[i] < mn[i]) ok = 0;
  }
  return ok;
}

template <int N, class V>
int containsPoint(const V &mn, const V &mx, const V &p) {
  for (int i = 0; i < N; ++i)
    if (p[i] < mn[i] || p[i] > mx[i]) return 0;
  return 1;
}

// A gap on a single axis is enough to separate the two. The strict comparisons make ranges that
// share just an end value, such as [0, 2] and [2, 5], overlap.
template <int N, class V>
int overlaps(const V &amn, const V &amx, const V &bmn, const V &bmx) {
  for (int i = 0; i < N; ++i)
    if (amx[i] < bmn[i] || bmx[i] < amn[i]) return 0;
  return 1;
}

// Sums the squared overshoot per axis; an axis on which p lies within the range adds nothing, so a
// point inside gives 0. For a box from 0 to 1 on each axis and p = (3, -1, 0.5) the terms are 4, 1
// and 0, giving 5.
template <int N, class V, class R>
R outsideSquared(const V &mn, const V &mx, const V &p) {
  R sum = 0;
  for (int i = 0; i < N; ++i) {
    R e = 0;
    if (p[i] < mn[i]) e = mn[i] - p[i];
    else if (p[i] > mx[i]) e = p[i] - mx[i];
    sum += e * e;
  }
  return sum;
}

// The centre is taken before either bound changes, since both are measured from it: [2, 6] scaled
// by 0.5 has c = 4 and becomes [3, 5]. A factor of 0 collapses the axis onto the centre; factors
// must not be negative, or mn and mx change places.
template <int N, class V>
void scaleAboutCentre(V &mn, V &mx, const V &s) {
  for (int i = 0; i < N; ++i) {
    float c = (mn[i] + mx[i]) * 0.5f;
    mn[i] = (mn[i] - c) * s[i] + c;
    mx[i] = (mx[i] - c) * s[i] + c;
  }
}

// The order of the points decides which side is positive: (0,0,0), (1,0,0), (1,1,0) give the
// normal (0,0,-1), and swapping the first and last turns it round. Choosing d as minus normal . a
// makes the distance of a zero.
template <class V, class P>
int planeFromPoints(P &plane, const V &a, const V &b, const V &c) {
  plane.normal = Cross(c - b, b - a);
  if (!plane.normal.Normalize()) {
    plane.d = 0;
    return 0;
  }
  plane.d = -Dot(plane.normal, a);
  return 1;
}

// Needs a unit normal: only then is the signed distance the length to step back along it.
template <class V, class P>
V projectOnto(const P &plane, const V &p) {
  return p - plane.normal * plane.Distance(p);
}

// The normal's length cancels in the division and dir may have any length, so t counts multiples
// of dir rather than units of distance. Only an s of exactly 0 is treated as parallel; a nearly
// parallel direction gives a very large t.
template <class V, class P, class R>
int rayMeetsPlane(const P &plane, const V &origin, const V &dir, R &t, V &hit) {
  R s = Dot(plane.normal, dir);
  if (s == 0) {
    t = 0;
    hit = V();
    return 0;
  }
  t = -plane.Distance(origin) / s;
  hit = origin + dir * t;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// VIPlane, VIPlaneD

int VIPlane::operator()(const VIVect3 &a, const VIVect3 &b, const VIVect3 &c) {
  return planeFromPoints(*this, a, b, c);
}

VIVect3 VIPlane::Project(const VIVect3 &p) const { return projectOnto(*this, p); }

int VIPlane::RayIntersection(const VIVect3 &origin, const VIVect3 &dir, float &t,
                             VIVect3 &hit) const {
  return rayMeetsPlane(*this, origin, dir, t, hit);
}

int VIPlane::LineIntersection(const VIVect3 &p0, const VIVect3 &p1, float &t, VIVect3 &hit) const {
  float d0 = Distance(p0), d1 = Distance(p1);
  if (d0 == d1) {
    t = 0;
    hit = VIVect3();
    return 0;
  }
  // The distance changes linearly along the line, so d0 = 3 and d1 = -1 put the crossing at t = 3
  // / 4. Ends on the same side give a t outside [0, 1].
  t = d0 / (d0 - d1);
  hit = p0 + (p1 - p0) * t;
  return 1;
}

VIPlane &VIPlane::operator=(const VIPlaneD &p) {
  normal = p.normal;
  d = static_cast<float>(p.d);
  return *this;
}

int VIPlaneD::operator()(const VIVect3D &a, const VIVect3D &b, const VIVect3D &c) {
  return planeFromPoints(*this, a, b, c);
}

VIVect3D VIPlaneD::Project(const VIVect3D &p) const { return projectOnto(*this, p); }

int VIPlaneD::RayIntersection(const VIVect3D &origin, const VIVect3D &dir, double &t,
                              VIVect3D &hit) const {
  return rayMeetsPlane(*this, origin, dir, t, hit);
}

// ---------------------------------------------------------------------------
// VIBBox

int VIBBox::Bound(int first, const VIVect3 &p) {
  boundPoint<3>(min, max, first, p);
  return 0;
}

int VIBBox::Init(int n, const VIVect3 *pts) {
  for (int i = 0; i < n; ++i) Bound(i == 0, pts[i]);
  return 0;
}

int VIBBox::Union(const VIBBox &b) { return Union(*this, b); }

int VIBBox::Union(const VIBBox &a, const VIBBox &b) {
  unionOf<3>(min, max, a.min, a.max, b.min, b.max);
  return 0;
}

int VIBBox::Intersect(const VIBBox &a, const VIBBox &b) {
  return intersectionOf<3>(min, max, a.min, a.max, b.min, b.max);
}

int VIBBox::Contains(const VIVect3 &p) const { return containsPoint<3>(min, max, p); }

int VIBBox::Intersects(const VIBBox &b) const { return overlaps<3>(min, max, b.min, b.max); }

// The first loop rejects a segment with both ends beyond the same face; a diagonal miss needs the
// clipping. With a box from 0 to 1, the segment (-1, 0.5, 0.5) to (0.5, -1, 0.5) passes the first
// loop, is cut at x = 0 to start at (0, -0.5, 0.5), and then has both ends below min y, so the
// result is 0.
int VIBBox::Intersects(const VIVect3 &p0, const VIVect3 &p1) const {
  for (int i = 0; i < 3; ++i) {
    if (p0[i] > max[i] && p1[i] > max[i]) return 0;
    if (p0[i] < min[i] && p1[i] < min[i]) return 0;
  }
  VIVect3 a = p0, b = p1, hit;
  float t;
  // Clip the segment to each face in turn, moving the end that lies outside
  // it to the crossing. An end lying exactly on the face plane is not
  // outside and stays where it is.
  for (int i = 0; i < 3; ++i) {
    VIVect3 n;
    n[i] = -1.0f;
    VIPlane face(n, min[i]);
    // The limits on t stop an end from being moved to a crossing that lies on the line but beyond
    // the segment, as happens when both ends are on the same side.
    if (face.LineIntersection(a, b, t, hit) && t >= 0.0f && t <= 1.0f) {
      if (a[i] < min[i]) a = hit;
      else if (b[i] < min[i]) b = hit;
    }
    if (a[i] < min[i] && b[i] < min[i]) return 0;
  }
  for (int i = 0; i < 3; ++i) {
    VIVect3 n;
    n[i] = 1.0f;
    // With normal +1 and d = -max the distance is p[i] - max[i], again positive outside the face.
    VIPlane face(n, -max[i]);
    if (face.LineIntersection(a, b, t, hit) && t >= 0.0f && t <= 1.0f) {
      if (a[i] > max[i]) a = hit;
      else if (b[i] > max[i]) b = hit;
    }
    if (a[i] > max[i] && b[i] > max[i]) return 0;
  }
  return 1;
}

// Because the comparison is strict, a sphere of radius 0 never intersects, even with its centre
// inside the box, where the distance is also 0.
int VIBBox::Intersects(const VISphere &s) const {
  return DistanceSquared(s.centre) < s.radius * s.radius ? 1 : 0;
}

// A cheaper test than Intersects that may keep a sphere near an edge or corner. For a box from 0
// to 1, a centre at (1.9, 1.9, 1.9) and radius 1, each axis is only 0.9 beyond, so it is kept
// although the squared distance is 2.43.
int VIBBox::CullIntersect(const VISphere &s) const {
  const VIVect3 &c = s.centre;
  const float r = s.radius;
  for (int i = 0; i < 3; ++i)
    if (r < min[i] - c[i] || r < c[i] - max[i]) return 1;
  return 0;
}

float VIBBox::DistanceSquared(const VIVect3 &p) const {
  return outsideSquared<3, VIVect3, float>(min, max, p);
}

VIVect3 VIBBox::Size() const { return max - min; }

VIVect3 VIBBox::Center() const { return (min + max) * 0.5f; }

int VIBBox::Store(VIVect3 *out) const {
  out[0] = VIVect3(min.x, min.y, min.z);
  out[1] = VIVect3(max.x, min.y, min.z);
  out[2] = VIVect3(max.x, min.y, max.z);
  out[3] = VIVect3(min.x, min.y, max.z);
  out[4] = VIVect3(min.x, max.y, min.z);
  out[5] = VIVect3(max.x, max.y, min.z);
  out[6] = VIVect3(max.x, max.y, max.z);
  out[7] = VIVect3(min.x, max.y, max.z);
  return 0;
}

int VIBBox::StoreOutward(VIPlane *out) const {
  out[0] = VIPlane(VIVect3(-1, 0, 0), min.x);
  out[1] = VIPlane(VIVect3(1, 0, 0), -max.x);
  out[2] = VIPlane(VIVect3(0, -1, 0), min.y);
  out[3] = VIPlane(VIVect3(0, 1, 0), -max.y);
  out[4] = VIPlane(VIVect3(0, 0, -1), min.z);
  out[5] = VIPlane(VIVect3(0, 0, 1), -max.z);
  return 0;
}

int VIBBox::StoreInward(VIPlane *out) const {
  StoreOutward(out);
  // Negating both the normal and d keeps the plane in place and flips the sign of every distance.
  for (int i = 0; i < 6; ++i) out[i] = VIPlane(-out[i].normal, -out[i].d);
  return 0;
}

int VIBBox::Transform(const VIMatrix44 &m, VIVect3 *out) const {
  Store(out);
  // Source and destination are the same element, so this relies on Mul accepting that.
  for (int i = 0; i < 8; ++i) m.Mul(out[i], out[i]);
  return 0;
}

// The corners are copied out before out is written, so out may be this box. Under a rotation the
// result is usually larger than the turned box, and repeated transforms can keep growing it;
// transform the original box instead.
int VIBBox::Transform(const VIMatrix44 &m, VIBBox &out) const {
  VIVect3 corners[8];
  Transform(m, corners);
  return out.Init(8, corners);
}

int VIBBox::Scale(float k) { return Scale(VIVect3(k, k, k)); }

int VIBBox::Scale(const VIVect3 &s) {
  scaleAboutCentre<3>(min, max, s);
  return 0;
}

// ---------------------------------------------------------------------------
// VISphere

int VISphere::Init(const VIBBox &b) {
  centre = (b.min + b.max) * 0.5f;
  radius = (b.max - centre).Magnitude();
  return 0;
}

int VISphere::Init(const VIVect3 &a, const VIVect3 &b, const VIVect3 &c) {
  centre = (a + b + c) * 0.3333333f;
  // The radius is measured from the computed centre, so rounding in the 1/3 factor shifts the
  // sphere slightly but the radius follows it.
  radius = centre.Distance(a);
  float rb = centre.Distance(b), rc = centre.Distance(c);
  if (rb > radius) radius = rb;
  if (rc > radius) radius = rc;
  return 0;
}

int VISphere::PointInSolid(const VIVect3 &p) const {
  VIVect3 d = p - centre;
  return Dot(d, d) <= radius * radius ? 1 : 0;
}

// ---------------------------------------------------------------------------
// VIBRect

int VIBRect::Bound(int first, const VIVect2 &p) {
  boundPoint<2>(min, max, first, p);
  return 0;
}

int VIBRect::Union(const VIBRect &b) { return Union(*this, b); }

int VIBRect::Union(const VIBRect &a, const VIBRect &b) {
  unionOf<2>(min, max, a.min, a.max, b.min, b.max);
  return 0;
}

int VIBRect::Intersect(const VIBRect &a, const VIBRect &b) {
  return intersectionOf<2>(min, max, a.min, a.max, b.min, b.max);
}

int VIBRect::Contains(const VIVect2 &p) const { return containsPoint<2>(min, max, p); }

int VIBRect::Intersects(const VIBRect &b) const { return overlaps<2>(min, max, b.min, b.max); }

float VIBRect::DistanceSquared(const VIVect2 &p) const {
  return outsideSquared<2, VIVect2, float>(min, max, p);
}

VIVect2 VIBRect::Size() const { return max - min; }

VIVect2 VIBRect::Center() const { return (min + max) * 0.5f; }

int VIBRect::Store(VIVect2 *out) const {
  out[0] = VIVect2(min.x, min.y);
  out[1] = VIVect2(max.x, min.y);
  out[2] = VIVect2(max.x, max.y);
  out[3] = VIVect2(min.x, max.y);
  return 0;
}

int VIBRect::Transform(const VIMatrix33 &m, VIVect2 *out) const {
  Store(out);
  for (int i = 0; i < 4; ++i) {
    // The third component is dropped without dividing by it, so a projective matrix does not give
    // projected corners.
    VIVect3 p = out[i] * m;
    out[i] = VIVect2(p.x, p.y);
  }
  return 0;
}

int VIBRect::Scale(float k) { return Scale(VIVect2(k, k)); }

int VIBRect::Scale(const VIVect2 &s) {
  scaleAboutCentre<2>(min, max, s);
  return 0;
}

// ---------------------------------------------------------------------------
// VIRect

int VIRect::Bound(int first, const VIVect2I &p) {
  if (first) {
    left = right = p.x;
    top = bottom = p.y;
    return 0;
  }
  if (p.x < left) left = p.x;
  if (p.x > right) right = p.x;
  if (p.y < top) top = p.y;
  if (p.y > bottom) bottom = p.y;
  return 0;
}

int VIRect::Union(const VIRect &b) { return Union(*this, b); }

int VIRect::Union(const VIRect &a, const VIRect &b) {
  left = a.left < b.left ? a.left : b.left;
  top = a.top < b.top ? a.top : b.top;
  right = a.right > b.right ? a.right : b.right;
  bottom = a.bottom > b.bottom ? a.bottom : b.bottom;
  return 0;
}

// Edges are pixels inside the rectangle, so 0..4 with 4..9 leaves the one-pixel column 4..4 and
// counts as an intersection.
int VIRect::Intersect(const VIRect &a, const VIRect &b) {
  left = a.left > b.left ? a.left : b.left;
  top = a.top > b.top ? a.top : b.top;
  right = a.right < b.right ? a.right : b.right;
  bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  return (right >= left && bottom >= top) ? 1 : 0;
}

int VIRect::Contains(const VIVect2I &p) const {
  return (p.x >= left && p.x <= right && p.y >= top && p.y <= bottom) ? 1 : 0;
}

int VIRect::Intersects(const VIRect &b) const {
  return (left <= b.right && b.left <= right && top <= b.bottom && b.top <= bottom) ? 1 : 0;
}

// Works in int: with dx and dy both at most 32767 the sum still fits in 32 bits.
int VIRect::DistanceSquared(const VIVect2I &p) const {
  int dx = p.x < left ? left - p.x : (p.x > right ? p.x - right : 0);
  int dy = p.y < top ? top - p.y : (p.y > bottom ? p.y - bottom : 0);
  return dx * dx + dy * dy;
}

// The + 1 counts both edge pixels: left 3 and right 3 is one pixel wide.
VIVect2I VIRect::Size() const { return VIVect2I(right - left + 1, bottom - top + 1); }

// After an Intersect that returned 0, check that result first: two negative extents multiply to a
// positive area.
int VIRect::Area() const { return (right - left + 1) * (bottom - top + 1); }

VIVect2I VIRect::Center() const { return VIVect2I((left + right) >> 1, (top + bottom) >> 1); }

int VIRect::Store(VIVect2I *out) const {
  out[0] = VIVect2I(left, top);
  out[1] = VIVect2I(right, top);
  out[2] = VIVect2I(right, bottom);
  out[3] = VIVect2I(left, bottom);
  return 0;
}

int VIRect::Scale(float k) { return Scale(VIVect2(k, k)); }

int VIRect::Scale(const VIVect2 &s) {
  // The inclusive edges cover the span [left, right + 1); scale that span.
  VIVect2 mn(static_cast<float>(left), static_cast<float>(top));
  VIVect2 mx(static_cast<float>(right) + 1.0f, static_cast<float>(bottom) + 1.0f);
  scaleAboutCentre<2>(mn, mx, s);
  auto nearest = [](float v) { return static_cast<int32_t>(floorf(v + 0.5f)); };
  // Taking 1 off the far edges turns the span's open end back into an inclusive pixel. Left 0,
  // right 9 at 0.5 is the span 0 to 10, scaled to 2.5 to 7.5, rounded to 3 and 8, and stored as
  // 3..7. A factor of 0 gives 5..4, whose width is 0.
  left = nearest(mn.x);
  top = nearest(mn.y);
  right = nearest(mx.x) - 1;
  bottom = nearest(mx.y) - 1;
  return 0;
}

// ---------------------------------------------------------------------------
// VIFrustum

int VIFrustum::CalcPlanes() {
  // Rows are near, far, then the four sides; VIClipStack picks the far plane as index 1 and the
  // sides as 2 to 5, so the order of the rows matters. The order within a row sets the direction
  // of the normal.
  static const int corners[6][3] = {{1, 2, 3}, {4, 7, 6}, {0, 3, 7},
                                    {5, 6, 2}, {5, 1, 0}, {2, 6, 7}};
  for (int i = 0; i < 6; ++i)
    plane[i](vertex[corners[i][0]], vertex[corners[i][1]], vertex[corners[i][2]]);
  return 0;
}

// A result of 0 does not prove that the sphere is in view, since one near a corner of the frustum
// can be outside without being beyond any single plane by its radius.
int VIFrustum::Cull(const VIVect3 &centre, float radius) const {
  for (const VIPlane &p : plane)
    if (radius < p.Distance(centre)) return 1;
  return 0;
}

int VIFrustum::Cull(const VISphere &s) const { return Cull(s.centre, s.radius); }

int VIFrustum::Cull(const VIBBox &b, const VIMatrix44 &m) const {
  VIVect3 corners[8];
  b.Transform(m, corners);
  for (const VIPlane &p : plane) {
    // Counts corners until one lies strictly inside this plane. Only a plane with all eight on or
    // beyond it culls; corners that are outside different planes do not.
    int outside = 0;
    while (outside < 8 && p.Distance(corners[outside]) >= 0.0f) ++outside;
    if (outside == 8) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// VICylinder, VICapsule

int VICylinder::PointInSolid(const VIVect3 &p) const {
  VIVect3 v = p - base;
  // With a unit axis, h is the distance along it from the base, and removing that part of v leaves
  // the offset at right angles to the axis.
  float h = Dot(axis, v);
  VIVect3 off = v - axis * h;
  return (Dot(off, off) <= radius * radius && h >= 0.0f && h <= length) ? 1 : 0;
}

int VICapsule::PointInSolid(const VIVect3 &p) const {
  VIVect3 v = p - base;
  float h = Dot(axis, v);
  VIVect3 off = v - axis * h;
  const float r2 = radius * radius;
  // A point further than the radius from the axis line is outside both end spheres too, so this
  // one test settles it before the ends are looked at.
  if (Dot(off, off) > r2) return 0;
  if (h >= 0.0f && h <= length) return 1;
  if (Dot(v, v) <= r2) return 1;
  // Past the flat ends only the end spheres remain. For base 0, axis (0,0,1), length 2 and radius
  // 1, the point (0.6, 0, 2.7) has h beyond the end but lies at squared distance 0.85 from (0, 0,
  // 2), so it is inside; VICylinder rejects it.
  VIVect3 e = p - (base + axis * length);
  return Dot(e, e) <= r2 ? 1 : 0;
}
