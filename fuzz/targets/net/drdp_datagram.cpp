// Datagrams of the reliable datagram transport, as drdp_parse_datagram reads
// them: source and destination ports, the segments with their headers, the
// CRC trailer that also names the protocol version.
//
// Input: one byte of options (bit 0: the harness appends a correct trailer
// for the version in bits 1-2, so that the segments behind it are reached),
// then the datagram. It is parsed as an instance at 10.0.0.9 port 3000 would
// parse it from 10.0.0.1 port 3000.
#include <vector>

#include "frontend/drdp/drdp.h"
#include "fuzz/drdp_peer.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"

FUZZ_TARGET(drdp_datagram) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> datagram = in.rest();
  if (options & 1) fuzzDrdpAppendTrailer(datagram, (options >> 1) & 3);
  fuzzMustNotStop([&] {
    const drdp_addr_t source = fuzzDrdpPeer(0);
    uns64 system;
    drdp_address_to_endpoint(kFuzzDrdpSelf.address, kFuzzDrdpSelf.port, 7, &system);
    drdp_datagram_t d;
    drdp_parse_datagram(datagram.data(), static_cast<int32>(datagram.size()), &source, system, &d);
  });
  return 0;
}

FUZZ_SEEDS(drdp_datagram) {
  std::vector<FuzzSeed> seeds;
  int n = 0;
  for (FuzzDrdpRole role : {FuzzDrdpRole::Client, FuzzDrdpRole::Master}) {
    for (const FuzzDrdpArrival& a : fuzzDrdpSession(role)) {
      if (a.peer != 0 || a.icmp || n >= 6) continue;
      FuzzInputWriter w;
      w.u8(a.trailer ? 1 | DRDP_PROTOCOL_VERSION << 1 : 0).bytes(a.datagram);
      seeds.push_back({"datagram-" + std::to_string(n++), w.out});
    }
  }
  return seeds;
}
