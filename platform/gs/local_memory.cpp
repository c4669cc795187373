// Local memory of the host GS: how each pixel format's pixels are arranged in
// pages of 8 KB, blocks of 256 bytes and columns of 64 bytes, image transfers
// in and between buffers, the palette (CLUT) buffer and texel fetches.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/gs/gs_internal.h"
#include "platform/gs/span.h"
#include "platform/hostmem.h"
#include "platform/log.h"

namespace gs {
namespace {

// Block numbers inside a page, by block column and row. 32-bit and 8-bit pages
// are 8 blocks across and 4 down; 16-bit and 4-bit pages 4 across and 8 down.
// The bits of the column and row interleave into the block number.
int blockWide(int bx, int by) {  // 8 x 4 blocks
  return (bx & 1) | ((by & 1) << 1) | ((bx & 2) << 1) | ((by & 2) << 2) | ((bx & 4) << 2);
}
int blockTall(int bx, int by) {  // 4 x 8 blocks
  return (by & 1) | ((bx & 1) << 1) | ((by & 2) << 1) | ((bx & 2) << 2) | ((by & 4) << 2);
}
// The 16-bit format of the "S" arrangement: the same 4 x 8 blocks, with the
// second block row pair and the right half of the page ordered after the
// first, so that the top half of a page holds blocks 0-7 and 16-23.
int blockTallS(int bx, int by) {
  return (by & 1) | ((bx & 1) << 1) | (by & 4) | ((by & 2) << 2) | ((bx & 2) << 3);
}

// Element of a pixel inside its 64-byte column.
int column32(int x, int y) {  // 8 x 2 pixels
  return (x & 1) | ((y & 1) << 1) | (((x >> 1) & 3) << 2);
}
int column16(int x, int y) {  // 16 x 2 pixels; a word holds pixels x and x + 8
  return ((x >> 3) & 1) | ((x & 1) << 1) | ((y & 1) << 2) | (((x >> 1) & 3) << 3);
}
// 8-bit and 4-bit columns: 16 x 4 and 32 x 4 pixels. Counted as if the
// column's sixteen 32-bit words lay in raster order, the lower two rows of a
// column are shifted by four pixels and take the odd bytes of each pair, and
// an odd column is the even one shifted by four more pixels; the words then
// lie in the 32-bit column's order.
int rasterWordToColumn(int byte) {
  int w = byte >> 2;
  return column32(w & 7, w >> 3) * 4 + (byte & 3);
}
int column8(int x, int y, int column) {
  int swap = (y >> 1) & 1;
  int b = 4 * ((x + (swap ? 4 : 0)) & 7) + 2 * ((x >> 3) & 1) + swap + 32 * (y & 1);
  if (column & 1) b ^= 16;
  return rasterWordToColumn(b);
}
int column4(int x, int y, int column) {
  int swap = (y >> 1) & 1;
  int n = 8 * ((x + (swap ? 4 : 0)) & 7) + 2 * ((x >> 3) & 3) + swap + 64 * (y & 1);
  if (column & 1) n ^= 32;
  return rasterWordToColumn(n >> 1) * 2 + (n & 1);
}

enum class Shape { Ct32, Ct16, Ct16S, T8, T4 };

std::vector<uint16_t> buildPage(Shape shape, int zFlip) {
  int pw = 0, ph = 0;
  switch (shape) {
    case Shape::Ct32: pw = 64; ph = 32; break;
    case Shape::Ct16:
    case Shape::Ct16S: pw = 64; ph = 64; break;
    case Shape::T8: pw = 128; ph = 64; break;
    case Shape::T4: pw = 128; ph = 128; break;
  }
  // Eight entries to spare after the last row: the span rasteriser reads a
  // row's entries eight at a time.
  std::vector<uint16_t> table(static_cast<size_t>(pw) * ph + 8);
  for (int y = 0; y < ph; ++y) {
    for (int x = 0; x < pw; ++x) {
      int e = 0;
      switch (shape) {
        case Shape::Ct32: {
          int block = blockWide(x >> 3, y >> 3) ^ zFlip;
          int col = (y & 7) >> 1;
          e = block * 64 + col * 16 + column32(x & 7, y & 1);
          break;
        }
        case Shape::Ct16:
        case Shape::Ct16S: {
          int block = (shape == Shape::Ct16 ? blockTall(x >> 4, y >> 3) : blockTallS(x >> 4, y >> 3)) ^ zFlip;
          int col = (y & 7) >> 1;
          e = block * 128 + col * 32 + column16(x & 15, y & 1);
          break;
        }
        case Shape::T8: {
          int block = blockWide(x >> 4, y >> 4);
          int col = (y & 15) >> 2;
          e = block * 256 + col * 64 + column8(x & 15, y & 3, col);
          break;
        }
        case Shape::T4: {
          int block = blockTall(x >> 5, y >> 4);
          int col = (y & 15) >> 2;
          e = block * 512 + col * 128 + column4(x & 31, y & 3, col);
          break;
        }
      }
      table[static_cast<size_t>(y) * pw + x] = static_cast<uint16_t>(e);
    }
  }
  return table;
}

struct Layouts {
  std::vector<uint16_t> ct32, ct16, ct16s, t8, t4, z32, z16;
  Layout list[12];
  int count = 0;

  void add(int psm, int bits, int sx, int sy, const std::vector<uint16_t>& table, uint32_t epb) {
    Layout& l = list[count++];
    l.psm = psm;
    l.bits = bits;
    l.pageShiftX = sx;
    l.pageShiftY = sy;
    l.pageTable = table.data();
    l.elementsPerBlock = epb;
    l.elementMask = static_cast<uint32_t>((uint64_t{kGsMemoryBytes} * 8 / (bits == 24 ? 32 : bits)) - 1);
  }

