// The operations that the float and double forms of the 4x4 matrix and the
// quaternion share. Each form is a class of its own (VIMatrix44, VIMatrix44D,
// VIQuat, VIQuatD) built on these templates; the definitions live in
// vimathbase_impl.h and are instantiated once per form.
//
// Conventions: row vectors, a point p transforms as (p, 1) times the matrix,
// translation in row 3; A * B applies A first; radians; heading, pitch, roll
// in a three-vector as x, y, z, applied roll first, then pitch, then heading.
#pragma once

#include "frontend/core/math/vivect.h"

template <class Self, class R, class V3, class V4, class Q>
class VIMatrix44T {
 public:
  V4 row[4];  // zero vectors by default: a fresh matrix is all zeros

  V4 &operator[](int i) { return row[i]; }
  const V4 &operator[](int i) const { return row[i]; }

  // Setting the whole matrix.
  void Zero();
  void Identity();
  void Translate(const V3 &t);
  void Scale(R k);
  void Scale(const V3 &s);
  void RotateX(R a);
  void RotateY(R a);
  void RotateZ(R a);
  void RotateHPR(const V3 &hpr);
  // Any non-zero quaternion gives a pure rotation.
  void Rotate(const Q &q);
  // Expects a unit quaternion.
  void UnitRotate(const Q &q);
  // Scale along the object's own axes, then rotation, then translation.
  void Transform(const V3 &hpr, R k, const V3 &t);
  void Transform(const V3 &hpr, const V3 &s, const V3 &t);
  void Transform(const Q &q, R k, const V3 &t);
  void Transform(const Q &q, const V3 &s, const V3 &t);

  // Reading rotations and decompositions.
  void ConvertToEulerZXY(V3 &hpr) const;
  void ConvertToEulerXYZ(V3 &out) const;
  void ConvertTo(Q &q) const;
  void ConvertTo(Q &q, R &k, V3 &t) const;
  void ConvertTo(Q &q, V3 &s, V3 &t) const;
  void Store(R *out) const;
  void Debug() const {}

  // Arithmetic. Each reads its operands before writing, so this may be an
  // operand.
  void Add(const Self &a, R k);
  void Add(const Self &a, const Self &b);
  void Mul(const Self &a, R k);
  void Mul(const Self &a, const Self &b);
  void Mul(const V4 &v, V4 &out) const;
  void Mul(const V3 &p, V4 &out) const;
  void SubMatrixMul(const V3 &d, V3 &out) const;
  void BlendAccum(const V4 &v, R wgt, V4 &acc) const;
  void BlendAccum(const V3 &p, R wgt, V4 &acc) const;
  void SubMatrixBlendAccum(const V3 &d, R wgt, V3 &acc) const;
  void Transpose();
  void Transpose(const Self &a);
  void SwapRows(int i, int j);
  // Gauss-Jordan with partial pivoting; 0, or -1 on an exactly zero pivot
  // (this then holds partly reduced rows).
  int Invert(const Self &a);

 protected:
  Self &self() { return static_cast<Self &>(*this); }
  const Self &self() const { return static_cast<const Self &>(*this); }
  void setRotationRows(const Q &q, R s);
  void scaleDecomposition(Q &q, const R u[3], bool uniform) const;
};

template <class Self, class R, class V3, class M44>
class VIQuatT {
 public:
  R x = R(0), y = R(0), z = R(0), w = R(0);

  VIQuatT() = default;
  VIQuatT(R x_, R y_, R z_, R w_) : x(x_), y(y_), z(z_), w(w_) {}

  R &operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  R operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  bool operator==(const VIQuatT &b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }

  // a * b is rotation a followed by rotation b (the Hamilton product b a).
  Self operator*(const Self &b) const;
  // this = a * b; this must be neither a nor b.
  void Mul(const Self &a, const Self &b);
  // out = q v q*, without normalising q first.
  void UnitRotate(const V3 &v, V3 &out) const;
  void Slerp(const Self &a, const Self &b, R t);
  int Normalize();
  void ConvertFrom(const V3 &hpr);
  void ConvertTo(V3 &hpr) const;
  void RotateX(R a);
  void RotateY(R a);
  void RotateZ(R a);
  void Conjugate(const Self &a);
  void InvertUnit(const Self &a);
  // Conjugate, then Normalize: the inverse rotation as a unit quaternion.
  void Invert(const Self &a);

 protected:
  Self &self() { return static_cast<Self &>(*this); }
  const Self &self() const { return static_cast<const Self &>(*this); }
};
