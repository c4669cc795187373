// The socket layer over the in-memory wire: deterministic, no threads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/drdp/usocket.h"
#include "platform/net/net_thread.h"
#include "platform/net/net_wire.h"
#include "tests/support/host_capture.h"

namespace {

using Bytes = std::vector<uns8>;

ipaddress_t ip(uns8 a, uns8 b, uns8 c, uns8 d, uns16 port) { return ipaddress_t{{a, b, c, d}, port}; }

class WireLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The wire goes in before anything opens a socket and comes out last, after the sockets and
    // the layer that use it are gone.
    wire.install();
    wire.setInterfaceAddress(hostInetAddressV4(10, 0, 0, 1));
    wire.addHost("console-one", hostInetAddressV4(10, 0, 0, 1));
  }
  void TearDown() override {
    for (usocket_t* s : sockets) usocket_destroy(s);
    usocket_set_relay(nullptr);
    unet_shutdown();
    unet_set_pool_size(USOCKET_DEFAULT_POOL_SIZE);
    wire.uninstall();
  }
  usocket_t* open(ipaddress_t& local, int type = USOCKET_TYPE_UDP) {
    usocket_t* s = nullptr;
    EXPECT_EQ(usocket_create(&s, type, &local, nullptr), 0);
    if (s) sockets.push_back(s);
    return s;
  }
  // Receives one datagram as the transport does: the 6-byte source, then data.
  int receive(usocket_t* s, ipaddress_t* from, Bytes* data, int capacity = 2048) {
    // The capacity includes the 6 source bytes, so 6 + 50 leaves room for a payload of 50.
    Bytes buffer(static_cast<size_t>(capacity));
    int length = -99;
    int r = usocket_recvfrom(s, buffer.data(), capacity, &length);
    if (r == 0) {
      ipaddress_read(buffer.data(), from);
      data->assign(buffer.begin() + 6, buffer.begin() + length);
    }
    return r;
  }

  HostWire wire{7};
  LogCapture log;
  std::vector<usocket_t*> sockets;
};

TEST(UsocketAddress, ConversionsAndTheSixByteForm) {
  HostInetAddress stack = hostInetAddressV4(192, 168, 1, 20);
  ipaddress_t a = ip(0, 0, 0, 0, 4242);
  sceaddr_to_ipaddress(&stack, &a);
  EXPECT_EQ(Bytes(a.address, a.address + 4), (Bytes{192, 168, 1, 20}));
  EXPECT_EQ(a.port, 4242);  // untouched
  HostInetAddress back{};
  ipaddress_to_sceaddr(&a, &back);
  EXPECT_TRUE(hostInetAddressEqual(back, stack));

  uns8 six[6];
  a.port = 0x1234;
  ipaddress_write(&a, six);
  // In this form the port is stored low byte first, 0x1234 as 0x34, 0x12. The relay trailer stores
  // it the other way round.
  EXPECT_EQ(Bytes(six, six + 6), (Bytes{192, 168, 1, 20, 0x34, 0x12}));
  ipaddress_t read;
  ipaddress_read(six, &read);
  EXPECT_EQ(std::memcmp(&read.address, &a.address, 4), 0);
  EXPECT_EQ(read.port, 0x1234);
}

TEST(UsocketList, EndsInsertAndGuardedRemoval) {
  llist list;
  ll_init(&list);
  // Zeroed links mark a node as not linked, the same state ll_remove leaves behind.
  lnode n[4] = {};
  EXPECT_EQ(ll_rem_head(&list), nullptr);
  EXPECT_EQ(ll_rem_tail(&list), nullptr);
  ll_add_tail(&list, &n[1]);
  ll_add_head(&list, &n[0]);
  ll_add_tail(&list, nullptr);  // ignored
  ll_insert_after(&n[1], &n[3]);
  ll_insert_after(&n[1], &n[2]);  // 0 1 2 3
  ll_remove(&n[2]);
  EXPECT_EQ(n[2].next, nullptr);
  EXPECT_EQ(n[2].prev, nullptr);
  ll_remove(&n[2]);  // not linked: nothing happens
  ll_insert_after(&list.tail, &n[2]);  // the tail end: in front of it
  // The list is now 0 1 3 2. Taking from both ends gives 0, then 2, then 3, and node 1 is left for
  // the last call.
  EXPECT_EQ(ll_rem_head(&list), &n[0]);
  EXPECT_EQ(ll_rem_tail(&list), &n[2]);
  EXPECT_EQ(ll_rem_tail(&list), &n[3]);
  EXPECT_EQ(ll_rem_head(&list), &n[1]);
  EXPECT_EQ(ll_is_empty(&list), 1);
}

