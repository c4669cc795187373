// The level-script abstract machine (see amx.h).
#include "platform/amx.h"

#include <cstdarg>
#include <cstring>

#include "platform/hostmem.h"

namespace {

// An image with this flag is refused by amx_InitSized, which copies the code as plain four-byte
// cells.
constexpr int16_t kFlagCompact = 0x04;
// Bytes in one table record: a four-byte address, then a four-byte name offset.
constexpr int kDefSize = 8;
// Bounds stp - dat, and so the buffer amx_InitSized allocates on the word of the image's header.
constexpr int64_t kMaxMemory = 16 * 1024 * 1024;  // data, heap and stack of one image
// The string functions tell the two string forms apart by the first cell. Read as unsigned, a
// value above this has a character in its top byte and so starts a packed string; anything else is
// an unpacked string with one character to a cell.
constexpr cell kUnpackedMax = 0x00FFFFFF;
constexpr cell kAllotMargin = 16 * 4;  // cells kept free between heap and stack by amx_Allot

// Built byte by byte, so the image may lie at any alignment and is read as little-endian on every
// host.
uint32_t readU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

cell loadCell(const uint8_t* p) { return static_cast<cell>(readU32(p)); }
// Goes through ucell so that the shifts of a negative value are well defined; -2 is stored as FE
// FF FF FF. Script memory is little-endian whatever the host, and addr need not be a multiple of
// 4.
void storeCell(uint8_t* p, cell v) {
  const auto u = static_cast<ucell>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

// Checks nothing itself: the caller must have the whole header readable and must validate every
// field before using it as an offset.
AmxFileHeader readHeader(const uint8_t* p) {
  AmxFileHeader h{};
  h.size = static_cast<int32_t>(readU32(p));
  h.magic = readU16(p + 4);
  h.fileVersion = p[6];
  h.amxVersion = p[7];
  h.flags = static_cast<int16_t>(readU16(p + 8));
  h.defsize = static_cast<int16_t>(readU16(p + 10));
  // Listed in file order: entry i is read from byte 12 + 4 * i, so cod is at 12 and nametable at
  // 52. Reordering this list changes which offset lands in which field.
  int32_t* fields[] = {&h.cod, &h.dat, &h.hea, &h.stp, &h.cip, &h.publics,
                       &h.natives, &h.libraries, &h.pubvars, &h.tags, &h.nametable};
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) *fields[i] = static_cast<int32_t>(readU32(p + 12 + 4 * i));
  return h;
}

// Reads one table of {address, name offset} records.
int readTable(AMX* amx, const uint8_t* image, const AmxFileHeader& h, int32_t from, int32_t to,
              std::vector<AmxEntry>& out, std::vector<uint32_t>& nameOffsets) {
  // The table runs from one header offset up to the next, so its length must be a whole number of
  // records: 24 bytes are 3 entries, 20 bytes are an error. An empty table (from == to) is
  // accepted.
  if (from < static_cast<int32_t>(kAmxHeaderSize) || to < from || to > h.size || (to - from) % kDefSize) {
    return AMX_ERR_FORMAT;
  }
  (void)amx;
  for (int32_t at = from; at < to; at += kDefSize) {
    // The name stays null here, because the names move into the machine's own buffer later;
    // amx_InitSized fills in the pointer from the offset returned beside the entry.
    AmxEntry e{readU32(image + at), nullptr};
    const uint32_t nameOfs = readU32(image + at + 4);
    if (nameOfs >= static_cast<uint32_t>(h.size)) return AMX_ERR_FORMAT;
    // The terminator must lie inside the image, since amx_InitSized later runs strlen on this
    // name. An empty name is refused as well.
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
  // Widened to 64 bits so that the sum cannot wrap: address 0x7FFFFFFC with length 4 becomes
  // 0x80000000 and fails both tests instead of turning negative. The gap between hea and stk
  // belongs to neither range.
  const int64_t a = addr;
  return (a >= 0 && a + len <= hea) || (a >= stk && a + len <= stp);
}
// The same, asking the stack first (frame-relative addresses mostly lie there).
inline bool inStackOrData(cell addr, int64_t len, cell hea, cell stk, cell stp) {
  const int64_t a = addr;
  return (a >= stk && a + len <= stp) || (a >= 0 && a + len <= hea);
}

// Puts the machine back to the registers saved on entry to amx_Execv, so a failed run leaves the
// caller's stack and heap marks as they were. The pending error is cleared because the code goes
// back as the return value; data memory already written is not undone.
int restoreAndFail(AMX* amx, cell* retval, int err, cell cip, cell frm, cell stk, cell hea) {
  amx->cip = cip;
  amx->frm = frm;
  amx->stk = stk;
  amx->hea = hea;
  amx->error = AMX_ERR_NONE;
  if (retval) *retval = -1;
  return err;
}

// The opcodes in their numbers' order, for the dispatch table.
#define AMX_OPCODES(X)                                                                                          \
  X(OP_NONE) X(OP_LOAD_PRI) X(OP_LOAD_ALT) X(OP_LOAD_S_PRI) X(OP_LOAD_S_ALT) X(OP_LREF_PRI) X(OP_LREF_ALT)      \
  X(OP_LREF_S_PRI) X(OP_LREF_S_ALT) X(OP_LOAD_I) X(OP_LODB_I) X(OP_CONST_PRI) X(OP_CONST_ALT) X(OP_ADDR_PRI)   \
  X(OP_ADDR_ALT) X(OP_STOR_PRI) X(OP_STOR_ALT) X(OP_STOR_S_PRI) X(OP_STOR_S_ALT) X(OP_SREF_PRI) X(OP_SREF_ALT) \
  X(OP_SREF_S_PRI) X(OP_SREF_S_ALT) X(OP_STOR_I) X(OP_STRB_I) X(OP_LIDX) X(OP_LIDX_B) X(OP_IDXADDR)            \
  X(OP_IDXADDR_B) X(OP_ALIGN_PRI) X(OP_ALIGN_ALT) X(OP_LCTRL) X(OP_SCTRL) X(OP_MOVE_PRI) X(OP_MOVE_ALT)        \
  X(OP_XCHG) X(OP_PUSH_PRI) X(OP_PUSH_ALT) X(OP_PUSH_R) X(OP_PUSH_C) X(OP_PUSH) X(OP_PUSH_S) X(OP_POP_PRI)     \
  X(OP_POP_ALT) X(OP_STACK) X(OP_HEAP) X(OP_PROC) X(OP_RET) X(OP_RETN) X(OP_CALL) X(OP_CALL_PRI) X(OP_JUMP)   \
  X(OP_JREL) X(OP_JZER) X(OP_JNZ) X(OP_JEQ) X(OP_JNEQ) X(OP_JLESS) X(OP_JLEQ) X(OP_JGRTR) X(OP_JGEQ)          \
  X(OP_JSLESS) X(OP_JSLEQ) X(OP_JSGRTR) X(OP_JSGEQ) X(OP_SHL) X(OP_SHR) X(OP_SSHR) X(OP_SHL_C_PRI)            \
  X(OP_SHL_C_ALT) X(OP_SHR_C_PRI) X(OP_SHR_C_ALT) X(OP_SMUL) X(OP_SDIV) X(OP_SDIV_ALT) X(OP_UMUL) X(OP_UDIV)  \
  X(OP_UDIV_ALT) X(OP_ADD) X(OP_SUB) X(OP_SUB_ALT) X(OP_AND) X(OP_OR) X(OP_XOR) X(OP_NOT) X(OP_NEG)           \
  X(OP_INVERT) X(OP_ADD_C) X(OP_SMUL_C) X(OP_ZERO_PRI) X(OP_ZERO_ALT) X(OP_ZERO) X(OP_ZERO_S) X(OP_SIGN_PRI)  \
  X(OP_SIGN_ALT) X(OP_EQ) X(OP_NEQ) X(OP_LESS) X(OP_LEQ) X(OP_GRTR) X(OP_GEQ) X(OP_SLESS) X(OP_SLEQ)          \
  X(OP_SGRTR) X(OP_SGEQ) X(OP_EQ_C_PRI) X(OP_EQ_C_ALT) X(OP_INC_PRI) X(OP_INC_ALT) X(OP_INC) X(OP_INC_S)      \
  X(OP_INC_I) X(OP_DEC_PRI) X(OP_DEC_ALT) X(OP_DEC) X(OP_DEC_S) X(OP_DEC_I) X(OP_MOVS) X(OP_CMPS) X(OP_FILL)  \
  X(OP_HALT) X(OP_BOUNDS) X(OP_SYSREQ_PRI) X(OP_SYSREQ_C) X(OP_FILE) X(OP_LINE) X(OP_SYMBOL) X(OP_SRANGE)     \
  X(OP_JUMP_PRI) X(OP_SWITCH) X(OP_CASETBL) X(OP_SWAP_PRI) X(OP_SWAP_ALT) X(OP_PUSHADDR) X(OP_NOP)            \
  X(OP_SYSREQ_D) X(OP_SYMTAG)

// The cell after the code: running into it ends the call.
constexpr cell OFF_THE_END = OP_NUM_OPCODES;
// One slot more than there are opcodes, for OFF_THE_END, which the dispatch table is indexed with
// like an opcode.
constexpr int kAmxOpSlots = OP_NUM_OPCODES + 1;

#define AMX_COUNT(name) +1
// The list expands to 0 +1 +1 ..., so a missing or doubled entry fails to compile. The order is
// not tested: a swapped pair would pass here and dispatch to the wrong label.
static_assert(0 AMX_OPCODES(AMX_COUNT) == OP_NUM_OPCODES, "every opcode has its place in the table");
#undef AMX_COUNT

// Cells an instruction takes: the opcode and its operands; 0 for an opcode
// no image may hold, an operand running past the code, or a bad length.
size_t instructionCells(const cell* code, size_t at, size_t cells) {
  // Both verifyCode passes step by this length, so it must agree with the number of cells each
  // handler in amx_Execv consumes. An opcode wrongly listed here would make the walk read operands
  // as instructions.
  const cell op = code[at];
  size_t n = 2;  // one operand, the most usual
  switch (op) {
    case OP_NONE:
    case OP_SYSREQ_D: return 0;
    case OP_LOAD_I: case OP_STOR_I: case OP_LIDX: case OP_IDXADDR: case OP_MOVE_PRI: case OP_MOVE_ALT:
    case OP_XCHG: case OP_PUSH_PRI: case OP_PUSH_ALT: case OP_POP_PRI: case OP_POP_ALT: case OP_PROC: case OP_RET:
    case OP_RETN: case OP_CALL_PRI: case OP_SHL: case OP_SHR: case OP_SSHR: case OP_SMUL: case OP_SDIV:
    case OP_SDIV_ALT: case OP_UMUL: case OP_UDIV: case OP_UDIV_ALT: case OP_ADD: case OP_SUB: case OP_SUB_ALT:
    case OP_AND: case OP_OR: case OP_XOR: case OP_NOT: case OP_NEG: case OP_INVERT: case OP_ZERO_PRI:
    case OP_ZERO_ALT: case OP_SIGN_PRI: case OP_SIGN_ALT: case OP_EQ: case OP_NEQ: case OP_LESS: case OP_LEQ:
    case OP_GRTR: case OP_GEQ: case OP_SLESS: case OP_SLEQ: case OP_SGRTR: case OP_SGEQ: case OP_INC_PRI:
    case OP_INC_ALT: case OP_DEC_PRI: case OP_DEC_ALT: case OP_INC_I: case OP_DEC_I: case OP_SYSREQ_PRI:
    case OP_JUMP_PRI: case OP_SWAP_PRI: case OP_SWAP_ALT: case OP_NOP:
      n = 1;
      break;
    case OP_LINE:
    case OP_SRANGE: n = 3; break;
    case OP_FILE:
    case OP_SYMBOL: {
      // A record of debugging information: its byte count, then the record.
      if (at + 1 >= cells) return 0;
      const cell bytes = code[at + 1];
      if (bytes < 0 || bytes % 4) return 0;
      // Opcode, byte count, then the record: a count of 8 gives 2 + 2 = 4 cells.
      n = 2 + static_cast<size_t>(bytes) / 4;
      break;
    }
    case OP_CASETBL: {
      // The case count, the default address, then {value, address} pairs.
      if (at + 1 >= cells) return 0;
      const cell count = code[at + 1];
      if (count < 0) return 0;
      // Opcode, count and default address make 3 cells, and each case adds 2: a table of 3 cases
      // takes 9.
      n = 3 + 2 * static_cast<size_t>(count);
      break;
    }
    default:
      // Everything not listed above takes one operand, provided the number is an opcode at all.
      if (op < 0 || op >= OP_NUM_OPCODES) return 0;
      break;
  }
  // An instruction ending exactly at the last cell is accepted; one cell more is cut off and gives
  // 0.
  return at + n <= cells ? n : 0;
}

// Reads the code once: every instruction is one the machine runs, with its
// operands inside the code and with values it takes; every fixed jump, call,
// switch and case lands on an instruction (a switch on a case table). What
// is left to check when the code runs depends on data alone.
int verifyCode(AMX* amx) {
  // Works in two passes. The first walks instruction by instruction, checks operand values and
  // marks each start; the second checks targets, which has to wait because a forward jump names a
  // cell the first pass has not marked yet. amx->natives, amx->publics, amx->mainEntry and the
  // code must be set before the call.
  const cell* code = amx->code.data();
  const size_t cells = amx->codeCells;
  std::vector<uint8_t>& starts = amx->starts;
  starts.assign(cells + 1, 0);
  for (size_t at = 0; at < cells;) {
    const cell op = code[at];
    const size_t n = instructionCells(code, at, cells);
    if (n == 0) {
      if (op <= OP_NONE || op >= OP_NUM_OPCODES || op == OP_SYSREQ_D) return AMX_ERR_INVINSTR;
      // A record's length that is no count of cells; else operands cut off by the code's end.
      if ((op == OP_FILE || op == OP_SYMBOL) && at + 1 < cells && (code[at + 1] < 0 || code[at + 1] % 4))
        return AMX_ERR_INVINSTR;
      // Known opcodes whose operands do not fit end here, and so does a case table with a negative
      // count.
      return AMX_ERR_CODE;
    }
    const cell v = n > 1 ? code[at + 1] : 0;
    switch (op) {
      // The handlers treat every width other than 1 and 2 as a full cell, so odd widths have to be
      // stopped here.
      case OP_LODB_I:
      case OP_STRB_I:
        if (v != 1 && v != 2 && v != 4) return AMX_ERR_INVINSTR;
        break;
      // The accepted register numbers mirror the switches in the LCTRL and SCTRL handlers, whose
      // default branches stand for register 6 alone. Accepting a new number here without a case
      // there would make it act as 6.
      case OP_LCTRL:
        if (v < 0 || v > 6) return AMX_ERR_INVINSTR;
        break;
      case OP_SCTRL:
        if (v != 2 && v != 4 && v != 5 && v != 6) return AMX_ERR_INVINSTR;
        break;
      case OP_MOVS:
      case OP_CMPS:
        if (v < 0) return AMX_ERR_INVINSTR;
        break;
      // The handler stores whole cells, so a length such as 6 would write 8 bytes after only 6
      // were checked.
      case OP_FILL:
        if (v < 0 || v % 4) return AMX_ERR_INVINSTR;
        break;
      // The handler calls through nativeFuncs[v] without testing the range again, which works
      // because that table gets the size of natives.
      case OP_SYSREQ_C:
        if (v < 0 || static_cast<size_t>(v) >= amx->natives.size()) return AMX_ERR_NOTFOUND;
        break;
      default: break;
    }
    starts[at] = 1;
    at += n;
  }
  // Accepts a byte address only if it is a multiple of 4, inside the code and on a marked start. A
  // negative address becomes a huge unsigned one and fails the range test.
  auto lands = [&](cell address) {
    const ucell a = static_cast<ucell>(address);
    return !(a & 3) && (a >> 2) < cells && starts[a >> 2];
  };
  // Cannot stall on a length of 0, as the first pass has returned on any such instruction.
  for (size_t at = 0; at < cells; at += instructionCells(code, at, cells)) {
    const cell op = code[at];
    switch (op) {
      case OP_JUMP: case OP_CALL: case OP_JZER: case OP_JNZ: case OP_JEQ: case OP_JNEQ: case OP_JLESS:
      case OP_JLEQ: case OP_JGRTR: case OP_JGEQ: case OP_JSLESS: case OP_JSLEQ: case OP_JSGRTR: case OP_JSGEQ:
        if (!lands(code[at + 1])) return AMX_ERR_CODE;
        break;
      // With the jump at cell 10 and an operand of -8, the target is 12 * 4 - 8 = 40, which is
      // cell 10 itself. The sum is done unsigned so that a negative offset wraps back as intended.
      case OP_JREL:
        // Relative to the next instruction.
        if (!lands(static_cast<cell>(static_cast<ucell>((at + 2) * 4) + static_cast<ucell>(code[at + 1]))))
          return AMX_ERR_CODE;
        break;
      // The target's opcode is compared too, because the handler reads its count and pairs
      // straight from there.
      case OP_SWITCH:
        if (!lands(code[at + 1]) || code[static_cast<ucell>(code[at + 1]) >> 2] != OP_CASETBL) return AMX_ERR_CODE;
        break;
      // Each table is checked where it stands in the code, so the SWITCH handler can jump to
      // whichever target it picks without a test. Addresses sit at at + 2 for the default and at +
      // 4, at + 6 and so on for the cases.
      case OP_CASETBL:
        if (!lands(code[at + 2])) return AMX_ERR_CODE;
        for (cell i = 0; i < code[at + 1]; ++i)
          if (!lands(code[at + 4 + 2 * static_cast<size_t>(i)])) return AMX_ERR_CODE;
        break;
      default: break;
    }
  }
  for (const AmxEntry& p : amx->publics)
    if (!lands(static_cast<cell>(p.address))) return AMX_ERR_FORMAT;
  // -1 means the image has no main entry.
  if (amx->mainEntry != -1 && !lands(amx->mainEntry)) return AMX_ERR_FORMAT;
  return AMX_ERR_NONE;
}

// Floored division: the remainder takes the divisor's sign. False for a
// divisor of 0.
bool floored(cell dividend, cell divisor, cell& quotient, cell& remainder) {
  // Dividend and divisor are taken by value, so the caller may pass the same variables for the
  // results, as the division handlers do.
  if (divisor == 0) return false;
  // Handled apart because the lowest cell divided by -1 overflows in C++. The unsigned negation
  // wraps, so -2147483648 yields itself with remainder 0.
  if (divisor == -1) {
    quotient = static_cast<cell>(0u - static_cast<ucell>(dividend));
    remainder = 0;
    return true;
  }
  cell q = dividend / divisor, r = dividend % divisor;
  // C++ truncates toward zero, so the pair is moved down one step when the signs differ. For -7 /
  // 2 the truncated result -3 rest -1 becomes -4 rest 1; for 7 / -2 it is -3 rest 1, then -4 rest
  // -1.
  if (r != 0 && ((r < 0) != (divisor < 0))) {
    --q;
    r += divisor;
  }
  quotient = q;
  remainder = r;
  return true;
}

}  // namespace

// Loads an image in stages: header, tables, names, code, then memory. The machine is emptied
// first, so a failed load also loses whatever it held before. Nothing keeps pointing into program
// afterwards, as names, code and data are all copied; available is the number of bytes readable
// there.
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
  // Enforces header <= cod <= dat <= hea <= size and hea <= stp, all on cell boundaries. stp may
  // lie beyond the file's size, since heap and stack take up no bytes in the image; only data up
  // to hea is copied.
  if (h.cod < static_cast<int32_t>(kAmxHeaderSize) || h.cod % 4 || h.dat < h.cod || h.dat % 4 || h.hea < h.dat ||
      h.hea % 4 || h.hea > h.size || h.stp < h.hea || h.stp % 4 || int64_t{h.stp} - h.dat > kMaxMemory) {
    return AMX_ERR_FORMAT;
  }
  const int32_t codeBytes = h.dat - h.cod;
  // cip counts from the start of the code: with 400 bytes of code, 396 is the last address
  // accepted.
  if (h.cip != -1 && (h.cip < 0 || h.cip % 4 || h.cip >= codeBytes)) return AMX_ERR_FORMAT;

