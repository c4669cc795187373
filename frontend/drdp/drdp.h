// The transport's datagrams: endpoint identifiers, the segment header, the
// checksum trailer that carries the protocol version, the connectionless and
// notice datagrams, and the first steps of taking a received datagram apart;
// and the transport instance as far as those need it.
#pragma once

#include <cstdio>

#include "frontend/drdp/bandwidth.h"
#include "frontend/drdp/buffer.h"
#include "frontend/drdp/message.h"
#include "frontend/drdp/route_table.h"
#include "frontend/drdp/usocket.h"
#include "frontend/drdp/vtree.h"

struct endpoint_t;
struct connection_t;
struct route_t;

enum { DRDP_PROTOCOL_VERSION = 2 };

// Transport ports that are never an instance's port.
enum {
  DRDP_PORT_CONNECTIONLESS = 0xFFFF,        // source of a connectionless datagram
  DRDP_PORT_SELF = 0xFFFE,                  // "whatever the receiver's port is"
  DRDP_PORT_PROTOCOL_UNREACHABLE = 0xFFFD,  // source of a protocol-unreachable notice
};

enum {
  DRDP_DATAGRAM_SIZE_MAX = 1500,  // what routes build
  DRDP_IP_UDP_HEADER = 28,        // counted with every datagram for pacing
  DRDP_TRAILER_SIZE = 4,
  DRDP_NOTICE_SIZE = 6,           // a port and a trailer
};

// Sending limits by message type.
enum {
  DRDP_SEND_SIZE_MAX_GUARANTEED = 524288,
  DRDP_SEND_SIZE_MAX_BEST_EFFORT = 1300,
  DRDP_SEND_SIZE_MAX_STATE = 1300,
};

static const uns64 DRDP_ENDPOINT_INVALID = 0xFFFFFFFFFFFFFFFFull;
static const uns64 DRDP_ENDPOINT_LOCAL = 0xFFFFFFFFFFFF0000ull;

// Segment header flags (bits 10-0 of the flags word are the body length).
enum {
  SEGMENT_HEADER_SEGMENT_BODY_SIZE = 2047,
  SEGMENT_HEADER_DST = 0x800,
  SEGMENT_HEADER_NO_SRC = 0x1000,
  SEGMENT_HEADER_INSTANCE = 0x2000,
  SEGMENT_HEADER_INSTANCE_PUSH = 0x4000,
  SEGMENT_HEADER_SRC_ADDR = 0x8000,
  SEGMENT_HEADER_RESET_CONNECTION = 0x10000,
  SEGMENT_HEADER_RESET_ENDPOINT = 0x20000,
  SEGMENT_HEADER_INSTANCE_REMOTE = 0x40000,
  SEGMENT_HEADER_INSTANCE_ACK_REQUEST = 0x80000,
};

// Segment body flags.
enum {
  SEGMENT_BODY_FLUSH_ACK = 0x01,
  SEGMENT_BODY_GUARANTEED_ACK = 0x02,
  SEGMENT_BODY_FLUSH_ACK_MASK = 0x04,
  SEGMENT_BODY_GUARANTEED_ACK_MASK = 0x08,
  SEGMENT_BODY_STATE_ACKS = 0x10,
  SEGMENT_BODY_UNSETTLED = 0x20,
  SEGMENT_BODY_INSTANCE_ACK = 0x40,
};

// A UDP address as the transport keeps it: a.b.c.d as the bytes a, b, c, d,
// then the port.
struct drdp_addr_t {
  uns8 address[4];
  uns16 port;
};

struct segment_header_t {
  uns32 flags;
  uns32 length;
  uns32 instance;
  uns32 instance_remote;
  uns64 src_addr;
  uns64 src;
  uns64 dst;
};

enum { DRDP_ROLE_MASTER = 0, DRDP_ROLE_LEADER = 1, DRDP_ROLE_CLIENT = 2 };

enum {
  DRDP_LEADER_BPS = 2097152,        // masters, leaders and the connections between them
  DRDP_LEADER_QUEUE_MAX = 65000,
  DRDP_CLIENT_BPS = 3000,
  DRDP_CLIENT_QUEUE_MAX = 300,
  // Connections a peer's UDP address may make here by sending segments.
  DRDP_CONNECTIONS_PER_ADDRESS_MAX = 1024,
};

