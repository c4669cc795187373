// The primitive tests of the collision system: swept spheres and rays
// against triangles, edges, points, spheres, capsules and cylinders, and the
// quick rejections the buffer walks use. A hit is recorded only when it is
// strictly nearer than the record's current one, so of hits at equal times
// the first one found stays. Times are fractions of the record's segment.
#include <cmath>

#include "frontend/core/math/vicollide.h"

namespace {

void record(VICollRay &r, float time, const VIVect3 &normal) {
  r.hitTime = time;
  r.hitNormal = normal;
}

VIVect3 normalized(VIVect3 v) {
  v.Normalize();
  return v;
}

// The record's segment against a sphere of radius R about c.
int sweepToSphere(VICollRay &r, const VIVect3 &c, float R) {
  VIVect3 w = r.start - c;
  float b = Dot(w, r.direction);
  if (b >= 0.0f) return 0;  // not approaching
  float disc = b * b - (Dot(w, w) - R * R);
  if (disc <= 0.0f) return 0;
  float dist = -(b + sqrtf(disc));
  float time = dist * r.invLength;
  if (!(time < r.hitTime)) return 0;
  if (time > 0.0f) {
    record(r, time, (r.start + r.direction * dist - c) * (1.0f / R));
  } else {
    // Already touching at the start: push straight out from the centre.
    record(r, 0.0f, normalized(r.start - c));
  }
  return 1;
}

// Where the record's line enters the infinite cylinder of radius R about the
// line through `base` along the unit `axis`. Returns 0 when the lines are
// parallel, when the line passes at R or more, or when the closest approach
// lies behind the start; otherwise the entry distance along the direction
// (clamped at 0, `inside` set when the start was already within R).
int sweepToLine(const VICollRay &r, const VIVect3 &base, const VIVect3 &axis, float R,
                float &entry, bool &inside) {
  VIVect3 n = Cross(r.direction, axis);
  float nLen = n.NormalizeMagn();
  if (nLen == 0.0f) return 0;
  VIVect3 w = r.start - base;
  float s = Dot(n, w);
  if (fabsf(s) >= R) return 0;
  float tc = -Dot(Cross(w, axis), n) / nLen;
  if (!(tc > 0.0f)) return 0;
  entry = tc + sqrtf(R * R - s * s) / Dot(r.direction, Cross(n, axis));
  inside = false;
  if (entry < 0.0f) {
    entry = 0.0f;
    inside = true;
  }
  return 1;
}

}  // namespace

int VICollide::PointInTriangle(const VIVect3 &p, const VIPlane &plane, const VIVect3 &a,
                               const VIVect3 &b, const VIVect3 &c) {
  const VIVect3 &n = plane.normal;
  if (Dot(Cross(b - a, p - b), n) > 0.0f) return 0;
  if (Dot(Cross(c - b, p - c), n) > 0.0f) return 0;
  if (Dot(Cross(a - c, p - a), n) > 0.0f) return 0;
  return 1;
}

int VICollide::Collide(VICollSphere &s, int material, const VIVect3 &a, const VIVect3 &b,
                       const VIVect3 &c) {
  VIPlane plane;
  if (!plane(a, b, c)) return 0;
  if (Dot(plane.normal, s.direction) > 0.0f) return 0;  // moving away
  float ds = plane.Distance(s.start);
  if (ds <= 0.0f) return 0;  // behind the face
  float de = plane.Distance(s.end);
  if (de - s.radius >= 0.0f) return 0;  // never reaches the plane
  float d0 = ds - s.radius, d1 = de - s.radius;
  if (d0 != d1) {
    float t = d0 / (d0 - d1);
    if (!(t < s.hitTime)) return 0;
    if (t <= 0.0f) t = 0.0f;
    if (PointInTriangle(s.start + s.delta * t, plane, a, b, c)) {
      s.hitMaterial = material;
      record(s, t, plane.normal);
      return 1;
    }
  }
  // Parallel to the plane, or touching it outside the face: the edges (and
  // through them the corners) decide.
  int hit = Collide(s, a, b);
  hit |= Collide(s, b, c);
  hit |= Collide(s, c, a);
  return hit;
}

int VICollide::Collide(VICollSphere &s, const VIVect3 &a, const VIVect3 &b) {
  // The edge's side first, then its corner a; a triangle's three edges thus
  // cover all three corners. A path parallel to the edge, or passing its
  // line at the radius or more, can meet only the corner (if anything).
  int hit = 0;
  VIVect3 eu = b - a;
  float entry;
  bool inside;
  if (eu.Normalize() && sweepToLine(s, a, eu, s.radius, entry, inside)) {
    float time = entry * s.invLength;
    if (time < s.hitTime) {
      VIVect3 p = s.start + s.direction * entry;
      if (Dot(eu, p - a) > 0.0f && Dot(eu, p - b) < 0.0f) {
        VIVect3 off = (p - a) - eu * Dot(eu, p - a);
        if (inside) off.Normalize();
        else off *= s.invRadius;
        record(s, time, off);
        hit = 1;
      }
    }
  }
  hit |= Collide(s, a);
  return hit;
}

