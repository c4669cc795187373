// The receiving side of a connection: a segment body is taken apart and
// checked whole against the connection's state before any of it is applied.
#include <cstdarg>
#include <cstring>

#include "frontend/drdp/connection.h"
#include "frontend/drdp/drdp.h"
#include "frontend/drdp/endpoint.h"
#include "frontend/drdp/route.h"
#include "frontend/drdp/usocket.h"

namespace {

const char kReceiveFile[] = "../drdp/connection_rx";

uns32 nowOf(const connection_t* c) { return endpoint_get_time(c->endpoint); }
int16 diff16(uns16 a, uns16 b) { return static_cast<int16>(static_cast<uns16>(a - b)); }
bool newer16(uns16 a, uns16 b) { return diff16(a, b) > 0; }
bool isGuaranteed(uns8 type) {
  return type == MESSAGE_TYPE_SYSTEM || type == MESSAGE_TYPE_FRAGMENT || type == MESSAGE_TYPE_GUARANTEED;
}

}  // namespace

void log_parse_failure(const connection_t* c, uns16 flush, int line, const char* format, ...) {
  FILE* log = c ? connection_get_log(c) : nullptr;
  if (!log) return;
  char when[USOCKET_TIME_STRING_SIZE];
  usystem_get_time_string(when);
  const char* info = c->app_info ? c->app_info : "(0)";
  std::fprintf(log, "%s %s flush: %u info: %s source: %s:%u ", when, c->remote_name,
               static_cast<unsigned>(flush), info, kReceiveFile, static_cast<unsigned>(line));
  va_list args;
  va_start(args, format);
  std::vfprintf(log, format, args);
  va_end(args);
  std::fflush(log);
}

