/*
 * Handles 2D transforms as 3x3 matrices acting on row vectors: a point (x, y) is taken as (x, y,
 * 1), and row 2 carries the translation. In a product the left operand acts first, so transforms
 * chain from left to right. Operations that would overwrite an operand they still need work from
 * copies, so the destination may also be a source.
 */
#include "frontend/core/math/vimatrix33.h"

#include <cmath>

#include "frontend/core/math/vigaussjordan.h"

void VIMatrix33::Zero() {
  for (VIVect3 &r : row) r = VIVect3();
}

void VIMatrix33::Identity() {
  row[0] = VIVect3(1, 0, 0);
  row[1] = VIVect3(0, 1, 0);
  row[2] = VIVect3(0, 0, 1);
}

void VIMatrix33::Translate(const VIVect2 &t) {
  Identity();
  row[2] = VIVect3(t.x, t.y, 1);
}

void VIMatrix33::Scale(float k) { Scale(VIVect2(k, k)); }

void VIMatrix33::Scale(const VIVect2 &s) {
  Identity();
  row[0].x = s.x;
  row[1].y = s.y;
}

void VIMatrix33::Rotate(float a) {
  float c = cosf(a), s = sinf(a);
  // A positive angle turns X towards Y, matching the 4x4 RotateZ.
  row[0] = VIVect3(c, s, 0);
  row[1] = VIVect3(-s, c, 0);
  row[2] = VIVect3(0, 0, 1);
}

void VIMatrix33::Transform(float a, float k, const VIVect2 &t) { Transform(a, VIVect2(k, k), t); }

void VIMatrix33::Transform(float a, const VIVect2 &s, const VIVect2 &t) {
  float c = cosf(a), sn = sinf(a);
  row[0].x = c * s.x;
  row[0].y = sn * s.y;
  row[1].x = -sn * s.x;
  row[1].y = c * s.y;
  row[2].x = t.x;
  row[2].y = t.y;
}

void VIMatrix33::Mul(const VIMatrix33 &a, const VIMatrix33 &b) {
  const VIMatrix33 ac = a, bc = b;
  for (int i = 0; i < 3; ++i)
    row[i] = bc.row[0] * ac.row[i].x + bc.row[1] * ac.row[i].y + bc.row[2] * ac.row[i].z;
}

void VIMatrix33::Mul(const VIMatrix33 &a, float k) {
  // Row 2 is scaled too, including its last element.
  for (int i = 0; i < 3; ++i) row[i] = a.row[i] * k;
}

void VIMatrix33::Add(const VIMatrix33 &a, float k) {
  for (int i = 0; i < 3; ++i) row[i] = a.row[i] + VIVect3(k, k, k);
}

void VIMatrix33::Add(const VIMatrix33 &a, const VIMatrix33 &b) {
  for (int i = 0; i < 3; ++i) row[i] = a.row[i] + b.row[i];
}

// Returns 0, or -1 on an exactly zero pivot, in which case the rows are left partly reduced.
int VIMatrix33::Invert(const VIMatrix33 &a) { return viGaussJordanInvert(row, a.row); }

void VIMatrix33::Transpose() {
  const VIMatrix33 in = *this;
  Transpose(in);
}

void VIMatrix33::Transpose(const VIMatrix33 &a) {
  const VIMatrix33 in = a;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) row[r][c] = in.row[c][r];
}

void VIMatrix33::SwapRows(int i, int j) {
  VIVect3 t = row[i];
  row[i] = row[j];
  row[j] = t;
}

void VIMatrix33::Store(float *out) const {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[3 * r + c] = row[r][c];
}

// The third component weights the translation row, so a v with z = 0 transforms as a direction.
VIVect3 operator*(const VIVect3 &v, const VIMatrix33 &m) {
  return m.row[0] * v.x + m.row[1] * v.y + m.row[2] * v.z;
}

VIVect3 operator*(const VIVect2 &p, const VIMatrix33 &m) {
  // Translate by (5,7) sends (1,2) to (6,9,1); the third component is returned and not divided
  // out.
  return m.row[0] * p.x + m.row[1] * p.y + m.row[2];
}
