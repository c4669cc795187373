// Saving a connection into a buffer and making it again from one (an
// endpoint moving between instances takes its connections along), and
// joining the two halves of a connection whose ends meet in one instance.
#include <cstring>
#include <new>

#include "frontend/drdp/connection.h"
#include "frontend/drdp/drdp.h"
#include "frontend/drdp/endpoint.h"
#include "frontend/drdp/route.h"
#include "frontend/drdp/ualloc.h"
#include "frontend/drdp/usocket.h"

namespace {

const char kSnapshotFile[] = "../drdp/connection_snapshot";
const uns32 kHistoryEnd = 0xBAADF00Du;

bool isGuaranteed(uns8 type) {
  return type == MESSAGE_TYPE_SYSTEM || type == MESSAGE_TYPE_FRAGMENT || type == MESSAGE_TYPE_GUARANTEED;
}

// What a saved list may hold: what a sender queues, or guaranteed pieces.
bool sendable(uns8 type) { return type < STATE_CHANNEL_COUNT || isGuaranteed(type) || type == MESSAGE_TYPE_BEST_EFFORT; }

bool listHolds(const message_list_t* list, bool (*allowed)(uns8)) {
  for (void* e = vlist_peek_head(list); e; e = vlist_get_next(list, e))
    if (!allowed(static_cast<message_t*>(e)->type)) return false;
  return true;
}

bool listHasState(const message_list_t* list) {
  for (void* e = vlist_peek_head(list); e; e = vlist_get_next(list, e))
    if (static_cast<message_t*>(e)->type < STATE_CHANNEL_COUNT) return true;
  return false;
}

void setConnection(message_list_t* list, connection_t* c) {
  for (void* e = vlist_peek_head(list); e; e = vlist_get_next(list, e))
    message_set_connection(static_cast<message_t*>(e), c);
}

}  // namespace

void compress_flush_time_history(buffer_t* b, const uns32* slots) {
  int32 i = 0;
  while (i < CONNECTION_FLUSH_HISTORY) {
    int32 zeros = 0;
    while (i + zeros < CONNECTION_FLUSH_HISTORY && slots[i + zeros] == 0) ++zeros;
    buffer_append_packed_uns64(b, static_cast<uns64>(zeros));
    i += zeros;
    if (i >= CONNECTION_FLUSH_HISTORY) break;
    buffer_append_uns32(b, slots[i]);
    ++i;
  }
  buffer_append_uns32(b, kHistoryEnd);
}

void compress_flush_time_history_verified(buffer_t* b, const uns32* slots) {
  compress_flush_time_history(b, slots);
}

void decompress_flush_time_history(buffer_t* b, uns32* slots) {
  std::memset(slots, 0, sizeof(uns32) * CONNECTION_FLUSH_HISTORY);
  int32 i = 0;
  while (i < CONNECTION_FLUSH_HISTORY && !b->overflow) {
    uns64 zeros = 0;
    buffer_read_packed_uns64(b, &zeros);
    if (zeros > static_cast<uns64>(CONNECTION_FLUSH_HISTORY - i)) {
      b->overflow = 1;  // more slots than there are
      return;
    }
    i += static_cast<int32>(zeros);
    if (i >= CONNECTION_FLUSH_HISTORY) break;
    buffer_read_uns32(b, &slots[i]);
    ++i;
  }
  uns32 end = 0;
  buffer_read_uns32(b, &end);
}

