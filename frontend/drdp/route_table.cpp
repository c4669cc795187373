#include "frontend/drdp/route_table.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "frontend/drdp/connection.h"
#include "frontend/drdp/drdp.h"
#include "frontend/drdp/ualloc.h"
#include "frontend/drdp/usocket.h"

namespace {

const char kRouteTableFile[] = "../drdp/route_table";

bool due(uns32 t, uns32 now) { return static_cast<int32>(now - t) >= 0; }

template <typename T>
T* make() {
  void* block = umalloc(sizeof(T));
  return block ? new (block) T() : nullptr;
}

}  // namespace

int drdp_id_cmp(const void* a, const void* b) {
  uns64 x = *static_cast<const uns64*>(a), y = *static_cast<const uns64*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// ---- route table ----------------------------------------------------------------

int uns64_range_t_cmp(const void* a, const void* b) {
  const auto* x = static_cast<const uns64_range_t*>(a);
  const auto* y = static_cast<const uns64_range_t*>(b);
  if (x->hi < y->lo) return -1;
  if (y->hi < x->lo) return 1;
  return 0;
}

int32 rte_get_vnode_offset(int) { return static_cast<int32>(offsetof(route_table_entry_t, node)); }
int32 rte_get_key_offset(int) {
  return static_cast<int32>(offsetof(route_table_entry_t, range) - offsetof(route_table_entry_t, node));
}

namespace {

route_table_entry_t* newEntry(uns64 lo, uns64 hi, uns64 value) {
  auto* e = make<route_table_entry_t>();
  if (!e) return nullptr;
  e->range = {lo, hi};
  e->value = value;
  return e;
}

route_table_entry_t* lookupRange(const route_table_t* t, const uns64_range_t* r) {
  return static_cast<route_table_entry_t*>(vtree_lookup(&t->entries, r));
}

route_table_entry_t* neighbour(route_table_t* t, route_table_entry_t* e, int direction) {
  return static_cast<route_table_entry_t*>(vtree_iterate(&t->entries, e, direction));
}

void removeEntry(route_table_t* t, route_table_entry_t* e) {
  vtree_remove(&t->entries, e);
  ufree(e);
}

// Adds [lo, hi] with the value; a failed allocation leaves a gap, which
// reads as a removed range rather than a wrong owner.
void addEntry(route_table_t* t, uns64 lo, uns64 hi, uns64 value) {
  if (route_table_entry_t* e = newEntry(lo, hi, value)) vtree_insert(&t->entries, e);
}

}  // namespace

void route_table_init(route_table_t* table, uns64 lo, uns64 hi) {
  table->lo = lo;
  table->hi = hi;
  vtree_init(&table->entries, rte_get_vnode_offset(0), uns64_range_t_cmp, rte_get_key_offset(0));
  addEntry(table, lo, hi, 0);
}

int route_table_find(const route_table_t* table, uns64 id, uns64* value) {
  if (id < table->lo || id > table->hi) return -1;
  uns64_range_t r = {id, id};
  const route_table_entry_t* e = lookupRange(table, &r);
  if (!e) {
    *value = DRDP_ENDPOINT_INVALID;
    return 0;
  }
  if (e->value == 0) return -1;
  *value = e->value;
  return 0;
}

void route_table_update(route_table_t* table, uns64 id, uns64 value) {
  uns64_range_t r = {id, id};
  route_table_update_range(table, &r, value);
}

void route_table_update_block(route_table_t* table, uns64 first, uns64 value) {
  uns64_range_t r = {first, first + ENDPOINT_BLOCK_SIZE - 1};
  route_table_update_range(table, &r, value);
}

int route_table_can_update(const route_table_t* table, const uns64_range_t* range) {
  if (range->lo > range->hi || range->lo < table->lo || range->hi > table->hi) return 0;
  const route_table_entry_t* e = lookupRange(table, range);
  return e && e->range.lo <= range->lo && range->hi <= e->range.hi ? 1 : 0;
}

void route_table_update_range(route_table_t* table, const uns64_range_t* range, uns64 value) {
  route_table_entry_t* e = lookupRange(table, range);
  if (!e) _uassert("rte != 0", kRouteTableFile, 45);
  if (!(e->range.lo <= range->lo && range->hi <= e->range.hi))
    _uassert("rte->range.lo <= range->lo && range->hi <= rte->range.hi", kRouteTableFile, 47);
  if (e->value == value) return;
  const bool remove = value == DRDP_ENDPOINT_INVALID;
  const bool startShared = e->range.lo == range->lo, endShared = e->range.hi == range->hi;

  if (startShared && endShared) {
    if (remove) {
      removeEntry(table, e);
      return;
    }
    e->value = value;
    route_table_entry_t* prev = neighbour(table, e, 0);
    if (prev && prev->range.hi + 1 == e->range.lo && prev->value == value) {
      uns64 lo = prev->range.lo;
      removeEntry(table, prev);
      e->range.lo = lo;  // the order of the tree is unchanged
    }
    route_table_entry_t* next = neighbour(table, e, 1);
    if (next && e->range.hi + 1 == next->range.lo && next->value == value) {
      uns64 hi = next->range.hi;
      removeEntry(table, next);
      e->range.hi = hi;
    }
    return;
  }
  if (!startShared && !endShared) {
    uns64 oldHi = e->range.hi, oldValue = e->value;
    e->range.hi = range->lo - 1;
    addEntry(table, range->hi + 1, oldHi, oldValue);
    if (!remove) addEntry(table, range->lo, range->hi, value);
    return;
  }
  if (endShared) {
    e->range.hi = range->lo - 1;
    if (remove) return;
    route_table_entry_t* next = neighbour(table, e, 1);
    if (next && range->hi + 1 == next->range.lo && next->value == value)
      next->range.lo = range->lo;
    else
      addEntry(table, range->lo, range->hi, value);
    return;
  }
  e->range.lo = range->hi + 1;
  if (remove) return;
  route_table_entry_t* prev = neighbour(table, e, 0);
  if (prev && prev->range.hi + 1 == range->lo && prev->value == value)
    prev->range.hi = range->hi;
  else
    addEntry(table, range->lo, range->hi, value);
}

void route_table_destroy(route_table_t* table) { vtree_free(&table->entries); }

// ---- route cache ----------------------------------------------------------------

int drdp_addr_t_cmp(const void* a, const void* b) {
  const auto* x = static_cast<const drdp_addr_key_t*>(a);
  const auto* y = static_cast<const drdp_addr_key_t*>(b);
  int c = std::memcmp(x->address, y->address, 4);
  if (c != 0) return c < 0 ? -1 : 1;
  return x->port < y->port ? -1 : (x->port > y->port ? 1 : 0);
}

int32 rce_get_vnode_offset(int index) {
  return static_cast<int32>(offsetof(route_cache_entry_t, node) + static_cast<size_t>(index) * sizeof(vnode_t));
}
int32 rce_get_vlink_offset(int) { return static_cast<int32>(offsetof(route_cache_entry_t, link)); }
int32 rce_get_key_offset(int index) {
  switch (index) {
    case 0: return static_cast<int32>(offsetof(route_cache_entry_t, address));
    case 1: return static_cast<int32>(offsetof(route_cache_entry_t, route));
    default: return static_cast<int32>(offsetof(route_cache_entry_t, expiry));
  }
}

namespace {

drdp_addr_key_t keyOf(const drdp_addr_t* a) {
  drdp_addr_key_t k;
  std::memcpy(k.address, a->address, 4);
  k.port = a->port;
  return k;
}

void setAddr(drdp_addr_t* out, const drdp_addr_key_t& k) {
  std::memcpy(out->address, k.address, 4);
  out->port = k.port;
}

void refresh(route_cache_t* c, route_cache_entry_t* e, uns32 now) {
  uns32 expiry = now + ROUTE_CACHE_LIFETIME;
  if (e->expiry == expiry) return;
  vlist_remove(&c->by_expiry, e);
  e->expiry = expiry;
  vlist_insert(&c->by_expiry, e);
}

void freeEntry(route_cache_t* c, route_cache_entry_t* e) {
  vtree_remove(&c->by_address, e);
  vtree_remove(&c->by_route, e);
  vlist_remove(&c->by_expiry, e);
  ufree(e);
}

}  // namespace

void route_cache_init(route_cache_t* cache) {
  vtree_init(&cache->by_address, rce_get_vnode_offset(0), drdp_addr_t_cmp,
             rce_get_key_offset(0) - rce_get_vnode_offset(0));
  vtree_init(&cache->by_route, rce_get_vnode_offset(1), drdp_addr_t_cmp,
             rce_get_key_offset(1) - rce_get_vnode_offset(1));
  vlist_init(&cache->by_expiry, rce_get_vlink_offset(0), uns32_cmp,
             rce_get_key_offset(2) - rce_get_vlink_offset(0));
}

void route_cache_touch(route_cache_t* cache, const drdp_addr_t* address, const drdp_addr_t* route,
                       uns32 now) {
  route_cache_release_expired(cache, now);
  drdp_addr_key_t ka = keyOf(address), kr = keyOf(route);
  auto* a = static_cast<route_cache_entry_t*>(vtree_lookup(&cache->by_address, &ka));
  auto* r = static_cast<route_cache_entry_t*>(vtree_lookup(&cache->by_route, &kr));
  if (!a && !r) {
    auto* e = make<route_cache_entry_t>();
    if (!e) return;
    e->address = ka;
    e->route = kr;
    e->expiry = now + ROUTE_CACHE_LIFETIME;
    vtree_insert(&cache->by_address, e);
    vtree_insert(&cache->by_route, e);
    vlist_insert(&cache->by_expiry, e);
    return;
  }
  if (a && r && a != r) {
    freeEntry(cache, r);
    r = nullptr;
  }
  route_cache_entry_t* e = a ? a : r;
  if (drdp_addr_t_cmp(&e->address, &ka) != 0) {
    vtree_remove(&cache->by_address, e);
    e->address = ka;
    vtree_insert(&cache->by_address, e);
  } else if (drdp_addr_t_cmp(&e->route, &kr) != 0) {
    vtree_remove(&cache->by_route, e);
    e->route = kr;
    vtree_insert(&cache->by_route, e);
  }
  refresh(cache, e, now);
}

void route_cache_address_to_route(route_cache_t* cache, const drdp_addr_t* address,
                                  drdp_addr_t* route, uns32 now) {
  drdp_addr_key_t k = keyOf(address);
  auto* e = static_cast<route_cache_entry_t*>(vtree_lookup(&cache->by_address, &k));
  if (!e) {
    *route = *address;
    return;
  }
  refresh(cache, e, now);
  setAddr(route, e->route);
}

void route_cache_route_to_address(route_cache_t* cache, const drdp_addr_t* route,
                                  drdp_addr_t* address, uns32 now) {
  drdp_addr_key_t k = keyOf(route);
  auto* e = static_cast<route_cache_entry_t*>(vtree_lookup(&cache->by_route, &k));
  if (!e) {
    *address = *route;
    return;
  }
  refresh(cache, e, now);
  setAddr(address, e->address);
}

void route_cache_release_expired(route_cache_t* cache, uns32 now) {
  while (auto* e = static_cast<route_cache_entry_t*>(vlist_peek_head(&cache->by_expiry))) {
    if (!due(e->expiry, now)) break;
    freeEntry(cache, e);
  }
}

void route_cache_destroy(route_cache_t* cache) {
  while (auto* e = static_cast<route_cache_entry_t*>(vlist_peek_head(&cache->by_expiry)))
    freeEntry(cache, e);
}

// ---- closed set -----------------------------------------------------------------

int close_key_t_cmp(const void* a, const void* b) {
  const auto* x = static_cast<const close_key_t*>(a);
  const auto* y = static_cast<const close_key_t*>(b);
  if (x->endpoint != y->endpoint) return x->endpoint < y->endpoint ? -1 : 1;
  if (x->instance != y->instance) return x->instance < y->instance ? -1 : 1;
  return 0;
}

int32 close_get_vnode_offset(int) { return static_cast<int32>(offsetof(close_entry_t, node)); }
int32 close_get_vlink_offset(int) { return static_cast<int32>(offsetof(close_entry_t, link)); }
int32 close_get_key_offset(int index) {
  return static_cast<int32>(index == 0 ? offsetof(close_entry_t, key) : offsetof(close_entry_t, expiry));
}

void close_set_init(close_set_t* set) {
  vtree_init(&set->entries, close_get_vnode_offset(0), close_key_t_cmp,
             close_get_key_offset(0) - close_get_vnode_offset(0));
  vlist_init(&set->by_expiry, close_get_vlink_offset(0), uns32_cmp,
             close_get_key_offset(1) - close_get_vlink_offset(0));
}

namespace {

void closeFree(close_set_t* set, close_entry_t* e) {
  vtree_remove(&set->entries, e);
  vlist_remove(&set->by_expiry, e);
  ufree(e);
}

int closeAdd(close_set_t* set, uns64 endpoint, uns32 instance, uns32 expiry, const char* file,
             int32 line) {
  close_key_t key = {endpoint, instance};
  if (auto* old = static_cast<close_entry_t*>(vtree_lookup(&set->entries, &key))) closeFree(set, old);
  auto* e = make<close_entry_t>();
  if (!e) return -2;
  e->key = key;
  e->expiry = expiry;
  e->file = file;
  e->line = line;
  vlist_insert(&set->by_expiry, e);
  vtree_insert(&set->entries, e);
  return 0;
}

}  // namespace

int close_set_insert(close_set_t* set, uns64 endpoint, uns32 instance, uns32 time_last_arrival,
                     uns32 now, const char* file, int32 line) {
  close_set_release_expired(set, now);
  uns32 expiry = time_last_arrival + CLOSE_SET_LIFETIME;
  if (static_cast<int32>(expiry - now) < 0) return 0;
  return closeAdd(set, endpoint, instance, expiry, file, line);
}

int close_set_lookup(const close_set_t* set, uns64 endpoint, uns32 instance) {
  close_key_t key = {endpoint, instance};
  return vtree_lookup(&set->entries, &key) ? 1 : 0;
}

void close_set_release_expired(close_set_t* set, uns32 now) {
  while (auto* e = static_cast<close_entry_t*>(vlist_peek_head(&set->by_expiry))) {
    if (!due(e->expiry, now)) break;
    closeFree(set, e);
  }
}

int32 close_set_get_size(const close_set_t* set) { return vtree_get_size(&set->entries); }

void close_set_destroy_buffer(close_set_t* set, buffer_t* buffer, uns32 now) {
  if (buffer) buffer_append_uns64(buffer, static_cast<uns64>(vtree_get_size(&set->entries)));
  while (auto* e = static_cast<close_entry_t*>(vlist_peek_head(&set->by_expiry))) {
    if (buffer) {
      buffer_append_uns64(buffer, e->key.endpoint);
      buffer_append_uns32(buffer, e->key.instance);
      buffer_append_offset_uns32(buffer, e->expiry, now);
    }
    closeFree(set, e);
  }
}

int close_set_create_buffer(close_set_t* set, buffer_t* buffer, uns32 now) {
  uns64 count = 0;
  buffer_read_uns64(buffer, &count);
  // Each entry takes 16 bytes: a count beyond the bytes present is refused
  // before anything is allocated for it.
  if (buffer->overflow || count > static_cast<uns64>(buffer_bytes_remaining(buffer)) / 16) {
    buffer->overflow = 1;
    return -1;
  }
  for (uns64 i = 0; i < count; ++i) {
    uns64 endpoint = 0;
    uns32 instance = 0, expiry = 0;
    buffer_read_uns64(buffer, &endpoint);
    buffer_read_uns32(buffer, &instance);
    buffer_read_offset_uns32(buffer, &expiry, now);
    if (buffer->overflow) return -1;
    if (closeAdd(set, endpoint, instance, expiry, kRouteTableFile, 0) != 0) return -2;
  }
  return 0;
}

// ---- ICMP -------------------------------------------------------------------------

void buffer_read_ip_header(buffer_t* buffer, ip* h) {
  int32 start = buffer_get_position(buffer);
  buffer_read_uns8(buffer, &h->version_length);
  buffer_read_uns8(buffer, &h->tos);
  buffer_read_uns16(buffer, &h->total_length);
  buffer_read_uns16(buffer, &h->id);
  buffer_read_uns16(buffer, &h->fragment);
  buffer_read_uns8(buffer, &h->ttl);
  buffer_read_uns8(buffer, &h->protocol);
  buffer_read_uns16(buffer, &h->checksum);
  buffer_readm_uns8(buffer, h->source, 4);
  buffer_readm_uns8(buffer, h->destination, 4);
  if (buffer->overflow) return;
  // Options are skipped; a length below the fixed 20 bytes is malformed.
  int32 length = 4 * (h->version_length & 0x0F);
  if (length < 20) {
    buffer->overflow = 1;
    return;
  }
  if (start + length > buffer->size) {
    buffer->overflow = 1;
    return;
  }
  buffer->position = start + length;
}

int icmp_parse(const uns8* data, int32 length, icmp_info_t* info) {
  std::memset(info, 0, sizeof *info);
  buffer_t b;
  buffer_init_read(&b, data, length, BUFFER_BIG_ENDIAN);
  ip outer{};
  buffer_read_ip_header(&b, &outer);
  uns8 type = 0, code = 0;
  uns16 checksum = 0;
  uns32 rest = 0;
  buffer_read_uns8(&b, &type);
  buffer_read_uns8(&b, &code);
  buffer_read_uns16(&b, &checksum);
  buffer_read_uns32(&b, &rest);
  if (b.overflow || outer.protocol != 1 || (outer.version_length >> 4) != 4) return -1;
  info->type = type;
  info->code = code;
  if (type < 3 || (type > 4 && type != 11)) return 0;
  ip inner{};
  buffer_read_ip_header(&b, &inner);
  uns16 sport = 0, dport = 0, ulen = 0, usum = 0;
  buffer_read_uns16(&b, &sport);
  buffer_read_uns16(&b, &dport);
  buffer_read_uns16(&b, &ulen);
  buffer_read_uns16(&b, &usum);
  if (b.overflow || inner.protocol != 17 || (inner.version_length >> 4) != (outer.version_length >> 4))
    return -1;
  std::memcpy(info->source_address, inner.source, 4);
  info->source_port = sport;
  std::memcpy(info->destination_address, inner.destination[0] == 0 ? outer.source : inner.destination, 4);
  info->destination_port = dport;
  return 0;
}

int drdp_process_icmp(drdp_t* drdp, const uns8* data, int32 length) {
  icmp_info_t info;
  if (length < 6 || icmp_parse(data + 6, length - 6, &info) != 0) return -1;
  if (info.type != 3 && info.type != 4 && info.type != 11) return 0;
  const drdp_addr_t* bound = drdp_get_bind_address(drdp);
  if (bound->address[0] != 0 &&
      (std::memcmp(info.source_address, bound->address, 4) != 0 || info.source_port != bound->port))
    return -1;
  if (info.type == 3 && (info.code == 3 || info.code == 1)) {
    drdp_addr_t peer;
    std::memcpy(peer.address, info.destination_address, 4);
    peer.port = info.destination_port;
    drdp_route_terminate(drdp, &peer, CONNECTION_REASON_UNREACHABLE);
  }
  return 0;
}
