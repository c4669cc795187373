// The level-script abstract machine (see amx.h).
#include "platform/amx.h"

#include <cstdarg>
#include <cstring>

#include "platform/hostmem.h"

namespace {

constexpr int16_t kFlagCompact = 0x04;
constexpr int kDefSize = 8;
constexpr int64_t kMaxMemory = 16 * 1024 * 1024;  // data, heap and stack of one image
constexpr cell kUnpackedMax = 0x00FFFFFF;
constexpr cell kAllotMargin = 16 * 4;  // cells kept free between heap and stack by amx_Allot

uint32_t readU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

cell loadCell(const uint8_t* p) { return static_cast<cell>(readU32(p)); }
void storeCell(uint8_t* p, cell v) {
  const auto u = static_cast<ucell>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

AmxFileHeader readHeader(const uint8_t* p) {
  AmxFileHeader h{};
  h.size = static_cast<int32_t>(readU32(p));
  h.magic = readU16(p + 4);
  h.fileVersion = p[6];
  h.amxVersion = p[7];
  h.flags = static_cast<int16_t>(readU16(p + 8));
  h.defsize = static_cast<int16_t>(readU16(p + 10));
  int32_t* fields[] = {&h.cod, &h.dat, &h.hea, &h.stp, &h.cip, &h.publics,
                       &h.natives, &h.libraries, &h.pubvars, &h.tags, &h.nametable};
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) *fields[i] = static_cast<int32_t>(readU32(p + 12 + 4 * i));
  return h;
}

// Reads one table of {address, name offset} records.
int readTable(AMX* amx, const uint8_t* image, const AmxFileHeader& h, int32_t from, int32_t to,
              std::vector<AmxEntry>& out, std::vector<uint32_t>& nameOffsets) {
  if (from < static_cast<int32_t>(kAmxHeaderSize) || to < from || to > h.size || (to - from) % kDefSize) {
    return AMX_ERR_FORMAT;
  }
  (void)amx;
  for (int32_t at = from; at < to; at += kDefSize) {
    AmxEntry e{readU32(image + at), nullptr};
    const uint32_t nameOfs = readU32(image + at + 4);
    if (nameOfs >= static_cast<uint32_t>(h.size)) return AMX_ERR_FORMAT;
    const void* nul = std::memchr(image + nameOfs, 0, static_cast<size_t>(h.size) - nameOfs);
    if (!nul || nul == image + nameOfs) return AMX_ERR_FORMAT;
    out.push_back(e);
    nameOffsets.push_back(nameOfs);
  }
  return AMX_ERR_NONE;
}

// Data memory: an access of len bytes at addr must lie wholly in the data and
// heap below hea or in the stack from stk to stp.
inline bool inData(cell addr, int64_t len, cell hea, cell stk, cell stp) {
  const int64_t a = addr;
  return (a >= 0 && a + len <= hea) || (a >= stk && a + len <= stp);
}

int restoreAndFail(AMX* amx, cell* retval, int err, cell cip, cell frm, cell stk, cell hea) {
  amx->cip = cip;
  amx->frm = frm;
  amx->stk = stk;
  amx->hea = hea;
  amx->error = AMX_ERR_NONE;
  if (retval) *retval = -1;
  return err;
}

}  // namespace