namespace {

#define FAIL() return -1
#define FAIL_LOG(...)                                                    \
  do {                                                                   \
    log_parse_failure(c, body->flush_number, __LINE__, __VA_ARGS__);      \
    return -1;                                                           \
  } while (0)

message_t* findSeqnum(const message_seqnum_t* list, uns16 seqnum) {
  return static_cast<message_t*>(vlist_lookup(list, &seqnum));
}

int32 piecesSize(const message_seqnum_t* list) {
  int32 total = 0;
  for (void* e = vlist_peek_head(list); e; e = vlist_get_next(list, e))
    total += message_get_size(static_cast<message_t*>(e));
  return total;
}

// Reads one body into the record; the caller destroys what the record's list
// holds whatever the result.
int parseBody(connection_t* c, const segment_header_t* h, segment_body_t* body, buffer_t* b) {
  const uns32 now = c ? nowOf(c) : 0;
  if (c && (h->flags & SEGMENT_HEADER_INSTANCE)) {
    if ((c->flags & CONNECTION_INSTANCE_REMOTE) && c->instance_remote != h->instance) FAIL();
    if (!(c->flags & CONNECTION_INSTANCE_REMOTE) && !(h->flags & SEGMENT_HEADER_INSTANCE_ACK_REQUEST))
      FAIL_LOG(
          "connection has NOT received an instance the remote instance MUST be asking for an "
          "instance ack (routers w/o UDP state?)\n");
  }
  buffer_read_uns8(b, &body->flags);
  if (body->flags & SEGMENT_BODY_INSTANCE_ACK) buffer_read_uns32(b, &body->instance_ack);
  body->instance_ok = 1;
  if (c && !(c->flags & CONNECTION_INSTANCE_ACKNOWLEDGED))
    body->instance_ok = (body->flags & SEGMENT_BODY_INSTANCE_ACK) && body->instance_ack == c->instance_local;
  body->newest = 1;
  buffer_read_uns16(b, &body->flush_number);
  if (b->overflow) FAIL();
  if (c) {
    int32 d = diff16(body->flush_number, c->flush_rx);
    if (d == 0) FAIL();
    if (d < 0) {
      int32 back = -d - 1;
      if (back >= 64 || (c->arrival_history >> back) & 1) FAIL();
      body->newest = 0;
    }
    if (d > CONNECTION_FLUSH_INCREMENT_MAX)
      FAIL_LOG("increment (%u) > CONNECTION_FLUSH_INCREMENT_MAX\n", static_cast<unsigned>(d));
  }
  if (body->flags & SEGMENT_BODY_FLUSH_ACK) {
    buffer_read_uns16(b, &body->flush_ack);
    if (body->flags & SEGMENT_BODY_FLUSH_ACK_MASK) buffer_read_packed_uns64(b, &body->flush_ack_mask);
    if (c && body->instance_ok && diff16(body->flush_ack, c->flush_tx) >= 0)
      FAIL_LOG(
          "segment is acking a segment that hasn't been sent yet segment_body->flush_ack (%u) >= "
          "connection->flush_tx (%u)\n",
          body->flush_ack, c->flush_tx);
  }
  if (body->flags & SEGMENT_BODY_GUARANTEED_ACK) {
    body->guaranteed_ack_valid = body->instance_ok;
    buffer_read_uns16(b, &body->guaranteed_ack);
    if (body->flags & SEGMENT_BODY_GUARANTEED_ACK_MASK)
      buffer_read_packed_uns64(b, &body->guaranteed_ack_mask);
    if (c && body->instance_ok) {
      if (diff16(body->guaranteed_ack, c->guaranteed_tx) >= 0)
        FAIL_LOG("segment_body->guaranteed_ack (%u) >= connection->guaranteed_tx (%u)\n",
                 body->guaranteed_ack, c->guaranteed_tx);
      int32 g = diff16(body->guaranteed_ack, c->guaranteed_ack);
      if (g < 0) body->guaranteed_ack_valid = 0;
      if (g > CONNECTION_MAX_OUTSTANDING)
        FAIL_LOG("messages_acked (%u - %u = %u) > CONNECTION_MAX_OUTSTANDING\n", body->guaranteed_ack,
                 c->guaranteed_ack, static_cast<unsigned>(g));
      if (g >= 0) {
        uns64 m = g >= 64 ? 0 : c->guaranteed_ack_mask >> g;
        if ((body->guaranteed_ack_mask & m) != m) body->guaranteed_ack_valid = 0;
      }
      if (body->newest && !body->guaranteed_ack_valid)
        FAIL_LOG(
            "segment_body->guaranteed_ack_mask: some of the previously acked packets have become "
            "\"un-acked\"\n");
    }
  }
  int32 ackCount = 0;
  if (body->flags & SEGMENT_BODY_STATE_ACKS) {
    for (;;) {
      uns8 channel = 0;
      buffer_read_uns8(b, &channel);
      if (b->overflow) FAIL();
      if (channel == STATE_CHANNEL_COUNT) break;
      if (channel > STATE_CHANNEL_COUNT) FAIL_LOG("segment_body->state_ack[i].channel > STATE_CHANNEL_COUNT\n");
      if (ackCount > 0 && channel <= body->state_ack[ackCount - 1].channel)
        FAIL_LOG("state acks must come in increasing order\n");
      if (ackCount == STATE_CHANNEL_COUNT) FAIL_LOG("this should've been the terminator\n");
      body->state_ack[ackCount].channel = channel;
      buffer_read_uns16(b, &body->state_ack[ackCount].seqnum);
      ++ackCount;
    }
    body->state_ack[ackCount].channel = STATE_CHANNEL_COUNT;
    if (c && body->instance_ok) {
      if (!c->state_channels && ackCount > 0)
        FAIL_LOG("there are no state channels on this connection, how could we be getting state acks\n");
      for (int32 i = 0; i < ackCount; ++i) {
        const state_channel_t* sc = &c->state_channels[body->state_ack[i].channel];
        uns16 s = body->state_ack[i].seqnum;
        if (diff16(s, sc->tx) >= 0)
          FAIL_LOG("can't ack more than we've sent, yo: seqnum (%u) >= connection->state_channel[channel].tx (%u)\n",
                   s, sc->tx);
        if (body->newest && diff16(s, sc->ack) < 0)
          FAIL_LOG("can't ack less than we've already acked: seqnum (%u) < connection->state_channel[channel].ack (%u)\n",
                   s, sc->ack);
      }
    }
  } else {
    body->state_ack[0].channel = STATE_CHANNEL_COUNT;
  }
  if (b->overflow) FAIL();

  if (c && (drdp_is_hardware_endpoint(h->src) || drdp_is_hardware_endpoint(h->dst)) &&
      !(c->flags & CONNECTION_INSTANCE_REMOTE)) {
    message_t* connect = nullptr;
    if (message_create(&connect, c->endpoint, c, h->src, h->dst, nullptr, 0, MESSAGE_TYPE_CONNECT,
                       MESSAGE_SEQNUM_NONE, now) != 0)
      FAIL();
    vlist_add_head(&body->messages, connect);
  }

  uns8 scratch[SEGMENT_HEADER_SEGMENT_BODY_SIZE];
  while (buffer_bytes_remaining(b) > 0) {
    uns8 type = 0;
    int32 size = 0;
    buffer_read_uns8(b, &type);
    buffer_read_size(b, &size);
    if (b->overflow) FAIL();
    if (size >= SEGMENT_HEADER_SEGMENT_BODY_SIZE)
      FAIL_LOG("size (%u) >= SEGMENT_HEADER_SEGMENT_BODY_SIZE (%u)\n", static_cast<unsigned>(size),
               static_cast<unsigned>(SEGMENT_HEADER_SEGMENT_BODY_SIZE));
    if (isGuaranteed(type)) {
      uns16 s = 0;
      buffer_read_uns16(b, &s);
      body->ack_kinds |= 0x3;
      bool repeat = true;
      if (c) {
        uns16 limit = static_cast<uns16>(c->guaranteed_rx + CONNECTION_MAX_OUTSTANDING);
        if (diff16(s, limit) > 0)
          FAIL_LOG("seqnum (%u) > (uns16)( connection->guaranteed_rx + CONNECTION_MAX_OUTSTANDING ) (%u)\n", s,
                   limit);
        repeat = connection_has_reliable(c, s) != 0;
      }
      if (repeat) {
        buffer_skip(b, size);
      } else {
        if (message_list_contains_type_seqnum(&body->messages, type, s))
          FAIL_LOG("this message appears twice in the same segment (%u)\n", s);
        if (buffer_bytes_remaining(b) < size) FAIL();
        message_t* m = nullptr;
        if (message_create(&m, c->endpoint, c, h->src, h->dst, buffer_get_position_ptr(b), size, type, s,
                           now) != 0)
          FAIL_LOG("message_create failed\n");
        buffer_skip(b, size);
        vlist_add_tail(&body->messages, m);
      }
    } else if (type < STATE_CHANNEL_COUNT) {
      body->ack_kinds |= 0x5;
      if (c && connection_allocate_state_channels(c) != 0) FAIL_LOG("connection_allocate_state_channels failed\n");
      uns16 s = 0;
      uns8 offset = 0;
      buffer_read_uns16(b, &s);
      buffer_read_uns8(b, &offset);
      if (b->overflow) FAIL();
      if (offset > REFNUM_OFFSET_MAX)
        FAIL_LOG("refnum_offset (%u) > REFNUM_OFFSET_MAX (%u)\n", offset, static_cast<unsigned>(REFNUM_OFFSET_MAX));
      state_channel_t* sc = c ? &c->state_channels[type] : nullptr;
      int32 d = sc ? diff16(s, sc->rx) : 0;
      if (sc && d >= 1 && d <= CONNECTION_MAX_OUTSTANDING_STATE) {
        message_t* m = nullptr;
        if (message_create(&m, c->endpoint, c, h->src, h->dst, nullptr, size, type, s, now) != 0)
          FAIL_LOG("message_create failed\n");
        m->refnum_offset = offset;
        vlist_add_tail(&body->messages, m);
        uns8* data = message_get_data(m);
        std::memset(data, 0, static_cast<size_t>(size));
        // A code standing for more than the value's size, or cut short, is
        // a malformed body.
        if (run_length_decode(b, data, size) < 0 || b->overflow) FAIL();
        if (offset != 0) {
          message_t* ref = findSeqnum(&sc->rx_history, static_cast<uns16>(s - offset));
          if (!ref) FAIL_LOG("refnum does not exist\n");
          int32 n = size < message_get_size(ref) ? size : message_get_size(ref);
          const uns8* r = message_get_data(ref);
          for (int32 i = 0; i < n; ++i) data[i] ^= r[i];
        }
        message_t* copy = nullptr;
        if (message_duplicate(&copy, m) != 0) FAIL_LOG("message_duplicate failed\n");
        vlist_add_tail(&body->messages, copy);
      } else if (sc && d > CONNECTION_MAX_OUTSTANDING_STATE) {
        FAIL();
      } else {
        if (size > DRDP_SEND_SIZE_MAX_STATE) FAIL();
        if (run_length_decode(b, scratch, size) < 0 || b->overflow) FAIL();
        if (sc) {
          bool listed = false;
          for (int32 i = 0; i < body->reack_count; ++i) listed = listed || body->reack_channels[i] == type;
          if (!listed) body->reack_channels[body->reack_count++] = type;
        }
      }
    } else if (type == MESSAGE_TYPE_BEST_EFFORT) {
      if (c && body->newest) {
        if (buffer_bytes_remaining(b) < size) FAIL();
        message_t* m = nullptr;
        if (message_create(&m, c->endpoint, c, h->src, h->dst, buffer_get_position_ptr(b), size, type,
                           MESSAGE_SEQNUM_NONE, now) != 0)
          FAIL_LOG("message_create failed\n");
        vlist_add_tail(&body->messages, m);
      }
      buffer_skip(b, size);
    } else {
      FAIL_LOG("invalid message type\n");
    }
    if (b->overflow) FAIL();
  }
  return 0;
}

#undef FAIL
#undef FAIL_LOG

}  // namespace

