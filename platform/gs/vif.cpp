// The VIFs and the vector units' memories.
#include "platform/vif.h"
#include "platform/hostmem.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

#include "platform/gs.h"
#include "platform/log.h"

// The narrow unpack formats widen four fields at once where the compiler
// offers four-lane integer vectors, one at a time elsewhere.
#if defined(__SSE2__)
#define VIF_WIDEN_LANES 1
#include <emmintrin.h>
#else
#define VIF_WIDEN_LANES 0
#endif

namespace {

struct Unit {
  HostVif id;
  std::vector<uint8_t> data;
  std::vector<uint64_t> micro;
  std::map<int, HostMicroprogram> programs;
  int continueAt = -1;
  HostVifRegisters r{};
  // Decode state: the code being served and the data it still waits for.
  uint32_t code = 0;
  bool busy = false;
  uint32_t wordsLeft = 0;
  std::vector<uint32_t> words;  // data gathered for the code
  uint32_t directLeft = 0;      // DIRECT: quadwords still to pass on
  std::vector<uint8_t> directQword;
  uint32_t position = 0;  // word position in the stream, modulo 4

  Unit(HostVif v, uint32_t dataBytes, uint32_t microWords) : id(v), data(dataBytes), micro(microWords) {}
  const char* name() const { return id == HostVif::Vif1 ? "VIF1" : "VIF0"; }
  uint32_t qwords() const { return static_cast<uint32_t>(data.size() / 16); }
};

Unit& unit(HostVif v) {
  static Unit u0(HostVif::Vif0, kVu0DataBytes, kVu0MicroInstructions);
  static Unit u1(HostVif::Vif1, kVu1DataBytes, kVu1MicroInstructions);
  return v == HostVif::Vif1 ? u1 : u0;
}

enum : uint32_t {
  kNop = 0x00,
  kStcycl = 0x01,
  kOffset = 0x02,
  kBase = 0x03,
  kItop = 0x04,
  kStmod = 0x05,
  kMskpath3 = 0x06,
  kMark = 0x07,
  kFlushe = 0x10,
  kFlush = 0x11,
  kFlusha = 0x13,
  kMscal = 0x14,
  kMscalf = 0x15,
  kMscnt = 0x17,
  kStmask = 0x20,
  kStrow = 0x30,
  kStcol = 0x31,
  kMpg = 0x4A,
  kDirect = 0x50,
  kDirectHl = 0x51,
};

void runProgram(Unit& u, int entry) {
  HostVifRegisters& r = u.r;
  r.top = r.tops;
  r.itop = r.itops;
  if (u.id == HostVif::Vif1) {
    r.dbf ^= 1;
    r.tops = r.base + (r.dbf ? r.offset : 0);
  }
  auto it = u.programs.find(entry);
  if (it == u.programs.end() || !it->second) {
    hostFatal("%s: no microprogram at entry %d\n", u.name(), entry);
  }
  HostVuRun run{u.id, u.data.data(), u.qwords()};
  run.top = r.top;
  run.itop = r.itop;
  run.entry = entry;
  it->second(run);
  u.continueAt = run.continueAt;
}

// Words of data that an UNPACK code takes.
uint32_t unpackWords(const Unit& u, uint32_t code) {
  uint32_t cmd = (code >> 24) & 0x7F;
  uint32_t vn = (cmd >> 2) & 3, vl = cmd & 3;
  uint32_t num = (code >> 16) & 0xFF;
  if (num == 0) num = 256;
  uint32_t cl = u.r.cl, wl = u.r.wl;
  uint32_t elements = num;
  if (wl > cl) elements = (num / wl) * cl + std::min(num % wl, cl);
  uint32_t bits = vl == 3 ? 16 : (vn + 1) * (32u >> vl);
  return (elements * bits + 31) / 32;
}

// n elements of four fields of `size` bytes (1 or 2) each, to quadwords of
// four words: each field sign-extended, or zero-extended with usn.
template <uint32_t size>
void widenFields(uint8_t* out, const uint8_t* in, uint32_t n, bool usn) {
  uint32_t i = 0;
#if VIF_WIDEN_LANES
  // Each field's bytes repeated up its word (by unpacking the data with
  // itself), then shifted down: arithmetically to extend the sign, logically
  // for zeros. One 16-byte load holds 16 / (4 * size) elements.
  constexpr uint32_t per = 4 / size;
  const auto down = [usn](__m128i v) {
    return usn ? _mm_srli_epi32(v, 32 - 8 * size) : _mm_srai_epi32(v, 32 - 8 * size);
  };
  for (; i + per <= n; i += per) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * size * i));
    uint8_t* const o = out + 16 * i;
    if constexpr (size == 1) {
      const __m128i lo = _mm_unpacklo_epi8(x, x), hi = _mm_unpackhi_epi8(x, x);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), down(_mm_unpacklo_epi16(lo, lo)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), down(_mm_unpackhi_epi16(lo, lo)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), down(_mm_unpacklo_epi16(hi, hi)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48), down(_mm_unpackhi_epi16(hi, hi)));
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), down(_mm_unpacklo_epi16(x, x)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), down(_mm_unpackhi_epi16(x, x)));
    }
  }
