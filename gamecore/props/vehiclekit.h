// Small vector steps the vehicle's physics, collision, seat and driving code
// share; private to gamecore/props/vehicle*.cpp.
#pragma once

#include <cmath>

#include "gamecore/kernel/emath.h"

namespace vehiclekit {

inline Point3 add(Point3 a, Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Point3 sub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Point3 mul(Point3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point3 cross(Point3 a, Point3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Point3 a) { return std::sqrt(dot(a, a)); }
// The unit vector; a zero vector stays zero.
inline Point3 unit(Point3 a) {
  const float l = length(a);
  return l > 0.0f ? mul(a, 1.0f / l) : Point3{0, 0, 0};
}
inline Point3 flat(Point3 a) { return {a.x, a.y, 0.0f}; }
inline Point3 row(const Matrix33& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
// Body to world: the rows weighted by the components.
inline Point3 toWorld(const Matrix33& m, Point3 v) {
  Point3 out;
  matTransform(&out, const_cast<Matrix33*>(&m), &v);
  return out;
}
// World to body: the rows dotted with the vector.
inline Point3 toBody(const Matrix33& m, Point3 v) {
  Point3 out;
  matUntransform(&out, const_cast<Matrix33*>(&m), &v);
  return out;
}
// Degrees to the 16-bit angle units, truncated.
inline short degreesToAngle(float degrees) { return static_cast<short>(static_cast<int>(degrees * 32767.0f / 180.0f)); }
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
constexpr float kDegrees = 57.2948f;

}  // namespace vehiclekit
