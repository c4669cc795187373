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
#include <array>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#if defined(__linux__)
#include <pthread.h>
#endif
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/hostmem.h"
#include "platform/log.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

// Every function taking or giving vectors is inlined into the rows' loops, so
// no vector crosses a call whichever instruction set a copy is built for.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12's own AVX-512 conversion intrinsics start from an undefined vector.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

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

uint32_t packColour16(uint32_t c) {
  return ((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10) | ((c >> 31) << 15);
}

// log2 of a power of two.
int log2Of(uint32_t v) { return __builtin_ctz(v); }

// 8-bit texels lie in columns of 16 x 4 that fill 64 bytes of their own. For
// each row of a page and each run of 16 texels from a multiple of 16, four
// byte shuffles, one for each 16 bytes of the column, pick that row's texels
// in order (0x80 where a byte belongs to another row): a row of 16 texels is
// then read as its column's four quarters. Null when the format's page table
// is not made so.
const uint8_t* column8Shuffles() {
  static const std::vector<uint8_t> table = [] {
    const Layout& l = layoutOf(GS_PSMT8);
    const int pw = 1 << l.pageShiftX, ph = 1 << l.pageShiftY;
    std::vector<uint8_t> t(static_cast<size_t>(ph) * (pw / 16) * 64, 0x80);
    if (pw % 16 != 0) return std::vector<uint8_t>();
    for (int y = 0; y < ph; ++y) {
      for (int g = 0; g < pw / 16; ++g) {
        uint8_t* m = t.data() + (static_cast<size_t>(y) * (pw / 16) + g) * 64;
        const uint16_t* row = l.pageTable + (y << l.pageShiftX) + 16 * g;
        bool seen[64] = {};
        for (int i = 0; i < 16; ++i) {
          const int e = row[i];
          if ((e & ~63) != (row[0] & ~63) || seen[e & 63]) return std::vector<uint8_t>();
          seen[e & 63] = true;
          m[16 * ((e & 63) >> 4) + i] = static_cast<uint8_t>(e & 15);
        }
      }
    }
    return t;
  }();
  return table.empty() ? nullptr : table.data();
}

// A 16-bit buffer's row of sixteen pixels from a multiple of sixteen, as the
// span rows read and write them: lane m is the word wideLaneWord(m) from the
// first pixel's (words 0-3, 8-11, 16-19 and 24-27; those between belong to
// another row), and holds the pixel wideLanePixel(m) from the sixteen's first.
// The first pixel's word is word 0 or 4 of a 64-byte line, the same for every
// sixteen of a row.
constexpr int wideLanePixel(int m) { return 2 * (m / 4) + (m % 2 ? 8 : 0) + (m % 4) / 2; }
constexpr int wideLaneWord(int m) { return (m / 4) * 8 + m % 4; }
// The lanes of a row's colours as two registers of eight pixels (half 0 and 1),
// in the order unpacking sixteen 32-bit lanes into 16-bit channels leaves them.
constexpr int wideColourLane(int half, int k) { return 4 * (k / 2) + k % 2 + 2 * half; }

// Whether a 16-bit layout keeps every row's sixteen pixels so (from its page
// table, once per format).
bool sixteenInLines(const Layout& l) {
  static int8_t known[64] = {};  // 0 not yet looked at, 1 yes, -1 no
  int8_t& k = known[l.psm & 63];
  if (k) return k > 0;
  bool ok = l.bits == 16 && l.pageShiftX >= 4;
  const int pw = 1 << l.pageShiftX, ph = 1 << l.pageShiftY;
  for (int y = 0; ok && y < ph; ++y) {
    for (int x = 0; ok && x < pw; x += 16) {
      const uint16_t* row = l.pageTable + (y << l.pageShiftX) + x;
      ok = row[0] % 32 == l.pageTable[y << l.pageShiftX] % 32 && (row[0] % 32 == 0 || row[0] % 32 == 4);
      for (int m = 0; ok && m < 16; ++m) ok = row[wideLanePixel(m)] == row[0] + wideLaneWord(m);
    }
  }
  k = ok ? 1 : -1;
  return ok;
}

// ---- which memory a primitive touches ---------------------------------------------------

// The 8 KB pages of local memory.
// Local memory's 8 KB pages.
constexpr size_t kPageBytes = 8192;

struct PageSet {
  uint64_t w[8] = {};
  void add(uint32_t page) {
    page &= 511;
    w[page >> 6] |= uint64_t{1} << (page & 63);
  }
  // Without a branch a word: most sets are a page or two in one word, found
  // at no place a predictor could learn.
  bool overlaps(const PageSet& o) const {
    uint64_t any = 0;
    for (int i = 0; i < 8; ++i) any |= w[i] & o.w[i];
    return any != 0;
  }
  bool operator==(const PageSet& o) const {
    uint64_t differ = 0;
    for (int i = 0; i < 8; ++i) differ |= w[i] ^ o.w[i];
    return differ == 0;
  }
  void merge(const PageSet& o) {
    for (int i = 0; i < 8; ++i) w[i] |= o.w[i];
  }
  int count() const {
    int n = 0;
    for (uint64_t bits : w) n += __builtin_popcountll(bits);
    return n;
  }
  // The pages in turn, each as its first byte in local memory and its place
  // in a copy of the set's pages side by side.
  template <class F>
  void forEach(F&& f) const {
    size_t at = 0;
    for (int i = 0; i < 8; ++i)
      for (uint64_t bits = w[i]; bits; bits &= bits - 1, at += kPageBytes)
        f(static_cast<size_t>(i * 64 + __builtin_ctzll(bits)) * kPageBytes, at);
  }
};

// The pages under a rectangle of a buffer at block bp, bw x 64 pixels wide.
void addPages(PageSet& set, const Layout& l, uint32_t bp, uint32_t bw, const Rect& r) {
  const uint32_t pageElems = 32 * l.elementsPerBlock;
  const int pageShift = log2Of(pageElems);  // a power of two: a shift, not a division, per page
  uint32_t perRow = (bw * 64u) >> l.pageShiftX;
  if (perRow == 0) perRow = 1;
  const bool aligned = bp % 32 == 0;
  for (int pr = r.y0 >> l.pageShiftY; pr <= r.y1 >> l.pageShiftY; ++pr) {
    for (int pc = r.x0 >> l.pageShiftX; pc <= r.x1 >> l.pageShiftX; ++pc) {
      uint32_t e = (bp * l.elementsPerBlock + (static_cast<uint32_t>(pr) * perRow + static_cast<uint32_t>(pc)) * pageElems) &
                   l.elementMask;
      set.add(e >> pageShift);
      if (!aligned) set.add((e >> pageShift) + 1);
    }
  }
}

// The pages under a rectangle of a buffer, kept for the next rectangle in
// the same rows and columns of pages of the same buffer (primitives drawn
// one after another mostly are): the set depends on nothing else.
struct PagesMemo {
  const Layout* l = nullptr;
  uint32_t bp = 0, bw = 0;
  int pr0 = 0, pr1 = -1, pc0 = 0, pc1 = -1;
  PageSet set;
  uint64_t made = 0;  // counts the sets made: what is worked out from one is kept until the next
  const PageSet& of(const Layout& lay, uint32_t bp_, uint32_t bw_, const Rect& r) {
    const int a = r.y0 >> lay.pageShiftY, b = r.y1 >> lay.pageShiftY;
    const int c = r.x0 >> lay.pageShiftX, d = r.x1 >> lay.pageShiftX;
    if (&lay != l || bp_ != bp || bw_ != bw || a != pr0 || b != pr1 || c != pc0 || d != pc1) {
      l = &lay, bp = bp_, bw = bw_, pr0 = a, pr1 = b, pc0 = c, pc1 = d;
      set = PageSet();
      addPages(set, lay, bp_, bw_, r);
      ++made;
    }
    return set;
  }
  void addTo(PageSet& to, const Layout& lay, uint32_t bp_, uint32_t bw_, const Rect& r) { to.merge(of(lay, bp_, bw_, r)); }
};

// The frame and Z pages a primitive draws in, together, and whether the two
// buffers share a page: worked out again only when either set changes.
struct DrawnPages {
  PagesMemo frame, z;
  uint64_t frameMade = 0, zMade = 0;
  bool zUsed = false;
  PageSet all;
  bool shared = false;
  void update(const Pipe& p, const Rect& r, bool zUsed_) {
    frame.of(*p.fl, p.fbp, p.fbw, r);
    if (zUsed_) z.of(*p.zl, p.zbp, p.fbw, r);
    if (frame.made == frameMade && zUsed_ == zUsed && (!zUsed_ || z.made == zMade)) return;
    frameMade = frame.made, zMade = z.made, zUsed = zUsed_;
    all = frame.set;
    shared = false;
    if (zUsed) {
      all.merge(z.set);
      shared = frame.set.overlaps(z.set);
    }
  }
  const PageSet& framePages() const { return frame.set; }
  const PageSet& zPages() const {
    static const PageSet none;
    return zUsed ? z.set : none;
  }
};

// ---- what local memory has changed --------------------------------------------------------

// Each 8 KB page carries the generation of its last write.
struct Marks {
  uint64_t gen = 1;
  uint64_t page[512] = {};
  // The latest generation of each group of 64 pages: a set none of whose
  // groups was written after a stamp needs no look at its pages.
  uint64_t group[8] = {};
  PageSet transfer;  // pages a transfer in progress is filling
  bool transferChanged = false;  // the transfer has written a byte that differs
  // Counts changes of the palette's contents, which it keeps a copy of.
  uint32_t clutGen = 0;
  uint16_t clut[512] = {};

  // The pages of the last write, whose generation `lastGen` page[] and
  // group[] are not given until a write elsewhere: primitives one after
  // another mostly draw in the same pages, and each then only counts on.
  PageSet last;
  uint64_t lastGen = 0;

  void bump(const PageSet& set) {
    ++gen;
    if (!(set == last)) {
      for (int w = 0; w < 8; ++w) {
        if (last.w[w]) group[w] = lastGen;
        for (uint64_t bits = last.w[w]; bits; bits &= bits - 1) page[w * 64 + __builtin_ctzll(bits)] = lastGen;
      }
      last = set;
    }
    lastGen = gen;
  }
  // True when no page of the set was written after generation `stamp`.
  // A texture's pages are looked up at every primitive: the transfer's and
  // the last write's are read in one pass, without a branch a word.
  bool unchangedSince(const PageSet& set, uint64_t stamp) const {
    const uint64_t lastSince = lastGen > stamp ? ~uint64_t{0} : 0;
    uint64_t clash = 0;
    for (int w = 0; w < 8; ++w) clash |= set.w[w] & (transfer.w[w] | (last.w[w] & lastSince));
    if (clash) return false;
    for (int w = 0; w < 8; ++w) {
      if (group[w] <= stamp) continue;
      for (uint64_t bits = set.w[w]; bits; bits &= bits - 1)
        if (page[w * 64 + __builtin_ctzll(bits)] > stamp) return false;
    }
    return true;
  }
};

Marks& marks() {
  static Marks* m = new Marks;
  return *m;
}

// The pages of a rectangle whose coordinates may run past 2048 (they wrap).
PageSet pagesOfWrapped(const Layout& l, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1) {
  PageSet set;
  if (x1 < x0 || y1 < y0) return set;
  Rect r{x0, x1, y0, y1};
  if (x0 < 0 || x1 > 2047) r.x0 = 0, r.x1 = 2047;
  if (y0 < 0 || y1 > 2047) r.y0 = 0, r.y1 = 2047;
  addPages(set, l, bp, bw, r);
  return set;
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
// texel (wrap(u), wrap(v)) in texels, or without tables (direct) the place is
// worked out from the wrapped coordinates; coordinates outside [ulo, ulo + nu)
// x [vlo, vlo + nv) (never met when the range is the primitive's own
// coordinates') are fetched through the reference's own texel read.
struct TexView {
  const uint32_t* texels = nullptr;
  const int32_t* col = nullptr;
  const int32_t* row = nullptr;
  bool direct = false;
  int ulo = 0, vlo = 0;
  uint32_t nu = 0, nv = 0;
  const Pipe* pipe = nullptr;
  // The decoded rectangle: its corner in wrapped texel coordinates and its row length.
  int x0 = 0, y0 = 0, stride = 0;
  int rows = 0;  // and its rows
};

__attribute__((noinline)) uint32_t fetchOutside(const Pipe& p, int u, int v) { return texelWrapped(p, u, v); }

SPAN_INLINE uint32_t fetch(const TexView& t, int u, int v) {
  const uint32_t cu = static_cast<uint32_t>(u - t.ulo), cv = static_cast<uint32_t>(v - t.vlo);
  if (cu < t.nu && cv < t.nv) {
    if (!t.direct) return t.texels[t.row[cv] + t.col[cu]];
    const Pipe& p = *t.pipe;
    const int wu = wrap(u, p.wms, p.tw, p.minu, p.maxu) & 2047, wv = wrap(v, p.wmt, p.th, p.minv, p.maxv) & 2047;
    return t.texels[(wv - t.y0) * t.stride + (wu - t.x0)];
  }
  return fetchOutside(*t.pipe, u, v);
}

// A sprite's texels by column and row, looked up once: where each column's
// and row's texels lie in the decoded rectangle, and the filter's fractions.
struct TexPlan {
  const int32_t *colN, *colA, *colB, *fu;  // per column from the sprite's left
  const int32_t *rowN, *rowA, *rowB, *fv;  // per row from its top
  bool fuZero;                             // every column's fraction is 0
};

struct Shader {
  Target fb, zb;
  uint8_t* mem = nullptr;
  int ffmt = kCt32, zfmt = kZ32;
  uint32_t fbmsk = 0;
  bool readDst = false;
  bool date = false, datm = false;
  bool zread = false, zgreater = false, zwrite = false;
  uint32_t zmax = 0;
  // The alpha test as a range of passing alpha, turned over for "not equal".
  bool ate = false;
  int afail = 0;
  int32_t alphaLo = 0, alphaHi = 0, alphaNot = 0;
  bool abe = false, pabe = false;
  // Blending: each of A, B and D is Cs & mask[0] | Cd & mask[1]; C likewise of As, Ad and FIX.
  int32_t selA[2] = {}, selB[2] = {}, selD[2] = {}, selC[3] = {};
  int32_t fix = 0;
  bool dither = false;
  int dimx[4][4] = {};
  bool colclamp = true, fba = false;
  bool fge = false;
  int fog[3] = {};
  bool tex = false;
  int tfx = 0;
  bool tcc = false;
  TexView tv;
  bool wide = false;  // both buffers 16-bit, with rows of sixteen in lines (sixteenInLines)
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
  sh.afail = p.afail;
  constexpr int32_t lo = -0x40000000, hi = 0x40000000;
  switch (p.atst) {
    case 0: sh.alphaLo = 1, sh.alphaHi = 0; break;
    case 1: sh.alphaLo = lo, sh.alphaHi = hi; break;
    case 2: sh.alphaLo = lo, sh.alphaHi = p.aref - 1; break;
    case 3: sh.alphaLo = lo, sh.alphaHi = p.aref; break;
    case 4: sh.alphaLo = sh.alphaHi = p.aref; break;
    case 5: sh.alphaLo = p.aref, sh.alphaHi = hi; break;
    case 6: sh.alphaLo = p.aref + 1, sh.alphaHi = hi; break;
    default: sh.alphaLo = sh.alphaHi = p.aref, sh.alphaNot = -1; break;
  }
  // An alpha test that no pixel passes, failing to "frame only" or "colour
  // only", is a way to leave Z alone: no Z is written, and for "frame only"
  // the test itself has nothing left to do. One that every pixel passes is none.
  if (p.ate && p.atst == 0 && (p.afail == 1 || p.afail == 3)) {
    sh.zwrite = false;
    if (p.afail == 1) sh.ate = false;
  }
  if (p.ate && p.atst == 1) sh.ate = false;
  sh.abe = p.abe;
  sh.pabe = p.pabe;
  auto colourSel = [](int s, int32_t* m) {
    m[0] = s == 0 ? -1 : 0;
    m[1] = s == 1 ? -1 : 0;
  };
  colourSel(p.ba, sh.selA);
  colourSel(p.bb, sh.selB);
  colourSel(p.bd, sh.selD);
  sh.selC[0] = p.bc == 0 ? -1 : 0;
  sh.selC[1] = p.bc == 1 ? -1 : 0;
  sh.selC[2] = p.bc >= 2 ? -1 : 0;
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
  sh.wide = p.fl->bits == 16 && p.zl->bits == 16 && sixteenInLines(*p.fl) && sixteenInLines(*p.zl);
  return sh;
}

// ---- span functions compiled for particular drawing states ---------------------------------

// What a triangle's span function compiled for one drawing state fixes of its
// shading. The rest (buffers, texels and wrapping, the alpha reference, the
// blend's fixed value, the dither matrix, Z's ceiling) stays in the shader.
struct SpanState {
  int ffmt = kCt32, zfmt = kZ32;
  bool readDst = false, date = false;
  bool zread = false, zgreater = false, zwrite = false;
  int afail = -1;  // what failing the alpha test leaves out, -1 for no test
  bool abe = false, pabe = false;
  // Blend inputs: 0 the source, 1 the destination, 2 zero (for C, the fixed value).
  int ba = 0, bb = 0, bc = 0, bd = 0;
  bool dither = false, colclamp = true, fba = false, fbmsk = false;
  bool fge = false, tex = false;
  int tfx = 0;
  bool tcc = false;
  bool iip = false, stq = false, perPixelFilter = false;
  int lin = 0;
  int wms = 0, wmt = 0;  // texture wrapping across and down
  bool operator==(const SpanState&) const = default;
};

// The sample disc's levels draw most of their pixels with these: textured by
// S, T and Q through the bilinear filter, repeating, into a dithered 16-bit
// frame with a 16-bit Z buffer, tested greater-or-equal.
constexpr SpanState levelState(bool zwrite, int afail, int ba, int bb, int bc, int bd, bool tcc, bool iip) {
  SpanState s;
  s.ffmt = kCt16;
  s.zfmt = kZ16;
  s.readDst = true;
  s.zread = true;
  s.zwrite = zwrite;
  s.afail = afail;
  s.abe = true;
  s.ba = ba, s.bb = bb, s.bc = bc, s.bd = bd;
  s.dither = true;
  s.tex = true;
  s.tfx = 0;
  s.tcc = tcc;
  s.iip = iip;
  s.stq = true;
  s.lin = 1;
  return s;
}
// Glows laid over walls by texture coordinates given whole (UV), through the
// bilinear filter clamped to a region, undithered, the texture's alpha left
// out, over a Z buffer tested greater and not written.
constexpr SpanState regionState(int ba, int bb, int bc, int bd, bool iip) {
  SpanState s = levelState(false, -1, ba, bb, bc, bd, false, iip);
  s.zgreater = true;
  s.dither = false;
  s.stq = false;
  s.wms = 2;
  s.wmt = 2;
  return s;
}
constexpr SpanState kSpanStates[] = {
    // Lit ground and walls: Cs - Cs As, no alpha test.
    levelState(true, -1, 2, 0, 0, 0, true, true),
    // Lit models and scenery over what is behind them, their texels' alpha
    // tested: (Cs - Cd) As + Cd.
    levelState(true, 0, 0, 1, 0, 1, true, true),
    // Flat shadows and darkening, Z left alone: (Cd - Cs) FIX.
    levelState(false, -1, 1, 0, 2, 2, true, false),
    // The models' blend with the texture's alpha left out.
    levelState(true, 0, 0, 1, 0, 1, false, true),
    // Small lit scenery blended over what is behind it with no alpha test
    // (the racetrack's trackside).
    levelState(true, -1, 0, 1, 0, 1, true, true),
    // Lit models blended in, alpha-tested, over the Z they are tested against
    // but without writing it (the town's).
    levelState(false, 0, 0, 1, 0, 1, true, true),
    // The crypt's glows: lit and blended in, (Cs - Cd) As + Cd; and flat and
    // added, Cs As + Cd.
    regionState(0, 1, 0, 1, true),
    regionState(0, 2, 0, 1, false),
};
constexpr int kSpanStateCount = static_cast<int>(sizeof kSpanStates / sizeof kSpanStates[0]);

// The general span function reads the state from the shader; a specialised
// one has it as constants, so that its checks and selections fold away.
struct GeneralState {
  static constexpr bool fixed = false;
  static constexpr SpanState st{};
};
template <int N>
struct FixedState {
  static constexpr bool fixed = true;
  static constexpr SpanState st = kSpanStates[N];
};

// A row's inputs: per-pixel arrays, or a value for the whole row where the
// array is null. A sprite's texels come by its plan; anything else's by its
// texture coordinates.
struct RowIn {
  int y = 0, x0 = 0, n = 0;
  int32_t cc[4] = {};  // the colour of a sprite or flat triangle
  uint32_t cz = 0;
  int32_t cfog = 0;
  int32_t clin = 0;    // the filter, where one serves the primitive
  // A triangle's attributes come from its planes at each pixel.
  const TrianglePlanes* planes = nullptr;
  const Pipe* pipe = nullptr;
  bool shaded = false;          // colours from the planes
  bool stq = false;             // texture coordinates from S, T and Q rather than U and V
  bool perPixelFilter = false;  // the level of detail chooses the filter at each pixel
  // A sprite's texels come by its plan, or by its coordinates per column and row.
  const TexPlan* plan = nullptr;
  int planRow = 0;
  const int32_t* u16 = nullptr;
  int32_t cv16 = 0;
};

// ---- jobs --------------------------------------------------------------------------------

enum JobKind { kFill, kSprite, kTriangle, kCopy, kLine };

// A flat primitive that reads nothing back: each written buffer takes a value
// that depends only on the pixel's place in the 4 x 4 dither matrix.
struct FillTarget {
  bool on = false;
  Target t;
  int bytes = 4;     // 2 or 4
  bool keepTop = false;  // 24-bit formats keep each word's top byte
  uint32_t value[4][4] = {};
};

// What a primitive adds to its drawing state.
struct Primitive {
  JobKind kind = kSprite;
  Rect r{};
  // Sprites: one colour, Z and fog; texture coordinates per column and row.
  int32_t rgba[4] = {};
  uint32_t z = 0;
  int32_t fog = 0;
  int32_t lin = 0;
  size_t colU = 0, rowV = 0;  // arena offsets of the coordinates per column and row
  size_t plan = 0;            // arena offset of the texel plan, 0 for none
  bool planFuZero = false;
  // Copies: the alpha every pixel gets, and whether column i samples texels
  // 2i and 2i + 1 from the first column's (a frame halved).
  uint32_t copyAlpha = 0;
  bool copyPairs = false;
  // Triangles.
  bool iip = false, fst = false, perPixelFilter = false;
  int state = 0;  // the specialised span function's state + 1, 0 for the general one
  uint32_t planeBits = 0;  // the planes made (kColourPlanes...)
  // The texture's tables and texels in the arena.
  bool tex = false;
  size_t texCol = 0, texRow = 0, texels = 0;  // arena offsets; texels + 1, or 0
  bool tables = true;                          // texCol and texRow made (else places worked out)
  int texX0 = 0, texY0 = 0, texStride = 0;    // the decoded rectangle's corner and row length
  int texRows = 0;                             // and its rows
  const uint32_t* cached = nullptr;            // texels held by the cache instead
  int ulo = 0, vlo = 0;
  uint32_t nu = 0, nv = 0;
  struct CachedTexels* decode = nullptr;  // texels decoded by the first band that draws the job
  uint64_t after = 0;  // jobs drawn before this one is (they write its texels)...
  uint32_t afterBands = 0;  // ...in these bands (those that hold their rows)
  // Queued decodes of texels this job draws over, done before its rows are:
  // their places in the texture cache, at this arena offset.
  size_t overwrites = 0;
  uint32_t overwriteCount = 0;
};

// What a primitive makes anew besides: a triangle's set-up and planes, a fill's targets,
// a line's ends.
struct PrimitiveParts : Primitive {
  TriangleSetup tri;
  TrianglePlanes planes;
  FillTarget frameFill, zFill;
  Vertex ends[2];
};

// The drawing state that primitives in a row share.
struct DrawState {
  Shader sh;  // its texture view is each job's own
  Pipe pipe;  // for texels outside the tables
  int scanmsk = 0;
};

struct Job : PrimitiveParts, DrawState {};

// The planes a triangle's kernels read, as a mask of these; the others are
// left at zero.
constexpr uint32_t kColourPlanes = 1, kZPlane = 2, kFogPlane = 4, kStqPlanes = 8, kUvPlanes = 16;

// Calls `f` on each of the planes in `bits`.
template <class Planes, class F>
void forPlanes(Planes& tp, uint32_t bits, F&& f) {
  if (bits & kColourPlanes)
    for (auto& c : tp.c) f(c);
  if (bits & kZPlane) f(tp.z);
  if (bits & kFogPlane) f(tp.f);
  if (bits & kStqPlanes) f(tp.s), f(tp.t), f(tp.q);
  if (bits & kUvPlanes) f(tp.u), f(tp.v);
}

// A job's own parts besides its primitive that its kind draws from, each
// passed to `f` in one order: a triangle's edges, flat colour and the planes
// it reads (not its vertices), a fill's targets, a line's ends.
template <class Parts, class F>
void forDrawnParts(Parts& j, F&& f) {
  if (j.kind == kTriangle) {
    f(j.tri.e);
    f(j.tri.flat);
    forPlanes(j.planes, j.planeBits, f);
  } else if (j.kind == kFill) {
    f(j.frameFill);
    f(j.zFill);
  } else if (j.kind == kLine) {
    f(j.ends);
  }
}

// A packed part takes whole 8-byte words, so that the next is aligned for it.
constexpr size_t packed(size_t bytes) { return (bytes + 7) & ~size_t{7}; }

// A queued job: its primitive, its drawing state by number in the queue's
// table of states (where every job queued with that state finds it), and
// then only the parts its kind draws from, packed. The maker's copy into a
// slot is a write of every line it covers, lines the workers last read, and
// each band's copy out of it a read of them: the fewer, the cheaper both.
struct QueuedJob : Primitive {
  uint64_t state = 0;
  alignas(8) unsigned char parts[packed(sizeof(TriangleSetup::e)) + packed(sizeof(TriangleSetup::flat)) +
                                 sizeof(TrianglePlanes)];
  static_assert(sizeof(FillTarget) * 2 <= sizeof(parts) && sizeof(Vertex) * 2 <= sizeof(parts));

  // Returns where its parts end.
  const unsigned char* pack(const PrimitiveParts& from) {
    static_cast<Primitive&>(*this) = from;
    unsigned char* at = parts;
    forDrawnParts(from, [&](const auto& part) {
      std::memcpy(at, &part, sizeof part);
      at += packed(sizeof part);
    });
    return at;
  }
  // Into a band's job, whose planes outside `held` are zero (and are left so).
  void unpack(PrimitiveParts& to, uint32_t& held) const {
    static_cast<Primitive&>(to) = *this;
    const unsigned char* at = parts;
    forDrawnParts(to, [&](auto& part) {
      std::memcpy(&part, at, sizeof part);
      at += packed(sizeof part);
    });
    if (to.kind != kTriangle) return;
    // No kernel reads a plane the job did not make, but the leftovers are
    // zeroed as planesOf zeroes them on the maker's own path: a kernel that
    // came to read one would still draw alike on any number of threads, not
    // from whichever triangle this band drew last.
    forPlanes(to.planes, held & ~to.planeBits, [](Plane& plane) { plane = Plane{}; });
    held = to.planeBits;
  }
};

// Rows of a job a worker draws: its bands, less the rows the scan mask skips.
struct Rows {
  int band = 0, bands = 1, scanmsk = 0;
  bool takes(int y) const {
    if (scanmsk == 2 && !(y & 1)) return false;
    if (scanmsk == 3 && (y & 1)) return false;
    return bands == 1 || ((y >> kBandShift) % bands) == band;
  }
};

int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// One edge of a triangle from row to row: the edge function at pixel column
// px is k - 16 dy px, and k grows by 16 dx a row. Where dy is not 0 the
// edge bounds the row at floor(k / 16|dy|), kept as a quotient and remainder
// so that each row costs additions only.
struct EdgeWalk {
  int kind = 0;  // 0: level edge (k >= 0 or the row is out), 1: right bound, 2: left bound
  int64_t k = 0, step = 0;
  int64_t q = 0, rem = 0, qs = 0, rs = 0, d = 1;

  void start(const TriangleSetup::Edge& e, int py) {
    k = e.dx * (static_cast<int64_t>(py) * 16 - e.ay) + e.dy * e.ax + e.bias;
    step = 16 * e.dx;
    if (e.dy == 0) {
      kind = 0;
      return;
    }
    kind = e.dy > 0 ? 1 : 2;
    d = 16 * (e.dy > 0 ? e.dy : -e.dy);
    q = floorDiv(k, d);
    rem = k - q * d;
    qs = floorDiv(step, d);
    rs = step - qs * d;
  }
  void next() {
    if (kind == 0) {
      k += step;
      return;
    }
    q += qs;
    rem += rs;
    // The carry without a branch: small triangles' edges carry at no pattern
    // a predictor could learn.
    const int64_t carry = -static_cast<int64_t>(rem >= d);
    q -= carry;
    rem -= d & carry;
  }
  // Narrows [lo, hi] to the columns inside this edge.
  void clip(int64_t& lo, int64_t& hi) const {
    // Without a branch on the kind (a triangle's three edges differ): a level
    // edge the row is outside empties it.
    const int64_t right = kind == 1 ? q : INT64_MAX, left = kind == 2 ? -q : INT64_MIN;
    hi = std::min(hi, kind == 0 && k < 0 ? lo - 1 : right);
    lo = std::max(lo, left);
  }
};

// Fills one buffer over a rectangle: whole pages at once, the rest by rows.
// A whole page of a fill's pattern: pages are multiples of 4 pixels each way,
// so every page holds the same bytes. The last few made are kept (a clear
// fills a colour and a Z pattern in turn).
const std::vector<uint8_t>& patternPage(const FillTarget& f) {
  struct Made {
    const uint16_t* table = nullptr;
    int bytes = 0;
    uint32_t value[4][4] = {};
    std::vector<uint8_t> page;
    uint64_t used = 0;
  };
  thread_local Made made[4];
  thread_local uint64_t uses = 0;
  ++uses;
  Made* slot = &made[0];
  for (Made& m : made) {
    if (m.table == f.t.table && m.bytes == f.bytes && std::memcmp(m.value, f.value, sizeof f.value) == 0) {
      m.used = uses;
      return m.page;
    }
    if (m.used < slot->used) slot = &m;
  }
  HostAllocScope hostAllocScope;
  const int pw = 1 << f.t.psx, ph = 1 << f.t.psy;
  slot->page.assign(static_cast<size_t>(pw) * ph * f.bytes, 0);
  for (int y = 0; y < ph; ++y) {
    const uint16_t* tab = f.t.table + (y << f.t.psx);
    for (int x = 0; x < pw; ++x) {
      uint8_t* at = slot->page.data() + static_cast<size_t>(tab[x]) * f.bytes;
      if (f.bytes == 2) store16(at, f.value[y & 3][x & 3]);
      else store32(at, f.value[y & 3][x & 3]);
    }
  }
  slot->table = f.t.table;
  slot->bytes = f.bytes;
  std::memcpy(slot->value, f.value, sizeof f.value);
  slot->used = uses;
  return slot->page;
}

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
    // The C library's copy moves a page at the speed of memset.
    std::memcpy(mem + static_cast<size_t>(pageBase) * f.bytes, patternPage(f).data(),
                static_cast<size_t>(pageElems) * f.bytes);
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

// Pixels of a line (see spanLine), a chunk of steps at a time.
constexpr int kLineChunk = 64;
struct LinePixels {
  int32_t x[kLineChunk], y[kLineChunk];
  uint32_t rgba[kLineChunk], z[kLineChunk];
  int32_t fog[kLineChunk];
};
// What a line's pixels need besides the state (see spanLine), worked out once a line.
struct LineDraw {
  uint8_t* mem = nullptr;
  const Pipe* st = nullptr;
  Target ft, zt;
  int fbits = 0, zbits = 0;
  bool readDst = false, zread = false, zwrite = false;
};

// The kernel once for every x86-64 and, where the compiler can, again for
// AVX2 and for AVX-512; the processor's own is chosen when the program starts.
#define SPAN_KERNEL_NS portable
#define SPAN_KERNEL_TARGET
#define SPAN_KERNEL_AVX2 0
#define SPAN_KERNEL_AVX512 0
#include "platform/gs/span_kernel.inc"

#if defined(__x86_64__) && defined(__GNUC__)
#define SPAN_KERNEL_NS avx2
#define SPAN_KERNEL_TARGET __attribute__((target("avx2")))
#define SPAN_KERNEL_AVX2 1
#define SPAN_KERNEL_AVX512 0
#include "platform/gs/span_kernel.inc"

#define SPAN_KERNEL_NS avx512
#define SPAN_KERNEL_TARGET __attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw")))
#define SPAN_KERNEL_AVX2 1
#define SPAN_KERNEL_AVX512 1
#include "platform/gs/span_kernel.inc"
#endif

// The processor's instruction sets the kernels need.
bool hasAvx512() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
#else
  return false;
#endif
}
bool hasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// The kernel's own function of a name, for the processor.
#if defined(__x86_64__) && defined(__GNUC__)
template <typename F>
F kernelOwn(SpanKernel k, F wide, F middle, F narrow) {
  return k == SpanKernel::Avx512 ? wide : k == SpanKernel::Avx2 ? middle : narrow;
}
#define SPAN_KERNEL_OWN(k, name) kernelOwn(k, avx512::name, avx2::name, portable::name)
#else
#define SPAN_KERNEL_OWN(k, name) ((void)(k), portable::name)
#endif

using RunJob = void (*)(const Job&, const uint32_t*, const Rows&);
RunJob runJobFor(SpanKernel k) { return SPAN_KERNEL_OWN(k, runJob); }

// The widest kernel the processor runs.
SpanKernel widestKernel() {
  return hasAvx512() ? SpanKernel::Avx512 : hasAvx2() ? SpanKernel::Avx2 : SpanKernel::Portable;
}
RunJob pickRunJob() { return runJobFor(widestKernel()); }

// Puts the job's texture view together from the arena.
void bindTexture(Job& j, const uint32_t* arena) {
  if (!j.tex) return;
  TexView& tv = j.sh.tv;
  tv.pipe = &j.pipe;
  tv.ulo = j.ulo;
  tv.vlo = j.vlo;
  const bool decoded = j.texels || j.cached;
  tv.nu = decoded ? j.nu : 0;
  tv.nv = decoded ? j.nv : 0;
  tv.direct = !j.tables;
  tv.col = reinterpret_cast<const int32_t*>(arena + j.texCol);
  tv.row = reinterpret_cast<const int32_t*>(arena + j.texRow);
  tv.texels = j.cached ? j.cached : (j.texels ? arena + j.texels - 1 : nullptr);
  tv.x0 = j.texX0;
  tv.y0 = j.texY0;
  tv.stride = j.texStride;
  tv.rows = j.texRows;
}

// ---- the queue and its band workers -----------------------------------------------------

// With more than one thread, the rows are dealt into twice as many bands as
// there are workers (64-row strips, band = strip modulo bands). A band's rows
// of the queued jobs are drawn in the order the jobs were made, by whichever
// thread holds the band: a worker, or the thread that makes the jobs while it
// waits for them, which otherwise goes on. A job and its arena cells are
// copied into rings that do not move while they are drawn; a place in either
// is taken again only once every band has passed the job that held it.
struct Queue {
  static constexpr uint64_t kSlots = 2048;
  static constexpr uint64_t kCells = uint64_t{1} << 22;
  static constexpr uint64_t kStates = 512;
  // Whole lines each, the job's used bytes from the first: a job touches
  // only the lines of its own parts.
  struct alignas(64) Slot {
    const uint32_t* cells = nullptr;
    uint64_t cellStart = 0;  // in cells taken since the start, as cellHead counts
    uint32_t cellCount = 0;  // the job's cells
    QueuedJob job;
  };
  // Per slot, what a band looks at first: the bands that hold rows of the
  // job, and whether it waits for other bands' jobs. Eight to a line, so
  // that a band passes the many jobs it has no rows of without reading
  // their slots (lines the maker has just written).
  struct Head {
    uint32_t bands = 0;
    uint16_t waits = 0;
    uint16_t bytes = 0;  // of the slot the job uses
  };
  // What the drawing threads read, set when the threads are (apart from
  // what the maker writes for every job, which would take these lines from
  // them each time).
  std::unique_ptr<Slot[]> slots;
  std::unique_ptr<Head[]> heads;
  std::unique_ptr<uint32_t[]> cells;
  // Drawing states, each kept until the jobs queued with it are drawn (the
  // maker's record of them is below).
  std::unique_ptr<DrawState[]> states;
  RunJob run = pickRunJob();
  int threads = 1;
  int bands = 1;

  // The maker's own.
  alignas(64) uint64_t cellHead = 0;
  uint64_t made = 0;  // jobs queued since the start (the next job's number)
  // The maker's own record of each slot's first cell, so that it need not
  // read the slots the workers are reading.
  std::unique_ptr<uint64_t[]> cellStarts;
  // The states made (the last one's number is stateSeq - 1), per place the
  // jobs before this one use it, and whether the maker's state changed since
  // it was last put here.
  std::unique_ptr<uint64_t[]> stateUsers;
  uint64_t stateSeq = 0;
  bool stateChanged = true;
  // Jobs the maker last found drawn in every band (they only grow, so this
  // is a lower bound it reads again only when it falls short), the band it
  // found furthest behind, and the job count when it last forgot what drawn
  // jobs touched. The bands' counters are written by the workers: reading
  // every one for each primitive costs a cache miss each.
  uint64_t drawnSeen = 0;
  int slowest = 0;
  uint64_t seenIn[32] = {};  // and in each band (as drawnSeen, read again only when it falls short)
  uint64_t forgotten = 0;
  uint64_t settleLooked = 0;  // the job count when settle last read the bands' counters
  uint64_t told = 0;          // the jobs last published (the maker's copy of the count)
  alignas(64) std::atomic<uint64_t> published{0};
  struct alignas(64) Band {
    std::atomic<uint64_t> passed{0};  // jobs whose rows here are drawn
    std::atomic<bool> held{false};    // a thread is drawing here
  };
  Band band[32];

  // What jobs not yet known drawn write, by buffer arrangement: rows of one
  // arrangement map to the same memory whoever draws them.
  struct Written {
    const Layout* l;
    uint32_t bp, bw;
    PageSet pages;
  };
  std::vector<Written> written;
  PageSet all;
  // Per page of local memory, the jobs before this one write it, and read
  // texels there when drawn (texels decoded when a job is made are its own).
  // Per page also the bands that hold rows of such jobs (all since every
  // job was last known drawn), and the latest such job in each: only those
  // bands need to have drawn them, and a band that has drawn its latest
  // already need not be waited for at all.
  struct PageJobs {
    uint64_t last[512] = {};
    uint32_t bands[512] = {};
    uint64_t lastIn[512][32] = {};
    PageSet noted;  // the pages whose bands are noted: most sets meet none
    // Primitives one after another mostly note the same pages in the same
    // bands: the latest of such a run is kept here, and put in the tables
    // above only once another set is noted (runBands 0: no run).
    PageSet runPages;
    uint32_t runBands = 0;
    uint64_t runJob = 0;
    void endRun() {
      for (int w = 0; w < 8; ++w) {
        for (uint64_t bits = runPages.w[w]; bits; bits &= bits - 1) {
          const int page = w * 64 + __builtin_ctzll(bits);
          last[page] = runJob;
          bands[page] |= runBands;
          for (uint32_t m = runBands; m; m &= m - 1) lastIn[page][__builtin_ctz(m)] = runJob;
        }
      }
      runBands = 0;
    }
  };
  PageJobs writers, readers;
  bool bandsNoted = false;
  uint64_t liveUntil = 0;  // jobs before this one may read texels and the palette when drawn
  uint64_t woken = 0;      // jobs published when sleeping workers were last woken
  std::vector<std::thread> workers;

  // Workers.
  alignas(64) std::mutex m;
  std::condition_variable wake, drained;
  std::atomic<int> sleepers{0};
  std::atomic<uint64_t> wakeGen{0};  // counts wake-ups that are not for new jobs
  // A band was left at a job until these bands have drawn this many (0: none).
  std::atomic<uint64_t> heldUntil{0};
  std::atomic<uint32_t> heldBands{0};
  std::atomic<uint32_t> urgent{0};  // bands that queued jobs wait for, drawn first
  std::atomic<uint64_t> waitFor{0};  // the maker waits for this many jobs drawn (0: it does not)
  std::atomic<bool> stop{false};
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

void cpuRelax() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_ia32_pause();
#endif
}

// Jobs drawn in every band.
uint64_t drawnJobs(const Queue& q) {
  uint64_t n = q.made;
  for (int b = 0; b < q.bands; ++b) n = std::min(n, q.band[b].passed.load(std::memory_order_acquire));
  return n;
}

// Whether the first n jobs are drawn in every band; read by the maker only.
bool drawnAtLeast(Queue& q, uint64_t n) {
  if (q.drawnSeen >= n) return true;
  // The band last furthest behind mostly still is: one counter read says no.
  if (q.band[q.slowest].passed.load(std::memory_order_acquire) < n) return false;
  uint64_t least = q.made;
  for (int b = 0; b < q.bands; ++b) {
    const uint64_t passed = q.band[b].passed.load(std::memory_order_acquire);
    if (passed < least) least = passed, q.slowest = b;
  }
  q.drawnSeen = least;
  return least >= n;
}

// Jobs drawn in each of the given bands (in none: all there will be).
uint64_t drawnIn(const Queue& q, uint32_t bands) {
  uint64_t n = ~uint64_t{0};
  for (; bands; bands &= bands - 1) n = std::min(n, q.band[__builtin_ctz(bands)].passed.load(std::memory_order_acquire));
  return n;
}

// The bands that hold rows from y0 to y1.
uint32_t bandsOf(const Queue& q, int y0, int y1) {
  const int s0 = y0 >> kBandShift, s1 = y1 >> kBandShift;
  if (s1 - s0 + 1 >= q.bands) return q.bands >= 32 ? ~0u : (1u << q.bands) - 1;
  uint32_t m = 0;
  for (int s = s0; s <= s1; ++s) m |= 1u << (s % q.bands);
  return m;
}

// Queued jobs are published to the workers a line of heads at a time: idle
// workers keep reading the count, and each write of it waits for their
// copies of its line to be taken from them, with every store the maker makes
// after it queued behind.
constexpr uint64_t kPublishBatch = 64 / sizeof(Queue::Head);
void publishAll(Queue& q) {
  if (q.told != q.made) q.published.store(q.told = q.made, std::memory_order_release);
}

constexpr uint64_t kWakeBatch = 256;
// An idle worker gives its core up this many times before it sleeps: the
// maker's next jobs mostly come sooner, and a sleeper is woken by a locked
// call on the maker's path and comes back late.
constexpr int kIdleSpins = 400;
// Sleeping workers are woken once a few jobs wait for them (or always).
void wakeWorkers(Queue& q, bool always) {
  // The maker's own count first: the sleepers' line is the workers'.
  const uint64_t published = q.made;
  if (published == q.woken || (!always && published - q.woken < kWakeBatch)) return;
  if (q.sleepers.load() == 0) return;
  q.woken = published;
  publishAll(q);
  std::lock_guard<std::mutex> lock(q.m);
  q.wake.notify_all();
}

// Texels waited for by no queued job (the jobs before the wait are drawn).
constexpr uint64_t kNoJob = ~uint64_t{0};
void ensureDecoded(CachedTexels& e, uint64_t job = kNoJob);
bool decodeAhead();

void decodeBefore(const PageSet& pages, Job* writer = nullptr, std::vector<uint32_t>* arena = nullptr);
void decodeOverwritten(const Primitive& j, const uint32_t* cells, uint64_t job = kNoJob);
void runLine(const Pipe& p, bool iip, const Vertex& a, const Vertex& b, const Rows* rows);
uint32_t decodeUse(const CachedTexels& e);

// A drawing thread's job as the kernels take it, put together from a queued
// job and its state (copied only when it is not the one it holds already).
struct BandJob {
  Job job;
  uint64_t state = ~uint64_t{0};
  uint32_t planeBits = 0;  // the job's planes that are not zero
  // The decode whose texels this thread fetched last (see fetchTexels).
  const CachedTexels* fetched = nullptr;
  uint32_t fetchedUse = 0;
};

// Asks for the cache lines of `bytes` from `at` (to be written, or read).
template <bool kWrite>
void fetchLines(const void* at, size_t bytes) {
  const char* p = static_cast<const char*>(at);
  for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(p + b, kWrite ? 1 : 0);
}

// Texels decoded for queued jobs lie in the caches of whichever thread
// decoded them (a texture drawn by the queue itself, mostly): a small
// decoded rectangle is fetched here a line at a time, ahead of the kernel's
// gathers, which would otherwise wait for one such line after another.
// Once a decode and thread: the jobs after the first find them in its caches.
constexpr int64_t kFetchTexels = 32 * 1024;
void fetchTexels(const TexView& tv) {
  const int64_t n = static_cast<int64_t>(tv.rows) * tv.stride;
  if (!tv.texels || n > kFetchTexels) return;
  fetchLines<false>(tv.texels, static_cast<size_t>(n) * 4);
}

// The rows of r in 64-row strip s.
Rect stripOf(const Rect& r, int s) {
  Rect part = r;
  part.y0 = std::max(r.y0, s << kBandShift);
  part.y1 = std::min(r.y1, ((s + 1) << kBandShift) - 1);
  return part;
}

// The rows of job number `job` in band `own`; false when it has none there.
bool runOwnRows(Queue& q, const Queue::Slot& slot, uint64_t job, int own, BandJob& held) {
  const QueuedJob& j = slot.job;
  const int bands = q.bands;
  const int b0 = j.r.y0 >> kBandShift, b1 = j.r.y1 >> kBandShift;
  const int first = b0 + ((own - b0 % bands) % bands + bands) % bands;
  if (first > b1) return false;
  decodeOverwritten(j, slot.cells, job);
  if (j.decode) ensureDecoded(*j.decode, job);
  Job& part = held.job;
  if (held.state != j.state) {
    static_cast<DrawState&>(part) = q.states[j.state % Queue::kStates];
    held.state = j.state;
  }
  j.unpack(part, held.planeBits);
  part.sh.tv = TexView{};
  bindTexture(part, slot.cells);
  // The entry is not given to other texels before this job is drawn: its use is this job's.
  if (j.decode && (held.fetched != j.decode || held.fetchedUse != decodeUse(*j.decode))) {
    held.fetched = j.decode;
    held.fetchedUse = decodeUse(*j.decode);
    fetchTexels(part.sh.tv);
  }
  Rows rows;
  rows.band = own;
  rows.bands = bands;
  rows.scanmsk = part.scanmsk;
  if (j.kind == kLine) {
    runLine(part.pipe, part.iip, part.ends[0], part.ends[1], &rows);
    return true;
  }
  if (j.kind != kTriangle || b0 == b1) {
    q.run(part, slot.cells, rows);
    return true;
  }
  // A triangle's edges start at any row: each band of its own walks only its rows.
  rows.bands = 1;
  for (int b = first; b <= b1; b += bands) {
    part.r = stripOf(j.r, b);
    q.run(part, slot.cells, rows);
  }
  return true;
}

// The band's next two jobs after n (before upTo, a few jobs ahead at most)
// are fetched while n is drawn, and the next one's cells (its texture tables,
// a sprite's coordinates and plan): the maker wrote them all on its own
// core, and a small triangle or sprite would otherwise wait for them a line
// at a time. The next job's slot was mostly fetched while the job before n
// was drawn, so its cells' place is read from it at once.
constexpr size_t kFetchCells = 4096;  // bytes
void fetchNextSlot(const Queue& q, int b, uint64_t n, uint64_t upTo) {
  bool next = true;
  for (uint64_t k = n + 1; k < upTo && k <= n + 16; ++k) {
    if (!(q.heads[k % Queue::kSlots].bands >> b & 1)) continue;
    const Queue::Slot& slot = q.slots[k % Queue::kSlots];
    fetchLines<false>(&slot, q.heads[k % Queue::kSlots].bytes);
    if (!next) return;
    fetchLines<false>(slot.cells, std::min(size_t{slot.cellCount} * sizeof(uint32_t), kFetchCells));
    next = false;
  }
}

// Draws band b's rows of the jobs before `upTo` (at most `most` of them)
// unless another thread holds the band; true when it drew any.
bool drawBand(Queue& q, int b, uint64_t upTo, BandJob& part, uint64_t most = ~uint64_t{0}) {
  Queue::Band& band = q.band[b];
  if (band.passed.load(std::memory_order_acquire) >= upTo) return false;
  // Looked at before it is taken: a failed exchange would still take the line from its holder.
  if (band.held.load(std::memory_order_relaxed) || band.held.exchange(true, std::memory_order_acquire)) return false;
  const uint64_t from = band.passed.load(std::memory_order_relaxed);
  upTo = std::min(upTo, from + std::min(most, upTo - from));
  // The count of jobs passed is written when this band drew rows of the
  // last, or waits for other bands, or stops: other threads read its line,
  // and each write takes it from them.
  uint64_t next = from, told = from;
  for (; next < upTo; ++next) {
    // Texels that uploads are about to replace are decoded first.
    if ((next & 15) == 0) decodeAhead();
    const Queue::Head head = q.heads[next % Queue::kSlots];
    if (!(head.bands >> b & 1)) continue;
    const Queue::Slot& slot = q.slots[next % Queue::kSlots];
    // A job that reads what earlier ones write waits here until the bands
    // that hold their rows have drawn them; the band is left to whichever
    // thread comes then.
    if (head.waits) {
      if (told != next) band.passed.store(told = next, std::memory_order_release);
      if (drawnIn(q, slot.job.afterBands) < slot.job.after) {
        // The least such number is kept: it is the first to be met.
        q.heldBands.fetch_or(slot.job.afterBands);
        uint64_t was = q.heldUntil.load();
        while ((was == 0 || was > slot.job.after) && !q.heldUntil.compare_exchange_weak(was, slot.job.after)) {
        }
        break;
      }
    }
    fetchNextSlot(q, b, next, upTo);
    if (runOwnRows(q, slot, next, b, part)) band.passed.store(told = next + 1, std::memory_order_release);
  }
  if (told != next) band.passed.store(next, std::memory_order_release);
  const bool any = next > from;
  band.held.store(false, std::memory_order_release);
  // The maker may have gone to sleep waiting for these jobs.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const uint64_t want = q.waitFor.load();
  if (any && want && next >= want) {
    std::lock_guard<std::mutex> lock(q.m);
    q.drained.notify_all();
  }
  // Bands left at a job for this one to go on may go on now: sleeping
  // workers look again (else they would wait for the next batch of jobs).
  uint64_t until = q.heldUntil.load();
  if (any && until && q.sleepers.load() && drawnIn(q, q.heldBands.load()) >= until &&
      q.heldUntil.compare_exchange_strong(until, 0)) {
    q.heldBands.store(0);
    std::lock_guard<std::mutex> lock(q.m);
    q.wakeGen.fetch_add(1);
    q.wake.notify_all();
  }
  return any;
}

// Whether band b can draw its next job before `upTo`: no thread holds it
// and that job waits for no band.
bool drawable(const Queue& q, int b, uint64_t upTo, uint64_t& passed) {
  const Queue::Band& band = q.band[b];
  if (band.held.load(std::memory_order_relaxed)) return false;
  passed = band.passed.load(std::memory_order_acquire);
  if (passed >= upTo) return false;
  const Queue::Head head = q.heads[passed % Queue::kSlots];
  if (!head.waits || !(head.bands >> b & 1)) return true;
  const QueuedJob& j = q.slots[passed % Queue::kSlots].job;
  return drawnIn(q, j.afterBands) >= j.after;
}

// The band furthest behind of those that can be drawn (-1 for none), one
// of the thread's own bands first where one can be, and whether another
// besides it can be.
int bandToDraw(const Queue& q, uint64_t upTo, bool& more, uint32_t own) {
  int best = -1;
  bool bestOwn = false;
  uint64_t least = ~uint64_t{0};
  more = false;
  for (int b = 0; b < q.bands; ++b) {
    uint64_t passed;
    if (!drawable(q, b, upTo, passed)) continue;
    more |= best >= 0;
    const bool isOwn = own >> b & 1;
    if ((isOwn && !bestOwn) || (isOwn == bestOwn && passed < least)) least = passed, best = b, bestOwn = isOwn;
  }
  return best;
}

// A band is drawn this many jobs at a time; then the thread takes the band
// furthest behind, so that the bands go on together and a job that waits for
// other bands' jobs seldom finds them far behind.
constexpr uint64_t kRunJobs = 64;

// Another band is there to draw: a sleeping worker takes it.
void wakeAnother(Queue& q) {
  if (!q.sleepers.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(q.m);
  q.wakeGen.fetch_add(1);
  q.wake.notify_one();
}

// Draws a run of the band furthest behind of those that can be drawn (of
// the thread's own where one can be), a sleeping worker woken when another
// could be too; false when none can.
bool drawFurthestBehind(Queue& q, uint64_t upTo, BandJob& part, uint32_t own = 0) {
  bool more = false;
  const int b = bandToDraw(q, upTo, more, own);
  if (b < 0) return false;
  if (more) wakeAnother(q);
  drawBand(q, b, upTo, part, kRunJobs);
  return true;
}

// Returns once the first n jobs are drawn, drawing what no worker holds.
void waitDrawnFor(Queue& q, uint64_t n);
void waitDrawn(Queue& q, uint64_t n) {
  if (q.drawnSeen >= n) return;
  waitDrawnFor(q, n);
  q.drawnSeen = std::max(q.drawnSeen, n);
}
void waitDrawnFor(Queue& q, uint64_t n) {
  publishAll(q);
  if (drawnJobs(q) >= n) return;
  wakeWorkers(q, true);
  static BandJob* const part = new BandJob;
  for (int idle = 0;;) {
    if (drawFurthestBehind(q, n, *part)) continue;
    if (drawnJobs(q) >= n) return;
    // Nothing to draw now: the core is given to a thread that has (there
    // may be more drawing threads than cores).
    if (++idle < 200) {
      std::this_thread::yield();
      continue;
    }
    std::unique_lock<std::mutex> lock(q.m);
    q.waitFor.store(n);
    q.drained.wait(lock, [&] { return drawnJobs(q) >= n; });
    q.waitFor.store(0);
    return;
  }
}

void workerMain(int worker) {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), "gs bands");
#endif
  Queue& q = Q();
  // The bands this worker draws first: the rows it drew last are still in
  // its core's caches.
  uint32_t own = 0;
  for (int b = worker; b < q.bands; b += q.threads) own |= 1u << b;
  std::unique_ptr<BandJob> part(new BandJob);
  for (;;) {
    const uint64_t gen = q.wakeGen.load();
    const uint64_t published = q.published.load(std::memory_order_acquire);
    bool drew = decodeAhead();
    if (q.urgent.load(std::memory_order_relaxed)) {
      const uint32_t urgent = q.urgent.exchange(0, std::memory_order_relaxed);
      for (uint32_t m = urgent; m; m &= m - 1) drew |= drawBand(q, __builtin_ctz(m), published, *part, kRunJobs);
    }
    if (drawFurthestBehind(q, published, *part, own)) continue;
    if (drew) continue;
    bool more = false;
    // As the maker's wait: the core is given up while nothing is new.
    for (int i = 0; i < kIdleSpins && !more; ++i) {
      std::this_thread::yield();
      more = q.published.load(std::memory_order_acquire) != published || q.stop.load(std::memory_order_relaxed);
    }
    if (!more) {
      std::unique_lock<std::mutex> lock(q.m);
      q.sleepers.fetch_add(1);
      q.wake.wait(lock,
                  [&] { return q.stop.load() || q.published.load() != published || q.wakeGen.load() != gen; });
      q.sleepers.fetch_sub(1);
    }
    if (q.stop.load()) return;
  }
}

