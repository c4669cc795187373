// The front end's clock, driven by the timer interrupt, and the local date
// and time.
#pragma once

#include <atomic>
#include <cstdint>

// A count near a millisecond: each timer interrupt (491.52 a second) adds 2,
// so the count advances 983.04 a second.
class VITimer {
 public:
  // Written only by the interrupt handler; one 64-bit load reads it whole.
  static std::atomic<uint64_t> SystemTime;
  static int TimerMode;  // the timer's mode word: 0x5C1
  static int HandlerID;
  static int Ready;      // 1 while the clock runs

  // Starts the clock from 0; returns 1. A clock already running is closed
  // first, so a second start never doubles the rate.
  static int Init();
  static void Close();
  static uint64_t GetTime();
  static int Handler(int line);
};

class VITimeOfDay {
 public:
  // "Thu Jan 1 13:05:09 2004"; returns 0.
  static int GetLocalTime(char* buf, int size);
  // The same text widened; size in bytes.
  static int GetLocalTime(unsigned short* buf, int size);
  // "Jan" to "Dec" for 1-12, "???" otherwise.
  static const char* GetMonth(int month);
  // Weekday name of a two-digit year (2000 is added).
  static const char* GetDayOfWeek(int month, int day, int year);
  // Weekday index (0 Monday ... 6 Sunday) of a four-digit year from 1900 to
  // 2099; stored in index and returned.
  static int GetDayOfWeek(int month, int day, int year, int& index);
};

namespace Base {
class CTimer {
 public:
  CTimer() : m_time(0) {}
  int m_time;
};
}  // namespace Base
