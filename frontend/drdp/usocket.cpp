#include "frontend/core/base/viimage.h"
#include "frontend/drdp/usocket.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "frontend/drdp/ualloc.h"
#include "platform/log.h"
#include "platform/net/net_thread.h"
#include "platform/walltime.h"

namespace {

const char kSocketFile[] = "../drdp/usocket";

// Thread priorities of the console kernel: created at 10, run at 1.
enum { kCreatePriority = 10, kRunPriority = 1 };
enum { kSendAttempts = 5, kSendTimeoutMs = 100, kShutdownWaitMs = 20 };
enum { kNetBufSize = 66048, kNetBufAlign = 64 };

}  // namespace

// One pooled datagram buffer.
struct upool_message_t {
  lnode link;
  uns8 data[USOCKET_MESSAGE_DATA];
  int32 length;
  HostInetAddress address{};  // destination when sending, source when receiving
  int32 port;
  int32 flags;
};

namespace {

// ---- module state -------------------------------------------------------------

std::atomic<int> net_ready{0};
std::atomic<int> sLibNetInitialized{0};
std::atomic<int> sStartupSucceeded{0};
int unet_startup_thread_id = -1;
void* net_buf = nullptr;
char hostname[USOCKET_HOSTNAME_SIZE];
uns32 s_dpf_print_mask = 0;
const char* _uassert_filename = "";
int _uassert_lineno = 0;

upool_message_t* sMessagePool = nullptr;
llist sFreeMessages;
int sPoolSize = USOCKET_DEFAULT_POOL_SIZE;
int sPoolCount = 0;  // messages in the pool made at start-up
int sPoolLock = -1;  // one lock covers every take and return of a pool message

// The relay of simulated conditions; off until one is set.
ipaddress_t forward = {{127, 0, 0, 1}, 21984};
bool sSimulation = false;
uns64 sSimulationState = 1;

// ---- pool -------------------------------------------------------------------

upool_message_t* messageOf(lnode* node) {
  return node ? reinterpret_cast<upool_message_t*>(reinterpret_cast<char*>(node) -
                                                   offsetof(upool_message_t, link))
              : nullptr;
}

upool_message_t* poolTake() {
  if (sPoolLock < 0) return nullptr;
  hostNetSemaWait(sPoolLock);
  upool_message_t* m = messageOf(ll_rem_head(&sFreeMessages));
  hostNetSemaSignal(sPoolLock);
  return m;
}

void poolReturn(upool_message_t* m) {
  if (sPoolLock < 0) return;
  hostNetSemaWait(sPoolLock);
  ll_add_tail(&sFreeMessages, &m->link);
  hostNetSemaSignal(sPoolLock);
}

// ---- socket pumps: the work of the socket threads -----------------------------

void queueAppend(int lock, llist* queue, upool_message_t* m) {
  hostNetSemaWait(lock);
  ll_add_tail(queue, &m->link);
  hostNetSemaSignal(lock);
}

upool_message_t* queueTake(int lock, llist* queue) {
  hostNetSemaWait(lock);
  upool_message_t* m = messageOf(ll_rem_head(queue));
  hostNetSemaSignal(lock);
  return m;
}

// Sends everything queued, each datagram up to five times until the stack
// takes it whole. A failure is kept as the socket's send error for good.
void sendPump(usocket_t* s) {
  while (upool_message_t* m = queueTake(s->send_lock, &s->send_queue)) {
    int result = 0;
    const int length = m->length;
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
      result = hostNet().sendTo(s->connection, m->data, length, m->flags, m->address, m->port,
                                kSendTimeoutMs);
      if (result == length) break;
    }
    poolReturn(m);
    if (result == length) ++s->counters.sent;
    if (result < 0) {
      s->send_error = result;
      return;
    }
  }
}

