#include "platform/kernel.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hostmem.h"
#include "platform/log.h"

namespace {

constexpr int kMaxThreads = 64;
constexpr int kMaxSemas = 256;
constexpr int kMaxAlarms = 64;
constexpr int kMinPriority = 1;
constexpr int kMaxPriority = 127;
constexpr int kBatonIdle = -1;    // nobody holds it: every game thread is blocked (wall time)
constexpr int kBatonKernel = -2;  // the kernel itself: dispatching or running handlers
constexpr int kSourceCount = static_cast<int>(HostInterrupt::Count);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kDefaultMainStack = 8u << 20;
constexpr size_t kDefaultMinStack = 2u << 20;
#else
constexpr size_t kDefaultMainStack = 1u << 20;
constexpr size_t kDefaultMinStack = 256u << 10;
#endif

using Lock = std::unique_lock<std::mutex>;

// Unwinds a thread that is ended from outside (terminated, or its run ended).
struct ThreadKill {};
// Unwinds a thread that ends itself.
struct ThreadExitSignal {};

enum class TState { Free, Dormant, Ready, Running, WaitSema, WaitThread, Sleeping };

struct Thread {
  TState state = TState::Free;
  HostThreadEntry entry = nullptr;
  std::function<void()> mainEntry;
  void* arg = nullptr;
  int priority = 0;
  int startPriority = 0;
  size_t stackRequest = 0;
  std::string name;
  int64_t readyOrder = 0;
  int64_t waitOrder = 0;
  int waitId = -1;
  bool waitFailed = false;
  int wakeups = 0;
  bool interruptsOn = true;
  // The host thread of the current start, if any.
  bool hasHost = false;
  bool kill = false;
  pthread_t host{};
  void* stackMap = nullptr;
  size_t stackMapSize = 0;
  std::condition_variable cv;

  void clear() {
    state = TState::Free;
    entry = nullptr;
    mainEntry = nullptr;
    arg = nullptr;
    priority = startPriority = 0;
    stackRequest = 0;
    name.clear();
    readyOrder = waitOrder = 0;
    waitId = -1;
    waitFailed = false;
    wakeups = 0;
    interruptsOn = true;
    hasHost = kill = false;
    stackMap = nullptr;
    stackMapSize = 0;
  }
};

struct Sema {
  bool used = false;
  int count = 0;
  int max = 0;
};

struct Handler {
  int id;
  HostInterrupt source;
  HostHandler fn;
};

struct Alarm {
  bool used = false;
  int64_t due = 0;
  int64_t order = 0;
  HostAlarmHandler fn = nullptr;
  void* arg = nullptr;
};

struct Pending {
  enum Kind { Source, AlarmCall, Call };
  explicit Pending(Kind k) : kind(k) {}
  Kind kind;
  HostInterrupt source = HostInterrupt::VBlankStart;
  int arg = 0;
  int alarmId = 0;
  uint16_t time = 0;
  HostAlarmHandler alarmFn = nullptr;
  void* alarmArg = nullptr;
  std::function<void()> call;
};

// Work waiting for delivery, oldest first, in a ring that keeps its slots:
// the queue fills and drains many times a frame, and a deque allocates and
// frees a block whenever it crosses one.
class PendingQueue {
 public:
  bool empty() const { return count_ == 0; }
  void push_back(Pending p) {
    if (count_ == slots_.size()) grow();
    slots_[(head_ + count_) % slots_.size()] = std::move(p);
    ++count_;
  }
  Pending& front() { return slots_[head_]; }
  void pop_front() {
    slots_[head_] = Pending(Pending::Source);  // lets go of a call's captures now
    head_ = (head_ + 1) % slots_.size();
    --count_;
  }
  void clear() {
    while (!empty()) pop_front();
    head_ = 0;
  }

 private:
  void grow() {
    std::vector<Pending> bigger(slots_.empty() ? 32 : 2 * slots_.size(), Pending(Pending::Source));
    for (size_t i = 0; i < count_; ++i) bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    slots_ = std::move(bigger);
    head_ = 0;
  }
  std::vector<Pending> slots_;
  size_t head_ = 0, count_ = 0;
};

struct Kernel {
  std::mutex m;
  HostKernelConfig cfg;
  std::array<Thread, kMaxThreads> threads;
  std::array<Sema, kMaxSemas> semas;
  std::vector<Handler> handlers;
  // The handlers of the source being delivered, kept from one delivery to the
  // next so that a delivery allocates nothing; only one runs at a time (no
  // delivery starts while a handler runs).
  std::vector<HostHandler> delivering;
  int nextHandlerId = 1;
  bool enabled[kSourceCount] = {};
  std::array<Alarm, kMaxAlarms> alarms;
  PendingQueue pending;
  int baton = kBatonIdle;
  int inHandler = 0;
  int64_t seq = 0;
  int64_t headSeq = 0;

