#include "tests/support/lobby_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <tomcrypt.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "frontend/core/base/vitimer.h"
#include "platform/feclock.h"
#include "platform/kernel.h"

// ---- Byte builders -------------------------------------------------------

WireBytes& WireBytes::u8(std::uint8_t v) {
  data.push_back(v);
  return *this;
}

WireBytes& WireBytes::u16(std::uint16_t v) {
  data.push_back(static_cast<std::uint8_t>(v));
  data.push_back(static_cast<std::uint8_t>(v >> 8));
  return *this;
}

WireBytes& WireBytes::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}

WireBytes& WireBytes::be32(std::uint32_t v) {
  for (int i = 3; i >= 0; --i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}

WireBytes& WireBytes::str8(const std::string& s) {
  data.insert(data.end(), s.begin(), s.end());
  data.push_back(0);
  return *this;
}

WireBytes& WireBytes::str16(const std::u16string& s) {
  u32(static_cast<std::uint32_t>(s.size()));
  for (char16_t c : s) u16(static_cast<std::uint16_t>(c));
  return *this;
}

WireBytes& WireBytes::raw(const std::string& s) {
  data.insert(data.end(), s.begin(), s.end());
  return *this;
}

WireBytes& WireBytes::raw(const Bytes& b) {
  data.insert(data.end(), b.begin(), b.end());
  return *this;
}

WireBytes& WireBytes::response(std::uint16_t type, std::uint32_t track, std::uint32_t result) {
  return u16(type).u32(track).u32(result);
}

WireBytes& WireBytes::notification(std::uint16_t type) { return u16(type).u32(0); }

Bytes WireBytes::frame() const { return frameOf(data); }

Bytes frameOf(const Bytes& payload) {
  WireBytes w;
  w.be32(static_cast<std::uint32_t>(payload.size() + 4)).raw(payload);
  return w.bytes();
}

Bytes keepAliveFrame() { return Bytes{0, 0, 0, 4}; }

std::uint8_t WireReader::u8() {
  if (!good || pos + 1 > data.size()) return good = false, 0;
  return data[pos++];
}

std::uint16_t WireReader::u16() {
  std::uint16_t lo = u8();
  std::uint16_t hi = u8();
  return static_cast<std::uint16_t>(lo | (hi << 8));
}

std::uint32_t WireReader::u32() {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(u8()) << (8 * i);
  return v;
}

std::string WireReader::bytes(std::size_t n) {
  if (!good || pos + n > data.size()) return good = false, std::string();
  std::string out(reinterpret_cast<const char*>(data.data() + pos), n);
  pos += n;
  return out;
}

std::string WireReader::str8() {
  std::string out;
  while (good) {
    std::uint8_t c = u8();
    if (!good || c == 0) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::u16string WireReader::str16() {
  std::uint32_t n = u32();
  std::u16string out;
  for (std::uint32_t i = 0; i < n && good; ++i) out.push_back(static_cast<char16_t>(u16()));
  return out;
}

// ---- The server's own sealing --------------------------------------------

std::string testSeal(const std::string& key, const std::string& plain) {
  if (key.size() < 32) throw std::runtime_error("test keys are 32 bytes");
  symmetric_key k;
  rijndael_setup(reinterpret_cast<const unsigned char*>(key.data()), 32, 0, &k);
  std::size_t blocks = plain.size() / 16 + 1;
  std::string padded(blocks * 16, '\0');
  std::memcpy(&padded[0], plain.data(), plain.size());
  std::string out;
  WireBytes len;
  len.u32(static_cast<std::uint32_t>(plain.size()));
  out.assign(len.bytes().begin(), len.bytes().end());
  for (std::size_t b = 0; b < blocks; ++b) {
    unsigned char ct[16];
    rijndael_ecb_encrypt(reinterpret_cast<const unsigned char*>(padded.data() + 16 * b), ct, &k);
    out.append(reinterpret_cast<const char*>(ct), 16);
  }
  return out;
}

bool testOpen(const std::string& key, const std::string& sealed, std::string& plain) {
  plain.clear();
  if (sealed.size() < 4 || key.size() < 32) return false;
  Bytes b(sealed.begin(), sealed.end());
  WireReader r(b);
  std::uint32_t n = r.u32();
  std::size_t blocks = (sealed.size() - 4) / 16;
  if (n > blocks * 16) return false;
  symmetric_key k;
  rijndael_setup(reinterpret_cast<const unsigned char*>(key.data()), 32, 0, &k);
  std::string out;
  for (std::size_t i = 0; i < blocks; ++i) {
    unsigned char pt[16];
    rijndael_ecb_decrypt(reinterpret_cast<const unsigned char*>(sealed.data() + 4 + 16 * i), pt, &k);
    out.append(reinterpret_cast<const char*>(pt), 16);
  }
  plain = out.substr(0, n);
  return true;
}

// ---- Listener --------------------------------------------------------------

LobbyListener::LobbyListener() : LobbyListener("127.0.0.1", 0) {}

LobbyListener::LobbyListener(const std::string& address, int port) {
  listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd < 0) throw std::runtime_error("test server: no socket");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 || (ntohl(sa.sin_addr.s_addr) >> 24) != 127)
    throw std::runtime_error("test server: not a loopback address: " + address);
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  if (port != 0) {
    int on = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  if (::bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listenFd, 16) != 0)
    throw std::runtime_error("test server: cannot listen on " + address + ":" + std::to_string(port));
  socklen_t len = sizeof sa;
  ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
  listenPort = ntohs(sa.sin_port);
}

LobbyListener::~LobbyListener() {
  for (Session& s : sessions)
    if (s.fd >= 0) ::close(s.fd);
  if (listenFd >= 0) ::close(listenFd);
}

void LobbyListener::stopListening() {
  if (listenFd >= 0) ::close(listenFd);
  listenFd = -1;
}

bool LobbyListener::sessionOpen(int session) const {
  return session >= 0 && session < static_cast<int>(sessions.size()) && sessions[session].fd >= 0;
}

bool LobbyListener::sessionClosedByPeer(int session) const {
  return session >= 0 && session < static_cast<int>(sessions.size()) && sessions[session].peerClosed;
}

std::size_t LobbyListener::pendingBytes(int session) const {
  return sessionOpen(session) ? sessions[session].inbox.size() : 0;
}

std::vector<int> LobbyListener::fds() const {
  std::vector<int> out;
  if (listenFd >= 0) out.push_back(listenFd);
  for (const Session& s : sessions)
    if (s.fd >= 0 && !s.peerClosed) out.push_back(s.fd);
  return out;
}

int LobbyListener::countOfType(int type) const {
  int n = 0;
  for (const ReceivedFrame& f : received) n += f.type == type;
  return n;
}

void LobbyListener::sendRaw(int session, const Bytes& bytes) {
  if (!sessionOpen(session)) throw std::runtime_error("test server: no such session");
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::send(sessions[session].fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{sessions[session].fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) throw std::runtime_error("test server: send failed");
    at += static_cast<std::size_t>(n);
  }
}

void LobbyListener::reset(int session) {
  if (!sessionOpen(session)) return;
  linger l{1, 0};
  ::setsockopt(sessions[session].fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(sessions[session].fd);
  sessions[session].fd = -1;
}

void LobbyListener::close(int session) {
  if (!sessionOpen(session)) return;
  ::close(sessions[session].fd);
  sessions[session].fd = -1;
}

void LobbyListener::readSession(int index) {
  Session& s = sessions[static_cast<std::size_t>(index)];
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    ssize_t n = ::recv(s.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
      s.inbox.insert(s.inbox.end(), buffer.begin(), buffer.begin() + n);
      continue;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) s.peerClosed = true;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
}

void LobbyListener::pump() {
  for (;;) {
    if (listenFd < 0) break;
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    // Answers go out at once, never held back waiting for an acknowledgement.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sessions.push_back(Session{fd, {}, false});
    ++accepted;
  }
  std::vector<ReceivedFrame> arrived;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (sessions[i].fd < 0) continue;
    readSession(static_cast<int>(i));
    Bytes& in = sessions[i].inbox;
    for (;;) {
      if (in.size() < 4) break;
      std::uint32_t len = (std::uint32_t(in[0]) << 24) | (std::uint32_t(in[1]) << 16) | (std::uint32_t(in[2]) << 8) |
                          std::uint32_t(in[3]);
      if (len < 4) throw std::runtime_error("test server: the client sent an invalid frame length");
      if (in.size() < len) break;
      Bytes payload(in.begin() + 4, in.begin() + len);
      in.erase(in.begin(), in.begin() + len);
      if (payload.empty()) continue;
      ReceivedFrame f;
      f.session = static_cast<int>(i);
      WireReader r(payload);
      f.type = r.u16();
      f.track = r.u32();
      f.gameCode = r.u32();
      f.payload = std::move(payload);
      arrived.push_back(std::move(f));
    }
  }
  for (const ReceivedFrame& f : arrived) {
    received.push_back(f);
    if (onFrame) onFrame(*this, f);
  }
}

// ---- Server ----------------------------------------------------------------

LobbyTestServer::LobbyTestServer(const Keys& keys_) : LobbyTestServer(keys_, "127.0.0.1", 0) {}

LobbyTestServer::LobbyTestServer(const Keys& keys_, const std::string& gatewayAddress, int gatewayPort)
    : LobbyTestServer(keys_, gatewayAddress, gatewayPort, false) {}

LobbyTestServer::LobbyTestServer(const Keys& keys_, const std::string& address, int gatewayPort, bool lobbyThere)
    : gateway(address, gatewayPort), lobby(lobbyThere ? address : std::string("127.0.0.1"), 0), keys(keys_) {
  if (lobbyThere) lobbyAddress = address;
  auto answer = [this](LobbyListener& l, const ReceivedFrame& f) {
    WireReader r(f.payload, f.body);
    if (f.type == 67) {
      trailersOk = trailersOk && r.u32() == 9 && r.ok() && r.remaining() == 0;
      if (!answerAddress) return;
      WireBytes w;
      w.response(67, f.track, addressResult).str8(lobbyAddress).u32(std::uint32_t(lobby.port()) | (portHighBits << 16));
      l.sendFrame(f.session, w);
    } else if (f.type == 39) {
      std::uint32_t n = r.u32();
      std::string text = r.bytes(n);
      trailersOk = trailersOk && r.u32() == 9 && r.ok() && r.remaining() == 0;
      publicKeyMatched = text == keys.publicKey;
      if (!answerKey) return;
      std::string sealed = sealedKeyOverride.empty() ? testSeal(keys.privateKey, keys.sessionKey) : sealedKeyOverride;
      WireBytes w;
      w.response(39, f.track, keyResult).u32(static_cast<std::uint32_t>(sealed.size())).raw(sealed);
      l.sendFrame(f.session, w);
    } else if (lobbyScript) {
      lobbyScript(l, f);
    }
  };
  gateway.onFrame = answer;
  lobby.onFrame = answer;
}

// ---- Clock -----------------------------------------------------------------

void runLobbyTest(const std::function<void()>& body) {
  hostKernelInit();
  hostFeTimerReset();
  hostKernelRunMain([&] {
    VITimer::Init();
    body();
    VITimer::Close();
  });
  hostFeTimerReset();
  hostKernelShutdown();
}

void LobbyTestClock::advanceMs(std::uint64_t ms) {
  // One timer interrupt adds 2 every 2,034,505.2 ns.
  constexpr std::int64_t kInterruptNanos = 2'034'506;
  std::uint64_t target = VITimer::GetTime() + ms;
  while (VITimer::GetTime() < target) {
    std::uint64_t left = (target - VITimer::GetTime() + 1) / 2;
    hostClockAdvance(left > 1 ? std::int64_t(left - 1) * kInterruptNanos : kInterruptNanos / 4);
  }
}

std::uint64_t LobbyTestClock::nowMs() const { return VITimer::GetTime(); }

bool runFramesUntil(const std::function<void()>& frame, const std::function<bool()>& done,
                    const std::function<std::vector<int>()>& sockets, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    frame();
    if (done()) return true;
    std::vector<pollfd> p;
    for (int fd : sockets())
      if (fd >= 0) p.push_back(pollfd{fd, POLLIN, 0});
    if (!p.empty()) ::poll(p.data(), p.size(), 1);
  }
  return false;
}
