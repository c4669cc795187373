// The transport instance: creation, the clock, receiving and flushing, the
// arrival queue the application reads, the dispatch of segments, resets,
// route lookup and endpoint creation from the identifier blocks.
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "frontend/drdp/connection.h"
#include "frontend/drdp/drdp.h"
#include "frontend/drdp/endpoint.h"
#include "frontend/drdp/route.h"
#include "frontend/drdp/ualloc.h"
#include "frontend/drdp/usocket.h"

namespace {

const char kInstanceFile[] = "../drdp/drdp";

void requireValid(const drdp_t* drdp) {
  if (!drdp_is_valid(drdp)) _uassert("drdp_is_valid( drdp )", kInstanceFile, __LINE__);
}

bool later(uns32 a, uns32 b) { return static_cast<int32>(a - b) > 0; }

uns64 idOf(const drdp_addr_t* a, uns16 port) {
  uns64 id;
  drdp_address_to_endpoint(a->address, a->port, port, &id);
  return id;
}

drdp_addr_t addrOf(uns64 id) {
  drdp_addr_t a;
  uns16 port;
  drdp_endpoint_to_address(id, a.address, &a.port, &port);
  return a;
}

route_t* firstRoute(const drdp_t* d) { return static_cast<route_t*>(vtree_peek_first(&d->routes_by_flush_time)); }

// The first connection of the instance to the identifier that the test
// accepts, searched afresh (ending one connection can end others).
template <typename Pred>
connection_t* findConnectionTo(drdp_t* d, uns64 id, Pred pred) {
  for (void* e = vtree_peek_first_in_range(&d->connections, &id, &id); e;
       e = vtree_get_next_in_range(&d->connections, &id, &id, e)) {
    connection_t* c = static_cast<connection_t*>(e);
    if (pred(c)) return c;
  }
  return nullptr;
}

bool hasHardwareEnd(const connection_t* c) {
  return drdp_is_hardware_endpoint(c->local_id) || drdp_is_hardware_endpoint(c->remote_id);
}

void initTrees(drdp_t* d) {
  int32 en = endpoint_get_vnode_offset(0);
  vtree_init(&d->endpoints, en, drdp_id_cmp, endpoint_get_key_offset(0) - en);
  int32 r0 = route_get_vnode_offset(0), r1 = route_get_vnode_offset(1);
  vtree_init(&d->routes_by_flush_time, r0, uns32_cmp, route_get_key_offset(0) - r0);
  vtree_init(&d->routes_by_address, r1, drdp_id_cmp, route_get_key_offset(1) - r1);
  message_list_init(&d->arrivals, 1);
  int32 ln = leader_get_vnode_offset(0);
  vtree_init(&d->leaders, ln, drdp_id_cmp, leader_get_key_offset(0) - ln);
  int32 cn = connection_get_vnode_offset(1);
  vtree_init(&d->connections, cn, drdp_id_cmp, connection_get_key_offset(0) - cn);
}

}  // namespace

uns16 drdp_port_from_start_time(uns32 start_time) {
  uns16 port = static_cast<uns16>(start_time);
  switch (port) {
    case DRDP_PORT_CONNECTIONLESS: return 0;
    case DRDP_PORT_SELF: return 1;
    case DRDP_PORT_PROTOCOL_UNREACHABLE: return 2;
    default: return port;
  }
}

void default_callback_leader_add(drdp_t*, connection_t*) {}
void default_callback_leader_remove(drdp_t*, connection_t*) {}

