// The front end's transform: four VIVect4 rows, m[r][c] being component c of
// row r. Rows 0 to 2 are the images of the X, Y and Z axes, row 3 the
// translation; a point p transforms as (p, 1) times the matrix, and A * B
// applies A first. A default-constructed matrix is all zeros.
#pragma once

#include "frontend/core/math/vimathbase.h"
#include "frontend/core/math/viquat.h"

class VIMatrix44D;

class alignas(16) VIMatrix44 : public VIMatrix44T<VIMatrix44, float, VIVect3, VIVect4, VIQuat> {
 public:
  using VIMatrix44T::ConvertTo;
  using VIMatrix44T::Mul;

  VIMatrix44() = default;
  VIMatrix44(const VIMatrix44 &) = default;
  VIMatrix44 &operator=(const VIMatrix44 &) = default;
  // Each element rounded to the nearest float.
  VIMatrix44 &operator=(const VIMatrix44D &d);

  // x, y, z of v times the matrix; no division by w.
  void Mul(const VIVect4 &v, VIVect3 &out) const;
  // x, y, z of (p, 1) times the matrix: a point; no division by w.
  void Mul(const VIVect3 &p, VIVect3 &out) const;
  // Decompositions with the rotation as heading, pitch and roll.
  void ConvertTo(VIVect3 &hpr, float &k, VIVect3 &t) const;
  void ConvertTo(VIVect3 &hpr, VIVect3 &s, VIVect3 &t) const;
  // The elements in column order: out[4 * c + r] = m[r][c].
  void StoreTranspose(float *out) const;
  // Inverse of an affine matrix with any invertible 3x3 part; the
  // determinant is not tested. this may be a.
  void InvertAffine(const VIMatrix44 &a);
};

static_assert(sizeof(VIMatrix44) == 64 && alignof(VIMatrix44) == 16);

// v times m.
VIVect4 operator*(const VIVect4 &v, const VIMatrix44 &m);
// (p, 1) times m, all four components.
VIVect4 operator*(const VIVect3 &p, const VIMatrix44 &m);
