/*
 * Runs the transport on an in-memory wire with hand-driven time, in two directions. fuzzDrdpPlay
 * feeds a list of arrivals to one instance; fuzzDrdpSession lets two instances talk and records
 * what one of them receives as the same kind of list, so a recording can be played back. In both,
 * the wire is installed before an instance is created, and the wire's time and the instances'
 * clocks must move by the same amounts.
 */
#include "fuzz/drdp_peer.h"

#include <cstring>

#include "frontend/drdp/connection.h"
#include "frontend/drdp/endpoint.h"
#include "frontend/drdp/message.h"
#include "frontend/drdp/usocket.h"
#include "platform/net/net_wire.h"

namespace {

constexpr uns32 kStart = 900007;
// The unit of FuzzDrdpArrival::steps for recording and playing alike: a gap recorded as 3 steps is
// played as 75 ms.
constexpr uns32 kStepMs = 25;
const uns8 kAdmission[] = {'f', 'u', 'z', 'z'};

// The master address matters to a leader only. A role outside the enum leaves r at -1 and gives
// null, as a failed creation does; otherwise the caller must destroy the result.
drdp_t* create(FuzzDrdpRole role, const drdp_addr_t& at, const drdp_addr_t& master, uns32 start) {
  drdp_t* d = nullptr;
  int r = -1;
  switch (role) {
    case FuzzDrdpRole::Client: r = drdp_create_client(&d, &at, start, 0); break;
    case FuzzDrdpRole::Master:
      r = drdp_create_master(&d, &at, start, 0, nullptr, nullptr, nullptr, nullptr, kAdmission, sizeof kAdmission);
      break;
    case FuzzDrdpRole::Leader:
      r = drdp_create_leader(&d, &at, &master, start, 0, nullptr, nullptr, nullptr, nullptr, kAdmission,
                             sizeof kAdmission);
      break;
  }
  return r == 0 ? d : nullptr;
}

// Takes in what the wire brought, flushes, and drops the arrivals.
void pump(drdp_t* d) {
  uns8 buffer[2048];
  int32 length = 0;
  // At most 64 packets are taken in a call, so a steady stream cannot hold the loop; the rest wait
  // for the next pump.
  for (int i = 0; i < 64 && drdp_receive_packet(d, buffer, sizeof buffer, &length, 0) == 0; ++i)
    drdp_process_packet(d, buffer, length);
  drdp_flush(d);
  while (message_t* m = drdp_receive(d)) message_destroy(m);
}

}  // namespace

// The mask brings any index to one of four peers, with last address bytes 1 to 4: index 5 becomes
// 1 and gives 2. The instance's own 9 never comes out.
drdp_addr_t fuzzDrdpPeer(int i) { return drdp_addr_t{{10, 0, 0, static_cast<uns8>(1 + (i & 3))}, 3000}; }

