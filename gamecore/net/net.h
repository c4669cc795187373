// Network play: the partner table, the module-wide state, bringing the
// network up and down, starting lockstep play, and the queries through which
// the rest of the game core asks whether a player is local or connected and
// where its camera looks.
//
// In network play every player is played on a console of its own, and the
// player number is the index of that console's partner record. In single play
// (`netNetworkMode` 0) the queries answer as for local, connected players.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/compress.h"
#include "platform/net/hostsock.h"

class Creature;

constexpr int kNetMaxPartners = 4;
constexpr int kNetFrameWindow = 256;  // frame and state tables, indexed by number AND 0xFF
constexpr int kNetMessageRingBytes = 8192;
constexpr int kNetMessageRingMask = kNetMessageRingBytes - 1;
constexpr int kNetGamePort = 3000;         // the lockstep protocol's UDP port
constexpr int kNetSendTimeoutMs = 1000;    // every send on the game socket waits at most this

// One frame of a player's controller input (24 bytes).
struct netFrameRecord {
  int32_t frame;                // the frame this slot holds; valid for f only when equal to f
  netControllerRecord control;  // what the protocol carries
  int32_t msgStart;             // ring index of the frame's first message byte
  int32_t msgCount;             // ring bytes of the frame's messages, headers included; 0 none
};
static_assert(sizeof(netFrameRecord) == 24, "a frame record is 24 bytes");

// The check record of one real frame (12 bytes).
struct statePacket {
  int32_t realFrame;     // the frame that follows the step
  int32_t displayFrame;  // frameNm before the step (not compared)
  int32_t check;
};
static_assert(sizeof(statePacket) == 12, "a check record is 12 bytes");

// Everything the lockstep protocol knows about one player's console.
struct netPartner {
  uint8_t address[4];  // IPv4, last octet first (a.b.c.d is stored d, c, b, a)
  int32_t port;
  CDecompress decoder;     // decodes the control packets from this console
  int32_t coderBaseFrame;  // the frame at which `coder` stands
  CCompress coder;         // codes this console's own frames for packets to this partner
  netFrameRecord frames[kNetFrameWindow];
  statePacket states[kNetFrameWindow];
  uint8_t msgRing[kNetMessageRingBytes];
  int32_t msgWrite;  // always 0..8191
  padStateData padState;
  int32_t lastReceivedFrame;
  int32_t firstFrameToSend;
  int32_t lead;
  int32_t realFrame;
  int32_t silenceCount;
  int32_t contact;
  uint8_t local;
  uint8_t disconnected;
  uint8_t dropped;  // 0 in the game, 1 being dropped, 2 drop complete
  uint8_t outOfSync;
  int32_t dropFrame;  // -1 while unsettled
  int32_t dropNoticeCount;
};

// Controller blanking of one player.
struct netPadBlank {
  int32_t steps;
  int32_t buttonMask;
  int32_t blankSticks;
};

extern netPartner partners[kNetMaxPartners];

extern uint8_t netNetworkMode;
extern int nmPartners;
extern uint8_t netNmPartners;
extern uint8_t netInitState;
extern uint8_t netInterfaceIsUp;
extern int trueNetFrameNm;
extern int localNetFrameNm;
extern int localNetSentFrameNm;
extern int sentStatePacketFrameNm;
extern int noAdvanceTime;
extern int netTrouble;
extern uint8_t totallyDisconnected;
extern uint8_t netKickedOut;
extern uint8_t netWarned;
extern uint8_t isModem;
extern int broadcastConnection;
extern HostInetAddress myaddr;
extern netPadBlank padBlank[kNetMaxPartners];
extern pad netLocalPad[kNetMaxPartners];
extern padStateData netLocalPadState[kNetMaxPartners];
extern int16_t netCameraYaw[kNetMaxPartners];

// The prediction copy of the local player's object, or null.
extern Creature* localPredictedPlayer;

// ---- start and stop ------------------------------------------------------------------
void netInit();
void netFree(bool takeInterfaceDown);
void netStart();
void netStartLevel();
void netDisconnect();
void netDisconnectPlayer(int n);
void netClearContact();
void netRestoreButtonConfigs();

// Opens the game socket on the port (0: any) of the given local address and
// keeps it in `broadcastConnection`; the socket id, or a negative code.
int netOpenGameSocket(const HostInetAddress& local, int port);
// Partner n's address as the host layer's address record.
HostInetAddress netPartnerAddress(int n);
// Sets partner n's address (first octet first, as the host gives it) and port.
void netSetPartnerAddress(int n, const HostInetAddress& address, int port);

// ---- queries --------------------------------------------------------------------------
bool netPlayerIsLocal(int n);
bool netPlayerIsConnected(int n);
int netGetLocalPlayerNm(int k);
int netGetLocalPlayerNmSafe(int k);
bool netInContact();
int netGetNmConnectedPartners();
Creature* netGetLocalObject(Creature* c);
short netGetCameraYaw(int n);
int netGetCameraCustomControl(int n);
void netGetMyIP(unsigned char* out);
bool netIsModem();
int netGetPlayersMachine(int n);
bool netCheckActivation(Point3 p, float r);

// ---- controller blanking ----------------------------------------------------------------
void netBlankController(int n, int steps);
void netBlankControllerButtons(int n, int steps, int mask);
