/*
 * Simulates network interfaces and, on top of interface 1, a control service that brings a stored
 * configuration up in timed phases. One mutex-guarded state holds both. The service is used in the
 * order select, up, status: hostNetCtlUp notes the field count and the phases, and ctlAdvance
 * works out the current phase from the fields elapsed since then and writes the outcome to
 * interface 1. That interface therefore follows the phases only when somebody asks. Bringing
 * interface 1 up or down directly ends the service's bring-up.
 */
#include "platform/net/netif.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/hostmem.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/net/netcnf.h"

namespace {

struct Interfaces {
  std::mutex m;
  // The vectors ids, states and comingUp are parallel: one index is one interface, so they have to
  // be resized together.
  std::vector<int> ids{1};
  std::vector<int> states{kHostNetIfUp};
  std::vector<int> comingUp{0};  // queries left before an interface being brought up is up
  int upDelay = 0;
  bool running = false;
  bool failStart = false;
  // The control service's bring-up of interface 1.
  struct Ctl {
    bool selected = false;
    std::string device, combination;
    int type = 0;
    std::string deviceName;
    bool up = false;           // brought up, phases running
    bool failed = false;       // an event failed it
    uint64_t upField = 0;
    std::vector<HostNetPhase> phases;  // of the running bring-up
    std::vector<HostNetPhase> script;  // a test's
    int failSelect = 0;
    int upCount = 0, downCount = 0;
    HostNetEventHandler handler = nullptr;
    void* handlerArg = nullptr;
  } ctl;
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
  // Any refusal clears failStart, so a forced failure lasts for one start.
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

namespace {
void ctlAdvance(Interfaces& n, int* state, std::string* text);
}

int hostNetIfState(int id, int* state) {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  // Interface 1 follows the service only during a bring-up; without this check, ctlAdvance would
  // overwrite the state of an interface raised directly by hostNetIfUp.
  if (id == 1 && n.ctl.up) ctlAdvance(n, nullptr, nullptr);
  for (size_t i = 0; i < n.ids.size(); ++i) {
    if (n.ids[i] == id) {
      // The query itself does the counting. After hostNetIfUp with a delay of 2, the first query
      // still reports state 1 and the second reports kHostNetIfUp.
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
  // Taken straight, the interface leaves the control service's bring-up.
  if (id == 1) n.ctl.up = n.ctl.failed = false;
  for (size_t i = 0; i < n.ids.size(); ++i) {
    if (n.ids[i] == id) {
      // Taking an interface down also cancels its countdown, which would otherwise bring it up on
      // a later query.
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
  n.ctl = Interfaces::Ctl();
}

// ---- the network control service -------------------------------------------------------

namespace {

void setInterfaceOne(Interfaces& n, int state) {
  for (size_t i = 0; i < n.ids.size(); ++i) {
    if (n.ids[i] == 1) {
      // Ends a countdown left by hostNetIfUp, so that it cannot replace the state set here.
      n.comingUp[i] = 0;
      n.states[i] = state;
    }
  }
}

// The status as of the current field; interface 1 follows it.
void ctlAdvance(Interfaces& n, int* state, std::string* text) {
  Interfaces::Ctl& c = n.ctl;
  int st = kHostNetStateDown;
  std::string tx;
  if (c.failed) {
    st = kHostNetStateFailed;
    tx = "PHASE Failed";
  } else if (c.up) {
    const uint64_t now = hostFieldCount();
    uint64_t at = c.upField;
    for (const HostNetPhase& p : c.phases) {
      // Each delay counts from the phase before it, and a negative one counts as 0. With the
      // default Ethernet phases and an up at field 1000, fields 1000 to 1049 show "Connecting" and
      // "Connected" follows from field 1050.
      at += static_cast<uint64_t>(p.afterFields > 0 ? p.afterFields : 0);
      if (now < at) break;
      st = p.state;
      tx = p.text;
    }
  }
  setInterfaceOne(n, st == kHostNetStateUp ? kHostNetIfUp : 1);
  if (state) *state = st;
  if (text) *text = tx;
}

std::vector<HostNetPhase> defaultPhases(int type) {
  if (type == kHostNetPppoe || type == kHostNetModem)
    return {{0, kHostNetStateStarting, "PHASE Starting"}, {10, kHostNetStateStarting, "PHASE LCP"},
            {10, kHostNetStateStarting, "PHASE Auth"},    {15, kHostNetStateStarting, "PHASE IPCP"},
            {10, kHostNetStateStarting, "CONNECT PPPoE"}, {5, kHostNetStateUp, "Connected"}};
  return {{0, kHostNetStateStarting, "Connecting"}, {50, kHostNetStateUp, "Connected"}};
}

// The needs add up: PPPoE over a device whose name has the tested prefix takes all three drivers,
// Ethernet over such a device takes one, and a modem on another device takes none.
bool driversLoaded(int type, const std::string& deviceName) {
  if (deviceName.compare(0, 3, "SCE") == 0 && !hostIopServiceAvailable(HostIopService::EthernetDriver)) return false;
  if (type == kHostNetPppoe &&
      (!hostIopServiceAvailable(HostIopService::PppDriver) || !hostIopServiceAvailable(HostIopService::PppoeDriver)))
    return false;
  return true;
}

}  // namespace

std::vector<HostNetPhase> hostNetCtlPhasesFor(int type, const std::string& deviceName) {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::vector<HostNetPhase> script;
  {
    std::lock_guard<std::mutex> lock(n.m);
    script = n.ctl.script;
  }
  // A missing driver overrides even a test's script: the bring-up shows one starting phase and
  // fails 25 fields later. The outcome is fixed when the phases are built, so a driver loaded
  // afterwards needs another hostNetCtlUp.
  if (!driversLoaded(type, deviceName))
    return {{0, kHostNetStateStarting, type == kHostNetPppoe ? "PHASE Starting" : "Connecting"},
            {25, kHostNetStateFailed, "PHASE Failed"}};
  return script.empty() ? defaultPhases(type) : script;
}

int hostNetCtlSelect(const char* device, const char* combination) {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  {
    std::lock_guard<std::mutex> lock(n.m);
    if (n.ctl.failSelect != 0) return n.ctl.failSelect;
  }
  // Looked up without holding this state's mutex, so the interface and configuration locks are not
  // nested. A failed lookup leaves the earlier selection in place.
  const HostNetConfig* c = hostNetCnfFind(device, combination);
  if (!c) return kHostNetNoSuchCombination;
  std::lock_guard<std::mutex> lock(n.m);
  // The values are copied, so later changes to the stored configuration take effect only after
  // another select.
  n.ctl.selected = true;
  n.ctl.device = device;
  n.ctl.combination = c->name;
  n.ctl.type = c->connectionType;
  n.ctl.deviceName = c->deviceName;
  return 0;
}

int hostNetCtlDown() {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  // The selection stays, so hostNetCtlUp can follow without a new select. The count rises even
  // when nothing was up.
  n.ctl.up = false;
  n.ctl.failed = false;
  ++n.ctl.downCount;
  setInterfaceOne(n, 1);
  return 0;
}

int hostNetCtlUp() {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  int type;
  std::string deviceName;
  {
    std::lock_guard<std::mutex> lock(n.m);
    if (!n.ctl.selected) return -1;
    // Copied out so that the lock can be released: hostNetCtlPhasesFor takes the same
    // non-recursive mutex.
    type = n.ctl.type;
    deviceName = n.ctl.deviceName;
  }
  std::vector<HostNetPhase> phases = hostNetCtlPhasesFor(type, deviceName);
  std::lock_guard<std::mutex> lock(n.m);
  n.ctl.phases = std::move(phases);
  n.ctl.up = true;
  n.ctl.failed = false;
  // Another up starts the phases over from the current field. Interface 1 itself changes only at
  // the next status or state query.
  n.ctl.upField = hostFieldCount();
  ++n.ctl.upCount;
  return 0;
}

int hostNetCtlStatus(uint8_t (&out)[kHostNetStatusBytes]) {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  int state = 0;
  std::string text;
  ctlAdvance(n, &state, &text);
  std::memset(out, 0, sizeof out);
  out[0] = 1;  // the interface's id
  for (int i = 0; i < 4; ++i) out[kHostNetStatusState + i] = static_cast<uint8_t>(static_cast<uint32_t>(state) >> (8 * i));
  std::memcpy(out + kHostNetStatusText, text.data(), std::min(text.size(), static_cast<size_t>(kHostNetStatusTextBytes - 1)));
  return 0;
}

int hostNetCtlState() {
  uint8_t record[kHostNetStatusBytes];
  hostNetCtlStatus(record);
  // Reads just the lowest byte of the little-endian state word, which is enough for states from 0
  // to 255.
  return static_cast<int>(record[kHostNetStatusState]);
}

void hostNetCtlSetEventHandler(HostNetEventHandler handler, void* arg) {
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  n.ctl.handler = handler;
  n.ctl.handlerArg = arg;
}

void hostNetCtlSetPhases(const std::vector<HostNetPhase>& phases) {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  // Used from the next hostNetCtlUp on, not by a bring-up already running; an empty list brings
  // back the default phases.
  n.ctl.script = phases;
}

void hostNetCtlFailSelect(int result) {
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  // Stays in force until set back to 0 or reset, unlike the one-time failure of the client start.
  n.ctl.failSelect = result;
}

void hostNetCtlRaise(HostNetEvent event) {
  Interfaces& n = I();
  HostNetEventHandler handler;
  void* arg;
  {
    std::lock_guard<std::mutex> lock(n.m);
    n.ctl.failed = true;
    setInterfaceOne(n, 1);
    handler = n.ctl.handler;
    arg = n.ctl.handlerArg;
  }
  // Called after the lock is released, since a handler that asks for the status would otherwise
  // deadlock; by then the failed state is already set.
  if (handler) handler(event, arg);
}

int hostNetCtlUpCount() {
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  return n.ctl.upCount;
}

int hostNetCtlDownCount() {
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  return n.ctl.downCount;
}

void hostNetCtlReset() {
  HostAllocScope hostAllocScope;
  Interfaces& n = I();
  std::lock_guard<std::mutex> lock(n.m);
  n.ctl = Interfaces::Ctl();
}

void hostNetCtlInteractiveDefaults() {
  HostAllocScope hostAllocScope;
  HostNetConfig home;
  home.name = "Combination1";
  home.isDefault = true;
  home.connectionType = kHostNetEthernet;
  home.vendor = "SCE";
  home.interfaceName = "Home network";
  home.deviceName = "SCE/Ethernet (Network Adaptor)";
  hostNetCnfSetStored("mc0:", {home});
  hostNetCtlReset();
  // The service's reset leaves interface 1 as it was, so it is taken down separately. With nothing
  // selected either, connecting through the service then takes a select and an up.
  hostNetIfDown(1);
}