// What queued jobs touch is forgotten once they are drawn.
void forgetDrawn(Queue& q) {
  q.written.clear();
  q.all = PageSet();
  if (q.bandsNoted) {
    std::fill(std::begin(q.writers.bands), std::end(q.writers.bands), 0u);
    std::fill(std::begin(q.readers.bands), std::end(q.readers.bands), 0u);
    q.writers.noted = q.readers.noted = PageSet();
    q.writers.runBands = q.readers.runBands = 0;
    q.bandsNoted = false;
  }
}

// The jobs to be drawn before the pages of the set change or are read:
// those before the latest number `last` holds for any of them.
uint64_t jobsBefore(const Queue::PageJobs& jobs, const PageSet& set) {
  uint64_t n = jobs.runBands && set.overlaps(jobs.runPages) ? jobs.runJob : 0;
  for (int w = 0; w < 8; ++w) {
    for (uint64_t bits = set.w[w]; bits; bits &= bits - 1) n = std::max(n, jobs.last[w * 64 + __builtin_ctzll(bits)]);
  }
  return n;
}

// Per band, the jobs to be drawn there before the pages of the set change or
// are read (raised in need[band]).
void jobsBeforeIn(const Queue::PageJobs& jobs, const PageSet& set, uint64_t* need) {
  if (!set.overlaps(jobs.noted)) return;
  // The run's job is the latest in its pages and bands.
  if (set.overlaps(jobs.runPages)) {
    for (uint32_t m = jobs.runBands; m; m &= m - 1) {
      const int b = __builtin_ctz(m);
      need[b] = std::max(need[b], jobs.runJob);
    }
  }
  for (int w = 0; w < 8; ++w) {
    for (uint64_t bits = set.w[w]; bits; bits &= bits - 1) {
      const int page = w * 64 + __builtin_ctzll(bits);
      for (uint32_t m = jobs.bands[page]; m; m &= m - 1) {
        const int b = __builtin_ctz(m);
        need[b] = std::max(need[b], jobs.lastIn[page][b]);
      }
    }
  }
}

