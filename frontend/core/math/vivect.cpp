/*
 * Holds the out-of-line vector operations: lengths, normalising, distances, conversion to and from
 * heading and pitch, and narrowing from double to float. The members are thin wrappers over the
 * templates in the unnamed namespace, which reach each type through its Dot overload and
 * operators. A change to a template therefore changes the float and double vectors alike.
 */
#include "frontend/core/math/vivect.h"

#include <cmath>

namespace {

// One definition of each operation serves every vector type: the float
// forms run in single precision (std:: overloads pick sqrtf, sinf ...), the
// double forms in double precision.

template <class V>
auto magnitudeOf(const V &v) {
  return std::sqrt(Dot(v, v));
}

// Scales by the reciprocal square root; a squared length of exactly zero
// leaves the vector as it is. Returns the length before normalising (0 for
// the zero vector).
template <class V>
auto normalizeInPlace(V &v) {
  auto len2 = Dot(v, v);
  using R = decltype(len2);
  // Avoids a division by zero. The test is on the squared length, so a float vector as short as
  // 1e-30, whose square underflows to 0, is left alone too.
  if (len2 == R(0)) return R(0);
  R len = std::sqrt(len2);
  // For (3, 4) the squared length is 25 and the factor 0.2, giving (0.6, 0.8).
  v *= R(1) / len;
  return len;
}

template <class V>
auto distanceSquaredOf(const V &a, const V &b) {
  V d = a - b;
  return Dot(d, d);
}

template <class V, class R>
void setHPR(V &v, R h, R p) {
  // Heading 0 and pitch 0 give +Z, a heading of a quarter turn gives +X, and a positive pitch tips
  // the direction toward -Y.
  R cp = std::cos(p);
  v.x = std::sin(h) * cp;
  v.y = -std::sin(p);
  v.z = std::cos(h) * cp;
}

// Undoes setHPR, including its sign of pitch. The vector need not be of unit length, since only
// ratios of components matter. Straight up or down x and z are both 0, so atan2 gives no useful
// heading.
template <class V, class R>
void getHPR(const V &v, R *h, R *p, R *r) {
  *h = std::atan2(v.x, v.z);
  *p = -std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z));
  *r = R(0);
}

}  // namespace

float VIVect2::Magnitude() const { return magnitudeOf(*this); }
// Returns 1 when the vector was scaled, 0 when its length counted as zero and it was left
// unchanged.
int VIVect2::Normalize() { return normalizeInPlace(*this) != 0.0f ? 1 : 0; }
float VIVect2::NormalizeMagn() { return normalizeInPlace(*this); }
float VIVect2::Distance(const VIVect2 &b) const { return std::sqrt(distanceSquaredOf(*this, b)); }
float VIVect2::DistanceSquared(const VIVect2 &b) const { return distanceSquaredOf(*this, b); }

float VIVect3::Magnitude() const { return magnitudeOf(*this); }
int VIVect3::Normalize() { return normalizeInPlace(*this) != 0.0f ? 1 : 0; }
float VIVect3::NormalizeMagn() { return normalizeInPlace(*this); }
float VIVect3::Distance(const VIVect3 &b) const { return std::sqrt(distanceSquaredOf(*this, b)); }
void VIVect3::HPR(float h, float p, float) { setHPR(*this, h, p); }
void VIVect3::HPR(float *h, float *p, float *r) const { getHPR(*this, h, p, r); }
VIVect3 &VIVect3::operator=(const VIVect3D &d) {
  x = static_cast<float>(d.x);
  y = static_cast<float>(d.y);
  z = static_cast<float>(d.z);
  return *this;
}

float VIVect4::Magnitude() const { return magnitudeOf(*this); }
int VIVect4::Normalize() { return normalizeInPlace(*this) != 0.0f ? 1 : 0; }
float VIVect4::NormalizeMagn() { return normalizeInPlace(*this); }
float VIVect4::Distance(const VIVect4 &b) const { return std::sqrt(distanceSquaredOf(*this, b)); }
float VIVect4::DistanceSquared(const VIVect4 &b) const { return distanceSquaredOf(*this, b); }
VIVect4 &VIVect4::operator=(const VIVect4D &d) {
  // Narrows all four components; w is carried over, not divided out.
  x = static_cast<float>(d.x);
  y = static_cast<float>(d.y);
  z = static_cast<float>(d.z);
  w = static_cast<float>(d.w);
  return *this;
}

double VIVect3D::Magnitude() const { return magnitudeOf(*this); }
int VIVect3D::Normalize() { return normalizeInPlace(*this) != 0.0 ? 1 : 0; }
double VIVect3D::NormalizeMagn() { return normalizeInPlace(*this); }
double VIVect3D::Distance(const VIVect3D &b) const { return std::sqrt(distanceSquaredOf(*this, b)); }
double VIVect3D::DistanceSquared(const VIVect3D &b) const { return distanceSquaredOf(*this, b); }
void VIVect3D::HPR(double h, double p, double) { setHPR(*this, h, p); }
void VIVect3D::HPR(double *h, double *p, double *r) const { getHPR(*this, h, p, r); }

double VIVect4D::Magnitude() const { return magnitudeOf(*this); }
int VIVect4D::Normalize() { return normalizeInPlace(*this) != 0.0 ? 1 : 0; }
double VIVect4D::NormalizeMagn() { return normalizeInPlace(*this); }
double VIVect4D::Distance(const VIVect4D &b) const { return std::sqrt(distanceSquaredOf(*this, b)); }
double VIVect4D::DistanceSquared(const VIVect4D &b) const { return distanceSquaredOf(*this, b); }