  Layouts()
      : ct32(buildPage(Shape::Ct32, 0)),
        ct16(buildPage(Shape::Ct16, 0)),
        ct16s(buildPage(Shape::Ct16S, 0)),
        t8(buildPage(Shape::T8, 0)),
        t4(buildPage(Shape::T4, 0)),
        z32(buildPage(Shape::Ct32, 24)),
        z16(buildPage(Shape::Ct16, 24)) {
    add(GS_PSMCT32, 32, 6, 5, ct32, 64);
    add(GS_PSMCT24, 24, 6, 5, ct32, 64);
    add(GS_PSMCT16, 16, 6, 6, ct16, 128);
    add(GS_PSMCT16S, 16, 6, 6, ct16s, 128);
    add(GS_PSMT8, 8, 7, 6, t8, 256);
    add(GS_PSMT4, 4, 7, 7, t4, 512);
    // The high-bit indexed formats keep their index inside a 32-bit pixel.
    add(GS_PSMT8H, 32, 6, 5, ct32, 64);
    add(GS_PSMT4HL, 32, 6, 5, ct32, 64);
    add(GS_PSMT4HH, 32, 6, 5, ct32, 64);
    add(GS_PSMZ32, 32, 6, 5, z32, 64);
    add(GS_PSMZ24, 24, 6, 5, z32, 64);
    add(GS_PSMZ16, 16, 6, 6, z16, 128);
  }
};

const Layouts& layouts() {
  static const Layouts all;
  return all;
}

}  // namespace

const Layout* findLayout(int psm) {
  // Formats are six bits: a table of all 64.
  static const auto byFormat = [] {
    std::array<const Layout*, 64> t{};
    const Layouts& all = layouts();
    for (int i = 0; i < all.count; ++i) t[static_cast<size_t>(all.list[i].psm)] = &all.list[i];
    return t;
  }();
  return psm >= 0 && psm < 64 ? byFormat[static_cast<size_t>(psm)] : nullptr;
}

const Layout& layoutOf(int psm) {
  const Layout* l = findLayout(psm);
  if (!l) hostFatal("GS: pixel format 0x%x is not supported\n", psm);
  return *l;
}

// ---- transfers ------------------------------------------------------------------

namespace {

struct Trx {
  uint32_t bp, bw;
  int psm;
  int x0, y0, w, h;
};

Trx destination() {
  const State& s = state();
  uint64_t bb = s.reg[GS_BITBLTBUF], pos = s.reg[GS_TRXPOS], rr = s.reg[GS_TRXREG];
  return Trx{static_cast<uint32_t>((bb >> 32) & 0x3FFF), static_cast<uint32_t>((bb >> 48) & 0x3F),
             static_cast<int>((bb >> 56) & 0x3F), static_cast<int>((pos >> 32) & 0x7FF),
             static_cast<int>((pos >> 48) & 0x7FF), static_cast<int>(rr & 0xFFF),
             static_cast<int>((rr >> 32) & 0xFFF)};
}

int transferBits(int psm) {
  switch (psm) {
    case GS_PSMT8H: return 8;
    case GS_PSMT4HL:
    case GS_PSMT4HH: return 4;
    default: return layoutOf(psm).bits;
  }
}

}  // namespace

namespace {

// A transfer moved on by `count` bytes without writing them: the place of its
// next pixel.
void passTransferData(State& s, const Trx& t, int bits, size_t count) {
  uint64_t pixels;
  if (bits <= 8) {
    pixels = count * (8 / bits);
  } else {
    const size_t size = static_cast<size_t>(bits / 8);
    const size_t bytes = static_cast<size_t>(s.pendingBytes) + count;
    pixels = bytes / size;
    s.pendingBytes = static_cast<int>(bytes % size);
  }
  const uint64_t at = static_cast<uint64_t>(s.trxY) * static_cast<uint64_t>(t.w) + static_cast<uint64_t>(s.trxX) + pixels;
  if (at >= static_cast<uint64_t>(t.w) * static_cast<uint64_t>(t.h)) {
    transferStop();
    s.pendingBytes = 0;
    return;
  }
  s.trxY = static_cast<int>(at / static_cast<uint64_t>(t.w));
  s.trxX = static_cast<int>(at % static_cast<uint64_t>(t.w));
}

// Without a picture a transfer only moves on.
void skipTransferData(State& s, const Trx& t, int bits, size_t count) {
  settings().pixelsStale = true;
  passTransferData(s, t, bits, count);
}

// The bytes of recent transfers, by the rectangle they went to. Levels send
// their textures again frame after frame, mostly as they were: a transfer
// of the bytes the last one to its rectangle sent, where nothing has written
// since that one ended, finds them there already, and its bytes are only
// compared with the copy kept here (in order, as they come) instead of with
// the scattered columns of local memory. From the first byte that differs on,
// the transfer writes as any other and the copy takes its bytes.
struct SentBytes {
  Trx to{};
  std::vector<uint8_t> bytes;
  uint64_t stamp = 0;  // the write generation when it ended
  uint64_t lastUse = 0;
  bool whole = false;  // it ended with every byte of its rectangle
};
struct SentBefore {
  static constexpr int kEntries = 256;
  // Larger rectangles are written as they come: what is kept stays within
  // kEntries times this, whatever a program sends.
  static constexpr size_t kLargest = size_t{512} << 10;
  SentBytes e[kEntries];
  uint64_t uses = 0;
  // By a hash of the rectangle, the entry last given it (a guess, checked):
  // most look-ups need no scan.
  static constexpr int kHints = 1024;
  uint8_t hint[kHints] = {};
  static_assert(kEntries <= 256, "hints are bytes");
  static int hintOf(const Trx& t) {
    const uint64_t a = uint64_t{t.bp} | uint64_t{t.bw} << 14 | static_cast<uint64_t>(t.psm) << 20 |
                       static_cast<uint64_t>(t.x0) << 26 | static_cast<uint64_t>(t.y0) << 37;
    const uint64_t b = static_cast<uint64_t>(t.w) | static_cast<uint64_t>(t.h) << 12;
    const uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    return static_cast<int>(h >> 54) & (kHints - 1);
  }
  SentBytes* now = nullptr;  // the transfer in progress's
  size_t at = 0;             // its bytes so far
  bool same = false;         // equal so far, and in memory from the start
  uint64_t gen = 0;          // the write generation it started at: a write
                             // anywhere between its bytes ends the comparing
};
SentBefore& sentBefore() {
  static SentBefore* b = new SentBefore;
  return *b;
}
bool sameRectangle(const Trx& a, const Trx& b) {
  return a.bp == b.bp && a.bw == b.bw && a.psm == b.psm && a.x0 == b.x0 && a.y0 == b.y0 && a.w == b.w && a.h == b.h;
}
// Bytes of a whole rectangle, for the formats kept (pixels of 4, 8, 16 and 32
// bits, whose quadwords never end inside a pixel).
size_t rectangleBytes(const Trx& t, int bits) {
  return (static_cast<size_t>(t.w) * static_cast<size_t>(t.h) * static_cast<size_t>(bits) + 7) / 8;
}

// Whether a row's aligned groups of pixels (eight of a 32-bit format,
// sixteen of a 16-bit one) lie in a column row as four 8-byte words 16 bytes
// apart: a 32-bit group's pixels in pairs, a 16-bit group's pixels x and
// x + 8 sharing each 32-bit lane. Worked out once for each format from its page table.
bool columnRows(const Layout& l) {
  static int known[64] = {};  // 0 not yet, 1 yes, 2 no
  int& k = known[l.psm & 63];
  if (k) return k == 1;
  bool ok = (l.bits == 32 || l.bits == 16) && l.pageShiftX >= 4;
  const int pw = 1 << l.pageShiftX, ph = 1 << l.pageShiftY;
  const int group = l.bits == 32 ? 8 : 16;
  for (int y = 0; ok && y < ph; ++y) {
    const uint16_t* row = l.pageTable + (y << l.pageShiftX);
    for (int x = 0; ok && x < pw; x += group) {
      for (int i = 0; i < group; ++i) {
        // The pixel's element from the group's first, in elements.
        const int lane = i & 7;
        const int want = l.bits == 32 ? (lane >> 1) * 4 + (lane & 1) : (lane >> 1) * 8 + (lane & 1) * 2 + (i >> 3);
        if (row[x + i] != row[x] + want) ok = false;
      }
    }
  }
  k = ok ? 1 : 2;
  return ok;
}

// Copies a row's run of n whole pixels of kSize bytes from src to their
// elements; true when a byte there changed.
template <int kSize>
bool copyRun(uint8_t* mem, const uint8_t* src, uint32_t base, const uint16_t* row, int x0, int n, int psx,
             int pageShift, uint32_t mask, bool columns) {
  const int pmx = (1 << psx) - 1;
  auto at = [&](int x) {
    x &= 2047;
    return mem + static_cast<size_t>((base + (static_cast<uint32_t>(x >> psx) << pageShift) + row[x & pmx]) & mask) *
                     kSize;
  };
  uint64_t diff = 0;
  int k = 0;
  if constexpr (kSize == 4 || kSize == 2) {
    constexpr int group = kSize == 4 ? 8 : 16;
    while (columns && k < n) {
      const int x = (x0 + k) & 2047;
      if ((x & (group - 1)) == 0 && n - k >= group) {
        uint8_t* d = at(x);
        const uint8_t* in = src + static_cast<size_t>(k) * kSize;
        for (int w = 0; w < 4; ++w) {
          uint64_t word;
          if constexpr (kSize == 4) {
            std::memcpy(&word, in + 8 * w, 8);
          } else {
            uint16_t a, b, c, e;
            std::memcpy(&a, in + 4 * w, 2);
            std::memcpy(&b, in + 16 + 4 * w, 2);
            std::memcpy(&c, in + 4 * w + 2, 2);
            std::memcpy(&e, in + 16 + 4 * w + 2, 2);
            word = uint64_t{a} | uint64_t{b} << 16 | uint64_t{c} << 32 | uint64_t{e} << 48;
          }
          uint64_t old;
          std::memcpy(&old, d + 16 * w, 8);
          diff |= old ^ word;
          std::memcpy(d + 16 * w, &word, 8);
        }
        k += group;
        continue;
      }
      uint8_t* d = at(x);
      for (int b = 0; b < kSize; ++b) diff |= d[b] ^ src[static_cast<size_t>(k) * kSize + b];
      std::memcpy(d, src + static_cast<size_t>(k) * kSize, kSize);
      ++k;
    }
  }
  for (; k < n; ++k) {
    uint8_t* d = at(x0 + k);
    for (int b = 0; b < kSize; ++b) diff |= d[b] ^ src[static_cast<size_t>(k) * kSize + b];
    std::memcpy(d, src + static_cast<size_t>(k) * kSize, kSize);
  }
  return diff != 0;
}

// Whether the pages of an 8-bit or 4-bit format are made of columns of
// gw x 4 pixels (16 x 4 bytes, 32 x 4 nibbles), each filling 64 bytes of its
// own: the low bits of a pixel's element in its page are its place in the column.
bool columnBlocks(const Layout& l, int gw) {
  static int known[64] = {};  // 0 not yet, 1 yes, 2 no
  int& k = known[l.psm & 63];
  if (k) return k == 1;
  const int n = 4 * gw;
  const int pw = 1 << l.pageShiftX, ph = 1 << l.pageShiftY;
  bool ok = (l.bits == 8 || l.bits == 4) && n * l.bits == 512 && pw % gw == 0 && ph % 4 == 0;
  for (int by = 0; ok && by < ph; by += 4) {
    for (int bx = 0; ok && bx < pw; bx += gw) {
      const int first = l.pageTable[(by << l.pageShiftX) | bx] & ~(n - 1);
      bool seen[128] = {};
      for (int r = 0; r < 4; ++r) {
        for (int i = 0; i < gw; ++i) {
          const int e = l.pageTable[((by + r) << l.pageShiftX) | (bx + i)];
          if ((e & ~(n - 1)) != first || seen[e & (n - 1)]) ok = false;
          seen[e & (n - 1)] = true;
        }
      }
    }
  }
  k = ok ? 1 : 2;
  return ok;
}

// A table for the formats of kBits bits made of columns (columnBlocks) of
// gw x 4 pixels, made once for each: for each four rows of a page from a
// multiple of four and each run of gw pixels from a multiple of gw, kSize
// bytes that entry(m, r, i, place) fills in for pixel i of row r whose place
// in its column is place. Empty for a format that is not of columns.
template <int kBits, int kSize, class Entry>
const std::vector<uint8_t>& columnTable(const Layout& l, uint8_t fill, Entry entry) {
  constexpr int gw = kBits == 4 ? 32 : 16;
  static std::vector<uint8_t> tables[64];
  static bool made[64] = {};
  std::vector<uint8_t>& t = tables[l.psm & 63];
  if (made[l.psm & 63]) return t;
  made[l.psm & 63] = true;
  const int pw = 1 << l.pageShiftX, ph = 1 << l.pageShiftY;
  if (l.bits != kBits || !columnBlocks(l, gw)) return t;
  t.assign(static_cast<size_t>(ph / 4) * (pw / gw) * kSize, fill);
  for (int by = 0; by < ph; by += 4) {
    for (int g = 0; g < pw / gw; ++g) {
      uint8_t* m = t.data() + (static_cast<size_t>(by / 4) * (pw / gw) + g) * kSize;
      for (int r = 0; r < 4; ++r)
        for (int i = 0; i < gw; ++i) entry(m, r, i, l.pageTable[((by + r) << l.pageShiftX) | (gw * g + i)] & (4 * gw - 1));
    }
  }
  return t;
}

// For an 8-bit format: byte shuffles that put the four rows' sixteen bytes
// in their column's order, one for each quarter of the column and each row
// (0x80 where the byte comes from another row).
const std::vector<uint8_t>& columnShuffles8(const Layout& l) {
  return columnTable<8, 256>(l, 0x80, [](uint8_t* m, int r, int i, int b) {
    m[((b >> 4) * 4 + r) * 16 + (b & 15)] = static_cast<uint8_t>(i);
  });
}

// For a 4-bit format: where each nibble of the column comes from, as an index
// into the four rows' low nibbles (0-63, byte 16 r + i / 2 of pixel i of row
// r) followed by their high nibbles (64-127); the column's low nibbles' 64
// indices, then its high nibbles'.
const std::vector<uint8_t>& columnNibbles4(const Layout& l) {
  return columnTable<4, 128>(l, 0, [](uint8_t* m, int r, int i, int place) {
    m[(place & 1) * 64 + place / 2] = static_cast<uint8_t>((i & 1) * 64 + 16 * r + i / 2);
  });
}

#if defined(__x86_64__) && defined(__GNUC__)
bool hasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
// A column's 64 bytes from four rows of sixteen, through its shuffles.
__attribute__((target("ssse3"))) void shuffleColumn8(const uint8_t* shuffles, const uint8_t* in, size_t rowBytes,
                                                     uint8_t* block) {
  __m128i rows[4];
  for (int r = 0; r < 4; ++r) rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * rowBytes));
  for (int q = 0; q < 4; ++q) {
    __m128i out = _mm_setzero_si128();
    for (int r = 0; r < 4; ++r) {
      const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffles + (q * 4 + r) * 16));
      out = _mm_or_si128(out, _mm_shuffle_epi8(rows[r], m));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 16 * q), out);
  }
}

