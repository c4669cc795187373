// The display circuit's registers (the privileged registers of the graphics
// synthesiser that choose what is shown). Every write is recorded with the
// field during which it was made, so tests and tools can tell which frame was
// on screen when.
#pragma once

#include <cstdint>
#include <vector>

enum class HostDisplayReg : int {
  Pmode,     // read circuits on or off
  Smode2,    // interlace and field/frame mode
  Dispfb1,   // frame buffer read by circuit 1 (base / 8192, width / 64, format, DBX, DBY)
  Display1,  // display area of circuit 1
  Dispfb2,   // frame buffer read by circuit 2
  Display2,  // display area of circuit 2
  Bgcolor,
  Count
};

void hostDisplayWrite(HostDisplayReg reg, uint64_t value);
uint64_t hostDisplayRead(HostDisplayReg reg);

// The graphics synthesiser's status register: bit 13 is the field being shown
// (the parity of the vertical blanks so far); the GS's own events (FINISH,
// SIGNAL) and their clearing are platform/gs.h's.
constexpr uint64_t kHostGsCsrField = 1ull << 13;
uint64_t hostGsCsrRead();

struct HostDisplayWriteRecord {
  uint64_t field;  // hostFieldCount() when the write was made
  HostDisplayReg reg;
  uint64_t value;
};

// The most recent writes, oldest first (the record keeps the last 65,536).
std::vector<HostDisplayWriteRecord> hostDisplayRecord();
// Registers back to 0 and the record emptied.
void hostDisplayReset();

// Field-by-field view of what circuit 2 showed: for each field from `first` to
// `last`, the DISPFB2 value in force during it (0 before any write).
std::vector<uint64_t> hostDisplayDispfb2ByField(uint64_t first, uint64_t last);