#endif
  for (; i < n; ++i) {
    uint32_t f[4];
    for (uint32_t c = 0; c < 4; ++c) {
      const uint8_t* at = in + size * (4 * i + c);
      if constexpr (size == 2) {
        uint16_t h;
        std::memcpy(&h, at, 2);
        f[c] = usn ? h : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h)));
      } else {
        f[c] = usn ? *at : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*at)));
      }
    }
    std::memcpy(out + 16 * i, f, 16);
  }
}

// src: the code's data, wherever it is.
void unpack(Unit& u, const uint8_t* src) {
  HostVifRegisters& r = u.r;
  uint32_t code = u.code;
  uint32_t cmd = (code >> 24) & 0x7F;
  uint32_t vn = (cmd >> 2) & 3, vl = cmd & 3;
  bool masked = (cmd >> 4) & 1;
  uint32_t num = (code >> 16) & 0xFF;
  if (num == 0) num = 256;
  uint32_t imm = code & 0xFFFF;
  bool usn = (imm >> 14) & 1;
  uint32_t addr = imm & 0x3FF;
  if (u.id == HostVif::Vif1 && ((imm >> 15) & 1)) addr += r.tops;
  uint32_t cl = r.cl, wl = r.wl;
  uint32_t bitPos = 0;
  auto take = [&](uint32_t bits) -> uint32_t {
    uint32_t v = 0;
    for (uint32_t b = 0; b < bits; b += 8) v |= static_cast<uint32_t>(src[(bitPos + b) / 8]) << b;
    bitPos += bits;
    if (bits == 32) return v;
    uint32_t signBit = 1u << (bits - 1);
    if (!usn && (v & signBit)) v |= ~((signBit << 1) - 1);
    return v;
  };
  uint32_t qwords = u.qwords();
  if (!masked && r.mode == 0 && wl <= cl && vl != 3) {
    // The usual form: every element carries data, written whole as it is.
    // The element's size and count are fixed for the loop, and the
    // destination steps through each write cycle without a division.
    uint8_t* const data = u.data.data();
    auto run = [&](auto sizeTag, auto vnTag) {
      constexpr uint32_t size = decltype(sizeTag)::value, fields = decltype(vnTag)::value;
      constexpr uint32_t comps = fields + 1;
      if constexpr (size == 4 && comps == 4) {
        if (wl == cl) {
          // Whole quadwords to consecutive places: copied as they lie, in a
          // piece up to each place where memory wraps.
          uint32_t at = addr < qwords ? addr : addr % qwords;
          for (uint32_t done = 0; done < num;) {
            const uint32_t n = std::min(num - done, qwords - at);
            std::memcpy(data + 16 * at, src + 16 * static_cast<size_t>(done), 16 * static_cast<size_t>(n));
            done += n;
            at = 0;
          }
          return;
        }
      }
      if constexpr (size < 4 && comps == 4) {
        if (wl == cl) {
          // Narrow fields of four to consecutive places, widened a run at a
          // time up to each place where memory wraps.
          uint32_t at = addr < qwords ? addr : addr % qwords;
          for (uint32_t done = 0; done < num;) {
            const uint32_t n = std::min(num - done, qwords - at);
            widenFields<size>(data + 16 * at, src + 4 * size * static_cast<size_t>(done), n, usn);
            done += n;
            at = 0;
          }
          return;
        }
      }
      uint32_t base = addr, inCycle = 0;
      for (uint32_t i = 0; i < num; ++i) {
        // Each field straight into a register: words built in an array on
        // the stack and then copied as one quadword wait for the stores.
        const uint8_t* at = src + static_cast<size_t>(i) * comps * size;
        auto field = [&](uint32_t c) -> uint32_t {
          if constexpr (size == 4) {
            uint32_t w;
            std::memcpy(&w, at + 4 * c, 4);
            return w;
          } else if constexpr (size == 2) {
            uint16_t h;
            std::memcpy(&h, at + 2 * c, 2);
            return usn ? h : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h)));
          } else {
            return usn ? at[c] : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(at[c])));
          }
        };
        const uint32_t v0 = field(0);
        uint32_t v1 = 0, v2 = 0, v3 = 0;
        if constexpr (comps > 1) v1 = field(1);
        if constexpr (comps > 2) v2 = field(2);
        if constexpr (comps > 3) v3 = field(3);
        uint32_t f[4];
        if constexpr (fields == 0) {
          f[0] = f[1] = f[2] = f[3] = v0;
        } else if constexpr (fields == 1) {
          f[0] = v0; f[1] = v1; f[2] = v0; f[3] = v1;
        } else {
          // A triple's w is 0.
          f[0] = v0; f[1] = v1; f[2] = v2; f[3] = v3;
        }
        const uint32_t dest = base + inCycle;
        std::memcpy(data + 16 * (dest < qwords ? dest : dest % qwords), f, 16);
        if (++inCycle == wl) {
          inCycle = 0;
          base += cl;
        }
      }
    };
    auto withFields = [&](auto sizeTag) {
      switch (vn) {
        case 0: run(sizeTag, std::integral_constant<uint32_t, 0>{}); break;
        case 1: run(sizeTag, std::integral_constant<uint32_t, 1>{}); break;
        case 2: run(sizeTag, std::integral_constant<uint32_t, 2>{}); break;
        default: run(sizeTag, std::integral_constant<uint32_t, 3>{}); break;
      }
    };
    switch (4u >> vl) {
      case 4: withFields(std::integral_constant<uint32_t, 4>{}); break;
      case 2: withFields(std::integral_constant<uint32_t, 2>{}); break;
      default: withFields(std::integral_constant<uint32_t, 1>{}); break;
    }
    return;
  }
  for (uint32_t i = 0; i < num; ++i) {
    uint32_t dest, cycle;
    bool hasData;
    if (wl <= cl) {
      dest = addr + (i / wl) * cl + (i % wl);
      cycle = i % wl;
      hasData = true;
    } else {
      dest = addr + i;
      cycle = i % wl;
      hasData = cycle < cl;
    }
    uint32_t f[4] = {r.row[0], r.row[1], r.row[2], r.row[3]};
    if (hasData) {
      if (vl == 3) {
        uint32_t v = take(16) & 0xFFFF;
        f[0] = (v & 0x1F) << 3;
        f[1] = ((v >> 5) & 0x1F) << 3;
        f[2] = ((v >> 10) & 0x1F) << 3;
        f[3] = ((v >> 15) & 1) << 7;
      } else {
        uint32_t size = 32u >> vl;
        uint32_t v[4] = {};
        for (uint32_t c = 0; c <= vn; ++c) v[c] = take(size);
        switch (vn) {
          case 0: f[0] = f[1] = f[2] = f[3] = v[0]; break;
          // Fields a format does not carry: a pair repeats, a triple's w is 0.
          case 1: f[0] = v[0]; f[1] = v[1]; f[2] = v[0]; f[3] = v[1]; break;
          case 2: f[0] = v[0]; f[1] = v[1]; f[2] = v[2]; f[3] = 0; break;
          default: for (int c = 0; c < 4; ++c) f[c] = v[c]; break;
        }
      }
      if (r.mode == 1) {
        for (int c = 0; c < 4; ++c) f[c] += r.row[c];
      } else if (r.mode == 2) {
        for (int c = 0; c < 4; ++c) f[c] = r.row[c] = r.row[c] + f[c];
      }
    }
    uint32_t* out = reinterpret_cast<uint32_t*>(u.data.data() + 16 * (dest % qwords));
    uint32_t row = cycle < 3 ? cycle : 3;
    for (int c = 0; c < 4; ++c) {
      uint32_t m = masked ? (r.mask >> (2 * (4 * row + c))) & 3 : 0;
      switch (m) {
        case 0: out[c] = hasData ? f[c] : r.row[c]; break;  // filled cells take the row
        case 1: out[c] = r.row[c]; break;
        case 2: out[c] = r.col[row]; break;
        default: break;  // write-protected
      }
    }
  }
}