typedef void (*drdp_leader_callback_t)(drdp_t* drdp, connection_t* connection);
typedef void (*drdp_endpoint_destroyed_callback_t)(drdp_t* drdp, uns64 id);

struct drdp_leader_t {
  vnode_t node;
  uns64 id;
  connection_t* connection;
};

// One running transport: its sockets, endpoints, connections, routes, the
// arrival queue the application reads, the clock and its role in a group.
struct drdp_t {
  char tag[4];  // "DRDP"; "NULL" once destroyed
  usocket_t* sockets[2];  // 0: UDP, 1: ICMP
  int32 socket_count;
  int32 next_socket;
  vtree_t endpoints;
  vtree_t routes_by_flush_time;
  vtree_t routes_by_address;  // keyed by hardware endpoint identifier
  message_list_t arrivals;    // message link 1
  vtree_t leaders;
  vtree_t connections;
  route_table_t route_table;
  route_cache_t route_cache;
  bandwidth_t bandwidth;
  uns32 time;
  int32 role;
  uns32 bytes_received;
  uns32 bytes_sent;
  uns32 window_start;
  uns32 time_last_receive;
  uns32 time_last_flush;
  drdp_addr_t bind_address;
  struct {
    uns64 next;
    uns64 remaining;
  } endpoint_block[2];
  endpoint_t* system_endpoint;
  void* app_ptr;
  drdp_leader_callback_t leader_add;
  drdp_leader_callback_t leader_remove;
  drdp_endpoint_destroyed_callback_t endpoint_destroyed;
  connection_t* master_connection;
  uns8* admission_data;
  int32 admission_size;
  FILE* log;  // time-stamped lines, or null
  int32 do_not_send;
};

// ---- endpoint identifiers -----------------------------------------------------

int drdp_is_hardware_endpoint(uns64 id);
int drdp_is_local_hardware_endpoint(uns64 id);
int drdp_is_remote_hardware_endpoint(uns64 id);
int drdp_is_software_endpoint(uns64 id);
int drdp_is_endpoint(uns64 id);
void drdp_address_to_endpoint(const uns8* address, uns16 udp_port, uns16 transport_port,
                              uns64* out);
void drdp_endpoint_to_address(uns64 id, uns8* address, uns16* udp_port, uns16* transport_port);
void drdp_addr_to_ipaddress(const drdp_addr_t* from, ipaddress_t* to);
void ipaddress_to_drdp_addr(const ipaddress_t* from, drdp_addr_t* to);

// Printed forms: "(invalid)", "local:%u", "%u.%u.%u.%u:%u:%u", "0x%x".
enum { DRDP_FORMAT_SIZE = 48 };
char* drdp_format_endpoint(char* text, uns64 id);
char* drdp_format_endpoint1(uns64 id);
char* drdp_format_endpoint2(uns64 id);
char* drdp_format_endpoint3(uns64 id);
char* drdp_format_endpoint4(uns64 id);
// "%u.%u.%u.%u:%u"
char* drdp_format_addr(char* text, const drdp_addr_t* address);
char* drdp_format_addr1(const drdp_addr_t* address);
char* drdp_format_addr2(const drdp_addr_t* address);
char* drdp_format_addr3(const drdp_addr_t* address);

// ---- checksum and version -----------------------------------------------------

uns32 drdp_crc(uns32 crc, const void* bytes, int32 count);
uns32 drdp_crc_table_get(int index);
// The version whose table entry equals the value (the expected one first,
// then those within four of it), or -1.
int drdp_crc_table_lookup(uns32 value, int expected_version);
// Reads the trailer at the buffer's end, shortens the buffer by it and
// returns the version, or -1 when fewer than 4 bytes are left.
int drdp_consume_crc_get_protocol_version(buffer_t* buffer);
// Appends the trailer of the given version to the bytes written so far.
void drdp_append_trailer(buffer_t* buffer, int version);