int connection_parse_segment_body(connection_t* c, const segment_header_t* header,
                                  segment_body_t* body, buffer_t* buffer) {
  segment_body_t own;
  bool mine = body == nullptr;
  if (mine) body = &own;
  std::memset(static_cast<void*>(body), 0, sizeof *body);
  message_list_init(&body->messages, 0);
  int r = parseBody(c, header, body, buffer);
  if (mine) message_list_destroy(&body->messages, nullptr);
  return r;
}

int connection_handle_segment(connection_t* c, const segment_header_t* header, buffer_t* buffer) {
  segment_body_t body;
  int r = connection_parse_segment_body(c, header, &body, buffer);
  if (r == 0) {
    drdp_t* drdp = endpoint_get_drdp(c->endpoint);
    if (body.newest && drdp_is_client(drdp) && drdp_is_software_endpoint(header->src))
      drdp_re_route_connections_to_endpoint(drdp, header->src, header->src_addr);
    int applied = connection_record_segment(c, header, &body);
    if (applied == -3) r = -3;
  }
  message_list_destroy(&body.messages, nullptr);
  return r;
}

int connection_record_segment(connection_t* c, const segment_header_t* h, segment_body_t* body) {
  const uns32 now = nowOf(c);
  c->time_last_arrival = now;
  if (h->flags & SEGMENT_HEADER_INSTANCE) {
    c->time_last_instance_arrival = now;
    if (!(c->flags & CONNECTION_INSTANCE_REMOTE)) {
      c->flags |= CONNECTION_INSTANCE_REMOTE;
      c->instance_remote = h->instance;
    }
    if (h->flags & SEGMENT_HEADER_INSTANCE_ACK_REQUEST) {
      if (!(c->flags & CONNECTION_ACKS_PENDING)) c->ack_deadline = now + CONNECTION_ACK_DELAY;
      c->flags |= CONNECTION_FLUSH_ACK_PENDING | CONNECTION_INSTANCE_ACK_PENDING;
    }
  }
  if (body->newest) {
    if (c->newest_in_a_row < 255) ++c->newest_in_a_row;
    if (body->flags & SEGMENT_BODY_UNSETTLED)
      c->flags &= static_cast<uns16>(~CONNECTION_PEER_SETTLED);
    else
      c->flags |= CONNECTION_PEER_SETTLED;
    c->arrival_history = (c->arrival_history << 1) | 1;
    int32 gap = diff16(body->flush_number, c->flush_rx) - 1;
    if (gap > 0) c->arrival_history = gap >= 64 ? 0 : c->arrival_history << gap;
    c->flush_rx = body->flush_number;
  } else {
    c->newest_in_a_row = 0;
    c->arrival_history |= 1ull << (static_cast<uns16>(c->flush_rx - body->flush_number) - 1);
  }
  if (body->instance_ok) connection_record_acks(c, body);
  return connection_record_segment_messages(c, body);
}

