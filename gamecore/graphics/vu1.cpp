#include "gamecore/graphics/vu1.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// The mesh batch works four vertices at a time where the compiler offers
// four-lane vectors, and one at a time elsewhere.
#if defined(__SSE2__)
#define VU1_MESH_LANES 1
#include <immintrin.h>
#else
#define VU1_MESH_LANES 0
#endif
// Eight at a time takes AVX, which an x86 processor may or may not have: the
// choice is made when the program starts.
#if VU1_MESH_LANES && (defined(__x86_64__) || defined(__i386__))
#define VU1_MESH_WIDE 1
#else
#define VU1_MESH_WIDE 0
#endif

#include "gamecore/graphics/packet.h"
#include "gamecore/graphics/vu1clip.h"
#include "gamecore/graphics/vu1world.h"
#include "platform/gsregs.h"
#include "platform/vif.h"

namespace vu1 {

namespace {

constexpr int kEntryMeshBatch = 1000;
constexpr int kEntryShadowBatch = 1001;
constexpr int kMaxBones = 64;
// Vertex alpha of lit meshes. Model packets test alpha LESS than 0x7F, so a
// texel of alpha up to 0x80 (opaque) passes and one above 0x80 marks a hole.
constexpr float kMeshAlpha = 126.0f;
// The shadow matrix's position row carries this bias so that its results sit
// where a float holds 1/16 steps exactly.
constexpr float kShadowBias = 524288.0f;

enum StateWord { kClipping, kAttachOn, kHaloOn, kShadowSkinned };

float* row(HostVuRun& r, uint32_t q) { return r.floats(q); }
int32_t* irow(HostVuRun& r, uint32_t q) { return r.ints(q); }
int32_t& state(HostVuRun& r, StateWord w) { return r.ints(kState)[w]; }

// A 3x4 transform kept as three rows {R[k][0], R[k][1], R[k][2], T[k]}:
// column form, v' = R v + T.
struct Xform {
  float m[3][4];
};

Xform load(HostVuRun& r, uint32_t q) {
  Xform x;
  for (int k = 0; k < 3; ++k) std::memcpy(x.m[k], row(r, q + k), 16);
  return x;
}
void store(HostVuRun& r, uint32_t q, const Xform& x) {
  for (int k = 0; k < 3; ++k) std::memcpy(row(r, q + k), x.m[k], 16);
}
Xform identity() {
  Xform x{};
  for (int k = 0; k < 3; ++k) x.m[k][k] = 1.0f;
  return x;
}
// a after b.
Xform compose(const Xform& a, const Xform& b) {
  Xform o{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) o.m[i][j] += a.m[i][k] * b.m[k][j];
    o.m[i][3] = a.m[i][3];
    for (int k = 0; k < 3; ++k) o.m[i][3] += a.m[i][k] * b.m[k][3];
  }
  return o;
}
void apply(const Xform& x, const float* p, float* out) {
  for (int k = 0; k < 3; ++k) out[k] = x.m[k][0] * p[0] + x.m[k][1] * p[1] + x.m[k][2] * p[2] + x.m[k][3];
}

// ---- entries ------------------------------------------------------------------------

void viewMatrix(HostVuRun& r) {
  for (int i = 0; i < 4; ++i) std::memcpy(row(r, kView + i), row(r, r.top + i), 16);
  // The view's axes without the projection's scales: the columns of its 3x3
  // part, normalised, turn model directions onto the screen's axes.
  const float* v[3] = {row(r, kView), row(r, kView + 1), row(r, kView + 2)};
  for (int c = 0; c < 3; ++c) {
    float len = std::sqrt(v[0][c] * v[0][c] + v[1][c] * v[1][c] + v[2][c] * v[2][c]);
    for (int i = 0; i < 3; ++i) row(r, kCamera + i)[c] = len > 0.0f ? v[i][c] / len : 0.0f;
  }
  state(r, kClipping) = static_cast<int32_t>(r.itop & 1);
  r.continueAt = kEntryMeshBatch;
}

void skinned(HostVuRun& r) {
  state(r, kAttachOn) = 0;
  r.continueAt = kEntryMeshBatch;
}

void rigid(HostVuRun& r) {
  Xform id = identity();
  for (int b = 0; b < kMaxBones; ++b) store(r, kBones + 3 * b, id);
  state(r, kAttachOn) = 0;
  r.continueAt = kEntryMeshBatch;
}

void loadBones(HostVuRun& r) {
  int n = std::clamp(irow(r, r.top)[0], 0, kMaxBones);
  for (int b = 0; b < n; ++b) {
    Xform x;
    for (int k = 0; k < 3; ++k) {
      const int32_t* src = irow(r, r.top + 1 + 3 * b + k);
      for (int i = 0; i < 3; ++i) x.m[k][i] = static_cast<float>(src[i]) / 4096.0f;
      x.m[k][3] = static_cast<float>(src[3]) / 64.0f;
    }
    store(r, kBones + 3 * b, x);
  }
  r.continueAt = kEntryMeshBatch;
}

void attachment(HostVuRun& r) {
  int bone = std::clamp(irow(r, r.top)[0] / 4, 0, kMaxBones - 1);
  Xform entry = load(r, r.top + 1);
  store(r, kAttachment, compose(load(r, kBones + 3 * bone), entry));
  state(r, kAttachOn) = 1;
  r.continueAt = kEntryMeshBatch;
}

void lightDirections(HostVuRun& r) {
  for (int i = 0; i < 3; ++i) std::memcpy(row(r, kLightDir + i), row(r, r.top + i), 16);
  r.continueAt = kEntryMeshBatch;
}

void lightColours(HostVuRun& r) {
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k) row(r, kLightColour + i)[k] = static_cast<float>(irow(r, r.top + i)[k]);
  r.continueAt = kEntryMeshBatch;
}

void halo(HostVuRun& r) {
  bool on = irow(r, r.top)[0] != 0;
  state(r, kHaloOn) = on ? 1 : 0;
  if (on) {
    float* h = row(r, kHalo);
    h[0] = row(r, r.top + 1)[0];
    for (int k = 0; k < 3; ++k) h[1 + k] = static_cast<float>(irow(r, r.top + 2)[k] & 0xFF);
    row(r, kHalo + 1)[0] = static_cast<float>(irow(r, r.top + 2)[3] & 0xFF);
  }
  r.continueAt = kEntryMeshBatch;
}

