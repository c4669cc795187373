#include "tests/support/console_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace {

std::uint32_t key(const HostInetAddress& x) {
  return std::uint32_t(x.bytes[0]) << 24 | std::uint32_t(x.bytes[1]) << 16 | std::uint32_t(x.bytes[2]) << 8 |
         x.bytes[3];
}

bool sockName(int fd, HostInetAddress* address, int* port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return false;
  *address = HostInetAddress{};
  std::memcpy(address->bytes, &sa.sin_addr.s_addr, 4);
  *port = ntohs(sa.sin_port);
  return true;
}

int openOutside(const HostInetAddress& address, int* port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("console network: no socket");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  std::memcpy(&sa.sin_addr.s_addr, address.bytes, 4);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    throw std::runtime_error("console network: cannot bind a translation port");
  }
  HostInetAddress bound;
  sockName(fd, &bound, port);
  return fd;
}

std::atomic<int> blocksTaken{0};

}  // namespace

ConsoleNetwork::ConsoleNetwork() {
  const int n = blocksTaken++;
  a = static_cast<std::uint8_t>(40 + (::getpid() / 250 + n / 250) % 200);
  b = static_cast<std::uint8_t>((::getpid() + n) % 250);
  hostSetDatagramSendHook(
      [this](int id, const HostInetAddress& to, int port, const void* data, int length) {
        return take(id, to, port, data, length);
      });
}

ConsoleNetwork::~ConsoleNetwork() {
  hostSetDatagramSendHook(nullptr);
  for (Translation& t : translations)
    for (auto& [k, m] : t.mappings) ::close(m.outsideFd);
}

HostInetAddress ConsoleNetwork::at(int n) const { return hostInetAddressV4(127, a, b, static_cast<std::uint8_t>(n)); }

std::string ConsoleNetwork::text(int n) const {
  return "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(n);
}

void ConsoleNetwork::setImpairment(const HostNetImpairment& impairment, std::uint64_t seed) {
  impairer = HostNetImpairer(seed);
  impairer.setImpairment(impairment);
  impaired = true;
}

void ConsoleNetwork::translate(int publicHost, const std::vector<int>& insideHosts) {
  Translation t;
  t.publicAddress = at(publicHost);
  for (int h : insideHosts) t.inside.push_back(at(h));
  translations.push_back(std::move(t));
}

void ConsoleNetwork::renumber(int insideHost) {
  const std::uint32_t k = key(at(insideHost));
  for (Translation& t : translations)
    for (auto m = t.mappings.begin(); m != t.mappings.end();) {
      if (m->first.first == k) {
        ::close(m->second.outsideFd);
        m = t.mappings.erase(m);
      } else {
        ++m;
      }
    }
}

ConsoleNetwork::Translation* ConsoleNetwork::insideOf(const HostInetAddress& address) {
  for (Translation& t : translations)
    for (const HostInetAddress& i : t.inside)
      if (hostInetAddressEqual(i, address)) return &t;
  return nullptr;
}

ConsoleNetwork::Mapping* ConsoleNetwork::mappingFor(Translation& t, const HostInetAddress& address, int port,
                                                    int socket) {
  auto k = std::make_pair(key(address), port);
  auto m = t.mappings.find(k);
  if (m == t.mappings.end()) {
    Mapping fresh{socket, -1, 0};
    fresh.outsideFd = openOutside(t.publicAddress, &fresh.outsidePort);
    m = t.mappings.emplace(k, fresh).first;
  }
  m->second.insideSocket = socket;
  return &m->second;
}

bool ConsoleNetwork::take(int id, const HostInetAddress& to, int port, const void* data, int length) {
  HostInetAddress from;
  int fromPort = 0;
  if (!sockName(id, &from, &fromPort) || from.bytes[0] != 127 || from.bytes[1] != a || from.bytes[2] != b)
    return false;
  ++sent;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  Translation* t = insideOf(from);
  if (t && !insideOf(to)) {
    Mapping* m = mappingFor(*t, from, fromPort, id);
    if (hostInetAddressEqual(to, t->publicAddress)) {
      for (auto& [k, back] : t->mappings)
        if (back.outsidePort == port)
          deliver(true, back.insideSocket, t->publicAddress, m->outsidePort, bytes, length);
      return true;
    }
    deliver(false, m->outsideFd, to, port, bytes, length);
    return true;
  }
  deliver(false, id, to, port, bytes, length);
  return true;
}

void ConsoleNetwork::deliver(bool inject, int socket, const HostInetAddress& address, int port,
                             const std::uint8_t* data, int length) {
  if (!impaired) return release(Held{clockMs, inject, socket, address, port, {data, data + length}});
  for (HostNetImpairer::Copy& c : impairer.apply(data, length)) {
    Held h{clockMs + c.delay_ms, inject, socket, address, port, std::move(c.bytes)};
    if (c.delay_ms == 0)
      release(h);
    else
      held.push_back(std::move(h));
  }
}

void ConsoleNetwork::release(const Held& h) {
  const int n = static_cast<int>(h.bytes.size());
  if (h.inject)
    hostUdpInject(h.socket, h.address, h.port, h.bytes.data(), n);
  else
    hostUdpSendToDirect(h.socket, h.address, h.port, h.bytes.data(), n);
}

void ConsoleNetwork::step(std::uint32_t ms) {
  clockMs += ms;
  std::stable_sort(held.begin(), held.end(), [](const Held& x, const Held& y) { return x.due < y.due; });
  std::size_t due = 0;
  while (due < held.size() && held[due].due <= clockMs) release(held[due++]);
  held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(due));
  for (Translation& t : translations)
    for (auto& [k, m] : t.mappings)
      for (;;) {
        std::uint8_t buffer[2048];
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ssize_t n = ::recvfrom(m.outsideFd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa),
                               &len);
        if (n < 0) break;
        HostInetAddress source{};
        std::memcpy(source.bytes, &sa.sin_addr.s_addr, 4);
        hostUdpInject(m.insideSocket, source, ntohs(sa.sin_port), buffer, static_cast<int>(n));
      }
}
