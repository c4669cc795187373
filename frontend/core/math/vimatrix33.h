// The front end's 3x3 float matrix: three VIVect3 rows. As a 2D affine
// transform a point (x, y) is the row (x, y, 1) times the matrix, rows 0 and 1
// the images of the X and Y axes and row 2 the translation; it also serves
// as a plain 3x3 linear map. A default-constructed matrix is all zeros.
#pragma once

#include "frontend/core/math/vivect.h"

class VIMatrix33 {
 public:
  VIVect3 row[3];

  VIMatrix33() { Zero(); }
  VIMatrix33(const VIMatrix33 &) = default;
  VIMatrix33 &operator=(const VIMatrix33 &) = default;
  ~VIMatrix33() = default;

  VIVect3 &operator[](int i) { return row[i]; }
  const VIVect3 &operator[](int i) const { return row[i]; }

  void Zero();
  void Identity();
  void Translate(const VIVect2 &t);
  void Scale(float k);
  void Scale(const VIVect2 &s);
  // A right-handed turn taking +X toward +Y.
  void Rotate(float a);
  // Rotation, then scale along the parent's axes, then translation. Column 2
  // is not written: the result is affine only when it already holds
  // (0, 0, 1).
  void Transform(float a, float k, const VIVect2 &t);
  void Transform(float a, const VIVect2 &s, const VIVect2 &t);
  void Mul(const VIMatrix33 &a, const VIMatrix33 &b);
  void Mul(const VIMatrix33 &a, float k);
  void Add(const VIMatrix33 &a, float k);
  void Add(const VIMatrix33 &a, const VIMatrix33 &b);
  // Gauss-Jordan; 0, or -1 on an exactly zero pivot. this may be a.
  int Invert(const VIMatrix33 &a);
  void Transpose();
  void Transpose(const VIMatrix33 &a);
  void SwapRows(int i, int j);
  void Store(float *out) const;
  void Debug() const {}
};

static_assert(sizeof(VIMatrix33) == 36);

// v times m.
VIVect3 operator*(const VIVect3 &v, const VIMatrix33 &m);
// (p.x, p.y, 1) times m; z is the homogeneous coordinate.
VIVect3 operator*(const VIVect2 &p, const VIMatrix33 &m);
