#include "gamecore/graphics/vu1.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamecore/graphics/packet.h"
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
void turn(const Xform& x, const float* n, float* out) {
  for (int k = 0; k < 3; ++k) out[k] = x.m[k][0] * n[0] + x.m[k][1] * n[1] + x.m[k][2] * n[2];
}

void normalise(float* v) {
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0.0f)
    for (int k = 0; k < 3; ++k) v[k] /= len;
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
  float depth;
  bool ok;
};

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

// A triangle list: header {n}, then n positions {x, y, z, bone}, n normals
// (V4-8, 1/127) and n texture coordinates (V4-16, 1/4096).
void meshBatch(HostVuRun& r) {
  r.continueAt = kEntryMeshBatch;
  const uint32_t top = r.top;
  const int n = std::clamp(irow(r, top)[0], 0, kBatchVertices) / 3 * 3;
  const bool attach = state(r, kAttachOn) != 0;
  const bool haloOn = state(r, kHaloOn) != 0;
  const bool clip = state(r, kClipping) != 0;
  // The batch's matrices and lights are copied out of data memory: read
  // through pointers, every store to a vertex below could be writing them, and
  // each would be loaded again.
  float view[4][4], cam[3][4];
  for (int i = 0; i < 4; ++i) std::memcpy(view[i], row(r, kView + i), 16);
  for (int i = 0; i < 3; ++i) std::memcpy(cam[i], row(r, kCamera + i), 16);
  const Xform attachX = attach ? load(r, kAttachment) : Xform{};
  float h[4];
  std::memcpy(h, row(r, kHalo), 16);
  const float haloAlpha = row(r, kHalo + 1)[0];
  float lightDir[3][4], lightColour[5][4];
  for (int i = 0; i < 3; ++i) std::memcpy(lightDir[i], row(r, kLightDir + i), 16);
  for (int i = 0; i < 5; ++i) std::memcpy(lightColour[i], row(r, kLightColour + i), 16);

  MeshVertex verts[kBatchVertices];
  std::memset(verts, 0, sizeof(MeshVertex) * static_cast<size_t>(n));
  // A batch's vertices mostly follow one bone: its transform is loaded once
  // for each run of them.
  int lastBone = -1;
  Xform boneX{};
  for (int v = 0; v < n; ++v) {
    const float* pos = row(r, top + 1 + v);
    const int32_t* nrm = irow(r, top + 1 + n + v);
    const int32_t* st = irow(r, top + 1 + 2 * n + v);
    float p[3], nm[3] = {nrm[0] / 127.0f, nrm[1] / 127.0f, nrm[2] / 127.0f}, wn[3];
    if (!attach) {
      const int bone = static_cast<int>(bounded(pos[3], 0.0f, kMaxBones - 1.0f));
      if (bone != lastBone) boneX = load(r, kBones + 3 * bone);
      lastBone = bone;
    }
    const Xform& x = attach ? attachX : boneX;
    apply(x, pos, p);
    turn(x, nm, wn);
    normalise(wn);
    float clipv[4];
    for (int c = 0; c < 4; ++c) clipv[c] = p[0] * view[0][c] + p[1] * view[1][c] + p[2] * view[2][c] + view[3][c];
    float cn[3];
    for (int c = 0; c < 3; ++c) cn[c] = wn[0] * cam[0][c] + wn[1] * cam[1][c] + wn[2] * cam[2][c];
    MeshVertex& o = verts[v];
    float w = clipv[3];
    o.ok = w > 1e-3f;
    if (!o.ok) continue;
    float q = 1.0f / w;
    o.sx = clipv[0] * q;
    o.sy = clipv[1] * q;
    o.grow = h[0] * q;
    float colour[4];
    if (haloOn) {
      colour[0] = h[1];
      colour[1] = h[2];
      colour[2] = h[3];
      colour[3] = haloAlpha;
    } else {
      // Light directions are in camera space with z negated.
      // Summed in scalars, light by light as ever: an array indexed in a
      // loop stays in memory, each addition waiting on the last one's store.
      const float l0 = cn[0], l1 = cn[1], l2 = -cn[2];
      float red = lightColour[4][0], green = lightColour[4][1], blue = lightColour[4][2];
      for (int k = 0; k < 4; ++k) {
        const float d = l0 * lightDir[0][k] + l1 * lightDir[1][k] + l2 * lightDir[2][k];
        if (d > 0.0f) {
          red += lightColour[k][0] * d;
          green += lightColour[k][1] * d;
          blue += lightColour[k][2] * d;
        }
      }
      colour[0] = red;
      colour[1] = green;
      colour[2] = blue;
      colour[3] = kMeshAlpha;
    }
    // PACKED forms: ST with Q, RGBA one byte per word, XYZ2 per word.
    for (int c = 0; c < 4; ++c) o.rgba[c] = static_cast<uint32_t>(bounded(colour[c], 0.0f, 255.0f));
    float s = static_cast<float>(st[0]) / 4096.0f, t = static_cast<float>(st[1]) / 4096.0f;
    o.st[0] = std::bit_cast<uint32_t>(s * q);
    o.st[1] = std::bit_cast<uint32_t>(t * q);
    o.st[2] = std::bit_cast<uint32_t>(q);
    o.st[3] = 0;
    o.depth = bounded(clipv[2] * q * kDepthUnscale, 0.0f, 65535.0f);
  }
  // The halo pass draws every triangle grown outward on the screen by the
  // halo's size over the depth (each edge moved out, the corners mitred), so
  // the model's silhouette widens by that much whatever way its faces point.
  if (haloOn)
    for (int v = 0; v + 2 < n; v += 3) growTriangle(&verts[v]);
  for (int v = 0; v < n; ++v) {
    MeshVertex& o = verts[v];
    if (!o.ok) continue;
    float fx = o.sx * 16.0f + 32768.0f, fy = o.sy * 16.0f + 32768.0f;
    if (clip && (fx < 0.0f || fx > 65535.0f || fy < 0.0f || fy > 65535.0f)) o.ok = false;
    o.xyz[0] = toFixed(fx) & 0xFFFF;
    o.xyz[1] = toFixed(fy) & 0xFFFF;
    o.xyz[2] = static_cast<uint32_t>(o.depth);
    o.xyz[3] = 0;
  }
  uint8_t* out = reinterpret_cast<uint8_t*>(row(r, kOutput + 1));
  int emitted = 0;
  for (int v = 0; v + 2 < n; v += 3) {
    if (!verts[v].ok || !verts[v + 1].ok || !verts[v + 2].ok) continue;
    for (int k = 0; k < 3; ++k) {
      const MeshVertex& o = verts[v + k];
      std::memcpy(out, o.st, 16);
      std::memcpy(out + 16, o.rgba, 16);
      std::memcpy(out + 32, o.xyz, 16);
      out += 48;
    }
    emitted += 3;
  }
  if (emitted == 0) return;
  uint64_t* tag = reinterpret_cast<uint64_t*>(row(r, kOutput));
  tag[0] = gsGifTag(static_cast<uint32_t>(emitted), true, true, kMeshPrim, GS_GIF_PACKED, 3);
  tag[1] = 0x512;  // ST, RGBAQ, XYZ2
  r.kick(kOutput);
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
