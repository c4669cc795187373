// The small vector arithmetic of the renderer's microprograms, over the
// quadwords of the host's vector unit 1 data memory.
#pragma once

#include <cstdint>

#include "platform/vif.h"

namespace virastermicro {

struct V4 {
  float x = 0, y = 0, z = 0, w = 0;
};

inline V4 operator+(V4 a, V4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline V4 operator-(V4 a, V4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline V4 operator*(V4 a, float k) { return {a.x * k, a.y * k, a.z * k, a.w * k}; }
inline float dot3(V4 a, V4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Four rows, as four quadwords of data memory.
struct M4 {
  V4 r[4];
};

// Row vector times matrix.
inline V4 mul(V4 p, const M4 &m) {
  return {p.x * m.r[0].x + p.y * m.r[1].x + p.z * m.r[2].x + p.w * m.r[3].x,
          p.x * m.r[0].y + p.y * m.r[1].y + p.z * m.r[2].y + p.w * m.r[3].y,
          p.x * m.r[0].z + p.y * m.r[1].z + p.z * m.r[2].z + p.w * m.r[3].z,
          p.x * m.r[0].w + p.y * m.r[1].w + p.z * m.r[2].w + p.w * m.r[3].w};
}

inline V4 loadF(const HostVuRun &run, uint32_t q) {
  const float *f = run.floats(q);
  return {f[0], f[1], f[2], f[3]};
}

inline V4 loadI(const HostVuRun &run, uint32_t q) {
  const int32_t *i = run.ints(q);
  return {static_cast<float>(i[0]), static_cast<float>(i[1]), static_cast<float>(i[2]), static_cast<float>(i[3])};
}

inline M4 loadM(const HostVuRun &run, uint32_t q) {
  return {{loadF(run, q), loadF(run, q + 1), loadF(run, q + 2), loadF(run, q + 3)}};
}

inline void storeF(const HostVuRun &run, uint32_t q, V4 v) {
  float *f = run.floats(q);
  f[0] = v.x;
  f[1] = v.y;
  f[2] = v.z;
  f[3] = v.w;
}

inline void storeI(const HostVuRun &run, uint32_t q, int32_t a, int32_t b, int32_t c, int32_t d) {
  int32_t *i = run.ints(q);
  i[0] = a;
  i[1] = b;
  i[2] = c;
  i[3] = d;
}

// Float to integer toward zero, held to the 32-bit range.
inline int32_t toInt(float f) {
  if (!(f == f)) return 0;
  if (f >= 2147483520.0f) return 0x7FFFFF80;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

}  // namespace virastermicro
