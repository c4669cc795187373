// Network play's partner table, start and stop, and queries: see net.h.
#include "gamecore/net/net.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "gamecore/net/lockstep.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/objects/gameobj.h"
#include "platform/iop/iop_modules.h"
#include "platform/net/net.h"
#include "platform/net/netif.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/route.h"

// The index is the player number. Loops over this table stop at both nmPartners and
// kNetMaxPartners.
netPartner partners[kNetMaxPartners];

uint8_t netNetworkMode = 0;
int nmPartners = 0;
uint8_t netNmPartners = 1;
uint8_t netInitState = 0;
uint8_t netInterfaceIsUp = 0;
// Frame numbers begin at 1, so a zeroed frame slot, which holds frame 0, does not pass for a
// recorded frame.
int trueNetFrameNm = 1;
int localNetFrameNm = 1;
int localNetSentFrameNm = 1;
int sentStatePacketFrameNm = 0;
int noAdvanceTime = 0;
int netTrouble = 0;
uint8_t totallyDisconnected = 0;
uint8_t netKickedOut = 0;
uint8_t netWarned = 0;
uint8_t isModem = 0;
int broadcastConnection = -1;
HostInetAddress myaddr = {};
netPadBlank padBlank[kNetMaxPartners];
pad netLocalPad[kNetMaxPartners];
padStateData netLocalPadState[kNetMaxPartners];
// Bit 0 doubles as the custom-control flag read by netGetCameraCustomControl, while
// netGetCameraYaw returns the value with that bit still in it: a stored 0x1235 gives yaw 0x1235
// and flag 1.
int16_t netCameraYaw[kNetMaxPartners];

Creature* localPredictedPlayer = nullptr;

namespace {

// The network library's client: its work buffer, thread stack and priority.
constexpr int kLibnetBufferBytes = 2048;
constexpr int kLibnetStackBytes = 8192;
constexpr int kLibnetPriority = 32;
// The I/O processor's serial-modem driver; loaded only for a modem link.
constexpr char kModemDriver[] = "INET_SPEED_UART_driver";
// The first word of the configuration record's button assignments, and the
// words per player.
constexpr int kButtonConfigFirstWord = 13;
constexpr int kButtonConfigWords = 9;

// Whether the network library's client was started here (the front end may
// run one of its own).
bool clientStartedHere = false;

bool isPartner(int n) { return n >= 0 && n < nmPartners && n < kNetMaxPartners; }

// Zero, with a fresh coder and decoder.
void clearPartner(netPartner& p) { p = netPartner{}; }

// Host module names are kept in lower case.
bool moduleLoaded(const char* name) {
  char lower[64] = {};
  // Copying stops after 63 characters, so the zero fill always leaves a terminator. The cast to
  // unsigned char matters because tolower is undefined for negative values.
  for (size_t i = 0; name[i] && i + 1 < sizeof lower; ++i)
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  return hostIopFindModule(lower) >= 0;
}

// Clears what the launch, prediction and drops keep between games.
void clearModuleState() {
  trueNetFrameNm = localNetFrameNm = localNetSentFrameNm = 1;
  totallyDisconnected = 0;
  netTrouble = 0;
  netWarned = 0;
  netKickedOut = 0;
  std::memset(netCameraYaw, 0, sizeof netCameraYaw);
  std::memset(padBlank, 0, sizeof padBlank);
  std::memset(netLocalPadState, 0, sizeof netLocalPadState);
  localPredictedPlayer = nullptr;
  // Only the drop bookkeeping is reset here. Addresses, frame tables and coders stay as they are
  // until netFree clears the whole records.
  for (netPartner& p : partners) {
    p.dropped = 0;
    p.dropFrame = -1;
    p.dropNoticeCount = 0;
    p.silenceCount = 0;
  }
  msgBufferSent = 0;
  sentStatePacketFrameNm = 0;
  noAdvanceTime = 0;
  isModem = 0;
  compLocalCompressor.reset();
  compLocalDecompressor.reset();
  compImmediateCompressor.reset();
  compImmediateDecompressor.reset();
  netLockstepReset();
}

}  // namespace

// ---- start and stop ------------------------------------------------------------------