int amx_InitSized(AMX* amx, const void* program, size_t available) {
  HostAllocScope hostAllocScope;
  if (!amx) return AMX_ERR_INIT;
  amx_Cleanup(amx);
  if (!program || available < kAmxHeaderSize) return AMX_ERR_FORMAT;
  const auto* image = static_cast<const uint8_t*>(program);
  const AmxFileHeader h = readHeader(image);
  if (h.magic != kAmxMagic) return AMX_ERR_FORMAT;
  if (h.fileVersion != kAmxFileVersion) return AMX_ERR_VERSION;
  if (h.defsize != kDefSize || (h.flags & kFlagCompact)) return AMX_ERR_FORMAT;
  if (h.size < static_cast<int32_t>(kAmxHeaderSize) || static_cast<size_t>(h.size) > available) return AMX_ERR_FORMAT;
  if (h.cod < static_cast<int32_t>(kAmxHeaderSize) || h.cod % 4 || h.dat < h.cod || h.dat % 4 || h.hea < h.dat ||
      h.hea % 4 || h.hea > h.size || h.stp < h.hea || h.stp % 4 || int64_t{h.stp} - h.dat > kMaxMemory) {
    return AMX_ERR_FORMAT;
  }
  const int32_t codeBytes = h.dat - h.cod;
  if (h.cip != -1 && (h.cip < 0 || h.cip % 4 || h.cip >= codeBytes)) return AMX_ERR_FORMAT;

  std::vector<AmxEntry> publics, natives;
  std::vector<uint32_t> publicNames, nativeNames;
  int err = readTable(amx, image, h, h.publics, h.natives, publics, publicNames);
  if (!err) err = readTable(amx, image, h, h.natives, h.libraries, natives, nativeNames);
  if (err) return err;
  for (const AmxEntry& p : publics) {
    if (p.address % 4 || p.address >= static_cast<uint32_t>(codeBytes)) return AMX_ERR_FORMAT;
  }

  // Names are copied together so that entries can point at them.
  std::vector<size_t> at;
  for (uint32_t ofs : publicNames) {
    at.push_back(amx->names.size());
    const char* s = reinterpret_cast<const char*>(image + ofs);
    amx->names.insert(amx->names.end(), s, s + std::strlen(s) + 1);
  }
  for (uint32_t ofs : nativeNames) {
    at.push_back(amx->names.size());
    const char* s = reinterpret_cast<const char*>(image + ofs);
    amx->names.insert(amx->names.end(), s, s + std::strlen(s) + 1);
  }
  size_t k = 0;
  for (AmxEntry& p : publics) p.name = amx->names.data() + at[k++];
  for (AmxEntry& n : natives) n.name = amx->names.data() + at[k++];
  amx->publics = std::move(publics);
  amx->natives = std::move(natives);
  amx->nativeFuncs.assign(amx->natives.size(), nullptr);
  for (size_t i = 1; i < amx->publics.size(); ++i) {
    if (std::strcmp(amx->publics[i - 1].name, amx->publics[i].name) >= 0) amx->publicsSorted = false;
  }

  amx->code.resize(static_cast<size_t>(codeBytes / 4));
  for (size_t i = 0; i < amx->code.size(); ++i) amx->code[i] = loadCell(image + h.cod + 4 * i);
  const size_t memBytes = static_cast<size_t>(h.stp - h.dat);
  amx->data.assign(memBytes + kAmxGuardCells * 4, 0);
  std::memcpy(amx->data.data(), image + h.dat, static_cast<size_t>(h.hea - h.dat));

  amx->hlw = amx->hea = h.hea - h.dat;
  amx->stp = amx->stk = static_cast<cell>(memBytes);
  amx->frm = amx->stk;
  amx->cip = 0;
  amx->pri = amx->alt = 0;
  amx->mainEntry = h.cip;
  amx->error = AMX_ERR_NONE;
  amx->depth = 0;
  amx->initialised = true;
  return AMX_ERR_NONE;
}

int amx_Init(AMX* amx, void* program) {
  if (!program) return AMX_ERR_FORMAT;
  const int32_t size = static_cast<int32_t>(readU32(static_cast<const uint8_t*>(program)));
  if (size < static_cast<int32_t>(kAmxHeaderSize)) return AMX_ERR_FORMAT;
  return amx_InitSized(amx, program, static_cast<size_t>(size));
}

int amx_Cleanup(AMX* amx) {
  HostAllocScope hostAllocScope;
  if (!amx) return AMX_ERR_INIT;
  *amx = AMX{};
  return AMX_ERR_NONE;
}

int amx_NumPublics(AMX* amx, int* number) {
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  *number = static_cast<int>(amx->publics.size());
  return AMX_ERR_NONE;
}

int amx_NumNatives(AMX* amx, int* number) {
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  *number = static_cast<int>(amx->natives.size());
  return AMX_ERR_NONE;
}

int amx_GetPublic(AMX* amx, int index, char* funcname, size_t size) {
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  if (index < 0 || static_cast<size_t>(index) >= amx->publics.size()) return AMX_ERR_INDEX;
  if (funcname && size) {
    std::strncpy(funcname, amx->publics[static_cast<size_t>(index)].name, size - 1);
    funcname[size - 1] = 0;
  }
  return AMX_ERR_NONE;
}

int amx_FindPublic(AMX* amx, const char* funcname, int* index) {
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  if (!funcname) return AMX_ERR_NOTFOUND;
  const auto& p = amx->publics;
  if (amx->publicsSorted) {
    size_t lo = 0, hi = p.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      const int c = std::strcmp(p[mid].name, funcname);
      if (c == 0) {
        *index = static_cast<int>(mid);
        return AMX_ERR_NONE;
      }
      if (c < 0) lo = mid + 1;
      else hi = mid;
    }
    return AMX_ERR_NOTFOUND;
  }
  for (size_t i = 0; i < p.size(); ++i) {
    if (std::strcmp(p[i].name, funcname) == 0) {
      *index = static_cast<int>(i);
      return AMX_ERR_NONE;
    }
  }
  return AMX_ERR_NOTFOUND;
}

