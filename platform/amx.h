// The abstract machine that runs level scripts: a small interpreter of the
// Small 2.x bytecode image (file version 7), behind the amx_* calls the game
// makes.
//
// The image is outside input. It is read once by amx_Init into a code array
// and a data array of the machine's own; nothing is patched in the image.
// The code is checked as it is read (every opcode, operand, jump, call and
// switch table); a faulty one is refused there. Every data access, jump
// through a register or the stack and stack move is checked as it runs; a run-time error aborts the running call, puts the machine back as
// it was before that call and reports the error (amx_Exec's result, with the
// call's value -1). Calls may nest (a native may call back into the script)
// up to kAmxMaxDepth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

typedef int32_t cell;
typedef uint32_t ucell;

struct AMX;
typedef cell (*AMX_NATIVE)(AMX* amx, cell* params);

struct AMX_NATIVE_INFO {
  const char* name;
  AMX_NATIVE func;
};

enum {
  AMX_ERR_NONE = 0,
  AMX_ERR_EXIT = 1,       // forced exit (HALT with a code)
  AMX_ERR_ASSERT = 2,
  AMX_ERR_STACKERR = 3,   // stack and heap collided
  AMX_ERR_BOUNDS = 4,     // array index out of bounds
  AMX_ERR_MEMACCESS = 5,  // data address outside the machine's memory
  AMX_ERR_INVINSTR = 6,   // unknown or unusable instruction
  AMX_ERR_STACKLOW = 7,   // stack underflow
  AMX_ERR_HEAPLOW = 8,    // heap underflow
  AMX_ERR_CALLBACK = 9,
  AMX_ERR_NATIVE = 10,    // a native raised an error
  AMX_ERR_DIVIDE = 11,    // division by zero
  AMX_ERR_MEMORY = 16,    // out of memory
  AMX_ERR_FORMAT = 17,    // not an image this machine reads
  AMX_ERR_VERSION = 18,
  AMX_ERR_NOTFOUND = 19,  // native not registered
  AMX_ERR_INDEX = 20,     // no such public function
  AMX_ERR_INIT = 22,      // machine not initialised
  AMX_ERR_PARAMS = 25,
  AMX_ERR_CODE = 26,      // code address outside the code (bad jump or fall off the end)
  AMX_ERR_DEPTH = 27,     // calls nested too deeply
  AMX_ERR_BUDGET = 28,    // the call used up its instruction budget
};

enum { AMX_EXEC_MAIN = -1 };

// The instruction set, numbered as in the image's code.
enum AmxOp : cell {
  OP_NONE = 0, OP_LOAD_PRI = 1, OP_LOAD_ALT = 2, OP_LOAD_S_PRI = 3, OP_LOAD_S_ALT = 4, OP_LREF_PRI = 5,
  OP_LREF_ALT = 6, OP_LREF_S_PRI = 7, OP_LREF_S_ALT = 8, OP_LOAD_I = 9, OP_LODB_I = 10, OP_CONST_PRI = 11,
  OP_CONST_ALT = 12, OP_ADDR_PRI = 13, OP_ADDR_ALT = 14, OP_STOR_PRI = 15, OP_STOR_ALT = 16,
  OP_STOR_S_PRI = 17, OP_STOR_S_ALT = 18, OP_SREF_PRI = 19, OP_SREF_ALT = 20, OP_SREF_S_PRI = 21,
  OP_SREF_S_ALT = 22, OP_STOR_I = 23, OP_STRB_I = 24, OP_LIDX = 25, OP_LIDX_B = 26, OP_IDXADDR = 27,
  OP_IDXADDR_B = 28, OP_ALIGN_PRI = 29, OP_ALIGN_ALT = 30, OP_LCTRL = 31, OP_SCTRL = 32, OP_MOVE_PRI = 33,
  OP_MOVE_ALT = 34, OP_XCHG = 35, OP_PUSH_PRI = 36, OP_PUSH_ALT = 37, OP_PUSH_R = 38, OP_PUSH_C = 39,
  OP_PUSH = 40, OP_PUSH_S = 41, OP_POP_PRI = 42, OP_POP_ALT = 43, OP_STACK = 44, OP_HEAP = 45, OP_PROC = 46,
  OP_RET = 47, OP_RETN = 48, OP_CALL = 49, OP_CALL_PRI = 50, OP_JUMP = 51, OP_JREL = 52, OP_JZER = 53,
  OP_JNZ = 54, OP_JEQ = 55, OP_JNEQ = 56, OP_JLESS = 57, OP_JLEQ = 58, OP_JGRTR = 59, OP_JGEQ = 60,
  OP_JSLESS = 61, OP_JSLEQ = 62, OP_JSGRTR = 63, OP_JSGEQ = 64, OP_SHL = 65, OP_SHR = 66, OP_SSHR = 67,
  OP_SHL_C_PRI = 68, OP_SHL_C_ALT = 69, OP_SHR_C_PRI = 70, OP_SHR_C_ALT = 71, OP_SMUL = 72, OP_SDIV = 73,
  OP_SDIV_ALT = 74, OP_UMUL = 75, OP_UDIV = 76, OP_UDIV_ALT = 77, OP_ADD = 78, OP_SUB = 79, OP_SUB_ALT = 80,
  OP_AND = 81, OP_OR = 82, OP_XOR = 83, OP_NOT = 84, OP_NEG = 85, OP_INVERT = 86, OP_ADD_C = 87,
  OP_SMUL_C = 88, OP_ZERO_PRI = 89, OP_ZERO_ALT = 90, OP_ZERO = 91, OP_ZERO_S = 92, OP_SIGN_PRI = 93,
  OP_SIGN_ALT = 94, OP_EQ = 95, OP_NEQ = 96, OP_LESS = 97, OP_LEQ = 98, OP_GRTR = 99, OP_GEQ = 100,
  OP_SLESS = 101, OP_SLEQ = 102, OP_SGRTR = 103, OP_SGEQ = 104, OP_EQ_C_PRI = 105, OP_EQ_C_ALT = 106,
  OP_INC_PRI = 107, OP_INC_ALT = 108, OP_INC = 109, OP_INC_S = 110, OP_INC_I = 111, OP_DEC_PRI = 112,
  OP_DEC_ALT = 113, OP_DEC = 114, OP_DEC_S = 115, OP_DEC_I = 116, OP_MOVS = 117, OP_CMPS = 118,
  OP_FILL = 119, OP_HALT = 120, OP_BOUNDS = 121, OP_SYSREQ_PRI = 122, OP_SYSREQ_C = 123, OP_FILE = 124,
  OP_LINE = 125, OP_SYMBOL = 126, OP_SRANGE = 127, OP_JUMP_PRI = 128, OP_SWITCH = 129, OP_CASETBL = 130,
  OP_SWAP_PRI = 131, OP_SWAP_ALT = 132, OP_PUSHADDR = 133, OP_NOP = 134, OP_SYSREQ_D = 135, OP_SYMTAG = 136,
  OP_NUM_OPCODES
};

