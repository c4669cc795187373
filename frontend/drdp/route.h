// Routes: the transport's path to one transport port at one UDP address.
// A route, not its connections, decides when a datagram leaves and what goes
// into it: pending resets, forwarded segments and one segment from each due
// connection, paced by the route's own bandwidth bucket.
#pragma once

#include "frontend/drdp/bandwidth.h"
#include "frontend/drdp/buffer.h"
#include "frontend/drdp/message.h"
#include "frontend/drdp/vtree.h"

struct drdp_t;
struct connection_t;
struct segment_header_t;

// Reasons a route ends its connections with.
enum {
  ROUTE_REASON_PROTOCOL_UNREACHABLE = 14,  // the peer speaks another protocol version
  ROUTE_REASON_PORT_UNREACHABLE = 15,      // the peer's transport port is gone
};

enum {
  ROUTE_NODE_MAX = 2,
  ROUTE_KEY_MAX = 2,
  ROUTE_DEFAULT_BPS = 3000,
  ROUTE_DEFAULT_QUEUE_MAX = 300,
  ROUTE_IDLE_FLUSH = 86400000,  // a day: when a route with nothing to do looks again
};

// One pending connection reset (32 bytes, a value of a set).
struct reset_connection_t {
  uns64 source;
  uns64 destination;
  int32 flags;  // bit 0: instance present, bit 1: remote instance present
  uns32 instance;
  uns32 instance_remote;
  uns32 pad;
};
static_assert(sizeof(reset_connection_t) == 32, "a reset is 32 bytes");

struct reset_endpoint_t {
  uns64 endpoint;
};

struct route_t {
  char tag[4];  // "ROUT" while valid, "NULL" once destroyed
  vnode_t node[ROUTE_NODE_MAX];  // 0: by desired flush time, 1: by address
  drdp_t* drdp;
  uns32 desired_flush_time;  // key 0
  uns64 address;             // key 1: the hardware endpoint identifier
  message_list_t queue;      // forwarded segments
  vtree_t connections;       // by their desired flush time
  vset_t reset_connections;
  vset_t reset_endpoints;
  bandwidth_t bandwidth;
  int32 terminated;
  int32 loss;
  int32 latency;
  int32 jitter;
  uns32 flush_number;
};

int reset_connection_cmp(const void* a, const void* b);
int reset_endpoint_cmp(const void* a, const void* b);

int route_create(route_t** out, drdp_t* drdp, uns64 address);
void route_destroy(route_t* route);
int route_is_valid(const route_t* route);
int32 route_get_vnode_offset(int index);
int32 route_get_key_offset(int index);  // counted from the route's start
drdp_t* route_get_drdp(const route_t* route);
uns32 route_get_desired_flush_time(const route_t* route);
int route_is_terminated(const route_t* route);
uns64 route_get_address(const route_t* route);

// The route's connections in desired-flush-time order.
connection_t* route_get_first_connection(route_t* route);
connection_t* route_get_next_connection(route_t* route, connection_t* connection);
void route_link_connection(route_t* route, connection_t* connection);
void route_unlink_connection(connection_t* connection);
// Re-places the connection after its wishes changed, then the route.
void route_resort(connection_t* connection);
void connections_by_desired_flush_time_resort(vtree_t* tree, connection_t* connection);
void route_recalc_desired_flush_time(route_t* route);
// 1 when the route holds no connection, no pending reset and no queued
// segment.
int route_destroy_check(const route_t* route);
// Terminates every connection of the route that has a hardware end and marks
// the route terminated.
void route_terminate(route_t* route, int32 reason);
void route_send_reset_connection(route_t* route, uns64 source, uns64 destination, int32 flags,
                                 uns32 instance, uns32 instance_remote);
void route_send_reset_endpoint(route_t* route, uns64 endpoint);
// Builds and sends one datagram; 1 when a datagram went out, else 0.
int route_flush(route_t* route);
void route_flush_reset_connection(route_t* route, buffer_t* buffer);
void route_flush_reset_endpoint(route_t* route, buffer_t* buffer);
// Queues a segment received for another instance, to be passed on.
int route_forward_segment(route_t* route, segment_header_t* header, buffer_t* buffer);
void route_set_simulated(route_t* route, int32 loss, int32 latency, int32 jitter);
void route_set_bps_limit(route_t* route, int32 bps);
int32 route_get_bps_limit(const route_t* route);
int32 route_get_bps_sent(const route_t* route);
int32 route_get_bps_recv(const route_t* route);
// Counts a received datagram of that many bytes plus 28.
void route_record_arrival(route_t* route, int32 bytes);
// The header's three identifiers for a log line.
char* segment_header_print(const segment_header_t* header, char* text, int32 size);
