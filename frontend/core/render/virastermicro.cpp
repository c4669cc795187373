// The raster microprogram: transforms, lights, fogs, clips and culls the
// strips and fans that the renderer's packets unpack into VU1 data memory,
// and sends each through every pass of the current material packet.
#include "frontend/core/render/virastermicro.h"

#include <algorithm>

#include <cmath>
#include <cstring>

#include "frontend/core/render/viraster.h"
#include "frontend/core/render/virastermicromath.h"
#include "platform/dma.h"
#include "platform/log.h"
#include "platform/mainmem.h"

namespace virastermicro {
namespace {

// vertexCount clamps to this, and the vertex arrays below are sized by it.
constexpr int kMaxVertices = 24;
// Clipping a triangle against one plane adds at most one vertex, so six planes give at most 3 + 6
// = 9, well within this limit.
constexpr int kMaxClipped = 16;
constexpr uint32_t kMaterialCount = 435;  // count quadword, then 17 per pass
// Pass p starts at 436 + 17 * p. Six passes end at quadword 537, just short of the output packet
// at 539.
constexpr uint32_t kPassBase = 436;
constexpr uint32_t kPacket = 539;
// The packet area holds 612 - 539 = 73 quadwords, exactly a textured strip of 24 vertices: one tag
// plus 3 * 24. Longer wireframe packets are handled in MPassRender.
constexpr uint32_t kPacketLimit = 612;  // the blend matrices start here
constexpr uint32_t kBlends = VIRaster::ObjectBlendsBuffer;
constexpr uint32_t kPreTrans = VIRaster::PreTransBuffer;

// What VIRInit took from the matrix block, with the ambient term replaced by
// each VIRMaterial.
struct State {
  M4 full;          // 0-3: model-view x projection x clip-to-screen
  M4 mvp;           // 4-7: model-view x projection
  V4 sun;           // 12: (x, -z, y)
  V4 point;         // 13: position, 1 / range
  int32_t inRange = 1;
  float k015 = 0.15f;
  float objectAlpha = 1.0f;
  V4 sunColor;      // 15
  V4 pointColor;    // 16
  V4 ambient;       // 17
  V4 scales;        // 18
  V4 fog;           // 19: scale, offset, lower, upper
  V4 staticColor;   // 20
} gState;

// Selects how light() uses the vertex colour and what alpha it returns. The Static kinds and
// SunAlpha use vertex alpha to scale the sunlight and return alpha 1, while Standard passes it
// through.
enum class Light { Standard, Static, StaticNoPoint, SunAlpha, NoNormal };

struct Vtx {
  V4 c;                      // clip position
  float sx = 0, sy = 0, sz = 0;  // screen
  float u = 0, v = 0, q = 0, f = 0;
  V4 col;
  uint32_t flags = 0;
  // Set when the triangle ending at this vertex must not be drawn. The vertex is still sent,
  // because later triangles use it as a corner.
  bool adc = false;
  // Marks a vertex made by intersect(), which has a clip position but no screen position yet.
  bool isNew = false;
};

// One bit per violated plane, compared strictly, so a point exactly on a plane is inside. For
// example, (3, 0, -5) with w = 2 gives 1 for x > w plus 32 for z < -w, so 33.
uint32_t clipFlags(V4 c) {
  uint32_t f = 0;
  if (c.x > c.w) f |= 1;
  if (c.x < -c.w) f |= 2;
  if (c.y > c.w) f |= 4;
  if (c.y < -c.w) f |= 8;
  if (c.z > c.w) f |= 16;
  if (c.z < -c.w) f |= 32;
  return f;
}

// Undoes the stored axis swap: (x, -z, y) comes back as (x, y, z). A direction of (0, -1, 0) is
// stored as (0, 0, -1) and read back here as (0, -1, 0).
V4 sunDirection() { return {gState.sun.x, gState.sun.z, -gState.sun.y, 0}; }

// Distance attenuation and the normal's share of the point light.
void pointTerms(V4 p, V4 n, bool withNormal, float &att, float &term) {
  V4 l = {gState.point.x - p.x, gState.point.y - p.y, gState.point.z - p.z, 0};
  float d = std::sqrt(dot3(l, l));
  // point.w is 1 / range, so the light falls off linearly: at distance 5 with range 20, att = 1 -
  // 5 * 0.05 = 0.75. At the range and beyond it is 0.
  att = 1.0f - std::min(1.0f, d * gState.point.w);
  if (!withNormal) {
    term = att;
    return;
  }
  // The distance test avoids dividing by zero when the vertex lies exactly at the light.
  float facing = d > 0.0f ? std::max(0.0f, dot3(n, l) / d) : 0.0f;
  term = att * facing;
}

V4 light(Light kind, V4 p, V4 n, V4 cv) {
  V4 a = gState.ambient;
  V4 cs = gState.sunColor;
  V4 cp = gState.pointColor;
  V4 k = gState.staticColor;
  // The dot product is negated, so a normal pointing against the sun's direction is lit and one
  // pointing along it gets 0.
  float sun = std::max(0.0f, -dot3(n, sunDirection()));
  float att = 0, point = 0;
  V4 out;
  switch (kind) {
    case Light::Standard:
      pointTerms(p, n, true, att, point);
      out = cv + a + cs * sun + cp * point;
      out.w = cv.w;
      break;
    case Light::Static:
      pointTerms(p, n, true, att, point);
      // Sunlight is scaled by both the vertex alpha and the static colour's w. With sun 0.8, cv.w
      // 0.5 and k.w 1 the share is 0.4. The point light is not scaled this way.
      out = cv + a + k + cs * (sun * cv.w * k.w) + cp * point;
      out.w = 1.0f;
      break;
    case Light::StaticNoPoint:
      out = cv + a + k + cs * (sun * cv.w * k.w);
      out.w = 1.0f;
      break;
    case Light::SunAlpha:
      pointTerms(p, n, true, att, point);
      out = cv + a + cs * (sun * cv.w) + cp * point;
      out.w = 1.0f;
      break;
    case Light::NoNormal:
      pointTerms(p, n, false, att, point);
      // With no normal to test, both lights contribute the fixed fraction k015, and the vertex
      // colour is ignored.
      out = a + cs * gState.k015 + cp * (gState.k015 * att);
      out.w = gState.objectAlpha;
      break;
  }
  // Only the upper end is capped, and alpha is left as the case above set it.
  out.x = std::min(out.x, 1.0f);
  out.y = std::min(out.y, 1.0f);
  out.z = std::min(out.z, 1.0f);
  return out;
}

Vtx transform(V4 p, V4 tex, V4 n, V4 cv, Light kind) {
  Vtx v;
  // The fourth component may carry other data, such as packedStrip's group number, so it is forced
  // to 1 before the matrices are applied.
  p.w = 1.0f;
  V4 s = mul(p, gState.full);
  v.c = mul(p, gState.mvp);
  // The divide is done even for vertices outside the view volume, where the screen position may be
  // meaningless. drawPrimitive therefore checks the clip flags before using screen coordinates for
  // culling.
  float q = 1.0f / s.w;
  v.sx = s.x * q;
  v.sy = s.y * q;
  v.sz = s.z * q;
  // Fog is linear in w and then held between the lower and upper limits. Scale -0.5, offset 300
  // and w = 200 give 200, which stays as it is within limits of 0 and 255.
  v.f = std::min(gState.fog.w, std::max(gState.fog.z, s.w * gState.fog.x + gState.fog.y));
  v.u = tex.x;
  v.v = tex.y;
  v.q = tex.z * q;
  v.flags = clipFlags(v.c);
  v.col = light(kind, p, n, cv);
  return v;
}

// Twice the signed screen area of the triangle; the sign gives its winding. Points (0,0), (1,0),
// (1,1) give 1, which counts as front-facing.
float cross(const Vtx &a, const Vtx &b, const Vtx &c) {
  return (b.sx - a.sx) * (c.sy - b.sy) - (b.sy - a.sy) * (c.sx - b.sx);
}

void putXyzf(const HostVuRun &run, uint32_t q, const Vtx &v, bool adc) {
  // Coordinates carry four fraction bits, so x = 100.5 becomes 1608. Fog starts at bit 4 of the
  // last word, and bit 15 is the ADC flag that suppresses drawing: fog 200 is 0xC80, or 0x8C80
  // with ADC.
  storeI(run, q, toInt(v.sx * 16.0f), toInt(v.sy * 16.0f), toInt(v.sz * 16.0f),
         toInt(v.f * 16.0f) | (adc ? 0x8000 : 0));
}

void putColour(const HostVuRun &run, uint32_t q, V4 lit, V4 pass) {
  storeI(run, q, toInt(lit.x * pass.x), toInt(lit.y * pass.y), toInt(lit.z * pass.z), toInt(lit.w * pass.w));
}

// Sends the vertices through every pass of the material packet: each pass's
// register packet, then the primitive in the pass's form.
void MPassRender(const HostVuRun &run, const Vtx *v, int n, bool fan) {
  // Both callers pass at least three vertices, which the wireframe path relies on when it starts
  // at v[1].
  int passes = run.ints(kMaterialCount)[0];
  for (int p = 0; p < passes; ++p) {
    uint32_t base = kPassBase + 17 * static_cast<uint32_t>(p);
    // The pass's registers go to the GS before its primitive, which is drawn under them.
    run.kick(base + 1);
    int kind = run.ints(base)[0];
    // Each pass holds three ready GIF tags: strip at 10, fan at 11 and lines at 12. The copy made
    // below gets its own loop count, so the material packet itself is not altered.
    uint32_t tmpl = base + (kind == 2 ? 12 : fan ? 11 : 10);
    const uint32_t *t = reinterpret_cast<const uint32_t *>(run.ints(tmpl));
    // Wireframe uses one starting point and four points per triangle, so four vertices give 4 * 2
    // + 1 = 9 loops. The tag's low half is then 9 with the end-of-packet bit, 0x8009.
    int loops = kind == 2 ? 4 * (n - 2) + 1 : n;
    uint32_t tagLo = (t[0] & ~0xFFFFu) | static_cast<uint32_t>(loops) | 0x8000u;
    uint32_t words[4] = {tagLo, t[1], t[2], t[3]};
    int packetQwords = 1 + (kind == 2 ? 2 * loops : kind == 0 ? 2 * n : 3 * n);
    // A long wireframe packet reaches into the blend matrices: what it
    // covers there is put back once the GS has taken the packet.
    uint8_t saved[16 * 256];
    // The worst case is a wireframe of 24 vertices: 1 + 2 * 89 = 179 quadwords from 539, which
    // runs 106 past the limit.
    uint32_t over = kPacket + static_cast<uint32_t>(packetQwords) > kPacketLimit
                        ? kPacket + static_cast<uint32_t>(packetQwords) - kPacketLimit
                        : 0;
    if (over > 256) over = 256;
    for (uint32_t i = 0; i < over; ++i) std::memcpy(saved + 16 * i, run.floats(kPacketLimit + i), 16);
    std::memcpy(run.ints(kPacket), words, 16);
    uint32_t q = kPacket + 1;
    V4 passColour = loadF(run, base + 13);
    if (kind == 2) {
      auto line = [&](const Vtx &x, bool adc) {
        storeI(run, q++, 255, 255, 255, 255);
        putXyzf(run, q++, x, adc);
      };
      // The line strip starts at v[1] and visits c, a, c - 1, c for each triangle. It ends on
      // v[c], which is the next triangle's c - 1, so no joining line is needed. ADC on the four
      // points hides a rejected triangle while still moving the current point along.
      line(v[1], false);
      for (int c = 2; c < n; ++c) {
        int a = fan ? 0 : c - 2;
        bool adc = v[c].adc;
        line(v[c], adc);
        line(v[a], adc);
        line(v[c - 1], adc);
        line(v[c], adc);
      }
    } else if (kind == 0) {
      for (int i = 0; i < n; ++i) {
        putColour(run, q++, v[i].col, passColour);
        putXyzf(run, q++, v[i], v[i].adc);
      }
    } else {
      V4 r0 = loadF(run, base + 14), r1 = loadF(run, base + 15), r2 = loadF(run, base + 16);
      // The pass's texture matrix: r0 and r1 are its two rows and r2 is the offset.
      auto tu = [&](const Vtx &x) { return x.u * r0.x + x.v * r1.x + r2.x; };
      auto tv = [&](const Vtx &x) { return x.u * r0.y + x.v * r1.y + r2.y; };
      float ou = 0, ov = 0;
      // The shift is a whole number shared by all vertices, so a repeating texture looks the same.
      // A first u of 7.3 gives trunc(6.8) = 6 and becomes 1.3.
      if (kind == 1 && n > 0) {
        // Keeps a repeating strip's coordinates near the origin.
        ou = std::trunc(tu(v[0]) - 2047.0f / 4096.0f);
        ov = std::trunc(tv(v[0]) - 2047.0f / 4096.0f);
      }
      for (int i = 0; i < n; ++i) {
        float u = tu(v[i]) - ou, vv = tv(v[i]) - ov;
        // Coordinates are stored multiplied by q because the GS divides by the interpolated q at
        // each pixel, which gives perspective-correct texturing.
        storeF(run, q++, {u * v[i].q, vv * v[i].q, v[i].q, 0.0f});
        putColour(run, q++, v[i].col, passColour);
        putXyzf(run, q++, v[i], v[i].adc);
      }
    }
    run.kick(kPacket);
    for (uint32_t i = 0; i < over; ++i) std::memcpy(run.floats(kPacketLimit + i), saved + 16 * i, 16);
  }
}

// Clip-space coordinate a plane bit tests, and whether the plane is "greater".
float planeE(const Vtx &v, uint32_t bit) {
  switch (bit) {
    case 1: return v.c.x - v.c.w;
    case 2: return v.c.x + v.c.w;
    case 4: return v.c.y - v.c.w;
    case 8: return v.c.y + v.c.w;
    case 16: return v.c.z - v.c.w;
    default: return v.c.z + v.c.w;
  }
}

bool inside(const Vtx &v, uint32_t bit) { return (clipFlags(v.c) & bit) == 0; }

// The crossing point, measured from the end whose e is smaller (the negative
// one), so that both directions of an edge give the same point.
Vtx intersect(const Vtx &p, const Vtx &q, uint32_t bit) {
  // Called only for an edge with one end on each side of the plane, so ep and eq differ and the
  // division below cannot be by zero.
  float ep = planeE(p, bit), eq = planeE(q, bit);
  const Vtx &end = ep < eq ? p : q;
  const Vtx &other = ep < eq ? q : p;
  float ee = std::min(ep, eq), eo = std::max(ep, eq);
  // With ee = -1 and eo = 3, t = -1 / -4 = 0.25, a quarter of the way from the negative end.
  float t = ee / (ee - eo);
  Vtx r;
  r.c = end.c + (other.c - end.c) * t;
  r.u = end.u + (other.u - end.u) * t;
  r.v = end.v + (other.v - end.v) * t;
  r.q = end.q + (other.q - end.q) * t;
  r.f = end.f + (other.f - end.f) * t;
  r.col = end.col + (other.col - end.col) * t;
  // A new point can still lie outside planes not yet processed, so its flags are worked out
  // afresh.
  r.flags = clipFlags(r.c);
  r.isNew = true;
  return r;
}

// Clips triangle k of a strip or fan against the planes its vertices
// violate and draws what is left as a fan.
void clipTriangle(const HostVuRun &run, const Vtx *v, int k, bool fan) {
  Vtx work[2][kMaxClipped + 1];
  int count = 3;
  int order[3];
  // Odd strip triangles are taken in reverse, for example 3, 2, 1 for k = 3, so that the winding
  // test on the resulting fan has the same sign for every triangle.
  if (fan) {
    order[0] = 0, order[1] = k - 1, order[2] = k;
  } else if (k % 2 == 0) {
    order[0] = k - 2, order[1] = k - 1, order[2] = k;
  } else {
    order[0] = k, order[1] = k - 1, order[2] = k - 2;
  }
  uint32_t all = 0;
  for (int i = 0; i < 3; ++i) {
    work[0][i] = v[order[i]];
    work[0][i].isNew = false;
    // drawPrimitive has already set ADC on the original vertex to keep the triangle out of the
    // strip; the copy must start clear or the clipped piece would be hidden too.
    work[0][i].adc = false;
    all |= v[order[i]].flags;
  }
  int cur = 0;
  static const uint32_t kPlanes[6] = {16, 32, 1, 2, 4, 8};
  for (uint32_t bit : kPlanes) {
    if (!(all & bit)) continue;
    const Vtx *in = work[cur];
    Vtx *out = work[cur ^ 1];
    int m = 0;
    for (int i = 0; i < count; ++i) {
      const Vtx &a = in[i];
      const Vtx &b = in[(i + 1) % count];
      bool ai = inside(a, bit), bi = inside(b, bit);
      // Each edge emits its start if that is inside, then the crossing if the ends differ. One
      // corner outside turns three vertices into four; two corners outside leave three.
      if (ai && m < kMaxClipped) out[m++] = a;
      if (ai != bi && m < kMaxClipped) {
        out[m] = intersect(a, b, bit);
        // Brings in planes that no original vertex violated but a new point does, provided their
        // turn is still to come.
        all |= out[m].flags;
        ++m;
      }
    }
    count = m;
    cur ^= 1;
    if (count == 0) return;
  }
  Vtx *poly = work[cur];
  M4 clipToScreen = loadM(run, 8);
  for (int i = 0; i < count; ++i) {
    // Surviving original vertices keep the screen position from transform(). New ones are
    // projected from clip space, and their interpolated q is replaced because 1/w does not vary
    // linearly along a clip-space edge.
    if (!poly[i].isNew) continue;
    V4 s = mul(poly[i].c, clipToScreen);
    float q = 1.0f / s.w;
    poly[i].sx = s.x * q;
    poly[i].sy = s.y * q;
    poly[i].sz = s.z * q;
    poly[i].q = q;
  }
  for (int j = 2; j < count; ++j) poly[j].adc = cross(poly[0], poly[j - 1], poly[j]) < 0.0f;
  if (count >= 3) MPassRender(run, poly, count, true);
}

// Rejects, clips and culls the triangles by the ADC bit, then draws what
// is left of the strip or fan in one go.
void drawPrimitive(const HostVuRun &run, Vtx *v, int n, bool fan) {
  bool drawable = false;
  for (int k = 2; k < n; ++k) {
    const Vtx &a = v[fan ? 0 : k - 2];
    const Vtx &b = v[k - 1];
    const Vtx &c = v[k];
    // All three corners lie outside one common plane, so no part can be visible and clipping is
    // not needed.
    if (a.flags & b.flags & c.flags) {
      v[k].adc = true;
      continue;
    }
    // The clipped piece is drawn at once as its own fan, ahead of the rest of the primitive, and
    // the original triangle is masked.
    if (a.flags | b.flags | c.flags) {
      v[k].adc = true;
      clipTriangle(run, v, k, fan);
      continue;
    }
    float z = cross(a, b, c);
    // Winding alternates along a strip, so the sign test flips for odd k; fans keep one sign. For
    // example, an area of -4 is culled at k = 2 but kept at k = 3.
    bool back = fan || k % 2 == 0 ? z < 0.0f : z >= 0.0f;
    if (back) {
      v[k].adc = true;
      continue;
    }
    drawable = true;
  }
  // The full vertex list is sent even when some triangles are masked, since their vertices still
  // serve as corners for neighbours. With fewer than three vertices, or no surviving triangle,
  // nothing is sent.
  if (drawable) MPassRender(run, v, n, fan);
}

int vertexCount(const HostVuRun &run) {
  int n = run.ints(run.top)[0];
  return n < 0 ? 0 : std::min(n, kMaxVertices);
}

// Strips and fans of float vertices: position, texture coordinate, normal,
// colour.
void floatPrimitive(const HostVuRun &run, bool fan, Light kind) {
  int n = vertexCount(run);
  Vtx v[kMaxVertices];
  for (int i = 0; i < n; ++i) {
    // The count takes the first quadword at top, then each vertex takes four: vertex 2 starts at
    // top + 9.
    uint32_t q = run.top + 1 + 4 * static_cast<uint32_t>(i);
    v[i] = transform(loadF(run, q), loadF(run, q + 1), loadF(run, q + 2), loadF(run, q + 3), kind);
  }
  drawPrimitive(run, v, n, fan);
}

// Packed strips of four integer quadwords, scaled by the packing scales.
void packedStrip(const HostVuRun &run, Light kind, bool preTranslate) {
  int n = vertexCount(run);
  Vtx v[kMaxVertices];
  V4 k = gState.scales;
  for (int i = 0; i < n; ++i) {
    uint32_t q = run.top + 1 + 4 * static_cast<uint32_t>(i);
    V4 p = loadI(run, q) * k.x;
    if (preTranslate) {
      // The low five bits of the position's fourth word pick one of 32 translations. They are
      // added after scaling, so they are in unpacked units.
      uint32_t group = static_cast<uint32_t>(run.ints(q)[3]) & 31;
      p = p + loadF(run, kPreTrans + group);
    }
    v[i] = transform(p, loadI(run, q + 1) * k.y, loadI(run, q + 2) * k.z, loadI(run, q + 3) * k.w, kind);
  }
  drawPrimitive(run, v, n, false);
}

const char *const kMarkError = "VU1: no microprogram at entry %d\n";

const int kEntries[] = {0, kBbRenderOffset, VIRaster::RMaterialOffset, VIRaster::RFanOffset,
                        VIRaster::RStripOffset, VIRaster::RStrip2Offset, VIRaster::RStrip3Offset,
                        VIRaster::RStrip4Offset, VIRaster::RStrip5Offset, VIRaster::RStrip6Offset};
constexpr int kEntryCount = sizeof(kEntries) / sizeof(kEntries[0]);
// Parallel to kEntries: the program each entry had before Install, or null if there was none to
// fall back on.
HostMicroprogram gPrevious[kEntryCount] = {};
bool gInstalled = false;

void runRaster(HostVuRun &run) {
  switch (run.entry) {
    case VIRaster::RInitOffset: VIRInit(run); return;
    case VIRaster::RMaterialOffset: VIRMaterial(run); return;
    case VIRaster::RFanOffset: VIRFan(run); return;
    case VIRaster::RStripOffset: VIRStrip(run); return;
    case VIRaster::RStrip2Offset: VIRStrip2(run); return;
    case VIRaster::RStrip3Offset: VIRStrip3(run); return;
    case VIRaster::RStrip4Offset: VIRStrip4(run); return;
    case VIRaster::RStrip5Offset: VIRStrip5(run); return;
    case VIRaster::RStrip6Offset: VIRStrip6(run); return;
    default: hostFatal(kMarkError, run.entry);
  }
}

void dispatch(HostVuRun &run) {
  // Chooses the program by what was last uploaded to micro memory, not by the entry number alone,
  // since raster and billboard code can occupy the same addresses. buildMicrocode stores a mark in
  // the top 16 bits and the instruction's own address in the low 16. Anything else goes to the
  // program bound before Install.
  uint64_t word = hostVuMicroWord(HostVif::Vif1, static_cast<uint32_t>(run.entry));
  uint64_t mark = word >> 48;
  bool atEntry = (word & 0xFFFF) == static_cast<uint64_t>(run.entry);
  if (mark == kRasterMark && atEntry) {
    runRaster(run);
    return;
  }
  if (mark == kBillboardMark && atEntry) {
    if (run.entry == kBbInitOffset) {
      VIBbInit(run);
    } else if (run.entry == kBbRenderOffset) {
      VIBbRender(run);
    } else {
      hostFatal(kMarkError, run.entry);
    }
    return;
  }
  for (int i = 0; i < kEntryCount; ++i) {
    if (kEntries[i] == run.entry && gPrevious[i] != nullptr) {
      gPrevious[i](run);
      return;
    }
  }
  hostFatal(kMarkError, run.entry);
}

// A chain of MPG transfers of 256 instructions each, ending in a return tag.
// The first word of each transfer's codes sets the write cycle (1:1) that
// the renderer's unpacks rely on.
VIDmaTag *buildMicrocode(uint64_t mark, int instructions) {
  // For 300 instructions there are 2 chunks and 2 * 129 + 1 = 259 quadwords reserved: a tag and up
  // to 128 quadwords per chunk, plus the return tag.
  int chunks = (instructions + 255) / 256;
  int qwords = chunks * (1 + 128) + 1;
  auto *chain = static_cast<VIDmaTag *>(hostMainMemStatic(static_cast<uint32_t>(16 * qwords), 16));
  VIDmaTag *w = chain;
  for (int c = 0; c < chunks; ++c) {
    int first = 256 * c;
    int count = std::min(256, instructions - first);
    int pairs = (count + 1) / 2;
    w->tag = hostDmaTag(DMA_TAG_CNT, static_cast<uint32_t>(pairs), 0);
    // The count field has eight bits, and a full chunk of 256 is written as 0, which the VIF reads
    // as 256.
    uint32_t mpg = 0x4A000000u | static_cast<uint32_t>(count & 0xFF) << 16 | static_cast<uint32_t>(first);
    w->upper = uint64_t{0x01000101u} | uint64_t{mpg} << 32;
    ++w;
    for (int i = 0; i < pairs; ++i, ++w) {
      uint64_t a = static_cast<uint64_t>(first + 2 * i);
      // Each 64-bit instruction slot carries the mark and its own address instead of code, which
      // is the pattern dispatch looks for.
      w->tag = mark << 48 | a;
      w->upper = mark << 48 | (a + 1);
    }
  }
  w->tag = hostDmaTag(DMA_TAG_RET, 0, 0);
  w->upper = 0;
  return chain;
}

}  // namespace

VIDmaTag *RasterMicrocode() {
  // The static local builds the chain once; later calls return the same memory.
  static VIDmaTag *chain = buildMicrocode(kRasterMark, kRasterInstructions);
  return chain;
}

VIDmaTag *BillboardMicrocode() {
  static VIDmaTag *chain = buildMicrocode(kBillboardMark, kBillboardInstructions);
  return chain;
}

void Install() {
  if (gInstalled) return;
  for (int i = 0; i < kEntryCount; ++i) {
    HostMicroprogram bound = hostVuProgram(HostVif::Vif1, kEntries[i]);
    // If dispatch is already bound it is recorded as null, because keeping it as the fallback
    // would make dispatch call itself without end.
    gPrevious[i] = bound == dispatch ? nullptr : bound;
    hostVuSetProgram(HostVif::Vif1, kEntries[i], dispatch);
  }
  gInstalled = true;
}

void Uninstall() {
  if (!gInstalled) return;
  for (int i = 0; i < kEntryCount; ++i) {
    // Puts back what Install recorded, including null for entries that had no earlier program.
    hostVuSetProgram(HostVif::Vif1, kEntries[i], gPrevious[i]);
    gPrevious[i] = nullptr;
  }
  gInstalled = false;
}

void VIRInit(HostVuRun &run) {
  // Must run before any strip or fan, since they read these copies and not VU1 memory. The
  // clip-to-screen matrix at 8 is the exception: clipTriangle loads it each time.
  gState.full = loadM(run, 0);
  gState.mvp = loadM(run, 4);
  gState.sun = loadF(run, 12);
  gState.point = loadF(run, 13);
  // Quadword 14 mixes types: word 0 is an integer, while words 1 and 3 are floats.
  gState.inRange = run.ints(14)[0];
  gState.k015 = run.floats(14)[1];
  gState.objectAlpha = run.floats(14)[3];
  gState.sunColor = loadF(run, 15);
  gState.pointColor = loadF(run, 16);
  gState.ambient = loadF(run, 17);
  gState.scales = loadF(run, 18);
  gState.fog = loadF(run, 19);
  gState.staticColor = loadF(run, 20);
}

// The new ambient stays in force until the next VIRMaterial or VIRInit.
void VIRMaterial(HostVuRun &run) { gState.ambient = loadF(run, 17); }

void VIRFan(HostVuRun &run) { floatPrimitive(run, true, Light::Standard); }

void VIRStrip(HostVuRun &run) { floatPrimitive(run, false, Light::Standard); }

void VIRStrip2(HostVuRun &run) {
  // With the point light out of range, the variant without its term gives the strip its static and
  // sun lighting alone.
  if (gState.inRange == 0) {
    VIRStrip7(run);
    return;
  }
  packedStrip(run, Light::Static, false);
}

// Has no entry of its own in runRaster and is reached through VIRStrip2.
void VIRStrip7(HostVuRun &run) { packedStrip(run, Light::StaticNoPoint, false); }

void VIRStrip3(HostVuRun &run) { packedStrip(run, Light::SunAlpha, true); }

void VIRStrip4(HostVuRun &run) {
  int n = vertexCount(run);
  V4 k = gState.scales;
  uint32_t first = run.top + 1;
  for (int i = 0; i < n; ++i) {
    uint32_t in = first + 5 * static_cast<uint32_t>(i);
    V4 p = loadI(run, in) * k.x;
    p.w = 1.0f;
    V4 tex = loadI(run, in + 1) * k.y;
    V4 nrm = loadI(run, in + 2) * k.z;
    V4 wgt = loadI(run, in + 3) * k.w;
    const int32_t *bone = run.ints(in + 4);
    float weights[4] = {wgt.x, wgt.y, wgt.z, wgt.w};
    V4 ps, ns;
    for (int b = 0; b < 4; ++b) {
      // Each blend matrix takes four quadwords, so bone 3 is at kBlends + 12. The weighted results
      // are summed without normalising, so the weights must add up to 1 to keep the position's
      // scale.
      M4 m = loadM(run, kBlends + 4 * (static_cast<uint32_t>(bone[b]) & 0x7F));
      ps = ps + mul(p, m) * weights[b];
      M4 r = m;
      // Removes the translation so that normals are only rotated and scaled.
      r.r[3] = V4();
      ns = ns + mul({nrm.x, nrm.y, nrm.z, 0.0f}, r) * weights[b];
    }
    float len = std::sqrt(dot3(ns, ns));
    // A zero-length sum is left as it is, which avoids a division by zero.
    if (len > 0.0f) ns = ns * (1.0f / len);
    // Rewritten in place as a float vertex of four quadwords.
    uint32_t out = first + 4 * static_cast<uint32_t>(i);
    // Output never overtakes input: vertex i is read from 5i to 5i + 4 and written from 4i to 4i +
    // 3. Vertex 1, for example, writes 4 to 7 while the next read starts at 10.
    storeF(run, out, {ps.x, ps.y, ps.z, 1.0f});
    storeF(run, out + 1, tex);
    storeF(run, out + 2, {ns.x, ns.y, ns.z, 0.0f});
    // A black vertex colour adds nothing to the light, and its alpha of 1 becomes the output alpha
    // under Standard lighting.
    storeF(run, out + 3, {0.0f, 0.0f, 0.0f, 1.0f});
  }
  floatPrimitive(run, false, Light::Standard);
}

void VIRStrip5(HostVuRun &run) { floatPrimitive(run, false, Light::SunAlpha); }

void VIRStrip6(HostVuRun &run) {
  int n = vertexCount(run);
  Vtx v[kMaxVertices];
  V4 k = gState.scales;
  for (int i = 0; i < n; ++i) {
    uint32_t q = run.top + 1 + 2 * static_cast<uint32_t>(i);
    // These vertices have just a position and a texture coordinate, two quadwords each. The empty
    // normal and colour do not affect the result under NoNormal.
    v[i] = transform(loadI(run, q) * k.x, loadI(run, q + 1) * k.y, V4(), V4(), Light::NoNormal);
  }
  drawPrimitive(run, v, n, false);
}

void DebugDumpRegs() {
  auto row = [](const char *name, const V4 &v) { hostPrintf("%s %f %f %f %f\n", name, v.x, v.y, v.z, v.w); };
  for (int i = 0; i < 4; ++i) row("full", gState.full.r[i]);
  for (int i = 0; i < 4; ++i) row("mvp", gState.mvp.r[i]);
  row("sun", gState.sun);
  row("point", gState.point);
  row("sun colour", gState.sunColor);
  row("point colour", gState.pointColor);
  row("ambient", gState.ambient);
  row("scales", gState.scales);
  row("fog", gState.fog);
  row("static", gState.staticColor);
  hostPrintf("in range %d\n", gState.inRange);
}

}  // namespace virastermicro