  // Clock.
  int64_t virtualNow = 0;
  std::chrono::steady_clock::time_point wallStart;
  uint64_t fields = 0;
  int64_t idleSinceNs = -1;  // wall time: every game thread blocked since then
  uint64_t idleNs = 0;
  int64_t timer0BaseNs = 0;
  uint32_t timer0Base = 0;

  // The run.
  bool running = false;
  bool ending = false;
  bool poweredOff = false;
  HostRunEnd endReason = HostRunEnd::Returned;
  std::exception_ptr failure;
  int mainId = -1;
  HostStack mainStack;
  std::condition_variable runCv;

  // Wall time's clock thread.
  std::thread clockThread;
  bool clockStop = false;
  std::condition_variable clockCv;
};

Kernel& K() {
  static Kernel* k = new Kernel;  // never destroyed: host threads may outlive static destruction
  return *k;
}

thread_local int tlsSelf = -1;

// ---- clock --------------------------------------------------------------------------

int64_t nowNs(Kernel& k) {
  if (k.cfg.clock == HostClockMode::Virtual) return k.virtualNow;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                               k.wallStart)
      .count();
}

int64_t scaleNs(int64_t ns, int64_t hz) {
  return static_cast<int64_t>(static_cast<__int128>(ns) * hz / 1'000'000'000);
}

int64_t nextEventNs(Kernel& k) {
  int64_t t = static_cast<int64_t>(k.fields + 1) * kHostFieldNanos;
  for (const Alarm& a : k.alarms)
    if (a.used && a.due < t) t = a.due;
  return t;
}

void raiseLocked(Kernel& k, HostInterrupt source, int arg) {
  if (!k.enabled[static_cast<int>(source)]) return;
  Pending p(Pending::Source);
  p.source = source;
  p.arg = arg;
  k.pending.push_back(std::move(p));
}

// Fires every event due at or before t: vertical blanks, then alarms in the
// order they fall due.
void fireDue(Kernel& k, int64_t t) {
  for (;;) {
    int64_t vblank = static_cast<int64_t>(k.fields + 1) * kHostFieldNanos;
    int best = -1;
    for (int i = 0; i < kMaxAlarms; ++i) {
      const Alarm& a = k.alarms[i];
      if (!a.used || a.due > t) continue;
      if (best < 0 || a.due < k.alarms[best].due ||
          (a.due == k.alarms[best].due && a.order < k.alarms[best].order))
        best = i;
    }
    bool vblankDue = vblank <= t;
    if (!vblankDue && best < 0) return;
    if (vblankDue && (best < 0 || vblank <= k.alarms[best].due)) {
      ++k.fields;
      raiseLocked(k, HostInterrupt::VBlankStart, 0);
      continue;
    }
    Alarm& a = k.alarms[best];
    Pending p(Pending::AlarmCall);
    p.alarmId = best;
    p.time = static_cast<uint16_t>(a.due / kHostHsyncNanos);
    p.alarmFn = a.fn;
    p.alarmArg = a.arg;
    a.used = false;
    k.pending.push_back(std::move(p));
  }
}

// ---- the baton ----------------------------------------------------------------------------

bool canDeliver(Kernel& k) {
  if (k.pending.empty() || k.inHandler) return false;
  if (k.baton == kBatonKernel) return true;
  if (k.baton >= 0) return k.threads[k.baton].interruptsOn;
  return false;
}

// Runs the pending handlers, oldest first, in the calling host thread, which
// holds the baton (or acts for the kernel).
void deliver(Kernel& k, Lock& L) {
  HostAllocScope hostAllocScope;
  while (canDeliver(k)) {
    Pending p = std::move(k.pending.front());
    k.pending.pop_front();
    std::vector<HostHandler>& fns = k.delivering;
    fns.clear();
    if (p.kind == Pending::Source)
      for (const Handler& h : k.handlers)
        if (h.source == p.source) fns.push_back(h.fn);
    ++k.inHandler;
    L.unlock();
    try {
      switch (p.kind) {
        case Pending::Source:
          for (HostHandler fn : fns) fn(p.arg);
          break;
        case Pending::AlarmCall:
          p.alarmFn(p.alarmId, p.time, p.alarmArg);
          break;
        case Pending::Call:
          p.call();
          break;
      }
    } catch (...) {
      L.lock();
      --k.inHandler;
      throw;
    }
    L.lock();
    --k.inHandler;
  }
}

int pickReady(Kernel& k) {
  int best = -1;
  for (int i = 0; i < kMaxThreads; ++i) {
    const Thread& t = k.threads[i];
    if (t.state != TState::Ready) continue;
    if (best < 0 || t.priority < k.threads[best].priority ||
        (t.priority == k.threads[best].priority && t.readyOrder < k.threads[best].readyOrder))
      best = i;
  }
  return best;
}

void makeReady(Kernel& k, int id, bool atHead) {
  Thread& t = k.threads[id];
  t.state = TState::Ready;
  t.readyOrder = atHead ? --k.headSeq : ++k.seq;
}

void handTo(Kernel& k, int id) {
  k.baton = id;
  k.threads[id].state = TState::Running;
  k.threads[id].cv.notify_all();
}

void waitBaton(Kernel& k, Lock& L, int self) {
  Thread& t = k.threads[self];
  t.cv.wait(L, [&] { return k.baton == self || t.kill; });
  if (t.kill) throw ThreadKill{};
}

void endRun(Kernel& k, HostRunEnd reason, std::exception_ptr failure) {
  if (k.ending) return;
  k.ending = true;
  k.endReason = reason;
  k.failure = failure;
  k.baton = kBatonKernel;
  for (Thread& t : k.threads) {
    if (!t.hasHost) continue;
    t.kill = true;
    t.cv.notify_all();
  }
  k.runCv.notify_all();
}

// Hands the baton on after its holder blocked or ended. In virtual time, while no
// thread is ready, the clock jumps from event to event and the handlers run here.
void dispatch(Kernel& k, Lock& L) {
  if (k.baton == kBatonIdle && k.idleSinceNs >= 0) {
    k.idleNs += static_cast<uint64_t>(nowNs(k) - k.idleSinceNs);
    k.idleSinceNs = -1;
  }
  k.baton = kBatonKernel;
  const uint64_t idleSince = k.fields;
  for (;;) {
    deliver(k, L);
    if (k.ending) return;
    if (k.poweredOff) {
      endRun(k, HostRunEnd::PoweredOff, nullptr);
      return;
    }
    int next = pickReady(k);
    if (next >= 0) {
      handTo(k, next);
      return;
    }
    if (k.cfg.clock == HostClockMode::Wall) {
      k.baton = kBatonIdle;
      k.idleSinceNs = nowNs(k);
      k.clockCv.notify_all();
      return;
    }
    if (k.fields - idleSince >= k.cfg.idleFieldLimit) {
      unsigned long long n = k.fields - idleSince;
      L.unlock();
      hostFatal("host kernel: every thread blocked for %llu fields\n", n);
    }
    int64_t at = nextEventNs(k);
    k.virtualNow = at;
    fireDue(k, at);
  }
}

// A point where the running thread may lose the baton: pending handlers run, then
// a more urgent ready thread takes over.
void schedulePoint(Kernel& k, Lock& L, int self) {
  if (k.inHandler) return;
  for (;;) {
    if (k.threads[self].kill) throw ThreadKill{};
    deliver(k, L);
    int next = pickReady(k);
    if (next < 0 || k.threads[next].priority >= k.threads[self].priority) return;
    makeReady(k, self, true);
    handTo(k, next);
    waitBaton(k, L, self);
  }
}

// The running thread has set its own blocked state: hand on and wait for the baton.
void block(Kernel& k, Lock& L, int self) {
  dispatch(k, L);
  waitBaton(k, L, self);
  schedulePoint(k, L, self);
}

bool validThread(Kernel& k, int id) {
  return id >= 0 && id < kMaxThreads && k.threads[id].state != TState::Free;
}

bool validSema(Kernel& k, int id) { return id >= 0 && id < kMaxSemas && k.semas[id].used; }

// The calling game thread, which holds the baton; blocking calls are only
// allowed there.
int requireRunning(Kernel& k, Lock& L, const char* what) {
  int self = tlsSelf;
  if (self < 0 || k.inHandler || k.baton != self) {
    L.unlock();
    hostFatal("host kernel: %s called outside a running game thread\n", what);
  }
  return self;
}

// After a call that may make a thread ready: switch now if the caller is a
// running thread (handlers switch when they are done).
void afterChange(Kernel& k, Lock& L) {
  if (k.inHandler) return;
  int self = tlsSelf;
  if (self >= 0 && k.baton == self)
    schedulePoint(k, L, self);
  else if (k.baton == kBatonIdle)
    k.clockCv.notify_all();  // a device or host thread made work while every game thread waits
}

void releaseDormantWaiters(Kernel& k, int id) {
  for (int i = 0; i < kMaxThreads; ++i) {
    Thread& w = k.threads[i];
    if (w.state == TState::WaitThread && w.waitId == id) makeReady(k, i, false);
  }
}

void* threadBody(void* p);

void spawnHost(Kernel& k, Lock& L, int id, size_t bytes) {
  Thread& t = k.threads[id];
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  bytes = (bytes + page - 1) / page * page;
  size_t total = bytes + page;
  void* mem = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                   -1, 0);
  if (mem == MAP_FAILED) {
    L.unlock();
    hostFatal("host kernel: no memory for a %zu-byte thread stack\n", bytes);
  }
  // A page below the stack that faults, so that a real overflow stops at once.
  mprotect(mem, page, PROT_NONE);
  t.stackMap = mem;
  t.stackMapSize = total;
  t.kill = false;
  t.hasHost = true;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, static_cast<uint8_t*>(mem) + page, bytes);
  int rc = pthread_create(&t.host, &attr, threadBody,
                          reinterpret_cast<void*>(static_cast<intptr_t>(id)));
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    t.hasHost = false;
    munmap(mem, total);
    L.unlock();
    hostFatal("host kernel: cannot create a host thread (%d)\n", rc);
  }
  if (id == k.mainId) {
    k.mainStack.base = static_cast<uint8_t*>(mem) + page;
    k.mainStack.size = bytes;
  }
}

