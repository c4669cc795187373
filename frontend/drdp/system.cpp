// The group of transport instances: one master and its leaders share one
// space of software endpoint identifiers and one route table, kept current by
// system messages. Everything read from a system message is outside input:
// senders and ranges are checked before anything is acted on, and a peer
// that breaks the rules loses its connection.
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

const char kSystemFile[] = "../drdp/system";

drdp_leader_t* findLeader(const drdp_t* d, uns64 id) {
  return static_cast<drdp_leader_t*>(vtree_lookup(&d->leaders, &id));
}

std::vector<drdp_leader_t*> leadersWithConnection(const drdp_t* d) {
  std::vector<drdp_leader_t*> out;
  for (void* e = vtree_peek_first(&d->leaders); e; e = vtree_get_next(&d->leaders, e)) {
    auto* l = static_cast<drdp_leader_t*>(e);
    if (l->connection) out.push_back(l);
  }
  return out;
}

bool usable(const connection_t* c) { return c && !connection_is_terminated(c) && !connection_is_closed(c); }

void sendTo(connection_t* c, uns8 number, std::initializer_list<uns64> values) {
  if (!usable(c)) return;
  switch (values.size()) {
    case 0: connection_send_uns8(c, number); break;
    case 1: connection_send_uns8_uns64(c, number, values.begin()[0]); break;
    default: connection_send_uns8_uns64_uns64(c, number, values.begin()[0], values.begin()[1]); break;
  }
}

uns64 ownId(const drdp_t* d) { return endpoint_get_id(d->system_endpoint); }

// A block start that names a whole block of the software identifiers.
bool validBlock(const drdp_t* d, uns64 start) {
  uns64_range_t r = {start, start + ENDPOINT_BLOCK_SIZE - 1};
  return (start & (ENDPOINT_BLOCK_SIZE - 1)) == 0 && start >= 2048 && start <= 0xFFFFF800ull &&
         route_table_can_update(&d->route_table, &r);
}

bool validOwner(uns64 owner) { return owner == DRDP_ENDPOINT_INVALID || drdp_is_hardware_endpoint(owner); }

#define VIOLATION(c) connection_violation((c), kSystemFile, __LINE__)

}  // namespace

int32 leader_get_vnode_offset(int index) { return index == 0 ? static_cast<int32>(offsetof(drdp_leader_t, node)) : -1; }
int32 leader_get_key_offset(int index) { return index == 0 ? static_cast<int32>(offsetof(drdp_leader_t, id)) : -1; }

// ---- leader records -----------------------------------------------------------------

int drdp_leader_add_internal(drdp_t* d, uns64 id, connection_t* c) {
  void* block = umalloc(sizeof(drdp_leader_t));
  if (!block) return -2;
  auto* l = new (block) drdp_leader_t();
  l->id = id;
  l->connection = c;
  vtree_insert(&d->leaders, l);
  if (c) d->leader_add(d, c);
  return 0;
}

void drdp_leader_remove_internal(drdp_t* d, uns64 id) {
  drdp_leader_t* l = findLeader(d, id);
  if (!l) return;
  vtree_remove(&d->leaders, l);
  connection_t* c = l->connection;
  ufree(l);
  if (c) d->leader_remove(d, c);
}

void drdp_leader_set_connection(drdp_t* d, uns64 id, connection_t* c) {
  drdp_leader_t* l = findLeader(d, id);
  if (!l) return;
  connection_t* old = l->connection;
  l->connection = c;
  if (c)
    d->leader_add(d, c);
  else if (old)
    d->leader_remove(d, old);
}

int drdp_is_leader_endpoint(const drdp_t* d, uns64 id) {
  const drdp_leader_t* l = findLeader(d, id);
  return l && l->connection ? 1 : 0;
}

int drdp_get_leader_connections(const drdp_t* d, connection_t** out, int32 capacity) {
  auto all = leadersWithConnection(d);
  if (static_cast<int32>(all.size()) > capacity) return -1;
  for (size_t i = 0; i < all.size(); ++i) out[i] = all[i]->connection;
  return static_cast<int32>(all.size());
}

// ---- identifiers ----------------------------------------------------------------------

void drdp_invalidate_range(drdp_t* d, const uns64_range_t* range) {
  // Connections first, in identifier order, then the callback per
  // identifier.
  for (;;) {
    void* e = vtree_peek_first_in_range(&d->connections, &range->lo, &range->hi);
    if (!e) break;
    _endpoint_connection_destroy(static_cast<connection_t*>(e), kSystemFile, __LINE__);
  }
  if (d->endpoint_destroyed)
    for (uns64 id = range->lo;; ++id) {
      d->endpoint_destroyed(d, id);
      if (id == range->hi) break;
    }
}