int drdp_create_addr(drdp_t** out, const drdp_addr_t* bind, int32 role, uns32 start_time,
                     int do_not_send, void* app_ptr, drdp_leader_callback_t leader_add,
                     drdp_leader_callback_t leader_remove,
                     drdp_endpoint_destroyed_callback_t endpoint_destroyed, int32 bps_limit,
                     int32 queue_size_max) {
  *out = nullptr;
  void* block = ucalloc(1, sizeof(drdp_t));
  if (!block) return -2;
  drdp_t* d = new (block) drdp_t();
  std::memcpy(d->tag, "DRDP", 4);
  d->do_not_send = do_not_send;
  d->time = d->time_last_receive = d->time_last_flush = d->window_start = start_time;
  d->role = role;
  d->leader_add = leader_add ? leader_add : default_callback_leader_add;
  d->leader_remove = leader_remove ? leader_remove : default_callback_leader_remove;
  d->endpoint_destroyed = endpoint_destroyed;
  d->app_ptr = app_ptr;
  bandwidth_init(&d->bandwidth, bps_limit, queue_size_max);
  route_table_init(&d->route_table, 2048, 0xFFFFFFFFull);
  route_cache_init(&d->route_cache);
  initTrees(d);
  d->bind_address = *bind;

  ipaddress_t local;
  drdp_addr_to_ipaddress(bind, &local);
  int r = usocket_create(&d->sockets[0], USOCKET_TYPE_UDP, &local, nullptr);
  if (r != 0) {
    drdp_destroy(d);
    return r;
  }
  d->socket_count = 1;
  d->bind_address.port = local.port;  // a bind to port 0 learns its port
  ipaddress_t icmp = local;
  icmp.port = 0;
  if (usocket_create(&d->sockets[1], USOCKET_TYPE_ICMP, &icmp, nullptr) == 0) d->socket_count = 2;

  endpoint_t* system = nullptr;
  r = endpoint_create(&system, d, DRDP_ENDPOINT_LOCAL | drdp_port_from_start_time(start_time));
  if (r != 0) {
    drdp_destroy(d);
    return r;
  }
  vtree_insert(&d->endpoints, system);
  d->system_endpoint = system;
  if (role == DRDP_ROLE_MASTER) {
    d->endpoint_block[1].next = 2048;
    d->endpoint_block[1].remaining = 0xFFFFF800ull;
    d->endpoint_block[0].next = 0;
    d->endpoint_block[0].remaining = 0;
    drdp_assign_endpoint_block_master(d);
  }
  *out = d;
  return 0;
}

int drdp_create_client(drdp_t** out, const drdp_addr_t* bind, uns32 start_time, int do_not_send) {
  return drdp_create_addr(out, bind, DRDP_ROLE_CLIENT, start_time, do_not_send, nullptr, nullptr, nullptr,
                          nullptr, DRDP_CLIENT_BPS, DRDP_CLIENT_QUEUE_MAX);
}

int drdp_create_master(drdp_t** out, const drdp_addr_t* bind, uns32 start_time, int do_not_send,
                       void* app_ptr, drdp_leader_callback_t leader_add,
                       drdp_leader_callback_t leader_remove,
                       drdp_endpoint_destroyed_callback_t endpoint_destroyed, const void* admission,
                       int32 size) {
  drdp_t* d = nullptr;
  int r = drdp_create_addr(&d, bind, DRDP_ROLE_MASTER, start_time, do_not_send, app_ptr, leader_add,
                           leader_remove, endpoint_destroyed, DRDP_LEADER_BPS, DRDP_LEADER_QUEUE_MAX);
  if (r != 0) {
    *out = nullptr;
    return r;
  }
  if (size > 0) {
    d->admission_data = static_cast<uns8*>(umalloc(static_cast<size_t>(size)));
    if (!d->admission_data) {
      drdp_destroy(d);
      *out = nullptr;
      return -1;
    }
    std::memcpy(d->admission_data, admission, static_cast<size_t>(size));
    d->admission_size = size;
  }
  *out = d;
  return 0;
}

