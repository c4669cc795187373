#include "platform/feclock.h"

#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/hostmem.h"
#include "platform/kernel.h"

namespace {

constexpr uint64_t kBusHz = 147'456'000;
constexpr uint64_t kHsyncHz = 15'625;
constexpr uint64_t kNanosPerSecond = 1'000'000'000;

struct Handler {
  int id;
  HostFeInterruptHandler fn;
};

struct Timer {
  std::recursive_mutex lock;
  // Timer registers and the time they were brought up to.
  uint32_t mode = 0;
  uint32_t compare = 0;
  uint32_t count = 0;
  bool flag = false;
  int64_t updatedAt = 0;
  unsigned __int128 fraction = 0;  // tick remainder, in tick-rate x nanoseconds
  // Interrupt line.
  std::vector<Handler> handlers;
  bool lineEnabled = false;
  int nextId = 1;
  std::optional<HostDateTime> fixedDate;
};

Timer& timer() {
  static Timer t;
  return t;
}

int64_t nowLocked(Timer&) { return hostClockNanos(); }

uint64_t tickRate(uint32_t mode) {
  switch (mode & kHostFeTimerClockMask) {
    case 0: return kBusHz;
    case 1: return kBusHz / 16;
    case 2: return kBusHz / 256;
    default: return kHsyncHz;
  }
}

void raiseMatch(Timer& t) {
  if (t.flag) return;  // the flag is still up: no new interrupt
  t.flag = true;
  if (!(t.mode & kHostFeTimerCompareIntr) || !t.lineEnabled) return;
  // Handlers may add, remove or rewrite registers: run a snapshot.
  std::vector<Handler> chain = t.handlers;
  for (const Handler& h : chain) h.fn(kHostFeTimerLine);
}

// Counts the timer up to `now`, raising every compare match on the way. The
// time is brought up first, so register writes from the handlers take effect
// without counting the same ticks again.
void bringUpTo(Timer& t, int64_t now) {
  if (now < t.updatedAt) {
    // The kernel's clock started again from 0: so does the counting.
    t.updatedAt = now;
    t.fraction = 0;
  }
  if (now == t.updatedAt) return;
  int64_t from = t.updatedAt;
  t.updatedAt = now;
  if (!(t.mode & kHostFeTimerCountEnable)) return;
  unsigned __int128 total =
      static_cast<unsigned __int128>(now - from) * tickRate(t.mode) + t.fraction;
  uint64_t ticks = static_cast<uint64_t>(total / kNanosPerSecond);
  t.fraction = total % kNanosPerSecond;
  while (ticks > 0) {
    uint64_t toMatch = (t.compare - t.count) & 0xFFFF;
    if (toMatch == 0) toMatch = 0x10000;
    if (ticks < toMatch) {
      t.count = static_cast<uint32_t>((t.count + ticks) & 0xFFFF);
      break;
    }
    ticks -= toMatch;
    t.count = (t.mode & kHostFeTimerZeroReturn) ? 0 : t.compare & 0xFFFF;
    raiseMatch(t);
  }
}

}  // namespace

void hostFeTimerWriteMode(uint32_t mode) {
  HostAllocScope hostAllocScope;
  Timer& t = timer();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  bringUpTo(t, nowLocked(t));
  if (mode & kHostFeTimerCompareFlag) t.flag = false;
  if ((mode ^ t.mode) & (kHostFeTimerClockMask | kHostFeTimerCountEnable)) t.fraction = 0;
  t.mode = mode & ~kHostFeTimerCompareFlag;
}

uint32_t hostFeTimerReadMode() {
  HostAllocScope hostAllocScope;
  Timer& t = timer();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  bringUpTo(t, nowLocked(t));
  return t.mode | (t.flag ? kHostFeTimerCompareFlag : 0);
}

void hostFeTimerWriteCompare(uint32_t compare) {
  HostAllocScope hostAllocScope;
  Timer& t = timer();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  bringUpTo(t, nowLocked(t));
  t.compare = compare & 0xFFFF;
}

uint32_t hostFeTimerReadCount() {
  HostAllocScope hostAllocScope;
  Timer& t = timer();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  bringUpTo(t, nowLocked(t));
  return t.count;
}

int hostFeIntcAddHandler(int line, HostFeInterruptHandler handler, int next) {
  HostAllocScope hostAllocScope;
  if (line != kHostFeTimerLine || !handler) return -1;
  Timer& t = timer();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  Handler h{t.nextId++, handler};
  if (next == -1) {
    t.handlers.push_back(h);
  } else {
    t.handlers.insert(t.handlers.begin(), h);
  }
  return h.id;
}

bool hostFeIntcRemoveHandler(int line, int id) {
  HostAllocScope hostAllocScope;
  if (line != kHostFeTimerLine) return false;
  Timer& t = timer();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  for (auto it = t.handlers.begin(); it != t.handlers.end(); ++it) {
    if (it->id == id) {
      t.handlers.erase(it);
      return true;
    }
  }
  return false;
}

void hostFeIntcEnable(int line) {
  HostAllocScope hostAllocScope;
  if (line != kHostFeTimerLine) return;
  Timer& t = timer();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  bringUpTo(t, nowLocked(t));
  t.lineEnabled = true;
}

void hostFeIntcDisable(int line) {
  HostAllocScope hostAllocScope;
  if (line != kHostFeTimerLine) return;
  Timer& t = timer();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  bringUpTo(t, nowLocked(t));
  t.lineEnabled = false;
}

void hostFeTimerService() {
  HostAllocScope hostAllocScope;
  Timer& t = timer();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  bringUpTo(t, nowLocked(t));
}

void hostFeTimerReset() {
  HostAllocScope hostAllocScope;
  Timer& t = timer();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  t.mode = t.compare = t.count = 0;
  t.flag = false;
  t.fraction = 0;
  t.updatedAt = nowLocked(t);
  t.handlers.clear();
  t.lineEnabled = false;
}

HostDateTime hostLocalDateTime() {
  HostAllocScope hostAllocScope;
  Timer& t = timer();
  {
    std::lock_guard<std::recursive_mutex> g(t.lock);
    if (t.fixedDate) return *t.fixedDate;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  HostDateTime d;
  d.year = local.tm_year + 1900;
  d.month = local.tm_mon + 1;
  d.day = local.tm_mday;
  d.hour = local.tm_hour;
  d.minute = local.tm_min;
  d.second = local.tm_sec;
  return d;
}

void hostSetLocalDateTime(const HostDateTime* fixed) {
  HostAllocScope hostAllocScope;
  Timer& t = timer();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  if (fixed) {
    t.fixedDate = *fixed;
  } else {
    t.fixedDate.reset();
  }
}