// ---- segment headers ------------------------------------------------------------

void buffer_append_segment_header(buffer_t* buffer, segment_header_t* header);
void buffer_read_segment_header(buffer_t* buffer, segment_header_t* header, uns64 default_src_addr,
                                uns64 default_dst);
void buffer_append_size(buffer_t* buffer, int32 size);
void buffer_read_size(buffer_t* buffer, int32* size);

// ---- taking a datagram apart ----------------------------------------------------

// What a received datagram (without its 6-byte source form) is.
enum {
  DRDP_DATAGRAM_SEGMENTS,              // for this instance: zero or more sound segments
  DRDP_DATAGRAM_CONNECTIONLESS,
  DRDP_DATAGRAM_PROTOCOL_UNREACHABLE,  // a notice (acted on only for another version)
  DRDP_DATAGRAM_PORT_UNREACHABLE,      // a notice
  DRDP_DATAGRAM_DAMAGED,               // trailer mismatch, or too short for one
  DRDP_DATAGRAM_OTHER_VERSION,
  DRDP_DATAGRAM_WRONG_PORT,            // for a transport port that is not here
  DRDP_DATAGRAM_MALFORMED,             // a segment runs past the end or names no endpoint
};

struct drdp_datagram_t {
  int kind;
  int version;               // -1 when the trailer did not check
  uns16 source_port;
  uns16 destination_port;
  uns64 source;              // (address, UDP port, source port)
  int32 size;                // the datagram without its trailer
  int32 segments_offset;     // where the first segment starts
  int32 segment_count;
};

// Reads a datagram from the (already mapped) source address for an instance
// whose system endpoint is given, checking every segment header before
// anything is acted on. Returns the kind.
int drdp_parse_datagram(const uns8* datagram, int32 size, const drdp_addr_t* source,
                        uns64 system_endpoint, drdp_datagram_t* out);

// ---- the instance's datagrams ---------------------------------------------------

int drdp_is_valid(const drdp_t* drdp);
uns32 drdp_get_time(const drdp_t* drdp);
endpoint_t* drdp_get_system_endpoint(const drdp_t* drdp);
uns16 drdp_get_port_drdp(const drdp_t* drdp);
FILE* drdp_get_log(const drdp_t* drdp);
// Appends the instance's log lines to the file at the path: 0, or -1 when it
// cannot be opened. A null path closes the log.
int drdp_set_log_file(drdp_t* drdp, const char* path);
void drdp_arrival_enqueue(drdp_t* drdp, message_t* message);
void drdp_arrival_remove(drdp_t* drdp, message_t* message);

// Appends the trailer and sends the datagram: 0, or -1 when the buffer has
// no room for the trailer (nothing is sent).
int drdp_crc_send(drdp_t* drdp, const drdp_addr_t* address, buffer_t* buffer, int loss,
                  int latency, int jitter);
int drdp_process_packet(drdp_t* drdp, const uns8* bytes, int32 count);
int drdp_process_udp(drdp_t* drdp, const uns8* bytes, int32 count);
int drdp_process_connectionless(drdp_t* drdp, const drdp_addr_t* source, buffer_t* buffer);
void drdp_send_drdp_port_unreachable(drdp_t* drdp, const drdp_addr_t* address, uns16 port);
void drdp_send_drdp_proto_unreachable(drdp_t* drdp, const drdp_addr_t* address);

// ---- the instance ------------------------------------------------------------------

int drdp_create_client(drdp_t** out, const drdp_addr_t* bind, uns32 start_time, int do_not_send);
int drdp_create_master(drdp_t** out, const drdp_addr_t* bind, uns32 start_time, int do_not_send,
                       void* app_ptr, drdp_leader_callback_t leader_add,
                       drdp_leader_callback_t leader_remove,
                       drdp_endpoint_destroyed_callback_t endpoint_destroyed,
                       const void* admission, int32 size);
int drdp_create_leader(drdp_t** out, const drdp_addr_t* bind, const drdp_addr_t* master,
                       uns32 start_time, int do_not_send, void* app_ptr,
                       drdp_leader_callback_t leader_add, drdp_leader_callback_t leader_remove,
                       drdp_endpoint_destroyed_callback_t endpoint_destroyed,
                       const void* admission, int32 size);