int drdp_create_leader(drdp_t** out, const drdp_addr_t* bind, const drdp_addr_t* master,
                       uns32 start_time, int do_not_send, void* app_ptr,
                       drdp_leader_callback_t leader_add, drdp_leader_callback_t leader_remove,
                       drdp_endpoint_destroyed_callback_t endpoint_destroyed, const void* admission,
                       int32 size) {
  *out = nullptr;
  if (master->address[0] == 0) return -8;
  drdp_t* d = nullptr;
  int r = drdp_create_addr(&d, bind, DRDP_ROLE_LEADER, start_time, do_not_send, app_ptr, leader_add,
                           leader_remove, endpoint_destroyed, DRDP_LEADER_BPS, DRDP_LEADER_QUEUE_MAX);
  if (r != 0) return r;
  connection_t* c = nullptr;
  r = connection_open(&c, d->system_endpoint, idOf(master, DRDP_PORT_SELF));
  if (r == 0) {
    d->master_connection = c;
    connection_set_bps_limit(c, DRDP_LEADER_BPS);
    std::vector<uns8> join(static_cast<size_t>(size > 0 ? size : 0) + 1);
    buffer_t b;
    buffer_init(&b, join.data(), static_cast<int32>(join.size()), BUFFER_LITTLE_ENDIAN);
    buffer_append_uns8(&b, DRDP_SYSTEM_LEADER_JOIN);
    if (size > 0) buffer_appendm_uns8(&b, static_cast<const uns8*>(admission), size);
    r = connection_send(c, join.data(), buffer_get_position(&b), MESSAGE_TYPE_SYSTEM);
  }
  if (r != 0) {
    drdp_destroy(d);
    return r;
  }
  *out = d;
  return 0;
}

void drdp_destroy(drdp_t* d) {
  requireValid(d);
  while (endpoint_t* e = static_cast<endpoint_t*>(vtree_peek_first(&d->endpoints))) {
    vtree_remove(&d->endpoints, e);
    endpoint_destroy(e);
  }
  while (message_t* m = static_cast<message_t*>(vlist_remove_head(&d->arrivals))) message_destroy(m);
  while (route_t* r = static_cast<route_t*>(vtree_peek_first(&d->routes_by_address))) drdp_route_destroy(r);
  while (drdp_leader_t* l = static_cast<drdp_leader_t*>(vtree_remove_first(&d->leaders))) ufree(l);
  route_table_destroy(&d->route_table);
  route_cache_destroy(&d->route_cache);
  for (usocket_t*& s : d->sockets) {
    if (s) usocket_destroy(s);
    s = nullptr;
  }
  drdp_set_log_file(d, nullptr);
  ufree(d->admission_data);
  std::memcpy(d->tag, "NULL", 4);
  d->~drdp_t();
  ufree(d);
}

void drdp_set_time(drdp_t* d, uns32 now) {
  d->time = now;
  if (now - d->window_start >= 1001) {
    d->bytes_received = 0;
    d->bytes_sent = 0;
    d->window_start = now;
  }
}

int drdp_receive_packet(drdp_t* d, void* buffer, int32 size, int32* length, int32 wait) {
  requireValid(d);
  d->time_last_receive = d->time;
  if (d->socket_count <= 0) return -1;
  for (int pass = 0; pass < 2; ++pass) {
    for (int32 tried = 0; tried < d->socket_count;) {
      usocket_t* s = d->sockets[d->next_socket];
      int got = 0;
      int r = UERROR_REFUSED;
      // A refusal report is transient: the same socket is asked again, a
      // bounded number of times.
      for (int refused = 0; r == UERROR_REFUSED && refused < 8; ++refused)
        r = usocket_recvfrom(s, buffer, size, &got);
      if (r == 0) {
        *length = got;
        d->bytes_received += static_cast<uns32>(got);
        return 0;
      }
      d->next_socket = (d->next_socket + 1) % d->socket_count;
      ++tried;
    }
    // Waiting really waits for the UDP socket to have something.
    if (wait <= 0 || pass == 1 || !usocket_wait_recv(d->sockets[0], wait)) break;
  }
  return -1;
}

void drdp_flush(drdp_t* d) {
  requireValid(d);
  const uns32 now = d->time;
  route_cache_release_expired(&d->route_cache, now);
  route_t* idle = nullptr;  // a route flushed without sending anything
  for (;;) {
    if (later(bandwidth_get_flush_time(&d->bandwidth, now), now)) break;
    route_t* r = firstRoute(d);
    if (!r || later(r->desired_flush_time, now)) break;
    int sent = route_flush(r);
    if (route_destroy_check(r)) {
      drdp_route_destroy(r);
      continue;
    }
    drdp_resort(r);
    // A route that had nothing to send and still wants to is left for the
    // next flush rather than asked again at once.
    if (!sent) {
      if (idle == r) break;
      idle = r;
    }
  }
  d->time_last_flush = now;
}

