// Transport messages: one block of data with its type, sequence number,
// endpoints, owner and the times the connection engine needs. A message sits
// in at most two lists at once and can be saved to a buffer and made again
// from it, keeping its age across transport instances whose clocks differ.
#pragma once

#include "frontend/drdp/buffer.h"
#include "frontend/drdp/vtree.h"

struct endpoint_t;
struct connection_t;

// Message types (the type byte).
enum {
  MESSAGE_TYPE_STATE_MAX = 247,  // 0 to 247: state channels
  MESSAGE_TYPE_CONNECTIONLESS = 248,
  MESSAGE_TYPE_SYSTEM = 249,
  MESSAGE_TYPE_FRAGMENT = 250,
  MESSAGE_TYPE_GUARANTEED = 251,
  MESSAGE_TYPE_BEST_EFFORT = 252,
  MESSAGE_TYPE_DISCONNECT = 253,
  MESSAGE_TYPE_CONNECT = 255,
};

enum { MESSAGE_SEQNUM_NONE = 0xFFFF };

struct message_t {
  char tag[4];      // "MESS" while the message lives, "NULL" once destroyed
  vlink_t link[2];  // 0: a connection list, state history or endpoint arrivals;
                    // 1: the instance's arrivals
  endpoint_t* endpoint;
  connection_t* connection;
  uns64 src;
  uns64 dst;
  int32 size;
  uns16 seqnum;  // the key of sorted message lists
  uns8 type;
  uns8 refnum_offset;
  uns16 flush;
  uns32 created;
  uns32 time;
  // the data bytes follow
};

// Lists of messages: in queue order, or sorted by seqnum (16-bit serial
// order), both over a message link.
typedef vlist_t message_list_t;
typedef vlist_t message_seqnum_t;

void message_list_init(message_list_t* list, int link_index);
void message_seqnum_init(message_seqnum_t* list);

int message_create(message_t** out, endpoint_t* endpoint, connection_t* connection, uns64 src,
                   uns64 dst, const void* data, int32 size, uns8 type, uns16 seqnum, uns32 time);
int message_duplicate(message_t** out, const message_t* message);
void message_destroy(message_t* message);
// With a buffer, first writes the saved record.
void message_destroy_buffer(message_t* message, buffer_t* buffer);
// Reads a saved record: 0, -2 without memory, or -1 for a record that does
// not fit the bytes present (the buffer's overflow flag is then set and no
// message is made).
int message_create_buffer(message_t** out, endpoint_t* endpoint, connection_t* connection,
                          buffer_t* buffer);
int message_is_valid(const message_t* message);

uns8 message_get_type(const message_t* message);
uns8* message_get_data(message_t* message);
int32 message_get_size(const message_t* message);
uns16 message_get_seqnum(const message_t* message);
uns32 message_get_time(const message_t* message);
uns32 message_get_created(const message_t* message);
uns8 message_get_refnum_offset(const message_t* message);
uns16 message_get_flush(const message_t* message);
endpoint_t* message_get_endpoint(const message_t* message);
connection_t* message_get_connection(const message_t* message);
uns64 message_get_src(const message_t* message);
uns64 message_get_dst(const message_t* message);
void message_set_seqnum(message_t* message, uns16 seqnum);
void message_set_time(message_t* message, uns32 time);
void message_set_refnum_offset(message_t* message, uns8 offset);
void message_set_flush(message_t* message, uns16 flush);
void message_set_connection(message_t* message, connection_t* connection);

// Where link i lies in a message, and where key 0 (the seqnum) lies.
int32 message_get_vlink_offset(int index);
int32 message_get_key_offset(int index);

int message_list_contains_type_seqnum(const message_list_t* list, uns8 type, uns16 seqnum);
// Destroys messages from the head while the head's seqnum is older than the
// given one.
void message_seqnum_remove_thru(message_seqnum_t* list, uns16 seqnum);
// 1 when no system, fragment or guaranteed message is in the list.
int message_list_is_in_sync(const message_list_t* list);
// With a buffer, writes the count (packed) and every message's record.
void message_list_destroy(message_list_t* list, buffer_t* buffer);
void message_seqnum_destroy(message_seqnum_t* list, buffer_t* buffer);
// Reads a count and that many records onto the tail: 0 or the first error.
int message_list_load(message_list_t* list, endpoint_t* endpoint, buffer_t* buffer);
int message_seqnum_load(message_seqnum_t* list, endpoint_t* endpoint, buffer_t* buffer);
