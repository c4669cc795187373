#include "platform/input/pad.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/hostmem.h"
#include "platform/input/pad_sdl.h"
#include "platform/kernel.h"

namespace {

enum class Mode { Digital, Analog, Pressure };

struct Device {
  HostPadKind kind = HostPadKind::None;
  Mode mode = Mode::Digital;
  HostPadInput input;
  uint8_t align[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  bool open = false;
  bool found = false;       // the library has seen it since it was opened or plugged in
  int requestBusy = 0;      // state queries left before the last request is done
  bool requestFailed = false;
};

struct ScriptLine {
  uint64_t field;
  int port;
  int slot;
  HostPadInput input;
};

struct Pads {
  std::mutex m;
  Device dev[kHostPadPorts][kHostPadSlots];
  bool tap[kHostPadPorts] = {};
  bool tapOpen[kHostPadPorts] = {};
  std::vector<ScriptLine> script;
  size_t scriptNext = 0;
  std::vector<HostPadMotorRecord> motors;
  bool sdl = false;
  int requestLatency = 0;
  bool requestFail = false;
};

Pads& P() {
  static Pads* p = new Pads;
  return *p;
}

bool validSlot(int port, int slot) {
  return port >= 0 && port < kHostPadPorts && slot >= 0 && slot < kHostPadSlots;
}

// A slot that holds something the library can talk to.
Device* reachable(Pads& p, int port, int slot) {
  if (!validSlot(port, slot)) return nullptr;
  Device& d = p.dev[port][slot];
  if (!d.open || d.kind == HostPadKind::None) return nullptr;
  if (slot > 0 && !(p.tap[port] && p.tapOpen[port])) return nullptr;
  return &d;
}

uint8_t modeByte(const Device& d) {
  if (d.kind == HostPadKind::None) return 0;
  switch (d.mode) {
    case Mode::Digital:
      return 0x41;
    case Mode::Analog:
      return 0x73;
    case Mode::Pressure:
      return 0x79;
  }
  return 0;
}

void applyScript(Pads& p) {
  if (p.scriptNext >= p.script.size()) return;
  uint64_t field = hostFieldCount();
  while (p.scriptNext < p.script.size() && p.script[p.scriptNext].field <= field) {
    const ScriptLine& l = p.script[p.scriptNext++];
    p.dev[l.port][l.slot].input = l.input;
  }
}

void applySdl(Pads& p) {
  if (!p.sdl) return;
  HostPadInput in[kHostPadPorts * kHostPadSlots];
  int n = padSdlRead(in, kHostPadPorts * kHostPadSlots);
  for (int i = 0; i < n; ++i) {
    int port, slot;
    if (p.tap[0]) {
      port = i / kHostPadSlots;
      slot = i % kHostPadSlots;
    } else {
      if (i >= kHostPadPorts) break;
      port = i;
      slot = 0;
    }
    Device& d = p.dev[port][slot];
    if (d.kind == HostPadKind::None) d.kind = HostPadKind::Pressure;
    d.input = in[i];
  }
}

// Pressure bytes in report order and the button each follows.
constexpr uint16_t kPressureButtons[kHostPadPressures] = {
    kHostPadRight,  kHostPadLeft,  kHostPadUp,    kHostPadDown, kHostPadTriangle, kHostPadCircle,
    kHostPadCross,  kHostPadSquare, kHostPadL1,   kHostPadR1,   kHostPadL2,       kHostPadR2};

bool parseButtons(const std::string& word, uint16_t* out) {
  if (word == "-") {
    *out = 0;
    return true;
  }
  if (!word.empty() && word[0] >= '0' && word[0] <= '9') {
    char* end = nullptr;
    unsigned long v = std::strtoul(word.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFF) return false;
    *out = static_cast<uint16_t>(v);
    return true;
  }
  static const struct {
    const char* name;
    uint16_t bit;
  } names[] = {{"l2", kHostPadL2},       {"r2", kHostPadR2},         {"l1", kHostPadL1},
               {"r1", kHostPadR1},       {"triangle", kHostPadTriangle}, {"circle", kHostPadCircle},
               {"cross", kHostPadCross}, {"square", kHostPadSquare}, {"select", kHostPadSelect},
               {"l3", kHostPadL3},       {"r3", kHostPadR3},         {"start", kHostPadStart},
               {"up", kHostPadUp},       {"right", kHostPadRight},   {"down", kHostPadDown},
               {"left", kHostPadLeft}};
  uint16_t bits = 0;
  size_t start = 0;
  while (start <= word.size()) {
    size_t plus = word.find('+', start);
    std::string name = word.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    bool found = false;
    for (const auto& n : names) {
      if (name == n.name) {
        bits |= n.bit;
        found = true;
      }
    }
    if (!found) return false;
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  *out = bits;
  return true;
}

bool parseByte(const std::string& word, uint8_t* out) {
  char* end = nullptr;
  long v = std::strtol(word.c_str(), &end, 0);
  if (word.empty() || *end != '\0' || v < 0 || v > 255) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

// ---- the world outside ------------------------------------------------------------

void hostPadResetDevices() {
  HostAllocScope hostAllocScope;
  Pads& p = P();
  bool sdl;
  {
    std::lock_guard<std::mutex> lock(p.m);
    sdl = p.sdl;
    for (auto& port : p.dev)
      for (Device& d : port) {
        bool open = d.open;
        d = Device();
        d.open = open;
      }
    for (bool& t : p.tap) t = false;
    p.requestLatency = 0;
    p.requestFail = false;
    p.script.clear();
    p.scriptNext = 0;
    p.motors.clear();
  }
  if (sdl) hostPadUseSdl(false);
}

void hostPadPlug(int port, int slot, HostPadKind kind) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  Device& d = p.dev[port][slot];
  d.kind = kind;
  d.mode = Mode::Digital;
  d.input = HostPadInput();
  std::fill(std::begin(d.align), std::end(d.align), 0xFF);
  d.requestBusy = 0;
  d.requestFailed = false;
  d.found = false;
}

void hostPadSetMultitap(int port, bool present) {
  HostAllocScope hostAllocScope;
  if (port < 0 || port >= kHostPadPorts) return;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.tap[port] = present;
}

void hostPadSetInput(int port, int slot, const HostPadInput& input) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.dev[port][slot].input = input;
}

HostPadInput hostPadGetInput(int port, int slot) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return HostPadInput();
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  return p.dev[port][slot].input;
}

bool hostPadLoadScript(std::string_view text, std::string* error) {
  HostAllocScope hostAllocScope;
  std::vector<ScriptLine> lines;
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    ScriptLine l{};
    bool ok = (w.size() == 4 || w.size() == 6 || w.size() == 8);
    char* end = nullptr;
    if (ok) {
      unsigned long long f = std::strtoull(w[0].c_str(), &end, 10);
      ok = *end == '\0' && !w[0].empty();
      l.field = f;
    }
    if (ok) {
      l.port = std::atoi(w[1].c_str());
      l.slot = std::atoi(w[2].c_str());
      ok = (w[1] == "0" || w[1] == "1") && w[2].size() == 1 && w[2][0] >= '0' && w[2][0] <= '3';
    }
    if (ok) ok = parseButtons(w[3], &l.input.buttons);
    if (ok && w.size() >= 6) ok = parseByte(w[4], &l.input.lx) && parseByte(w[5], &l.input.ly);
    if (ok && w.size() == 8) ok = parseByte(w[6], &l.input.rx) && parseByte(w[7], &l.input.ry);
    if (!ok) {
      if (error) *error = "pad script line " + std::to_string(number) + ": " + line;
      return false;
    }
    lines.push_back(l);
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const ScriptLine& a, const ScriptLine& b) { return a.field < b.field; });
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.script = std::move(lines);
  p.scriptNext = 0;
  return true;
}

