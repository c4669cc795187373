// Lean twin of peer_exchange: the same datagrams reaching a console that
// hosts or joins, with one lobby window made for the program (forgetting
// everything between inputs) and the clock moved on in leaps: each
// datagram's waiting frames become one frame after the wait, and the 25
// seconds the exchange runs on at the end five frames.
//
// Input: peer_exchange's (a byte of set-up, then datagrams: a byte of
// routing, a 16-bit length and the bytes).
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/lobby_pages.h"
#include "fuzz/peer_exchange.h"
#include "platform/net/hostsock.h"

namespace {

void peerExchangeLeanStart() {
  fuzzLobbyWindowOnce();
  // The other consoles are addresses nobody listens at: what this console
  // sends them is dropped before the host's socket, saving a system call a
  // datagram.
  hostSetDatagramSendHook([](int, const HostInetAddress&, int, const void*, int) { return true; });
}

}  // namespace

FUZZ_AT_START(peerExchangeLeanStart)

FUZZ_TARGET(peer_exchange_lean) {
  FuzzInput in(data, size);
  const uint8_t setup = in.u8();
  const bool joins = setup & 1;
  FakeWindow& w = fuzzLobbyWindowOnce();
  fuzzMustNotStop([&] {
    fuzzPeerBegin(setup);
    fuzzFreshLobbyWindow(w, nullptr);
    fuzzPeerSetUp(w, setup);
    fuzzPeerExchange(w.GetOrvanInterface(), joins, in, true);
    // What the input left is let go here, so that an input frees what it
    // takes (libFuzzer looks for leaks after any input that does not).
    fuzzFreshLobbyWindow(w, nullptr);
  });
  hostSetOwnAddress(nullptr);
  return 0;
}

FUZZ_SEEDS(peer_exchange_lean) { return {}; }
