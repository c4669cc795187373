// The socket layer on real UDP sockets over loopback, with its send and
// receive threads. Every wait is bounded; results never depend on timing.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "frontend/drdp/drdp.h"
#include "frontend/drdp/usocket.h"
#include "platform/net/net_relay.h"
#include "platform/net/net_thread.h"
#include "tests/support/host_capture.h"

namespace {

using Bytes = std::vector<uns8>;

// Waits (at most five seconds) for something the socket threads do.
bool eventually(const std::function<bool()>& done) {
  // A steady clock keeps the bound at five seconds even if the system time is changed meanwhile.
  // The condition is tested before the deadline, so one that already holds returns true without
  // sleeping.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Returns a copy taken at the time of the call, so a wait must call it again on each round to see
// new counts.
usocket_stats_t stats(usocket_t* s) {
  usocket_stats_t st;
  usocket_get_stats(s, &st);
  return st;
}

// Sockets made through open() are recorded in sockets and destroyed in TearDown. A test that
// destroys a socket itself must create it directly, or it would be destroyed twice.
class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    HostInetAddress lo = hostInetAddressV4(127, 0, 0, 1);
    hostNetSetInterfaceAddress(&lo);
  }
  void TearDown() override {
    // Sockets go first, because they still hold threads and perhaps queued messages when a test
    // ends. The pool size is put back after the shutdown, so a test that shrinks the pool does not
    // affect the next one.
    for (usocket_t* s : sockets) usocket_destroy(s);
    usocket_set_relay(nullptr);
    unet_shutdown();
    unet_set_pool_size(USOCKET_DEFAULT_POOL_SIZE);
    hostNetSetInterfaceAddress(nullptr);
  }
  // The address is read and written: port 0 goes in and the port the socket got comes back. On
  // failure the result is null, which callers check before going on.
  usocket_t* open(ipaddress_t& local) {
    usocket_t* s = nullptr;
    EXPECT_EQ(usocket_create(&s, USOCKET_TYPE_UDP, &local, nullptr), 0);
    if (s) sockets.push_back(s);
    return s;
  }
  // A received buffer holds the 6-byte source and then the payload, and length covers both: a
  // 2-byte payload gives length 8, and data gets bytes 6 and 7. Both outputs keep their old values
  // unless the result is 0.
  int receive(usocket_t* s, ipaddress_t* from, Bytes* data) {
    if (!usocket_wait_recv(s, 5000)) return UERROR_WOULD_BLOCK;
    Bytes buffer(2048);
    int length = 0;
    int r = usocket_recvfrom(s, buffer.data(), 2048, &length);
    if (r == 0) {
      ipaddress_read(buffer.data(), from);
      data->assign(buffer.begin() + 6, buffer.begin() + length);
    }
    return r;
  }

  LogCapture log;
  std::vector<usocket_t*> sockets;
};

ipaddress_t loopback(uns16 port = 0) { return ipaddress_t{{127, 0, 0, 1}, port}; }

TEST_F(Loopback, RealPortsAndDatagramsThroughTheThreads) {
  ipaddress_t la = loopback(), lb = loopback();
  usocket_t* a = open(la);
  usocket_t* b = open(lb);
  ASSERT_TRUE(a && b);
  EXPECT_NE(la.port, 0);
  EXPECT_NE(lb.port, 0);
  EXPECT_NE(la.port, lb.port);

  char buffer[64];
  int length = 77;
  EXPECT_EQ(usocket_recvfrom(b, buffer, sizeof buffer, &length), UERROR_WOULD_BLOCK);
  // Nothing was waiting, so length keeps its starting value; it means something only after a
  // successful receive.
  EXPECT_EQ(length, 77);

  for (uns8 i = 0; i < 5; ++i) {
    // The bytes differ in each round, for example {4, 12} in the last, so a stale or repeated
    // datagram would fail the comparison.
    Bytes p = {i, static_cast<uns8>(i * 3)};
    EXPECT_EQ(usocket_sendto_addr(a, &lb, p.data(), 2, 0, 0, 0), 2);
    ipaddress_t from;
    Bytes got;
    ASSERT_EQ(receive(b, &from, &got), 0);
    EXPECT_EQ(got, p);
    EXPECT_EQ(from.port, la.port);
    EXPECT_EQ(from.address[0], 127);
  }
  // The send thread counts a datagram after the stack took it, which may be
  // after the receiver already has it.
  EXPECT_TRUE(eventually([&] { return stats(a).sent == 5; }));
  // This is a running total, not the current depth: all five datagrams have been read by now and
  // it still says 5.
  EXPECT_EQ(stats(b).queued, 5);
}