void noteJobPages(Queue& q, Queue::PageJobs& jobs, const PageSet& set, uint64_t n, uint32_t bands) {
  if (bands == jobs.runBands && set == jobs.runPages) {
    jobs.runJob = n;
    return;
  }
  if (jobs.runBands) jobs.endRun();
  jobs.runPages = set, jobs.runBands = bands, jobs.runJob = n;
  jobs.noted.merge(set);
  q.bandsNoted = true;
}

// Every queued job is drawn when this returns.
void flush(Queue& q) {
  if (q.bands == 1) return;
  waitDrawn(q, q.made);
  forgetDrawn(q);
  q.drawnSeen = q.forgotten = q.made;
}

// Forgets what drawn jobs touched when every job is drawn already.
void settle(Queue& q) {
  if (q.bands == 1 || q.forgotten == q.made) return;
  // The bands' counters are read at most every few jobs: each read takes a
  // line a worker writes.
  if (q.drawnSeen < q.made) {
    if (q.made - q.settleLooked < 8) return;
    q.settleLooked = q.made;
    publishAll(q);
    if (!drawnAtLeast(q, q.made)) return;
  }
  forgetDrawn(q);
  q.forgotten = q.made;
}

// Queues a job made in the scratch arena; false when its cells take more of
// the ring than a job may.
bool publish(Queue& q, const Job& j, const std::vector<uint32_t>& arena) {
  const uint64_t n = arena.size();
  if (n > Queue::kCells / 4) return false;
  if (q.made + 1 > Queue::kSlots && !drawnAtLeast(q, q.made + 1 - Queue::kSlots)) {
    waitDrawn(q, q.made + 1 - Queue::kSlots);
  }
  uint64_t at = q.cellHead;
  if (at % Queue::kCells + n > Queue::kCells) at += Queue::kCells - at % Queue::kCells;
  // The cells from the first job not known drawn on are taken; the count
  // known is read again before waiting.
  for (;;) {
    const uint64_t drawn = q.drawnSeen;
    const uint64_t tail = drawn < q.made ? q.cellStarts[drawn % Queue::kSlots] : at;
    if (at + n - tail <= Queue::kCells) break;
    if (!drawnAtLeast(q, drawn + 1)) waitDrawn(q, drawn + 1);
  }
  // A state changed since the last job takes the next place in the table,
  // once the jobs that used that place are drawn.
  if (q.stateChanged || q.stateSeq == 0) {
    const uint64_t place = q.stateSeq % Queue::kStates;
    if (!drawnAtLeast(q, q.stateUsers[place])) waitDrawn(q, q.stateUsers[place]);
    q.states[place] = j;
    q.states[place].sh.tv = TexView{};
    ++q.stateSeq;
    q.stateChanged = false;
  }
  q.stateUsers[(q.stateSeq - 1) % Queue::kStates] = q.made + 1;
  Queue::Slot& slot = q.slots[q.made % Queue::kSlots];
  q.cellStarts[q.made % Queue::kSlots] = at;
  uint32_t* cells = q.cells.get() + at % Queue::kCells;
  if (n) std::memcpy(cells, arena.data(), n * sizeof(uint32_t));
  const auto bytes = slot.job.pack(j) - reinterpret_cast<const unsigned char*>(&slot);
  q.heads[q.made % Queue::kSlots] =
      Queue::Head{bandsOf(q, j.r.y0, j.r.y1), static_cast<uint16_t>(j.after != 0), static_cast<uint16_t>(bytes)};
  slot.job.state = q.stateSeq - 1;
  slot.cells = cells;
  slot.cellStart = at;
  slot.cellCount = static_cast<uint32_t>(n);
  // The next slot's lines were last read by the bands: they are taken now,
  // while the next primitive is made, rather than when it is copied there.
  fetchLines<true>(&q.slots[(q.made + 1) % Queue::kSlots], sizeof(Queue::Slot));
  q.cellHead = at + n;
  ++q.made;
  if (j.after || q.made % kPublishBatch == 0) publishAll(q);
  // A job that waits for other bands' jobs holds up its own bands until
  // those are drawn: they are drawn first, and now rather than once a batch
  // of jobs has come.
  if (j.after) {
    // Looked at first: a locked write waits for the slot's stores to drain,
    // and the bands are mostly still marked from the job before.
    if ((q.urgent.load(std::memory_order_relaxed) & j.afterBands) != j.afterBands)
      q.urgent.fetch_or(j.afterBands, std::memory_order_relaxed);
    wakeWorkers(q, true);
  } else {
    wakeWorkers(q, false);
  }
  return true;
}