// Takes one datagram from the stack into the receive queue. Returns false
// when nothing came or the receive side failed for good.
bool recvOne(usocket_t* s, int timeout_ms) {
  static thread_local uns8 buffer[USOCKET_MESSAGE_DATA];
  HostInetAddress from{};
  int port = 0, flags = 0;
  int result;
  if (s->type == USOCKET_TYPE_UDP) {
    result = hostNet().recvFrom(s->connection, buffer, USOCKET_MAX_DATAGRAM, &flags, &from, &port,
                                timeout_ms);
  } else {
    result = hostNet().recv(s->connection, buffer, USOCKET_MAX_DATAGRAM, timeout_ms);
  }
  if (result > USOCKET_MAX_DATAGRAM) {
    // Never delivered cut short: a truncated datagram is a damaged one.
    pf(s->type == USOCKET_TYPE_UDP ? "RECVFROM DATA > 1984 (%d)!!!\n" : "RECV DATA > 1984 (%d)!!!\n",
       result);
    ++s->counters.recv_oversize;
    return true;
  }
  if (result == HOST_NET_REFUSED) {
    // A report about an earlier datagram, not a broken socket.
    ++s->counters.recv_refused;
    return true;
  }
  if (result < 0) {
    if (result != HOST_NET_TIMEOUT) s->recv_error = result;
    return false;
  }
  if (result == 0) return true;
  upool_message_t* m = poolTake();
  if (!m) {
    ++s->counters.recv_pool_empty;
    return true;
  }
  std::memcpy(m->data, buffer, static_cast<size_t>(result));
  m->length = result;
  m->address = s->type == USOCKET_TYPE_UDP ? from : HostInetAddress{};
  m->port = s->type == USOCKET_TYPE_UDP ? port : 0;
  m->flags = flags;
  queueAppend(s->recv_lock, &s->recv_queue, m);
  ++s->counters.queued;
  hostNetSemaSignal(s->recv_signal);
  return true;
}

void sendThread(void* arg) {
  usocket_t* s = static_cast<usocket_t*>(arg);
  while (!s->quit) {
    hostNetThreadSleep();
    sendPump(s);
  }
}

void recvThread(void* arg) {
  usocket_t* s = static_cast<usocket_t*>(arg);
  while (!s->quit) {
    if (s->type != USOCKET_TYPE_UDP && s->type != USOCKET_TYPE_ICMP) {
      hostNetThreadSleep();  // the stream kinds are read directly (usocket_recv)
      continue;
    }
    recvOne(s, USOCKET_RECV_TIMEOUT_MS);
    if (s->recv_error < 0 && !s->quit) hostNetThreadSleep();
  }
}

bool inlineStack() { return hostNet().runsInline(); }

// ---- start-up ---------------------------------------------------------------

bool startupRoutine() {
  if (VIInitUSocketExApi() != 0) {
    pf("malloc failed.\n");
    return false;
  }
  sLibNetInitialized = 1;
  if (!net_buf) net_buf = umemalign(kNetBufAlign, kNetBufSize);
  if (!net_buf) {
    pf("malloc failed.\n");
    return false;
  }
  if (hostNet().init() < 0) {
    pf("reg_handler() failed.\n");
    return false;
  }
  HostInetAddress addr{};
  if (hostNet().interfaceAddress(&addr) < 0) {
    pf("wait_get_addr() failed.\n");
    return false;
  }
  char dotted[USOCKET_HOSTNAME_SIZE];
  if (hostNet().addressToText(addr, dotted, sizeof dotted) != 0) {
    pf("invalid addr\n");
    return false;
  }
  if (hostNet().addressToName(addr, hostname, sizeof hostname) == 0) {
    pf("My address: %s (%s)\n", hostname, dotted);
  } else {
    std::snprintf(hostname, sizeof hostname, "%s", dotted);
    pf("My address: %s\n", hostname);
  }
  return true;
}

void startupThread(void*) { sStartupSucceeded = startupRoutine() ? 1 : 0; }

uns32 simulationDraw() {
  sSimulationState = sSimulationState * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<uns32>(sSimulationState >> 33);  // 0 to 2^31 - 1
}

bool sameAddress(const ipaddress_t& a, const ipaddress_t& b) {
  return std::memcmp(a.address, b.address, 4) == 0 && a.port == b.port;
}

}  // namespace

// ---- addresses ----------------------------------------------------------------

void sceaddr_to_ipaddress(const HostInetAddress* source, ipaddress_t* destination) {
  std::memcpy(destination->address, source->bytes, 4);
}

