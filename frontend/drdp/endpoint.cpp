#include "frontend/drdp/endpoint.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "frontend/drdp/connection.h"
#include "frontend/drdp/drdp.h"
#include "frontend/drdp/route.h"
#include "frontend/drdp/ualloc.h"
#include "frontend/drdp/usocket.h"

namespace {

const char kEndpointFile[] = "../drdp/endpoint";

connection_t* firstConnection(const endpoint_t* e) {
  return static_cast<connection_t*>(vtree_peek_first(&e->connections));
}

message_t* arrivalHead(const endpoint_t* e) { return static_cast<message_t*>(vlist_peek_head(&e->arrivals)); }

}  // namespace

int32 endpoint_get_vnode_offset(int index) {
  return index == 0 ? static_cast<int32>(offsetof(endpoint_t, node)) : -1;
}

int32 endpoint_get_key_offset(int index) {
  return index == 0 ? static_cast<int32>(offsetof(endpoint_t, id)) : -1;
}

namespace {
endpoint_t* allocateEndpoint(drdp_t* drdp, uns64 id) {
  void* block = umalloc(sizeof(endpoint_t));
  if (!block) return nullptr;
  endpoint_t* e = new (block) endpoint_t();
  std::memcpy(e->tag, "ENDP", 4);
  e->drdp = drdp;
  e->app_ptr = nullptr;
  e->id = id;
  e->next_instance = drdp_get_time(drdp);
  e->flags = 0;
  int32 node = connection_get_vnode_offset(0);
  vtree_init(&e->connections, node, drdp_id_cmp, connection_get_key_offset(0) - node);
  message_list_init(&e->arrivals, 0);
  close_set_init(&e->closed);
  e->transfer_count = 0;
  e->time_created = drdp_get_time(drdp);
  return e;
}
}  // namespace

int endpoint_create(endpoint_t** out, drdp_t* drdp, uns64 id) {
  *out = allocateEndpoint(drdp, id);
  return *out ? 0 : -2;
}

int endpoint_open(endpoint_t** out, drdp_t* drdp) { return drdp_endpoint_create(drdp, out); }

uns32 endpoint_get_time(const endpoint_t* e) { return drdp_get_time(e->drdp); }
uns64 endpoint_get_id(const endpoint_t* e) { return e->id; }
drdp_t* endpoint_get_drdp(const endpoint_t* e) { return e->drdp; }
void* endpoint_get_app_ptr(const endpoint_t* e) { return e->app_ptr; }
void endpoint_set_app_ptr(endpoint_t* e, void* p) { e->app_ptr = p; }
int endpoint_is_closed(const endpoint_t* e) { return (e->flags & ENDPOINT_CLOSED) ? 1 : 0; }

int endpoint_is_valid(const endpoint_t* e) {
  return e && std::memcmp(e->tag, "ENDPOINT", 4) == 0 && drdp_has_endpoint(e->drdp, e) ? 1 : 0;
}

int endpoint_has_connection(const endpoint_t* e, const connection_t* c) {
  if (!endpoint_is_valid(e)) return 0;
  return vtree_lookup(&e->connections, &c->remote_id) == c ? 1 : 0;
}

uns32 endpoint_get_instance(endpoint_t* e) { return e->next_instance++; }

void endpoint_connection_insert(endpoint_t* e, connection_t* c) {
  vtree_insert(&e->connections, c);
  drdp_connection_insert(e->drdp, c);
}

void endpoint_connection_remove(connection_t* c) {
  vtree_remove(&c->endpoint->connections, c);
  drdp_connection_remove(c);
}

connection_t* endpoint_find_connection(endpoint_t* e, uns64 remote) {
  if (drdp_is_software_endpoint(e->id) && drdp_is_software_endpoint(remote)) return nullptr;
  return static_cast<connection_t*>(vtree_lookup(&e->connections, &remote));
}

int endpoint_connection_create(endpoint_t* e, connection_t** out, uns64 remote, uns64 route_endpoint,
                               uns32 instance, int32 flags) {
  *out = nullptr;
  if (route_endpoint == DRDP_ENDPOINT_INVALID || vtree_lookup(&e->connections, &remote)) return -1;
  route_t* route = nullptr;
  int r = drdp_get_route(e->drdp, route_endpoint, &route);
  if (r != 0) return r;
  connection_t* c = nullptr;
  r = connection_create(&c, e, remote, instance, flags & 3);
  if (r != 0) return r;
  endpoint_connection_insert(e, c);
  route_link_connection(route, c);
  *out = c;
  return 0;
}

