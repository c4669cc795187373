// The span rasteriser (see span.h). A primitive becomes a job: a shader (the
// pipeline's state as flags and selectors), the rows it covers and how each
// row's attributes are made. Rows are shaded in chunks of pixels, stage by
// stage over small arrays (texture, fog, alpha test, destination, Z test,
// blending, dithering, packing), so that the compiler can vectorise the
// arithmetic; reads and writes of local memory walk each row's page table
// with the row's page base computed once. A flat sprite with nothing to read
// back (the frame's clear) is a fill of whole pages and blocks.
//
// Texture colours are decoded once per primitive, through the palette and
// TEXA, into a rectangle of 32-bit texels, with tables from the texel
// coordinates the primitive can reach to their wrapped place in it.
#include "platform/gs/span.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hostmem.h"

#if defined(__GNUC__)
#define SPAN_INLINE __attribute__((always_inline)) inline
#else
#define SPAN_INLINE inline
#endif

namespace gs {
namespace {

constexpr int kChunk = 64;     // pixels shaded together
constexpr int kBandShift = 6;  // band workers take rows in bands of 64
constexpr int kMaxRow = 2048;  // pixels in a row (coordinates are 11 bits)

enum FrameFormat { kCt32, kCt24, kCt16 };
enum ZFormat { kZ32, kZ24, kZ16 };

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void store16(uint8_t* p, uint32_t v) {
  uint16_t h = static_cast<uint16_t>(v);
  std::memcpy(p, &h, 2);
}

int log2Of(uint32_t v) {
  int n = 0;
  while ((1u << n) < v) ++n;
  return n;
}

// ---- which memory a primitive touches ---------------------------------------------------

// The 8 KB pages of local memory.
struct PageSet {
  uint64_t w[8] = {};
  void add(uint32_t page) {
    page &= 511;
    w[page >> 6] |= uint64_t{1} << (page & 63);
  }
  bool overlaps(const PageSet& o) const {
    for (int i = 0; i < 8; ++i)
      if (w[i] & o.w[i]) return true;
    return false;
  }
  void merge(const PageSet& o) {
    for (int i = 0; i < 8; ++i) w[i] |= o.w[i];
  }
};

// The pages under a rectangle of a buffer at block bp, bw x 64 pixels wide.
void addPages(PageSet& set, const Layout& l, uint32_t bp, uint32_t bw, const Rect& r) {
  const uint32_t pageElems = 32 * l.elementsPerBlock;
  uint32_t perRow = (bw * 64u) >> l.pageShiftX;
  if (perRow == 0) perRow = 1;
  const bool aligned = bp % 32 == 0;
  for (int pr = r.y0 >> l.pageShiftY; pr <= r.y1 >> l.pageShiftY; ++pr) {
    for (int pc = r.x0 >> l.pageShiftX; pc <= r.x1 >> l.pageShiftX; ++pc) {
      uint32_t e = (bp * l.elementsPerBlock + (static_cast<uint32_t>(pr) * perRow + static_cast<uint32_t>(pc)) * pageElems) &
                   l.elementMask;
      set.add(e / pageElems);
      if (!aligned) set.add(e / pageElems + 1);
    }
  }
}

// True when every pixel of the rectangle has memory of its own: the buffer is
// as wide as the rectangle and its rows do not run round local memory. Band
// workers may then draw different rows at once.
bool rowsApart(const Layout& l, uint32_t bw, const Rect& r) {
  uint32_t perRow = (bw * 64u) >> l.pageShiftX;
  if (perRow == 0) perRow = 1;
  return static_cast<uint32_t>(r.x1 >> l.pageShiftX) < perRow &&
         (static_cast<uint32_t>(r.y1 >> l.pageShiftY) + 1) * perRow <= 512;
}

// ---- walking a buffer's rows ---------------------------------------------------------

// A frame or Z buffer: its base is a whole page, so a page's elements never
// wrap past the end of local memory.
struct Target {
  uint32_t base = 0, perRow = 1, mask = 0;
  const uint16_t* table = nullptr;
  int psx = 0, psy = 0, pageShift = 0;
};

Target targetOf(const Layout& l, uint32_t bp, uint32_t bw) {
  Target t;
  t.base = bp * l.elementsPerBlock;
  t.perRow = (bw * 64u) >> l.pageShiftX;
  if (t.perRow == 0) t.perRow = 1;
  t.mask = l.elementMask;
  t.table = l.pageTable;
  t.psx = l.pageShiftX;
  t.psy = l.pageShiftY;
  t.pageShift = log2Of(32 * l.elementsPerBlock);
  return t;
}

// One row of a buffer: the element of each pixel from the row's page base and
// its row of the page table.
struct RowWalk {
  uint32_t base, mask;
  const uint16_t* tab;
  int psx, pageShift, pmx;
  uint32_t at(int x) const {
    return ((base + (static_cast<uint32_t>(x >> psx) << pageShift)) & mask) + tab[x & pmx];
  }
};

RowWalk rowWalk(const Target& t, int y) {
  RowWalk w;
  w.base = t.base + ((static_cast<uint32_t>(y >> t.psy) * t.perRow) << t.pageShift);
  w.mask = t.mask;
  w.tab = t.table + ((y & ((1 << t.psy) - 1)) << t.psx);
  w.psx = t.psx;
  w.pageShift = t.pageShift;
  w.pmx = (1 << t.psx) - 1;
  return w;
}

// ---- the shader ------------------------------------------------------------------------

// Texels of the primitive: col[u - ulo] and row[v - vlo] give the place of
// texel (wrap(u), wrap(v)) in texels; coordinates outside the tables (never
// met when the tables are made from the primitive's own coordinates) are
// fetched through the reference's own texel read.
struct TexView {
  const uint32_t* texels = nullptr;
  const int32_t* col = nullptr;
  const int32_t* row = nullptr;
  int ulo = 0, vlo = 0;
  uint32_t nu = 0, nv = 0;
  const Pipe* pipe = nullptr;
};

__attribute__((noinline)) uint32_t fetchOutside(const Pipe& p, int u, int v) { return texelWrapped(p, u, v); }

SPAN_INLINE uint32_t fetch(const TexView& t, int u, int v) {
  const uint32_t cu = static_cast<uint32_t>(u - t.ulo), cv = static_cast<uint32_t>(v - t.vlo);
  if (cu < t.nu && cv < t.nv) return t.texels[t.row[cv] + t.col[cu]];
  return fetchOutside(*t.pipe, u, v);
}

struct Shader {
  Target fb, zb;
  uint8_t* mem = nullptr;
  int ffmt = kCt32, zfmt = kZ32;
  uint32_t fbmsk = 0;
  bool readDst = false;
  bool date = false, datm = false;
  bool zread = false, zgreater = false, zwrite = false;
  uint32_t zmax = 0;
  bool ate = false;
  int atst = 1, aref = 0, afail = 0;
  bool abe = false, pabe = false;
  int ba = 0, bb = 0, bc = 0, bd = 0, fix = 0;
  bool dither = false;
  int dimx[4][4] = {};
  bool colclamp = true, fba = false;
  bool fge = false;
  int fog[3] = {};
  bool tex = false;
  int tfx = 0;
  bool tcc = false;
  TexView tv;
};

bool frameFormat(int psm, int& f) {
  switch (psm) {
    case GS_PSMCT32: f = kCt32; return true;
    case GS_PSMCT24: f = kCt24; return true;
    case GS_PSMCT16:
    case GS_PSMCT16S: f = kCt16; return true;
    default: return false;
  }
}

Shader makeShader(const Pipe& p) {
  Shader sh;
  sh.fb = targetOf(*p.fl, p.fbp, p.fbw);
  sh.zb = targetOf(*p.zl, p.zbp, p.fbw);
  sh.mem = state().mem;
  frameFormat(p.fpsm, sh.ffmt);
  sh.zfmt = p.zl->psm == GS_PSMZ16 ? kZ16 : (p.zl->psm == GS_PSMZ24 ? kZ24 : kZ32);
  sh.fbmsk = p.fbmsk;
  sh.readDst = p.readsFrame || (p.ate && p.afail == 3);
  sh.date = p.date;
  sh.datm = p.datm;
  sh.zread = p.zte && (p.ztst == 2 || p.ztst == 3);
  sh.zgreater = p.ztst == 3;
  sh.zwrite = !p.zmsk;
  sh.zmax = p.zmax;
  sh.ate = p.ate;
  sh.atst = p.atst;
  sh.aref = p.aref;
  sh.afail = p.afail;
  sh.abe = p.abe;
  sh.pabe = p.pabe;
  sh.ba = p.ba;
  sh.bb = p.bb;
  sh.bc = p.bc;
  sh.bd = p.bd;
  sh.fix = p.fix;
  sh.dither = p.dither;
  std::memcpy(sh.dimx, p.dimx, sizeof sh.dimx);
  sh.colclamp = p.colclamp;
  sh.fba = p.fba;
  sh.fge = p.fge;
  for (int i = 0; i < 3; ++i) sh.fog[i] = ch(p.fogcol, i);
  sh.tex = p.tme;
  sh.tfx = p.tfx;
  sh.tcc = p.tcc;
  return sh;
}

// A row's inputs: per-pixel arrays, or a value for the whole row where the
// array is null.
struct RowIn {
  int y = 0, x0 = 0, n = 0;
  const int32_t* c[4] = {};
  int32_t cc[4] = {};
  const uint32_t* z = nullptr;
  uint32_t cz = 0;
  const int32_t* fog = nullptr;
  int32_t cfog = 0;
  const int32_t* u16 = nullptr;
  const int32_t* v16 = nullptr;
  int32_t cv16 = 0;
  const int32_t* lin = nullptr;
  int32_t clin = 0;
};

SPAN_INLINE void sampleChunk(const Shader& sh, const RowIn& in, int off, int m, uint32_t* t) {
  int32_t u[kChunk], v[kChunk];
  std::memcpy(u, in.u16 + off, sizeof(int32_t) * m);
  if (in.v16) std::memcpy(v, in.v16 + off, sizeof(int32_t) * m);
  else
    for (int i = 0; i < m; ++i) v[i] = in.cv16;
  const TexView& tv = sh.tv;
  if (!in.lin && !in.clin) {
    for (int i = 0; i < m; ++i) t[i] = fetch(tv, u[i] >> 4, v[i] >> 4);
    return;
  }
  uint32_t c00[kChunk], c10[kChunk], c01[kChunk], c11[kChunk];
  int32_t fu[kChunk], fv[kChunk];
  for (int i = 0; i < m; ++i) {
    if (in.lin ? in.lin[off + i] : in.clin) {
      const int us = u[i] - 8, vs = v[i] - 8;
      const int u0 = us >> 4, v0 = vs >> 4;
      fu[i] = us & 15;
      fv[i] = vs & 15;
      c00[i] = fetch(tv, u0, v0);
      c10[i] = fetch(tv, u0 + 1, v0);
      c01[i] = fetch(tv, u0, v0 + 1);
      c11[i] = fetch(tv, u0 + 1, v0 + 1);
    } else {
      // Nearest: the whole weight on one texel gives it back unchanged.
      fu[i] = fv[i] = 0;
      c00[i] = fetch(tv, u[i] >> 4, v[i] >> 4);
      c10[i] = c01[i] = c11[i] = 0;
    }
  }
  for (int i = 0; i < m; ++i) t[i] = bilinear(c00[i], c10[i], c01[i], c11[i], fu[i], fv[i]);
}

SPAN_INLINE int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

SPAN_INLINE void combineChunk(const Shader& sh, int m, const uint32_t* t, int32_t* r, int32_t* g, int32_t* b,
                              int32_t* a) {
  const bool tcc = sh.tcc;
  switch (sh.tfx) {
    case 0:
      for (int i = 0; i < m; ++i) {
        const int tr = static_cast<int>(t[i] & 0xFF), tg = static_cast<int>((t[i] >> 8) & 0xFF);
        const int tb = static_cast<int>((t[i] >> 16) & 0xFF), ta = static_cast<int>(t[i] >> 24);
        r[i] = clampByte((r[i] * tr) >> 7);
        g[i] = clampByte((g[i] * tg) >> 7);
        b[i] = clampByte((b[i] * tb) >> 7);
        a[i] = tcc ? clampByte((a[i] * ta) >> 7) : a[i];
      }
      break;
    case 1:
      for (int i = 0; i < m; ++i) {
        r[i] = static_cast<int>(t[i] & 0xFF);
        g[i] = static_cast<int>((t[i] >> 8) & 0xFF);
        b[i] = static_cast<int>((t[i] >> 16) & 0xFF);
        a[i] = tcc ? static_cast<int>(t[i] >> 24) : a[i];
      }
      break;
    default: {
      const bool add = sh.tfx == 2;
      for (int i = 0; i < m; ++i) {
        const int tr = static_cast<int>(t[i] & 0xFF), tg = static_cast<int>((t[i] >> 8) & 0xFF);
        const int tb = static_cast<int>((t[i] >> 16) & 0xFF), ta = static_cast<int>(t[i] >> 24);
        r[i] = clampByte(((r[i] * tr) >> 7) + a[i]);
        g[i] = clampByte(((g[i] * tg) >> 7) + a[i]);
        b[i] = clampByte(((b[i] * tb) >> 7) + a[i]);
        a[i] = tcc ? (add ? clampByte(ta + a[i]) : ta) : a[i];
      }
      break;
    }
  }
}

SPAN_INLINE bool passes(int test, int a, int ref) {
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

SPAN_INLINE uint32_t packColour16(uint32_t c) {
  return ((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10) | ((c >> 31) << 15);
}

// One row: every stage over chunks of pixels.
SPAN_INLINE void shadeRowBody(const Shader& sh, const RowIn& in) {
  const RowWalk fw = rowWalk(sh.fb, in.y), zw = rowWalk(sh.zb, in.y);
  uint8_t* const mem = sh.mem;
  const int* drow = sh.dimx[in.y & 3];
  for (int off = 0; off < in.n; off += kChunk) {
    const int m = std::min(kChunk, in.n - off);
    const int xs = in.x0 + off;
    int32_t r[kChunk], g[kChunk], b[kChunk], a[kChunk];
    int32_t* chan[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c) {
      if (in.c[c]) std::memcpy(chan[c], in.c[c] + off, sizeof(int32_t) * m);
      else
        for (int i = 0; i < m; ++i) chan[c][i] = in.cc[c];
    }
    if (sh.tex) {
      uint32_t t[kChunk];
      sampleChunk(sh, in, off, m, t);
      combineChunk(sh, m, t, r, g, b, a);
    }
    if (sh.fge) {
      int32_t f[kChunk];
      if (in.fog) std::memcpy(f, in.fog + off, sizeof(int32_t) * m);
      else
        for (int i = 0; i < m; ++i) f[i] = in.cfog;
      const int fr = sh.fog[0], fg = sh.fog[1], fb = sh.fog[2];
      for (int i = 0; i < m; ++i) {
        r[i] = (f[i] * r[i] + (255 - f[i]) * fr) >> 8;
        g[i] = (f[i] * g[i] + (255 - f[i]) * fg) >> 8;
        b[i] = (f[i] * b[i] + (255 - f[i]) * fb) >> 8;
      }
    }
    // Which pixels are drawn, and what of them is written.
    int32_t live[kChunk], wf[kChunk], wz[kChunk];
    uint32_t amask[kChunk];
    for (int i = 0; i < m; ++i) {
      live[i] = wf[i] = wz[i] = -1;
      amask[i] = 0;
    }
    if (sh.ate) {
      const int test = sh.atst, ref = sh.aref;
      switch (sh.afail) {
        case 0:
          for (int i = 0; i < m; ++i) live[i] = passes(test, a[i], ref) ? -1 : 0;
          break;
        case 1:
          for (int i = 0; i < m; ++i) wz[i] = passes(test, a[i], ref) ? -1 : 0;
          break;
        case 2:
          for (int i = 0; i < m; ++i) wf[i] = passes(test, a[i], ref) ? -1 : 0;
          break;
        default:
          for (int i = 0; i < m; ++i) {
            const bool ok = passes(test, a[i], ref);
            wz[i] = ok ? -1 : 0;
            amask[i] = ok ? 0 : 0xFF000000u;
          }
          break;
      }
    }
    uint32_t fe[kChunk];
    for (int i = 0; i < m; ++i) fe[i] = fw.at(xs + i);
    uint32_t dst[kChunk], d32[kChunk];
    if (sh.readDst) {
      switch (sh.ffmt) {
        case kCt32:
          for (int i = 0; i < m; ++i) dst[i] = d32[i] = load32(mem + fe[i] * 4u);
          break;
        case kCt24:
          for (int i = 0; i < m; ++i) {
            dst[i] = load32(mem + fe[i] * 4u) & 0xFFFFFF;
            d32[i] = dst[i] | 0x80000000u;
          }
          break;
        default:
          for (int i = 0; i < m; ++i) {
            const uint32_t c = load16(mem + fe[i] * 2u);
            dst[i] = c;
            d32[i] = ((c & 0x1F) << 3) | (((c >> 5) & 0x1F) << 11) | (((c >> 10) & 0x1F) << 19) |
                     ((c & 0x8000) ? 0x80000000u : 0u);
          }
          break;
      }
      if (sh.date) {
        const bool want = sh.datm, sixteen = sh.ffmt == kCt16;
        for (int i = 0; i < m; ++i) {
          const bool bit = sixteen ? (dst[i] & 0x8000) != 0 : (d32[i] >> 31) != 0;
          if (bit != want) live[i] = 0;
        }
      }
    } else {
      for (int i = 0; i < m; ++i) dst[i] = d32[i] = 0;
    }
    uint32_t z[kChunk], ze[kChunk];
    if (sh.zread || sh.zwrite) {
      const uint32_t zmax = sh.zmax;
      if (in.z)
        for (int i = 0; i < m; ++i) z[i] = std::min(in.z[off + i], zmax);
      else
        for (int i = 0; i < m; ++i) z[i] = std::min(in.cz, zmax);
      for (int i = 0; i < m; ++i) ze[i] = zw.at(xs + i);
    }
    if (sh.zread) {
      uint32_t zd[kChunk];
      switch (sh.zfmt) {
        case kZ32:
          for (int i = 0; i < m; ++i) zd[i] = load32(mem + ze[i] * 4u);
          break;
        case kZ24:
          for (int i = 0; i < m; ++i) zd[i] = load32(mem + ze[i] * 4u) & 0xFFFFFF;
          break;
        default:
          for (int i = 0; i < m; ++i) zd[i] = load16(mem + ze[i] * 2u);
          break;
      }
      if (sh.zgreater)
        for (int i = 0; i < m; ++i) live[i] &= z[i] > zd[i] ? -1 : 0;
      else
        for (int i = 0; i < m; ++i) live[i] &= z[i] >= zd[i] ? -1 : 0;
    }
    // The colour written: blending, dithering, clamping, packing and masks.
    uint32_t val[kChunk];
    {
      const bool abe = sh.abe, pabe = sh.pabe, dither = sh.dither, clampOn = sh.colclamp;
      const int ba = sh.ba, bb = sh.bb, bc = sh.bc, bd = sh.bd, fix = sh.fix;
      const int alphaOr = sh.fba ? 0x80 : 0;
      const bool sixteen = sh.ffmt == kCt16;
      const uint32_t fbmsk = sh.fbmsk;
      for (int i = 0; i < m; ++i) {
        int cr = r[i], cg = g[i], cb = b[i];
        const int ca = a[i];
        if (abe && !(pabe && ca < 0x80)) {
          const uint32_t d = d32[i];
          const int dr = static_cast<int>(d & 0xFF), dg = static_cast<int>((d >> 8) & 0xFF);
          const int db = static_cast<int>((d >> 16) & 0xFF), da = static_cast<int>(d >> 24);
          const int cf = bc == 0 ? ca : (bc == 1 ? da : fix);
          const int ar = ba == 0 ? cr : (ba == 1 ? dr : 0), ag = ba == 0 ? cg : (ba == 1 ? dg : 0);
          const int ab = ba == 0 ? cb : (ba == 1 ? db : 0);
          const int br = bb == 0 ? cr : (bb == 1 ? dr : 0), bg = bb == 0 ? cg : (bb == 1 ? dg : 0);
          const int bbv = bb == 0 ? cb : (bb == 1 ? db : 0);
          const int xr = bd == 0 ? cr : (bd == 1 ? dr : 0), xg = bd == 0 ? cg : (bd == 1 ? dg : 0);
          const int xb = bd == 0 ? cb : (bd == 1 ? db : 0);
          cr = (((ar - br) * cf) >> 7) + xr;
          cg = (((ag - bg) * cf) >> 7) + xg;
          cb = (((ab - bbv) * cf) >> 7) + xb;
        }
        if (dither) {
          const int dv = drow[(xs + i) & 3];
          cr += dv;
          cg += dv;
          cb += dv;
        }
        if (clampOn) {
          cr = clampByte(cr);
          cg = clampByte(cg);
          cb = clampByte(cb);
        } else {
          cr &= 0xFF;
          cg &= 0xFF;
          cb &= 0xFF;
        }
        const uint32_t out = static_cast<uint32_t>(cr) | static_cast<uint32_t>(cg) << 8 |
                             static_cast<uint32_t>(cb) << 16 | static_cast<uint32_t>(ca | alphaOr) << 24;
        const uint32_t mask = fbmsk | amask[i];
        if (sixteen) {
          const uint32_t m16 = packColour16(mask);
          val[i] = (dst[i] & m16) | (packColour16(out) & ~m16);
        } else {
          val[i] = (dst[i] & mask) | (out & ~mask);
        }
      }
    }
    switch (sh.ffmt) {
      case kCt32:
        for (int i = 0; i < m; ++i)
          if (live[i] & wf[i]) store32(mem + fe[i] * 4u, val[i]);
        break;
      case kCt24:
        for (int i = 0; i < m; ++i)
          if (live[i] & wf[i]) {
            uint8_t* p = mem + fe[i] * 4u;
            store32(p, (load32(p) & 0xFF000000u) | (val[i] & 0xFFFFFF));
          }
        break;
      default:
        for (int i = 0; i < m; ++i)
          if (live[i] & wf[i]) store16(mem + fe[i] * 2u, val[i]);
        break;
    }
    if (sh.zwrite) {
      switch (sh.zfmt) {
        case kZ32:
          for (int i = 0; i < m; ++i)
            if (live[i] & wz[i]) store32(mem + ze[i] * 4u, z[i]);
          break;
        case kZ24:
          for (int i = 0; i < m; ++i)
            if (live[i] & wz[i]) {
              uint8_t* p = mem + ze[i] * 4u;
              store32(p, (load32(p) & 0xFF000000u) | (z[i] & 0xFFFFFF));
            }
          break;
        default:
          for (int i = 0; i < m; ++i)
            if (live[i] & wz[i]) store16(mem + ze[i] * 2u, z[i]);
          break;
      }
    }
  }
}

// ---- jobs --------------------------------------------------------------------------------

enum JobKind { kFill, kSprite, kTriangle };

// A flat primitive that reads nothing back: each written buffer takes a value
// that depends only on the pixel's place in the 4 x 4 dither matrix.
struct FillTarget {
  bool on = false;
  Target t;
  int bytes = 4;     // 2 or 4
  bool keepTop = false;  // 24-bit formats keep each word's top byte
  uint32_t value[4][4] = {};
  bool uniform = true;
};

struct Job {
  JobKind kind = kSprite;
  Shader sh;
  Pipe pipe;  // for texels outside the tables
  Rect r{};
  int scanmsk = 0;
  // Sprites: one colour, Z and fog; texture coordinates per column and row.
  int32_t rgba[4] = {};
  uint32_t z = 0;
  int32_t fog = 0;
  int32_t lin = 0;
  size_t colU = 0, rowV = 0;  // arena offsets
  // Triangles.
  TriangleSetup tri;
  TrianglePlanes planes;
  bool iip = false, fst = false, perPixelFilter = false;
  // Fills.
  FillTarget frameFill, zFill;
  // The texture's tables and texels in the arena.
  bool tex = false;
  size_t texCol = 0, texRow = 0, texels = 0;
  int ulo = 0, vlo = 0;
  uint32_t nu = 0, nv = 0;
};

// Scratch of one drawing thread: a row's attributes.
struct RowScratch {
  int32_t r[kMaxRow], g[kMaxRow], b[kMaxRow], a[kMaxRow], fog[kMaxRow], u[kMaxRow], v[kMaxRow], lin[kMaxRow];
  uint32_t z[kMaxRow];
};

RowScratch& scratch() {
  thread_local std::unique_ptr<RowScratch> s;
  if (!s) {
    HostAllocScope hostAllocScope;
    s = std::make_unique<RowScratch>();
  }
  return *s;
}

// Rows of a job a worker draws: its bands, less the rows the scan mask skips.
struct Rows {
  int band = 0, bands = 1, scanmsk = 0;
  bool takes(int y) const {
    if (scanmsk == 2 && !(y & 1)) return false;
    if (scanmsk == 3 && (y & 1)) return false;
    return bands == 1 || ((y >> kBandShift) % bands) == band;
  }
};

// Floor and ceiling of a / b for b > 0.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

// The columns of row py inside the triangle, exactly as its edge functions say.
bool triangleRow(const TriangleSetup& t, int py, int& xa, int& xb) {
  int64_t lo = t.r.x0, hi = t.r.x1;
  const int64_t sy = static_cast<int64_t>(py) * 16;
  for (const TriangleSetup::Edge& e : t.e) {
    // dx (sy - ay) - dy (sx - ax) + bias >= 0, with sx = 16 px.
    const int64_t k = e.dx * (sy - e.ay) + e.dy * e.ax + e.bias;
    if (e.dy == 0) {
      if (k < 0) return false;
    } else if (e.dy > 0) {
      hi = std::min(hi, floorDiv(k, 16 * e.dy));
    } else {
      lo = std::max(lo, ceilDiv(-k, -16 * e.dy));
    }
  }
  if (lo > hi) return false;
  xa = static_cast<int>(lo);
  xb = static_cast<int>(hi);
  return true;
}

SPAN_INLINE void runSprite(const Job& j, const uint32_t* arena, const Rows& rows) {
  RowIn in;
  in.x0 = j.r.x0;
  in.n = j.r.x1 - j.r.x0 + 1;
  for (int c = 0; c < 4; ++c) in.cc[c] = j.rgba[c];
  in.cz = j.z;
  in.cfog = j.fog;
  in.clin = j.lin;
  const int32_t* rowV = nullptr;
  if (j.tex) {
    in.u16 = reinterpret_cast<const int32_t*>(arena + j.colU);
    rowV = reinterpret_cast<const int32_t*>(arena + j.rowV);
  }
  for (int y = j.r.y0; y <= j.r.y1; ++y) {
    if (!rows.takes(y)) continue;
    in.y = y;
    if (rowV) in.cv16 = rowV[y - j.r.y0];
    shadeRowBody(j.sh, in);
  }
}

SPAN_INLINE void runTriangle(const Job& j, const Rows& rows) {
  RowScratch& s = scratch();
  const TrianglePlanes& tp = j.planes;
  const Pipe& p = j.pipe;
  RowIn in;
  if (j.iip) {
    in.c[0] = s.r;
    in.c[1] = s.g;
    in.c[2] = s.b;
    in.c[3] = s.a;
  } else {
    for (int c = 0; c < 4; ++c) in.cc[c] = ch(j.tri.flat, c);
  }
  in.z = s.z;
  in.fog = s.fog;
  if (j.tex) {
    in.u16 = s.u;
    in.v16 = s.v;
    if (j.perPixelFilter) in.lin = s.lin;
    else in.clin = j.lin;
  }
  for (int py = j.r.y0; py <= j.r.y1; ++py) {
    if (!rows.takes(py)) continue;
    int xa, xb;
    if (!triangleRow(j.tri, py, xa, xb)) continue;
    const int n = xb - xa + 1;
    const double y = py;
    // Every attribute is its plane at the pixel, evaluated as the reference does.
    if (j.iip) {
      int32_t* out[4] = {s.r, s.g, s.b, s.a};
      for (int c = 0; c < 4; ++c) {
        const Plane& pl = tp.c[c];
        int32_t* o = out[c];
        for (int i = 0; i < n; ++i) o[i] = toByte(pl.a0 + pl.dx * static_cast<double>(xa + i) + pl.dy * y);
      }
    }
    if (j.sh.zread || j.sh.zwrite) {
      const Plane& pl = tp.z;
      for (int i = 0; i < n; ++i) s.z[i] = toZ(pl.a0 + pl.dx * static_cast<double>(xa + i) + pl.dy * y);
    }
    if (j.sh.fge) {
      const Plane& pl = tp.f;
      for (int i = 0; i < n; ++i) s.fog[i] = toByte(pl.a0 + pl.dx * static_cast<double>(xa + i) + pl.dy * y);
    }
    if (j.tex) {
      if (j.fst) {
        for (int i = 0; i < n; ++i) {
          const double x = xa + i;
          s.u[i] = toTexCoord(tp.u.a0 + tp.u.dx * x + tp.u.dy * y);
          s.v[i] = toTexCoord(tp.v.a0 + tp.v.dx * x + tp.v.dy * y);
        }
      } else {
        for (int i = 0; i < n; ++i) {
          const double x = xa + i;
          const double q = tp.q.a0 + tp.q.dx * x + tp.q.dy * y;
          s.u[i] = stToU16(p, tp.s.a0 + tp.s.dx * x + tp.s.dy * y, q);
          s.v[i] = stToV16(p, tp.t.a0 + tp.t.dx * x + tp.t.dy * y, q);
          if (j.perPixelFilter) s.lin[i] = linearAt(p, q) ? 1 : 0;
        }
      }
    }
    in.y = py;
    in.x0 = xa;
    in.n = n;
    shadeRowBody(j.sh, in);
  }
}

// Fills one buffer over a rectangle: whole pages at once, the rest by rows.
void fillTarget(uint8_t* mem, const FillTarget& f, const Rect& r, bool rowsOnly, const Rows& rows) {
  const Target& t = f.t;
  const int pw = 1 << t.psx, ph = 1 << t.psy;
  const uint32_t pageElems = 1u << t.pageShift;
  auto put = [&](uint32_t e, int x, int y) {
    const uint32_t v = f.value[y & 3][x & 3];
    if (f.bytes == 2) {
      store16(mem + e * 2u, v);
    } else if (f.keepTop) {
      uint8_t* p = mem + e * 4u;
      store32(p, (load32(p) & 0xFF000000u) | (v & 0xFFFFFF));
    } else {
      store32(mem + e * 4u, v);
    }
  };
  auto wholePage = [&](uint32_t pageBase) {
    uint8_t* p = mem + static_cast<size_t>(pageBase) * f.bytes;
    if (f.uniform && f.bytes == 2) {
      std::fill_n(reinterpret_cast<uint16_t*>(p), pageElems, static_cast<uint16_t>(f.value[0][0]));
    } else if (f.uniform) {
      std::fill_n(reinterpret_cast<uint32_t*>(p), pageElems, f.value[0][0]);
    } else {
      // Pages are multiples of 4 pixels each way, so every page holds the same pattern.
      for (int y = 0; y < ph; ++y) {
        const uint16_t* tab = t.table + (y << t.psx);
        for (int x = 0; x < pw; ++x) {
          const uint32_t v = f.value[y & 3][x & 3];
          if (f.bytes == 2) store16(p + tab[x] * 2u, v);
          else store32(p + tab[x] * 4u, v);
        }
      }
    }
  };
  for (int y = r.y0; y <= r.y1;) {
    const int pageTop = y & ~(ph - 1);
    const int pageBottom = pageTop + ph - 1;
    // A whole band of pages when every row of it is drawn.
    if (!rowsOnly && !f.keepTop && y == pageTop && pageBottom <= r.y1) {
      const RowWalk w = rowWalk(t, y);
      int x = r.x0;
      while (x <= r.x1) {
        const int pageLeft = x & ~(pw - 1), pageRight = pageLeft + pw - 1;
        if (x == pageLeft && pageRight <= r.x1) {
          wholePage((w.base + (static_cast<uint32_t>(x >> t.psx) << t.pageShift)) & w.mask);
          x += pw;
        } else {
          const int end = std::min(pageRight, r.x1);
          for (int yy = y; yy <= pageBottom; ++yy) {
            const RowWalk rw = rowWalk(t, yy);
            for (int xx = x; xx <= end; ++xx) put(rw.at(xx), xx, yy);
          }
          x = end + 1;
        }
      }
      y = pageBottom + 1;
      continue;
    }
    if (rows.takes(y)) {
      const RowWalk w = rowWalk(t, y);
      for (int x = r.x0; x <= r.x1; ++x) put(w.at(x), x, y);
    }
    ++y;
  }
}

void runFill(const Job& j, const Rows& rows) {
  uint8_t* mem = state().mem;
  const bool rowsOnly = j.scanmsk >= 2;
  // Each band is a rectangle of whole rows of its own.
  const int band = 1 << kBandShift;
  const int first = rows.bands == 1 ? j.r.y0 : (j.r.y0 & ~(band - 1));
  const int step = rows.bands == 1 ? j.r.y1 - j.r.y0 + 1 : band;
  for (int top = first; top <= j.r.y1; top += step) {
    if (rows.bands > 1 && ((top >> kBandShift) % rows.bands) != rows.band) continue;
    Rect r = j.r;
    r.y0 = std::max(r.y0, top);
    r.y1 = std::min(r.y1, top + step - 1);
    Rows one = rows;
    one.bands = 1;
    for (const FillTarget* f : {&j.frameFill, &j.zFill})
      if (f->on) fillTarget(mem, *f, r, rowsOnly, one);
  }
}

SPAN_INLINE void runJobBody(const Job& j, const uint32_t* arena, const Rows& rows) {
  switch (j.kind) {
    case kFill: runFill(j, rows); break;
    case kSprite: runSprite(j, arena, rows); break;
    case kTriangle: runTriangle(j, rows); break;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void runJobAvx2(const Job& j, const uint32_t* arena, const Rows& rows) {
  runJobBody(j, arena, rows);
}
#endif
void runJobPortable(const Job& j, const uint32_t* arena, const Rows& rows) { runJobBody(j, arena, rows); }

using RunJob = void (*)(const Job&, const uint32_t*, const Rows&);
RunJob pickRunJob() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return runJobAvx2;
#endif
  return runJobPortable;
}

// Puts the job's texture view together from the arena.
void bindTexture(Job& j, const uint32_t* arena) {
  if (!j.tex) return;
  TexView& tv = j.sh.tv;
  tv.pipe = &j.pipe;
  tv.ulo = j.ulo;
  tv.vlo = j.vlo;
  tv.nu = j.texels ? j.nu : 0;
  tv.nv = j.texels ? j.nv : 0;
  tv.col = reinterpret_cast<const int32_t*>(arena + j.texCol);
  tv.row = reinterpret_cast<const int32_t*>(arena + j.texRow);
  tv.texels = j.texels ? arena + j.texels - 1 : nullptr;
}

// ---- the queue and its band workers -----------------------------------------------------

struct Queue {
  std::vector<Job> jobs;
  std::vector<uint32_t> arena;
  // What queued jobs write, by buffer arrangement: rows of one arrangement
  // map to the same memory whoever draws them.
  struct Written {
    const Layout* l;
    uint32_t bp, bw;
    PageSet pages;
  };
  std::vector<Written> written;
  PageSet all;
  PageSet reads;  // texels queued primitives read where they lie
  RunJob run = pickRunJob();

  // Workers.
  std::mutex m;
  std::condition_variable start, done;
  std::vector<std::thread> workers;
  int bands = 1;
  uint64_t generation = 0;
  int busy = 0;
  bool stop = false;
};

Queue& Q() {
  static Queue* q = new Queue;
  return *q;
}

size_t arenaTake(std::vector<uint32_t>& arena, size_t cells) {
  const size_t at = arena.size();
  arena.resize(at + cells);
  return at;
}

void runBand(Queue& q, int band) {
  Rows rows;
  rows.band = band;
  rows.bands = q.bands;
  for (const Job& j : q.jobs) {
    rows.scanmsk = j.scanmsk;
    q.run(j, q.arena.data(), rows);
  }
}

void workerMain(int band) {
  Queue& q = Q();
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(q.m);
  for (;;) {
    q.start.wait(lock, [&] { return q.stop || q.generation != seen; });
    if (q.stop) return;
    seen = q.generation;
    lock.unlock();
    runBand(q, band);
    lock.lock();
    if (--q.busy == 0) q.done.notify_all();
  }
}

void flush(Queue& q) {
  if (q.jobs.empty()) return;
  for (Job& j : q.jobs) bindTexture(j, q.arena.data());
  {
    std::lock_guard<std::mutex> lock(q.m);
    q.busy = q.bands - 1;
    ++q.generation;
  }
  q.start.notify_all();
  runBand(q, 0);
  {
    std::unique_lock<std::mutex> lock(q.m);
    q.done.wait(lock, [&] { return q.busy == 0; });
  }
  q.jobs.clear();
  q.arena.clear();
  q.written.clear();
  q.all = PageSet();
  q.reads = PageSet();
}

// ---- making jobs ------------------------------------------------------------------------

// The texture's tables over texel coordinates [ulo, uhi] x [vlo, vhi] (before
// wrapping), and the pages of what they reach. False when the range is too
// wide to tabulate.
bool planTexture(const Pipe& p, int ulo, int uhi, int vlo, int vhi, Job& j, std::vector<uint32_t>& arena,
                 PageSet& pages, Rect& reach) {
  constexpr int kMaxSpan = 8192;
  if (uhi - ulo >= kMaxSpan || vhi - vlo >= kMaxSpan) return false;
  j.ulo = ulo;
  j.vlo = vlo;
  j.nu = static_cast<uint32_t>(uhi - ulo + 1);
  j.nv = static_cast<uint32_t>(vhi - vlo + 1);
  j.texCol = arenaTake(arena, j.nu);
  j.texRow = arenaTake(arena, j.nv);
  int32_t* col = reinterpret_cast<int32_t*>(arena.data() + j.texCol);
  int32_t* row = reinterpret_cast<int32_t*>(arena.data() + j.texRow);
  reach = Rect{2047, 0, 2047, 0};
  for (uint32_t i = 0; i < j.nu; ++i) {
    col[i] = wrap(ulo + static_cast<int>(i), p.wms, p.tw, p.minu, p.maxu) & 2047;
    reach.x0 = std::min(reach.x0, col[i]);
    reach.x1 = std::max(reach.x1, col[i]);
  }
  for (uint32_t i = 0; i < j.nv; ++i) {
    row[i] = wrap(vlo + static_cast<int>(i), p.wmt, p.th, p.minv, p.maxv) & 2047;
    reach.y0 = std::min(reach.y0, row[i]);
    reach.y1 = std::max(reach.y1, row[i]);
  }
  addPages(pages, *p.tl, p.tbp, p.tbw, reach);
  return true;
}

// Decodes the reached rectangle of texels into the arena, unless that is much
// more than the primitive samples: then every texel is read where it lies.
void decodeTexture(const Pipe& p, const Rect& reach, int64_t samples, Job& j, std::vector<uint32_t>& arena) {
  const int w = reach.x1 - reach.x0 + 1, h = reach.y1 - reach.y0 + 1;
  const int64_t area = static_cast<int64_t>(w) * h;
  if (area > 2 * samples + 4096) {
    j.texels = 0;
    return;
  }
  const size_t at = arenaTake(arena, static_cast<size_t>(area));
  j.texels = at + 1;  // 0 stands for none
  int32_t* col = reinterpret_cast<int32_t*>(arena.data() + j.texCol);
  int32_t* row = reinterpret_cast<int32_t*>(arena.data() + j.texRow);
  for (uint32_t i = 0; i < j.nu; ++i) col[i] -= reach.x0;
  for (uint32_t i = 0; i < j.nv; ++i) row[i] = (row[i] - reach.y0) * w;
  uint32_t* out = arena.data() + at;
  const Layout& l = *p.tl;
  const uint8_t* mem = state().mem;
  const uint16_t* clut = state().clut;
  uint32_t perRow = (p.tbw * 64u) >> l.pageShiftX;
  if (perRow == 0) perRow = 1;
  const int pageShift = log2Of(32 * l.elementsPerBlock);
  const int pmx = (1 << l.pageShiftX) - 1, pmy = (1 << l.pageShiftY) - 1;
  const uint32_t base = p.tbp * l.elementsPerBlock;
  for (int y = 0; y < h; ++y) {
    const int v = reach.y0 + y;
    const uint32_t rowBase = base + ((static_cast<uint32_t>(v >> l.pageShiftY) * perRow) << pageShift);
    const uint16_t* tab = l.pageTable + ((v & pmy) << l.pageShiftX);
    uint32_t* o = out + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const int u = reach.x0 + x;
      const uint32_t e = (rowBase + (static_cast<uint32_t>(u >> l.pageShiftX) << pageShift) + tab[u & pmx]) &
                         l.elementMask;
      uint32_t raw;
      switch (l.bits) {
        case 32:
        case 24: {
          const uint32_t word = load32(mem + e * 4u);
          switch (l.psm) {
            case GS_PSMCT24:
            case GS_PSMZ24: raw = word & 0xFFFFFF; break;
            case GS_PSMT8H: raw = word >> 24; break;
            case GS_PSMT4HL: raw = (word >> 24) & 15; break;
            case GS_PSMT4HH: raw = word >> 28; break;
            default: raw = word; break;
          }
          break;
        }
        case 16: raw = load16(mem + e * 2u); break;
        case 8: raw = mem[e]; break;
        default: raw = (e & 1) ? mem[e >> 1] >> 4 : mem[e >> 1] & 15; break;
      }
      o[x] = convertTexel(p, clut, raw);
    }
  }
}

// Pre-wrap texel range of a run of texture coordinates (sixteenths), wide
// enough for either filter.
void texelRange(int lo16, int hi16, int& lo, int& hi) {
  lo = (lo16 - 8) >> 4;
  hi = (hi16 + 8) >> 4;
}

bool fillValue(const Pipe& p, uint32_t rgba, int fog, FillTarget& frame, bool& drawFrame, bool& drawZ) {
  int r = ch(rgba, 0), g = ch(rgba, 1), b = ch(rgba, 2), a = ch(rgba, 3);
  if (p.fge) {
    r = (fog * r + (255 - fog) * ch(p.fogcol, 0)) >> 8;
    g = (fog * g + (255 - fog) * ch(p.fogcol, 1)) >> 8;
    b = (fog * b + (255 - fog) * ch(p.fogcol, 2)) >> 8;
  }
  drawFrame = drawZ = true;
  if (p.ate && !alphaPasses(p.atst, a, p.aref)) {
    switch (p.afail) {
      case 0: drawFrame = drawZ = false; return true;
      case 1: drawZ = false; break;
      case 2: drawFrame = false; break;
      default: return false;  // the frame's alpha is kept: a read back
    }
  }
  if (p.abe && !(p.pabe && a < 0x80)) return false;
  frame.uniform = !p.dither;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      int d = p.dither ? p.dimx[y][x] : 0;
      int c[3] = {r + d, g + d, b + d};
      for (int& v : c) v = p.colclamp ? clamp255(v) : (v & 0xFF);
      const uint32_t out = static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 |
                           static_cast<uint32_t>(c[2]) << 16 | static_cast<uint32_t>(p.fba ? (a | 0x80) : a) << 24;
      frame.value[y][x] = frame.bytes == 2 ? pack16(out) : out;
    }
  }
  return true;
}

// A flat, untextured sprite that reads nothing back becomes fills.
bool makeFill(const Pipe& p, const Vertex& b, Job& j) {
  if (p.tme || p.readsFrame || p.date) return false;
  if (p.zte && p.ztst != 1) return false;
  FillTarget& f = j.frameFill;
  f.t = targetOf(*p.fl, p.fbp, p.fbw);
  f.bytes = p.fl->bits == 16 ? 2 : 4;
  f.keepTop = false;
  bool drawFrame, drawZ;
  if (!fillValue(p, b.rgba, static_cast<int>(b.f), f, drawFrame, drawZ)) return false;
  f.on = drawFrame;
  FillTarget& z = j.zFill;
  z.on = drawZ && !p.zmsk;
  if (z.on) {
    z.t = targetOf(*p.zl, p.zbp, p.fbw);
    z.bytes = p.zl->bits == 16 ? 2 : 4;
    z.keepTop = p.zl->psm == GS_PSMZ24;
    const uint32_t zv = std::min(b.z, p.zmax);
    for (auto& rowv : z.value)
      for (uint32_t& v : rowv) v = zv;
    z.uniform = true;
  }
  j.kind = kFill;
  return true;
}

// Sets a sprite job up; false when it needs the reference.
bool makeSprite(const Pipe& p, const Vertex& a, const Vertex& b, Job& j, std::vector<uint32_t>& arena, bool& empty,
                PageSet& tpages, Rect& reach) {
  if (!spriteRect(p, a, b, j.r)) {
    empty = true;
    return true;
  }
  if (makeFill(p, b, j)) return true;
  j.kind = kSprite;
  for (int c = 0; c < 4; ++c) j.rgba[c] = ch(b.rgba, c);
  j.z = b.z;
  j.fog = static_cast<int32_t>(b.f);
  if (!p.tme) return true;
  j.tex = true;
  const int w = j.r.x1 - j.r.x0 + 1, h = j.r.y1 - j.r.y0 + 1;
  j.colU = arenaTake(arena, static_cast<size_t>(w));
  j.rowV = arenaTake(arena, static_cast<size_t>(h));
  int32_t* colU = reinterpret_cast<int32_t*>(arena.data() + j.colU);
  int32_t* rowV = reinterpret_cast<int32_t*>(arena.data() + j.rowV);
  if (p.fst) {
    j.lin = linearAt(p, 1.0) ? 1 : 0;
    const SpriteUv uv = spriteUv(a, b, j.r.x0, j.r.y0);
    int64_t u = uv.u0;
    for (int i = 0; i < w; ++i, u += uv.du) colU[i] = static_cast<int32_t>(u >> 16);
    int64_t v = uv.v0;
    for (int i = 0; i < h; ++i, v += uv.dv) rowV[i] = static_cast<int32_t>(v >> 16);
  } else {
    j.lin = linearAt(p, b.q) ? 1 : 0;
    const int64_t dxs = b.x - a.x, dys = b.y - a.y;
    for (int i = 0; i < w; ++i)
      colU[i] = stToU16(p, spriteSt(a.s, b.s, static_cast<int64_t>(j.r.x0 + i) * 16, a.x, dxs), b.q);
    for (int i = 0; i < h; ++i)
      rowV[i] = stToV16(p, spriteSt(a.t, b.t, static_cast<int64_t>(j.r.y0 + i) * 16, a.y, dys), b.q);
  }
  const auto [u0, u1] = std::minmax_element(colU, colU + w);
  const auto [v0, v1] = std::minmax_element(rowV, rowV + h);
  int ulo, uhi, vlo, vhi;
  texelRange(*u0, *u1, ulo, uhi);
  texelRange(*v0, *v1, vlo, vhi);
  return planTexture(p, ulo, uhi, vlo, vhi, j, arena, tpages, reach);
}

bool makeTriangle(const Pipe& p, const Attr& at, const Vertex* q, Job& j, std::vector<uint32_t>& arena, bool& empty,
                  PageSet& tpages, Rect& reach) {
  j.kind = kTriangle;
  if (!setupTriangle(p, q, j.tri)) {
    empty = true;
    return true;
  }
  j.r = j.tri.r;
  j.planes = trianglePlanes(p, at, j.tri.v);
  j.iip = at.iip;
  if (!p.tme) return true;
  j.tex = true;
  j.fst = p.fst;
  const Vertex* v = j.tri.v;
  int lo16, hi16, vlo16, vhi16;
  if (p.fst) {
    j.lin = linearAt(p, 1.0) ? 1 : 0;
    // Inside the triangle the planes give values between the vertices'; a
    // sixteenth either way covers rounding.
    lo16 = std::min({v[0].u, v[1].u, v[2].u}) - 1;
    hi16 = std::max({v[0].u, v[1].u, v[2].u}) + 1;
    vlo16 = std::min({v[0].v, v[1].v, v[2].v}) - 1;
    vhi16 = std::max({v[0].v, v[1].v, v[2].v}) + 1;
  } else {
    // S/Q inside the triangle is a weighted mean of the vertices' when every
    // Q has the same sign; with Qs far apart rounding could leave that range.
    double qmin = v[0].q, qmax = v[0].q;
    for (int i = 0; i < 3; ++i) {
      if (!std::isfinite(v[i].q) || !std::isfinite(v[i].s) || !std::isfinite(v[i].t)) return false;
      qmin = std::min(qmin, static_cast<double>(v[i].q));
      qmax = std::max(qmax, static_cast<double>(v[i].q));
    }
    if (!(qmin > 0 || qmax < 0)) return false;
    if (std::max(std::fabs(qmin), std::fabs(qmax)) > 1e4 * std::min(std::fabs(qmin), std::fabs(qmax))) return false;
    int us[3], vs[3];
    for (int i = 0; i < 3; ++i) {
      us[i] = stToU16(p, v[i].s, v[i].q);
      vs[i] = stToV16(p, v[i].t, v[i].q);
    }
    lo16 = std::min({us[0], us[1], us[2]}) - 16;
    hi16 = std::max({us[0], us[1], us[2]}) + 16;
    vlo16 = std::min({vs[0], vs[1], vs[2]}) - 16;
    vhi16 = std::max({vs[0], vs[1], vs[2]}) + 16;
    if (p.fixedFilter) {
      j.lin = p.linearFixed ? 1 : 0;
    } else {
      j.perPixelFilter = true;
    }
  }
  int ulo, uhi, vlo, vhi;
  texelRange(lo16, hi16, ulo, uhi);
  texelRange(vlo16, vhi16, vlo, vhi);
  return planTexture(p, ulo, uhi, vlo, vhi, j, arena, tpages, reach);
}

std::vector<uint32_t>& immediateArena() {
  static std::vector<uint32_t>* a = new std::vector<uint32_t>;
  return *a;
}

}  // namespace

bool spanDraw(const Pipe& p, const Attr& at, const Vertex* q) {
  int ffmt;
  if (!frameFormat(p.fpsm, ffmt)) return false;
  if (p.zte && p.ztst == 0) return true;  // no pixel passes the Z test
  Queue& queue = Q();
  const bool queued = queue.bands > 1;
  std::vector<uint32_t>& arena = queued ? queue.arena : immediateArena();
  const size_t arenaMark = arena.size();
  Job j;
  j.pipe = p;
  j.sh = makeShader(p);
  j.scanmsk = p.scanmsk;
  bool empty = false;
  PageSet tpages;
  Rect reach{};
  const bool ok = at.type == GS_PRIM_SPRITE ? makeSprite(p, q[0], q[1], j, arena, empty, tpages, reach)
                                             : makeTriangle(p, at, q, j, arena, empty, tpages, reach);
  if (!ok || empty) {
    arena.resize(arenaMark);
    return !ok ? false : true;
  }
  // A primitive whose frame, Z buffer and texture share memory depends on the
  // order the reference draws its pixels in: the reference draws it.
  const bool zUsed = j.kind == kFill ? j.zFill.on : (j.sh.zread || j.sh.zwrite);
  PageSet fpages, zpages;
  addPages(fpages, *p.fl, p.fbp, p.fbw, j.r);
  if (zUsed) addPages(zpages, *p.zl, p.zbp, p.fbw, j.r);
  if ((zUsed && fpages.overlaps(zpages)) || (j.tex && (tpages.overlaps(fpages) || tpages.overlaps(zpages)))) {
    arena.resize(arenaMark);
    return false;
  }
  // A row drawn by one band worker could share memory with another's.
  const bool banded = rowsApart(*p.fl, p.fbw, j.r) && (!zUsed || rowsApart(*p.zl, p.fbw, j.r));
  if (queued && !banded) {
    std::vector<uint32_t> mine(arena.begin() + static_cast<std::ptrdiff_t>(arenaMark), arena.end());
    arena.resize(arenaMark);
    flush(queue);
    arena = std::move(mine);
    for (size_t* o : {&j.colU, &j.rowV, &j.texCol, &j.texRow})
      if (*o >= arenaMark) *o -= arenaMark;
  }
  if (queued && banded) {
    // Texels written by queued primitives, or memory they write in another
    // arrangement, must be drawn before this one is made.
    bool wait = (j.tex && tpages.overlaps(queue.all)) || fpages.overlaps(queue.reads) || zpages.overlaps(queue.reads);
    for (const Queue::Written& w : queue.written) {
      const bool sameFrame = w.l == p.fl && w.bp == p.fbp && w.bw == p.fbw;
      const bool sameZ = w.l == p.zl && w.bp == p.zbp && w.bw == p.fbw;
      if ((!sameFrame && w.pages.overlaps(fpages)) || (zUsed && !sameZ && w.pages.overlaps(zpages))) wait = true;
    }
    if (queue.written.size() + 2 > 8) wait = true;
    if (wait) {
      // The job's arena cells move to the front of a fresh arena.
      std::vector<uint32_t> mine(arena.begin() + static_cast<std::ptrdiff_t>(arenaMark), arena.end());
      arena.resize(arenaMark);
      flush(queue);
      arena.insert(arena.end(), mine.begin(), mine.end());
      const size_t shift = arenaMark;
      for (size_t* o : {&j.colU, &j.rowV, &j.texCol, &j.texRow})
        if (*o >= shift) *o -= shift;
    }
  }
  if (j.tex) decodeTexture(p, reach, static_cast<int64_t>(j.r.x1 - j.r.x0 + 1) * (j.r.y1 - j.r.y0 + 1) * 4, j, arena);
  if (!queued || !banded) {
    bindTexture(j, arena.data());
    Rows rows;
    rows.scanmsk = j.scanmsk;
    queue.run(j, arena.data(), rows);
    arena.clear();
    return true;
  }
  auto note = [&](const Layout* l, uint32_t bp, const PageSet& pages) {
    for (Queue::Written& w : queue.written) {
      if (w.l == l && w.bp == bp && w.bw == p.fbw) {
        w.pages.merge(pages);
        return;
      }
    }
    queue.written.push_back(Queue::Written{l, bp, p.fbw, pages});
  };
  note(p.fl, p.fbp, fpages);
  if (zUsed) note(p.zl, p.zbp, zpages);
  queue.all.merge(fpages);
  queue.all.merge(zpages);
  if (j.tex) queue.reads.merge(tpages);
  queue.jobs.push_back(j);
  return true;
}

void spanSync() { flush(Q()); }
bool spanPending() { return !Q().jobs.empty(); }

void spanSetThreads(int threads) {
  HostAllocScope hostAllocScope;
  Queue& q = Q();
  threads = std::clamp(threads, 1, 16);
  flush(q);
  if (threads == q.bands) return;
  {
    std::lock_guard<std::mutex> lock(q.m);
    q.stop = true;
  }
  q.start.notify_all();
  for (std::thread& t : q.workers) t.join();
  q.workers.clear();
  q.stop = false;
  q.bands = threads;
  q.generation = 0;
  for (int band = 1; band < threads; ++band) q.workers.emplace_back(workerMain, band);
}

}  // namespace gs