TEST(UsocketErrors, MapAndNames) {
  struct Case {
    int code, layer;
    const char* name;
  };
  // A timeout and a refusal have layer codes of their own; the other codes tried here, even 0,
  // become UERROR_FAILURE. A code can have a name and still map to the general failure, as -504
  // and -514 do.
  const Case cases[] = {
      {-500, UERROR_WOULD_BLOCK, "sceINETE_TIMEOUT"},
      {-511, UERROR_REFUSED, "sceINETE_CONNECTION_REFUSED"},
      {-504, UERROR_FAILURE, "sceINETE_INSUFFICIENT_RESOURCES"},
      {-514, UERROR_FAILURE, "sceINETE_NO_ROUTE"},
      {-515, UERROR_FAILURE, "IOP KE_???"},
      {0, UERROR_FAILURE, "IOP KE_???"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uerror_remap_os_error_code(c.code), c.layer);
    EXPECT_EQ(uerror_get_net_error(c.code), c.layer);
    EXPECT_STREQ(get_errno_constant(c.code), c.name);
  }
  EXPECT_EQ(uerror_get_error(), -1);
}

TEST(UsocketDiagnostics, AssertionsPrintsAndTime) {
  LogCapture cap;
  EXPECT_EQ(CAPTURE_FATAL(_uassert("x > 0", "../drdp/route", 12)),
            "Assertion failed: x > 0, file ../drdp/route, line 12\n");
  // _uassertf takes no file or line and reports the location stored here. The passing call in
  // between prints nothing and leaves the location in place for the failing one.
  _uassert_set_location("../drdp/bandwidth", 44);
  _uassertf(1, "never %d", 1);
  EXPECT_EQ(CAPTURE_FATAL(_uassertf(0, "bps %d of %s", 7, "route")),
            "Assertion failed: bps 7 of route, file ../drdp/bandwidth, line 44\n");
  EXPECT_EQ(CAPTURE_FATAL(usocket_accept(nullptr, nullptr)),
            "Assertion failed: !\"usocket_accept: not implemented\", file ../drdp/usocket, line "
            "1116\n");

  cap.clear();
  pf("a%d", 1);
  pf_mask(4, "hidden");
  // A message prints when its mask shares a bit with the print mask: 4 & 6 is 4, so "b2" appears,
  // while 1 & 6 is 0. Before this call even mask 4 was hidden; pf has no mask and printed anyway.
  dpf_set_print_mask(6);
  pf_mask(4, "b%s", "2");
  pf_mask(1, "hidden");
  pf_data("xyz", 3);
  // The mask outlives the test, so it is put back to 0 for the tests that follow.
  dpf_set_print_mask(0);
  EXPECT_EQ(cap.text(), "a1b2");

  EXPECT_EQ(utime_get_ms(), 0u);
  char when[USOCKET_TIME_STRING_SIZE];
  usystem_get_time_string(when);
  ASSERT_EQ(std::strlen(when), 23u);  // YYYY-MM-DD HH:MM:SS.mmm
  // The time itself varies, so the checks are on the length and on separators at fixed places.
  EXPECT_EQ(when[4], '-');
  EXPECT_EQ(when[10], ' ');
  EXPECT_EQ(when[19], '.');
}

