#include "gamecore/graphics/vu1world.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/vu1.h"
#include "gamecore/graphics/vu1clip.h"
#include "platform/gsregs.h"
#include "platform/vif.h"

// The world's vertices are put into words four lanes at a time where the
// compiler offers four-lane vectors.
#if defined(__SSE2__)
#define VU1_WORLD_LANES 1
#include <immintrin.h>
#else
#define VU1_WORLD_LANES 0
#endif

namespace vu1 {

namespace {

constexpr int kEntryWorldBatch = 1101;
constexpr int kEntryRefWorldBatch = 1103;
constexpr int kEntryWaterDraw = 1105;
constexpr float kBias = 8388608.0f;  // the world ambient's integer bias
constexpr float kNearW = 18.0f;
constexpr int kOutVertices = 63;      // 189 quadwords after the tag
constexpr uint64_t kPrim = 0x5B;      // triangles, Gouraud, textured, blended
constexpr int kCells = 32;


#if !VU1_WORLD_LANES
uint32_t toFixed(float v) {
  const float f = std::clamp(v, -65536.0f, 131071.0f);
  return static_cast<uint32_t>(roundBounded(f));
}
#endif

// A vertex with its words and its plane tests made once for all the
// triangles it is a corner of.
struct Ready {
  uint32_t words[12];
  bool front;   // w past the least an unclipped triangle takes
  bool inside;  // inside every clipping plane (made only for clipped draws)
  ClipVertex v;
};

// Triangles on their way to the GS, kicked 21 at a time from the output area.
class Output {
 public:
  explicit Output(HostVuRun& r) : r_(r) {}
  ~Output() { flush(); }

  void triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, bool clip) {
    if (!clip) {
      if (!(a.p[3] > 1e-3f && b.p[3] > 1e-3f && c.p[3] > 1e-3f)) return;
      put(a);
      put(b);
      put(c);
      if (count_ >= kOutVertices) flush();
      return;
    }
    // Clipped against the near plane and the guard band, then fanned. A
    // triangle inside every plane (most of them) is its own clipped polygon
    // and fan: it goes out as it is.
    if (inside(a) && inside(b) && inside(c)) {
      put(a);
      put(b);
      put(c);
      if (count_ >= kOutVertices) flush();
      return;
    }
    clipped(a, b, c);
  }

  static void make(const ClipVertex& v, bool clip, Ready& out) {
    worldVertexWords(v, out.words);
    out.front = v.p[3] > 1e-3f;
    out.inside = clip && inside(v);
    out.v = v;
  }

  // The same triangle from vertices made ready: the same words, sent as they are.
  void triangle(const Ready& a, const Ready& b, const Ready& c, bool clip) {
    if (clip ? a.inside && b.inside && c.inside : a.front && b.front && c.front) {
      uint8_t* out = reinterpret_cast<uint8_t*>(r_.floats(kOutput + 1)) + 48 * count_;
      std::memcpy(out, a.words, 48);
      std::memcpy(out + 48, b.words, 48);
      std::memcpy(out + 96, c.words, 48);
      count_ += 3;
      if (count_ >= kOutVertices) flush();
      return;
    }
    if (clip) clipped(a.v, b.v, c.v);
  }

  void flush() {
    if (count_ == 0) return;
    uint64_t* tag = reinterpret_cast<uint64_t*>(r_.floats(kOutput));
    tag[0] = gsGifTag(static_cast<uint32_t>(count_), true, true, kPrim, GS_GIF_PACKED, 3);
    tag[1] = 0x512;  // ST, RGBAQ, XYZ2
    r_.kick(kOutput);
    count_ = 0;
  }

 private:
  // Kept by every plane, as the clipping loop keeps a vertex (NaN is not).
  static bool inside(const ClipVertex& v) {
    for (int plane = 0; plane < 5; ++plane)
      if (!(clipDistance(v, plane, kNearW) >= 0.0f)) return false;
    return true;
  }

