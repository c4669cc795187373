// What peers send is outside input: nothing they send may stop the program
// or make memory grow without bound, and a peer that breaks the rules loses
// its connection.
#include <gtest/gtest.h>

#include "tests/frontend/drdp/drdp_harness.h"
#include "tests/support/host_capture.h"

namespace {

using namespace drdptest;

const Bytes kSafetyAdmission = {'a', 'd', 'm'};

Bytes systemMessage(uns8 number, std::initializer_list<uns64> values) {
  Bytes out = {number};
  for (uns64 v : values)
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uns8>(v >> (8 * i)));
  return out;
}

// A leader whose "master" is a plain instance that the test speaks through.
struct FakeMaster {
  LogCapture log;
  Net net;
  Node& fake = net.client(1);
  Node& leader = net.leader(2, fake, kSafetyAdmission);
  connection_t* toLeader = nullptr;
  FakeMaster() {
    fake.reading = false;  // it never answers the join itself
    net.until([&] { return (toLeader = endpoint_find_connection(drdp_get_system_endpoint(fake.d), leader.hardware())) != nullptr; }, 2000);
    net.run(300);
  }
};

TEST(DrdpSafety, MessagesOnlyTheMasterMaySendAreCheckedBeforeUse) {
  struct Case {
    const char* name;
    Bytes message;
    bool violation;
  };
  Bytes table = {DRDP_SYSTEM_ROUTE_TABLE};
  for (int i = 0; i < 16; ++i) table.push_back(0xFF);  // first and last
  table.push_back(0x7F);                               // an entry count far beyond the bytes
  const Case cases[] = {
      {"grant of a whole block", systemMessage(DRDP_SYSTEM_BLOCK_GRANT, {4096}), false},
      {"grant not on a block boundary", systemMessage(DRDP_SYSTEM_BLOCK_GRANT, {5000}), true},
      {"grant outside the identifier space", systemMessage(DRDP_SYSTEM_BLOCK_GRANT, {0x100000000ull}), true},
      {"grant cut short", {DRDP_SYSTEM_BLOCK_GRANT, 0, 16}, true},
      {"block owner that is no instance", systemMessage(DRDP_SYSTEM_BLOCK_OWNER, {4096, 0x900}), true},
      {"route table that lies about its size", table, true},
      {"endpoint news about a hardware identifier", systemMessage(DRDP_SYSTEM_ENDPOINT_INFO_MASTER, {0x0A00000100010001ull}), true},
      {"leader removed without a leader", {DRDP_SYSTEM_LEADER_REMOVED}, true},
      {"a number nobody uses", {9, 1, 2}, false},
  };
  for (const auto& c : cases) {
    FakeMaster f;
    ASSERT_NE(f.toLeader, nullptr) << c.name;
    ASSERT_EQ(connection_send(f.toLeader, c.message.data(), static_cast<int32>(c.message.size()), MESSAGE_TYPE_SYSTEM), 0);
    f.net.run(500);
    if (c.violation) {
      EXPECT_EQ(f.leader.reasons(), std::vector<int>{CONNECTION_REASON_FILE_LINE}) << c.name;
    } else {
      EXPECT_TRUE(f.leader.reasons().empty()) << c.name;
    }
  }
  // The grant that was sound was taken: the leader owns the block now.
  FakeMaster f;
  Bytes grant = systemMessage(DRDP_SYSTEM_BLOCK_GRANT, {4096});
  ASSERT_EQ(connection_send(f.toLeader, grant.data(), static_cast<int32>(grant.size()), MESSAGE_TYPE_SYSTEM), 0);
  f.net.run(500);
  EXPECT_EQ(f.leader.d->endpoint_block[0].next, 4096u);
  EXPECT_EQ(f.leader.d->endpoint_block[0].remaining, 2048u);
}