int connection_record_segment_messages(connection_t* c, segment_body_t* body) {
  const uns32 now = nowOf(c);
  if (body->ack_kinds) {
    if (!(c->flags & CONNECTION_ACKS_PENDING)) c->ack_deadline = now + CONNECTION_ACK_DELAY;
    c->flags |= body->ack_kinds;
    for (int32 i = 0; i < body->reack_count; ++i) c->state_channels[body->reack_channels[i]].acks_to_send = 2;
  }
  while (message_t* m = static_cast<message_t*>(vlist_remove_head(&body->messages))) {
    int r = connection_record_message(c, m, &body->messages);
    if (r == -3) return -3;
    if (connection_is_terminated(c)) return -1;
  }
  route_resort(c);
  return 0;
}

void connection_record_acks(connection_t* c, const segment_body_t* body) {
  if (body->flags & SEGMENT_BODY_INSTANCE_ACK) c->flags |= CONNECTION_INSTANCE_ACKNOWLEDGED;
  if (body->flags & SEGMENT_BODY_FLUSH_ACK) {
    connection_record_flush_ack(c, body->flush_ack);
    if (body->flags & SEGMENT_BODY_FLUSH_ACK_MASK)
      for (int i = 0; i < 64; ++i)
        if ((body->flush_ack_mask >> i) & 1) connection_record_flush_ack(c, static_cast<uns16>(body->flush_ack - 1 - i));
    if (newer16(body->flush_ack, c->flush_ack)) c->flush_ack = body->flush_ack;
  }
  if ((body->flags & SEGMENT_BODY_GUARANTEED_ACK) && body->guaranteed_ack_valid)
    connection_record_guaranteed_ack(c, body->guaranteed_ack, body->guaranteed_ack_mask);
  if (body->flags & SEGMENT_BODY_STATE_ACKS) connection_record_state_acks(c, body);
}

