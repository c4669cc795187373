#include "frontend/lobby/visocket.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_capture.h"
#include "tests/support/lobby_test_server.h"

namespace {

// Resolves "lan.test" to loopback and nothing else; counts lookups.
struct FakeResolver {
  int calls = 0;
  HostResolver old;
  FakeResolver() {
    old = hostSetResolver([this](const char* name, unsigned, HostInetAddress* out) -> int {
      ++calls;
      if (std::string(name) != "lan.test") return kHostSockLookupFailed;
      *out = hostInetAddressV4(127, 0, 0, 1);
      return 0;
    });
  }
  ~FakeResolver() { hostSetResolver(std::move(old)); }
};

VIInetAddress loopback() {
  VIInetAddress a;
  a.address = hostInetAddressV4(127, 0, 0, 1);
  a.valid = 1;
  return a;
}

// Which of two receivers a datagram reached.
int arrivedAt(VIUDPSocket& a, VIUDPSocket& b) {
  char buf[32];
  VIInetAddress from;
  int port = 0;
  HostPollEntry e[2] = {{a.GetSocketId(), kHostPollRead, 0}, {b.GetSocketId(), kHostPollRead, 0}};
  hostSockPoll(e, 2, 1000);
  if (a.RecvFrom(&from, &port, buf, sizeof buf, nullptr, 0) > 0) return 1;
  if (b.RecvFrom(&from, &port, buf, sizeof buf, nullptr, 0) > 0) return 2;
  return 0;
}

}  // namespace

TEST(VISocket, TcpOpenLooksUpOnlyANameAndReportsEachFailure) {
  LogCapture log;
  FakeResolver resolver;
  LobbyListener server;

  VITCPSocket2 byAddress(hostInetAddressV4(127, 0, 0, 1), server.port());
  EXPECT_EQ(byAddress.Open(), 0);
  EXPECT_EQ(resolver.calls, 0);
  EXPECT_TRUE(log.contains("Socket open\nSocket open 2\nSocket open 3\nSocket open 4\nSocket opened succesfully\nSocket open 6\n"));
  EXPECT_EQ(byAddress.IsConnected(), 1);
  int pending = 1;
  for (int i = 0; i < 100 && pending == 1; ++i) {
    pending = byAddress.CheckPendingConnection();
    HostPollEntry e{byAddress.GetSocketId(), kHostPollWrite, 0};
    if (pending == 1) byAddress.Poll(&e, 1, 100);
  }
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(byAddress.Close(), 0);
  EXPECT_EQ(byAddress.Close(), -1);
  EXPECT_EQ(byAddress.IsConnected(), 0);
  char b[4];
  EXPECT_EQ(byAddress.Send("x", 1, nullptr, 0), -1);
  EXPECT_EQ(byAddress.Recv(b, 4, nullptr, 0), -1);
  EXPECT_FALSE(byAddress.CanRead());

  log.clear();
  VITCPSocket2 byName("nowhere.test", 40802);
  EXPECT_TRUE(log.contains("TCPSocket <nowhere.test:40802>\n"));
  EXPECT_EQ(byName.Open(), -2);
  EXPECT_TRUE(log.contains("DNS lookup failed\n"));
  EXPECT_EQ(resolver.calls, 2);  // one retry

  VITCPSocket2 named("lan.test", server.port());
  EXPECT_EQ(named.Open(), 0);
  named.Close();

  VITCPSocket2 badPort(hostInetAddressV4(127, 0, 0, 1), 70000);
  log.clear();
  EXPECT_EQ(badPort.Open(), -3);
  EXPECT_TRUE(log.contains("sceInetOpen failed\n"));
}