message_t* drdp_receive(drdp_t* d) {
  requireValid(d);
  message_t* m = static_cast<message_t*>(vlist_peek_head(&d->arrivals));
  if (!m) return nullptr;
  if (endpoint_t* e = message_get_endpoint(m))
    endpoint_arrival_remove(e, m);
  else
    drdp_arrival_remove(d, m);
  if (message_get_type(m) == MESSAGE_TYPE_SYSTEM) {
    // Handling it may end the connection it came on: afterwards the message
    // names it only while it still exists.
    connection_t* c = message_get_connection(m);
    endpoint_t* e = c ? c->endpoint : nullptr;
    uns64 eid = e ? e->id : 0, remote = c ? c->remote_id : 0;
    drdp_process_system_message(d, m);
    if (c) {
      endpoint_t* still = drdp_find_endpoint(d, eid);
      if (!still || still != e || vtree_lookup(&still->connections, &remote) != c) m->connection = nullptr;
    }
  }
  if (drdp_is_software_endpoint(message_get_src(m)) && drdp_is_software_endpoint(message_get_dst(m))) {
    if (message_get_type(m) == MESSAGE_TYPE_CONNECT || message_get_type(m) == MESSAGE_TYPE_DISCONNECT)
      _uassert("message_get_type( message ) != MESSAGE_TYPE_CONNECT && message_get_type( message ) != MESSAGE_TYPE_DISCONNECT",
               kInstanceFile, __LINE__);
    m->connection = nullptr;
  }
  return m;
}

int drdp_send_addr(drdp_t* d, const drdp_addr_t* addresses, int32 count, const void* data, int32 size) {
  if (size < 0 || size + 2 > USOCKET_MAX_DATAGRAM) return -1;
  std::vector<uns8> datagram(static_cast<size_t>(size) + 2);
  datagram[0] = 0xFF;
  datagram[1] = 0xFF;
  if (size > 0) std::memcpy(datagram.data() + 2, data, static_cast<size_t>(size));
  for (int32 i = 0; i < count; ++i) {
    d->bytes_sent += static_cast<uns32>(size);
    if (!d->do_not_send && d->sockets[0]) {
      ipaddress_t to;
      drdp_addr_to_ipaddress(&addresses[i], &to);
      usocket_sendto_addr(d->sockets[0], &to, datagram.data(), size + 2, 0, 0, 0);
    }
    bandwidth_send(&d->bandwidth, d->time, size + 30);
  }
  return 0;
}

int drdp_endpoint_transfer(drdp_t* d, endpoint_t* e, uns64 leader, const void* data, int32 size) {
  vtree_remove(&d->endpoints, e);
  return endpoint_transfer(e, leader, data, size);
}

void drdp_validate_send(int32 size, int32 type) {
  if (!(0 <= type && type < 256)) _uassert("0 <= message_type && message_type < 256", kInstanceFile, __LINE__);
  if (type == MESSAGE_TYPE_FRAGMENT)
    _uassert("!\"application error: cannot send MESSAGE_TYPE_FRAGMENT\"", kInstanceFile, __LINE__);
  if (type == MESSAGE_TYPE_SYSTEM || type == MESSAGE_TYPE_GUARANTEED) {
    if (!(size <= DRDP_SEND_SIZE_MAX_GUARANTEED))
      _uassert("size <= DRDP_SEND_SIZE_MAX_GUARANTEED", kInstanceFile, __LINE__);
  } else if (type == MESSAGE_TYPE_BEST_EFFORT) {
    if (!(size <= DRDP_SEND_SIZE_MAX_BEST_EFFORT))
      _uassert("size <= DRDP_SEND_SIZE_MAX_BEST_EFFORT", kInstanceFile, __LINE__);
  } else if (!(size <= DRDP_SEND_SIZE_MAX_STATE)) {
    _uassert("size <= DRDP_SEND_SIZE_MAX_STATE", kInstanceFile, __LINE__);
  }
}

// ---- endpoints ------------------------------------------------------------------------

