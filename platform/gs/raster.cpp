// The host GS's reference rasteriser: primitives from the vertex queue, covered
// pixels by the top-left rule with pixel centres at integer coordinates, and
// every pixel through texture, fog, the alpha, destination-alpha and Z tests,
// blending, dithering, colour clamp and the frame and Z masks, one at a time.
//
// The span rasteriser (span.cpp) draws the same pixels faster; this one is
// what it is measured against, and what draws whatever it does not take.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gs/pipe.h"
#include "platform/gs/span.h"

namespace gs {

// layoutOf is called only for its effect of stopping on an unknown format, so the returned layouts
// are dropped. The texture format is looked at only when texturing is on, since a stale TEX0 does
// no harm to an untextured primitive.
void checkFormats(const Attr& a) {
  const Context& c = state().ctx[a.ctxt];
  layoutOf(static_cast<int>((c.frame >> 24) & 0x3F));
  layoutOf(0x30 | static_cast<int>((c.zbuf >> 24) & 0xF));
  if (a.tme) layoutOf(static_cast<int>((c.tex0 >> 20) & 0x3F));
}

// Decodes the registers of the context that the primitive selects into plain fields, so that the
// pixel loops need no further shifts and masks of register values. The result holds as long as
// those registers do; drawQueued keeps it between primitives on that condition.
Pipe makePipe(const Attr& a) {
  const State& s = state();
  const Context& c = s.ctx[a.ctxt];
  Pipe p;
  p.fpsm = static_cast<int>((c.frame >> 24) & 0x3F);
  p.fl = &layoutOf(p.fpsm);
  // Frame and Z bases count pages of 32 blocks; scaling puts them in blocks, the unit in which the
  // texture base is used unscaled below.
  p.fbp = static_cast<uint32_t>(c.frame & 0x1FF) * 32;
  p.fbw = (c.frame >> 16) & 0x3F;
  p.fbmsk = static_cast<uint32_t>(c.frame >> 32);
  int zpsm = 0x30 | static_cast<int>((c.zbuf >> 24) & 0xF);
  p.zl = &layoutOf(zpsm);
  p.zbp = static_cast<uint32_t>(c.zbuf & 0x1FF) * 32;
  p.zmsk = (c.zbuf >> 32) & 1;
  p.zmax = zpsm == GS_PSMZ16 ? 0xFFFF : (zpsm == GS_PSMZ24 ? 0xFFFFFF : 0xFFFFFFFFu);
  uint64_t t = c.test;
  p.ate = t & 1;
  p.atst = static_cast<int>((t >> 1) & 7);
  p.aref = static_cast<int>((t >> 4) & 0xFF);
  p.afail = static_cast<int>((t >> 12) & 3);
  p.date = (t >> 14) & 1;
  p.datm = (t >> 15) & 1;
  p.zte = (t >> 16) & 1;
  p.ztst = static_cast<int>((t >> 17) & 3);
  p.abe = a.abe;
  p.pabe = s.reg[GS_PABE] & 1;
  p.ba = static_cast<int>(c.alpha & 3);
  p.bb = static_cast<int>((c.alpha >> 2) & 3);
  p.bc = static_cast<int>((c.alpha >> 4) & 3);
  p.bd = static_cast<int>((c.alpha >> 6) & 3);
  p.fix = static_cast<int>((c.alpha >> 32) & 0xFF);
  p.dither = (s.reg[GS_DTHE] & 1) && (p.fpsm == GS_PSMCT16 || p.fpsm == GS_PSMCT16S);
  uint64_t dimx = s.reg[GS_DIMX];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Each entry is a 3-bit two's complement number: 3 stays 3, 4 becomes -4 and 7 becomes -1.
      // The first index is the row, as shade uses it.
      int v = static_cast<int>((dimx >> (16 * i + 4 * j)) & 7);
      p.dimx[i][j] = v >= 4 ? v - 8 : v;
    }
  }
  p.colclamp = s.reg[GS_COLCLAMP] & 1;
  // A nonzero mask needs the old bits to merge with. The alpha test's RGB-only failure also needs
  // them, but that is known only per pixel, so shade checks for it separately.
  p.readsFrame = p.abe || p.date || p.fbmsk != 0 || p.fpsm == GS_PSMCT24;
  p.fba = c.fba & 1;
  p.scanmsk = static_cast<int>(s.reg[GS_SCANMSK] & 3);
  p.scax0 = static_cast<int>(c.scissor & 0x7FF);
  p.scax1 = static_cast<int>((c.scissor >> 16) & 0x7FF);
  p.scay0 = static_cast<int>((c.scissor >> 32) & 0x7FF);
  p.scay1 = static_cast<int>((c.scissor >> 48) & 0x7FF);
  p.tme = a.tme;
  p.fst = a.fst;
  if (p.tme) {
    p.tex0 = c.tex0;
    layoutOf(static_cast<int>((p.tex0 >> 20) & 0x3F));  // an unknown format stops here
    // The exponent is held to 10, so a side is at most 1024 texels. Sizes stay powers of two,
    // which wrap relies on when it masks with size - 1 in repeat mode.
    p.tw = 1 << std::min(10, static_cast<int>((p.tex0 >> 26) & 0xF));
    p.th = 1 << std::min(10, static_cast<int>((p.tex0 >> 30) & 0xF));
    p.tcc = (p.tex0 >> 34) & 1;
    p.tfx = static_cast<int>((p.tex0 >> 35) & 3);
    p.wms = static_cast<int>(c.clamp & 3);
    p.wmt = static_cast<int>((c.clamp >> 2) & 3);
    p.minu = static_cast<int>((c.clamp >> 4) & 0x3FF);
    p.maxu = static_cast<int>((c.clamp >> 14) & 0x3FF);
    p.minv = static_cast<int>((c.clamp >> 24) & 0x3FF);
    p.maxv = static_cast<int>((c.clamp >> 34) & 0x3FF);
    // Only the base level is kept, so the filter is all that the level of
    // detail decides: magnification at LOD 0 or below, minification above.
    p.magLinear = (c.tex1 >> 5) & 1;
    int mmin = static_cast<int>((c.tex1 >> 6) & 7);
    p.minLinear = mmin == 1 || mmin == 3 || mmin == 5;
    p.lodFixed = c.tex1 & 1;
    p.lodL = static_cast<int>((c.tex1 >> 19) & 3);
    int k = static_cast<int>((c.tex1 >> 32) & 0xFFF);
    // Sign-extends the 12-bit field, which counts sixteenths: 0xFF0 becomes -16, a level of -1.0.
    if (k & 0x800) k -= 0x1000;
    p.lodK = k / 16.0;
    // With UV coordinates there is no Q to vary, and linearAt is given 1.0, whose logarithm is 0.
    // The level is then lodK alone, so the filter can be settled here once for the primitive.
    p.fixedFilter = p.magLinear == p.minLinear || p.lodFixed || a.fst;
    if (p.fixedFilter) {
      double lod = (p.lodFixed || a.fst) ? p.lodK : 0.0;
      p.linearFixed = p.magLinear == p.minLinear ? p.magLinear : (lod > 0 ? p.minLinear : p.magLinear);
    }
    p.tpsm = static_cast<int>((p.tex0 >> 20) & 0x3F);
    p.tl = &layoutOf(p.tpsm);
    p.tbp = p.tex0 & 0x3FFF;
    p.tbw = (p.tex0 >> 14) & 0x3F;
    bool indexed = p.tpsm == GS_PSMT8 || p.tpsm == GS_PSMT4 || p.tpsm == GS_PSMT8H ||
                   p.tpsm == GS_PSMT4HL || p.tpsm == GS_PSMT4HH;
    bool eight = p.tpsm == GS_PSMT8 || p.tpsm == GS_PSMT8H;
    int cpsm = static_cast<int>((p.tex0 >> 51) & 0xF);
    uint32_t csa = (p.tex0 >> 56) & 0x1F;
    if (indexed) {
      p.clutMode = (cpsm == GS_PSMCT32 || cpsm == GS_PSMCT24) ? 1 : 2;
      // The offset counts palette entries in steps of 16: a CSA of 3 starts at entry 48. For
      // 32-bit palettes only 16 steps fit in the 256 entries, hence the mask, and 8-bit indices
      // take the whole palette from 0. convertTexel wraps whatever runs past the end.
      p.clutOffset = p.clutMode == 1 ? (eight ? 0 : (csa & 15) * 16) : csa * 16;
    }
    uint64_t texa = s.reg[GS_TEXA];
    p.texaA0 = static_cast<uint32_t>(texa & 0xFF);
    p.texaA1 = static_cast<uint32_t>((texa >> 32) & 0xFF);
    p.aem = (texa >> 15) & 1;
  }
  p.fge = a.fge;
  p.fogcol = static_cast<uint32_t>(s.reg[GS_FOGCOL] & 0xFFFFFF);
  return p;
}