void fuzzDrdpAppendTrailer(std::vector<uint8_t>& datagram, int version) {
  const uns32 crc = drdp_crc(0, datagram.data(), static_cast<int32>(datagram.size())) ^ drdp_crc_table_get(version);
  // Lowest byte first: 0x11223344 is appended as 44 33 22 11. The CRC was taken before this loop,
  // so it does not cover the trailer.
  for (int i = 0; i < 4; ++i) datagram.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

void fuzzDrdpPlay(FuzzDrdpRole role, const std::vector<FuzzDrdpArrival>& arrivals) {
  HostWire wire(1);
  wire.install();
  drdp_t* d = create(role, kFuzzDrdpSelf, fuzzDrdpPeer(0), kStart);
  uns32 now = kStart;
  for (const FuzzDrdpArrival& a : arrivals) {
    if (!d) break;
    now += static_cast<uns32>(a.steps) * kStepMs;
    wire.advance(static_cast<uint32_t>(a.steps) * kStepMs);
    drdp_set_time(d, now);
    // Six bytes for the sender, four of address and two of port, which the transport expects in
    // front of each datagram.
    std::vector<uint8_t> packet(6);
    const drdp_addr_t from = fuzzDrdpPeer(a.peer);
    ipaddress_t ip;
    std::memcpy(ip.address, from.address, 4);
    // Port 0 marks an ICMP notice; fuzzDrdpSession tells one by the same sign.
    ip.port = a.icmp ? 0 : from.port;
    ipaddress_write(&ip, packet.data());
    // The trailer covers the datagram alone, not the address in front of it.
    std::vector<uint8_t> body(a.datagram);
    if (a.trailer) fuzzDrdpAppendTrailer(body, DRDP_PROTOCOL_VERSION);
    packet.insert(packet.end(), body.begin(), body.end());
    // The arrival is handed straight to the instance and does not cross the wire; pump then takes
    // in whatever the wire itself holds.
    drdp_process_packet(d, packet.data(), static_cast<int32>(packet.size()));
    pump(d);
  }
  // Forty rounds of a second each, pumped every time so that the instance can act on its time-outs
  // as they pass.
  for (int i = 0; d && i < 40; ++i) {
    now += 1000;
    wire.advance(1000);
    drdp_set_time(d, now);
    pump(d);
  }
  // The instance goes first, while the socket layer and the wire it uses are still there.
  if (d) drdp_destroy(d);
  unet_shutdown();
  wire.uninstall();
}

std::vector<FuzzDrdpArrival> fuzzDrdpSession(FuzzDrdpRole role) {
  std::vector<FuzzDrdpArrival> got;
  HostWire wire(1);
  wire.install();
  const drdp_addr_t peerAt = fuzzDrdpPeer(0);
  // The peer plays the other side: a client beside a client, a leader
  // joining a master, a master for a leader.
  const FuzzDrdpRole peerRole = role == FuzzDrdpRole::Client   ? FuzzDrdpRole::Client
                                : role == FuzzDrdpRole::Master ? FuzzDrdpRole::Leader
                                                               : FuzzDrdpRole::Master;
  drdp_t* self = create(role, kFuzzDrdpSelf, peerAt, kStart);
  drdp_t* peer = create(peerRole, peerAt, kFuzzDrdpSelf, 500011);
  if (!self || !peer) return got;
  connection_t* c = nullptr;
  // Only the client pair needs a connection opened by hand, and the peer opens it; a leader was
  // given its master's address on creation.
  if (role == FuzzDrdpRole::Client) {
    uns64 to;
    drdp_address_to_endpoint(kFuzzDrdpSelf.address, kFuzzDrdpSelf.port, DRDP_PORT_SELF, &to);
    connection_open(&c, drdp_get_system_endpoint(peer), to);
  }
  uns32 now = 0;
  int quiet = 0;
  for (int step = 0; step < 120; ++step) {
    if (c && step == 2) {
      const uns8 hello[] = {'h', 'e', 'l', 'l', 'o'};
      connection_send(c, hello, sizeof hello, MESSAGE_TYPE_GUARANTEED);
      // Larger than the 2048-byte buffer packets are read into, so it cannot arrive in a single
      // packet.
      std::vector<uns8> big(3000, 0x33);
      connection_send(c, big.data(), static_cast<int32>(big.size()), MESSAGE_TYPE_GUARANTEED);
      connection_send(c, hello, 3, 5);
    }
    // Each clock keeps its own base, and only the elapsed time is shared.
    drdp_set_time(self, kStart + now);
    drdp_set_time(peer, 500011 + now);
    uns8 buffer[2048];
    int32 length = 0;
    while (drdp_receive_packet(self, buffer, sizeof buffer, &length, 0) == 0) {
      FuzzDrdpArrival a;
      ipaddress_t from;
      ipaddress_read(buffer, &from);
      a.icmp = from.port == 0;
      // The reverse of fuzzDrdpPeer: last byte 3 gives peer 2. Any other sender is recorded as
      // peer 0.
      a.peer = from.address[3] >= 1 && from.address[3] <= 4 ? from.address[3] - 1 : 0;
      // Steps since the previous arrival, so a second datagram in the same step gets 0. A gap of
      // 20 is stored as 15 and plays as 375 ms.
      a.steps = quiet > 15 ? 15 : quiet;
      // A datagram with a trailer that checks is stored without it.
      std::vector<uint8_t> body(buffer + 6, buffer + length);
      // The check takes off four bytes, appends a fresh trailer and compares. On a match
      // fuzzDrdpPlay will compute the trailer anew, so it still fits after the body is changed;
      // otherwise the bytes are kept whole.
      if (!a.icmp && body.size() > 4) {
        std::vector<uint8_t> bare(body.begin(), body.end() - 4);
        std::vector<uint8_t> again = bare;
        fuzzDrdpAppendTrailer(again, DRDP_PROTOCOL_VERSION);
        if (again == body) {
          body = bare;
          a.trailer = true;
        }
      }
      a.datagram = body;
      got.push_back(a);
      quiet = 0;
      drdp_process_packet(self, buffer, length);
    }
    while (drdp_receive_packet(peer, buffer, sizeof buffer, &length, 0) == 0) drdp_process_packet(peer, buffer, length);
    drdp_flush(self);
    drdp_flush(peer);
    while (message_t* m = drdp_receive(self)) message_destroy(m);
    while (message_t* m = drdp_receive(peer)) message_destroy(m);
    wire.advance(kStepMs);
    now += kStepMs;
    ++quiet;
  }
  drdp_destroy(peer);
  drdp_destroy(self);
  unet_shutdown();
  wire.uninstall();
  return got;
}
