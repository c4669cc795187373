// A view frustum laid out as the camera lays it out: an eye looking along +Z
// with +Y up (the camera's x axis is then -X), a 90-degree square view, the
// corners (-1, 1), (1, 1), (1, -1), (-1, -1) of the projected range at the
// near end (vertices 0 to 3) and at the far end (4 to 7).
#pragma once

#include "frontend/core/math/vibvolume.h"

inline VIFrustum testFrustum(const VIVect3 &eye, float nearDist, float farDist) {
  VIFrustum f;
  f.Init();
  const float sx[4] = {-1, 1, 1, -1}, sy[4] = {1, 1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    // Projected x grows along the camera's x axis, which is world -X here.
    f.SetVertex(i, eye + VIVect3(-sx[i] * nearDist, sy[i] * nearDist, nearDist));
    f.SetVertex(i + 4, eye + VIVect3(-sx[i] * farDist, sy[i] * farDist, farDist));
  }
  f.CalcPlanes();
  return f;
}