namespace {

// Takes one pixel from its interpolated inputs to memory. Each test that fails returns before
// anything is written, so frame and Z writes come last. Triangles and sprites arrive already
// clipped, but lines and points do not, so the scissor check here must stay.
void shade(const Pipe& p, int x, int y, const Frag& f) {
  if (x < p.scax0 || x > p.scax1 || y < p.scay0 || y > p.scay1) return;
  // Mode 2 leaves out even rows and mode 3 odd ones.
  if (p.scanmsk == 2 && !(y & 1)) return;
  if (p.scanmsk == 3 && (y & 1)) return;
  int r = ch(f.rgba, 0), g = ch(f.rgba, 1), b = ch(f.rgba, 2), a = ch(f.rgba, 3);
  if (p.tme) {
    uint32_t t = sample(p, f.u16, f.v16, f.linear);
    int tr = ch(t, 0), tg = ch(t, 1), tb = ch(t, 2), ta = ch(t, 3);
    switch (p.tfx) {
      case 0:
        // 128 stands for one: 200 times 128 gives 200 again, while 200 times 200 gives 312 and is
        // held to 255.
        r = clamp255((r * tr) >> 7);
        g = clamp255((g * tg) >> 7);
        b = clamp255((b * tb) >> 7);
        if (p.tcc) a = clamp255((a * ta) >> 7);
        break;
      case 1:
        r = tr;
        g = tg;
        b = tb;
        if (p.tcc) a = ta;
        break;
      default:
        // The vertex alpha is added to each colour, so a may be replaced only after all three are
        // done.
        r = clamp255(((r * tr) >> 7) + a);
        g = clamp255(((g * tg) >> 7) + a);
        b = clamp255(((b * tb) >> 7) + a);
        if (p.tcc) a = p.tfx == 2 ? clamp255(ta + a) : ta;
        break;
    }
  }
  if (p.fge) {
    int fo = f.fog;
    // The weights sum to 255 but the shift divides by 256, so a channel of 255 comes out as 254
    // even at a fog value of 255.
    r = (fo * r + (255 - fo) * ch(p.fogcol, 0)) >> 8;
    g = (fo * g + (255 - fo) * ch(p.fogcol, 1)) >> 8;
    b = (fo * b + (255 - fo) * ch(p.fogcol, 2)) >> 8;
  }
  bool writeFrame = true, writeZ = true, rgbOnly = false;
  if (p.ate && !alphaPasses(p.atst, a, p.aref)) {
    // Only mode 0 drops the pixel outright. The others narrow what may be written, and the pixel
    // still has to pass the destination alpha and Z tests below.
    switch (p.afail) {
      case 0: return;
      case 1: writeZ = false; break;
      case 2: writeFrame = false; break;
      default:
        writeZ = false;
        rgbOnly = true;
        break;
    }
  }
  uint32_t fe = elementIndex(*p.fl, p.fbp, p.fbw, x, y);
  uint32_t dst = 0, dst32 = 0;
  if (p.readsFrame || rgbOnly) {
    dst = readElement(*p.fl, fe);
    switch (p.fpsm) {
      case GS_PSMCT16:
      case GS_PSMCT16S: dst32 = expand16(dst, 0x80, 0); break;
      // A 24-bit frame stores no alpha; 0x80 makes destination alpha count as one in the blend.
      case GS_PSMCT24: dst32 = dst | 0x80000000u; break;
      default: dst32 = dst; break;
    }
  }
  if (p.date) {
    bool bit = (p.fpsm == GS_PSMCT16 || p.fpsm == GS_PSMCT16S) ? (dst & 0x8000) != 0 : (dst32 & 0x80000000u) != 0;
    if (bit != p.datm) return;
  }
  // Held to the largest value the Z format takes instead of losing its top bits: in 24 bits,
  // 0x1000000 becomes 0xFFFFFF, not 0.
  uint32_t z = std::min(f.z, p.zmax);
  uint32_t ze = 0;
  if (p.zte && p.ztst != 1) {
    ze = elementIndex(*p.zl, p.zbp, p.fbw, x, y);
    uint32_t zd = readElement(*p.zl, ze);
    switch (p.ztst) {
      case 0: return;
      case 1: break;
      case 2:
        if (z < zd) return;
        break;
      default:
        if (z <= zd) return;
        break;
    }
  }
  if (writeFrame) {
    int rgb[3] = {r, g, b};
    // With PABE set, a pixel whose alpha is below 0x80 keeps its source colour unblended.
    if (p.abe && !(p.pabe && a < 0x80)) {
      int ad = ch(dst32, 3);
      int cf = p.bc == 0 ? a : (p.bc == 1 ? ad : p.fix);
      for (int i = 0; i < 3; ++i) {
        int cs = rgb[i], cd = ch(dst32, i);
        int va = p.ba == 0 ? cs : (p.ba == 1 ? cd : 0);
        int vb = p.bb == 0 ? cs : (p.bb == 1 ? cd : 0);
        int vd = p.bd == 0 ? cs : (p.bd == 1 ? cd : 0);
        // (A - B) * C / 128 + D. For source 200 over destination 100 with C = 64, A and B source
        // and destination and D destination, this gives 50 + 100 = 150. The result may leave 0 ..
        // 255 and is brought back only after dithering.
        rgb[i] = (((va - vb) * cf) >> 7) + vd;
      }
    }
    if (p.dither) {
      int d = p.dimx[y & 3][x & 3];
      for (int& v : rgb) v += d;
    }
    // Without clamping the channel wraps: 300 becomes 44 instead of 255, and -10 becomes 246
    // instead of 0.
    for (int& v : rgb) v = p.colclamp ? clamp255(v) : (v & 0xFF);
    int outA = p.fba ? (a | 0x80) : a;
    uint32_t out = static_cast<uint32_t>(rgb[0]) | static_cast<uint32_t>(rgb[1]) << 8 |
                   static_cast<uint32_t>(rgb[2]) << 16 | static_cast<uint32_t>(outA) << 24;
    // Set bits keep the old pixel. dst has been read whenever this is nonzero, as readsFrame
    // covers the frame mask and rgbOnly the rest.
    uint32_t mask = p.fbmsk | (rgbOnly ? 0xFF000000u : 0u);
    uint32_t value;
    if (p.fpsm == GS_PSMCT16 || p.fpsm == GS_PSMCT16S) {
      // The mask is brought into the 16-bit layout first, so that the merge works on stored bits
      // and kept channels do not go through a conversion.
      uint32_t m16 = pack16(mask) | ((mask >> 31) << 15);
      value = (dst & m16) | (pack16(out) & ~m16);
    } else {
      value = (dst & mask) | (out & ~mask);
    }
    writeElement(*p.fl, fe, value);
  }
  if (writeZ && !p.zmsk) {
    // The Z test has already found the address unless it was skipped; this condition must stay the
    // opposite of the one guarding the test.
    if (!p.zte || p.ztst == 1) ze = elementIndex(*p.zl, p.zbp, p.fbw, x, y);
    writeElement(*p.zl, ze, z);
  }
}

// Tries every pixel of the clipped rectangle against the three edges and evaluates the planes
// afresh at each one inside, so no rounding error builds up along a row.
void drawTriangle(const Pipe& p, const Attr& at, const Vertex* tri) {
  TriangleSetup t;
  // This must come before the planes: it turns away triangles of zero area, by which planeOf would
  // divide.
  if (!setupTriangle(p, tri, t)) return;
  const TrianglePlanes tp = trianglePlanes(p, at, t.v);
  for (int py = t.r.y0; py <= t.r.y1; ++py) {
    for (int px = t.r.x0; px <= t.r.x1; ++px) {
      if (!insideTriangle(t, px, py)) continue;
      Frag f{};
      if (at.iip) {
        f.rgba = 0;
        for (int i = 0; i < 4; ++i) f.rgba |= static_cast<uint32_t>(toByte(tp.c[i].at(px, py))) << (8 * i);
      } else {
        f.rgba = t.flat;
      }
      f.z = toZ(tp.z.at(px, py));
      f.fog = toByte(tp.f.at(px, py));
      if (p.tme) {
        texCoords(p, p.fst ? 0 : tp.s.at(px, py), p.fst ? 0 : tp.t.at(px, py), p.fst ? 1 : tp.q.at(px, py),
                  p.fst ? tp.u.at(px, py) : 0, p.fst ? tp.v.at(px, py) : 0, f);
      }
      shade(p, px, py, f);
    }
  }
}

// A sprite is flat: colour, Z and fog come from the second vertex, and only the texture
// coordinates vary.
void drawSprite(const Pipe& p, const Vertex& a, const Vertex& b) {
  Rect r;
  // Also turns away sprites of zero width or height, whose span would be a divisor below. With
  // both x at 16, the first column is 1 and the last 0.
  if (!spriteRect(p, a, b, r)) return;
  Frag f{};
  f.rgba = b.rgba;
  f.z = b.z;
  f.fog = static_cast<int>(b.f);
  if (!p.tme) {
    for (int py = r.y0; py <= r.y1; ++py)
      for (int px = r.x0; px <= r.x1; ++px) shade(p, px, py, f);
    return;
  }
  if (p.fst) {
    // Texel coordinates step by a fixed amount per pixel (16.16 fixed point).
    f.linear = linearAt(p, 1.0);
    const SpriteUv uv = spriteUv(a, b, r.x0, r.y0);
    int64_t v = uv.v0;
    for (int py = r.y0; py <= r.y1; ++py, v += uv.dv) {
      // The shift rounds down, also for negative values. A sprite mapping 16 texels onto 16 pixels
      // steps by 1 << 20, which moves the coordinate by 16 sixteenths, one texel per pixel.
      f.v16 = static_cast<int>(v >> 16);
      int64_t u = uv.u0;
      for (int px = r.x0; px <= r.x1; ++px, u += uv.du) {
        f.u16 = static_cast<int>(u >> 16);
        shade(p, px, py, f);
      }
    }
    return;
  }
  const int64_t dxs = b.x - a.x, dys = b.y - a.y;
  for (int py = r.y0; py <= r.y1; ++py) {
    double t = spriteSt(a.t, b.t, static_cast<int64_t>(py) * 16, a.y, dys);
    for (int px = r.x0; px <= r.x1; ++px) {
      double s = spriteSt(a.s, b.s, static_cast<int64_t>(px) * 16, a.x, dxs);
      // The second vertex's Q divides S and T over the whole sprite, so there is no perspective
      // across it.
      texCoords(p, s, t, b.q, 0, 0, f);
      shade(p, px, py, f);
    }
  }
}

// Steps one pixel at a time along the longer axis and finds the other coordinate and the
// attributes by interpolation.
void drawLine(const Pipe& p, const Attr& at, const Vertex& a, const Vertex& b) {
  int64_t dx = b.x - a.x, dy = b.y - a.y;
  if (dx == 0 && dy == 0) return;
  bool xMajor = std::llabs(dx) >= std::llabs(dy);
  int64_t from = xMajor ? std::min(a.x, b.x) : std::min(a.y, b.y);
  int64_t to = xMajor ? std::max(a.x, b.x) : std::max(a.y, b.y);
  // The lower end counts and the upper does not, whichever vertex it belongs to: from 0 to 32
  // covers pixels 0 and 1.
  int64_t first = (from + 15) >> 4, last = (to - 1) >> 4;
  for (int64_t m = first; m <= last; ++m) {
    // Measured from a even when the line runs backwards, so the vertices need no swapping. The
    // divisor is the longer side, which is nonzero once a line without length has returned.
    double t = xMajor ? (m * 16.0 - a.x) / static_cast<double>(dx) : (m * 16.0 - a.y) / static_cast<double>(dy);
    double minorPos = xMajor ? a.y + t * dy : a.x + t * dx;
    // Rounds to the nearest pixel with halves going up: 23 gives 1 and 24 gives 2. The floor
    // matters below zero, where a plain cast would round up.
    int minor = static_cast<int>(std::floor((minorPos + 8.0) / 16.0));
    int px = xMajor ? static_cast<int>(m) : minor, py = xMajor ? minor : static_cast<int>(m);
    auto lerp = [t](double u, double w) { return u + (w - u) * t; };
    Frag f{};
    if (at.iip) {
      f.rgba = 0;
      for (int i = 0; i < 4; ++i) {
        f.rgba |= static_cast<uint32_t>(toByte(lerp(ch(a.rgba, i), ch(b.rgba, i)))) << (8 * i);
      }
    } else {
      f.rgba = b.rgba;
    }
    f.z = toZ(lerp(a.z, b.z));
    f.fog = toByte(lerp(a.f, b.f));
    if (p.tme) texCoords(p, lerp(a.s, b.s), lerp(a.t, b.t), lerp(a.q, b.q), lerp(a.u, b.u), lerp(a.v, b.v), f);
    shade(p, px, py, f);
  }
}

void drawPoint(const Pipe& p, const Vertex& a) {
  Frag f{};
  f.rgba = a.rgba;
  f.z = a.z;
  f.fog = static_cast<int>(a.f);
  if (p.tme) texCoords(p, a.s, a.t, a.q, a.u, a.v, f);
  shade(p, (a.x + 8) >> 4, (a.y + 8) >> 4, f);
}

}  // namespace

