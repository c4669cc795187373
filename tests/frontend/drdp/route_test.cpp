// Bandwidth pacing, routes, the route table, the route cache, the closed set
// and ICMP reports.
#include <gtest/gtest.h>

#include "tests/frontend/drdp/drdp_harness.h"
#include "tests/support/host_capture.h"

namespace {

using namespace drdptest;

TEST(DrdpBandwidth, BucketDrainsAndRatesAreSampled) {
  bandwidth_t b;
  bandwidth_init(&b, 3000, 300);
  EXPECT_EQ(bandwidth_get_flush_time(&b, 1000), 1000u);  // below its maximum
  bandwidth_send(&b, 1000, 1500);
  // 1,200 bytes over the maximum drain in 400 ms.
  EXPECT_EQ(bandwidth_get_flush_time(&b, 1000), 1400u);
  EXPECT_EQ(bandwidth_get_flush_time(&b, 1200), 1400u);
  EXPECT_EQ(bandwidth_get_flush_time(&b, 1400), 1400u);
  EXPECT_FLOAT_EQ(bandwidth_get_process_interval_max(&b), 0.1f);

  // Rates change only after more than a second since the last sample.
  bandwidth_t r;
  bandwidth_init(&r, 3000, 300);
  bandwidth_process(&r, 0);
  bandwidth_send(&r, 0, 3000);
  bandwidth_recv(&r, 0, 600);
  bandwidth_process(&r, 1000);
  EXPECT_EQ(bandwidth_get_bps_sent(&r), 0);
  bandwidth_process(&r, 1500);
  EXPECT_EQ(bandwidth_get_bps_sent(&r), 2000);
  EXPECT_EQ(bandwidth_get_bps_recv(&r), 400);

  // A new limit applies from now on; what drained before drained at the
  // old one.
  bandwidth_t c;
  bandwidth_init(&c, 1000, 0);
  bandwidth_send(&c, 0, 1000);
  bandwidth_set_bps_limit(&c, 500, 100);  // 500 bytes drained at 1,000/s
  EXPECT_NEAR(bandwidth_get_flush_time(&c, 500), 5500.0, 1.0);
  EXPECT_EQ(bandwidth_get_bps_limit(&c), 100);
}

struct OneRoute {
  LogCapture log;
  Net net;
  Node& a = net.client(1);
  Node& b = net.client(2);
  route_t* route = nullptr;
  OneRoute() {
    drdp_set_time(a.d, 50000);
    EXPECT_EQ(drdp_get_route(a.d, b.any_port(), &route), 0);
  }
  int datagramsAtB() {
    uns8 buffer[2048];
    int32 length = 0, n = 0;
    while (drdp_receive_packet(b.d, buffer, sizeof buffer, &length, 0) == 0) ++n;
    return n;
  }
};

TEST(DrdpRoute, DesiredFlushTimeFollowsResetsAndPacing) {
  OneRoute t;
  route_recalc_desired_flush_time(t.route);
  EXPECT_EQ(route_get_desired_flush_time(t.route), 50000u + ROUTE_IDLE_FLUSH);

  // A reset brings it to now; the same reset twice is one segment.
  route_send_reset_connection(t.route, 0xFFFFFFFFFFFF0001ull, t.b.any_port(), 1, 77, 0);
  route_send_reset_connection(t.route, 0xFFFFFFFFFFFF0001ull, t.b.any_port(), 1, 77, 0);
  EXPECT_EQ(route_get_desired_flush_time(t.route), 50000u);
  t.route->flush_number = 0xFFFFFFFEu;
  EXPECT_EQ(route_flush(t.route), 1);
  EXPECT_EQ(t.route->flush_number, 0u);  // 0xFFFFFFFF is never used
  EXPECT_EQ(t.datagramsAtB(), 1);
  EXPECT_EQ(vset_get_size(&t.route->reset_connections), 0);

  // Nothing to send: no datagram, and the pass is still counted.
  EXPECT_EQ(route_flush(t.route), 0);
  EXPECT_EQ(t.route->flush_number, 1u);
  EXPECT_EQ(t.datagramsAtB(), 0);

  // The datagram filled the route's bucket: a reset now waits for it.
  route_set_bps_limit(t.route, 100);
  bandwidth_send(&t.route->bandwidth, 50000, 1000);
  route_send_reset_endpoint(t.route, 0x900);
  EXPECT_GT(static_cast<int32>(route_get_desired_flush_time(t.route) - 50000u), 0);
  EXPECT_EQ(route_get_desired_flush_time(t.route), bandwidth_get_flush_time(&t.route->bandwidth, 50000));
}

TEST(DrdpRoute, ResetsFitInTheLastBytesOfADatagram) {
  OneRoute t;
  for (uns32 i = 0; i < 3; ++i) route_send_reset_connection(t.route, 0x900 + i, t.b.any_port(), 3, i, i);
  uns8 bytes[200];
  buffer_t b;
  buffer_init(&b, bytes, 70, BUFFER_LITTLE_ENDIAN);
  route_flush_reset_connection(t.route, &b);
  // 70 bytes left: one reset is written, then fewer than 64 remain.
  EXPECT_EQ(vset_get_size(&t.route->reset_connections), 2);
  buffer_t r;
  buffer_init_read(&r, bytes, buffer_get_position(&b), BUFFER_LITTLE_ENDIAN);
  segment_header_t h;
  buffer_read_segment_header(&r, &h, t.b.hardware(), 0);
  EXPECT_EQ(h.flags & ~static_cast<uns32>(SEGMENT_HEADER_DST),
            static_cast<uns32>(SEGMENT_HEADER_RESET_CONNECTION | SEGMENT_HEADER_INSTANCE | SEGMENT_HEADER_INSTANCE_REMOTE));
  EXPECT_EQ(h.src, 0x900u);
  EXPECT_EQ(h.length, 0u);
  EXPECT_EQ(buffer_bytes_remaining(&r), 0);
}

TEST(DrdpRouteTable, BlocksSplitMergeAndRemove) {
  route_table_t t;
  route_table_init(&t, 2048, 0xFFFFFFFFull);
  uns64 v = 0;
  EXPECT_EQ(route_table_find(&t, 5000, &v), -1);  // unassigned
  EXPECT_EQ(route_table_find(&t, 100, &v), -1);   // outside
  const uns64 X = 0x0A00000100010002ull, Y = 0x0A00000200010002ull;
  route_table_update_block(&t, 2048, X);
  route_table_update_block(&t, 4096, X);
  auto ranges = [&] {
    std::vector<std::tuple<uns64, uns64, uns64>> out;
    for (void* e = vtree_peek_first(&t.entries); e; e = vtree_get_next(&t.entries, e)) {
      auto* r = static_cast<route_table_entry_t*>(e);
      out.emplace_back(r->range.lo, r->range.hi, r->value);
    }
    return out;
  };
  using R = std::vector<std::tuple<uns64, uns64, uns64>>;
  EXPECT_EQ(ranges(), (R{{2048, 6143, X}, {6144, 0xFFFFFFFFull, 0}}));
  route_table_update(&t, 3000, Y);
  EXPECT_EQ(ranges(), (R{{2048, 2999, X}, {3000, 3000, Y}, {3001, 6143, X}, {6144, 0xFFFFFFFFull, 0}}));
  ASSERT_EQ(route_table_find(&t, 3000, &v), 0);
  EXPECT_EQ(v, Y);
  route_table_update(&t, 3000, X);
  EXPECT_EQ(ranges(), (R{{2048, 6143, X}, {6144, 0xFFFFFFFFull, 0}}));
  // The ends of an entry: shrinking into a neighbour of the same owner.
  route_table_update(&t, 6143, 0);
  route_table_update(&t, 2048, Y);
  EXPECT_EQ(ranges(), (R{{2048, 2048, Y}, {2049, 6142, X}, {6143, 0xFFFFFFFFull, 0}}));
  // Removing leaves a gap that reads as destroyed.
  route_table_update(&t, 2048, DRDP_ENDPOINT_INVALID);
  ASSERT_EQ(route_table_find(&t, 2048, &v), 0);
  EXPECT_EQ(v, DRDP_ENDPOINT_INVALID);
  uns64_range_t inGap = {2048, 2048}, across = {2048, 2049};
  EXPECT_EQ(route_table_can_update(&t, &inGap), 0);
  EXPECT_EQ(route_table_can_update(&t, &across), 0);
  route_table_destroy(&t);
}

TEST(DrdpRouteCache, PairingsAndTheirLifetime) {
  route_cache_t c;
  route_cache_init(&c);
  drdp_addr_t A = {{10, 0, 0, 1}, 1}, A1 = {{10, 0, 0, 1}, 2}, R = {{10, 0, 0, 9}, 1}, R2 = {{10, 0, 0, 9}, 2};
  drdp_addr_t out;
  route_cache_address_to_route(&c, &A, &out, 0);
  EXPECT_EQ(std::memcmp(&out.address, &A.address, 4), 0);
  route_cache_touch(&c, &A, &R, 1000);
  route_cache_address_to_route(&c, &A, &out, 1000);
  EXPECT_EQ(out.port, R.port);
  EXPECT_EQ(out.address[3], 9);
  route_cache_route_to_address(&c, &R, &out, 1000);
  EXPECT_EQ(out.address[3], 1);
  // Re-keyed by a new route, then by a new address.
  route_cache_touch(&c, &A, &R2, 1000);
  route_cache_address_to_route(&c, &A, &out, 1000);
  EXPECT_EQ(out.port, 2);
  route_cache_touch(&c, &A1, &R2, 1000);
  route_cache_route_to_address(&c, &R2, &out, 1000);
  EXPECT_EQ(out.port, 2);
  EXPECT_EQ(vtree_get_size(&c.by_address), 1);
  route_cache_release_expired(&c, 1000 + ROUTE_CACHE_LIFETIME - 1);
  EXPECT_EQ(vtree_get_size(&c.by_address), 1);
  route_cache_release_expired(&c, 1000 + ROUTE_CACHE_LIFETIME);
  EXPECT_EQ(vtree_get_size(&c.by_address), 0);
  route_cache_destroy(&c);
}

TEST(DrdpClosedSet, EntriesExpireAndTravelWithTheirRemainingLifetime) {
  close_set_t s;
  close_set_init(&s);
  EXPECT_EQ(close_set_insert(&s, 0x900, 5, 0, 120001, "f", 1), 0);  // already expired
  EXPECT_EQ(close_set_get_size(&s), 0);
  ASSERT_EQ(close_set_insert(&s, 0x900, 5, 1000 - 20000, 1000, "f", 1), 0);  // expires at 101,000
  ASSERT_EQ(close_set_insert(&s, 0x901, 6, 1000, 1000, "f", 2), 0);
  EXPECT_EQ(close_set_lookup(&s, 0x900, 5), 1);
  EXPECT_EQ(close_set_lookup(&s, 0x900, 6), 0);
  uns8 bytes[256];
  buffer_t b;
  buffer_init(&b, bytes, sizeof bytes, BUFFER_LITTLE_ENDIAN);
  close_set_destroy_buffer(&s, &b, 1000);
  EXPECT_EQ(close_set_get_size(&s), 0);
  close_set_t back;
  close_set_init(&back);
  buffer_t r;
  buffer_init_read(&r, bytes, buffer_get_position(&b), BUFFER_LITTLE_ENDIAN);
  ASSERT_EQ(close_set_create_buffer(&back, &r, 50000), 0);
  close_set_release_expired(&back, 149999);
  EXPECT_EQ(close_set_lookup(&back, 0x900, 5), 1);
  close_set_release_expired(&back, 150000);  // 101,000 - 1,000 + 50,000
  EXPECT_EQ(close_set_lookup(&back, 0x900, 5), 0);
  EXPECT_EQ(close_set_lookup(&back, 0x901, 6), 1);
  close_set_destroy_buffer(&back, nullptr, 0);

  // A count beyond the bytes present is refused before anything is made.
  Bytes lying(8 + 16, 0);
  lying[7] = 0x10;
  buffer_init_read(&r, lying.data(), static_cast<int32>(lying.size()), BUFFER_LITTLE_ENDIAN);
  EXPECT_EQ(close_set_create_buffer(&back, &r, 0), -1);
  EXPECT_EQ(close_set_get_size(&back), 0);
}

// An IPv4 ICMP error about a UDP datagram from `from` to `to`.
Bytes icmpError(uns8 type, uns8 code, const drdp_addr_t& from, const drdp_addr_t& to, uns8 protocol = 17) {
  Bytes p;
  auto ipHeader = [&](uns8 proto, const uns8* src, const uns8* dst) {
    Bytes h = {0x45, 0, 0, 56, 0, 0, 0, 0, 64, proto, 0, 0};
    h.insert(h.end(), src, src + 4);
    h.insert(h.end(), dst, dst + 4);
    p.insert(p.end(), h.begin(), h.end());
  };
  const uns8 router[4] = {10, 0, 0, 99};
  ipHeader(1, router, from.address);
  Bytes icmp = {type, code, 0, 0, 0, 0, 0, 0};
  p.insert(p.end(), icmp.begin(), icmp.end());
  ipHeader(protocol, from.address, to.address);
  Bytes udp = {static_cast<uns8>(from.port >> 8), static_cast<uns8>(from.port), static_cast<uns8>(to.port >> 8),
               static_cast<uns8>(to.port), 0, 8, 0, 0};
  p.insert(p.end(), udp.begin(), udp.end());
  Bytes framed(6, 0);  // the ICMP socket's all-zero source
  framed.insert(framed.end(), p.begin(), p.end());
  return framed;
}

TEST(DrdpIcmp, PortUnreachableEndsTheRoutesToThatAddress) {
  LogCapture log;
  Net net;
  Node& a = net.client(1);
  Node& b = net.client(2);
  connection_t* c = nullptr;
  ASSERT_EQ(connection_open(&c, drdp_get_system_endpoint(a.d), b.any_port()), 0);
  auto send = [&](const Bytes& p) { return drdp_process_packet(a.d, p.data(), static_cast<int32>(p.size())); };
  icmp_info_t info;
  Bytes tcp = icmpError(3, 3, a.address, b.address, 6);
  EXPECT_EQ(icmp_parse(tcp.data() + 6, static_cast<int32>(tcp.size()) - 6, &info), -1);
  EXPECT_EQ(send(tcp), -1);
  drdp_addr_t stranger = {{10, 0, 0, 50}, 3000};
  EXPECT_EQ(send(icmpError(3, 3, stranger, b.address)), -1);  // about somebody else's datagram
  EXPECT_EQ(send(icmpError(3, 2, a.address, b.address)), 0);  // protocol unreachable: ignored
  EXPECT_EQ(send(icmpError(0, 0, a.address, b.address)), 0);  // an echo reply
  EXPECT_FALSE(connection_is_terminated(c));
  EXPECT_EQ(send(icmpError(3, 3, a.address, b.address)), 0);
  EXPECT_TRUE(connection_is_terminated(c));
  net.run(20);
  EXPECT_EQ(a.reasons(), std::vector<int>{CONNECTION_REASON_UNREACHABLE});
}

TEST(DrdpIcmp, TheWiresOwnReportOfANoListenerEndsTheConnection) {
  LogCapture log;
  Net net;
  Node& a = net.client(1);
  connection_t* c = nullptr;
  uns8 nobody[4] = {10, 0, 0, 77};
  uns64 id;
  drdp_address_to_endpoint(nobody, 3000, DRDP_PORT_SELF, &id);
  ASSERT_EQ(connection_open(&c, drdp_get_system_endpoint(a.d), id), 0);
  const Bytes hello = {1};
  ASSERT_EQ(connection_send(c, hello.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  net.run(100);
  EXPECT_EQ(a.reasons(), std::vector<int>{CONNECTION_REASON_UNREACHABLE});
}

}  // namespace