void shadow(HostVuRun& r, bool skinnedModel) {
  irow(r, kShadowSetup)[0] = static_cast<int32_t>(r.itop);
  state(r, kShadowSkinned) = skinnedModel ? 1 : 0;
  r.continueAt = kEntryShadowBatch;
}
void shadowSkinned(HostVuRun& r) { shadow(r, true); }
void shadowRigid(HostVuRun& r) { shadow(r, false); }

// ---- batches ---------------------------------------------------------------------------

// Values worked out from a model's data may be anything, infinities and NaN
// included: each is clamped (NaN to the low end) before it becomes an integer.
// Every bounded value becomes an integer, so whether a zero keeps its sign
// does not matter: the form that compiles to a maximum and a minimum, without
// branches, serves.
float bounded(float v, float lo, float hi) {
  const float atLeast = v > lo ? v : lo;
  return atLeast < hi ? atLeast : hi;
}

uint32_t toFixed(float v) {
  float f = bounded(v, -65536.0f, 131071.0f);
  return static_cast<uint32_t>(roundBounded(f));
}

// One vertex of a mesh batch on its way to the GS.
struct MeshVertex {
  uint32_t st[4], rgba[4], xyz[4];  // PACKED quadwords
  float sx, sy;                     // screen position, pixels from the centre
  float grow;                       // the halo's widening here, in pixels
  float depth;                      // (these four are stored as one quadword)
  bool ok;
  // Kept for the clipping (with clipping on only): the position before the
  // division, the texture coordinates and the colour as the GS takes it.
  float clip[4];
  float tex[2];
};
static_assert(offsetof(MeshVertex, depth) == offsetof(MeshVertex, sx) + 12, "the screen quadword");

// Moves the corners of a screen triangle so that each edge lies `grow`
// further out; the corners' mitres are capped at three times that.
void growTriangle(MeshVertex* t) {
  float area = (t[1].sx - t[0].sx) * (t[2].sy - t[0].sy) - (t[2].sx - t[0].sx) * (t[1].sy - t[0].sy);
  if (std::fabs(area) < 1e-6f) return;
  const float side = area > 0.0f ? 1.0f : -1.0f;
  // Outward normal of edge k (from corner k to k + 1).
  float ex[3], ey[3];
  for (int k = 0; k < 3; ++k) {
    const MeshVertex &a = t[k], &b = t[(k + 1) % 3];
    float dx = b.sx - a.sx, dy = b.sy - a.sy, len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0.0f) return;
    ex[k] = side * dy / len;
    ey[k] = -side * dx / len;
  }
  float nx[3], ny[3];
  for (int k = 0; k < 3; ++k) {
    int before = (k + 2) % 3;
    float mx = ex[before] + ex[k], my = ey[before] + ey[k];
    float denom = 1.0f + ex[before] * ex[k] + ey[before] * ey[k];
    float scale = denom > 1e-3f ? t[k].grow / denom : 0.0f;
    float len = std::sqrt(mx * mx + my * my) * scale;
    if (len > 3.0f * t[k].grow) scale *= 3.0f * t[k].grow / len;
    nx[k] = mx * scale;
    ny[k] = my * scale;
  }
  for (int k = 0; k < 3; ++k) {
    t[k].sx += nx[k];
    t[k].sy += ny[k];
  }
}

// Mesh triangles that reach behind the eye or past the GS's range of screen
// positions are clipped against w at the eye's threshold (the one that tells
// which vertices the transform could place) and the guard band.
constexpr float kMeshNearW = 1e-3f;
constexpr int kMeshClipMax = 9;        // a triangle cut by five planes keeps at most eight corners
constexpr int kMeshOutVertices = 63;   // 189 quadwords of output after the tag

// A corner of a clipped polygon as the GS takes it, worked out as the batch
// works out a vertex.
MeshVertex meshVertexAt(const ClipVertex& v, float haloSize) {
  MeshVertex o{};
  const float q = 1.0f / v.p[3];
  const float st[4] = {v.s * q, v.t * q, q, 0.0f};
  std::memcpy(o.st, st, 16);
  for (int c = 0; c < 4; ++c) o.rgba[c] = static_cast<uint32_t>(bounded(v.c[c], 0.0f, 255.0f));
  o.sx = v.p[0] * q;
  o.sy = v.p[1] * q;
  o.grow = haloSize * q;
  o.depth = bounded(v.p[2] * q * kDepthUnscale, 0.0f, 65535.0f);
  o.ok = true;
  return o;
}

// Cuts a triangle some corner of which the GS cannot take to the part it can,
// fans that part and hands each triangle of the fan on (grown first in the
// halo pass, as every triangle there is); a grown corner that leaves the GS's
// range drops its triangle, as in the batch.
template <typename Emit>
void emitClipped(const MeshVertex* tri, float haloSize, bool haloOn, Emit&& emit) {
  ClipVertex poly[2][kMeshClipMax];
  for (int k = 0; k < 3; ++k) {
    ClipVertex& c = poly[0][k];
    for (int i = 0; i < 4; ++i) {
      if (!std::isfinite(tri[k].clip[i])) return;
      c.p[i] = tri[k].clip[i];
      c.c[i] = static_cast<float>(tri[k].rgba[i]);
    }
    c.s = tri[k].tex[0];
    c.t = tri[k].tex[1];
  }
  int cur = 0;
  const int n = clipTriangle(poly, cur, kMeshNearW);
  MeshVertex corners[kMeshClipMax];
  for (int i = 0; i < n; ++i) corners[i] = meshVertexAt(poly[cur][i], haloSize);
  for (int i = 1; i + 1 < n; ++i) {
    MeshVertex t[3] = {corners[0], corners[i], corners[i + 1]};
    if (haloOn) growTriangle(t);
    bool inRange = true;
    for (MeshVertex& o : t) {
      const float fx = o.sx * 16.0f + 32768.0f, fy = o.sy * 16.0f + 32768.0f;
      inRange = inRange && fx >= 0.0f && fx <= 65535.0f && fy >= 0.0f && fy <= 65535.0f;
      const uint32_t xyz[4] = {toFixed(fx) & 0xFFFF, toFixed(fy) & 0xFFFF, static_cast<uint32_t>(o.depth), 0};
      std::memcpy(o.xyz, xyz, 16);
    }
    if (inRange) emit(t);
  }
}