TEST(DrdpSafety, AMasterMessageFromAnotherLeaderEndsThatConnection) {
  LogCapture log;
  Net net;
  Node& master = net.master(1, kSafetyAdmission);
  Node& l1 = net.leader(2, master, kSafetyAdmission);
  Node& l2 = net.leader(3, master, kSafetyAdmission);
  ASSERT_TRUE(net.until([&] { return drdp_is_leader_endpoint(l1.d, l2.hardware()) && drdp_is_leader_endpoint(l2.d, l1.hardware()); }, 5000));
  net.run(300);
  connection_t* between = endpoint_find_connection(drdp_get_system_endpoint(l1.d), l2.hardware());
  ASSERT_NE(between, nullptr);
  Bytes grant = systemMessage(DRDP_SYSTEM_BLOCK_GRANT, {0x80000000ull});
  ASSERT_EQ(connection_send(between, grant.data(), static_cast<int32>(grant.size()), MESSAGE_TYPE_SYSTEM), 0);
  net.run(500);
  EXPECT_EQ(l2.reasons(), std::vector<int>{CONNECTION_REASON_FILE_LINE});
  EXPECT_NE(l2.d->endpoint_block[0].next, 0x80000000ull);
  EXPECT_NE(l2.d->endpoint_block[1].next, 0x80000000ull);
}

TEST(DrdpSafety, FragmentsBeyondTheLargestMessageEndTheConnection) {
  LogCapture log;
  Net net;
  Node& a = net.client(1);
  Node& b = net.client(2);
  connection_t* ab = nullptr;
  ASSERT_EQ(connection_open(&ab, drdp_get_system_endpoint(a.d), b.any_port()), 0);
  connection_set_bps_limit(ab, 4 << 20);
  bandwidth_set_bps_limit(&a.d->bandwidth, drdp_get_time(a.d), 4 << 20);
  bandwidth_set_queue_size_max(&a.d->bandwidth, 64000);
  // A sender that never ends its message: pieces only.
  Bytes piece(DRDP_SEND_SIZE_MAX_GUARANTEED, 1);
  ASSERT_EQ(connection_send_guaranteed(ab, piece.data(), static_cast<int32>(piece.size()), MESSAGE_TYPE_FRAGMENT), 0);
  ASSERT_EQ(connection_send_guaranteed(ab, piece.data(), 2 * CONNECTION_PIECE_SIZE, MESSAGE_TYPE_FRAGMENT), 0);
  route_resort(ab);
  net.run(3000);
  EXPECT_EQ(b.reasons(), std::vector<int>{CONNECTION_REASON_FILE_LINE});
  EXPECT_TRUE(b.of(MESSAGE_TYPE_GUARANTEED).empty());
  EXPECT_TRUE(b.of(MESSAGE_TYPE_FRAGMENT).empty());
}

TEST(DrdpSafety, OneAddressMakesOnlySoManyConnections) {
  LogCapture log;
  Net net;
  Node& a = net.client(1);
  usocket_t* raw = nullptr;
  ipaddress_t from = {{10, 0, 0, 2}, 3000};
  ASSERT_EQ(usocket_create(&raw, USOCKET_TYPE_UDP, &from, nullptr), 0);
  ipaddress_t to;
  drdp_addr_to_ipaddress(&a.address, &to);
  const int sent = DRDP_CONNECTIONS_PER_ADDRESS_MAX + 40;
  for (int port = 1; port <= sent; ++port) {
    // A first segment from another transport port each time.
    uns8 bytes[64];
    buffer_t b;
    buffer_init(&b, bytes, sizeof bytes, BUFFER_LITTLE_ENDIAN);
    buffer_append_uns16(&b, static_cast<uns16>(port));
    buffer_append_uns16(&b, DRDP_PORT_SELF);
    segment_header_t h{};
    h.flags = SEGMENT_HEADER_INSTANCE | SEGMENT_HEADER_INSTANCE_ACK_REQUEST | SEGMENT_HEADER_NO_SRC;
    h.instance = 1;
    h.length = 3;
    buffer_append_segment_header(&b, &h);
    buffer_append_uns8(&b, SEGMENT_BODY_UNSETTLED);
    buffer_append_uns16(&b, 1);
    drdp_append_trailer(&b, DRDP_PROTOCOL_VERSION);
    ASSERT_EQ(usocket_sendto_addr(raw, &to, bytes, buffer_get_position(&b), 0, 0, 0), buffer_get_position(&b));
    if (port % 100 == 0) net.step(1);
  }
  net.run(20);
  EXPECT_EQ(vtree_get_size(&a.d->connections), DRDP_CONNECTIONS_PER_ADDRESS_MAX);
  EXPECT_EQ(a.of(MESSAGE_TYPE_CONNECT).size(), static_cast<size_t>(DRDP_CONNECTIONS_PER_ADDRESS_MAX));
  usocket_destroy(raw);
}