int VICollide::Collide(VICollSphere &s, const VIVect3 &p) { return sweepToSphere(s, p, s.radius); }

int VICollide::Collide(VICollRay &r, int material, const VIVect3 &a, const VIVect3 &b,
                       const VIVect3 &c) {
  VIPlane plane;
  if (!plane(a, b, c)) return 0;
  if (Dot(plane.normal, r.direction) > 0.0f) return 0;
  float ds = plane.Distance(r.start);
  if (ds <= 0.0f) return 0;
  float de = plane.Distance(r.end);
  if (de >= 0.0f) return 0;
  float t = ds / (ds - de);
  if (!(t < r.hitTime)) return 0;
  if (!PointInTriangle(r.start + r.delta * t, plane, a, b, c)) return 0;
  r.hitMaterial = material;
  record(r, t, plane.normal);
  return 1;
}

int VICollide::Collide(VICollSphere &s, const VISphere &sphere) {
  return sweepToSphere(s, sphere.centre, s.radius + sphere.radius);
}

int VICollide::Collide(VICollRay &r, const VISphere &sphere) {
  return sweepToSphere(r, sphere.centre, sphere.radius);
}

int VICollide::CollideNoCaps(VICollRay &r, const VICylinder &cyl) {
  float entry;
  bool inside;  // the normal is normalised either way
  if (!sweepToLine(r, cyl.base, cyl.axis, cyl.radius, entry, inside)) return 0;
  float time = entry * r.invLength;
  if (!(time < r.hitTime)) return 0;
  VIVect3 p = r.start + r.direction * entry;
  float h = Dot(cyl.axis, p - cyl.base);
  if (h < 0.0f || h > cyl.length) return 0;
  record(r, time, normalized((p - cyl.base) - cyl.axis * h));
  return 1;
}

int VICollide::Collide(VICollSphere &s, const VICapsule &cap) {
  // The swept sphere's centre against the capsule grown by its radius.
  const float grown = cap.radius + s.radius;
  VICapsule big = cap;
  big.radius = grown;
  VICylinder core{cap.base, cap.axis, cap.length, cap.radius};
  VICylinder side{cap.base, cap.axis, cap.length, grown};
  const VISphere baseEnd(cap.base, grown), farEnd(cap.base + cap.axis * cap.length, grown);
  if (big.PointInSolid(s.start)) {
    if (core.PointInSolid(s.start)) return 0;
    if (!side.PointInSolid(s.start))
      return Collide(static_cast<VICollRay &>(s),
                     Dot(cap.axis, s.start - cap.base) < 0.0f ? baseEnd : farEnd);
    return CollideNoCaps(s, side);
  }
  int hit = CollideNoCaps(s, side);
  hit |= Collide(static_cast<VICollRay &>(s), baseEnd);
  hit |= Collide(static_cast<VICollRay &>(s), farEnd);
  return hit;
}

int VICollide::Cull(const VICollRay &r, const VIBBox &b) {
  for (int i = 0; i < 3; ++i) {
    if (r.start[i] > b.max[i] && r.end[i] > b.max[i]) return 1;
    if (r.start[i] < b.min[i] && r.end[i] < b.min[i]) return 1;
  }
  return 0;
}

int VICollide::Cull(const VICollSphere &s, const VIBBox &b) {
  const VIVect3 grow(s.radius, s.radius, s.radius);
  return Cull(static_cast<const VICollRay &>(s), VIBBox(b.min - grow, b.max + grow));
}

namespace {

int cullBySphere(const VICollRay &r, const VIVect3 &c, float R) {
  VIVect3 w = r.start - c;
  float w2 = Dot(w, w);
  if (w2 <= R * R) return 0;  // already touching: must be tested
  float b = Dot(w, r.direction);
  if (b >= 0.0f) return 1;
  float disc = b * b - (w2 - R * R);
  if (disc <= 0.0f) return 1;
  float time = -(b + sqrtf(disc)) * r.invLength;
  return time < r.hitTime ? 0 : 1;
}

}  // namespace

int VICollide::Cull(const VICollSphere &s, const VISphere &sphere) {
  return cullBySphere(s, sphere.centre, s.radius + sphere.radius);
}

int VICollide::Cull(const VICollRay &r, const VISphere &sphere) {
  return cullBySphere(r, sphere.centre, sphere.radius);
}