// Waits for the host thread of a thread's last start to finish (it has ended or
// is unwinding without the baton) and frees its stack.
void joinHost(Kernel& k, Lock& L, int id) {
  Thread& t = k.threads[id];
  if (!t.hasHost) return;
  pthread_t h = t.host;
  void* map = t.stackMap;
  size_t mapSize = t.stackMapSize;
  t.hasHost = false;
  t.stackMap = nullptr;
  L.unlock();
  pthread_join(h, nullptr);
  munmap(map, mapSize);
  L.lock();
}

void* threadBody(void* p) {
  const int id = static_cast<int>(reinterpret_cast<intptr_t>(p));
  tlsSelf = id;
  hostMemMarkGameThread();
  Kernel& k = K();
  Thread& t = k.threads[id];
  bool killed = false;
  std::exception_ptr failure;
  try {
    {
      Lock L(k.m);
      waitBaton(k, L, id);
      schedulePoint(k, L, id);
    }
    if (t.mainEntry)
      t.mainEntry();
    else
      t.entry(t.arg);
  } catch (const ThreadKill&) {
    killed = true;
  } catch (const ThreadExitSignal&) {
  } catch (...) {
    failure = std::current_exception();
  }
  Lock L(k.m);
  if (killed || t.kill) return nullptr;
  if (failure) {
    endRun(k, HostRunEnd::Returned, failure);
    return nullptr;
  }
  t.state = TState::Dormant;
  releaseDormantWaiters(k, id);
  if (id == k.mainId) {
    endRun(k, HostRunEnd::Returned, nullptr);
    return nullptr;
  }
  try {
    dispatch(k, L);
  } catch (...) {
    if (!L.owns_lock()) L.lock();
    endRun(k, HostRunEnd::Returned, std::current_exception());
  }
  return nullptr;
}