void ipaddress_to_sceaddr(const ipaddress_t* source, HostInetAddress* destination) {
  *destination = hostInetAddressV4(source->address[0], source->address[1], source->address[2],
                                   source->address[3]);
}

void ipaddress_write(const ipaddress_t* source, uns8* destination) {
  std::memcpy(destination, source->address, 4);
  destination[4] = static_cast<uns8>(source->port);
  destination[5] = static_cast<uns8>(source->port >> 8);
}

void ipaddress_read(const uns8* source, ipaddress_t* destination) {
  std::memcpy(destination->address, source, 4);
  destination->port = static_cast<uns16>(source[4] | (source[5] << 8));
}

// ---- llist --------------------------------------------------------------------

void ll_init(llist* list) {
  list->head.prev = nullptr;
  list->head.next = &list->tail;
  list->tail.next = nullptr;
  list->tail.prev = &list->head;
}

int ll_is_empty(const llist* list) { return list->head.next == &list->tail ? 1 : 0; }

void ll_insert_after(lnode* after, lnode* node) {
  if (!after->next) after = after->prev;  // the tail end: in front of it
  node->next = after->next;
  node->prev = after;
  after->next->prev = node;
  after->next = node;
}

void ll_add_head(llist* list, lnode* node) {
  if (node) ll_insert_after(&list->head, node);
}

void ll_add_tail(llist* list, lnode* node) {
  if (node) ll_insert_after(&list->tail, node);
}

void ll_remove(lnode* node) {
  if (!node->next || !node->prev) return;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  node->next = nullptr;
  node->prev = nullptr;
}

lnode* ll_rem_head(llist* list) {
  if (ll_is_empty(list)) return nullptr;
  lnode* n = list->head.next;
  ll_remove(n);
  return n;
}

lnode* ll_rem_tail(llist* list) {
  if (ll_is_empty(list)) return nullptr;
  lnode* n = list->tail.prev;
  ll_remove(n);
  return n;
}

// ---- pool and socket threads --------------------------------------------------

int VIInitUSocketExApi(void) {
  if (sMessagePool) return 0;
  int count = sPoolSize;
  sMessagePool = static_cast<upool_message_t*>(
      ucalloc(static_cast<size_t>(count), sizeof(upool_message_t)));
  if (!sMessagePool) return UERROR_NO_MEMORY;
  sPoolLock = hostNetSemaCreate(1, 1);
  ll_init(&sFreeMessages);
  for (int i = 0; i < count; ++i) ll_add_tail(&sFreeMessages, &sMessagePool[i].link);
  sPoolCount = count;
  return 0;
}

void VIFreeUSocketExApi(void) {
  if (!sMessagePool) return;
  ufree(sMessagePool);
  sMessagePool = nullptr;
  if (sPoolLock >= 0) hostNetSemaDelete(sPoolLock);
  sPoolLock = -1;
  ll_init(&sFreeMessages);
  sPoolCount = 0;
}

int VIInitUSocketEx(usocket_t* s) {
  s->send_error = 0;
  s->recv_error = 0;
  s->quit = 0;
  s->send_thread = s->recv_thread = -1;
  s->send_lock = s->recv_lock = s->recv_signal = -1;
  ll_init(&s->send_queue);
  ll_init(&s->recv_queue);
  s->send_lock = hostNetSemaCreate(1, 1);
  s->recv_lock = hostNetSemaCreate(1, 1);
  s->recv_signal = hostNetSemaCreate(1 << 30, 0);
  if (s->send_lock < 0 || s->recv_lock < 0 || s->recv_signal < 0) {
    VIFreeUSocketEx(s);
    return -1;
  }
  if (inlineStack()) return 0;  // datagrams move when the caller acts
  s->send_thread = hostNetThreadCreate(sendThread, kCreatePriority);
  s->recv_thread = s->send_thread < 0 ? -1 : hostNetThreadCreate(recvThread, kCreatePriority);
  if (s->send_thread < 0 || s->recv_thread < 0) {
    VIFreeUSocketEx(s);
    return -1;
  }
  hostNetThreadStart(s->send_thread, s);
  hostNetThreadStart(s->recv_thread, s);
  hostNetThreadChangePriority(s->send_thread, kRunPriority);
  hostNetThreadChangePriority(s->recv_thread, kRunPriority);
  return 0;
}