// The widest of the batch's forms, at most `wanted` lanes, that this build
// and processor have: eight where the processor has AVX, four where the
// compiler offers four-lane vectors, one everywhere.
int bestMeshLanes(int wanted) {
#if VU1_MESH_WIDE
  if (wanted >= 8 && __builtin_cpu_supports("avx")) return 8;
#endif
  if (wanted >= 4 && VU1_MESH_LANES) return 4;
  return 1;
}

// The width the batch works at: the widest there is, unless a test chose.
int gMeshLanes = bestMeshLanes(8);

// Each lane's transform: the attachment's when there is one, else that of the
// bone its vertex names (held to the bones there are). A batch's vertices
// mostly follow one bone: the last one loaded serves while the bone repeats.
int boneIndex(float bone) { return static_cast<int>(bounded(bone, 0.0f, kMaxBones - 1.0f)); }
void laneTransforms(HostVuRun& r, const Xform* attachX, const float* bone, int lanes, int& lastBone, Xform& boneX,
                    Xform* bones, const Xform** lane) {
  for (int l = 0; l < lanes; ++l) {
    if (attachX) {
      lane[l] = attachX;
      continue;
    }
    const int b = boneIndex(bone[l]);
    if (b != lastBone) boneX = load(r, kBones + 3 * b);
    lastBone = b;
    bones[l] = boneX;
    lane[l] = &bones[l];
  }
}

// What the first pass over a batch's vertices reads besides the vertices:
// copied out of data memory, since read through pointers every store to a
// vertex could be writing them, and each would be loaded again.
struct MeshBatchSetup {
  bool attach, haloOn, clip;
  float view[4][4], cam[3][4];
  Xform attachX;
  float h[4], haloAlpha;
  float lightDir[3][4], lightColour[5][4];
};

// The batch's vertices one at a time: each the operations of one lane of the
// four-lane form, in the same order and precision (no fused operations), so
// that both give the same bits.
void meshVerticesEach(HostVuRun& r, int n, const MeshBatchSetup& s, MeshVertex* verts) {
  const uint32_t top = r.top;
  const auto& view = s.view;
  const auto& cam = s.cam;
  const auto& h = s.h;
  const auto& lightDir = s.lightDir;
  const auto& lightColour = s.lightColour;
  int lastBone = -1;
  Xform boneX{}, bone;
  for (int v = 0; v < n; ++v) {
    const float* pos = row(r, top + 1 + v);
    const int32_t* nrm = irow(r, top + 1 + n + v);
    const int32_t* tc = irow(r, top + 1 + 2 * n + v);
    const float normal[3] = {static_cast<float>(nrm[0]) / 127.0f, static_cast<float>(nrm[1]) / 127.0f,
                             static_cast<float>(nrm[2]) / 127.0f};
    const Xform* lane;
    laneTransforms(r, s.attach ? &s.attachX : nullptr, &pos[3], 1, lastBone, boneX, &bone, &lane);
    const Xform& m = *lane;
    float p[3], wn[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = m.m[k][0] * pos[0] + m.m[k][1] * pos[1] + m.m[k][2] * pos[2] + m.m[k][3];
      wn[k] = m.m[k][0] * normal[0] + m.m[k][1] * normal[1] + m.m[k][2] * normal[2];
    }
    const float len = std::sqrt(wn[0] * wn[0] + wn[1] * wn[1] + wn[2] * wn[2]);
    if (len > 0.0f)
      for (float& c : wn) c = c / len;
    float clipv[4], cn[3];
    for (int c = 0; c < 4; ++c) clipv[c] = p[0] * view[0][c] + p[1] * view[1][c] + p[2] * view[2][c] + view[3][c];
    for (int c = 0; c < 3; ++c) cn[c] = wn[0] * cam[0][c] + wn[1] * cam[1][c] + wn[2] * cam[2][c];
    MeshVertex& o = verts[v];
    const float w = clipv[3];
    o.ok = w > 1e-3f;
    const float q = 1.0f / w;
    o.sx = clipv[0] * q;
    o.sy = clipv[1] * q;
    o.grow = h[0] * q;
    o.depth = bounded(clipv[2] * q * kDepthUnscale, 0.0f, 65535.0f);
    float colour[4];
    if (s.haloOn) {
      colour[0] = h[1];
      colour[1] = h[2];
      colour[2] = h[3];
      colour[3] = s.haloAlpha;
    } else {
      const float l0 = cn[0], l1 = cn[1], l2 = -cn[2];
      for (int c = 0; c < 3; ++c) colour[c] = lightColour[4][c];
      for (int k = 0; k < 4; ++k) {
        const float d = l0 * lightDir[0][k] + l1 * lightDir[1][k] + l2 * lightDir[2][k];
        if (d > 0.0f)
          for (int c = 0; c < 3; ++c) colour[c] = colour[c] + lightColour[k][c] * d;
      }
      colour[3] = kMeshAlpha;
    }
    for (int c = 0; c < 4; ++c) o.rgba[c] = static_cast<uint32_t>(static_cast<int32_t>(bounded(colour[c], 0.0f, 255.0f)));
    const float texS = static_cast<float>(tc[0]) / 4096.0f, texT = static_cast<float>(tc[1]) / 4096.0f;
    const float stq[4] = {texS * q, texT * q, q, 0.0f};
    std::memcpy(o.st, stq, 16);
    if (s.clip) {
      std::memcpy(o.clip, clipv, 16);
      o.tex[0] = texS;
      o.tex[1] = texT;
    }
  }
}


#if VU1_MESH_WIDE
// The mesh batch's vertices eight at a time, where the processor has AVX:
// each lane does the four-lane loop's operations in the same order and
// precision (no fused multiply-add), so the bits are the same.

#define MESH8 __attribute__((target("avx")))
// The small helpers inside the pass: called, each would take and give its
// vectors through memory.
#define MESH8_INLINE __attribute__((target("avx"), always_inline)) inline

MESH8_INLINE __m256 splat8(float v) { return _mm256_set1_ps(v); }
// Every mask here is a comparison's (each lane all ones or all zeros). The
// and/or form, not a blend: the compiler turns a blend by a comparison's
// mask into one test and branch a lane, which took a third of the pass.
MESH8_INLINE __m256 select8(__m256 mask, __m256 yes, __m256 no) {
  return _mm256_or_ps(_mm256_and_ps(mask, yes), _mm256_andnot_ps(mask, no));
}
// Eight rows of four as four vectors of eight (component k of each row in
// vector k), and back.
MESH8_INLINE void columns8(__m128 (&rows)[8], __m256 (&out)[4]) {
  _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
  _MM_TRANSPOSE4_PS(rows[4], rows[5], rows[6], rows[7]);
  for (int k = 0; k < 4; ++k) out[k] = _mm256_set_m128(rows[4 + k], rows[k]);
}
MESH8_INLINE void rows8(const __m256 (&in)[4], __m128 (&rows)[8]) {
  for (int k = 0; k < 4; ++k) {
    rows[k] = _mm256_castps256_ps128(in[k]);
    rows[4 + k] = _mm256_extractf128_ps(in[k], 1);
  }
  _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
  _MM_TRANSPOSE4_PS(rows[4], rows[5], rows[6], rows[7]);
}