TEST_F(Loopback, AnEmptyPoolDropsWithoutBlocking) {
  // The size is set before the first socket opens. Three messages are few enough for b's unread
  // datagrams to use up the whole pool.
  unet_set_pool_size(3);
  ipaddress_t la = loopback(), lb = loopback();
  usocket_t* a = open(la);
  usocket_t* b = open(lb);
  ASSERT_TRUE(a && b);
  // A plain connection outside the layer fills b's queue with the whole pool.
  int raw = hostNet().open(HOST_NET_UDP, hostInetAddressV4(127, 0, 0, 1), -1);
  ASSERT_GT(raw, 0);
  Bytes p = {9};
  // Each arrival is awaited before the next is sent, so each one is known to have taken its
  // message.
  for (int i = 1; i <= 3; ++i) {
    hostNet().sendTo(raw, p.data(), 1, 0, hostInetAddressV4(127, 0, 0, 1), lb.port, 100);
    ASSERT_TRUE(eventually([&] { return stats(b).queued == i; }));
  }
  // All three messages are in b's queue, so neither receive thread keeps one in reserve while it
  // waits.
  EXPECT_EQ(unet_get_free_messages(), 0);

  // Sending reports the failure at once.
  EXPECT_EQ(usocket_sendto_addr(a, &lb, p.data(), 1, 0, 0, 0), UERROR_FAILURE);
  EXPECT_EQ(stats(a).send_pool_empty, 1);
  EXPECT_EQ(stats(a).sent, 0);

  // Arrivals find no message either: dropped and counted, the thread goes on.
  for (int i = 0; i < 2; ++i)
    hostNet().sendTo(raw, p.data(), 1, 0, hostInetAddressV4(127, 0, 0, 1), lb.port, 100);
  // Waiting for both drops also matters for what follows: a datagram still on its way could
  // otherwise take the message that the receive below gives back.
  EXPECT_TRUE(eventually([&] { return stats(b).recv_pool_empty == 2; }));
  hostNet().close(raw);

  ipaddress_t from;
  Bytes got;
  ASSERT_EQ(receive(b, &from, &got), 0);  // gives one message back
  EXPECT_EQ(unet_get_free_messages(), 1);
  // The one message given back is enough for this send, so the earlier failure did not stick to
  // the socket.
  EXPECT_EQ(usocket_sendto_addr(a, &lb, p.data(), 1, 0, 0, 0), 1);
  EXPECT_TRUE(eventually([&] { return stats(a).sent == 1; }));
}