void VIFreeUSocketEx(usocket_t* s) {
  pf("FREEING USOCKET_EX!!!!\n");
  s->quit = 1;
  for (;;) {
    bool sendDone = s->send_thread < 0 || hostNetThreadIsDormant(s->send_thread);
    bool recvDone = s->recv_thread < 0 || hostNetThreadIsDormant(s->recv_thread);
    if (sendDone && recvDone) break;
    if (s->send_thread >= 0) hostNetThreadWakeup(s->send_thread);
    if (s->recv_thread >= 0) hostNetThreadWakeup(s->recv_thread);
    hostNet().interrupt(s->connection);
    int waitOn = !sendDone ? s->send_thread : s->recv_thread;
    hostNetThreadWaitDormant(waitOn, kShutdownWaitMs);
  }
  pf("Send and receive threads DORMANT.\n");
  pf("chpri\n");
  for (int t : {s->send_thread, s->recv_thread})
    if (t >= 0) hostNetThreadChangePriority(t, kCreatePriority);
  pf("term\n");
  for (int t : {s->send_thread, s->recv_thread})
    if (t >= 0) hostNetThreadDelete(t);
  for (int sema : {s->send_lock, s->recv_lock, s->recv_signal})
    if (sema >= 0) hostNetSemaDelete(sema);
  pf("free stack\n");
  pf("free buf & unbind\n");
  for (llist* q : {&s->send_queue, &s->recv_queue})
    while (lnode* n = ll_rem_head(q)) poolReturn(messageOf(n));
  s->send_thread = s->recv_thread = -1;
  s->send_lock = s->recv_lock = s->recv_signal = -1;
}

int VIUSocketSend(usocket_t* s, const void* data, int length, int flags,
                  const HostInetAddress* address, int port) {
  if (length > USOCKET_MAX_DATAGRAM || length < 0) {
    // Refused whole: a datagram cut to the limit would arrive damaged.
    pf("SEND DATA > 1984 (%d)!!!\n", length);
    ++s->counters.send_oversize;
    return HOST_NET_INVALID_ARGUMENT;
  }
  if (s->send_error < 0) {
    pf("SEND ERROR\n");
    return s->send_error;
  }
  upool_message_t* m = poolTake();
  if (!m) {
    ++s->counters.send_pool_empty;
    return HOST_NET_NO_RESOURCES;
  }
  std::memcpy(m->data, data, static_cast<size_t>(length));
  m->length = length;
  m->address = *address;
  m->port = port;
  m->flags = flags;
  queueAppend(s->send_lock, &s->send_queue, m);
  if (s->send_thread >= 0) hostNetThreadWakeup(s->send_thread);
  else sendPump(s);
  return length;
}

int VIUSocketRecv(usocket_t* s, void* buffer, int capacity, int* flags, HostInetAddress* address,
                  int* port) {
  if (s->recv_error < 0) {
    pf("RECV ERROR\n");
    return s->recv_error;
  }
  if (s->recv_thread < 0 && ll_is_empty(&s->recv_queue)) {
    // Without a receive thread the queue is filled on demand.
    while (recvOne(s, 0) && ll_is_empty(&s->recv_queue)) {
    }
    if (s->recv_error < 0) {
      pf("RECV ERROR\n");
      return s->recv_error;
    }
  }
  upool_message_t* m = queueTake(s->recv_lock, &s->recv_queue);
  if (!m) return HOST_NET_TIMEOUT;
  int n = m->length < capacity ? m->length : (capacity < 0 ? 0 : capacity);
  std::memcpy(buffer, m->data, static_cast<size_t>(n));
  if (flags) *flags = m->flags;
  if (address) *address = m->address;
  if (port) *port = m->port;
  int length = m->length;
  poolReturn(m);
  return length;
}

// ---- unet ---------------------------------------------------------------------

