// The link to the I/O processor: the modules it runs and the remote procedure
// calls by which the main processor reaches their servers.
//
// A module is code of ours that stands for an image loaded from the disc: it
// registers itself by file name, and starting it runs its entry, which
// registers its servers by id. Calls are synchronous, as on the console: the
// server's handler runs inside the call and fills the reply.
#pragma once

#include <cstdint>
#include <functional>

// ---- modules --------------------------------------------------------------------------
using HostIopModuleEntry = void (*)();
// Registers a module image under its file name ("hello.irx"); a later
// registration of the same name replaces it.
void hostIopRegisterModule(const char* fileName, HostIopModuleEntry entry);
// Runs the module's entry; false when no image has that name. The name is
// compared without regard to case and without any folder in front.
bool hostIopStartModule(const char* fileName);
// Whether the module has been started since the last reboot.
bool hostIopModuleRunning(const char* fileName);
// An I/O-processor reboot: every server goes away and every module stops.
// (The processor's memory is reset by its own call, hostIopMemoryReset.)
void hostIopRebootModules();

// ---- remote procedure calls -----------------------------------------------------------
// A server's handler: function number, the bytes sent, the reply buffer.
// Returns the number of reply bytes written.
using HostRpcHandler =
    std::function<int(int function, const uint8_t* send, int sendSize, uint8_t* reply, int replySize)>;
void hostRpcRegisterServer(uint32_t serverId, HostRpcHandler handler);
void hostRpcRemoveServer(uint32_t serverId);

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
