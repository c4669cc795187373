// A lobby service of our own for tests, on loopback only: a gateway
// listener that answers the server-address request with the loopback lobby
// port, and a lobby listener that completes the key exchange with per-test
// keys, opens sealed texts and answers scripted replies. Everything it sends
// is built by hand here (WireBytes), never with the client's own codec, so
// that the two cannot agree on a shared mistake. It is driven from the
// test's thread (pump), with non-blocking sockets, and can misbehave at the
// byte level: split writes, dribbled payloads, bad lengths, stalls, resets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Hand-written little-endian writer of lobby payloads, and the frame around
// them (big-endian u32 length counting itself).
class WireBytes {
 public:
  WireBytes& u8(std::uint8_t v);
  WireBytes& u16(std::uint16_t v);
  WireBytes& u32(std::uint32_t v);
  WireBytes& be32(std::uint32_t v);
  WireBytes& str8(const std::string& s);                   // bytes, then a zero byte
  WireBytes& str16(const std::u16string& s);               // u32 count, then units
  WireBytes& raw(const std::string& s);
  WireBytes& raw(const Bytes& b);
  // Response header: type, track identifier, result.
  WireBytes& response(std::uint16_t type, std::uint32_t track, std::uint32_t result);
  // Notification header: type, track identifier 0.
  WireBytes& notification(std::uint16_t type);
  const Bytes& bytes() const { return data; }
  // The bytes framed: length (payload + 4) big-endian, then the payload.
  Bytes frame() const;

 private:
  Bytes data;
};

Bytes frameOf(const Bytes& payload);
Bytes keepAliveFrame();

// Hand-written little-endian reader of what the client sent.
class WireReader {
 public:
  explicit WireReader(const Bytes& b, std::size_t at = 0) : data(b), pos(at) {}
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::string bytes(std::size_t n);
  std::string str8();
  std::u16string str16();
  bool ok() const { return good; }
  std::size_t remaining() const { return good && pos <= data.size() ? data.size() - pos : 0; }

 private:
  const Bytes& data;
  std::size_t pos;
  bool good = true;
};

// The server's own AES-256-ECB sealing (length-prefixed, zero-padded).
std::string testSeal(const std::string& key, const std::string& plain);
// Opens a sealed text; false when malformed.
bool testOpen(const std::string& key, const std::string& sealed, std::string& plain);

// A request as the server saw it.
struct ReceivedFrame {
  int session = -1;
  std::uint16_t type = 0;
  std::uint32_t track = 0;
  std::uint32_t gameCode = 0;
  Bytes payload;        // the whole payload, header included
  std::size_t body = 10;  // offset of the fields behind the request header
};

// One loopback TCP listener and the sessions it accepted.
class LobbyListener {
 public:
  // On 127.0.0.1, on a port the system chooses.
  LobbyListener();
  // On a given loopback address and port (a fixed port the client must find).
  LobbyListener(const std::string& address, int port);
  ~LobbyListener();
  LobbyListener(const LobbyListener&) = delete;
  LobbyListener& operator=(const LobbyListener&) = delete;

  int port() const { return listenPort; }
  // Accepts, reads and answers whatever is waiting; never blocks.
  void pump();

  // Called for every whole frame received (keep-alives excluded).
  std::function<void(LobbyListener&, const ReceivedFrame&)> onFrame;

  const std::vector<ReceivedFrame>& frames() const { return received; }
  int countOfType(int type) const;
  int acceptedCount() const { return accepted; }
  int lastSession() const { return accepted - 1; }
  bool sessionOpen(int session) const;
  // True once the client's end of the session is seen closed.
  bool sessionClosedByPeer(int session) const;

  // One write of the given bytes to a session.
  void sendRaw(int session, const Bytes& bytes);
  void sendFrame(int session, const WireBytes& payload) { sendRaw(session, payload.frame()); }
  // Closes a session with a reset (nothing is flushed) or an orderly close.
  void reset(int session);
  void close(int session);
  // Stops listening: further connects to the port are refused.
  void stopListening();
  // Bytes of a partial frame that a session holds (what the client sent
  // and did not finish).
  std::size_t pendingBytes(int session) const;
  // The listening socket and the open sessions, for an idle wait.
  std::vector<int> fds() const;

 private:
  struct Session {
    int fd = -1;
    Bytes inbox;
    bool peerClosed = false;
  };
  void readSession(int index);

  int listenFd = -1;
  int listenPort = 0;
  int accepted = 0;
  std::vector<Session> sessions;
  std::vector<ReceivedFrame> received;
};

// A lobby service: gateway and lobby listener with default answers.
class LobbyTestServer {
 public:
  struct Keys {
    std::string publicKey;   // the client's identifying text, checked
    std::string privateKey;  // the client's private key: seals the session key
    std::string sessionKey;  // issued to the client
  };
  explicit LobbyTestServer(const Keys& keys);
  // With the gateway on a given loopback address and port.
  LobbyTestServer(const Keys& keys, const std::string& gatewayAddress, int gatewayPort);
  // With the lobby listener on that address too (any free port), which the
  // gateway then names.
  LobbyTestServer(const Keys& keys, const std::string& address, int gatewayPort, bool lobbyThere);

  void pump() {
    gateway.pump();
    lobby.pump();
  }
  // Opens a text the client sealed with the session key.
  bool openWithSession(const std::string& sealed, std::string& plain) const {
    return testOpen(keys.sessionKey, sealed, plain);
  }

  LobbyListener gateway;
  LobbyListener lobby;
  Keys keys;

  // Gateway answers to the server-address request: its result, the address
  // text, and bits added above the 16-bit port (the client must ignore them).
  std::uint32_t addressResult = 0;
  std::string lobbyAddress = "127.0.0.1";
  std::uint32_t portHighBits = 0;
  bool answerAddress = true;
  // Lobby answers to the key request: result, whether to answer at all,
  // and whether the public key text the client sent was the expected one.
  std::uint32_t keyResult = 0;
  bool answerKey = true;
  // When set, sent as the sealed session key instead of the real one.
  std::string sealedKeyOverride;
  bool publicKeyMatched = false;
  bool trailersOk = true;
  // Scripted answers of the lobby listener to other request types.
  std::function<void(LobbyListener&, const ReceivedFrame&)> lobbyScript;
};

// Runs a lobby test's body as the game's main thread on the host kernel's
// virtual clock, with the front end's timer started, so that the lobby's
// deadlines pass when the test moves the clock on and cost no wall time.
void runLobbyTest(const std::function<void()>& body);

// A test whose body runs inside runLobbyTest.
#define LOBBY_TEST(suite, name)                                      \
  static void suite##_##name##_Body();                               \
  TEST(suite, name) { runLobbyTest(&suite##_##name##_Body); }        \
  static void suite##_##name##_Body()

// Moves the virtual clock on, measured on the front end's clock (the count
// the lobby reads). Only inside runLobbyTest.
class LobbyTestClock {
 public:
  // Advances until the front end's count has grown by at least `ms` (it
  // grows 2 at a time, so an odd amount ends 1 beyond).
  void advanceMs(std::uint64_t ms);
  void advanceSeconds(std::uint64_t s) { advanceMs(s * 1000); }
  std::uint64_t nowMs() const;
};

// Runs frames until done() holds, at most maxFrames. After a frame that
// did not finish it waits (bounded) until one of the sockets has something
// to read or has hung up, so a test never waits on time to see a result.
bool runFramesUntil(const std::function<void()>& frame, const std::function<bool()>& done,
                    const std::function<std::vector<int>()>& sockets, int maxFrames);
