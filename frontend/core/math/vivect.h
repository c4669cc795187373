// The front end's vector value types. Angles are radians; heading, pitch and
// roll (HPR) travel in a VIVect3 as x, y, z. A default-constructed vector is
// all zeros: the matrix types rely on it for their rows.
#pragma once

#include <cstdint>

// Declared ahead so that the float vectors can name the double ones as assignment sources before
// those are defined.
struct VIVect3D;
struct VIVect4D;

struct VIVect2 {
  float x = 0.0f, y = 0.0f;

  VIVect2() = default;
  VIVect2(float x_, float y_) : x(x_), y(y_) {}

  float Magnitude() const;
  // Returns 1, or 0 for a vector of zero length, which stays as it is.
  int Normalize();
  // Normalises like Normalize but returns the length from before, so a caller needing both takes
  // one square root.
  float NormalizeMagn();
  float Distance(const VIVect2 &b) const;
  // Saves the square root; compare it with a squared radius, such as 25 for a distance of 5.
  float DistanceSquared(const VIVect2 &b) const;

  // The index is not checked: 0 is x and every other value is y.
  float &operator[](int i) { return i == 0 ? x : y; }
  float operator[](int i) const { return i == 0 ? x : y; }
  VIVect2 &operator+=(const VIVect2 &b) { x += b.x; y += b.y; return *this; }
  VIVect2 &operator-=(const VIVect2 &b) { x -= b.x; y -= b.y; return *this; }
  VIVect2 &operator*=(float k) { x *= k; y *= k; return *this; }
  // Exact comparison with no tolerance: 0 equals -0, and a NaN component makes a vector unequal
  // even to itself.
  bool operator==(const VIVect2 &b) const { return x == b.x && y == b.y; }
};

struct VIVect3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;

  VIVect3() = default;
  VIVect3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  float Magnitude() const;
  int Normalize();
  float NormalizeMagn();
  float Distance(const VIVect3 &b) const;
  // Sets the unit direction of a heading and pitch; the roll is not used.
  void HPR(float h, float p, float r);
  // Reads heading and pitch of the direction; roll is always 0.
  void HPR(float *h, float *p, float *r) const;
  // Narrowing happens by assignment only. There is no constructor from VIVect3D, so a double
  // vector cannot turn silently into a float argument. The compiler's own copy assignment is still
  // generated beside this one.
  VIVect3 &operator=(const VIVect3D &d);

  // Any index other than 0 or 1 reaches z, negative ones included.
  float &operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  VIVect3 &operator+=(const VIVect3 &b) { x += b.x; y += b.y; z += b.z; return *this; }
  VIVect3 &operator-=(const VIVect3 &b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
  VIVect3 &operator*=(float k) { x *= k; y *= k; z *= k; return *this; }
  bool operator==(const VIVect3 &b) const { return x == b.x && y == b.y && z == b.z; }
};