int amx_Register(AMX* amx, const AMX_NATIVE_INFO* list, int number) {
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  int err = AMX_ERR_NONE;
  for (size_t i = 0; i < amx->natives.size(); ++i) {
    if (!amx->nativeFuncs[i] && list) {
      for (int j = 0; number < 0 ? list[j].name != nullptr : j < number; ++j) {
        if (list[j].name && std::strcmp(list[j].name, amx->natives[i].name) == 0) {
          amx->nativeFuncs[i] = list[j].func;
          break;
        }
      }
    }
    if (!amx->nativeFuncs[i]) err = AMX_ERR_NOTFOUND;
  }
  return err;
}

int amx_RaiseError(AMX* amx, int error) {
  if (!amx) return AMX_ERR_INIT;
  amx->error = error;
  return AMX_ERR_NONE;
}

int amx_Exec(AMX* amx, cell* retval, int index, int numparams, ...) {
  cell params[32];
  if (numparams < 0 || numparams > 32) {
    if (retval) *retval = -1;
    return AMX_ERR_PARAMS;
  }
  va_list ap;
  va_start(ap, numparams);
  for (int i = 0; i < numparams; ++i) params[i] = va_arg(ap, cell);
  va_end(ap);
  return amx_Execv(amx, retval, index, numparams, params);
}