bool hasVbmi() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
}
// A column's 64 bytes from four rows of 32 nibbles (sixteen bytes each),
// through its nibble table: the rows' low and high nibbles spread to bytes,
// each of the column's nibbles picked from those 128, the pairs joined.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void nibbleColumn4(const uint8_t* table, const uint8_t* in,
                                                                         size_t rowBytes, uint8_t* block) {
  auto row = [&](int r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * rowBytes)); };
  __m512i rows = _mm512_zextsi128_si512(row(0));
  rows = _mm512_inserti32x4(rows, row(1), 1);
  rows = _mm512_inserti32x4(rows, row(2), 2);
  rows = _mm512_inserti32x4(rows, row(3), 3);
  const __m512i low = _mm512_and_si512(rows, _mm512_set1_epi8(15));
  const __m512i high = _mm512_and_si512(_mm512_srli_epi16(rows, 4), _mm512_set1_epi8(15));
  const __m512i lo = _mm512_permutex2var_epi8(low, _mm512_loadu_si512(table), high);
  const __m512i hi = _mm512_permutex2var_epi8(low, _mm512_loadu_si512(table + 64), high);
  // Each byte of hi is below 16: moved up a nibble, it stays in its byte.
  _mm512_storeu_si512(block, _mm512_or_si512(lo, _mm512_slli_epi16(hi, 4)));
}
#endif