  std::vector<AmxEntry> publics, natives;
  std::vector<uint32_t> publicNames, nativeNames;
  // A table has no length of its own: the publics end where the natives start, and the natives end
  // where the libraries start.
  int err = readTable(amx, image, h, h.publics, h.natives, publics, publicNames);
  if (!err) err = readTable(amx, image, h, h.natives, h.libraries, natives, nativeNames);
  if (err) return err;
  for (const AmxEntry& p : publics) {
    if (p.address % 4 || p.address >= static_cast<uint32_t>(codeBytes)) return AMX_ERR_FORMAT;
  }

  // Names are copied together so that entries can point at them.
  std::vector<size_t> at;
  // Only positions are noted while names grows, because an insert may move the buffer and leave
  // earlier pointers dangling. The pointers are made once the last name is in.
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
  // k runs on from the publics into the natives, in the same order as the two copying loops above.
  size_t k = 0;
  for (AmxEntry& p : publics) p.name = amx->names.data() + at[k++];
  for (AmxEntry& n : natives) n.name = amx->names.data() + at[k++];
  amx->publics = std::move(publics);
  amx->natives = std::move(natives);
  amx->nativeFuncs.assign(amx->natives.size(), nullptr);
  // Equal names clear the flag too, so with duplicates amx_FindPublic falls back to its linear
  // search and returns the first of them.
  for (size_t i = 1; i < amx->publics.size(); ++i) {
    if (std::strcmp(amx->publics[i - 1].name, amx->publics[i].name) >= 0) amx->publicsSorted = false;
  }

