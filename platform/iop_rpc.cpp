#include "platform/iop_rpc.h"


#include <map>

#include "platform/spu.h"
#include <string>

namespace {

struct Module {
  HostIopModuleEntry entry = nullptr;
  bool running = false;
};

std::map<std::string, Module>& modules() {
  static auto* m = new std::map<std::string, Module>;
  return *m;
}

std::map<uint32_t, HostRpcHandler>& servers() {
  static auto* s = new std::map<uint32_t, HostRpcHandler>;
  return *s;
}

// Upper case, without any folder or device in front.
std::string moduleKey(const char* fileName) {
  const char* base = fileName;
  for (const char* p = fileName; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  std::string key(base);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  size_t semi = key.find(';');
  if (semi != std::string::npos) key.resize(semi);
  return key;
}

}  // namespace

void hostIopRegisterModule(const char* fileName, HostIopModuleEntry entry) {
  Module& m = modules()[moduleKey(fileName)];
  m.entry = entry;
}

bool hostIopStartModule(const char* fileName) {
  auto it = modules().find(moduleKey(fileName));
  if (it == modules().end() || !it->second.entry) return false;
  it->second.running = true;
  it->second.entry();
  return true;
}

bool hostIopModuleRunning(const char* fileName) {
  auto it = modules().find(moduleKey(fileName));
  return it != modules().end() && it->second.running;
}

void hostIopRebootModules() {
  servers().clear();
  hostSpuSetServiceHook(nullptr);  // the modules' timers stop with them
  for (auto& [name, m] : modules()) m.running = false;
}

void hostRpcRegisterServer(uint32_t serverId, HostRpcHandler handler) {
  servers()[serverId] = std::move(handler);
}

void hostRpcRemoveServer(uint32_t serverId) { servers().erase(serverId); }

bool hostRpcBind(HostRpcClient* client, uint32_t serverId) {
  client->serverId = serverId;
  client->bound = servers().count(serverId) != 0;
  return client->bound;
}

int hostRpcCall(HostRpcClient* client, int function, const void* send, int sendSize, void* reply,
                int replySize) {
  if (!client || !client->bound) return -1;
  auto it = servers().find(client->serverId);
  if (it == servers().end()) return -1;
  HostRpcHandler handler = it->second;  // the handler may replace its own registration
  return handler(function, static_cast<const uint8_t*>(send), send ? sendSize : 0,
                 static_cast<uint8_t*>(reply), reply ? replySize : 0);
}
