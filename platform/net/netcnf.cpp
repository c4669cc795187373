/*
 * Keeps one process-wide store of network configurations per device name and serves it in two
 * forms: as HostNetConfig values and as the fixed byte records the set-up screens read. Setting a
 * device's configurations replaces its whole vector, and the lookups then search that vector under
 * the store's mutex. The text parser stands apart: it only turns text into a vector, which the
 * caller may store. Pointers handed out lead into the store itself, so a later set, apply or reset
 * can change or end what they point to.
 */
#include "platform/net/netcnf.h"

#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include <algorithm>

#include "platform/hostmem.h"

namespace {

struct Store {
  std::mutex m;
  std::map<std::string, std::vector<HostNetConfig>> stored;
  bool applied = false;
  HostNetConfig last;
  int listResult = 0;
  int propertiesResult = 0;
};

// Allocated once and not deleted, so the store can still be used while static objects are being
// destroyed at exit.
Store& S() {
  static Store* s = new Store;
  return *s;
}

}  // namespace

int hostNetCnfRead(const char* device, std::vector<HostNetConfig>* out) {
  HostAllocScope hostAllocScope;
  Store& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  auto it = s.stored.find(device ? device : "");
  // An unknown device and one with an empty list both answer -1 here and leave *out alone, whereas
  // hostNetCnfList normally answers 0 for them.
  if (it == s.stored.end() || it->second.empty()) return -1;
  if (out) *out = it->second;
  return static_cast<int>(it->second.size());
}

int hostNetCnfApply(const HostNetConfig& config) {
  HostAllocScope hostAllocScope;
  if (!config.valid) return -1;
  Store& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  s.last = config;
  s.applied = true;
  return 0;
}

const HostNetConfig* hostNetCnfApplied() {
  HostAllocScope hostAllocScope;
  Store& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  return s.applied ? &s.last : nullptr;
}

void hostNetCnfSetStored(const char* device, const std::vector<HostNetConfig>& configs) {
  HostAllocScope hostAllocScope;
  Store& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  s.stored[device ? device : ""] = configs;
}

void hostNetCnfReset() {
  HostAllocScope hostAllocScope;
  Store& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  s.stored.clear();
  s.applied = false;
  s.last = HostNetConfig();
  s.listResult = 0;
  s.propertiesResult = 0;
}

namespace {

void putU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Always terminated, cut to the field.
void putText(uint8_t* at, int bytes, const std::string& text) {
  // Zeroing the field first supplies the terminator and clears the rest; at most bytes - 1 are
  // copied, so a 32-byte field holds up to 31 bytes of text.
  std::memset(at, 0, static_cast<size_t>(bytes));
  std::memcpy(at, text.data(), std::min(text.size(), static_cast<size_t>(bytes - 1)));
}

// The caller must hold the store's mutex. A null device is looked up under the empty name, as in
// hostNetCnfSetStored.
const std::vector<HostNetConfig>* storedOf(Store& s, const char* device) {
  auto it = s.stored.find(device ? device : "");
  return it == s.stored.end() ? nullptr : &it->second;
}

}  // namespace

int hostNetCnfList(const char* device, HostNetCombinationList* list) {
  HostAllocScope hostAllocScope;
  Store& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  if (!list) return -1;
  *list = HostNetCombinationList();
  // The list is already reset at this point, so a forced result leaves the caller with no slots
  // and no default.
  if (s.listResult != 0) return s.listResult;
  const std::vector<HostNetConfig>* stored = storedOf(s, device);
  if (!stored) return 0;
  for (const HostNetConfig& c : *stored) {
    if (list->count == kHostNetCombinationSlots) break;
    uint8_t* r = list->records[list->count];
    // An empty slot keeps its zeroed record but still takes a number: an empty slot, then A, then
    // B as the default gives a count of 3 and default slot 2.
    if (!c.empty) {
      putU32(r + kHostNetCombinationStatus, 1);
      putU32(r + kHostNetCombinationType, static_cast<uint32_t>(c.connectionType));
      putText(r + kHostNetCombinationName, kHostNetCombinationNameBytes, c.name);
      putText(r + kHostNetCombinationInterface, kHostNetCombinationNameBytes, c.interfaceName);
      putText(r + kHostNetCombinationDevice, kHostNetCombinationNameBytes, c.deviceName);
    }
    if (c.isDefault && list->defaultSlot < 0) list->defaultSlot = list->count;
    ++list->count;
  }
  return list->count;
}