// Whether a primitive into these frame and Z pages must wait for every
// queued job: they write its pages in another buffer arrangement, or the
// record of arrangements is full.
bool otherArrangementUnder(const Queue& q, const Pipe& p, const PageSet& fpages, const PageSet& zpages, bool zUsed) {
  for (const Queue::Written& w : q.written) {
    const bool sameFrame = w.l == p.fl && w.bp == p.fbp && w.bw == p.fbw;
    const bool sameZ = w.l == p.zl && w.bp == p.zbp && w.bw == p.fbw;
    if ((!sameFrame && w.pages.overlaps(fpages)) || (zUsed && !sameZ && w.pages.overlaps(zpages))) return true;
  }
  return q.written.size() + 2 > 8;
}

// Not waited for by the maker: the bands draw a queued job after the jobs
// before it that read texels where it draws (and, with a texture's pages,
// that draw there). It waits for the bands that have yet to draw theirs,
// until they have drawn as far as the latest of those.
void waitInBands(Queue& q, Primitive& j, const PageSet& fpages, const PageSet& zpages, const PageSet* tpages) {
  uint64_t need[32];
  std::fill_n(need, q.bands, 0);
  jobsBeforeIn(q.readers, fpages, need);
  jobsBeforeIn(q.readers, zpages, need);
  if (tpages) jobsBeforeIn(q.writers, *tpages, need);
  for (int b = 0; b < q.bands; ++b) {
    if (need[b] <= q.drawnSeen || need[b] <= q.seenIn[b]) continue;
    q.seenIn[b] = q.band[b].passed.load(std::memory_order_acquire);
    if (need[b] <= q.seenIn[b]) continue;
    j.after = std::max(j.after, need[b]);
    j.afterBands |= 1u << b;
  }
}