  amx->codeCells = static_cast<size_t>(codeBytes / 4);
  // The extra cell holds OFF_THE_END, so dispatch needs no bounds test per instruction: a run past
  // the last instruction meets a value with its own handler. verifyCode does not count this cell,
  // so no jump may land on it.
  amx->code.resize(amx->codeCells + 1);
  for (size_t i = 0; i < amx->codeCells; ++i) amx->code[i] = loadCell(image + h.cod + 4 * i);
  amx->code[amx->codeCells] = OFF_THE_END;
  // The main entry is checked with the publics, so it must be known first.
  amx->mainEntry = h.cip;
  err = verifyCode(amx);
  if (err) {
    amx_Cleanup(amx);
    return err;
  }
  const size_t memBytes = static_cast<size_t>(h.stp - h.dat);
  // Zeroing covers the heap, the stack and the guard cells. The guard cells lie past stp, where
  // the address checks let no script access reach.
  amx->data.assign(memBytes + kAmxGuardCells * 4, 0);
  std::memcpy(amx->data.data(), image + h.dat, static_cast<size_t>(h.hea - h.dat));

  // Addresses in the machine count from dat. With dat 1000, hea 1200 and stp 5296, the heap starts
  // at 200 and the stack at 4296. The heap grows up from hlw, which stays fixed, and the stack
  // grows down from stp.
  amx->hlw = amx->hea = h.hea - h.dat;
  amx->stp = amx->stk = static_cast<cell>(memBytes);
  amx->frm = amx->stk;
  amx->cip = 0;
  amx->pri = amx->alt = 0;
  amx->error = AMX_ERR_NONE;
  amx->depth = 0;
  // Set last, as the other calls take it to mean that every table and register is ready.
  amx->initialised = true;
  return AMX_ERR_NONE;
}

