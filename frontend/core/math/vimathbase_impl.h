// Definitions of the shared matrix and quaternion operations. Included only
// by the files that instantiate a form (vimatrix44.cpp, vimatrix44d.cpp).
//
// Sums are written left to right in the order the hot paths accumulate them
// (one multiply, then multiply-adds), and the build keeps floating-point
// contraction off, so every form gives the same bits on every host.
#pragma once

#include <cmath>

#include "frontend/core/math/vigaussjordan.h"
#include "frontend/core/math/vimathbase.h"

// ---------------------------------------------------------------------------
// VIMatrix44T

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Zero() {
  for (V4 &r : row) r = V4();
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Identity() {
  row[0] = V4(1, 0, 0, 0);
  row[1] = V4(0, 1, 0, 0);
  row[2] = V4(0, 0, 1, 0);
  row[3] = V4(0, 0, 0, 1);
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Translate(const V3 &t) {
  Identity();
  // With w = 1 in the last row, a point (p, 1) picks up t once, while a direction with w = 0 is
  // left alone.
  row[3] = V4(t, R(1));
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Scale(R k) {
  Identity();
  row[0].x = k;
  row[1].y = k;
  row[2].z = k;
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Scale(const V3 &s) {
  Identity();
  row[0].x = s.x;
  row[1].y = s.y;
  row[2].z = s.z;
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::RotateX(R a) {
  R c = std::cos(a), s = std::sin(a);
  Identity();
  // Row 1 is where the Y axis goes: a positive angle turns Y towards Z, and a quarter turn sends
  // (0,1,0) to (0,0,1).
  row[1] = V4(0, c, s, 0);
  row[2] = V4(0, -s, c, 0);
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::RotateY(R a) {
  R c = std::cos(a), s = std::sin(a);
  Identity();
  // The minus sign sits in row 0 here, unlike in RotateX and RotateZ, because a positive angle
  // turns Z towards X.
  row[0] = V4(c, 0, -s, 0);
  row[2] = V4(s, 0, c, 0);
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::RotateZ(R a) {
  R c = std::cos(a), s = std::sin(a);
  Identity();
  row[0] = V4(c, s, 0, 0);
  row[1] = V4(-s, c, 0, 0);
}

// Roll about Z, then pitch about X, then heading about Y, multiplied out.
template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::RotateHPR(const V3 &hpr) {
  R sh = std::sin(hpr.x), ch = std::cos(hpr.x);
  R sp = std::sin(hpr.y), cp = std::cos(hpr.y);
  R sr = std::sin(hpr.z), cr = std::cos(hpr.z);
  // These rows equal RotateZ(roll) * RotateX(pitch) * RotateY(heading). The Euler readers and the
  // quaternion's ConvertFrom rely on this same order, so a change of order or sign has to be made
  // in all of them.
  row[0] = V4(cr * ch + sr * sp * sh, sr * cp, -cr * sh + sr * sp * ch, 0);
  row[1] = V4(-sr * ch + cr * sp * sh, cr * cp, sr * sh + cr * sp * ch, 0);
  row[2] = V4(cp * sh, -sp, cp * ch, 0);
  row[3] = V4(0, 0, 0, 1);
}

// Builds the rotation from products of q's components, with s = 2 / |q|^2 cancelling the length of
// q. For q = (0,0,1,1) the squared length is 2 and s is 1, so zz = wz = 1 and row 0 becomes
// (0,1,0): a quarter turn about Z.
template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::setRotationRows(const Q &q, R s) {
  R xx = q.x * q.x * s, yy = q.y * q.y * s, zz = q.z * q.z * s;
  R xy = q.x * q.y * s, xz = q.x * q.z * s, yz = q.y * q.z * s;
  R wx = q.w * q.x * s, wy = q.w * q.y * s, wz = q.w * q.z * s;
  row[0] = V4(1 - (yy + zz), xy + wz, xz - wy, 0);
  row[1] = V4(xy - wz, 1 - (xx + zz), yz + wx, 0);
  row[2] = V4(xz + wy, yz - wx, 1 - (xx + yy), 0);
  row[3] = V4(0, 0, 0, 1);
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Rotate(const Q &q) {
  setRotationRows(q, R(2) / (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w));
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::UnitRotate(const Q &q) {
  // Saves the division by taking |q|^2 as 1; a q of another length would give rows that are not a
  // pure rotation.
  setRotationRows(q, R(2));
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Transform(const V3 &hpr, R k, const V3 &t) {
  Transform(hpr, V3(k, k, k), t);
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Transform(const V3 &hpr, const V3 &s, const V3 &t) {
  RotateHPR(hpr);
  for (int i = 0; i < 3; ++i) {
    // Row i is the image of the object's axis i, so scaling the whole row stretches along that
    // axis before the rotation acts.
    row[i] *= s[i];
    // Written out because 0 * s is -0 for a negative scale and NaN for an infinite one.
    row[i].w = 0;
  }
  row[3] = V4(t, R(1));
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Transform(const Q &q, R k, const V3 &t) {
  Transform(q, V3(k, k, k), t);
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Transform(const Q &q, const V3 &s, const V3 &t) {
  // q is used as a unit quaternion; any other length would distort the rows before the scale is
  // applied.
  UnitRotate(q);
  for (int i = 0; i < 3; ++i) {
    row[i] *= s[i];
    row[i].w = 0;
  }
  row[3] = V4(t, R(1));
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::ConvertToEulerZXY(V3 &hpr) const {
  const V4 &r0 = row[0], &r1 = row[1], &r2 = row[2];
  // For a rotation made by RotateHPR this is |cos(pitch)|, since row 2 holds cos(pitch) times the
  // sine and cosine of the heading.
  R cy = std::sqrt(r2.z * r2.z + r2.x * r2.x);
  if (cy > 0) {
    hpr.z = std::atan2(r0.y, r1.y);
    // cy is not negative, so pitch lies within +-90 degrees. A pitch of 120 degrees therefore
    // reads back as 60, with heading and roll each turned by 180: the same rotation in other
    // angles.
    hpr.y = std::atan2(-r2.y, cy);
    hpr.x = std::atan2(r2.x, r2.z);
  } else {
    // Pitch at +-90 degrees: heading and roll turn about the same axis.
    hpr.z = std::atan2(-r1.x, r0.x);
    hpr.y = std::atan2(-r2.y, cy);
    hpr.x = 0;
  }
}

// The angles come out in reverse order: the turn about X goes to out.z, about Y to out.y and about
// Z to out.x. As in the ZXY reader, the middle angle stays within +-90 degrees.
template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::ConvertToEulerXYZ(V3 &out) const {
  const V4 &r0 = row[0], &r1 = row[1], &r2 = row[2];
  R cy = std::sqrt(r0.x * r0.x + r0.y * r0.y);
  if (cy > 0) {
    out.z = std::atan2(r1.z, r2.z);
    out.y = std::atan2(-r0.z, cy);
    out.x = std::atan2(r0.y, r0.x);
  } else {
    // With the middle angle at +-90 degrees the X and Z turns share an axis, so the whole turn is
    // given to out.z and out.x is set to 0.
    out.z = std::atan2(-r2.y, r1.y);
    out.y = std::atan2(-r0.z, cy);
    out.x = 0;
  }
}

// The quaternion of rows 0 to 2 with row a taken times u[a] (per-row scale)
// or the sums taken times u[0] (uniform scale); u = 1 reads a pure rotation.
// The branch is chosen on the unscaled diagonal.
template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::scaleDecomposition(Q &q, const R u[3], bool uniform) const {
  // A uniform scale is applied once to each finished sum, a per-row scale to each element before
  // summing. The two ways can round differently, so merging them could change result bits.
  auto el = [&](int a, int b) { return uniform ? row[a][b] : row[a][b] * u[a]; };
  auto post = [&](R v) { return uniform ? v * u[0] : v; };
  R tr = post(el(0, 0) + el(1, 1) + el(2, 2));
  if (tr > 0) {
    // For a unit quaternion the trace plus 1 is 4w^2, so r is 2w and f is 1/(4w). The identity has
    // trace 3, giving r = 2 and w = 1. Since tr > 0 here, r is above 1 and the division cannot
    // blow up.
    R r = std::sqrt(tr + 1);
    q.w = r * R(0.5);
    R f = R(0.5) / r;
    q.x = post(el(1, 2) - el(2, 1)) * f;
    q.y = post(el(2, 0) - el(0, 2)) * f;
    q.z = post(el(0, 1) - el(1, 0)) * f;
    return;
  }
  // The cyclic successor of each axis. Keeping i, j, k in cyclic order gives the difference used
  // for w the right sign.
  static const int next[3] = {1, 2, 0};
  int i = 0;
  // With w small or zero, the largest diagonal element marks the largest of x, y and z, which
  // keeps the divisor away from zero. Ties keep the lower index.
  if (row[0].x < row[1].y) i = 1;
  if (row[i][i] < row[2].z) i = 2;
  int j = next[i], k = next[j];
  // Here r is twice component i. A half turn about X has diagonal (1,-1,-1), so r = sqrt(1 + 2 +
  // 1) = 2, x = 1 and the other components come out 0.
  R r = std::sqrt(post(el(i, i) - (el(j, j) + el(k, k))) + 1);
  q[i] = r * R(0.5);
  R f = r != 0 ? R(0.5) / r : R(0);
  q.w = post(el(j, k) - el(k, j)) * f;
  q[j] = post(el(i, j) + el(j, i)) * f;
  q[k] = post(el(i, k) + el(k, i)) * f;
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::ConvertTo(Q &q) const {
  // Unit factors leave the elements as they are, so the rows must already be free of scale.
  const R u[3] = {1, 1, 1};
  scaleDecomposition(q, u, false);
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::ConvertTo(Q &q, R &k, V3 &t) const {
  t = row[3].XYZ();
  const V4 &r0 = row[0];
  // The scale is measured on row 0 alone and applied to all three rows, so this form suits
  // matrices with one common scale.
  R len2 = r0.x * r0.x + r0.y * r0.y + r0.z * r0.z;
  R u = 1;
  // A zero row reports scale 0 while u stays 1, which avoids dividing by zero.
  k = len2;
  if (len2 > 0) {
    k = std::sqrt(len2);
    u = R(1) / k;
  }
  const R us[3] = {u, u, u};
  scaleDecomposition(q, us, true);
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::ConvertTo(Q &q, V3 &s, V3 &t) const {
  t = row[3].XYZ();
  R u[3];
  // Each row gives its own scale as its length: a row 1 of (0,3,0) yields s.y = 3 and u[1] = 1/3.
  // A zero row reports 0 and keeps the factor 1.
  for (int n = 0; n < 3; ++n) {
    const V4 &r = row[n];
    R len2 = r.x * r.x + r.y * r.y + r.z * r.z;
    s[n] = len2;
    u[n] = 1;
    if (len2 > 0) {
      s[n] = std::sqrt(len2);
      u[n] = R(1) / s[n];
    }
  }
  scaleDecomposition(q, u, false);
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Store(R *out) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[4 * r + c] = row[r][c];
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Add(const S &a, R k) {
  // k goes into all sixteen elements, the w column included.
  for (int r = 0; r < 4; ++r) row[r] = a.row[r] + V4(k, k, k, k);
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Add(const S &a, const S &b) {
  for (int r = 0; r < 4; ++r) row[r] = a.row[r] + b.row[r];
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Mul(const S &a, R k) {
  // Scales the last row and the w column as well, so this is not the same as combining with
  // Scale(k): an affine matrix ends up with k in its bottom right corner.
  for (int r = 0; r < 4; ++r) row[r] = a.row[r] * k;
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Mul(const S &a, const S &b) {
  // Both operands are read whole first: this may be either of them.
  const S ac = a, bc = b;
  for (int i = 0; i < 4; ++i) {
    const V4 &ai = ac.row[i];
    // Row i of the result is row i of a carried through b, which is why a acts first on a row
    // vector.
    row[i] = bc.row[0] * ai.x + bc.row[1] * ai.y + bc.row[2] * ai.z + bc.row[3] * ai.w;
  }
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Mul(const V4 &v, V4 &out) const {
  const V4 in = v;
  out = row[0] * in.x + row[1] * in.y + row[2] * in.z + row[3] * in.w;
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Mul(const V3 &p, V4 &out) const {
  const V3 in = p;
  // Row 3 is added unscaled because a point's w is taken as 1. The result keeps its w and is not
  // divided by it.
  out = row[0] * in.x + row[1] * in.y + row[2] * in.z + row[3];
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::SubMatrixMul(const V3 &d, V3 &out) const {
  const V3 in = d;
  // Row 3 is left out, so translation has no effect on a direction. Scale does, and the result is
  // not normalised.
  out = (row[0] * in.x + row[1] * in.y + row[2] * in.z).XYZ();
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::BlendAccum(const V4 &v, R wgt, V4 &acc) const {
  // Copied because acc is written in four steps; if v and acc were the same vector, later steps
  // would read a half-updated input.
  const V4 in = v;
  acc += row[0] * (in.x * wgt);
  acc += row[1] * (in.y * wgt);
  acc += row[2] * (in.z * wgt);
  acc += row[3] * (in.w * wgt);
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::BlendAccum(const V3 &p, R wgt, V4 &acc) const {
  const V3 in = p;
  acc += row[0] * (in.x * wgt);
  acc += row[1] * (in.y * wgt);
  acc += row[2] * (in.z * wgt);
  // The point's implied w of 1 makes this term just the weight. acc is added to and not cleared,
  // so it has to start at zero; with affine matrices and weights 0.25 and 0.75 its w then ends at
  // 1.
  acc += row[3] * wgt;
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::SubMatrixBlendAccum(const V3 &d, R wgt, V3 &acc) const {
  const V3 in = d;
  // Directions blend without row 3, and the sum is not renormalised here.
  acc += (row[0] * (in.x * wgt)).XYZ();
  acc += (row[1] * (in.y * wgt)).XYZ();
  acc += (row[2] * (in.z * wgt)).XYZ();
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Transpose() {
  for (int r = 0; r < 4; ++r)
    for (int c = r + 1; c < 4; ++c) {
      R t = row[r][c];
      row[r][c] = row[c][r];
      row[c][r] = t;
    }
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::Transpose(const S &a) {
  // The copy lets a be this matrix, whose elements would otherwise be overwritten before they are
  // read.
  const S in = a;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) row[r][c] = in.row[c][r];
}

template <class S, class R, class V3, class V4, class Q>
void VIMatrix44T<S, R, V3, V4, Q>::SwapRows(int i, int j) {
  V4 t = row[i];
  row[i] = row[j];
  row[j] = t;
}

template <class S, class R, class V3, class V4, class Q>
int VIMatrix44T<S, R, V3, V4, Q>::Invert(const S &a) {
  // The inversion copies its input before it writes, so a may be this matrix. On -1 the old
  // contents are already gone.
  return viGaussJordanInvert(row, a.row);
}

// ---------------------------------------------------------------------------
// VIQuatT

template <class S, class R, class V3, class M>
S VIQuatT<S, R, V3, M>::operator*(const S &b) const {
  S out;
  out.Mul(self(), b);
  return out;
}

template <class S, class R, class V3, class M>
void VIQuatT<S, R, V3, M>::Mul(const S &a, const S &b) {
  // Computed into locals first, so an aliased operand does no harm.
  R nx = b.y * a.z - b.z * a.y + b.w * a.x + b.x * a.w;
  R ny = b.z * a.x - b.x * a.z + b.w * a.y + b.y * a.w;
  R nz = b.x * a.y - b.y * a.x + b.w * a.z + b.z * a.w;
  R nw = b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z;
  x = nx;
  y = ny;
  z = nz;
  w = nw;
}

template <class S, class R, class V3, class M>
void VIQuatT<S, R, V3, M>::UnitRotate(const V3 &v, V3 &out) const {
  S conj, vq(v.x, v.y, v.z, R(0)), t, r;
  // The conjugate stands in for the inverse, which holds for a unit quaternion; with length n the
  // result comes out scaled by n^2.
  conj.Conjugate(self());
  t.Mul(conj, vq);    // (v, 0) q*
  r.Mul(t, self());   // q ((v, 0) q*)
  out = V3(r.x, r.y, r.z);
}

template <class S, class R, class V3, class M>
void VIQuatT<S, R, V3, M>::Slerp(const S &a, const S &b, R t) {
  const R threshold = R(0.0001f);
  // For unit inputs this is the cosine of half the angle between the two rotations; its sign tells
  // whether b or -b is nearer.
  R c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  R s0, s1;
  if (c > 0) {
    // Near c = 1 the sine goes to zero, so close inputs are blended linearly. That branch also
    // takes a c rounded slightly above 1, which acos could not handle.
    if (1 - c > threshold) {
      R omega = std::acos(c);
      R k = R(1) / std::sin(omega);
      // Between the identity and a quarter turn about Z, c is 0.7071 and omega 45 degrees. At t =
      // 0.5 both weights are 0.5412, giving w = 0.9239, an eighth turn.
      s0 = std::sin((1 - t) * omega) * k;
      s1 = std::sin(t * omega) * k;
    } else {
      s0 = 1 - t;
      s1 = t;
    }
  } else {
    // b lies on the far side: blend towards -b, the same rotation.
    if (1 + c > threshold) {
      R omega = std::acos(-c);
      R k = R(1) / std::sin(omega);
      s0 = std::sin((1 - t) * omega) * k;
      s1 = -std::sin(t * omega) * k;
    } else {
      // The linear weights are not followed by a Normalize, so the result can be very slightly
      // shorter than unit length.
      s0 = 1 - t;
      s1 = -t;
    }
  }
  const S ac = a, bc = b;
  x = s0 * ac.x + s1 * bc.x;
  y = s0 * ac.y + s1 * bc.y;
  z = s0 * ac.z + s1 * bc.z;
  w = s0 * ac.w + s1 * bc.w;
}

template <class S, class R, class V3, class M>
int VIQuatT<S, R, V3, M>::Normalize() {
  R len2 = x * x + y * y + z * z + w * w;
  // A zero quaternion has no direction to keep; it is left unchanged and reported with 0.
  if (len2 == 0) return 0;
  R k = R(1) / std::sqrt(len2);
  x *= k;
  y *= k;
  z *= k;
  w *= k;
  return 1;
}

template <class S, class R, class V3, class M>
void VIQuatT<S, R, V3, M>::ConvertFrom(const V3 &hpr) {
  R sh = std::sin(hpr.x * R(0.5)), ch = std::cos(hpr.x * R(0.5));
  R sp = std::sin(hpr.y * R(0.5)), cp = std::cos(hpr.y * R(0.5));
  R sr = std::sin(hpr.z * R(0.5)), cr = std::cos(hpr.z * R(0.5));
  // The product of the three half-angle quaternions, roll first, multiplied out; it describes the
  // same rotation as the matrix's RotateHPR.
  x = ch * sp * cr + sh * cp * sr;
  y = sh * cp * cr - ch * sp * sr;
  z = ch * cp * sr - sh * sp * cr;
  w = ch * cp * cr + sh * sp * sr;
}

template <class S, class R, class V3, class M>
void VIQuatT<S, R, V3, M>::ConvertTo(V3 &hpr) const {
  M m;
  // Rotate divides by the squared length, so q need not be normalised, but it must not be zero.
  m.Rotate(self());
  m.ConvertToEulerZXY(hpr);
}

// Half the angle is stored because q acts on both sides of a vector: a half turn about X is
// (1,0,0,0), up to rounding.
template <class S, class R, class V3, class M>
void VIQuatT<S, R, V3, M>::RotateX(R a) {
  *this = VIQuatT(std::sin(a * R(0.5)), 0, 0, std::cos(a * R(0.5)));
}

template <class S, class R, class V3, class M>
void VIQuatT<S, R, V3, M>::RotateY(R a) {
  *this = VIQuatT(0, std::sin(a * R(0.5)), 0, std::cos(a * R(0.5)));
}

template <class S, class R, class V3, class M>
void VIQuatT<S, R, V3, M>::RotateZ(R a) {
  *this = VIQuatT(0, 0, std::sin(a * R(0.5)), std::cos(a * R(0.5)));
}

// The temporary is complete before the assignment, so a may be this quaternion.
template <class S, class R, class V3, class M>
void VIQuatT<S, R, V3, M>::Conjugate(const S &a) {
  *this = VIQuatT(-a.x, -a.y, -a.z, a.w);
}

template <class S, class R, class V3, class M>
void VIQuatT<S, R, V3, M>::InvertUnit(const S &a) {
  Conjugate(a);
}

template <class S, class R, class V3, class M>
void VIQuatT<S, R, V3, M>::Invert(const S &a) {
  Conjugate(a);
  // Normalize leaves a zero quaternion as it is, so inverting zero gives zero.
  Normalize();
}