// Loaded and stored as one 128-bit quantity by the hot matrix code.
struct alignas(16) VIVect4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  VIVect4() = default;
  VIVect4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  // By the matrix convention, w_ = 1 makes a point that a translation moves and w_ = 0 a direction
  // that it leaves alone.
  VIVect4(const VIVect3 &v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

  float Magnitude() const;
  // Scales by the length over all four components, so (0, 0, 0, 2) becomes (0, 0, 0, 1). This is
  // not a division by w.
  int Normalize();
  float NormalizeMagn();
  float Distance(const VIVect4 &b) const;
  float DistanceSquared(const VIVect4 &b) const;
  VIVect4 &operator=(const VIVect4D &d);

  // Drops w without dividing by it.
  VIVect3 XYZ() const { return VIVect3(x, y, z); }
  float &operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  VIVect4 &operator+=(const VIVect4 &b) { x += b.x; y += b.y; z += b.z; w += b.w; return *this; }
  VIVect4 &operator-=(const VIVect4 &b) { x -= b.x; y -= b.y; z -= b.z; w -= b.w; return *this; }
  VIVect4 &operator*=(float k) { x *= k; y *= k; z *= k; w *= k; return *this; }
  bool operator==(const VIVect4 &b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
};

// Double counterpart of VIVect3. It has no assignment from the float type, so widening is written
// out by component.
struct VIVect3D {
  double x = 0.0, y = 0.0, z = 0.0;

  VIVect3D() = default;
  VIVect3D(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

  double Magnitude() const;
  int Normalize();
  double NormalizeMagn();
  double Distance(const VIVect3D &b) const;
  double DistanceSquared(const VIVect3D &b) const;
  // The roll is ignored here, and the reading overload below returns it as 0, as in VIVect3.
  void HPR(double h, double p, double r);
  void HPR(double *h, double *p, double *r) const;

  double &operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  VIVect3D &operator+=(const VIVect3D &b) { x += b.x; y += b.y; z += b.z; return *this; }
  VIVect3D &operator-=(const VIVect3D &b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
  VIVect3D &operator*=(double k) { x *= k; y *= k; z *= k; return *this; }
  bool operator==(const VIVect3D &b) const { return x == b.x && y == b.y && z == b.z; }
};

// Unlike VIVect4 it asks for no 16-byte alignment.
struct VIVect4D {
  double x = 0.0, y = 0.0, z = 0.0, w = 0.0;

  VIVect4D() = default;
  VIVect4D(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
  VIVect4D(const VIVect3D &v, double w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

  double Magnitude() const;
  int Normalize();
  double NormalizeMagn();
  double Distance(const VIVect4D &b) const;
  double DistanceSquared(const VIVect4D &b) const;

  VIVect3D XYZ() const { return VIVect3D(x, y, z); }
  double &operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  VIVect4D &operator+=(const VIVect4D &b) { x += b.x; y += b.y; z += b.z; w += b.w; return *this; }
  VIVect4D &operator-=(const VIVect4D &b) { x -= b.x; y -= b.y; z -= b.z; w -= b.w; return *this; }
  VIVect4D &operator*=(double k) { x *= k; y *= k; z *= k; w *= k; return *this; }
  bool operator==(const VIVect4D &b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
};

// The integer point of the front end's 2D code.
struct VIVect2I {
  // Has equality but none of the arithmetic operators generated below for the floating-point
  // vectors.
  int32_t x = 0, y = 0;

  VIVect2I() = default;
  VIVect2I(int32_t x_, int32_t y_) : x(x_), y(y_) {}
  bool operator==(const VIVect2I &b) const { return x == b.x && y == b.y; }
};

// A packed collision vertex: three signed 16-bit coordinates.
struct VIVect3S16 {
  int16_t x = 0, y = 0, z = 0;

  VIVect3S16() = default;
  // Values must already fit 16 bits: an int of 40000 passed here would arrive as -25536.
  VIVect3S16(int16_t x_, int16_t y_, int16_t z_) : x(x_), y(y_), z(z_) {}
};

// Packed vertex data of the renderer's prim buffers: texture coordinates,
// normals, bone indices and bone weights in fixed point.
struct VIVect2S16 {
  int16_t x = 0, y = 0;

  VIVect2S16() = default;
  VIVect2S16(int16_t x_, int16_t y_) : x(x_), y(y_) {}
};

// Three bytes with no padding, so consecutive elements of an array lie 3 bytes apart.
struct VIVect3S8 {
  int8_t x = 0, y = 0, z = 0;

  VIVect3S8() = default;
  VIVect3S8(int8_t x_, int8_t y_, int8_t z_) : x(x_), y(y_), z(z_) {}
};

// Components run from 0 to 255, while VIVect4S8 holds -128 to 127 in the same four bytes; the
// bytes alone do not tell which type wrote them.
struct VIVect4U8 {
  uint8_t x = 0, y = 0, z = 0, w = 0;

  VIVect4U8() = default;
  VIVect4U8(uint8_t x_, uint8_t y_, uint8_t z_, uint8_t w_) : x(x_), y(y_), z(z_), w(w_) {}
};

struct VIVect4S8 {
  int8_t x = 0, y = 0, z = 0, w = 0;

  VIVect4S8() = default;
  VIVect4S8(int8_t x_, int8_t y_, int8_t z_, int8_t w_) : x(x_), y(y_), z(z_), w(w_) {}
};

// These checks stop the build if a new field or padding changes a size that packed data relies on.
static_assert(sizeof(VIVect2S16) == 4 && sizeof(VIVect3S8) == 3);
static_assert(sizeof(VIVect4U8) == 4 && sizeof(VIVect4S8) == 4);
static_assert(sizeof(VIVect2) == 8);
// Three of these make the 36 bytes of VIMatrix33, so a stricter alignment or a fourth component
// would break that layout.
static_assert(sizeof(VIVect3) == 12 && alignof(VIVect3) == 4);
// Four rows of 16 bytes give VIMatrix44 its 64 bytes and its alignment.
static_assert(sizeof(VIVect4) == 16 && alignof(VIVect4) == 16);
static_assert(sizeof(VIVect3D) == 24);
static_assert(sizeof(VIVect4D) == 32);
static_assert(sizeof(VIVect3S16) == 6);

// Component-wise arithmetic, left to right, so that results match wherever
// the same expression is written out.
#define VI_VECT_ARITH(V, R)                                                             \
  inline V operator+(V a, const V &b) { return a += b; }                                \
  inline V operator-(V a, const V &b) { return a -= b; }                                \
  inline V operator*(V a, R k) { return a *= k; }                                       \
  inline V operator*(R k, V a) { return a *= k; }
// The vector operand is taken by value, so the compound operator works on a copy and the caller's
// vector stays unchanged. No product of two vectors is defined; use Dot or Cross.
VI_VECT_ARITH(VIVect2, float)
VI_VECT_ARITH(VIVect3, float)
VI_VECT_ARITH(VIVect4, float)
VI_VECT_ARITH(VIVect3D, double)
VI_VECT_ARITH(VIVect4D, double)
#undef VI_VECT_ARITH

inline VIVect2 operator-(const VIVect2 &a) { return VIVect2(-a.x, -a.y); }
inline VIVect3 operator-(const VIVect3 &a) { return VIVect3(-a.x, -a.y, -a.z); }
// Negates w as well, so a point with w = 1 comes out with w = -1 unless w is set again.
inline VIVect4 operator-(const VIVect4 &a) { return VIVect4(-a.x, -a.y, -a.z, -a.w); }
inline VIVect3D operator-(const VIVect3D &a) { return VIVect3D(-a.x, -a.y, -a.z); }
inline VIVect4D operator-(const VIVect4D &a) { return VIVect4D(-a.x, -a.y, -a.z, -a.w); }

inline float Dot(const VIVect2 &a, const VIVect2 &b) { return a.x * b.x + a.y * b.y; }
inline float Dot(const VIVect3 &a, const VIVect3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Includes w: two points with w = 1 add 1 to the result. Take XYZ() first for the three-component
// product.
inline float Dot(const VIVect4 &a, const VIVect4 &b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline double Dot(const VIVect3D &a, const VIVect3D &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double Dot(const VIVect4D &a, const VIVect4D &b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// X cross Y is Z: (1, 0, 0) and (0, 1, 0) give (0, 0, 1). Swapping the operands flips the sign,
// and parallel vectors give zero, so the order matters to callers such as the matrix inverse.
inline VIVect3 Cross(const VIVect3 &a, const VIVect3 &b) {
  return VIVect3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// Same component order and sign as the float form.
inline VIVect3D Cross(const VIVect3D &a, const VIVect3D &b) {
  return VIVect3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