// The integer rows go through the transposes as bits, each wanted column
// then converted eight lanes at once: the same values.
MESH8_INLINE __m256 ints8(__m256 bits) { return _mm256_cvtepi32_ps(_mm256_castps_si256(bits)); }

// toFixed() as the four-lane pass does it, in whole-number floats (exact
// below 2^24) since the integer forms of eight lanes take AVX2: bounded (NaN
// to the low end), rounded halves away from zero, and the low 16 bits of
// the result's two's complement word.
MESH8_INLINE __m256 fixed8(__m256 f) {
  f = _mm256_min_ps(_mm256_max_ps(f, splat8(-65536.0f)), splat8(131071.0f));
  const __m256 whole = _mm256_round_ps(f, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256 fraction = _mm256_sub_ps(f, whole);
  const __m256 up = _mm256_and_ps(_mm256_cmp_ps(fraction, splat8(0.5f), _CMP_GE_OS), splat8(1.0f));
  const __m256 down = _mm256_and_ps(_mm256_cmp_ps(fraction, splat8(-0.5f), _CMP_LE_OS), splat8(1.0f));
  const __m256i rounded = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(whole, up), down));
  return _mm256_and_ps(_mm256_castsi256_ps(rounded), _mm256_castsi256_ps(_mm256_set1_epi32(0xFFFF)));
}

