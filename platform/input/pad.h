// Controllers: two ports, each with one controller or a multitap of four slots,
// and the pad library the game reads them through.
//
// A controller speaks the console's report: byte 0 status (0), byte 1 the mode
// (high nibble 4 digital, 7 analogue; low nibble the data length in 16-bit
// words: 0x41 digital, 0x73 analogue, 0x79 analogue with pressures), bytes 2-3
// the buttons, active low (byte 2: left, down, right, up, start, R3, L3, select
// from bit 7 down; byte 3: square, cross, circle, triangle, R1, L1, R2, L2),
// bytes 4-7 right stick x, y and left stick x, y (128 centre), bytes 8-19 the
// pressures of right, left, up, down, triangle, circle, cross, square, L1, R1,
// L2, R2. A freshly plugged controller starts digital; the game switches it to
// analogue and pressure mode itself, one request per frame.
//
// Input comes from the world outside: set directly (tests), from a script of
// fields (tests and demos), or from SDL2's keyboard and game controllers when a
// window is open. Motor commands are recorded with the field they were sent in.
//
// Ports are 0 and 1, slots 0 to 3.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kHostPadPorts = 2;
constexpr int kHostPadSlots = 4;
constexpr int kHostPadReportBytes = 32;
constexpr int kHostPadPressures = 12;

// Button bits of the controller word, 1 = pressed (the report's inverted bytes,
// byte 2 in the high byte).
enum : uint16_t {
  kHostPadL2 = 0x0001,
  kHostPadR2 = 0x0002,
  kHostPadL1 = 0x0004,
  kHostPadR1 = 0x0008,
  kHostPadTriangle = 0x0010,
  kHostPadCircle = 0x0020,
  kHostPadCross = 0x0040,
  kHostPadSquare = 0x0080,
  kHostPadSelect = 0x0100,
  kHostPadL3 = 0x0200,
  kHostPadR3 = 0x0400,
  kHostPadStart = 0x0800,
  kHostPadUp = 0x1000,
  kHostPadRight = 0x2000,
  kHostPadDown = 0x4000,
  kHostPadLeft = 0x8000,
};

enum class HostPadKind {
  None,      // nothing plugged in
  Digital,   // buttons only; refuses analogue mode
  Analog,    // sticks, no pressure mode
  Pressure,  // sticks and pressure-sensitive buttons
};

struct HostPadInput {
  uint16_t buttons = 0;
  uint8_t rx = 128, ry = 128, lx = 128, ly = 128;
  // Per pressure-sensitive button in report order, 0-255; -1 takes 255 while the
  // button is pressed, else 0.
  int16_t pressure[kHostPadPressures] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// ---- the world outside ------------------------------------------------------------

// Unplugs everything, removes the multitaps, drops the input, the script and the
// records, and turns SDL input off.
void hostPadResetDevices();
// Plugs a controller into a slot (replacing what was there); it starts digital.
// Slots 1-3 exist only behind a multitap.
void hostPadPlug(int port, int slot, HostPadKind kind);
void hostPadSetMultitap(int port, bool present);
void hostPadSetInput(int port, int slot, const HostPadInput& input);
HostPadInput hostPadGetInput(int port, int slot);

// A script of input changes by field, one per line:
//   FIELD PORT SLOT BUTTONS [LX LY [RX RY]]
// BUTTONS is "-" (none), a number (0x40) or names joined by '+' (l2 r2 l1 r1
// triangle circle cross square select l3 r3 start up right down left). A line
// takes effect when the field count reaches FIELD and holds until the slot's next
// line. '#' starts a comment. Replaces any earlier script; on a bad line nothing
// is loaded and *error names the line.
bool hostPadLoadScript(std::string_view text, std::string* error);

// SDL2 input (interactive runs): the keyboard drives port 0 slot 0 and the game
// controllers fill the slots in order (port 0's slots behind a multitap, else
// port 0 then port 1). The window's owner pumps SDL's events. Returns false when
// SDL's game-controller support cannot start.
bool hostPadUseSdl(bool on);

// The keyboard map (SDL scancodes): arrows the direction buttons, W A S D the
// left stick, numpad 8 4 5 6 the right stick, K cross, L circle, J square,
// I triangle, Q L1, E R1, 1 L2, 3 R2, F L3, H R3, Return start, Backspace select.
HostPadInput hostPadInputFromKeyboard(const uint8_t* keys, int count);
// A game controller's state: buttons and axes indexed as SDL2's game-controller
// enums. The triggers beyond a third of their travel press L2 and R2.
HostPadInput hostPadInputFromController(const uint8_t* buttons, int buttonCount,
                                        const int16_t* axes, int axisCount);

struct HostPadMotorRecord {
  uint64_t field;
  int port;
  int slot;
  uint8_t small;
  uint8_t big;
};
std::vector<HostPadMotorRecord> hostPadMotorRecord();
// The controller's mode byte (0 when nothing is plugged in) and its actuator
// alignment as last set.
uint8_t hostPadModeByte(int port, int slot);
std::vector<uint8_t> hostPadActuatorAlign(int port, int slot);

// ---- the pad library --------------------------------------------------------------

// (Re)starts the library: every port, slot and multitap closed.
void hostPadLibInit();
bool hostPadOpen(int port, int slot);
bool hostPadOpenMultitap(int port);
// Slots on a port: 4 behind an opened multitap, else 1.
int hostPadSlotCount(int port);
// Reads a slot's report into out (32 bytes); returns the bytes that carry data, 0
// when the slot is closed or empty.
int hostPadRead(int port, int slot, uint8_t out[kHostPadReportBytes]);
// Main mode 1 is analogue; lock 3 keeps the controller's own mode button from
// changing it. False when the controller cannot.
bool hostPadSetMainMode(int port, int slot, int mode, int lock);
bool hostPadHasPressureMode(int port, int slot);
bool hostPadEnterPressureMode(int port, int slot);
// Which motor each of the six actuator bytes drives (0 small, 1 big, 0xFF none).
bool hostPadSetActuatorAlign(int port, int slot, const uint8_t align[6]);
// Sends the actuator bytes (small motor on or off, big motor strength).
bool hostPadSetActuators(int port, int slot, const uint8_t values[6]);

// Closes a slot the library opened.
void hostPadClose(int port, int slot);
// The slot's connection state in the console's numbering: 0 when nothing
// the library can talk to is there, 1 (finding the controller) at the first
// query after the slot was opened or the controller plugged in, 6 (stable)
// from then on.
enum : int { kHostPadStateDisconnected = 0, kHostPadStateFinding = 1, kHostPadStateStable = 6 };
int hostPadState(int port, int slot);
// The controller's actuators: 2 for the analogue kinds (a small on/off motor
// and a big variable-speed one), 0 otherwise.
int hostPadActuatorCount(int port, int slot);
// Whether an actuator runs at a variable speed: 1 yes, 0 on/off only, -1 no
// such actuator.
int hostPadActuatorVariable(int port, int slot, int actuator);
// An actuator-alignment request (hostPadSetActuatorAlign) stays busy for a
// while: the state of the slot's last request is 1 while busy, 0 done, -1
// failed (no request at all counts as done).
int hostPadRequestState(int port, int slot);
// Test control: the next alignment requests stay busy for this many state
// queries, and fail when `fail` is set.
void hostPadSetRequestOutcome(int busyQueries, bool fail);
