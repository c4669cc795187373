#include "frontend/drdp/connection.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <new>

#include "frontend/drdp/drdp.h"
#include "frontend/drdp/endpoint.h"
#include "frontend/drdp/route.h"
#include "frontend/drdp/ualloc.h"
#include "frontend/drdp/usocket.h"

namespace {

const char kConnectionFile[] = "../drdp/connection";

uns32 nowOf(const connection_t* c) { return endpoint_get_time(c->endpoint); }
bool due(uns32 t, uns32 now) { return static_cast<int32>(now - t) >= 0; }
bool earlier(uns32 a, uns32 b) { return static_cast<int32>(a - b) < 0; }
bool newer16(uns16 a, uns16 b) { return static_cast<int16>(static_cast<uns16>(a - b)) > 0; }
bool isGuaranteed(uns8 type) {
  return type == MESSAGE_TYPE_SYSTEM || type == MESSAGE_TYPE_FRAGMENT || type == MESSAGE_TYPE_GUARANTEED;
}

message_t* head(const message_list_t* list) { return static_cast<message_t*>(vlist_peek_head(list)); }

// The largest body a route ever hands a connection: a whole datagram less its
// two ports and the room kept for the segment header and trailer.
const int32 kLargestBody = DRDP_DATAGRAM_SIZE_MAX - 4 - 64;
// The smallest body head: flags and flush number.
const int32 kSmallestHead = 3;

// Ends a connection that cannot go on: one with a hardware end is terminated
// with the reason; one between two software endpoints, which has no
// disconnect notice, is destroyed (true).
bool endWith(connection_t* c, uns8 reason) {
  if (connection_is_sw_sw(c)) {
    _endpoint_connection_destroy(c, kConnectionFile, __LINE__);
    return true;
  }
  connection_terminate_reason(c, 1, reason);
  return false;
}

}  // namespace

// ---- creation and identity ---------------------------------------------------------

int32 connection_get_key_offset(int index) {
  if (!(0 <= index && index < CONNECTION_KEY_COUNT))
    _uassert("0 <= index && index < CONNECTION_KEY_COUNT", kConnectionFile, __LINE__);
  return static_cast<int32>(index == 0 ? offsetof(connection_t, remote_id)
                                       : offsetof(connection_t, desired_flush_time));
}

int32 connection_get_vnode_offset(int index) {
  if (!(0 <= index && index < CONNECTION_NODE_COUNT))
    _uassert("0 <= index && index < CONNECTION_NODE_COUNT", kConnectionFile, __LINE__);
  return static_cast<int32>(offsetof(connection_t, node) + static_cast<size_t>(index) * sizeof(vnode_t));
}

void state_channel_init(state_channel_t* sc) {
  sc->latest = nullptr;
  sc->tx = 1;
  sc->ack = 0;
  sc->rx = 0;
  sc->acks_to_send = 0;
  sc->tx_state = 0;
  message_seqnum_init(&sc->tx_history);
  message_seqnum_init(&sc->rx_history);
}

void connection_init(connection_t* c) {
  std::memcpy(c->tag, "CONN", 4);
  c->endpoint = nullptr;
  c->route = nullptr;
  c->app_ptr = nullptr;
  c->app_info = nullptr;
  c->local_id = 0;
  c->remote_id = 0;
  c->remote_name[0] = '\0';
  message_list_init(&c->tx_queue, 0);
  message_list_init(&c->sent_list, 0);
  message_seqnum_init(&c->fragments);
  message_seqnum_init(&c->delayed);
  c->disconnect = nullptr;
  std::memset(c->flush_history, 0, sizeof c->flush_history);
  c->flags = 0;
  c->rtt_index = 0;
  c->newest_in_a_row = 0;
  c->timeout = CONNECTION_TIMEOUT_START;
  std::memset(c->rtt_samples, 0, sizeof c->rtt_samples);
  c->flush_tx = 1;
  c->flush_rx = 0;
  c->flush_ack = 0;
  c->flush_ack_history = 0;
  c->arrival_history = ~0ull;
  c->guaranteed_tx = 1;
  c->guaranteed_rx = 0;
  c->guaranteed_ack = 0;
  c->guaranteed_ack_mask = 0;
  c->failure_timeout = CONNECTION_FAILURE_TIMEOUT;
  c->established_failure_timeout = CONNECTION_ESTABLISHED_FAILURE_TIMEOUT;
  c->max_message_age = CONNECTION_MAX_MESSAGE_AGE;
  c->last_route_flush_number = 0xFFFFFFFFu;
  c->state_channels = nullptr;
}