// What the job just queued writes, in which arrangement and bands.
void noteQueued(Queue& q, const Pipe& p, const Primitive& j, const DrawnPages& drawn) {
  const PageSet& fpages = drawn.framePages();
  const PageSet& zpages = drawn.zPages();
  const bool zUsed = drawn.zUsed;
  auto note = [&](const Layout* l, uint32_t bp, const PageSet& pages) {
    for (Queue::Written& w : q.written) {
      if (w.l == l && w.bp == bp && w.bw == p.fbw) {
        w.pages.merge(pages);
        return;
      }
    }
    q.written.push_back(Queue::Written{l, bp, p.fbw, pages});
  };
  note(p.fl, p.fbp, fpages);
  if (zUsed) note(p.zl, p.zbp, zpages);
  q.all.merge(drawn.all);
  const int s0 = j.r.y0 >> kBandShift, s1 = j.r.y1 >> kBandShift;
  if (s0 == s1) {
    noteJobPages(q, q.writers, drawn.all, q.made, bandsOf(q, j.r.y0, j.r.y1));
    return;
  }
  // Each band notes only the pages its own rows write: a job that reads
  // texels from one of them then waits for that band alone, not for every
  // band of a tall primitive (a clear, mostly) that also drew elsewhere.
  for (int s = s0; s <= s1; ++s) {
    const Rect strip = stripOf(j.r, s);
    const uint32_t band = 1u << (s % q.bands);
    PageSet pages;
    addPages(pages, *p.fl, p.fbp, p.fbw, strip);
    noteJobPages(q, q.writers, pages, q.made, band);
    if (zUsed) {
      pages = PageSet();
      addPages(pages, *p.zl, p.zbp, p.fbw, strip);
      noteJobPages(q, q.writers, pages, q.made, band);
    }
  }
}

// ---- making jobs ------------------------------------------------------------------------

// The least and greatest of wrap(x) & 2047 over [lo, hi], from the ends where
// the wrapping allows it; false where every x must be looked at.
SPAN_INLINE bool wrappedRange(int lo, int hi, int mode, int size, int mn, int mx, int& least, int& most) {
  switch (mode) {
    case 0:
      if (size > 2048 || (size & (size - 1)) != 0) return false;
      least = lo & (size - 1);
      most = hi & (size - 1);
      // A range that runs round the texture reaches all of it.
      if (hi - lo + 1 >= size || least > most) least = 0, most = size - 1;
      return true;
    case 1:
      if (size > 2048) return false;
      [[fallthrough]];
    case 2: {
      // Clamping never turns back, and a region turned inside out gives only its two bounds.
      const int a = wrap(lo, mode, size, mn, mx) & 2047, b = wrap(hi, mode, size, mn, mx) & 2047;
      least = std::min(a, b);
      most = std::max(a, b);
      return true;
    }
    default: return false;
  }
}

// The texture's tables over texel coordinates [ulo, uhi] x [vlo, vhi] (before
// wrapping), and the pages of what they reach. Without tables wanted, where the
// wrapping lets the reach be found from the range's ends, none are made. False
// when the range is too wide to tabulate.
SPAN_INLINE bool planTexture(const Pipe& p, int ulo, int uhi, int vlo, int vhi, Job& j, std::vector<uint32_t>& arena,
                             PageSet& pages, Rect& reach, bool tables = true) {
  constexpr int kMaxSpan = 8192;
  if (uhi - ulo >= kMaxSpan || vhi - vlo >= kMaxSpan) return false;
  j.ulo = ulo;
  j.vlo = vlo;
  j.nu = static_cast<uint32_t>(uhi - ulo + 1);
  j.nv = static_cast<uint32_t>(vhi - vlo + 1);
  static PagesMemo texMemo;
  if (!tables) {
    reach = Rect{2047, 0, 2047, 0};
    if (wrappedRange(ulo, uhi, p.wms, p.tw, p.minu, p.maxu, reach.x0, reach.x1) &&
        wrappedRange(vlo, vhi, p.wmt, p.th, p.minv, p.maxv, reach.y0, reach.y1)) {
      j.tables = false;
      texMemo.addTo(pages, *p.tl, p.tbp, p.tbw, reach);
      return true;
    }
  }
  j.tables = true;
  j.texCol = arenaTake(arena, j.nu);
  j.texRow = arenaTake(arena, j.nv);
  int32_t* col = reinterpret_cast<int32_t*>(arena.data() + j.texCol);
  int32_t* row = reinterpret_cast<int32_t*>(arena.data() + j.texRow);
  // The bounds and counts in locals: the tables' stores could otherwise be
  // taken to change them, and each would be read and written at every entry.
  auto tabulate = [](int32_t* to, int lo, uint32_t n, int mode, int size, int mn, int mx, int& least, int& most) {
    int a = 2047, b = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const int c = wrap(lo + static_cast<int>(i), mode, size, mn, mx) & 2047;
      to[i] = c;
      a = std::min(a, c);
      b = std::max(b, c);
    }
    least = a;
    most = b;
  };
  tabulate(col, ulo, j.nu, p.wms, p.tw, p.minu, p.maxu, reach.x0, reach.x1);
  tabulate(row, vlo, j.nv, p.wmt, p.th, p.minv, p.maxv, reach.y0, reach.y1);
  texMemo.addTo(pages, *p.tl, p.tbp, p.tbw, reach);
  return true;
}

// ---- decoded texels ------------------------------------------------------------------------

// Everything besides memory that a texel's colour depends on.
struct TexKey {
  uint64_t a = 0, b = 0;
  bool operator==(const TexKey&) const = default;
};

TexKey texKey(const Pipe& p) {
  TexKey k;
  k.a = uint64_t{p.tbp} | uint64_t{p.tbw} << 14 | static_cast<uint64_t>(p.tpsm) << 20 |
        static_cast<uint64_t>(p.clutMode) << 26 | uint64_t{p.clutOffset} << 28;
  k.b = uint64_t{p.texaA0} | uint64_t{p.texaA1} << 8 | uint64_t{p.aem} << 16;
  return k;
}

// Cells that are written before they are read: growing a buffer of them
// leaves the new cells as they come instead of clearing them first (a
// texture's decode fills every texel it keeps).
template <class T>
struct Uncleared : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Uncleared<U>;
  };
  Uncleared() = default;
  template <class U>
  Uncleared(const Uncleared<U>&) {}
  template <class U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... A>
  void construct(U* at, A&&... a) {
    ::new (static_cast<void*>(at)) U(std::forward<A>(a)...);
  }
};

// An entry is decoded when it is made, or, for primitives queued for the band
// workers, by the first band that draws one of them: it then keeps what the
// decode needs (the texture's state, and the palette as it was) until then.
// What the maker changes at every use sits on lines of its own, apart from
// what the band workers read.
struct alignas(64) CachedTexels {
  enum { kPending, kDecoding, kDecoded };
  std::atomic<int> ready{kDecoded};
  // A queued decode is done in stripes of rows, taken by whichever threads
  // wait for it once one has claimed it: the entry's use (counted by the
  // maker), how many stripes it has and the next one to take, in one word so
  // that a thread that read an earlier use takes nothing of a later one; and
  // the stripes done.
  static constexpr uint64_t kClosed = 0xFFFF;  // as the next stripe: none to take yet
  std::atomic<uint64_t> stripeNext{kClosed};
  std::atomic<uint32_t> stripesDone{0};
  uint32_t use = 0;
  int stripeRows = 0;
  Pipe pipe;
  uint64_t after = 0;  // jobs drawn before its memory holds the texels...
  uint32_t afterBands = 0;  // ...in these bands
  TexKey key;
  // The palette the texels went through (indexed textures): its generation,
  // and its contents for when a palette loaded later is the same again.
  uint32_t clutGen = 0;
  uint16_t clut[512] = {};
  Rect rect{};
  PageSet pages;
  std::vector<uint32_t, Uncleared<uint32_t>> texels;
  // The bytes of `pages` the texels were decoded from, where they are kept
  // (see keepsBytes): held while they are known to be those bytes.
  std::vector<uint8_t, Uncleared<uint8_t>> bytes;
  bool bytesHeld = false;
  alignas(64) uint64_t stamp = 0;
};

// A render target the game clears and draws again the same between the
// primitives that sample it changes its pages every time but not its bytes.
// An entry decoded again with what it held before (the same texture and
// rectangle) keeps a copy of its pages, where they take no more bytes than
// its texels: when they are written next, a comparison with the copy, far
// cheaper than the decode, finds whether the texels still hold.
bool keepsBytes(const PageSet& pages, int64_t texels) {
  return static_cast<int64_t>(pages.count()) * static_cast<int64_t>(kPageBytes) <= 4 * texels;
}
void keepBytes(CachedTexels& e, const uint8_t* mem) {
  HostAllocScope hostAllocScope;
  e.bytes.resize(static_cast<size_t>(e.pages.count()) * kPageBytes);
  e.pages.forEach([&](size_t from, size_t at) { std::memcpy(e.bytes.data() + at, mem + from, kPageBytes); });
  e.bytesHeld = true;
}
// True when the entry's pages hold the bytes its texels came from (which
// are then given up where they differ, so that each change costs one look).
bool sameBytes(CachedTexels& e, const uint8_t* mem) {
  if (!e.bytesHeld) return false;
  bool same = true;
  e.pages.forEach([&](size_t from, size_t at) {
    same = same && std::memcmp(e.bytes.data() + at, mem + from, kPageBytes) == 0;
  });
  e.bytesHeld = same;
  return same;
}

