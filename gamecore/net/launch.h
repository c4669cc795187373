// The network game launch: after the online front end has matched 2 to 4
// consoles, every pair shakes hands over UDP (finding an address that works,
// also behind one shared address translator), exchanges its character and,
// from the host of a saved game, the whole save image, and all consoles start
// together with the same player numbering. The host may start without
// consoles that never finished.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/net/hostsock.h"

constexpr int kLaunchMaxPeers = 4;

// The launch record, shared with the online front end and the network pages,
// so its layout is fixed (328 bytes).
struct NetGameLaunchInfo {
  uint8_t flags;  // bit 0 hosts; bit 1 brings a new character; bit 2 brings an existing one
  uint8_t unused[3];
  int8_t peerCount;  // consoles taking part
  int8_t hostIndex;  // always 0
  int8_t myIndex;    // this console's launch index
  char description[128];
  char playerName[64];
  char raceKey[64];                                // text key of the race and sex
  uint8_t publicAddress[kLaunchMaxPeers][4];       // first octet first
  uint8_t localAddress[kLaunchMaxPeers][4];        // inside each console's own network
  uint8_t level;                                   // character level
  int32_t publicPort[kLaunchMaxPeers];
  int32_t localPort[kLaunchMaxPeers];              // the public port when no local address was given
};
static_assert(sizeof(NetGameLaunchInfo) == 328, "the launch record is 328 bytes");
static_assert(offsetof(NetGameLaunchInfo, peerCount) == 4 && offsetof(NetGameLaunchInfo, myIndex) == 6);
static_assert(offsetof(NetGameLaunchInfo, description) == 7 && offsetof(NetGameLaunchInfo, playerName) == 135);
static_assert(offsetof(NetGameLaunchInfo, raceKey) == 199 && offsetof(NetGameLaunchInfo, publicAddress) == 263);
static_assert(offsetof(NetGameLaunchInfo, localAddress) == 279 && offsetof(NetGameLaunchInfo, level) == 295);
static_assert(offsetof(NetGameLaunchInfo, publicPort) == 296 && offsetof(NetGameLaunchInfo, localPort) == 312);

constexpr uint8_t kLaunchHosts = 0x1;
constexpr uint8_t kLaunchNewCharacter = 0x2;
constexpr uint8_t kLaunchOldCharacter = 0x4;

extern NetGameLaunchInfo netGameLaunchInfo;

// The part of a console's peer record that travels in the handshake (128 bytes,
// little-endian words): its character and configuration.
constexpr int kLaunchExchangedBytes = 128;
namespace launchPart {
constexpr int kName = 0;           // 32 bytes, NUL-terminated
constexpr int kRace = 32;          // 1 byte
constexpr int kLooks = 33;         // 4 bytes
constexpr int kAttributes = 37;    // 4 bytes
constexpr int kGold = 44;
constexpr int kLevel = 48;
constexpr int kDifficulty = 52;
constexpr int kDataSize = 56;
constexpr int kConfig = 60;        // 14 words
constexpr int kConfigWords = 14;
constexpr int kMaxDatagram = 116;
constexpr int kResend = 120;       // the resend counters of launch indices 0 and 1
}  // namespace launchPart

// Peer transfer states.
enum : uint8_t {
  kLaunchShake = 0,
  kLaunchStartSend = 1,
  kLaunchSizeAckWait = 2,
  kLaunchSend = 3,
  kLaunchDataAckWait = 4,
  kLaunchStartReceive = 5,
  kLaunchReceive = 6,
  kLaunchAlmostDone = 7,
  kLaunchDone = 8,
};

// Peer flags.
constexpr uint8_t kPeerStarts = 0x1;       // this console starts the exchange with the peer
constexpr uint8_t kPeerGotPacked = 0x2;    // a packed player came from it
constexpr uint8_t kPeerGotRecord = 0x4;    // a whole player record came from it
constexpr uint8_t kPeerAllDone = 0x8;      // it reports all its partners done

// Launch datagram types.
enum : int32_t {
  kLaunchMsgShake = 0,
  kLaunchMsgShakeAck = 1,
  kLaunchMsgSize = 2,
  kLaunchMsgSizeAck = 3,
  kLaunchMsgData = 4,
  kLaunchMsgDataAck = 5,
  kLaunchMsgKeepAlive = 6,
  kLaunchMsgKeepAliveAck = 7,
  kLaunchMsgHostForceLaunch = 8,
};

constexpr int kLaunchDatagramBytes = 512;  // every launch datagram but DATA
constexpr int kLaunchReceiveBytes = 1300;
constexpr int kLaunchHeaderBytes = 12;
constexpr int kLaunchPort = 3000;

// What this console knows of one console of the launch.
struct launchPeer {
  HostInetAddress publicAddress;
  HostInetAddress currentAddress;  // where datagrams to the peer go now
  HostInetAddress localAddress;
  int32_t publicPort, localPort, currentPort;
  int32_t remaining;  // bytes still to move in the current direction
  int32_t launchId;   // first word of every launch datagram it sends
  int32_t lastDataArgument, lastChunkSize;
  int32_t tries;      // datagrams sent since the last one received
  float stateTime;
  uint8_t state;
  uint8_t flags;
  uint8_t* transfer;     // next byte to send or receive
  uint8_t addressFixed;  // the current address no longer follows incoming datagrams
  uint8_t exchanged[kLaunchExchangedBytes];
  // Resend counters towards launch indices 0 to 3; the first two travel at
  // offset 120 of the exchanged part, the others never leave the console.
  int32_t resend[kLaunchMaxPeers];
  uint16_t chunk;
  int32_t transferred, total;
};

extern launchPeer launchPeers[kLaunchMaxPeers];
extern int udpLaunchConnection;
extern int compressSize;
extern float currentTime, lastPingTime;
extern int netLaunchExpirationCount;
extern int netLaunchTimer;
extern int hostLaunchMask;
extern uint8_t hostForcedLaunch, hostStartedWithoutMe;
extern uint8_t netNewLaunchMaybeQuit, netNewLaunchMaybeLaunch;
extern uint8_t netAttemptLaunch;
extern uint8_t netBroadCastStart;  // the local-network test start instead of a launch

// The packed new characters of the four launch indices.
struct playerEntry;
extern playerEntry playerSpecStorage[kLaunchMaxPeers];

// Starts a launch from the network pages.
void startNetLaunch();
// Prepares the launch (or, with netBroadCastStart, the local-network test).
void netStartNetworkGameInit();
// Once per frame: 0 while it runs, 1 a saved game was installed, 2 every
// console brought a character, -1 cancelled.
int netDoNewLaunch();

// One DATA datagram; returns its argument (check value << 16 | chunk).
int peerSendDataMsg(const uint8_t* data, int length, int chunk, const HostInetAddress* address, int port);
// One 512-byte launch datagram with up to 500 payload bytes.
void peerMsg(int type, int argument, const HostInetAddress* address, int port, const uint8_t* payload, int length);
// The 16-bit check value of a DATA chunk.
int getChecksum(const uint8_t* data, int length);

// A little-endian word of an exchanged part.
int32_t launchPartWord(const uint8_t* part, int offset);
