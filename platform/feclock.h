// The front end's timer: the host's stand-in for hardware timer 0 in compare
// mode with its interrupt line, counting from the host kernel's clock (wall
// time, or the virtual clock that tests move on with hostClockAdvance).
//
// The counter runs at the bus clock (147.456 MHz) divided by the mode's clock
// select (1, 16 or 256; 3 selects the horizontal sync, 15,625 a second). When
// it reaches the compare value it raises the compare flag; with compare
// interrupts on, a raised flag runs the handlers of the timer's interrupt
// line once. The handler clears the flag by writing the mode with the flag
// bit set, or no further interrupt comes. The counter is 16 bits wide.
//
// Interrupts never arrive on their own: the handlers that have come due run,
// in order, inside the next call of this header (hostFeTimerService is the
// one made for that), in the calling thread. They only count and re-arm, so
// running them late changes nothing a reader of the count can see.
#pragma once

#include <cstdint>

// Mode register bits.
constexpr uint32_t kHostFeTimerClockMask = 0x3;     // 0: bus, 1: bus/16, 2: bus/256, 3: hsync
constexpr uint32_t kHostFeTimerZeroReturn = 0x40;   // clear the counter on a compare match
constexpr uint32_t kHostFeTimerCountEnable = 0x80;
constexpr uint32_t kHostFeTimerCompareIntr = 0x100;
constexpr uint32_t kHostFeTimerCompareFlag = 0x400;  // reads 1 after a match; writing 1 clears it

// The interrupt line of the timer.
constexpr int kHostFeTimerLine = 9;

void hostFeTimerWriteMode(uint32_t mode);
uint32_t hostFeTimerReadMode();
void hostFeTimerWriteCompare(uint32_t compare);
uint32_t hostFeTimerReadCount();

using HostFeInterruptHandler = int (*)(int line);
// Adds a handler to a line's chain: at the end when next is -1, at the front
// otherwise. Returns the handler's id (1 or more), or -1 for an unknown line.
int hostFeIntcAddHandler(int line, HostFeInterruptHandler handler, int next);
bool hostFeIntcRemoveHandler(int line, int id);
void hostFeIntcEnable(int line);
void hostFeIntcDisable(int line);

// Runs the timer interrupts that have come due by the host clock.
void hostFeTimerService();
// Power-on state: registers, counter and flag cleared, no handlers, line
// disabled.
void hostFeTimerReset();

// ---- local date and time ---------------------------------------------------------
struct HostDateTime {
  int year = 2000;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};
// The console's real-time clock read as local time.
HostDateTime hostLocalDateTime();
// Tests fix the date and time the clock reads; null returns to the real one.
void hostSetLocalDateTime(const HostDateTime* fixed);
