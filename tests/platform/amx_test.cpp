/*
 * Checks the AMX bytecode machine by assembling small scripts with AmxWriter, loading the built
 * image with amx_InitSized and comparing what its publics return. Programs that should load go
 * through Machine, which looks up a public by name and runs it; tests of refused images use a bare
 * AMX so that the load error itself can be compared. Scripts reach C++ through the natives in
 * kNatives, whose side effects land in the globals seen and depthReached, so a test must reset
 * these before it relies on them. The error tests also compare the stack, heap and frame registers
 * before and after a failed call, because the same machine must stay usable afterwards.
 */
#include "platform/amx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/writers/level/amx_writer.h"

using toolwriters::AmxWriter;
using toolwriters::Bytes;

namespace {

// Couples a built image with the machine loaded from it. The checks are EXPECT and not ASSERT, so
// a failed load is reported but the test body still goes on with that machine.
struct Machine {
  AMX amx;
  Bytes image;
  explicit Machine(const AmxWriter& w) : image(w.build()) {
    EXPECT_EQ(amx_InitSized(&amx, image.data(), image.size()), AMX_ERR_NONE);
  }
  // Runs a public; the error code goes to *err.
  cell call(const char* name, int* err = nullptr, std::vector<cell> args = {}) {
    int index = -1;
    EXPECT_EQ(amx_FindPublic(&amx, name, &index), AMX_ERR_NONE) << name;
    // A failed call is expected to yield -1, so the start value must be neither that nor a result
    // a test waits for; a return value that was never written then shows up as 12345.
    cell ret = 12345;
    const int e = amx_Execv(&amx, &ret, index, static_cast<int>(args.size()), args.data());
    // A caller that passes err takes over checking the code; without it any error fails the test
    // here, under the public's name.
    if (err) *err = e;
    else EXPECT_EQ(e, AMX_ERR_NONE) << name;
    return ret;
  }
};

// A public "f" that loads PRI and ALT, runs one instruction and returns PRI;
// "g" does the same and returns ALT.
AmxWriter binary(AmxOp o, cell a, cell b) {
  AmxWriter w;
  w.publicFunction("f").op(OP_PROC).op(OP_CONST_PRI, {a}).op(OP_CONST_ALT, {b}).op(o).op(OP_RETN);
  // A script hands back only PRI, so ALT has to be copied there by MOVE.pri before RETN. That is
  // why seeing both registers after one instruction takes two publics.
  w.publicFunction("g").op(OP_PROC).op(OP_CONST_PRI, {a}).op(OP_CONST_ALT, {b}).op(o).op(OP_MOVE_PRI).op(OP_RETN);
  return w;
}

// Each row pins both registers, since division leaves its remainder in ALT. For -7 / 2 the floored
// quotient is -4 and the remainder -7 - (-8) = 1. The _ALT forms swap the operands: SDIV_ALT with
// PRI 2 and ALT -7 computes -7 / 2 and gives the same -4 and 1. UDIV reads -1 as 0xFFFFFFFF, hence
// 0x0FFFFFFF remainder 15 when divided by 16. INT32_MIN / -1 has no 32-bit result and must wrap to
// INT32_MIN, not trap.
TEST(AmxOps, ArithmeticAndLogic) {
  struct Case {
    AmxOp op;
    // a and b are loaded into PRI and ALT before the instruction; pri and alt are what the two
    // registers must hold after it.
    cell a, b, pri, alt;
  } cases[] = {
      {OP_ADD, 7, -9, -2, -9},
      {OP_ADD, 0x7FFFFFFF, 1, INT32_MIN, 1},  // wraps, no trap
      {OP_SUB, 7, 9, -2, 9},
      {OP_SUB_ALT, 7, 9, 2, 9},
      {OP_SMUL, -6, 7, -42, 7},
      {OP_SDIV, 7, 2, 3, 1},
      {OP_SDIV, -7, 2, -4, 1},  // floored: the remainder takes the divisor's sign
      {OP_SDIV, 7, -2, -4, -1},
      {OP_SDIV, -8, 2, -4, 0},
      {OP_SDIV, INT32_MIN, -1, INT32_MIN, 0},
      {OP_SDIV_ALT, 2, -7, -4, 1},
      {OP_UDIV, -1, 16, 0x0FFFFFFF, 15},
      {OP_UDIV_ALT, 16, 100, 6, 4},
      {OP_AND, 0xF0F0, 0xFF00, 0xF000, 0xFF00},
      {OP_OR, 0xF0F0, 0x0F00, 0xFFF0, 0x0F00},
      {OP_XOR, 0xFF, 0x0F, 0xF0, 0x0F},
      {OP_NOT, 5, 0, 0, 0},
      {OP_NOT, 0, 0, 1, 0},
      {OP_NEG, 5, 0, -5, 0},
      {OP_INVERT, 0, 0, -1, 0},
      {OP_SHL, 3, 4, 48, 4},
      {OP_SHR, -16, 4, 0x0FFFFFFF, 4},
      {OP_SSHR, -16, 4, -1, 4},
      {OP_XCHG, 1, 2, 2, 1},
      {OP_SIGN_PRI, 0x80, 0, -128, 0},
      {OP_SIGN_ALT, 0, 0x7F, 0, 0x7F},
      {OP_EQ, 3, 3, 1, 3},
      {OP_NEQ, 3, 3, 0, 3},
      {OP_LESS, 1, -1, 1, -1},  // unsigned
      {OP_SLESS, 1, -1, 0, -1},
      {OP_LEQ, 2, 2, 1, 2},
      {OP_GRTR, -1, 1, 1, 1},
      {OP_SGRTR, -1, 1, 0, 1},
      {OP_SGEQ, -1, -1, 1, -1},
      {OP_SLEQ, -2, -1, 1, -1},
      {OP_GEQ, 0, 1, 0, 1},
      {OP_INC_PRI, 1, 1, 2, 1},
      {OP_DEC_ALT, 1, 1, 1, 0},
      {OP_ZERO_PRI, 9, 9, 0, 9},
      {OP_MOVE_ALT, 9, 1, 9, 9},
      {OP_UMUL, 0x10000, 0x10000, 0, 0x10000},
  };
  for (const Case& c : cases) {
    Machine m(binary(c.op, c.a, c.b));
    EXPECT_EQ(m.call("f"), c.pri) << "op " << c.op << " " << c.a << "," << c.b;
    EXPECT_EQ(m.call("g"), c.alt) << "op " << c.op << " " << c.a << "," << c.b;
  }
}

// Runs short instruction sequences from a fixed start of PRI 6 and ALT 3. Forms that change ALT
// are followed by MOVE.pri so that the result can be returned: SHL_C_ALT by 1 makes 3 into 6.
// ALIGN_PRI 1 flips the low address bits, 6 xor 3 = 5, while ALIGN_ALT 4 leaves a whole-cell
// address as it is.
TEST(AmxOps, ConstantOperandForms) {
  struct Case {
    // Opcodes and operands share one flat list, in the order they are emitted.
    std::vector<cell> code;  // after CONST_PRI 6 / CONST_ALT 3
    cell want;
  } cases[] = {
      {{OP_ADD_C, -10}, -4},      {{OP_SMUL_C, 7}, 42},     {{OP_SHL_C_PRI, 2}, 24},
      {{OP_SHR_C_PRI, 1}, 3},     {{OP_SHL_C_ALT, 1, OP_MOVE_PRI}, 6},
      {{OP_EQ_C_PRI, 6}, 1},      {{OP_EQ_C_ALT, 6}, 0},    {{OP_SHR_C_ALT, 1, OP_MOVE_PRI}, 1},
      {{OP_ALIGN_PRI, 1}, 5},     {{OP_ALIGN_ALT, 4, OP_MOVE_PRI}, 3},
      {{OP_LCTRL, 5, OP_MOVE_ALT, OP_LCTRL, 4, OP_SUB}, 0},  // FRM equals STK just after PROC
  };
  for (const Case& c : cases) {
    AmxWriter w;
    w.publicFunction("f").op(OP_PROC).op(OP_CONST_PRI, {6}).op(OP_CONST_ALT, {3});
    for (size_t i = 0; i < c.code.size(); ++i) {
      const auto o = static_cast<AmxOp>(c.code[i]);
      // Only these three opcodes of the table stand without an operand. A new row with another
      // such opcode must be added here, or the next entry is swallowed as its operand, and at the
      // end of the list c.code[i + 1] reads past the vector.
      const bool hasOperand = o != OP_MOVE_PRI && o != OP_MOVE_ALT && o != OP_SUB;
      if (hasOperand) {
        w.op(o, {c.code[i + 1]});
        ++i;
      } else {
        w.op(o);
      }
    }
    w.op(OP_RETN);
    Machine m(w);
    EXPECT_EQ(m.call("f"), c.want) << "first op " << c.code[0];
  }
}

// The branch target returns 1 and the fall-through returns 0, so the result tells which way was
// taken. The pair 1 and -1 separates the two kinds of comparison: JLESS sees 1 < 0xFFFFFFFF and
// jumps, JSLESS sees 1 < -1 and does not.
TEST(AmxOps, BranchesTakeTheirConditions) {
  struct Case {
    AmxOp op;
    cell pri, alt;
    bool taken;
  } cases[] = {
      {OP_JUMP, 0, 0, true},     {OP_JZER, 0, 0, true},     {OP_JZER, 1, 0, false},  {OP_JNZ, 1, 0, true},
      {OP_JNZ, 0, 0, false},     {OP_JEQ, 4, 4, true},      {OP_JEQ, 4, 5, false},   {OP_JNEQ, 4, 5, true},
      {OP_JLESS, 1, -1, true},   {OP_JSLESS, 1, -1, false}, {OP_JLEQ, 2, 2, true},   {OP_JGRTR, -1, 1, true},
      {OP_JGEQ, 1, 2, false},    {OP_JSLEQ, -3, -3, true},  {OP_JSGRTR, -1, 1, false}, {OP_JSGEQ, 0, -1, true},
      {OP_JREL, 0, 0, true},
  };
  for (const Case& c : cases) {
    AmxWriter w;
    const int yes = w.label();
    w.publicFunction("f").op(OP_PROC).op(OP_CONST_PRI, {c.pri}).op(OP_CONST_ALT, {c.alt}).jump(c.op, yes);
    w.op(OP_CONST_PRI, {0}).op(OP_RETN);
    w.bind(yes).op(OP_CONST_PRI, {1}).op(OP_RETN);
    Machine m(w);
    EXPECT_EQ(m.call("f"), c.taken ? 1 : 0) << "op " << c.op;
  }
}

TEST(AmxOps, SwitchPicksItsCaseOrTheDefault) {
  AmxWriter w;
  const int table = w.label(), a = w.label(), b = w.label(), dflt = w.label();
  // The first argument sits at frame + 12, above the saved frame, the return address and the byte
  // count of the arguments, one cell each.
  w.publicFunction("f").op(OP_PROC).op(OP_LOAD_S_PRI, {12}).jump(OP_SWITCH, table);
  w.bind(a).op(OP_CONST_PRI, {100}).op(OP_RETN);
  w.bind(b).op(OP_CONST_PRI, {200}).op(OP_RETN);
  w.bind(dflt).op(OP_CONST_PRI, {-1}).op(OP_RETN);
  // The table comes after code that has already returned, because running into a CASETBL is an
  // error. The value 5 leads to a, -9 to b, and 6 matches neither and takes the default.
  w.bind(table).caseTable(dflt, {{5, a}, {-9, b}});
  Machine m(w);
  EXPECT_EQ(m.call("f", nullptr, {5}), 100);
  EXPECT_EQ(m.call("f", nullptr, {-9}), 200);
  EXPECT_EQ(m.call("f", nullptr, {6}), -1);
}

// Recursion through CALL/PROC/RETN with arguments read from the frame.
TEST(AmxOps, CallsPassArgumentsAndKeepFrames) {
  AmxWriter w;
  const int fact = w.label(), base = w.label();
  // A caller pushes the arguments, then their size in bytes, here 4 for one cell. RETN uses that
  // count to drop the arguments, so no STACK instruction follows the CALL.
  w.publicFunction("fact").op(OP_PROC).op(OP_LOAD_S_PRI, {12}).op(OP_PUSH_PRI).op(OP_PUSH_C, {4});
  w.jump(OP_CALL, fact).op(OP_RETN);
  // fact(n): n <= 1 ? 1 : n * fact(n - 1)
  w.bind(fact).op(OP_PROC).op(OP_LOAD_S_PRI, {12}).op(OP_CONST_ALT, {1}).jump(OP_JSLEQ, base);
  w.op(OP_ADD_C, {-1}).op(OP_PUSH_PRI).op(OP_PUSH_C, {4}).jump(OP_CALL, fact);
  // The inner call has overwritten ALT, so n is read again from this call's own frame before
  // multiplying. For n = 3 the base case gives 1, then 2 * 1 = 2 and 3 * 2 = 6.
  w.op(OP_LOAD_S_ALT, {12}).op(OP_SMUL).op(OP_RETN);
  w.bind(base).op(OP_CONST_PRI, {1}).op(OP_RETN);
  // Two arguments, second minus first; and a return through RET after STACK.
  w.publicFunction("sub").op(OP_PROC).op(OP_LOAD_S_PRI, {16}).op(OP_LOAD_S_ALT, {12}).op(OP_SUB).op(OP_RETN);
  // CALL_PRI and JUMP_PRI through computed addresses.
  const int target = w.label(), back = w.label();
  // The jump helper serves here to emit a label's address as the operand of CONST.pri. No byte
  // count is pushed before CALL_PRI, so the callee has to leave with RET, which drops no
  // arguments.
  w.publicFunction("indirect").op(OP_PROC).jump(OP_CONST_PRI, target).op(OP_CALL_PRI).op(OP_RETN);
  // The 77 waits on the stack while PRI carries the jump address. It has to be popped at back
  // before RET, which expects the saved frame on top.
  w.bind(target).op(OP_PROC).op(OP_CONST_PRI, {77}).op(OP_PUSH_PRI).jump(OP_CONST_PRI, back).op(OP_JUMP_PRI);
  w.bind(back).op(OP_POP_PRI).op(OP_RET);
  Machine m(w);
  EXPECT_EQ(m.call("indirect"), 77);
  EXPECT_EQ(m.call("fact", nullptr, {5}), 120);
  EXPECT_EQ(m.call("fact", nullptr, {1}), 1);
  EXPECT_EQ(m.call("sub", nullptr, {10, 3}), -7);
  const cell stk = m.amx.stk;
  EXPECT_EQ(m.call("fact", nullptr, {10}), 3628800);
  EXPECT_EQ(m.amx.stk, stk);  // every call leaves the stack as it found it
}

// The publics build on each other's data: "globals" leaves 51 in the first cell of g, "heap"
// compares against it and leaves 7s in blk, and "bytes" patches the first of those. Running them
// in another order changes the expected results.
TEST(AmxOps, DataHeapAndStack) {
  AmxWriter w;
  const cell g = w.data({10, 20, 30, 40});
  const cell ptr = w.data({g + 8});
  const cell blk = w.data({0, 0, 0, 0});
  // Globals, references and indexing.
  w.publicFunction("globals").op(OP_PROC);
  w.op(OP_LOAD_PRI, {g + 4}).op(OP_LREF_ALT, {ptr}).op(OP_ADD);            // 20 + 30
  w.op(OP_STOR_PRI, {g}).op(OP_INC, {g}).op(OP_CONST_ALT, {g}).op(OP_CONST_PRI, {3}).op(OP_LIDX);  // + 40
  w.op(OP_LOAD_ALT, {g}).op(OP_ADD).op(OP_RETN);                                                  // 51 + 40
  // Locals on the stack and references to them.
  w.publicFunction("locals").op(OP_PROC).op(OP_PUSH_C, {5}).op(OP_PUSH_C, {0});  // locals at frm-4, frm-8
  w.op(OP_ADDR_PRI, {-4}).op(OP_STOR_S_PRI, {-8});                                // frm-8 = &frm-4
  w.op(OP_CONST_PRI, {9}).op(OP_SREF_S_PRI, {-8}).op(OP_INC_S, {-4}).op(OP_LREF_S_PRI, {-8});
  // STACK 8 drops the two locals, so that RETN finds the saved frame on top. Both addends are the
  // cell at frm-4, set to 9 through the reference and then raised to 10.
  w.op(OP_PUSH_S, {-4}).op(OP_POP_ALT).op(OP_ADD).op(OP_STACK, {8}).op(OP_RETN);  // 10 + 10
  // Heap cells: allot, fill, copy, compare, give back.
  w.publicFunction("heap").op(OP_PROC).op(OP_HEAP, {16}).op(OP_PUSH_ALT);  // alt = old heap top
  w.op(OP_CONST_PRI, {7}).op(OP_FILL, {16});                              // 4 cells of 7 at alt
  w.op(OP_POP_PRI).op(OP_CONST_ALT, {blk}).op(OP_MOVS, {16});             // copy to blk
  w.op(OP_CONST_PRI, {blk + 12}).op(OP_LOAD_I).op(OP_PUSH_PRI);
  // CMPS leaves the sign of the first difference in PRI, here -1, and the popped ALT is the 7
  // copied to blk, which makes 6.
  w.op(OP_CONST_PRI, {g}).op(OP_CONST_ALT, {blk}).op(OP_CMPS, {4}).op(OP_POP_ALT).op(OP_ADD);  // 7 + sign(7 - 51)
  w.op(OP_HEAP, {-16}).op(OP_RETN);
  // Byte access and PUSH_R / SWAP.
  w.publicFunction("bytes").op(OP_PROC).op(OP_CONST_PRI, {0x1234}).op(OP_CONST_ALT, {blk + 1});
  // Two bytes go to the odd address blk + 1. The cell 7 is stored as 07 00 00 00 and becomes 07 34
  // 12 00, which reads back as 0x123407.
  w.op(OP_STRB_I, {2}).op(OP_CONST_PRI, {blk}).op(OP_LODB_I, {4}).op(OP_RETN);
  // PUSH_R 2 pushes PRI twice, so the stack holds 3, 3. SWAP.pri then trades the 8 in PRI for the
  // top 3, and the two pops add 8 and the remaining 3.
  w.publicFunction("swap").op(OP_PROC).op(OP_CONST_PRI, {3}).op(OP_PUSH_R, {2}).op(OP_CONST_PRI, {8});
  w.op(OP_SWAP_PRI).op(OP_POP_ALT).op(OP_ADD).op(OP_POP_ALT).op(OP_ADD).op(OP_RETN);  // 3 + 8 + 3
  Machine m(w);
  EXPECT_EQ(m.call("globals"), 91);
  EXPECT_EQ(m.call("locals"), 20);
  const cell hea = m.amx.hea;
  EXPECT_EQ(m.call("heap"), 6);
  EXPECT_EQ(m.amx.hea, hea);
  EXPECT_EQ(m.call("bytes"), 0x123407);  // blk's first cell is 7 from the heap copy
  EXPECT_EQ(m.call("swap"), 14);
}

// ---- natives and strings ----

std::vector<std::string> seen;

// params[0] is the size of the arguments in bytes, and the arguments start at params[1]. Weighting
// each by its position exposes a wrong order: 1, 2, 3 gives 1 + 4 + 9 = 14, while 3, 2, 1 would
// give 10.
cell nSum(AMX*, cell* params) {
  cell s = 0;
  for (cell i = 1; i <= params[0] / 4; ++i) s += params[i] * i;
  return s;
}
cell nName(AMX* amx, cell* params) {
  cell* p = nullptr;
  amx_GetAddr(amx, params[1], &p);
  char buf[8];
  amx_GetString(buf, p, sizeof buf);
  seen.push_back(buf);
  return static_cast<cell>(std::strlen(buf));
}
// Takes the target address, the packed flag and the size in cells, and hands the code of
// amx_SetString to the script as its result, so that a test can see it through the public.
cell nWrite(AMX* amx, cell* params) {
  cell* p = nullptr;
  if (amx_GetAddr(amx, params[1], &p) != AMX_ERR_NONE) return -1;
  return amx_SetString(p, "hello", params[2], static_cast<size_t>(params[3]));
}
// The 5 must not reach the caller: once an error is raised, the call ends with that error and the
// result -1.
cell nFail(AMX* amx, cell*) {
  amx_RaiseError(amx, AMX_ERR_NATIVE);
  return 5;
}
// Calls back into the script's public "again" until the depth cap stops it.
int depthReached;
// Each level runs the public that calls this native again, so the nesting goes on until amx_Exec
// refuses. That innermost level returns the negated error as an ordinary value, and the levels
// above see a successful call and add one. With a cap of 3 the levels would return -err, -err + 1
// and -err + 2.
cell nAgain(AMX* amx, cell*) {
  ++depthReached;
  int index;
  amx_FindPublic(amx, "again", &index);
  cell r;
  const int err = amx_Exec(amx, &r, index, 0);
  return err == AMX_ERR_NONE ? r + 1 : -err;
}

// The null pair ends the table for a registration with count -1. "sum" has to stay first, because
// RegistrationAndLookup registers a single entry and then expects it to work.
const AMX_NATIVE_INFO kNatives[] = {
    {"sum", nSum}, {"name", nName}, {"write", nWrite}, {"fail", nFail}, {"again", nAgain}, {nullptr, nullptr}};

TEST(AmxNatives, ArgumentsStringsAndNesting) {
  seen.clear();
  AmxWriter w;
  const cell packed = w.string("packed!!", true);
  const cell unpacked = w.string("plain", false);
  const cell out = w.data(std::vector<cell>(8, 0x55));
  w.publicFunction("sum").op(OP_PROC).callNative("sum", {1, 2, 3}).op(OP_RETN);
  w.publicFunction("names").op(OP_PROC).callNative("name", {packed}).op(OP_PUSH_PRI);
  w.callNative("name", {unpacked}).op(OP_POP_ALT).op(OP_ADD).op(OP_RETN);
  // Arguments are pushed last to first: the size 3, the flag, then the address, and on top the
  // byte count 12. A native call leaves them in place, so STACK 16 removes the three arguments and
  // the count.
  w.publicFunction("write").op(OP_PROC).op(OP_LOAD_S_PRI, {12}).op(OP_PUSH_C, {3}).op(OP_PUSH_PRI);
  w.op(OP_PUSH_C, {out}).op(OP_PUSH_C, {12}).native("write").op(OP_STACK, {16}).op(OP_RETN);
  w.publicFunction("again").op(OP_PROC).callNative("again", {}).op(OP_RETN);
  Machine m(w);
  EXPECT_EQ(amx_Register(&m.amx, kNatives, -1), AMX_ERR_NONE);
  EXPECT_EQ(m.call("sum"), 1 + 4 + 9);
  EXPECT_EQ(m.call("names"), 7 + 5);
  EXPECT_EQ(seen, (std::vector<std::string>{"packed!", "plain"}));  // cut to the 8-byte buffer

  // Packed into 3 cells, then unpacked into 3 cells: both cut to fit.
  EXPECT_EQ(m.call("write", nullptr, {1}), AMX_ERR_NONE);
  cell* o = nullptr;
  ASSERT_EQ(amx_GetAddr(&m.amx, out, &o), AMX_ERR_NONE);
  char buf[16];
  amx_GetString(buf, o, sizeof buf);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(o[3], 0x55);  // nothing past the given size
  // Packed, "hello" and its end need 6 of the 12 bytes. Unpacked, it needs 6 cells where 3 are
  // given, so two characters and the terminator are stored and the error tells of the cut.
  EXPECT_EQ(m.call("write", nullptr, {0}), AMX_ERR_PARAMS);
  amx_GetString(buf, o, sizeof buf);
  EXPECT_STREQ(buf, "he");

  depthReached = 0;
  const cell stk = m.amx.stk;
  // The innermost call is refused at the cap; each level above adds one.
  EXPECT_EQ(m.call("again"), -AMX_ERR_DEPTH + kAmxMaxDepth - 1);
  EXPECT_EQ(depthReached, kAmxMaxDepth);
  EXPECT_EQ(m.amx.stk, stk);
  EXPECT_EQ(m.amx.depth, 0);
}

// Packed strings hold four characters to a cell and unpacked ones a character to a cell.
// amx_StrLen and amx_GetString get no flag for this and must tell the two apart from the cells.
TEST(AmxNatives, StringHelpers) {
  cell cells[4];
  EXPECT_EQ(amx_SetString(cells, "abcdef", 1, 4), AMX_ERR_NONE);
  EXPECT_EQ(static_cast<ucell>(cells[0]), 0x61626364u);  // first character in the top byte
  EXPECT_EQ(static_cast<ucell>(cells[1]), 0x65660000u);
  int len = 0;
  amx_StrLen(cells, &len);
  EXPECT_EQ(len, 6);
  char buf[4];
  amx_GetString(buf, cells, sizeof buf);
  EXPECT_STREQ(buf, "abc");
  amx_GetString(buf, nullptr, sizeof buf);  // an address that did not resolve reads as empty
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(amx_SetString(cells, "xy", 0, 4), AMX_ERR_NONE);
  EXPECT_EQ(cells[0], 'x');
  EXPECT_EQ(cells[2], 0);
  amx_StrLen(cells, &len);
  EXPECT_EQ(len, 2);
}

// The names are declared out of alphabetical order and each public returns its own first letter,
// so a lookup that lands on a neighbouring entry gives a wrong value.
TEST(AmxNatives, RegistrationAndLookup) {
  AmxWriter w;
  for (const char* name : {"zeta", "alpha", "mid", "beta"}) {
    w.publicFunction(name).op(OP_PROC).op(OP_CONST_PRI, {static_cast<cell>(name[0])}).op(OP_RETN);
  }
  w.publicFunction("call").op(OP_PROC).callNative("sum", {2}).op(OP_RETN);
  w.declareNative("missing");
  Machine m(w);
  for (const char* name : {"zeta", "alpha", "mid", "beta"}) EXPECT_EQ(m.call(name), name[0]);
  int index = 0;
  EXPECT_EQ(amx_FindPublic(&m.amx, "gamma", &index), AMX_ERR_NOTFOUND);
  EXPECT_EQ(amx_FindPublic(&m.amx, nullptr, &index), AMX_ERR_NOTFOUND);
  int n = 0;
  amx_NumNatives(&m.amx, &n);
  // "sum" is declared through callNative and "missing" through declareNative.
  EXPECT_EQ(n, 2);

  // Unbound until registered: the call fails, the machine stays usable.
  int err = 0;
  EXPECT_EQ(m.call("call", &err), -1);
  EXPECT_EQ(err, AMX_ERR_NOTFOUND);
  // The count 1 offers only "sum". The result reports that some native is still unbound, yet the
  // binding that was found holds, and the next call succeeds.
  EXPECT_EQ(amx_Register(&m.amx, kNatives, 1), AMX_ERR_NOTFOUND);  // "missing" stays unbound
  EXPECT_EQ(m.call("call"), 2);
  EXPECT_EQ(m.call("mid"), 'm');
}

// ---- run-time errors ----

struct ErrorCase {
  const char* what;
  // Emits the end of the public "bad", after the test has written its start. data is the address
  // just past the heap in use at that point.
  void (*body)(AmxWriter&, cell data);
  int err;
};

// The bodies run after PROC, a push of one cell and HEAP 4. So d - 4 is the last heap cell and d
// the first address beyond it: a fill of 8 bytes from d - 4 starts inside and ends outside. HEAP
// -8 lands 4 bytes below the bottom. STACK 16 drops the pushed cell, the saved frame, the return
// address and the argument count, which reaches exactly the top, so the POP fails and not the
// STACK. In the return cases the pushed constant lies where RET looks for the return address.
const ErrorCase kErrors[] = {
    // Address 4 is the operand of the HALT at address 0.
    {"return into an operand", [](AmxWriter& w, cell) { w.op(OP_PUSH_C, {4}).op(OP_PROC).op(OP_RET); }, AMX_ERR_CODE},
    {"falls into a case table", [](AmxWriter& w, cell) { w.op(OP_CASETBL, {0, 0}); }, AMX_ERR_INVINSTR},
    {"call through a bad address", [](AmxWriter& w, cell) { w.op(OP_CONST_PRI, {0x7FFFFFFC}).op(OP_CALL_PRI); },
     AMX_ERR_CODE},
    {"return to a bad address", [](AmxWriter& w, cell) { w.op(OP_PUSH_C, {0x4000}).op(OP_PROC).op(OP_RET); },
     AMX_ERR_CODE},
    {"runs off the end", [](AmxWriter& w, cell) { w.op(OP_NOP); }, AMX_ERR_CODE},
    {"load beyond the stack", [](AmxWriter& w, cell) { w.op(OP_LOAD_PRI, {0x10000}); }, AMX_ERR_MEMACCESS},
    {"load a negative address", [](AmxWriter& w, cell) { w.op(OP_LOAD_PRI, {-4}); }, AMX_ERR_MEMACCESS},
    {"load between heap and stack", [](AmxWriter& w, cell d) { w.op(OP_LOAD_PRI, {d + 64}); }, AMX_ERR_MEMACCESS},
    {"cell straddling the heap top", [](AmxWriter& w, cell d) { w.op(OP_LOAD_PRI, {d - 2}); }, AMX_ERR_MEMACCESS},
    {"store through a bad pointer", [](AmxWriter& w, cell) { w.op(OP_CONST_ALT, {-100}).op(OP_STOR_I); },
     AMX_ERR_MEMACCESS},
    {"frame-relative beyond the stack", [](AmxWriter& w, cell) { w.op(OP_LOAD_S_PRI, {4096}); }, AMX_ERR_MEMACCESS},
    {"copy past the heap", [](AmxWriter& w, cell d) { w.op(OP_CONST_PRI, {0}).op(OP_CONST_ALT, {d}).op(OP_MOVS, {8}); },
     AMX_ERR_MEMACCESS},
    {"fill past the heap", [](AmxWriter& w, cell d) { w.op(OP_CONST_ALT, {d - 4}).op(OP_FILL, {8}); },
     AMX_ERR_MEMACCESS},
    {"byte store into the gap", [](AmxWriter& w, cell d) { w.op(OP_CONST_ALT, {d + 1}).op(OP_STRB_I, {1}); },
     AMX_ERR_MEMACCESS},
    {"stack into the heap", [](AmxWriter& w, cell) { w.op(OP_STACK, {-0x10000}); }, AMX_ERR_STACKERR},
    {"stack above its top", [](AmxWriter& w, cell) { w.op(OP_STACK, {0x10000}); }, AMX_ERR_STACKLOW},
    {"pop above the top", [](AmxWriter& w, cell) { w.op(OP_STACK, {16}).op(OP_POP_PRI); }, AMX_ERR_STACKLOW},
    {"push without end", [](AmxWriter& w, cell) { w.op(OP_PUSH_R, {100000}); }, AMX_ERR_STACKERR},
    {"heap below its bottom", [](AmxWriter& w, cell) { w.op(OP_HEAP, {-8}); }, AMX_ERR_HEAPLOW},
    {"heap into the stack", [](AmxWriter& w, cell) { w.op(OP_HEAP, {0x10000}); }, AMX_ERR_STACKERR},
    {"stack pointer set into the heap", [](AmxWriter& w, cell) { w.op(OP_CONST_PRI, {0}).op(OP_SCTRL, {4}); },
     AMX_ERR_STACKERR},
    {"divide by zero", [](AmxWriter& w, cell) { w.op(OP_CONST_ALT, {0}).op(OP_SDIV); }, AMX_ERR_DIVIDE},
    {"unsigned divide by zero", [](AmxWriter& w, cell) { w.op(OP_ZERO_PRI).op(OP_UDIV_ALT); }, AMX_ERR_DIVIDE},
    {"array bounds", [](AmxWriter& w, cell) { w.op(OP_CONST_PRI, {5}).op(OP_BOUNDS, {4}); }, AMX_ERR_BOUNDS},
    {"unbound native", [](AmxWriter& w, cell) { w.op(OP_PUSH_C, {0}).native("unbound"); }, AMX_ERR_NOTFOUND},
    {"native raises an error", [](AmxWriter& w, cell) { w.op(OP_PUSH_C, {0}).native("fail"); }, AMX_ERR_NATIVE},
    {"halt with a code", [](AmxWriter& w, cell) { w.op(OP_HALT, {3}); }, 3},
};

// Faults the code shows before it runs: the image is refused when it is read,
// with the error the call would have stopped with.
const ErrorCase kRefusedAtLoad[] = {
    {"case table cut off by the code's end", [](AmxWriter& w, cell) { w.op(OP_CASETBL, {5, 0}); }, AMX_ERR_CODE},
    {"case to an address between cells", [](AmxWriter& w, cell) { w.op(OP_CASETBL, {1, 0, 7, 6}); }, AMX_ERR_CODE},
    {"fill of a part of a cell", [](AmxWriter& w, cell d) { w.op(OP_CONST_ALT, {d}).op(OP_FILL, {6}); },
     AMX_ERR_INVINSTR},
    {"unknown opcode", [](AmxWriter& w, cell) { w.op(static_cast<AmxOp>(999)); }, AMX_ERR_INVINSTR},
    {"negative opcode", [](AmxWriter& w, cell) { w.op(static_cast<AmxOp>(-1)); }, AMX_ERR_INVINSTR},
    {"direct native address", [](AmxWriter& w, cell) { w.op(OP_SYSREQ_D, {0x1000}); }, AMX_ERR_INVINSTR},
    {"byte access of 3", [](AmxWriter& w, cell d) { w.op(OP_CONST_PRI, {d}).op(OP_LODB_I, {3}); }, AMX_ERR_INVINSTR},
    {"jump past the code", [](AmxWriter& w, cell) { w.op(OP_JUMP, {0x100000}); }, AMX_ERR_CODE},
    {"jump to a negative address", [](AmxWriter& w, cell) { w.op(OP_JUMP, {-8}); }, AMX_ERR_CODE},
    {"jump between cells", [](AmxWriter& w, cell) { w.op(OP_JUMP, {6}); }, AMX_ERR_CODE},
    {"relative jump away", [](AmxWriter& w, cell) { w.op(OP_JREL, {-100000}); }, AMX_ERR_CODE},
    {"switch to something else", [](AmxWriter& w, cell) { w.op(OP_SWITCH, {0}); }, AMX_ERR_CODE},
    {"operand past the end", [](AmxWriter& w, cell) { w.op(OP_CONST_PRI); }, AMX_ERR_CODE},
    {"native number out of range", [](AmxWriter& w, cell) { w.op(OP_PUSH_C, {0}).op(OP_SYSREQ_C, {7}); },
     AMX_ERR_NOTFOUND},
};

TEST(AmxErrors, EachAbortsTheCallAndRestoresTheMachine) {
  for (const ErrorCase& c : kErrors) {
    AmxWriter w;
    const cell d = w.data({1, 2});
    // The two data cells take 8 bytes and the heap begins right behind them; the HEAP 4 in "bad"
    // moves its top up by one more cell, hence the + 4 below.
    const cell heapTop = d + 8;
    w.publicFunction("ok").op(OP_PROC).op(OP_CONST_PRI, {42}).op(OP_RETN);
    // Leaves a frame and some stack and heap in use before it fails.
    w.publicFunction("bad").op(OP_PROC).op(OP_PUSH_C, {1}).op(OP_HEAP, {4});
    // The body must be the last code written, since the case that runs off the end relies on
    // nothing following it.
    c.body(w, heapTop + 4);
    Machine m(w);
    // The result is not checked, because the case with the native "unbound" has no entry in
    // kNatives and cannot be fully registered.
    amx_Register(&m.amx, kNatives, -1);
    const cell stk = m.amx.stk, hea = m.amx.hea, frm = m.amx.frm;
    int err = 0;
    EXPECT_EQ(m.call("bad", &err), -1) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
    EXPECT_EQ(m.amx.stk, stk) << c.what;
    EXPECT_EQ(m.amx.hea, hea) << c.what;
    EXPECT_EQ(m.amx.frm, frm) << c.what;
    EXPECT_EQ(m.amx.depth, 0) << c.what;
    // Matching registers alone do not prove the machine usable, so another public is run on it
    // after the failure.
    EXPECT_EQ(m.call("ok"), 42) << c.what;
  }
}

TEST(AmxErrors, FaultyCodeIsRefusedWhenTheImageIsRead) {
  for (const ErrorCase& c : kRefusedAtLoad) {
    AmxWriter w;
    const cell d = w.data({1, 2});
    w.publicFunction("ok").op(OP_PROC).op(OP_CONST_PRI, {42}).op(OP_RETN);
    w.publicFunction("bad").op(OP_PROC).op(OP_PUSH_C, {1}).op(OP_HEAP, {4});
    // The same address as in the run-time cases: 8 bytes of data and the 4 bytes that HEAP takes.
    c.body(w, d + 12);
    const Bytes image = w.build();
    AMX amx;
    EXPECT_EQ(amx_InitSized(&amx, image.data(), image.size()), c.err) << c.what;
    cell r = 0;
    // The fault lies in "bad" alone, yet the image is refused as a whole: the machine counts as
    // not initialised and runs nothing.
    EXPECT_EQ(amx_Exec(&amx, &r, 0, 0), AMX_ERR_INIT) << c.what;
  }
}

// Only tools that run untrusted images set a budget: a call that uses it up
// fails like any other run-time error; each call starts with the whole budget.
TEST(AmxErrors, AnInstructionBudgetEndsAnEndlessLoop) {
  AmxWriter w;
  w.publicFunction("ok").op(OP_PROC).op(OP_CONST_PRI, {42}).op(OP_RETN);
  const int loop = w.label();
  // The pushed cell leaves the stack changed when the loop is cut off, so the register checks
  // below have something to restore.
  w.publicFunction("spin").op(OP_PROC).op(OP_PUSH_C, {1}).bind(loop).op(OP_INC_PRI).jump(OP_JUMP, loop);
  Machine m(w);
  const cell stk = m.amx.stk, hea = m.amx.hea, frm = m.amx.frm;
  m.amx.stepBudget = 1000;
  int err = 0;
  EXPECT_EQ(m.call("spin", &err), -1);
  EXPECT_EQ(err, AMX_ERR_BUDGET);
  EXPECT_EQ(m.amx.stk, stk);
  EXPECT_EQ(m.amx.hea, hea);
  EXPECT_EQ(m.amx.frm, frm);
  EXPECT_EQ(m.amx.depth, 0);
  // "spin" has just used up all 1000 steps, so these calls succeed only if the count starts anew
  // with each call.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.call("ok"), 42);
  m.amx.stepBudget = 4;  // PROC, CONST.pri, RETN and the HALT it returns to
  EXPECT_EQ(m.call("ok"), 42);
  // One step short, the call fails even though RETN has already run, because the final HALT counts
  // too.
  m.amx.stepBudget = 3;
  EXPECT_EQ(m.call("ok", &err), -1);
  EXPECT_EQ(err, AMX_ERR_BUDGET);
}

TEST(AmxErrors, CallsThatCannotStart) {
  AmxWriter w;
  w.publicFunction("f").op(OP_PROC).op(OP_LOAD_S_PRI, {12}).op(OP_RETN).stackCells(4);
  Machine m(w);
  cell r = 0;
  EXPECT_EQ(amx_Exec(&m.amx, &r, 5, 0), AMX_ERR_INDEX);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(amx_Exec(&m.amx, &r, AMX_EXEC_MAIN, 0), AMX_ERR_INDEX);  // no main
  EXPECT_EQ(amx_Exec(&m.amx, &r, 0, 3, 1, 2, 3), AMX_ERR_STACKERR);   // 4 cells of stack hold no 5
  // One argument fits exactly: the argument, its byte count, the return address and the frame
  // saved by PROC fill the four cells. With three arguments the call already needs five before
  // PROC runs.
  EXPECT_EQ(amx_Exec(&m.amx, &r, 0, 1, 9), AMX_ERR_NONE);
  EXPECT_EQ(r, 9);
  AMX empty;
  EXPECT_EQ(amx_Exec(&empty, &r, 0, 0), AMX_ERR_INIT);
}

// ---- images refused at load ----

TEST(AmxInit, RefusesMalformedImages) {
  AmxWriter w;
  w.publicFunction("f").op(OP_PROC).op(OP_RETN);
  w.declareNative("n");
  w.data({1});
  const Bytes good = w.build();
  // A case overwrites one little-endian 32-bit word, so neighbouring 16-bit fields change
  // together. In 0x0806F1E0 the low half is the right magic and only the version bytes differ; at
  // offset 8 the low half holds flags and the high half the record size. The one public's record
  // lies at 56, address first and name offset at 60. Moving the next table's start, at 36, to 60
  // leaves 4 bytes for publics, half a record.
  struct Case {
    const char* what;
    size_t at;     // byte offset to overwrite (u32), or SIZE_MAX
    uint32_t value;
    size_t available;  // 0: the whole image
    int err;
  } cases[] = {
      {"bad magic", 4, 0x0007F1E1, 0, AMX_ERR_FORMAT},
      {"other file version", 4, 0x0806F1E0, 0, AMX_ERR_VERSION},
      {"compact encoding", 8, 0x00080004, 0, AMX_ERR_FORMAT},
      {"other record size", 8, 0x000C0000, 0, AMX_ERR_FORMAT},
      {"size beyond what was read", 0, 0x10000, 0, AMX_ERR_FORMAT},
      {"truncated header", SIZE_MAX, 0, 40, AMX_ERR_FORMAT},
      {"truncated image", SIZE_MAX, 0, 80, AMX_ERR_FORMAT},
      {"code inside the header", 12, 8, 0, AMX_ERR_FORMAT},
      {"code not cell-aligned", 12, 0x7E, 0, AMX_ERR_FORMAT},
      {"heap past the file", 20, 0x10000, 0, AMX_ERR_FORMAT},
      {"stack below the heap", 24, 0, 0, AMX_ERR_FORMAT},
      {"huge stack", 24, 0x7FFFFFF0, 0, AMX_ERR_FORMAT},
      {"main outside the code", 28, 0x100000, 0, AMX_ERR_FORMAT},
      {"main on an operand", 28, 4, 0, AMX_ERR_FORMAT},  // the HALT's at address 0
      {"table inside the header", 32, 16, 0, AMX_ERR_FORMAT},
      {"table of a partial record", 36, 60, 0, AMX_ERR_FORMAT},
      {"name outside the image", 60, 0x10000, 0, AMX_ERR_FORMAT},
      {"public outside the code", 56, 0x10000, 0, AMX_ERR_FORMAT},
      {"public between cells", 56, 2, 0, AMX_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    // Starting from the good image keeps a case to its own single fault, so an error cannot stem
    // from an earlier row.
    Bytes image = good;
    if (c.at != SIZE_MAX) toolwriters::setU32(image, c.at, c.value);
    AMX amx;
    EXPECT_EQ(amx_InitSized(&amx, image.data(), c.available ? c.available : image.size()), c.err) << c.what;
    cell r = 0;
    EXPECT_EQ(amx_Exec(&amx, &r, 0, 0), AMX_ERR_INIT) << c.what;
  }
  AMX amx;
  EXPECT_EQ(amx_InitSized(&amx, good.data(), good.size()), AMX_ERR_NONE);
  Bytes copy = good;
  // amx_Init is given no length, so the size can come only from the image's own header. It also
  // loads into a machine that is already initialised.
  EXPECT_EQ(amx_Init(&amx, copy.data()), AMX_ERR_NONE);
  std::memset(copy.data(), 0xEE, copy.size());  // the machine keeps nothing of the image
  // Starts at 1 because the expected result is 0: "f" never sets PRI, and a result that was not
  // written must not pass.
  cell r = 1;
  EXPECT_EQ(amx_Exec(&amx, &r, 0, 0), AMX_ERR_NONE);
  EXPECT_EQ(r, 0);
}

}  // namespace