void connection_destroy_buffer(connection_t* c, buffer_t* b) {
  if (b) {
    uns32 now = endpoint_get_time(c->endpoint);
    buffer_appendm_uns8(b, reinterpret_cast<const uns8*>(c->tag), 4);
    if (c->app_info) {
      int32 n = static_cast<int32>(std::strlen(c->app_info));
      buffer_append_packed_int32(b, n);
      buffer_appendm_uns8(b, reinterpret_cast<const uns8*>(c->app_info), n);
    } else {
      buffer_append_packed_int32(b, -1);
    }
    buffer_append_packed_uns64(b, c->remote_id);
    buffer_append_uns32(b, c->instance_local);
    buffer_append_uns32(b, c->instance_remote);
    for (uns32 t : {c->time_first_flush, c->time_last_flush, c->time_last_arrival,
                    c->time_last_instance_arrival, c->time_last_guaranteed, c->desired_flush_time,
                    c->ack_deadline})
      buffer_append_offset_uns32(b, t, now);
    compress_flush_time_history(b, c->flush_history);
    buffer_append_uns16(b, c->flags);
    buffer_append_uns8(b, c->rtt_index);
    buffer_append_uns8(b, c->newest_in_a_row);
    buffer_append_uns16(b, c->timeout);
    buffer_appendm_uns16(b, c->rtt_samples, CONNECTION_RTT_SAMPLES);
    buffer_append_uns16(b, c->flush_tx);
    buffer_append_uns16(b, c->flush_rx);
    buffer_append_uns16(b, c->flush_ack);
    buffer_append_uns64(b, c->flush_ack_history);
    buffer_append_uns64(b, c->arrival_history);
    buffer_append_uns16(b, c->guaranteed_tx);
    buffer_append_uns16(b, c->guaranteed_rx);
    buffer_append_uns16(b, c->guaranteed_ack);
    buffer_append_uns64(b, c->guaranteed_ack_mask);
    buffer_append_uns32(b, c->failure_timeout);
    buffer_append_uns32(b, c->established_failure_timeout);
    buffer_append_uns32(b, c->max_message_age);
    buffer_append_uns8(b, static_cast<uns8>((c->disconnect ? 1 : 0) | (c->state_channels ? 2 : 0)));
  }
  message_list_destroy(&c->tx_queue, b);
  message_list_destroy(&c->sent_list, b);
  message_seqnum_destroy(&c->fragments, b);
  message_seqnum_destroy(&c->delayed, b);
  if (c->state_channels) {
    for (int i = 0; i < STATE_CHANNEL_COUNT; ++i) {
      state_channel_t* sc = &c->state_channels[i];
      if (b) {
        buffer_append_uns16(b, sc->tx);
        buffer_append_uns16(b, sc->ack);
        buffer_append_uns16(b, sc->rx);
        buffer_append_uns8(b, sc->acks_to_send);
        buffer_append_uns8(b, sc->tx_state);
      }
      message_seqnum_destroy(&sc->tx_history, b);
      message_seqnum_destroy(&sc->rx_history, b);
    }
    ufree(c->state_channels);
    c->state_channels = nullptr;
  }
  if (c->disconnect) message_destroy_buffer(c->disconnect, b);
  c->disconnect = nullptr;
  ufree(c->app_info);
  c->app_info = nullptr;
  std::memcpy(c->tag, "NULL", 4);
  c->~connection_t();
  ufree(c);
}

int connection_create_buffer(connection_t** out, endpoint_t* endpoint, buffer_t* b) {
  *out = nullptr;
  void* block = umalloc(sizeof(connection_t));
  if (!block) return -2;
  connection_t* c = new (block) connection_t();
  connection_init(c);
  c->endpoint = endpoint;
  c->local_id = endpoint_get_id(endpoint);
  const uns32 now = endpoint_get_time(endpoint);
  auto fail = [&](int result) {
    if (result == -1) b->overflow = 1;
    connection_destroy(c);
    return result;
  };

  char tag[4] = {};
  if (buffer_bytes_remaining(b) < 4) return fail(-1);
  buffer_readm_uns8(b, reinterpret_cast<uns8*>(tag), 4);
  if (std::memcmp(tag, "CONN", 4) != 0) return fail(-1);
  int32 infoLength = 0;
  buffer_read_packed_int32(b, &infoLength);
  if (b->overflow || infoLength < -1 || infoLength > buffer_bytes_remaining(b)) return fail(-1);
  if (infoLength >= 0) {
    c->app_info = static_cast<char*>(umalloc(static_cast<size_t>(infoLength) + 1));
    if (!c->app_info) return fail(-2);
    buffer_readm_uns8(b, reinterpret_cast<uns8*>(c->app_info), infoLength);
    c->app_info[infoLength] = '\0';
  }
  uns64 remote = 0;
  buffer_read_packed_uns64(b, &remote);
  connection_set_remote_id(c, remote);
  buffer_read_uns32(b, &c->instance_local);
  buffer_read_uns32(b, &c->instance_remote);
  for (uns32* t : {&c->time_first_flush, &c->time_last_flush, &c->time_last_arrival,
                   &c->time_last_instance_arrival, &c->time_last_guaranteed, &c->desired_flush_time,
                   &c->ack_deadline})
    buffer_read_offset_uns32(b, t, now);
  decompress_flush_time_history(b, c->flush_history);
  buffer_read_uns16(b, &c->flags);
  buffer_read_uns8(b, &c->rtt_index);
  buffer_read_uns8(b, &c->newest_in_a_row);
  buffer_read_uns16(b, &c->timeout);
  buffer_readm_uns16(b, c->rtt_samples, CONNECTION_RTT_SAMPLES);
  buffer_read_uns16(b, &c->flush_tx);
  buffer_read_uns16(b, &c->flush_rx);
  buffer_read_uns16(b, &c->flush_ack);
  buffer_read_uns64(b, &c->flush_ack_history);
  buffer_read_uns64(b, &c->arrival_history);
  buffer_read_uns16(b, &c->guaranteed_tx);
  buffer_read_uns16(b, &c->guaranteed_rx);
  buffer_read_uns16(b, &c->guaranteed_ack);
  buffer_read_uns64(b, &c->guaranteed_ack_mask);
  buffer_read_uns32(b, &c->failure_timeout);
  buffer_read_uns32(b, &c->established_failure_timeout);
  buffer_read_uns32(b, &c->max_message_age);
  uns8 contents = 0;
  buffer_read_uns8(b, &contents);
  if (b->overflow || !drdp_is_endpoint(remote) || c->rtt_index >= CONNECTION_RTT_SAMPLES) return fail(-1);

  for (message_list_t* list : {&c->tx_queue, &c->sent_list, &c->fragments, &c->delayed}) {
    int r = message_list_load(list, endpoint, b);
    if (r != 0) return fail(r);
  }
  // A saved record comes from another console: the lists must hold only
  // what such lists can hold.
  if (!listHolds(&c->tx_queue, sendable) || !listHolds(&c->sent_list, sendable) ||
      !listHolds(&c->fragments, isGuaranteed) || !listHolds(&c->delayed, isGuaranteed))
    return fail(-1);
  if (contents & 2) {
    if (connection_allocate_state_channels(c) != 0) return fail(-2);
    for (int i = 0; i < STATE_CHANNEL_COUNT; ++i) {
      state_channel_t* sc = &c->state_channels[i];
      buffer_read_uns16(b, &sc->tx);
      buffer_read_uns16(b, &sc->ack);
      buffer_read_uns16(b, &sc->rx);
      buffer_read_uns8(b, &sc->acks_to_send);
      buffer_read_uns8(b, &sc->tx_state);
      if (b->overflow) return fail(-1);
      int r = message_seqnum_load(&sc->tx_history, endpoint, b);
      if (r == 0) r = message_seqnum_load(&sc->rx_history, endpoint, b);
      if (r != 0) return fail(r);
      sc->tx_state = 0;
    }
    conection_state_channel_fixup(c, &c->tx_queue);
    conection_state_channel_fixup(c, &c->sent_list);
    // Where a channel's value lies says what state it is in.
    for (int i = 0; i < STATE_CHANNEL_COUNT; ++i) {
      state_channel_t* sc = &c->state_channels[i];
      if (sc->latest) sc->tx_state = vlist_contains(&c->sent_list, sc->latest) ? 2 : 1;
    }
  } else if (listHasState(&c->tx_queue) || listHasState(&c->sent_list)) {
    return fail(-1);
  }
  if (contents & 1) {
    int r = message_create_buffer(&c->disconnect, endpoint, c, b);
    if (r != 0) return fail(r);
    if (message_get_size(c->disconnect) != CONNECTION_DISCONNECT_SIZE) return fail(-1);
  }
  if (b->overflow) return fail(-1);
  for (message_list_t* list : {&c->tx_queue, &c->sent_list, &c->fragments, &c->delayed})
    setConnection(list, c);
  *out = c;
  return 0;
}

