// The portable network layer under the datagram transport: bringing the
// network up (unet_), sockets with their own send and receive threads that
// move datagrams through queues of pooled buffers (usocket_), the mapping of
// the stack's errors (uerror_), and the layer's assertions, print helpers and
// time helpers.
//
// The stack itself is the host's (platform/net/net.h). Over an in-memory stack
// (platform/net/net_wire.h) sockets have no threads: datagrams move when the
// caller sends or receives, on the test's virtual clock.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "frontend/drdp/buffer.h"
#include "platform/net/net.h"

// ---- results ----------------------------------------------------------------

enum {
  UERROR_FAILURE = -1,
  UERROR_NO_MEMORY = -2,
  UERROR_WOULD_BLOCK = -4,  // nothing arrived; try another socket or later
  UERROR_LOOKUP = -5,       // a name or address could not be resolved
  UERROR_REFUSED = -6,      // a peer's port refused an earlier datagram
};

enum {
  USOCKET_MAX_DATAGRAM = 1984,     // the largest datagram either way
  USOCKET_MESSAGE_DATA = 2048,     // bytes held by one pool message
  USOCKET_DEFAULT_POOL_SIZE = 16,  // pool messages shared by all sockets
  USOCKET_RECV_TIMEOUT_MS = 100,   // the receive thread looks at its quit flag this often
  USOCKET_HOSTNAME_SIZE = 128,
  USOCKET_RELAY_TRAILER = 8,
  USOCKET_TIME_STRING_SIZE = 32,
};

// ---- addresses ----------------------------------------------------------------

// An IPv4 address and port: a.b.c.d is held as the bytes a, b, c, d.
struct ipaddress_t {
  uns8 address[4];
  uns16 port;  // machine order; 0 where no port applies
};

// The stack's address form and ours; neither touches the port.
void sceaddr_to_ipaddress(const HostInetAddress* source, ipaddress_t* destination);
void ipaddress_to_sceaddr(const ipaddress_t* source, HostInetAddress* destination);
// The 6-byte form: address bytes a, b, c, d, then the port, least
// significant byte first. It heads every addressed datagram.
void ipaddress_write(const ipaddress_t* source, uns8* destination);
void ipaddress_read(const uns8* source, ipaddress_t* destination);

// ---- the layer's list ---------------------------------------------------------

// A double-linked list whose two end nodes live in its header: a node whose
// next is null is the tail end, one whose previous is null the head end.
struct lnode {
  lnode* next;
  lnode* prev;
};

struct llist {
  lnode head;  // head.next is the first node; head.prev is always null
  lnode tail;  // tail.prev is the last node; tail.next is always null
};

void ll_init(llist* list);
int ll_is_empty(const llist* list);
void ll_add_head(llist* list, lnode* node);
void ll_add_tail(llist* list, lnode* node);
lnode* ll_rem_head(llist* list);
lnode* ll_rem_tail(llist* list);
// Unlinks a node only when both its links are set, then clears both.
void ll_remove(lnode* node);
// Links node behind after, or in front of it when after is the tail end.
void ll_insert_after(lnode* after, lnode* node);

// ---- unet -------------------------------------------------------------------

// Starts the network on its own thread (nothing when already started):
// -1 when the thread cannot be made, else 0 or more.
int unet_startup_async(void);
// 1 while the start-up thread runs; 0 once it has finished (or with none).
int unet_startup_async_status(void);
// Starts the network in the caller's thread when it is not started.
void unet_startup(void);
// Takes the network down; afterwards it must be started again before use.
void unet_shutdown(void);
int unet_get_local_address(ipaddress_t* address);
int unet_namelookup(const char* name, ipaddress_t* address);
int unet_gethostname(char* buffer, int size);

// 1 once the network has been started successfully.
int unet_is_ready(void);
// The start-up thread's identifier, or -1 when there is none.
int unet_get_startup_thread(void);
// The number of pool messages made at the next start (16 by default).
void unet_set_pool_size(int count);
int unet_get_pool_size(void);
// Pool messages not in any socket's queue.
int unet_get_free_messages(void);

// ---- usocket ------------------------------------------------------------------

enum {
  USOCKET_TYPE_UDP = 0,
  USOCKET_TYPE_ICMP = 1,
  USOCKET_TYPE_TCP_CONNECT = 2,
  USOCKET_TYPE_TCP_LISTEN = 3,
};

enum {
  USOCKET_FLAG_READABLE = 1,
  USOCKET_FLAG_WRITABLE = 2,
};

// What a socket dropped or refused, for diagnostics and tests.
struct usocket_stats_t {
  int32 sent;                 // datagrams the stack accepted
  int32 queued;               // datagrams queued for the reader
  int32 send_oversize;        // sends above USOCKET_MAX_DATAGRAM, refused
  int32 send_pool_empty;      // sends refused because no pool message was free
  int32 recv_oversize;        // arrivals above USOCKET_MAX_DATAGRAM, dropped
  int32 recv_pool_empty;      // arrivals dropped because no pool message was free
  int32 recv_too_large;       // datagrams larger than the reader's buffer, dropped
  int32 recv_refused;         // refusal reports from the stack (transient)
};

