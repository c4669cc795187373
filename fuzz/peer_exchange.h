// The peer exchange targets' shared part (see the `peer_exchange` target
// for the input): the consoles' loopback addresses, a console's set-up as a
// host with two joiners announced or as a joiner of a known host, and a
// datagram handed to its socket.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "frontend/core/base/vitimer.h"
#include "frontend/game/viorvaninterface.h"
#include "frontend/game/vilobbytext.h"
#include "fuzz/harness.h"
#include "platform/net/hostsock.h"
#include "tests/frontend/game/lobby_doubles.h"

inline HostInetAddress fuzzPeerConsole(int n) {
  // Asked once: a system call for each datagram's sender shows in profiles.
  static const uint8_t process = static_cast<uint8_t>(::getpid() % 250);
  return hostInetAddressV4(127, 66, process, static_cast<uint8_t>(n));
}

inline std::string fuzzPeerText(int n) {
  char t[32];
  hostAddressToText(fuzzPeerConsole(n), t, sizeof t);
  return t;
}

// Before the console's window is made: its own address and the clock. Bit
// 0 of setup joins, else hosts.
inline void fuzzPeerBegin(uint8_t setup) {
  const HostInetAddress own = fuzzPeerConsole(setup & 1 ? 2 : 1);
  hostSetOwnAddress(&own);
  VITimer::SystemTime.store(50000);
  g_orvanFrameCount = 0;
}

// The page and the game: bit 0 of setup joins, else hosts; bit 1 starts the
// hosted game, bit 2 cancels it.
inline void fuzzPeerSetUp(FakeWindow& window, uint8_t setup) {
  const bool joins = setup & 1;
  window.app.mode = joins ? 2 : 1;
  window.push(joins ? "data/ui/KLVMainc.xml" : "data/ui/KLVMains.xml");
  VIOrvanInterface& client = window.GetOrvanInterface();
  const std::string host = fuzzPeerText(1), joiner = fuzzPeerText(2), lobby = fuzzPeerText(254);
  if (joins) {
    const Base::string16 location = VILobbyWiden((host + ":3000").c_str());
    client.onGetGame(0, 0, location.c_str(), nullptr, 7, nullptr);
    client.onDoClientDiscovery(0, 0, lobby.c_str(), 9, nullptr);
    client.notifyClientDiscovered(joiner.c_str(), 3000);
  } else {
    static const unsigned short kName[] = {'C', 'r', 'y', 'p', 't', 0};
    client.createPublicGame(4, client.GetSessionId(), 2, 0, 0, 0, kName, OrvanService::MatchGameAttrs(), nullptr,
                            nullptr);
    client.onCreatePublicGame(0, 0, lobby.c_str(), 9, nullptr);
    client.notifyGameDiscovered(host.c_str(), 3000);
    client.notifyClientRequestsConnect(joiner.c_str(), 3000);
    client.notifyClientRequestsConnect(fuzzPeerText(3).c_str(), 3000);
    if (setup & 2) client.startGame();
    if (setup & 4) client.cancelGame();
  }
}

// The datagram from the sender its routing byte names (bits 0-1: 0 the
// host or the first joiner, 1-3 other consoles; bit 2: from another port
// than 3000) into the console's socket, when it has one.
inline void fuzzPeerInject(VIOrvanInterface& client, bool joins, uint8_t routing, const std::vector<uint8_t>& bytes) {
  const int sender = routing & 3;
  const HostInetAddress from = fuzzPeerConsole(sender == 0 ? (joins ? 1 : 2) : 2 + sender);
  const int socket = client.GetSocket().GetSocketId();
  if (socket >= 0)
    hostUdpInject(socket, from, routing & 4 ? 4000 + sender : 3000, bytes.data(), static_cast<int>(bytes.size()));
}

// The input's datagrams into the console (at most 64), a frame of 20 ms
// after each and the frames of 100 ms its routing byte asks for before it,
// then the exchange run on for 25 seconds. In leaps (for speed) a wait
// passes as one frame at its end and the closing seconds as five frames.
inline void fuzzPeerExchange(VIOrvanInterface& client, bool joins, FuzzInput& in, bool leaps) {
  auto frame = [&](int ms) {
    client.process();
    VITimer::SystemTime.store(VITimer::SystemTime.load() + static_cast<uint64_t>(ms));
  };
  frame(20);
  for (int i = 0; i < 64 && !in.empty(); ++i) {
    const uint8_t routing = in.u8();
    const std::vector<uint8_t> bytes = in.piece();
    const int waits = routing >> 3;
    if (leaps && waits) {
      VITimer::SystemTime.store(VITimer::SystemTime.load() + 100u * static_cast<unsigned>(waits));
      frame(0);
    } else {
      for (int f = 0; f < waits; ++f) frame(100);
    }
    fuzzPeerInject(client, joins, routing, bytes);
    frame(20);
  }
  if (leaps) {
    for (int f = 0; f < 5; ++f) frame(5000);
  } else {
    for (int f = 0; f < 250; ++f) frame(100);
  }
}
