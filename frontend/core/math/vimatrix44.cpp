/*
 * Implements the float matrix members that need a concrete type and compiles the shared template
 * once for float. The VIVect3 forms of Mul and the heading, pitch and roll forms of ConvertTo wrap
 * the template's versions: each fills a temporary VIVect4 or VIQuat, then reduces it.
 */
#include "frontend/core/math/vimatrix44.h"

#include "frontend/core/math/vimathbase_impl.h"
#include "frontend/core/math/vimatrix44d.h"

template class VIMatrix44T<VIMatrix44, float, VIVect3, VIVect4, VIQuat>;

VIMatrix44 &VIMatrix44::operator=(const VIMatrix44D &d) {
  // Each row goes through VIVect4's assignment from VIVect4D, which does the narrowing.
  for (int r = 0; r < 4; ++r) row[r] = d.row[r];
  return *this;
}

void VIMatrix44::Mul(const VIVect4 &v, VIVect3 &out) const {
  VIVect4 r;
  Mul(v, r);
  out = r.XYZ();
}

void VIMatrix44::Mul(const VIVect3 &p, VIVect3 &out) const {
  VIVect4 r;
  Mul(p, r);
  out = r.XYZ();
}

void VIMatrix44::ConvertTo(VIVect3 &hpr, float &k, VIVect3 &t) const {
  VIQuat q;
  ConvertTo(q, k, t);
  q.ConvertTo(hpr);
}

void VIMatrix44::ConvertTo(VIVect3 &hpr, VIVect3 &s, VIVect3 &t) const {
  VIQuat q;
  ConvertTo(q, s, t);
  q.ConvertTo(hpr);
}

void VIMatrix44::StoreTranspose(float *out) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[4 * c + r] = row[r][c];
}

void VIMatrix44::InvertAffine(const VIMatrix44 &m) {
  // The rows are copied out before anything is written, so m may be this matrix.
  const VIVect3 a = m.row[0].XYZ(), b = m.row[1].XYZ(), c = m.row[2].XYZ();
  const VIVect3 t = m.row[3].XYZ();
  const VIVect3 bc = Cross(b, c), ca = Cross(c, a), ab = Cross(a, b);
  const float inv = 1.0f / Dot(a, bc);
  // The columns of the inverse's 3x3 part are b x c, c x a and a x b.
  row[0] = VIVect4(bc.x, ca.x, ab.x, 0.0f) * inv;
  row[1] = VIVect4(bc.y, ca.y, ab.y, 0.0f) * inv;
  row[2] = VIVect4(bc.z, ca.z, ab.z, 0.0f) * inv;
  // The translation must be carried back through the inverse just built: a scale of 2 with
  // translation (4, 0, 0) gives row 0 = (0.5, 0, 0) and row 3 = (-2, 0, 0).
  row[3] = -(row[0] * t.x + row[1] * t.y + row[2] * t.z);
  row[0].w = row[1].w = row[2].w = 0.0f;
  row[3].w = 1.0f;
}

VIVect4 operator*(const VIVect4 &v, const VIMatrix44 &m) {
  VIVect4 out;
  m.Mul(v, out);
  return out;
}

VIVect4 operator*(const VIVect3 &p, const VIMatrix44 &m) {
  VIVect4 out;
  m.Mul(p, out);
  return out;
}