TEST_F(Loopback, RelayTrailerAndTheRelay) {
  ipaddress_t la = loopback(), lb = loopback();
  usocket_t* a = open(la);
  usocket_t* b = open(lb);
  ASSERT_TRUE(a && b);

  // A plain connection at the relay's address sees what a sender puts there.
  int raw = hostNet().open(HOST_NET_UDP, hostInetAddressV4(127, 0, 0, 1), -1);
  HostInetAddress rawAddr{};
  int rawPort = 0;
  hostNet().localAddress(raw, &rawAddr, &rawPort);
  ipaddress_t fake = loopback(static_cast<uns16>(rawPort));
  ASSERT_EQ(usocket_set_relay(&fake), 0);
  Bytes p = {0x10, 0x20, 0x30};
  // The result counts the trailer too: 3 payload bytes and 8 trailer bytes make 11.
  EXPECT_EQ(usocket_sendto_addr(a, &lb, p.data(), 3, 0, 100, 0), 11);
  uns8 seen[64];
  HostInetAddress from{};
  int fromPort = 0;
  int n = hostNet().recvFrom(raw, seen, sizeof seen, nullptr, &from, &fromPort, 5000);
  ASSERT_EQ(n, 11);
  // After the payload come the real destination's address, its port with the high byte first, and
  // the latency in units of 32, rounded down: 100 / 32 = 3. The last byte is 0 here, with no
  // jitter asked for.
  EXPECT_EQ(Bytes(seen, seen + 11),
            (Bytes{0x10, 0x20, 0x30, 127, 0, 0, 1, static_cast<uns8>(lb.port >> 8),
                   static_cast<uns8>(lb.port), 3, 0}));
  EXPECT_EQ(fromPort, la.port);
  hostNet().close(raw);

  // Through the real relay the datagram arrives from its real source.
  HostNetRelay relay;
  ASSERT_EQ(relay.start(), 0);
  ipaddress_t real = loopback(static_cast<uns16>(relay.port()));
  ASSERT_EQ(usocket_set_relay(&real), 0);
  // The latency must not be zero, since that would send the datagram straight to b and leave the
  // relay unused.
  EXPECT_EQ(usocket_sendto_addr(a, &lb, p.data(), 3, 0, 40, 0), 11);
  ipaddress_t src;
  Bytes got;
  ASSERT_EQ(receive(b, &src, &got), 0);
  EXPECT_EQ(got, p);
  EXPECT_EQ(src.port, la.port);
  EXPECT_EQ(relay.stats().relayed, 1u);

  HostNetRelay outside;
  EXPECT_NE(outside.start(hostInetAddressV4(10, 0, 0, 1)), 0);  // loopback only
}

TEST_F(Loopback, APairedRelayJoinsTwoPartiesWithoutTrailers) {
  ipaddress_t la = loopback(), lb = loopback(), lc = loopback();
  usocket_t* a = open(la);
  usocket_t* b = open(lb);
  usocket_t* c = open(lc);
  ASSERT_TRUE(a && b && c);
  HostNetRelay relay;
  ASSERT_EQ(relay.start(), 0);
  HostInetAddress lo = hostInetAddressV4(127, 0, 0, 1);
  // A pair with one party outside loopback is refused, and the valid pair can still be set
  // afterwards.
  EXPECT_EQ(relay.setPair(lo, la.port, hostInetAddressV4(10, 0, 0, 1), lb.port), -1);
  ASSERT_EQ(relay.setPair(lo, la.port, lo, lb.port), 0);
  ipaddress_t at = loopback(static_cast<uns16>(relay.port()));
  Bytes p = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The relay is addressed as an ordinary destination and usocket_set_relay is not called, so
  // nothing is appended and 9 is returned. The payload is longer than an 8-byte trailer, so the
  // comparison below would show if b cut one off.
  EXPECT_EQ(usocket_sendto_addr(a, &at, p.data(), 9, 0, 0, 0), 9);
  ipaddress_t src;
  Bytes got;
  ASSERT_EQ(receive(b, &src, &got), 0);
  EXPECT_EQ(got, p);
  EXPECT_EQ(src.port, relay.port());  // both sides see only the relay
  Bytes q = {42};
  EXPECT_EQ(usocket_sendto_addr(b, &at, q.data(), 1, 0, 0, 0), 1);
  ASSERT_EQ(receive(a, &src, &got), 0);
  EXPECT_EQ(got, q);
  // A third party is refused.
  EXPECT_EQ(usocket_sendto_addr(c, &at, q.data(), 1, 0, 0, 0), 1);
  // Once the refusal is counted, the relay has handled the third datagram and the totals can be
  // compared.
  EXPECT_TRUE(eventually([&] { return relay.stats().refused == 1; }));
  EXPECT_EQ(relay.stats().relayed, 2u);
  // Refused bytes are counted as well: 9 + 1 + 1 = 11, though just two datagrams were passed on.
  EXPECT_EQ(relay.stats().bytes_in, 11u);
}