void drdp_invalidate_all_endpoints_owned_by_leader(drdp_t* d, uns64 leader) {
  std::vector<uns64_range_t> ranges;
  for (void* e = vtree_peek_first(&d->route_table.entries); e; e = vtree_get_next(&d->route_table.entries, e)) {
    auto* rte = static_cast<route_table_entry_t*>(e);
    if (rte->value == leader) ranges.push_back(rte->range);
  }
  for (const auto& r : ranges) {
    drdp_invalidate_range(d, &r);
    route_table_update_range(&d->route_table, &r, DRDP_ENDPOINT_INVALID);
  }
}

void drdp_handle_endpoint_info(drdp_t* d, uns64 id, uns64 owner) {
  uns64_range_t one = {id, id};
  if (!drdp_is_software_endpoint(id) || !route_table_can_update(&d->route_table, &one) || !validOwner(owner))
    return;
  route_table_update(&d->route_table, id, owner);
  if (owner != DRDP_ENDPOINT_INVALID) {
    uns64 via = drdp_get_route_endpoint(d, id);
    if (via != DRDP_ENDPOINT_INVALID) drdp_re_route_connections_to_endpoint(d, id, via);
    return;
  }
  drdp_close_connections_to_endpoint(d, id);
  if (d->endpoint_destroyed) d->endpoint_destroyed(d, id);
}

void drdp_handle_endpoint_destroyed(drdp_t* d, uns64 id, uns64 reporter) {
  uns64_range_t one = {id, id};
  if (!drdp_is_software_endpoint(id) || !route_table_can_update(&d->route_table, &one)) return;
  for (drdp_leader_t* l : leadersWithConnection(d))
    if (l->id != reporter) sendTo(l->connection, DRDP_SYSTEM_ENDPOINT_INFO, {id, DRDP_ENDPOINT_INVALID});
  route_table_update(&d->route_table, id, DRDP_ENDPOINT_INVALID);
  drdp_close_connections_to_endpoint(d, id);
  if (d->endpoint_destroyed) d->endpoint_destroyed(d, id);
}

// ---- blocks ---------------------------------------------------------------------------

void drdp_assign_endpoint_block_master(drdp_t* d) {
  auto& b = d->endpoint_block;
  if (!(b[1].remaining >= ENDPOINT_BLOCK_SIZE))
    _uassert("drdp->endpoint_block[1].remaining >= ENDPOINT_BLOCK_SIZE", kSystemFile, __LINE__);
  b[0].next = b[1].next;
  b[0].remaining = ENDPOINT_BLOCK_SIZE;
  route_table_update_block(&d->route_table, b[0].next, ownId(d));
  for (drdp_leader_t* l : leadersWithConnection(d)) sendTo(l->connection, DRDP_SYSTEM_MASTER_BLOCK, {b[0].next});
  b[1].next += ENDPOINT_BLOCK_SIZE;
  b[1].remaining -= ENDPOINT_BLOCK_SIZE;
}

int drdp_assign_endpoint_block(drdp_t* d, connection_t* c) {
  auto& b = d->endpoint_block;
  if ((b[1].next & (ENDPOINT_BLOCK_SIZE - 1)) != 0)
    _uassert("( drdp->endpoint_block[1].next & ( ENDPOINT_BLOCK_SIZE-1 ) ) == 0", kSystemFile, __LINE__);
  // The space can run out: a request then goes unanswered.
  if (b[1].remaining < ENDPOINT_BLOCK_SIZE) return -1;
  uns64 start = b[1].next;
  route_table_update_block(&d->route_table, start, connection_get_dst(c));
  sendTo(c, DRDP_SYSTEM_BLOCK_GRANT, {start});
  b[1].next += ENDPOINT_BLOCK_SIZE;
  b[1].remaining -= ENDPOINT_BLOCK_SIZE;
  return 0;
}

int drdp_handle_block_transfer(drdp_t* d, uns64 start) {
  auto& b = d->endpoint_block;
  if (!(b[0].remaining == 0 || b[1].remaining == 0)) return -1;
  int slot = b[1].remaining < b[0].remaining ? 1 : 0;
  b[slot].next = start;
  b[slot].remaining = ENDPOINT_BLOCK_SIZE;
  route_table_update_block(&d->route_table, start, ownId(d));
  sendTo(d->master_connection, DRDP_SYSTEM_BLOCK_RECEIVED, {start});
  return 0;
}