int connection_create(connection_t** out, endpoint_t* endpoint, uns64 remote_id, uns32 instance,
                      int32 flags) {
  *out = nullptr;
  void* block = umalloc(sizeof(connection_t));
  if (!block) return -2;
  connection_t* c = new (block) connection_t();
  connection_init(c);
  c->endpoint = endpoint;
  c->local_id = endpoint_get_id(endpoint);
  c->remote_id = remote_id;
  c->instance_local = instance;
  uns32 now = endpoint_get_time(endpoint);
  c->desired_flush_time = c->time_last_arrival = c->time_last_instance_arrival =
      c->time_last_guaranteed = now;
  c->time_first_flush = c->time_last_flush = 0;
  c->ack_deadline = now;
  drdp_format_endpoint(c->remote_name, remote_id);
  if (flags & 1) {
    c->instance_remote = c->instance_local;
    c->flags |= CONNECTION_INSTANCE_REMOTE | CONNECTION_INSTANCE_PUSH;
  }
  if (flags & 2) c->flags |= CONNECTION_INSTANCE_ACKNOWLEDGED;
  if (!connection_is_sw_sw(c)) {
    if (message_create(&c->disconnect, endpoint, c, remote_id, c->local_id, nullptr,
                       CONNECTION_DISCONNECT_SIZE, MESSAGE_TYPE_DISCONNECT, MESSAGE_SEQNUM_NONE,
                       now) != 0) {
      connection_destroy(c);
      return -2;
    }
    std::memset(message_get_data(c->disconnect), 0, CONNECTION_DISCONNECT_SIZE);
  }
  *out = c;
  return 0;
}

int connection_open(connection_t** out, endpoint_t* endpoint, uns64 dst) {
  if (!drdp_is_endpoint(dst)) _uassert("drdp_is_endpoint( dst )", kConnectionFile, __LINE__);
  drdp_t* drdp = endpoint_get_drdp(endpoint);
  uns64 route = drdp_get_route_endpoint(drdp, dst);
  return endpoint_connection_create(endpoint, out, dst, route, endpoint_get_instance(endpoint), 1);
}

void connection_destroy(connection_t* c) { connection_destroy_buffer(c, nullptr); }

int connection_is_valid(const connection_t* c) {
  return c && std::memcmp(c->tag, "CONNECTION", 4) == 0 && endpoint_has_connection(c->endpoint, c)
             ? 1
             : 0;
}

uns64 connection_get_src(const connection_t* c) { return c->local_id; }
uns64 connection_get_dst(const connection_t* c) { return c->remote_id; }
endpoint_t* connection_get_endpoint(const connection_t* c) { return c->endpoint; }
route_t* connection_get_route(const connection_t* c) { return c->route; }
void connection_set_route(connection_t* c, route_t* route) { c->route = route; }
void* connection_get_app_ptr(const connection_t* c) { return c->app_ptr; }
void connection_set_app_ptr(connection_t* c, void* p) { c->app_ptr = p; }
const char* connection_get_app_info(const connection_t* c) { return c->app_info; }

void connection_set_app_info(connection_t* c, const char* text) {
  ufree(c->app_info);
  c->app_info = nullptr;
  if (!text) return;
  size_t n = std::strlen(text);
  c->app_info = static_cast<char*>(umalloc(n + 1));
  if (c->app_info) std::memcpy(c->app_info, text, n + 1);
}

uns32 connection_get_instance_local(const connection_t* c) { return c->instance_local; }
uns32 connection_get_instance_remote(const connection_t* c) { return c->instance_remote; }
uns32 connection_get_time_last_instance_arrival(const connection_t* c) {
  return c->time_last_instance_arrival;
}
uns32 connection_get_last_route_flush_number(const connection_t* c) {
  return c->last_route_flush_number;
}
uns32 connection_get_desired_flush_time(const connection_t* c) { return c->desired_flush_time; }

void connection_set_remote_id(connection_t* c, uns64 remote_id) {
  c->remote_id = remote_id;
  drdp_format_endpoint(c->remote_name, remote_id);
}

int connection_is_sw_sw(const connection_t* c) {
  return drdp_is_software_endpoint(c->local_id) && drdp_is_software_endpoint(c->remote_id) ? 1 : 0;
}
int connection_is_closed(const connection_t* c) { return (c->flags & CONNECTION_CLOSED) ? 1 : 0; }
int connection_is_terminated(const connection_t* c) { return (c->flags & CONNECTION_TERMINATED) ? 1 : 0; }
int connection_has_instance_remote(const connection_t* c) {
  return (c->flags & CONNECTION_INSTANCE_REMOTE) ? 1 : 0;
}
int connection_has_instance_ack(const connection_t* c) {
  return (c->flags & CONNECTION_INSTANCE_ACKNOWLEDGED) ? 1 : 0;
}
int connection_send_instance_push(const connection_t* c) {
  return (c->flags & CONNECTION_INSTANCE_PUSH) ? 1 : 0;
}
int connection_get_debug(const connection_t* c) { return (c->flags & CONNECTION_DEBUG) ? 1 : 0; }
void connection_set_debug(connection_t* c, int on) {
  if (on)
    c->flags |= CONNECTION_DEBUG;
  else
    c->flags &= static_cast<uns16>(~CONNECTION_DEBUG);
}

int connection_send_instance_local(const connection_t* c) {
  if (connection_is_sw_sw(c)) return 1;
  if (!(c->flags & CONNECTION_INSTANCE_ACKNOWLEDGED)) return 1;
  return due(c->time_first_flush + CONNECTION_INSTANCE_SEND_TIME, nowOf(c)) ? 0 : 1;
}

