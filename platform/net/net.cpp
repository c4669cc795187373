/*
 * Carries the network interface over non-blocking IPv4 sockets. open builds a Connection and files
 * it under a number; later calls look the number up with find, which hands back a shared pointer,
 * so socket calls and waits on it run without the mutex held. Sends and receives try the socket
 * first and poll only when it would block, and errno values become HOST_NET codes through
 * fromErrno. hostNet chooses between this stack and an installed one under a separate mutex.
 */
#include "platform/net/net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/hostmem.h"

namespace {

// How long a name lookup may take.
constexpr unsigned kLookupTimeoutMs = 5000;

int fromErrno(int e) {
  switch (e) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same value, a second case label would not compile, hence the
    // preprocessor test.
    case EWOULDBLOCK:
#endif
      return HOST_NET_TIMEOUT;
    case ECONNREFUSED:
      return HOST_NET_REFUSED;
    case ENETUNREACH:
    case EHOSTUNREACH:
      return HOST_NET_NO_ROUTE;
    case ENETDOWN:
      return HOST_NET_LINK_DOWN;
    case ENOBUFS:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
      return HOST_NET_NO_RESOURCES;
    case ECONNRESET:
      return HOST_NET_RESET;
    case ENOTCONN:
      return HOST_NET_NO_CONNECTION;
    case EADDRINUSE:
      return HOST_NET_ALREADY_EXISTS;
    case EINVAL:
    case EMSGSIZE:
    case EAFNOSUPPORT:
      return HOST_NET_INVALID_ARGUMENT;
    case EINTR:
      return HOST_NET_ABORT;
    default:
      return HOST_NET_INVALID_CALL;
  }
}

// The port is cut to 16 bits, so -1 would become 65535; open therefore turns a negative port into
// 0 before calling this.
sockaddr_in toSockaddr(HostInetAddress addr, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(hostNetIp(addr));
  sa.sin_port = htons(static_cast<uint16_t>(port));
  return sa;
}

// Owns both descriptors and closes them when the last shared pointer goes. A call still using the
// connection thus keeps its descriptor number from being reused under it. The -1 defaults let a
// half-opened connection be destroyed at any step of open.
struct Connection {
  int fd = -1;
  int wake = -1;  // eventfd that ends a waiting receive
  HostNetKind kind = HOST_NET_UDP;
  ~Connection() {
    if (fd >= 0) ::close(fd);
    if (wake >= 0) ::close(wake);
  }
};

// Waits until the connection is readable (1), the wait was interrupted (0)
// or the time-out passed (negative code).
int waitReadable(const Connection& c, int timeout_ms) {
  pollfd fds[2] = {{c.fd, POLLIN, 0}, {c.wake, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fromErrno(errno);
    if (n == 0) return HOST_NET_TIMEOUT;
    // The wake descriptor is checked first, so an interrupt wins when data is ready too. Reading
    // it resets its counter to zero, so several interrupts sent before this point end one wait,
    // not several.
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      ssize_t r = ::read(c.wake, &count, sizeof count);
      (void)r;
      return 0;
    }
    // An error or hang-up on the socket also lands here, and the caller's next recvfrom then
    // reports it.
    return 1;
  }
}

class SocketStack final : public HostNetStack {
 public:
  int init() override { return 0; }
  void term() override {}

  int interfaceAddress(HostInetAddress* out) override {
    {
      // The lock ends with this block, so hostLocalAddress runs without holding up other users of
      // the stack.
      std::lock_guard<std::mutex> lock(mutex_);
      if (haveInterface_) {
        *out = interface_;
        return 0;
      }
    }
    return hostLocalAddress(out) == 0 ? 0 : HOST_NET_LINK_DOWN;
  }

  int addressToText(HostInetAddress addr, char* text, int size) override {
    return hostAddressToText(addr, text, size) == 0 ? 0 : HOST_NET_INVALID_ARGUMENT;
  }