int endpoint_get_connection(endpoint_t* e, uns64 remote, connection_t** out) {
  *out = static_cast<connection_t*>(vtree_lookup(&e->connections, &remote));
  if (*out) return 0;
  if (drdp_is_software_endpoint(e->id) && drdp_is_software_endpoint(remote))
    return endpoint_connection_create(e, out, remote, drdp_get_route_endpoint(e->drdp, remote),
                                      endpoint_get_instance(e), 0);
  return -1;
}

void _endpoint_connection_destroy(connection_t* c, const char* file, int32 line) {
  endpoint_t* e = c->endpoint;
  endpoint_connection_remove(c);
  route_unlink_connection(c);
  if (!connection_is_closed(c)) endpoint_connection_free_arrivals(c);
  if (c->flags & CONNECTION_INSTANCE_REMOTE) {
    int result = close_set_insert(&e->closed, c->remote_id, c->instance_remote,
                                  c->time_last_instance_arrival, endpoint_get_time(e), file, line);
    if (result != 0) _uassert("result == 0", kEndpointFile, __LINE__);
  }
  connection_destroy(c);
}

// ---- arrivals -------------------------------------------------------------------------

void endpoint_arrival_enqueue(endpoint_t* e, message_t* m) {
  connection_t* c = message_get_connection(m);
  if (endpoint_is_closed(e) || (c && connection_is_closed(c))) {
    message_destroy(m);
    return;
  }
  vlist_add_tail(&e->arrivals, m);
  drdp_arrival_enqueue(e->drdp, m);
}

void endpoint_arrival_remove(endpoint_t* e, message_t* m) {
  vlist_remove(&e->arrivals, m);
  drdp_arrival_remove(e->drdp, m);
}

void endpoint_connection_free_arrivals(connection_t* c) {
  endpoint_t* e = c->endpoint;
  bool swsw = connection_is_sw_sw(c) != 0;
  void* at = vlist_peek_head(&e->arrivals);
  while (at) {
    void* next = vlist_get_next(&e->arrivals, at);
    message_t* m = static_cast<message_t*>(at);
    if (message_get_connection(m) == c) {
      if (swsw) {
        m->connection = nullptr;
      } else {
        endpoint_arrival_remove(e, m);
        message_destroy(m);
      }
    }
    at = next;
  }
}

void endpoint_free_arrivals(endpoint_t* e, buffer_t* buffer) {
  while (message_t* m = arrivalHead(e)) {
    endpoint_arrival_remove(e, m);
    message_destroy_buffer(m, buffer);
  }
}

int32 endpoint_connection_get_arrival_count(const connection_t* c) {
  int32 n = 0;
  const endpoint_t* e = c->endpoint;
  for (void* at = vlist_peek_head(&e->arrivals); at; at = vlist_get_next(&e->arrivals, at))
    if (message_get_connection(static_cast<message_t*>(at)) == c) ++n;
  return n;
}

// ---- sync and closing -------------------------------------------------------------------

int endpoint_is_in_sync_internal(endpoint_t* e) {
  for (connection_t* c = firstConnection(e); c;
       c = static_cast<connection_t*>(vtree_get_next(&e->connections, c)))
    if (!connection_is_in_sync(c)) return 0;
  return 1;
}

int endpoint_is_in_sync(endpoint_t* e) {
  if (e->flags & ENDPOINT_IN_SYNC) return 1;
  if (!endpoint_is_in_sync_internal(e)) return 0;
  e->flags |= ENDPOINT_IN_SYNC;
  return 1;
}

int endpoint_close(endpoint_t* e) {
  if (endpoint_is_closed(e)) _uassert("!endpoint_is_closed( endpoint )", kEndpointFile, __LINE__);
  endpoint_free_arrivals(e, nullptr);
  e->flags |= ENDPOINT_CLOSED;
  if (endpoint_is_in_sync_internal(e)) {
    e->flags |= ENDPOINT_IN_SYNC;
    return drdp_endpoint_destroy(e);
  }
  // Each connection's flush destroys the endpoint once it is in sync.
  for (connection_t* c = firstConnection(e); c;
       c = static_cast<connection_t*>(vtree_get_next(&e->connections, c)))
    route_resort(c);
  return 0;
}

