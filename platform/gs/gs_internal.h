// Shared state of the host GS: local memory, registers, GIF paths and the
// pieces of the pixel pipeline the rasteriser and the transfers share.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "platform/gs.h"

namespace gs {

// How one pixel format lies in local memory.
struct Layout {
  int psm = -1;
  int bits = 0;        // bits per element
  int pageShiftX = 0;  // log2 page width in pixels
  int pageShiftY = 0;  // log2 page height
  // Element index inside a page for (x mod page width, y mod page height),
  // row-major over the page.
  const uint16_t* pageTable = nullptr;
  uint32_t elementsPerBlock = 0;
  uint32_t elementMask = 0;  // local memory size in elements, minus one
};

// The layout of a format; fatal for a format the host does not know.
const Layout& layoutOf(int psm);
const Layout* findLayout(int psm);

// Element index of (x, y) of a buffer at block bp, width bw x 64 pixels.
inline uint32_t elementIndex(const Layout& l, uint32_t bp, uint32_t bw, int x, int y) {
  x &= 2047;
  y &= 2047;
  uint32_t pagesPerRow = (bw * 64u) >> l.pageShiftX;
  if (pagesPerRow == 0) pagesPerRow = 1;
  uint32_t page = static_cast<uint32_t>(y >> l.pageShiftY) * pagesPerRow +
                  static_cast<uint32_t>(x >> l.pageShiftX);
  uint32_t inPage = l.pageTable[((y & ((1 << l.pageShiftY) - 1)) << l.pageShiftX) |
                                (x & ((1 << l.pageShiftX) - 1))];
  return (bp * l.elementsPerBlock + page * 32u * l.elementsPerBlock + inPage) & l.elementMask;
}


// 16-bit colour <-> 32-bit.
inline uint32_t expand16(uint32_t c, uint32_t alphaSet, uint32_t alphaClear) {
  uint32_t r = (c & 0x1F) << 3, g = ((c >> 5) & 0x1F) << 3, b = ((c >> 10) & 0x1F) << 3;
  return r | (g << 8) | (b << 16) | ((c & 0x8000) ? alphaSet : alphaClear) << 24;
}
inline uint32_t pack16(uint32_t c) {
  return ((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10) |
         ((c >> 31) << 15);
}

struct Vertex {
  int32_t x = 0, y = 0;  // 12.4 window coordinates (offset already taken off)
  uint32_t z = 0;
  uint32_t f = 0;
  uint32_t rgba = 0;
  float q = 1.0f, s = 0.0f, t = 0.0f;
  int32_t u = 0, v = 0;  // 10.4 texel coordinates
};

// Per-context drawing registers.
struct Context {
  uint64_t xyoffset = 0, tex0 = 0, tex1 = 0, clamp = 0, scissor = 0, alpha = 0, test = 0,
           fba = 0, frame = 0, zbuf = 0, miptbp1 = 0, miptbp2 = 0;
};

struct Path {
  bool inPacket = false;  // a tag's data is being read
  uint32_t loopsLeft = 0;
  int nreg = 0;
  int regIndex = 0;
  int mode = 0;  // 0 PACKED, 1 REGLIST, 2 IMAGE
  uint64_t regs = 0;
  bool eop = false;
};

struct State {
  uint8_t* mem = nullptr;
  // Band threads read mem while the maker writes registers for every vertex:
  // apart, the workers' copy of mem's line is never taken from them.
  alignas(64) uint64_t reg[0x100] = {};
  Context ctx[2];
  Vertex queue[3];
  int queued = 0;      // vertices held for the current primitive
  int stripCount = 0;  // vertices since the primitive started
  uint32_t rgba = 0;
  float q = 1.0f;
  uint16_t clut[512] = {};
  uint32_t cbp0 = 0, cbp1 = 0;
  // Host-to-local transfer in progress.
  bool transferActive = false;
  int trxX = 0, trxY = 0;  // next pixel, relative to the destination corner
  uint8_t pending[16] = {};
  int pendingBytes = 0;
  Path path[3];
  // Event registers.
  uint64_t csr = 0, imr = 0xFF00, siglblid = 0;
};

extern State gState;
inline State& state() { return gState; }

// How the GS draws; kept across resets.
struct Settings {
  bool picture = true;     // false: primitives, transfers and palette loads change no pixel
  bool pixelsStale = false;  // pixels were skipped since local memory was last cleared
  bool spans = true;       // the span rasteriser takes what it can; false: the reference draws all
  int threads = 1;         // band workers for the span rasteriser
  bool timing = false;     // rasterTicks counts the wall time spent drawing
  uint64_t rasterTicks = 0;
};
extern Settings gSettings;
inline Settings& settings() { return gSettings; }
// Counts changes to the registers a primitive's drawing state is made of
// (every register but the vertex, transfer and event ones).
extern uint64_t gDrawStateGen;

// Stops with a clear line when pixels are read back without a picture.
void requirePicture(const char* what);
// The system clock in nanoseconds.
inline uint64_t systemClockNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
// The clock the GS's drawing is timed on: the processor's time-stamp counter
// where it has one, since a frame times thousands of primitives and a read of
// it costs a third of the system clock's; its ticks become nanoseconds by its
// rate against the system clock over the stretch timed (rasterTicksToNs).
inline uint64_t rasterTicksNow() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return systemClockNs();
#endif
}
// `ticks` in nanoseconds, the clock having run `spanTicks` while the system
// clock ran `spanNs`; 0 where the clock has not moved.
uint64_t rasterTicksToNs(uint64_t ticks, uint64_t spanTicks, uint64_t spanNs);

// Counts the wall time of a stretch of drawing while timing is on.
class RasterTimer {
 public:
  RasterTimer() : start_(settings().timing ? rasterTicksNow() : 0) {}
  ~RasterTimer() {
    if (!start_) return;
    // A thread moved to a processor whose counter is behind counts nothing.
    const uint64_t now = rasterTicksNow();
    if (now > start_) settings().rasterTicks += now - start_;
  }
  RasterTimer(const RasterTimer&) = delete;
  RasterTimer& operator=(const RasterTimer&) = delete;