void clockThreadMain() {
  Kernel& k = K();
  Lock L(k.m);
  while (!k.clockStop) {
    fireDue(k, nowNs(k));
    if (k.running && !k.ending && k.baton == kBatonIdle &&
        (!k.pending.empty() || k.poweredOff || pickReady(k) >= 0)) {
      try {
        dispatch(k, L);
      } catch (...) {
        if (!L.owns_lock()) L.lock();
        endRun(k, HostRunEnd::Returned, std::current_exception());
      }
      continue;
    }
    if (!k.running) k.pending.clear();
    k.clockCv.wait_until(L, k.wallStart + std::chrono::nanoseconds(nextEventNs(k)));
  }
}

void stopClockThread(Kernel& k) {
  {
    Lock L(k.m);
    k.clockStop = true;
    k.clockCv.notify_all();
  }
  if (k.clockThread.joinable()) k.clockThread.join();
  Lock L(k.m);
  k.clockStop = false;
}

int allocThread(Kernel& k, HostThreadEntry entry, int priority, size_t stackSize, const char* name) {
  if (priority < kMinPriority || priority > kMaxPriority) return -1;
  for (int i = 0; i < kMaxThreads; ++i) {
    Thread& t = k.threads[i];
    if (t.state != TState::Free) continue;
    t.clear();
    t.state = TState::Dormant;
    t.entry = entry;
    t.priority = t.startPriority = priority;
    t.stackRequest = stackSize;
    t.name = name ? name : "";
    return i;
  }
  return -1;
}