// Enough entries for every texture a level's frame draws with, so that a
// frame finds the last frame's decodes still there (with fewer, the frame's
// textures push each other out in turn and every one is decoded again).
struct TexCache {
  static constexpr int kEntries = 256;
  CachedTexels e[kEntries];
  // The entries' keys side by side, for a look-up that reads only these; an
  // unused entry's key is one no texture has.
  TexKey keys[kEntries];
  static constexpr TexKey kNone{0, ~uint64_t{0}};
  // Side by side too, for the search for a place to decode into: each
  // entry's last use, and the queued jobs before one that reads it (a
  // pinned entry stays as it is until that many are drawn).
  uint64_t lastUse[kEntries] = {};
  uint64_t pin[kEntries] = {};
  // By a hash of the key, the entry last found or made with it (a guess,
  // checked against keys[]): most look-ups need no scan.
  static constexpr int kHints = 1024;
  uint8_t hint[kHints] = {};
  static_assert(kEntries <= 256, "hints are bytes");
  int lastHit = 0;
  uint64_t uses = 0;
  // Entries waiting for their decode: how many, and which: a bit each, set
  // and cleared by the maker only (a decoded entry's bit stays until it
  // looks), so that a late clear never hides a new decode.
  alignas(64) std::atomic<int> pending{0};
  std::atomic<uint64_t> pendingBits[kEntries / 64] = {};
  alignas(64) PageSet pendingPages;  // where they lie (and maybe others decoded since)
  TexCache() {
    for (TexKey& k : keys) k = kNone;
  }
  static int hintOf(const TexKey& k) {
    const uint64_t h = (k.a ^ (k.b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    return static_cast<int>(h >> 54) & (kHints - 1);
  }
  // Calls f(index) for each entry marked pending.
  template <class F>
  void forPending(F&& f) {
    for (int w = 0; w < kEntries / 64; ++w)
      for (uint64_t bits = pendingBits[w].load(std::memory_order_acquire); bits; bits &= bits - 1)
        f(w * 64 + __builtin_ctzll(bits));
  }
};

uint32_t decodeUse(const CachedTexels& e) { return e.use; }

TexCache& texCache() {
  static TexCache* c = new TexCache;
  return *c;
}

// A rectangle of the texture's texels as 32-bit colours (the kernel's own,
// for the processor).
using DecodeRect = void (*)(const Pipe& p, const Rect& rc, uint32_t* out, int stride, const uint16_t* clut);
DecodeRect decodeRectFor(SpanKernel k) { return SPAN_KERNEL_OWN(k, decodeRect); }
DecodeRect decodeRect = decodeRectFor(widestKernel());

// A triangle's planes (the kernel's own way to make them, for the processor).
using PlanesOf = void (*)(const Pipe& p, const Attr& at, const Vertex* v, const PlanesWanted& want, TrianglePlanes& tp);
PlanesOf planesOfFor(SpanKernel k) { return SPAN_KERNEL_OWN(k, planesOf); }
PlanesOf planesOf = planesOfFor(widestKernel());

// A triangle's texture reach by S, T and Q (the kernel's own way, for the processor).
using StqReach = bool (*)(const Pipe& p, const Vertex* v, int* reach);
StqReach stqReachFor(SpanKernel k) { return SPAN_KERNEL_OWN(k, stqReach); }
StqReach stqReachOf = stqReachFor(widestKernel());

// A line's pixels (the kernel's own way to step them, for the processor).
using LinePixelsOf = void (*)(const Vertex& a, const Vertex& b, bool iip, int64_t first, int n, LinePixels& out);
LinePixelsOf linePixelsFor(SpanKernel k) { return SPAN_KERNEL_OWN(k, linePixels); }
LinePixelsOf linePixelsOf = linePixelsFor(widestKernel());

// A line's pixels shaded a vector at a time (the count of the chunk's
// pixels the kernel drew, from the first: the rest go one by one).
using LineShadeOf = int (*)(const LineDraw& d, const LinePixels& px, int n);
LineShadeOf lineShadeFor(SpanKernel k) { return SPAN_KERNEL_OWN(k, lineShade); }
LineShadeOf lineShadeOf = lineShadeFor(widestKernel());

// A texture of at most this many texels is decoded whole.
constexpr int64_t kWholeTexels = 512 * 512;

// Texels for the job: from the cache when an entry holds the reach and its
// memory has not changed, else decoded (into the cache, or into the arena
// while queued primitives hold every entry), else, when the reach is much
// more than the primitive samples, read where they lie. The entry the job
// uses is pinned to `pin` (its number in the queue plus one; 0 when drawn at
// once): a pinned entry stays as it is until that many jobs are drawn.
template <class BusyPages>
void decodeTexture(const Pipe& p, const Rect& reach, int64_t samples, BusyPages&& busyPages, Job& j,
                   std::vector<uint32_t>& arena, uint64_t pin, uint64_t after, uint32_t afterBands) {
  TexCache& cache = texCache();
  Marks& mk = marks();
  const TexKey key = texKey(p);
  ++cache.uses;
  CachedTexels* hit = nullptr;
  const uint16_t* clut = state().clut;
  auto samePalette = [&](CachedTexels& e) {
    if (!p.clutMode || e.clutGen == mk.clutGen) return true;
    if (std::memcmp(e.clut, clut, sizeof e.clut) != 0) return false;
    e.clutGen = mk.clutGen;
    return true;
  };
  // Texels whose pages are unchanged since their stamp are unchanged up to
  // now: stamped now, a later look needs only what is written from here on
  // (the groups of pages drawn in since are mostly not a texture's).
  // Pages written since may still hold the same bytes: that is looked at
  // only where nothing queued may still write them (`pin` 0: drawn at once,
  // with one band or after the queue is drawn) and no transfer is filling them.
  uint8_t* const mem = state().mem;
  auto current = [&](CachedTexels& e) {
    if (!mk.unchangedSince(e.pages, e.stamp) && (pin || e.pages.overlaps(mk.transfer) || !sameBytes(e, mem)))
      return false;
    e.stamp = mk.gen;
    return true;
  };
  auto holds = [&](int i) {
    CachedTexels& e = cache.e[i];
    return cache.keys[i] == key && e.rect.x0 <= reach.x0 && e.rect.x1 >= reach.x1 && e.rect.y0 <= reach.y0 &&
           e.rect.y1 >= reach.y1 && current(e) && samePalette(e);
  };
  // Primitives in a row mostly draw with one texture: the last entry found
  // is tried first. Any entry that holds the reach holds the same texels.
  // Then the one the key's hint names, and only then every one.
  // The hint is looked up on a miss of the last entry only; a new entry is
  // placed only after such a miss, so it always has the hint to set.
  uint8_t* hint = nullptr;
  if (holds(cache.lastHit)) {
    hit = &cache.e[cache.lastHit];
  } else {
    hint = &cache.hint[TexCache::hintOf(key)];
    if (holds(*hint)) {
      hit = &cache.e[*hint];
      cache.lastHit = *hint;
    }
    for (int i = 0; !hit && i < TexCache::kEntries; ++i) {
      if (cache.keys[i] == key && holds(i)) {
        hit = &cache.e[i];
        cache.lastHit = i;
      }
    }
    if (hit) *hint = static_cast<uint8_t>(cache.lastHit);
  }
  const int w = reach.x1 - reach.x0 + 1, h = reach.y1 - reach.y0 + 1;
  Rect at = reach;
  int stride = w;
  j.texels = 0;
  j.cached = nullptr;
  if (!hit) {
    // Primitives mostly reach different parts of one texture: the whole of
    // it is decoded once, where it is small and nothing drawn or queued
    // writes its pages.
    // Otherwise the reach alone, where it is not much more than the
    // primitive samples, even when it is all of a texture too large to be
    // decoded whole (a repeat reaches all of it): its pages are then the
    // reach's, so that a write to them is seen.
    Rect want = reach;
    PageSet pages;
    const Rect whole{0, p.tw - 1, 0, p.th - 1};
    bool decodeWhole = false;
    if (static_cast<int64_t>(p.tw) * p.th <= kWholeTexels && reach.x0 >= 0 && reach.x1 < p.tw && reach.y0 >= 0 &&
        reach.y1 < p.th) {
      addPages(pages, *p.tl, p.tbp, p.tbw, whole);
      decodeWhole = !pages.overlaps(busyPages());
      if (decodeWhole) want = whole;
    }
    if (!decodeWhole) {
      if (static_cast<int64_t>(w) * h > 2 * samples + 4096) return;
      pages = PageSet();
      addPages(pages, *p.tl, p.tbp, p.tbw, reach);
    }
    const int ww = want.x1 - want.x0 + 1;
    const int64_t area = static_cast<int64_t>(ww) * (want.y1 - want.y0 + 1);
    CachedTexels* slot = nullptr;
    if (!pages.overlaps(mk.transfer)) {
      const uint64_t drawn = drawnJobs(Q());
      // An older decode of the same texture gives its place up first, then
      // an unused entry, then the one used longest ago.
      int i = -1;
      for (int k = 0; k < TexCache::kEntries; ++k) {
        if (cache.pin[k] > drawn) continue;
        if (cache.keys[k] == key) {
          i = k;
          break;
        }
        if (i < 0 || cache.keys[k] == TexCache::kNone ||
            (!(cache.keys[i] == TexCache::kNone) && cache.lastUse[k] < cache.lastUse[i]))
          i = k;
      }
      if (i >= 0) slot = &cache.e[i];
    }
    if (slot) {
      // Decoded again as it was, at once: see keepsBytes.
      const bool keep = !pin && cache.keys[slot - cache.e] == key && slot->rect.x0 == want.x0 &&
                        slot->rect.x1 == want.x1 && slot->rect.y0 == want.y0 && slot->rect.y1 == want.y1 &&
                        slot->pages == pages && keepsBytes(pages, area);
      slot->bytesHeld = false;
      HostAllocScope hostAllocScope;
      // An entry keeps the room of its largest decode, unless that is far more than this one needs
      // (and of its copy of pages only while it takes one).
      const size_t cells = static_cast<size_t>(area) + 16;  // loads of sixteen may run past the last
      if (slot->texels.capacity() > 4 * cells + 65536) decltype(slot->texels)().swap(slot->texels);
      if (!keep && slot->bytes.capacity() > 65536) decltype(slot->bytes)().swap(slot->bytes);
      slot->texels.resize(cells);
      std::fill(slot->texels.end() - 16, slot->texels.end(), 0u);
      slot->key = key;
      cache.lastHit = static_cast<int>(slot - cache.e);
      cache.keys[cache.lastHit] = key;
      *hint = static_cast<uint8_t>(cache.lastHit);
      slot->rect = want;
      slot->pages = pages;
      slot->stamp = mk.gen;
      slot->clutGen = mk.clutGen;
      if (p.clutMode) std::memcpy(slot->clut, clut, sizeof slot->clut);
      if (pin) {
        // Queued: a band worker decodes it, from the palette copied here.
        slot->pipe = p;
        slot->after = after;
        slot->afterBands = afterBands;
        if (cache.pending.fetch_add(1, std::memory_order_relaxed) == 0) {
          cache.pendingPages = PageSet();
          for (std::atomic<uint64_t>& bits : cache.pendingBits) bits.store(0, std::memory_order_relaxed);
        }
        cache.pendingPages.merge(pages);
        // Stripes of whole groups of 16 rows with about two thousand texels each
        // (larger ones leave the waiting bands spinning while the last are done).
        const int rows = want.y1 - want.y0 + 1;
        slot->stripeRows = std::max(16, (2048 / ww) & ~15);
        const uint64_t stripes = static_cast<uint64_t>((rows + slot->stripeRows - 1) / slot->stripeRows);
        ++slot->use;
        slot->stripesDone.store(0, std::memory_order_relaxed);
        slot->stripeNext.store(uint64_t{slot->use} << 32 | stripes << 16 | CachedTexels::kClosed,
                               std::memory_order_relaxed);
        slot->ready.store(CachedTexels::kPending, std::memory_order_release);
        const int i = static_cast<int>(slot - cache.e);
        cache.pendingBits[i / 64].fetch_or(uint64_t{1} << (i % 64), std::memory_order_release);
      } else {
        decodeRect(p, want, slot->texels.data(), ww, clut);
        if (keep) keepBytes(*slot, mem);
      }
      hit = slot;
    } else {
      const size_t cells = arenaTake(arena, static_cast<size_t>(w) * h + 16);
      waitDrawn(Q(), after);
      decodeRect(p, reach, arena.data() + cells, w, clut);

      j.texels = cells + 1;  // 0 stands for none
    }
  }
  if (hit) {
    cache.lastUse[hit - cache.e] = cache.uses;
    if (pin) cache.pin[hit - cache.e] = pin;
    j.cached = hit->texels.data();
    if (hit->ready.load(std::memory_order_acquire) != CachedTexels::kDecoded) {
      j.decode = hit;
      j.after = std::max(j.after, hit->after);
      j.afterBands |= hit->afterBands;
    }
    at = hit->rect;
    stride = at.x1 - at.x0 + 1;
  }
  int32_t* col = reinterpret_cast<int32_t*>(arena.data() + j.texCol);
  int32_t* row = reinterpret_cast<int32_t*>(arena.data() + j.texRow);
  if (j.tables) {
    // The counts and corner in locals, for the tables' stores cannot change them.
    const uint32_t nu = j.nu, nv = j.nv;
    const int x0 = at.x0, y0 = at.y0;
    for (uint32_t i = 0; i < nu; ++i) col[i] -= x0;
    for (uint32_t i = 0; i < nv; ++i) row[i] = (row[i] - y0) * stride;
  }
  j.texX0 = at.x0;
  j.texY0 = at.y0;
  j.texStride = stride;
  j.texRows = at.y1 - at.y0 + 1;
}

// Decodes stripes of a claimed entry while any are left to take; true when
// this thread decoded any. The thread that finishes the last one marks the
// entry decoded.
bool takeStripes(CachedTexels& e) {
  bool any = false;
  for (uint64_t w = e.stripeNext.load(std::memory_order_acquire);;) {
    const uint64_t next = w & 0xFFFF, stripes = (w >> 16) & 0xFFFF;
    if (next >= stripes) return any;
    // Fails, and takes nothing, once the entry is given to other texels.
    if (!e.stripeNext.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
    const int stride = e.rect.x1 - e.rect.x0 + 1;
    const int y0 = e.rect.y0 + static_cast<int>(next) * e.stripeRows;
    const Rect rows{e.rect.x0, e.rect.x1, y0, std::min(e.rect.y1, y0 + e.stripeRows - 1)};
    decodeRect(e.pipe, rows, e.texels.data() + static_cast<size_t>(y0 - e.rect.y0) * stride, stride, e.clut);
    any = true;
    if (e.stripesDone.fetch_add(1, std::memory_order_acq_rel) + 1 == stripes) {
      e.ready.store(CachedTexels::kDecoded, std::memory_order_release);
      texCache().pending.fetch_sub(1, std::memory_order_release);
      return true;
    }
    w = e.stripeNext.load(std::memory_order_acquire);
  }
}

// Claims a pending entry whose jobs are drawn and decodes stripes of it;
// true when this thread decoded any.
bool decodePending(CachedTexels& e) {
  if (e.after > drawnIn(Q(), e.afterBands)) return false;
  int s = CachedTexels::kPending;
  if (!e.ready.compare_exchange_strong(s, CachedTexels::kDecoding, std::memory_order_acq_rel)) return false;
  // The check above may have read an earlier use of the entry: decoded by
  // another thread and given to other texels since. What the claim made
  // visible is the present one's, so its jobs are checked again.
  if (e.after > drawnIn(Q(), e.afterBands)) {
    e.ready.store(CachedTexels::kPending, std::memory_order_release);
    return false;
  }
  // Its stripes are open to others from here.
  const uint64_t closed = e.stripeNext.load(std::memory_order_relaxed);
  e.stripeNext.store(closed & ~uint64_t{0xFFFF}, std::memory_order_release);
  return takeStripes(e);
}

// Texels a queued job waits for can be decoded only once jobs after it are
// drawn: its bands would wait for ever. The entry was given to other texels
// while the job still needed it. A band cannot be left in the middle of the
// queue, so this stops the program wherever it is found (noexcept: a stop
// that throws ends it there).
[[noreturn]] void decodedTooLate(uint64_t job, uint64_t after) noexcept {
  hostFatal("GS: the texels queued job %llu reads are decoded only after %llu jobs are drawn\n",
            static_cast<unsigned long long>(job), static_cast<unsigned long long>(after));
}

// Decodes a pending entry, or takes what is left of its stripes where another
// thread has claimed it, then waits for the stripes that others took; for
// queued job number `job` (kNoJob where the caller drew the jobs before it).
void ensureDecoded(CachedTexels& e, uint64_t job) {
  // A claim can be given back (see above), so the waiter tries again itself.
  for (int s; (s = e.ready.load(std::memory_order_acquire)) != CachedTexels::kDecoded;) {
    if (e.after > job) decodedTooLate(job, e.after);
    const bool took = s == CachedTexels::kPending ? decodePending(e) : takeStripes(e);
    if (!took) cpuRelax();
  }
}

// Band workers decode pending entries ahead of the bands that need them.
bool decodeAhead() {
  TexCache& cache = texCache();
  if (cache.pending.load(std::memory_order_acquire) == 0) return false;
  bool any = false;
  cache.forPending([&](int i) {
    if (cache.e[i].ready.load(std::memory_order_relaxed) == CachedTexels::kPending) any |= decodePending(cache.e[i]);
  });
  return any;
}

// Before memory under pending entries changes, their texels are decoded from
// it as it was: here, or, where a queued job (`writer`) changes it, by the
// bands before they draw that job, which then comes after the jobs that
// write the texels (so that the game thread need not wait for them).
void decodeBefore(const PageSet& pages, Job* writer, std::vector<uint32_t>* arena) {
  TexCache& cache = texCache();
  if (cache.pending.load(std::memory_order_acquire) == 0 || !cache.pendingPages.overlaps(pages)) return;
  Queue& q = Q();
  cache.forPending([&](int i) {
    CachedTexels& e = cache.e[i];
    if (e.ready.load(std::memory_order_acquire) == CachedTexels::kDecoded) {
      cache.pendingBits[i / 64].fetch_and(~(uint64_t{1} << (i % 64)), std::memory_order_relaxed);
      return;
    }
    if (!e.pages.overlaps(pages)) return;
    if (writer) {
      if (!writer->overwriteCount) writer->overwrites = arena->size();
      arena->push_back(static_cast<uint32_t>(&e - cache.e));
      ++writer->overwriteCount;
      writer->after = std::max(writer->after, e.after);
      writer->afterBands |= e.afterBands;
      cache.pin[i] = std::max(cache.pin[i], q.made + 1);
      return;
    }
    waitDrawn(q, e.after);
    ensureDecoded(e);
  });
}

// The entries a job draws over, decoded (the work shared by the threads that reach it).
void decodeOverwritten(const Primitive& j, const uint32_t* cells, uint64_t job) {
  if (!j.overwriteCount) return;
  CachedTexels* e = texCache().e;
  const uint32_t* at = cells + j.overwrites;
  for (uint32_t i = 0; i < j.overwriteCount; ++i)
    if (e[at[i]].ready.load(std::memory_order_acquire) == CachedTexels::kPending) decodePending(e[at[i]]);
  for (uint32_t i = 0; i < j.overwriteCount; ++i) ensureDecoded(e[at[i]], job);
}

// A sprite's texel plan from its coordinates per column and row and the
// decoded texels' tables.
void planSprite(Job& j, std::vector<uint32_t>& arena) {
  const int w = j.r.x1 - j.r.x0 + 1, h = j.r.y1 - j.r.y0 + 1;
  // Each column array has a vector's room before and after it.
  const int ws = 8 + w + 8;
  const size_t at = arenaTake(arena, 4 * static_cast<size_t>(ws) + 4 * static_cast<size_t>(h));
  j.plan = at + 8;
  int32_t* out = reinterpret_cast<int32_t*>(arena.data() + at + 8);
  const int32_t* colU = reinterpret_cast<const int32_t*>(arena.data() + j.colU);
  const int32_t* rowV = reinterpret_cast<const int32_t*>(arena.data() + j.rowV);
  const int32_t* col = reinterpret_cast<const int32_t*>(arena.data() + j.texCol);
  const int32_t* row = reinterpret_cast<const int32_t*>(arena.data() + j.texRow);
  // The tables' first coordinates in locals: the plan's stores could
  // otherwise be taken to change them.
  const int ulo = j.ulo, vlo = j.vlo;
  for (int i = 0; i < w; ++i) {
    const int u = colU[i], us = u - 8;
    out[i] = col[(u >> 4) - ulo];
    out[ws + i] = col[(us >> 4) - ulo];
    out[2 * ws + i] = col[(us >> 4) + 1 - ulo];
    out[3 * ws + i] = us & 15;
  }
  j.planFuZero = std::all_of(out + 3 * ws, out + 3 * ws + w, [](int32_t f) { return f == 0; });
  int32_t* rows = out + 4 * ws - 8;
  for (int i = 0; i < h; ++i) {
    const int v = rowV[i], vs = v - 8;
    rows[i] = row[(v >> 4) - vlo];
    rows[h + i] = row[(vs >> 4) - vlo];
    rows[2 * h + i] = row[(vs >> 4) + 1 - vlo];
    rows[3 * h + i] = vs & 15;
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
  }
  j.kind = kFill;
  return true;
}

// A sprite that copies a 16-bit texture's colours, filtered, into a 32-bit
// frame unchanged (the game's way from its draw buffer to the display's): no
// texture function, fog, blend, test or mask changes what it writes, the
// texels it samples lie inside the texture (no wrapping), and it writes no Z.
// Its rows then read the texels straight from local memory, with nothing
// decoded or tabulated beforehand.
bool copiesTexels(const Pipe& p, uint32_t rgba) {
  const int a = ch(rgba, 3);
  if (!p.tme || !p.fst || p.fge || p.tcc || p.date || p.fbmsk != 0 || p.fpsm != GS_PSMCT32) return false;
  if (p.tpsm != GS_PSMCT16 && p.tpsm != GS_PSMCT16S) return false;
  if (ch(rgba, 0) != 128 || ch(rgba, 1) != 128 || ch(rgba, 2) != 128) return false;
  // The texture function leaves the texel's colour as it is.
  if (p.tfx >= 2 && a != 0) return false;
  // The alpha test's outcome is the same for every pixel: the frame is
  // written, Z never.
  const bool pass = !p.ate || alphaPasses(p.atst, a, p.aref);
  if (!pass && p.afail != 1) return false;
  if (pass && !p.zmsk) return false;
  if (p.zte && p.ztst != 1) return false;
  // Blending gives the source back.
  const bool blends = p.abe && !(p.pabe && a < 0x80);
  const bool sourceBack = (p.ba == 0 && p.bb == p.bd && ((p.bc == 2 && p.fix == 128) || (p.bc == 0 && a == 128))) ||
                          (p.ba == p.bb && p.bd == 0);
  if (blends && !sourceBack) return false;
  return p.wms <= 1 && p.wmt <= 1;
}

bool makeCopy(const Pipe& p, const Vertex& a, const Vertex& b, Job& j, std::vector<uint32_t>& arena, PageSet& tpages) {
  if (!copiesTexels(p, b.rgba)) return false;
  const int w = j.r.x1 - j.r.x0 + 1, h = j.r.y1 - j.r.y0 + 1;
  const SpriteUv uv = spriteUv(a, b, j.r.x0, j.r.y0);
  const int lin = linearAt(p, 1.0) ? 1 : 0;
  // Each texel coordinate's first texel (sixteenths less half a texel when filtered).
  auto first = [&](int64_t fixed) { return static_cast<int32_t>(fixed >> 16) - 8 * lin; };
  const int u0 = first(uv.u0), u1 = first(uv.u0 + uv.du * (w - 1));
  const int v0 = first(uv.v0), v1 = first(uv.v0 + uv.dv * (h - 1));
  const int ulo = std::min(u0, u1) >> 4, uhi = (std::max(u0, u1) >> 4) + lin;
  const int vlo = std::min(v0, v1) >> 4, vhi = (std::max(v0, v1) >> 4) + lin;
  if (ulo < 0 || vlo < 0 || uhi >= p.tw || vhi >= p.th) return false;
  j.kind = kCopy;
  j.tex = true;
  j.lin = lin;
  j.ulo = ulo;
  j.vlo = vlo;
  j.nu = static_cast<uint32_t>(uhi - ulo + 1);
  j.nv = static_cast<uint32_t>(vhi - vlo + 1);
  const int a8 = ch(b.rgba, 3);
  j.copyAlpha = static_cast<uint32_t>(p.fba ? (a8 | 0x80) : a8) << 24;
  // Columns: their first texel's place from ulo and their fraction, read eight
  // at a time (with a vector's room past the last).
  // Columns: their first texel's place from ulo, then their fractions, each
  // array with a vector's room before and after it (read eight at a time
  // from a multiple of eight; the room holds the first column's).
  const int ws = 8 + w + 8;
  j.colU = arenaTake(arena, 2 * static_cast<size_t>(ws)) + 8;
  j.rowV = arenaTake(arena, static_cast<size_t>(h));
  int32_t* col = reinterpret_cast<int32_t*>(arena.data() + j.colU);
  int32_t* frac = col + ws;
  int32_t* row = reinterpret_cast<int32_t*>(arena.data() + j.rowV);
  // The room's columns, then the sprite's (a loop without branches, once a
  // sprite: the game copies in small ones).
  const int32_t edge = first(uv.u0);
  for (int i = 0; i < 8; ++i) {
    col[i - 8] = col[w + i] = (edge >> 4) - ulo;
    frac[i - 8] = frac[w + i] = lin ? edge & 15 : 0;
  }
  const int32_t fracMask = lin ? 15 : 0;
  const int32_t col0 = (edge >> 4) - ulo;
  bool pairs = true;
  for (int i = 0; i < w; ++i) {
    const int32_t f = first(uv.u0 + uv.du * i);
    col[i] = (f >> 4) - ulo;
    frac[i] = f & fracMask;
    pairs &= col[i] == col0 + 2 * i;
  }
  j.copyPairs = pairs;
  int64_t v = uv.v0;
  for (int i = 0; i < h; ++i, v += uv.dv) row[i] = first(v);
  addPages(tpages, *p.tl, p.tbp, p.tbw, Rect{ulo, uhi, vlo, vhi});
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
  if (makeCopy(p, a, b, j, arena, tpages)) return true;
  j.kind = kSprite;
  for (int c = 0; c < 4; ++c) j.rgba[c] = ch(b.rgba, c);
  j.z = b.z;
  j.fog = static_cast<int32_t>(b.f);
  if (!p.tme) return true;
  j.tex = true;
  const int w = j.r.x1 - j.r.x0 + 1, h = j.r.y1 - j.r.y0 + 1;
  j.colU = arenaTake(arena, static_cast<size_t>(w) + 16) + 8;  // read eight at a time from a multiple of eight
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
  PlanesWanted want;
  want.colours = at.iip;
  want.z = j.sh.zread || j.sh.zwrite;
  want.fog = p.fge;
  planesOf(p, at, j.tri.v, want, j.planes);
  j.planeBits = (want.colours ? kColourPlanes : 0) | (want.z ? kZPlane : 0) | (want.fog ? kFogPlane : 0) |
                (p.tme ? (p.fst ? kUvPlanes : kStqPlanes) : 0);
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
    lo16 = leastOf3(v[0].u, v[1].u, v[2].u) - 1;
    hi16 = mostOf3(v[0].u, v[1].u, v[2].u) + 1;
    vlo16 = leastOf3(v[0].v, v[1].v, v[2].v) - 1;
    vhi16 = mostOf3(v[0].v, v[1].v, v[2].v) + 1;
  } else {
    int reach16[4];
    if (!stqReachOf(p, v, reach16)) return false;
    lo16 = reach16[0];
    hi16 = reach16[1];
    vlo16 = reach16[2];
    vhi16 = reach16[3];
    if (p.fixedFilter) {
      j.lin = p.linearFixed ? 1 : 0;
    } else {
      j.perPixelFilter = true;
    }
  }
  int ulo, uhi, vlo, vhi;
  texelRange(lo16, hi16, ulo, uhi);
  texelRange(vlo16, vhi16, vlo, vhi);
  // A triangle's texels are read by their wrapped coordinates, not by tables.
  return planTexture(p, ulo, uhi, vlo, vhi, j, arena, tpages, reach, false);
}

// Whether triangles take the specialised span functions (on unless a test or
// benchmark compares them with the general one), and how many each drew.
struct SpanStateUse {
  bool on = true;
  uint64_t drawn[kSpanStateCount] = {};
};
SpanStateUse& spanStateUse() {
  static SpanStateUse* u = new SpanStateUse;
  return *u;
}

// The specialised span function for the job's drawing state (its state + 1),
// or 0 for the general one.
int matchingState(const Job& j) {
  const Shader& sh = j.sh;
  auto source = [](const int32_t* sel) { return sel[0] ? 0 : sel[1] ? 1 : 2; };
  SpanState s;
  s.ffmt = sh.ffmt;
  s.zfmt = sh.zfmt;
  s.readDst = sh.readDst;
  s.date = sh.date;
  s.zread = sh.zread;
  s.zgreater = sh.zgreater;
  s.zwrite = sh.zwrite;
  s.afail = sh.ate ? sh.afail : -1;
  s.abe = sh.abe;
  s.pabe = sh.pabe;
  s.ba = source(sh.selA);
  s.bb = source(sh.selB);
  s.bc = source(sh.selC);
  s.bd = source(sh.selD);
  s.dither = sh.dither;
  s.colclamp = sh.colclamp;
  s.fba = sh.fba;
  s.fbmsk = sh.fbmsk != 0;
  s.fge = sh.fge;
  s.tex = sh.tex;
  s.tfx = sh.tfx;
  s.tcc = sh.tcc;
  s.iip = j.iip;
  s.stq = j.tex && !j.fst;
  s.perPixelFilter = j.perPixelFilter;
  s.lin = j.lin;
  if (j.tex) {
    s.wms = j.pipe.wms;
    s.wmt = j.pipe.wmt;
  }
  for (int i = 0; i < kSpanStateCount; ++i)
    if (s == kSpanStates[i]) return i + 1;
  return 0;
}

// matchingState for a primitive drawn now. Its shader and pipe follow from
// the pipe key (0 when there is none): under one key only the triangle's own
// fields below vary, and the state is looked for again only when they or the
// key change.
int specialisedState(const Job& j, uint64_t pipeKey) {
  if (!spanStateUse().on || j.kind != kTriangle) return 0;
  static uint64_t lastKey = 0;
  static uint32_t lastFields = 0;
  static int last = 0;
  const uint32_t fields = uint32_t{j.iip} | uint32_t{j.tex} << 1 | uint32_t{j.fst} << 2 |
                          uint32_t{j.perPixelFilter} << 3 | static_cast<uint32_t>(j.lin) << 4;
  if (pipeKey != 0 && pipeKey == lastKey && fields == lastFields) return last;
  lastKey = pipeKey;
  lastFields = fields;
  last = matchingState(j);
  return last;
}

std::vector<uint32_t>& immediateArena() {
  static std::vector<uint32_t>* a = new std::vector<uint32_t>;
  return *a;
}


// Lines without a texture into 32- or 16-bit frames, with Z of the same
// kinds or none: their buffers as the pixels take them; false for others.
bool lineBuffers(const Pipe& p, LineDraw& d) {
  d.fbits = p.fpsm == GS_PSMCT32 ? 32 : (p.fpsm == GS_PSMCT16 || p.fpsm == GS_PSMCT16S) ? 16 : 0;
  d.zread = p.zte && p.ztst != 1;
  d.zwrite = !p.zmsk;
  const int zpsm = p.zl->psm;
  d.zbits = zpsm == GS_PSMZ32 ? 32 : (zpsm == GS_PSMZ16 || zpsm == GS_PSMZ16S) ? 16 : 0;
  if (p.tme || d.fbits == 0 || ((d.zread || d.zwrite) && d.zbits == 0)) return false;
  d.mem = state().mem;
  d.ft = targetOf(*p.fl, p.fbp, p.fbw);
  d.zt = targetOf(*p.zl, p.zbp, p.fbw);
  d.readDst = p.readsFrame || (p.ate && p.afail == 3);
  return true;
}

// Keeps the pixels of a chunk in the band's rows (in their order); how many.
int keepRows(LinePixels& px, int n, const Rows& rows) {
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (!rows.takes(px.y[i])) continue;
    px.x[kept] = px.x[i];
    px.y[kept] = px.y[i];
    px.rgba[kept] = px.rgba[i];
    px.z[kept] = px.z[i];
    px.fog[kept] = px.fog[i];
    ++kept;
  }
  return kept;
}

// Draws a line that lineBuffers takes, as the reference does: its pixels in
// the band's rows where rows are given, else all of them. A line's pixels
// are each its own, so a band's share is drawn as the whole line draws it.
void runLine(const Pipe& p, bool iip, const Vertex& a, const Vertex& b, const Rows* rows) {
  const int64_t dx = b.x - a.x, dy = b.y - a.y;
  if (dx == 0 && dy == 0) return;
  LineDraw draw;
  lineBuffers(p, draw);
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const int64_t from = xMajor ? std::min(a.x, b.x) : std::min(a.y, b.y);
  const int64_t to = xMajor ? std::max(a.x, b.x) : std::max(a.y, b.y);
  const int64_t first = (from + 15) >> 4, last = (to - 1) >> 4;
  uint8_t* const mem = draw.mem;
  const Target ft = draw.ft, zt = draw.zt;
  const int fbits = draw.fbits, zbits = draw.zbits;
  auto element = [](const Target& t, int x, int y) {
    const RowWalk w = rowWalk(t, y);
    return (w.base + (static_cast<uint32_t>(x >> t.psx) << t.pageShift) + w.tab[x & w.pmx]) & w.mask;
  };
  auto read = [mem](int bits, uint32_t e) { return bits == 16 ? load16(mem + e * 2u) : load32(mem + e * 4u); };
  auto write = [mem](int bits, uint32_t e, uint32_t v) {
    if (bits == 16) {
      const uint16_t h = static_cast<uint16_t>(v);
      std::memcpy(mem + e * 2u, &h, 2);
    } else {
      std::memcpy(mem + e * 4u, &v, 4);
    }
  };
  // The state in locals: the pixels' stores could otherwise be taken to
  // change it, and it would be read again for every pixel.
  const Pipe st = p;
  const bool readDst = draw.readDst, zread = draw.zread;
  const uint32_t fogR = ch(p.fogcol, 0), fogG = ch(p.fogcol, 1), fogB = ch(p.fogcol, 2);
  draw.st = &st;
  LinePixels px;
  // Off with the specialised functions: the general way, to compare.
  const LineShadeOf shade = spanStateUse().on ? lineShadeOf : nullptr;
  for (int64_t at0 = first; at0 <= last; at0 += kLineChunk) {
    int n = static_cast<int>(std::min<int64_t>(kLineChunk, last - at0 + 1));
    linePixelsOf(a, b, iip, at0, n, px);
    if (rows) n = keepRows(px, n, *rows);
    for (int i = shade ? shade(draw, px, n) : 0; i < n; ++i) {
      // What the reference's shade does with the pixel, its texture left out.
      const int x = px.x[i], y = px.y[i];
      if (x < st.scax0 || x > st.scax1 || y < st.scay0 || y > st.scay1) continue;
      if (st.scanmsk == 2 && !(y & 1)) continue;
      if (st.scanmsk == 3 && (y & 1)) continue;
      const uint32_t c = px.rgba[i];
      int r = ch(c, 0), g = ch(c, 1), bl = ch(c, 2), al = ch(c, 3);
      if (st.fge) {
        const int fo = px.fog[i];
        r = (fo * r + (255 - fo) * static_cast<int>(fogR)) >> 8;
        g = (fo * g + (255 - fo) * static_cast<int>(fogG)) >> 8;
        bl = (fo * bl + (255 - fo) * static_cast<int>(fogB)) >> 8;
      }
      bool writeFrame = true, writeZ = true, rgbOnly = false;
      if (st.ate && !alphaPasses(st.atst, al, st.aref)) {
        if (st.afail == 0) continue;
        if (st.afail == 1) writeZ = false;
        else if (st.afail == 2) writeFrame = false;
        else writeZ = false, rgbOnly = true;
      }
      const uint32_t fe = element(ft, x, y);
      uint32_t dst = 0, dst32 = 0;
      if (readDst) {
        dst = read(fbits, fe);
        dst32 = fbits == 16 ? expand16(dst, 0x80, 0) : dst;
      }
      if (st.date) {
        const bool bit = fbits == 16 ? (dst & 0x8000) != 0 : (dst32 & 0x80000000u) != 0;
        if (bit != st.datm) continue;
      }
      const uint32_t z = std::min(px.z[i], st.zmax);
      uint32_t ze = 0;
      if (zread) {
        ze = element(zt, x, y);
        const uint32_t zd = read(zbits, ze);
        if (st.ztst == 2 ? z < zd : z <= zd) continue;
      }
      if (writeFrame) {
        int rgb[3] = {r, g, bl};
        if (st.abe && !(st.pabe && al < 0x80)) {
          const int ad = ch(dst32, 3);
          const int cf = st.bc == 0 ? al : (st.bc == 1 ? ad : st.fix);
          for (int k = 0; k < 3; ++k) {
            const int cs = rgb[k], cd = ch(dst32, k);
            const int va = st.ba == 0 ? cs : (st.ba == 1 ? cd : 0);
            const int vb = st.bb == 0 ? cs : (st.bb == 1 ? cd : 0);
            const int vd = st.bd == 0 ? cs : (st.bd == 1 ? cd : 0);
            rgb[k] = (((va - vb) * cf) >> 7) + vd;
          }
        }
        if (st.dither) {
          const int d = st.dimx[y & 3][x & 3];
          for (int& v : rgb) v += d;
        }
        for (int& v : rgb) v = st.colclamp ? std::clamp(v, 0, 255) : (v & 0xFF);
        const int outA = st.fba ? (al | 0x80) : al;
        const uint32_t out = static_cast<uint32_t>(rgb[0]) | static_cast<uint32_t>(rgb[1]) << 8 |
                             static_cast<uint32_t>(rgb[2]) << 16 | static_cast<uint32_t>(outA) << 24;
        const uint32_t mask = st.fbmsk | (rgbOnly ? 0xFF000000u : 0u);
        uint32_t value;
        if (fbits == 16) {
          const uint32_t m16 = pack16(mask) | ((mask >> 31) << 15);
          value = (dst & m16) | (pack16(out) & ~m16);
        } else {
          value = (dst & mask) | (out & ~mask);
        }
        write(fbits, fe, value);
      }
      if (writeZ && !st.zmsk) {
        if (!zread) ze = element(zt, x, y);
        write(zbits, ze, z);
      }
    }
  }
}

}  // namespace