// The first pass over every vertex of a batch, as meshBatch's four-lane loop
// does it (and without the halo its screen words too); lanes past the end
// repeat the last vertex and are not stored.
MESH8 void meshVertices8(HostVuRun& r, uint32_t top, int n, const MeshBatchSetup& s, MeshVertex* verts) {
  const __m256 zero = _mm256_setzero_ps();
  bool finiteLights = true;
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 3; ++c) finiteLights = finiteLights && std::isfinite(s.lightColour[k][c]);
  int lastBone = -1;
  Xform boneX{};
  // The batch's three blocks of rows, read in place where they lie inside
  // data memory (the usual case), else row by row as they wrap.
  const bool inside = static_cast<uint64_t>(top) + 1 + 3 * static_cast<uint64_t>(n) <= r.dataQwords;
  const uint8_t* const base = r.data + 16 * (static_cast<uint64_t>(top) + 1);
  const auto rowAt = [&](int q) {
    return inside ? _mm_loadu_ps(reinterpret_cast<const float*>(base + 16 * q)) : _mm_loadu_ps(row(r, top + 1 + q));
  };
  for (int v0 = 0; v0 < n; v0 += 8) {
    int at[8];
    for (int l = 0; l < 8; ++l) at[l] = std::min(v0 + l, n - 1);
    __m128 in[8];
    __m256 pos[4], nrm[4], tex[4];
    for (int l = 0; l < 8; ++l) in[l] = rowAt(at[l]);
    columns8(in, pos);
    for (int l = 0; l < 8; ++l) in[l] = rowAt(n + at[l]);
    columns8(in, nrm);
    for (int l = 0; l < 8; ++l) in[l] = rowAt(2 * n + at[l]);
    columns8(in, tex);
    const __m256 px = pos[0], py = pos[1], pz = pos[2], pb = pos[3];
    const __m256 nx = _mm256_div_ps(ints8(nrm[0]), splat8(127.0f)), ny = _mm256_div_ps(ints8(nrm[1]), splat8(127.0f));
    const __m256 nz = _mm256_div_ps(ints8(nrm[2]), splat8(127.0f));
    const __m256 ts = ints8(tex[0]), tt = ints8(tex[1]);
    __m256 m[3][4];
    alignas(32) float b[8];
    _mm256_store_ps(b, pb);
    // Mostly all eight lanes follow one transform (the attachment's, or one
    // bone's): it is loaded once and spread to every lane, as laneTransforms
    // would load it and leave it as the last bone.
    const Xform* one = s.attach ? &s.attachX : nullptr;
    if (!one) {
      // boneIndex() of each lane: the bounds as bounded() takes them (NaN to
      // the low end), then truncated; the lanes agree when each whole
      // number equals the first lane's.
      const int b0 = boneIndex(b[0]);
      const __m256 whole = _mm256_cvtepi32_ps(
          _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(pb, zero), splat8(kMaxBones - 1.0f))));
      const bool same = _mm256_movemask_ps(_mm256_cmp_ps(whole, splat8(static_cast<float>(b0)), _CMP_EQ_OQ)) == 0xFF;
      if (same) {
        if (b0 != lastBone) boneX = load(r, kBones + 3 * b0);
        lastBone = b0;
        one = &boneX;
      }
    }
    if (one) {
      for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 4; ++c) m[k][c] = splat8(one->m[k][c]);
    } else {
      const Xform* lane[8];
      Xform bones[8];
      laneTransforms(r, nullptr, b, 8, lastBone, boneX, bones, lane);
      for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 4; ++c)
          m[k][c] = _mm256_setr_ps(lane[0]->m[k][c], lane[1]->m[k][c], lane[2]->m[k][c], lane[3]->m[k][c],
                                   lane[4]->m[k][c], lane[5]->m[k][c], lane[6]->m[k][c], lane[7]->m[k][c]);
    }
    __m256 p[3], wn[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = _mm256_add_ps(
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m[k][0], px), _mm256_mul_ps(m[k][1], py)), _mm256_mul_ps(m[k][2], pz)),
          m[k][3]);
      wn[k] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m[k][0], nx), _mm256_mul_ps(m[k][1], ny)),
                            _mm256_mul_ps(m[k][2], nz));
    }
    {
      const __m256 len = _mm256_sqrt_ps(_mm256_add_ps(
          _mm256_add_ps(_mm256_mul_ps(wn[0], wn[0]), _mm256_mul_ps(wn[1], wn[1])), _mm256_mul_ps(wn[2], wn[2])));
      const __m256 some = _mm256_cmp_ps(len, zero, _CMP_GT_OS);
      for (int k = 0; k < 3; ++k) wn[k] = select8(some, _mm256_div_ps(wn[k], len), wn[k]);
    }
    __m256 clipv[4], cn[3];
    for (int c = 0; c < 4; ++c)
      clipv[c] = _mm256_add_ps(
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p[0], splat8(s.view[0][c])), _mm256_mul_ps(p[1], splat8(s.view[1][c]))),
                        _mm256_mul_ps(p[2], splat8(s.view[2][c]))),
          splat8(s.view[3][c]));
    for (int c = 0; c < 3; ++c)
      cn[c] = _mm256_add_ps(
          _mm256_add_ps(_mm256_mul_ps(wn[0], splat8(s.cam[0][c])), _mm256_mul_ps(wn[1], splat8(s.cam[1][c]))),
          _mm256_mul_ps(wn[2], splat8(s.cam[2][c])));
    const __m256 w = clipv[3];
    const __m256 ok = _mm256_cmp_ps(w, splat8(1e-3f), _CMP_GT_OS);
    const __m256 q = _mm256_div_ps(splat8(1.0f), w);
    const __m256 sx = _mm256_mul_ps(clipv[0], q), sy = _mm256_mul_ps(clipv[1], q);
    const __m256 grow = _mm256_mul_ps(splat8(s.h[0]), q);
    const __m256 depth = _mm256_min_ps(
        _mm256_max_ps(_mm256_mul_ps(_mm256_mul_ps(clipv[2], q), splat8(kDepthUnscale)), zero), splat8(65535.0f));
    __m256 colour[4];
    if (s.haloOn) {
      colour[0] = splat8(s.h[1]);
      colour[1] = splat8(s.h[2]);
      colour[2] = splat8(s.h[3]);
      colour[3] = splat8(s.haloAlpha);
    } else {
      const __m256 l0 = cn[0], l1 = cn[1], l2 = _mm256_xor_ps(cn[2], splat8(-0.0f));
      for (int c = 0; c < 3; ++c) colour[c] = splat8(s.lightColour[4][c]);
      for (int k = 0; k < 4; ++k) {
        const __m256 d = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(l0, splat8(s.lightDir[0][k])), _mm256_mul_ps(l1, splat8(s.lightDir[1][k]))),
            _mm256_mul_ps(l2, splat8(s.lightDir[2][k])));
        if (finiteLights) {
          // An unlit lane (d not above zero, or NaN) adds a finite colour
          // times zero: a zero, which leaves the sum as it was but for the
          // sign of a zero sum, and the bounds below take either zero to 0.
          const __m256 lit = _mm256_max_ps(d, zero);
          for (int c = 0; c < 3; ++c)
            colour[c] = _mm256_add_ps(colour[c], _mm256_mul_ps(splat8(s.lightColour[k][c]), lit));
        } else {
          const __m256 lit = _mm256_cmp_ps(d, zero, _CMP_GT_OS);
          for (int c = 0; c < 3; ++c)
            colour[c] = select8(lit, _mm256_add_ps(colour[c], _mm256_mul_ps(splat8(s.lightColour[k][c]), d)), colour[c]);
        }
      }
      colour[3] = splat8(kMeshAlpha);
    }
    __m256 rgba[4];
    for (int c = 0; c < 4; ++c)
      rgba[c] = _mm256_castsi256_ps(_mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(colour[c], zero), splat8(255.0f))));
    // Over 4096 by its reciprocal: a power of two, so the same bits.
    const __m256 texS = _mm256_mul_ps(ts, splat8(1.0f / 4096.0f)), texT = _mm256_mul_ps(tt, splat8(1.0f / 4096.0f));
    const __m256 stq[4] = {_mm256_mul_ps(texS, q), _mm256_mul_ps(texT, q), q, zero};
    const __m256 screen[4] = {sx, sy, grow, depth};
    __m128 rgbaRows[8], stqRows[8], screenRows[8];
    rows8(rgba, rgbaRows);
    rows8(stq, stqRows);
    rows8(screen, screenRows);
    const int okBits = _mm256_movemask_ps(ok);
    for (int l = 0; l < 8 && v0 + l < n; ++l) {
      MeshVertex& o = verts[v0 + l];
      o.ok = (okBits >> l) & 1;
      std::memcpy(o.st, &stqRows[l], 16);
      std::memcpy(o.rgba, &rgbaRows[l], 16);
      std::memcpy(&o.sx, &screenRows[l], 16);
    }
    if (!s.haloOn) {
      // Without the halo's widening the screen positions are final: their
      // 1/16 pixel words here, as meshBatch's four-lane pass makes them
      // (which the halo pass still takes).
      const __m256 fx = _mm256_add_ps(_mm256_mul_ps(sx, splat8(16.0f)), splat8(32768.0f));
      const __m256 fy = _mm256_add_ps(_mm256_mul_ps(sy, splat8(16.0f)), splat8(32768.0f));
      const __m256 off = _mm256_or_ps(
          _mm256_or_ps(_mm256_cmp_ps(fx, zero, _CMP_LT_OS), _mm256_cmp_ps(fx, splat8(65535.0f), _CMP_GT_OS)),
          _mm256_or_ps(_mm256_cmp_ps(fy, zero, _CMP_LT_OS), _mm256_cmp_ps(fy, splat8(65535.0f), _CMP_GT_OS)));
      const int offBits = s.clip ? _mm256_movemask_ps(off) : 0;
      __m256 xyz[4] = {fixed8(fx), fixed8(fy), _mm256_castsi256_ps(_mm256_cvttps_epi32(depth)), zero};
      __m128 xyzRows[8];
      rows8(xyz, xyzRows);
      for (int l = 0; l < 8 && v0 + l < n; ++l) {
        MeshVertex& o = verts[v0 + l];
        if ((offBits >> l) & 1) o.ok = false;
        std::memcpy(o.xyz, &xyzRows[l], 16);
      }
    }
    if (s.clip) {
      __m128 at8[8];
      rows8(clipv, at8);
      alignas(32) float s8[8], t8[8];
      _mm256_store_ps(s8, texS);
      _mm256_store_ps(t8, texT);
      for (int l = 0; l < 8 && v0 + l < n; ++l) {
        MeshVertex& o = verts[v0 + l];
        std::memcpy(o.clip, &at8[l], 16);
        o.tex[0] = s8[l];
        o.tex[1] = t8[l];
      }
    }
  }
}