 private:
  uint64_t start_;
};
// Queued primitives are drawn (and timed) before local memory is touched.
void syncPixels();

// Element e of `m`, a copy of local memory (or local memory itself).
inline uint32_t readElement(const Layout& l, const uint8_t* m, uint32_t e) {
  switch (l.bits) {
    case 32:
    case 24: {
      uint32_t w;
      std::memcpy(&w, m + e * 4u, 4);
      switch (l.psm) {
        case GS_PSMCT24:
        case GS_PSMZ24: return w & 0xFFFFFF;
        case GS_PSMT8H: return w >> 24;
        case GS_PSMT4HL: return (w >> 24) & 15;
        case GS_PSMT4HH: return w >> 28;
        default: return w;
      }
    }
    case 16: {
      uint16_t h;
      std::memcpy(&h, m + e * 2u, 2);
      return h;
    }
    case 8: return m[e];
    default: return (e & 1) ? m[e >> 1] >> 4 : m[e >> 1] & 15;
  }
}

inline uint32_t readElement(const Layout& l, uint32_t e) { return readElement(l, state().mem, e); }

inline void writeElement(const Layout& l, uint32_t e, uint32_t value) {
  uint8_t* m = state().mem;
  switch (l.bits) {
    case 32:
    case 24: {
      uint32_t w;
      std::memcpy(&w, m + e * 4u, 4);
      switch (l.psm) {
        case GS_PSMCT24:
        case GS_PSMZ24: w = (w & 0xFF000000u) | (value & 0xFFFFFF); break;
        case GS_PSMT8H: w = (w & 0x00FFFFFFu) | (value << 24); break;
        case GS_PSMT4HL: w = (w & 0xF0FFFFFFu) | ((value & 15) << 24); break;
        case GS_PSMT4HH: w = (w & 0x0FFFFFFFu) | ((value & 15) << 28); break;
        default: w = value; break;
      }
      std::memcpy(m + e * 4u, &w, 4);
      return;
    }
    case 16: {
      uint16_t h = static_cast<uint16_t>(value);
      std::memcpy(m + e * 2u, &h, 2);
      return;
    }
    case 8: m[e] = static_cast<uint8_t>(value); return;
    default: {
      uint8_t& b = m[e >> 1];
      b = (e & 1) ? static_cast<uint8_t>((b & 0x0F) | ((value & 15) << 4))
                  : static_cast<uint8_t>((b & 0xF0) | (value & 15));
      return;
    }
  }
}


// Register write entry shared by the paths and hostGsWriteRegister.
void writeRegister(int address, uint64_t value);
// Image data of a host-to-local transfer.
void transferData(const uint8_t* bytes, size_t count);
// A host-to-local transfer starts (TRXDIR 0) or is given up.
void transferStart();
void transferStop();
// Local memory was cleared: the bytes kept of earlier transfers go.
void transfersForget();
void localToLocal();
// Reads the palette into the CLUT buffer as TEX0/TEX2 say.
void loadClut(uint64_t tex0);
// Raised when a FINISH or SIGNAL event is set and not masked.
void raiseEvent(uint64_t csrBit);

}  // namespace gs
