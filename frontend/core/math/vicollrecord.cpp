/*
 * Keeps motion segments and the hit recorded on them consistent as they are set up, moved between
 * spaces and bent along surfaces. The end points are the source data: Precalc derives delta,
 * length and direction from them and has to run again after start or end changes. Skitter consumes
 * a recorded hit and leaves a fresh segment with no hit.
 */
#include "frontend/core/math/vicollrecord.h"

#include <cmath>

namespace {

template <class Rec>
void precalcSegment(Rec &r) {
  // From (1,0,0) to (1,3,4) delta is (0,3,4), length 5, invLength 0.2 and direction (0,0.6,0.8).
  r.delta = r.end - r.start;
  r.length = r.delta.Magnitude();
  if (r.length != 0.0f) {
    r.invLength = 1.0f / r.length;
    r.direction = r.delta * r.invLength;
  } else {
    r.invLength = 0.0f;
    r.direction = VIVect3();
  }
}

// v with its component along the unit vector u removed.
VIVect3 withoutComponent(const VIVect3 &v, const VIVect3 &u) { return v - u * Dot(v, u); }

}  // namespace

// ---------------------------------------------------------------------------
// VICollRay

int VICollRay::Init(const VIVect3 &s, const VIVect3 &e) {
  start = s;
  end = e;
  Precalc();
  hitTime = 1.0f;
  hitNormal = VIVect3();
  hitMaterial = -1;
  travelDirection = direction;
  return 0;
}

int VICollRay::Init(const VICollRay &r, const VIMatrix44 &m) {
  const VICollRay in = r;
  m.Mul(in.start, start);
  m.Mul(in.end, end);
  m.SubMatrixMul(in.travelDirection, travelDirection);
  travelDirection.Normalize();
  Precalc();
  hitTime = in.hitTime;
  hitMaterial = in.hitMaterial;
  hitNormal = in.hitNormal;
  return 0;
}

int VICollRay::Precalc() {
  precalcSegment(*this);
  return 0;
}

int VICollRay::Skitter(const VIVect3 &axis) {
  // Written as a negation so that a NaN hit time also counts as no hit.
  if (!(hitTime < 1.0f)) return 0;
  VIVect3 m = withoutComponent(hitNormal, axis);
  if (!m.Normalize()) return 0;
  VIVect3 s = withoutComponent(travelDirection, m);
  if (!s.Normalize()) return 0;
  // A nudge off the surface so that the slide does not start touching it.
  s += m * 0.01f;
  if (!s.Normalize()) return 0;
  s = withoutComponent(s, axis);
  // The unspent distance, shortened by how far the slide departs from the asked motion: length 10,
  // hit at 0.4 and a dot of 0.5 give 6 * 0.5 = 3.
  float slide = (1.0f - hitTime) * length * Dot(s, travelDirection);
  if (!(slide > 0.0f)) return 0;
  // Taken before start changes, because the hit point is computed from start, delta and hitTime.
  VIVect3 from = GetHitPoint();
  start = from;
  end = from + s * slide;
  Precalc();
  hitTime = 1.0f;
  hitNormal = VIVect3();
  hitMaterial = -1;
  return 1;
}

// ---------------------------------------------------------------------------
// VICollSphere

int VICollSphere::Init(const VIVect3 &s, const VIVect3 &e, float r) {
  VICollRay::Init(s, e);
  radius = r;
  return Precalc();
}

int VICollSphere::Init(const VICollSphere &s, const VIMatrix44 &m) {
  const float r = s.radius;
  VICollRay::Init(s, m);
  radius = r * m[0].XYZ().Magnitude();
  // The base Init ran only the ray's Precalc, so invRadius still has to be derived from the scaled
  // radius.
  return Precalc();
}

int VICollSphere::Precalc() {
  VICollRay::Precalc();
  invRadius = radius != 0.0f ? 1.0f / radius : 0.0f;
  return 0;
}

// ---------------------------------------------------------------------------
// VIPickSegment

int VIPickSegment::Init(const VIVect3 &s, const VIVect3 &e) {
  start = s;
  end = e;
  hitNormal = VIVect3();
  hitColor = VIColor32F(0, 0, 0, 1);
  return Precalc();
}

int VIPickSegment::Init(const VIPickSegment &p, const VIMatrix44 &m) {
  const VIPickSegment in = p;
  m.Mul(in.start, start);
  m.Mul(in.end, end);
  m.SubMatrixMul(in.hitNormal, hitNormal);
  hitNormal.Normalize();
  hitColor = in.hitColor;
  Precalc();
  // Restored after Precalc, which has just reset both hit time and material.
  hitTime = in.hitTime;
  hitMaterial = in.hitMaterial;
  return 0;
}

int VIPickSegment::Precalc() {
  precalcSegment(*this);
  hitTime = 1.0f;
  hitMaterial = -1;
  return 0;
}
