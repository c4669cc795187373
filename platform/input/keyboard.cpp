// The host's USB keyboard: see keyboard.h.
#include "platform/input/keyboard.h"

#include <deque>
#include <mutex>

#include "platform/hostmem.h"
#include "platform/input/keyboard_sdl.h"

namespace {

struct Keyboard {
  std::mutex m;
  bool started = false;
  bool plugged = false;
  bool changed = false;  // the enumeration hint's news
  int handle = -1;       // the open handle, -1 when none
  int nextHandle = 1;
  int opens = 0;
  int failRead = 0;
  bool failStart = false;
  bool sdl = false;
  std::deque<HostKbdEvent> events;
};

Keyboard& K() {
  static Keyboard k;
  return k;
}

using Lock = std::lock_guard<std::mutex>;

void plug(Keyboard& k, bool plugged) {
  if (k.plugged == plugged) return;
  k.plugged = plugged;
  k.changed = true;
  k.events.clear();
  if (!plugged) k.handle = -1;
}

}  // namespace

int hostKbdStart() {
  HostAllocScope hostAllocScope;
  Keyboard& k = K();
  Lock lock(k.m);
  if (k.failStart) {
    k.failStart = false;
    return kHostKbdFailed;
  }
  k.started = true;
  return 0;
}

void hostKbdStop() {
  HostAllocScope hostAllocScope;
  Keyboard& k = K();
  Lock lock(k.m);
  k.started = false;
  k.handle = -1;
}

int hostKbdEnumerate(int index) {
  HostAllocScope hostAllocScope;
  Keyboard& k = K();
  Lock lock(k.m);
  if (!k.started) return kHostKbdNotOpen;
  // The caller now knows the keyboards there are: the hint has no news.
  k.changed = false;
  return index == 0 && k.plugged ? 0 : kHostKbdNoDevice;
}

int hostKbdOpen(int index, int* handle) {
  HostAllocScope hostAllocScope;
  Keyboard& k = K();
  Lock lock(k.m);
  if (!k.started) return kHostKbdNotOpen;
  if (index != 0 || !k.plugged || !handle) return kHostKbdNoDevice;
  k.handle = k.nextHandle++;
  ++k.opens;
  *handle = k.handle;
  return 0;
}

int hostKbdSetRepeat(int, int) {
  HostAllocScope hostAllocScope;
  Keyboard& k = K();
  Lock lock(k.m);
  return k.started ? 0 : kHostKbdNotOpen;
}

int hostKbdEnumHint(int* hint) {
  HostAllocScope hostAllocScope;
  Keyboard& k = K();
  if (k.sdl) hostKbdSdlPoll();
  Lock lock(k.m);
  if (!k.started || !hint) return kHostKbdNotOpen;
  *hint = k.changed ? 1 : 0;
  k.changed = false;
  return 0;
}

int hostKbdRead(int handle, HostKbdEvent* out, int* count) {
  HostAllocScope hostAllocScope;
  Keyboard& k = K();
  if (k.sdl) hostKbdSdlPoll();
  Lock lock(k.m);
  if (count) *count = 0;
  if (!k.started) return kHostKbdNotOpen;
  if (!k.plugged) return kHostKbdGone;
  if (handle < 0 || handle != k.handle) return kHostKbdBadHandle;
  if (k.failRead) {
    const int code = k.failRead;
    k.failRead = 0;
    return code;
  }
  int n = 0;
  while (n < kHostKbdEventsPerRead && !k.events.empty()) {
    out[n++] = k.events.front();
    k.events.pop_front();
  }
  if (count) *count = n;
  return 0;
}

int hostKbdClose(int handle) {
  HostAllocScope hostAllocScope;
  Keyboard& k = K();
  Lock lock(k.m);
  if (handle < 0 || handle != k.handle) return kHostKbdBadHandle;
  k.handle = -1;
  return 0;
}

void hostKbdReset() {
  HostAllocScope hostAllocScope;
  hostKbdUseSdl(false);
  Keyboard& k = K();
  Lock lock(k.m);
  k.started = false;
  k.plugged = false;
  k.changed = false;
  k.handle = -1;
  k.opens = 0;
  k.failRead = 0;
  k.failStart = false;
  k.events.clear();
}

void hostKbdPlug(bool plugged) {
  HostAllocScope hostAllocScope;
  Keyboard& k = K();
  Lock lock(k.m);
  plug(k, plugged);
}

bool hostKbdPlugged() {
  Keyboard& k = K();
  Lock lock(k.m);
  return k.plugged;
}

void hostKbdPush(const HostKbdEvent& event) {
  HostAllocScope hostAllocScope;
  Keyboard& k = K();
  Lock lock(k.m);
  if (k.plugged) k.events.push_back(event);
}

void hostKbdFailNextRead(int code) {
  Keyboard& k = K();
  Lock lock(k.m);
  k.failRead = code;
}

void hostKbdFailStart(bool fail) {
  Keyboard& k = K();
  Lock lock(k.m);
  k.failStart = fail;
}

int hostKbdOpenCount() {
  Keyboard& k = K();
  Lock lock(k.m);
  return k.opens;
}

void hostKbdUseSdl(bool on) {
  HostAllocScope hostAllocScope;
  Keyboard& k = K();
  {
    Lock lock(k.m);
    if (k.sdl == on) return;
    k.sdl = on;
  }
  if (on) hostKbdSdlStart();
  hostKbdPlug(on);
}
