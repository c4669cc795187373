// Remote procedure calls from the main processor to the servers that the I/O
// processor's modules register (platform/iop/iop_modules.h). Calls are
// synchronous, as on the console: the server's handler runs inside the call
// and fills the reply.
#pragma once

#include <cstdint>
#include <functional>

// A server's handler: function number, the bytes sent, the reply buffer.
// Returns the number of reply bytes written.
using HostRpcHandler =
    std::function<int(int function, const uint8_t* send, int sendSize, uint8_t* reply, int replySize)>;
void hostRpcRegisterServer(uint32_t serverId, HostRpcHandler handler);
void hostRpcRemoveServer(uint32_t serverId);
// Every server goes (a reboot of the processor).
void hostRpcRemoveAllServers();

struct HostRpcClient {
  uint32_t serverId = 0;
  bool bound = false;  // the console's "server pointer is set"
};
// One try at binding the client to a server; false while no server has that id.
bool hostRpcBind(HostRpcClient* client, uint32_t serverId);
// Calls the bound server; -1 when the client is not bound or its server has
// gone, else the handler's result.
int hostRpcCall(HostRpcClient* client, int function, const void* send, int sendSize, void* reply,
                int replySize);