void endpoint_destroy(endpoint_t* e) { endpoint_destroy_buffer(e, nullptr); }

void endpoint_destroy_buffer(endpoint_t* e, buffer_t* b) {
  uns32 now = endpoint_get_time(e);
  if (b) {
    buffer_appendm_uns8(b, reinterpret_cast<const uns8*>(e->tag), 4);
    buffer_append_packed_uns64(b, e->id);
    buffer_append_uns32(b, e->next_instance);
    buffer_append_uns32(b, e->flags);
    buffer_append_packed_uns64(b, static_cast<uns64>(vtree_get_size(&e->connections)));
    buffer_append_packed_uns64(b, endpoint_is_closed(e) ? 0 : static_cast<uns64>(vlist_get_size(&e->arrivals)));
    buffer_append_packed_uns32(b, e->transfer_count);
  }
  close_set_destroy_buffer(&e->closed, b, now);
  while (connection_t* c = firstConnection(e)) {
    endpoint_connection_remove(c);
    route_unlink_connection(c);
    connection_destroy_buffer(c, b);
  }
  endpoint_free_arrivals(e, endpoint_is_closed(e) ? nullptr : b);
  std::memcpy(e->tag, "NULL", 4);
  e->~endpoint_t();
  ufree(e);
}

int endpoint_create_buffer(endpoint_t** out, drdp_t* drdp, buffer_t* b) {
  *out = nullptr;
  endpoint_t* e = allocateEndpoint(drdp, 0);
  if (!e) return -2;
  auto fail = [&](int result) {
    if (result == -1) b->overflow = 1;
    endpoint_destroy(e);
    return result;
  };
  char tag[4] = {};
  if (buffer_bytes_remaining(b) < 4) return fail(-1);
  buffer_readm_uns8(b, reinterpret_cast<uns8*>(tag), 4);
  uns64 connections = 0, arrivals = 0;
  buffer_read_packed_uns64(b, &e->id);
  buffer_read_uns32(b, &e->next_instance);
  buffer_read_uns32(b, &e->flags);
  buffer_read_packed_uns64(b, &connections);
  buffer_read_packed_uns64(b, &arrivals);
  buffer_read_packed_uns32(b, &e->transfer_count);
  ++e->transfer_count;
  // The record comes from another console: it must name an application
  // endpoint that is not here yet, and counts are believed only as far as
  // the bytes present could hold them.
  if (b->overflow || std::memcmp(tag, "ENDP", 4) != 0 || !drdp_is_software_endpoint(e->id) ||
      drdp_find_endpoint(drdp, e->id) || connections > static_cast<uns64>(buffer_bytes_remaining(b)) ||
      arrivals > static_cast<uns64>(buffer_bytes_remaining(b)))
    return fail(-1);
  e->flags &= ENDPOINT_CLOSED | ENDPOINT_IN_SYNC;
  int r = close_set_create_buffer(&e->closed, b, endpoint_get_time(e));
  if (r != 0) return fail(r);

  for (uns64 i = 0; i < connections; ++i) {
    connection_t* c = nullptr;
    r = connection_create_buffer(&c, e, b);
    if (r != 0) return fail(r);
    if (vtree_lookup(&e->connections, &c->remote_id)) {
      connection_destroy(c);  // one connection per remote endpoint
      return fail(-1);
    }
    endpoint_connection_insert(e, c);
    if (endpoint_t* other = drdp_find_endpoint(drdp, c->remote_id)) {
      endpoint_reconcile_connections(e, c, other);
      continue;
    }
    uns64 via = drdp_get_route_endpoint(drdp, c->remote_id);
    if (via == DRDP_ENDPOINT_INVALID) {
      endpoint_connection_remove(c);
      connection_destroy(c);
      continue;
    }
    route_t* route = nullptr;
    r = drdp_get_route(drdp, via, &route);
    if (r != 0) return fail(r);
    route_link_connection(route, c);
  }
  drdp_reconcile_local_endpoints(drdp, e);
  for (uns64 i = 0; i < arrivals; ++i) {
    message_t* m = nullptr;
    r = message_create_buffer(&m, e, nullptr, b);
    if (r != 0) return fail(r);
    connection_t* c = static_cast<connection_t*>(vtree_lookup(&e->connections, &m->src));
    m->connection = c;
    if (endpoint_is_closed(e) || (c && connection_is_closed(c))) {
      message_destroy(m);
      continue;
    }
    vlist_add_tail(&e->arrivals, m);
    drdp_arrival_enqueue(drdp, m);
  }
  *out = e;
  return 0;
}

