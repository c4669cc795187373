#include "frontend/drdp/route.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "frontend/drdp/connection.h"
#include "frontend/drdp/drdp.h"
#include "frontend/drdp/endpoint.h"
#include "frontend/drdp/ualloc.h"
#include "frontend/drdp/usocket.h"

namespace {

const char kRouteFile[] = "../drdp/route";

bool later(uns32 a, uns32 b) { return static_cast<int32>(a - b) > 0; }

connection_t* firstConnection(route_t* r) { return static_cast<connection_t*>(vtree_peek_first(&r->connections)); }

// Takes the connection out of the tree, has it recalculate its wish and puts
// it back.
void resortIn(vtree_t* tree, connection_t* c) {
  vtree_remove(tree, c);
  connection_recalc_desired_flush_time(c);
  vtree_insert(tree, c);
}

}  // namespace

int reset_connection_cmp(const void* a, const void* b) {
  const auto* x = static_cast<const reset_connection_t*>(a);
  const auto* y = static_cast<const reset_connection_t*>(b);
  if (x->source != y->source) return x->source < y->source ? -1 : 1;
  if (x->destination != y->destination) return x->destination < y->destination ? -1 : 1;
  if (x->flags != y->flags) return x->flags < y->flags ? -1 : 1;
  if (x->instance != y->instance) return x->instance < y->instance ? -1 : 1;
  if (x->instance_remote != y->instance_remote) return x->instance_remote < y->instance_remote ? -1 : 1;
  return 0;
}

int reset_endpoint_cmp(const void* a, const void* b) {
  uns64 x = static_cast<const reset_endpoint_t*>(a)->endpoint;
  uns64 y = static_cast<const reset_endpoint_t*>(b)->endpoint;
  return x < y ? -1 : (x > y ? 1 : 0);
}

int32 route_get_vnode_offset(int index) {
  if (!(0 <= index && index < ROUTE_NODE_MAX))
    _uassert("0 <= index && index < ROUTE_NODE_MAX", kRouteFile, 132);
  return static_cast<int32>(offsetof(route_t, node) + static_cast<size_t>(index) * sizeof(vnode_t));
}

int32 route_get_key_offset(int index) {
  if (!(0 <= index && index < ROUTE_KEY_MAX))
    _uassert("0 <= index && index < ROUTE_KEY_MAX", kRouteFile, 143);
  return static_cast<int32>(index == 0 ? offsetof(route_t, desired_flush_time) : offsetof(route_t, address));
}

int route_create(route_t** out, drdp_t* drdp, uns64 address) {
  *out = nullptr;
  void* block = umalloc(sizeof(route_t));
  if (!block) return -2;
  route_t* r = new (block) route_t();
  std::memcpy(r->tag, "ROUT", 4);
  r->drdp = drdp;
  r->desired_flush_time = drdp_get_time(drdp);
  r->address = address;
  message_list_init(&r->queue, 0);
  int32 node = connection_get_vnode_offset(2);
  vtree_init(&r->connections, node, uns32_cmp, connection_get_key_offset(1) - node);
  vset_init(&r->reset_connections, reset_connection_cmp, sizeof(reset_connection_t));
  vset_init(&r->reset_endpoints, reset_endpoint_cmp, sizeof(reset_endpoint_t));
  bandwidth_init(&r->bandwidth, ROUTE_DEFAULT_BPS, ROUTE_DEFAULT_QUEUE_MAX);
  r->terminated = 0;
  r->loss = r->latency = r->jitter = 0;
  r->flush_number = 0;
  *out = r;
  return 0;
}

int route_is_valid(const route_t* r) { return r && std::memcmp(r->tag, "ROUTE", 4) == 0 ? 1 : 0; }

void route_destroy(route_t* r) {
  if (!route_is_valid(r)) _uassert("route_is_valid( route )", kRouteFile, 219);
  std::memcpy(r->tag, "NULL", 4);
  message_list_destroy(&r->queue, nullptr);
  vset_remove_all(&r->reset_connections);
  vset_remove_all(&r->reset_endpoints);
  r->~route_t();
  ufree(r);
}

drdp_t* route_get_drdp(const route_t* r) { return r->drdp; }
uns32 route_get_desired_flush_time(const route_t* r) { return r->desired_flush_time; }
int route_is_terminated(const route_t* r) { return r->terminated; }
uns64 route_get_address(const route_t* r) { return r->address; }

connection_t* route_get_first_connection(route_t* r) { return firstConnection(r); }
connection_t* route_get_next_connection(route_t* r, connection_t* c) {
  return static_cast<connection_t*>(vtree_get_next(&r->connections, c));
}

void route_link_connection(route_t* r, connection_t* c) {
  route_unlink_connection(c);
  connection_recalc_desired_flush_time(c);
  vtree_insert(&r->connections, c);
  connection_set_route(c, r);
  drdp_resort(r);
}

void route_unlink_connection(connection_t* c) {
  route_t* r = connection_get_route(c);
  if (!r) return;
  vtree_remove(&r->connections, c);
  connection_set_route(c, nullptr);
}