void drdp_handle_block_received(drdp_t* d, uns64 start, uns64 owner) {
  for (drdp_leader_t* l : leadersWithConnection(d))
    if (l->id != owner) sendTo(l->connection, DRDP_SYSTEM_BLOCK_OWNER, {start, owner});
}

// ---- the route-table message ----------------------------------------------------------

void drdp_append_route_table(const route_table_t* t, buffer_t* b, uns64 owner) {
  buffer_append_uns64(b, t->lo);
  buffer_append_uns64(b, t->hi);
  buffer_append_packed_uns64(b, static_cast<uns64>(vtree_get_size(&t->entries)));
  uns64 previous = 0;
  bool first = true;
  for (void* e = vtree_peek_first(&t->entries); e; e = vtree_get_next(&t->entries, e)) {
    auto* rte = static_cast<route_table_entry_t*>(e);
    buffer_append_packed_uns64(b, first ? 0 : rte->range.lo - previous);
    buffer_append_packed_uns64(b, rte->range.hi - rte->range.lo);
    bool mine = rte->value == owner;
    buffer_append_uns8(b, mine ? 1 : 0);
    if (!mine) buffer_append_uns64(b, rte->value);
    previous = rte->range.hi;
    first = false;
  }
}

int drdp_slave_read_route_table(route_table_t* t, buffer_t* b, uns64 owner) {
  uns64 lo = 0, hi = 0, count = 0;
  buffer_read_uns64(b, &lo);
  buffer_read_uns64(b, &hi);
  buffer_read_packed_uns64(b, &count);
  // Every entry takes at least three bytes; the table must cover what ours
  // covers.
  if (b->overflow || lo != t->lo || hi != t->hi || count == 0 ||
      count > static_cast<uns64>(buffer_bytes_remaining(b)) / 3)
    return -1;
  std::vector<route_table_entry_t> entries;
  uns64 previous = 0;
  for (uns64 i = 0; i < count; ++i) {
    uns64 gap = 0, span = 0, value = 0;
    uns8 mine = 0;
    buffer_read_packed_uns64(b, &gap);
    buffer_read_packed_uns64(b, &span);
    buffer_read_uns8(b, &mine);
    if (!mine) buffer_read_uns64(b, &value);
    if (b->overflow) return -1;
    uns64 first = i == 0 ? lo + gap : previous + gap;
    if ((i > 0 && gap == 0) || first < lo || first > hi || span > hi - first) return -1;
    if (i == 0 && gap != 0) return -1;
    route_table_entry_t e{};
    e.range = {first, first + span};
    e.value = mine ? owner : value;
    if (e.value == DRDP_ENDPOINT_INVALID || (e.value != 0 && !drdp_is_hardware_endpoint(e.value))) return -1;
    entries.push_back(e);
    previous = first + span;
  }
  route_table_destroy(t);
  vtree_init(&t->entries, rte_get_vnode_offset(0), uns64_range_t_cmp, rte_get_key_offset(0));
  for (const auto& e : entries) {
    void* block = umalloc(sizeof(route_table_entry_t));
    if (!block) continue;  // a gap reads as removed
    auto* n = new (block) route_table_entry_t(e);
    vtree_insert(&t->entries, n);
  }
  return 0;
}

void drdp_master_send_route_table(drdp_t* d, connection_t* c) {
  void* block = umalloc(DRDP_SEND_SIZE_MAX_GUARANTEED);
  if (!block) return;
  buffer_t b;
  buffer_init(&b, block, DRDP_SEND_SIZE_MAX_GUARANTEED, BUFFER_LITTLE_ENDIAN);
  buffer_append_uns8(&b, DRDP_SYSTEM_ROUTE_TABLE);
  drdp_append_route_table(&d->route_table, &b, ownId(d));
  if (!b.overflow && usable(c)) connection_send(c, block, buffer_get_position(&b), MESSAGE_TYPE_SYSTEM);
  ufree(block);
}

// ---- leaders ----------------------------------------------------------------------------