int connection_get_leader(const connection_t* c) {
  return drdp_is_leader_endpoint(endpoint_get_drdp(c->endpoint), c->remote_id);
}

FILE* connection_get_log(const connection_t* c) { return drdp_get_log(endpoint_get_drdp(c->endpoint)); }

void connection_pf(const connection_t* c, const char* format, ...) {
  if (c && !(c->flags & CONNECTION_DEBUG)) return;
  va_list args;
  va_start(args, format);
  vpf(format, args);
  va_end(args);
}

void connection_set_failure(connection_t* c, uns32 failure, uns32 established, uns32 age) {
  c->failure_timeout = failure;
  c->established_failure_timeout = established;
  c->max_message_age = age;
}

void connection_get_timeout(const connection_t* c, uns16* out) { *out = c->timeout; }

void connection_get_ping_time(const connection_t* c, uns16* out) {
  uns16 best = c->rtt_samples[0];
  for (uns16 s : c->rtt_samples)
    if (s < best) best = s;
  *out = best;
}

void connection_get_arrival_number(const connection_t* c, uns16* out) { *out = c->flush_rx; }
void connection_get_arrival_history(const connection_t* c, uns64* out) { *out = c->arrival_history; }

void connection_get_ack_mask(const connection_t* c, uns64* out) {
  uns64 mask = 0;
  for (void* e = vlist_peek_head(&c->delayed); e; e = vlist_get_next(&c->delayed, e)) {
    uns16 d = static_cast<uns16>(static_cast<message_t*>(e)->seqnum - c->guaranteed_rx - 2);
    if (d >= 64) break;
    mask |= 1ull << d;
  }
  *out = mask;
}

uns32 connection_get_debug_time(const connection_t* c) {
  return earlier(c->time_last_flush, c->desired_flush_time) ? c->time_last_flush : c->desired_flush_time;
}

void connection_set_bps_limit(connection_t* c, int32 bps) {
  if (c->route) route_set_bps_limit(c->route, bps);
}
int32 connection_get_bps_limit(const connection_t* c) { return c->route ? route_get_bps_limit(c->route) : 0; }
int32 connection_get_bps_sent(const connection_t* c) { return c->route ? route_get_bps_sent(c->route) : 0; }
int32 connection_get_bps_recv(const connection_t* c) { return c->route ? route_get_bps_recv(c->route) : 0; }
void connection_set_simulated(connection_t* c, int32 loss, int32 latency, int32 jitter) {
  if (c->route) route_set_simulated(c->route, loss, latency, jitter);
}

// ---- sending -----------------------------------------------------------------------

int connection_send(connection_t* c, const void* data, int32 size, int32 type) {
  drdp_validate_send(size, type);
  return connection_send_internal(c, data, size, type);
}

int connection_send_internal(connection_t* c, const void* data, int32 size, int32 type) {
  if (connection_is_closed(c)) _uassert("!connection_is_closed( connection )", kConnectionFile, __LINE__);
  if (endpoint_is_closed(c->endpoint))
    _uassert("!endpoint_is_closed( connection->endpoint )", kConnectionFile, __LINE__);
  if (connection_is_terminated(c)) return 0;
  int r;
  if (type == MESSAGE_TYPE_SYSTEM || type == MESSAGE_TYPE_GUARANTEED)
    r = connection_send_guaranteed(c, data, size, type);
  else if (type == MESSAGE_TYPE_BEST_EFFORT)
    r = connection_send_best_effort(c, data, size);
  else
    r = connection_send_state(c, data, size, type);
  if (r != 0) {
    // A connection between two software endpoints has no disconnect notice
    // to end with: the send is refused and nothing goes past its window.
    if (!connection_is_sw_sw(c)) connection_terminate_reason(c, 1, CONNECTION_REASON_SEND_FAILED);
    return r;
  }
  route_resort(c);
  return 0;
}

int connection_send_guaranteed(connection_t* c, const void* data, int32 size, int32 type) {
  uns32 now = nowOf(c);
  c->time_last_guaranteed = now;
  const uns8* bytes = static_cast<const uns8*>(data);
  message_list_t pieces;
  message_list_init(&pieces, 0);
  int32 count = size == 0 ? 1 : (size + CONNECTION_PIECE_SIZE - 1) / CONNECTION_PIECE_SIZE;
  for (int32 k = 0; k < count; ++k) {
    if (static_cast<int16>(static_cast<uns16>(c->guaranteed_tx - (c->guaranteed_ack + CONNECTION_MAX_OUTSTANDING))) >= 1) {
      message_list_destroy(&pieces, nullptr);
      return -1;
    }
    int32 from = k * CONNECTION_PIECE_SIZE;
    int32 to = from + CONNECTION_PIECE_SIZE < size ? from + CONNECTION_PIECE_SIZE : size;
    uns8 pieceType = k + 1 < count ? static_cast<uns8>(MESSAGE_TYPE_FRAGMENT) : static_cast<uns8>(type);
    message_t* m = nullptr;
    if (message_create(&m, c->endpoint, c, c->local_id, c->remote_id, bytes ? bytes + from : nullptr,
                       to - from, pieceType, c->guaranteed_tx, now) != 0) {
      message_list_destroy(&pieces, nullptr);
      return -2;
    }
    ++c->guaranteed_tx;
    vlist_add_tail(&pieces, m);
  }
  while (void* m = vlist_remove_head(&pieces)) vlist_add_tail(&c->tx_queue, m);
  return 0;
}

