// The host GS's registers and GIF paths: packets in PACKED, REGLIST and IMAGE
// form, register writes and the events they raise.
#include <algorithm>
#include <cstring>

#include "platform/display.h"
#include "platform/hostmem.h"
#include "platform/gs/gs_internal.h"
#include "platform/gs/pipe.h"
#include "platform/gs/record.h"
#include "platform/gs/span.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/sanitizer.h"

namespace gs {

namespace {
uint8_t* localMemory() {
  // Mapped on its own: the C library's heap would put it 16 bytes past a
  // page, and every 64-byte column the rasteriser reads or writes would then
  // straddle two cache lines. On a 2 MB boundary, so that the system may also
  // back it with large pages. A few bytes past the end, on a small page of
  // their own, let the span rasteriser read 16-bit pixels as words.
  static uint8_t* const memory = [] {
    constexpr size_t kLarge = size_t{2} << 20, kSmall = 4096, kPast = 64;
    static_assert(kGsMemoryBytes % kLarge == 0, "local memory is whole large pages");
    uint8_t* const m = hostMapOnLargePages(kGsMemoryBytes + kSmall, kGsMemoryBytes, "GS local memory");
    // The rest of that small page is for no one: the sanitizer reports a touch.
    ASAN_POISON_MEMORY_REGION(m + kGsMemoryBytes + kPast, kSmall - kPast);
    return m;
  }();
  return memory;
}
}  // namespace

Settings gSettings;
uint64_t gDrawStateGen = 1;

void requirePicture(const char* what) {
  const Settings& g = settings();
  if (!g.picture) hostFatal("GS: %s reads pixels back, but the picture is off\n", what);
  if (g.pixelsStale) {
    hostFatal("GS: %s reads pixels back, but pixels were skipped while the picture was off (reset the GS first)\n",
              what);
  }
}

namespace {
// Where the timing clock's rate is measured from: both clocks when timing
// was last turned on.
struct TimingSince {
  uint64_t ticks = 0, ns = 0;
} gTimingSince;
}  // namespace

uint64_t rasterTicksToNs(uint64_t ticks, uint64_t spanTicks, uint64_t spanNs) {
  if (spanTicks == 0) return 0;
  return static_cast<uint64_t>(static_cast<double>(ticks) * (static_cast<double>(spanNs) / static_cast<double>(spanTicks)));
}

void syncPixels() {
  if (!spanPending()) return;
  RasterTimer timer;
  spanSync();
}

State gState = [] {
  State s;
  s.mem = localMemory();
  s.reg[GS_PRMODECONT] = 1;
  s.reg[GS_COLCLAMP] = 1;
  return s;
}();

namespace {

// Registers, paths and events to their reset values; local memory stays.
void resetRegisters(State& s) {
  transferStop();
  ++gDrawStateGen;
  uint8_t* mem = s.mem;
  s = State();
  s.mem = mem;
  s.reg[GS_PRMODECONT] = 1;
  s.reg[GS_COLCLAMP] = 1;
}

uint64_t word64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
uint32_t word32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Without the picture a primitive draws nothing, but a format the GS cannot
// draw still stops the run (checked again only when the formats' registers
// may have changed).
void notePictureless(const Attr& at) {
  static uint64_t checked = 0;
  const uint64_t formats = gDrawStateGen << 2 | static_cast<uint64_t>(at.ctxt) << 1 | uint64_t{at.tme};
  if (formats != checked) checkFormats(at);
  checked = formats;
  settings().pixelsStale = true;
}

// The primitive a vertex joins: its attributes and the offset of its context.
struct Kick {
  Attr at;
  int32_t xoff = 0, yoff = 0;
};
inline Kick currentKick() {
  Kick k;
  k.at = currentAttr();
  const uint64_t xyoffset = state().ctx[k.at.ctxt].xyoffset;
  k.xoff = static_cast<int32_t>(xyoffset & 0xFFFF);
  k.yoff = static_cast<int32_t>((xyoffset >> 32) & 0xFFFF);
  return k;
}

// A vertex joins the queue; a complete primitive is drawn (the drawing forms
// of XYZ only) and the queue moves on as the primitive type says. The vertex
// is built in its place in the queue.
__attribute__((always_inline)) inline void kickVertex(const Kick& k, uint32_t x, uint32_t y, uint32_t z, uint32_t f,
                                                      bool drawing) {
  State& s = state();
  const int type = k.at.type;
  if (type > static_cast<int>(GS_PRIM_SPRITE)) return;  // the reserved type takes no vertex and draws nothing
  Vertex& v = s.queue[type == GS_PRIM_POINT ? 0 : s.queued];
  v.x = static_cast<int32_t>(x & 0xFFFF) - k.xoff;
  v.y = static_cast<int32_t>(y & 0xFFFF) - k.yoff;
  v.z = z;
  v.f = f;
  v.rgba = s.rgba;
  v.q = s.q;
  const uint64_t st = s.reg[GS_ST];
  const uint32_t sb = static_cast<uint32_t>(st), tb = static_cast<uint32_t>(st >> 32);
  std::memcpy(&v.s, &sb, 4);
  std::memcpy(&v.t, &tb, 4);
  const uint64_t uv = s.reg[GS_UV];
  v.u = static_cast<int32_t>(uv & 0x3FFF);
  v.v = static_cast<int32_t>((uv >> 16) & 0x3FFF);

  auto draw = [&](int count) {
    if (!drawing) return;
    if (!settings().picture) {
      notePictureless(k.at);
    } else {
      drawQueued(k.at, count);
    }
  };

  // Vertices a primitive of each type takes; the strips and the fan keep
  // theirs for the next one.
  static constexpr int kVertices[7] = {1, 2, 2, 3, 3, 3, 2};
  const int need = kVertices[type];
  if (type != GS_PRIM_POINT && ++s.queued < need) return;
  draw(need);
  switch (type) {
    case GS_PRIM_POINT: break;
    case GS_PRIM_LINESTRIP:
      s.queue[0] = s.queue[1];
      s.queued = 1;
      break;
    case GS_PRIM_TRISTRIP:
      s.queue[0] = s.queue[1];
      s.queue[1] = s.queue[2];
      s.queued = 2;
      break;
    case GS_PRIM_TRIFAN:
      s.queue[1] = s.queue[2];
      s.queued = 2;
      break;
    default: s.queued = 0; break;  // lists and sprites start afresh
  }
}

// A packed quadword's XYZ2 and XYZF2 register values, from its four words.
uint64_t packedXyz(uint32_t w0, uint32_t w1, uint32_t w2) {
  return (w0 & 0xFFFF) | static_cast<uint64_t>(w1 & 0xFFFF) << 16 | static_cast<uint64_t>(w2) << 32;
}
uint64_t packedXyzf(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  return (w0 & 0xFFFF) | static_cast<uint64_t>(w1 & 0xFFFF) << 16 | static_cast<uint64_t>((w2 >> 4) & 0xFFFFFF) << 32 |
         static_cast<uint64_t>((w3 >> 4) & 0xFF) << 56;
}
// The XYZ forms among a tag's descriptors, which hold a vertex.
bool xyzDescriptor(int desc) { return desc == 0x4 || desc == 0x5 || desc == 0xC || desc == 0xD; }

void vertexKick(uint32_t x, uint32_t y, uint32_t z, uint32_t f, bool drawing) {
  kickVertex(currentKick(), x, y, z, f, drawing);
}

// An XYZ register's vertex, handed to kick(x, y, z, f, drawing).
template <class KickFn>
__attribute__((always_inline)) inline void xyz(int reg, uint64_t value, KickFn kick) {
  bool fog = reg == GS_XYZF2 || reg == GS_XYZF3;
  bool drawing = reg == GS_XYZF2 || reg == GS_XYZ2;
  uint32_t x = value & 0xFFFF, y = (value >> 16) & 0xFFFF;
  uint32_t z = fog ? static_cast<uint32_t>((value >> 32) & 0xFFFFFF) : static_cast<uint32_t>(value >> 32);
  uint32_t f = fog ? static_cast<uint32_t>(value >> 56) : static_cast<uint32_t>(state().reg[GS_FOG] >> 56);
  kick(x, y, z, f, drawing);
}

// The vertex registers, which change no drawing state, written without the
// general register switch: they are most of what the paths carry. A caller
// that knows the primitive its vertices join kicks them its own way.
template <class KickFn = decltype(&vertexKick)>
__attribute__((always_inline)) inline void writeVertexRegister(int address, uint64_t value, KickFn kick = vertexKick) {
  State& s = state();
  s.reg[address] = value;
  switch (address) {
    case GS_RGBAQ: {
      s.rgba = static_cast<uint32_t>(value);
      const uint32_t qb = static_cast<uint32_t>(value >> 32);
      std::memcpy(&s.q, &qb, 4);
      break;
    }
    case GS_XYZF2:
    case GS_XYZ2:
    case GS_XYZF3:
    case GS_XYZ3: xyz(address, value, kick); break;
    default: break;  // ST, UV
  }
}

// One PACKED quadword for register descriptor desc.
__attribute__((always_inline)) inline void packed(int desc, const uint8_t* q) {
  State& s = state();
  uint32_t w0 = word32(q), w1 = word32(q + 4), w2 = word32(q + 8), w3 = word32(q + 12);
  switch (desc) {
    case 0x0: writeRegister(GS_PRIM, w0 & 0x7FF); break;
    case 0x1: {
      uint64_t rgba = (w0 & 0xFF) | (w1 & 0xFF) << 8 | (w2 & 0xFF) << 16 | (w3 & 0xFF) << 24;
      uint32_t qb;
      std::memcpy(&qb, &s.q, 4);
      writeVertexRegister(GS_RGBAQ, rgba | static_cast<uint64_t>(qb) << 32);
      break;
    }
    case 0x2:
      writeVertexRegister(GS_ST, word64(q));
      std::memcpy(&s.q, &w2, 4);
      break;
    case 0x3: writeVertexRegister(GS_UV, (w0 & 0x3FFF) | static_cast<uint64_t>(w1 & 0x3FFF) << 16); break;
    case 0x4: {
      bool adc = (w3 >> 15) & 1;
      uint64_t v = packedXyzf(w0, w1, w2, w3);
      writeVertexRegister(adc ? GS_XYZF3 : GS_XYZF2, v);
      break;
    }
    case 0x5: {
      bool adc = (w3 >> 15) & 1;
      uint64_t v = packedXyz(w0, w1, w2);
      writeVertexRegister(adc ? GS_XYZ3 : GS_XYZ2, v);
      break;
    }
    case 0xA: writeVertexRegister(GS_FOG, static_cast<uint64_t>((w3 >> 4) & 0xFF) << 56); break;
    case 0xC: {
      uint64_t v = packedXyzf(w0, w1, w2, w3);
      writeVertexRegister(GS_XYZF3, v);
      break;
    }
    case 0xD: {
      uint64_t v = packedXyz(w0, w1, w2);
      writeVertexRegister(GS_XYZ3, v);
      break;
    }
    case 0xE: writeRegister(static_cast<int>(q[8]), word64(q)); break;
    case 0xF: break;
    case 0xB: break;  // reserved descriptor: the quadword is skipped
    default: writeRegister(desc, word64(q)); break;  // TEX0_1 .. CLAMP_2
  }
}

void advance(Path& p) {
  if (++p.regIndex >= p.nreg) {
    p.regIndex = 0;
    if (--p.loopsLeft == 0) p.inPacket = false;
  }
}

// Quadwords of an IMAGE tag's data go to the transfer together.
size_t feedImage(Path& p, const uint8_t* q, size_t count) {
  const size_t n = count < p.loopsLeft ? count : p.loopsLeft;
  transferData(q, 16 * n);
  p.loopsLeft -= static_cast<uint32_t>(n);
  if (p.loopsLeft == 0) p.inPacket = false;
  return n;
}

// A PACKED tag's place moves on by a quadword; true when that was its last.
inline bool nextPlace(uint32_t& loopsLeft, int& regIndex, int nreg) {
  if (++regIndex < nreg) return false;
  regIndex = 0;
  return --loopsLeft == 0;
}

// The last quadword of a PACKED tag was taken: the path waits for a tag.
inline size_t endTag(Path& p, size_t taken) {
  p.loopsLeft = 0;
  p.regIndex = 0;
  p.inPacket = false;
  return taken;
}

// Quadwords of a tag whose descriptors are all vertex ones (ST, RGBAQ, UV,
// the XYZ forms, FOG, NOP): such a tag changes neither the primitive nor its
// context, so both are read once for all its vertices.
size_t feedVertices(Path& p, const uint8_t* q, size_t count) {
  State& s = state();
  const Kick k = currentKick();
  const uint64_t regs = p.regs;
  const int nreg = p.nreg;
  uint32_t loopsLeft = p.loopsLeft;
  int regIndex = p.regIndex;
  size_t i = 0;
  auto words = [](const uint8_t* at, uint32_t* w) { std::memcpy(w, at, 16); };
  auto rgbaq = [&](const uint32_t* w) {
    const uint32_t rgba = (w[0] & 0xFF) | (w[1] & 0xFF) << 8 | (w[2] & 0xFF) << 16 | (w[3] & 0xFF) << 24;
    uint32_t qb;
    std::memcpy(&qb, &s.q, 4);
    s.reg[GS_RGBAQ] = rgba | static_cast<uint64_t>(qb) << 32;
    s.rgba = rgba;
  };
  auto stq = [&](const uint32_t* w) {
    s.reg[GS_ST] = w[0] | static_cast<uint64_t>(w[1]) << 32;
    std::memcpy(&s.q, &w[2], 4);
  };
  auto xyz2 = [&](const uint32_t* w, bool adc) __attribute__((always_inline)) {
    s.reg[adc ? GS_XYZ3 : GS_XYZ2] = packedXyz(w[0], w[1], w[2]);
    kickVertex(k, w[0] & 0xFFFF, w[1] & 0xFFFF, w[2], static_cast<uint32_t>(s.reg[GS_FOG] >> 56), !adc);
  };
  // Without the picture a list's vertices (lines, triangles, sprites) leave
  // only the last ones' traces: each loop writes every register of the tag, so the
  // last loops, enough of them that those after the first hold a whole
  // primitive's vertices, leave every register and every place of the
  // queue as all the loops would; of the loops before them only the XYZ
  // registers' last values, the queue's count and the drawing count.
  static constexpr int kListVertices[7] = {0, 2, 0, 3, 0, 0, 2};
  if (!settings().picture && k.at.type <= static_cast<int>(GS_PRIM_SPRITE) && kListVertices[k.at.type] &&
      regIndex == 0) {
    int vertices = 0, lastVertex = 0;
    for (int r = 0; r < nreg; ++r) {
      const int desc = static_cast<int>((regs >> (4 * r)) & 0xF);
      if (xyzDescriptor(desc)) {
        ++vertices;
        lastVertex = r;
      }
    }
    const int need = kListVertices[k.at.type];
    const size_t whole = std::min<size_t>((count - i) / static_cast<size_t>(nreg), loopsLeft);
    const size_t tail = vertices ? static_cast<size_t>((need + vertices - 1) / vertices + 1) : 0;
    if (vertices && whole > tail) {
      const size_t skip = whole - tail;
      int queued = s.queued;
      bool drew = false;
      // Mostly a loop's one vertex is an XYZ2 without ADC: then only the last
      // one's value stays, and a primitive was drawn when the count passed
      // its last vertex.
      uint32_t anyAdc = 0x8000;
      if (vertices == 1 && ((regs >> (4 * lastVertex)) & 0xF) == 0x5) {
        anyAdc = 0;
        for (size_t loop = 0; loop < skip; ++loop)
          anyAdc |= word32(q + 16 * (i + loop * static_cast<size_t>(nreg) + static_cast<size_t>(lastVertex)) + 12);
      }
      if (!(anyAdc & 0x8000)) {
        uint32_t w[4];
        words(q + 16 * (i + (skip - 1) * static_cast<size_t>(nreg) + static_cast<size_t>(lastVertex)), w);
        s.reg[GS_XYZ2] = packedXyz(w[0], w[1], w[2]);
        drew = static_cast<size_t>(queued) + skip >= static_cast<size_t>(need);
        queued = static_cast<int>((static_cast<size_t>(queued) + skip) % static_cast<size_t>(need));
      }
      for (size_t loop = 0; (anyAdc & 0x8000) && loop < skip; ++loop) {
        for (int r = 0; r < nreg; ++r) {
          const int desc = static_cast<int>((regs >> (4 * r)) & 0xF);
          if (!xyzDescriptor(desc)) continue;
          uint32_t w[4];
          words(q + 16 * (i + loop * static_cast<size_t>(nreg) + static_cast<size_t>(r)), w);
          const bool adc = desc >= 0xC || ((w[3] >> 15) & 1);
          if (desc == 0x4 || desc == 0xC) {
            s.reg[adc ? GS_XYZF3 : GS_XYZF2] = packedXyzf(w[0], w[1], w[2], w[3]);
          } else {
            s.reg[adc ? GS_XYZ3 : GS_XYZ2] = packedXyz(w[0], w[1], w[2]);
          }
          if (++queued == need) {
            queued = 0;
            drew = drew || !adc;
          }
        }
      }
      s.queued = queued;
      if (drew) notePictureless(k.at);
      i += skip * static_cast<size_t>(nreg);
      loopsLeft -= static_cast<uint32_t>(skip);
    }
  }
  // The usual tag, ST, RGBAQ and XYZ2 per vertex, a whole vertex at a time.
  if (nreg == 3 && (regs & 0xFFF) == 0x512) {
    while (regIndex == 0 && count - i >= 3) {
      uint32_t w[12];
      words(q + 16 * i, w);
      words(q + 16 * i + 16, w + 4);
      words(q + 16 * i + 32, w + 8);
      i += 3;
      stq(w);
      rgbaq(w + 4);
      xyz2(w + 8, (w[11] >> 15) & 1);
      if (--loopsLeft == 0) return endTag(p, i);
    }
  }
  while (i < count) {
    const int desc = static_cast<int>((regs >> (4 * regIndex)) & 0xF);
    uint32_t w[4];
    words(q + 16 * i, w);
    ++i;
    switch (desc) {
      case 0x1: rgbaq(w); break;
      case 0x2: stq(w); break;
      case 0x3: s.reg[GS_UV] = (w[0] & 0x3FFF) | static_cast<uint64_t>(w[1] & 0x3FFF) << 16; break;
      case 0x4:
      case 0xC: {
        const bool adc = desc == 0xC || ((w[3] >> 15) & 1);
        const uint32_t z = (w[2] >> 4) & 0xFFFFFF, f = (w[3] >> 4) & 0xFF;
        s.reg[adc ? GS_XYZF3 : GS_XYZF2] = packedXyzf(w[0], w[1], w[2], w[3]);
        kickVertex(k, w[0] & 0xFFFF, w[1] & 0xFFFF, z, f, !adc);
        break;
      }
      case 0x5:
      case 0xD: xyz2(w, desc == 0xD || ((w[3] >> 15) & 1)); break;
      case 0xA: s.reg[GS_FOG] = static_cast<uint64_t>((w[3] >> 4) & 0xFF) << 56; break;
      default: break;  // NOP and the reserved descriptor
    }
    if (nextPlace(loopsLeft, regIndex, nreg)) return endTag(p, i);
  }
  p.loopsLeft = loopsLeft;
  p.regIndex = regIndex;
  return i;
}

// Quadwords of a PACKED tag's data, up to count or the tag's end; returns
// how many were taken. The vertex descriptors, nearly all of what the paths
// carry, run without leaving the loop; any other goes through the general
// write with the path's place stored first and read back after, so that a
// handler an event calls sees the path as it is.
size_t feedPacked(Path& p, const uint8_t* q, size_t count) {
  const uint64_t regs = p.regs;
  const int nreg = p.nreg;
  constexpr uint32_t kVertexDescriptors = 1u << 0x1 | 1u << 0x2 | 1u << 0x3 | 1u << 0x4 | 1u << 0x5 | 1u << 0xA |
                                          1u << 0xB | 1u << 0xC | 1u << 0xD | 1u << 0xF;
  // A+D writes to these change no drawing state either: they stay in the loop too.
  constexpr uint32_t kVertexRegisters = 1u << GS_RGBAQ | 1u << GS_ST | 1u << GS_UV | 1u << GS_XYZF2 | 1u << GS_XYZ2 |
                                        1u << GS_FOG | 1u << GS_XYZF3 | 1u << GS_XYZ3;
  bool vertexOnly = true;
  for (int r = 0; r < nreg; ++r) vertexOnly = vertexOnly && (kVertexDescriptors >> ((regs >> (4 * r)) & 0xF) & 1);
  if (vertexOnly) return feedVertices(p, q, count);
  // The primitive A+D vertices join, read again after any other register's write.
  Kick k = currentKick();
  auto kick = [&k](uint32_t x, uint32_t y, uint32_t z, uint32_t f, bool drawing) __attribute__((always_inline)) {
    kickVertex(k, x, y, z, f, drawing);
  };
  uint32_t loopsLeft = p.loopsLeft;
  int regIndex = p.regIndex;
  size_t i = 0;
  while (i < count) {
    const int desc = static_cast<int>((regs >> (4 * regIndex)) & 0xF);
    const uint8_t* at = q + 16 * i;
    ++i;
    switch (desc) {
      case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0xA: case 0xC: case 0xD: case 0xF: case 0xB:
        packed(desc, at);
        break;
      case 0xE:
        if (at[8] < 32 && (kVertexRegisters >> at[8] & 1)) {
          writeVertexRegister(at[8], word64(at), kick);
          break;
        }
        [[fallthrough]];
      default:
        p.loopsLeft = loopsLeft;
        p.regIndex = regIndex;
        packed(desc, at);
        if (!p.inPacket) return i;
        loopsLeft = p.loopsLeft;
        regIndex = p.regIndex;
        k = currentKick();
        break;
    }
    if (nextPlace(loopsLeft, regIndex, nreg)) return endTag(p, i);
  }
  p.loopsLeft = loopsLeft;
  p.regIndex = regIndex;
  return i;
}

void feedQword(Path& p, const uint8_t* q) {
  if (!p.inPacket) {
    uint64_t lo = word64(q), hi = word64(q + 8);
    uint32_t nloop = lo & 0x7FFF;
    p.eop = (lo >> 15) & 1;
    bool pre = (lo >> 46) & 1;
    p.mode = static_cast<int>((lo >> 58) & 3);
    if (p.mode == 3) p.mode = 2;  // the disabled form moves data like IMAGE
    p.nreg = static_cast<int>(lo >> 60);
    if (p.nreg == 0) p.nreg = 16;
    p.regs = hi;
    if (pre && p.mode == 0) writeRegister(GS_PRIM, (lo >> 47) & 0x7FF);
    if (nloop == 0) return;
    p.loopsLeft = nloop;
    p.regIndex = 0;
    p.inPacket = true;
    return;
  }
  switch (p.mode) {
    case 0:
      packed(static_cast<int>((p.regs >> (4 * p.regIndex)) & 0xF), q);
      advance(p);
      break;
    case 1:
      for (int half = 0; half < 2 && p.inPacket; ++half) {
        int desc = static_cast<int>((p.regs >> (4 * p.regIndex)) & 0xF);
        uint64_t v = word64(q + 8 * half);
        if (desc == 0xE) {
          // A+D has no meaning in a register list; the value is dropped.
        } else if (desc != 0xF) {
          writeRegister(desc, v);
        }
        advance(p);
      }
      break;
    default:
      transferData(q, 16);
      if (--p.loopsLeft == 0) p.inPacket = false;
      break;
  }
}

}  // namespace

void raiseEvent(uint64_t csrBit) {
  State& s = state();
  s.csr |= csrBit;
  // Each event's mask bit sits 8 above its status bit.
  if (!(s.imr & (csrBit << 8))) hostInterruptRaise(HostInterrupt::Gs, 0);
}

void writeRegister(int address, uint64_t value) {
  State& s = state();
  address &= 0xFF;
  s.reg[address] = value;
  switch (address) {
    case GS_PRIM: case GS_RGBAQ: case GS_ST: case GS_UV: case GS_XYZF2: case GS_XYZ2: case GS_XYZF3:
    case GS_XYZ3: case GS_FOG: case GS_PRMODE: case GS_PRMODECONT: case GS_BITBLTBUF: case GS_TRXPOS:
    case GS_TRXREG: case GS_TRXDIR: case GS_HWREG: case GS_SIGNAL: case GS_FINISH: case GS_LABEL:
    case GS_TEXFLUSH:
      break;
    default: ++gDrawStateGen; break;
  }
  switch (address) {
    case GS_PRIM:
      s.queued = 0;
      break;
    case GS_RGBAQ:
    case GS_XYZF2:
    case GS_XYZ2:
    case GS_XYZF3:
    case GS_XYZ3: writeVertexRegister(address, value); break;
    case GS_TEX0_1:
    case GS_TEX0_2:
      s.ctx[address - GS_TEX0_1].tex0 = value;
      loadClut(value);
      break;
    case GS_TEX2_1:
    case GS_TEX2_2: {
      // Palette fields and the format only; the texture's base stays.
      Context& c = s.ctx[address - GS_TEX2_1];
      const uint64_t fields = (0x3Full << 20) | (~0ull << 37);
      c.tex0 = (c.tex0 & ~fields) | (value & fields);
      loadClut(c.tex0);
      break;
    }
    case GS_CLAMP_1:
    case GS_CLAMP_2: s.ctx[address - GS_CLAMP_1].clamp = value; break;
    case GS_TEX1_1:
    case GS_TEX1_2: s.ctx[address - GS_TEX1_1].tex1 = value; break;
    case GS_XYOFFSET_1:
    case GS_XYOFFSET_2: s.ctx[address - GS_XYOFFSET_1].xyoffset = value; break;
    case GS_MIPTBP1_1:
    case GS_MIPTBP1_2: s.ctx[address - GS_MIPTBP1_1].miptbp1 = value; break;
    case GS_MIPTBP2_1:
    case GS_MIPTBP2_2: s.ctx[address - GS_MIPTBP2_1].miptbp2 = value; break;
    case GS_SCISSOR_1:
    case GS_SCISSOR_2: s.ctx[address - GS_SCISSOR_1].scissor = value; break;
    case GS_ALPHA_1:
    case GS_ALPHA_2: s.ctx[address - GS_ALPHA_1].alpha = value; break;
    case GS_TEST_1:
    case GS_TEST_2: s.ctx[address - GS_TEST_1].test = value; break;
    case GS_FBA_1:
    case GS_FBA_2: s.ctx[address - GS_FBA_1].fba = value; break;
    case GS_FRAME_1:
    case GS_FRAME_2: s.ctx[address - GS_FRAME_1].frame = value; break;
    case GS_ZBUF_1:
    case GS_ZBUF_2: s.ctx[address - GS_ZBUF_1].zbuf = value; break;
    case GS_TRXDIR:
      switch (value & 3) {
        case 0: transferStart(); break;
        case 1:
          requirePicture("a local-to-host transfer");
          hostFatal("GS: local-to-host transfers are not supported; read frames with hostGsReadFrame\n");
        case 2:
          if (!settings().picture) {
            settings().pixelsStale = true;
            break;
          }
          {
            RasterTimer timer;
            localToLocal();
          }
          break;
        default: transferStop(); break;
      }
      break;
    case GS_HWREG: {
      uint8_t b[8];
      std::memcpy(b, &value, 8);
      transferData(b, 8);
      break;
    }
    case GS_SIGNAL: {
      uint32_t id = static_cast<uint32_t>(value), mask = static_cast<uint32_t>(value >> 32);
      uint32_t cur = static_cast<uint32_t>(s.siglblid);
      s.siglblid = (s.siglblid & 0xFFFFFFFF00000000ull) | ((cur & ~mask) | (id & mask));
      raiseEvent(GS_CSR_SIGNAL);
      break;
    }
    case GS_FINISH: raiseEvent(GS_CSR_FINISH); break;
    case GS_LABEL: {
      uint32_t id = static_cast<uint32_t>(value), mask = static_cast<uint32_t>(value >> 32);
      uint32_t cur = static_cast<uint32_t>(s.siglblid >> 32);
      s.siglblid = (s.siglblid & 0xFFFFFFFFull) | static_cast<uint64_t>((cur & ~mask) | (id & mask)) << 32;
      break;
    }
    default: break;
  }
}

}  // namespace gs

