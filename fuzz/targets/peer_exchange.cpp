// The peer exchange before a network game: datagrams (pings, reports, start
// and control packets, or anything else) reaching a console that hosts a
// game with two joiners announced, or one that joins a game and waits for
// its host, with the lobby tests' screens standing by.
//
// Input: one byte of set-up (bit 0: this console joins, else it hosts; bit
// 1: a host has started its game, bit 2: it cancelled it), then datagrams,
// each one byte of routing (bits 0-1: the sender, 0 the host or its first
// joiner, 1-3 other consoles; bit 2: from another port than 3000; bits 3-7:
// frames of 100 ms that pass before it), a 16-bit length and the bytes. A
// frame runs after each; at the end the exchange runs on for 25 seconds.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/core/base/vitimer.h"
#include "frontend/game/viklv.h"
#include "frontend/game/vilobbytext.h"
#include "frontend/game/vipeerpackets.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "platform/hostsock.h"
#include "tests/frontend/game/lobby_doubles.h"
#include "tools/writers/peer_packets.h"

namespace {

HostInetAddress console(int n) {
  return hostInetAddressV4(127, 66, static_cast<uint8_t>(::getpid() % 250), static_cast<uint8_t>(n));
}

std::string text(int n) {
  char t[32];
  hostAddressToText(console(n), t, sizeof t);
  return t;
}

void exchange(uint8_t setup, FuzzInput& in) {
  const bool joins = setup & 1;
  const HostInetAddress own = console(joins ? 2 : 1);
  hostSetOwnAddress(&own);
  VITimer::SystemTime.store(50000);
  g_orvanFrameCount = 0;
  auto window = std::make_unique<FakeWindow>();
  window->app.mode = joins ? 2 : 1;
  window->push(joins ? "data/ui/KLVMainc.xml" : "data/ui/KLVMains.xml");
  VIOrvanInterface& client = window->GetOrvanInterface();
  const std::string host = text(1), joiner = text(2), lobby = text(254);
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
    client.notifyClientRequestsConnect(text(3).c_str(), 3000);
    if (setup & 2) client.startGame();
    if (setup & 4) client.cancelGame();
  }
  auto frame = [&](int ms) {
    client.process();
    VITimer::SystemTime.store(VITimer::SystemTime.load() + static_cast<uint64_t>(ms));
  };
  frame(20);
  for (int i = 0; i < 64 && !in.empty(); ++i) {
    const uint8_t routing = in.u8();
    const std::vector<uint8_t> bytes = in.piece();
    for (int f = 0; f < (routing >> 3); ++f) frame(100);
    const int sender = routing & 3;
    const HostInetAddress from = console(sender == 0 ? (joins ? 1 : 2) : 2 + sender);
    const int socket = client.GetSocket().GetSocketId();
    if (socket >= 0)
      hostUdpInject(socket, from, routing & 4 ? 4000 + sender : 3000, bytes.data(), static_cast<int>(bytes.size()));
    frame(20);
  }
  for (int f = 0; f < 250; ++f) frame(100);
  window.reset();
  hostSetOwnAddress(nullptr);
}

}  // namespace

FUZZ_TARGET(peer_exchange) {
  FuzzInput in(data, size);
  const uint8_t setup = in.u8();
  fuzzMustNotStop([&] { exchange(setup, in); });
  return 0;
}

FUZZ_SEEDS(peer_exchange) {
  using toolwriters::PeerPlayer;
  const std::string host = text(1), joiner = text(2), third = text(3);
  const PeerPlayer hero{"Hero", "Warrior", 7}, guest{"Guest", "Sorceress", 4};
  // The joiner: the host's first ping, a ping with both players, the start
  // packet, then the same again from a third console and a kick.
  FuzzInputWriter join;
  join.u8(1);
  join.u8(0).piece(toolwriters::peerPing(7, host, "2/2", {hero}));
  join.u8(8).piece(toolwriters::peerPing(8, "", "2/2", {hero, guest}));
  join.u8(1).piece(toolwriters::peerStart(2, {{host, 3000, host, 3000}, {joiner, 3000, joiner, 3000}}, 1));
  FuzzInputWriter forged;
  forged.u8(1);
  forged.u8(0).piece(toolwriters::peerPing(7, host, "2/2", {hero}));
  forged.u8(2).piece(toolwriters::peerPing(10, "", "2/2", {}));
  forged.u8(2).piece(toolwriters::peerStart(5, {{third, 3000, third, 3000}}, 7));
  forged.u8(0).piece(toolwriters::peerControl(14));
  // The host: reports from both joiners, a changed port, a short report and
  // a console leaving.
  FuzzInputWriter hosting;
  hosting.u8(0);
  hosting.u8(0).piece(toolwriters::peerReport(11, joiner, joiner, 3000, guest));
  hosting.u8(1).piece(toolwriters::peerReport(12, third, third, 3000, {"Third", "Rogue", 2}));
  hosting.u8(4).piece(toolwriters::peerReport(12, joiner, joiner, 3000, guest));
  const auto full = toolwriters::peerReport(12, joiner, joiner, 3000, guest);
  hosting.u8(8).piece(std::vector<uint8_t>(full.begin(), full.begin() + 56));
  hosting.u8(1).piece(toolwriters::peerControl(13));
  FuzzInputWriter starting;
  starting.u8(2);
  starting.u8(0).piece(toolwriters::peerReport(12, joiner, joiner, 3000, guest));
  starting.u8(0).piece(toolwriters::peerControl(13));
  return {{"joiner", join.out}, {"joiner-forged", forged.out}, {"host", hosting.out}, {"host-starting", starting.out}};
}
