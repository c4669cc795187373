#include "frontend/game/viklv.h"

#include "frontend/core/vistring.h"
#include "frontend/lobby/lobbyclock.h"

int g_mode = 3;
int g_numClients = 0;
int g_myIndex = 0;
char g_ips[kKlvMaxPeers][kKlvAddressTextBytes] = {};
int g_ports[kKlvMaxPeers] = {};
char g_localIp[kKlvAddressTextBytes] = {};
int g_localPort = 0;
char g_localClientIps[kKlvMaxPeers][kKlvAddressTextBytes] = {};
int g_localClientPorts[kKlvMaxPeers] = {};

namespace {

unsigned int gFeatureFlags = 0;
char gGameCode[kVIGameCodeBytes] = "KZTW";

}  // namespace

namespace VIFrontEnd {

std::time_t time(std::time_t* t) {
  const std::int32_t seconds = Base::lobbyTime();
  if (t) *t = static_cast<std::time_t>(seconds);
  return static_cast<std::time_t>(seconds);
}

}  // namespace VIFrontEnd

unsigned int VIGetFeatureFlags() { return gFeatureFlags; }

void VISetFeatureFlags(unsigned int flags) { gFeatureFlags = flags; }

const char* VIGetGameCode() { return gGameCode; }

void VISetGameCode(const char* code) {
  if (!code) return;
  VIString::strcpy8(gGameCode, sizeof gGameCode, code);
}
