// Connections: guaranteed, state and best-effort traffic between one local
// and one remote endpoint, carried over the route to the remote instance.
//
// Guaranteed messages are numbered, acknowledged cumulatively with a mask,
// retransmitted until acknowledged and delivered once and in order; long
// ones travel in pieces. A state channel carries only its newest value, sent
// as a delta against the newest value the peer acknowledged. Best-effort
// messages go once.
#pragma once

#include <cstdio>

#include "frontend/drdp/buffer.h"
#include "frontend/drdp/message.h"
#include "frontend/drdp/vtree.h"

struct endpoint_t;
struct route_t;
struct segment_header_t;

enum {
  CONNECTION_MAX_OUTSTANDING = 4096,
  CONNECTION_MAX_OUTSTANDING_STATE = 4096,
  CONNECTION_FLUSH_INCREMENT_MAX = 4096,
  STATE_CHANNEL_COUNT = 248,
  REFNUM_OFFSET_MAX = 32,
  CONNECTION_FLUSH_HISTORY = 1024,
  CONNECTION_RTT_SAMPLES = 16,
  CONNECTION_PIECE_SIZE = 1300,
  CONNECTION_KEY_COUNT = 2,
  CONNECTION_NODE_COUNT = 3,
  CONNECTION_IDLE_RESET = 120000,
  CONNECTION_IDLE_DESTROY = 360000,
  CONNECTION_KEEPALIVE = 30000,
  CONNECTION_INSTANCE_SEND_TIME = 120000,
  CONNECTION_ACK_DELAY = 100,
  CONNECTION_RETRANSMIT_SLACK = 100,
  CONNECTION_NEWEST_SETTLED = 17,
  CONNECTION_DISCONNECT_SIZE = 256,
  CONNECTION_TIMEOUT_START = 1000,
  CONNECTION_FAILURE_TIMEOUT = 5000,
  CONNECTION_ESTABLISHED_FAILURE_TIMEOUT = 30000,
  CONNECTION_MAX_MESSAGE_AGE = 60000,
  CONNECTION_FAR_FUTURE = 86400000,
  CONNECTION_STATE_BEGIN_MAX = 300,  // a state value starts at body positions 0 to 300
};

// Flags.
enum {
  CONNECTION_FLUSH_ACK_PENDING = 0x0001,
  CONNECTION_GUARANTEED_ACK_PENDING = 0x0002,
  CONNECTION_STATE_ACKS_PENDING = 0x0004,
  CONNECTION_INSTANCE_ACK_PENDING = 0x0008,
  CONNECTION_PEER_SETTLED = 0x0010,
  CONNECTION_INSTANCE_REMOTE = 0x0020,
  CONNECTION_INSTANCE_ACKNOWLEDGED = 0x0040,
  CONNECTION_INSTANCE_PUSH = 0x0080,
  CONNECTION_TERMINATED = 0x0100,
  CONNECTION_FLUSHED = 0x0200,
  CONNECTION_DEBUG = 0x0400,
  CONNECTION_CLOSED = 0x0800,
  CONNECTION_IN_SYNC = 0x1000,
  CONNECTION_ACKS_PENDING = 0x000F,
};

// Why a connection ended: the first data byte of its disconnect message.
enum {
  CONNECTION_REASON_UNREACHABLE = 1,
  CONNECTION_REASON_TIMEOUT = 2,
  CONNECTION_REASON_MESSAGE_AGE = 3,
  CONNECTION_REASON_RESET_ENDPOINT = 5,
  CONNECTION_REASON_RESET_CONNECTION = 6,
  CONNECTION_REASON_SEND_FAILED = 7,
  CONNECTION_REASON_STATE_WINDOW = 8,
  CONNECTION_REASON_CLOSED = 10,
  CONNECTION_REASON_INSTANCE_CHANGED = 11,
  CONNECTION_REASON_LEADER_LOST = 12,
  CONNECTION_REASON_LEADER_REMOVED = 13,
  CONNECTION_REASON_PROTOCOL = 14,
  CONNECTION_REASON_PORT = 15,
  CONNECTION_REASON_FILE_LINE = 16,
};

struct state_channel_t {
  message_t* latest;  // the pending value (queued or awaiting acknowledgement)
  uns16 tx;
  uns16 ack;
  uns16 rx;
  uns8 acks_to_send;
  uns8 tx_state;  // 0 nothing pending, 1 queued, 2 sent and unacknowledged
  message_seqnum_t tx_history;
  message_seqnum_t rx_history;
};