  void clipped(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    ClipVertex poly[2][12];
    poly[0][0] = a;
    poly[0][1] = b;
    poly[0][2] = c;
    int cur = 0;
    const int n = clipTriangle(poly, cur, kNearW);
    for (int i = 1; i + 1 < n; ++i) {
      put(poly[cur][0]);
      put(poly[cur][i]);
      put(poly[cur][i + 1]);
      if (count_ >= kOutVertices) flush();
    }
  }

  void put(const ClipVertex& v) {
    worldVertexWords(v, reinterpret_cast<uint32_t*>(r_.floats(kOutput + 1)) + 12 * count_);
    ++count_;
  }

  HostVuRun& r_;
  int count_ = 0;
};

// The width the batch's vertices are worked out at: four lanes where the
// compiler offers them, unless a test chose one.
int gWorldLanes = VU1_WORLD_LANES ? 4 : 1;

void transform(const float* const* m, const float* p, float* out) {
  for (int c = 0; c < 4; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
}

// ---- world geometry ---------------------------------------------------------------------

void worldSetup(HostVuRun& r, int batch) {
  for (uint32_t i = 0; i < 7; ++i) std::memcpy(r.floats(kWorldState + i), r.floats(r.top + i), 16);
  r.ints(kWorldState + 7)[0] = static_cast<int32_t>(r.itop);
  r.continueAt = batch;
}
void world(HostVuRun& r) { worldSetup(r, kEntryWorldBatch); }
void refWorld(HostVuRun& r) { worldSetup(r, kEntryRefWorldBatch); }

// The colour factor of the world's light at a point of the lighting frame.
void lightAt(HostVuRun& r, const float* lp, float* out) {
  const float ambient = r.floats(kVu1WorldAmbientQword)[0] - kBias;
  for (int c = 0; c < 3; ++c) out[c] = ambient;
  const float* kind = r.floats(kVu1WorldLightValues);
  (void)kind;
  const float* x = r.floats(kVu1WorldLightValues + 1);
  const float* y = r.floats(kVu1WorldLightValues + 2);
  const float* z = r.floats(kVu1WorldLightValues + 3);
  const float* reach2 = r.floats(kVu1WorldLightValues + 4);
  const float* falloff = r.floats(kVu1WorldLightValues + 5);
  for (int i = 0; i < 4; ++i) {
    const float dx = lp[0] - x[i], dy = lp[1] - y[i], dz = lp[2] - z[i];
    const float k = std::clamp((dx * dx + dy * dy + dz * dz - reach2[i]) * falloff[i], 0.0f, 1.0f);
    if (k <= 0.0f) continue;
    const float* colour = r.floats(kVu1WorldLightColours + i);
    for (int c = 0; c < 3; ++c) out[c] += colour[c] * k;
  }
}

#if VU1_WORLD_LANES
// The batch's vertices before `end` (a multiple of four) four at a time: each
// lane does the operations of the loop in worldBatch in the same order and
// precision, so the bits are the same (the divisions there are by powers of
// two, the same as multiplications by their inverses).
void worldVertices4(HostVuRun& r, uint32_t top, int n, int end, bool transparent, bool lit, const float* const* m,
                    const float* const* l, ClipVertex* v) {
  const auto splat = [](float x) { return _mm_set1_ps(x); };
  const __m128 zero = _mm_setzero_ps();
  const __m128i bytes = _mm_set1_epi32(0xFF);
  const float ambient = r.floats(kVu1WorldAmbientQword)[0] - kBias;
  const float* x = r.floats(kVu1WorldLightValues + 1);
  const float* y = r.floats(kVu1WorldLightValues + 2);
  const float* z = r.floats(kVu1WorldLightValues + 3);
  const float* reach2 = r.floats(kVu1WorldLightValues + 4);
  const float* falloff = r.floats(kVu1WorldLightValues + 5);
  const float* lightColour[4];
  for (int k = 0; k < 4; ++k) lightColour[k] = r.floats(kVu1WorldLightColours + k);
  for (int i = 0; i < end; i += 4) {
    __m128 px = _mm_loadu_ps(r.floats(top + 1 + i)), py = _mm_loadu_ps(r.floats(top + 2 + i));
    __m128 pz = _mm_loadu_ps(r.floats(top + 3 + i)), pw = _mm_loadu_ps(r.floats(top + 4 + i));
    _MM_TRANSPOSE4_PS(px, py, pz, pw);
    const auto intRow = [&](uint32_t q) { return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.ints(q)))); };
    __m128 c0 = intRow(top + 1 + n + i), c1 = intRow(top + 2 + n + i);
    __m128 c2 = intRow(top + 3 + n + i), c3 = intRow(top + 4 + n + i);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    __m128 s0 = intRow(top + 1 + 2 * n + i), s1 = intRow(top + 2 + 2 * n + i);
    __m128 s2 = intRow(top + 3 + 2 * n + i), s3 = intRow(top + 4 + 2 * n + i);
    _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
    __m128 p[4];
    for (int c = 0; c < 4; ++c)
      p[c] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(px, splat(m[0][c])), _mm_mul_ps(py, splat(m[1][c]))),
                                   _mm_mul_ps(pz, splat(m[2][c]))),
                        splat(m[3][c]));
    const __m128 ts = _mm_mul_ps(_mm_cvtepi32_ps(_mm_castps_si128(s0)), splat(1.0f / 4096.0f));
    const __m128 tt = _mm_mul_ps(_mm_cvtepi32_ps(_mm_castps_si128(s1)), splat(1.0f / 4096.0f));
    __m128 factor[3] = {splat(128.0f), splat(128.0f), splat(128.0f)};
    if (!transparent) {
      for (__m128& f : factor) f = splat(ambient);
      if (lit) {
        __m128 lp[3];
        for (int k = 0; k < 3; ++k)
          lp[k] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(px, splat(l[k][0])), _mm_mul_ps(py, splat(l[k][1]))),
                                        _mm_mul_ps(pz, splat(l[k][2]))),
                             splat(l[k][3]));
        for (int k = 0; k < 4; ++k) {
          const __m128 dx = _mm_sub_ps(lp[0], splat(x[k])), dy = _mm_sub_ps(lp[1], splat(y[k]));
          const __m128 dz = _mm_sub_ps(lp[2], splat(z[k]));
          const __m128 d = _mm_mul_ps(
              _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)),
                         splat(reach2[k])),
              splat(falloff[k]));
          // std::clamp to 0..1, NaN kept: the bound first in each, as the
          // instructions give their second operand for NaN.
          const __m128 f = _mm_min_ps(splat(1.0f), _mm_max_ps(zero, d));
          // Lights with a factor not above zero (NaN is) add nothing.
          const __m128 on = _mm_cmpnle_ps(f, zero);
          for (int c = 0; c < 3; ++c) {
            const __m128 sum = _mm_add_ps(factor[c], _mm_mul_ps(splat(lightColour[k][c]), f));
            factor[c] = _mm_or_ps(_mm_and_ps(on, sum), _mm_andnot_ps(on, factor[c]));
          }
        }
      }
    }
    const __m128 col[4] = {c0, c1, c2, c3};
    __m128 colour[4];
    for (int k = 0; k < 3; ++k)
      colour[k] = _mm_mul_ps(
          _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_castps_si128(col[k]), bytes)), factor[k]), splat(1.0f / 128.0f));
    colour[3] = _mm_cvtepi32_ps(_mm_and_si128(_mm_castps_si128(col[3]), bytes));
    _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
    _MM_TRANSPOSE4_PS(colour[0], colour[1], colour[2], colour[3]);
    alignas(16) float sv[4], tv[4];
    _mm_store_ps(sv, ts);
    _mm_store_ps(tv, tt);
    for (int k = 0; k < 4; ++k) {
      ClipVertex& o = v[i + k];
      _mm_storeu_ps(o.p, p[k]);
      o.s = sv[k];
      o.t = tv[k];
      _mm_storeu_ps(o.c, colour[k]);
    }
  }
}
#endif