bool spanLine(const Pipe& p, const Attr& at, const Vertex& a, const Vertex& b) {
  // Queued primitives are drawn first (as for the reference).
  LineDraw draw;
  if (!lineBuffers(p, draw)) return false;
  if (p.zte && p.ztst == 0) return true;  // no pixel passes the Z test
  spanSync();
  runLine(p, at.iip, a, b, nullptr);
  return true;
}

bool spanDraw(const Pipe& p, const Attr& at, const Vertex* q, uint64_t pipeKey) {
  int ffmt;
  if (!frameFormat(p.fpsm, ffmt)) return false;
  if (p.zte && p.ztst == 0) return true;  // no pixel passes the Z test
  Queue& queue = Q();
  const bool queued = queue.bands > 1;
  if (queued) settle(queue);
  std::vector<uint32_t>& arena = immediateArena();
  arena.clear();
  // Primitives in a row mostly share their state: its shader is made again
  // only when the state changed.
  static Job* const work = new Job;
  static uint64_t workKey = ~uint64_t{0};
  Job& j = *work;
  // Copied from a blank kept for it: a value-initialised temporary is cleared
  // by a string store whose start-up costs more than the copy.
  static const Primitive blank{};
  static_cast<Primitive&>(j) = blank;
  if (pipeKey != workKey || pipeKey == 0) {
    j.pipe = p;
    j.sh = makeShader(p);
    j.scanmsk = p.scanmsk;
    workKey = pipeKey;
    queue.stateChanged = true;
  }
  j.sh.tv = TexView{};
  bool empty = false;
  PageSet tpages;
  Rect reach{};
  const bool ok = at.type == GS_PRIM_SPRITE ? makeSprite(p, q[0], q[1], j, arena, empty, tpages, reach)
                                             : makeTriangle(p, at, q, j, arena, empty, tpages, reach);
  if (!ok || empty) {
    arena.clear();
    return !ok ? false : true;
  }
  // A primitive whose frame, Z buffer and texture share memory depends on the
  // order the reference draws its pixels in: the reference draws it.
  const bool zUsed = j.kind == kFill ? j.zFill.on : j.kind == kCopy ? false : (j.sh.zread || j.sh.zwrite);
  static DrawnPages pagesDrawn;
  pagesDrawn.update(p, j.r, zUsed);
  const PageSet& fpages = pagesDrawn.framePages();
  const PageSet& zpages = pagesDrawn.zPages();
  const PageSet& drawn = pagesDrawn.all;
  if (pagesDrawn.shared || (j.tex && tpages.overlaps(drawn))) {
    arena.clear();
    return false;
  }
  // A row drawn by one band worker could share memory with another's.
  const bool banded = rowsApart(*p.fl, p.fbw, j.r) && (!zUsed || rowsApart(*p.zl, p.fbw, j.r));
  if (queued && !banded) flush(queue);
  if (queued && banded) {
    // Memory queued primitives write in another arrangement must be drawn
    // before this one is queued; texels they write, before this one is made;
    // and texels they read when drawn, before this one writes there.
    if (otherArrangementUnder(queue, p, fpages, zpages, zUsed)) {
      flush(queue);
    } else {
      waitInBands(queue, j, fpages, zpages, j.tex ? &tpages : nullptr);
    }
  }
  if (queued) decodeBefore(drawn, &j, &arena);
  j.state = specialisedState(j, pipeKey);
  if (j.state) ++spanStateUse().drawn[j.state - 1];
  // What this primitive draws changes its pages from here on.
  marks().bump(drawn);
  if (j.tex && j.kind != kCopy) {
    // Pages this primitive or queued ones write are not decoded beyond its
    // reach (wanted only when the cache misses).
    auto busy = [&] {
      PageSet pages = drawn;
      if (queued) {
        pages.merge(queue.all);
        // Nor, while band workers decode it later, where the frame and Z buffers
        // are drawn next.
        static PageSet screen;
        static uint64_t screenKey = 0;
        if (pipeKey != screenKey || pipeKey == 0) {
          const Rect r{p.scax0, p.scax1, p.scay0, p.scay1};
          screen = PageSet();
          addPages(screen, *p.fl, p.fbp, p.fbw, r);
          addPages(screen, *p.zl, p.zbp, p.fbw, r);
          screenKey = pipeKey;
        }
        pages.merge(screen);
      }
      return pages;
    };
    const bool keep = queued && banded;
    decodeTexture(p, reach, static_cast<int64_t>(j.r.x1 - j.r.x0 + 1) * (j.r.y1 - j.r.y0 + 1) * 4, busy, j, arena,
                  keep ? queue.made + 1 : 0, j.after, j.afterBands);
    if (j.kind == kSprite && (j.texels || j.cached)) planSprite(j, arena);
  }
  if (!queued || !banded || !publish(queue, j, arena)) {
    if (queued) flush(queue);
    decodeOverwritten(j, arena.data());
    if (j.decode) ensureDecoded(*j.decode);
    bindTexture(j, arena.data());
    Rows rows;
    rows.scanmsk = j.scanmsk;
    queue.run(j, arena.data(), rows);
    arena.clear();
    return true;
  }
  arena.clear();
  noteQueued(queue, p, j, pagesDrawn);
  if (j.tex && !j.texels && !j.cached) {
    noteJobPages(queue, queue.readers, tpages, queue.made, bandsOf(queue, j.r.y0, j.r.y1));
    // A copy reads 16-bit texels, never the palette: a palette loaded
    // while copies are queued need not wait for them.
    if (j.kind != kCopy) queue.liveUntil = queue.made;
  }
  return true;
}