struct connection_t {
  char tag[4];  // "CONN" while alive, "NULL" once destroyed
  vnode_t node[CONNECTION_NODE_COUNT];  // endpoint's tree, instance's tree, route's tree
  endpoint_t* endpoint;
  route_t* route;
  void* app_ptr;
  char* app_info;
  uns64 local_id;
  uns64 remote_id;  // key 0
  char remote_name[48];
  uns32 instance_local;
  uns32 instance_remote;
  uns32 time_first_flush;
  uns32 time_last_flush;
  uns32 time_last_arrival;
  uns32 time_last_instance_arrival;
  uns32 time_last_guaranteed;
  uns32 desired_flush_time;  // key 1
  uns32 ack_deadline;
  message_list_t tx_queue;
  message_list_t sent_list;
  message_seqnum_t fragments;
  message_seqnum_t delayed;
  message_t* disconnect;
  uns32 flush_history[CONNECTION_FLUSH_HISTORY];
  uns16 flags;
  uns8 rtt_index;
  uns8 newest_in_a_row;
  uns16 timeout;
  uns16 rtt_samples[CONNECTION_RTT_SAMPLES];
  uns16 flush_tx;
  uns16 flush_rx;
  uns16 flush_ack;
  uns64 flush_ack_history;
  uns64 arrival_history;
  uns16 guaranteed_tx;
  uns16 guaranteed_rx;
  uns16 guaranteed_ack;
  uns64 guaranteed_ack_mask;
  uns32 failure_timeout;
  uns32 established_failure_timeout;
  uns32 max_message_age;
  uns32 last_route_flush_number;
  state_channel_t* state_channels;
};

// A parsed segment body.
struct segment_body_t {
  uns8 flags;
  uns16 ack_kinds;
  uns8 reack_channels[STATE_CHANNEL_COUNT];
  int32 reack_count;
  uns32 instance_ack;
  int newest;
  int guaranteed_ack_valid;
  int instance_ok;
  uns16 flush_number;
  uns16 flush_ack;
  uns16 guaranteed_ack;
  uns64 flush_ack_mask;
  uns64 guaranteed_ack_mask;
  struct {
    uns8 channel;
    uns16 seqnum;
  } state_ack[STATE_CHANNEL_COUNT + 1];
  message_list_t messages;
};

// ---- creation and identity ---------------------------------------------------------

int connection_create(connection_t** out, endpoint_t* endpoint, uns64 remote_id, uns32 instance,
                      int32 flags);
int connection_open(connection_t** out, endpoint_t* endpoint, uns64 dst);
void connection_init(connection_t* connection);
void connection_destroy(connection_t* connection);
int connection_is_valid(const connection_t* connection);
int32 connection_get_key_offset(int index);
int32 connection_get_vnode_offset(int index);

