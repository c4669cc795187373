// The local-network test start: see lantest.h.
#include "gamecore/net/lantest.h"

#include <cstdio>
#include <cstring>

#include "gamecore/graphics/font.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/byteorder.h"
#include "gamecore/net/launch.h"
#include "gamecore/net/lockstep.h"
#include "gamecore/net/net.h"
#include "platform/net/net.h"
#include "gamecore/player/player.h"

// Builds the partner table from broadcasts and starts a game from it. netStartBroadcastTest comes
// first: it opens the socket and enters this console. Then each netStartNetworkGameFrame call
// announces, reads at most one datagram and draws the known addresses. A received start signal
// fills in the players and ends the search.
HostInetAddress netTestBroadcastAddress = hostInetAddressV4(192, 168, 1, 255);
HostInetAddress netTestBindAddress = {};

namespace {

constexpr int kAnnounceEvery = 64;
constexpr int kStartSignals = 8;
constexpr int kTestDatagramBytes = 512;
constexpr uint32_t kCross = 0x40;
constexpr char kTestLevel[] = "goblin2_2";
const char* const kDefaultNames[kNetMaxPartners] = {"Ash", "Birch", "Cedar", "Dale"};

void broadcast(uint32_t kind) {
  if (broadcastConnection < 0) return;
  uint8_t d[4];
  netPutLE32(d, kind);
  hostNet().sendTo(broadcastConnection, d, 4, 0, netTestBroadcastAddress, kNetGamePort, kNetSendTimeoutMs);
}

int listed(const HostInetAddress& a) {
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n)
    if (hostInetAddressEqual(netPartnerAddress(n), a)) return n;
  return -1;
}

// A console not yet known joins, the table kept sorted by the address's last
// octet so that every console numbers the players alike.
void addPartner(const HostInetAddress& a, int port) {
  // Announcements repeat, so a known address must not be entered twice. A full table takes no
  // more.
  if (listed(a) >= 0 || nmPartners >= kNetMaxPartners) return;
  int at = nmPartners;
  // The stored address has its last octet first. With .10 and .30 held, .20 moves .30 up and takes
  // index 1. This console's own entry can move too.
  while (at > 0 && partners[at - 1].address[0] > a.bytes[3]) {
    partners[at] = partners[at - 1];
    --at;
  }
  partners[at] = netPartner{};
  netSetPartnerAddress(at, a, port);
  partners[at].local = 0;
  partners[at].firstFrameToSend = 1;
  partners[at].coderBaseFrame = 1;
  partners[at].dropFrame = -1;
  ++nmPartners;
}

void startPlayers() {
  // Player p is partner p, so consoles agree on who is who only if their tables hold the same
  // addresses.
  nmPlayers = nmPartners;
  for (int p = 0; p < nmPartners; ++p) {
    char name[16];
    std::snprintf(name, sizeof name, "%s", kDefaultNames[p]);
    playerInit(p, 1, name, -1, 0, -1, 0, nullptr);
  }
  std::snprintf(levelName.request, sizeof levelName.request, "%s", kTestLevel);
}

}  // namespace

void netStartBroadcastTest() {
  netOpenGameSocket(netTestBindAddress, kNetGamePort);
  for (netPartner& p : partners) {
    p.firstFrameToSend = 1;
    p.coderBaseFrame = 1;
  }
  partners[0] = netPartner{};
  netSetPartnerAddress(0, myaddr, kNetGamePort);
  partners[0].local = 1;
  partners[0].firstFrameToSend = 1;
  partners[0].coderBaseFrame = 1;
  partners[0].dropFrame = -1;
  nmPartners = 1;
}

int netStartNetworkGameFrame() {
  if (!netBroadCastStart) return 0;
  // The mask works only for a power of two: 63 picks frames 0, 64, 128 and so on.
  if ((drawFrameNm & (kAnnounceEvery - 1)) == 0) broadcast(kNetKindTestAnnounce);
  if (nmPartners >= 2 || (pads[0].pressed & kCross))
    for (int i = 0; i < kStartSignals; ++i) broadcast(kNetKindTestStart);

  uint8_t d[kTestDatagramBytes];
  HostInetAddress from{};
  int port = 0;
  const int got = broadcastConnection >= 0
                      ? hostNet().recvFrom(broadcastConnection, d, sizeof d, nullptr, &from, &port, 0)
                      : -1;
  if (got >= 4 && got <= kTestDatagramBytes) {
    const uint32_t kind = netGetLE32(d);
    if (kind == kNetKindTestAnnounce || kind == kNetKindTestStart) {
      // The sender of a start signal is entered as well, so that startPlayers counts it even if
      // its announcement was missed.
      addPartner(from, port);
      if (kind == kNetKindTestStart) {
        startPlayers();
        return 1;
      }
      return 0;
    }
  }
  fontStart(defaultFont, 6, 0x80808080u, -1);
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
    const uint8_t* a = partners[n].address;
    char line[20];
    // Printed from index 3 down, because the last octet is stored first.
    std::snprintf(line, sizeof line, "%d.%d.%d.%d", a[3], a[2], a[1], a[0]);
    fontPrintCentered(320, 50 + 20 * n, line, -1);
  }
  fontEnd();
  return 0;
}