size_t hostStackFor(Kernel& k, size_t request) {
  return request > k.cfg.minThreadStackSize ? request : k.cfg.minThreadStackSize;
}

}  // namespace

// ---- set-up -------------------------------------------------------------------------

void hostKernelShutdown() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  {
    Lock L(k.m);
    if (k.running) {
      L.unlock();
      hostFatal("host kernel: shut down during a run\n");
    }
  }
  stopClockThread(k);
  Lock L(k.m);
  for (int i = 0; i < kMaxThreads; ++i) joinHost(k, L, i);
}

void hostKernelInit(const HostKernelConfig& config) {
  HostAllocScope hostAllocScope;
  hostKernelShutdown();
  Kernel& k = K();
  Lock L(k.m);
  k.cfg = config;
  if (k.cfg.mainStackSize == 0) k.cfg.mainStackSize = kDefaultMainStack;
  if (k.cfg.minThreadStackSize == 0) k.cfg.minThreadStackSize = kDefaultMinStack;
  if (k.cfg.mainPriority < kMinPriority || k.cfg.mainPriority > kMaxPriority) k.cfg.mainPriority = 10;
  if (k.cfg.idleFieldLimit == 0) k.cfg.idleFieldLimit = 1;
  for (Thread& t : k.threads) t.clear();
  for (Sema& s : k.semas) s = Sema();
  for (Alarm& a : k.alarms) a = Alarm();
  k.handlers.clear();
  k.nextHandlerId = 1;
  for (bool& e : k.enabled) e = false;
  k.pending.clear();
  k.baton = kBatonIdle;
  k.inHandler = 0;
  k.seq = k.headSeq = 0;
  k.virtualNow = 0;
  k.wallStart = std::chrono::steady_clock::now();
  k.fields = 0;
  k.idleSinceNs = -1;
  k.idleNs = 0;
  k.timer0BaseNs = 0;
  k.timer0Base = 0;
  k.running = k.ending = k.poweredOff = false;
  k.failure = nullptr;
  k.mainId = -1;
  k.mainStack = HostStack();
  if (k.cfg.clock == HostClockMode::Wall) k.clockThread = std::thread(clockThreadMain);
}

HostClockMode hostKernelClockMode() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  return k.cfg.clock;
}

HostRunEnd hostKernelRunMain(const std::function<void()>& entry) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (k.cfg.mainStackSize == 0) {
    // Never initialised: take the defaults.
    L.unlock();
    hostKernelInit();
    L.lock();
  }
  if (k.running || tlsSelf >= 0) {
    L.unlock();
    hostFatal("host kernel: a run is already under way\n");
  }
  k.mainId = -1;
  int id = allocThread(k, nullptr, k.cfg.mainPriority, k.cfg.mainStackSize, "main");
  if (id < 0) {
    L.unlock();
    hostFatal("host kernel: no room for the main thread\n");
  }
  k.threads[id].mainEntry = entry;
  k.mainId = id;
  k.running = true;
  k.ending = false;
  k.poweredOff = false;
  k.failure = nullptr;
  k.pending.clear();
  spawnHost(k, L, id, k.cfg.mainStackSize);
  handTo(k, id);
  k.runCv.wait(L, [&] { return k.ending; });
  k.clockCv.notify_all();
  for (int i = 0; i < kMaxThreads; ++i) joinHost(k, L, i);
  for (Thread& t : k.threads) {
    t.kill = false;
    if (t.state != TState::Free) t.state = TState::Dormant;
  }
  k.threads[id].clear();
  k.mainId = -1;
  k.mainStack = HostStack();
  k.pending.clear();
  k.baton = kBatonIdle;
  k.running = false;
  std::exception_ptr failure = k.failure;
  k.failure = nullptr;
  HostRunEnd reason = k.endReason;
  L.unlock();
  if (failure) std::rethrow_exception(failure);
  return reason;
}