// ---- public entry points ------------------------------------------------------------

void hostGsReset() {
  HostAllocScope hostAllocScope;
  if (gs::recording()) gs::recordReset();
  gs::syncPixels();
  gs::State& s = gs::state();
  std::memset(s.mem, 0, kGsMemoryBytes);
  gs::spanNoteWrittenAll();
  gs::transfersForget();
  gs::settings().pixelsStale = false;
  gs::resetRegisters(s);
  gs::spanNoteClut();
  hostDisplayReset();
}

void hostGsResetGraph(bool interlaced, bool fieldMode) {
  HostAllocScope hostAllocScope;
  if (gs::recording()) gs::recordResetGraph(interlaced, fieldMode);
  gs::resetRegisters(gs::state());
  hostDisplayWrite(HostDisplayReg::Pmode, 0);
  hostDisplayWrite(HostDisplayReg::Smode2, (interlaced ? 1u : 0u) | (fieldMode ? 2u : 0u));
}

void hostGsResetPaths() {
  HostAllocScope hostAllocScope;
  if (gs::recording()) gs::recordResetPaths();
  for (gs::Path& path : gs::state().path) path = gs::Path();
}

uint64_t hostGsCsrRead() {
  HostAllocScope hostAllocScope;
  const gs::State& s = gs::state();
  // Revision and identity as the console's GS reports them in the top half.
  return s.csr | ((hostFieldCount() & 1) ? kHostGsCsrField : 0) | (0x1Bull << 16) | (0x55ull << 24);
}