  int addressToName(HostInetAddress addr, char* name, int size) override {
    sockaddr_in sa = toSockaddr(addr, 0);
    // Checked before the cast below, which would turn a negative size into a huge unsigned one.
    if (size <= 0) return HOST_NET_INVALID_ARGUMENT;
    // NI_NAMEREQD makes a host without a name fail instead of yielding its address as text.
    int r = ::getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, name,
                          static_cast<socklen_t>(size), nullptr, 0, NI_NAMEREQD);
    return r == 0 ? 0 : HOST_NET_NO_ROUTE;
  }

  int nameToAddress(const char* name, HostInetAddress* out) override {
    return hostResolve(name, kLookupTimeoutMs, 0, out) == 0 ? 0 : HOST_NET_NO_ROUTE;
  }

  int open(HostNetKind kind, HostInetAddress local, int port) override {
    // Nothing is registered until the end, so each early return destroys c and closes what was
    // opened. The return value is worked out before that destructor runs, so its close calls
    // cannot disturb errno.
    auto c = std::make_shared<Connection>();
    c->kind = kind;
    int type = SOCK_DGRAM, protocol = 0;
    if (kind == HOST_NET_ICMP) type = SOCK_RAW, protocol = IPPROTO_ICMP;
    if (kind == HOST_NET_TCP_CONNECT || kind == HOST_NET_TCP_LISTEN) type = SOCK_STREAM;
    c->fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (c->fd < 0) return fromErrno(errno);
    c->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (c->wake < 0) return fromErrno(errno);
    if (kind == HOST_NET_TCP_LISTEN) {
      // Lets the listener bind its port again while old connections on it linger in TIME_WAIT.
      int on = 1;
      ::setsockopt(c->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (kind == HOST_NET_UDP) {
      // The local-network test start announces itself to the network's broadcast address.
      int on = 1;
      ::setsockopt(c->fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    // An ICMP socket without a given address stays unbound and so hears packets for any local
    // address. The other kinds always bind; port 0 makes the kernel pick one, which localAddress
    // can then report.
    if (kind != HOST_NET_ICMP || hostNetIp(local) != 0) {
      sockaddr_in sa = toSockaddr(local, port < 0 ? 0 : port);
      if (::bind(c->fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return fromErrno(errno);
    }
    if (kind == HOST_NET_TCP_LISTEN && ::listen(c->fd, 8) != 0) return fromErrno(errno);
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbers only go up, so a closed connection's number does not come to mean a newer one.
    int id = nextId_++;
    connections_[id] = c;
    return id;
  }

  int localAddress(int id, HostInetAddress* addr, int* port) override {
    auto c = find(id);
    if (!c) return HOST_NET_NO_CONNECTION;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(c->fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return fromErrno(errno);
    *addr = hostNetFromIp(ntohl(sa.sin_addr.s_addr));
    *port = ntohs(sa.sin_port);
    return 0;
  }

  // Drops only the table's reference; a call in progress keeps the descriptors open until it
  // returns. This does not wake a waiting receive, so interrupt must come before close: afterwards
  // the number is no longer found.
  int close(int id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_.erase(id) ? 0 : HOST_NET_NO_CONNECTION;
  }

  int sendTo(int id, const void* data, int length, int flags, HostInetAddress to, int port,
             int timeout_ms) override {
    auto c = find(id);
    if (!c) return HOST_NET_NO_CONNECTION;
    if (length < 0) return HOST_NET_INVALID_ARGUMENT;
    sockaddr_in sa = toSockaddr(to, port);
    for (;;) {
      // MSG_NOSIGNAL turns a write to a broken stream into an error return instead of a SIGPIPE
      // that could end the process.
      ssize_t n = ::sendto(c->fd, data, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL,
                           reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      if (n >= 0) return static_cast<int>(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fromErrno(errno);
      // The send buffer is full: wait for room, then go round and send again.
      pollfd p = {c->fd, POLLOUT, 0};
      int r = ::poll(&p, 1, timeout_ms);
      if (r <= 0) return r == 0 ? HOST_NET_TIMEOUT : fromErrno(errno);
    }
  }

  int recvFrom(int id, void* buffer, int capacity, int* flags, HostInetAddress* from, int* port,
               int timeout_ms) override {
    auto c = find(id);
    if (!c) return HOST_NET_NO_CONNECTION;
    for (;;) {
      // Zeroed on each round, so a sender that the kernel does not fill in reads as address 0 and
      // port 0.
      sockaddr_in sa{};
      socklen_t len = sizeof sa;
      // Datagrams report their whole length; a stream must not lose bytes.
      int truncate = c->kind == HOST_NET_UDP || c->kind == HOST_NET_ICMP ? MSG_TRUNC : 0;
      // With MSG_TRUNC, a 1500-byte datagram read into 1000 bytes returns 1500 while only 1000 are
      // written, so callers must compare the result with their capacity.
      ssize_t n = ::recvfrom(c->fd, buffer, static_cast<size_t>(capacity < 0 ? 0 : capacity),
                             MSG_DONTWAIT | truncate, reinterpret_cast<sockaddr*>(&sa), &len);
      if (n >= 0) {
        if (from) *from = hostNetFromIp(ntohl(sa.sin_addr.s_addr));
        if (port) *port = ntohs(sa.sin_port);
        if (flags) *flags = 0;
        return static_cast<int>(n);
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fromErrno(errno);
      if (timeout_ms == 0) return HOST_NET_TIMEOUT;
      int r = waitReadable(*c, timeout_ms);
      // An interrupted wait is reported as a time-out, so the caller cannot tell the two apart
      // from the code.
      if (r <= 0) return r == 0 ? HOST_NET_TIMEOUT : r;
      // Another thread may have taken the data between the poll and the retry; the zero then makes
      // the retry return HOST_NET_TIMEOUT.
      timeout_ms = 0;  // readable now: one more try, no second wait
    }
  }

  int recv(int id, void* buffer, int capacity, int timeout_ms) override {
    return recvFrom(id, buffer, capacity, nullptr, nullptr, nullptr, timeout_ms);
  }

  void interrupt(int id) override {
    auto c = find(id);
    if (!c) return;
    // The count stays in the eventfd until waitReadable reads it, so an interrupt sent just before
    // a receive begins to wait is not lost.
    uint64_t one = 1;
    ssize_t r = ::write(c->wake, &one, sizeof one);
    (void)r;
  }

  bool runsInline() const override { return false; }

  void setInterface(const HostInetAddress* addr) {
    std::lock_guard<std::mutex> lock(mutex_);
    haveInterface_ = addr != nullptr;
    if (addr) interface_ = *addr;
  }

 private:
  // The pointer is copied under the lock, so a close on another thread cannot free the connection
  // while the caller uses it.
  std::shared_ptr<Connection> find(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second;
  }

  // Guards the table, the next number and the chosen interface address.
  std::mutex mutex_;
  std::map<int, std::shared_ptr<Connection>> connections_;
  int nextId_ = 1;
  bool haveInterface_ = false;
  HostInetAddress interface_{};
};

SocketStack& sockets() {
  static SocketStack stack;
  return stack;
}

std::mutex& stackMutex() {
  static std::mutex m;
  return m;
}

// Returns a reference to the pointer so that hostNetSetStack can assign through it. Callers hold
// stackMutex.
HostNetStack*& installed() {
  static HostNetStack* stack = nullptr;
  return stack;
}

}  // namespace

// The lock covers only the choice. The reference is used after it is released, so an installed
// stack must outlive all callers that may still hold it.
HostNetStack& hostNet() {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(stackMutex());
  HostNetStack* s = installed();
  return s ? *s : sockets();
}

// Ownership stays with the caller. A null result means the real sockets were in use, and passing
// it back restores them.
HostNetStack* hostNetSetStack(HostNetStack* stack) {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(stackMutex());
  HostNetStack* old = installed();
  installed() = stack;
  return old;
}

void hostNetSetInterfaceAddress(const HostInetAddress* addr) {
  HostAllocScope hostAllocScope;
  // Goes to the real stack even while another one is installed, and takes effect there once that
  // one is removed.
  sockets().setInterface(addr);
}
