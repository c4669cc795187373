/*
 * Wraps the host's IPv4 sockets in calls that return a count, an id or zero, or else a negative
 * result translated from errno. A socket id is the host's own file descriptor. Three pieces of
 * shared state, the own address, the datagram hook with its injected queues, and the replaceable
 * resolver, each have their own mutex; the hook and the resolver are copied out and called with
 * that mutex released. Outgoing datagrams pass the hook before the host, and incoming ones are
 * taken from the injected queue before the host is asked.
 */
#include "platform/net/hostsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hostmem.h"

namespace {

int mapErrno(int e) {
  switch (e) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two numbers differ, since a repeated case label would not compile.
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
    case EALREADY:
      return kHostSockWouldBlock;
    case EINTR:
      return kHostSockInterrupted;
    case ENOBUFS:
    case ENOMEM:
      return kHostSockNoBuffers;
    case ETIMEDOUT:
      return kHostSockTimedOut;
    case ECONNRESET:
    // A send on a connection that is already gone gives EPIPE, which callers see as a reset.
    case EPIPE:
    case ECONNABORTED:
      return kHostSockReset;
    case ECONNREFUSED:
      return kHostSockRefused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
      return kHostSockUnreachable;
    case EBADF:
    case ENOTSOCK:
      return kHostSockBadSocket;
    case EADDRINUSE:
      return kHostSockInUse;
    default:
      return kHostSockFailed;
  }
}

sockaddr_in toSockaddr(const HostInetAddress& a, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  // The record already holds network order, so the bytes are copied unswapped; only the port needs
  // htons. The port is cut to 16 bits here, so callers check its range first.
  std::memcpy(&sa.sin_addr.s_addr, a.bytes, 4);
  return sa;
}

void fromSockaddr(const sockaddr_in& sa, HostInetAddress* out, int* port) {
  if (out) {
    // Clears all 16 bytes, because hostInetAddressEqual compares the unused 12 as well.
    std::memset(out->bytes, 0, sizeof out->bytes);
    std::memcpy(out->bytes, &sa.sin_addr.s_addr, 4);
  }
  if (port) *port = ntohs(sa.sin_port);
}

bool setNonBlocking(int fd) {
  // Reads the flags first so that setting O_NONBLOCK keeps the others.
  int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool validLength(const void* data, int length) { return length >= 0 && (data || length == 0); }

// The host's own resolver. Dotted addresses are read directly; names go to
// the system resolver on a helper thread so that the caller waits no longer
// than the deadline (the system call itself has no deadline). A lookup that
// outlives its deadline finishes on its own and its answer is discarded.
struct LookupState {
  // Guards the fields below, which the helper thread writes and the waiting caller reads.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  // Starts as a failure, so the helper writes it only when an address was found.
  int result = kHostSockLookupFailed;
  HostInetAddress address{};
};

int systemResolve(const char* name, unsigned timeoutMs, HostInetAddress* out) {
  in_addr numeric{};
  if (inet_pton(AF_INET, name, &numeric) == 1) {
    std::memset(out->bytes, 0, sizeof out->bytes);
    std::memcpy(out->bytes, &numeric.s_addr, 4);
    return 0;
  }
  // Shared between caller and helper: whichever finishes last frees it, so a late answer still has
  // somewhere to go after the caller has left.
  auto state = std::make_shared<LookupState>();
  // The helper may outlive the caller's string, so it works on its own copy.
  std::string host(name);
  std::thread([state, host]() {
    addrinfo hints{};
    // Asking for IPv4 only is what makes the cast of the first entry to sockaddr_in valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    // Locked only after the lookup has ended. Holding the mutex during getaddrinfo would keep the
    // caller from returning at its deadline, since wait_for must take the mutex again first.
    std::lock_guard<std::mutex> lock(state->mutex);
    if (rc == 0 && list) {
      const auto* sa = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
      std::memcpy(state->address.bytes, &sa->sin_addr.s_addr, 4);
      state->result = 0;
    }
    if (list) freeaddrinfo(list);
    state->finished = true;
    state->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(state->mutex);
  // The predicate covers both a helper that finished before the wait began and a spurious wake-up.
  if (!state->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state->finished; }))
    return kHostSockLookupTimedOut;
  if (state->result == 0) *out = state->address;
  return state->result;
}

std::mutex& resolverMutex() {
  static std::mutex m;
  return m;
}

HostResolver& resolverSlot() {
  static HostResolver r;
  return r;
}

}  // namespace

HostInetAddress hostInetAddressV4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  HostAllocScope hostAllocScope;
  // The braces zero the 12 unused bytes, which the comparison of whole records relies on.
  HostInetAddress out{};
  out.bytes[0] = a;
  out.bytes[1] = b;
  out.bytes[2] = c;
  out.bytes[3] = d;
  return out;
}