// Uses the image's own size field as the number of bytes available, so the caller must really hold
// that many. When program is null or the size is too small it returns before amx_InitSized, and
// the machine keeps its former contents.
int amx_Init(AMX* amx, void* program) {
  if (!program) return AMX_ERR_FORMAT;
  const int32_t size = static_cast<int32_t>(readU32(static_cast<const uint8_t*>(program)));
  if (size < static_cast<int32_t>(kAmxHeaderSize)) return AMX_ERR_FORMAT;
  return amx_InitSized(amx, program, static_cast<size_t>(size));
}

// Replaces the whole state, dropping code, data and names. Pointers from amx_GetAddr or amx_Allot
// must not be used afterwards, and it must not be called from a native while a run is under way,
// since amx_Execv holds pointers into these buffers.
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

// Copies at most size - 1 characters and always terminates: a 10-character name in a buffer of 8
// becomes its first 7, with no error. Without a buffer the call only tests whether the index
// exists.
int amx_GetPublic(AMX* amx, int index, char* funcname, size_t size) {
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  if (index < 0 || static_cast<size_t>(index) >= amx->publics.size()) return AMX_ERR_INDEX;
  if (funcname && size) {
    std::strncpy(funcname, amx->publics[static_cast<size_t>(index)].name, size - 1);
    funcname[size - 1] = 0;
  }
  return AMX_ERR_NONE;
}

