/*
 * Exercises the host socket layer over loopback: TCP connects, sends and hang-ups, UDP datagrams,
 * name lookup, address text and the console's own address. The far end of each TCP connection is a
 * plain system socket, so the layer is checked against the host itself and not against its own
 * code. Connects and reads do not block, so the helpers wait in hostSockPoll between steps. The
 * resolver, the own address and the datagram hook outlive a test, so a test that sets one puts it
 * back or clears it before it ends.
 */
#include "platform/net/hostsock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// A loopback listener built directly on the host's sockets.
struct Listener {
  int fd = -1;
  int port = 0;
  // The zeroed port lets the system pick a free one, which getsockname then reads back. Once
  // listen has run, the system completes connects by itself, so a test may wait for its connect to
  // finish before it calls acceptOne.
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(fd, 4);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  // Blocks until a connection is there. The caller owns the descriptor returned and closes it.
  int acceptOne() { return accept(fd, nullptr, nullptr); }
};

const HostInetAddress kLoopback = hostInetAddressV4(127, 0, 0, 1);

// The connect's end, waiting for the socket (not for time) when pending.
int connectOutcome(int id) {
  // Status 1 means still connecting. At most 100 waits of 100 ms bound this to about ten seconds,
  // after which the 1 is returned and fails the caller's check instead of hanging the run.
  for (int i = 0; i < 100; ++i) {
    int s = hostTcpConnectStatus(id);
    if (s != 1) return s;
    HostPollEntry e{id, kHostPollWrite, 0};
    hostSockPoll(&e, 1, 100);
  }
  return 1;
}

// Asks about reading only, yet the result can also carry kHostPollHangUp. Zero means nothing
// happened within a second.
int pollOne(int id) {
  HostPollEntry e{id, kHostPollRead, 0};
  hostSockPoll(&e, 1, 1000);
  return e.happened;
}

}  // namespace

