// Endpoints: the addressable parties of the transport. An endpoint owns its
// connections (keyed by the remote endpoint), its queue of arrived messages
// and its closed set of recently destroyed connections.
#pragma once

#include "frontend/drdp/message.h"
#include "frontend/drdp/route_table.h"
#include "frontend/drdp/vtree.h"

struct drdp_t;
struct connection_t;
struct segment_header_t;

enum {
  ENDPOINT_CLOSED = 1,
  ENDPOINT_IN_SYNC = 2,
};

struct endpoint_t {
  char tag[4];  // "ENDP" while alive, "NULL" once destroyed
  vnode_t node;  // in the instance's endpoint tree, keyed by id
  drdp_t* drdp;
  void* app_ptr;
  uns64 id;
  uns32 next_instance;
  uns32 flags;
  vtree_t connections;  // by remote identifier (connection node 0)
  message_list_t arrivals;  // messages waiting for the application (message link 0)
  close_set_t closed;
  uns32 transfer_count;
  uns32 time_created;
};

int32 endpoint_get_vnode_offset(int index);
int32 endpoint_get_key_offset(int index);

int endpoint_create(endpoint_t** out, drdp_t* drdp, uns64 id);
int endpoint_open(endpoint_t** out, drdp_t* drdp);
int endpoint_close(endpoint_t* endpoint);
void endpoint_destroy(endpoint_t* endpoint);
void endpoint_destroy_buffer(endpoint_t* endpoint, buffer_t* buffer);
// Restores a saved endpoint: 0, -2 without memory, -1 for a record that does
// not fit the bytes present, or a route error.
int endpoint_create_buffer(endpoint_t** out, drdp_t* drdp, buffer_t* buffer);
int endpoint_transfer(endpoint_t* endpoint, uns64 leader, const void* data, int32 size);
int endpoint_send(endpoint_t* endpoint, uns64 dst, const void* data, int32 size, int32 type);
int endpoint_get_connection(endpoint_t* endpoint, uns64 remote, connection_t** out);
connection_t* endpoint_find_connection(endpoint_t* endpoint, uns64 remote);
int endpoint_connection_create(endpoint_t* endpoint, connection_t** out, uns64 remote,
                               uns64 route_endpoint, uns32 instance, int32 flags);
void _endpoint_connection_destroy(connection_t* connection, const char* file, int32 line);
#define endpoint_connection_destroy(c) _endpoint_connection_destroy((c), __FILE__, __LINE__)
int endpoint_handle_segment(endpoint_t* endpoint, segment_header_t* header, buffer_t* buffer);
void endpoint_send_reset_connection(endpoint_t* endpoint, const segment_header_t* header);
void endpoint_reconcile_connections(endpoint_t* endpoint, connection_t* connection,
                                    endpoint_t* other);
void endpoint_arrival_enqueue(endpoint_t* endpoint, message_t* message);
void endpoint_arrival_remove(endpoint_t* endpoint, message_t* message);
void endpoint_connection_free_arrivals(connection_t* connection);
void endpoint_free_arrivals(endpoint_t* endpoint, buffer_t* buffer);
int32 endpoint_connection_get_arrival_count(const connection_t* connection);
void endpoint_connection_insert(endpoint_t* endpoint, connection_t* connection);
void endpoint_connection_remove(connection_t* connection);
int endpoint_is_in_sync(endpoint_t* endpoint);
int endpoint_is_in_sync_internal(endpoint_t* endpoint);
uns32 endpoint_get_instance(endpoint_t* endpoint);

// The instance clock.
uns32 endpoint_get_time(const endpoint_t* endpoint);
uns64 endpoint_get_id(const endpoint_t* endpoint);
drdp_t* endpoint_get_drdp(const endpoint_t* endpoint);
void* endpoint_get_app_ptr(const endpoint_t* endpoint);
void endpoint_set_app_ptr(endpoint_t* endpoint, void* app_ptr);
int endpoint_is_closed(const endpoint_t* endpoint);
int endpoint_is_valid(const endpoint_t* endpoint);
int endpoint_has_connection(const endpoint_t* endpoint, const connection_t* connection);
