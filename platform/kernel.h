// The host kernel: threads, semaphores, sleep and wake-up, interrupt handlers,
// alarms and the clock, standing in for the console's kernel.
//
// The model is the console's: one processor, strict priorities. The game's
// threads are host threads, but only one of them runs at a time; it holds the
// baton. The baton changes hands only inside a call of this header (wait,
// poll, signal, sleep, wake-up, start, priority change, clock advance, ...):
// the ready thread with the most urgent priority takes it next, first come
// first served among equals. A thread that is pushed aside by a more urgent one
// keeps its place at the head of its level. Interrupt handlers never block and
// run at those same points, ahead of any thread, in whichever host thread holds
// the baton at the moment (or in the clock's own thread when every game thread
// is blocked in wall-time mode).
//
// Priorities: 1 is the most urgent, 127 the least. The game core's main thread
// runs at 10.
//
// Time is PAL: 50 fields a second (a vertical blank every 20 ms), 15,625
// horizontal syncs a second (64 us each), timer 0 counting the bus clock
// (147.456 MHz) / 256 = 576,000 ticks a second, and a cycle counter at
// 294.912 MHz. Two clock modes:
//   - wall time (interactive runs): a clock thread raises the vertical blank
//     every 20 ms of the steady clock and fires alarms when they are due;
//   - virtual (tests, benchmarks, demos): time stands still while a thread
//     runs, moves on when the running thread says its work took time
//     (hostClockAdvance), and jumps straight to the next event (the next field
//     or alarm) whenever every game thread is blocked.
//
// A program run is one call of hostKernelRunMain: it runs the game's main
// function on a thread whose stack we allocate (so the game can guard it) and
// returns when main returns, when the power goes off, or rethrows the first
// failure (a fatal stop) of any game thread. Every other game thread is ended
// with the run.
//
// Calls that may block (waits, sleep, clock advance, thread waits) are for game
// threads only. Signal, wake-up, alarm, thread-start and the queries may also
// be called from a handler; there they never switch threads (the switch
// happens when the handlers are done).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// ---- set-up -----------------------------------------------------------------

enum class HostClockMode { Wall, Virtual };

struct HostKernelConfig {
  HostClockMode clock = HostClockMode::Virtual;
  // Stack of the game's main thread. The console gives 256 KB; host frames and
  // sanitizers need more, so the default is larger.
  size_t mainStackSize = 0;  // 0: the default for this build
  // Least stack any game thread gets, whatever it asks for (the console's
  // thread stacks of 8 or 16 KB are too small for host code).
  size_t minThreadStackSize = 0;  // 0: the default for this build
  int mainPriority = 10;
  // Virtual clock: when every thread stays blocked for this many fields with
  // nothing made ready, the run stops with a fatal line instead of jumping on
  // for ever.
  uint64_t idleFieldLimit = 50ull * 60 * 60;
};

// Ends any run and every thread, forgets all threads, semaphores, handlers and
// alarms, and starts the clock again at 0 in the given mode.
void hostKernelInit(const HostKernelConfig& config = HostKernelConfig());
void hostKernelShutdown();
HostClockMode hostKernelClockMode();

enum class HostRunEnd { Returned, PoweredOff };

// Runs entry(arg) as the game's main thread and returns when the run ends.
// A fatal stop (or any other exception) in any game thread ends the run and is
// rethrown here.
HostRunEnd hostKernelRunMain(const std::function<void()>& entry);

// Marks the power as off: the run ends as soon as the calling thread blocks
// (the console switches itself off after its power-off request).
void hostKernelPowerOff();

// ---- threads ------------------------------------------------------------------

using HostThreadEntry = void (*)(void* arg);

enum class HostThreadStatus {
  None,      // no such thread
  Dormant,   // created, or returned, or terminated: may be started
  Ready,     // waits for the baton
  Running,   // holds the baton
  Waiting,   // blocked on a semaphore or on another thread
  Sleeping,  // blocked in hostThreadSleep
};

// Creates a dormant thread; returns its id (0 or more) or -1 when the table is
// full or the priority is out of range. stackSize is what the console would
// give; the host gives at least minThreadStackSize.
int hostThreadCreate(HostThreadEntry entry, int priority, size_t stackSize, const char* name);
// Starts a dormant thread from the top of its entry with arg; a thread that
// returned (or was terminated) may be started again. False when it is not
// dormant. A more urgent thread takes the baton at once.
bool hostThreadStart(int id, void* arg);
// Ends the calling thread as if its entry returned.
[[noreturn]] void hostThreadExit();
// Ends another thread wherever it is blocked; it becomes dormant. False for the
// caller itself or a dormant thread.
bool hostThreadTerminate(int id);
// Removes a dormant thread.
bool hostThreadDelete(int id);
int hostThreadSelf();  // -1 outside a game thread
HostThreadStatus hostThreadStatus(int id);
// Sets a thread's priority; it goes to the tail of its new level. -1 on a bad
// id or priority, else the old priority.
int hostThreadSetPriority(int id, int priority);
int hostThreadPriority(int id);  // -1 on a bad id
// Blocks the caller until the thread is dormant (returns at once if it is).
// This is how a thread waits for another to finish without spinning.
void hostThreadWaitDormant(int id);
// Moves the first ready thread of a priority level to the tail of its level
// (the caller itself when it runs at that level, which then lets an equal
// ready thread run first). -1 on a bad priority, else 0.
int hostThreadRotateReadyQueue(int priority);