// Four rows of an 8-bit or 4-bit transfer from row y (a multiple of four),
// each its columns' worth of pixels from a multiple of the column's width,
// written a whole column at a time; true when a byte there changed.
template <int kBits>
bool copyColumns(uint8_t* mem, const uint8_t* src, size_t rowBytes, const Layout& l, uint32_t rowBase, int pageShift,
                 int x0, int w, int y) {
  constexpr int gw = kBits == 4 ? 32 : 16, n = 4 * gw;
  const int psx = l.pageShiftX, pmx = (1 << psx) - 1, pmy = (1 << l.pageShiftY) - 1;
  uint64_t diff = 0;
  const uint8_t* shuffles = nullptr;
#if defined(__x86_64__) && defined(__GNUC__)
  if (kBits == 8 && hasSsse3()) {
    const std::vector<uint8_t>& t = columnShuffles8(l);
    if (!t.empty()) shuffles = t.data() + static_cast<size_t>((y & pmy) >> 2) * ((pmx + 1) / 16) * 256;
  }
  if (kBits == 4 && hasVbmi()) {
    const std::vector<uint8_t>& t = columnNibbles4(l);
    if (!t.empty()) shuffles = t.data() + static_cast<size_t>((y & pmy) >> 2) * ((pmx + 1) / 32) * 128;
  }
#endif
  for (int gx = 0; gx < w; gx += gw) {
    const int x = (x0 + gx) & 2047;
    const uint32_t e0 = ((rowBase + (static_cast<uint32_t>(x >> psx) << pageShift) +
                          l.pageTable[((y & pmy) << psx) | (x & pmx)]) &
                         l.elementMask) &
                        ~static_cast<uint32_t>(n - 1);
    uint8_t* column = mem + (kBits == 4 ? e0 / 2 : e0);
    alignas(16) uint8_t block[64];
    if constexpr (kBits == 8) {
      if (shuffles) {
#if defined(__x86_64__) && defined(__GNUC__)
        shuffleColumn8(shuffles + ((x & pmx) >> 4) * 256, src + gx, rowBytes, block);
#endif
      } else {
        for (int r = 0; r < 4; ++r) {
          const uint16_t* tr = l.pageTable + ((((y + r) & pmy) << psx) | (x & pmx));
          const uint8_t* in = src + static_cast<size_t>(r) * rowBytes + gx;
          for (int i = 0; i < gw; ++i) block[tr[i] & (n - 1)] = in[i];
        }
      }
    } else if (shuffles) {
#if defined(__x86_64__) && defined(__GNUC__)
      nibbleColumn4(shuffles + ((x & pmx) >> 5) * 128, src + gx / 2, rowBytes, block);
#endif
    } else {
      uint8_t nib[n];
      for (int r = 0; r < 4; ++r) {
        const uint16_t* tr = l.pageTable + ((((y + r) & pmy) << psx) | (x & pmx));
        const uint8_t* in = src + static_cast<size_t>(r) * rowBytes + gx / 2;
        for (int i = 0; i < gw / 2; ++i) {
          nib[tr[2 * i] & (n - 1)] = in[i] & 15;
          nib[tr[2 * i + 1] & (n - 1)] = in[i] >> 4;
        }
      }
      for (int b = 0; b < 64; ++b) block[b] = static_cast<uint8_t>(nib[2 * b] | nib[2 * b + 1] << 4);
    }
    for (int q = 0; q < 64; q += 8) {
      uint64_t a, b;
      std::memcpy(&a, column + q, 8);
      std::memcpy(&b, block + q, 8);
      diff |= a ^ b;
    }
    std::memcpy(column, block, 64);
  }
  return diff != 0;
}

}  // namespace

