#include "frontend/lobby/tcpmanager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/host_capture.h"
#include "tests/support/lobby_test_server.h"

namespace {

struct FrameLog : TcpConnectionHandler {
  std::vector<Bytes> frames;
  int terminated = 0;
  std::function<void(TcpConnection*)> onFrame;
  void OnRoutePacket(TcpConnection* c, const unsigned char* payload, int length) override {
    frames.emplace_back(payload, payload + length);
    if (onFrame) onFrame(c);
  }
  void OnTerminated(TcpConnection*) override { ++terminated; }
};

Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

// A manager with one connection to a loopback listener.
struct TcpRig {
  LogCapture log;
  LobbyTestClock clock;
  LobbyListener server;
  TcpManager* manager;
  TcpConnection* conn = nullptr;
  FrameLog handler;

  explicit TcpRig(std::uint32_t maxPayload = 65536) {
    TcpManager::TcpParams p;
    p.maxPayload = maxPayload;
    manager = new TcpManager(p);
  }
  ~TcpRig() {
    if (conn) conn->Release();
    manager->Release();
  }
  void open() {
    conn = manager->EstablishConnection("127.0.0.1", static_cast<unsigned short>(server.port()), 0);
    ASSERT_NE(conn, nullptr);
    conn->SetHandler(&handler);
  }
  int pass() {
    server.pump();
    int r = manager->GiveTime(5, 5, 5);
    server.pump();
    return r;
  }
  bool passUntil(const std::function<bool()>& done, int maxPasses = 300) {
    return runFramesUntil([&] { pass(); }, done, [&] {
      std::vector<int> fds = server.fds();
      if (conn) fds.push_back(conn->GetSocketId());
      return fds;
    }, maxPasses);
  }
  void connect() {
    open();
    ASSERT_TRUE(passUntil([&] { return conn->IsConnected() && server.acceptedCount() == 1; }));
  }
  void send(const Bytes& b) { server.sendRaw(server.lastSession(), b); }
};

}  // namespace

LOBBY_TEST(TcpFrames, HeaderSplitAcrossWritesAndDribbledPayloadAreReassembled) {
  TcpRig rig;
  rig.connect();
  Bytes payload = pattern(3000, 1);
  Bytes framed = frameOf(payload);
  // Header in three writes, each followed by a pass.
  rig.send(Bytes(framed.begin(), framed.begin() + 1));
  rig.pass();
  rig.send(Bytes(framed.begin() + 1, framed.begin() + 3));
  rig.pass();
  rig.send(Bytes(framed.begin() + 3, framed.begin() + 4));
  rig.pass();
  // Payload dribbled in uneven pieces.
  std::size_t at = 4;
  for (std::size_t piece : {1u, 700u, 1500u, 299u}) {
    rig.send(Bytes(framed.begin() + at, framed.begin() + at + piece));
    at += piece;
    rig.pass();
    EXPECT_TRUE(rig.handler.frames.empty()) << at;
  }
  rig.send(Bytes(framed.begin() + at, framed.end()));
  ASSERT_TRUE(rig.passUntil([&] { return rig.handler.frames.size() == 1; }));
  EXPECT_EQ(rig.handler.frames[0], payload);
  EXPECT_EQ(rig.handler.terminated, 0);
}

LOBBY_TEST(TcpFrames, KeepAlivesBetweenFramesDeliverNothing) {
  TcpRig rig;
  rig.connect();
  Bytes stream;
  for (const Bytes& part : {keepAliveFrame(), frameOf(Bytes{1, 2}), keepAliveFrame(), keepAliveFrame(),
                            frameOf(Bytes{3}), keepAliveFrame()})
    stream.insert(stream.end(), part.begin(), part.end());
  rig.send(stream);
  ASSERT_TRUE(rig.passUntil([&] { return rig.handler.frames.size() == 2; }));
  rig.pass();
  EXPECT_EQ(rig.handler.frames[0], (Bytes{1, 2}));
  EXPECT_EQ(rig.handler.frames[1], (Bytes{3}));
  EXPECT_TRUE(rig.conn->IsConnected());
}

