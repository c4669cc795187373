// Threads and semaphores for the network layer's start-up and socket threads,
// in the console kernel's shape: a thread is created dormant, started with an
// argument, is dormant again once its entry returns, and is then deleted;
// it can sleep until another thread wakes it (a wake-up given before the
// sleep is not lost). Semaphores count up to a maximum.
//
// These are real host threads: they block in socket calls, which no virtual
// clock can move.
#pragma once

using HostNetThreadEntry = void (*)(void* arg);

// Creates a dormant thread; returns its identifier (0 or more) or -1.
int hostNetThreadCreate(HostNetThreadEntry entry, int priority);
// Starts a dormant thread with the argument: 0, or -1.
int hostNetThreadStart(int id, void* arg);
int hostNetThreadChangePriority(int id, int priority);
int hostNetThreadGetPriority(int id);
bool hostNetThreadIsDormant(int id);
// Waits until the thread is dormant, at most timeout_ms: true when it is.
bool hostNetThreadWaitDormant(int id, int timeout_ms);
// Deletes a dormant thread (waits for its entry to return): 0, or -1.
int hostNetThreadDelete(int id);
int hostNetThreadWakeup(int id);
// The calling thread (one started here) sleeps until woken.
void hostNetThreadSleep();

// Semaphores: identifier (0 or more) or -1.
int hostNetSemaCreate(int max_count, int initial_count);
int hostNetSemaWait(int id);
// Waits at most timeout_ms: 0 when the count was taken, -1 when not.
int hostNetSemaWaitFor(int id, int timeout_ms);
// Counts up to the maximum; a signal beyond it is refused (-1).
int hostNetSemaSignal(int id);
int hostNetSemaDelete(int id);

// Number of threads and semaphores that exist (for leak checks).
int hostNetThreadCount();
int hostNetSemaCount();
