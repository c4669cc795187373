// The vector units as the host has them: data memory the VIFs unpack into and
// the CPU may read and write, micro memory that MPG fills, and microprograms
// that are the system's own C++ functions, reached by the entry (instruction
// address) that VIF MSCAL names. An entry with no program is a fatal stop.
//
// The VIFs decode the word streams their DMA channels deliver: UNPACK in all
// formats with masks, the row and column registers, write cycles, offset and
// difference modes; STCYCL, OFFSET, BASE, ITOP, STMOD, STMASK, STROW, STCOL,
// MSCAL, MSCALF, MSCNT, MPG, DIRECT, DIRECTHL, the FLUSH family, MARK, NOP;
// double buffering of VU1 data memory through BASE, OFFSET and TOPS.
#pragma once

#include <cstddef>
#include <cstdint>

enum class HostVif { Vif0 = 0, Vif1 = 1 };

constexpr uint32_t kVu0DataBytes = 4096;
constexpr uint32_t kVu1DataBytes = 16384;
constexpr uint32_t kVu0MicroInstructions = 512;
constexpr uint32_t kVu1MicroInstructions = 2048;

uint8_t* hostVuData(HostVif unit);
uint32_t hostVuDataQwords(HostVif unit);
// One 64-bit instruction word of micro memory (as MPG left it).
uint64_t hostVuMicroWord(HostVif unit, uint32_t address);

// What a microprogram works with while it runs.
struct HostVuRun {
  HostVif unit;
  uint8_t* data;         // the unit's data memory
  uint32_t dataQwords;   // its size in quadwords (addresses wrap there)
  uint32_t top = 0;      // TOP: the double-buffer half the last transfer filled
  uint32_t itop = 0;     // ITOP
  int entry = 0;         // the entry MSCAL (or MSCNT) started
  // Where a later MSCNT goes on; -1 (the default) ends the program for good.
  int continueAt = -1;
  // Programs read their rows over and over: an address inside memory, the
  // usual case, takes no division.
  uint32_t wrap(uint32_t qword) const { return qword < dataQwords ? qword : qword % dataQwords; }
  float* floats(uint32_t qword) const { return reinterpret_cast<float*>(data + 16 * wrap(qword)); }
  int32_t* ints(uint32_t qword) const { return reinterpret_cast<int32_t*>(data + 16 * wrap(qword)); }
  // XGKICK: sends the GIF packet that starts at this quadword to the GS (PATH1).
  void kick(uint32_t qword) const;
};

using HostMicroprogram = void (*)(HostVuRun& run);

// Binds a program to an entry; a null program removes it.
void hostVuSetProgram(HostVif unit, int entry, HostMicroprogram program);
// The program bound to an entry, null when none is.
HostMicroprogram hostVuProgram(HostVif unit, int entry);

// Feeds quadwords of VIF codes and data. firstWord skips that many leading
// words of the first quadword (a DMA tag's lower half under tag transfer).
void hostVifFeed(HostVif vif, const void* qwords, size_t qwordCount, int firstWord = 0);
// True when no code is waiting for more data.
bool hostVifIdle(HostVif vif);

struct HostVifRegisters {
  uint32_t row[4], col[4];
  uint32_t mask, mode, cl, wl;
  uint32_t base, offset, tops, top, itops, itop, dbf, mark;
};
HostVifRegisters hostVifRegisters(HostVif vif);

// Clears a VIF's registers and decode state (the FBRST reset); memories stay.
void hostVifReset(HostVif vif);
// Clears both units' memories, programs stay.
void hostVuClearMemory();