void hostKernelPowerOff() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  k.poweredOff = true;
  k.clockCv.notify_all();
}

// ---- threads ----------------------------------------------------------------------------

int hostThreadCreate(HostThreadEntry entry, int priority, size_t stackSize, const char* name) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (!entry) return -1;
  return allocThread(k, entry, priority, stackSize, name);
}

bool hostThreadStart(int id, void* arg) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (!validThread(k, id) || id == k.mainId || k.threads[id].state != TState::Dormant) return false;
  joinHost(k, L, id);
  Thread& t = k.threads[id];
  t.arg = arg;
  t.priority = t.startPriority;
  t.wakeups = 0;
  t.interruptsOn = true;
  spawnHost(k, L, id, hostStackFor(k, t.stackRequest));
  makeReady(k, id, false);
  afterChange(k, L);
  return true;
}

void hostThreadExit() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  requireRunning(k, L, "hostThreadExit");
  L.unlock();
  throw ThreadExitSignal{};
}

bool hostThreadTerminate(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (!validThread(k, id) || id == tlsSelf || id == k.mainId) return false;
  Thread& t = k.threads[id];
  if (t.state == TState::Dormant || t.state == TState::Running) return false;
  t.state = TState::Dormant;
  t.kill = true;
  t.cv.notify_all();
  releaseDormantWaiters(k, id);
  afterChange(k, L);
  return true;
}

bool hostThreadDelete(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (!validThread(k, id) || id == k.mainId || k.threads[id].state != TState::Dormant) return false;
  joinHost(k, L, id);
  k.threads[id].clear();
  return true;
}

int hostThreadSelf() {
  HostAllocScope hostAllocScope;
  return tlsSelf;
}

HostThreadStatus hostThreadStatus(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (!validThread(k, id)) return HostThreadStatus::None;
  switch (k.threads[id].state) {
    case TState::Free:
      return HostThreadStatus::None;
    case TState::Dormant:
      return HostThreadStatus::Dormant;
    case TState::Ready:
      return HostThreadStatus::Ready;
    case TState::Running:
      return HostThreadStatus::Running;
    case TState::WaitSema:
    case TState::WaitThread:
      return HostThreadStatus::Waiting;
    case TState::Sleeping:
      return HostThreadStatus::Sleeping;
  }
  return HostThreadStatus::None;
}

int hostThreadSetPriority(int id, int priority) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (!validThread(k, id) || priority < kMinPriority || priority > kMaxPriority) return -1;
  Thread& t = k.threads[id];
  int old = t.priority;
  t.priority = priority;
  if (t.state == TState::Ready) t.readyOrder = ++k.seq;
  if (id == tlsSelf && k.baton == id && !k.inHandler) {
    // The caller goes to the tail of its new level: an equal ready thread runs first.
    int next = pickReady(k);
    if (next >= 0 && k.threads[next].priority <= priority) {
      makeReady(k, id, false);
      handTo(k, next);
      waitBaton(k, L, id);
    }
    schedulePoint(k, L, id);
  } else {
    afterChange(k, L);
  }
  return old;
}

int hostThreadPriority(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  return validThread(k, id) ? k.threads[id].priority : -1;
}

void hostThreadWaitDormant(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  int self = requireRunning(k, L, "hostThreadWaitDormant");
  schedulePoint(k, L, self);
  if (!validThread(k, id) || id == self || k.threads[id].state == TState::Dormant) return;
  Thread& t = k.threads[self];
  t.state = TState::WaitThread;
  t.waitId = id;
  block(k, L, self);
}

int hostThreadRotateReadyQueue(int priority) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (priority < kMinPriority || priority > kMaxPriority) return -1;
  const int self = tlsSelf;
  if (self >= 0 && k.baton == self && !k.inHandler && k.threads[self].priority == priority) {
    const int next = pickReady(k);
    if (next >= 0 && k.threads[next].priority <= priority) {
      makeReady(k, self, false);
      handTo(k, next);
      waitBaton(k, L, self);
    }
    schedulePoint(k, L, self);
    return 0;
  }
  int head = -1;
  for (int i = 0; i < kMaxThreads; ++i) {
    const Thread& t = k.threads[i];
    if (t.state != TState::Ready || t.priority != priority) continue;
    if (head < 0 || t.readyOrder < k.threads[head].readyOrder) head = i;
  }
  if (head >= 0) k.threads[head].readyOrder = ++k.seq;
  afterChange(k, L);
  return 0;
}