int connection_allocate_state_channels(connection_t* c) {
  if (c->state_channels) return 0;
  void* block = umalloc(sizeof(state_channel_t) * STATE_CHANNEL_COUNT);
  if (!block) return -2;
  c->state_channels = static_cast<state_channel_t*>(block);
  for (int i = 0; i < STATE_CHANNEL_COUNT; ++i) {
    new (&c->state_channels[i]) state_channel_t();
    state_channel_init(&c->state_channels[i]);
  }
  return 0;
}

int connection_send_state(connection_t* c, const void* data, int32 size, int32 channel) {
  if (channel < 0 || channel >= STATE_CHANNEL_COUNT) return -1;
  if (connection_allocate_state_channels(c) != 0) return -2;
  state_channel_t* sc = &c->state_channels[channel];
  message_t* last = sc->latest ? sc->latest : static_cast<message_t*>(vlist_peek_tail(&sc->tx_history));
  if (last ? (message_get_size(last) == size &&
              (size == 0 || std::memcmp(message_get_data(last), data, static_cast<size_t>(size)) == 0))
           : size == 0)
    return 0;
  message_t* m = nullptr;
  if (message_create(&m, c->endpoint, c, c->local_id, c->remote_id, data, size,
                     static_cast<uns8>(channel), MESSAGE_SEQNUM_NONE, nowOf(c)) != 0)
    return -2;
  switch (sc->tx_state) {
    case 0:
      vlist_add_tail(&c->tx_queue, m);
      break;
    case 1:
      vlist_replace(&c->tx_queue, sc->latest, m);
      message_destroy(sc->latest);
      break;
    default:
      vlist_add_tail(&c->tx_queue, m);
      vlist_remove(&c->sent_list, sc->latest);
      message_destroy(sc->latest);
      break;
  }
  sc->tx_state = 1;
  sc->latest = m;
  return 0;
}

int connection_send_best_effort(connection_t* c, const void* data, int32 size) {
  message_t* m = nullptr;
  if (message_create(&m, c->endpoint, c, c->local_id, c->remote_id, data, size,
                     MESSAGE_TYPE_BEST_EFFORT, MESSAGE_SEQNUM_NONE, nowOf(c)) != 0)
    return -2;
  vlist_add_tail(&c->tx_queue, m);
  return 0;
}

namespace {
int sendSystem(connection_t* c, uns8 number, std::initializer_list<uns64> values) {
  uns8 bytes[64];
  buffer_t b;
  buffer_init(&b, bytes, sizeof bytes, BUFFER_LITTLE_ENDIAN);
  buffer_append_uns8(&b, number);
  for (uns64 v : values) buffer_append_uns64(&b, v);
  return connection_send(c, bytes, buffer_get_position(&b), MESSAGE_TYPE_SYSTEM);
}
}  // namespace

int connection_send_uns8(connection_t* c, uns8 n) { return sendSystem(c, n, {}); }
int connection_send_uns8_uns64(connection_t* c, uns8 n, uns64 a) { return sendSystem(c, n, {a}); }
int connection_send_uns8_uns64_uns64(connection_t* c, uns8 n, uns64 a, uns64 b) {
  return sendSystem(c, n, {a, b});
}
int connection_send_uns8_uns64_uns64_uns64(connection_t* c, uns8 n, uns64 a, uns64 b, uns64 d) {
  return sendSystem(c, n, {a, b, d});
}
int connection_send_uns8_uns64_uns64_uns64_uns64(connection_t* c, uns8 n, uns64 a, uns64 b,
                                                 uns64 d, uns64 e) {
  return sendSystem(c, n, {a, b, d, e});
}

// ---- the next message and the desired flush time -------------------------------------

uns32 connection_message_get_desired_flush_time(const connection_t* c, const message_t* m) {
  if ((c->flags & CONNECTION_PEER_SETTLED) && newer16(c->flush_ack, m->flush)) return m->time;
  return m->time + c->timeout + CONNECTION_RETRANSMIT_SLACK;
}

message_list_t* connection_get_next_message(connection_t* c, uns32* time, int bounded) {
  message_t* a = head(&c->tx_queue);
  message_t* b = head(&c->sent_list);
  uns32 ta = a ? a->time : 0;
  uns32 tb = b ? connection_message_get_desired_flush_time(c, b) : 0;
  if (!bounded) {
    if (a && !(b && earlier(tb, ta))) {
      *time = ta;
      return &c->tx_queue;
    }
    if (b) {
      *time = tb;
      return &c->sent_list;
    }
    return nullptr;
  }
  message_list_t* list = nullptr;
  if (a && earlier(ta, *time)) {
    *time = ta;
    list = &c->tx_queue;
  }
  if (b && earlier(tb, *time)) {
    *time = tb;
    list = &c->sent_list;
  }
  return list;
}