void connections_by_desired_flush_time_resort(vtree_t* tree, connection_t* c) { resortIn(tree, c); }

void route_resort(connection_t* c) {
  route_t* r = connection_get_route(c);
  if (!r) {
    connection_recalc_desired_flush_time(c);
    return;
  }
  resortIn(&r->connections, c);
  drdp_resort(r);
}

void route_recalc_desired_flush_time(route_t* r) {
  uns32 now = drdp_get_time(r->drdp);
  connection_t* first = firstConnection(r);
  uns32 t = r->terminated || !first ? now + ROUTE_IDLE_FLUSH : connection_get_desired_flush_time(first);
  bool resets = vset_get_size(&r->reset_connections) > 0 || vset_get_size(&r->reset_endpoints) > 0;
  if (resets && !later(now, t)) t = now;
  uns32 paced = bandwidth_get_flush_time(&r->bandwidth, now);
  r->desired_flush_time = later(paced, t) ? paced : t;
}

int route_destroy_check(const route_t* r) {
  return vtree_get_size(&r->connections) == 0 && vset_get_size(&r->reset_connections) == 0 &&
                 vset_get_size(&r->reset_endpoints) == 0 && vlist_get_size(&r->queue) == 0
             ? 1
             : 0;
}

void route_terminate(route_t* r, int32 reason) {
  // Ending a connection can end others (a lost leader takes its endpoints'
  // connections along), so the tree is searched afresh each time.
  for (;;) {
    connection_t* victim = nullptr;
    for (connection_t* c = firstConnection(r); c && !victim; c = route_get_next_connection(r, c))
      if (!connection_is_terminated(c) &&
          (drdp_is_hardware_endpoint(connection_get_src(c)) || drdp_is_hardware_endpoint(connection_get_dst(c))))
        victim = c;
    if (!victim) break;
    connection_terminate_reason(victim, 0, static_cast<uns8>(reason));
  }
  r->terminated = 1;
  // Every connection's wish changed: re-place them all.
  std::vector<connection_t*> all;
  for (connection_t* c = firstConnection(r); c; c = route_get_next_connection(r, c)) all.push_back(c);
  for (connection_t* c : all) resortIn(&r->connections, c);
  drdp_resort(r);
}

void route_send_reset_connection(route_t* r, uns64 source, uns64 destination, int32 flags,
                                 uns32 instance, uns32 instance_remote) {
  reset_connection_t reset{};
  reset.source = source;
  reset.destination = destination;
  reset.flags = flags;
  reset.instance = (flags & 1) ? instance : 0;
  reset.instance_remote = (flags & 2) ? instance_remote : 0;
  if (!vset_contains(&r->reset_connections, &reset)) vset_add(&r->reset_connections, &reset);
  drdp_resort(r);
}

void route_send_reset_endpoint(route_t* r, uns64 endpoint) {
  reset_endpoint_t reset = {endpoint};
  if (!vset_contains(&r->reset_endpoints, &reset)) vset_add(&r->reset_endpoints, &reset);
  drdp_resort(r);
}

void route_flush_reset_connection(route_t* r, buffer_t* b) {
  while (buffer_bytes_remaining(b) >= 64 && vset_get_size(&r->reset_connections) > 0) {
    reset_connection_t reset;
    vset_remove_first(&r->reset_connections, &reset);
    segment_header_t h{};
    h.flags = SEGMENT_HEADER_RESET_CONNECTION;
    if (reset.flags & 1) {
      h.flags |= SEGMENT_HEADER_INSTANCE;
      h.instance = reset.instance;
    }
    if (reset.flags & 2) {
      h.flags |= SEGMENT_HEADER_INSTANCE_REMOTE;
      h.instance_remote = reset.instance_remote;
    }
    h.src = reset.source;
    h.dst = reset.destination;
    buffer_append_segment_header(b, &h);
  }
}

void route_flush_reset_endpoint(route_t* r, buffer_t* b) {
  while (buffer_bytes_remaining(b) >= 64 && vset_get_size(&r->reset_endpoints) > 0) {
    reset_endpoint_t reset;
    vset_remove_first(&r->reset_endpoints, &reset);
    segment_header_t h{};
    h.flags = SEGMENT_HEADER_RESET_ENDPOINT;
    h.src = reset.endpoint;
    h.dst = DRDP_ENDPOINT_LOCAL;
    buffer_append_segment_header(b, &h);
  }
}

