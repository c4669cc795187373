// The receiving side of a connection, fed segment bodies written by hand.
#include <gtest/gtest.h>

#include "tests/frontend/drdp/drdp_harness.h"
#include "tests/support/host_capture.h"

namespace {

using namespace drdptest;

// A segment body, written field by field.
struct Body {
  Bytes bytes;
  buffer_t b;
  uns8 room[4096];
  Body() { buffer_init(&b, room, sizeof room, BUFFER_LITTLE_ENDIAN); }
  Body& head(uns8 flags, uns16 flush) {
    buffer_append_uns8(&b, flags);
    buffer_append_uns16(&b, flush);
    return *this;
  }
  Body& guaranteed(uns8 type, uns16 seq, const Bytes& data) {
    buffer_append_uns8(&b, type);
    buffer_append_size(&b, static_cast<int32>(data.size()));
    buffer_append_uns16(&b, seq);
    buffer_appendm_uns8(&b, data.data(), static_cast<int32>(data.size()));
    return *this;
  }
  Body& best(const Bytes& data) {
    buffer_append_uns8(&b, MESSAGE_TYPE_BEST_EFFORT);
    buffer_append_size(&b, static_cast<int32>(data.size()));
    buffer_appendm_uns8(&b, data.data(), static_cast<int32>(data.size()));
    return *this;
  }
  // A state value as it travels: raw is already the delta when offset != 0.
  Body& state(uns8 channel, uns16 seq, uns8 offset, const Bytes& raw) {
    buffer_append_uns8(&b, channel);
    buffer_append_size(&b, static_cast<int32>(raw.size()));
    buffer_append_uns16(&b, seq);
    buffer_append_uns8(&b, offset);
    run_length_encode(raw.data(), static_cast<int32>(raw.size()), &b);
    return *this;
  }
};

struct Receiver {
  LogCapture log;
  Net net;
  Node& a = net.client(1);
  const uns64 peer = 0x0A00000213880009ull;  // 10.0.0.2:5000:9
  connection_t* c = nullptr;
  Receiver(bool knowsPeer = true) {
    EXPECT_EQ(endpoint_connection_create(drdp_get_system_endpoint(a.d), &c, peer, peer, 5, 0), 0);
    if (knowsPeer) {
      c->flags |= CONNECTION_INSTANCE_REMOTE | CONNECTION_INSTANCE_ACKNOWLEDGED;
      c->instance_remote = 9;
    }
  }
  segment_header_t header(uns32 extra = 0) const {
    segment_header_t h{};
    h.flags = SEGMENT_HEADER_INSTANCE | extra;
    h.instance = 9;
    h.src = h.src_addr = peer;
    h.dst = a.system();
    return h;
  }
  int feed(Body& body, uns32 extra = 0) {
    segment_header_t h = header(extra);
    h.length = static_cast<uns32>(buffer_get_position(&body.b));
    buffer_t r;
    buffer_init_read(&r, body.room, static_cast<int32>(h.length), BUFFER_LITTLE_ENDIAN);
    return connection_handle_segment(c, &h, &r);
  }
  // What reached the application since the last call.
  std::vector<Got> take() {
    std::vector<Got> out;
    while (message_t* m = drdp_receive(a.d)) {
      const uns8* d = message_get_data(m);
      out.push_back({message_get_type(m), message_get_src(m), message_get_dst(m), message_get_seqnum(m),
                     Bytes(d, d + message_get_size(m)), message_get_endpoint(m)});
      message_destroy(m);
    }
    return out;
  }
};

std::vector<uns16> seqs(const std::vector<Got>& got) {
  std::vector<uns16> out;
  for (const auto& g : got) out.push_back(g.seqnum);
  return out;
}

TEST(DrdpReceive, DuplicateLateAndOutOfWindowSegments) {
  Receiver r;
  Body first;
  first.head(0, 1).guaranteed(MESSAGE_TYPE_GUARANTEED, 1, {1});
  EXPECT_EQ(r.feed(first), 0);
  Body again;
  again.head(0, 1).guaranteed(MESSAGE_TYPE_GUARANTEED, 1, {1});
  EXPECT_LT(r.feed(again), 0);  // the same flush number twice
  EXPECT_EQ(seqs(r.take()), std::vector<uns16>{1});

  Body third;
  third.head(0, 3).guaranteed(MESSAGE_TYPE_GUARANTEED, 3, {3}).best({'x'});
  EXPECT_EQ(r.feed(third), 0);
  EXPECT_EQ(r.c->newest_in_a_row, 2);
  Body late;
  late.head(0, 2).guaranteed(MESSAGE_TYPE_GUARANTEED, 2, {2}).best({'y'});
  EXPECT_EQ(r.feed(late), 0);  // accepted, but its best effort is dropped
  EXPECT_EQ(r.c->newest_in_a_row, 0);
  auto got = r.take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].type, MESSAGE_TYPE_BEST_EFFORT);
  EXPECT_EQ(got[0].data, Bytes{'x'});
  EXPECT_EQ(got[1].seqnum, 2);
  EXPECT_EQ(got[2].seqnum, 3);

  // 65 behind is too old; 4,097 ahead too far.
  Body old;
  old.head(0, static_cast<uns16>(3 - 65));
  EXPECT_LT(r.feed(old), 0);
  Body far;
  far.head(0, 3 + 4097);
  EXPECT_LT(r.feed(far), 0);
  Body inWindow;
  inWindow.head(0, 3 + 4096);
  EXPECT_EQ(r.feed(inWindow), 0);
}