TEST_F(WireLayer, StartUpNamesTheConsoleOrFallsBackToItsAddress) {
  unet_startup();
  EXPECT_EQ(unet_is_ready(), 1);
  EXPECT_TRUE(log.contains("My address: console-one (10.0.0.1)\n"));
  char name[32];
  EXPECT_EQ(unet_gethostname(name, 11), -1);  // "console-one" needs 12
  EXPECT_EQ(unet_gethostname(name, 12), 0);
  EXPECT_STREQ(name, "console-one");
  // Filled with other values first, to show that both the address and the port are overwritten,
  // the port with 0.
  ipaddress_t me = ip(9, 9, 9, 9, 77);
  EXPECT_EQ(unet_get_local_address(&me), 0);
  EXPECT_EQ(Bytes(me.address, me.address + 4), (Bytes{10, 0, 0, 1}));
  EXPECT_EQ(me.port, 0);
  ipaddress_t other;
  EXPECT_EQ(unet_namelookup("no-such-host", &other), UERROR_LOOKUP);
  EXPECT_EQ(unet_namelookup("10.1.2.3", &other), 0);
  EXPECT_EQ(other.address[3], 3);
  EXPECT_EQ(unet_get_free_messages(), USOCKET_DEFAULT_POOL_SIZE);

  // Shutting down clears the ready state and takes the pool away, so no messages are left to
  // count.
  unet_shutdown();
  EXPECT_EQ(unet_is_ready(), 0);
  EXPECT_EQ(unet_get_free_messages(), 0);
  log.clear();
  // Changed between shutdown and the next start, because the start looks up the address and name
  // again.
  wire.setInterfaceAddress(hostInetAddressV4(10, 0, 0, 2));  // no name known
  unet_startup();
  EXPECT_EQ(log.text(), "My address: 10.0.0.2\n");
  EXPECT_EQ(unet_gethostname(name, 8), -1);
  EXPECT_EQ(unet_gethostname(name, 9), 0);
  EXPECT_STREQ(name, "10.0.0.2");
  EXPECT_EQ(unet_get_local_address(&me), 0);
  EXPECT_EQ(me.address[3], 2);
}

TEST_F(WireLayer, FailedStartUpLeavesTheNetworkUnusable) {
  struct Case {
    bool failInit, failAddress;
    const char* message;
  };
  // Each row breaks one step of the start, and the log shows which one stopped it.
  const Case cases[] = {
      {true, false, "reg_handler() failed.\n"},
      {false, true, "wait_get_addr() failed.\n"},
  };
  for (const auto& c : cases) {
    wire.failInit(c.failInit);
    wire.failInterfaceAddress(c.failAddress);
    log.clear();
    unet_startup();
    EXPECT_EQ(log.text(), c.message);
    EXPECT_EQ(unet_is_ready(), 0);
    usocket_t* s = nullptr;
    ipaddress_t local = ip(10, 0, 0, 1, 0);
    // Creating a socket cannot succeed without a started network; it reports failure and leaves
    // the pointer null.
    EXPECT_EQ(usocket_create(&s, USOCKET_TYPE_UDP, &local, nullptr), UERROR_FAILURE);
    EXPECT_EQ(s, nullptr);

    // On its own thread the failure ends the thread but sets nothing.
    ASSERT_GE(unet_startup_async(), 0);
    ASSERT_TRUE(hostNetThreadWaitDormant(unet_get_startup_thread(), 5000));
    // The status is 0 after a failed start as well as after a good one, so a caller must ask
    // unet_is_ready to tell them apart.
    EXPECT_EQ(unet_startup_async_status(), 0);
    EXPECT_EQ(unet_is_ready(), 0);
    // Resets the layer, so the next row does not inherit this row's start-up thread.
    unet_shutdown();
  }
  wire.failInit(false);
  wire.failInterfaceAddress(false);
}