LOBBY_TEST(TcpFrames, LengthLimitsCloseTheConnection) {
  struct Case {
    std::uint32_t length;
    bool accepted;
  };
  for (Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, false}, Case{65536 + 4, true},
                 Case{65537 + 4, false}}) {
    TcpRig rig(65536);
    rig.connect();
    WireBytes header;
    header.be32(c.length);
    Bytes stream = header.bytes();
    if (c.accepted) {
      Bytes body = pattern(c.length - 4, 9);
      stream.insert(stream.end(), body.begin(), body.end());
    }
    rig.send(stream);
    ASSERT_TRUE(rig.passUntil([&] { return !rig.handler.frames.empty() || rig.handler.terminated > 0; }))
        << c.length;
    if (c.accepted) {
      EXPECT_EQ(rig.handler.frames[0].size(), c.length - 4);
      EXPECT_EQ(rig.handler.terminated, 0);
    } else {
      EXPECT_EQ(rig.handler.terminated, 1) << c.length;
      EXPECT_TRUE(rig.conn->IsClosed());
      EXPECT_EQ(rig.manager->getConnectionCount(), 0u);
    }
  }
}

LOBBY_TEST(TcpFrames, FramesQueuedBeforeTheConnectCompletesAreSentAfterIt) {
  TcpRig rig;
  rig.open();
  ASSERT_EQ(rig.conn->GetState(), TcpConnection::kConnecting);
  EXPECT_EQ(rig.conn->Send("first", 5), 0);
  EXPECT_EQ(rig.conn->Send("second", 6), 0);
  ASSERT_TRUE(rig.passUntil([&] { return rig.server.frames().size() == 2; }));
  EXPECT_EQ(rig.server.frames()[0].payload, (Bytes{'f', 'i', 'r', 's', 't'}));
  EXPECT_EQ(rig.server.frames()[1].payload, (Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
  rig.conn->Disconnect(false);
  EXPECT_EQ(rig.conn->Send("late", 4), 2);
}

LOBBY_TEST(TcpFrames, LargeFramesSpanBlocksAndLeaveInOrderThroughPartialSends) {
  TcpRig rig;
  rig.connect();
  // Enough to overfill the host's socket buffers, so the socket takes only
  // part of a block at a time.
  const int kFrames = 400;
  for (int i = 0; i < kFrames; ++i) {
    Bytes b = pattern(20000, static_cast<std::uint8_t>(i));
    ASSERT_EQ(rig.conn->Send(reinterpret_cast<const char*>(b.data()), 20000), 0);
  }
  EXPECT_EQ(rig.conn->QueuedBytes(), std::uint64_t(kFrames) * 20004);
  rig.manager->GiveTime(5, 5, 5);
  EXPECT_GT(rig.conn->QueuedBytes(), 0u);  // the socket could not take it all
  ASSERT_TRUE(rig.passUntil([&] { return rig.server.frames().size() == kFrames; }, 5000));
  for (int i = 0; i < kFrames; ++i) {
    const Bytes& got = rig.server.frames()[static_cast<std::size_t>(i)].payload;
    ASSERT_EQ(got, pattern(20000, static_cast<std::uint8_t>(i))) << i;
  }
  EXPECT_EQ(rig.conn->QueuedBytes(), 0u);
}

LOBBY_TEST(TcpFrames, HandlerThatDisconnectsInsideItsCallbackEndsThePassSafely) {
  TcpRig rig;
  rig.connect();
  FrameLog second;
  TcpConnection* other = rig.manager->EstablishConnection("127.0.0.1", static_cast<unsigned short>(rig.server.port()), 0);
  ASSERT_NE(other, nullptr);
  other->SetHandler(&second);
  ASSERT_TRUE(rig.passUntil([&] { return other->IsConnected() && rig.server.acceptedCount() == 2; }));

  rig.handler.onFrame = [&](TcpConnection* c) {
    c->Disconnect(true);
    rig.conn->Release();  // the last outside reference goes inside the callback
    rig.conn = nullptr;
  };
  Bytes two = frameOf(Bytes{7});
  two.insert(two.end(), two.begin(), two.end());
  rig.server.sendRaw(0, two);
  rig.server.sendRaw(1, frameOf(Bytes{8}));
  ASSERT_TRUE(rig.passUntil([&] { return second.frames.size() == 1; }));
  EXPECT_EQ(rig.handler.frames.size(), 1u);  // the second frame was not read
  EXPECT_EQ(rig.handler.terminated, 1);
  EXPECT_EQ(rig.manager->getConnectionCount(), 1u);
  EXPECT_TRUE(other->IsConnected());
  other->Release();
}

LOBBY_TEST(TcpFrames, PeerGoneDeliversTheLastFrameThenEndsWithTheHangUpLine) {
  // Closed with a frame still unread: the frame first, then the end.
  TcpRig rig;
  rig.connect();
  rig.send(frameOf(Bytes{5, 6}));
  rig.server.close(0);
  ASSERT_TRUE(rig.passUntil([&] { return rig.handler.terminated == 1; }));
  EXPECT_EQ(rig.handler.frames, std::vector<Bytes>{(Bytes{5, 6})});
  EXPECT_EQ(rig.manager->getConnectionCount(), 0u);

  // Closed or reset with nothing unread: the poll reports the hang-up.
  for (bool hard : {false, true}) {
    TcpRig idle;
    idle.connect();
    if (hard) idle.server.reset(0);
    else idle.server.close(0);
    ASSERT_TRUE(idle.passUntil([&] { return idle.handler.terminated == 1; }));
    EXPECT_TRUE(idle.log.contains("!!Disconnect\n")) << hard;
    EXPECT_TRUE(idle.conn->IsClosed());
    EXPECT_EQ(idle.conn->Send("x", 1), 2);
  }
}

LOBBY_TEST(TcpFrames, StalledFrameWaitsWithoutATimeOut) {
  TcpRig rig;
  rig.connect();
  Bytes framed = frameOf(pattern(500, 3));
  rig.send(Bytes(framed.begin(), framed.begin() + 100));
  for (int i = 0; i < 5; ++i) {
    rig.clock.advanceSeconds(600);
    rig.pass();
  }
  EXPECT_TRUE(rig.handler.frames.empty());
  EXPECT_TRUE(rig.conn->IsConnected());
  rig.send(Bytes(framed.begin() + 100, framed.end()));
  ASSERT_TRUE(rig.passUntil([&] { return rig.handler.frames.size() == 1; }));
}

LOBBY_TEST(TcpFrames, RefusedPortEndsTheConnectWithATermination) {
  TcpRig rig;
  rig.server.stopListening();
  rig.conn = rig.manager->EstablishConnection("127.0.0.1", static_cast<unsigned short>(rig.server.port()), 0);
  if (rig.conn) {
    rig.conn->SetHandler(&rig.handler);
    ASSERT_TRUE(rig.passUntil([&] { return rig.conn->IsClosed(); }));
    rig.pass();
  }
  EXPECT_EQ(rig.manager->getConnectionCount(), 0u);
  EXPECT_FALSE(rig.conn && rig.conn->IsConnected());
}

LOBBY_TEST(TcpFrames, FailedLookupBacksOffInsteadOfFailingForEver) {
  LogCapture log;
  LobbyTestClock clock;
  LobbyListener server;
  int lookups = 0;
  bool resolves = false;
  HostResolver old = hostSetResolver([&](const char*, unsigned timeoutMs, HostInetAddress* out) -> int {
    ++lookups;
    EXPECT_EQ(timeoutMs, 2000u);
    if (!resolves) return kHostSockLookupFailed;
    *out = hostInetAddressV4(127, 0, 0, 1);
    return 0;
  });
  TcpManager* manager = new TcpManager(TcpManager::TcpParams{});
  auto establish = [&] { return manager->EstablishConnection("lobby.test", static_cast<unsigned short>(server.port()), 0); };

  EXPECT_EQ(establish(), nullptr);
  EXPECT_EQ(lookups, 2);  // one retry
  EXPECT_TRUE(log.contains("DNS lookup failed\n"));
  resolves = true;
  EXPECT_EQ(establish(), nullptr);  // within the back-off: no lookup at all
  EXPECT_EQ(lookups, 2);
  clock.advanceMs(TcpManager::kLookupRetryFirstMs);
  TcpConnection* c = establish();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(lookups, 3);
  EXPECT_TRUE(log.contains("sceInetName2Address succeeded\n"));
  c->Release();
  manager->Release();
  hostSetResolver(std::move(old));
}

LOBBY_TEST(TcpFrames, ConnectionCountAndPayloadLimitOfZeroAreRefused) {
  LogCapture log;
  LobbyListener server;
  TcpManager::TcpParams p;
  p.maxConnections = 1;
  TcpManager* manager = new TcpManager(p);
  TcpConnection* a = manager->EstablishConnection("127.0.0.1", static_cast<unsigned short>(server.port()), 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(manager->EstablishConnection("127.0.0.1", static_cast<unsigned short>(server.port()), 0), nullptr);
  EXPECT_EQ(manager->getMaxFD(), a->GetSocketId() + 1);
  EXPECT_EQ(manager->getConnection(a->GetSocketId()), a);
  a->Release();
  manager->Release();

  p.maxPayload = 0;
  manager = new TcpManager(p);
  EXPECT_EQ(manager->EstablishConnection("127.0.0.1", static_cast<unsigned short>(server.port()), 0), nullptr);
  EXPECT_TRUE(log.contains("a payload limit of 0 is refused"));
  EXPECT_EQ(manager->getMaxFD(), 0);
  manager->Release();
}

LOBBY_TEST(TcpFrames, ConnectTimeOutEndsAConnectThatNeverCompletes) {
  // A loopback listener that never accepts and whose queue is full drops
  // further connects, which then stay pending; a non-zero time-out ends
  // such a connect without a notification.
  LogCapture log;
  LobbyTestClock clock;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(fd, 0), 0);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  int port = ntohs(sa.sin_port);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) fillers.push_back(hostTcpConnect(hostInetAddressV4(127, 0, 0, 1), port));

  TcpManager* manager = new TcpManager(TcpManager::TcpParams{});
  FrameLog handler;
  TcpConnection* c = manager->EstablishConnection("127.0.0.1", static_cast<unsigned short>(port), 3000);
  ASSERT_NE(c, nullptr);
  c->SetHandler(&handler);
  manager->GiveTime(5, 5, 5);
  ASSERT_EQ(c->GetState(), TcpConnection::kConnecting);
  clock.advanceMs(2998);
  manager->GiveTime(5, 5, 5);
  EXPECT_EQ(c->GetState(), TcpConnection::kConnecting);
  clock.advanceMs(2);
  manager->GiveTime(5, 5, 5);
  EXPECT_TRUE(c->IsClosed());
  EXPECT_EQ(handler.terminated, 0);
  EXPECT_EQ(manager->getConnectionCount(), 0u);
  c->Release();
  manager->Release();
  for (int f : fillers) hostSockClose(f);
  ::close(fd);
}

LOBBY_TEST(TcpClock, StopwatchCases) {
  LobbyTestClock clock;
  Clock never;
  EXPECT_FALSE(never.isDone(0));
  EXPECT_EQ(never.stop(), 0u);
  EXPECT_EQ(never.getElapsedSinceLastStart(), 0u);

  Clock c;
  c.start();  // at clock time 0: still running
  EXPECT_TRUE(c.isDone(0));
  clock.advanceMs(40);
  c.start();  // already running: unchanged
  EXPECT_EQ(c.getElapsedSinceLastStart(), 40u);
  EXPECT_EQ(c.stop(), 40u);
  clock.advanceMs(100);
  EXPECT_FALSE(c.isDone(40));  // stopped
  c.start();
  clock.advanceMs(10);
  EXPECT_TRUE(c.isDone(50));  // 40 accumulated + 10
  EXPECT_FALSE(c.isDone(51));
  c.reset();
  EXPECT_FALSE(c.isRunning());
}

TEST(TcpBlocks, SendPoolKeepsAtMostOneRefillFree) {
  BlockAllocator pool(64, 4);
  EXPECT_EQ(pool.getFreeCount(), 4u);
  std::vector<data_block*> taken;
  for (int i = 0; i < 6; ++i) taken.push_back(pool.getBlock());
  EXPECT_EQ(pool.getFreeCount(), 2u);  // one refill of 4 more after the first 4
  taken[0]->writePos = 10;
  taken[0]->readPos = 3;
  for (data_block* b : taken) pool.returnBlock(b);
  EXPECT_EQ(pool.getFreeCount(), 4u);
  data_block* again = pool.getBlock();
  EXPECT_EQ(again->writePos, 0u);
  EXPECT_EQ(again->readPos, 0u);
  EXPECT_EQ(again->capacity, 64u);
  pool.returnBlock(again);
}

TEST(TcpBlocks, SizeClassPoolRoundsToItsAreas) {
  struct Case {
    unsigned n;
    int cls;
  };
  for (Case c : {Case{0, 2}, Case{1, 2}, Case{3, 2}, Case{4, 3}, Case{5, 4}, Case{15, 4}, Case{16, 5}, Case{17, 6},
                 Case{63, 6}, Case{64, 7}, Case{65, 8}, Case{256, 9}, Case{1024, 11}, Case{1025, 12},
                 Case{4095, 12}, Case{(1u << 30) - 1, 30}, Case{1u << 30, -1}})
    EXPECT_EQ(Base::BlockAllocator::sizeClass(c.n), c.cls) << c.n;
  Base::BlockAllocator pool;
  void* a = pool.getBlock(100);
  std::memset(a, 0xAB, 256);
  pool.returnBlock(a);
  void* again = pool.getBlock(200);
  EXPECT_EQ(again, a);  // same class: reused
  void* fresh = pool.getBlock(100);
  EXPECT_NE(fresh, a);
  EXPECT_EQ(pool.getBlock(1u << 30), nullptr);
  pool.returnBlock(nullptr);
  pool.returnBlock(again);
  pool.returnBlock(fresh);
}