TEST(DrdpReceive, GuaranteedMessagesAreDeliveredInOrderWithTheMask) {
  Receiver r;
  Body b1;
  b1.head(0, 1);
  for (uns16 s = 1; s <= 5; ++s) b1.guaranteed(MESSAGE_TYPE_GUARANTEED, s, {static_cast<uns8>(s)});
  ASSERT_EQ(r.feed(b1), 0);
  Body b2;
  b2.head(0, 2).guaranteed(MESSAGE_TYPE_GUARANTEED, 7, {7});
  ASSERT_EQ(r.feed(b2), 0);
  EXPECT_EQ(seqs(r.take()), (std::vector<uns16>{1, 2, 3, 4, 5}));
  uns64 mask = 0;
  connection_get_ack_mask(r.c, &mask);
  EXPECT_EQ(r.c->guaranteed_rx, 5);
  EXPECT_EQ(mask, 1u);  // 7 is held behind the gap at 6
  Body b3;
  b3.head(0, 3).guaranteed(MESSAGE_TYPE_GUARANTEED, 6, {6}).guaranteed(MESSAGE_TYPE_GUARANTEED, 7, {7});
  ASSERT_EQ(r.feed(b3), 0);
  EXPECT_EQ(seqs(r.take()), (std::vector<uns16>{6, 7}));  // 7 once
  // The same number twice in one body is refused.
  Body twice;
  twice.head(0, 4).guaranteed(MESSAGE_TYPE_GUARANTEED, 8, {8}).guaranteed(MESSAGE_TYPE_GUARANTEED, 8, {8});
  EXPECT_LT(r.feed(twice), 0);
  EXPECT_TRUE(r.take().empty());
}

TEST(DrdpReceive, FragmentsAreReassembledIntoOneMessage) {
  Receiver r;
  r.c->guaranteed_rx = 9;
  Body b;
  b.head(0, 1)
      .guaranteed(MESSAGE_TYPE_FRAGMENT, 11, {3, 4})
      .guaranteed(MESSAGE_TYPE_GUARANTEED, 12, {5})
      .guaranteed(MESSAGE_TYPE_FRAGMENT, 10, {1, 2});
  ASSERT_EQ(r.feed(b), 0);
  auto got = r.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, MESSAGE_TYPE_GUARANTEED);
  EXPECT_EQ(got[0].seqnum, 10);
  EXPECT_EQ(got[0].data, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(got[0].src, r.peer);
}

TEST(DrdpReceive, StateValuesAreDecodedAgainstTheirReference) {
  Receiver r;
  const Bytes A = {1, 0, 0, 0, 5, 6}, B = {1, 0, 0, 9, 5, 7, 8};
  Bytes delta = B;
  for (size_t i = 0; i < A.size(); ++i) delta[i] ^= A[i];
  Body b1;
  b1.head(0, 1).state(4, 1, 0, A);
  ASSERT_EQ(r.feed(b1), 0);
  Body b2;
  b2.head(0, 2).state(4, 2, 1, delta);
  ASSERT_EQ(r.feed(b2), 0);
  auto got = r.take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, A);
  EXPECT_EQ(got[1].data, B);
  // A reference that is not in the history fails the whole body.
  Body missing;
  missing.head(0, 3).guaranteed(MESSAGE_TYPE_GUARANTEED, 1, {1}).state(4, 4, 1, delta);
  EXPECT_LT(r.feed(missing), 0);
  EXPECT_TRUE(r.take().empty());
  // An older value is dropped but acknowledged again twice.
  r.c->state_channels[4].acks_to_send = 0;
  Body older;
  older.head(0, 4).state(4, 1, 0, A);
  ASSERT_EQ(r.feed(older), 0);
  EXPECT_TRUE(r.take().empty());
  EXPECT_EQ(r.c->state_channels[4].acks_to_send, 2);
  EXPECT_EQ(r.c->state_channels[4].rx, 2);
  // A code that stands for more than the value's size is malformed.
  Body lying;
  lying.head(0, 5);
  buffer_append_uns8(&lying.b, 4);
  buffer_append_size(&lying.b, 2);
  buffer_append_uns16(&lying.b, 3);
  buffer_append_uns8(&lying.b, 0);
  const Bytes code = {0x30, 1, 2, 3, 0};
  buffer_appendm_uns8(&lying.b, code.data(), 5);
  EXPECT_LT(r.feed(lying), 0);
}