int drdp_leader_add(drdp_t* d, connection_t* c) {
  uns64 id = connection_get_dst(c);
  if (findLeader(d, id)) return -1;
  // Admitting takes two blocks; without them the leader cannot be admitted.
  if (d->endpoint_block[1].remaining < 2 * ENDPOINT_BLOCK_SIZE) return -1;
  int r = drdp_leader_add_internal(d, id, c);
  if (r != 0) return r;
  drdp_master_send_route_table(d, c);
  if (!(d->endpoint_block[1].remaining >= 2 * ENDPOINT_BLOCK_SIZE))
    _uassert("drdp->endpoint_block[1].remaining >= 2 * ENDPOINT_BLOCK_SIZE", kSystemFile, __LINE__);
  drdp_assign_endpoint_block(d, c);
  drdp_assign_endpoint_block(d, c);
  sendTo(c, DRDP_SYSTEM_LEADER_WELCOME, {});
  uns8 list[512];
  buffer_t b;
  buffer_init(&b, list, sizeof list, BUFFER_LITTLE_ENDIAN);
  buffer_append_uns8(&b, DRDP_SYSTEM_LEADER_LIST);
  for (drdp_leader_t* l : leadersWithConnection(d))
    if (l->id != id) buffer_append_uns64(&b, l->id);
  if (b.overflow) _uassert("!buffer.overflow", kSystemFile, __LINE__);
  if (usable(c)) connection_send(c, list, buffer_get_position(&b), MESSAGE_TYPE_SYSTEM);
  return 0;
}

void drdp_leader_remove(drdp_t* d, uns64 id) {
  if (!findLeader(d, id)) return;
  for (drdp_leader_t* l : leadersWithConnection(d))
    if (l->id != id) sendTo(l->connection, DRDP_SYSTEM_LEADER_REMOVED, {id});
  drdp_leader_remove_internal(d, id);
  drdp_invalidate_all_endpoints_owned_by_leader(d, id);
}

void drdp_connection_terminate(drdp_t* d, uns64 remote, const void* data, int32 size) {
  drdp_leader_t* l = findLeader(d, remote);
  if (!l || !l->connection) return;
  drdp_leader_set_connection(d, remote, nullptr);
  if (d->role == DRDP_ROLE_LEADER) {
    uns8 report[64] = {};
    buffer_t b;
    buffer_init(&b, report, sizeof report, BUFFER_LITTLE_ENDIAN);
    buffer_append_uns8(&b, DRDP_SYSTEM_LEADER_LOST);
    buffer_append_uns64(&b, remote);
    int32 n = size < static_cast<int32>(sizeof report) - 9 ? size : static_cast<int32>(sizeof report) - 9;
    if (data && n > 0) buffer_appendm_uns8(&b, static_cast<const uns8*>(data), n);
    if (usable(d->master_connection))
      connection_send(d->master_connection, report, buffer_get_position(&b), MESSAGE_TYPE_SYSTEM);
  } else if (d->role == DRDP_ROLE_MASTER) {
    drdp_leader_remove(d, remote);
  }
}

// ---- the messages -------------------------------------------------------------------------