void spanNoteWritten(const Layout& l, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1) {
  marks().bump(pagesOfWrapped(l, bp, bw, x0, x1, y0, y1));
}

void spanPagesUnder(const Layout& l, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1, uint64_t (&pages)[8]) {
  const PageSet set = pagesOfWrapped(l, bp, bw, x0, x1, y0, y1);
  std::memcpy(pages, set.w, sizeof pages);
}

void spanNoteWrittenBytes(uint32_t offset, size_t bytes) {
  if (bytes == 0) return;
  PageSet set;
  const uint64_t last = (uint64_t{offset} + bytes - 1) / kPageBytes;
  for (uint64_t page = offset / kPageBytes; page <= last && page < 512; ++page) set.add(static_cast<uint32_t>(page));
  marks().bump(set);
}

void spanNoteWrittenAll() {
  PageSet all;
  for (uint64_t& w : all.w) w = ~uint64_t{0};
  marks().bump(all);
}

namespace {

// The frame and Z pages the reference rasteriser may draw a primitive in: its
// queued vertices' box inside the scissor.
// The box is empty (x0 > x1 or y0 > y1) where it lies outside the scissor.
Rect referenceBox(const Pipe& p, const Vertex* q, int count) {
  int minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
  for (int i = 1; i < count; ++i) {
    minX = std::min(minX, q[i].x);
    maxX = std::max(maxX, q[i].x);
    minY = std::min(minY, q[i].y);
    maxY = std::max(maxY, q[i].y);
  }
  // A pixel either side covers the rounding of points and lines.
  return Rect{std::max((minX >> 4) - 1, p.scax0), std::min((maxX >> 4) + 1, p.scax1),
              std::max((minY >> 4) - 1, p.scay0), std::min((maxY >> 4) + 1, p.scay1)};
}
PageSet referencePages(const Pipe& p, const Vertex* q, int count) {
  const Rect r = referenceBox(p, q, count);
  PageSet set;
  if (r.x0 > r.x1 || r.y0 > r.y1) return set;
  addPages(set, *p.fl, p.fbp, p.fbw, r);
  addPages(set, *p.zl, p.zbp, p.fbw, r);
  return set;
}

}  // namespace

bool spanQueueLine(const Pipe& p, const Attr& at, const Vertex& a, const Vertex& b) {
  Queue& q = Q();
  LineDraw d;
  if (q.bands == 1 || !lineBuffers(p, d) || (p.zte && p.ztst == 0)) return false;
  settle(q);
  // Its pixels lie in the box the reference's wait takes; each band draws
  // those in its rows, so the box's rows must hold memory of their own, in
  // the arrangement that queued jobs draw there.
  static Job* const line = new Job;
  Job& j = *line;
  static const Primitive blank{};
  static_cast<Primitive&>(j) = blank;
  j.ends[0] = a;
  j.ends[1] = b;
  j.r = referenceBox(p, j.ends, 2);
  if (j.r.x0 > j.r.x1 || j.r.y0 > j.r.y1) return false;
  const bool zUsed = d.zread || d.zwrite;
  static DrawnPages linePages;
  linePages.update(p, j.r, zUsed);
  const PageSet& fpages = linePages.framePages();
  const PageSet& zpages = linePages.zPages();
  if (linePages.shared || !rowsApart(*p.fl, p.fbw, j.r) || (zUsed && !rowsApart(*p.zl, p.fbw, j.r)) ||
      otherArrangementUnder(q, p, fpages, zpages, zUsed)) {
    return false;
  }
  j.kind = kLine;
  j.iip = at.iip;
  j.pipe = p;
  j.sh = Shader{};
  j.scanmsk = p.scanmsk;
  waitInBands(q, j, fpages, zpages, nullptr);
  std::vector<uint32_t>& arena = immediateArena();
  arena.clear();
  decodeBefore(linePages.all, &j, &arena);
  // The line's state is its own: the next primitive puts its state in again.
  q.stateChanged = true;
  const bool queued = publish(q, j, arena);
  q.stateChanged = true;
  if (!queued) {
    flush(q);
    decodeOverwritten(j, arena.data());
    arena.clear();
    return false;
  }
  arena.clear();
  noteQueued(q, p, j, linePages);
  return true;
}

void spanNoteReferenceDraw(const Pipe& p, const Vertex* q, int count) { marks().bump(referencePages(p, q, count)); }

// Texels decoded from the transfer's pages stay good when it writes the
// bytes that were there already (a texture uploaded again as it was).
void spanNoteTransfer(const Layout& l, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1) {
  spanNoteTransferEnd();
  Marks& mk = marks();
  mk.transfer = pagesOfWrapped(l, bp, bw, x0, x1, y0, y1);
  mk.transferChanged = false;
}

void spanNoteTransferChanged() { marks().transferChanged = true; }

void spanNoteTransferEnd() {
  Marks& mk = marks();
  if (mk.transferChanged) mk.bump(mk.transfer);
  mk.transfer = PageSet();
  mk.transferChanged = false;
}

uint64_t spanWriteStamp() { return marks().gen; }

bool spanUnwrittenSince(const Layout& l, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1, uint64_t stamp) {
  return marks().unchangedSince(pagesOfWrapped(l, bp, bw, x0, x1, y0, y1), stamp);
}

void spanNoteClut() {
  Marks& mk = marks();
  const uint16_t* clut = state().clut;
  if (std::memcmp(mk.clut, clut, sizeof mk.clut) == 0) return;
  std::memcpy(mk.clut, clut, sizeof mk.clut);
  ++mk.clutGen;
}

void spanSetSpecialised(bool on) {
  flush(Q());
  spanStateUse().on = on;
}
int spanSpecialisedStates() { return kSpanStateCount; }
uint64_t spanSpecialisedDrawn(int state) {
  return state >= 0 && state < kSpanStateCount ? spanStateUse().drawn[state] : 0;
}

void spanSync() { flush(Q()); }

bool spanPending() {
  const Queue& q = Q();
  return q.bands > 1 && drawnJobs(q) < q.made;
}

void spanSyncForTransfer() {
  Queue& q = Q();
  if (q.bands == 1) return;
  settle(q);
  if (drawnAtLeast(q, q.made)) return;
  const PageSet& pages = marks().transfer;
  decodeBefore(pages);
  const uint64_t before = std::max(jobsBefore(q.writers, pages), jobsBefore(q.readers, pages));
  if (!drawnAtLeast(q, before)) {
    RasterTimer timer;
    waitDrawn(q, before);
  }
}

void spanSyncForClut(const Layout& l, uint32_t bp, uint32_t bw, int x0, int x1, int y0, int y1) {
  Queue& q = Q();
  if (q.bands == 1) return;
  settle(q);
  if (drawnAtLeast(q, q.made)) return;
  const uint64_t before = std::max(q.liveUntil, jobsBefore(q.writers, pagesOfWrapped(l, bp, bw, x0, x1, y0, y1)));
  if (!drawnAtLeast(q, before)) {
    RasterTimer timer;
    waitDrawn(q, before);
  }
}

void spanSyncForCopy(const Layout& sl, uint32_t sbp, uint32_t sbw, const Rect& from, const Layout& dl, uint32_t dbp,
                     uint32_t dbw, const Rect& to) {
  Queue& q = Q();
  if (q.bands == 1) return;
  settle(q);
  if (drawnAtLeast(q, q.made)) return;
  const PageSet source = pagesOfWrapped(sl, sbp, sbw, from.x0, from.x1, from.y0, from.y1);
  const PageSet target = pagesOfWrapped(dl, dbp, dbw, to.x0, to.x1, to.y0, to.y1);
  decodeBefore(target);
  const uint64_t before =
      std::max({jobsBefore(q.writers, source), jobsBefore(q.writers, target), jobsBefore(q.readers, target)});
  if (!drawnAtLeast(q, before)) waitDrawn(q, before);
}

void spanSyncForReference(const Pipe& p, const Vertex* q, int count) {
  Queue& q0 = Q();
  if (q0.bands == 1) return;
  settle(q0);
  if (drawnAtLeast(q0, q0.made)) return;
  const PageSet drawn = referencePages(p, q, count);
  // Repeating and clamping keep texel coordinates inside the texture; the
  // region modes may reach anywhere.
  PageSet texture;
  if (p.tme) {
    texture = pagesOfWrapped(*p.tl, p.tbp, p.tbw, 0, p.wms <= 1 ? p.tw - 1 : 2047, 0, p.wmt <= 1 ? p.th - 1 : 2047);
  }
  decodeBefore(drawn);
  const uint64_t before =
      std::max({jobsBefore(q0.writers, drawn), jobsBefore(q0.readers, drawn), jobsBefore(q0.writers, texture)});
  if (!drawnAtLeast(q0, before)) waitDrawn(q0, before);
}

void spanSetThreads(int threads) {
  HostAllocScope hostAllocScope;
  Queue& q = Q();
  threads = std::clamp(threads, 1, 16);
  flush(q);
  if (threads == q.threads) return;
  {
    std::lock_guard<std::mutex> lock(q.m);
    q.stop.store(true);
  }
  q.wake.notify_all();
  for (std::thread& t : q.workers) t.join();
  q.workers.clear();
  q.stop.store(false);
  q.threads = threads;
  q.bands = threads > 1 ? 2 * threads : 1;
  if (threads > 1 && !q.slots) {
    q.slots.reset(new Queue::Slot[Queue::kSlots]);
    q.heads.reset(new Queue::Head[Queue::kSlots]);
    q.cellStarts.reset(new uint64_t[Queue::kSlots]());
    q.states.reset(new DrawState[Queue::kStates]);
    q.stateUsers.reset(new uint64_t[Queue::kStates]());
    q.cells.reset(new uint32_t[Queue::kCells]());  // touched now, not while jobs are queued
  }
  for (int b = 0; b < q.bands; ++b) q.band[b].passed.store(q.made), q.seenIn[b] = q.made;
  q.drawnSeen = q.forgotten = q.made;
  q.slowest = 0;
  q.woken = q.made;
  q.stateChanged = true;
  if (threads > 1)
    for (int w = 0; w < threads; ++w) q.workers.emplace_back(workerMain, w);
}

bool spanSetKernel(SpanKernel k) {
  HostAllocScope hostAllocScope;
  if (k == SpanKernel::Widest) k = widestKernel();
  if ((k == SpanKernel::Avx512 && !hasAvx512()) || (k == SpanKernel::Avx2 && !hasAvx2())) return false;
  Queue& q = Q();
  flush(q);
  q.run = runJobFor(k);
  decodeRect = decodeRectFor(k);
  planesOf = planesOfFor(k);
  stqReachOf = stqReachFor(k);
  linePixelsOf = linePixelsFor(k);
  lineShadeOf = lineShadeFor(k);
  // Texels the last kernel decoded are decoded again by this one.
  spanNoteWrittenAll();
  return true;
}

}  // namespace gs