#undef MESH8
#undef MESH8_INLINE
#endif

// The screen positions of the batch's vertices in 1/16 pixels, one at a time
// as the four-lane form works them out; with clipping on, a vertex off the
// GS's coordinate range is dropped.
void meshFixedEach(MeshVertex* verts, int n, bool clip) {
  for (int v = 0; v < n; ++v) {
    MeshVertex& o = verts[v];
    if (!o.ok) continue;
    const float fx = o.sx * 16.0f + 32768.0f, fy = o.sy * 16.0f + 32768.0f;
    if (clip && (fx < 0.0f || fx > 65535.0f || fy < 0.0f || fy > 65535.0f)) o.ok = false;
    const uint32_t xyz[4] = {toFixed(fx) & 0xFFFF, toFixed(fy) & 0xFFFF,
                             static_cast<uint32_t>(static_cast<int32_t>(o.depth)), 0};
    std::memcpy(o.xyz, xyz, 16);
  }
}

// A triangle list: header {n}, then n positions {x, y, z, bone}, n normals
// (V4-8, 1/127) and n texture coordinates (V4-16, 1/4096).
void meshBatch(HostVuRun& r) {
  r.continueAt = kEntryMeshBatch;
  const uint32_t top = r.top;
  const int n = std::clamp(irow(r, top)[0], 0, kBatchVertices) / 3 * 3;
  MeshBatchSetup s{};
  s.attach = state(r, kAttachOn) != 0;
  s.haloOn = state(r, kHaloOn) != 0;
  s.clip = state(r, kClipping) != 0;
  for (int i = 0; i < 4; ++i) std::memcpy(s.view[i], row(r, kView + i), 16);
  for (int i = 0; i < 3; ++i) std::memcpy(s.cam[i], row(r, kCamera + i), 16);
  if (s.attach) s.attachX = load(r, kAttachment);
  std::memcpy(s.h, row(r, kHalo), 16);
  s.haloAlpha = row(r, kHalo + 1)[0];
  for (int i = 0; i < 3; ++i) std::memcpy(s.lightDir[i], row(r, kLightDir + i), 16);
  for (int i = 0; i < 5; ++i) std::memcpy(s.lightColour[i], row(r, kLightColour + i), 16);
  const bool haloOn = s.haloOn, clip = s.clip;
  const auto& h = s.h;

  MeshVertex verts[kBatchVertices];
  const int lanes = gMeshLanes;
  if (lanes == 1) meshVerticesEach(r, n, s, verts);
#if VU1_MESH_LANES
  const bool attach = s.attach;
  const Xform& attachX = s.attachX;
  const auto& view = s.view;
  const auto& cam = s.cam;
  const float haloAlpha = s.haloAlpha;
  const auto& lightDir = s.lightDir;
  const auto& lightColour = s.lightColour;
  int wide = 0, placed = 0;
#if VU1_MESH_WIDE
  // Eight vertices at a time where the processor can, else as follows.
  if (lanes == 8 && n > 0) {
    meshVertices8(r, top, n, s, verts);
    wide = n;
    if (!haloOn) placed = n;
  }
#endif
  // Four vertices at a time, one to a lane: each lane does the operations of
  // one vertex in the same order and precision, so the results are the ones
  // a vertex worked out alone would give, and the light's sign and the
  // clipping choose by masks instead of branches that a model's normals make
  // unpredictable.
  const __m128 zero = _mm_setzero_ps();
  const auto splat = [](float v) { return _mm_set1_ps(v); };
  const auto select = [](__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
  };
  // A batch's vertices mostly follow one bone: its transform is loaded once
  // for each run of them.
  int lastBone = -1;
  Xform boneX{};
  for (int v0 = wide; lanes > 1 && v0 < n; v0 += 4) {
    // Lanes past the batch's end repeat its last vertex and are not stored.
    int at[4];
    for (int l = 0; l < 4; ++l) at[l] = std::min(v0 + l, n - 1);
    __m128 px = _mm_loadu_ps(row(r, top + 1 + at[0])), py = _mm_loadu_ps(row(r, top + 1 + at[1]));
    __m128 pz = _mm_loadu_ps(row(r, top + 1 + at[2])), pb = _mm_loadu_ps(row(r, top + 1 + at[3]));
    _MM_TRANSPOSE4_PS(px, py, pz, pb);
    __m128 nx = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(irow(r, top + 1 + n + at[0]))));
    __m128 ny = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(irow(r, top + 1 + n + at[1]))));
    __m128 nz = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(irow(r, top + 1 + n + at[2]))));
    __m128 nw = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(irow(r, top + 1 + n + at[3]))));
    _MM_TRANSPOSE4_PS(nx, ny, nz, nw);
    __m128 ts = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(irow(r, top + 1 + 2 * n + at[0]))));
    __m128 tt = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(irow(r, top + 1 + 2 * n + at[1]))));
    __m128 tu = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(irow(r, top + 1 + 2 * n + at[2]))));
    __m128 tv = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(irow(r, top + 1 + 2 * n + at[3]))));
    _MM_TRANSPOSE4_PS(ts, tt, tu, tv);
    nx = _mm_div_ps(nx, splat(127.0f));
    ny = _mm_div_ps(ny, splat(127.0f));
    nz = _mm_div_ps(nz, splat(127.0f));
    // The transform of each lane's vertex: the attachment's, or its bone's
    // (lanes that share one bone take it once).
    __m128 m[3][4];
    const Xform* lane[4];
    Xform bones[4];
    alignas(16) float b[4];
    _mm_store_ps(b, pb);
    laneTransforms(r, attach ? &attachX : nullptr, b, 4, lastBone, boneX, bones, lane);
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 4; ++c) m[k][c] = _mm_setr_ps(lane[0]->m[k][c], lane[1]->m[k][c], lane[2]->m[k][c], lane[3]->m[k][c]);
    __m128 p[3], wn[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m[k][0], px), _mm_mul_ps(m[k][1], py)), _mm_mul_ps(m[k][2], pz)),
                        m[k][3]);
      wn[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m[k][0], nx), _mm_mul_ps(m[k][1], ny)), _mm_mul_ps(m[k][2], nz));
    }
    {
      const __m128 len = _mm_sqrt_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(wn[0], wn[0]), _mm_mul_ps(wn[1], wn[1])), _mm_mul_ps(wn[2], wn[2])));
      const __m128 some = _mm_cmpgt_ps(len, zero);
      for (int k = 0; k < 3; ++k) wn[k] = select(some, _mm_div_ps(wn[k], len), wn[k]);
    }
    __m128 clipv[4], cn[3];
    for (int c = 0; c < 4; ++c)
      clipv[c] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(p[0], splat(view[0][c])), _mm_mul_ps(p[1], splat(view[1][c]))),
                                       _mm_mul_ps(p[2], splat(view[2][c]))),
                            splat(view[3][c]));
    for (int c = 0; c < 3; ++c)
      cn[c] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(wn[0], splat(cam[0][c])), _mm_mul_ps(wn[1], splat(cam[1][c]))),
                         _mm_mul_ps(wn[2], splat(cam[2][c])));
    const __m128 w = clipv[3];
    const __m128 ok = _mm_cmpgt_ps(w, splat(1e-3f));
    const __m128 q = _mm_div_ps(splat(1.0f), w);
    // (A vertex behind the eye is worked out too, its triangle not sent.)
    const __m128 sx = _mm_mul_ps(clipv[0], q), sy = _mm_mul_ps(clipv[1], q);
    const __m128 grow = _mm_mul_ps(splat(h[0]), q);
    const __m128 depth = _mm_min_ps(
        _mm_max_ps(_mm_mul_ps(_mm_mul_ps(clipv[2], q), splat(kDepthUnscale)), zero), splat(65535.0f));
    __m128 colour[4];
    if (haloOn) {
      colour[0] = splat(h[1]);
      colour[1] = splat(h[2]);
      colour[2] = splat(h[3]);
      colour[3] = splat(haloAlpha);
    } else {
      // Light directions are in camera space with z negated.
      const __m128 l0 = cn[0], l1 = cn[1], l2 = _mm_xor_ps(cn[2], splat(-0.0f));
      for (int c = 0; c < 3; ++c) colour[c] = splat(lightColour[4][c]);
      for (int k = 0; k < 4; ++k) {
        const __m128 d = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(l0, splat(lightDir[0][k])), _mm_mul_ps(l1, splat(lightDir[1][k]))),
            _mm_mul_ps(l2, splat(lightDir[2][k])));
        const __m128 lit = _mm_cmpgt_ps(d, zero);
        for (int c = 0; c < 3; ++c)
          colour[c] = select(lit, _mm_add_ps(colour[c], _mm_mul_ps(splat(lightColour[k][c]), d)), colour[c]);
      }
      colour[3] = splat(kMeshAlpha);
    }
    // PACKED forms: ST with Q, RGBA one byte per word, XYZ2 per word. Each
    // bound takes the low end for NaN, as bounded() does.
    __m128 rgba[4];
    for (int c = 0; c < 4; ++c)
      rgba[c] = _mm_castsi128_ps(_mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(colour[c], zero), splat(255.0f))));
    _MM_TRANSPOSE4_PS(rgba[0], rgba[1], rgba[2], rgba[3]);
    const __m128 texS = _mm_div_ps(ts, splat(4096.0f)), texT = _mm_div_ps(tt, splat(4096.0f));
    __m128 stq[4] = {_mm_mul_ps(texS, q), _mm_mul_ps(texT, q), q, zero};
    _MM_TRANSPOSE4_PS(stq[0], stq[1], stq[2], stq[3]);
    __m128 screen[4] = {sx, sy, grow, depth};
    _MM_TRANSPOSE4_PS(screen[0], screen[1], screen[2], screen[3]);
    const int okBits = _mm_movemask_ps(ok);
    for (int l = 0; l < 4 && v0 + l < n; ++l) {
      MeshVertex& o = verts[v0 + l];
      o.ok = (okBits >> l) & 1;
      std::memcpy(o.st, &stq[l], 16);
      std::memcpy(o.rgba, &rgba[l], 16);
      std::memcpy(&o.sx, &screen[l], 16);
    }
    if (clip) {
      __m128 at4[4] = {clipv[0], clipv[1], clipv[2], clipv[3]};
      _MM_TRANSPOSE4_PS(at4[0], at4[1], at4[2], at4[3]);
      alignas(16) float s4[4], t4[4];
      _mm_store_ps(s4, texS);
      _mm_store_ps(t4, texT);
      for (int l = 0; l < 4 && v0 + l < n; ++l) {
        MeshVertex& o = verts[v0 + l];
        std::memcpy(o.clip, &at4[l], 16);
        o.tex[0] = s4[l];
        o.tex[1] = t4[l];
      }
    }
  }