void netInit() {
  // A repeated call must not reach clearModuleState, which would set the frame counters back to 1.
  if (netInitState) return;
  clearModuleState();
  netInitState = 1;
  myaddr = HostInetAddress{};
  if (!hostNetIfClientRunning()) {
    // Zero means the client started. The flag makes netFree stop this client but leave running one
    // that was already up.
    clientStartedHere = hostNetIfClientStart(kLibnetBufferBytes, kLibnetStackBytes, kLibnetPriority) == 0;
  }
  hostNet().init();
  int ids[1];
  if (hostNetIfList(ids, 1) == 1) {
    // The query fills a temporary, so after a failure myaddr keeps the zeros set above.
    HostInetAddress own{};
    if (hostNet().interfaceAddress(&own) == 0) myaddr = own;
  }
  isModem = moduleLoaded(kModemDriver) ? 1 : 0;
}

void netFree(bool takeInterfaceDown) {
  if (!netInitState) return;
  netInitState = 0;
  // Teardown runs opposite to start-up: socket, then interface, then library, and the client last
  // because the steps before it still use the network.
  if (broadcastConnection >= 0) {
    hostNet().close(broadcastConnection);
    broadcastConnection = -1;
  }
  if (takeInterfaceDown) {
    int ids[1];
    if (hostNetIfList(ids, 1) >= 1) hostNetIfDown(ids[0]);
    netInterfaceIsUp = 0;
  }
  hostNet().term();
  if (clientStartedHere) {
    hostNetIfClientStop();
    clientStartedHere = false;
  }
  netNetworkMode = 0;
  netNmPartners = 1;
  // With the records cleared and nmPartners at 0, no index passes isPartner, and netNetworkMode 0
  // makes the queries answer as in single play.
  for (netPartner& p : partners) clearPartner(p);
  nmPartners = 0;
}

int netOpenGameSocket(const HostInetAddress& local, int port) {
  // The old socket goes first so that the same port can be opened again. If the new open fails, no
  // game socket is left.
  if (broadcastConnection >= 0) hostNet().close(broadcastConnection);
  broadcastConnection = hostNet().open(HOST_NET_UDP, local, port);
  if (broadcastConnection < 0) {
    // The code is saved for the caller before the variable returns to -1, its value for "no
    // socket".
    const int failure = broadcastConnection;
    broadcastConnection = -1;
    return failure;
  }
  return broadcastConnection;
}

HostInetAddress netPartnerAddress(int n) {
  const uint8_t* a = partners[n].address;
  return hostInetAddressV4(a[3], a[2], a[1], a[0]);
}

void netSetPartnerAddress(int n, const HostInetAddress& address, int port) {
  // Stores the octets back to front, and netPartnerAddress reverses them again. The index is not
  // checked, so n must be 0 to 3.
  for (int i = 0; i < 4; ++i) partners[n].address[i] = address.bytes[3 - i];
  partners[n].port = port;
}

void netStart() {
  // Recording resumes at the next frame to execute, so no local frame is left waiting between the
  // two counters.
  localNetFrameNm = trueNetFrameNm;
  sentStatePacketFrameNm = trueNetFrameNm;
  // This value is part of the check word, so all consoles must start from the same one.
  syncRandState = 0;
  noAdvanceTime = 0;
  // Route requests are served inside every real step from now on.
  worldPlotRouteSetEnable(0);
}

// Clears the pointer without freeing the object. Until it is set again, netGetLocalObject returns
// the object it was given.
void netStartLevel() { localPredictedPlayer = nullptr; }

void netDisconnect() {
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n)
    if (!partners[n].local) partners[n].disconnected = 1;
  totallyDisconnected = 1;
}

void netDisconnectPlayer(int n) {
  if (isPartner(n)) partners[n].disconnected = 1;
}

void netClearContact() {
  for (netPartner& p : partners) p.contact = 0;
}

void netRestoreButtonConfigs() {
  // The order of this list is the word order in the configuration record. Player 2's actionButton
  // (k = 3) is word 13 + 9 * 2 + 3 = 34.
  int32_t* tables[kButtonConfigWords] = {attackButton,       spellButton1,       spellButton2,
                                         actionButton,       blockButton,        healthPotionButton,
                                         energyPotionButton, automapButton,      weaponToggleButton};
  for (int p = 0; p < kNetMaxPartners; ++p)
    for (int k = 0; k < kButtonConfigWords; ++k)
      tables[k][p] = MC_GameConfig[kButtonConfigFirstWord + kButtonConfigWords * p + k];
}

