// The small global services of the front end's entry unit: the record the
// lobby fills for the game core when a network game is to start, the front
// end's seconds clock, the feature-flag word and the game code.
#pragma once

#include <cstdint>
#include <ctime>

// Every address text of the record holds at most 23 characters and a NUL.
constexpr int kKlvAddressTextBytes = 24;
constexpr int kKlvMaxPeers = 4;

// The hand-back record, filled while the lobby runs and copied out to the
// core when the front end returns. g_mode starts at 3 (no mode chosen).
extern int g_mode;
extern int g_numClients;
extern int g_myIndex;
extern char g_ips[kKlvMaxPeers][kKlvAddressTextBytes];
extern int g_ports[kKlvMaxPeers];
// This console's public address and port as the lobby service reported
// them (the address is not copied out).
extern char g_localIp[kKlvAddressTextBytes];
extern int g_localPort;
extern char g_localClientIps[kKlvMaxPeers][kKlvAddressTextBytes];
extern int g_localClientPorts[kKlvMaxPeers];

// The front end's one entry: brings the network up (running the set-up
// program when no interface is up), runs the lobby and returns 100 with
// the peers written (a network game starts), or 0 to go back to the game.
// The address buffers must hold 24 bytes; at most 23 characters and a NUL
// are written.
int klv_main(const char* description, int* mode, int* count, char** ips, int* ports, int* myIndex,
             char** localIps, int* localPorts, bool noInterface, const char* playerName, const char* className,
             int level, int language);

// True when no network interface is up.
bool CheckNetwork();

// The product the memory-card layer is told at each entry.
extern const char* const kVIOnlineProductId;
extern const char* const kVIOnlineProductTitle;
// The console's network configuration program and its first argument.
extern const char* const kVINetworkConfigProgram;

namespace VIFrontEnd {

// Whole seconds of the front end's millisecond clock, truncated to a signed
// 32-bit value; stored through t as well when it is given. It counts from
// the clock's start, not calendar time, and lives here rather than
// replacing the C library's time.
std::time_t time(std::time_t* t);

}  // namespace VIFrontEnd

// The feature-flag word, 0 at start; its readers give the bits their
// meaning (0x100: the battle music plays nothing).
unsigned int VIGetFeatureFlags();
void VISetFeatureFlags(unsigned int flags);

// The game code text, "KZTW" at start. VISetGameCode keeps at most 63
// characters; a null text changes nothing.
constexpr int kVIGameCodeBytes = 64;
const char* VIGetGameCode();
void VISetGameCode(const char* code);
