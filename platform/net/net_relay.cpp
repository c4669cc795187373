/*
 * Runs one thread that takes datagrams in on a loopback UDP socket, passes them through the
 * impairer and holds the copies in a queue sorted by due time until they are sent on. start sets
 * up the socket, an eventfd and the thread; stop wakes the thread through the eventfd and joins
 * it. The mutex covers what the thread shares with callers: the impairer, the pair and the
 * counters. The queue belongs to the thread alone.
 */
#include "platform/net/net_relay.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "platform/hostmem.h"

bool hostRelayParse(const uint8_t* data, int length, HostRelayRequest* out) {
  HostAllocScope hostAllocScope;
  if (length < HOST_RELAY_TRAILER) return false;
  // For a 20-byte datagram ending in 127, 0, 0, 1, 31, 144, 3, 0 this gives port 31 * 256 + 144 =
  // 8080, a delay of 3 * 32 = 96 ms and a payload of 12 bytes.
  const uint8_t* t = data + length - HOST_RELAY_TRAILER;
  out->to = hostInetAddressV4(t[0], t[1], t[2], t[3]);
  out->port = (t[4] << 8) | t[5];
  out->delay_ms = static_cast<uint32_t>(t[6]) * HOST_RELAY_DELAY_UNIT_MS;
  out->payload_length = length - HOST_RELAY_TRAILER;
  return true;
}

void hostRelayMarkSource(uint8_t* trailer, HostInetAddress from, int port) {
  HostAllocScope hostAllocScope;
  // Same layout as hostRelayParse reads, with the source where the destination was and a delay of
  // zero.
  std::memcpy(trailer, from.bytes, 4);
  trailer[4] = static_cast<uint8_t>(port >> 8);
  trailer[5] = static_cast<uint8_t>(port);
  trailer[6] = 0;
  trailer[7] = 0;
}

HostNetRelay::~HostNetRelay() {
  HostAllocScope hostAllocScope;
  stop();
}

int HostNetRelay::start(HostInetAddress addr, int port, uint64_t seed) {
  HostAllocScope hostAllocScope;
  // An open descriptor doubles as the sign that the relay is running.
  if (fd_ >= 0) return HOST_NET_ALREADY_EXISTS;
  if (!hostNetIsLoopback(addr)) return HOST_NET_INVALID_ARGUMENT;
  // Replaces the impairer whole, its settings included, so setImpairment has to be called after
  // start to have an effect.
  impairer_ = HostNetImpairer(seed);
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return HOST_NET_NO_RESOURCES;
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(hostNetIp(addr));
  sa.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof sa;
  if (wake_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    // errno is read before the close calls, which may change it.
    int code = errno == EADDRINUSE ? HOST_NET_ALREADY_EXISTS : HOST_NET_INVALID_ARGUMENT;
    if (wake_ >= 0) ::close(wake_);
    ::close(fd_);
    fd_ = wake_ = -1;
    return code;
  }
  addr_ = addr;
  // getsockname has written the bound port into sa, so port() gives the real one even when 0 was
  // asked for.
  port_ = ntohs(sa.sin_port);
  // Must be cleared before the thread starts; after an earlier stop it is still true and run would
  // end at once.
  quit_ = false;
  thread_ = std::thread([this] { run(); });
  return 0;
}

void HostNetRelay::stop() {
  HostAllocScope hostAllocScope;
  if (fd_ < 0) return;
  // Set before the wake-up, so that the woken thread finds it true.
  quit_ = true;
  uint64_t one = 1;
  ssize_t r = ::write(wake_, &one, sizeof one);
  (void)r;
  // The thread must be gone before the descriptors close, or it could poll numbers that by then
  // belong to something else.
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  ::close(wake_);
  fd_ = wake_ = -1;
}

void HostNetRelay::setImpairment(const HostNetImpairment& impairment) {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(mutex_);
  impairer_.setImpairment(impairment);
}

int HostNetRelay::setPair(HostInetAddress a, int aPort, HostInetAddress b, int bPort) {
  HostAllocScope hostAllocScope;
  if (!hostNetIsLoopback(a) || !hostNetIsLoopback(b)) return -1;
  // All pair fields change under one lock, so the thread never matches against half of a new pair.
  std::lock_guard<std::mutex> lock(mutex_);
  pairAddr_[0] = a;
  pairAddr_[1] = b;
  pairPort_[0] = aPort;
  pairPort_[1] = bPort;
  paired_ = true;
  return 0;
}