// The code is complete: carry it out.
void execute(Unit& u) {
  HostVifRegisters& r = u.r;
  uint32_t cmd = (u.code >> 24) & 0x7F;
  uint32_t imm = u.code & 0xFFFF;
  if ((cmd & 0x60) == 0x60) {
    unpack(u, reinterpret_cast<const uint8_t*>(u.words.data()));
    return;
  }
  switch (cmd) {
    case kStmask: r.mask = u.words[0]; break;
    case kStrow: for (int i = 0; i < 4; ++i) r.row[i] = u.words[i]; break;
    case kStcol: for (int i = 0; i < 4; ++i) r.col[i] = u.words[i]; break;
    case kMpg: {
      uint32_t n = (u.code >> 16) & 0xFF;
      if (n == 0) n = 256;
      for (uint32_t k = 0; k < n; ++k) {
        u.micro[(imm + k) % u.micro.size()] = u.words[2 * k] | static_cast<uint64_t>(u.words[2 * k + 1]) << 32;
      }
      break;
    }
    default: break;
  }
}

// A code word arrives: immediate codes act now, others start waiting for data.
void startCode(Unit& u, uint32_t code) {
  HostVifRegisters& r = u.r;
  uint32_t cmd = (code >> 24) & 0x7F;
  uint32_t imm = code & 0xFFFF;
  bool vif1 = u.id == HostVif::Vif1;
  if (code & 0x80000000u) hostFatal("%s: code 0x%08x asks for an interrupt, which the host does not give\n", u.name(), code);
  u.code = code;
  u.words.clear();
  if ((cmd & 0x60) == 0x60) {
    if ((cmd & 3) == 3 && ((cmd >> 2) & 3) != 3) hostFatal("%s: invalid UNPACK format in 0x%08x\n", u.name(), code);
    if (r.wl == 0) hostFatal("%s: UNPACK with a write length of 0\n", u.name());
    u.wordsLeft = unpackWords(u, code);
    u.busy = u.wordsLeft > 0;
    if (!u.busy) execute(u);
    return;
  }
  switch (cmd) {
    case kNop:
    case kFlushe:
    case kFlush:
    case kFlusha:
      return;  // everything before has already run
    case kStcycl:
      r.cl = imm & 0xFF;
      r.wl = (imm >> 8) & 0xFF;
      return;
    case kStmod: r.mode = imm & 3; return;
    case kMark: r.mark = imm; return;
    case kItop: r.itops = imm & 0x3FF; return;
    case kMscal:
    case kMscalf: runProgram(u, static_cast<int>(imm)); return;
    case kMscnt:
      if (u.continueAt < 0) hostFatal("%s: MSCNT with no program to continue\n", u.name());
      runProgram(u, u.continueAt);
      return;
    case kStmask: u.wordsLeft = 1; break;
    case kStrow:
    case kStcol: u.wordsLeft = 4; break;
    case kMpg: {
      if (u.position & 1) hostFatal("%s: MPG code words not 64-bit aligned\n", u.name());
      uint32_t n = (code >> 16) & 0xFF;
      u.wordsLeft = 2 * (n == 0 ? 256 : n);
      break;
    }
    case kOffset:
    case kBase:
    case kMskpath3:
    case kDirect:
    case kDirectHl:
      if (!vif1) hostFatal("%s: code 0x%08x is VIF1's only\n", u.name(), code);
      if (cmd == kOffset) {
        r.offset = imm & 0x3FF;
        r.dbf = 0;
        r.tops = r.base;
        return;
      }
      if (cmd == kBase) {
        r.base = imm & 0x3FF;
        return;
      }
      if (cmd == kMskpath3) return;  // PATH3 transfers run whole, so there is nothing to hold back
      if (u.position != 0) hostFatal("%s: DIRECT data not on a quadword boundary\n", u.name());
      u.directLeft = imm == 0 ? 65536 : imm;
      u.directQword.clear();
      u.busy = true;
      return;
    default: hostFatal("%s: unknown code 0x%08x\n", u.name(), code);
  }
  u.busy = true;
}