int drdp_endpoint_create(drdp_t* d, endpoint_t** out) {
  *out = nullptr;
  auto& b = d->endpoint_block;
  if (!(b[0].remaining > 0 || b[1].remaining > 0)) return -1;
  int use;
  if (b[0].remaining == 0)
    use = 1;
  else if (b[1].remaining == 0)
    use = 0;
  else
    use = b[1].remaining < b[0].remaining ? 1 : 0;
  int r = endpoint_create(out, d, b[use].next);
  if (r != 0) return r;
  vtree_insert(&d->endpoints, *out);
  ++b[use].next;
  --b[use].remaining;
  if (b[use].remaining == 0) {
    if (d->role == DRDP_ROLE_MASTER) {
      if (b[1].remaining >= ENDPOINT_BLOCK_SIZE) drdp_assign_endpoint_block_master(d);
    } else {
      if (d->role != DRDP_ROLE_LEADER) _uassert("drdp->role == DRDP_ROLE_LEADER", kInstanceFile, __LINE__);
      if (d->master_connection && !connection_is_terminated(d->master_connection))
        connection_send_uns8(d->master_connection, DRDP_SYSTEM_BLOCK_REQUEST);
    }
  }
  return 0;
}

int drdp_endpoint_destroy(endpoint_t* e) {
  drdp_t* d = endpoint_get_drdp(e);
  uns64 id = endpoint_get_id(e);
  uns64_range_t one = {id, id};
  if (drdp_is_software_endpoint(id) && route_table_can_update(&d->route_table, &one))
    route_table_update(&d->route_table, id, DRDP_ENDPOINT_INVALID);
  if (d->endpoint_destroyed) d->endpoint_destroyed(d, id);
  if (d->master_connection && !connection_is_terminated(d->master_connection) &&
      drdp_is_software_endpoint(id))
    connection_send_uns8_uns64(d->master_connection, DRDP_SYSTEM_ENDPOINT_DESTROYED, id);
  vtree_remove(&d->endpoints, e);
  if (d->system_endpoint == e) d->system_endpoint = nullptr;
  endpoint_destroy(e);
  return 0;
}

endpoint_t* drdp_find_endpoint(const drdp_t* d, uns64 id) {
  return static_cast<endpoint_t*>(vtree_lookup(&d->endpoints, &id));
}
int drdp_endpoint_is_local(const drdp_t* d, uns64 id) { return drdp_find_endpoint(d, id) ? 1 : 0; }
int drdp_has_endpoint(const drdp_t* d, const endpoint_t* e) {
  return drdp_is_valid(d) && e && drdp_find_endpoint(d, e->id) == e ? 1 : 0;
}

connection_t* drdp_get_master_connection(const drdp_t* d) { return d->master_connection; }
int drdp_is_client(const drdp_t* d) { return d->role == DRDP_ROLE_CLIENT ? 1 : 0; }
void* drdp_get_app_ptr(const drdp_t* d) { return d->app_ptr; }
void drdp_set_app_ptr(drdp_t* d, void* p) { d->app_ptr = p; }
const drdp_addr_t* drdp_get_bind_address(const drdp_t* d) { return &d->bind_address; }
uns16 drdp_get_port_udp(const drdp_t* d) { return d->bind_address.port; }
void drdp_set_port_udp(drdp_t* d, uns16 port) { d->bind_address.port = port; }
int32 drdp_get_bps_sent(const drdp_t* d) { return bandwidth_get_bps_sent(&d->bandwidth); }
int32 drdp_get_bps_recv(const drdp_t* d) { return bandwidth_get_bps_recv(&d->bandwidth); }
float drdp_get_flush_interval(const drdp_t* d) { return bandwidth_get_process_interval_max(&d->bandwidth); }

// ---- routes -----------------------------------------------------------------------------

int drdp_get_route(drdp_t* d, uns64 id, route_t** out) {
  *out = static_cast<route_t*>(vtree_lookup(&d->routes_by_address, &id));
  if (*out) return 0;
  int r = route_create(out, d, id);
  if (r != 0) return r;
  vtree_insert(&d->routes_by_flush_time, *out);
  vtree_insert(&d->routes_by_address, *out);
  return 0;
}