int route_flush(route_t* r) {
  drdp_t* drdp = r->drdp;
  const uns32 now = drdp_get_time(drdp);
  uns8 datagram[DRDP_DATAGRAM_SIZE_MAX];
  buffer_t b;
  buffer_init(&b, datagram, sizeof datagram, BUFFER_LITTLE_ENDIAN);
  uns8 address[4];
  uns16 udp, port;
  drdp_endpoint_to_address(r->address, address, &udp, &port);
  drdp_addr_t real;
  std::memcpy(real.address, address, 4);
  real.port = udp;
  drdp_addr_t to;
  drdp_remap_address_to_route(drdp, &real, &to);
  buffer_append_uns16(&b, drdp_get_port_drdp(drdp));
  buffer_append_uns16(&b, port);
  const int32 start = buffer_get_position(&b);

  route_flush_reset_connection(r, &b);
  route_flush_reset_endpoint(r, &b);
  while (message_t* m = static_cast<message_t*>(vlist_peek_head(&r->queue))) {
    if (!(message_get_size(m) < buffer_bytes_remaining(&b))) break;
    vlist_remove(&r->queue, m);
    buffer_appendm_uns8(&b, message_get_data(m), message_get_size(m));
    message_destroy(m);
  }

  for (;;) {
    connection_t* c = firstConnection(r);
    if (!c || later(connection_get_desired_flush_time(c), now) || buffer_bytes_remaining(&b) < 128 ||
        connection_get_last_route_flush_number(c) == r->flush_number)
      break;
    uns8 bodyBytes[DRDP_DATAGRAM_SIZE_MAX];
    buffer_t body;
    buffer_init(&body, bodyBytes, buffer_bytes_remaining(&b) - 64, BUFFER_LITTLE_ENDIAN);
    int result = connection_flush(c, &body, r->flush_number);
    if (result == -2) break;
    if (result == -3) continue;
    if (result == 0) {
      segment_header_t h{};
      h.length = static_cast<uns32>(buffer_get_position(&body));
      h.src = connection_get_src(c);
      h.dst = connection_get_dst(c);
      if (connection_send_instance_local(c)) {
        h.flags |= SEGMENT_HEADER_INSTANCE;
        h.instance = connection_get_instance_local(c);
        if (!connection_has_instance_ack(c)) h.flags |= SEGMENT_HEADER_INSTANCE_ACK_REQUEST;
        if (connection_send_instance_push(c)) h.flags |= SEGMENT_HEADER_INSTANCE_PUSH;
      }
      buffer_append_segment_header(&b, &h);
      buffer_appendm_uns8(&b, bodyBytes, buffer_get_position(&body));
    }
    // The connection may have moved to another route while it flushed.
    if (connection_get_route(c) == r)
      resortIn(&r->connections, c);
    else
      connection_recalc_desired_flush_time(c);
  }

  int sent = 0;
  if (buffer_get_position(&b) > start && !b.overflow) {
    if (drdp_crc_send(drdp, &to, &b, r->loss, r->latency, r->jitter) == 0) {
      bandwidth_send(&r->bandwidth, now, buffer_get_position(&b) + DRDP_IP_UDP_HEADER);
      sent = 1;
    }
  }
  r->flush_number = r->flush_number + 1 == 0xFFFFFFFFu ? 0 : r->flush_number + 1;
  return sent;
}

int route_forward_segment(route_t* r, segment_header_t* h, buffer_t* b) {
  uns8 bytes[64 + SEGMENT_HEADER_SEGMENT_BODY_SIZE];
  buffer_t out;
  buffer_init(&out, bytes, sizeof bytes, BUFFER_LITTLE_ENDIAN);
  h->flags |= SEGMENT_HEADER_SRC_ADDR;
  buffer_append_segment_header(&out, h);
  buffer_copy(b, &out, static_cast<int32>(h->length));
  if (out.overflow || b->overflow) return -1;
  message_t* m = nullptr;
  int result = message_create(&m, nullptr, nullptr, h->src, h->dst, bytes, buffer_get_position(&out), 0,
                              MESSAGE_SEQNUM_NONE, drdp_get_time(r->drdp));
  if (result != 0) return result;
  vlist_add_tail(&r->queue, m);
  drdp_resort(r);
  return 0;
}

void route_set_simulated(route_t* r, int32 loss, int32 latency, int32 jitter) {
  r->loss = loss;
  r->latency = latency;
  r->jitter = jitter;
}

void route_set_bps_limit(route_t* r, int32 bps) {
  bandwidth_set_bps_limit(&r->bandwidth, drdp_get_time(r->drdp), bps);
  bandwidth_set_queue_size_max(&r->bandwidth, static_cast<int32>(static_cast<float>(bps) * drdp_get_flush_interval(r->drdp)));
}

int32 route_get_bps_limit(const route_t* r) { return bandwidth_get_bps_limit(&r->bandwidth); }
int32 route_get_bps_sent(const route_t* r) { return bandwidth_get_bps_sent(&r->bandwidth); }
int32 route_get_bps_recv(const route_t* r) { return bandwidth_get_bps_recv(&r->bandwidth); }

void route_record_arrival(route_t* r, int32 bytes) {
  bandwidth_recv(&r->bandwidth, drdp_get_time(r->drdp), bytes + DRDP_IP_UDP_HEADER);
}

char* segment_header_print(const segment_header_t* h, char* text, int32 size) {
  char a[DRDP_FORMAT_SIZE], s[DRDP_FORMAT_SIZE], d[DRDP_FORMAT_SIZE];
  std::snprintf(text, static_cast<size_t>(size), "src_addr %s src %s dst %s",
                drdp_format_endpoint(a, h->src_addr), drdp_format_endpoint(s, h->src),
                drdp_format_endpoint(d, h->dst));
  return text;
}