struct upool_message_t;

struct usocket_t {
  char tag[4];  // "SOCK" while valid, "NULL" once destroyed
  int32 connection;
  uns8 type;
  uns8 mode;
  uns8 flags;
  llist send_queue;
  llist recv_queue;
  int32 send_thread;
  int32 recv_thread;
  std::atomic<int32> send_error;
  std::atomic<int32> recv_error;
  int32 send_lock;
  int32 recv_lock;
  int32 recv_signal;  // counts arrivals for usocket_wait_recv
  std::atomic<int32> quit;
  struct {
    std::atomic<int32> sent, queued, send_oversize, send_pool_empty, recv_oversize,
        recv_pool_empty, recv_too_large, recv_refused;
  } counters;
};

int usocket_create(usocket_t** out, int type, ipaddress_t* local, const ipaddress_t* remote);
int usocket_create_internal(usocket_t** out, int type, int32 connection);
void usocket_destroy(usocket_t* usocket);
// Queues one datagram; loss (percent), latency and jitter (ms) simulate a
// bad path. The bytes queued, 1 for a datagram the simulation dropped, or a
// layer error.
int usocket_sendto_addr(usocket_t* usocket, const ipaddress_t* destination, const void* data,
                        int length, int loss, int latency, int jitter);
// As above with the destination in the datagram's first 6 bytes.
int usocket_sendto(usocket_t* usocket, const void* data, int length, int loss, int latency,
                   int jitter);
// Takes one received datagram: 0, or a layer error (UERROR_WOULD_BLOCK at
// once when nothing is waiting).
int usocket_recvfrom_addr(usocket_t* usocket, ipaddress_t* source, void* buffer, int capacity,
                          int* length);
// As above with the source written as the buffer's first 6 bytes (counted in
// the length).
int usocket_recvfrom(usocket_t* usocket, void* buffer, int capacity, int* length);
int usocket_recv(usocket_t* usocket, void* buffer, int capacity, int* length);
int usocket_select(usocket_t** sockets, int count, int time);
int usocket_is_valid(const usocket_t* usocket);
int usocket_read_ready(const usocket_t* usocket);
int usocket_mode_listen(const usocket_t* usocket);
int32 usocket_get_fd(const usocket_t* usocket);
void usocket_accept(usocket_t* listening, usocket_t** out);

// Waits at most timeout_ms for a datagram to wait in the receive queue:
// 1 when one does (or the receive side has failed), 0 when none came.
int usocket_wait_recv(usocket_t* usocket, int timeout_ms);
void usocket_get_stats(const usocket_t* usocket, usocket_stats_t* stats);

// Simulated network conditions go through a relay (platform/net/net_relay.h).
// Only while a relay is set is a delayed datagram sent to it, and only then
// is a trailer on a datagram from it taken as naming the real source. The
// relay must be on a loopback address: -1 otherwise. Null turns it off.
int usocket_set_relay(const ipaddress_t* relay);
// The relay address ("forward"), whether or not it is in use.
void usocket_get_relay(ipaddress_t* relay);
int usocket_simulation_on(void);
// Seeds the draws that decide simulated loss and jitter.
void usocket_seed_simulation(uns32 seed);

// The pool and each socket's queues, locks and threads.
int VIInitUSocketExApi(void);
void VIFreeUSocketExApi(void);
int VIInitUSocketEx(usocket_t* usocket);
void VIFreeUSocketEx(usocket_t* usocket);
int VIUSocketSend(usocket_t* usocket, const void* data, int length, int flags,
                  const HostInetAddress* address, int port);
int VIUSocketRecv(usocket_t* usocket, void* buffer, int capacity, int* flags,
                  HostInetAddress* address, int* port);

// ---- uerror -------------------------------------------------------------------

int uerror_remap_os_error_code(int code);
int uerror_get_net_error(int code);
int uerror_get_error(void);
const char* get_errno_constant(int code);

// ---- diagnostics --------------------------------------------------------------

// Prints "Assertion failed: %s, file %s, line %d\n" and stops.
[[noreturn]] void _uassert(const char* expression, const char* file, int line);
void _uassert_set_location(const char* file, int line);
// Returns at once when the condition holds; otherwise prints the formatted
// message with the stored location and stops.
void _uassertf(int condition, const char* format, ...) __attribute__((format(printf, 2, 3)));

#define uassert(e) ((e) ? (void)0 : _uassert(#e, __FILE__, __LINE__))

void pf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vpf(const char* format, va_list args);
void pf_mask(uns32 mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
void dpf_set_print_mask(uns32 mask);
void pf_data(const void* data, int length);

uns32 utime_get_ms(void);
// The host clock's date and time for log lines (at most
// USOCKET_TIME_STRING_SIZE bytes with the terminator).
void usystem_get_time_string(char* buffer);