HostStack hostMainStack() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  return k.mainStack;
}

// Writes memory that no frame owns, so the address checker must not look.
__attribute__((no_sanitize("address"))) size_t hostMainStackFill(uint8_t value, size_t margin) {
  HostStack s;
  {
    Kernel& k = K();
    Lock L(k.m);
    if (tlsSelf < 0 || tlsSelf != k.mainId) return 0;
    s = k.mainStack;
  }
  uint8_t* frame = static_cast<uint8_t*>(__builtin_frame_address(0));
  if (frame < s.base + margin || frame > s.base + s.size) return 0;
  size_t n = static_cast<size_t>(frame - margin - s.base);
  volatile uint8_t* p = s.base;
  for (size_t i = 0; i < n; ++i) p[i] = value;
  return n;
}

// ---- sleep and wake-up --------------------------------------------------------------------

void hostThreadSleep() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  int self = requireRunning(k, L, "hostThreadSleep");
  schedulePoint(k, L, self);
  Thread& t = k.threads[self];
  if (t.wakeups > 0) {
    --t.wakeups;
    return;
  }
  t.state = TState::Sleeping;
  block(k, L, self);
}

bool hostThreadWakeup(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (!validThread(k, id)) return false;
  Thread& t = k.threads[id];
  if (t.state == TState::Dormant) return false;
  if (t.state == TState::Sleeping)
    makeReady(k, id, false);
  else
    ++t.wakeups;
  afterChange(k, L);
  return true;
}

int hostThreadCancelWakeups(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (!validThread(k, id)) return -1;
  int n = k.threads[id].wakeups;
  k.threads[id].wakeups = 0;
  return n;
}

// ---- semaphores ---------------------------------------------------------------------------------

int hostSemaCreate(int initial, int maximum) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (initial < 0 || maximum < 1 || initial > maximum) return -1;
  for (int i = 0; i < kMaxSemas; ++i) {
    if (k.semas[i].used) continue;
    k.semas[i] = Sema{true, initial, maximum};
    return i;
  }
  return -1;
}

bool hostSemaDelete(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (!validSema(k, id)) return false;
  k.semas[id].used = false;
  for (int i = 0; i < kMaxThreads; ++i) {
    Thread& w = k.threads[i];
    if (w.state != TState::WaitSema || w.waitId != id) continue;
    w.waitFailed = true;
    makeReady(k, i, false);
  }
  afterChange(k, L);
  return true;
}

bool hostSemaWait(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  int self = requireRunning(k, L, "hostSemaWait");
  schedulePoint(k, L, self);
  if (!validSema(k, id)) return false;
  if (k.semas[id].count > 0) {
    --k.semas[id].count;
    return true;
  }
  Thread& t = k.threads[self];
  t.state = TState::WaitSema;
  t.waitId = id;
  t.waitOrder = ++k.seq;
  t.waitFailed = false;
  block(k, L, self);
  return !t.waitFailed;
}

bool hostSemaPoll(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  afterChange(k, L);
  if (!validSema(k, id) || k.semas[id].count == 0) return false;
  --k.semas[id].count;
  return true;
}

bool hostSemaSignal(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (!validSema(k, id)) return false;
  int waiter = -1;
  for (int i = 0; i < kMaxThreads; ++i) {
    const Thread& w = k.threads[i];
    if (w.state != TState::WaitSema || w.waitId != id) continue;
    if (waiter < 0 || w.waitOrder < k.threads[waiter].waitOrder) waiter = i;
  }
  if (waiter >= 0) {
    makeReady(k, waiter, false);
  } else {
    if (k.semas[id].count >= k.semas[id].max) return false;
    ++k.semas[id].count;
  }
  afterChange(k, L);
  return true;
}

int hostSemaCount(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  return validSema(k, id) ? k.semas[id].count : -1;
}

int hostSemaWaiterCount(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (!validSema(k, id)) return -1;
  int n = 0;
  for (const Thread& w : k.threads)
    if (w.state == TState::WaitSema && w.waitId == id) ++n;
  return n;
}

// ---- interrupts and handlers ---------------------------------------------------------------------

