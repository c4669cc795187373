#include "platform/iop_modules.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/disc.h"
#include "platform/iop_rpc.h"
#include "platform/spu.h"

namespace {

struct Modules {
  std::mutex m;
  std::vector<HostIopModule> loaded;
  int nextId = 0;
  int refusals = 0;
};

Modules& M() {
  static Modules* m = new Modules;
  return *m;
}

int loadLocked(Modules& m, const char* path, int argLength, const char* args);

// Images of ours by file name; filled by static constructors.
std::map<std::string, HostIopModuleEntry>& images() {
  static auto* i = new std::map<std::string, HostIopModuleEntry>;
  return *i;
}

// The file name in upper case, without device, folders or version.
std::string imageKey(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  std::string key(base);
  size_t semi = key.find(';');
  if (semi != std::string::npos) key.resize(semi);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

HostIopModule* find(Modules& m, int id) {
  for (HostIopModule& mod : m.loaded) {
    if (mod.id == id) return &mod;
  }
  return nullptr;
}

// A module path is the disc's device prefix and a path on the disc.
bool onDisc(const char* path) {
  static const char kDevice[] = "cdrom0:";
  if (!path || std::strncmp(path, kDevice, sizeof kDevice - 1) != 0) return false;
  HostDiscFile file;
  const char* discPath = path + sizeof kDevice - 1;
  int dual = 0;
  uint32_t layer1 = 0;
  hostDiscLayerInfo(&dual, &layer1);
  return hostDiscSearch(discPath, 0, &file) || (dual && hostDiscSearch(discPath, 1, &file));
}

}  // namespace

int hostIopLoadModule(const char* path, int argLength, const char* args) {
  Modules& m = M();
  HostIopModuleEntry entry = nullptr;
  int id;
  {
    std::lock_guard<std::mutex> lock(m.m);
    id = loadLocked(m, path, argLength, args);
    if (id >= 0) {
      auto it = images().find(imageKey(path));
      if (it != images().end()) entry = it->second;
    }
  }
  if (entry) entry();  // the module's start runs outside the table's lock
  return id;
}

void hostIopRegisterModuleImage(const char* fileName, HostIopModuleEntry entry) {
  images()[imageKey(fileName)] = entry;
}

namespace {

int loadLocked(Modules& m, const char* path, int argLength, const char* args) {
  if (m.refusals > 0) {
    --m.refusals;
    return kHostIopModuleBusy;
  }
  if (!onDisc(path)) return kHostIopModuleNotFound;
  HostIopModule mod{m.nextId++, path, {}, true};
  // The block's texts, each ended by its 0 (a last one without is kept too).
  for (int at = 0; args && at < argLength;) {
    const void* end = std::memchr(args + at, 0, static_cast<size_t>(argLength - at));
    int n = end ? static_cast<int>(static_cast<const char*>(end) - (args + at)) : argLength - at;
    mod.args.emplace_back(args + at, static_cast<size_t>(n));
    at += n + 1;
  }
  m.loaded.push_back(mod);
  return mod.id;
}

}  // namespace

int hostIopStopModule(int id) {
  Modules& m = M();
  std::lock_guard<std::mutex> lock(m.m);
  HostIopModule* mod = find(m, id);
  if (!mod) return kHostIopModuleNoSuchId;
  if (!mod->running) return kHostIopModuleStopped;
  mod->running = false;
  return 0;
}

int hostIopUnloadModule(int id) {
  Modules& m = M();
  std::lock_guard<std::mutex> lock(m.m);
  for (size_t i = 0; i < m.loaded.size(); ++i) {
    if (m.loaded[i].id == id) {
      if (m.loaded[i].running) return kHostIopModuleBusy;
      m.loaded.erase(m.loaded.begin() + static_cast<long>(i));
      return 0;
    }
  }
  return kHostIopModuleNoSuchId;
}

std::vector<HostIopModule> hostIopModules() {
  Modules& m = M();
  std::lock_guard<std::mutex> lock(m.m);
  return m.loaded;
}

void hostIopRefuseLoads(int n) {
  Modules& m = M();
  std::lock_guard<std::mutex> lock(m.m);
  m.refusals = n > 0 ? n : 0;
}

void hostIopModulesReset() {
  Modules& m = M();
  {
    std::lock_guard<std::mutex> lock(m.m);
    m.loaded.clear();
    m.nextId = 0;
    m.refusals = 0;
  }
  hostRpcRemoveAllServers();
  hostSpuSetServiceHook(nullptr);  // the modules' timers stop with them
}