void feedWord(Unit& u, uint32_t w) {
  u.position = (u.position + 1) & 3;
  if (!u.busy) {
    startCode(u, w);
    return;
  }
  if (u.directLeft > 0) {
    uint8_t b[4];
    std::memcpy(b, &w, 4);
    u.directQword.insert(u.directQword.end(), b, b + 4);
    if (u.directQword.size() == 16) {
      hostGsFeed(HostGifPath::Path2, u.directQword.data(), 1);
      u.directQword.clear();
      if (--u.directLeft == 0) u.busy = false;
    }
    return;
  }
  u.words.push_back(w);
  if (--u.wordsLeft == 0) {
    u.busy = false;
    execute(u);
  }
}

}  // namespace

void HostVuRun::kick(uint32_t qword) const {
  HostAllocScope hostAllocScope;
  hostGsKick(data, dataQwords, qword);
}

uint8_t* hostVuData(HostVif v) {
  HostAllocScope hostAllocScope;
  return unit(v).data.data();
}
uint32_t hostVuDataQwords(HostVif v) {
  HostAllocScope hostAllocScope;
  return unit(v).qwords();
}
uint64_t hostVuMicroWord(HostVif v, uint32_t address) {
  HostAllocScope hostAllocScope;
  const Unit& u = unit(v);
  return u.micro[address % u.micro.size()];
}