void connection_recalc_desired_flush_time(connection_t* c) {
  uns32 t;
  if (connection_is_sw_sw(c)) {
    if (c->flags & CONNECTION_FLUSHED)
      t = c->time_last_flush + CONNECTION_IDLE_RESET;
    else if (c->flags & CONNECTION_INSTANCE_REMOTE)
      t = c->time_last_arrival + CONNECTION_IDLE_DESTROY;
    else
      t = c->time_last_arrival + CONNECTION_FAR_FUTURE;
  } else if (connection_is_closed(c) || connection_is_terminated(c)) {
    t = c->time_last_arrival + CONNECTION_FAR_FUTURE;
  } else {
    t = c->time_last_guaranteed + CONNECTION_KEEPALIVE;
  }
  connection_get_next_message(c, &t, 1);
  if ((c->flags & CONNECTION_ACKS_PENDING) && !earlier(t, c->ack_deadline)) t = c->ack_deadline;
  if ((connection_is_closed(c) && connection_is_in_sync(c)) ||
      (endpoint_is_closed(c->endpoint) && endpoint_is_in_sync(c->endpoint)))
    t = c->time_last_arrival;
  c->desired_flush_time = t;
}

void connection_add_rtt_sample(connection_t* c, uns32 sample) {
  c->rtt_samples[c->rtt_index] = static_cast<uns16>(sample > 0xFFFF ? 0xFFFF : sample);
  uns16 largest = 0;
  for (uns16 s : c->rtt_samples)
    if (s > largest) largest = s;
  c->timeout = largest;
  c->rtt_index = static_cast<uns8>((c->rtt_index + 1) % CONNECTION_RTT_SAMPLES);
}

// ---- flushing -------------------------------------------------------------------------

int connection_append_message(connection_t* c, buffer_t* buffer, message_t* m,
                              message_list_t* list, uns16 flush) {
  bool guaranteed = isGuaranteed(m->type);
  if (buffer_bytes_remaining(buffer) < m->size + (guaranteed ? 6 : 4)) return -1;
  vlist_remove(list, m);
  buffer_append_uns8(buffer, m->type);
  buffer_append_size(buffer, m->size);
  if (guaranteed) buffer_append_uns16(buffer, m->seqnum);
  buffer_appendm_uns8(buffer, message_get_data(m), m->size);
  if (guaranteed) {
    m->time = nowOf(c);
    m->flush = flush;
    vlist_add_tail(&c->sent_list, m);
  } else {
    message_destroy(m);
  }
  return 0;
}

int connection_append_state(connection_t* c, buffer_t* buffer, message_t* m,
                            message_list_t* list, uns16 flush) {
  if (buffer_get_position(buffer) > CONNECTION_STATE_BEGIN_MAX ||
      buffer_bytes_remaining(buffer) < m->size + 27)
    return -1;
  state_channel_t* sc = &c->state_channels[m->type];
  if (static_cast<uns16>(sc->tx + 1 - sc->ack) == CONNECTION_MAX_OUTSTANDING_STATE)
    return endWith(c, CONNECTION_REASON_STATE_WINDOW) ? -3 : -1;
  const bool first = sc->tx_state == 1;
  uns16 seqnum = first ? sc->tx : m->seqnum;
  message_seqnum_remove_thru(&sc->tx_history, static_cast<uns16>(seqnum - REFNUM_OFFSET_MAX));

  // The payload: a delta against the value the peer acknowledged, when the
  // history still holds it.
  uns8 payload[2 * DRDP_SEND_SIZE_MAX_STATE];
  int32 size = m->size;
  if (size > static_cast<int32>(sizeof payload)) size = static_cast<int32>(sizeof payload);
  std::memcpy(payload, message_get_data(m), static_cast<size_t>(size));
  uns8 offset = 0;
  message_t* oldest = head(&sc->tx_history);
  if (oldest && oldest->seqnum == sc->ack) {
    offset = static_cast<uns8>(seqnum - oldest->seqnum);
    int32 n = size < oldest->size ? size : oldest->size;
    const uns8* ref = message_get_data(oldest);
    for (int32 i = 0; i < n; ++i) payload[i] ^= ref[i];
  }

  // The code is made first and its real length checked: a value whose code
  // outgrows what any body can hold is never sent.
  uns8 code[2 * DRDP_SEND_SIZE_MAX_STATE + 64];
  buffer_t cb;
  buffer_init(&cb, code, sizeof code, BUFFER_LITTLE_ENDIAN);
  run_length_encode(payload, size, &cb);
  int32 codeLength = buffer_get_position(&cb);
  int32 record = 1 + (m->size < 255 ? 1 : 3) + 2 + 1 + codeLength;
  if (cb.overflow || record > kLargestBody - kSmallestHead)
    return endWith(c, CONNECTION_REASON_SEND_FAILED) ? -3 : -1;
  if (record > buffer_bytes_remaining(buffer)) return -1;

  if (first) {
    message_t* copy = nullptr;
    m->seqnum = seqnum;
    int result = message_duplicate(&copy, m);
    if (result != 0) _uassert("result == 0", kConnectionFile, __LINE__);
    vlist_insert(&sc->tx_history, copy);
    ++sc->tx;
  }
  vlist_remove(list, m);
  m->refnum_offset = offset;
  buffer_append_uns8(buffer, m->type);
  buffer_append_size(buffer, m->size);
  buffer_append_uns16(buffer, m->seqnum);
  buffer_append_uns8(buffer, offset);
  buffer_appendm_uns8(buffer, code, codeLength);
  if (buffer->overflow) _uassert("!buffer->overflow", kConnectionFile, __LINE__);
  sc->tx_state = 2;
  m->time = nowOf(c);
  m->flush = flush;
  vlist_add_tail(&c->sent_list, m);
  return 0;
}