bool hostPadUseSdl(bool on) {
  HostAllocScope hostAllocScope;
  Pads& p = P();
  {
    std::lock_guard<std::mutex> lock(p.m);
    if (p.sdl == on) return true;
  }
  if (on && !padSdlStart()) return false;
  if (!on) padSdlStop();
  std::lock_guard<std::mutex> lock(p.m);
  p.sdl = on;
  return true;
}

std::vector<HostPadMotorRecord> hostPadMotorRecord() {
  HostAllocScope hostAllocScope;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  return p.motors;
}

uint8_t hostPadModeByte(int port, int slot) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return 0;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  return modeByte(p.dev[port][slot]);
}

std::vector<uint8_t> hostPadActuatorAlign(int port, int slot) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return {};
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  const Device& d = p.dev[port][slot];
  return std::vector<uint8_t>(std::begin(d.align), std::end(d.align));
}

// ---- the pad library --------------------------------------------------------------

void hostPadLibInit() {
  HostAllocScope hostAllocScope;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  for (auto& port : p.dev)
    for (Device& d : port) d.open = false;
  for (bool& t : p.tapOpen) t = false;
}

bool hostPadOpen(int port, int slot) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return false;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.dev[port][slot].open = true;
  p.dev[port][slot].found = false;
  return true;
}

bool hostPadOpenMultitap(int port) {
  HostAllocScope hostAllocScope;
  if (port < 0 || port >= kHostPadPorts) return false;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.tapOpen[port] = true;
  return true;
}