void transferStart() {
  State& s = state();
  transferStop();
  uint64_t rr = s.reg[GS_TRXREG];
  s.trxX = s.trxY = 0;
  s.pendingBytes = 0;
  s.transferActive = (rr & 0xFFF) != 0 && ((rr >> 32) & 0xFFF) != 0;
  sentBefore().now = nullptr;
  if (!s.transferActive || !settings().picture) return;
  const Trx t = destination();
  const Layout& l = layoutOf(t.psm);
  const int bits = transferBits(t.psm);
  if ((bits == 4 || bits == 8 || bits == 16 || bits == 32) && rectangleBytes(t, bits) <= SentBefore::kLargest) {
    SentBefore& sb = sentBefore();
    uint8_t& hint = sb.hint[SentBefore::hintOf(t)];
    SentBytes* slot = &sb.e[hint];
    if (!slot->lastUse || !sameRectangle(slot->to, t)) {
      slot = nullptr;
      for (SentBytes& e : sb.e) {
        if (e.lastUse && sameRectangle(e.to, t)) {
          slot = &e;
          break;
        }
        if (!slot || e.lastUse < slot->lastUse) slot = &e;
      }
      hint = static_cast<uint8_t>(slot - sb.e);
    }
    sb.same = sameRectangle(slot->to, t) && slot->lastUse && slot->whole &&
              spanUnwrittenSince(l, t.bp, t.bw, t.x0, t.x0 + t.w - 1, t.y0, t.y0 + t.h - 1, slot->stamp);
    slot->to = t;
    slot->lastUse = ++sb.uses;
    slot->whole = false;
    sb.now = slot;
    sb.at = 0;
  }
  spanNoteTransfer(l, t.bp, t.bw, t.x0, t.x0 + t.w - 1, t.y0, t.y0 + t.h - 1);
  sentBefore().gen = spanWriteStamp();
}