int connection_append(connection_t* c, buffer_t* buffer, message_list_t* list, uns16 flush) {
  message_t* m = head(list);
  if (!m) return -1;
  if (m->type >= MESSAGE_TYPE_SYSTEM) return connection_append_message(c, buffer, m, list, flush);
  return connection_append_state(c, buffer, m, list, flush);
}

int connection_idle_check(connection_t* c) {
  if (!connection_is_sw_sw(c)) return 0;
  uns32 now = nowOf(c);
  if ((c->flags & CONNECTION_FLUSHED) && (c->flags & CONNECTION_INSTANCE_ACKNOWLEDGED) &&
      vlist_get_size(&c->tx_queue) == 0 && vlist_get_size(&c->sent_list) == 0 &&
      !(c->flags & CONNECTION_ACKS_PENDING) && due(c->time_last_flush + CONNECTION_IDLE_RESET, now)) {
    connection_tx_reset(c);
    return 1;
  }
  if (!(c->flags & CONNECTION_FLUSHED) && (c->flags & CONNECTION_INSTANCE_REMOTE) &&
      vlist_get_size(&c->fragments) == 0 && vlist_get_size(&c->delayed) == 0 &&
      due(c->time_last_arrival + CONNECTION_IDLE_DESTROY, now)) {
    _endpoint_connection_destroy(c, kConnectionFile, __LINE__);
    return 2;
  }
  return 0;
}

void connection_tx_reset(connection_t* c) {
  c->instance_local = endpoint_get_instance(c->endpoint);
  c->time_first_flush = c->time_last_flush = 0;
  c->flags &= static_cast<uns16>(~(CONNECTION_FLUSHED | CONNECTION_INSTANCE_ACKNOWLEDGED));
  c->guaranteed_tx = 1;
  c->flush_tx = 1;
  c->flush_ack = 0;
  c->flush_ack_history = 0;
  c->guaranteed_ack = 0;
  c->guaranteed_ack_mask = 0;
  std::memset(c->flush_history, 0, sizeof c->flush_history);
  if (c->state_channels) {
    for (int i = 0; i < STATE_CHANNEL_COUNT; ++i) {
      state_channel_t* sc = &c->state_channels[i];
      sc->tx = 1;
      sc->ack = 0;
      message_seqnum_destroy(&sc->tx_history, nullptr);
    }
  }
}

