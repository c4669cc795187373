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
#include <memory>
#include <string>
#include <vector>

#include "frontend/core/base/vitimer.h"
#include "frontend/game/viklv.h"
#include "frontend/game/vipeerpackets.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/peer_exchange.h"
#include "platform/net/hostsock.h"
#include "tests/frontend/game/lobby_doubles.h"
#include "tools/writers/lobby/peer_packets.h"

namespace {

void exchange(uint8_t setup, FuzzInput& in) {
  const bool joins = setup & 1;
  fuzzPeerBegin(setup);
  auto window = std::make_unique<FakeWindow>();
  fuzzPeerSetUp(*window, setup);
  fuzzPeerExchange(window->GetOrvanInterface(), joins, in, false);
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
  const std::string host = fuzzPeerText(1), joiner = fuzzPeerText(2), third = fuzzPeerText(3);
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