void endpoint_reconcile_connections(endpoint_t* e, connection_t* c, endpoint_t* other) {
  connection_t* counterpart = nullptr;
  int result = endpoint_get_connection(other, e->id, &counterpart);
  if (result != 0) _uassert("result == 0", kEndpointFile, __LINE__);
  connection_short_circuit(c, counterpart);
  connection_short_circuit(counterpart, c);
  _endpoint_connection_destroy(c, kEndpointFile, __LINE__);
  _endpoint_connection_destroy(counterpart, kEndpointFile, __LINE__);
}

int endpoint_transfer(endpoint_t* e, uns64 leader, const void* data, int32 size) {
  drdp_t* drdp = e->drdp;
  void* block = umalloc(DRDP_SEND_SIZE_MAX_GUARANTEED);
  if (!block) return -2;
  buffer_t b;
  buffer_init(&b, block, DRDP_SEND_SIZE_MAX_GUARANTEED, BUFFER_LITTLE_ENDIAN);
  buffer_append_uns8(&b, DRDP_SYSTEM_ENDPOINT_TRANSFER);
  buffer_append_uns64(&b, e->id);
  buffer_append_uns64(&b, leader);
  buffer_append_uns64(&b, static_cast<uns64>(size));
  buffer_appendm_uns8(&b, static_cast<const uns8*>(data), size);
  endpoint_destroy_buffer(e, &b);
  if (b.overflow) _uassertf(0, "endpoint_transfer: buffer overflow");
  int r = -1;
  if (connection_t* master = drdp_get_master_connection(drdp))
    r = connection_send(master, block, buffer_get_position(&b), MESSAGE_TYPE_SYSTEM);
  ufree(block);
  return r;
}

// ---- sending ------------------------------------------------------------------------------

int endpoint_send(endpoint_t* e, uns64 dst, const void* data, int32 size, int32 type) {
  if (endpoint_is_closed(e)) _uassert("!endpoint_is_closed( endpoint )", kEndpointFile, __LINE__);
  drdp_validate_send(size, type);
  drdp_t* drdp = e->drdp;
  const uns32 now = endpoint_get_time(e);
  if (!drdp_is_client(drdp) && drdp_get_route_endpoint(drdp, dst) == DRDP_ENDPOINT_INVALID) {
    uns8 number = DRDP_SYSTEM_ENDPOINT_UNREACHABLE;
    message_t* m = nullptr;
    int r = message_create(&m, e, nullptr, dst, e->id, &number, 1, MESSAGE_TYPE_SYSTEM, 0, now);
    if (r != 0) return r;
    endpoint_arrival_enqueue(e, m);
    return 0;
  }
  if (endpoint_t* local = drdp_find_endpoint(drdp, dst)) {
    message_t* m = nullptr;
    int r = message_create(&m, local, nullptr, e->id, dst, data, size, static_cast<uns8>(type), 0, now);
    if (r != 0) return r;
    endpoint_arrival_enqueue(local, m);
    return 0;
  }
  connection_t* c = nullptr;
  int r = endpoint_get_connection(e, dst, &c);
  if (r != 0) return r;
  return connection_send_internal(c, data, size, type);
}

// ---- segments -------------------------------------------------------------------------------

void endpoint_send_reset_connection(endpoint_t* e, const segment_header_t* h) {
  if (drdp_is_hardware_endpoint(h->src) || drdp_is_hardware_endpoint(h->dst))
    drdp_send_reset_connection(e->drdp, h);
}

