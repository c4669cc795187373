/*
 * Offers threads and counting semaphores by number, built on std::thread and condition variables.
 * One mutex in the table guards all their state, and each object has its own condition variable
 * that waits on that mutex. A thread is created dormant, started at most once, becomes dormant
 * again when its entry returns, and stays in the table until deleted. Lookups return shared
 * pointers, so an object outlives its table entry while someone still waits on it.
 */
#include "platform/net/net_thread.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/hostmem.h"

namespace {

// dormant is true both before the start and after the end, while started never goes back to false.
// Sleepers and those waiting for dormancy share changed, which is why it is signalled with
// notify_all.
struct Thread {
  HostNetThreadEntry entry = nullptr;
  int priority = 0;
  bool started = false;
  bool dormant = true;
  // Wake-ups not yet used up by a sleep.
  int wakeups = 0;
  std::thread thread;
  std::condition_variable changed;
};

struct Sema {
  int max = 1;
  int count = 0;
  std::condition_variable changed;
};

// Numbers start at 0, which is therefore valid, and are not reused after a delete.
struct Table {
  std::mutex mutex;
  std::map<int, std::shared_ptr<Thread>> threads;
  std::map<int, std::shared_ptr<Sema>> semas;
  int nextThread = 0;
  int nextSema = 0;
};

Table& table() {
  static Table t;
  return t;
}

// Empty on threads that were not started through this table.
thread_local std::shared_ptr<Thread> current;

// The caller must hold the table's mutex, as for findSema.
std::shared_ptr<Thread> findThread(int id) {
  auto it = table().threads.find(id);
  return it == table().threads.end() ? nullptr : it->second;
}

std::shared_ptr<Sema> findSema(int id) {
  auto it = table().semas.find(id);
  return it == table().semas.end() ? nullptr : it->second;
}

void run(std::shared_ptr<Thread> t, void* arg) {
  hostMemMarkGameThread();
  current = t;
  // Runs without the lock, so the entry can itself call the functions below.
  t->entry(arg);
  current.reset();
  std::lock_guard<std::mutex> lock(table().mutex);
  // Set while the system thread is still finishing, so hostNetThreadDelete has to join as well as
  // wait for this.
  t->dormant = true;
  t->changed.notify_all();
}

}  // namespace

int hostNetThreadCreate(HostNetThreadEntry entry, int priority) {
  HostAllocScope hostAllocScope;
  if (!entry) return -1;
  auto t = std::make_shared<Thread>();
  t->entry = entry;
  t->priority = priority;
  std::lock_guard<std::mutex> lock(table().mutex);
  int id = table().nextThread++;
  table().threads[id] = t;
  return id;
}

int hostNetThreadStart(int id, void* arg) {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(table().mutex);
  auto t = findThread(id);
  if (!t || t->started) return -1;
  t->started = true;
  t->dormant = false;
  // Started with the lock held: run needs the lock to report dormancy, so t->thread is assigned
  // before a delete can get past its wait.
  t->thread = std::thread(run, t, arg);
  return 0;
}

int hostNetThreadChangePriority(int id, int priority) {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(table().mutex);
  auto t = findThread(id);
  if (!t) return -1;
  // Only recorded for hostNetThreadGetPriority; the system thread's scheduling is left as it is.
  t->priority = priority;
  return 0;
}

int hostNetThreadGetPriority(int id) {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(table().mutex);
  auto t = findThread(id);
  return t ? t->priority : -1;
}

bool hostNetThreadIsDormant(int id) {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(table().mutex);
  auto t = findThread(id);
  // An unknown or deleted number counts as dormant, like a finished thread.
  return !t || t->dormant;
}

bool hostNetThreadWaitDormant(int id, int timeout_ms) {
  HostAllocScope hostAllocScope;
  std::unique_lock<std::mutex> lock(table().mutex);
  auto t = findThread(id);
  if (!t) return true;
  return t->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return t->dormant; });
}

int hostNetThreadDelete(int id) {
  HostAllocScope hostAllocScope;
  std::shared_ptr<Thread> t;
  {
    std::unique_lock<std::mutex> lock(table().mutex);
    t = findThread(id);
    if (!t) return -1;
    // Passes at once for a thread that was never started. A thread must not delete itself, since
    // it turns dormant only after its entry returns.
    t->changed.wait(lock, [&] { return t->dormant; });
    table().threads.erase(id);
  }
  // Joined after the lock is released, so the rest of the table stays usable meanwhile.
  if (t->thread.joinable()) t->thread.join();
  return 0;
}

int hostNetThreadWakeup(int id) {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(table().mutex);
  auto t = findThread(id);
  if (!t) return -1;
  // Counted, so a wake-up sent before the sleep is kept: two wake-ups let two sleeps pass without
  // waiting.
  ++t->wakeups;
  t->changed.notify_all();
  return 0;
}

void hostNetThreadSleep() {
  HostAllocScope hostAllocScope;
  std::shared_ptr<Thread> t = current;
  if (!t) return;
  std::unique_lock<std::mutex> lock(table().mutex);
  t->changed.wait(lock, [&] { return t->wakeups > 0; });
  --t->wakeups;
}

int hostNetSemaCreate(int max_count, int initial_count) {
  HostAllocScope hostAllocScope;
  // Establishes 0 <= count <= max, which wait and signal then keep.
  if (max_count < 1 || initial_count < 0 || initial_count > max_count) return -1;
  auto s = std::make_shared<Sema>();
  s->max = max_count;
  s->count = initial_count;
  std::lock_guard<std::mutex> lock(table().mutex);
  int id = table().nextSema++;
  table().semas[id] = s;
  return id;
}

int hostNetSemaWait(int id) {
  HostAllocScope hostAllocScope;
  std::unique_lock<std::mutex> lock(table().mutex);
  auto s = findSema(id);
  if (!s) return -1;
  // Deleting the semaphore does not end this wait, and later signals no longer find its number, so
  // delete it only when nobody waits.
  s->changed.wait(lock, [&] { return s->count > 0; });
  --s->count;
  return 0;
}

int hostNetSemaWaitFor(int id, int timeout_ms) {
  HostAllocScope hostAllocScope;
  std::unique_lock<std::mutex> lock(table().mutex);
  auto s = findSema(id);
  if (!s) return -1;
  // The count is tested before waiting, so a time-out of 0 takes a free unit or fails at once.
  if (!s->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return s->count > 0; }))
    return -1;
  --s->count;
  return 0;
}

int hostNetSemaSignal(int id) {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(table().mutex);
  auto s = findSema(id);
  // A signal at the maximum is refused, not stored: with max 1 and count 1 it returns -1 and the
  // count stays 1.
  if (!s || s->count >= s->max) return -1;
  ++s->count;
  s->changed.notify_one();
  return 0;
}

int hostNetSemaDelete(int id) {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(table().mutex);
  return table().semas.erase(id) ? 0 : -1;
}

int hostNetThreadCount() {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(table().mutex);
  // Includes threads that have finished but were not deleted, so leftovers show up here.
  return static_cast<int>(table().threads.size());
}

int hostNetSemaCount() {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(table().mutex);
  return static_cast<int>(table().semas.size());
}