int unet_startup_async(void) {
  if (net_ready) return 0;
  if (unet_startup_thread_id >= 0) return unet_startup_thread_id;
  int id = hostNetThreadCreate(startupThread, kCreatePriority);
  if (id < 0) return -1;
  unet_startup_thread_id = id;
  hostNetThreadStart(id, nullptr);
  hostNetThreadChangePriority(id, kRunPriority);
  return id;
}

int unet_startup_async_status(void) {
  if (unet_startup_thread_id < 0) return 0;
  if (!hostNetThreadIsDormant(unet_startup_thread_id)) return 1;
  // A failed start-up ends too, but leaves the network not ready.
  if (sStartupSucceeded) net_ready = 1;
  hostNetThreadDelete(unet_startup_thread_id);
  unet_startup_thread_id = -1;
  return 0;
}

void unet_startup(void) {
  if (net_ready) return;
  if (startupRoutine()) net_ready = 1;
}

void unet_shutdown(void) {
  if (!sLibNetInitialized) return;
  hostNet().term();
  sLibNetInitialized = 0;
  VIFreeUSocketExApi();
  ufree(net_buf);
  net_buf = nullptr;
  net_ready = 0;
  sStartupSucceeded = 0;
  hostname[0] = '\0';
}

int unet_is_ready(void) { return net_ready ? 1 : 0; }
int unet_get_startup_thread(void) { return unet_startup_thread_id; }
void unet_set_pool_size(int count) { sPoolSize = count > 0 ? count : USOCKET_DEFAULT_POOL_SIZE; }
int unet_get_pool_size(void) { return sPoolSize; }

int unet_get_free_messages(void) {
  if (sPoolLock < 0) return 0;
  hostNetSemaWait(sPoolLock);
  int n = 0;
  for (lnode* at = sFreeMessages.head.next; at->next; at = at->next) ++n;
  hostNetSemaSignal(sPoolLock);
  return n;
}

namespace {
int lookup(const char* name, ipaddress_t* address) {
  HostInetAddress addr{};
  if (hostNet().nameToAddress(name, &addr) != 0) return UERROR_LOOKUP;
  sceaddr_to_ipaddress(&addr, address);
  address->port = 0;
  return 0;
}
}  // namespace

int unet_get_local_address(ipaddress_t* address) {
  unet_startup();
  char name[256];
  if (std::snprintf(name, sizeof name, "%s", hostname) >= static_cast<int>(sizeof name)) return -1;
  return lookup(name, address);
}

int unet_namelookup(const char* name, ipaddress_t* address) {
  unet_startup();
  return lookup(name, address);
}

int unet_gethostname(char* buffer, int size) {
  unet_startup();
  int need = static_cast<int>(std::strlen(hostname)) + 1;
  if (size < need) return -1;
  std::memcpy(buffer, hostname, static_cast<size_t>(need));
  return 0;
}

// ---- usocket ------------------------------------------------------------------

int usocket_create_internal(usocket_t** out, int type, int32 connection) {
  *out = nullptr;
  if (type < USOCKET_TYPE_UDP || type > USOCKET_TYPE_TCP_LISTEN) return UERROR_FAILURE;
  void* memory = umalloc(sizeof(usocket_t));
  if (!memory) return UERROR_NO_MEMORY;
  usocket_t* s = new (memory) usocket_t();
  std::memcpy(s->tag, "SOCK", 4);
  s->connection = connection;
  s->type = static_cast<uns8>(type);
  s->mode = 0;
  s->flags = 0;
  if (VIInitUSocketEx(s) != 0) {
    std::memcpy(s->tag, "NULL", 4);
    s->~usocket_t();
    ufree(memory);
    return UERROR_FAILURE;
  }
  *out = s;
  return 0;
}