HostNetRelay::Stats HostNetRelay::stats() const {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

namespace {
// Datagrams held at once; more are refused rather than held without bound.
constexpr size_t kMaxPending = 8192;
}  // namespace

void HostNetRelay::run() {
  HostAllocScope hostAllocScope;
  using Clock = std::chrono::steady_clock;
  struct Out {
    sockaddr_in to;
    std::vector<uint8_t> bytes;
  };
  // Whatever is still held when the loop quits is dropped.
  std::multimap<Clock::time_point, Out> pending;  // equal times keep arrival order
  // Larger than any UDP payload over IPv4, so no datagram is cut on the way in.
  std::vector<uint8_t> buffer(65536);
  while (!quit_) {
    int timeout = 100;
    if (!pending.empty()) {
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(pending.begin()->first -
                                                                        Clock::now());
      // Sleeps until the earliest datagram is due, within 0 to 100 ms: due in 40 ms gives 40, in
      // 250 gives 100, overdue gives 0.
      timeout = wait.count() < 0 ? 0 : (wait.count() < 100 ? static_cast<int>(wait.count()) : 100);
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    ::poll(fds, 2, timeout);
    // Empties the socket before anything is sent, until recvfrom finds nothing more.
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) break;
      HostInetAddress source = hostNetFromIp(ntohl(from.sin_addr.s_addr));
      int sourcePort = ntohs(from.sin_port);
      HostRelayRequest request;
      // Taken anew for each datagram and released by each continue, so callers of stats or
      // setImpairment can get in between.
      std::lock_guard<std::mutex> lock(mutex_);
      stats_.bytes_in += static_cast<uint64_t>(n);
      if (paired_) {
        // The other party of the pair, with no trailer either way.
        int side = -1;
        for (int i = 0; i < 2; ++i)
          if (hostNetIp(source) == hostNetIp(pairAddr_[i]) && sourcePort == pairPort_[i]) side = i;
        if (side < 0 || pending.size() >= kMaxPending) {
          ++stats_.refused;
          continue;
        }
        for (auto& copy : impairer_.apply(buffer.data(), static_cast<int>(n))) {
          Out out;
          out.to.sin_family = AF_INET;
          // With side 0 or 1, 1 - side is the other party.
          out.to.sin_addr.s_addr = htonl(hostNetIp(pairAddr_[1 - side]));
          out.to.sin_port = htons(static_cast<uint16_t>(pairPort_[1 - side]));
          out.bytes = std::move(copy.bytes);
          pending.emplace(Clock::now() + std::chrono::milliseconds(copy.delay_ms), std::move(out));
        }
        continue;
      }
      // The order matters: request.to holds the destination only once the parse has succeeded.
      if (!hostNetIsLoopback(source) ||
          !hostRelayParse(buffer.data(), static_cast<int>(n), &request) ||
          !hostNetIsLoopback(request.to) || pending.size() >= kMaxPending) {
        ++stats_.refused;
        continue;
      }
      // Only the payload is impaired and the trailer is added afterwards, so a flipped bit or a
      // cut never damages the source address. A payload cut to nothing still goes out as 8 bytes.
      for (auto& copy : impairer_.apply(buffer.data(), request.payload_length)) {
        Out out;
        out.to.sin_family = AF_INET;
        out.to.sin_addr.s_addr = htonl(hostNetIp(request.to));
        out.to.sin_port = htons(static_cast<uint16_t>(request.port));
        out.bytes = std::move(copy.bytes);
        size_t payload = out.bytes.size();
        out.bytes.resize(payload + HOST_RELAY_TRAILER);
        hostRelayMarkSource(out.bytes.data() + payload, source, ntohs(from.sin_port));
        // Both delays add up: 96 ms asked for in the trailer plus 20 from the impairer makes 116.
        auto due = Clock::now() + std::chrono::milliseconds(request.delay_ms + copy.delay_ms);
        pending.emplace(due, std::move(out));
      }
    }
    // Read once, so a datagram falling due while others are sent waits for the next round.
    auto now = Clock::now();
    while (!pending.empty() && pending.begin()->first <= now) {
      Out& out = pending.begin()->second;
      {
        // Counted before it leaves, so that whoever receives it already
        // sees it counted.
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.relayed;
      }
      ::sendto(fd_, out.bytes.data(), out.bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
               reinterpret_cast<sockaddr*>(&out.to), sizeof out.to);
      pending.erase(pending.begin());
    }
    if (fds[1].revents & POLLIN) {
      // Reading resets the eventfd; left set, it would make every later poll return at once.
      uint64_t count;
      ssize_t r = ::read(wake_, &count, sizeof count);
      (void)r;
    }
  }
}
