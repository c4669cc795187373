/*
 * Compiles the shared matrix and quaternion templates for double and adds what differs by
 * precision: widening from the float matrix, the affine inverse and the vector products. The
 * operators return by value what the template's Mul writes to a reference.
 */
#include "frontend/core/math/vimatrix44d.h"

#include "frontend/core/math/vimathbase_impl.h"
#include "frontend/core/math/vimatrix44.h"

template class VIMatrix44T<VIMatrix44D, double, VIVect3D, VIVect4D, VIQuatD>;
template class VIQuatT<VIQuatD, double, VIVect3D, VIMatrix44D>;

VIMatrix44D &VIMatrix44D::operator=(const VIMatrix44 &f) {
  // VIVect4D has no assignment from VIVect4, so the widening goes element by element.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) row[r][c] = f.row[r][c];
  return *this;
}

void VIMatrix44D::InvertAffine(const VIMatrix44D &a) {
  // All twelve inputs are read before any row is written, which lets a be this matrix.
  const double m00 = a.row[0].x, m01 = a.row[0].y, m02 = a.row[0].z;
  const double m10 = a.row[1].x, m11 = a.row[1].y, m12 = a.row[1].z;
  const double m20 = a.row[2].x, m21 = a.row[2].y, m22 = a.row[2].z;
  const double m30 = a.row[3].x, m31 = a.row[3].y, m32 = a.row[3].z;
  const double det = m00 * m11 * m22 + m01 * m12 * m20 + m02 * m10 * m21 - m02 * m11 * m20 -
                     m01 * m10 * m22 - m00 * m12 * m21;
  if (det == 0.0) return;
  const double inv = 1.0 / det;
  VIVect4D n0(m11 * m22 - m12 * m21, m02 * m21 - m01 * m22, m01 * m12 - m02 * m11, 0.0);
  VIVect4D n1(m12 * m20 - m10 * m22, m00 * m22 - m02 * m20, m02 * m10 - m00 * m12, 0.0);
  VIVect4D n2(m10 * m21 - m11 * m20, m01 * m20 - m00 * m21, m00 * m11 - m01 * m10, 0.0);
  row[0] = n0 * inv;
  row[1] = n1 * inv;
  row[2] = n2 * inv;
  // Uses the finished rows 0 to 2, so it must follow them; the w column is then set exactly.
  row[3] = -(row[0] * m30 + row[1] * m31 + row[2] * m32);
  row[0].w = row[1].w = row[2].w = 0.0;
  row[3].w = 1.0;
}

VIVect4D operator*(const VIVect4D &v, const VIMatrix44D &m) {
  VIVect4D out;
  m.Mul(v, out);
  return out;
}

VIVect4D operator*(const VIVect3D &p, const VIMatrix44D &m) {
  VIVect4D out;
  m.Mul(p, out);
  return out;
}