void transferStop() {
  State& s = state();
  if (!s.transferActive) return;
  s.transferActive = false;
  spanNoteTransferEnd();
  SentBefore& sb = sentBefore();
  if (sb.now) {
    sb.now->whole = sb.at == rectangleBytes(sb.now->to, transferBits(sb.now->to.psm));
    sb.now->stamp = spanWriteStamp();
    sb.now = nullptr;
  }
}

void transfersForget() {
  SentBefore& sb = sentBefore();
  for (SentBytes& e : sb.e) e = SentBytes();
  sb.uses = 0;
  std::memset(sb.hint, 0, sizeof sb.hint);
  sb.now = nullptr;
}

void transferData(const uint8_t* bytes, size_t count) {
  State& s = state();
  if (!s.transferActive) return;  // data beyond the rectangle is dropped
  Trx t = destination();
  const Layout& l = layoutOf(t.psm);
  int bits = transferBits(t.psm);
  if (!settings().picture) {
    skipTransferData(s, t, bits, count);
    return;
  }
  spanSyncForTransfer();
  RasterTimer timer;
  if (SentBefore& sb = sentBefore(); sb.now && !sameRectangle(sb.now->to, t)) {
    // Sent on to another rectangle: the copy holds neither's bytes.
    sb.now->lastUse = 0;
    sb.now = nullptr;
  }
  if (SentBefore& sb = sentBefore(); sb.now) {
    SentBytes& e = *sb.now;
    const size_t n = std::min(count, rectangleBytes(t, bits) - std::min(sb.at, rectangleBytes(t, bits)));
    if (sb.same && sb.gen == spanWriteStamp() && sb.at + n <= e.bytes.size() &&
        std::memcmp(bytes, e.bytes.data() + sb.at, n) == 0) {
      sb.at += n;
      passTransferData(s, t, bits, count);
      return;
    }
    sb.same = false;
    HostAllocScope hostAllocScope;
    e.bytes.resize(sb.at + n);
    std::memcpy(e.bytes.data() + sb.at, bytes, n);
    sb.at += n;
  }
  // elementIndex, with each row's page base and row of the page table worked
  // out once.
  const int psx = l.pageShiftX, psy = l.pageShiftY, pmx = (1 << psx) - 1, pmy = (1 << psy) - 1;
  int pageShift = 0;
  while ((1u << pageShift) < 32 * l.elementsPerBlock) ++pageShift;
  uint32_t perRow = (t.bw * 64u) >> psx;
  if (perRow == 0) perRow = 1;
  int rowY = -1;
  uint32_t rowBase = 0;
  const uint16_t* tab = nullptr;
  auto put = [&](uint32_t value) {
    const int x = (t.x0 + s.trxX) & 2047, y = (t.y0 + s.trxY) & 2047;
    if (y != rowY) {
      rowY = y;
      rowBase = t.bp * l.elementsPerBlock + ((static_cast<uint32_t>(y >> psy) * perRow) << pageShift);
      tab = l.pageTable + ((y & pmy) << psx);
    }
    const uint32_t e = (rowBase + (static_cast<uint32_t>(x >> psx) << pageShift) + tab[x & pmx]) & l.elementMask;
    const uint32_t before = readElement(l, e);
    writeElement(l, e, value);
    if (readElement(l, e) != before) spanNoteTransferChanged();
    if (++s.trxX >= t.w) {
      s.trxX = 0;
      if (++s.trxY >= t.h) transferStop();
    }
  };
  const int size = bits / 8;
  // Formats whose pixels are whole elements of their own size take runs of
  // pixels straight into their row.
  const bool plain = (l.bits == 32 && l.psm != GS_PSMT8H && l.psm != GS_PSMT4HL && l.psm != GS_PSMT4HH) ||
                     l.bits == 16 || l.bits == 8;
  const bool columns = plain && columnRows(l);
  // 8-bit and 4-bit transfers of whole columns go four rows at a time.
  const int gw = bits == 4 ? 32 : 16;
  const bool blocks = bits == l.bits && (bits == 8 || bits == 4) && t.x0 % gw == 0 && t.w % gw == 0 &&
                      columnBlocks(l, gw);
  const size_t rowBytes = static_cast<size_t>(t.w) * static_cast<size_t>(bits) / 8;
  size_t i = 0;
  while (i < count && s.transferActive) {
    if (blocks && s.trxX == 0 && ((t.y0 + s.trxY) & 3) == 0 && s.trxY + 4 <= t.h && count - i >= 4 * rowBytes) {
      const int y = (t.y0 + s.trxY) & 2047;
      const uint32_t base = t.bp * l.elementsPerBlock + ((static_cast<uint32_t>(y >> psy) * perRow) << pageShift);
      const bool changed = bits == 8 ? copyColumns<8>(s.mem, bytes + i, rowBytes, l, base, pageShift, t.x0, t.w, y)
                                     : copyColumns<4>(s.mem, bytes + i, rowBytes, l, base, pageShift, t.x0, t.w, y);
      if (changed) spanNoteTransferChanged();
      i += 4 * rowBytes;
      s.trxY += 4;
      if (s.trxY >= t.h) transferStop();
      continue;
    }
    if (plain && s.pendingBytes == 0 && count - i >= static_cast<size_t>(size)) {
      const size_t whole = (count - i) / static_cast<size_t>(size);
      const int n = static_cast<int>(std::min<size_t>(whole, static_cast<size_t>(t.w - s.trxX)));
      const int y = (t.y0 + s.trxY) & 2047;
      const uint32_t base = t.bp * l.elementsPerBlock + ((static_cast<uint32_t>(y >> psy) * perRow) << pageShift);
      const uint16_t* row = l.pageTable + ((y & pmy) << psx);
      const int x = t.x0 + s.trxX;
      bool changed;
      switch (size) {
        case 4: changed = copyRun<4>(s.mem, bytes + i, base, row, x, n, psx, pageShift, l.elementMask, columns); break;
        case 2: changed = copyRun<2>(s.mem, bytes + i, base, row, x, n, psx, pageShift, l.elementMask, columns); break;
        default: changed = copyRun<1>(s.mem, bytes + i, base, row, x, n, psx, pageShift, l.elementMask, false); break;
      }
      if (changed) spanNoteTransferChanged();
      i += static_cast<size_t>(n) * static_cast<size_t>(size);
      s.trxX += n;
      if (s.trxX >= t.w) {
        s.trxX = 0;
        if (++s.trxY >= t.h) transferStop();
      }
      continue;
    }
    if (bits == 4 && l.bits == 4 && s.trxX + 2 <= t.w) {
      // Pairs of 4-bit pixels, a byte each, while both lie in the row.
      const int pairs = static_cast<int>(std::min<size_t>(count - i, static_cast<size_t>((t.w - s.trxX) / 2)));
      const int y = (t.y0 + s.trxY) & 2047;
      const uint32_t base = t.bp * l.elementsPerBlock + ((static_cast<uint32_t>(y >> psy) * perRow) << pageShift);
      const uint16_t* row = l.pageTable + ((y & pmy) << psx);
      uint8_t* mem = s.mem;
      uint32_t diff = 0;
      auto nibble = [&](int x, uint32_t value) {
        x &= 2047;
        const uint32_t e = (base + (static_cast<uint32_t>(x >> psx) << pageShift) + row[x & pmx]) & l.elementMask;
        uint8_t& b = mem[e >> 1];
        const uint8_t was = b;
        b = (e & 1) ? static_cast<uint8_t>((b & 0x0F) | (value << 4)) : static_cast<uint8_t>((b & 0xF0) | value);
        diff |= was ^ b;
      };
      for (int k = 0; k < pairs; ++k) {
        const int x = t.x0 + s.trxX + 2 * k;
        nibble(x, bytes[i] & 15u);
        nibble(x + 1, bytes[i] >> 4);
        ++i;
      }
      if (diff) spanNoteTransferChanged();
      s.trxX += 2 * pairs;
      if (s.trxX >= t.w) {
        s.trxX = 0;
        if (++s.trxY >= t.h) transferStop();
      }
      continue;
    }
    switch (bits) {
      case 4:
        put(bytes[i] & 15);
        if (s.transferActive) put(bytes[i] >> 4);
        ++i;
        break;
      case 8: put(bytes[i++]); break;
      default:
        if (s.pendingBytes == 0 && count - i >= static_cast<size_t>(size)) {
          // A whole pixel in the bytes at hand.
          uint32_t v = 0;
          for (int k = 0; k < size; ++k) v |= static_cast<uint32_t>(bytes[i + k]) << (8 * k);
          i += static_cast<size_t>(size);
          put(v);
          break;
        }
        s.pending[s.pendingBytes++] = bytes[i++];
        if (s.pendingBytes == size) {
          uint32_t v = 0;
          for (int k = 0; k < size; ++k) v |= static_cast<uint32_t>(s.pending[k]) << (8 * k);
          s.pendingBytes = 0;
          put(v);
        }
        break;
    }
  }
}