int amx_Execv(AMX* amx, cell* retval, int index, int numparams, const cell* args) {
  if (!amx || !amx->initialised) {
    if (retval) *retval = -1;
    return AMX_ERR_INIT;
  }
  const cell cip0 = amx->cip, frm0 = amx->frm, stk0 = amx->stk, hea0 = amx->hea;
  if (amx->depth >= kAmxMaxDepth) return restoreAndFail(amx, retval, AMX_ERR_DEPTH, cip0, frm0, stk0, hea0);
  if (numparams < 0 || (numparams > 0 && !args)) {
    return restoreAndFail(amx, retval, AMX_ERR_PARAMS, cip0, frm0, stk0, hea0);
  }
  cell cip;
  if (index == AMX_EXEC_MAIN) {
    if (amx->mainEntry < 0) return restoreAndFail(amx, retval, AMX_ERR_INDEX, cip0, frm0, stk0, hea0);
    cip = amx->mainEntry;
  } else {
    if (index < 0 || static_cast<size_t>(index) >= amx->publics.size()) {
      return restoreAndFail(amx, retval, AMX_ERR_INDEX, cip0, frm0, stk0, hea0);
    }
    cip = static_cast<cell>(amx->publics[static_cast<size_t>(index)].address);
  }

  const cell* const code = amx->code.data();
  const ucell codeCells = static_cast<ucell>(amx->code.size());
  const ucell codeBytes = codeCells * 4;
  uint8_t* const mem = amx->data.data();
  const cell stp = amx->stp, hlw = amx->hlw;
  cell frm = frm0, stk = stk0, hea = hea0, pri = 0, alt = 0;
  int err = AMX_ERR_NONE;
  cell v = 0;
  uint64_t steps = 0;  // against the budget

#define ABORT(e)    \
  do {              \
    err = (e);      \
    goto fail;      \
  } while (0)
#define FETCH(dst)                                              \
  do {                                                          \
    if (static_cast<ucell>(cip) >= codeBytes) ABORT(AMX_ERR_CODE); \
    (dst) = code[static_cast<ucell>(cip) >> 2];                 \
    cip += 4;                                                   \
  } while (0)
#define JUMPTO(t)                                                                 \
  do {                                                                            \
    const cell t_ = (t);                                                          \
    if ((t_ & 3) || static_cast<ucell>(t_) >= codeBytes) ABORT(AMX_ERR_CODE);     \
    cip = t_;                                                                     \
  } while (0)
#define CHECK(addr, len) \
  if (!inData((addr), (len), hea, stk, stp)) ABORT(AMX_ERR_MEMACCESS)
#define READ(dst, addr)           \
  do {                            \
    const cell a_ = (addr);       \
    CHECK(a_, 4);                 \
    (dst) = loadCell(mem + a_);   \
  } while (0)
#define WRITE(addr, val)          \
  do {                            \
    const cell a_ = (addr);       \
    CHECK(a_, 4);                 \
    storeCell(mem + a_, (val));   \
  } while (0)
#define PUSH(val)                                          \
  do {                                                     \
    if (int64_t{stk} - 4 < hea) ABORT(AMX_ERR_STACKERR);   \
    stk -= 4;                                              \
    storeCell(mem + stk, (val));                           \
  } while (0)
#define POP(dst)                                         \
  do {                                                   \
    if (int64_t{stk} + 4 > stp) ABORT(AMX_ERR_STACKLOW); \
    (dst) = loadCell(mem + stk);                         \
    stk += 4;                                            \
  } while (0)
#define ADDC(a, b) static_cast<cell>(static_cast<ucell>(a) + static_cast<ucell>(b))
#define SUBC(a, b) static_cast<cell>(static_cast<ucell>(a) - static_cast<ucell>(b))
#define MULC(a, b) static_cast<cell>(static_cast<ucell>(a) * static_cast<ucell>(b))

  if (int64_t{stk} - 4 * (int64_t{numparams} + 2) < hea) {
    return restoreAndFail(amx, retval, AMX_ERR_STACKERR, cip0, frm0, stk0, hea0);
  }
  ++amx->depth;
  for (int i = numparams - 1; i >= 0; --i) PUSH(args[i]);
  PUSH(numparams * 4);
  PUSH(0);  // return address: code address 0 holds the image's closing HALT

  for (;;) {
    if (amx->stepBudget && ++steps > amx->stepBudget) ABORT(AMX_ERR_BUDGET);
    cell op;
    FETCH(op);
    switch (op) {
      case OP_LOAD_PRI: FETCH(v); READ(pri, v); break;
      case OP_LOAD_ALT: FETCH(v); READ(alt, v); break;
      case OP_LOAD_S_PRI: FETCH(v); READ(pri, ADDC(frm, v)); break;
      case OP_LOAD_S_ALT: FETCH(v); READ(alt, ADDC(frm, v)); break;
      case OP_LREF_PRI: FETCH(v); READ(v, v); READ(pri, v); break;
      case OP_LREF_ALT: FETCH(v); READ(v, v); READ(alt, v); break;
      case OP_LREF_S_PRI: FETCH(v); READ(v, ADDC(frm, v)); READ(pri, v); break;
      case OP_LREF_S_ALT: FETCH(v); READ(v, ADDC(frm, v)); READ(alt, v); break;
      case OP_LOAD_I: READ(pri, pri); break;
      case OP_LODB_I:
        FETCH(v);
        if (v == 1) { CHECK(pri, 1); pri = mem[pri]; }
        else if (v == 2) { CHECK(pri, 2); pri = mem[pri] | mem[pri + 1] << 8; }
        else if (v == 4) { READ(pri, pri); }
        else ABORT(AMX_ERR_INVINSTR);
        break;
      case OP_CONST_PRI: FETCH(pri); break;
      case OP_CONST_ALT: FETCH(alt); break;
      case OP_ADDR_PRI: FETCH(v); pri = ADDC(frm, v); break;
      case OP_ADDR_ALT: FETCH(v); alt = ADDC(frm, v); break;
      case OP_STOR_PRI: FETCH(v); WRITE(v, pri); break;
      case OP_STOR_ALT: FETCH(v); WRITE(v, alt); break;
      case OP_STOR_S_PRI: FETCH(v); WRITE(ADDC(frm, v), pri); break;
      case OP_STOR_S_ALT: FETCH(v); WRITE(ADDC(frm, v), alt); break;
      case OP_SREF_PRI: FETCH(v); READ(v, v); WRITE(v, pri); break;
      case OP_SREF_ALT: FETCH(v); READ(v, v); WRITE(v, alt); break;
      case OP_SREF_S_PRI: FETCH(v); READ(v, ADDC(frm, v)); WRITE(v, pri); break;
      case OP_SREF_S_ALT: FETCH(v); READ(v, ADDC(frm, v)); WRITE(v, alt); break;
      case OP_STOR_I: WRITE(alt, pri); break;
      case OP_STRB_I:
        FETCH(v);
        if (v == 1) { CHECK(alt, 1); mem[alt] = static_cast<uint8_t>(pri); }
        else if (v == 2) { CHECK(alt, 2); mem[alt] = static_cast<uint8_t>(pri); mem[alt + 1] = static_cast<uint8_t>(pri >> 8); }
        else if (v == 4) { WRITE(alt, pri); }
        else ABORT(AMX_ERR_INVINSTR);
        break;
      case OP_LIDX: READ(pri, ADDC(alt, MULC(pri, 4))); break;
      case OP_LIDX_B: FETCH(v); READ(pri, ADDC(alt, static_cast<ucell>(pri) << (v & 31))); break;
      case OP_IDXADDR: pri = ADDC(alt, MULC(pri, 4)); break;
      case OP_IDXADDR_B: FETCH(v); pri = ADDC(alt, static_cast<ucell>(pri) << (v & 31)); break;
      // Byte addresses inside a packed cell count from its most significant byte.
      case OP_ALIGN_PRI: FETCH(v); if (v >= 0 && v < 4) pri ^= 4 - v; break;
      case OP_ALIGN_ALT: FETCH(v); if (v >= 0 && v < 4) alt ^= 4 - v; break;
      case OP_LCTRL:
        FETCH(v);
        switch (v) {
          case 0: pri = 0; break;  // code and data are each their own space here
          case 1: pri = 0; break;
          case 2: pri = hea; break;
          case 3: pri = stp; break;
          case 4: pri = stk; break;
          case 5: pri = frm; break;
          case 6: pri = cip; break;
          default: ABORT(AMX_ERR_INVINSTR);
        }
        break;
      case OP_SCTRL:
        FETCH(v);
        switch (v) {
          case 2:
            if (pri < hlw || pri > stk) ABORT(AMX_ERR_HEAPLOW);
            hea = pri;
            break;
          case 4:
            if (pri < hea || pri > stp) ABORT(AMX_ERR_STACKERR);
            stk = pri;
            break;
          case 5: frm = pri; break;
          case 6: JUMPTO(pri); break;
          default: ABORT(AMX_ERR_INVINSTR);
        }
        break;
      case OP_MOVE_PRI: pri = alt; break;
      case OP_MOVE_ALT: alt = pri; break;
      case OP_XCHG: v = pri; pri = alt; alt = v; break;
      case OP_PUSH_PRI: PUSH(pri); break;
      case OP_PUSH_ALT: PUSH(alt); break;
      case OP_PUSH_R:
        FETCH(v);
        if (v < 0 || int64_t{stk} - 4 * int64_t{v} < hea) ABORT(AMX_ERR_STACKERR);
        while (v-- > 0) PUSH(pri);
        break;
      case OP_PUSH_C: FETCH(v); PUSH(v); break;
      case OP_PUSH: FETCH(v); READ(v, v); PUSH(v); break;
      case OP_PUSH_S: FETCH(v); READ(v, ADDC(frm, v)); PUSH(v); break;
      case OP_POP_PRI: POP(pri); break;
      case OP_POP_ALT: POP(alt); break;
      case OP_STACK: {
        FETCH(v);
        const int64_t n = int64_t{stk} + v;
        if (n < hea) ABORT(AMX_ERR_STACKERR);
        if (n > stp) ABORT(AMX_ERR_STACKLOW);
        alt = stk;
        stk = static_cast<cell>(n);
        break;
      }
      case OP_HEAP: {
        FETCH(v);
        const int64_t n = int64_t{hea} + v;
        if (n < hlw) ABORT(AMX_ERR_HEAPLOW);
        if (n > stk) ABORT(AMX_ERR_STACKERR);
        alt = hea;
        hea = static_cast<cell>(n);
        break;
      }
      case OP_PROC: PUSH(frm); frm = stk; break;
      case OP_RET: POP(frm); POP(v); JUMPTO(v); break;
      case OP_RETN: {
        POP(frm);
        cell to, n;
        POP(to);
        POP(n);
        const int64_t s = int64_t{stk} + n;
        if (n < 0 || s > stp) ABORT(AMX_ERR_STACKLOW);
        stk = static_cast<cell>(s);
        JUMPTO(to);
        break;
      }
      case OP_CALL: FETCH(v); PUSH(cip); JUMPTO(v); break;
      case OP_CALL_PRI: PUSH(cip); JUMPTO(pri); break;
      case OP_JUMP: FETCH(v); JUMPTO(v); break;
      case OP_JREL: FETCH(v); JUMPTO(ADDC(cip, v)); break;
      case OP_JZER: FETCH(v); if (pri == 0) JUMPTO(v); break;
      case OP_JNZ: FETCH(v); if (pri != 0) JUMPTO(v); break;
      case OP_JEQ: FETCH(v); if (pri == alt) JUMPTO(v); break;
      case OP_JNEQ: FETCH(v); if (pri != alt) JUMPTO(v); break;
      case OP_JLESS: FETCH(v); if (static_cast<ucell>(pri) < static_cast<ucell>(alt)) JUMPTO(v); break;
      case OP_JLEQ: FETCH(v); if (static_cast<ucell>(pri) <= static_cast<ucell>(alt)) JUMPTO(v); break;
      case OP_JGRTR: FETCH(v); if (static_cast<ucell>(pri) > static_cast<ucell>(alt)) JUMPTO(v); break;
      case OP_JGEQ: FETCH(v); if (static_cast<ucell>(pri) >= static_cast<ucell>(alt)) JUMPTO(v); break;
      case OP_JSLESS: FETCH(v); if (pri < alt) JUMPTO(v); break;
      case OP_JSLEQ: FETCH(v); if (pri <= alt) JUMPTO(v); break;
      case OP_JSGRTR: FETCH(v); if (pri > alt) JUMPTO(v); break;
      case OP_JSGEQ: FETCH(v); if (pri >= alt) JUMPTO(v); break;
      case OP_SHL: pri = static_cast<cell>(static_cast<ucell>(pri) << (alt & 31)); break;
      case OP_SHR: pri = static_cast<cell>(static_cast<ucell>(pri) >> (alt & 31)); break;
      case OP_SSHR: pri >>= (alt & 31); break;
      case OP_SHL_C_PRI: FETCH(v); pri = static_cast<cell>(static_cast<ucell>(pri) << (v & 31)); break;
      case OP_SHL_C_ALT: FETCH(v); alt = static_cast<cell>(static_cast<ucell>(alt) << (v & 31)); break;
      case OP_SHR_C_PRI: FETCH(v); pri = static_cast<cell>(static_cast<ucell>(pri) >> (v & 31)); break;
      case OP_SHR_C_ALT: FETCH(v); alt = static_cast<cell>(static_cast<ucell>(alt) >> (v & 31)); break;
      case OP_SMUL: pri = MULC(pri, alt); break;
      case OP_SDIV:
      case OP_SDIV_ALT: {
        // Floored division: the remainder takes the divisor's sign.
        cell dividend = op == OP_SDIV ? pri : alt, divisor = op == OP_SDIV ? alt : pri;
        if (divisor == 0) ABORT(AMX_ERR_DIVIDE);
        if (divisor == -1) {
          pri = SUBC(0, dividend);
          alt = 0;
          break;
        }
        cell q = dividend / divisor, r = dividend % divisor;
        if (r != 0 && ((r < 0) != (divisor < 0))) {
          --q;
          r += divisor;
        }
        pri = q;
        alt = r;
        break;
      }
      case OP_UMUL: pri = MULC(pri, alt); break;
      case OP_UDIV:
      case OP_UDIV_ALT: {
        const ucell dividend = static_cast<ucell>(op == OP_UDIV ? pri : alt);
        const ucell divisor = static_cast<ucell>(op == OP_UDIV ? alt : pri);
        if (divisor == 0) ABORT(AMX_ERR_DIVIDE);
        pri = static_cast<cell>(dividend / divisor);
        alt = static_cast<cell>(dividend % divisor);
        break;
      }
      case OP_ADD: pri = ADDC(pri, alt); break;
      case OP_SUB: pri = SUBC(pri, alt); break;
      case OP_SUB_ALT: pri = SUBC(alt, pri); break;
      case OP_AND: pri &= alt; break;
      case OP_OR: pri |= alt; break;
      case OP_XOR: pri ^= alt; break;
      case OP_NOT: pri = !pri; break;
      case OP_NEG: pri = SUBC(0, pri); break;
      case OP_INVERT: pri = ~pri; break;
      case OP_ADD_C: FETCH(v); pri = ADDC(pri, v); break;
      case OP_SMUL_C: FETCH(v); pri = MULC(pri, v); break;
      case OP_ZERO_PRI: pri = 0; break;
      case OP_ZERO_ALT: alt = 0; break;
      case OP_ZERO: FETCH(v); WRITE(v, 0); break;
      case OP_ZERO_S: FETCH(v); WRITE(ADDC(frm, v), 0); break;
      case OP_SIGN_PRI: pri = static_cast<int8_t>(pri & 0xFF); break;
      case OP_SIGN_ALT: alt = static_cast<int8_t>(alt & 0xFF); break;
      case OP_EQ: pri = pri == alt; break;
      case OP_NEQ: pri = pri != alt; break;
      case OP_LESS: pri = static_cast<ucell>(pri) < static_cast<ucell>(alt); break;
      case OP_LEQ: pri = static_cast<ucell>(pri) <= static_cast<ucell>(alt); break;
      case OP_GRTR: pri = static_cast<ucell>(pri) > static_cast<ucell>(alt); break;
      case OP_GEQ: pri = static_cast<ucell>(pri) >= static_cast<ucell>(alt); break;
      case OP_SLESS: pri = pri < alt; break;
      case OP_SLEQ: pri = pri <= alt; break;
      case OP_SGRTR: pri = pri > alt; break;
      case OP_SGEQ: pri = pri >= alt; break;
      case OP_EQ_C_PRI: FETCH(v); pri = pri == v; break;
      case OP_EQ_C_ALT: FETCH(v); pri = alt == v; break;
      case OP_INC_PRI: pri = ADDC(pri, 1); break;
      case OP_INC_ALT: alt = ADDC(alt, 1); break;
      case OP_DEC_PRI: pri = SUBC(pri, 1); break;
      case OP_DEC_ALT: alt = SUBC(alt, 1); break;
      case OP_INC:
      case OP_DEC:
      case OP_INC_S:
      case OP_DEC_S:
      case OP_INC_I:
      case OP_DEC_I: {
        cell addr;
        if (op == OP_INC_I || op == OP_DEC_I) addr = pri;
        else {
          FETCH(addr);
          if (op == OP_INC_S || op == OP_DEC_S) addr = ADDC(frm, addr);
        }
        cell x;
        READ(x, addr);
        const bool up = op == OP_INC || op == OP_INC_S || op == OP_INC_I;
        WRITE(addr, up ? ADDC(x, 1) : SUBC(x, 1));
        break;
      }
      case OP_MOVS:
        FETCH(v);
        if (v < 0) ABORT(AMX_ERR_INVINSTR);
        CHECK(pri, v);
        CHECK(alt, v);
        std::memmove(mem + alt, mem + pri, static_cast<size_t>(v));
        break;
      case OP_CMPS: {
        FETCH(v);
        if (v < 0) ABORT(AMX_ERR_INVINSTR);
        CHECK(pri, v);
        CHECK(alt, v);
        const int c = std::memcmp(mem + alt, mem + pri, static_cast<size_t>(v));
        pri = c < 0 ? -1 : c > 0 ? 1 : 0;
        break;
      }
      case OP_FILL:
        FETCH(v);
        if (v < 0 || v % 4) ABORT(AMX_ERR_INVINSTR);
        CHECK(alt, v);
        for (cell i = 0; i < v; i += 4) storeCell(mem + alt + i, pri);
        break;
      case OP_HALT:
        FETCH(v);
        if (v != 0) ABORT(v);
        --amx->depth;
        amx->cip = cip0;
        amx->frm = frm0;
        amx->stk = stk0;
        amx->hea = hea0;
        amx->pri = pri;
        amx->alt = alt;
        amx->error = AMX_ERR_NONE;
        if (retval) *retval = pri;
        return AMX_ERR_NONE;
      case OP_BOUNDS: FETCH(v); if (static_cast<ucell>(pri) > static_cast<ucell>(v)) ABORT(AMX_ERR_BOUNDS); break;
      case OP_SYSREQ_PRI:
      case OP_SYSREQ_C: {
        if (op == OP_SYSREQ_C) FETCH(v);
        else v = pri;
        if (v < 0 || static_cast<size_t>(v) >= amx->nativeFuncs.size() || !amx->nativeFuncs[static_cast<size_t>(v)]) {
          ABORT(AMX_ERR_NOTFOUND);
        }
        // The argument block starts at the top of the stack: its byte count
        // and then the arguments.
        if (stk & 3) ABORT(AMX_ERR_STACKERR);
        CHECK(stk, 4);
        amx->cip = cip;
        amx->frm = frm;
        amx->stk = stk;
        amx->hea = hea;
        amx->pri = pri;
        amx->alt = alt;
        amx->error = AMX_ERR_NONE;
        const cell r = amx->nativeFuncs[static_cast<size_t>(v)](amx, reinterpret_cast<cell*>(mem + stk));
        if (amx->error != AMX_ERR_NONE) ABORT(amx->error);
        // A native may take heap (amx_Allot); nothing else of the machine moves.
        if (amx->hea < hlw || amx->hea > stk) ABORT(AMX_ERR_HEAPLOW);
        hea = amx->hea;
        pri = r;
        break;
      }
      case OP_FILE:
      case OP_SYMBOL:
        FETCH(v);
        if (v < 0 || v % 4) ABORT(AMX_ERR_INVINSTR);
        cip = ADDC(cip, v);
        break;
      case OP_LINE:
      case OP_SRANGE: FETCH(v); FETCH(v); break;
      case OP_SYMTAG: FETCH(v); break;
      case OP_JUMP_PRI: JUMPTO(pri); break;
      case OP_SWITCH: {
        FETCH(v);
        // v is the address of a CASETBL: its opcode, the case count, the
        // default address, then {value, address} pairs.
        if ((v & 3) || static_cast<ucell>(v) >= codeBytes) ABORT(AMX_ERR_CODE);
        const ucell tbl = static_cast<ucell>(v) >> 2;
        if (code[tbl] != OP_CASETBL || tbl + 2 >= codeCells) ABORT(AMX_ERR_CODE);
        const cell n = code[tbl + 1];
        if (n < 0 || tbl + 3 + 2 * static_cast<uint64_t>(n) > codeCells) ABORT(AMX_ERR_CODE);
        cell target = code[tbl + 2];
        for (cell i = 0; i < n; ++i) {
          if (code[tbl + 3 + 2 * static_cast<ucell>(i)] == pri) {
            target = code[tbl + 4 + 2 * static_cast<ucell>(i)];
            break;
          }
        }
        JUMPTO(target);
        break;
      }
      case OP_SWAP_PRI: READ(v, stk); WRITE(stk, pri); pri = v; break;
      case OP_SWAP_ALT: READ(v, stk); WRITE(stk, alt); alt = v; break;
      case OP_PUSHADDR: FETCH(v); PUSH(ADDC(frm, v)); break;
      case OP_NOP: break;
      // A direct native address cannot be trusted from an image, and a case
      // table is data that execution must never fall into.
      case OP_SYSREQ_D:
      case OP_CASETBL:
      case OP_NONE:
      default: ABORT(AMX_ERR_INVINSTR);
    }
  }

fail:
  --amx->depth;
  return restoreAndFail(amx, retval, err, cip0, frm0, stk0, hea0);

#undef ABORT
#undef FETCH
#undef JUMPTO
#undef CHECK
#undef READ
#undef WRITE
#undef PUSH
#undef POP
#undef ADDC
#undef SUBC
#undef MULC
}