TEST(HostSock, TcpMovesBytesBothWaysAndReportsTheLastBytesBeforeTheHangUp) {
  Listener l;
  int id = hostTcpConnect(kLoopback, l.port);
  ASSERT_GE(id, 0);
  ASSERT_EQ(connectOutcome(id), 0);
  int peer = l.acceptOne();
  ASSERT_GE(peer, 0);

  EXPECT_EQ(hostSockSend(id, "hello", 5), 5);
  char buf[16] = {};
  EXPECT_EQ(recv(peer, buf, sizeof buf, 0), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");

  char in[8];
  EXPECT_EQ(hostSockRecv(id, in, sizeof in), kHostSockWouldBlock);
  send(peer, "abc", 3, 0);
  close(peer);
  // Unread bytes and the close together: readable first, then hang-up alone.
  EXPECT_EQ(pollOne(id), kHostPollRead | kHostPollHangUp);
  EXPECT_EQ(hostSockRecv(id, in, sizeof in), 3);
  EXPECT_EQ(std::string(in, 3), "abc");
  EXPECT_EQ(pollOne(id), kHostPollHangUp);
  EXPECT_EQ(hostSockRecv(id, in, sizeof in), kHostSockClosed);
  EXPECT_EQ(hostSockClose(id), 0);
  // The first close retired the id, so a second one is reported as a bad socket.
  EXPECT_EQ(hostSockClose(id), kHostSockBadSocket);
}

TEST(HostSock, RefusedPortAndResetAreTheirOwnFailures) {
  int port;
  {
    // The inner block closes this listener at its end, leaving a port number that was just free
    // and has nobody listening.
    Listener gone;
    port = gone.port;
  }
  int id = hostTcpConnect(kLoopback, port);
  // A refusal may come at once as a negative id or later through the connect status; either way it
  // must be the same code.
  int outcome = id < 0 ? id : connectOutcome(id);
  EXPECT_EQ(outcome, kHostSockRefused);
  if (id >= 0) hostSockClose(id);

  Listener l;
  id = hostTcpConnect(kLoopback, l.port);
  ASSERT_EQ(connectOutcome(id), 0);
  int peer = l.acceptOne();
  // Lingering for zero seconds makes close send a reset instead of an orderly end. The poll shows
  // a hang-up in both cases, so only the receive tells them apart.
  linger hard{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(peer);
  EXPECT_EQ(pollOne(id), kHostPollHangUp);
  char in[4];
  EXPECT_EQ(hostSockRecv(id, in, sizeof in), kHostSockReset);
  hostSockClose(id);
}

TEST(HostSock, UdpReportsItsPortAndTheSenderOfEachDatagram) {
  int a = hostUdpOpen(0);
  ASSERT_GE(a, 0);
  int port = hostSockLocalPort(a);
  EXPECT_GT(port, 0);
  char buf[64];
  HostInetAddress from{};
  int fromPort = 0;
  EXPECT_EQ(hostUdpRecvFrom(a, &from, &fromPort, buf, sizeof buf), kHostSockWouldBlock);

  int b = hostUdpOpen(0);
  EXPECT_EQ(hostUdpSendTo(b, kLoopback, port, "ping", 4), 4);
  EXPECT_EQ(pollOne(a), kHostPollRead);
  EXPECT_EQ(hostUdpRecvFrom(a, &from, &fromPort, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  EXPECT_TRUE(hostInetAddressEqual(from, kLoopback));
  EXPECT_EQ(fromPort, hostSockLocalPort(b));
  // Socket a still holds the port, so it must stay open until this check is done.
  EXPECT_EQ(hostUdpOpen(port), kHostSockInUse);
  hostSockClose(a);
  hostSockClose(b);
}

TEST(HostSock, ResolverSeamRetriesAndClearsTheAnswerOnFailure) {
  int calls = 0;
  unsigned seenTimeout = 0;
  // The lambda refers to this test's locals, so the old resolver has to be back in place before
  // they go out of scope.
  HostResolver old = hostSetResolver([&](const char* name, unsigned timeoutMs, HostInetAddress* out) -> int {
    ++calls;
    seenTimeout = timeoutMs;
    // Answers from the second call on: with one retry the first call times out and the second
    // succeeds, which makes two calls.
    if (std::string(name) == "lobby.test" && calls >= 2) {
      *out = hostInetAddressV4(10, 1, 2, 3);
      return 0;
    }
    return kHostSockLookupTimedOut;
  });
  HostInetAddress out = hostInetAddressV4(9, 9, 9, 9);
  EXPECT_EQ(hostResolve("lobby.test", 2000, 1, &out), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seenTimeout, 2000u);
  EXPECT_TRUE(hostInetAddressEqual(out, hostInetAddressV4(10, 1, 2, 3)));

  calls = 0;
  // out still holds the address from the lookup above, so the all-zero comparison below proves
  // that the failure cleared it.
  EXPECT_EQ(hostResolve("elsewhere.test", 500, 1, &out), kHostSockLookupTimedOut);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(hostInetAddressEqual(out, HostInetAddress{}));
  hostSetResolver(std::move(old));

  // The host's own resolver reads dotted addresses without a lookup.
  EXPECT_EQ(hostResolve("192.168.7.21", 10, 0, &out), 0);
  EXPECT_TRUE(hostInetAddressEqual(out, hostInetAddressV4(192, 168, 7, 21)));
  EXPECT_EQ(hostResolve("", 10, 0, &out), kHostSockLookupFailed);
}

TEST(HostSock, AddressTextAndLocalAddress) {
  char text[32];
  EXPECT_EQ(hostAddressToText(hostInetAddressV4(255, 0, 10, 1), text, sizeof text), 0);
  EXPECT_STREQ(text, "255.0.10.1");
  char small[8];
  // The text needs 15 characters and a terminator, 16 bytes in all, so 8 are too few.
  EXPECT_EQ(hostAddressToText(hostInetAddressV4(255, 255, 255, 255), small, sizeof small), kHostSockFailed);
  HostInetAddress local{};
  EXPECT_EQ(hostLocalAddress(&local), 0);
  EXPECT_NE(local.bytes[0], 0);
  // An IPv4 address fills the first four bytes and leaves the other twelve zero.
  for (int i = 4; i < 16; ++i) EXPECT_EQ(local.bytes[i], 0);
}

namespace {

// The address a socket is bound to.
HostInetAddress boundAddress(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  HostInetAddress a{};
  // s_addr is already in network order, so its bytes can be copied as they lie.
  std::memcpy(a.bytes, &sa.sin_addr.s_addr, 4);
  return a;
}

}  // namespace

TEST(HostSock, EverySocketOfAConsoleBindsToItsOwnAddressAndReportsIt) {
  // Linux treats every 127.x address as loopback, so this one needs no set-up. The process id
  // varies the third byte to keep parallel runs apart: process 1234 gets 234.
  const HostInetAddress own = hostInetAddressV4(127, 58, static_cast<std::uint8_t>(getpid() % 250), 7);
  hostSetOwnAddress(&own);
  HostInetAddress reported{};
  ASSERT_TRUE(hostOwnAddress(&reported));
  ASSERT_EQ(hostLocalAddress(&reported), 0);
  EXPECT_TRUE(hostInetAddressEqual(reported, own));
  const int udp = hostUdpOpen(0);
  ASSERT_GE(udp, 0);
  EXPECT_TRUE(hostInetAddressEqual(boundAddress(udp), own));
  // A TCP connection leaves from the own address too.
  Listener l;
  const int tcp = hostTcpConnect(kLoopback, l.port);
  ASSERT_GE(tcp, 0);
  ASSERT_EQ(connectOutcome(tcp), 0);
  EXPECT_TRUE(hostInetAddressEqual(boundAddress(tcp), own));
  hostSockClose(tcp);
  hostSockClose(udp);

  // None set: every interface, and a non-loopback address when there is one.
  hostSetOwnAddress(nullptr);
  EXPECT_FALSE(hostOwnAddress(&reported));
  const int any = hostUdpOpen(0);
  ASSERT_GE(any, 0);
  EXPECT_TRUE(hostInetAddressEqual(boundAddress(any), hostInetAddressV4(0, 0, 0, 0)));
  hostSockClose(any);
  ASSERT_EQ(hostLocalAddress(&reported), 0);
  EXPECT_FALSE(hostInetAddressEqual(reported, own));
}

TEST(HostSock, ASendHookTakesDatagramsAndInjectedOnesComeFirst) {
  const int a = hostUdpOpen(0), b = hostUdpOpen(0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const int bPort = hostSockLocalPort(b);
  int taken = 0;
  // Returning true keeps the datagram from being sent, though the sender still sees its full
  // length. "abc" is taken and "long" goes on to b, yet taken ends at 2 because it counts calls.
  hostSetDatagramSendHook([&](int id, const HostInetAddress&, int port, const void*, int length) {
    ++taken;
    return id == a && port == bPort && length == 3;  // takes only these
  });
  EXPECT_EQ(hostUdpSendTo(a, kLoopback, bPort, "abc", 3), 3);
  EXPECT_EQ(hostUdpSendTo(a, kLoopback, bPort, "long", 4), 4);
  hostSetDatagramSendHook(nullptr);
  EXPECT_EQ(taken, 2);
  const HostInetAddress forged = hostInetAddressV4(10, 1, 2, 3);
  ASSERT_EQ(hostUdpInject(b, forged, 4444, "xy", 2), 0);
  char buffer[16];
  HostInetAddress from{};
  int port = 0;
  // "long" was sent before the injection, but the injected datagram is received first, with its
  // made-up sender and port.
  ASSERT_EQ(hostUdpRecvFrom(b, &from, &port, buffer, sizeof buffer), 2);
  EXPECT_TRUE(hostInetAddressEqual(from, forged));
  EXPECT_EQ(port, 4444);
  // Then the one datagram the hook let through.
  pollfd p{b, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  ASSERT_EQ(hostUdpRecvFrom(b, &from, &port, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "long");
  EXPECT_EQ(hostUdpInject(b, forged, 1, "z", -1), kHostSockFailed);
  // Closing drops what was injected and not yet received.
  ASSERT_EQ(hostUdpInject(a, forged, 1, "z", 1), 0);
  hostSockClose(a);
  hostSockClose(b);
  // The system hands out the lowest free descriptor, so c may well reuse a's number; a leftover
  // injected datagram would then turn up here.
  const int c = hostUdpOpen(0);
  EXPECT_EQ(hostUdpRecvFrom(c, &from, &port, buffer, sizeof buffer), kHostSockWouldBlock);
  hostSockClose(c);
}
