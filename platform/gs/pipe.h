// The pieces of the pixel pipeline that both rasterisers share: the drawing
// state decoded once per primitive, texel fetches and filtering, the alpha
// test, attribute planes and the conversions of interpolated values. The
// reference rasteriser (raster.cpp) and the span rasteriser (span.cpp) use the
// same functions here, so that they cannot round differently.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/gs/gs_internal.h"

namespace gs {

// PRIM (or PRMODE) bits of the primitive being drawn.
struct Attr {
  int type = 0;
  bool iip = false, tme = false, fge = false, abe = false, fst = false;
  int ctxt = 0;
};

inline Attr currentAttr() {
  const State& s = state();
  const uint64_t prim = s.reg[GS_PRIM];
  const uint64_t bits = (s.reg[GS_PRMODECONT] & 1) ? prim : s.reg[GS_PRMODE];
  Attr a;
  a.type = static_cast<int>(prim & 7);
  a.iip = (bits >> 3) & 1;
  a.tme = (bits >> 4) & 1;
  a.fge = (bits >> 5) & 1;
  a.abe = (bits >> 6) & 1;
  a.fst = (bits >> 8) & 1;
  a.ctxt = static_cast<int>((bits >> 9) & 1);
  return a;
}

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int ch(uint32_t c, int i) { return static_cast<int>((c >> (8 * i)) & 0xFF); }

// Everything a pixel needs, decoded once per primitive.
struct Pipe {
  const Layout* fl = nullptr;
  uint32_t fbp = 0, fbw = 0, fbmsk = 0;
  int fpsm = 0;
  const Layout* zl = nullptr;
  uint32_t zbp = 0, zmax = 0;
  bool zmsk = false;
  bool zte = false;
  int ztst = 1;
  bool ate = false;
  int atst = 1, afail = 0;
  int aref = 0;
  bool date = false, datm = false;
  bool abe = false, pabe = false;
  int ba = 0, bb = 0, bc = 0, bd = 0, fix = 0;
  bool dither = false;
  int dimx[4][4] = {};
  bool colclamp = true, fba = false;
  bool readsFrame = true;  // blending, the destination alpha test or a mask need the old pixel
  int scanmsk = 0;
  int scax0 = 0, scax1 = 0, scay0 = 0, scay1 = 0;
  // Texture.
  bool tme = false, fst = false;
  uint64_t tex0 = 0;
  int tw = 1, th = 1;
  int wms = 0, wmt = 0, minu = 0, maxu = 0, minv = 0, maxv = 0;
  int tfx = 0;
  bool tcc = false;
  bool magLinear = false, minLinear = false;
  bool lodFixed = true;
  double lodK = 0.0;
  int lodL = 0;
  bool fixedFilter = true;  // one filter for the whole primitive
  bool linearFixed = false;
  // The texture's memory and palette, decoded once.
  const Layout* tl = nullptr;
  uint32_t tbp = 0, tbw = 0;
  int tpsm = 0;
  int clutMode = 0;  // 0 direct, 1 palette of 32-bit colours, 2 of 16-bit
  uint32_t clutOffset = 0;
  uint32_t texaA0 = 0, texaA1 = 0;
  bool aem = false;
  bool fge = false;
  uint32_t fogcol = 0;
};

Pipe makePipe(const Attr& a);
// Stops on a frame, Z or texture format the GS does not know, as drawing would.
void checkFormats(const Attr& a);
// Draws the primitive of the first count vertices of the queue with the picture on.
void drawQueued(const Attr& at, int count);

inline int wrap(int x, int mode, int size, int mn, int mx) {
  switch (mode) {
    case 0: return x & (size - 1);
    case 1: return x < 0 ? 0 : (x >= size ? size - 1 : x);
    case 2: return x < mn ? mn : (x > mx ? mx : x);
    default: return (x & mn) | mx;
  }
}

// A texture element's bits as 0xAABBGGRR, through the palette and TEXA.
inline uint32_t convertTexel(const Pipe& p, const uint16_t* clut, uint32_t raw) {
  uint32_t c16;
  switch (p.clutMode) {
    case 1: {
      uint32_t slot = (p.clutOffset + raw) & 255;
      return clut[slot] | static_cast<uint32_t>(clut[slot + 256]) << 16;
    }
    case 2: c16 = clut[(p.clutOffset + raw) & 511]; break;
    default:
      switch (p.tpsm) {
        case GS_PSMCT24: return raw | ((p.aem && raw == 0) ? 0 : p.texaA0) << 24;
        case GS_PSMCT16:
        case GS_PSMCT16S:
        case GS_PSMZ16: c16 = raw; break;
        default: return raw;
      }
      break;
  }
  uint32_t a = (p.aem && (c16 & 0x7FFF) == 0) ? 0 : ((c16 & 0x8000) ? p.texaA1 : p.texaA0);
  return (expand16(c16, 0, 0) & 0xFFFFFF) | a << 24;
}

// The texel at (u, v) of the texture.
inline uint32_t texel(const Pipe& p, int u, int v) {
  return convertTexel(p, state().clut, readElement(*p.tl, elementIndex(*p.tl, p.tbp, p.tbw, u, v)));
}

// The texel at texel coordinates before wrapping.
inline uint32_t texelWrapped(const Pipe& p, int u, int v) {
  return texel(p, wrap(u, p.wms, p.tw, p.minu, p.maxu), wrap(v, p.wmt, p.th, p.minv, p.maxv));
}

// Bilinear weights of the fractions fu, fv (sixteenths) over four texels.
// Red and blue, then green and alpha, as two 16-bit lanes each: the four
// weights sum to 256, so no lane overflows.
inline uint32_t bilinear(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, int fu, int fv) {
  uint32_t w00 = static_cast<uint32_t>((16 - fu) * (16 - fv)), w10 = static_cast<uint32_t>(fu * (16 - fv));
  uint32_t w01 = static_cast<uint32_t>((16 - fu) * fv), w11 = static_cast<uint32_t>(fu * fv);
  const uint32_t m = 0x00FF00FFu;
  uint32_t rb = ((c00 & m) * w00 + (c10 & m) * w10 + (c01 & m) * w01 + (c11 & m) * w11) >> 8;
  uint32_t ga = ((c00 >> 8 & m) * w00 + (c10 >> 8 & m) * w10 + (c01 >> 8 & m) * w01 + (c11 >> 8 & m) * w11) >> 8;
  return (rb & m) | (ga & m) << 8;
}

// Texture coordinates in sixteenths of a texel; bilinear samples sit half a
// texel up and left of the four they weigh.
inline uint32_t sample(const Pipe& p, int u16, int v16, bool linear) {
  if (!linear) return texelWrapped(p, u16 >> 4, v16 >> 4);
  int us = u16 - 8, vs = v16 - 8;
  int u0 = us >> 4, v0 = vs >> 4;
  return bilinear(texelWrapped(p, u0, v0), texelWrapped(p, u0 + 1, v0), texelWrapped(p, u0, v0 + 1),
                  texelWrapped(p, u0 + 1, v0 + 1), us & 15, vs & 15);
}

inline bool alphaPasses(int test, int a, int ref) {
  switch (test) {
    case 0: return false;
    case 1: return true;
    case 2: return a < ref;
    case 3: return a <= ref;
    case 4: return a == ref;
    case 5: return a >= ref;
    case 6: return a > ref;
    default: return a != ref;
  }
}

// One pixel with its interpolated inputs.
struct Frag {
  uint32_t rgba;
  uint32_t z;
  int fog;
  int u16, v16;
  bool linear;
};

// ---- interpolation -------------------------------------------------------------------

struct Plane {
  double a0 = 0, dx = 0, dy = 0;
  double at(double x, double y) const { return a0 + dx * x + dy * y; }
};

// The plane through three values at three points (pixel units).
inline Plane planeOf(const double* xs, const double* ys, const double* v) {
  double det = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
  Plane p;
  p.dx = ((v[1] - v[0]) * (ys[2] - ys[0]) - (v[2] - v[0]) * (ys[1] - ys[0])) / det;
  p.dy = ((v[2] - v[0]) * (xs[1] - xs[0]) - (v[1] - v[0]) * (xs[2] - xs[0])) / det;
  p.a0 = v[0] - p.dx * xs[0] - p.dy * ys[0];
  return p;
}

// An interpolated colour channel or fog value: the floor, held to 0 .. 255.
inline int toByte(double v) { return v >= 255.0 ? 255 : (v > 0 ? static_cast<int>(v) : 0); }
inline uint32_t toZ(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}
// A texture coordinate in sixteenths of a texel. Values beyond +-2^24 (a
// vanishing Q, a degenerate primitive) are held there before converting: far
// outside every texture, and a multiple of every texture's size, so that
// repeating textures wrap them to the same texel as any larger bound would.
inline int toTexCoord(double v) {
  constexpr double kLimit = 16777216.0;
  if (!(v > -kLimit)) return -16777216;
  if (v >= kLimit) return 16777216;
  int i = static_cast<int>(v);  // towards zero, then down for negative fractions
  return v < i ? i - 1 : i;
}

inline bool linearAt(const Pipe& p, double q) {
  if (p.fixedFilter) return p.linearFixed;
  double lod = p.lodK;
  if (!p.lodFixed) {
    double aq = std::fabs(q);
    lod += (aq > 0 ? std::log2(1.0 / aq) : 64.0) * (1 << p.lodL);
  }
  return lod > 0 ? p.minLinear : p.magLinear;
}

// Texture coordinates from S/Q and T/Q.
inline int stToU16(const Pipe& p, double s, double q) {
  double qq = q == 0 ? 1e-30 : q;
  return toTexCoord(s / qq * p.tw * 16.0);
}
inline int stToV16(const Pipe& p, double t, double q) {
  double qq = q == 0 ? 1e-30 : q;
  return toTexCoord(t / qq * p.th * 16.0);
}

inline void texCoords(const Pipe& p, double s, double t, double q, double u, double v, Frag& f) {
  if (p.fst) {
    f.u16 = toTexCoord(u);
    f.v16 = toTexCoord(v);
    f.linear = linearAt(p, 1.0);
  } else {
    f.u16 = stToU16(p, s, q);
    f.v16 = stToV16(p, t, q);
    f.linear = linearAt(p, q);
  }
}

// Where a sprite's texture coordinates step in 16.16 fixed point (UV given).
struct SpriteUv {
  int64_t du = 0, dv = 0;
  int64_t u0 = 0, v0 = 0;  // at the first column and row drawn
};
inline SpriteUv spriteUv(const Vertex& a, const Vertex& b, int x0, int y0) {
  int64_t dxs = b.x - a.x, dys = b.y - a.y;
  SpriteUv s;
  s.du = ((static_cast<int64_t>(b.u) - a.u) << 20) / dxs;
  s.dv = ((static_cast<int64_t>(b.v) - a.v) << 20) / dys;
  s.u0 = (static_cast<int64_t>(a.u) << 16) + s.du * (static_cast<int64_t>(x0) * 16 - a.x) / 16;
  s.v0 = (static_cast<int64_t>(a.v) << 16) + s.dv * (static_cast<int64_t>(y0) * 16 - a.y) / 16;
  return s;
}
// A sprite's S (or T) at a column (or row): the fraction of the way from a to b.
inline double spriteSt(float from, float to, int64_t pixel16, int32_t a, int64_t span) {
  double t = static_cast<double>(pixel16 - a) / static_cast<double>(span);
  return from + (to - from) * t;
}

// The pixel rectangle a sprite covers, clipped to the scissor; false when empty.
struct Rect {
  int x0, x1, y0, y1;
};
inline bool spriteRect(const Pipe& p, const Vertex& a, const Vertex& b, Rect& r) {
  int minX = a.x < b.x ? a.x : b.x, maxX = a.x < b.x ? b.x : a.x;
  int minY = a.y < b.y ? a.y : b.y, maxY = a.y < b.y ? b.y : a.y;
  r.x0 = std::max((minX + 15) >> 4, p.scax0);
  r.x1 = std::min((maxX - 1) >> 4, p.scax1);
  r.y0 = std::max((minY + 15) >> 4, p.scay0);
  r.y1 = std::min((maxY - 1) >> 4, p.scay1);
  return r.x0 <= r.x1 && r.y0 <= r.y1;
}

// A triangle set up for drawing: vertices in counter-clockwise order, its
// covered rectangle and its edges.
struct TriangleSetup {
  Vertex v[3];
  uint32_t flat = 0;  // the colour of a flat-shaded triangle (its last vertex's)
  Rect r{};
  struct Edge {
    int64_t ax, ay, dx, dy;
    int64_t bias;  // 0 on top and left edges, -1 elsewhere
  } e[3];
};
// The least and most of three, without branches: small triangles' vertices
// come in no order a predictor could learn, and a list's minimum is a loop of
// branches.
inline int leastOf3(int a, int b, int c) { return std::min(a, std::min(b, c)); }
inline int mostOf3(int a, int b, int c) { return std::max(a, std::max(b, c)); }

inline bool setupTriangle(const Pipe& p, const Vertex* tri, TriangleSetup& t) {
  // The order is chosen from the vertices as they come and each is copied
  // once, to its place: copies swapped afterwards would be read back wider or
  // narrower than they were written, which waits for the stores.
  const int64_t area = static_cast<int64_t>(tri[1].x - tri[0].x) * (tri[2].y - tri[0].y) -
                       static_cast<int64_t>(tri[2].x - tri[0].x) * (tri[1].y - tri[0].y);
  if (area == 0) return false;
  // By the area's sign bit, not a branch on it: a mesh's triangles turn either
  // way in no order a predictor could learn.
  const int turned = static_cast<int>(static_cast<uint64_t>(area) >> 63);
  const Vertex& a = tri[0];
  const Vertex& b = tri[1 + turned];
  const Vertex& c = tri[2 - turned];
  const int minX = leastOf3(a.x, b.x, c.x), maxX = mostOf3(a.x, b.x, c.x);
  const int minY = leastOf3(a.y, b.y, c.y), maxY = mostOf3(a.y, b.y, c.y);
  // Made whole and stored at once: a copy of it read as one is then not
  // kept waiting for four narrow stores.
  const Rect r{std::max((minX + 15) >> 4, p.scax0), std::min((maxX - 1) >> 4, p.scax1),
               std::max((minY + 15) >> 4, p.scay0), std::min((maxY - 1) >> 4, p.scay1)};
  if (r.x0 > r.x1 || r.y0 > r.y1) return false;
  t.r = r;
  t.flat = tri[2].rgba;
  t.v[0] = a;
  t.v[1] = b;
  t.v[2] = c;
  const Vertex* v[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    const Vertex& from = *v[i];
    const Vertex& to = *v[(i + 1) % 3];
    TriangleSetup::Edge& e = t.e[i];
    e.ax = from.x;
    e.ay = from.y;
    e.dx = to.x - from.x;
    e.dy = to.y - from.y;
    bool topLeft = e.dy < 0 || (e.dy == 0 && e.dx > 0);
    e.bias = topLeft ? 0 : -1;
  }
  return true;
}
inline bool insideTriangle(const TriangleSetup& t, int px, int py) {
  int64_t sx = static_cast<int64_t>(px) * 16, sy = static_cast<int64_t>(py) * 16;
  for (const TriangleSetup::Edge& ed : t.e) {
    if (ed.dx * (sy - ed.ay) - ed.dy * (sx - ed.ax) + ed.bias < 0) return false;
  }
  return true;
}

// The planes of a triangle's attributes.
struct TrianglePlanes {
  Plane c[4];  // red, green, blue, alpha (shaded triangles)
  Plane z, f;
  Plane s, t, q;  // textured by S, T and Q
  Plane u, v;     // textured by UV
};
// The planes a caller needs (all by default).
struct PlanesWanted {
  bool colours = true, z = true, fog = true;
};
inline TrianglePlanes trianglePlanes(const Pipe& p, const Attr& at, const Vertex* v, PlanesWanted want = {}) {
  double xs[3], ys[3];
  for (int i = 0; i < 3; ++i) {
    xs[i] = v[i].x / 16.0;
    ys[i] = v[i].y / 16.0;
  }
  auto plane = [&](auto get) {
    double vals[3] = {get(v[0]), get(v[1]), get(v[2])};
    return planeOf(xs, ys, vals);
  };
  TrianglePlanes tp;
  if (at.iip && want.colours) {
    for (int i = 0; i < 4; ++i) tp.c[i] = plane([i](const Vertex& w) { return double(ch(w.rgba, i)); });
  }
  if (want.z) tp.z = plane([](const Vertex& w) { return double(w.z); });
  if (want.fog) tp.f = plane([](const Vertex& w) { return double(w.f); });
  if (p.tme) {
    if (p.fst) {
      tp.u = plane([](const Vertex& w) { return double(w.u); });
      tp.v = plane([](const Vertex& w) { return double(w.v); });
    } else {
      tp.s = plane([](const Vertex& w) { return double(w.s); });
      tp.t = plane([](const Vertex& w) { return double(w.t); });
      tp.q = plane([](const Vertex& w) { return double(w.q); });
    }
  }
  return tp;
}

}  // namespace gs