void hostGsCsrWrite(uint64_t value) {
  HostAllocScope hostAllocScope;
  if (gs::recording()) gs::recordCsr(value);
  gs::State& s = gs::state();
  if (value & GS_CSR_RESET) {
    gs::resetRegisters(s);
    return;
  }
  s.csr &= ~(value & 0x1F);
}

void hostGsImrWrite(uint64_t value) {
  HostAllocScope hostAllocScope;
  if (gs::recording()) gs::recordImr(value);
  gs::state().imr = value & 0x7F00;
}
uint64_t hostGsImrRead() {
  HostAllocScope hostAllocScope;
  return gs::state().imr;
}
uint64_t hostGsSiglblid() {
  HostAllocScope hostAllocScope;
  return gs::state().siglblid;
}

const uint8_t* hostGsMemory() {
  HostAllocScope hostAllocScope;
  gs::requirePicture("hostGsMemory");
  gs::syncPixels();
  return gs::state().mem;
}

void hostGsWriteMemory(uint32_t offset, const void* bytes, size_t count) {
  HostAllocScope hostAllocScope;
  if (offset > kGsMemoryBytes || count > kGsMemoryBytes - offset) {
    hostFatal("GS: %zu bytes at %x run past local memory\n", count, offset);
  }
  if (gs::recording()) gs::recordMemory(offset, bytes, count);
  gs::syncPixels();
  std::memcpy(gs::state().mem + offset, bytes, count);
  gs::spanNoteWrittenBytes(offset, count);
}