// An endpoint of one leader with a connection to another's, saved as a move
// would save it.
struct SavedEndpoint {
  LogCapture log;
  Net net;
  Node& master = net.master(1, kSafetyAdmission);
  Node& l1 = net.leader(2, master, kSafetyAdmission);
  Node& l2 = net.leader(3, master, kSafetyAdmission);
  Node& l3 = net.leader(4, master, kSafetyAdmission);
  Bytes record;
  SavedEndpoint() {
    EXPECT_TRUE(net.until([&] { return l3.d->endpoint_block[1].remaining > 0 && drdp_is_leader_endpoint(l1.d, l2.hardware()); }, 5000));
    endpoint_t* e1 = nullptr;
    endpoint_t* e2 = nullptr;
    EXPECT_EQ(drdp_endpoint_create(l1.d, &e1), 0);
    EXPECT_EQ(drdp_endpoint_create(l2.d, &e2), 0);
    const Bytes hi = {1, 2, 3}, state(40, 6);
    EXPECT_EQ(endpoint_send(e1, e2->id, hi.data(), 3, MESSAGE_TYPE_GUARANTEED), 0);
    EXPECT_EQ(endpoint_send(e2, e1->id, state.data(), 40, 7), 0);
    net.run(300);
    EXPECT_EQ(endpoint_send(e1, e2->id, state.data(), 40, 7), 0);
    EXPECT_EQ(endpoint_send(e1, e2->id, hi.data(), 3, MESSAGE_TYPE_GUARANTEED), 0);
    auto* c = static_cast<connection_t*>(vtree_lookup(&e1->connections, &e2->id));
    if (c) connection_set_app_info(c, "peer");
    std::vector<uns8> room(1 << 16);
    buffer_t b;
    buffer_init(&b, room.data(), static_cast<int32>(room.size()), BUFFER_LITTLE_ENDIAN);
    vtree_remove(&l1.d->endpoints, e1);
    endpoint_destroy_buffer(e1, &b);
    record.assign(room.begin(), room.begin() + buffer_get_position(&b));
  }
  int restore(const Bytes& bytes, endpoint_t** out) {
    buffer_t b;
    buffer_init_read(&b, bytes.data(), static_cast<int32>(bytes.size()), BUFFER_LITTLE_ENDIAN);
    return endpoint_create_buffer(out, l3.d, &b);
  }
};

TEST(DrdpSafety, SavedEndpointsAreReadOnlyAsFarAsTheirBytesGo) {
  SavedEndpoint s;
  ASSERT_GT(s.record.size(), 100u);
  const int32 connectionsBefore = vtree_get_size(&s.l3.d->connections);
  const int32 routesBefore = vtree_get_size(&s.l3.d->routes_by_address);
  // Every shortened record is refused and leaves nothing behind.
  for (size_t n = 0; n < s.record.size(); ++n) {
    endpoint_t* e = nullptr;
    Bytes cut(s.record.begin(), s.record.begin() + static_cast<long>(n));
    ASSERT_LT(s.restore(cut, &e), 0) << n;
    ASSERT_EQ(e, nullptr);
  }
  EXPECT_EQ(vtree_get_size(&s.l3.d->connections), connectionsBefore);
  EXPECT_EQ(vlist_get_size(&s.l3.d->arrivals), 0);
  (void)routesBefore;
  // Counts far beyond the bytes present are refused before anything is made.
  Bytes lying = s.record;
  size_t at = 4;
  while (lying[at] & 0x80) ++at;  // past the packed identifier
  at += 1 + 8;                    // next instance and flags
  lying[at] = 0xFF;               // the connection count becomes huge
  lying.insert(lying.begin() + static_cast<long>(at) + 1, {0xFF, 0xFF, 0x7F});
  endpoint_t* e = nullptr;
  EXPECT_EQ(s.restore(lying, &e), -1);
  // The whole record is restored.
  ASSERT_EQ(s.restore(s.record, &e), 0);
  EXPECT_EQ(e->transfer_count, 1u);
  EXPECT_EQ(vtree_get_size(&e->connections), 1);
  auto* c = static_cast<connection_t*>(vtree_peek_first(&e->connections));
  EXPECT_STREQ(connection_get_app_info(c), "peer");
  EXPECT_EQ(vlist_get_size(&c->tx_queue) + vlist_get_size(&c->sent_list), 2);
  endpoint_destroy(e);
}

}  // namespace
