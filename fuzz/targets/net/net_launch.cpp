// The launch exchange of network play: handshakes with each console's
// character and configuration, data sizes, checked data chunks (characters,
// player records, the host's save image), acknowledgements, keep-alives and
// the host's start notice, with the fuzzer playing the other consoles.
//
// Input: one byte of set-up (bits 0-1: this console's launch index; bits
// 2-3: the consoles beyond two; bit 4: this console hosts; bit 5: it brings
// a new character, else an existing one), then datagrams, each one byte of
// routing (bits 0-1: which other console sends it; bits 2-7: launch frames
// that pass before it), a 16-bit length and the bytes. A launch frame runs
// after each; at the end the launch runs on for a while.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/net/byteorder.h"
#include "gamecore/net/launch.h"
#include "gamecore/net/net.h"
#include "platform/net/net.h"
#include "platform/net/net_wire.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/playersel.h"
#include "tests/gamecore/net/net_fixture.h"

namespace {

HostInetAddress consoleAddress(int i) { return hostInetAddressV4(127, 0, 0, static_cast<uint8_t>(20 + i)); }

struct Datagram {
  int sender;
  int frames;
  std::vector<uint8_t> bytes;
};

void launch(int me, int n, uint8_t flags, const std::vector<Datagram>& datagrams) {
  HostWire wire(11);
  wire.install();
  nettest::NoDrawRoom noRoom;  // the status screen draws every frame
  nettest::resetNet();
  yesNoPos[0] = activeDelay[0] = 0;
  NetGameLaunchInfo& info = netGameLaunchInfo;
  info = NetGameLaunchInfo{};
  info.flags = flags;
  info.peerCount = static_cast<int8_t>(n);
  info.myIndex = static_cast<int8_t>(me);
  for (int k = 0; k < n; ++k) {
    for (int b = 0; b < 4; ++b) info.publicAddress[k][b] = info.localAddress[k][b] = consoleAddress(k).bytes[b];
    info.publicPort[k] = info.localPort[k] = kLaunchPort;
  }
  myaddr = consoleAddress(me);
  for (playerStruct& p : player) p = playerStruct{};
  std::snprintf(player[0].name, sizeof player[0].name, "Hero%d", me);
  std::memset(playerSelectInfo, 0, sizeof playerSelectInfo);
  for (int k = 0; k < 4; ++k) std::memset(MC_GetTempPlayerStorage(k), 0x40 + k, kMcPlayerRecordBytes);
  std::memset(MC_GetRamSlot(nullptr), 0, kMcRamSlotBytes);
  isModem = 0;
  netStartNetworkGameInit();
  int sockets[kLaunchMaxPeers] = {-1, -1, -1, -1};
  for (int k = 0; k < n; ++k)
    if (k != me) sockets[k] = hostNet().open(HOST_NET_UDP, consoleAddress(k), kLaunchPort);
  int result = 0;
  auto frame = [&] {
    if (result == 0) result = netDoNewLaunch();
    wire.advance(20);
  };
  for (const Datagram& d : datagrams) {
    for (int f = 0; f < d.frames; ++f) frame();
    int k = d.sender % (n - 1);
    if (k >= me) ++k;
    hostNet().sendTo(sockets[k], d.bytes.data(), static_cast<int>(d.bytes.size()), 0, consoleAddress(me), kLaunchPort,
                     100);
    wire.advance(1);
    frame();
  }
  for (int f = 0; f < 40; ++f) frame();
  for (int s : sockets)
    if (s >= 0) hostNet().close(s);
  if (udpLaunchConnection >= 0) hostNet().close(udpLaunchConnection);
  udpLaunchConnection = -1;
  nettest::resetNet();
  wire.uninstall();
  isModem = 0;
  for (playerStruct& p : player) p = playerStruct{};
}

}  // namespace