// ---- queries --------------------------------------------------------------------------

bool netPlayerIsLocal(int n) { return !isPartner(n) || partners[n].local; }

bool netPlayerIsConnected(int n) {
  // This test must come first: the partner table may be empty in single play, and isPartner would
  // then refuse every player.
  if (!netNetworkMode) return true;
  if (!isPartner(n)) return false;
  return !partners[n].disconnected;
}

int netGetLocalPlayerNmSafe(int k) {
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
    if (!partners[n].local) continue;
    // Counts down over local players. If only partner 1 is local, k = 0 gives 1 and k = 1 gives
    // -1.
    if (k-- == 0) return n;
  }
  return -1;
}

// Single play returns k unchanged. In network play the result can be -1, so check it before using
// it as an index.
int netGetLocalPlayerNm(int k) { return netNetworkMode ? netGetLocalPlayerNmSafe(k) : k; }

// Partners that are local, disconnected or being dropped are not waited for, so with no others
// left the answer is true.
bool netInContact() {
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
    const netPartner& p = partners[n];
    if (!p.local && !p.disconnected && !p.dropped && !p.contact) return false;
  }
  return true;
}

// The local player counts too, unless marked disconnected or dropped.
int netGetNmConnectedPartners() {
  int count = 0;
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n)
    if (!partners[n].disconnected && !partners[n].dropped) ++count;
  return count;
}

Creature* netGetLocalObject(Creature* c) {
  // Objects that are not players, and remote players, come back unchanged. Only a local player's
  // object is swapped for its prediction copy.
  if (!c || !(c->flags & kObjPlayer) || !netNetworkMode || !localPredictedPlayer) return c;
  return netPlayerIsLocal(c->playerNumber) ? localPredictedPlayer : c;
}

short netGetCameraYaw(int n) {
  if (netNetworkMode) return (n >= 0 && n < kNetMaxPartners) ? netCameraYaw[n] : 0;
  return gameCam ? gameCam->GetYaw() : 0;
}

int netGetCameraCustomControl(int n) {
  if (netNetworkMode) return (n >= 0 && n < kNetMaxPartners) ? (netCameraYaw[n] & 1) : 0;
  // Any camera mode except 1 counts as custom control; without a camera the answer is 0.
  return (gameCam && gameCam->GetMode() != 1) ? 1 : 0;
}

void netGetMyIP(unsigned char* out) {
  // Writes the last octet first, the same order as netPartner::address.
  for (int i = 0; i < 4; ++i) out[i] = myaddr.bytes[3 - i];
}

bool netIsModem() { return isModem != 0; }

int netGetPlayersMachine(int n) { return n; }

bool netCheckActivation(Point3 p, float r) {
  const float r2 = r * r;
  for (int i = 0; i < nmPlayers && i < kNetMaxPartners; ++i) {
    const Player* obj = playerGetObject(i);
    if (!obj) continue;
    const float dx = obj->pos.x - p.x, dy = obj->pos.y - p.y, dz = obj->pos.z - p.z;
    // Compares squares to avoid a root. The bound is exclusive: with r = 5, a player offset by (3,
    // 4, 0) gives 25 < 25 and does not activate.
    if (dx * dx + dy * dy + dz * dz < r2) return true;
  }
  return false;
}

// ---- controller blanking ----------------------------------------------------------------

namespace {

void blank(int n, int steps, int mask, int sticks) {
  if (n < 0 || n >= kNetMaxPartners) return;
  // The longer period wins, but the newest mask and stick setting replace the old ones for all of
  // it: with 30 steps left, a call for 10 keeps 30 and changes what is blanked.
  padBlank[n].steps = std::max(padBlank[n].steps, steps);
  padBlank[n].buttonMask = mask;
  padBlank[n].blankSticks = sticks;
}

}  // namespace

// A mask of -1 has all bits set, so it covers every button, and the sticks are blanked as well.
void netBlankController(int n, int steps) { blank(n, steps, -1, 1); }

void netBlankControllerButtons(int n, int steps, int mask) { blank(n, steps, mask, 0); }
