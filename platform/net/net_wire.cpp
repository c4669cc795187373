/*
 * Carries datagrams between in-memory connections on a clock the caller moves. A send passes its
 * bytes through the impairer and files each resulting copy in inFlight_, ordered by due time and
 * then by sequence number; deliverDue takes out what has come due and hands it to a relay, to the
 * queues a broadcast reaches or to one bound connection, and take reads the front of a queue.
 * Sends, receives and clock advances trigger delivery, so no thread runs here. The mutex is
 * recursive because locked methods call others, such as now, that lock it again.
 */
#include "platform/net/net_wire.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel.h"
#include "platform/net/net_relay.h"

namespace {

void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x >> 8);
  v[at + 1] = static_cast<uint8_t>(x);
}

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  put16(v, at, x >> 16);
  put16(v, at + 2, x & 0xFFFF);
}

// One's-complement sum of big-endian 16-bit words; an odd last byte counts as the high half of a
// word. Carries are folded back in until 16 bits remain: FF FF 00 02 sums to 0x10001, folds to
// 0x0002 and gives 0xFFFD.
uint16_t internetChecksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += (p[i] << 8) | p[i + 1];
  if (n & 1) sum += p[n - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// A 20-byte IPv4 header at `at` (network order, checksum filled in).
void ipHeader(std::vector<uint8_t>& v, size_t at, uint32_t total, uint8_t protocol, HostInetAddress src,
              HostInetAddress dst) {
  v[at] = 0x45;
  v[at + 1] = 0;
  put16(v, at + 2, total);
  put16(v, at + 4, 0);
  put16(v, at + 6, 0);
  v[at + 8] = 64;
  v[at + 9] = protocol;
  // The checksum field has to be zero while the header is summed, since the sum covers the field
  // itself; the real value goes in last, once both addresses are written.
  put16(v, at + 10, 0);
  put32(v, at + 12, hostNetIp(src));
  put32(v, at + 16, hostNetIp(dst));
  put16(v, at + 10, internetChecksum(v.data() + at, 20));
}

}  // namespace

HostWire::HostWire(uint64_t seed) : impairer_(seed) {}

HostWire::~HostWire() { uninstall(); }

void HostWire::install() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A second install would otherwise save this wire as its own previous_, and uninstall could not
  // restore the earlier stack.
  if (installed_) return;
  previous_ = hostNetSetStack(this);
  installed_ = true;
}

void HostWire::uninstall() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!installed_) return;
  hostNetSetStack(previous_);
  installed_ = false;
}

uint32_t HostWire::now() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return hostClock_ ? static_cast<uint32_t>(hostClockNanos() / 1'000'000) : now_;
}

void HostWire::advance(uint32_t ms) {
  if (hostClock_) {
    hostClockAdvance(static_cast<int64_t>(ms) * 1'000'000);
  } else {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    now_ += ms;
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Delivery happens after the whole step, and a relay counts its delay from the clock at that
  // point: with a request due at 20 ms, a relay delay of 30 and one step from 0 to 100, the
  // forwarded copy is due at 130.
  deliverDue();
}

void HostWire::followHostClock(bool follow) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  hostClock_ = follow;
}

int64_t HostWire::nextArrivalIn() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (inFlight_.empty()) return -1;
  // The signed difference holds across the 32-bit wrap: due 5 with the clock at 0xFFFFFFFE gives
  // 7. An overdue datagram that is not yet delivered counts as 0.
  int32_t d = static_cast<int32_t>(inFlight_.begin()->first.due - now());
  return d < 0 ? 0 : d;
}

void HostWire::setImpairment(const HostNetImpairment& impairment) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  impairer_.setImpairment(impairment);
}

void HostWire::setInterfaceAddress(HostInetAddress addr) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  interface_ = addr;
}

void HostWire::addHost(const std::string& name, HostInetAddress addr) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  names_[name] = addr;
}

void HostWire::failInit(bool fail) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  failInit_ = fail;
}

void HostWire::failInterfaceAddress(bool fail) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  failInterface_ = fail;
}

void HostWire::failNextSend(HostInetAddress addr, int port, int code, int times) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The connection must already be open, or the request is silently dropped. A connection bound to
  // address 0 can be the one that takes the failure.
  if (Connection* c = boundAt(HOST_NET_UDP, addr, port)) {
    c->failSend = code;
    c->failSendTimes = times;
  }
}

void HostWire::failNextRecv(HostInetAddress addr, int port, int code) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (Connection* c = boundAt(HOST_NET_UDP, addr, port)) c->failRecv = code;
}

void HostWire::addRelay(HostInetAddress addr, int port) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  relays_.emplace_back(addr, port);
}

HostWire::Stats HostWire::stats() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return stats_;
}

int HostWire::openConnections() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<int>(connections_.size());
}

int HostWire::init() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return failInit_ ? HOST_NET_LINK_DOWN : 0;
}

void HostWire::term() {}