TEST_F(WireLayer, StartUpOnItsOwnThread) {
  EXPECT_EQ(unet_startup_async_status(), 0);  // no thread
  int id = unet_startup_async();
  ASSERT_GE(id, 0);
  EXPECT_EQ(hostNetThreadGetPriority(id), 1);
  ASSERT_TRUE(hostNetThreadWaitDormant(id, 5000));
  EXPECT_EQ(unet_is_ready(), 0);  // set only when the status finds it finished
  // This call does the last step of the start: it finds the thread finished, marks the network
  // ready and gives up the thread id. A caller that never polls would not see the network become
  // ready.
  EXPECT_EQ(unet_startup_async_status(), 0);
  EXPECT_EQ(unet_is_ready(), 1);
  EXPECT_EQ(unet_get_startup_thread(), -1);
  int threads = hostNetThreadCount();
  // Here 0 means there is nothing to do and is not a thread id, as the unchanged thread count
  // shows.
  EXPECT_EQ(unet_startup_async(), 0);  // already started: no thread
  EXPECT_EQ(hostNetThreadCount(), threads);
  EXPECT_EQ(unet_get_startup_thread(), -1);
}

TEST_F(WireLayer, DatagramsBetweenSockets) {
  ipaddress_t la = ip(10, 0, 0, 1, 0), lb = ip(10, 0, 0, 2, 3000);
  usocket_t* a = open(la);
  usocket_t* b = open(lb);
  ASSERT_TRUE(a && b);
  // 49152 is the start of the dynamic port range.
  EXPECT_GE(la.port, 49152);  // port 0 reports the port it got
  EXPECT_EQ(lb.port, 3000);
  EXPECT_EQ(usocket_is_valid(a), 1);
  EXPECT_EQ(usocket_get_fd(a), a->connection);
  EXPECT_EQ(usocket_mode_listen(a), 0);
  EXPECT_EQ(usocket_read_ready(a), 0);
  EXPECT_EQ(usocket_select(&a, 1, 0), 1);

  char buffer[64];
  int length = 1234;
  EXPECT_EQ(usocket_recvfrom(b, buffer, sizeof buffer, &length), UERROR_WOULD_BLOCK);
  // With nothing waiting, length is not written, so the result has to be checked before length is
  // used.
  EXPECT_EQ(length, 1234);

  Bytes payload = {1, 2, 3, 4, 5};
  EXPECT_EQ(usocket_sendto_addr(a, &lb, payload.data(), 5, 0, 0, 0), 5);
  ipaddress_t from;
  Bytes got;
  ASSERT_EQ(receive(b, &from, &got), 0);
  EXPECT_EQ(got, payload);
  EXPECT_EQ(Bytes(from.address, from.address + 4), (Bytes{10, 0, 0, 1}));
  EXPECT_EQ(from.port, la.port);

  // The addressed form reads its destination from its first 6 bytes.
  Bytes addressed(6 + 3);
  ipaddress_write(&la, addressed.data());
  addressed[6] = 7;
  addressed[7] = 8;
  addressed[8] = 9;
  // The result counts payload alone: 9 bytes go in, 6 of them are the destination, and 3 are
  // reported.
  EXPECT_EQ(usocket_sendto(b, addressed.data(), 9, 0, 0, 0), 3);
  ASSERT_EQ(receive(a, &from, &got), 0);
  EXPECT_EQ(got, (Bytes{7, 8, 9}));
  EXPECT_EQ(from.port, 3000);

  // Loss 100 never sends and still reports success.
  uint64_t sent = wire.stats().sent;
  // A datagram dropped by simulated loss returns 1, not its 5 bytes, so a positive result is not
  // always a byte count. Many rounds are run so that a drop that merely happened often would be
  // noticed.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(usocket_sendto_addr(a, &lb, payload.data(), 5, 100, 0, 0), 1);
  EXPECT_EQ(wire.stats().sent, sent);
}

