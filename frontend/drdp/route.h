// Routes: the transport's path to one transport port at one UDP address,
// which gathers its connections' segments into paced datagrams.
#pragma once

#include "frontend/drdp/buffer.h"

struct route_t;
struct connection_t;

// Reasons a route ends its connections with.
enum {
  ROUTE_REASON_PROTOCOL_UNREACHABLE = 14,  // the peer speaks another protocol version
  ROUTE_REASON_PORT_UNREACHABLE = 15,      // the peer's transport port is gone
};

// Terminates every connection of the route that has a hardware end and marks
// the route terminated.
void route_terminate(route_t* route, int32 reason);
// Counts a received datagram of that many bytes plus 28.
void route_record_arrival(route_t* route, int32 bytes);
// The route's connections in desired-flush-time order.
connection_t* route_get_first_connection(route_t* route);
connection_t* route_get_next_connection(route_t* route, connection_t* connection);