int hostHandlerAdd(HostInterrupt source, HostHandler handler) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (!handler || static_cast<int>(source) < 0 || static_cast<int>(source) >= kSourceCount) return -1;
  int id = k.nextHandlerId++;
  k.handlers.push_back(Handler{id, source, handler});
  return id;
}

bool hostHandlerRemove(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  for (auto it = k.handlers.begin(); it != k.handlers.end(); ++it) {
    if (it->id != id) continue;
    k.handlers.erase(it);
    return true;
  }
  return false;
}

void hostInterruptEnable(HostInterrupt source, bool on) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (static_cast<int>(source) < 0 || static_cast<int>(source) >= kSourceCount) return;
  k.enabled[static_cast<int>(source)] = on;
}

bool hostInterruptEnabled(HostInterrupt source) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (static_cast<int>(source) < 0 || static_cast<int>(source) >= kSourceCount) return false;
  return k.enabled[static_cast<int>(source)];
}

void hostInterruptRaise(HostInterrupt source, int arg) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (static_cast<int>(source) < 0 || static_cast<int>(source) >= kSourceCount) return;
  raiseLocked(k, source, arg);
  k.clockCv.notify_all();
}

void hostRunAtInterruptLevel(std::function<void()> fn) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  Pending p(Pending::Call);
  p.call = std::move(fn);
  k.pending.push_back(std::move(p));
  k.clockCv.notify_all();
}

bool hostInterruptsOff() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  int self = tlsSelf;
  if (self < 0 || k.inHandler) return false;
  bool was = k.threads[self].interruptsOn;
  k.threads[self].interruptsOn = false;
  return was;
}

void hostInterruptsOn() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  int self = tlsSelf;
  if (self < 0 || k.inHandler) return;
  k.threads[self].interruptsOn = true;
  afterChange(k, L);
}

bool hostInHandler() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  return k.inHandler > 0;
}

// ---- alarms ---------------------------------------------------------------------------------

int hostAlarmSet(uint16_t hsyncs, HostAlarmHandler handler, void* arg) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (!handler) return -1;
  for (int i = 0; i < kMaxAlarms; ++i) {
    Alarm& a = k.alarms[i];
    if (a.used) continue;
    int64_t line = nowNs(k) / kHostHsyncNanos;
    a = Alarm{true, (line + hsyncs) * kHostHsyncNanos, ++k.seq, handler, arg};
    k.clockCv.notify_all();
    return i;
  }
  return -1;
}

bool hostAlarmCancel(int id) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  if (id < 0 || id >= kMaxAlarms || !k.alarms[id].used) return false;
  k.alarms[id].used = false;
  return true;
}

// ---- clock ----------------------------------------------------------------------------------

int64_t hostClockNanos() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  return nowNs(k);
}

uint64_t hostFieldCount() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  return k.fields;
}

uint64_t hostKernelIdleNanos() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  uint64_t idle = k.idleNs;
  if (k.baton == kBatonIdle && k.idleSinceNs >= 0) idle += static_cast<uint64_t>(nowNs(k) - k.idleSinceNs);
  return idle;
}

uint64_t hostHsyncCount() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  return static_cast<uint64_t>(nowNs(k) / kHostHsyncNanos);
}

uint32_t hostTimer0Read() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  int64_t ticks = scaleNs(nowNs(k), kHostTimer0Hz) - scaleNs(k.timer0BaseNs, kHostTimer0Hz);
  return k.timer0Base + static_cast<uint32_t>(ticks);
}

void hostTimer0Write(uint32_t count) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  k.timer0Base = count;
  k.timer0BaseNs = nowNs(k);
}

uint32_t hostCycleCounter() {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  return static_cast<uint32_t>(scaleNs(nowNs(k), kHostCycleHz));
}

void hostClockAdvance(int64_t nanos) {
  HostAllocScope hostAllocScope;
  Kernel& k = K();
  Lock L(k.m);
  int self = requireRunning(k, L, "hostClockAdvance");
  if (nanos < 0) nanos = 0;
  if (k.cfg.clock == HostClockMode::Wall) {
    L.unlock();
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanos));
    L.lock();
    schedulePoint(k, L, self);
    return;
  }
  int64_t remaining = nanos;
  for (;;) {
    schedulePoint(k, L, self);
    int64_t at = nextEventNs(k);
    if (at - k.virtualNow > remaining) {
      k.virtualNow += remaining;
      break;
    }
    remaining -= at - k.virtualNow;
    k.virtualNow = at;
    fireDue(k, at);
  }
  schedulePoint(k, L, self);
}
