#include "platform/netcnf.h"

#include <map>
#include <mutex>

#include "platform/hostmem.h"

namespace {

struct Store {
  std::mutex m;
  std::map<std::string, std::vector<HostNetConfig>> stored;
  bool applied = false;
  HostNetConfig last;
};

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
}
