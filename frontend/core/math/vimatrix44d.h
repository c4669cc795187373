// Double-precision twins of VIMatrix44 and VIQuat, with the same conventions
// and formulas computed in double precision.
#pragma once

#include "frontend/core/math/vimathbase.h"

class VIMatrix44;
class VIMatrix44D;

class VIQuatD : public VIQuatT<VIQuatD, double, VIVect3D, VIMatrix44D> {
 public:
  using VIQuatT::VIQuatT;
};

class VIMatrix44D : public VIMatrix44T<VIMatrix44D, double, VIVect3D, VIVect4D, VIQuatD> {
 public:
  VIMatrix44D() = default;
  VIMatrix44D(const VIMatrix44D &) = default;
  VIMatrix44D &operator=(const VIMatrix44D &) = default;
  // Widens each float exactly.
  VIMatrix44D &operator=(const VIMatrix44 &f);

  // Inverse of an affine matrix by the adjugate. A singular 3x3 part
  // (determinant exactly 0) leaves this matrix unchanged.
  void InvertAffine(const VIMatrix44D &a);
};

VIVect4D operator*(const VIVect4D &v, const VIMatrix44D &m);
VIVect4D operator*(const VIVect3D &p, const VIMatrix44D &m);