void hostVuSetProgram(HostVif v, int entry, HostMicroprogram program) {
  HostAllocScope hostAllocScope;
  Unit& u = unit(v);
  if (program) {
    u.programs[entry] = program;
  } else {
    u.programs.erase(entry);
  }
}

HostMicroprogram hostVuProgram(HostVif v, int entry) {
  HostAllocScope hostAllocScope;
  Unit& u = unit(v);
  auto it = u.programs.find(entry);
  return it == u.programs.end() ? nullptr : it->second;
}

void hostVifFeed(HostVif v, const void* qwords, size_t qwordCount, int firstWord) {
  HostAllocScope hostAllocScope;
  Unit& u = unit(v);
  const uint8_t* p = static_cast<const uint8_t*>(qwords);
  const size_t end = 4 * qwordCount;
  for (size_t k = static_cast<size_t>(firstWord); k < end;) {
    if (u.directLeft > 0 && u.directQword.empty() && (k & 3) == 0) {
      // DIRECT's whole quadwords here go to the GS together, as they lie: one
      // at a time, each would start the GS's reading of its tag afresh.
      const size_t n = std::min<size_t>(u.directLeft, (end - k) / 4);
      hostGsFeed(HostGifPath::Path2, p + 4 * k, n);
      k += 4 * n;
      u.position = 0;
      u.directLeft -= static_cast<uint32_t>(n);
      if (u.directLeft == 0) u.busy = false;
      continue;
    }
    if (u.busy && u.directLeft == 0 && u.wordsLeft > 0) {
      // A code's data: as many of its words as are here, at once.
      const size_t n = std::min<size_t>(u.wordsLeft, end - k);
      if (n == u.wordsLeft && u.words.empty() && ((u.code >> 24) & 0x60) == 0x60) {
        // An UNPACK's data all here: unpacked from where it lies, not copied first.
        const uint8_t* data = p + 4 * k;
        k += n;
        u.position = static_cast<uint32_t>(k & 3);
        u.wordsLeft = 0;
        u.busy = false;
        unpack(u, data);
        continue;
      }
      const size_t had = u.words.size();
      u.words.resize(had + n);
      std::memcpy(u.words.data() + had, p + 4 * k, 4 * n);
      k += n;
      u.position = static_cast<uint32_t>(k & 3);
      u.wordsLeft -= static_cast<uint32_t>(n);
      if (u.wordsLeft == 0) {
        u.busy = false;
        execute(u);
      }
      continue;
    }
    uint32_t w;
    std::memcpy(&w, p + 4 * k, 4);
    u.position = static_cast<uint32_t>(k & 3);
    feedWord(u, w);
    ++k;
  }
}

bool hostVifIdle(HostVif v) {
  HostAllocScope hostAllocScope;
  return !unit(v).busy;
}

HostVifRegisters hostVifRegisters(HostVif v) {
  HostAllocScope hostAllocScope;
  return unit(v).r;
}

void hostVifReset(HostVif v) {
  HostAllocScope hostAllocScope;
  Unit& u = unit(v);
  u.r = HostVifRegisters{};
  u.busy = false;
  u.wordsLeft = 0;
  u.directLeft = 0;
  u.words.clear();
  u.directQword.clear();
  u.continueAt = -1;
  u.position = 0;
}

void hostVuClearMemory() {
  HostAllocScope hostAllocScope;
  for (HostVif v : {HostVif::Vif0, HostVif::Vif1}) {
    Unit& u = unit(v);
    std::fill(u.data.begin(), u.data.end(), 0);
    std::fill(u.micro.begin(), u.micro.end(), 0);
  }
}
