/*
 * Keeps a count driven by the host's timer interrupt and formats the local date and time.
 * VITimer::Init programs the timer and installs Handler, which adds to SystemTime on each
 * interrupt; GetTime lets due interrupts run before it reads the count. The date functions do not
 * use that count: they ask the host for the current date on each call.
 */
#include "frontend/core/base/vitimer.h"

#include "frontend/core/base/vistring.h"
#include "platform/feclock.h"

namespace {

// Bus clock / 16 = 9.216 MHz; 18,750 counts make one interrupt.
constexpr int kTimerMode = 0x5C1;  // bus/16, clear on match, count, match interrupt, clear flag
constexpr unsigned kTimerCompare = 18750;
constexpr int kTimerLine = kHostFeTimerLine;

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const int kMonthKey[12] = {6, 2, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};

}  // namespace

std::atomic<uint64_t> VITimer::SystemTime{0};
int VITimer::TimerMode = 0;
int VITimer::HandlerID = 0;
int VITimer::Ready = 0;

int VITimer::Init() {
  if (Ready) Close();
  SystemTime.store(0);
  hostFeIntcDisable(kTimerLine);
  // Kept in a static because Handler writes the same word back on every interrupt.
  TimerMode = kTimerMode;
  // The counter keeps whatever value it had.
  hostFeTimerWriteMode(static_cast<uint32_t>(TimerMode));
  hostFeTimerWriteCompare(kTimerCompare);
  HandlerID = hostFeIntcAddHandler(kTimerLine, &VITimer::Handler, -1);
  hostFeIntcEnable(kTimerLine);
  Ready = 1;
  return 1;
}

void VITimer::Close() {
  Ready = 0;
  hostFeIntcDisable(kTimerLine);
  hostFeIntcRemoveHandler(kTimerLine, HandlerID);
  hostFeIntcEnable(kTimerLine);
}

uint64_t VITimer::GetTime() {
  // Interrupts that have come due by the host clock run here.
  hostFeTimerService();
  return SystemTime.load();
}

int VITimer::Handler(int) {
  SystemTime.fetch_add(2);
  // Writing the mode again clears the match flag, which re-arms the interrupt.
  hostFeTimerWriteMode(static_cast<uint32_t>(TimerMode));
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return 0;
}

const char* VITimeOfDay::GetMonth(int month) {
  return (month >= 1 && month <= 12) ? kMonths[month - 1] : "???";
}

// Sums the year, its leap days, a month offset and the day, modulo 7. For 1 January 2004: 4 + 1 +
// 6 + 1, less 1 for the leap year, is 11; 11 % 7 is 4, so the index is 3, "Thu".
int VITimeOfDay::GetDayOfWeek(int month, int day, int year, int& index) {
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int y = year % 100;
  int k = y + y / 4;
  if (month >= 1 && month <= 12) k += kMonthKey[month - 1];
  k += day;
  if (year < 2000) k += 1;
  // y / 4 already counts this year's leap day, which January and February come before.
  if (leap && (month == 1 || month == 2)) k -= 1;
  int r = k % 7;
  // A remainder of 0 stands for Sunday and must become 7, or the index would be -1.
  if (r <= 0) r += 7;
  index = r - 1;
  return index;
}

const char* VITimeOfDay::GetDayOfWeek(int month, int day, int year) {
  int index = 0;
  GetDayOfWeek(month, day, year + 2000, index);
  return (index >= 0 && index < 7) ? kDays[index] : "???";
}

int VITimeOfDay::GetLocalTime(char* buf, int size) {
  HostDateTime t = hostLocalDateTime();
  int yy = t.year % 100;
  VIString::snprintf(buf, size, "%s %s %d %02d:%02d:%02d 20%02d",
                     GetDayOfWeek(t.month, t.day, yy), GetMonth(t.month), t.day, t.hour,
                     t.minute, t.second, yy);
  return 0;
}

int VITimeOfDay::GetLocalTime(unsigned short* buf, int size) {
  char text[64];
  GetLocalTime(text, sizeof text);
  // A negative size becomes 0, for which str8to16 writes nothing, instead of a huge unsigned
  // value.
  VIString::str8to16(buf, static_cast<unsigned>(size > 0 ? size : 0), text);
  return 0;
}
