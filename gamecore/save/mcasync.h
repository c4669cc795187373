// The memory-card command queue. The card library takes one request at a
// time and runs it in the background; the game never waits for it inside a
// frame. Card work is queued as small commands and a per-frame service step
// starts the next one once the previous has finished, checking each result as
// it comes in. A failed result drops the rest of the queue and hands one code
// to the caller's error variable, which the caller clears.
#pragma once

#include <cstdint>

// Operations of a command.
enum : int {
  kMcaOpen = 0,        // a: name, b: mode
  kMcaClose = 1,
  kMcaSeek = 2,        // a: offset, b: whence (0 start, 1 current)
  kMcaRead = 3,        // a: buffer, b: size; the result must equal the size
  kMcaReadUnchecked = 4,
  kMcaWrite = 5,       // a: buffer (0: zeros), b: size
  kMcaGetDir = 6,      // a: name pattern
  kMcaDelete = 7,      // a: name
  kMcaGetInfo = 8,     // a: port, b: slot, c: where the free clusters go (int*)
  kMcaFormat = 9,      // a: port, b: slot
  kMcaChdir = 10,      // a: name
  kMcaMkdir = 11,      // a: name
  kMcaAbort = 12,      // a: the error code to report
  kMcaRename = 13,     // a: name, b: new name (a file of that name is replaced at once)
};

// Open modes the callers use.
enum : int { kMcaModeRead = 1, kMcaModeWrite = 2, kMcaModeCreate = 0x202 };

constexpr int kMcaRingSize = 256;
constexpr int kMcaZeroPiece = 16384;
constexpr int kMcaDirEntries = 64;
// Raised by MCA_Cmd when the ring already holds 255 commands.
constexpr int kMcaRingFull = -100;

// One command; pointers travel in the integer words.
struct queueCmd {
  int32_t op;
  intptr_t a, b, c;
};

// A card time: reserved byte, second, minute, hour, day, month, year.
struct mcDirTime {
  uint8_t reserved;
  uint8_t second, minute, hour, day, month;
  uint16_t year;
};
static_assert(sizeof(mcDirTime) == 8);

// One entry of a listing, in the card library's 64-byte layout.
struct mcDirEntry {
  mcDirTime created;
  mcDirTime modified;
  uint32_t size;
  uint16_t attributes;  // kMcAttr* bits
  uint16_t reserved0;
  uint32_t reserved1;
  uint32_t application;
  char name[32];
};
static_assert(sizeof(mcDirEntry) == 64, "a listing entry is 64 bytes");
enum : uint16_t { kMcAttrFile = 0x0010, kMcAttrFolder = 0x0020, kMcAttrExists = 0x8000 };

extern int MCA_Port, MCA_Slot;        // the card that file commands address; -1 none
extern int MCA_Result;                // result of the last finished command
extern int MCA_FileOpen;              // set while a file is open
extern mcDirEntry MCA_DirContents[kMcaDirEntries];
extern int MCA_LastDirCount;
extern int MCA_Present[2][4];         // a card of this console's kind answers
extern int MCA_Formatted[2][4];       // 1 formatted, 0 not, -1 not yet known
extern int cardType;                  // type of the last query (2: this console's cards)
// Set when a query of the chosen card (MCA_Port, MCA_Slot) answers that a
// card went in since the last query: what a check or a listing learnt may
// belong to another card. Whoever chooses the card anew clears it.
extern int MCA_CardReplaced;

void MCA_Init();
void MCA_Reset();
void MCA_ClearInfo();
// Appends a command; with 255 pending it is refused and the last error code
// becomes kMcaRingFull (MCA_LastCmdError), logged. 0 when queued.
int MCA_Cmd(int op, intptr_t a, intptr_t b, intptr_t c);
int MCA_LastCmdError();
int MCA_Process(int* error);
int MCA_Sync(int* error);
int MCA_Busy();
bool commandQueueEmpty();
int MCA_Pending();  // commands in the ring
void serviceResult(queueCmd* cmd, int* error);
void MCA_GetLastDirDate(const char* name, int* year, int* month, int* day);