int drdp_create_addr(drdp_t** out, const drdp_addr_t* bind, int32 role, uns32 start_time,
                     int do_not_send, void* app_ptr, drdp_leader_callback_t leader_add,
                     drdp_leader_callback_t leader_remove,
                     drdp_endpoint_destroyed_callback_t endpoint_destroyed, int32 bps_limit,
                     int32 queue_size_max);
// Releases the instance with everything it still holds.
void drdp_destroy(drdp_t* drdp);
uns16 drdp_port_from_start_time(uns32 start_time);
void drdp_set_time(drdp_t* drdp, uns32 now);
// Reads one datagram (the 6-byte source form first): 0 with one, -1 without.
// A wait above 0 waits up to that many milliseconds for one to arrive.
int drdp_receive_packet(drdp_t* drdp, void* buffer, int32 size, int32* length, int32 wait);
void drdp_flush(drdp_t* drdp);
// The next arrived message, which the caller destroys, or null.
message_t* drdp_receive(drdp_t* drdp);
int drdp_send_addr(drdp_t* drdp, const drdp_addr_t* addresses, int32 count, const void* data,
                   int32 size);
int drdp_endpoint_transfer(drdp_t* drdp, endpoint_t* endpoint, uns64 leader, const void* data,
                           int32 size);
void drdp_validate_send(int32 size, int32 type);

int drdp_endpoint_create(drdp_t* drdp, endpoint_t** out);
int drdp_endpoint_destroy(endpoint_t* endpoint);
endpoint_t* drdp_find_endpoint(const drdp_t* drdp, uns64 id);
int drdp_endpoint_is_local(const drdp_t* drdp, uns64 id);
int drdp_has_endpoint(const drdp_t* drdp, const endpoint_t* endpoint);
connection_t* drdp_get_master_connection(const drdp_t* drdp);
int drdp_is_client(const drdp_t* drdp);
void* drdp_get_app_ptr(const drdp_t* drdp);
void drdp_set_app_ptr(drdp_t* drdp, void* app_ptr);
const drdp_addr_t* drdp_get_bind_address(const drdp_t* drdp);
uns16 drdp_get_port_udp(const drdp_t* drdp);
void drdp_set_port_udp(drdp_t* drdp, uns16 port);
int32 drdp_get_bps_sent(const drdp_t* drdp);
int32 drdp_get_bps_recv(const drdp_t* drdp);
float drdp_get_flush_interval(const drdp_t* drdp);
int drdp_get_route(drdp_t* drdp, uns64 id, route_t** out);
void drdp_route_destroy(route_t* route);
void drdp_resort(route_t* route);
void routes_by_desired_flush_time_resort(vtree_t* tree, route_t* route);
uns64 drdp_get_route_endpoint(drdp_t* drdp, uns64 id);
int drdp_get_sw_endpoint_status(const drdp_t* drdp, uns64 id);
void drdp_route_override(drdp_t* drdp, uns64 from, uns64 to);
void drdp_route_terminate(drdp_t* drdp, const drdp_addr_t* address, int32 reason);
int drdp_handle_segment(drdp_t* drdp, buffer_t* buffer, uns64 source);
void drdp_handle_segment_endpoint_not_local(drdp_t* drdp, segment_header_t* header,
                                            buffer_t* buffer);
void drdp_send_reset_connection(drdp_t* drdp, const segment_header_t* header);
void drdp_send_reset_endpoint(drdp_t* drdp, const segment_header_t* header);
void drdp_connection_insert(drdp_t* drdp, connection_t* connection);
void drdp_connection_remove(connection_t* connection);
void drdp_re_route_connections_to_endpoint(drdp_t* drdp, uns64 id, uns64 route_endpoint);
void drdp_terminate_connections_to_endpoint(drdp_t* drdp, uns64 id);
void drdp_close_connections_to_endpoint(drdp_t* drdp, uns64 id);
void drdp_reconcile_local_endpoints(drdp_t* drdp, endpoint_t* endpoint);
// Connections whose route leads to this UDP address (any transport port).
int32 drdp_connections_from_address(drdp_t* drdp, uns64 id);
int drdp_namelookup(const char* name, drdp_addr_t* out);
int drdp_gethostname(char* text, int size);
int drdp_get_local_address(uns8* address);
void default_callback_leader_add(drdp_t* drdp, connection_t* connection);
void default_callback_leader_remove(drdp_t* drdp, connection_t* connection);
void drdp_remap_address_to_route(drdp_t* drdp, const drdp_addr_t* address, drdp_addr_t* out);
void drdp_remap_route_to_address(drdp_t* drdp, const drdp_addr_t* address, drdp_addr_t* out);