void worldBatch(HostVuRun& r, bool transparent) {
  r.continueAt = transparent ? kEntryRefWorldBatch : kEntryWorldBatch;
  const uint32_t top = r.top;
  const int n = std::clamp(r.ints(top)[0], 0, kBatchVertices) / 3 * 3;
  const uint32_t flags = static_cast<uint32_t>(r.ints(kWorldState + 7)[0]);
  const float* m[4] = {r.floats(kWorldState), r.floats(kWorldState + 1), r.floats(kWorldState + 2),
                       r.floats(kWorldState + 3)};
  const float* l[3] = {r.floats(kWorldState + 4), r.floats(kWorldState + 5), r.floats(kWorldState + 6)};
  ClipVertex v[kBatchVertices];
  int i0 = 0;
#if VU1_WORLD_LANES
  if (gWorldLanes == 4) {
    i0 = n / 4 * 4;
    worldVertices4(r, top, n, i0, transparent, (flags & kWorldLit) != 0, m, l, v);
  }
#endif
  for (int i = i0; i < n; ++i) {
    const float* pos = r.floats(top + 1 + i);
    const int32_t* colour = r.ints(top + 1 + n + i);
    const int32_t* st = r.ints(top + 1 + 2 * n + i);
    transform(m, pos, v[i].p);
    v[i].s = static_cast<float>(st[0]) / 4096.0f;
    v[i].t = static_cast<float>(st[1]) / 4096.0f;
    float factor[3] = {128.0f, 128.0f, 128.0f};
    if (!transparent) {
      if (flags & kWorldLit) {
        float lp[3];
        for (int k = 0; k < 3; ++k) lp[k] = pos[0] * l[k][0] + pos[1] * l[k][1] + pos[2] * l[k][2] + l[k][3];
        lightAt(r, lp, factor);
      } else {
        const float ambient = r.floats(kVu1WorldAmbientQword)[0] - kBias;
        for (float& f : factor) f = ambient;
      }
    }
    for (int k = 0; k < 3; ++k) v[i].c[k] = static_cast<float>(colour[k] & 0xFF) * factor[k] / 128.0f;
    v[i].c[3] = static_cast<float>(colour[3] & 0xFF);
  }
  Output out(r);
  for (int i = 0; i + 2 < n; i += 3) out.triangle(v[i], v[i + 1], v[i + 2], (flags & kWorldClip) != 0);
}
void worldBatchOpaque(HostVuRun& r) { worldBatch(r, false); }
void worldBatchTransparent(HostVuRun& r) { worldBatch(r, true); }