void localToLocal() {
  const State& s = state();
  uint64_t bb = s.reg[GS_BITBLTBUF], pos = s.reg[GS_TRXPOS];
  Trx d = destination();
  uint32_t sbp = bb & 0x3FFF, sbw = (bb >> 16) & 0x3F;
  int spsm = static_cast<int>((bb >> 24) & 0x3F);
  int sx = static_cast<int>(pos & 0x7FF), sy = static_cast<int>((pos >> 16) & 0x7FF);
  const Layout& sl = layoutOf(spsm);
  const Layout& dl = layoutOf(d.psm);
  if (transferBits(spsm) != transferBits(d.psm)) {
    hostFatal("GS: local copy between formats 0x%x and 0x%x of different sizes\n", spsm, d.psm);
  }
  // Band workers go on drawing whatever the copy neither reads nor writes.
  spanSyncForCopy(sl, sbp, sbw, Rect{sx, sx + d.w - 1, sy, sy + d.h - 1}, dl, d.bp, d.bw,
                  Rect{d.x0, d.x0 + d.w - 1, d.y0, d.y0 + d.h - 1});
  // Through a copy, as if source and destination did not overlap; its
  // storage is kept, since a copy pass runs every frame.
  thread_local std::vector<uint32_t> pixels;
  pixels.resize(static_cast<size_t>(d.w) * d.h);
  for (int y = 0; y < d.h; ++y) {
    for (int x = 0; x < d.w; ++x) {
      pixels[static_cast<size_t>(y) * d.w + x] = readElement(sl, elementIndex(sl, sbp, sbw, sx + x, sy + y));
    }
  }
  for (int y = 0; y < d.h; ++y) {
    for (int x = 0; x < d.w; ++x) {
      writeElement(dl, elementIndex(dl, d.bp, d.bw, d.x0 + x, d.y0 + y),
                   pixels[static_cast<size_t>(y) * d.w + x]);
    }
  }
  spanNoteWritten(dl, d.bp, d.bw, d.x0, d.x0 + d.w - 1, d.y0, d.y0 + d.h - 1);
}

