// The lobby's framed TCP connections: frames of a 32-bit big-endian length
// that counts itself, then the payload; length 4 is a keep-alive.
//
// Input: one byte giving the largest payload the connection takes (in
// 16-byte units, at least 1), one byte of how many bytes the peer writes at
// a time (0: all at once), then the byte stream the peer sends. A loopback
// connection to a listener of this program is made, the peer writes the
// stream and closes, and the connection is given time until it has taken in
// everything or has closed; every frame's bytes are read by the handler.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "frontend/lobby/genericapi.h"
#include "frontend/lobby/tcpmanager.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "platform/log.h"

namespace {

// A loopback listener for the program's life.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      fuzzFinding("cannot listen on loopback");
    }
    port_ = ntohs(a.sin_port);
  }
  int port() const { return port_; }
  // The next connection, waiting at most a second; -1 when none came.
  int accept() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 1000) != 1) return -1;
    return ::accept(fd_, nullptr, nullptr);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Takes every frame and terminations.
struct Frames : TcpConnectionHandler {
  int frames = 0;
  bool ended = false;
  void OnRoutePacket(TcpConnection*, const unsigned char* payload, int length) override {
    ++frames;
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) sum += payload[i];
    (void)sum;
  }
  void OnTerminated(TcpConnection*) override { ended = true; }
};

}  // namespace

FUZZ_TARGET(lobby_tcp) {
  static Listener listener;
  FuzzInput in(data, size);
  const uint32_t maxPayload = 16u * (in.u8() + 1u);
  const size_t chunk = in.u8();
  std::vector<uint8_t> stream = in.rest();
  fuzzMustNotStop([&] {
    TcpManager::TcpParams params;
    params.maxPayload = maxPayload;
    auto* manager = new TcpManager(params);
    TcpConnection* c = manager->EstablishConnection("127.0.0.1", static_cast<unsigned short>(listener.port()), 2000);
    Frames handler;
    if (c) c->SetHandler(&handler);
    const int peer = listener.accept();
    for (int i = 0; c && i < 50 && !c->IsConnected() && !c->IsClosed(); ++i) manager->GiveTime(0, 10, 10);
    if (peer >= 0) {
      for (size_t at = 0; at < stream.size();) {
        const size_t n = chunk ? std::min(chunk, stream.size() - at) : stream.size() - at;
        if (::send(peer, stream.data() + at, n, MSG_NOSIGNAL) <= 0) break;
        at += n;
        if (chunk) manager->GiveTime(0, 1, 1);
      }
      ::shutdown(peer, SHUT_WR);
    }
    for (int i = 0; c && i < 200 && !c->IsClosed(); ++i) manager->GiveTime(0, 5, 5);
    hostPrintf("lobby_tcp: %d frames, %s\n", handler.frames, handler.ended ? "ended" : "open");
    if (peer >= 0) ::close(peer);
    if (c) c->Release();
    manager->Release();
  });
  return 0;
}

FUZZ_SEEDS(lobby_tcp) {
  auto frame = [](std::vector<uint8_t>& out, const std::vector<uint8_t>& payload) {
    const uint32_t n = static_cast<uint32_t>(payload.size() + 4);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(n >> s));
    out.insert(out.end(), payload.begin(), payload.end());
  };
  std::vector<uint8_t> stream;
  frame(stream, {0x2E, 0, 0, 0, 0, 0, 1, 0, 'h', 0});  // a notification
  frame(stream, {});                                     // a keep-alive
  frame(stream, std::vector<uint8_t>(300, 7));
  frame(stream, {0x16, 0, 9, 0, 0, 0, 0, 0, 0, 0});
  FuzzInputWriter whole, pieces;
  whole.u8(63).u8(0).bytes(stream);
  pieces.u8(15).u8(3).bytes(stream);
  return {{"frames", whole.out}, {"frames-in-pieces", pieces.out}};
}