// ---- water ----------------------------------------------------------------------------------

void water(HostVuRun& r) {
  for (uint32_t i = 0; i < 5; ++i) std::memcpy(r.floats(kWaterState + i), r.floats(r.top + i), 16);
  r.ints(kWaterState + 5)[0] = static_cast<int32_t>(r.itop & 1);
  r.continueAt = kEntryWaterDraw;
}

void waterDraw(HostVuRun& r) {
  r.continueAt = -1;
  const float* m[4] = {r.floats(kWaterState), r.floats(kWaterState + 1), r.floats(kWaterState + 2),
                       r.floats(kWaterState + 3)};
  const float* colour = r.floats(kWaterState + 4);
  const bool clip = r.ints(kWaterState + 5)[0] != 0;
  auto vertex = [&](int row, int column) {
    const float h = static_cast<float>(r.ints(kWaterHeights + 8 * row + column / 4)[column % 4]);
    const float p[3] = {static_cast<float>(row), static_cast<float>(column), h};
    ClipVertex v;
    transform(m, p, v.p);
    v.s = row / 8.0f + h * 0.0004f;
    v.t = column / 8.0f + h * 0.0004f;
    for (int k = 0; k < 4; ++k) v.c[k] = colour[k];
    return v;
  };
  // Each grid vertex is a corner of up to six triangles: it is made ready
  // once, a row at a time, the row above kept from the last.
  Ready rows[2][kCells];
  for (int column = 0; column < kCells; ++column) Output::make(vertex(0, column), clip, rows[0][column]);
  Output out(r);
  for (int row = 0; row + 1 < kCells; ++row) {
    const Ready* above = rows[row & 1];
    Ready* below = rows[(row + 1) & 1];
    for (int column = 0; column < kCells; ++column) Output::make(vertex(row + 1, column), clip, below[column]);
    for (int column = 1; column < kCells; ++column) {
      out.triangle(above[column - 1], below[column - 1], above[column], clip);
      out.triangle(below[column - 1], below[column], above[column], clip);
    }
  }
}

}  // namespace

