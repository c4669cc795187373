// Connections between transport instances on the in-memory wire.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/frontend/drdp/drdp_harness.h"
#include "tests/support/host_capture.h"

namespace {

using namespace drdptest;

Bytes pattern(size_t n, uns8 seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uns8>(seed + i * 7 + (i >> 8));
  return b;
}

// A client that opens a connection to another and both sides are up.
struct Pair {
  LogCapture log;
  Net net;
  Node& a = net.client(1);
  Node& b = net.client(2);
  connection_t* ab = nullptr;
  Pair() {
    EXPECT_EQ(connection_open(&ab, drdp_get_system_endpoint(a.d), b.any_port()), 0);
  }
  connection_t* ba() { return endpoint_find_connection(drdp_get_system_endpoint(b.d), a.hardware()); }
};

TEST(DrdpConnection, OpenedConnectionCarriesGuaranteedMessagesBothWays) {
  Pair p;
  const Bytes hello = {'h', 'i'};
  ASSERT_EQ(connection_send(p.ab, hello.data(), 2, MESSAGE_TYPE_GUARANTEED), 0);
  ASSERT_TRUE(p.net.until([&] { return !p.b.of(MESSAGE_TYPE_GUARANTEED).empty(); }, 2000));
  auto connect = p.b.of(MESSAGE_TYPE_CONNECT);
  ASSERT_EQ(connect.size(), 1u);
  EXPECT_EQ(connect[0].src, p.a.hardware());
  EXPECT_EQ(p.b.of(MESSAGE_TYPE_GUARANTEED)[0].data, hello);
  connection_t* back = p.ba();
  ASSERT_NE(back, nullptr);
  Bytes big = pattern(2601, 3);
  ASSERT_EQ(connection_send(back, big.data(), 2601, MESSAGE_TYPE_GUARANTEED), 0);
  ASSERT_TRUE(p.net.until([&] { return !p.a.of(MESSAGE_TYPE_GUARANTEED).empty(); }, 2000));
  EXPECT_EQ(p.a.of(MESSAGE_TYPE_GUARANTEED)[0].data, big);
  // The peer's first segment re-keyed the connection to its real port.
  EXPECT_EQ(connection_get_dst(p.ab), p.b.hardware());
  p.net.run(500);
  // Everything was acknowledged.
  EXPECT_EQ(vlist_get_size(&p.ab->sent_list), 0);
  EXPECT_EQ(vlist_get_size(&back->sent_list), 0);
  EXPECT_TRUE(connection_has_instance_ack(p.ab));
}

}  // namespace
