#include "frontend/game/viklv.h"

#include <cstdio>
#include <cstring>

#include "frontend/core/base/viimage.h"
#include "frontend/core/base/vilanguage.h"
#include "frontend/core/base/vistring.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/ee_support_dll/viglobalee.h"
#include "frontend/ee_support_dll/vimemcard.h"
#include "frontend/ee_support_dll/vinetctl.h"
#include "frontend/game/vilauncher.h"
#include "frontend/lobby/lobbyclock.h"
#include "platform/dma.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/session.h"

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
int gKlvFirstTime = 1;

// The image's start values, put back at every entry of the front end.
void resetEntryStatics() {
  g_mode = 3;
  g_numClients = 0;
  g_myIndex = 0;
  std::memset(g_ips, 0, sizeof g_ips);
  std::memset(g_ports, 0, sizeof g_ports);
  std::memset(g_localIp, 0, sizeof g_localIp);
  g_localPort = 0;
  std::memset(g_localClientIps, 0, sizeof g_localClientIps);
  std::memset(g_localClientPorts, 0, sizeof g_localClientPorts);
  gFeatureFlags = 0;
  std::memset(gGameCode, 0, sizeof gGameCode);
  std::memcpy(gGameCode, "KZTW", 4);
  gKlvFirstTime = 1;
}
VIConstructorEntry entryStatics(&resetEntryStatics);

constexpr int kDmaPriorityBit = 2;
constexpr int kSetupToLobby = 0;
constexpr int kSetupNetworkConfiguration = 2;
constexpr int kSetupBack = 4;

// The program's argument list must outlive the call that starts it.
char gLanguageArgument[12];
const char* gConfigArguments[2] = {"language", gLanguageArgument};

// At most 23 characters and a NUL into a buffer of the core.
void copyAddress(char* out, const char* text) {
  if (!out) return;
  size_t n = 0;
  while (n + 1 < kKlvAddressTextBytes && text[n]) {
    out[n] = text[n];
    ++n;
  }
  out[n] = 0;
}

// The priority the caller came in with: the start-up raises the calling
// thread's, and the game's own threads expect it back.
struct PriorityKeeper {
  int thread = hostThreadSelf();
  int priority = hostThreadPriority(thread);
  ~PriorityKeeper() {
    if (thread >= 0 && priority > 0) hostThreadSetPriority(thread, priority);
  }
};

}  // namespace

const char* const kVIOnlineProductId = "BESCES-63905FHONLINE";
const char* const kVIOnlineProductTitle = "Fourfold\nOnline play";
const char* const kVINetworkConfigProgram = "cdrom0:\\NTGUI2.ELF;1";

bool CheckNetwork() {
  VINetworkStatus status;
  status.Initialize();
  return status.CheckNetwork() != 0;
}

int klv_main(const char* description, int* mode, int* count, char** ips, int* ports, int* myIndex,
             char** localIps, int* localPorts, bool, const char* playerName, const char* className, int level,
             int language) {
  PriorityKeeper keeper;
  VILauncher launcher;
  VILanguage::SetDefault(language >= 0 && language < VILANGUAGEID_MAX ? language : 0);
  const bool needSetup = CheckNetwork();
  const int modeIn = mode ? *mode : 0;
  hostPrintf(modeIn == 1 ? "Server mode\n" : modeIn == 2 ? "Client mode\n" : "Unknown mode\n");
  std::memset(g_ips, 0, sizeof g_ips);
  std::memset(g_ports, 0, sizeof g_ports);
  std::memset(g_localIp, 0, sizeof g_localIp);
  std::memset(g_localClientIps, 0, sizeof g_localClientIps);
  std::memset(g_localClientPorts, 0, sizeof g_localClientPorts);
  // The game may have stopped part-way through a packet to the GS.
  VIEEResetPath();
  if (gKlvFirstTime) {
    gKlvFirstTime = 0;
    VIEEDMAReset();
    hostDmaWritePriority(hostDmaReadPriority() | kDmaPriorityBit);
  }
  if (launcher.Init(needSetup) != 0) hostFatal("launcher init() failed!\n");
  VIMemCardSetProductId(kVIOnlineProductId);
  VIMemCardSetProductTitle(kVIOnlineProductTitle);
  VIDisplayLoadingScreen(true);
  VITimer::Init();
  const int setup = needSetup ? launcher.Setup() : kSetupToLobby;
  ClearVRAM(0, 0, 0, 0);
  if (setup == kSetupNetworkConfiguration) {
    const int number = VILanguage::GetDefault();
    std::snprintf(gLanguageArgument, sizeof gLanguageArgument, "%d", number == 0 ? 1 : number);
    launcher.Free();
    hostSessionExecWith(kVINetworkConfigProgram, 2, gConfigArguments);
  }
  if (setup == kSetupBack) {
    launcher.Free();
    VITimer::Close();
    hostPrintf("Down the interface\n");
    ezNetCtlDownInterface(0);
    exitEzNetCnf();
    exitEzNetCtl();
    return 0;
  }
  const int lobby = launcher.Velmora(modeIn, description, playerName, className, level);
  // A lobby that could not start has no peers to hand over either.
  const int result = lobby == 1 || lobby < 0 ? 0 : 100;
  exitEzNetCnf();
  exitEzNetCtl();
  if (mode) *mode = g_mode;
  const int peers = g_numClients < 0 ? 0 : g_numClients > kKlvMaxPeers ? kKlvMaxPeers : g_numClients;
  if (count) *count = peers;
  for (int i = 0; i < peers; ++i) {
    copyAddress(ips ? ips[i] : nullptr, g_ips[i]);
    if (ports) ports[i] = g_ports[i];
    copyAddress(localIps ? localIps[i] : nullptr, g_localClientIps[i]);
    if (localPorts) localPorts[i] = g_localClientPorts[i];
  }
  if (myIndex) *myIndex = g_myIndex;
  ClearVRAM(0, 0, 0, 0);
  VITimer::Close();
  // The set-up program's power-off thread ends here too: it must not
  // outlive the front end's memory, and the adapter stays on for the game.
  unpreparePowerOff();
  return result;
}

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