void connection_record_flush_ack(connection_t* c, uns16 n) {
  if (diff16(n, static_cast<uns16>(c->flush_tx - CONNECTION_FLUSH_HISTORY)) < 0) return;
  uns32& slot = c->flush_history[n % CONNECTION_FLUSH_HISTORY];
  if (slot == 0) return;
  uns32 sample = nowOf(c) - slot;
  slot = 0;
  connection_add_rtt_sample(c, sample > 0xFFFF ? 0xFFFF : sample);
}

void connection_record_guaranteed_ack(connection_t* c, uns16 a, uns64 mask) {
  void* e = vlist_peek_head(&c->sent_list);
  while (e) {
    void* next = vlist_get_next(&c->sent_list, e);
    message_t* m = static_cast<message_t*>(e);
    if (isGuaranteed(m->type)) {
      int32 d = diff16(m->seqnum, a);
      bool acked = d <= 0 || (d >= 2 && d <= 65 && ((mask >> (d - 2)) & 1));
      if (acked) {
        vlist_remove(&c->sent_list, m);
        message_destroy(m);
      }
    }
    e = next;
  }
  c->guaranteed_ack_mask = mask;
  c->guaranteed_ack = a;
}

void connection_record_state_acks(connection_t* c, const segment_body_t* body) {
  if (!c->state_channels) return;
  for (int32 i = 0; body->state_ack[i].channel < STATE_CHANNEL_COUNT; ++i) {
    state_channel_t* sc = &c->state_channels[body->state_ack[i].channel];
    uns16 s = body->state_ack[i].seqnum;
    if (!newer16(s, sc->ack)) continue;
    if (sc->tx_state == 2 && sc->latest && sc->latest->seqnum == s) {
      sc->tx_state = 0;
      vlist_remove(&c->sent_list, sc->latest);
      message_destroy(sc->latest);
      sc->latest = nullptr;
    }
    sc->ack = s;
    message_seqnum_remove_thru(&sc->tx_history, s);
  }
}

int connection_has_reliable(const connection_t* c, uns16 s) {
  if (!newer16(s, c->guaranteed_rx)) return 1;
  return findSeqnum(&c->fragments, s) || findSeqnum(&c->delayed, s) ? 1 : 0;
}

int connection_record_message(connection_t* c, message_t* m, message_list_t* list) {
  uns8 type = m->type;
  if (isGuaranteed(type)) {
    vlist_insert(&c->delayed, m);
    return connection_move_delayed_to_arrivals(c);
  }
  if (type == MESSAGE_TYPE_BEST_EFFORT || type == 254 || type == MESSAGE_TYPE_CONNECT) {
    endpoint_arrival_enqueue(c->endpoint, m);
    return 0;
  }
  connection_record_state_message(c, m, static_cast<message_t*>(vlist_remove_head(list)));
  return 0;
}