int usocket_create(usocket_t** out, int type, ipaddress_t* local, const ipaddress_t* remote) {
  *out = nullptr;
  unet_startup();
  if (!net_ready) return UERROR_FAILURE;
  if (type < USOCKET_TYPE_UDP || type > USOCKET_TYPE_TCP_LISTEN) return UERROR_FAILURE;
  static const HostNetKind kinds[] = {HOST_NET_UDP, HOST_NET_ICMP, HOST_NET_TCP_CONNECT,
                                      HOST_NET_TCP_LISTEN};
  HostInetAddress bindAddr{};
  int port = -1;
  if (local) {
    ipaddress_to_sceaddr(local, &bindAddr);
    if (type != USOCKET_TYPE_ICMP && local->port != 0) port = local->port;
  }
  int connection = hostNet().open(kinds[type], bindAddr, port);
  if (connection <= 0) return UERROR_FAILURE;
  if (type != USOCKET_TYPE_ICMP && local) {
    HostInetAddress actual{};
    int actualPort = 0;
    if (hostNet().localAddress(connection, &actual, &actualPort) != 0) {
      hostNet().close(connection);
      return UERROR_FAILURE;
    }
    sceaddr_to_ipaddress(&actual, local);
    local->port = static_cast<uns16>(actualPort);
  }
  int result = usocket_create_internal(out, type, connection);
  if (result != 0) hostNet().close(connection);
  return result;
}

void usocket_destroy(usocket_t* s) {
  if (!s) return;
  std::memcpy(s->tag, "NULL", 4);
  VIFreeUSocketEx(s);
  if (s->connection != -1) hostNet().close(s->connection);
  s->~usocket_t();
  ufree(s);
}

int usocket_sendto_addr(usocket_t* s, const ipaddress_t* destination, const void* data,
                        int length, int loss, int latency, int jitter) {
  uns32 r = simulationDraw();
  if (static_cast<int>((static_cast<uns64>(r) * 100) >> 31) < loss) return 1;
  r = simulationDraw();
  int delay = latency + static_cast<int>(static_cast<float>(jitter) * static_cast<float>(r) /
                                         2147483648.0f);

  ipaddress_t to = *destination;
  const void* bytes = data;
  uns8 relayed[USOCKET_MESSAGE_DATA + USOCKET_RELAY_TRAILER];
  if (delay != 0 && sSimulation && length >= 0 &&
      length <= static_cast<int>(sizeof relayed) - USOCKET_RELAY_TRAILER) {
    std::memcpy(relayed, data, static_cast<size_t>(length));
    uns8* t = relayed + length;
    std::memcpy(t, destination->address, 4);
    t[4] = static_cast<uns8>(destination->port >> 8);
    t[5] = static_cast<uns8>(destination->port);
    t[6] = static_cast<uns8>((delay >> 5) >= 256 ? 255 : (delay >> 5));
    t[7] = 0;
    length += USOCKET_RELAY_TRAILER;
    bytes = relayed;
    to = forward;
  }

  if (s->type != USOCKET_TYPE_UDP) _uassert("usocket->type == USOCKET_TYPE_UDP", kSocketFile, 553);
  HostInetAddress addr{};
  ipaddress_to_sceaddr(&to, &addr);
  int result = VIUSocketSend(s, bytes, length, 0, &addr, to.port);
  if (result == length) return result;
  s->flags &= static_cast<uns8>(~USOCKET_FLAG_WRITABLE);
  return uerror_get_net_error(result);
}

int usocket_sendto(usocket_t* s, const void* data, int length, int loss, int latency, int jitter) {
  if (length < 6) return UERROR_FAILURE;
  ipaddress_t to;
  ipaddress_read(static_cast<const uns8*>(data), &to);
  return usocket_sendto_addr(s, &to, static_cast<const uns8*>(data) + 6, length - 6, loss, latency,
                             jitter);
}