int HostWire::interfaceAddress(HostInetAddress* out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (failInterface_) return HOST_NET_LINK_DOWN;
  *out = interface_;
  return 0;
}

int HostWire::addressToText(HostInetAddress addr, char* text, int size) {
  return hostAddressToText(addr, text, size) == 0 ? 0 : HOST_NET_INVALID_ARGUMENT;
}

int HostWire::addressToName(HostInetAddress addr, char* name, int size) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The map is sorted by name, so an address with several names yields the first in that order.
  // The size has to include the terminator: an 8-character name needs at least 9.
  for (const auto& [n, a] : names_) {
    if (!hostInetAddressEqual(a, addr)) continue;
    if (static_cast<int>(n.size()) >= size) return HOST_NET_INVALID_ARGUMENT;
    std::memcpy(name, n.c_str(), n.size() + 1);
    return 0;
  }
  return HOST_NET_NO_ROUTE;
}

int HostWire::nameToAddress(const char* name, HostInetAddress* out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = names_.find(name);
  if (it != names_.end()) {
    *out = it->second;
    return 0;
  }
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(name, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a < 256 && b < 256 &&
      c < 256 && d < 256) {
    *out = hostInetAddressV4(static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                       static_cast<uint8_t>(d));
    return 0;
  }
  return HOST_NET_NO_ROUTE;
}

// An exact address match wins at once; otherwise the first connection bound to address 0 serves as
// the catch-all. Ports are ignored for ICMP. The pointer leads into connections_ and ends with
// that connection, so callers keep the mutex while they use it.
HostWire::Connection* HostWire::boundAt(HostNetKind kind, HostInetAddress addr, int port) {
  Connection* any = nullptr;
  for (auto& [id, c] : connections_) {
    if (c.kind != kind || (kind != HOST_NET_ICMP && c.port != port)) continue;
    if (hostNetIp(c.addr) == hostNetIp(addr)) return &c;
    if (hostNetIp(c.addr) == 0 && !any) any = &c;
  }
  return any;
}

int HostWire::open(HostNetKind kind, HostInetAddress local, int port) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (kind != HOST_NET_ICMP) {
    if (port <= 0) {
      do port = nextPort_++;
      while (boundAt(kind, local, port));
    } else {
      for (auto& [id, c] : connections_)
        if (c.kind == kind && c.port == port &&
            (hostNetIp(c.addr) == hostNetIp(local) || !hostNetIp(c.addr) || !hostNetIp(local)))
          return HOST_NET_ALREADY_EXISTS;
    }
  } else {
    port = 0;
  }
  // Identifiers come from a counter and are not handed out again by close, so a stale one does not
  // reach a newer connection.
  int id = nextId_++;
  connections_[id] = Connection{kind, local, port, {}, 0, 0, 0};
  return id;
}

int HostWire::localAddress(int id, HostInetAddress* addr, int* port) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = connections_.find(id);
  if (it == connections_.end()) return HOST_NET_NO_CONNECTION;
  *addr = it->second.addr;
  *port = it->second.port;
  return 0;
}

int HostWire::close(int id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return connections_.erase(id) ? 0 : HOST_NET_NO_CONNECTION;
}

void HostWire::schedule(Datagram d, uint32_t delay_ms) {
  // The sequence number keeps datagrams with the same due time in the order they were scheduled,
  // and makes the key unique so that emplace does not discard one.
  inFlight_.emplace(Key{now() + delay_ms, seq_++}, std::move(d));
}

int HostWire::sendTo(int id, const void* data, int length, int flags, HostInetAddress to, int port,
                     int timeout_ms) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = connections_.find(id);
  if (it == connections_.end()) return HOST_NET_NO_CONNECTION;
  Connection& c = it->second;
  if (c.failSendTimes > 0) {
    --c.failSendTimes;
    return c.failSend;
  }
  if (c.kind != HOST_NET_UDP || length < 0) return HOST_NET_INVALID_CALL;
  ++stats_.sent;
  // The impairer decides which copies leave and how late; the caller gets the full length back
  // whatever happens to them. Copies without delay can arrive before the send returns.
  for (auto& copy : impairer_.apply(static_cast<const uint8_t*>(data), length)) {
    Datagram d;
    d.from = hostNetIp(c.addr) ? c.addr : interface_;
    d.fromPort = c.port;
    d.to = to;
    d.toPort = port;
    d.bytes = std::move(copy.bytes);
    schedule(std::move(d), copy.delay_ms);
  }
  deliverDue();
  return length;
}

void HostWire::deliverDue() {
  const uint32_t at = now();
  while (!inFlight_.empty() && static_cast<int32_t>(inFlight_.begin()->first.due - at) <= 0) {
    // Taken out of the map before delivery, because a relay adds new entries to it. On the wire's
    // own clock, a forwarded copy with no delay is picked up by this same loop.
    Datagram d = std::move(inFlight_.begin()->second);
    inFlight_.erase(inFlight_.begin());
    deliver(std::move(d));
  }
}