FUZZ_TARGET(net_launch) {
  FuzzInput in(data, size);
  const uint8_t setup = in.u8();
  const int n = 2 + ((setup >> 2) & 3) > kLaunchMaxPeers ? kLaunchMaxPeers : 2 + ((setup >> 2) & 3);
  const int me = (setup & 3) % n;
  const uint8_t flags = static_cast<uint8_t>(((setup & 16) ? kLaunchHosts : 0) |
                                             ((setup & 32) ? kLaunchNewCharacter : kLaunchOldCharacter));
  std::vector<Datagram> datagrams;
  while (!in.empty() && datagrams.size() < 64) {
    const uint8_t routing = in.u8();
    datagrams.push_back({routing & 3, routing >> 2, in.piece()});
  }
  fuzzMustNotStop([&] { launch(me, n, flags, datagrams); });
  return 0;
}

FUZZ_SEEDS(net_launch) {
  auto datagram = [](int id, int type, int argument, const std::vector<uint8_t>& payload, size_t padTo) {
    std::vector<uint8_t> d(std::max<size_t>(kLaunchHeaderBytes + payload.size(), padTo));
    netPutLE32(d.data(), static_cast<uint32_t>(id));
    netPutLE32(d.data() + 4, static_cast<uint32_t>(type));
    netPutLE32(d.data() + 8, static_cast<uint32_t>(argument));
    std::copy(payload.begin(), payload.end(), d.begin() + kLaunchHeaderBytes);
    return d;
  };
  // Console 1 of two, this console hosting a saved game: its handshake, its
  // acknowledgements of the host's image, then its 41-byte character.
  std::vector<uint8_t> part(kLaunchExchangedBytes);
  std::memcpy(part.data(), "Guest", 5);
  netPutLE32(part.data() + launchPart::kDataSize, 41);
  netPutLE32(part.data() + launchPart::kMaxDatagram, 1300);
  std::vector<uint8_t> packed(41, 'q');
  packed[31] = 0;
  FuzzInputWriter w;
  w.u8(0x10);
  auto add = [&](int frames, const std::vector<uint8_t>& d) { w.u8(static_cast<uint8_t>(frames << 2)).piece(d); };
  add(0, datagram(1, kLaunchMsgShake, 0, part, kLaunchDatagramBytes));
  add(1, datagram(1, kLaunchMsgSizeAck, 100, {}, kLaunchDatagramBytes));
  add(1, datagram(1, kLaunchMsgDataAck, getChecksum(std::vector<uint8_t>(100, 0x11).data(), 100) << 16, {},
                  kLaunchDatagramBytes));
  add(1, datagram(1, kLaunchMsgSize, 41, {}, kLaunchDatagramBytes));
  add(1, datagram(1, kLaunchMsgData, getChecksum(packed.data(), 41) << 16, packed, 0));
  add(2, datagram(1, kLaunchMsgKeepAlive, 0, part, kLaunchDatagramBytes));
  add(2, datagram(1, kLaunchMsgKeepAliveAck, 1, part, kLaunchDatagramBytes));
  // Console 0 hosting, this console (1) bringing a new character.
  FuzzInputWriter guest;
  guest.u8(0x21);
  std::vector<uint8_t> hostPart = part;
  netPutLE32(hostPart.data() + launchPart::kDataSize, 100);
  guest.u8(0).piece(datagram(0, kLaunchMsgShake, 0, hostPart, kLaunchDatagramBytes));
  guest.u8(4).piece(datagram(0, kLaunchMsgSize, 100, {}, kLaunchDatagramBytes));
  std::vector<uint8_t> image(100, 0x22);
  guest.u8(4).piece(datagram(0, kLaunchMsgData, getChecksum(image.data(), 100) << 16, image, 0));
  guest.u8(8).piece(datagram(0, kLaunchMsgHostForceLaunch, 3, {}, kLaunchDatagramBytes));
  return {{"host-and-guest", w.out}, {"guest-of-a-host", guest.out}};
}