// The three quadwords are built in registers and stored whole: words stored
// one at a time and copied on as quadwords would wait for those stores.
void worldVertexWords(const ClipVertex& v, uint32_t* out) {
  const float q = 1.0f / v.p[3];
#if VU1_WORLD_LANES
  const __m128 pq = _mm_mul_ps(_mm_loadu_ps(v.p), _mm_set1_ps(q));
  // toFixed() and the depth's clamp as min and max: NaN comes out as the low
  // bound, which gives the 0 they give it.
  const __m128 f = _mm_add_ps(_mm_mul_ps(pq, _mm_set1_ps(16.0f)), _mm_set1_ps(32768.0f));
  const __m128 held = _mm_min_ps(_mm_max_ps(f, _mm_set1_ps(-65536.0f)), _mm_set1_ps(131071.0f));
  const __m128i whole = _mm_cvttps_epi32(held);
  const __m128 fraction = _mm_sub_ps(held, _mm_cvtepi32_ps(whole));
  const __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)));
  const __m128i down = _mm_castps_si128(_mm_cmple_ps(fraction, _mm_set1_ps(-0.5f)));
  const __m128i xy = _mm_and_si128(_mm_add_epi32(_mm_sub_epi32(whole, up), down), _mm_setr_epi32(0xFFFF, 0xFFFF, 0, 0));
  const __m128 depth = _mm_min_ps(_mm_max_ps(_mm_mul_ps(pq, _mm_set1_ps(kDepthUnscale)), _mm_setzero_ps()),
                                  _mm_set1_ps(65535.0f));
  const __m128i z = _mm_and_si128(_mm_cvttps_epi32(depth), _mm_setr_epi32(0, 0, -1, 0));
  // Colours truncated, then held to 0..255 by the two saturating packs.
  const __m128i c = _mm_cvttps_epi32(_mm_loadu_ps(v.c));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(c, c), _mm_setzero_si128());
  const __m128i rgba = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), _mm_setzero_si128());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_setr_ps(v.s * q, v.t * q, q, 0.0f)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), rgba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_or_si128(xy, z));
#else
  out[0] = std::bit_cast<uint32_t>(v.s * q);
  out[1] = std::bit_cast<uint32_t>(v.t * q);
  out[2] = std::bit_cast<uint32_t>(q);
  out[3] = 0;
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint32_t>(std::clamp(static_cast<int>(v.c[k]), 0, 255));
  const float fx = v.p[0] * q * 16.0f + 32768.0f, fy = v.p[1] * q * 16.0f + 32768.0f;
  out[8] = toFixed(fx) & 0xFFFF;
  out[9] = toFixed(fy) & 0xFFFF;
  out[10] = static_cast<uint32_t>(std::clamp(v.p[2] * q * kDepthUnscale, 0.0f, 65535.0f));
  out[11] = 0;
#endif
}

int vu1SetWorldLanes(int lanes) {
  const int before = gWorldLanes;
  gWorldLanes = lanes >= 4 && VU1_WORLD_LANES ? 4 : 1;
  return before;
}

void vu1WorldStart() {
  hostVuSetProgram(HostVif::Vif1, kEntryWorld, world);
  hostVuSetProgram(HostVif::Vif1, kEntryRefWorld, refWorld);
  hostVuSetProgram(HostVif::Vif1, kEntryWorldBatch, worldBatchOpaque);
  hostVuSetProgram(HostVif::Vif1, kEntryRefWorldBatch, worldBatchTransparent);
  hostVuSetProgram(HostVif::Vif1, kEntryWater, water);
  hostVuSetProgram(HostVif::Vif1, kEntryWaterDraw, waterDraw);
}

}  // namespace vu1
