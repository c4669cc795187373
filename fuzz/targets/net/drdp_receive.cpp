// The whole receive path of a transport instance (a client, a master or a
// leader): datagrams from peers, connection set-up, guaranteed, fragmented,
// state and best-effort segments, acknowledgements, routes and the notices
// about unreachable ports, with the instance answering and keeping time.
//
// Input: one byte choosing the role (client, master or leader, whose master
// is the first peer), then datagrams as the fuzzer, playing up to four peer
// consoles, sends them: one byte of flags (bit 0: the harness appends a
// correct trailer; bits 1-2: which peer sends it; bit 3: it comes as an ICMP
// notice; bits 4-7: how many 25 ms steps pass before it arrives), a 16-bit
// length and the datagram. After each the instance flushes what it has to
// send and its arrivals are taken; at the end time runs on past every
// time-out, and the instance is destroyed.
#include <vector>

#include "frontend/drdp/drdp.h"
#include "frontend/drdp/message.h"
#include "fuzz/drdp_peer.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"

FUZZ_TARGET(drdp_receive) {
  FuzzInput in(data, size);
  const FuzzDrdpRole role = static_cast<FuzzDrdpRole>(in.u8() % 3);
  std::vector<FuzzDrdpArrival> arrivals;
  while (!in.empty() && arrivals.size() < 200) {
    const uint8_t flags = in.u8();
    FuzzDrdpArrival a;
    a.trailer = flags & 1;
    a.peer = (flags >> 1) & 3;
    a.icmp = flags & 8;
    a.steps = flags >> 4;
    a.datagram = in.piece();
    arrivals.push_back(std::move(a));
  }
  fuzzMustNotStop([&] { fuzzDrdpPlay(role, arrivals); });
  return 0;
}

FUZZ_SEEDS(drdp_receive) {
  std::vector<FuzzSeed> seeds;
  for (FuzzDrdpRole role : {FuzzDrdpRole::Client, FuzzDrdpRole::Master, FuzzDrdpRole::Leader}) {
    FuzzInputWriter w;
    w.u8(static_cast<uint8_t>(role));
    for (const FuzzDrdpArrival& a : fuzzDrdpSession(role)) {
      w.u8(static_cast<uint8_t>((a.trailer ? 1 : 0) | a.peer << 1 | (a.icmp ? 8 : 0) | a.steps << 4));
      w.piece(a.datagram);
    }
    const char* names[] = {"client-session", "master-session", "leader-session"};
    seeds.push_back({names[static_cast<int>(role)], w.out});
  }
  return seeds;
}