TEST_F(WireLayer, OversizeSendsAreRefusedWholeAndCounted) {
  ipaddress_t la = ip(10, 0, 0, 1, 0), lb = ip(10, 0, 0, 2, 0);
  usocket_t* a = open(la);
  usocket_t* b = open(lb);
  Bytes big(2000, 0x5A);
  // 1984 bytes is the largest payload accepted; one more is refused before anything reaches the
  // wire.
  EXPECT_EQ(usocket_sendto_addr(a, &lb, big.data(), 1984, 0, 0, 0), 1984);
  EXPECT_EQ(usocket_sendto_addr(a, &lb, big.data(), 1985, 0, 0, 0), UERROR_FAILURE);
  EXPECT_TRUE(log.contains("SEND DATA > 1984 (1985)!!!\n"));
  usocket_stats_t st;
  usocket_get_stats(a, &st);
  EXPECT_EQ(st.send_oversize, 1);
  EXPECT_EQ(st.sent, 1);
  EXPECT_EQ(wire.stats().sent, 1u);

  // One datagram arrives, whole; nothing cut short follows it.
  ipaddress_t from;
  Bytes got;
  ASSERT_EQ(receive(b, &from, &got), 0);
  EXPECT_EQ(got.size(), 1984u);
  EXPECT_EQ(receive(b, &from, &got), UERROR_WOULD_BLOCK);

  // A datagram larger than the reader's buffer is dropped, not cut.
  usocket_sendto_addr(a, &lb, big.data(), 100, 0, 0, 0);
  usocket_sendto_addr(a, &lb, big.data(), 10, 0, 0, 0);
  // The buffer leaves 50 bytes for the payload, so the datagram of 100 does not fit. The failure
  // uses up that datagram but does not stick: the next receive gets the one of 10.
  EXPECT_EQ(receive(b, &from, &got, 6 + 50), UERROR_FAILURE);
  usocket_get_stats(b, &st);
  EXPECT_EQ(st.recv_too_large, 1);
  ASSERT_EQ(receive(b, &from, &got, 6 + 50), 0);
  EXPECT_EQ(got.size(), 10u);
  // The dropped datagram's message went back to the pool too, so the count is full again.
  EXPECT_EQ(unet_get_free_messages(), USOCKET_DEFAULT_POOL_SIZE);
}

TEST_F(WireLayer, StackFailuresStickExceptRefusalReports) {
  ipaddress_t la = ip(10, 0, 0, 1, 0), lb = ip(10, 0, 0, 2, 0);
  usocket_t* a = open(la);
  usocket_t* b = open(lb);
  Bytes p = {1};

  wire.failNextSend(hostInetAddressV4(10, 0, 0, 1), la.port, HOST_NET_LINK_DOWN, 5);
  EXPECT_EQ(usocket_sendto_addr(a, &lb, p.data(), 1, 0, 0, 0), 1);  // queued; the send failed
  log.clear();
  for (int i = 0; i < 2; ++i) {
    // The wire was told to fail one send, so these repeated failures come from the socket's own
    // state: it is no longer writable and stays so.
    EXPECT_EQ(usocket_sendto_addr(a, &lb, p.data(), 1, 0, 0, 0), UERROR_FAILURE);
    EXPECT_EQ(a->flags & USOCKET_FLAG_WRITABLE, 0);
  }
  EXPECT_EQ(log.text(), "SEND ERROR\nSEND ERROR\n");

  // A refusal report is about an earlier datagram: the socket goes on.
  ipaddress_t from;
  Bytes got;
  wire.failNextRecv(hostInetAddressV4(10, 0, 0, 2), lb.port, HOST_NET_REFUSED);
  // b sends to itself, because a can no longer send after the failure above.
  usocket_sendto_addr(b, &lb, p.data(), 1, 0, 0, 0);
  // The refusal is counted and skipped inside a single receive, which goes on to return the
  // datagram behind it.
  EXPECT_EQ(receive(b, &from, &got), 0);
  usocket_stats_t st;
  usocket_get_stats(b, &st);
  EXPECT_EQ(st.recv_refused, 1);

  // Any other failure stays for the socket's life.
  wire.failNextRecv(hostInetAddressV4(10, 0, 0, 2), lb.port, HOST_NET_RESET);
  usocket_sendto_addr(b, &lb, p.data(), 1, 0, 0, 0);
  log.clear();
  // A datagram was sent here as well, but the failure is reported instead. The second call fails
  // without a new fault on the wire.
  EXPECT_EQ(receive(b, &from, &got), UERROR_FAILURE);
  EXPECT_EQ(receive(b, &from, &got), UERROR_FAILURE);
  EXPECT_EQ(log.text(), "RECV ERROR\nRECV ERROR\n");
}