void connection_record_state_message(connection_t* c, message_t* m, message_t* copy) {
  state_channel_t* sc = &c->state_channels[m->type];
  uns16 s = m->seqnum;
  sc->rx = s;
  sc->acks_to_send = 2;
  uns16 keep = static_cast<uns16>(s - (m->refnum_offset ? m->refnum_offset : static_cast<int>(REFNUM_OFFSET_MAX)));
  message_seqnum_remove_thru(&sc->rx_history, keep);
  if (copy) vlist_insert(&sc->rx_history, copy);
  endpoint_arrival_enqueue(c->endpoint, m);
}

int connection_move_delayed_to_arrivals(connection_t* c) {
  for (;;) {
    message_t* m = static_cast<message_t*>(vlist_peek_head(&c->delayed));
    if (!m || m->seqnum != static_cast<uns16>(c->guaranteed_rx + 1)) return 0;
    ++c->guaranteed_rx;
    vlist_remove(&c->delayed, m);
    bool pieces = vlist_get_size(&c->fragments) > 0;
    if (m->type == MESSAGE_TYPE_FRAGMENT || pieces) {
      // The pieces of one message never add up past the largest message a
      // sender may send: a peer that goes on ends its connection.
      if (piecesSize(&c->fragments) + m->size > DRDP_SEND_SIZE_MAX_GUARANTEED) {
        message_destroy(m);
        message_seqnum_destroy(&c->fragments, nullptr);
        return connection_violation(c, kReceiveFile, __LINE__) ? -3 : -1;
      }
    }
    if (m->type == MESSAGE_TYPE_FRAGMENT) {
      vlist_add_tail(&c->fragments, m);
      continue;
    }
    if (!pieces) {
      endpoint_arrival_enqueue(c->endpoint, m);
      continue;
    }
    vlist_add_tail(&c->fragments, m);
    int32 total = piecesSize(&c->fragments);
    message_t* first = static_cast<message_t*>(vlist_peek_head(&c->fragments));
    message_t* whole = nullptr;
    int result = message_create(&whole, c->endpoint, c, c->remote_id, c->local_id, nullptr, total,
                                m->type, first->seqnum, nowOf(c));
    if (result != 0) _uassert("result == 0", kReceiveFile, __LINE__);
    uns8* out = message_get_data(whole);
    while (message_t* piece = static_cast<message_t*>(vlist_remove_head(&c->fragments))) {
      std::memcpy(out, message_get_data(piece), static_cast<size_t>(piece->size));
      out += piece->size;
      message_destroy(piece);
    }
    endpoint_arrival_enqueue(c->endpoint, whole);
  }
}

int connection_handle_reset(connection_t* c, const segment_header_t* h) {
  // Two software endpoints never exchange resets, and such a connection has
  // no disconnect notice to end with.
  if (connection_is_sw_sw(c)) return -1;
  bool hasInstance = (h->flags & SEGMENT_HEADER_INSTANCE) != 0;
  bool hasRemote = (h->flags & SEGMENT_HEADER_INSTANCE_REMOTE) != 0;
  if (hasInstance && (c->flags & CONNECTION_INSTANCE_REMOTE) && h->instance != c->instance_remote) return -1;
  if (hasRemote && h->instance_remote != c->instance_local) return -1;
  if (!hasInstance && !hasRemote) {
    bool late = (c->flags & CONNECTION_INSTANCE_ACKNOWLEDGED) &&
                static_cast<int32>(nowOf(c) - (c->time_first_flush + CONNECTION_INSTANCE_SEND_TIME)) >= 0;
    if (!late) return -1;
  }
  connection_terminate_reason(c, 0, CONNECTION_REASON_RESET_CONNECTION);
  return 0;
}

void connection_rx_reset(connection_t* c) {
  c->instance_remote = 0;
  c->flags &= static_cast<uns16>(~CONNECTION_INSTANCE_REMOTE);
  c->newest_in_a_row = 0;
  c->flush_rx = 0;
  c->guaranteed_rx = 0;
  c->arrival_history = ~0ull;
  // Pieces held back from the old incarnation would otherwise be taken for
  // the new one's numbers.
  message_seqnum_destroy(&c->fragments, nullptr);
  message_seqnum_destroy(&c->delayed, nullptr);
  if (c->state_channels) {
    for (int i = 0; i < STATE_CHANNEL_COUNT; ++i) {
      state_channel_t* sc = &c->state_channels[i];
      sc->rx = 0;
      sc->acks_to_send = 0;
      message_seqnum_destroy(&sc->rx_history, nullptr);
    }
  }
}