int hostPadSlotCount(int port) {
  HostAllocScope hostAllocScope;
  if (port < 0 || port >= kHostPadPorts) return 0;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  return p.tap[port] && p.tapOpen[port] ? kHostPadSlots : 1;
}

int hostPadRead(int port, int slot, uint8_t out[kHostPadReportBytes]) {
  HostAllocScope hostAllocScope;
  std::memset(out, 0, kHostPadReportBytes);
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  applyScript(p);
  applySdl(p);
  Device* d = reachable(p, port, slot);
  if (!d) return 0;
  const HostPadInput& in = d->input;
  uint16_t low = static_cast<uint16_t>(~in.buttons);
  out[0] = 0;
  out[1] = modeByte(*d);
  out[2] = static_cast<uint8_t>(low >> 8);
  out[3] = static_cast<uint8_t>(low & 0xFF);
  if (d->mode == Mode::Digital) return 4;
  out[4] = in.rx;
  out[5] = in.ry;
  out[6] = in.lx;
  out[7] = in.ly;
  if (d->mode == Mode::Analog) return 8;
  for (int i = 0; i < kHostPadPressures; ++i) {
    int v = in.pressure[i];
    if (v < 0) v = (in.buttons & kPressureButtons[i]) ? 255 : 0;
    out[8 + i] = static_cast<uint8_t>(std::min(v, 255));
  }
  return 20;
}

bool hostPadSetMainMode(int port, int slot, int mode, int lock) {
  HostAllocScope hostAllocScope;
  Pads& p = P();
  std::lock_guard<std::mutex> guard(p.m);
  Device* d = reachable(p, port, slot);
  if (!d || d->kind == HostPadKind::Digital) return false;
  d->mode = mode == 1 ? Mode::Analog : Mode::Digital;
  return true;
}

bool hostPadHasPressureMode(int port, int slot) {
  HostAllocScope hostAllocScope;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  Device* d = reachable(p, port, slot);
  return d && d->kind == HostPadKind::Pressure && d->mode != Mode::Digital;
}

bool hostPadEnterPressureMode(int port, int slot) {
  HostAllocScope hostAllocScope;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  Device* d = reachable(p, port, slot);
  if (!d || d->kind != HostPadKind::Pressure || d->mode == Mode::Digital) return false;
  d->mode = Mode::Pressure;
  return true;
}

bool hostPadSetActuatorAlign(int port, int slot, const uint8_t align[6]) {
  HostAllocScope hostAllocScope;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  Device* d = reachable(p, port, slot);
  if (!d || d->kind == HostPadKind::Digital) return false;
  std::memcpy(d->align, align, 6);
  d->requestBusy = p.requestLatency;
  d->requestFailed = p.requestFail;
  return true;
}

bool hostPadSetActuators(int port, int slot, const uint8_t values[6]) {
  HostAllocScope hostAllocScope;
  uint64_t field = hostFieldCount();
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  Device* d = reachable(p, port, slot);
  if (!d || d->kind == HostPadKind::Digital) return false;
  uint8_t small = 0, big = 0;
  for (int i = 0; i < 6; ++i) {
    if (d->align[i] == 0) small = values[i];
    if (d->align[i] == 1) big = values[i];
  }
  p.motors.push_back(HostPadMotorRecord{field, port, slot, small, big});
  return true;
}

void hostPadClose(int port, int slot) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.dev[port][slot].open = false;
}

int hostPadState(int port, int slot) {
  HostAllocScope hostAllocScope;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  Device* d = reachable(p, port, slot);
  if (!d) return kHostPadStateDisconnected;
  if (!d->found) {
    d->found = true;
    return kHostPadStateFinding;
  }
  return kHostPadStateStable;
}

int hostPadActuatorCount(int port, int slot) {
  HostAllocScope hostAllocScope;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  Device* d = reachable(p, port, slot);
  return d && d->kind != HostPadKind::Digital ? 2 : 0;
}

int hostPadActuatorVariable(int port, int slot, int actuator) {
  HostAllocScope hostAllocScope;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  Device* d = reachable(p, port, slot);
  if (!d || d->kind == HostPadKind::Digital || actuator < 0 || actuator > 1) return -1;
  return actuator == 1 ? 1 : 0;
}

int hostPadRequestState(int port, int slot) {
  HostAllocScope hostAllocScope;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  Device* d = reachable(p, port, slot);
  if (!d) return -1;
  if (d->requestBusy > 0) {
    --d->requestBusy;
    return 1;
  }
  return d->requestFailed ? -1 : 0;
}

void hostPadSetRequestOutcome(int busyQueries, bool fail) {
  HostAllocScope hostAllocScope;
  Pads& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.requestLatency = busyQueries > 0 ? busyQueries : 0;
  p.requestFail = fail;
}