int usocket_recvfrom_addr(usocket_t* s, ipaddress_t* source, void* buffer, int capacity,
                          int* length) {
  if (s->type != USOCKET_TYPE_ICMP && s->type != USOCKET_TYPE_UDP)
    _uassert("usocket->type == USOCKET_TYPE_ICMP || usocket->type == USOCKET_TYPE_UDP",
             kSocketFile, 729);
  int room = capacity < USOCKET_MAX_DATAGRAM ? capacity : USOCKET_MAX_DATAGRAM;
  HostInetAddress addr{};
  int port = 0, flags = 0;
  int result = VIUSocketRecv(s, buffer, room, &flags, &addr, &port);
  if (result > room) {
    // Delivering part of a datagram would hand the caller damaged data.
    ++s->counters.recv_too_large;
    s->flags &= static_cast<uns8>(~USOCKET_FLAG_READABLE);
    return UERROR_FAILURE;
  }
  if (result < 0) {
    s->flags &= static_cast<uns8>(~USOCKET_FLAG_READABLE);
    return uerror_remap_os_error_code(result);
  }
  if (s->type == USOCKET_TYPE_ICMP) {
    std::memset(source, 0, sizeof *source);
  } else {
    sceaddr_to_ipaddress(&addr, source);
    source->port = static_cast<uns16>(port);
  }
  // A datagram from the relay names its real source in its last 8 bytes;
  // that is believed only while the relay is in use.
  if (sSimulation && result >= USOCKET_RELAY_TRAILER && sameAddress(*source, forward)) {
    const uns8* t = static_cast<const uns8*>(buffer) + result - USOCKET_RELAY_TRAILER;
    std::memcpy(source->address, t, 4);
    source->port = static_cast<uns16>((t[4] << 8) | t[5]);
    result -= USOCKET_RELAY_TRAILER;
  }
  *length = result;
  return 0;
}

int usocket_recvfrom(usocket_t* s, void* buffer, int capacity, int* length) {
  if (s->type != USOCKET_TYPE_ICMP && s->type != USOCKET_TYPE_UDP)
    _uassert("usocket->type == USOCKET_TYPE_ICMP || usocket->type == USOCKET_TYPE_UDP",
             kSocketFile, 945);
  if (capacity < 6) return UERROR_FAILURE;
  ipaddress_t source;
  int n = 0;
  int result = usocket_recvfrom_addr(s, &source, static_cast<uns8*>(buffer) + 6, capacity - 6, &n);
  if (result != 0) return result;
  ipaddress_write(&source, static_cast<uns8*>(buffer));
  *length = n + 6;
  return 0;
}

int usocket_recv(usocket_t* s, void* buffer, int capacity, int* length) {
  if (s->type != USOCKET_TYPE_TCP_CONNECT && s->type != USOCKET_TYPE_TCP_LISTEN)
    _uassert("usocket->type == USOCKET_TYPE_TCP_CONNECT || usocket->type == USOCKET_TYPE_TCP_LISTEN",
             kSocketFile, 1208);
  int room = capacity < USOCKET_MAX_DATAGRAM ? capacity : USOCKET_MAX_DATAGRAM;
  int result = hostNet().recv(s->connection, buffer, room, 0);
  if (result >= 0) {
    *length = result;
    return 0;
  }
  s->flags &= static_cast<uns8>(~USOCKET_FLAG_READABLE);
  return uerror_remap_os_error_code(result);
}

int usocket_select(usocket_t**, int, int) { return 1; }

int usocket_is_valid(const usocket_t* s) {
  return s && std::memcmp(s->tag, "SOCKET", 4) == 0 ? 1 : 0;
}
int usocket_read_ready(const usocket_t* s) { return s->flags & USOCKET_FLAG_READABLE; }
int usocket_mode_listen(const usocket_t* s) { return s->mode == 1 ? 1 : 0; }
int32 usocket_get_fd(const usocket_t* s) { return s->connection; }

void usocket_accept(usocket_t*, usocket_t**) {
  _uassert("!\"usocket_accept: not implemented\"", kSocketFile, 1116);
}

int usocket_wait_recv(usocket_t* s, int timeout_ms) {
  if (s->recv_thread < 0) {
    if (ll_is_empty(&s->recv_queue) && s->recv_error == 0) recvOne(s, 0);
    return !ll_is_empty(&s->recv_queue) || s->recv_error < 0 ? 1 : 0;
  }
  for (;;) {
    if (!ll_is_empty(&s->recv_queue) || s->recv_error < 0) return 1;
    if (hostNetSemaWaitFor(s->recv_signal, timeout_ms) != 0) return 0;
  }
}

void usocket_get_stats(const usocket_t* s, usocket_stats_t* stats) {
  stats->sent = s->counters.sent;
  stats->queued = s->counters.queued;
  stats->send_oversize = s->counters.send_oversize;
  stats->send_pool_empty = s->counters.send_pool_empty;
  stats->recv_oversize = s->counters.recv_oversize;
  stats->recv_pool_empty = s->counters.recv_pool_empty;
  stats->recv_too_large = s->counters.recv_too_large;
  stats->recv_refused = s->counters.recv_refused;
}