void connection_receive_list(connection_t* c, message_list_t* list) {
  while (message_t* m = static_cast<message_t*>(vlist_remove_head(list))) {
    message_set_connection(m, c);
    uns8 type = m->type;
    if (type == MESSAGE_TYPE_BEST_EFFORT) {
      endpoint_arrival_enqueue(c->endpoint, m);
    } else if (isGuaranteed(type)) {
      if (connection_has_reliable(c, m->seqnum)) {
        message_destroy(m);
      } else {
        vlist_insert(&c->delayed, m);
        connection_move_delayed_to_arrivals(c);
      }
    } else if (type == 254 || type == MESSAGE_TYPE_CONNECT) {
      _uassert("!\"this makes no sense\"", kSnapshotFile, __LINE__);
    } else if (type < STATE_CHANNEL_COUNT) {
      int result = connection_allocate_state_channels(c);
      if (result != 0) _uassert("result == 0", kSnapshotFile, __LINE__);
      state_channel_t* sc = &c->state_channels[type];
      uns16 d = static_cast<uns16>(m->seqnum - sc->rx);
      // Only a value within the window is newer; a moved connection's
      // numbers are not trusted to be.
      if (d != 0 && d < CONNECTION_MAX_OUTSTANDING_STATE) {
        sc->rx = m->seqnum;
        sc->acks_to_send = 2;
        message_seqnum_remove_thru(
            &sc->rx_history,
            static_cast<uns16>(m->seqnum - (m->refnum_offset ? m->refnum_offset : static_cast<int>(REFNUM_OFFSET_MAX))));
        endpoint_arrival_enqueue(c->endpoint, m);
      } else {
        message_destroy(m);
      }
    } else {
      message_destroy(m);
    }
  }
}

void connection_short_circuit(connection_t* from, connection_t* to) {
  if ((to->flags & CONNECTION_INSTANCE_REMOTE) && to->instance_remote != from->instance_local)
    connection_rx_reset(to);
  to->flags |= CONNECTION_INSTANCE_REMOTE;
  to->instance_remote = from->instance_local;
  from->flags |= CONNECTION_INSTANCE_ACKNOWLEDGED;
  // State values leave their channels' bookkeeping as they go.
  if (from->state_channels)
    for (int i = 0; i < STATE_CHANNEL_COUNT; ++i) {
      from->state_channels[i].latest = nullptr;
      from->state_channels[i].tx_state = 0;
    }
  connection_receive_list(to, &from->sent_list);
  connection_receive_list(to, &from->tx_queue);
}
