// Four small tables of the transport, each with its own lifetime rule: the
// route table (which peer owns which software endpoint identifiers), the
// route cache (the address a peer is known by against the address its
// datagrams really travel through), the closed set (recently closed
// connections, so late segments are recognised), and the reader of ICMP
// errors that end the routes to an unreachable peer.
#pragma once

#include "frontend/drdp/buffer.h"
#include "frontend/drdp/vtree.h"

struct drdp_t;
struct drdp_addr_t;

// Plain unsigned order of 64-bit endpoint identifiers. Identifiers of every
// kind share one tree (hardware ones near the top of the number range,
// software ones below 2^32), so the wrap-around order of sequence numbers
// would not be a consistent order here.
int drdp_id_cmp(const void* a, const void* b);

// ---- route table ----------------------------------------------------------------

struct uns64_range_t {
  uns64 lo;
  uns64 hi;  // inclusive
};

// Ranges in position order; overlapping ranges compare equal, so a lookup
// with a one-identifier range finds the entry that contains it.
int uns64_range_t_cmp(const void* a, const void* b);

struct route_table_entry_t {
  vnode_t node;
  uns64_range_t range;
  uns64 value;  // 0: not assigned yet; otherwise the owner's identifier
};

struct route_table_t {
  uns64 lo;
  uns64 hi;
  vtree_t entries;
};

enum { ENDPOINT_BLOCK_SIZE = 2048 };

void route_table_init(route_table_t* table, uns64 lo, uns64 hi);
// -1 outside [lo, hi] or unassigned; 0 with the owner, or with all ones where
// the identifier was removed.
int route_table_find(const route_table_t* table, uns64 id, uns64* value);
void route_table_update(route_table_t* table, uns64 id, uns64 value);
void route_table_update_block(route_table_t* table, uns64 first, uns64 value);
// The range must lie inside one entry. Updating to all ones removes it.
void route_table_update_range(route_table_t* table, const uns64_range_t* range, uns64 value);
// 1 when the range lies wholly inside one entry (so it may be updated).
int route_table_can_update(const route_table_t* table, const uns64_range_t* range);
void route_table_destroy(route_table_t* table);
int32 rte_get_vnode_offset(int index);
int32 rte_get_key_offset(int index);

// ---- route cache ----------------------------------------------------------------

enum { ROUTE_CACHE_LIFETIME = 300000 };

struct drdp_addr_key_t {
  uns8 address[4];
  uns16 port;
};

struct route_cache_entry_t {
  vnode_t node[2];  // 0: by address, 1: by route address
  vlink_t link;     // by expiry
  drdp_addr_key_t address;
  drdp_addr_key_t route;
  uns32 expiry;
};

struct route_cache_t {
  vtree_t by_address;
  vtree_t by_route;
  vlist_t by_expiry;
};

int drdp_addr_t_cmp(const void* a, const void* b);
void route_cache_init(route_cache_t* cache);
void route_cache_touch(route_cache_t* cache, const drdp_addr_t* address, const drdp_addr_t* route,
                       uns32 now);
void route_cache_address_to_route(route_cache_t* cache, const drdp_addr_t* address,
                                  drdp_addr_t* route, uns32 now);
void route_cache_route_to_address(route_cache_t* cache, const drdp_addr_t* route,
                                  drdp_addr_t* address, uns32 now);
void route_cache_release_expired(route_cache_t* cache, uns32 now);
void route_cache_destroy(route_cache_t* cache);
int32 rce_get_vnode_offset(int index);
int32 rce_get_vlink_offset(int index);
int32 rce_get_key_offset(int index);

// ---- closed set -----------------------------------------------------------------

enum { CLOSE_SET_LIFETIME = 120000 };

struct close_key_t {
  uns64 endpoint;
  uns32 instance;
};

struct close_entry_t {
  vnode_t node;
  vlink_t link;
  close_key_t key;
  uns32 expiry;
  const char* file;  // where the connection was closed, for diagnostics
  int32 line;
};

struct close_set_t {
  vtree_t entries;
  vlist_t by_expiry;
};

int close_key_t_cmp(const void* a, const void* b);
void close_set_init(close_set_t* set);
int close_set_insert(close_set_t* set, uns64 endpoint, uns32 instance, uns32 time_last_arrival,
                     uns32 now, const char* file, int32 line);
int close_set_lookup(const close_set_t* set, uns64 endpoint, uns32 instance);
void close_set_release_expired(close_set_t* set, uns32 now);
int32 close_set_get_size(const close_set_t* set);
void close_set_destroy_buffer(close_set_t* set, buffer_t* buffer, uns32 now);
// Reads a saved set: 0, -2 without memory, -1 when the record does not fit
// the bytes present.
int close_set_create_buffer(close_set_t* set, buffer_t* buffer, uns32 now);
int32 close_get_vnode_offset(int index);
int32 close_get_vlink_offset(int index);
int32 close_get_key_offset(int index);

// ---- ICMP -------------------------------------------------------------------------

struct ip {
  uns8 version_length;
  uns8 tos;
  uns16 total_length;
  uns16 id;
  uns16 fragment;
  uns8 ttl;
  uns8 protocol;
  uns16 checksum;
  uns8 source[4];
  uns8 destination[4];
};

struct icmp_info_t {
  uns8 type;
  uns8 code;
  uns8 source_address[4];
  uns16 source_port;
  uns8 destination_address[4];
  uns16 destination_port;
};

void buffer_read_ip_header(buffer_t* buffer, ip* header);
int icmp_parse(const uns8* data, int32 length, icmp_info_t* info);
int drdp_process_icmp(drdp_t* drdp, const uns8* data, int32 length);
