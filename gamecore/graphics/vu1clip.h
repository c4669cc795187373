// The clipping the vector-unit-1 programs share: a triangle in clip space cut
// to the near plane and the guard band (the screen positions the GS can
// take), the texture coordinates and colours carried along.
#pragma once

#include <cstdint>

namespace vu1 {

// Pixels either side of the centre the GS can take.
constexpr float kClipGuard = 2040.0f;

// A vertex in clip space with what it carries.
struct ClipVertex {
  float p[4];  // x, y, z, w
  float s, t;
  float c[4];  // r, g, b, a
};

// A vertex as the world programs send it to the GS: ST and Q, RGBAQ and XYZ2,
// four words each (the position in 1/16 pixels about 32768, the depth held to
// 16 bits, the colours to bytes).
void worldVertexWords(const ClipVertex& v, uint32_t* out);

inline ClipVertex clipLerp(const ClipVertex& a, const ClipVertex& b, float k) {
  ClipVertex o;
  for (int i = 0; i < 4; ++i) o.p[i] = a.p[i] + (b.p[i] - a.p[i]) * k;
  o.s = a.s + (b.s - a.s) * k;
  o.t = a.t + (b.t - a.t) * k;
  for (int i = 0; i < 4; ++i) o.c[i] = a.c[i] + (b.c[i] - a.c[i]) * k;
  return o;
}

// How far inside a plane a vertex lies: 0 the near plane at w = nearW, 1 to 4
// the guard band's right, left, lower and upper sides.
inline float clipDistance(const ClipVertex& v, int plane, float nearW) {
  switch (plane) {
    case 0: return v.p[3] - nearW;
    case 1: return kClipGuard * v.p[3] - v.p[0];
    case 2: return kClipGuard * v.p[3] + v.p[0];
    case 3: return kClipGuard * v.p[3] - v.p[1];
    default: return kClipGuard * v.p[3] + v.p[1];
  }
}

// Cuts the triangle in poly[0][0..2] to the five planes: the corners left, in
// order, in poly[cur], and their count. A polygon stops growing at N corners
// (a triangle cut by five planes keeps at most eight).
template <int N>
int clipTriangle(ClipVertex (&poly)[2][N], int& cur, float nearW) {
  int n = 3;
  cur = 0;
  for (int plane = 0; plane < 5 && n > 0; ++plane) {
    int m = 0;
    for (int i = 0; i < n && m < N; ++i) {
      const ClipVertex& u = poly[cur][i];
      const ClipVertex& v = poly[cur][(i + 1) % n];
      const float du = clipDistance(u, plane, nearW), dv = clipDistance(v, plane, nearW);
      if (du >= 0.0f) poly[1 - cur][m++] = u;
      if ((du >= 0.0f) != (dv >= 0.0f) && m < N) poly[1 - cur][m++] = clipLerp(u, v, du / (du - dv));
    }
    n = m;
    cur = 1 - cur;
  }
  return n;
}

}  // namespace vu1