int connection_flush(connection_t* c, buffer_t* body, uns32 route_flush_number) {
  c->last_route_flush_number = route_flush_number;
  const uns16 F = c->flush_tx;
  const uns32 now = nowOf(c);
  endpoint_t* endpoint = c->endpoint;
  if (endpoint_is_closed(endpoint) && endpoint_is_in_sync(endpoint)) {
    drdp_endpoint_destroy(endpoint);
    return -3;
  }
  if (connection_is_closed(c) && connection_is_in_sync(c)) {
    connection_terminate_reason(c, 1, CONNECTION_REASON_CLOSED);
    _endpoint_connection_destroy(c, kConnectionFile, __LINE__);
    return -3;
  }
  int idle = connection_idle_check(c);
  if (idle & 2) return -3;
  if (idle & 1) return -1;
  if (!connection_is_sw_sw(c) && !connection_is_closed(c) && !endpoint_is_closed(endpoint) &&
      !connection_is_terminated(c) && due(c->time_last_guaranteed + CONNECTION_KEEPALIVE, now)) {
    uns8 keepalive = DRDP_SYSTEM_KEEPALIVE;
    connection_send_internal(c, &keepalive, 1, MESSAGE_TYPE_SYSTEM);
    if (connection_is_terminated(c)) return -1;
  }

  uns8 flags = 0;
  uns64 mask = 0;
  if (c->flags & (CONNECTION_FLUSH_ACK_PENDING | CONNECTION_GUARANTEED_ACK_PENDING)) {
    flags |= SEGMENT_BODY_GUARANTEED_ACK;
    connection_get_ack_mask(c, &mask);
    if (mask) flags |= SEGMENT_BODY_GUARANTEED_ACK_MASK;
  }
  if (c->flags & CONNECTION_STATE_ACKS_PENDING) flags |= SEGMENT_BODY_STATE_ACKS;
  if (c->flags & CONNECTION_FLUSH_ACK_PENDING) {
    flags |= SEGMENT_BODY_FLUSH_ACK;
    if (c->flush_ack_history) flags |= SEGMENT_BODY_FLUSH_ACK_MASK;
  }
  if (c->flags & CONNECTION_INSTANCE_ACK_PENDING) flags |= SEGMENT_BODY_INSTANCE_ACK;
  if (c->newest_in_a_row < CONNECTION_NEWEST_SETTLED) flags |= SEGMENT_BODY_UNSETTLED;

  buffer_append_uns8(body, flags);
  if (flags & SEGMENT_BODY_INSTANCE_ACK) buffer_append_uns32(body, c->instance_remote);
  buffer_append_uns16(body, F);
  if (flags & SEGMENT_BODY_FLUSH_ACK) {
    buffer_append_uns16(body, c->flush_rx);
    if (flags & SEGMENT_BODY_FLUSH_ACK_MASK) buffer_append_packed_uns64(body, c->flush_ack_history);
  }
  if (flags & SEGMENT_BODY_GUARANTEED_ACK) {
    buffer_append_uns16(body, c->guaranteed_rx);
    if (flags & SEGMENT_BODY_GUARANTEED_ACK_MASK) buffer_append_packed_uns64(body, mask);
  }
  if (flags & SEGMENT_BODY_STATE_ACKS) {
    // Each acknowledgement is counted down only once it has surely been
    // written.
    for (int ch = 0; c->state_channels && ch < STATE_CHANNEL_COUNT; ++ch) {
      state_channel_t* sc = &c->state_channels[ch];
      if (!sc->acks_to_send) continue;
      buffer_append_uns8(body, static_cast<uns8>(ch));
      buffer_append_uns16(body, sc->rx);
      if (body->overflow) break;
      --sc->acks_to_send;
    }
    buffer_append_uns8(body, STATE_CHANNEL_COUNT);
  }
  if (body->overflow) return -2;

  for (;;) {
    uns32 t = 0;
    message_list_t* list = connection_get_next_message(c, &t, 0);
    if (!list) break;
    message_t* m = head(list);
    if (!connection_is_sw_sw(c)) {
      uns32 age = now - m->created;
      if (static_cast<int32>(age) > static_cast<int32>(c->max_message_age)) {
        connection_terminate_reason(c, 1, CONNECTION_REASON_MESSAGE_AGE);
        return -1;
      }
      uns32 limit = (c->flags & CONNECTION_INSTANCE_ACKNOWLEDGED) && !(c->route && route_is_terminated(c->route))
                        ? c->established_failure_timeout
                        : c->failure_timeout;
      if (list == &c->sent_list && static_cast<int32>(age) > static_cast<int32>(limit) &&
          static_cast<int32>(now - c->time_last_arrival) > static_cast<int32>(limit)) {
        connection_terminate_reason(c, 1, CONNECTION_REASON_TIMEOUT);
        return -1;
      }
    }
    if (!due(t, now)) break;
    int r = m->type >= MESSAGE_TYPE_SYSTEM ? connection_append_message(c, body, m, list, F)
                                           : connection_append_state(c, body, m, list, F);
    if (r == -3) return -3;
    if (connection_is_terminated(c)) return -1;
    if (r != 0) break;
  }

  if (!(c->flags & CONNECTION_INSTANCE_ACKNOWLEDGED)) {
    // The base of the retransmission time-out grows until the peer answers,
    // and stops at the largest value it can hold.
    uns32 grown = static_cast<uns32>(c->timeout) + 1000;
    c->timeout = static_cast<uns16>(grown > 0xFFFF ? 0xFFFF : grown);
  }
  if (c->flags & CONNECTION_FLUSHED) {
    if (!(static_cast<int32>(c->time_last_flush + 2 * CONNECTION_IDLE_RESET - now) > 0))
      _uassert(
          "uns32_gt( connection->time_last_flush + 2 * CONNECTION_IDLE_RESET, endpoint_get_time( "
          "connection->endpoint ) )",
          kConnectionFile, __LINE__);
  } else {
    c->time_first_flush = now;
    c->time_last_arrival = now;
    c->flags |= CONNECTION_FLUSHED;
  }
  c->flags &= static_cast<uns16>(~CONNECTION_ACKS_PENDING);
  c->flush_tx = static_cast<uns16>(F + 1);
  c->flush_history[F % CONNECTION_FLUSH_HISTORY] = now;
  c->time_last_flush = now;
  return 0;
}

// ---- ending ---------------------------------------------------------------------------

int connection_is_in_sync(connection_t* c) {
  if (connection_is_terminated(c)) return 1;
  if (message_list_is_in_sync(&c->tx_queue) && message_list_is_in_sync(&c->sent_list)) {
    c->flags |= CONNECTION_IN_SYNC;
    return 1;
  }
  return 0;
}

