// The USB keyboard as the console's keyboard library offers it: started once,
// a keyboard found by index and opened to a handle, and read as a series of
// key events (the key's USB usage id, the modifier keys and the lock lights,
// pressed or released). An enumeration hint tells when keyboards came or went.
//
// Keys come from the world outside: pushed by tests (with plugging and
// unplugging and injected read errors), or from SDL2's keyboard while a
// window is open (SDL's scan codes are the USB usage ids).
#pragma once

#include <cstdint>

// Modifier bits of an event (the USB report's modifier byte).
enum : uint8_t {
  kHostKbdLeftCtrl = 0x01,
  kHostKbdLeftShift = 0x02,
  kHostKbdLeftAlt = 0x04,
  kHostKbdLeftGui = 0x08,
  kHostKbdRightCtrl = 0x10,
  kHostKbdRightShift = 0x20,
  kHostKbdRightAlt = 0x40,
  kHostKbdRightGui = 0x80,
};
// Lock lights of an event.
enum : uint8_t {
  kHostKbdNumLock = 0x01,
  kHostKbdCapsLock = 0x02,
  kHostKbdScrollLock = 0x04,
};

struct HostKbdEvent {
  uint8_t usage = 0;      // USB usage id of the key (keyboard page)
  uint8_t modifiers = 0;  // modifier keys held
  uint8_t leds = 0;       // lock lights on
  uint8_t pressed = 0;    // 1 pressed, anything else released
};

// One read delivers at most this many events (the rest wait for the next).
constexpr int kHostKbdEventsPerRead = 12;

// Read failures. The first three mean the device or handle is gone; an
// overflow means events were lost and the device should be reset; busy is
// passing.
enum : int {
  kHostKbdGone = -301,       // the keyboard was unplugged
  kHostKbdBadHandle = -302,  // not a handle of an open keyboard
  kHostKbdNotOpen = -303,    // the library is not started
  kHostKbdOverflow = -304,   // the device's buffer overflowed
  kHostKbdBusy = -305,       // no answer this time
  kHostKbdNoDevice = -306,   // no keyboard at that index
  kHostKbdFailed = -307,     // the library could not start
};

// Starts the library: 0, or kHostKbdFailed (only when a test says so).
int hostKbdStart();
// Readies the library for a reboot of the I/O processor: it stops, and open
// handles become invalid.
void hostKbdStop();
// 0 when a keyboard is present at that index (only index 0 exists). Clears
// the enumeration hint's news.
int hostKbdEnumerate(int index);
// Opens the keyboard at the index: 0 with *handle set, or a failure.
int hostKbdOpen(int index, int* handle);
// The library's own key repeat (the game repeats keys itself).
int hostKbdSetRepeat(int delay, int rate);
// 0 with *hint 1 when the set of keyboards changed since the last call, else
// 0 with *hint 0; negative when the library is not started.
int hostKbdEnumHint(int* hint);
// Takes up to kHostKbdEventsPerRead waiting events into out: 0 with *count
// set, or a failure.
int hostKbdRead(int handle, HostKbdEvent* out, int* count);
int hostKbdClose(int handle);

// ---- the world outside ------------------------------------------------------------
// Unplugged, library stopped, no events, no faults, SDL off.
void hostKbdReset();
// Plugs the keyboard in or pulls it out (its waiting events go).
void hostKbdPlug(bool plugged);
bool hostKbdPlugged();
// Queues a key event (dropped while unplugged).
void hostKbdPush(const HostKbdEvent& event);
// The next read fails with the code.
void hostKbdFailNextRead(int code);
// The next start fails.
void hostKbdFailStart(bool fail);
// Opened handles and reads so far.
int hostKbdOpenCount();
// Takes the keyboard's events from SDL2 (a window must be open); plugs it in
// while on.
void hostKbdUseSdl(bool on);