const HostNetConfig* hostNetCnfFind(const char* device, const char* combination) {
  HostAllocScope hostAllocScope;
  Store& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  const std::vector<HostNetConfig>* stored = storedOf(s, device);
  if (!stored || !combination) return nullptr;
  // At most the first 31 bytes of a stored name are compared, the same cut the list's records
  // make, so a longer name is found by the text the list shows. The first match in slot order
  // wins.
  for (const HostNetConfig& c : *stored)
    if (!c.empty && c.name.compare(0, kHostNetCombinationNameBytes - 1, combination) == 0) return &c;
  return nullptr;
}

int hostNetCnfProperties(const char* device, const char* combination, uint8_t (&out)[kHostNetPropertiesBytes]) {
  std::memset(out, 0, sizeof out);
  {
    // This lock ends with the block because hostNetCnfFind takes the same mutex, which is not
    // recursive; holding it across that call would deadlock.
    Store& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    if (s.propertiesResult < 0) return s.propertiesResult;
  }
  const HostNetConfig* c = hostNetCnfFind(device, combination);
  if (!c) return -1;
  for (int i = 0; i < 3; ++i) putText(out + kHostNetPropertiesTexts[i], kHostNetPropertiesTextBytes, c->provider[i]);
  return 0;
}

void hostNetCnfSetListResult(int result) {
  HostAllocScope hostAllocScope;
  Store& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  s.listResult = result;
}

void hostNetCnfSetPropertiesResult(int result) {
  Store& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  s.propertiesResult = result;
}

bool hostNetCnfParse(const char* text, size_t length, std::vector<HostNetConfig>* out, std::string* error) {
  HostAllocScope hostAllocScope;
  std::vector<HostNetConfig> configs;
  auto fail = [&](int line, const char* why) {
    if (error) *error = "line " + std::to_string(line) + ": " + why;
    if (out) out->clear();
    return false;
  };
  auto nameOk = [](const std::string& n) { return !n.empty() && n.size() < kHostNetCombinationNameBytes; };
  size_t at = 0;
  int lineNo = 0;
  while (at < length) {
    size_t end = at;
    while (end < length && text[end] != '\n') ++end;
    std::string line(text + at, end - at);
    // Steps past the newline; a last line without one puts the position beyond length, which ends
    // the loop.
    at = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) return fail(lineNo, "a NUL byte");
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    size_t from = 0;
    for (;;) {
      // Two tabs in a row give an empty field instead of being merged, so an empty provider text
      // keeps its place among the three.
      size_t tab = line.find('\t', from);
      f.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (f[0] == "empty" && f.size() == 1) {
      HostNetConfig c;
      c.empty = true;
      configs.push_back(c);
    } else if (f[0] == "combination" && f.size() >= 5 && f.size() <= 7) {
      HostNetConfig c;
      c.name = f[1];
      if (f[2].size() != 1 || f[2][0] < '1' || f[2][0] > '3') return fail(lineNo, "a type other than 1 to 3");
      c.connectionType = f[2][0] - '0';
      c.interfaceName = f[3];
      c.deviceName = f[4];
      if (!nameOk(c.name) || !nameOk(c.interfaceName) || !nameOk(c.deviceName))
        return fail(lineNo, "a name that is empty or longer than 31 bytes");
      c.vendor = c.deviceName.compare(0, 3, "SCE") == 0 ? "SCE" : "";
      for (size_t i = 5; i < f.size(); ++i) {
        if (f[i] == "default")
          c.isDefault = true;
        else if (f[i] == "invalid")
          c.valid = false;
        else
          return fail(lineNo, "an unknown flag");
      }
      configs.push_back(c);
    } else if (f[0] == "provider" && f.size() == 4) {
      // Provider texts go to the latest combination, so its line has to come first; an empty slot
      // cannot take them.
      if (configs.empty() || configs.back().empty) return fail(lineNo, "provider texts without a combination");
      for (int i = 0; i < 3; ++i) {
        if (f[i + 1].size() >= kHostNetPropertiesTextBytes) return fail(lineNo, "a provider text longer than 255 bytes");
        configs.back().provider[i] = f[i + 1];
      }
    } else {
      return fail(lineNo, "not a combination, empty or provider line");
    }
    // Empty slots count too, and the check follows each configuration line, so an eleventh slot is
    // reported at its own line.
    if (configs.size() > static_cast<size_t>(kHostNetCombinationSlots)) return fail(lineNo, "more than 10 slots");
  }
  // The result is handed over only once the whole text has passed; with a null out the text is
  // just checked.
  if (out) *out = std::move(configs);
  return true;
}