void hostGsSetPicture(bool on) {
  HostAllocScope hostAllocScope;
  gs::syncPixels();
  gs::settings().picture = on;
}
bool hostGsPicture() {
  HostAllocScope hostAllocScope;
  return gs::settings().picture;
}

void hostGsSetRaster(HostGsRaster raster) {
  HostAllocScope hostAllocScope;
  gs::syncPixels();
  gs::settings().spans = raster == HostGsRaster::Spans;
}
HostGsRaster hostGsRaster() {
  HostAllocScope hostAllocScope;
  return gs::settings().spans ? HostGsRaster::Spans : HostGsRaster::Reference;
}

void hostGsSetRasterThreads(int threads) {
  HostAllocScope hostAllocScope;
  gs::syncPixels();
  gs::spanSetThreads(threads);
  gs::settings().threads = threads < 1 ? 1 : (threads > 16 ? 16 : threads);
}
int hostGsRasterThreads() {
  HostAllocScope hostAllocScope;
  return gs::settings().threads;
}

void hostGsSetRasterSpecialised(bool on) {
  HostAllocScope hostAllocScope;
  gs::syncPixels();
  gs::spanSetSpecialised(on);
}
int hostGsRasterSpecialisedStates() { return gs::spanSpecialisedStates(); }
uint64_t hostGsRasterSpecialisedDrawn(int state) { return gs::spanSpecialisedDrawn(state); }