TEST(DrdpReceive, ResetsAndInstanceChecks) {
  {
    Receiver r;
    segment_header_t h = r.header(SEGMENT_HEADER_RESET_CONNECTION | SEGMENT_HEADER_INSTANCE_REMOTE);
    h.instance_remote = 6;  // not this side's instance
    EXPECT_EQ(connection_handle_reset(r.c, &h), -1);
    EXPECT_FALSE(connection_is_terminated(r.c));
    h.instance_remote = 5;
    EXPECT_EQ(connection_handle_reset(r.c, &h), 0);
    EXPECT_TRUE(connection_is_terminated(r.c));
    auto got = r.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, MESSAGE_TYPE_DISCONNECT);
    EXPECT_EQ(got[0].data[0], CONNECTION_REASON_RESET_CONNECTION);
  }
  {
    // A first segment with an instance must ask for its acknowledgement.
    Receiver r(false);
    Body b;
    b.head(0, 1);
    EXPECT_LT(r.feed(b), 0);
    Body asked;
    asked.head(0, 1);
    EXPECT_EQ(r.feed(asked, SEGMENT_HEADER_INSTANCE_ACK_REQUEST), 0);
    EXPECT_TRUE(connection_has_instance_remote(r.c));
    auto got = r.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, MESSAGE_TYPE_CONNECT);
    EXPECT_TRUE(r.c->flags & CONNECTION_INSTANCE_ACK_PENDING);
  }
}

TEST(DrdpReceive, AcknowledgementsFreeSentMessagesAndGiveRoundTripSamples) {
  Receiver r;
  for (uns8 i = 0; i < 4; ++i) ASSERT_EQ(connection_send(r.c, &i, 1, MESSAGE_TYPE_GUARANTEED), 0);
  uns8 room[1500];
  buffer_t body;
  buffer_init(&body, room, sizeof room, BUFFER_LITTLE_ENDIAN);
  ASSERT_EQ(connection_flush(r.c, &body, 1), 0);
  EXPECT_EQ(vlist_get_size(&r.c->sent_list), 4);
  drdp_set_time(r.a.d, drdp_get_time(r.a.d) + 40);
  // Guaranteed 1 in order and 3 by the mask (bit 0 is ack + 2), flush 1.
  Body fixed;
  buffer_append_uns8(&fixed.b, SEGMENT_BODY_FLUSH_ACK | SEGMENT_BODY_GUARANTEED_ACK | SEGMENT_BODY_GUARANTEED_ACK_MASK);
  buffer_append_uns16(&fixed.b, 1);  // flush number
  buffer_append_uns16(&fixed.b, 1);  // flush ack
  buffer_append_uns16(&fixed.b, 1);  // guaranteed ack
  buffer_append_packed_uns64(&fixed.b, 1);
  ASSERT_EQ(r.feed(fixed), 0);
  std::vector<uns16> left;
  for (void* e = vlist_peek_head(&r.c->sent_list); e; e = vlist_get_next(&r.c->sent_list, e))
    left.push_back(message_get_seqnum(static_cast<message_t*>(e)));
  EXPECT_EQ(left, (std::vector<uns16>{2, 4}));
  uns16 timeout = 0;
  connection_get_timeout(r.c, &timeout);
  EXPECT_EQ(timeout, 40);
  // Acknowledging what was never sent is refused.
  Body ahead;
  buffer_append_uns8(&ahead.b, SEGMENT_BODY_GUARANTEED_ACK);
  buffer_append_uns16(&ahead.b, 2);
  buffer_append_uns16(&ahead.b, 9);
  EXPECT_LT(r.feed(ahead), 0);
}

}  // namespace