uns64 connection_get_src(const connection_t* connection);
uns64 connection_get_dst(const connection_t* connection);
endpoint_t* connection_get_endpoint(const connection_t* connection);
route_t* connection_get_route(const connection_t* connection);
void connection_set_route(connection_t* connection, route_t* route);
void* connection_get_app_ptr(const connection_t* connection);
void connection_set_app_ptr(connection_t* connection, void* app_ptr);
// The application's description of the connection, or null.
const char* connection_get_app_info(const connection_t* connection);
void connection_set_app_info(connection_t* connection, const char* text);
uns32 connection_get_instance_local(const connection_t* connection);
uns32 connection_get_instance_remote(const connection_t* connection);
uns32 connection_get_time_last_instance_arrival(const connection_t* connection);
uns32 connection_get_last_route_flush_number(const connection_t* connection);
uns32 connection_get_desired_flush_time(const connection_t* connection);
void connection_set_remote_id(connection_t* connection, uns64 remote_id);
int connection_is_sw_sw(const connection_t* connection);
int connection_is_closed(const connection_t* connection);
int connection_is_terminated(const connection_t* connection);
int connection_has_instance_remote(const connection_t* connection);
int connection_has_instance_ack(const connection_t* connection);
int connection_send_instance_push(const connection_t* connection);
int connection_get_debug(const connection_t* connection);
void connection_set_debug(connection_t* connection, int on);
int connection_send_instance_local(const connection_t* connection);
int connection_get_leader(const connection_t* connection);
FILE* connection_get_log(const connection_t* connection);
void connection_pf(const connection_t* connection, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void connection_set_failure(connection_t* connection, uns32 failure_timeout,
                            uns32 established_failure_timeout, uns32 max_message_age);
void connection_get_timeout(const connection_t* connection, uns16* out);
void connection_get_ping_time(const connection_t* connection, uns16* out);
void connection_get_arrival_number(const connection_t* connection, uns16* out);
void connection_get_arrival_history(const connection_t* connection, uns64* out);
void connection_get_ack_mask(const connection_t* connection, uns64* out);
uns32 connection_get_debug_time(const connection_t* connection);
void connection_set_bps_limit(connection_t* connection, int32 bps);
int32 connection_get_bps_limit(const connection_t* connection);
int32 connection_get_bps_sent(const connection_t* connection);
int32 connection_get_bps_recv(const connection_t* connection);
void connection_set_simulated(connection_t* connection, int32 loss, int32 latency, int32 jitter);

// ---- sending -----------------------------------------------------------------------

int connection_send(connection_t* connection, const void* data, int32 size, int32 type);
int connection_send_internal(connection_t* connection, const void* data, int32 size, int32 type);
int connection_send_guaranteed(connection_t* connection, const void* data, int32 size, int32 type);
int connection_send_state(connection_t* connection, const void* data, int32 size, int32 channel);
int connection_send_best_effort(connection_t* connection, const void* data, int32 size);
int connection_send_uns8(connection_t* connection, uns8 number);
int connection_send_uns8_uns64(connection_t* connection, uns8 number, uns64 a);
int connection_send_uns8_uns64_uns64(connection_t* connection, uns8 number, uns64 a, uns64 b);
int connection_send_uns8_uns64_uns64_uns64(connection_t* connection, uns8 number, uns64 a, uns64 b,
                                           uns64 c);
int connection_send_uns8_uns64_uns64_uns64_uns64(connection_t* connection, uns8 number, uns64 a,
                                                 uns64 b, uns64 c, uns64 d);

// ---- flushing, ordering, ending ------------------------------------------------------

// Writes one segment body: 0 written, -1 nothing may be sent now, -2 no room,
// -3 the connection (or its endpoint) was destroyed.
int connection_flush(connection_t* connection, buffer_t* body, uns32 route_flush_number);
void connection_recalc_desired_flush_time(connection_t* connection);
uns32 connection_message_get_desired_flush_time(const connection_t* connection,
                                                const message_t* message);
message_list_t* connection_get_next_message(connection_t* connection, uns32* time, int bounded);
int connection_append(connection_t* connection, buffer_t* buffer, message_list_t* list, uns16 flush);
int connection_append_message(connection_t* connection, buffer_t* buffer, message_t* message,
                              message_list_t* list, uns16 flush);
int connection_append_state(connection_t* connection, buffer_t* buffer, message_t* message,
                            message_list_t* list, uns16 flush);
int connection_idle_check(connection_t* connection);
void connection_tx_reset(connection_t* connection);
int connection_is_in_sync(connection_t* connection);
void connection_terminate(connection_t* connection, int32 flags, const void* data, int32 size);
void connection_terminate_reason(connection_t* connection, int32 flags, uns8 reason);
void connection_terminate_file_line(connection_t* connection, int32 flags, const char* file,
                                    int32 line);
// A fault of the peer: a connection with a hardware end is terminated with
// the code location; one between two software endpoints, which has no
// disconnect notice, is destroyed. 1 when the connection was destroyed.
int connection_violation(connection_t* connection, const char* file, int32 line);
void connection_send_reset(connection_t* connection);
void connection_close(connection_t* connection);
void connection_close_now(connection_t* connection);
void connection_free_outstanding(connection_t* connection);
int connection_allocate_state_channels(connection_t* connection);
void state_channel_init(state_channel_t* channel);
void conection_state_channel_fixup(connection_t* connection, message_list_t* list);
void connection_add_rtt_sample(connection_t* connection, uns32 sample);

// ---- receiving -----------------------------------------------------------------------

int connection_handle_segment(connection_t* connection, const segment_header_t* header,
                              buffer_t* buffer);
int connection_parse_segment_body(connection_t* connection, const segment_header_t* header,
                                  segment_body_t* body, buffer_t* buffer);
// 0, or -1 when the connection ended (terminated by a fault of the peer),
// -3 when it was destroyed.
int connection_record_segment(connection_t* connection, const segment_header_t* header,
                              segment_body_t* body);
// Schedules the body's acknowledgements and files its messages.
int connection_record_segment_messages(connection_t* connection, segment_body_t* body);
void connection_record_state_message(connection_t* connection, message_t* message, message_t* copy);
// A line about a body that failed its checks, in the instance's log.
void log_parse_failure(const connection_t* connection, uns16 flush, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void connection_record_acks(connection_t* connection, const segment_body_t* body);
void connection_record_flush_ack(connection_t* connection, uns16 flush);
void connection_record_guaranteed_ack(connection_t* connection, uns16 ack, uns64 mask);
void connection_record_state_acks(connection_t* connection, const segment_body_t* body);
int connection_record_message(connection_t* connection, message_t* message, message_list_t* list);
int connection_move_delayed_to_arrivals(connection_t* connection);
int connection_has_reliable(const connection_t* connection, uns16 seqnum);
int connection_handle_reset(connection_t* connection, const segment_header_t* header);
void connection_rx_reset(connection_t* connection);

// ---- snapshots and local joining -----------------------------------------------------

void connection_destroy_buffer(connection_t* connection, buffer_t* buffer);
// 0, -2 without memory, -1 for a record that does not fit the bytes present.
int connection_create_buffer(connection_t** out, endpoint_t* endpoint, buffer_t* buffer);
void compress_flush_time_history(buffer_t* buffer, const uns32* slots);
void compress_flush_time_history_verified(buffer_t* buffer, const uns32* slots);
void decompress_flush_time_history(buffer_t* buffer, uns32* slots);
void connection_short_circuit(connection_t* from, connection_t* to);
void connection_receive_list(connection_t* connection, message_list_t* list);