// The main thread's stack: lowest address and size in bytes (null before the
// first run).
struct HostStack {
  uint8_t* base = nullptr;
  size_t size = 0;
};
HostStack hostMainStack();
// On the main thread: fills its stack with `value` from the base up to `margin`
// bytes below the caller's frame (the rest is in use). Returns the bytes filled;
// 0 on any other thread.
size_t hostMainStackFill(uint8_t value, size_t margin = 4096);

// ---- sleep and wake-up ---------------------------------------------------------

// Sleeps until woken; a wake-up that came before the sleep is kept and makes the
// sleep return at once (each kept wake-up serves one sleep).
void hostThreadSleep();
// Wakes a sleeping thread or keeps the wake-up for its next sleep.
bool hostThreadWakeup(int id);
// Drops the kept wake-ups of a thread; returns how many there were.
int hostThreadCancelWakeups(int id);

// ---- semaphores -------------------------------------------------------------------

// Returns the id (0 or more) or -1 on a full table or bad counts.
int hostSemaCreate(int initial, int maximum);
bool hostSemaDelete(int id);  // waiters are released (their wait returns)
// Takes one count, blocking while there is none. Waiters are served in the order
// they came. False on a bad id or when the semaphore was deleted meanwhile.
bool hostSemaWait(int id);
// Takes one count if there is one; never blocks.
bool hostSemaPoll(int id);
// Gives one count to the first waiter or adds it; false when the count is
// already at its maximum (nothing changes) or the id is bad.
bool hostSemaSignal(int id);
int hostSemaCount(int id);        // -1 on a bad id
int hostSemaWaiterCount(int id);  // -1 on a bad id

// ---- interrupts and handlers --------------------------------------------------------

enum class HostInterrupt : int {
  VBlankStart,
  Gs,         // graphics synthesiser events (FINISH)
  DmaVif0,    // DMA channel ends: the handler's argument is the channel (0, 1, 2, 8)
  DmaVif1,
  DmaGif,
  DmaFromScratchpad,
  Count
};

using HostHandler = void (*)(int arg);

// Handlers of one source run in the order they were added. Returns an id.
int hostHandlerAdd(HostInterrupt source, HostHandler handler);
bool hostHandlerRemove(int id);
// A disabled source raises nothing (its events are dropped). All start disabled.
void hostInterruptEnable(HostInterrupt source, bool on);
bool hostInterruptEnabled(HostInterrupt source);
// Devices raise their interrupts here (from any host thread); the handlers run at
// the next point where handlers may run.
void hostInterruptRaise(HostInterrupt source, int arg);
// Runs fn at interrupt level at the next point where handlers may run (for device
// callbacks that are not handlers of a source, such as the power button).
void hostRunAtInterruptLevel(std::function<void()> fn);

// Masks interrupts for the calling thread (the processor's interrupt enable is
// part of a thread's state). Returns whether they were on.
bool hostInterruptsOff();
// Unmasks them; handlers that became due meanwhile run now.
void hostInterruptsOn();
bool hostInHandler();

// ---- alarms ---------------------------------------------------------------------

using HostAlarmHandler = void (*)(int alarmId, uint16_t hsyncTime, void* arg);
// Calls handler at interrupt level after the given number of horizontal syncs.
// Returns the alarm id or -1 when the table is full.
int hostAlarmSet(uint16_t hsyncs, HostAlarmHandler handler, void* arg);
bool hostAlarmCancel(int id);

// ---- clock ---------------------------------------------------------------------------

constexpr int64_t kHostFieldNanos = 20'000'000;  // PAL: 50 fields a second
constexpr int64_t kHostHsyncNanos = 64'000;      // PAL: 15,625 lines a second
constexpr int64_t kHostTimer0Hz = 576'000;       // bus clock / 256
constexpr int64_t kHostCycleHz = 294'912'000;

int64_t hostClockNanos();      // time since hostKernelInit
uint64_t hostFieldCount();     // vertical blanks since hostKernelInit
// Wall clock: how long every game thread has been blocked since hostKernelInit
// (the rest of the time some game thread was working). 0 on the virtual clock.
uint64_t hostKernelIdleNanos();
uint64_t hostHsyncCount();
uint32_t hostTimer0Read();
void hostTimer0Write(uint32_t count);
uint32_t hostCycleCounter();
// The running thread's work takes this long. Virtual clock: time moves on by
// that much, events on the way fire at their times, and a more urgent thread
// they make ready runs first (the rest of the work follows when the caller has
// the baton again). Wall clock: waits that long.
void hostClockAdvance(int64_t nanos);