bool hostGsSetRasterKernel(HostGsRasterKernel kernel) {
  HostAllocScope hostAllocScope;
  gs::syncPixels();
  switch (kernel) {
    case HostGsRasterKernel::Avx512: return gs::spanSetKernel(gs::SpanKernel::Avx512);
    case HostGsRasterKernel::Avx2: return gs::spanSetKernel(gs::SpanKernel::Avx2);
    case HostGsRasterKernel::Portable: return gs::spanSetKernel(gs::SpanKernel::Portable);
    default: return gs::spanSetKernel(gs::SpanKernel::Widest);
  }
}

void hostGsSetRasterTiming(bool on) {
  HostAllocScope hostAllocScope;
  if (on && !gs::settings().timing) gs::gTimingSince = {gs::rasterTicksNow(), gs::systemClockNs()};
  gs::settings().timing = on;
}
uint64_t hostGsTakeRasterNanoseconds() {
  HostAllocScope hostAllocScope;
  const uint64_t ticks = gs::settings().rasterTicks;
  gs::settings().rasterTicks = 0;
  if (ticks == 0) return 0;
  const gs::TimingSince& since = gs::gTimingSince;
  return gs::rasterTicksToNs(ticks, gs::rasterTicksNow() - since.ticks, gs::systemClockNs() - since.ns);
}

