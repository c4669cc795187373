// The reliable datagram transport as the fuzz targets drive it: one instance
// (client, master or leader) at 10.0.0.9 port 3000 on the in-memory wire, and
// up to four peer consoles at 10.0.0.1 to 10.0.0.4 port 3000 whose datagrams
// the fuzzer writes.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/drdp/drdp.h"

enum class FuzzDrdpRole : uint8_t { Client = 0, Master = 1, Leader = 2 };

constexpr drdp_addr_t kFuzzDrdpSelf = {{10, 0, 0, 9}, 3000};
// Peer i (0 to 3); a leader's master is peer 0.
drdp_addr_t fuzzDrdpPeer(int i);

// One datagram arriving at the instance.
struct FuzzDrdpArrival {
  bool trailer = false;  // the harness appends a correct trailer
  int peer = 0;          // the sender
  bool icmp = false;     // it comes as an ICMP notice from the peer's address
  int steps = 0;         // 25 ms steps of time before it arrives (0 to 15)
  std::vector<uint8_t> datagram;
};

// Appends the trailer of a protocol version: the datagram's CRC, keyed by
// the version.
void fuzzDrdpAppendTrailer(std::vector<uint8_t>& datagram, int version);

// Makes the instance, hands it the datagrams in order (it flushes and its
// arrivals are taken after each), lets time run past every time-out, and
// destroys it.
void fuzzDrdpPlay(FuzzDrdpRole role, const std::vector<FuzzDrdpArrival>& arrivals);

// What the instance receives from peer 0 in a real session (a client that
// connects to it and exchanges messages; a leader that joins it as master;
// the master it joins as leader), trailers taken off: for seeds.
std::vector<FuzzDrdpArrival> fuzzDrdpSession(FuzzDrdpRole role);
