/*
 * Routes remote calls to handlers held in a table by server id. A client binds to an id first, and
 * each call then looks the handler up again.
 */
#include "platform/iop/iop_rpc.h"

#include <map>

#include "platform/hostmem.h"

namespace {

std::map<uint32_t, HostRpcHandler>& servers() {
  static auto* s = new std::map<uint32_t, HostRpcHandler>;
  return *s;
}

}  // namespace

void hostRpcRegisterServer(uint32_t serverId, HostRpcHandler handler) {
  HostAllocScope hostAllocScope;
  // A second registration under the same id replaces the first handler.
  servers()[serverId] = std::move(handler);
}

void hostRpcRemoveServer(uint32_t serverId) {
  HostAllocScope hostAllocScope;
  servers().erase(serverId);
}

void hostRpcRemoveAllServers() {
  HostAllocScope hostAllocScope;
  servers().clear();
}

bool hostRpcBind(HostRpcClient* client, uint32_t serverId) {
  HostAllocScope hostAllocScope;
  // The id is stored even when no such server exists; the client then stays unbound, and can bind
  // again once the server is registered.
  client->serverId = serverId;
  client->bound = servers().count(serverId) != 0;
  return client->bound;
}

int hostRpcCall(HostRpcClient* client, int function, const void* send, int sendSize, void* reply,
                int replySize) {
  HostAllocScope hostAllocScope;
  if (!client || !client->bound) return -1;
  auto it = servers().find(client->serverId);
  // A server removed after the bind makes the call answer -1.
  if (it == servers().end()) return -1;
  HostRpcHandler handler = it->second;  // the handler may replace its own registration
  // A null buffer is passed on with size 0, whatever size the caller gave.
  return handler(function, static_cast<const uint8_t*>(send), send ? sendSize : 0,
                 static_cast<uint8_t*>(reply), reply ? replySize : 0);
}