void connection_free_outstanding(connection_t* c) {
  message_list_destroy(&c->tx_queue, nullptr);
  message_list_destroy(&c->sent_list, nullptr);
  message_seqnum_destroy(&c->fragments, nullptr);
  message_seqnum_destroy(&c->delayed, nullptr);
  if (c->state_channels) {
    for (int i = 0; i < STATE_CHANNEL_COUNT; ++i) {
      state_channel_t* sc = &c->state_channels[i];
      sc->latest = nullptr;
      sc->tx_state = 0;
      message_seqnum_destroy(&sc->tx_history, nullptr);
      message_seqnum_destroy(&sc->rx_history, nullptr);
    }
  }
}

void connection_terminate(connection_t* c, int32 flags, const void* data, int32 size) {
  if (connection_is_terminated(c)) return;
  drdp_connection_terminate(endpoint_get_drdp(c->endpoint), c->remote_id, data, size);
  if (!(drdp_is_hardware_endpoint(c->remote_id) || drdp_is_hardware_endpoint(c->local_id)))
    _uassert("drdp_is_hardware_endpoint( connection->remote_id ) || drdp_is_hardware_endpoint( connection->local_id )",
             kConnectionFile, __LINE__);
  if (message_t* d = c->disconnect) {
    c->disconnect = nullptr;
    d->time = nowOf(c);
    uns8* bytes = message_get_data(d);
    std::memset(bytes, 0, CONNECTION_DISCONNECT_SIZE);
    int32 n = size < CONNECTION_DISCONNECT_SIZE ? size : CONNECTION_DISCONNECT_SIZE;
    if (data && n > 0) std::memcpy(bytes, data, static_cast<size_t>(n));
    endpoint_arrival_enqueue(c->endpoint, d);
  }
  connection_free_outstanding(c);
  c->flags |= CONNECTION_TERMINATED;
  if ((flags & 1) && c->route)
    route_send_reset_connection(c->route, c->local_id, c->remote_id,
                                (c->flags & CONNECTION_INSTANCE_REMOTE) ? 3 : 1, c->instance_local,
                                c->instance_remote);
}

void connection_terminate_reason(connection_t* c, int32 flags, uns8 reason) {
  connection_terminate(c, flags, &reason, 1);
}

void connection_terminate_file_line(connection_t* c, int32 flags, const char* file, int32 line) {
  if (connection_is_terminated(c)) return;
  uns8 data[CONNECTION_DISCONNECT_SIZE] = {};
  buffer_t b;
  buffer_init(&b, data, sizeof data, BUFFER_LITTLE_ENDIAN);
  buffer_append_uns8(&b, CONNECTION_REASON_FILE_LINE);
  buffer_append_string(&b, file);
  buffer_append_uns32(&b, static_cast<uns32>(line));
  connection_terminate(c, flags, data, b.overflow ? CONNECTION_DISCONNECT_SIZE : buffer_get_position(&b));
}

int connection_violation(connection_t* c, const char* file, int32 line) {
  if (FILE* log = connection_get_log(c)) {
    char when[USOCKET_TIME_STRING_SIZE];
    usystem_get_time_string(when);
    std::fprintf(log, "%s %s connection ended: %s:%d\n", when, c->remote_name, file, line);
    std::fflush(log);
  }
  if (connection_is_sw_sw(c)) {
    _endpoint_connection_destroy(c, file, line);
    return 1;
  }
  connection_terminate_file_line(c, 1, file, line);
  return 0;
}

void connection_send_reset(connection_t* c) {
  if (!connection_is_terminated(c)) _uassert("connection_is_terminated( connection )", kConnectionFile, __LINE__);
  if (c->route)
    route_send_reset_connection(c->route, c->local_id, c->remote_id,
                                (c->flags & CONNECTION_INSTANCE_REMOTE) ? 3 : 1, c->instance_local,
                                c->instance_remote);
}

namespace {
void closeConnection(connection_t* c, bool now) {
  if (!connection_is_valid(c)) _uassert("connection_is_valid( connection )", kConnectionFile, __LINE__);
  if (!(drdp_is_local_hardware_endpoint(c->local_id) || drdp_is_remote_hardware_endpoint(c->remote_id)))
    _uassert("drdp_is_local_hardware_endpoint( connection->local_id ) || drdp_is_remote_hardware_endpoint( connection->remote_id )",
             kConnectionFile, __LINE__);
  if (connection_is_closed(c)) _uassert("!connection_is_closed( connection )", kConnectionFile, __LINE__);
  endpoint_connection_free_arrivals(c);
  c->flags |= CONNECTION_CLOSED;
  if (now || connection_is_in_sync(c)) {
    connection_terminate_reason(c, 1, CONNECTION_REASON_CLOSED);
    _endpoint_connection_destroy(c, kConnectionFile, __LINE__);
    return;
  }
  route_resort(c);
}
}  // namespace

void connection_close(connection_t* c) { closeConnection(c, false); }
void connection_close_now(connection_t* c) { closeConnection(c, true); }

void conection_state_channel_fixup(connection_t* c, message_list_t* list) {
  if (!c->state_channels) return;
  for (void* e = vlist_peek_head(list); e; e = vlist_get_next(list, e)) {
    message_t* m = static_cast<message_t*>(e);
    if (m->type < STATE_CHANNEL_COUNT) {
      c->state_channels[m->type].latest = m;
    }
  }
}