// ---- system messages, identifier blocks and leaders ------------------------------------

enum {
  DRDP_SYSTEM_LEADER_LIST = 1,
  DRDP_SYSTEM_CONNECT_TO_LEADER = 2,
  DRDP_SYSTEM_LEADER_REMOVED = 3,
  DRDP_SYSTEM_LEADER_WELCOME = 4,
  DRDP_SYSTEM_LEADER_HELLO = 5,
  DRDP_SYSTEM_LEADER_LOST = 6,
  DRDP_SYSTEM_LEADER_JOIN = 7,
  DRDP_SYSTEM_ENDPOINT_TRANSFER = 17,
  DRDP_SYSTEM_KEEPALIVE = 18,
  DRDP_SYSTEM_ENDPOINT_INFO = 19,
  DRDP_SYSTEM_ENDPOINT_INFO_MASTER = 20,
  DRDP_SYSTEM_ENDPOINT_DESTROYED = 21,
  DRDP_SYSTEM_ENDPOINT_UNREACHABLE = 22,
  DRDP_SYSTEM_BLOCK_REQUEST = 32,
  DRDP_SYSTEM_BLOCK_GRANT = 33,
  DRDP_SYSTEM_BLOCK_RECEIVED = 34,
  DRDP_SYSTEM_BLOCK_OWNER = 35,
  DRDP_SYSTEM_MASTER_BLOCK = 36,
  DRDP_SYSTEM_ROUTE_TABLE = 48,
};

void drdp_invalidate_range(drdp_t* drdp, const uns64_range_t* range);
void drdp_invalidate_all_endpoints_owned_by_leader(drdp_t* drdp, uns64 leader);
void drdp_handle_endpoint_info(drdp_t* drdp, uns64 id, uns64 owner);
void drdp_handle_endpoint_destroyed(drdp_t* drdp, uns64 id, uns64 reporter);
int drdp_leader_add(drdp_t* drdp, connection_t* connection);
void drdp_leader_remove(drdp_t* drdp, uns64 id);
int drdp_leader_add_internal(drdp_t* drdp, uns64 id, connection_t* connection);
void drdp_leader_remove_internal(drdp_t* drdp, uns64 id);
void drdp_leader_set_connection(drdp_t* drdp, uns64 id, connection_t* connection);
int drdp_is_leader_endpoint(const drdp_t* drdp, uns64 id);
int drdp_get_leader_connections(const drdp_t* drdp, connection_t** out, int32 capacity);
void drdp_connection_terminate(drdp_t* drdp, uns64 remote, const void* data, int32 size);
void drdp_assign_endpoint_block_master(drdp_t* drdp);
int drdp_assign_endpoint_block(drdp_t* drdp, connection_t* connection);
int drdp_handle_block_transfer(drdp_t* drdp, uns64 start);
void drdp_handle_block_received(drdp_t* drdp, uns64 start, uns64 owner);
void drdp_append_route_table(const route_table_t* table, buffer_t* buffer, uns64 owner);
// Reads a route-table message into the table (which must be initialised):
// 0, or -1 for a malformed one (the table is then left as it was).
int drdp_slave_read_route_table(route_table_t* table, buffer_t* buffer, uns64 owner);
void drdp_master_send_route_table(drdp_t* drdp, connection_t* connection);
void drdp_process_system_message(drdp_t* drdp, message_t* message);
int32 leader_get_vnode_offset(int index);
int32 leader_get_key_offset(int index);