bool hostInetAddressEqual(const HostInetAddress& x, const HostInetAddress& y) {
  HostAllocScope hostAllocScope;
  return std::memcmp(x.bytes, y.bytes, sizeof x.bytes) == 0;
}

namespace {

struct OwnAddress {
  std::mutex mutex;
  bool set = false;
  HostInetAddress address{};
};

OwnAddress& ownAddress() {
  static OwnAddress own;
  return own;
}

struct Injected {
  HostInetAddress from;
  int port;
  std::vector<std::uint8_t> bytes;
};

// One mutex covers the hook and the queues. The queues are keyed by socket id and keep datagrams
// in the order they were injected.
struct DatagramSeam {
  std::mutex mutex;
  HostDatagramSendHook hook;
  std::map<int, std::deque<Injected>> injected;
};

DatagramSeam& datagramSeam() {
  static DatagramSeam seam;
  return seam;
}

// Binds a new socket to the own address (and port) when one is set.
bool bindOwn(int fd, int port, bool always) {
  HostInetAddress own{};
  const bool set = hostOwnAddress(&own);
  // hostTcpConnect passes false for always: without an own address it leaves the local end to
  // connect. hostUdpOpen passes true, since its socket needs the requested port either way.
  if (!set && !always) return true;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  if (set)
    sa = toSockaddr(own, port);
  else
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
  return bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

}  // namespace

void hostSetOwnAddress(const HostInetAddress* address) {
  HostAllocScope hostAllocScope;
  OwnAddress& own = ownAddress();
  std::lock_guard<std::mutex> lock(own.mutex);
  // Affects sockets opened from now on; those already bound keep their address.
  own.set = address != nullptr;
  own.address = address ? *address : HostInetAddress{};
}

bool hostOwnAddress(HostInetAddress* out) {
  HostAllocScope hostAllocScope;
  OwnAddress& own = ownAddress();
  std::lock_guard<std::mutex> lock(own.mutex);
  // out is left untouched when no address is set, so callers must look at the result before using
  // it.
  if (own.set && out) *out = own.address;
  return own.set;
}

HostDatagramSendHook hostSetDatagramSendHook(HostDatagramSendHook hook) {
  HostAllocScope hostAllocScope;
  DatagramSeam& seam = datagramSeam();
  std::lock_guard<std::mutex> lock(seam.mutex);
  HostDatagramSendHook old = std::move(seam.hook);
  seam.hook = std::move(hook);
  return old;
}

int hostUdpInject(int id, const HostInetAddress& from, int fromPort, const void* data, int length) {
  HostAllocScope hostAllocScope;
  // 65507 is the largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP
  // header.
  if (id < 0 || length < 0 || length > 65507 || (length > 0 && !data)) return kHostSockFailed;
  // A cheap query that fails when the id is not an open descriptor, so no queue is made for it.
  if (fcntl(id, F_GETFD) < 0) return kHostSockBadSocket;
  DatagramSeam& seam = datagramSeam();
  std::lock_guard<std::mutex> lock(seam.mutex);
  const auto* p = static_cast<const std::uint8_t*>(data);
  seam.injected[id].push_back(Injected{from, fromPort, std::vector<std::uint8_t>(p, p + length)});
  return 0;
}

int hostTcpConnect(const HostInetAddress& to, int port) {
  HostAllocScope hostAllocScope;
  if (port < 0 || port > 65535) return kHostSockFailed;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return mapErrno(errno);
  if (!setNonBlocking(fd)) {
    // Saved before close, which may overwrite errno.
    int e = errno;
    close(fd);
    return mapErrno(e);
  }
  int one = 1;
  // Turns off the delay that gathers small writes into larger segments.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!bindOwn(fd, 0, false)) {
    int e = errno;
    close(fd);
    return mapErrno(e);
  }
  sockaddr_in sa = toSockaddr(to, port);
  // EINPROGRESS is the normal answer of a non-blocking connect; hostTcpConnectStatus tells later
  // how it ended.
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
    int e = errno;
    close(fd);
    return mapErrno(e);
  }
  return fd;
}

