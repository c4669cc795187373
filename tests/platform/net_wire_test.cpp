/*
 * Checks the datagram impairer on its own and then the simulated wire that takes the same
 * impairments. They are set as rates per million and times in milliseconds; a datagram takes the
 * impairment in force when it is sent and waits until the wire's clock reaches its arrival time.
 * The wire tests therefore open connections, send, advance the clock and then receive, in that
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/kernel.h"
#include "platform/net/net_impair.h"
#include "platform/net/net_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

// XOR leaves a one for each bit that differs, so {0x01} against {0x03} gives 1. The loop runs over
// a's length, so b must be at least as long.
int bitsDiffering(const Bytes& a, const Bytes& b) {
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += __builtin_popcount(a[i] ^ b[i]);
  return n;
}

// A rate of 1,000,000 in a million makes an impairment certain, so one call shows its effect
// whichever seed the round uses.
TEST(NetImpairer, EachImpairmentDoesWhatItSays) {
  const Bytes datagram = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct Case {
    const char* name;
    HostNetImpairment impairment;
  };
  HostNetImpairment loss, dup, reorder, corrupt, truncate, delay;
  loss.loss_ppm = 1000000;
  dup.duplicate_ppm = 1000000;
  reorder.reorder_ppm = 1000000;
  reorder.reorder_ms = 30;
  corrupt.corrupt_ppm = 1000000;
  truncate.truncate_ppm = 1000000;
  delay.delay_ms = 40;
  delay.jitter_ms = 10;

  for (int round = 0; round < 50; ++round) {
    HostNetImpairer im(static_cast<uint64_t>(round) + 1);
    im.setImpairment(loss);
    EXPECT_TRUE(im.apply(datagram.data(), 12).empty());
    im.setImpairment(dup);
    auto two = im.apply(datagram.data(), 12);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].bytes, datagram);
    EXPECT_EQ(two[1].bytes, datagram);
    im.setImpairment(reorder);
    EXPECT_EQ(im.apply(datagram.data(), 12)[0].delay_ms, 30u);
    im.setImpairment(corrupt);
    EXPECT_EQ(bitsDiffering(im.apply(datagram.data(), 12)[0].bytes, datagram), 1);
    im.setImpairment(truncate);
    // How much is cut depends on the seed, so the test asks just for a shorter, unaltered prefix;
    // an empty one would pass too.
    Bytes cut = im.apply(datagram.data(), 12)[0].bytes;
    EXPECT_LT(cut.size(), datagram.size());
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), datagram.begin()));
    im.setImpairment(delay);
    uint32_t d = im.apply(datagram.data(), 12)[0].delay_ms;
    EXPECT_GE(d, 40u);
    EXPECT_LE(d, 50u);
    const auto& st = im.stats();
    // apply() was called six times. The duplicated datagram counts once as seen, though two copies
    // came out.
    EXPECT_EQ(st.seen, 6u);
    EXPECT_EQ(st.lost, 1u);
    EXPECT_EQ(st.duplicated, 1u);
    EXPECT_EQ(st.reordered, 1u);
    EXPECT_EQ(st.corrupted, 1u);
    EXPECT_EQ(st.truncated, 1u);
  }
}

TEST(NetImpairer, SameSeedSameOutcome) {
  HostNetImpairment mix;
  mix.loss_ppm = 100000;
  mix.duplicate_ppm = 50000;
  mix.reorder_ppm = 50000;
  mix.corrupt_ppm = 20000;
  mix.truncate_ppm = 20000;
  mix.jitter_ms = 25;
  auto run = [&](uint64_t seed) {
    HostNetImpairer im(seed);
    im.setImpairment(mix);
    std::vector<std::pair<uint32_t, Bytes>> out;
    Bytes d(100);
    for (int i = 0; i < 2000; ++i) {
      d[0] = static_cast<uint8_t>(i);
      // A lost datagram adds no entry and a duplicated one adds two, so the outcome records the
      // decisions as well as the bytes.
      for (auto& c : im.apply(d.data(), 100)) out.emplace_back(c.delay_ms, c.bytes);
    }
    return std::make_pair(out, im.stats().lost);
  };
  auto a = run(42), b = run(42), c = run(43);
  EXPECT_EQ(a, b);
  EXPECT_NE(a.first, c.first);
  // The spread of the loss count is about sqrt(2000 * 0.1 * 0.9) = 13, so bounds 80 either side of
  // 200 leave about six times that.
  EXPECT_GT(a.second, 120u);  // about 10% of 2000
  EXPECT_LT(a.second, 280u);
}

TEST(NetWire, DeliveryOnTheVirtualClockInOrderOfArrival) {
  HostWire wire(9);
  HostNetImpairment slow;
  slow.delay_ms = 10;
  slow.reorder_ppm = 1000000;  // every datagram held back...
  slow.reorder_ms = 0;         // ...by nothing: order stays
  wire.setImpairment(slow);
  HostInetAddress a = hostInetAddressV4(10, 0, 0, 1), b = hostInetAddressV4(10, 0, 0, 2);
  int sa = wire.open(HOST_NET_UDP, a, 100);
  int sb = wire.open(HOST_NET_UDP, b, 200);
  EXPECT_EQ(wire.open(HOST_NET_UDP, b, 200), HOST_NET_ALREADY_EXISTS);
  for (uint8_t i = 0; i < 3; ++i) ASSERT_EQ(wire.sendTo(sa, &i, 1, 0, b, 200, 0), 1);
  uint8_t got = 0;
  HostInetAddress from{};
  int port = 0;
  EXPECT_EQ(wire.nextArrivalIn(), 10);
  wire.advance(9);
  // At 9 ms the datagrams are still 1 ms away, and the timeout given here does not move the wire's
  // clock on to them.
  EXPECT_EQ(wire.recvFrom(sb, &got, 1, nullptr, &from, &port, 100), HOST_NET_TIMEOUT);
  wire.advance(1);
  for (uint8_t i = 0; i < 3; ++i) {
    ASSERT_EQ(wire.recvFrom(sb, &got, 1, nullptr, &from, &port, 0), 1);
    EXPECT_EQ(got, i);
    EXPECT_TRUE(hostInetAddressEqual(from, a));
    EXPECT_EQ(port, 100);
  }
  EXPECT_EQ(wire.nextArrivalIn(), -1);

  // A datagram held back is overtaken by the next.
  slow.delay_ms = 0;
  slow.reorder_ms = 5;
  wire.setImpairment(slow);
  uint8_t first = 1;
  wire.sendTo(sa, &first, 1, 0, b, 200, 0);
  // Clearing the rate now leaves the first datagram as it was sent: it is still due after 5 ms,
  // while the second is due at once.
  slow.reorder_ppm = 0;
  wire.setImpairment(slow);
  uint8_t second = 2;
  wire.sendTo(sa, &second, 1, 0, b, 200, 0);
  wire.advance(5);
  ASSERT_EQ(wire.recvFrom(sb, &got, 1, nullptr, &from, &port, 0), 1);
  EXPECT_EQ(got, 2);
  ASSERT_EQ(wire.recvFrom(sb, &got, 1, nullptr, &from, &port, 0), 1);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(wire.stats().sent, 5u);
  EXPECT_EQ(wire.stats().delivered, 5u);
}

TEST(NetWire, FollowsTheHostKernelsClock) {
  hostKernelInit();
  HostWire wire(1);
  wire.followHostClock(true);
  HostNetImpairment slow;
  slow.delay_ms = 40;
  wire.setImpairment(slow);
  HostInetAddress a = hostInetAddressV4(10, 0, 0, 1);
  int s = wire.open(HOST_NET_UDP, a, 7);
  hostKernelRunMain([&] {
    uint8_t x = 5;
    wire.sendTo(s, &x, 1, 0, a, 7, 0);
    wire.advance(39);
    EXPECT_EQ(wire.now(), 39u);
    EXPECT_EQ(wire.recv(s, &x, 1, 0), HOST_NET_TIMEOUT);
    // 1,000,000 ns is 1 ms, which takes the wire from 39 to the 40 ms at which the datagram is
    // due.
    hostClockAdvance(1'000'000);  // the kernel's clock moves the wire on
    EXPECT_EQ(wire.recv(s, &x, 1, 0), 1);
  });
  hostKernelShutdown();
}

}  // namespace

namespace {

TEST(HostWireBroadcast, ReachesEveryUdpConnectionOnThePortInsideTheNetwork) {
  HostWire wire(3);
  auto v4 = [](int d) { return hostInetAddressV4(10, 0, 0, static_cast<uint8_t>(d)); };
  const int sender = wire.open(HOST_NET_UDP, v4(1), 3000);
  const int peer = wire.open(HOST_NET_UDP, v4(2), 3000);
  const int otherPort = wire.open(HOST_NET_UDP, v4(3), 3001);
  const int otherNet = wire.open(HOST_NET_UDP, hostInetAddressV4(10, 0, 1, 4), 3000);
  const uint8_t hello[4] = {1, 2, 3, 4};
  ASSERT_EQ(wire.sendTo(sender, hello, 4, 0, v4(255), 3000, 100), 4);
  wire.advance(1);
  uint8_t buf[8];
  HostInetAddress from{};
  int port = 0;
  // The sender is on the same port and gets its own broadcast back.
  for (int id : {sender, peer}) {
    EXPECT_EQ(wire.recvFrom(id, buf, sizeof buf, nullptr, &from, &port, 0), 4) << id;
    EXPECT_TRUE(hostInetAddressEqual(from, v4(1)));
  }
  for (int id : {otherPort, otherNet}) EXPECT_LT(wire.recvFrom(id, buf, sizeof buf, nullptr, &from, &port, 0), 0) << id;
  EXPECT_EQ(wire.stats().unreachable, 0u);
}

}  // namespace
