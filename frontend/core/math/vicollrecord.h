// The records that the front end sweeps through its scenes: a point
// (VICollRay) or a sphere (VICollSphere) moving along a segment, and the
// renderer's pick segment. Each carries its segment and the nearest hit found
// so far: hit time is a fraction of the segment, 1.0 while nothing was hit.
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/math/vivect.h"

class VICollRay {
 public:
  VIVect3 start;
  VIVect3 end;
  VIVect3 delta;      // end - start
  VIVect3 direction;  // delta / length; zero for a zero-length segment
  float length = 0.0f;
  float invLength = 0.0f;  // 0 for a zero-length segment
  VIVect3 travelDirection;  // the motion asked for at Init; Skitter keeps it
  float hitTime = 1.0f;
  int32_t hitMaterial = -1;
  VIVect3 hitNormal;

  VICollRay() = default;

  int Init(const VIVect3 &start, const VIVect3 &end);
  // The record carried into the space of m: start and end as points, the
  // travel direction as a direction (normalised); the hit so far is kept.
  int Init(const VICollRay &r, const VIMatrix44 &m);
  int Precalc();

  VIVect3 GetHitPoint() const { return start + delta * hitTime; }
  const VIVect3 &GetHitNormal() const { return hitNormal; }
  float GetHitDistance() const { return hitTime * length; }
  float GetHitTime() const { return hitTime; }

  // Turns the rest of the motion after a hit into a slide along the hit
  // surface, with no component along `axis`. 1 when the ray was rebuilt from
  // the hit point, 0 when there is nothing to slide (no hit, or the slide
  // vanishes).
  int Skitter(const VIVect3 &axis);
};

// A sphere swept along its centre's segment; passed wherever a ray is
// expected.
class VICollSphere : public VICollRay {
 public:
  float radius = 0.0f;
  float invRadius = 0.0f;  // 0 for radius 0

  VICollSphere() = default;

  int Init(const VIVect3 &start, const VIVect3 &end, float radius);
  // As the ray's transforming Init; the radius is scaled by the length of
  // m's first row (a uniform scale is assumed).
  int Init(const VICollSphere &s, const VIMatrix44 &m);
  int Precalc();
};

class VIPickSegment {
 public:
  VIVect3 start;
  VIVect3 end;
  VIVect3 delta;
  VIVect3 direction;
  float length = 0.0f;
  float invLength = 0.0f;
  float hitTime = 1.0f;
  int32_t hitMaterial = -1;
  VIVect3 hitNormal;
  VIColor32F hitColor;

  VIPickSegment() = default;

  // Hit normal 0, hit colour (0, 0, 0, 1), then Precalc.
  int Init(const VIVect3 &start, const VIVect3 &end);
  // Into the space of m: points transformed, the hit normal by the 3x3 part
  // (normalised); colour, hit time and material kept.
  int Init(const VIPickSegment &p, const VIMatrix44 &m);
  // The segment's derived values; hit time 1.0 and material -1.
  int Precalc();

  VIVect3 GetHitPoint() const { return start + delta * hitTime; }
  const VIVect3 &GetHitNormal() const { return hitNormal; }
  float GetHitDistance() const { return hitTime * length; }
  float GetHitTime() const { return hitTime; }
  int GetHitMaterial() const { return hitMaterial; }
  const VIColor32F &GetHitColor() const { return hitColor; }
};
