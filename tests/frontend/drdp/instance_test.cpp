// The instance and its endpoints: creation, ports, re-keying, the closed
// set's resets, snapshots of connections.
#include <gtest/gtest.h>

#include "tests/frontend/drdp/drdp_harness.h"
#include "tests/support/host_capture.h"

namespace {

using namespace drdptest;

TEST(DrdpInstance, TransportPortComesFromTheStartTime) {
  struct Case {
    uns32 start;
    uns16 port;
  };
  for (const auto& c : {Case{131071, 0}, Case{65534, 1}, Case{65533, 2}, Case{70000, 4464}, Case{5, 5}})
    EXPECT_EQ(drdp_port_from_start_time(c.start), c.port) << c.start;
  LogCapture log;
  Net net;
  Node& n = net.client(1, 70000);
  EXPECT_EQ(n.system(), DRDP_ENDPOINT_LOCAL | 4464);
  EXPECT_EQ(drdp_get_port_drdp(n.d), 4464);
  uns8 buffer[2048];
  int32 length = 0;
  EXPECT_EQ(drdp_receive_packet(n.d, buffer, sizeof buffer, &length, 0), -1);
  drdp_addr_t nowhere = {{0, 0, 0, 1}, 3000};
  drdp_t* leader = nullptr;
  EXPECT_EQ(drdp_create_leader(&leader, &n.address, &nowhere, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0), -8);
  EXPECT_EQ(leader, nullptr);
}

struct Connected {
  LogCapture log;
  Net net;
  Node& a = net.client(1);
  Node& b = net.client(2);
  connection_t* ab = nullptr;
  Connected() {
    EXPECT_EQ(connection_open(&ab, drdp_get_system_endpoint(a.d), b.any_port()), 0);
    connection_set_bps_limit(ab, 12345);
    const Bytes hi = {1};
    EXPECT_EQ(connection_send(ab, hi.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
    EXPECT_TRUE(net.until([&] { return connection_get_dst(ab) == b.hardware(); }, 2000));
  }
  connection_t* ba() { return endpoint_find_connection(drdp_get_system_endpoint(b.d), a.hardware()); }
};

TEST(DrdpInstance, AConnectionToAnyPortTakesThePeersRealOneAndKeepsItsLimit) {
  Connected c;
  EXPECT_EQ(connection_get_bps_limit(c.ab), 12345);
  EXPECT_EQ(connection_get_route(c.ab)->address, c.b.hardware());
  EXPECT_EQ(endpoint_find_connection(drdp_get_system_endpoint(c.a.d), c.b.any_port()), nullptr);
}

TEST(DrdpInstance, LateSegmentsOfAClosedConnectionAreAnsweredWithResets) {
  Connected c;
  c.net.run(300);
  connection_t* ba = c.ba();
  ASSERT_NE(ba, nullptr);
  connection_close_now(ba);
  ASSERT_EQ(c.ba(), nullptr);
  const Bytes more = {2};
  ASSERT_EQ(connection_send(c.ab, more.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  c.net.run(300);
  EXPECT_EQ(c.ba(), nullptr);  // not made again
  EXPECT_EQ(c.b.of(MESSAGE_TYPE_CONNECT).size(), 1u);
  EXPECT_EQ(c.a.reasons(), std::vector<int>{CONNECTION_REASON_RESET_CONNECTION});
}

TEST(DrdpInstance, AnEndpointClosesOnceItsConnectionsAreInSync) {
  LogCapture log;
  Net net;
  Node& master = net.master(1, {});
  Node& l = net.leader(2, master, {});
  ASSERT_TRUE(net.until([&] { return l.d->endpoint_block[0].remaining > 0; }, 3000));
  endpoint_t* a = nullptr;
  endpoint_t* b = nullptr;
  ASSERT_EQ(drdp_endpoint_create(master.d, &a), 0);
  ASSERT_EQ(drdp_endpoint_create(l.d, &b), 0);
  const uns64 ida = a->id;
  l.pumping = false;
  const Bytes m = {5};
  ASSERT_EQ(endpoint_send(a, b->id, m.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  net.run(100);
  EXPECT_EQ(endpoint_close(a), 0);
  net.run(1000);
  EXPECT_NE(drdp_find_endpoint(master.d, ida), nullptr);  // waits for its acknowledgement
  l.pumping = true;
  ASSERT_TRUE(net.until([&] { return drdp_find_endpoint(master.d, ida) == nullptr; }, 5000));
  EXPECT_EQ(l.of(MESSAGE_TYPE_GUARANTEED, b->id).size(), 1u);
}

TEST(DrdpSnapshot, FlushHistoryCompression) {
  struct Case {
    std::vector<int> set;  // slots holding a time
    Bytes code;
  };
  const Bytes end = {0x0D, 0xF0, 0xAD, 0xBA};
  auto with = [&](Bytes b) {
    b.insert(b.end(), end.begin(), end.end());
    return b;
  };
  const Case cases[] = {
      {{}, with({0x80, 0x08})},
      {{0, 1}, with({0, 0x10, 0, 0, 0, 0, 0x11, 0, 0, 0, 0xFE, 0x07})},
      {{1023}, with({0xFF, 0x07, 0x0F, 0x04, 0, 0})},
  };
  for (const auto& c : cases) {
    std::vector<uns32> slots(CONNECTION_FLUSH_HISTORY, 0);
    for (int i : c.set) slots[static_cast<size_t>(i)] = 0x10u + static_cast<uns32>(i);
    uns8 room[64];
    buffer_t b;
    buffer_init(&b, room, sizeof room, BUFFER_LITTLE_ENDIAN);
    compress_flush_time_history(&b, slots.data());
    EXPECT_EQ(Bytes(room, room + buffer_get_position(&b)), c.code);
    std::vector<uns32> back(CONNECTION_FLUSH_HISTORY, 7);
    buffer_init_read(&b, room, buffer_get_position(&b), BUFFER_LITTLE_ENDIAN);
    decompress_flush_time_history(&b, back.data());
    EXPECT_EQ(back, slots);
    EXPECT_EQ(buffer_bytes_remaining(&b), 0);
  }
  // A count past the last slot is malformed.
  const Bytes bad = {0x81, 0x08};
  buffer_t b;
  buffer_init_read(&b, bad.data(), 2, BUFFER_LITTLE_ENDIAN);
  std::vector<uns32> back(CONNECTION_FLUSH_HISTORY);
  decompress_flush_time_history(&b, back.data());
  EXPECT_EQ(buffer_bytes_remaining(&b), -1);
}

TEST(DrdpSnapshot, ARestoredConnectionKeepsItsStateAndTheAgeOfItsTimers) {
  Connected c;
  c.net.run(300);
  connection_t* ab = c.ab;
  const Bytes g = {9, 8, 7}, s = {1, 0, 2};
  ASSERT_EQ(connection_send(ab, g.data(), 3, MESSAGE_TYPE_GUARANTEED), 0);
  ASSERT_EQ(connection_send(ab, s.data(), 3, 4), 0);
  for (const char* info : {static_cast<const char*>(nullptr), "", "players"}) {
    connection_set_app_info(ab, info);
    uns8 room[1 << 14];
    buffer_t b;
    buffer_init(&b, room, sizeof room, BUFFER_LITTLE_ENDIAN);
    // Saving is destroying: work on a copy made by saving and restoring.
    uns32 savedAt = drdp_get_time(c.a.d);
    uns32 lastFlushAge = savedAt - ab->time_last_flush;
    endpoint_connection_remove(ab);
    route_unlink_connection(ab);
    uns16 flushTx = ab->flush_tx, gtx = ab->guaranteed_tx;
    uns32 local = ab->instance_local;
    connection_destroy_buffer(ab, &b);
    c.net.wire.advance(5000);
    drdp_set_time(c.a.d, c.a.offset + c.net.wire.now());
    buffer_t r;
    buffer_init_read(&r, room, buffer_get_position(&b), BUFFER_LITTLE_ENDIAN);
    connection_t* back = nullptr;
    ASSERT_EQ(connection_create_buffer(&back, drdp_get_system_endpoint(c.a.d), &r), 0);
    EXPECT_EQ(buffer_bytes_remaining(&r), 0);
    EXPECT_EQ(drdp_get_time(c.a.d) - back->time_last_flush, lastFlushAge);
    EXPECT_EQ(back->flush_tx, flushTx);
    EXPECT_EQ(back->guaranteed_tx, gtx);
    EXPECT_EQ(back->instance_local, local);
    if (info)
      EXPECT_STREQ(connection_get_app_info(back), info);
    else
      EXPECT_EQ(connection_get_app_info(back), nullptr);
    EXPECT_EQ(back->state_channels[4].latest, vlist_peek_tail(&back->tx_queue));
    EXPECT_EQ(back->state_channels[4].tx_state, 1);
    ASSERT_NE(back->disconnect, nullptr);
    endpoint_connection_insert(drdp_get_system_endpoint(c.a.d), back);
    route_t* route = nullptr;
    ASSERT_EQ(drdp_get_route(c.a.d, c.b.hardware(), &route), 0);
    route_link_connection(route, back);
    ab = back;
  }
  // The restored connection goes on where it was.
  c.net.run(500);
  auto got = c.b.of(MESSAGE_TYPE_GUARANTEED);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].data, g);
  ASSERT_EQ(c.b.of(4).size(), 1u);
  EXPECT_EQ(c.b.of(4)[0].data, s);
}

TEST(DrdpInstance, NoticesFromThePeersAddressEndItsRoutes) {
  struct Case {
    const char* name;
    int version;  // of the notice; 0: a restarted peer's port-unreachable notice
    int reason;
  };
  for (const auto& k : {Case{"peer restarted on another port", 0, CONNECTION_REASON_PORT},
                        Case{"peer of another protocol version", 3, CONNECTION_REASON_PROTOCOL}}) {
    Connected c;
    c.net.run(300);
    const drdp_addr_t where = c.b.address;
    const uns16 oldPort = drdp_get_port_drdp(c.b.d);
    c.net.remove(c.b);
    if (k.version == 0) {
      Node& again = c.net.client(where.address[3], c.b.offset + 1);
      ASSERT_NE(drdp_get_port_drdp(again.d), oldPort);
      const Bytes more = {2};
      ASSERT_EQ(connection_send(c.ab, more.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
    } else {
      usocket_t* raw = nullptr;
      ipaddress_t at;
      drdp_addr_to_ipaddress(&where, &at);
      ASSERT_EQ(usocket_create(&raw, USOCKET_TYPE_UDP, &at, nullptr), 0);
      uns8 notice[8];
      buffer_t b;
      buffer_init(&b, notice, sizeof notice, BUFFER_LITTLE_ENDIAN);
      buffer_append_uns16(&b, DRDP_PORT_PROTOCOL_UNREACHABLE);
      drdp_append_trailer(&b, k.version);
      ipaddress_t to;
      drdp_addr_to_ipaddress(&c.a.address, &to);
      usocket_sendto_addr(raw, &to, notice, buffer_get_position(&b), 0, 0, 0);
      c.net.run(50);
      usocket_destroy(raw);
    }
    c.net.run(300);
    EXPECT_EQ(c.a.reasons(), std::vector<int>{k.reason}) << k.name;
    EXPECT_TRUE(route_is_terminated(connection_get_route(c.ab))) << k.name;
  }
}

TEST(DrdpInstance, ConnectionlessDatagramsGoToEveryAddressGiven) {
  LogCapture log;
  Net net;
  Node& a = net.client(1);
  Node& b = net.client(2);
  Node& c = net.client(3);
  const Bytes hi = {'h', 'i'};
  drdp_addr_t to[2] = {b.address, c.address};
  ASSERT_EQ(drdp_send_addr(a.d, to, 2, hi.data(), 2), 0);
  net.run(20);
  uns64 from;
  drdp_address_to_endpoint(a.address.address, a.address.port, DRDP_PORT_CONNECTIONLESS, &from);
  for (Node* n : {&b, &c}) {
    auto got = n->of(MESSAGE_TYPE_CONNECTIONLESS);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, hi);
    EXPECT_EQ(got[0].src, from);
  }
}

TEST(DrdpInstance, ConnectionsToEveryKindOfIdentifierShareOneTree) {
  // Hardware identifiers lie near the top of the number range, software
  // ones below 2^32 and this instance's own form at the very top: the
  // instance's tree must order them all consistently to find each again.
  LogCapture log;
  Net net;
  Node& m = net.master(1, {});
  endpoint_t* e = nullptr;
  ASSERT_EQ(drdp_endpoint_create(m.d, &e), 0);
  const uns64 via = 0x0A0000020BB80001ull;
  std::vector<uns64> remotes;
  std::vector<connection_t*> made;
  uns64 x = 12345;
  for (int i = 0; i < 120; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    uns64 r = (x & 0xFFFFFFFFFFFF0000ull) | 5;
    if (!drdp_is_hardware_endpoint(r) || drdp_is_local_hardware_endpoint(r)) continue;
    connection_t* c = nullptr;
    ASSERT_EQ(endpoint_connection_create(drdp_get_system_endpoint(m.d), &c, r, r, 1, 0), 0);
    remotes.push_back(r);
    made.push_back(c);
  }
  for (uns64 r : {uns64{4096}, uns64{0xFFFFF000}, uns64{70000}, uns64{0x80000000}}) {
    connection_t* c = nullptr;
    ASSERT_EQ(endpoint_connection_create(e, &c, r, via, 1, 0), 0);
    remotes.push_back(r);
    made.push_back(c);
  }
  // Half of them go again, in an order of their own.
  std::vector<uns64> kept;
  std::vector<connection_t*> keptMade;
  for (size_t i = 0; i < remotes.size(); ++i) {
    if (i % 3 == 1) {
      endpoint_connection_destroy(made[i]);
    } else {
      kept.push_back(remotes[i]);
      keptMade.push_back(made[i]);
    }
  }
  // Each is found, also by the range searches the instance walks with.
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(vtree_lookup(&m.d->connections, &kept[i]), keptMade[i]) << std::hex << kept[i];
    EXPECT_EQ(vtree_peek_first_in_range(&m.d->connections, &kept[i], &kept[i]), keptMade[i]) << std::hex << kept[i];
  }
  EXPECT_EQ(vtree_validate(&m.d->connections), 1);

}

}  // namespace