void drdp_process_system_message(drdp_t* d, message_t* m) {
  int32 size = message_get_size(m);
  if (size < 1) return;
  buffer_t b;
  buffer_init_read(&b, message_get_data(m), size, BUFFER_LITTLE_ENDIAN);
  uns8 number = 0;
  buffer_read_uns8(&b, &number);
  connection_t* c = message_get_connection(m);
  // Only what arrived over a connection is a peer's system message; one made
  // here (an unreachable endpoint) is only handed on.
  if (!c || connection_is_terminated(c)) return;
  const uns64 sender = message_get_src(m);
  const bool fromMaster = d->role == DRDP_ROLE_LEADER && d->master_connection == c;
  const bool isMaster = d->role == DRDP_ROLE_MASTER;
  const bool fromLeader = isMaster && drdp_is_leader_endpoint(d, sender) && findLeader(d, sender)->connection == c;
  uns64 a = 0, v = 0;
  auto readIds = [&](int n) {
    if (n >= 1) buffer_read_uns64(&b, &a);
    if (n >= 2) buffer_read_uns64(&b, &v);
    return !b.overflow;
  };

  switch (number) {
    case DRDP_SYSTEM_LEADER_LIST: {
      if (d->role == DRDP_ROLE_LEADER) {
        if (!fromMaster) {
          VIOLATION(c);
          return;
        }
        if (size > 512 || (size - 1) % 8 != 0) {
          VIOLATION(c);
          return;
        }
        while (buffer_bytes_remaining(&b) >= 8) {
          uns64 id = 0;
          buffer_read_uns64(&b, &id);
          if (drdp_is_hardware_endpoint(id) && !findLeader(d, id)) drdp_leader_add_internal(d, id, nullptr);
        }
        connection_send(c, message_get_data(m), size, MESSAGE_TYPE_SYSTEM);
      } else if (isMaster) {
        if (!fromLeader) {
          VIOLATION(c);
          return;
        }
        while (buffer_bytes_remaining(&b) >= 8) {
          uns64 id = 0;
          buffer_read_uns64(&b, &id);
          if (id == sender) continue;
          if (drdp_leader_t* l = findLeader(d, id))
            if (l->connection) sendTo(l->connection, DRDP_SYSTEM_CONNECT_TO_LEADER, {sender});
        }
      }
      return;
    }
    case DRDP_SYSTEM_CONNECT_TO_LEADER: {
      if (d->role != DRDP_ROLE_LEADER) return;
      if (!fromMaster || !readIds(1) || !drdp_is_hardware_endpoint(a) || a == ownId(d)) {
        VIOLATION(c);
        return;
      }
      connection_t* to = nullptr;
      if (connection_open(&to, d->system_endpoint, a) != 0) return;
      connection_set_bps_limit(to, DRDP_LEADER_BPS);
      connection_send_uns8(to, DRDP_SYSTEM_LEADER_HELLO);
      if (findLeader(d, a))
        drdp_leader_set_connection(d, a, to);
      else
        drdp_leader_add_internal(d, a, to);
      return;
    }
    case DRDP_SYSTEM_LEADER_REMOVED: {
      if (d->role != DRDP_ROLE_LEADER) return;
      if (!fromMaster || !readIds(1)) {
        VIOLATION(c);
        return;
      }
      drdp_leader_t* l = findLeader(d, a);
      if (!l) return;
      if (connection_t* lc = l->connection) {
        l->connection = nullptr;  // the ending connection must not report the loss back
        d->leader_remove(d, lc);
        connection_terminate_reason(lc, 1, CONNECTION_REASON_LEADER_REMOVED);
      }
      drdp_leader_remove_internal(d, a);
      drdp_invalidate_all_endpoints_owned_by_leader(d, a);
      return;
    }
    case DRDP_SYSTEM_LEADER_WELCOME:
    case DRDP_SYSTEM_KEEPALIVE:
    case DRDP_SYSTEM_ENDPOINT_UNREACHABLE:
      return;
    case DRDP_SYSTEM_LEADER_HELLO: {
      if (drdp_leader_t* l = findLeader(d, sender)) {
        connection_set_bps_limit(c, DRDP_LEADER_BPS);
        drdp_leader_set_connection(d, l->id, c);
      } else {
        VIOLATION(c);
      }
      return;
    }
    case DRDP_SYSTEM_LEADER_LOST: {
      if (!isMaster) return;
      if (!fromLeader || !readIds(1)) {
        VIOLATION(c);
        return;
      }
      drdp_leader_t* lost = findLeader(d, a);
      if (!lost || !lost->connection || a == sender) return;
      uns8 data[128] = {};
      buffer_t out;
      buffer_init(&out, data, sizeof data, BUFFER_LITTLE_ENDIAN);
      buffer_append_uns8(&out, CONNECTION_REASON_LEADER_LOST);
      buffer_append_uns64(&out, sender);
      buffer_append_uns64(&out, a);
      int32 rest = buffer_bytes_remaining(&b);
      int32 room = buffer_bytes_remaining(&out);
      buffer_appendm_uns8(&out, buffer_get_position_ptr(&b), rest < room ? rest : room);
      connection_terminate(lost->connection, 1, data, static_cast<int32>(sizeof data));
      return;
    }
    case DRDP_SYSTEM_LEADER_JOIN: {
      int32 given = size - 1;
      bool match = isMaster && given == d->admission_size &&
                   (given == 0 || std::memcmp(message_get_data(m) + 1, d->admission_data, static_cast<size_t>(given)) == 0);
      if (match && drdp_is_hardware_endpoint(sender)) {
        connection_set_bps_limit(c, DRDP_LEADER_BPS);
        if (drdp_leader_add(d, c) == 0) return;
      }
      VIOLATION(c);
      return;
    }
    case DRDP_SYSTEM_ENDPOINT_TRANSFER: {
      uns64 id = 0, target = 0, length = 0;
      buffer_read_uns64(&b, &id);
      buffer_read_uns64(&b, &target);
      buffer_read_uns64(&b, &length);
      if (b.overflow || length > static_cast<uns64>(buffer_bytes_remaining(&b)) || !drdp_is_software_endpoint(id)) {
        VIOLATION(c);
        return;
      }
      if (isMaster) {
        if (!fromLeader) {
          VIOLATION(c);
          return;
        }
        drdp_leader_t* to = findLeader(d, target);
        connection_t* forward = to && to->connection ? to->connection : c;
        if (usable(forward)) connection_send(forward, message_get_data(m), size, MESSAGE_TYPE_SYSTEM);
        uns64_range_t one = {id, id};
        if (to && to->connection && target != sender && route_table_can_update(&d->route_table, &one)) {
          route_table_update(&d->route_table, id, target);
          drdp_re_route_connections_to_endpoint(d, id, target);
          for (drdp_leader_t* l : leadersWithConnection(d))
            if (l->id != target) sendTo(l->connection, DRDP_SYSTEM_ENDPOINT_INFO, {id, target});
        }
        return;
      }
      if (d->role != DRDP_ROLE_LEADER) return;
      if (!fromMaster) {
        VIOLATION(c);
        return;
      }
      buffer_skip(&b, static_cast<int32>(length));
      endpoint_t* e = nullptr;
      // A record that cannot be restored ends the connection it came on
      // rather than the program.
      if (endpoint_create_buffer(&e, d, &b) != 0) {
        VIOLATION(c);
        return;
      }
      vtree_insert(&d->endpoints, e);
      uns64_range_t one = {e->id, e->id};
      if (route_table_can_update(&d->route_table, &one)) route_table_update(&d->route_table, e->id, ownId(d));
      return;
    }
    case DRDP_SYSTEM_ENDPOINT_INFO: {
      if (d->role != DRDP_ROLE_LEADER) return;
      if (!fromMaster || !readIds(2) || !drdp_is_software_endpoint(a) || !validOwner(v)) {
        VIOLATION(c);
        return;
      }
      drdp_handle_endpoint_info(d, a, v);
      return;
    }
    case DRDP_SYSTEM_ENDPOINT_INFO_MASTER: {
      if (!fromMaster || !readIds(1) || !drdp_is_software_endpoint(a)) {
        VIOLATION(c);
        return;
      }
      drdp_handle_endpoint_info(d, a, connection_get_dst(c));
      return;
    }
    case DRDP_SYSTEM_ENDPOINT_DESTROYED: {
      if (!isMaster) return;
      if (!fromLeader || !readIds(1) || !drdp_is_software_endpoint(a)) {
        VIOLATION(c);
        return;
      }
      uns64 owner = 0;
      if (route_table_find(&d->route_table, a, &owner) != 0 || owner != sender) return;  // not the sender's
      drdp_handle_endpoint_destroyed(d, a, sender);
      return;
    }
    case DRDP_SYSTEM_BLOCK_REQUEST: {
      if (!isMaster) return;
      if (!fromLeader) {
        VIOLATION(c);
        return;
      }
      drdp_assign_endpoint_block(d, c);
      return;
    }
    case DRDP_SYSTEM_BLOCK_GRANT: {
      if (d->role != DRDP_ROLE_LEADER) return;
      if (!fromMaster || !readIds(1) || !validBlock(d, a)) {
        VIOLATION(c);
        return;
      }
      drdp_handle_block_transfer(d, a);
      return;
    }
    case DRDP_SYSTEM_BLOCK_RECEIVED: {
      if (!isMaster) return;
      if (!fromLeader || !readIds(1)) {
        VIOLATION(c);
        return;
      }
      uns64 owner = 0;
      if (route_table_find(&d->route_table, a, &owner) != 0 || owner != sender) return;  // not granted to it
      drdp_handle_block_received(d, a, sender);
      return;
    }
    case DRDP_SYSTEM_BLOCK_OWNER: {
      if (d->role != DRDP_ROLE_LEADER) return;
      if (!fromMaster || !readIds(2) || !validBlock(d, a) || !drdp_is_hardware_endpoint(v)) {
        VIOLATION(c);
        return;
      }
      route_table_update_block(&d->route_table, a, v);
      return;
    }
    case DRDP_SYSTEM_MASTER_BLOCK: {
      if (!fromMaster || !readIds(1) || !validBlock(d, a)) {
        VIOLATION(c);
        return;
      }
      route_table_update_block(&d->route_table, a, connection_get_dst(c));
      return;
    }
    case DRDP_SYSTEM_ROUTE_TABLE: {
      if (d->role != DRDP_ROLE_LEADER) return;
      if (!fromMaster || drdp_slave_read_route_table(&d->route_table, &b, connection_get_dst(c)) != 0) {
        VIOLATION(c);
        return;
      }
      return;
    }
    default:
      return;
  }
}
