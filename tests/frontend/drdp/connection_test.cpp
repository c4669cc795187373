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

namespace {

std::vector<std::pair<int, int>> queued(connection_t* c) {
  std::vector<std::pair<int, int>> out;
  for (void* e = vlist_peek_head(&c->tx_queue); e; e = vlist_get_next(&c->tx_queue, e))
    out.emplace_back(message_get_type(static_cast<message_t*>(e)), message_get_size(static_cast<message_t*>(e)));
  return out;
}

TEST(DrdpConnection, GuaranteedMessagesAreCutAtThePieceSize) {
  Pair p;
  using Q = std::vector<std::pair<int, int>>;
  const int G = MESSAGE_TYPE_GUARANTEED, F = MESSAGE_TYPE_FRAGMENT;
  struct Case {
    int32 size;
    Q pieces;
  };
  const Case cases[] = {{0, {{G, 0}}},
                        {1300, {{G, 1300}}},
                        {1301, {{F, 1300}, {G, 1}}},
                        {2600, {{F, 1300}, {G, 1300}}},
                        {2601, {{F, 1300}, {F, 1300}, {G, 1}}}};
  for (const auto& c : cases) {
    Bytes data = pattern(static_cast<size_t>(c.size), 1);
    uns16 first = p.ab->guaranteed_tx;
    ASSERT_EQ(connection_send(p.ab, data.data(), c.size, G), 0);
    EXPECT_EQ(queued(p.ab), c.pieces) << c.size;
    EXPECT_EQ(p.ab->guaranteed_tx, static_cast<uns16>(first + c.pieces.size()));
    message_list_destroy(&p.ab->tx_queue, nullptr);
  }
}

TEST(DrdpConnection, StateValuesAreDeduplicatedAndReplaced) {
  Pair p;
  const Bytes v1 = {1, 2, 3}, v2 = {1, 2, 4}, v3 = {9};
  ASSERT_EQ(connection_send(p.ab, v1.data(), 3, 5), 0);
  ASSERT_EQ(connection_send(p.ab, v1.data(), 3, 5), 0);  // no change: nothing more
  EXPECT_EQ(vlist_get_size(&p.ab->tx_queue), 1);
  ASSERT_EQ(connection_send(p.ab, v2.data(), 3, 5), 0);  // replaces the queued value in place
  ASSERT_EQ(vlist_get_size(&p.ab->tx_queue), 1);
  message_t* latest = p.ab->state_channels[5].latest;
  EXPECT_EQ(vlist_peek_head(&p.ab->tx_queue), latest);
  EXPECT_EQ(Bytes(message_get_data(latest), message_get_data(latest) + 3), v2);
  // Once sent it awaits acknowledgement; the same value again is nothing new.
  p.b.pumping = false;
  p.net.step(10);
  EXPECT_EQ(p.ab->state_channels[5].tx_state, 2);
  EXPECT_EQ(vlist_get_size(&p.ab->sent_list), 1);
  ASSERT_EQ(connection_send(p.ab, v2.data(), 3, 5), 0);
  EXPECT_EQ(vlist_get_size(&p.ab->tx_queue), 0);
  // A newer value supersedes the unacknowledged one, which is never sent again.
  ASSERT_EQ(connection_send(p.ab, v3.data(), 1, 5), 0);
  EXPECT_EQ(vlist_get_size(&p.ab->sent_list), 0);
  EXPECT_EQ(vlist_get_size(&p.ab->tx_queue), 1);
  EXPECT_EQ(p.ab->state_channels[5].tx_state, 1);
  p.b.pumping = true;
  ASSERT_TRUE(p.net.until([&] { return !p.b.of(5).empty() && p.b.of(5).back().data == v3; }, 2000));
  // The value that went out before it was superseded may still arrive first.
  EXPECT_EQ(p.b.of(5).size(), 2u);
  EXPECT_EQ(p.b.of(5)[0].data, v2);
}

// The time at which the oldest unacknowledged message last went out.
uns32 headTime(connection_t* c) {
  auto* m = static_cast<message_t*>(vlist_peek_head(&c->sent_list));
  return m ? message_get_time(m) : 0;
}

TEST(DrdpConnection, RetransmissionWaitsForTheTimeOutUnlessALaterSegmentWasAcknowledged) {
  Pair p;
  p.b.pumping = false;  // nothing answers
  p.ab->flags |= CONNECTION_INSTANCE_ACKNOWLEDGED;
  p.ab->timeout = 1000;
  const Bytes one = {1};
  ASSERT_EQ(connection_send(p.ab, one.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  p.net.step(10);
  const uns32 sent = headTime(p.ab);
  ASSERT_NE(sent, 0u);
  // Due at its time + timeout + 100: not a flush before.
  p.net.run(1090);
  EXPECT_EQ(headTime(p.ab), sent);
  p.net.run(20);
  EXPECT_EQ(headTime(p.ab) - sent, 1100u);

  // Fast: a settled peer acknowledged a newer segment without this one.
  p.ab->flags |= CONNECTION_PEER_SETTLED;
  p.ab->flush_ack = static_cast<uns16>(message_get_flush(static_cast<message_t*>(vlist_peek_head(&p.ab->sent_list))) + 1);
  route_resort(p.ab);
  p.net.step(10);
  EXPECT_EQ(headTime(p.ab), drdp_get_time(p.a.d));  // at the very next flush
}

TEST(DrdpConnection, TimeOutBaseGrowsUntilTheInstanceIsAcknowledgedAndSaturates) {
  Pair p;
  p.b.pumping = false;
  const Bytes one = {1};
  ASSERT_EQ(connection_send(p.ab, one.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  p.net.step(10);
  EXPECT_EQ(p.ab->timeout, 2000);
  p.ab->timeout = 65000;
  ASSERT_EQ(connection_send(p.ab, one.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  p.net.step(10);
  EXPECT_EQ(p.ab->timeout, 0xFFFF);  // held at the largest value, never wrapped
}

TEST(DrdpConnection, KeepalivesHoldAnIdleConnection) {
  Pair p;
  const Bytes one = {1};
  ASSERT_EQ(connection_send(p.ab, one.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  p.net.run(65000, 50);
  int keepalives = 0;
  for (const auto& g : p.b.of(MESSAGE_TYPE_SYSTEM)) keepalives += g.data == Bytes{DRDP_SYSTEM_KEEPALIVE};
  EXPECT_GE(keepalives, 2);
  EXPECT_TRUE(p.a.reasons().empty());
  EXPECT_TRUE(p.b.reasons().empty());
}

TEST(DrdpConnection, SilenceEndsAConnectionAfterItsFailureTimeOut) {
  struct Case {
    const char* name;
    bool established;
    uns32 failure, established_failure, age;
    uns32 quietFor, endsBy;
    int reason;
  };
  const Case cases[] = {
      {"new connection", false, 5000, 30000, 60000, 4900, 5300, CONNECTION_REASON_TIMEOUT},
      {"established connection", true, 5000, 30000, 60000, 29900, 30300, CONNECTION_REASON_TIMEOUT},
      {"message too old", true, 100000, 100000, 60000, 59900, 60300, CONNECTION_REASON_MESSAGE_AGE},
  };
  for (const auto& c : cases) {
    Pair p;
    if (c.established) {
      const Bytes hello = {0};
      ASSERT_EQ(connection_send(p.ab, hello.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
      ASSERT_TRUE(p.net.until([&] { return connection_has_instance_ack(p.ab) && vlist_get_size(&p.ab->sent_list) == 0; }, 2000));
    }
    connection_set_failure(p.ab, c.failure, c.established_failure, c.age);
    p.b.pumping = false;
    const Bytes one = {1};
    ASSERT_EQ(connection_send(p.ab, one.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
    p.net.run(c.quietFor, 50);
    EXPECT_TRUE(p.a.reasons().empty()) << c.name;
    p.net.run(c.endsBy - c.quietFor, 50);
    EXPECT_EQ(p.a.reasons(), std::vector<int>{c.reason}) << c.name;
  }
}

TEST(DrdpConnection, ClosingDrainsGuaranteedMessagesFirst) {
  Pair p;
  const Bytes hello = {0};
  ASSERT_EQ(connection_send(p.ab, hello.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  ASSERT_TRUE(p.net.until([&] { return connection_has_instance_ack(p.ab); }, 2000));
  p.b.pumping = false;
  const Bytes last = {7, 7};
  ASSERT_EQ(connection_send(p.ab, last.data(), 2, MESSAGE_TYPE_GUARANTEED), 0);
  p.net.step(10);
  connection_close(p.ab);
  endpoint_t* sys = drdp_get_system_endpoint(p.a.d);
  p.net.run(500);
  ASSERT_EQ(endpoint_find_connection(sys, p.b.hardware()), p.ab);  // still draining
  p.b.pumping = true;
  ASSERT_TRUE(p.net.until([&] { return endpoint_find_connection(sys, p.b.hardware()) == nullptr; }, 3000));
  p.net.run(300);
  EXPECT_EQ(p.b.of(MESSAGE_TYPE_GUARANTEED).size(), 2u);
  EXPECT_EQ(p.b.of(MESSAGE_TYPE_GUARANTEED).back().data, last);
  EXPECT_EQ(p.b.reasons(), std::vector<int>{CONNECTION_REASON_RESET_CONNECTION});
  EXPECT_TRUE(p.a.reasons().empty());  // the closing side is not told of its own close

  // With nothing outstanding a close ends the connection at once.
  connection_t* again = nullptr;
  ASSERT_EQ(connection_open(&again, sys, p.b.hardware()), 0);
  connection_close(again);
  EXPECT_EQ(endpoint_find_connection(sys, p.b.hardware()), nullptr);
}

TEST(DrdpConnection, StateValueWhoseCodeCanNeverFitEndsTheConnection) {
  Pair p;
  // Eight changed bytes and one unchanged, over and over: the run-length
  // code is longer than the value and than any segment body.
  Bytes worst(DRDP_SEND_SIZE_MAX_STATE);
  for (size_t i = 0; i < worst.size(); ++i) worst[i] = i % 9 == 8 ? 0 : static_cast<uns8>(1 + i % 200);
  ASSERT_EQ(connection_send(p.ab, worst.data(), static_cast<int32>(worst.size()), 2), 0);
  p.net.run(50);
  EXPECT_EQ(p.a.reasons(), std::vector<int>{CONNECTION_REASON_SEND_FAILED});
  // A value of the same size whose code fits is carried.
  Pair q;
  Bytes fine(DRDP_SEND_SIZE_MAX_STATE, 3);
  ASSERT_EQ(connection_send(q.ab, fine.data(), static_cast<int32>(fine.size()), 2), 0);
  ASSERT_TRUE(q.net.until([&] { return !q.b.of(2).empty(); }, 2000));
  EXPECT_EQ(q.b.of(2)[0].data, fine);
}

TEST(DrdpConnection, SendingATypeAConnectionCannotCarryEndsIt) {
  Pair p;
  const Bytes one = {1};
  EXPECT_EQ(connection_send(p.ab, one.data(), 1, MESSAGE_TYPE_DISCONNECT), -1);
  EXPECT_TRUE(connection_is_terminated(p.ab));
  p.net.run(20);
  EXPECT_EQ(p.a.reasons(), std::vector<int>{CONNECTION_REASON_SEND_FAILED});
  EXPECT_EQ(CAPTURE_FATAL(connection_send(p.ba() ? p.ba() : p.ab, one.data(), 1, MESSAGE_TYPE_FRAGMENT)).rfind(
                "Assertion failed: !\"application error: cannot send MESSAGE_TYPE_FRAGMENT\"", 0),
            0u);
}

}  // namespace