int amx_GetAddr(AMX* amx, cell amx_addr, cell** phys_addr) {
  if (phys_addr) *phys_addr = nullptr;
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  if ((amx_addr & 3) || !inData(amx_addr, 4, amx->hea, amx->stk, amx->stp)) return AMX_ERR_MEMACCESS;
  if (phys_addr) *phys_addr = reinterpret_cast<cell*>(amx->data.data() + amx_addr);
  return AMX_ERR_NONE;
}

int amx_StrLen(const cell* cstring, int* length) {
  int len = 0;
  if (cstring) {
    if (static_cast<ucell>(*cstring) > kUnpackedMax) {
      for (;; ++cstring) {
        const ucell c = static_cast<ucell>(*cstring);
        int k = 0;
        for (int shift = 24; shift >= 0 && ((c >> shift) & 0xFF); shift -= 8) ++k;
        len += k;
        if (k < 4) break;
      }
    } else {
      while (cstring[len]) ++len;
    }
  }
  if (length) *length = len;
  return AMX_ERR_NONE;
}

int amx_GetString(char* dest, const cell* source, size_t size) {
  if (!dest || !size) return AMX_ERR_PARAMS;
  size_t n = 0;
  if (source) {
    if (static_cast<ucell>(*source) > kUnpackedMax) {
      for (bool end = false; !end; ++source) {
        const ucell c = static_cast<ucell>(*source);
        for (int shift = 24; shift >= 0; shift -= 8) {
          const char ch = static_cast<char>((c >> shift) & 0xFF);
          if (!ch || n + 1 >= size) {
            end = true;
            break;
          }
          dest[n++] = ch;
        }
      }
    } else {
      for (; source[n] && n + 1 < size; ++n) dest[n] = static_cast<char>(source[n]);
    }
  }
  dest[n] = 0;
  return AMX_ERR_NONE;
}