TEST(VISocket, AddressChoosingSendsPickThePrivateRouteOnlyBehindTheSameAddress) {
  LogCapture log;
  FakeResolver resolver;
  VIUDPSocket sender(0), publicSide(0), privateSide(0);
  ASSERT_EQ(sender.Open(), 0);
  ASSERT_EQ(publicSide.Open(), 0);
  ASSERT_EQ(privateSide.Open(), 0);
  int publicPort = hostSockLocalPort(publicSide.GetSocketId());
  int privatePort = hostSockLocalPort(privateSide.GetSocketId());
  VIInetAddress peer = loopback();
  VIInetAddress ownSame = loopback();
  VIInetAddress ownOther;
  ownOther.address = hostInetAddressV4(198, 51, 100, 7);

  struct Case {
    const char* name;
    VIInetAddress own;
    const char* privateHost;
    int expectAt;  // 1 public, 2 private, 0 none
    const char* line;
  };
  const Case cases[] = {
      {"other address", ownOther, "lan.test", 1, "Sending to external IP\n"},
      {"same address, empty private name", ownSame, "", 1, "Sending to external IP\n"},
      {"same address, private name", ownSame, "lan.test", 2, "Sending to internal IP\n"},
      {"same address, private name unknown", ownSame, "gone.test", 0, "Sending to internal IP\n"},
  };
  for (const Case& c : cases) {
    log.clear();
    int r = sender.SendTo(peer, publicPort, c.own, c.privateHost, privatePort, "hi", 2, nullptr, 0);
    EXPECT_EQ(r > 0, c.expectAt != 0) << c.name;
    EXPECT_TRUE(log.contains(c.line)) << c.name;
    if (c.expectAt) {
      EXPECT_EQ(arrivedAt(publicSide, privateSide), c.expectAt) << c.name;
    }
  }

  VIInetAddress privateAddress = loopback();
  log.clear();
  EXPECT_EQ(sender.SendTo(peer, publicPort, ownSame, privateAddress, privatePort, "hi", 2, nullptr, 0), 2);
  EXPECT_EQ(arrivedAt(publicSide, privateSide), 2);
  EXPECT_TRUE(log.contains("VIUDPSocket::SendTo(127.0.0.1) port=" + std::to_string(privatePort) + "\n"));
  EXPECT_TRUE(log.contains("Sending to internal IP\n"));
  EXPECT_EQ(sender.SendTo(peer, publicPort, ownOther, privateAddress, privatePort, "hi", 2, nullptr, 0), 2);
  EXPECT_EQ(arrivedAt(publicSide, privateSide), 1);
}

TEST(VISocket, UdpQueriesAndReceivesMarkAddressesValid) {
  LogCapture log;
  FakeResolver resolver;
  VIUDPSocket closed(0);
  VIInetAddress from;
  int port = 0;
  char buf[8];
  EXPECT_EQ(closed.RecvFrom(&from, &port, buf, 8, nullptr, 0), -1);
  EXPECT_EQ(closed.SendTo(loopback(), 1, "x", 1, nullptr, 0), -1);
  EXPECT_EQ(closed.Close(), -1);

  VIUDPSocket udp(0);
  ASSERT_EQ(udp.Open(), 0);
  EXPECT_EQ(udp.RecvFrom(&from, &port, buf, 8, nullptr, 0), kHostSockWouldBlock);
  EXPECT_EQ(from.valid, 1);  // marked whatever the result

  VIInetAddress found;
  EXPECT_EQ(udp.GetInetAddress(&found, "lan.test", 1000), 0);
  EXPECT_EQ(found.valid, 1);
  EXPECT_TRUE(found == loopback());
  EXPECT_NE(udp.GetInetAddress(&found, "gone.test", 1000), 0);
  EXPECT_EQ(found.valid, 0);

  VIInetAddress me;
  EXPECT_EQ(udp.GetLocalAddress(&me), 0);
  EXPECT_EQ(me.valid, 1);
  char text[32];
  VIInetAddress shown = loopback();
  EXPECT_EQ(udp.GetStringAddress(&shown, text), 0);
  EXPECT_STREQ(text, "127.0.0.1");
  EXPECT_TRUE(log.contains("My address: 127.0.0.1\n"));

  int own = hostSockLocalPort(udp.GetSocketId());
  EXPECT_EQ(udp.SendTo(loopback(), own, "self", 4, nullptr, 0), 4);
  HostPollEntry e{udp.GetSocketId(), kHostPollRead, 0};
  hostSockPoll(&e, 1, 1000);
  EXPECT_EQ(udp.RecvFrom(&from, &port, buf, 8, nullptr, 0), 4);
  EXPECT_EQ(port, own);
  EXPECT_TRUE(log.contains("VIUDPSocket::RecvFrom(127.0.0.1) port=" + std::to_string(own) + "\n"));

  VIUDPSocket taken(own);
  log.clear();
  EXPECT_EQ(taken.Open(), -3);
  EXPECT_TRUE(log.contains("sceInetOpen failed\n"));
}