void hostGsFeed(HostGifPath path, const void* qwords, size_t qwordCount) {
  HostAllocScope hostAllocScope;
  if (gs::recording()) gs::recordFeed(static_cast<int>(path), qwords, qwordCount);
  gs::Path& p = gs::state().path[static_cast<int>(path)];
  const uint8_t* q = static_cast<const uint8_t*>(qwords);
  for (size_t i = 0; i < qwordCount;) {
    if (p.inPacket && p.mode == 2) {
      i += gs::feedImage(p, q + 16 * i, qwordCount - i);
    } else if (p.inPacket && p.mode == 0) {
      i += gs::feedPacked(p, q + 16 * i, qwordCount - i);
    } else {
      gs::feedQword(p, q + 16 * i);
      ++i;
    }
  }
}

namespace {
uint32_t gifMode = 0;
}  // namespace
void hostGsWriteGifMode(uint32_t value) {
  HostAllocScope hostAllocScope;
  if (gs::recording()) gs::recordGifMode(value);
  gifMode = value;
}
uint32_t hostGsGifMode() {
  HostAllocScope hostAllocScope;
  return gifMode;
}

bool hostGsPathIdle(HostGifPath path) {
  HostAllocScope hostAllocScope;
  return !gs::state().path[static_cast<int>(path)].inPacket;
}