int usocket_set_relay(const ipaddress_t* relay) {
  if (!relay) {
    sSimulation = false;
    return 0;
  }
  if (relay->address[0] != 127) return UERROR_FAILURE;
  forward = *relay;
  sSimulation = true;
  return 0;
}

void usocket_get_relay(ipaddress_t* relay) { *relay = forward; }
int usocket_simulation_on(void) { return sSimulation ? 1 : 0; }
void usocket_seed_simulation(uns32 seed) { sSimulationState = seed; }

// ---- uerror -------------------------------------------------------------------

int uerror_remap_os_error_code(int code) {
  if (code == HOST_NET_TIMEOUT) return UERROR_WOULD_BLOCK;
  if (code == HOST_NET_REFUSED) return UERROR_REFUSED;
  return UERROR_FAILURE;
}

int uerror_get_net_error(int code) { return uerror_remap_os_error_code(code); }

int uerror_get_error(void) { return UERROR_FAILURE; }

const char* get_errno_constant(int code) {
  static const struct {
    int code;
    const char* name;
  } errno_map[] = {
      {-500, "sceINETE_TIMEOUT"},
      {-501, "sceINETE_ABORT"},
      {-502, "sceINETE_BUSY"},
      {-503, "sceINETE_LINK_DOWN"},
      {-504, "sceINETE_INSUFFICIENT_RESOURCES"},
      {-505, "sceINETE_LOCAL_SOCKET_UNSPECIFIED"},
      {-506, "sceINETE_FOREIGN_SOCKET_UNSPECIFIED"},
      {-507, "sceINETE_CONNECTION_ALREADY_EXISTS"},
      {-508, "sceINETE_CONNECTION_DOES_NOT_EXIST"},
      {-509, "sceINETE_CONNECTION_CLOSING"},
      {-510, "sceINETE_CONNECTION_RESET"},
      {-511, "sceINETE_CONNECTION_REFUSED"},
      {-512, "sceINETE_INVALID_ARGUMENT"},
      {-513, "sceINETE_INVALID_CALL"},
      {-514, "sceINETE_NO_ROUTE"},
  };
  for (const auto& e : errno_map)
    if (e.code == code) return e.name;
  return "IOP KE_???";
}

// ---- diagnostics --------------------------------------------------------------

void _uassert(const char* expression, const char* file, int line) {
  hostFatal("Assertion failed: %s, file %s, line %d\n", expression, file, line);
}

void _uassert_set_location(const char* file, int line) {
  _uassert_filename = file ? file : "";
  _uassert_lineno = line;
}

void _uassertf(int condition, const char* format, ...) {
  if (condition) return;
  va_list args;
  va_start(args, format);
  std::string message = hostVFormat(format, args);
  va_end(args);
  hostFatal("Assertion failed: %s, file %s, line %d\n", message.c_str(), _uassert_filename,
            _uassert_lineno);
}

void vpf(const char* format, va_list args) { hostVPrintf(format, args); }

void pf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vpf(format, args);
  va_end(args);
}

void pf_mask(uns32 mask, const char* format, ...) {
  if (!(mask & s_dpf_print_mask)) return;
  va_list args;
  va_start(args, format);
  vpf(format, args);
  va_end(args);
}

void dpf_set_print_mask(uns32 mask) { s_dpf_print_mask = mask; }

void pf_data(const void*, int) {}

uns32 utime_get_ms(void) { return 0; }

void usystem_get_time_string(char* buffer) { hostWallTimeText(buffer, USOCKET_TIME_STRING_SIZE); }

namespace {

// The socket layer's start values at each entry of the front end: its
// buffer came from the front end's storage, which the game takes back.
void resetSocketLayer() {
  net_ready = 0;
  sLibNetInitialized = 0;
  sStartupSucceeded = 0;
  unet_startup_thread_id = -1;
  net_buf = nullptr;
  hostname[0] = '\0';
}
VIConstructorEntry socketLayerAtEntry(&resetSocketLayer);

}  // namespace