// On failure *index is left untouched, so the caller must look at the return value.
int amx_FindPublic(AMX* amx, const char* funcname, int* index) {
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  if (!funcname) return AMX_ERR_NOTFOUND;
  const auto& p = amx->publics;
  if (amx->publicsSorted) {
    // The match, if there is one, lies in [lo, hi). mid is always below hi, so hi = mid shrinks
    // the range, and an empty table falls straight through.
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

// Binds by name only those natives that have no function yet, so it can be called once per list
// and earlier bindings win. It reports AMX_ERR_NOTFOUND while any native is still unbound, which
// is normal until the last list is in. A null list just asks whether all are bound.
int amx_Register(AMX* amx, const AMX_NATIVE_INFO* list, int number) {
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  int err = AMX_ERR_NONE;
  for (size_t i = 0; i < amx->natives.size(); ++i) {
    if (!amx->nativeFuncs[i] && list) {
      // A negative number means the list ends at a null name; otherwise exactly number entries are
      // looked at and null names among them are skipped.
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

// Meant to be called from within a native: the machine clears the error before the call and ends
// the run if it is set afterwards. A nested amx_Execv also clears it on the way out, so an error
// raised before such a call is lost.
int amx_RaiseError(AMX* amx, int error) {
  if (!amx) return AMX_ERR_INIT;
  amx->error = error;
  return AMX_ERR_NONE;
}

// Collects the variable arguments into an array for amx_Execv. Each must be passed with the type
// cell, since va_arg reads them as such, and 32 is the limit here; amx_Execv itself is limited
// only by stack room.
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

// Runs one public function, or main, until a HALT or an error. It may be entered again from a
// native: the inner run starts from the registers stored in the machine, works below the outer
// stack and puts them back when done. On any error *retval is -1.
int amx_Execv(AMX* amx, cell* retval, int index, int numparams, const cell* args) {
  if (!amx || !amx->initialised) {
    if (retval) *retval = -1;
    return AMX_ERR_INIT;
  }
  const cell cip0 = amx->cip, frm0 = amx->frm, stk0 = amx->stk, hea0 = amx->hea;
  // These early exits skip the fail label, because depth has not been raised yet and must not be
  // lowered.
  if (amx->depth >= kAmxMaxDepth) return restoreAndFail(amx, retval, AMX_ERR_DEPTH, cip0, frm0, stk0, hea0);
  if (numparams < 0 || (numparams > 0 && !args)) {
    return restoreAndFail(amx, retval, AMX_ERR_PARAMS, cip0, frm0, stk0, hea0);
  }
  cell entry;
  if (index == AMX_EXEC_MAIN) {
    if (amx->mainEntry < 0) return restoreAndFail(amx, retval, AMX_ERR_INDEX, cip0, frm0, stk0, hea0);
    entry = amx->mainEntry;
  } else {
    if (index < 0 || static_cast<size_t>(index) >= amx->publics.size()) {
      return restoreAndFail(amx, retval, AMX_ERR_INDEX, cip0, frm0, stk0, hea0);
    }
    entry = static_cast<cell>(amx->publics[static_cast<size_t>(index)].address);
  }

  // The code was checked when the image was read: every opcode is known, every
  // operand is there and every fixed jump lands on an instruction, so only what
  // depends on data is checked here (addresses, the stack and heap, jumps
  // through registers or the stack). A cell after the code stops a run that
  // falls off its end.
  // Only the registers the instructions use all the time are kept here; the
  // machine's other fields are read where they are needed.
  const cell* const code = amx->code.data();
  // Held for the whole run, so the buffer must not be replaced while a native is executing.
  uint8_t* const mem = amx->data.data();
  const cell stp = amx->stp;
  const cell* ip = code + entry / 4;
  cell frm = frm0, stk = stk0, hea = hea0, pri = 0, alt = 0;
  int err = AMX_ERR_NONE;
  cell v = 0;
  // Local to this call: a run nested inside a native counts from zero again.
  uint64_t steps = 0;  // against the budget
#if defined(__GNUC__)
  const void* const* labels = nullptr;  // the dispatch table
#endif

#define ABORT(e)    \
  do {              \
    err = (e);      \
    goto fail;      \
  } while (0)
// Moves ip on, so each handler must take its operands exactly once, on every path, or the next
// dispatch reads an operand as an opcode.
#define OPERAND() (*ip++)
// Gives the address of the next instruction only once the operand has been consumed.
#define CIP() static_cast<cell>((ip - code) * 4)
// A jump checked at load.
#define GOTO(t) (ip = code + (static_cast<ucell>(t) >> 2))
// A jump to an address from data: inside the code, on an instruction.
#define JUMPTO(t)                                                                          \
  do {                                                                                     \
    const ucell t_ = static_cast<ucell>(t);                                                \
    if ((t_ & 3) || (t_ >> 2) >= amx->codeCells || !amx->starts[t_ >> 2]) ABORT(AMX_ERR_CODE); \
    ip = code + (t_ >> 2);                                                                 \
  } while (0)
#define CHECK(addr, len) \
  if (!inData((addr), (len), hea, stk, stp)) ABORT(AMX_ERR_MEMACCESS)
// The address is copied before anything is assigned, so READ(v, v) and READ(pri, pri) may
// overwrite the variable that named the address.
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
// Reads and writes of the frame.
#define READ_S(dst, addr)                                                     \
  do {                                                                        \
    const cell a_ = (addr);                                                   \
    if (!inStackOrData(a_, 4, hea, stk, stp)) ABORT(AMX_ERR_MEMACCESS);       \
    (dst) = loadCell(mem + a_);                                               \
  } while (0)
#define WRITE_S(addr, val)                                                    \
  do {                                                                        \
    const cell a_ = (addr);                                                   \
    if (!inStackOrData(a_, 4, hea, stk, stp)) ABORT(AMX_ERR_MEMACCESS);       \
    storeCell(mem + a_, (val));                                               \
  } while (0)
// stk has already moved when val is evaluated, so val must not be an expression that uses stk.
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
// Script arithmetic wraps at 32 bits; doing it unsigned avoids signed overflow, which is undefined
// in C++. 0x7FFFFFFF + 1 gives the lowest cell.
#define ADDC(a, b) static_cast<cell>(static_cast<ucell>(a) + static_cast<ucell>(b))
#define SUBC(a, b) static_cast<cell>(static_cast<ucell>(a) - static_cast<ucell>(b))
#define MULC(a, b) static_cast<cell>(static_cast<ucell>(a) * static_cast<ucell>(b))

  // Room is needed for the arguments, their byte count and the return address: 3 arguments take 4
  // * (3 + 2) = 20 bytes.
  if (int64_t{stk} - 4 * (int64_t{numparams} + 2) < hea) {
    return restoreAndFail(amx, retval, AMX_ERR_STACKERR, cip0, frm0, stk0, hea0);
  }
  ++amx->depth;
  // Pushed last to first, so args[0] ends at the lowest address. After the function's PROC the
  // frame holds the old frm at frm, the return address at +4, the byte count at +8 and args[0] at
  // +12.
  for (int i = numparams - 1; i >= 0; --i) PUSH(args[i]);
  // Counted in bytes, not arguments, since RETN adds it directly to stk.
  PUSH(numparams * 4);
  PUSH(0);  // return address: code address 0 holds the image's closing HALT

// Dispatch: a table of label addresses where the compiler has them (GCC,
// clang), a switch elsewhere.
#if defined(__GNUC__)
#define OP(name) L_##name:
#define NEXT goto* labels[*ip++]
  static const void* const kLabels[kAmxOpSlots] = {
#define AMX_LABEL(name) &&L_##name,
      AMX_OPCODES(AMX_LABEL)
#undef AMX_LABEL
      &&L_OFF_THE_END};
  // With a budget every instruction first passes the count, through a table
  // whose every entry is the count; without one the count costs nothing.
#define AMX_COUNTED(name) &&counted,
  static const void* const kCounted[kAmxOpSlots] = {AMX_OPCODES(AMX_COUNTED) &&counted};
#undef AMX_COUNTED
  // Chosen once per call; a stepBudget of 0 means no limit.
  labels = amx->stepBudget ? kCounted : kLabels;
  NEXT;
// Dispatch has already moved ip past the opcode, hence ip[-1] to find the real handler. With a
// budget of 1000, the 1001st instruction ends the run before it executes.
counted:
  if (++steps > amx->stepBudget) ABORT(AMX_ERR_BUDGET);
  goto* kLabels[ip[-1]];
#else
#define OP(name) case name:
// Must stand outside any loop within a handler, where continue would only advance that inner loop.
#define NEXT continue
  for (;;) {
    if (amx->stepBudget && ++steps > amx->stepBudget) ABORT(AMX_ERR_BUDGET);
    switch (*ip++) {
#endif
  OP(OP_LOAD_PRI) v = OPERAND(); READ(pri, v); NEXT;
  OP(OP_LOAD_ALT) v = OPERAND(); READ(alt, v); NEXT;
  OP(OP_LOAD_S_PRI) v = OPERAND(); READ_S(pri, ADDC(frm, v)); NEXT;
  OP(OP_LOAD_S_ALT) v = OPERAND(); READ_S(alt, ADDC(frm, v)); NEXT;
  // Follows a reference: the first read turns the operand's address into the address stored there,
  // and the second fetches the value. Each step is checked, as the stored address is script data.
  OP(OP_LREF_PRI) v = OPERAND(); READ(v, v); READ(pri, v); NEXT;
  OP(OP_LREF_ALT) v = OPERAND(); READ(v, v); READ(alt, v); NEXT;
  OP(OP_LREF_S_PRI) v = OPERAND(); READ_S(v, ADDC(frm, v)); READ(pri, v); NEXT;
  OP(OP_LREF_S_ALT) v = OPERAND(); READ_S(v, ADDC(frm, v)); READ(alt, v); NEXT;
  OP(OP_LOAD_I) READ(pri, pri); NEXT;
  OP(OP_LODB_I)
    v = OPERAND();
    // Narrow loads fill the upper bits with zeros, and two bytes are read low byte first: 34 12
    // gives 0x1234. Sign extension of a byte is left to OP_SIGN_PRI.
    if (v == 1) { CHECK(pri, 1); pri = mem[pri]; }
    else if (v == 2) { CHECK(pri, 2); pri = mem[pri] | mem[pri + 1] << 8; }
    else { READ(pri, pri); }
    NEXT;
  OP(OP_CONST_PRI) pri = OPERAND(); NEXT;
  OP(OP_CONST_ALT) alt = OPERAND(); NEXT;
  OP(OP_ADDR_PRI) v = OPERAND(); pri = ADDC(frm, v); NEXT;
  OP(OP_ADDR_ALT) v = OPERAND(); alt = ADDC(frm, v); NEXT;
  OP(OP_STOR_PRI) v = OPERAND(); WRITE(v, pri); NEXT;
  OP(OP_STOR_ALT) v = OPERAND(); WRITE(v, alt); NEXT;
  OP(OP_STOR_S_PRI) v = OPERAND(); WRITE_S(ADDC(frm, v), pri); NEXT;
  OP(OP_STOR_S_ALT) v = OPERAND(); WRITE_S(ADDC(frm, v), alt); NEXT;
  OP(OP_SREF_PRI) v = OPERAND(); READ(v, v); WRITE(v, pri); NEXT;
  OP(OP_SREF_ALT) v = OPERAND(); READ(v, v); WRITE(v, alt); NEXT;
  OP(OP_SREF_S_PRI) v = OPERAND(); READ_S(v, ADDC(frm, v)); WRITE(v, pri); NEXT;
  OP(OP_SREF_S_ALT) v = OPERAND(); READ_S(v, ADDC(frm, v)); WRITE(v, alt); NEXT;
  OP(OP_STOR_I) WRITE(alt, pri); NEXT;
  OP(OP_STRB_I)
    v = OPERAND();
    if (v == 1) { CHECK(alt, 1); mem[alt] = static_cast<uint8_t>(pri); }
    else if (v == 2) { CHECK(alt, 2); mem[alt] = static_cast<uint8_t>(pri); mem[alt + 1] = static_cast<uint8_t>(pri >> 8); }
    else { WRITE(alt, pri); }
    NEXT;
  OP(OP_LIDX) READ(pri, ADDC(alt, MULC(pri, 4))); NEXT;
  // The operand is the element size as a power of two: 2 means cells, as in OP_LIDX, and 3 means
  // steps of 8 bytes. Masking with 31 keeps the C++ shift defined for any operand.
  OP(OP_LIDX_B) v = OPERAND(); READ(pri, ADDC(alt, static_cast<ucell>(pri) << (v & 31))); NEXT;
  OP(OP_IDXADDR) pri = ADDC(alt, MULC(pri, 4)); NEXT;
  OP(OP_IDXADDR_B) v = OPERAND(); pri = ADDC(alt, static_cast<ucell>(pri) << (v & 31)); NEXT;
  // Byte addresses inside a packed cell count from its most significant byte.
  OP(OP_ALIGN_PRI) v = OPERAND(); if (v >= 0 && v < 4) pri ^= 4 - v; NEXT;
  // With v = 1 the mask is 3, so offsets 0, 1, 2, 3 become 3, 2, 1, 0. With v = 2 it is 2, which
  // swaps the halves at 0 and 2.
  OP(OP_ALIGN_ALT) v = OPERAND(); if (v >= 0 && v < 4) alt ^= 4 - v; NEXT;
  OP(OP_LCTRL)
    switch (OPERAND()) {
      case 0: pri = 0; break;  // code and data are each their own space here
      case 1: pri = 0; break;
      case 2: pri = hea; break;
      case 3: pri = stp; break;
      case 4: pri = stk; break;
      case 5: pri = frm; break;
      default: pri = CIP(); break;
    }
    NEXT;
  OP(OP_SCTRL)
    switch (OPERAND()) {
      case 2:
        // Keeps hlw <= hea <= stk, the order that the address checks and PUSH build on.
        if (pri < amx->hlw || pri > stk) ABORT(AMX_ERR_HEAPLOW);
        hea = pri;
        break;
      case 4:
        if (pri < hea || pri > stp) ABORT(AMX_ERR_STACKERR);
        stk = pri;
        break;
      // Any value is accepted, since each frame access is checked when it is made.
      case 5: frm = pri; break;
      default: JUMPTO(pri); break;
    }
    NEXT;
  OP(OP_MOVE_PRI) pri = alt; NEXT;
  OP(OP_MOVE_ALT) alt = pri; NEXT;
  OP(OP_XCHG) v = pri; pri = alt; alt = v; NEXT;
  OP(OP_PUSH_PRI) PUSH(pri); NEXT;
  OP(OP_PUSH_ALT) PUSH(alt); NEXT;
  OP(OP_PUSH_R)
    v = OPERAND();
    // Checked for all copies at once, so either every one is pushed or none is. The product is
    // taken in 64 bits, as the operand was not limited at load.
    if (v < 0 || int64_t{stk} - 4 * int64_t{v} < hea) ABORT(AMX_ERR_STACKERR);
    while (v-- > 0) PUSH(pri);
    NEXT;
  OP(OP_PUSH_C) v = OPERAND(); PUSH(v); NEXT;
  OP(OP_PUSH) v = OPERAND(); READ(v, v); PUSH(v); NEXT;
  OP(OP_PUSH_S) v = OPERAND(); READ_S(v, ADDC(frm, v)); PUSH(v); NEXT;
  OP(OP_POP_PRI) POP(pri); NEXT;
  OP(OP_POP_ALT) POP(alt); NEXT;
  // The operand is signed: -40 reserves 40 bytes and a positive value releases them. alt receives
  // the old stack pointer. Handlers with initialised locals need their own braces, because C++
  // forbids the jumps to later labels to cross such a declaration.
  OP(OP_STACK) {
    v = OPERAND();
    const int64_t n = int64_t{stk} + v;
    if (n < hea) ABORT(AMX_ERR_STACKERR);
    if (n > stp) ABORT(AMX_ERR_STACKLOW);
    alt = stk;
    stk = static_cast<cell>(n);
    NEXT;
  }
  OP(OP_HEAP) {
    v = OPERAND();
    const int64_t n = int64_t{hea} + v;
    if (n < amx->hlw) ABORT(AMX_ERR_HEAPLOW);
    if (n > stk) ABORT(AMX_ERR_STACKERR);
    // alt gets the old top, which is the address of the block just taken: with hea 200 and an
    // operand of 16, alt is 200 and hea becomes 216.
    alt = hea;
    hea = static_cast<cell>(n);
    NEXT;
  }
  // The old frame is saved first, so frm points at the cell that holds it and RET or RETN can pop
  // it back.
  OP(OP_PROC) PUSH(frm); frm = stk; NEXT;
  // Leaves the arguments on the stack, unlike RETN. The return address comes from memory the
  // script can write, hence the checked jump.
  OP(OP_RET) POP(frm); POP(v); JUMPTO(v); NEXT;
  OP(OP_RETN) {
    POP(frm);
    cell to, n;
    POP(to);
    POP(n);
    // Drops the arguments by their pushed byte count: 3 arguments give n = 12. n is script data,
    // so a negative count or one reaching past stp ends the run.
    const int64_t s = int64_t{stk} + n;
    if (n < 0 || s > stp) ABORT(AMX_ERR_STACKLOW);
    stk = static_cast<cell>(s);
    JUMPTO(to);
    NEXT;
  }
  // The operand must be read before the push, so that the return address is the instruction after
  // the call and not the operand.
  OP(OP_CALL) v = OPERAND(); PUSH(CIP()); GOTO(v); NEXT;
  OP(OP_CALL_PRI) PUSH(CIP()); JUMPTO(pri); NEXT;
  OP(OP_JUMP) v = OPERAND(); GOTO(v); NEXT;
  // After the operand CIP() is the next instruction, the same base verifyCode used for its check.
  OP(OP_JREL) v = OPERAND(); GOTO(ADDC(CIP(), v)); NEXT;
  OP(OP_JZER) v = OPERAND(); if (pri == 0) GOTO(v); NEXT;
  OP(OP_JNZ) v = OPERAND(); if (pri != 0) GOTO(v); NEXT;
  OP(OP_JEQ) v = OPERAND(); if (pri == alt) GOTO(v); NEXT;
  OP(OP_JNEQ) v = OPERAND(); if (pri != alt) GOTO(v); NEXT;
  // This group compares unsigned and the JS group signed: with pri = -1 and alt = 1, JLESS stays
  // because 0xFFFFFFFF is larger, while JSLESS jumps.
  OP(OP_JLESS) v = OPERAND(); if (static_cast<ucell>(pri) < static_cast<ucell>(alt)) GOTO(v); NEXT;
  OP(OP_JLEQ) v = OPERAND(); if (static_cast<ucell>(pri) <= static_cast<ucell>(alt)) GOTO(v); NEXT;
  OP(OP_JGRTR) v = OPERAND(); if (static_cast<ucell>(pri) > static_cast<ucell>(alt)) GOTO(v); NEXT;
  OP(OP_JGEQ) v = OPERAND(); if (static_cast<ucell>(pri) >= static_cast<ucell>(alt)) GOTO(v); NEXT;
  OP(OP_JSLESS) v = OPERAND(); if (pri < alt) GOTO(v); NEXT;
  OP(OP_JSLEQ) v = OPERAND(); if (pri <= alt) GOTO(v); NEXT;
  OP(OP_JSGRTR) v = OPERAND(); if (pri > alt) GOTO(v); NEXT;
  OP(OP_JSGEQ) v = OPERAND(); if (pri >= alt) GOTO(v); NEXT;
  OP(OP_SHL) pri = static_cast<cell>(static_cast<ucell>(pri) << (alt & 31)); NEXT;
  OP(OP_SHR) pri = static_cast<cell>(static_cast<ucell>(pri) >> (alt & 31)); NEXT;
  // Keeps the sign, where OP_SHR shifts in zeros: -8 by 1 gives -4 here and 0x7FFFFFFC there.
  OP(OP_SSHR) pri >>= (alt & 31); NEXT;
  OP(OP_SHL_C_PRI) v = OPERAND(); pri = static_cast<cell>(static_cast<ucell>(pri) << (v & 31)); NEXT;
  OP(OP_SHL_C_ALT) v = OPERAND(); alt = static_cast<cell>(static_cast<ucell>(alt) << (v & 31)); NEXT;
  OP(OP_SHR_C_PRI) v = OPERAND(); pri = static_cast<cell>(static_cast<ucell>(pri) >> (v & 31)); NEXT;
  OP(OP_SHR_C_ALT) v = OPERAND(); alt = static_cast<cell>(static_cast<ucell>(alt) >> (v & 31)); NEXT;
  OP(OP_SMUL) pri = MULC(pri, alt); NEXT;
  OP(OP_SDIV) {
    // Floored division: the remainder takes the divisor's sign.
    if (!floored(pri, alt, pri, alt)) ABORT(AMX_ERR_DIVIDE);
    NEXT;
  }
  // Here alt is the dividend and pri the divisor; the results go to the same places as for
  // OP_SDIV, quotient in pri and remainder in alt.
  OP(OP_SDIV_ALT) {
    if (!floored(alt, pri, pri, alt)) ABORT(AMX_ERR_DIVIDE);
    NEXT;
  }
  // The same as OP_SMUL, because the low 32 bits of a product do not depend on the sign.
  OP(OP_UMUL) pri = MULC(pri, alt); NEXT;
  OP(OP_UDIV) {
    const ucell dividend = static_cast<ucell>(pri), divisor = static_cast<ucell>(alt);
    if (divisor == 0) ABORT(AMX_ERR_DIVIDE);
    pri = static_cast<cell>(dividend / divisor);
    alt = static_cast<cell>(dividend % divisor);
    NEXT;
  }
  OP(OP_UDIV_ALT) {
    const ucell dividend = static_cast<ucell>(alt), divisor = static_cast<ucell>(pri);
    if (divisor == 0) ABORT(AMX_ERR_DIVIDE);
    pri = static_cast<cell>(dividend / divisor);
    alt = static_cast<cell>(dividend % divisor);
    NEXT;
  }
  OP(OP_ADD) pri = ADDC(pri, alt); NEXT;
  OP(OP_SUB) pri = SUBC(pri, alt); NEXT;
  OP(OP_SUB_ALT) pri = SUBC(alt, pri); NEXT;
  OP(OP_AND) pri &= alt; NEXT;
  OP(OP_OR) pri |= alt; NEXT;
  OP(OP_XOR) pri ^= alt; NEXT;
  OP(OP_NOT) pri = !pri; NEXT;
  OP(OP_NEG) pri = SUBC(0, pri); NEXT;
  OP(OP_INVERT) pri = ~pri; NEXT;
  OP(OP_ADD_C) v = OPERAND(); pri = ADDC(pri, v); NEXT;
  OP(OP_SMUL_C) v = OPERAND(); pri = MULC(pri, v); NEXT;
  OP(OP_ZERO_PRI) pri = 0; NEXT;
  OP(OP_ZERO_ALT) alt = 0; NEXT;
  OP(OP_ZERO) v = OPERAND(); WRITE(v, 0); NEXT;
  OP(OP_ZERO_S) v = OPERAND(); WRITE_S(ADDC(frm, v), 0); NEXT;
  OP(OP_SIGN_PRI) pri = static_cast<int8_t>(pri & 0xFF); NEXT;
  OP(OP_SIGN_ALT) alt = static_cast<int8_t>(alt & 0xFF); NEXT;
  OP(OP_EQ) pri = pri == alt; NEXT;
  OP(OP_NEQ) pri = pri != alt; NEXT;
  OP(OP_LESS) pri = static_cast<ucell>(pri) < static_cast<ucell>(alt); NEXT;
  OP(OP_LEQ) pri = static_cast<ucell>(pri) <= static_cast<ucell>(alt); NEXT;
  OP(OP_GRTR) pri = static_cast<ucell>(pri) > static_cast<ucell>(alt); NEXT;
  OP(OP_GEQ) pri = static_cast<ucell>(pri) >= static_cast<ucell>(alt); NEXT;
  OP(OP_SLESS) pri = pri < alt; NEXT;
  OP(OP_SLEQ) pri = pri <= alt; NEXT;
  OP(OP_SGRTR) pri = pri > alt; NEXT;
  OP(OP_SGEQ) pri = pri >= alt; NEXT;
  OP(OP_EQ_C_PRI) v = OPERAND(); pri = pri == v; NEXT;
  // Tests alt but answers in pri, leaving alt as it was.
  OP(OP_EQ_C_ALT) v = OPERAND(); pri = alt == v; NEXT;
  OP(OP_INC_PRI) pri = ADDC(pri, 1); NEXT;
  OP(OP_INC_ALT) alt = ADDC(alt, 1); NEXT;
  OP(OP_DEC_PRI) pri = SUBC(pri, 1); NEXT;
  OP(OP_DEC_ALT) alt = SUBC(alt, 1); NEXT;
  // The read has checked the address, so the store to the same cell needs no second check.
  OP(OP_INC) { const cell a = OPERAND(); READ(v, a); storeCell(mem + a, ADDC(v, 1)); NEXT; }
  OP(OP_DEC) { const cell a = OPERAND(); READ(v, a); storeCell(mem + a, SUBC(v, 1)); NEXT; }
  OP(OP_INC_S) { const cell a = ADDC(frm, OPERAND()); READ_S(v, a); storeCell(mem + a, ADDC(v, 1)); NEXT; }
  OP(OP_DEC_S) { const cell a = ADDC(frm, OPERAND()); READ_S(v, a); storeCell(mem + a, SUBC(v, 1)); NEXT; }
  OP(OP_INC_I) READ(v, pri); storeCell(mem + pri, ADDC(v, 1)); NEXT;
  OP(OP_DEC_I) READ(v, pri); storeCell(mem + pri, SUBC(v, 1)); NEXT;
  OP(OP_MOVS)
    v = OPERAND();
    CHECK(pri, v);
    CHECK(alt, v);
    // The two ranges may overlap, which memcpy would not allow.
    std::memmove(mem + alt, mem + pri, static_cast<size_t>(v));
    NEXT;
  OP(OP_CMPS) {
    v = OPERAND();
    CHECK(pri, v);
    CHECK(alt, v);
    // Compares alt's block against pri's, so -1 means the one at alt sorts first. The order is by
    // bytes, not by cell values: 256 is stored as 00 01 and sorts before 1, stored as 01 00.
    const int c = std::memcmp(mem + alt, mem + pri, static_cast<size_t>(v));
    pri = c < 0 ? -1 : c > 0 ? 1 : 0;
    NEXT;
  }
  OP(OP_FILL)
    v = OPERAND();
    CHECK(alt, v);
    for (cell i = 0; i < v; i += 4) storeCell(mem + alt + i, pri);
    NEXT;
  OP(OP_HALT)
    v = OPERAND();
    // A nonzero operand is itself the error code of the run.
    if (v != 0) ABORT(v);
    --amx->depth;
    // The saved registers come back here as well, so heap that natives took during the run is
    // released with it. Only data memory, pri and alt carry the run's effects.
    amx->cip = cip0;
    amx->frm = frm0;
    amx->stk = stk0;
    amx->hea = hea0;
    amx->pri = pri;
    amx->alt = alt;
    amx->error = AMX_ERR_NONE;
    if (retval) *retval = pri;
    return AMX_ERR_NONE;
  // The operand is the highest valid index, not the length: with 9, an index of 10 ends the run,
  // and so does -1, which is huge when unsigned.
  OP(OP_BOUNDS) v = OPERAND(); if (static_cast<ucell>(pri) > static_cast<ucell>(v)) ABORT(AMX_ERR_BOUNDS); NEXT;
  OP(OP_SYSREQ_PRI)
    v = pri;
    // The number comes from a register, so load could not check it.
    if (v < 0 || static_cast<size_t>(v) >= amx->nativeFuncs.size()) ABORT(AMX_ERR_NOTFOUND);
    goto native;
  OP(OP_SYSREQ_C)
    v = OPERAND();  // a number in the native table: checked at load
    goto native;
  native: {
    // Null as long as amx_Register has not bound this native; an unbound one only matters when it
    // is called.
    if (!amx->nativeFuncs[static_cast<size_t>(v)]) ABORT(AMX_ERR_NOTFOUND);
    // The argument block starts at the top of the stack: its byte count
    // and then the arguments.
    if (stk & 3) ABORT(AMX_ERR_STACKERR);
    CHECK(stk, 4);
    // The run keeps its registers in locals, while amx_Allot, amx_GetAddr and a nested amx_Execv
    // read the fields, so they must be written back before the call.
    amx->cip = CIP();
    amx->frm = frm;
    amx->stk = stk;
    amx->hea = hea;
    amx->pri = pri;
    amx->alt = alt;
    amx->error = AMX_ERR_NONE;
    const cell r = amx->nativeFuncs[static_cast<size_t>(v)](amx, reinterpret_cast<cell*>(mem + stk));
    if (amx->error != AMX_ERR_NONE) ABORT(amx->error);
    // A native may take heap (amx_Allot); nothing else of the machine moves.
    if (amx->hea < amx->hlw || amx->hea > stk) ABORT(AMX_ERR_HEAPLOW);
    // The only register taken back. Without it the block from amx_Allot would lie above hea and
    // the script's access to it would fail.
    hea = amx->hea;
    pri = r;
    NEXT;
  }
  OP(OP_FILE)
  OP(OP_SYMBOL)
    v = OPERAND();
    ip += v / 4;  // its record, skipped (the length was checked at load)
    NEXT;
  OP(OP_LINE)
  OP(OP_SRANGE) ip += 2; NEXT;
  OP(OP_SYMTAG) ++ip; NEXT;
  OP(OP_JUMP_PRI) JUMPTO(pri); NEXT;
  OP(OP_SWITCH) {
    // The operand is a case table checked at load: its opcode, the case
    // count, the default address, then {value, address} pairs.
    const cell* tbl = code + (static_cast<ucell>(OPERAND()) >> 2);
    // Scans in table order, so the first of two equal values wins, and a table with no cases goes
    // to the default.
    const cell n = tbl[1];
    cell target = tbl[2];
    for (cell i = 0; i < n; ++i) {
      if (tbl[3 + 2 * i] == pri) {
        target = tbl[4 + 2 * i];
        break;
      }
    }
    GOTO(target);
    NEXT;
  }
  // On an empty stack stk equals stp and the read fails as a memory access error, not as
  // AMX_ERR_STACKLOW.
  OP(OP_SWAP_PRI) READ(v, stk); WRITE(stk, pri); pri = v; NEXT;
  OP(OP_SWAP_ALT) READ(v, stk); WRITE(stk, alt); alt = v; NEXT;
  OP(OP_PUSHADDR) v = OPERAND(); PUSH(ADDC(frm, v)); NEXT;
  OP(OP_NOP) NEXT;
  // A case table is data that execution must never fall into; the rest are
  // refused at load.
  OP(OP_CASETBL)
  OP(OP_SYSREQ_D)
  OP(OP_NONE)
    ABORT(AMX_ERR_INVINSTR);
  OP(OFF_THE_END)
    ABORT(AMX_ERR_CODE);
#if !defined(__GNUC__)
      default: ABORT(AMX_ERR_INVINSTR);
    }
  }
#endif

// Reached only after depth was raised, so it is lowered exactly once for each run.
fail:
  --amx->depth;
  return restoreAndFail(amx, retval, err, cip0, frm0, stk0, hea0);

#undef OP
#undef NEXT
#undef ABORT
#undef OPERAND
#undef CIP
#undef GOTO
#undef JUMPTO
#undef CHECK
#undef READ
#undef WRITE
#undef READ_S
#undef WRITE_S
#undef PUSH
#undef POP
#undef ADDC
#undef SUBC
#undef MULC
}

// Checks one cell only: a caller reading an array or string from here must see to the rest of its
// length. The result is null on every failure.
int amx_GetAddr(AMX* amx, cell amx_addr, cell** phys_addr) {
  if (phys_addr) *phys_addr = nullptr;
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  if ((amx_addr & 3) || !inData(amx_addr, 4, amx->hea, amx->stk, amx->stp)) return AMX_ERR_MEMACCESS;
  // Natives use this pointer in the host's byte order, while storeCell writes little-endian, so
  // the two agree on a little-endian host.
  if (phys_addr) *phys_addr = reinterpret_cast<cell*>(amx->data.data() + amx_addr);
  return AMX_ERR_NONE;
}

// Counts characters in either form, without the terminator; a null string counts as 0. The string
// must be terminated, as there is no limit to the scan.
int amx_StrLen(const cell* cstring, int* length) {
  int len = 0;
  if (cstring) {
    if (static_cast<ucell>(*cstring) > kUnpackedMax) {
      for (;; ++cstring) {
        const ucell c = static_cast<ucell>(*cstring);
        int k = 0;
        // Counts characters from the top byte down until a zero. Packed HELLO is 0x48454C4C,
        // 0x4F000000: 4, then 1, so 5. A text of exactly 4 needs a following zero cell, which adds
        // 0 and ends the loop.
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

// size is the room in dest in bytes, terminator included: HELLO into 4 bytes gives HEL, and the
// cut is not reported. A null source gives an empty string.
int amx_GetString(char* dest, const cell* source, size_t size) {
  if (!dest || !size) return AMX_ERR_PARAMS;
  size_t n = 0;
  if (source) {
    if (static_cast<ucell>(*source) > kUnpackedMax) {
      for (bool end = false; !end; ++source) {
        const ucell c = static_cast<ucell>(*source);
        for (int shift = 24; shift >= 0; shift -= 8) {
          const char ch = static_cast<char>((c >> shift) & 0xFF);
          // Tests for room before storing, which keeps one byte back for the terminator.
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

// size counts cells in both forms. Text that does not fit is cut, still terminated, and reported
// as AMX_ERR_PARAMS, so that error does not mean dest was left alone.
int amx_SetString(cell* dest, const char* source, int pack, size_t size) {
  if (!dest || !source || !size) return AMX_ERR_PARAMS;
  const size_t len = std::strlen(source);
  if (pack) {
    const size_t cells = size;
    // One byte is kept for the terminator: 2 cells hold 7 packed characters.
    const size_t chars = len < cells * 4 - 1 ? len : cells * 4 - 1;
    // Clears the cells first because characters are ORed in below. Going up to chars / 4 includes
    // the terminator: 4 characters fill cell 0 and need cell 1 to be zero.
    for (size_t i = 0; i <= chars / 4 && i < cells; ++i) dest[i] = 0;
    for (size_t i = 0; i < chars; ++i) {
      const ucell c = static_cast<unsigned char>(source[i]);
      // The first character goes to the top byte, shift 24, and the fourth to shift 0, so AB is
      // stored as 0x41420000.
      dest[i / 4] = static_cast<cell>(static_cast<ucell>(dest[i / 4]) | c << (24 - 8 * (i % 4)));
    }
    return chars < len ? AMX_ERR_PARAMS : AMX_ERR_NONE;
  }
  const size_t chars = len < size - 1 ? len : size - 1;
  // Through unsigned char, so that a character above 0x7F does not become a negative cell, which
  // the readers would take for a packed string.
  for (size_t i = 0; i < chars; ++i) dest[i] = static_cast<unsigned char>(source[i]);
  dest[chars] = 0;
  return chars < len ? AMX_ERR_PARAMS : AMX_ERR_NONE;
}

// Takes cells from the top of the heap without clearing them. With hea 200 and stk 1000, at most
// (800 - 64) / 4 = 184 cells can be had. Within a native the block lasts until amx_Release or the
// end of the run, whose saved hea is then restored.
int amx_Allot(AMX* amx, int cells, cell* amx_addr, cell** phys_addr) {
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  if (cells < 0 || int64_t{amx->stk} - amx->hea - int64_t{cells} * 4 < kAllotMargin) return AMX_ERR_MEMORY;
  if (amx_addr) *amx_addr = amx->hea;
  if (phys_addr) *phys_addr = reinterpret_cast<cell*>(amx->data.data() + amx->hea);
  amx->hea += cells * 4;
  return AMX_ERR_NONE;
}

// Works like a stack: everything from amx_addr upward is freed, later blocks included, so blocks
// go back in reverse order. An address outside the used heap changes nothing and is not reported.
int amx_Release(AMX* amx, cell amx_addr) {
  if (!amx || !amx->initialised) return AMX_ERR_INIT;
  if (amx_addr >= amx->hlw && amx_addr < amx->hea) amx->hea = amx_addr;
  return AMX_ERR_NONE;
}