void drdp_route_destroy(route_t* r) {
  drdp_t* d = route_get_drdp(r);
  vtree_remove(&d->routes_by_flush_time, r);
  vtree_remove(&d->routes_by_address, r);
  route_destroy(r);
}

void routes_by_desired_flush_time_resort(vtree_t* tree, route_t* r) {
  vtree_remove(tree, r);
  route_recalc_desired_flush_time(r);
  vtree_insert(tree, r);
}

void drdp_resort(route_t* r) { routes_by_desired_flush_time_resort(&route_get_drdp(r)->routes_by_flush_time, r); }

uns64 drdp_get_route_endpoint(drdp_t* d, uns64 id) {
  if (drdp_is_hardware_endpoint(id)) return id;
  if (!drdp_is_software_endpoint(id) || d->role == DRDP_ROLE_CLIENT) return DRDP_ENDPOINT_INVALID;
  uns64 master = d->master_connection ? d->master_connection->remote_id : DRDP_ENDPOINT_INVALID;
  uns64 owner;
  if (route_table_find(&d->route_table, id, &owner) != 0) owner = d->role == DRDP_ROLE_LEADER ? master : DRDP_ENDPOINT_INVALID;
  if (d->system_endpoint && owner == d->system_endpoint->id) return d->role == DRDP_ROLE_LEADER ? master : DRDP_ENDPOINT_INVALID;
  return owner;
}

int drdp_get_sw_endpoint_status(const drdp_t* d, uns64 id) {
  uns64 owner;
  if (route_table_find(&d->route_table, id, &owner) != 0) return 1;
  return owner == DRDP_ENDPOINT_INVALID ? 0 : 2;
}

void drdp_remap_address_to_route(drdp_t* d, const drdp_addr_t* address, drdp_addr_t* out) {
  route_cache_address_to_route(&d->route_cache, address, out, d->time);
}

void drdp_remap_route_to_address(drdp_t* d, const drdp_addr_t* address, drdp_addr_t* out) {
  route_cache_route_to_address(&d->route_cache, address, out, d->time);
}

void drdp_route_override(drdp_t* d, uns64 from, uns64 to) {
  drdp_addr_t a = addrOf(from), r = addrOf(to);
  route_cache_touch(&d->route_cache, &a, &r, d->time);
}

void drdp_route_terminate(drdp_t* d, const drdp_addr_t* address, int32 reason) {
  uns64 low = idOf(address, 0), high = idOf(address, 0xFFFF);
  std::vector<route_t*> routes;
  for (void* e = vtree_peek_first_in_range(&d->routes_by_address, &low, &high); e;
       e = vtree_get_next_in_range(&d->routes_by_address, &low, &high, e))
    routes.push_back(static_cast<route_t*>(e));
  for (route_t* r : routes) route_terminate(r, reason);
}

int32 drdp_connections_from_address(drdp_t* d, uns64 id) {
  uns8 address[4];
  uns16 udp, port;
  drdp_endpoint_to_address(id, address, &udp, &port);
  drdp_addr_t a;
  std::memcpy(a.address, address, 4);
  a.port = udp;
  uns64 low = idOf(&a, 0), high = idOf(&a, 0xFFFF);
  int32 n = 0;
  for (void* e = vtree_peek_first_in_range(&d->routes_by_address, &low, &high); e;
       e = vtree_get_next_in_range(&d->routes_by_address, &low, &high, e))
    n += vtree_get_size(&static_cast<route_t*>(e)->connections);
  return n;
}

// ---- segments ---------------------------------------------------------------------------

int drdp_handle_segment(drdp_t* d, buffer_t* buffer, uns64 source) {
  segment_header_t h;
  buffer_read_segment_header(buffer, &h, source, endpoint_get_id(d->system_endpoint));
  if (h.flags & SEGMENT_HEADER_RESET_ENDPOINT) {
    buffer_skip(buffer, static_cast<int32>(h.length));
    while (connection_t* c = findConnectionTo(d, h.src, [](connection_t* x) {
             return hasHardwareEnd(x) && !connection_is_terminated(x);
           }))
      connection_terminate_reason(c, 0, CONNECTION_REASON_RESET_ENDPOINT);
    return 0;
  }
  if (endpoint_t* e = drdp_find_endpoint(d, h.dst)) return endpoint_handle_segment(e, &h, buffer);
  drdp_handle_segment_endpoint_not_local(d, &h, buffer);
  return 0;
}