// Offers the primitive to the span rasteriser first and draws it here when that declines.
void drawQueued(const Attr& at, int count) {
  State& s = state();
  // The state decoded for the last primitive serves until a register of it changes.
  static Pipe p;
  static uint64_t made = 0;
  // The attribute bits fill the low six bits below the generation. gDrawStateGen has to change
  // with every register makePipe reads, or a stale Pipe would be used. The primitive type is left
  // out because makePipe does not depend on it.
  const uint64_t key = gDrawStateGen << 6 | uint64_t{at.iip} | uint64_t{at.tme} << 1 | uint64_t{at.fge} << 2 |
                       uint64_t{at.abe} << 3 | uint64_t{at.fst} << 4 | static_cast<uint64_t>(at.ctxt) << 5;
  if (key != made) {
    p = makePipe(at);
    made = key;
  }
  RasterTimer timer;
  if (settings().spans && at.type >= static_cast<int>(GS_PRIM_TRIANGLE) && spanDraw(p, at, s.queue, key)) return;
  const bool line = at.type == GS_PRIM_LINE || at.type == GS_PRIM_LINESTRIP;
  if (settings().spans && line && spanQueueLine(p, at, s.queue[0], s.queue[1])) {
    spanNoteReferenceDraw(p, s.queue, count);
    return;
  }
  // Whatever is drawn from here on lies between this call and spanNoteReferenceDraw, both given
  // the same vertices; a new path that draws here has to keep the pair.
  spanSyncForReference(p, s.queue, count);
  switch (at.type) {
    case GS_PRIM_POINT: drawPoint(p, s.queue[0]); break;
    case GS_PRIM_LINE:
    case GS_PRIM_LINESTRIP:
      if (!settings().spans || !spanLine(p, at, s.queue[0], s.queue[1])) drawLine(p, at, s.queue[0], s.queue[1]);
      break;
    case GS_PRIM_SPRITE: drawSprite(p, s.queue[0], s.queue[1]); break;
    // Strips and fans arrive as single triangles too, in the first three vertices of the queue.
    default: drawTriangle(p, at, s.queue); break;
  }
  spanNoteReferenceDraw(p, s.queue, count);
}

}  // namespace gs