void hostGsWriteRegister(int address, uint64_t value) {
  HostAllocScope hostAllocScope;
  if (gs::recording()) gs::recordRegister(address, value);
  gs::writeRegister(address, value);
}

uint64_t hostGsRegister(int address) {
  HostAllocScope hostAllocScope;
  return gs::state().reg[address & 0xFF];
}

namespace {
HostGsKickTap kickTap = nullptr;
}  // namespace

void hostGsSetKickTap(HostGsKickTap tap) {
  HostAllocScope hostAllocScope;
  kickTap = tap;
}

void hostGsKick(const uint8_t* mem, uint32_t memQwords, uint32_t start) {
  HostAllocScope hostAllocScope;
  gs::Path& p = gs::state().path[static_cast<int>(HostGifPath::Path1)];
  std::vector<uint8_t> seen;
  uint32_t at = memQwords ? start % memQwords : 0;
  for (uint32_t i = 0; i < memQwords;) {
    const uint8_t* q = mem + 16 * at;
    if (p.inPacket && p.mode == 0 && !kickTap && !gs::recording()) {
      // A PACKED tag's data in one go, up to the end of memory.
      const uint32_t used = static_cast<uint32_t>(gs::feedPacked(p, q, std::min(memQwords - i, memQwords - at)));
      i += used;
      at += used;
      if (at == memQwords) at = 0;
    } else {
      if (kickTap) seen.insert(seen.end(), q, q + 16);
      if (gs::recording()) gs::recordFeed(static_cast<int>(HostGifPath::Path1), q, 1);
      gs::feedQword(p, q);
      ++i;
      at = at + 1 == memQwords ? 0 : at + 1;
    }
    if (!p.inPacket && p.eop) {
      if (kickTap) kickTap(seen.data(), static_cast<uint32_t>(seen.size() / 16));
      return;
    }
  }
  hostFatal("GS: XGKICK at %u found no end of packet\n", start);
}