void HostWire::deliver(Datagram d) {
  for (const auto& [addr, port] : relays_) {
    if (hostNetIp(addr) != hostNetIp(d.to) || port != d.toPort) continue;
    HostRelayRequest request;
    if (!hostRelayParse(d.bytes.data(), static_cast<int>(d.bytes.size()), &request)) return;
    Datagram out;
    out.from = addr;
    out.fromPort = port;
    out.to = request.to;
    out.toPort = request.port;
    out.bytes.assign(d.bytes.begin(), d.bytes.begin() + request.payload_length);
    // The payload comes first and the trailer after it. The forwarded datagram names the relay as
    // its source, so the original sender's address and port are passed on in the trailer.
    out.bytes.resize(static_cast<size_t>(request.payload_length) + HOST_RELAY_TRAILER);
    hostRelayMarkSource(out.bytes.data() + request.payload_length, d.from, d.fromPort);
    ++stats_.relayed;
    schedule(std::move(out), request.delay_ms);
    return;
  }
  if (d.to.bytes[3] == 255) {
    // A network's broadcast address: every UDP connection on the port within
    // that /24 network (or bound to any address) takes a copy; nobody answers
    // for a broadcast that reaches nothing.
    for (auto& [id, c] : connections_) {
      if (c.kind != HOST_NET_UDP || c.port != d.toPort) continue;
      if (hostNetIp(c.addr) != 0 && (hostNetIp(c.addr) >> 8) != (hostNetIp(d.to) >> 8)) continue;
      ++stats_.delivered;
      c.queue.push_back(d);
    }
    return;
  }
  Connection* c = boundAt(HOST_NET_UDP, d.to, d.toPort);
  if (!c) {
    ++stats_.unreachable;
    reportUnreachable(d);
    return;
  }
  ++stats_.delivered;
  c->queue.push_back(std::move(d));
}

void HostWire::reportUnreachable(const Datagram& d) {
  // IPv4 header, ICMP destination unreachable (port), then the refused
  // datagram's IPv4 header and UDP header.
  std::vector<uint8_t> packet(20 + 8 + 20 + 8, 0);
  ipHeader(packet, 0, static_cast<uint32_t>(packet.size()), 1, d.to, d.from);
  packet[20] = 3;
  packet[21] = 3;
  // The inner headers describe the refused datagram at full size although its payload is not
  // carried: 100 payload bytes give an IP total of 128 and a UDP length of 108.
  ipHeader(packet, 28, static_cast<uint32_t>(20 + 8 + d.bytes.size()), 17, d.from, d.to);
  put16(packet, 48, static_cast<uint32_t>(d.fromPort));
  put16(packet, 50, static_cast<uint32_t>(d.toPort));
  put16(packet, 52, static_cast<uint32_t>(8 + d.bytes.size()));
  // Summed last, over the ICMP part only, while its own checksum field at offset 22 is still zero.
  put16(packet, 22, internetChecksum(packet.data() + 20, packet.size() - 20));
  for (auto& [id, c] : connections_) {
    if (c.kind != HOST_NET_ICMP || (hostNetIp(c.addr) != 0 && hostNetIp(c.addr) != hostNetIp(d.from)))
      continue;
    Datagram report;
    report.from = d.to;
    report.to = d.from;
    report.bytes = packet;
    c.queue.push_back(std::move(report));
  }
}

int HostWire::take(int id, void* buffer, int capacity, int* flags, HostInetAddress* from, int* port) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  deliverDue();
  auto it = connections_.find(id);
  if (it == connections_.end()) return HOST_NET_NO_CONNECTION;
  Connection& c = it->second;
  // A forced failure is used up by one call and leaves the waiting datagrams queued.
  if (c.failRecv) {
    int code = c.failRecv;
    c.failRecv = 0;
    return code;
  }
  if (c.queue.empty()) return HOST_NET_TIMEOUT;
  Datagram d = std::move(c.queue.front());
  c.queue.pop_front();
  int n = static_cast<int>(d.bytes.size());
  // A datagram is consumed whole. With 1500 bytes waiting and a capacity of 1000, 1000 are copied,
  // the rest is lost and 1500 is returned, so a caller detects the cut by comparing the result
  // with its capacity.
  int copy = n < capacity ? n : (capacity < 0 ? 0 : capacity);
  if (copy > 0) std::memcpy(buffer, d.bytes.data(), static_cast<size_t>(copy));
  if (flags) *flags = 0;
  if (from) *from = d.from;
  if (port) *port = d.fromPort;
  return n;
}

int HostWire::recvFrom(int id, void* buffer, int capacity, int* flags, HostInetAddress* from, int* port,
                       int timeout_ms) {
  // The timeout is not used: an empty queue answers HOST_NET_TIMEOUT at once, since waiting here
  // would not advance the wire's own clock.
  return take(id, buffer, capacity, flags, from, port);
}

int HostWire::recv(int id, void* buffer, int capacity, int timeout_ms) {
  return take(id, buffer, capacity, nullptr, nullptr, nullptr);
}