int endpoint_handle_segment(endpoint_t* e, segment_header_t* h, buffer_t* b) {
  drdp_t* drdp = e->drdp;
  const uns32 now = endpoint_get_time(e);
  if ((h->flags & SEGMENT_HEADER_INSTANCE) && close_set_lookup(&e->closed, h->src, h->instance)) {
    endpoint_send_reset_connection(e, h);
    buffer_skip(b, static_cast<int32>(h->length));
    return 0;
  }
  close_set_release_expired(&e->closed, now);
  if (h->flags & SEGMENT_HEADER_RESET_ENDPOINT)
    _uassert("( segment_header->flags & SEGMENT_HEADER_RESET_ENDPOINT ) == 0", kEndpointFile, __LINE__);

  connection_t* c = static_cast<connection_t*>(vtree_lookup(&e->connections, &h->src));
  if (!c && drdp_is_remote_hardware_endpoint(h->src)) {
    uns8 address[4];
    uns16 udp, port;
    drdp_endpoint_to_address(h->src, address, &udp, &port);
    uns64 self;
    drdp_address_to_endpoint(address, udp, DRDP_PORT_SELF, &self);
    if (connection_t* early = static_cast<connection_t*>(vtree_lookup(&e->connections, &self))) {
      // Opened before the peer's transport port was known: it takes the
      // real identifier and the route to it.
      int32 bps = connection_get_bps_limit(early);
      endpoint_connection_remove(early);
      route_unlink_connection(early);
      connection_set_remote_id(early, h->src);
      route_t* route = nullptr;
      int r = drdp_get_route(drdp, drdp_get_route_endpoint(drdp, h->src), &route);
      endpoint_connection_insert(e, early);
      if (r != 0) return r;
      route_link_connection(route, early);
      if (bps > 0) route_set_bps_limit(route, bps);
      c = early;
    }
  }

  bool made = false;
  if (c) {
    if (h->flags & SEGMENT_HEADER_RESET_CONNECTION) {
      int r = connection_handle_reset(c, h);
      buffer_skip(b, static_cast<int32>(h->length));
      return r;
    }
    if ((h->flags & SEGMENT_HEADER_INSTANCE) && (c->flags & CONNECTION_INSTANCE_REMOTE) &&
        h->instance != c->instance_remote) {
      if (connection_is_sw_sw(c))
        connection_rx_reset(c);
      else if (h->flags & SEGMENT_HEADER_INSTANCE_PUSH)
        connection_terminate_reason(c, 1, CONNECTION_REASON_INSTANCE_CHANGED);
    }
  } else {
    if ((h->flags & (SEGMENT_HEADER_RESET_CONNECTION | SEGMENT_HEADER_INSTANCE)) != SEGMENT_HEADER_INSTANCE) {
      endpoint_send_reset_connection(e, h);
      buffer_skip(b, static_cast<int32>(h->length));
      return 0;
    }
    // Each new connection costs memory: a peer's address may hold only so
    // many of them here.
    if (drdp_connections_from_address(drdp, h->src_addr) >= DRDP_CONNECTIONS_PER_ADDRESS_MAX) {
      buffer_skip(b, static_cast<int32>(h->length));
      return 0;
    }
    uns64 via = drdp_is_client(drdp) ? h->src_addr : drdp_get_route_endpoint(drdp, h->src);
    bool push = (h->flags & SEGMENT_HEADER_INSTANCE_PUSH) != 0;
    int r = endpoint_connection_create(e, &c, h->src, via, push ? h->instance : endpoint_get_instance(e),
                                       push ? 2 : 0);
    if (r != 0) {
      buffer_skip(b, static_cast<int32>(h->length));
      return r;
    }
    made = true;
  }
  if (connection_is_terminated(c)) {
    connection_send_reset(c);
    buffer_skip(b, static_cast<int32>(h->length));
    return 0;
  }
  buffer_t body;
  buffer_init_read(&body, buffer_get_position_ptr(b), static_cast<int32>(h->length), BUFFER_LITTLE_ENDIAN);
  int r = connection_handle_segment(c, h, &body);
  buffer_skip(b, static_cast<int32>(h->length));
  if (r == -3) return 0;  // the connection ended over a fault of the peer
  if (r != 0 && made) _endpoint_connection_destroy(c, kEndpointFile, __LINE__);
  return r;
}
