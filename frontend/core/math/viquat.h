// The front end's float quaternion: x, y, z (vector part), then w. The
// identity rotation is (0, 0, 0, 1); a default-constructed quaternion is all
// zeros. q turns v into q (v, 0) q*, which for a unit q is v times the
// matrix that VIMatrix44::Rotate builds from q.
#pragma once

#include "frontend/core/math/vimathbase.h"

class VIMatrix44;

class VIQuat : public VIQuatT<VIQuat, float, VIVect3, VIMatrix44> {
 public:
  using VIQuatT::VIQuatT;
};

static_assert(sizeof(VIQuat) == 16);