TEST_F(Loopback, DestroyEndsTheThreadsAndGivesEverythingBack) {
  // Both counts are taken before the first socket exists, because creating it also brings up the
  // shared pool and its lock.
  int threads = hostNetThreadCount();
  int semas = hostNetSemaCount();
  ipaddress_t la = loopback(), lb = loopback();
  usocket_t* a = nullptr;
  usocket_t* b = nullptr;
  // Created without open(), since this test destroys both sockets itself.
  ASSERT_EQ(usocket_create(&a, USOCKET_TYPE_UDP, &la, nullptr), 0);
  ASSERT_EQ(usocket_create(&b, USOCKET_TYPE_UDP, &lb, nullptr), 0);
  // Two sockets with a send and a receive thread each make four.
  EXPECT_EQ(hostNetThreadCount(), threads + 4);
  EXPECT_EQ(hostNetThreadGetPriority(a->send_thread), 1);
  EXPECT_EQ(hostNetThreadGetPriority(a->recv_thread), 1);

  // Leave datagrams waiting in b's queue.
  Bytes p = {1, 2};
  for (int i = 1; i <= 3; ++i) {
    usocket_sendto_addr(a, &lb, p.data(), 2, 0, 0, 0);
    ASSERT_TRUE(eventually([&] { return stats(b).queued == i; }));
  }
  log.clear();
  usocket_destroy(b);
  EXPECT_EQ(log.text(),
            "FREEING USOCKET_EX!!!!\nSend and receive threads DORMANT.\nchpri\nterm\nfree "
            "stack\nfree buf & unbind\n");
  usocket_destroy(a);
  EXPECT_EQ(hostNetThreadCount(), threads);
  EXPECT_EQ(hostNetSemaCount(), semas + 1);  // the pool's lock remains
  // The three datagrams b never read have returned their messages; otherwise the count would be
  // three short.
  EXPECT_EQ(unet_get_free_messages(), USOCKET_DEFAULT_POOL_SIZE);
  unet_shutdown();
  EXPECT_EQ(hostNetSemaCount(), semas);
}

TEST_F(Loopback, StreamKindsAreReadDirectly) {
  ipaddress_t l = loopback();
  usocket_t* s = nullptr;
  ASSERT_EQ(usocket_create(&s, USOCKET_TYPE_TCP_LISTEN, &l, nullptr), 0);
  // Recorded by hand because open() makes UDP sockets, so that TearDown still destroys it.
  sockets.push_back(s);
  EXPECT_NE(l.port, 0);
  char buffer[16];
  int length = 5;
  EXPECT_EQ(usocket_recv(s, buffer, sizeof buffer, &length), UERROR_FAILURE);
  EXPECT_EQ(usocket_read_ready(s), 0);
  usocket_t* bad = nullptr;
  EXPECT_EQ(usocket_create(&bad, 4, &l, nullptr), UERROR_FAILURE);
  EXPECT_EQ(bad, nullptr);
}

TEST_F(Loopback, AnInstanceAskedToWaitReallyWaitsForADatagram) {
  drdp_addr_t bind = {{127, 0, 0, 1}, 0};
  drdp_t* d = nullptr;
  ASSERT_EQ(drdp_create_client(&d, &bind, 1000, 0), 0);
  ipaddress_t lb = loopback();
  usocket_t* s = open(lb);
  ipaddress_t to = loopback(drdp_get_port_udp(d));
  const Bytes hi = {0xFF, 0xFF, 'h', 'i'};
  // The datagram is sent while the instance is (most likely) already
  // waiting; either way the wait ends with it, well before its bound.
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    usocket_sendto_addr(s, &to, hi.data(), 4, 0, 0, 0);
  });
  uns8 buffer[2048];
  int32 length = 0;
  EXPECT_EQ(drdp_receive_packet(d, buffer, sizeof buffer, &length, 5000), 0);
  // The join comes before the first ASSERT, which may leave the function: destroying a std::thread
  // that is still joinable ends the whole program.
  sender.join();
  ASSERT_EQ(length, 6 + 4);
  EXPECT_EQ(Bytes(buffer + 6, buffer + 10), hi);
  // The one datagram has been taken, so this call runs into its short bound and returns -1.
  EXPECT_EQ(drdp_receive_packet(d, buffer, sizeof buffer, &length, 10), -1);
  drdp_destroy(d);
}

}  // namespace