// ---- palettes and texels ---------------------------------------------------------

namespace {

bool indexed(int psm) {
  return psm == GS_PSMT8 || psm == GS_PSMT4 || psm == GS_PSMT8H || psm == GS_PSMT4HL ||
         psm == GS_PSMT4HH;
}
bool eightBit(int psm) { return psm == GS_PSMT8 || psm == GS_PSMT8H; }

}  // namespace

void loadClut(uint64_t tex0) {
  State& s = state();
  int psm = static_cast<int>((tex0 >> 20) & 0x3F);
  int cld = static_cast<int>((tex0 >> 61) & 7);
  if (!indexed(psm) || cld == 0) return;
  uint32_t cbp = (tex0 >> 37) & 0x3FFF;
  switch (cld) {
    case 1: break;
    case 2: s.cbp0 = cbp; break;
    case 3: s.cbp1 = cbp; break;
    case 4:
      if (cbp == s.cbp0) return;
      s.cbp0 = cbp;
      break;
    case 5:
      if (cbp == s.cbp1) return;
      s.cbp1 = cbp;
      break;
    default: return;
  }
  // Without a picture the palette buffer keeps what it has (no texel is drawn
  // from it); the load control's base registers move as always.
  if (!settings().picture) {
    settings().pixelsStale = true;
    return;
  }
  int cpsm = static_cast<int>((tex0 >> 51) & 0xF);
  bool csm2 = (tex0 >> 55) & 1;
  uint32_t csa = (tex0 >> 56) & 0x1F;
  int entries = eightBit(psm) ? 256 : 16;
  bool c32 = cpsm == GS_PSMCT32 || cpsm == GS_PSMCT24;
  const Layout& l = layoutOf(c32 ? GS_PSMCT32 : GS_PSMCT16);
  uint64_t texclut = s.reg[GS_TEXCLUT];
  if (csm2) {
    const int x0 = static_cast<int>(((texclut >> 6) & 0x3F) * 16), y = static_cast<int>((texclut >> 12) & 0x3FF);
    spanSyncForClut(l, cbp, texclut & 0x3F, x0, x0 + entries - 1, y, y);
  } else {
    spanSyncForClut(l, cbp, 1, 0, entries == 256 ? 15 : 7, 0, entries == 256 ? 15 : 1);
  }
  for (int i = 0; i < entries; ++i) {
    int x, y;
    uint32_t bw = 1;
    if (csm2) {
      // A line of entries at (COU x 16, COV) in a buffer CBW wide.
      bw = texclut & 0x3F;
      x = static_cast<int>(((texclut >> 6) & 0x3F) * 16) + i;
      y = static_cast<int>((texclut >> 12) & 0x3FF);
    } else if (entries == 256) {
      // 16 x 16 with bits 3 and 4 of the index exchanged.
      x = (i & 7) | ((i & 0x10) >> 1);
      y = ((i & 8) >> 3) | ((i >> 5) << 1);
    } else {
      x = i & 7;
      y = i >> 3;
    }
    uint32_t c = readElement(l, elementIndex(l, cbp, bw, x, y));
    if (c32) {
      uint32_t slot = (entries == 256 ? 0 : (csa & 15) * 16) + static_cast<uint32_t>(i);
      slot &= 255;
      s.clut[slot] = static_cast<uint16_t>(c);
      s.clut[slot + 256] = static_cast<uint16_t>(c >> 16);
    } else {
      uint32_t slot = (csm2 ? 0 : csa * 16) + static_cast<uint32_t>(i);
      s.clut[slot & 511] = static_cast<uint16_t>(c);
    }
  }
  spanNoteClut();
}

}  // namespace gs

// ---- public pixel access --------------------------------------------------------------

int hostGsBitsPerPixel(int psm) {
  const gs::Layout* l = gs::findLayout(psm);
  return l ? l->bits : 0;
}

uint32_t hostGsPixelElement(int psm, uint32_t bp, uint32_t bw, int x, int y) {
  return gs::elementIndex(gs::layoutOf(psm), bp, bw, x, y);
}

uint32_t hostGsPixelByteAddress(int psm, uint32_t bp, uint32_t bw, int x, int y) {
  const gs::Layout& l = gs::layoutOf(psm);
  uint32_t e = gs::elementIndex(l, bp, bw, x, y);
  switch (l.bits) {
    case 32:
    case 24: return e * 4;
    case 16: return e * 2;
    case 8: return e;
    default: return e >> 1;
  }
}

uint32_t hostGsReadPixel(int psm, uint32_t bp, uint32_t bw, int x, int y) {
  gs::requirePicture("hostGsReadPixel");
  gs::syncPixels();
  const gs::Layout& l = gs::layoutOf(psm);
  return gs::readElement(l, gs::elementIndex(l, bp, bw, x, y));
}

void hostGsWritePixel(int psm, uint32_t bp, uint32_t bw, int x, int y, uint32_t value) {
  gs::syncPixels();
  const gs::Layout& l = gs::layoutOf(psm);
  gs::writeElement(l, gs::elementIndex(l, bp, bw, x, y), value);
  gs::spanNoteWrittenBytes(hostGsPixelByteAddress(psm, bp, bw, x, y), 1);
}
