// The transport's datagrams: endpoint identifiers, the segment header, the
// checksum trailer that carries the protocol version, the connectionless and
// notice datagrams, and the first steps of taking a received datagram apart;
// and the transport instance as far as those need it.
#pragma once

#include <cstdio>

#include "frontend/drdp/bandwidth.h"
#include "frontend/drdp/buffer.h"
#include "frontend/drdp/message.h"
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

// The transport instance, as far as sending and taking apart datagrams use
// it; its route table and route cache join it with the route engine.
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

// ---- parts of the instance built with the route engine ----------------------

int drdp_handle_segment(drdp_t* drdp, buffer_t* buffer, uns64 source);
int drdp_process_icmp(drdp_t* drdp, const uns8* data, int32 length);
void drdp_remap_address_to_route(drdp_t* drdp, const drdp_addr_t* address, drdp_addr_t* out);
void drdp_remap_route_to_address(drdp_t* drdp, const drdp_addr_t* address, drdp_addr_t* out);