#endif
  // The halo pass draws every triangle grown outward on the screen by the
  // halo's size over the depth (each edge moved out, the corners mitred), so
  // the model's silhouette widens by that much whatever way its faces point.
  if (haloOn)
    for (int v = 0; v + 2 < n; v += 3) growTriangle(&verts[v]);
  if (lanes == 1) meshFixedEach(verts, n, clip);
#if VU1_MESH_LANES
  // The screen positions in 1/16 pixels, four vertices at a time as above;
  // with clipping on, a vertex off the GS's coordinate range is dropped.
  for (int v0 = placed; lanes > 1 && v0 < n; v0 += 4) {
    const MeshVertex* lane[4];
    for (int l = 0; l < 4; ++l) lane[l] = &verts[std::min(v0 + l, n - 1)];
    const __m128 fx = _mm_add_ps(
        _mm_mul_ps(_mm_setr_ps(lane[0]->sx, lane[1]->sx, lane[2]->sx, lane[3]->sx), splat(16.0f)), splat(32768.0f));
    const __m128 fy = _mm_add_ps(
        _mm_mul_ps(_mm_setr_ps(lane[0]->sy, lane[1]->sy, lane[2]->sy, lane[3]->sy), splat(16.0f)), splat(32768.0f));
    const __m128 off = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(fx, zero), _mm_cmpgt_ps(fx, splat(65535.0f))),
                                 _mm_or_ps(_mm_cmplt_ps(fy, zero), _mm_cmpgt_ps(fy, splat(65535.0f))));
    const int offBits = clip ? _mm_movemask_ps(off) : 0;
    // toFixed(): bounded (NaN to the low end), then rounded halves away from
    // zero as roundBounded() does.
    const auto fixed = [&](__m128 f) {
      f = _mm_min_ps(_mm_max_ps(f, splat(-65536.0f)), splat(131071.0f));
      const __m128i i = _mm_cvttps_epi32(f);
      const __m128 fraction = _mm_sub_ps(f, _mm_cvtepi32_ps(i));
      const __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, splat(0.5f)));
      const __m128i down = _mm_castps_si128(_mm_cmple_ps(fraction, splat(-0.5f)));
      return _mm_and_si128(_mm_add_epi32(_mm_sub_epi32(i, up), down), _mm_set1_epi32(0xFFFF));
    };
    __m128 xyz[4] = {_mm_castsi128_ps(fixed(fx)), _mm_castsi128_ps(fixed(fy)),
                     _mm_castsi128_ps(_mm_cvttps_epi32(
                         _mm_setr_ps(lane[0]->depth, lane[1]->depth, lane[2]->depth, lane[3]->depth))),
                     zero};
    _MM_TRANSPOSE4_PS(xyz[0], xyz[1], xyz[2], xyz[3]);
    for (int l = 0; l < 4 && v0 + l < n; ++l) {
      MeshVertex& o = verts[v0 + l];
      if (!o.ok) continue;
      if ((offBits >> l) & 1) o.ok = false;
      std::memcpy(o.xyz, &xyz[l], 16);
    }
  }