int hostTcpConnectStatus(int id) {
  HostAllocScope hostAllocScope;
  if (id < 0) return kHostSockBadSocket;
  pollfd p{id, POLLOUT, 0};
  int n = poll(&p, 1, 0);
  if (n < 0) return mapErrno(errno);
  if (p.revents & POLLNVAL) return kHostSockBadSocket;
  // No event yet means that the connect is still under way.
  if (n == 0) return 1;
  int err = 0;
  socklen_t len = sizeof err;
  // Writability alone does not mean success, as a refused connect also ends the wait. SO_ERROR
  // holds the outcome, and reading it clears it, so callers should keep the failure returned here.
  if (getsockopt(id, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return mapErrno(errno);
  if (err != 0) return mapErrno(err);
  if (!(p.revents & POLLOUT)) return kHostSockFailed;
  return 0;
}

int hostUdpOpen(int localPort) {
  HostAllocScope hostAllocScope;
  if (localPort < 0 || localPort > 65535) return kHostSockFailed;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return mapErrno(errno);
  if (!setNonBlocking(fd)) {
    int e = errno;
    close(fd);
    return mapErrno(e);
  }
  if (!bindOwn(fd, localPort, true)) {
    int e = errno;
    close(fd);
    return mapErrno(e);
  }
  return fd;
}

int hostSockLocalPort(int id) {
  HostAllocScope hostAllocScope;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(id, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return mapErrno(errno);
  return ntohs(sa.sin_port);
}

int hostSockSend(int id, const void* data, int length) {
  HostAllocScope hostAllocScope;
  if (!validLength(data, length)) return kHostSockFailed;
  if (length == 0) return 0;
  // MSG_NOSIGNAL turns the process-ending SIGPIPE into an EPIPE result. The host may take fewer
  // bytes than offered, so the caller must send the rest itself.
  ssize_t n = send(id, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) return mapErrno(errno);
  return static_cast<int>(n);
}

int hostSockRecv(int id, void* data, int length) {
  HostAllocScope hostAllocScope;
  // A zero length is refused because recv would return 0 for it, which is read below as the end of
  // the stream.
  if (!validLength(data, length) || length == 0) return kHostSockFailed;
  ssize_t n = recv(id, data, static_cast<size_t>(length), MSG_DONTWAIT);
  if (n < 0) return mapErrno(errno);
  if (n == 0) return kHostSockClosed;
  return static_cast<int>(n);
}

int hostUdpSendTo(int id, const HostInetAddress& to, int port, const void* data, int length) {
  HostAllocScope hostAllocScope;
  if (!validLength(data, length) || port < 0 || port > 65535) return kHostSockFailed;
  HostDatagramSendHook hook;
  {
    DatagramSeam& seam = datagramSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    // Copied so that the hook runs unlocked: it may call hostUdpInject, which takes the same mutex
    // and would otherwise deadlock.
    hook = seam.hook;
  }
  // A datagram the hook took over counts as sent in full, even if the hook drops it.
  if (hook && hook(id, to, port, data, length)) return length;
  return hostUdpSendToDirect(id, to, port, data, length);
}

int hostUdpSendToDirect(int id, const HostInetAddress& to, int port, const void* data, int length) {
  HostAllocScope hostAllocScope;
  if (!validLength(data, length) || port < 0 || port > 65535) return kHostSockFailed;
  sockaddr_in sa = toSockaddr(to, port);
  ssize_t n = sendto(id, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT,
                     reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (n < 0) return mapErrno(errno);
  return static_cast<int>(n);
}

int hostUdpRecvFrom(int id, HostInetAddress* from, int* fromPort, void* data, int length) {
  HostAllocScope hostAllocScope;
  if (!validLength(data, length)) return kHostSockFailed;
  {
    DatagramSeam& seam = datagramSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    auto q = seam.injected.find(id);
    if (q != seam.injected.end() && !q->second.empty()) {
      Injected d = std::move(q->second.front());
      q->second.pop_front();
      // A datagram longer than the buffer is cut and its rest is lost, as with a real one: 100
      // bytes read into 64 return 64, and the next call gets the next datagram. A result of 0 is
      // an empty datagram, not a failure.
      const int n = std::min(length, static_cast<int>(d.bytes.size()));
      if (n > 0) std::memcpy(data, d.bytes.data(), static_cast<size_t>(n));
      if (from) *from = d.from;
      if (fromPort) *fromPort = d.port;
      return n;
    }
  }
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ssize_t n = recvfrom(id, data, static_cast<size_t>(length), MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) return mapErrno(errno);
  fromSockaddr(sa, from, fromPort);
  return static_cast<int>(n);
}

int hostSockClose(int id) {
  HostAllocScope hostAllocScope;
  if (id < 0) return kHostSockBadSocket;
  {
    DatagramSeam& seam = datagramSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    // Must precede close. The host reuses descriptor numbers, so a new socket could otherwise
    // inherit these datagrams, or lose its own to a late erase.
    seam.injected.erase(id);
  }
  if (close(id) != 0) return mapErrno(errno);
  return 0;
}

int hostSockPoll(HostPollEntry* entries, int count, int waitMs) {
  HostAllocScope hostAllocScope;
  if (count < 0 || (count > 0 && !entries)) return kHostSockFailed;
  std::vector<pollfd> fds(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    short events = 0;
    // POLLRDHUP has to be asked for, so a peer that closed only its sending side is noticed just
    // for entries that want to read. The host reports POLLHUP, POLLERR and POLLNVAL unasked.
    if (entries[i].wanted & kHostPollRead) events |= POLLIN | POLLRDHUP;
    if (entries[i].wanted & kHostPollWrite) events |= POLLOUT;
    fds[static_cast<size_t>(i)] = pollfd{entries[i].id, events, 0};
    entries[i].happened = 0;
  }
  // poll takes a negative wait as endless, so it is turned into no wait at all.
  int n = poll(fds.data(), static_cast<nfds_t>(count), waitMs < 0 ? 0 : waitMs);
  if (n < 0) return mapErrno(errno);
  int seen = 0;
  for (int i = 0; i < count; ++i) {
    const pollfd& p = fds[static_cast<size_t>(i)];
    unsigned short got = 0;
    bool gone = (p.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0;
    if ((p.revents & POLLIN) && (entries[i].wanted & kHostPollRead)) {
      // A closed or reset stream also polls as readable; it counts as
      // readable only while unread bytes remain, so that a receiver takes
      // the last bytes before it learns that the peer is gone.
      int pending = 1;
      if (gone) {
        int type = 0;
        socklen_t len = sizeof type;
        // FIONREAD replaces pending with the count of unread bytes. For a closed stream with none
        // left it is 0, and only the hang-up is reported. Other socket types keep the 1, since an
        // empty datagram also has to be received.
        if (getsockopt(p.fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM &&
            ioctl(p.fd, FIONREAD, &pending) != 0)
          pending = 0;
      }
      if (pending > 0) got |= kHostPollRead;
    }
    if ((p.revents & POLLOUT) && (entries[i].wanted & kHostPollWrite)) got |= kHostPollWrite;
    if (gone) got |= kHostPollHangUp;
    // Hang-up gets through even when not wanted. With wanted 1 and got 5, the mask is 1 | 4 and
    // happened is 5.
    entries[i].happened = got & static_cast<unsigned short>(entries[i].wanted | kHostPollHangUp);
    if (entries[i].happened) ++seen;
  }
  return seen;
}

HostResolver hostSetResolver(HostResolver resolver) {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(resolverMutex());
  HostResolver old = std::move(resolverSlot());
  resolverSlot() = std::move(resolver);
  return old;
}

int hostResolve(const char* name, unsigned timeoutMs, int retries, HostInetAddress* out) {
  HostAllocScope hostAllocScope;
  if (!out) return kHostSockFailed;
  std::memset(out->bytes, 0, sizeof out->bytes);
  if (!name || !*name) return kHostSockLookupFailed;
  HostResolver resolver;
  {
    std::lock_guard<std::mutex> lock(resolverMutex());
    // Copied so that a slow lookup does not hold the mutex, and so that the resolver may itself be
    // replaced meanwhile.
    resolver = resolverSlot();
  }
  int result = kHostSockLookupFailed;
  // Each attempt gets the full deadline: 2 retries at 1000 ms can keep the caller waiting about
  // 3000 ms. Negative retries still allow one attempt.
  for (int attempt = 0; attempt <= (retries < 0 ? 0 : retries); ++attempt) {
    // A fresh record for each attempt keeps whatever a failed one wrote out of the caller's
    // result.
    HostInetAddress found{};
    result = resolver ? resolver(name, timeoutMs, &found) : systemResolve(name, timeoutMs, &found);
    if (result == 0) {
      *out = found;
      return 0;
    }
  }
  // A replaced resolver may fail with a positive number; it becomes a lookup failure so that
  // failures stay negative.
  return result < 0 ? result : kHostSockLookupFailed;
}

int hostLocalAddress(HostInetAddress* out) {
  HostAllocScope hostAllocScope;
  if (!out) return kHostSockFailed;
  if (hostOwnAddress(out)) return 0;
  *out = hostInetAddressV4(127, 0, 0, 1);
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return mapErrno(errno);
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface may be listed without an address, so the pointer is tested before its family is
    // read.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    fromSockaddr(*reinterpret_cast<const sockaddr_in*>(i->ifa_addr), out, nullptr);
    break;
  }
  freeifaddrs(list);
  return 0;
}

int hostAddressToText(const HostInetAddress& address, char* text, int size) {
  HostAllocScope hostAllocScope;
  if (!text || size <= 0) return kHostSockFailed;
  int n = std::snprintf(text, static_cast<size_t>(size), "%d.%d.%d.%d", address.bytes[0], address.bytes[1],
                        address.bytes[2], address.bytes[3]);
  if (n < 0 || n >= size) return kHostSockFailed;
  return 0;
}
