// Stand-ins for the parts of the datagram transport that come with its route
// engine (connections, endpoints' segment handling, routes, bandwidth
// pacing, the route cache and ICMP reports). Each records its call and does
// the least its caller needs.
#include "frontend/drdp/bandwidth.h"
#include "frontend/drdp/connection.h"
#include "frontend/drdp/drdp.h"
#include "frontend/drdp/route.h"

namespace {
struct Calls {
  int bandwidth_send = 0, bandwidth_recv = 0, route_terminate = 0, route_record_arrival = 0,
      handle_segment = 0, process_icmp = 0, remap = 0;
} calls;
}  // namespace

void bandwidth_send(bandwidth_t*, uns32, int32) { ++calls.bandwidth_send; }
void bandwidth_recv(bandwidth_t*, uns32, int32) { ++calls.bandwidth_recv; }

void route_terminate(route_t*, int32) { ++calls.route_terminate; }
void route_record_arrival(route_t*, int32) { ++calls.route_record_arrival; }
connection_t* route_get_first_connection(route_t*) { return nullptr; }
connection_t* route_get_next_connection(route_t*, connection_t*) { return nullptr; }

endpoint_t* connection_get_endpoint(const connection_t*) { return nullptr; }
uns64 connection_get_dst(const connection_t*) { return DRDP_ENDPOINT_INVALID; }
const char* connection_get_app_info(const connection_t*) { return nullptr; }

// Consumes the segment so that the next one can be read.
int drdp_handle_segment(drdp_t* drdp, buffer_t* buffer, uns64 source) {
  ++calls.handle_segment;
  segment_header_t header;
  buffer_read_segment_header(buffer, &header, source, DRDP_ENDPOINT_LOCAL);
  buffer_skip(buffer, static_cast<int32>(header.length));
  return 0;
}

int drdp_process_icmp(drdp_t*, const uns8*, int32) {
  ++calls.process_icmp;
  return 0;
}

// With no route cache every address is its own route address.
void drdp_remap_address_to_route(drdp_t*, const drdp_addr_t* address, drdp_addr_t* out) {
  ++calls.remap;
  *out = *address;
}

void drdp_remap_route_to_address(drdp_t*, const drdp_addr_t* address, drdp_addr_t* out) {
  ++calls.remap;
  *out = *address;
}