void drdp_handle_segment_endpoint_not_local(drdp_t* d, segment_header_t* h, buffer_t* buffer) {
  buffer_skip(buffer, static_cast<int32>(h->length));
  if (drdp_is_local_hardware_endpoint(h->dst)) return;
  uns64 via = drdp_get_route_endpoint(d, h->dst);
  if (via != DRDP_ENDPOINT_INVALID) {
    route_t* r = nullptr;
    drdp_get_route(d, via, &r);
    return;
  }
  if (drdp_is_hardware_endpoint(h->src) && !drdp_is_leader_endpoint(d, h->src)) drdp_send_reset_endpoint(d, h);
}

void drdp_send_reset_connection(drdp_t* d, const segment_header_t* h) {
  if (h->flags & (SEGMENT_HEADER_RESET_CONNECTION | SEGMENT_HEADER_RESET_ENDPOINT)) return;
  route_t* r = nullptr;
  if (drdp_get_route(d, h->src_addr, &r) != 0) return;
  bool instance = (h->flags & SEGMENT_HEADER_INSTANCE) != 0;
  route_send_reset_connection(r, h->dst, h->src, instance ? 2 : 0, 0, instance ? h->instance : 0);
}

void drdp_send_reset_endpoint(drdp_t* d, const segment_header_t* h) {
  if (h->flags & (SEGMENT_HEADER_RESET_CONNECTION | SEGMENT_HEADER_RESET_ENDPOINT)) return;
  route_t* r = nullptr;
  if (drdp_get_route(d, h->src_addr, &r) != 0) return;
  route_send_reset_endpoint(r, h->dst);
}

// ---- connections ------------------------------------------------------------------------

void drdp_connection_insert(drdp_t* d, connection_t* c) { vtree_insert(&d->connections, c); }

void drdp_connection_remove(connection_t* c) { vtree_remove(&endpoint_get_drdp(c->endpoint)->connections, c); }

void drdp_re_route_connections_to_endpoint(drdp_t* d, uns64 id, uns64 route_endpoint) {
  route_t* r = nullptr;
  int result = drdp_get_route(d, route_endpoint, &r);
  if (result != 0) _uassert("result == 0", kInstanceFile, __LINE__);
  for (void* e = vtree_peek_first_in_range(&d->connections, &id, &id); e;
       e = vtree_get_next_in_range(&d->connections, &id, &id, e)) {
    connection_t* c = static_cast<connection_t*>(e);
    if (connection_get_route(c) != r) route_link_connection(r, c);
  }
}

void drdp_terminate_connections_to_endpoint(drdp_t* d, uns64 id) {
  while (connection_t* c = findConnectionTo(d, id, [](connection_t* x) {
           return hasHardwareEnd(x) && !connection_is_terminated(x);
         }))
    connection_terminate_reason(c, 0, CONNECTION_REASON_RESET_ENDPOINT);
}

void drdp_close_connections_to_endpoint(drdp_t* d, uns64 id) {
  while (connection_t* c = findConnectionTo(d, id, [](connection_t*) { return true; }))
    _endpoint_connection_destroy(c, kInstanceFile, __LINE__);
}

void drdp_reconcile_local_endpoints(drdp_t* d, endpoint_t* e) {
  while (connection_t* c = findConnectionTo(d, e->id, [e](connection_t* x) { return x->endpoint != e; }))
    endpoint_reconcile_connections(c->endpoint, c, e);
}

// ---- names ------------------------------------------------------------------------------

int drdp_namelookup(const char* name, drdp_addr_t* out) {
  ipaddress_t a;
  int r = unet_namelookup(name, &a);
  if (r == 0) ipaddress_to_drdp_addr(&a, out);
  return r;
}

int drdp_gethostname(char* text, int size) { return unet_gethostname(text, size); }

int drdp_get_local_address(uns8* address) {
  ipaddress_t a;
  int r = unet_get_local_address(&a);
  if (r == 0) std::memcpy(address, a.address, 4);
  return r;
}