#endif
  uint8_t* const first = reinterpret_cast<uint8_t*>(row(r, kOutput + 1));
  uint8_t* out = first;
  int emitted = 0;
  const auto kick = [&] {
    if (emitted == 0) return;
    uint64_t* tag = reinterpret_cast<uint64_t*>(row(r, kOutput));
    tag[0] = gsGifTag(static_cast<uint32_t>(emitted), true, true, kMeshPrim, GS_GIF_PACKED, 3);
    tag[1] = 0x512;  // ST, RGBAQ, XYZ2
    r.kick(kOutput);
    out = first;
    emitted = 0;
  };
  const auto emit = [&](const MeshVertex* t) {
    // A batch's own triangles always fit; those clipping adds may not.
    if (emitted + 3 > kMeshOutVertices) kick();
    for (int k = 0; k < 3; ++k) {
      std::memcpy(out, t[k].st, 16);
      std::memcpy(out + 16, t[k].rgba, 16);
      std::memcpy(out + 32, t[k].xyz, 16);
      out += 48;
    }
    emitted += 3;
  };
  for (int v = 0; v + 2 < n; v += 3) {
    if (verts[v].ok && verts[v + 1].ok && verts[v + 2].ok) {
      emit(&verts[v]);
    } else if (clip) {
      emitClipped(&verts[v], haloOn ? h[0] : 0.0f, haloOn, emit);
    }
  }
  kick();
}

// A group of shadow points {x, y, z in 1/16, radius | bone x 4} of ITOP points.
void shadowBatch(HostVuRun& r) {
  r.continueAt = kEntryShadowBatch;
  const uint32_t top = r.top;
  const int n = std::clamp(static_cast<int>(r.itop), 0, kShadowGroup);
  const uint32_t setup = static_cast<uint32_t>(irow(r, kShadowSetup)[0]);
  const bool skinnedModel = state(r, kShadowSkinned) != 0;
  const float* m[4] = {row(r, setup), row(r, setup + 1), row(r, setup + 2), row(r, setup + 3)};
  const uint64_t* tmpl = reinterpret_cast<const uint64_t*>(row(r, setup + 4));
  const float factor = row(r, setup + 5)[0];
  uint32_t* out = reinterpret_cast<uint32_t*>(row(r, kOutput + 1));
  for (int i = 0; i < n; ++i) {
    const int32_t* pt = irow(r, top + i);
    float p[3] = {pt[0] / 16.0f, pt[1] / 16.0f, pt[2] / 16.0f}, w[3];
    int bone = ((pt[3] & 0xFF) / 4) % kMaxBones;
    if (skinnedModel) {
      apply(load(r, kBones + 3 * bone), p, w);
    } else {
      std::memcpy(w, p, sizeof w);
    }
    float cx = w[0] * m[0][0] + w[1] * m[1][0] + w[2] * m[2][0] + m[3][0] - kShadowBias;
    float cy = w[0] * m[0][1] + w[1] * m[1][1] + w[2] * m[2][1] + m[3][1] - kShadowBias;
    float half = static_cast<float>(pt[3]) * factor;
    // UV, XYZ2, UV, XYZ2 in PACKED form: the blob texture's 32 x 32 texels
    // over the sprite.
    const uint32_t corner[2][4] = {{0, 0, toFixed((cx - half) * 16.0f) & 0xFFFF, toFixed((cy - half) * 16.0f) & 0xFFFF},
                                   {32 * 16, 32 * 16, toFixed((cx + half) * 16.0f) & 0xFFFF,
                                    toFixed((cy + half) * 16.0f) & 0xFFFF}};
    for (const auto& c : corner) {
      const uint32_t q[8] = {c[0], c[1], 0, 0, c[2], c[3], 0, 0};
      std::memcpy(out, q, sizeof q);
      out += 8;
    }
  }
  if (n == 0) return;
  uint64_t* tag = reinterpret_cast<uint64_t*>(row(r, kOutput));
  tag[0] = (tmpl[0] & ~uint64_t{0xFFFF}) | static_cast<uint64_t>(n) | (uint64_t{1} << 15);
  tag[1] = tmpl[1];
  r.kick(kOutput);
}

}  // namespace

int vu1SetMeshLanes(int lanes) {
  const int before = gMeshLanes;
  gMeshLanes = bestMeshLanes(lanes);
  return before;
}

void vu1Start() {
  const struct {
    int entry;
    HostMicroprogram program;
  } programs[] = {
      {kEntryViewMatrix, viewMatrix},       {kEntrySkinned, skinned},
      {kEntryLightDirections, lightDirections}, {kEntryAttachment, attachment},
      {kEntryRigid, rigid},                 {kEntryLightColours, lightColours},
      {kEntryHalo, halo},                   {kEntryShadowSkinned, shadowSkinned},
      {kEntryShadowRigid, shadowRigid},     {kEntryLoadBones, loadBones},
      {kEntryMeshBatch, meshBatch},         {kEntryShadowBatch, shadowBatch},
  };
  for (const auto& p : programs) hostVuSetProgram(HostVif::Vif1, p.entry, p.program);
  vu1WorldStart();
  const uint32_t setup[4] = {vifCode(0x01, 0, 0x0101), vifCode(0x03, 0, kInputBase), vifCode(0x02, 0, kInputOffset),
                             kVifNop};
  hostVifFeed(HostVif::Vif1, setup, 1);
  std::memset(hostVuData(HostVif::Vif1) + 16 * kState, 0, 16);
}

}  // namespace vu1