int amx_SetString(cell* dest, const char* source, int pack, size_t size) {
  if (!dest || !source || !size) return AMX_ERR_PARAMS;
  const size_t len = std::strlen(source);
  if (pack) {
    const size_t cells = size;
    const size_t chars = len < cells * 4 - 1 ? len : cells * 4 - 1;
    for (size_t i = 0; i <= chars / 4 && i < cells; ++i) dest[i] = 0;
    for (size_t i = 0; i < chars; ++i) {
      const ucell c = static_cast<unsigned char>(source[i]);
      dest[i / 4] = static_cast<cell>(static_cast<ucell>(dest[i / 4]) | c << (24 - 8 * (i % 4)));
    }
    return chars < len ? AMX_ERR_PARAMS : AMX_ERR_NONE;
  }
  const size_t chars = len < size - 1 ? len : size - 1;
  for (size_t i = 0; i < chars; ++i) dest[i] = static_cast<unsigned char>(source[i]);
  dest[chars] = 0;
  return chars < len ? AMX_ERR_PARAMS : AMX_ERR_NONE;
}

int amx_Allot(AMX* amx, int cells, cell* amx_addr, cell** phys_addr) {
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  if (cells < 0 || int64_t{amx->stk} - amx->hea - int64_t{cells} * 4 < kAllotMargin) return AMX_ERR_MEMORY;
  if (amx_addr) *amx_addr = amx->hea;
  if (phys_addr) *phys_addr = reinterpret_cast<cell*>(amx->data.data() + amx->hea);
  amx->hea += cells * 4;
  return AMX_ERR_NONE;
}

int amx_Release(AMX* amx, cell amx_addr) {
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  if (amx_addr >= amx->hlw && amx_addr < amx->hea) amx->hea = amx_addr;
  return AMX_ERR_NONE;
}