TEST_F(WireLayer, RelayTrailerOnlyWhileSimulationIsOn) {
  ipaddress_t la = ip(10, 0, 0, 1, 0), lb = ip(10, 0, 0, 2, 5000);
  ipaddress_t relay = ip(127, 0, 0, 1, 21984);
  usocket_t* a = open(la);
  usocket_t* b = open(lb);
  // A plain socket at the relay's address lets the test read what is sent there and also send with
  // the relay as source.
  usocket_t* r = open(relay);  // stands where the relay would be
  Bytes p = {0xAA, 0xBB};
  ipaddress_t from;
  Bytes got;

  // Off: a delayed datagram goes straight to its destination, untouched.
  EXPECT_EQ(usocket_simulation_on(), 0);
  EXPECT_EQ(usocket_sendto_addr(a, &lb, p.data(), 2, 0, 100, 0), 2);
  ASSERT_EQ(receive(b, &from, &got), 0);
  EXPECT_EQ(got, p);

  ipaddress_t outside = ip(10, 0, 0, 9, 1);
  EXPECT_EQ(usocket_set_relay(&outside), UERROR_FAILURE);  // loopback only
  ASSERT_EQ(usocket_set_relay(&relay), 0);
  struct Case {
    int latency, jitter, byte6;
  };
  // The latency is divided by 32 and limited to one byte: 100 gives 3, 8160 gives exactly 255, and
  // 20000 would give 625 but is held at 255. 31 rounds down to 0 and still goes by the relay,
  // since the choice depends on the latency asked for.
  const Case cases[] = {{100, 0, 3}, {8160, 0, 255}, {20000, 0, 255}, {31, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(usocket_sendto_addr(a, &lb, p.data(), 2, 0, c.latency, c.jitter), 10);
    ASSERT_EQ(receive(r, &from, &got), 0);
    EXPECT_EQ(got, (Bytes{0xAA, 0xBB, 10, 0, 0, 2, 0x13, 0x88, static_cast<uns8>(c.byte6), 0}));
  }
  // No delay: straight to the destination even with the relay on.
  usocket_sendto_addr(a, &lb, p.data(), 2, 0, 0, 0);
  ASSERT_EQ(receive(b, &from, &got), 0);
  EXPECT_EQ(got, p);

  // From the relay, the trailer names the real source and is removed.
  Bytes marked = {0x01, 0x02, 10, 0, 0, 7, 0x01, 0x02, 0, 0};
  usocket_sendto_addr(r, &lb, marked.data(), 10, 0, 0, 0);
  ASSERT_EQ(receive(b, &from, &got), 0);
  EXPECT_EQ(got, (Bytes{0x01, 0x02}));
  EXPECT_EQ(Bytes(from.address, from.address + 4), (Bytes{10, 0, 0, 7}));
  EXPECT_EQ(from.port, 0x0102);
  usocket_sendto_addr(r, &lb, marked.data() + 2, 8, 0, 0, 0);  // exactly a trailer
  ASSERT_EQ(receive(b, &from, &got), 0);
  // A datagram that is nothing but a trailer still counts as received, with an empty payload.
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(from.address[3], 7);
  usocket_sendto_addr(r, &lb, marked.data() + 3, 7, 0, 0, 0);  // too short: as sent
  ASSERT_EQ(receive(b, &from, &got), 0);
  EXPECT_EQ(got.size(), 7u);
  EXPECT_EQ(from.port, relay.port);
  // The same trailer from anyone else is data.
  usocket_sendto_addr(a, &lb, marked.data(), 10, 0, 0, 0);
  ASSERT_EQ(receive(b, &from, &got), 0);
  EXPECT_EQ(got, marked);
  // And from the relay too once simulation is off.
  usocket_set_relay(nullptr);
  usocket_sendto_addr(r, &lb, marked.data(), 10, 0, 0, 0);
  ASSERT_EQ(receive(b, &from, &got), 0);
  EXPECT_EQ(got, marked);
  EXPECT_EQ(from.port, relay.port);
}

TEST_F(WireLayer, DelayThroughTheWiresRelayOnTheVirtualClock) {
  ipaddress_t la = ip(10, 0, 0, 1, 0), lb = ip(10, 0, 0, 2, 0);
  ipaddress_t relay = ip(127, 0, 0, 1, 21984);
  usocket_t* a = open(la);
  usocket_t* b = open(lb);
  wire.addRelay(hostInetAddressV4(127, 0, 0, 1), 21984);
  usocket_set_relay(&relay);
  Bytes p = {5, 6, 7};
  // 64 is two whole units of 32, so nothing is lost to rounding and the datagram is due at exactly
  // 64: not after 63, but one step later.
  usocket_sendto_addr(a, &lb, p.data(), 3, 0, 64, 0);
  ipaddress_t from;
  Bytes got;
  wire.advance(63);
  EXPECT_EQ(receive(b, &from, &got), UERROR_WOULD_BLOCK);
  wire.advance(1);
  ASSERT_EQ(receive(b, &from, &got), 0);
  EXPECT_EQ(got, p);
  EXPECT_EQ(from.address[3], 1);
  // The source is a's own port, not the relay's, so the delay cannot be seen in the address.
  EXPECT_EQ(from.port, la.port);
}

TEST_F(WireLayer, RefusedDatagramsReachTheIcmpSocket) {
  ipaddress_t la = ip(10, 0, 0, 1, 0), unbound = ip(10, 0, 0, 2, 999);
  ipaddress_t icmpLocal = ip(10, 0, 0, 1, 0);
  usocket_t* a = open(la);
  usocket_t* icmp = open(icmpLocal, USOCKET_TYPE_ICMP);
  Bytes p(12, 1);
  usocket_sendto_addr(a, &unbound, p.data(), 12, 0, 0, 0);
  // Starts with ones so the checks show that the source is really overwritten: these reports
  // arrive with an all-zero address and port.
  ipaddress_t from = ip(1, 1, 1, 1, 1);
  Bytes got;
  ASSERT_EQ(receive(icmp, &from, &got), 0);
  EXPECT_EQ(Bytes(from.address, from.address + 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(from.port, 0);
  // An IP header of 20 bytes, an ICMP header of 8, then the quoted IP header of 20 and the first 8
  // bytes of the refused datagram: 20 + 8 + 20 + 8 = 56. The 12 payload bytes are not quoted.
  ASSERT_EQ(got.size(), 56u);
  // Version 4 with a header of five 4-byte words, so the ICMP part starts at offset 20.
  EXPECT_EQ(got[0], 0x45);
  EXPECT_EQ(got[9], 1);  // ICMP
  EXPECT_EQ(got[20], 3);  // destination unreachable
  EXPECT_EQ(got[21], 3);  // port
  // The quoted UDP header starts at 20 + 8 + 20 = 48, and its destination port follows the 2-byte
  // source port, at 50 and 51. That is how a reader learns which peer refused: 999 is 3 and 0xE7.
  EXPECT_EQ(got[50], 999 >> 8);
  EXPECT_EQ(got[51], 999 & 0xFF);

  EXPECT_EQ(CAPTURE_FATAL(usocket_sendto_addr(icmp, &unbound, p.data(), 1, 0, 0, 0)),
            "Assertion failed: usocket->type == USOCKET_TYPE_UDP, file ../drdp/usocket, line 553\n");
  char buffer[8];
  int length;
  // The calls are tied to the socket's type: usocket_recv is for the TCP kinds, and using it on a
  // UDP socket is a fatal assertion, not an error code.
  EXPECT_EQ(CAPTURE_FATAL(usocket_recv(a, buffer, 8, &length)),
            "Assertion failed: usocket->type == USOCKET_TYPE_TCP_CONNECT || usocket->type == "
            "USOCKET_TYPE_TCP_LISTEN, file ../drdp/usocket, line 1208\n");
}

}  // namespace
