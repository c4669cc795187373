#include "platform/netif.h"

#include <mutex>
#include <vector>

#include "platform/hostmem.h"

namespace {

struct Interfaces {
  std::mutex m;
  std::vector<int> ids{1};
  std::vector<int> states{kHostNetIfUp};
  std::vector<int> comingUp{0};  // queries left before an interface being brought up is up
  int upDelay = 0;
  bool running = false;
  bool failStart = false;
};

Interfaces& I() {
  static Interfaces* i = new Interfaces;
  return *i;
}

}  // namespace

int hostNetIfClientStart(int bufferBytes, int stackBytes, int priority) {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  if (n.failStart || bufferBytes <= 0 || stackBytes <= 0 || priority < 1 || priority > 127) {
    n.failStart = false;
    return -1;
  }
  n.running = true;
  return 0;
}

void hostNetIfClientStop() {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  n.running = false;
}

bool hostNetIfClientRunning() {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  return n.running;
}

int hostNetIfList(int* ids, int max) {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  if (!n.running) return -1;
  int count = 0;
  for (size_t i = 0; i < n.ids.size() && count < max; ++i) ids[count++] = n.ids[i];
  return count;
}

int hostNetIfState(int id, int* state) {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  for (size_t i = 0; i < n.ids.size(); ++i) {
    if (n.ids[i] == id) {
      if (n.comingUp[i] > 0 && --n.comingUp[i] == 0) n.states[i] = kHostNetIfUp;
      if (state) *state = n.states[i];
      return 0;
    }
  }
  return -1;
}

namespace {
int setUp(int id, bool up) {
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  for (size_t i = 0; i < n.ids.size(); ++i) {
    if (n.ids[i] == id) {
      n.comingUp[i] = up ? n.upDelay : 0;
      n.states[i] = up && n.upDelay == 0 ? kHostNetIfUp : 1;
      return 0;
    }
  }
  return -1;
}
}  // namespace

int hostNetIfDown(int id) {
  HostAllocScope hostAllocScope;
  return setUp(id, false);
}
int hostNetIfUp(int id) {
  HostAllocScope hostAllocScope;
  return setUp(id, true);
}

void hostNetIfSetUpDelay(int queries) {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  n.upDelay = queries > 0 ? queries : 0;
}

void hostNetIfSetInterfaces(const int* ids, const int* states, int count) {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  n.ids.assign(ids, ids + (count > 0 ? count : 0));
  n.states.assign(states, states + (count > 0 ? count : 0));
  n.comingUp.assign(n.ids.size(), 0);
}

void hostNetIfFailClientStart(bool fail) {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  n.failStart = fail;
}

void hostNetIfReset() {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  n.ids = {1};
  n.states = {kHostNetIfUp};
  n.comingUp = {0};
  n.upDelay = 0;
  n.running = false;
  n.failStart = false;
}