constexpr uint16_t kAmxMagic = 0xF1E0;
constexpr int kAmxFileVersion = 7;
constexpr int kAmxMaxDepth = 16;
constexpr size_t kAmxHeaderSize = 56;
// Cells of zeros kept past the top of the stack: a native may read a few
// arguments more than a script pushed without leaving the machine's memory,
// and a string read runs into them at worst.
constexpr size_t kAmxGuardCells = 64;

// The 56-byte file header, in file order (all little-endian).
struct AmxFileHeader {
  int32_t size;
  uint16_t magic;
  uint8_t fileVersion;
  uint8_t amxVersion;
  int16_t flags;
  int16_t defsize;
  int32_t cod, dat, hea, stp, cip;
  int32_t publics, natives, libraries, pubvars, tags, nametable;
};
static_assert(sizeof(AmxFileHeader) == kAmxHeaderSize);

struct AmxEntry {
  uint32_t address;  // code address of a public; unused for natives
  const char* name;  // points into the machine's name copy
};

struct AMX {
  // The registers, valid between instructions and while a native runs.
  cell cip = 0, frm = 0, stk = 0, hea = 0;
  cell pri = 0, alt = 0;
  cell hlw = 0;  // bottom of the heap (end of the initialised data)
  cell stp = 0;  // top of the stack
  cell mainEntry = -1;
  int error = AMX_ERR_NONE;  // raised by a native, checked when it returns
  int depth = 0;             // amx_Exec calls under way
  bool initialised = false;
  // Instructions one amx_Exec may run before it aborts with AMX_ERR_BUDGET;
  // 0 for no limit. The game sets none (a script may loop for ever); tools
  // that run untrusted images set one.
  uint64_t stepBudget = 0;
  bool publicsSorted = true;
  std::vector<cell> code;     // the code segment, one cell per entry, and a cell that ends a run falling off it
  size_t codeCells = 0;       // cells of the image's code
  std::vector<uint8_t> starts;  // per code cell: an instruction starts there
  std::vector<uint8_t> data;  // data, heap and stack, then the guard cells
  std::vector<char> names;    // the image's names, copied
  std::vector<AmxEntry> publics;
  std::vector<AmxEntry> natives;
  std::vector<AMX_NATIVE> nativeFuncs;  // null while unregistered
  void* userData = nullptr;
};

// Reads the image of `size` bytes; the image may be discarded afterwards.
int amx_InitSized(AMX* amx, const void* program, size_t size);
// As amx_InitSized, trusting the size field of the image's header.
int amx_Init(AMX* amx, void* program);
int amx_Cleanup(AMX* amx);

int amx_NumPublics(AMX* amx, int* number);
int amx_NumNatives(AMX* amx, int* number);
int amx_GetPublic(AMX* amx, int index, char* funcname, size_t size);
int amx_FindPublic(AMX* amx, const char* funcname, int* index);

// Binds the image's natives by name from list (number rows, or up to a row
// of nulls when number is -1). AMX_ERR_NOTFOUND while any native stays
// unbound; calling an unbound native is a run-time error of that call.
int amx_Register(AMX* amx, const AMX_NATIVE_INFO* list, int number);

// Runs public function index (or AMX_EXEC_MAIN) with numparams cell arguments.
int amx_Exec(AMX* amx, cell* retval, int index, int numparams, ...);
int amx_Execv(AMX* amx, cell* retval, int index, int numparams, const cell* params);

// Makes a native's pending run-time error: the running call aborts when the
// native returns.
int amx_RaiseError(AMX* amx, int error);

// The host address of the cell at machine address amx_addr, null (and
// AMX_ERR_MEMACCESS) when it lies outside the data or the stack.
int amx_GetAddr(AMX* amx, cell amx_addr, cell** phys_addr);
// Length in characters of a packed or unpacked string.
int amx_StrLen(const cell* cstring, int* length);
// Copies a packed or unpacked string into dest, at most size - 1 characters
// and a NUL; a null source gives an empty string.
int amx_GetString(char* dest, const cell* source, size_t size);
// Writes source as a packed or unpacked string into at most size cells.
int amx_SetString(cell* dest, const char* source, int pack, size_t size);

// Reserves cells on the heap (for string arguments); amx_Release gives back
// everything above amx_addr.
int amx_Allot(AMX* amx, int cells, cell* amx_addr, cell** phys_addr);
int amx_Release(AMX* amx, cell amx_addr);
