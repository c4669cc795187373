#include "frontend/drdp/drdp.h"

#include <zlib.h>

#include <cstdarg>
#include <cstring>

#include "frontend/drdp/connection.h"
#include "frontend/drdp/endpoint.h"
#include "frontend/drdp/route.h"

namespace {

const char kDrdpFile[] = "../drdp/drdp";

uns64 idOf(const uns8* address, uns16 udp_port, uns16 transport_port) {
  uns64 id;
  drdp_address_to_endpoint(address, udp_port, transport_port, &id);
  return id;
}

void requireValid(const drdp_t* drdp) {
  if (!drdp_is_valid(drdp)) _uassert("drdp_is_valid( drdp )", kDrdpFile, __LINE__);
}

// Sends a finished datagram through the instance's first socket.
void sendDatagram(drdp_t* drdp, const drdp_addr_t* address, const uns8* bytes, int32 length,
                  int loss, int latency, int jitter) {
  drdp->bytes_sent += static_cast<uns32>(length);
  if (!drdp->do_not_send && drdp->socket_count > 0 && drdp->sockets[0]) {
    ipaddress_t to;
    drdp_addr_to_ipaddress(address, &to);
    usocket_sendto_addr(drdp->sockets[0], &to, bytes, length, loss, latency, jitter);
  }
  bandwidth_send(&drdp->bandwidth, drdp->time, length + DRDP_IP_UDP_HEADER);
}

void sendNotice(drdp_t* drdp, const drdp_addr_t* address, uns16 port) {
  drdp_addr_t to;
  drdp_remap_address_to_route(drdp, address, &to);
  uns8 bytes[32];
  buffer_t b;
  buffer_init(&b, bytes, sizeof bytes, BUFFER_LITTLE_ENDIAN);
  buffer_append_uns16(&b, port);
  drdp_append_trailer(&b, DRDP_PROTOCOL_VERSION);
  sendDatagram(drdp, &to, bytes, buffer_get_position(&b), 0, 0, 0);
}

void logLine(drdp_t* drdp, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logLine(drdp_t* drdp, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(drdp->log, format, args);
  va_end(args);
}

}  // namespace

// ---- endpoint identifiers -----------------------------------------------------

int drdp_is_hardware_endpoint(uns64 id) {
  return id != DRDP_ENDPOINT_INVALID && (id >> 56) != 0 && ((id >> 16) & 0xFFFF) != 0 ? 1 : 0;
}

int drdp_is_local_hardware_endpoint(uns64 id) {
  return id != DRDP_ENDPOINT_INVALID && (id >> 16) == 0xFFFFFFFFFFFFull ? 1 : 0;
}

int drdp_is_remote_hardware_endpoint(uns64 id) {
  return drdp_is_hardware_endpoint(id) && !drdp_is_local_hardware_endpoint(id) ? 1 : 0;
}

int drdp_is_software_endpoint(uns64 id) { return id >= 2048 && id <= 0xFFFFFFFFull ? 1 : 0; }

int drdp_is_endpoint(uns64 id) {
  return drdp_is_hardware_endpoint(id) || drdp_is_software_endpoint(id) ? 1 : 0;
}

void drdp_address_to_endpoint(const uns8* address, uns16 udp_port, uns16 transport_port,
                              uns64* out) {
  *out = (static_cast<uns64>(address[0]) << 56) | (static_cast<uns64>(address[1]) << 48) |
         (static_cast<uns64>(address[2]) << 40) | (static_cast<uns64>(address[3]) << 32) |
         (static_cast<uns64>(udp_port) << 16) | transport_port;
}

void drdp_endpoint_to_address(uns64 id, uns8* address, uns16* udp_port, uns16* transport_port) {
  for (int i = 0; i < 4; ++i) address[i] = static_cast<uns8>(id >> (56 - 8 * i));
  *udp_port = static_cast<uns16>(id >> 16);
  *transport_port = static_cast<uns16>(id);
}

void drdp_addr_to_ipaddress(const drdp_addr_t* from, ipaddress_t* to) {
  std::memcpy(to->address, from->address, 4);
  to->port = from->port;
}

void ipaddress_to_drdp_addr(const ipaddress_t* from, drdp_addr_t* to) {
  std::memcpy(to->address, from->address, 4);
  to->port = from->port;
}

char* drdp_format_endpoint(char* text, uns64 id) {
  if (id == DRDP_ENDPOINT_INVALID) {
    std::snprintf(text, DRDP_FORMAT_SIZE, "(invalid)");
  } else if (drdp_is_local_hardware_endpoint(id)) {
    std::snprintf(text, DRDP_FORMAT_SIZE, "local:%u", static_cast<unsigned>(id & 0xFFFF));
  } else if (drdp_is_hardware_endpoint(id)) {
    uns8 a[4];
    uns16 udp, port;
    drdp_endpoint_to_address(id, a, &udp, &port);
    std::snprintf(text, DRDP_FORMAT_SIZE, "%u.%u.%u.%u:%u:%u", a[0], a[1], a[2], a[3], udp, port);
  } else if (id <= 0xFFFFFFFFull) {
    std::snprintf(text, DRDP_FORMAT_SIZE, "0x%x", static_cast<unsigned>(id));
  } else {
    std::snprintf(text, DRDP_FORMAT_SIZE, "0x%llx", static_cast<unsigned long long>(id));
  }
  return text;
}

namespace {
char sEndpointText[4][DRDP_FORMAT_SIZE];
char sAddrText[3][DRDP_FORMAT_SIZE];
}  // namespace

char* drdp_format_endpoint1(uns64 id) { return drdp_format_endpoint(sEndpointText[0], id); }
char* drdp_format_endpoint2(uns64 id) { return drdp_format_endpoint(sEndpointText[1], id); }
char* drdp_format_endpoint3(uns64 id) { return drdp_format_endpoint(sEndpointText[2], id); }
char* drdp_format_endpoint4(uns64 id) { return drdp_format_endpoint(sEndpointText[3], id); }

char* drdp_format_addr(char* text, const drdp_addr_t* a) {
  std::snprintf(text, DRDP_FORMAT_SIZE, "%u.%u.%u.%u:%u", a->address[0], a->address[1],
                a->address[2], a->address[3], a->port);
  return text;
}

char* drdp_format_addr1(const drdp_addr_t* a) { return drdp_format_addr(sAddrText[0], a); }
char* drdp_format_addr2(const drdp_addr_t* a) { return drdp_format_addr(sAddrText[1], a); }
char* drdp_format_addr3(const drdp_addr_t* a) { return drdp_format_addr(sAddrText[2], a); }

// ---- checksum and version -----------------------------------------------------

uns32 drdp_crc(uns32 crc, const void* bytes, int32 count) {
  if (count <= 0) return crc;
  return static_cast<uns32>(::crc32(crc, static_cast<const Bytef*>(bytes), static_cast<uInt>(count)));
}

// The standard reflected CRC-32 table (polynomial 0xEDB88320), zlib's own.
const z_crc_t* const drdp_crc_table = ::get_crc_table();

uns32 drdp_crc_table_get(int index) {
  return static_cast<uns32>(drdp_crc_table[static_cast<uns8>(index)]);
}

int drdp_crc_table_lookup(uns32 value, int expected) {
  if (expected >= 0 && expected <= 255 && drdp_crc_table_get(expected) == value) return expected;
  int from = expected - 4 < 0 ? 0 : expected - 4;
  int to = expected + 4 < 255 ? expected + 4 : 255;
  for (int i = from; i < to; ++i)
    if (drdp_crc_table_get(i) == value) return i;
  return -1;
}

int drdp_consume_crc_get_protocol_version(buffer_t* buffer) {
  if (buffer_bytes_remaining(buffer) < DRDP_TRAILER_SIZE) return -1;
  int32 end = buffer->size - DRDP_TRAILER_SIZE;
  buffer_t t;
  buffer_init_read(&t, buffer->data + end, DRDP_TRAILER_SIZE, BUFFER_LITTLE_ENDIAN);
  uns32 trailer = 0;
  buffer_read_uns32(&t, &trailer);
  buffer->size = end;
  uns32 crc = drdp_crc(0, buffer->data, end);
  return drdp_crc_table_lookup(trailer ^ crc, DRDP_PROTOCOL_VERSION);
}

void drdp_append_trailer(buffer_t* buffer, int version) {
  uns32 crc = drdp_crc(0, buffer->data, buffer_get_position(buffer));
  buffer_append_uns32(buffer, crc ^ drdp_crc_table_get(version));
}

// ---- segment headers ------------------------------------------------------------

void buffer_append_segment_header(buffer_t* buffer, segment_header_t* h) {
  if (drdp_is_local_hardware_endpoint(h->src)) h->flags |= SEGMENT_HEADER_NO_SRC;
  if (drdp_is_software_endpoint(h->dst)) h->flags |= SEGMENT_HEADER_DST;
  uns32 word = (h->flags & ~static_cast<uns32>(SEGMENT_HEADER_SEGMENT_BODY_SIZE)) |
               (h->length & SEGMENT_HEADER_SEGMENT_BODY_SIZE);
  buffer_append_packed_uns32(buffer, word);
  if (h->flags & SEGMENT_HEADER_INSTANCE) buffer_append_uns32(buffer, h->instance);
  if (h->flags & SEGMENT_HEADER_INSTANCE_REMOTE) buffer_append_uns32(buffer, h->instance_remote);
  if (h->flags & SEGMENT_HEADER_SRC_ADDR) buffer_append_uns64(buffer, h->src_addr);
  if (!(h->flags & SEGMENT_HEADER_NO_SRC)) buffer_append_packed_uns64(buffer, h->src);
  if (h->flags & SEGMENT_HEADER_DST) buffer_append_packed_uns64(buffer, h->dst);
}

void buffer_read_segment_header(buffer_t* buffer, segment_header_t* h, uns64 default_src_addr,
                                uns64 default_dst) {
  uns32 word = 0;
  buffer_read_packed_uns32(buffer, &word);
  h->flags = word & ~static_cast<uns32>(SEGMENT_HEADER_SEGMENT_BODY_SIZE);
  h->length = word & SEGMENT_HEADER_SEGMENT_BODY_SIZE;
  h->instance = 0;
  h->instance_remote = 0;
  if (h->flags & SEGMENT_HEADER_INSTANCE) buffer_read_uns32(buffer, &h->instance);
  if (h->flags & SEGMENT_HEADER_INSTANCE_REMOTE) buffer_read_uns32(buffer, &h->instance_remote);
  h->src_addr = default_src_addr;
  if (h->flags & SEGMENT_HEADER_SRC_ADDR) buffer_read_uns64(buffer, &h->src_addr);
  h->src = h->src_addr;
  if (!(h->flags & SEGMENT_HEADER_NO_SRC)) buffer_read_packed_uns64(buffer, &h->src);
  h->dst = default_dst;
  if (h->flags & SEGMENT_HEADER_DST) buffer_read_packed_uns64(buffer, &h->dst);
}

void buffer_append_size(buffer_t* buffer, int32 size) {
  if (size >= 0 && size < 255) {
    buffer_append_uns8(buffer, static_cast<uns8>(size));
  } else {
    buffer_append_uns8(buffer, 255);
    buffer_append_uns16(buffer, static_cast<uns16>(size));
  }
}

void buffer_read_size(buffer_t* buffer, int32* size) {
  uns8 small = 0;
  buffer_read_uns8(buffer, &small);
  if (small < 255) {
    *size = small;
    return;
  }
  uns16 wide = 0;
  buffer_read_uns16(buffer, &wide);
  *size = wide;
}

// ---- taking a datagram apart ----------------------------------------------------

int drdp_parse_datagram(const uns8* datagram, int32 size, const drdp_addr_t* source,
                        uns64 system_endpoint, drdp_datagram_t* out) {
  std::memset(out, 0, sizeof *out);
  out->version = -1;
  buffer_t b;
  buffer_init_read(&b, datagram, size, BUFFER_LITTLE_ENDIAN);
  buffer_read_uns16(&b, &out->source_port);
  out->source = idOf(source->address, source->port, out->source_port);
  out->size = size;
  if (b.overflow) return out->kind = DRDP_DATAGRAM_DAMAGED;
  if (out->source_port == DRDP_PORT_CONNECTIONLESS) return out->kind = DRDP_DATAGRAM_CONNECTIONLESS;

  // Anything shorter than a port and a whole trailer cannot be checked; in
  // particular it is never taken for a notice.
  if (size >= DRDP_NOTICE_SIZE) {
    out->version = drdp_consume_crc_get_protocol_version(&b);
    out->size = b.size;
  }
  if (out->source_port == DRDP_PORT_PROTOCOL_UNREACHABLE)
    return out->kind = DRDP_DATAGRAM_PROTOCOL_UNREACHABLE;
  if (out->version < 0) return out->kind = DRDP_DATAGRAM_DAMAGED;
  if (out->version != DRDP_PROTOCOL_VERSION) return out->kind = DRDP_DATAGRAM_OTHER_VERSION;
  if (buffer_bytes_remaining(&b) == 0) return out->kind = DRDP_DATAGRAM_PORT_UNREACHABLE;

  buffer_read_uns16(&b, &out->destination_port);
  if (b.overflow) return out->kind = DRDP_DATAGRAM_MALFORMED;
  uns16 own = static_cast<uns16>(system_endpoint);
  if (out->destination_port != DRDP_PORT_SELF && out->destination_port != own)
    return out->kind = DRDP_DATAGRAM_WRONG_PORT;

  // Every segment is checked before any is acted on.
  out->segments_offset = buffer_get_position(&b);
  while (buffer_bytes_remaining(&b) > 0) {
    segment_header_t h;
    buffer_read_segment_header(&b, &h, out->source, system_endpoint);
    buffer_skip(&b, static_cast<int32>(h.length));
    if (b.overflow || !drdp_is_endpoint(h.src) || !drdp_is_endpoint(h.dst) ||
        !drdp_is_hardware_endpoint(h.src_addr))
      return out->kind = DRDP_DATAGRAM_MALFORMED;
    ++out->segment_count;
  }
  return out->kind = DRDP_DATAGRAM_SEGMENTS;
}

// ---- the instance ---------------------------------------------------------------

int drdp_is_valid(const drdp_t* drdp) {
  return drdp && std::memcmp(drdp->tag, "DRDP", 4) == 0 ? 1 : 0;
}

uns32 drdp_get_time(const drdp_t* drdp) { return drdp->time; }
endpoint_t* drdp_get_system_endpoint(const drdp_t* drdp) { return drdp->system_endpoint; }

uns16 drdp_get_port_drdp(const drdp_t* drdp) {
  return static_cast<uns16>(endpoint_get_id(drdp->system_endpoint));
}

FILE* drdp_get_log(const drdp_t* drdp) { return drdp->log; }

int drdp_set_log_file(drdp_t* drdp, const char* path) {
  if (drdp->log) std::fclose(drdp->log);
  drdp->log = nullptr;
  if (!path) return 0;
  drdp->log = std::fopen(path, "a");
  return drdp->log ? 0 : -1;
}

void drdp_arrival_enqueue(drdp_t* drdp, message_t* message) {
  vlist_add_tail(&drdp->arrivals, message);
}

void drdp_arrival_remove(drdp_t* drdp, message_t* message) {
  vlist_remove(&drdp->arrivals, message);
}

int drdp_crc_send(drdp_t* drdp, const drdp_addr_t* address, buffer_t* buffer, int loss,
                  int latency, int jitter) {
  drdp_append_trailer(buffer, DRDP_PROTOCOL_VERSION);
  if (buffer->overflow) return -1;  // without its trailer it would arrive as damaged
  sendDatagram(drdp, address, buffer->data, buffer_get_position(buffer), loss, latency, jitter);
  return 0;
}

void drdp_send_drdp_port_unreachable(drdp_t* drdp, const drdp_addr_t* address, uns16 port) {
  sendNotice(drdp, address, port);
}

void drdp_send_drdp_proto_unreachable(drdp_t* drdp, const drdp_addr_t* address) {
  sendNotice(drdp, address, DRDP_PORT_PROTOCOL_UNREACHABLE);
}

int drdp_process_packet(drdp_t* drdp, const uns8* bytes, int32 count) {
  requireValid(drdp);
  if (count < 6) return -1;
  ipaddress_t from;
  ipaddress_read(bytes, &from);
  if (from.port == 0) return drdp_process_icmp(drdp, bytes, count);
  return drdp_process_udp(drdp, bytes, count);
}

int drdp_process_connectionless(drdp_t* drdp, const drdp_addr_t* source, buffer_t* buffer) {
  uns64 src = idOf(source->address, source->port, DRDP_PORT_CONNECTIONLESS);
  int32 size = buffer_bytes_remaining(buffer);
  if (size < 0) return -1;
  message_t* m = nullptr;
  int r = message_create(&m, nullptr, nullptr, src, DRDP_ENDPOINT_INVALID,
                         buffer_get_position_ptr(buffer), size, MESSAGE_TYPE_CONNECTIONLESS, 0,
                         drdp->time);
  if (r != 0) return r;
  drdp_arrival_enqueue(drdp, m);
  return 0;
}

int drdp_process_udp(drdp_t* drdp, const uns8* bytes, int32 count) {
  bandwidth_recv(&drdp->bandwidth, drdp->time, count + 22);
  if (count < 6) return -1;
  ipaddress_t from;
  ipaddress_read(bytes, &from);
  drdp_addr_t address;
  ipaddress_to_drdp_addr(&from, &address);
  const uns8* datagram = bytes + 6;
  int32 size = count - 6;

  if (size >= 2 && (datagram[0] | (datagram[1] << 8)) == DRDP_PORT_CONNECTIONLESS) {
    buffer_t b;
    buffer_init_read(&b, datagram, size, BUFFER_LITTLE_ENDIAN);
    buffer_skip(&b, 2);
    return drdp_process_connectionless(drdp, &address, &b);
  }

  drdp_addr_t real;
  drdp_remap_route_to_address(drdp, &address, &real);
  uns64 system = endpoint_get_id(drdp->system_endpoint);
  drdp_datagram_t d;
  drdp_parse_datagram(datagram, size, &real, system, &d);
  uns64 s = d.source;

  switch (d.kind) {
    case DRDP_DATAGRAM_PROTOCOL_UNREACHABLE: {
      if (d.version < 0 || d.version == DRDP_PROTOCOL_VERSION) return 0;
      // The peer speaks another version: end every route to its address.
      uns64 low = idOf(real.address, real.port, 0), high = idOf(real.address, real.port, 0xFFFF);
      void* route = vtree_peek_first_in_range(&drdp->routes_by_address, &low, &high);
      while (route) {
        void* next = vtree_get_next_in_range(&drdp->routes_by_address, &low, &high, route);
        route_terminate(static_cast<route_t*>(route), ROUTE_REASON_PROTOCOL_UNREACHABLE);
        route = next;
      }
      return 0;
    }
    case DRDP_DATAGRAM_DAMAGED:
      if (drdp->log) {
        char when[USOCKET_TIME_STRING_SIZE], who[DRDP_FORMAT_SIZE];
        usystem_get_time_string(when);
        logLine(drdp, "%s %s packet ignored, crc failure (%u bytes)", when,
                drdp_format_endpoint(who, s), static_cast<unsigned>(d.size));
        if (route_t* route = static_cast<route_t*>(vtree_lookup(&drdp->routes_by_address, &s))) {
          for (connection_t* c = route_get_first_connection(route); c;
               c = route_get_next_connection(route, c)) {
            if (!drdp_is_hardware_endpoint(connection_get_dst(c))) continue;
            const char* info = connection_get_app_info(c);
            logLine(drdp, "app_info: '%s' ", info ? info : "(0)");
          }
        }
        logLine(drdp, "\n");
        std::fflush(drdp->log);
      }
      return -1;
    case DRDP_DATAGRAM_OTHER_VERSION:
      if (drdp->log) {
        char when[USOCKET_TIME_STRING_SIZE], who[DRDP_FORMAT_SIZE];
        usystem_get_time_string(when);
        logLine(drdp, "%s %s packet ignored, version mismatch: local %u remote %u\n", when,
                drdp_format_endpoint(who, s), static_cast<unsigned>(DRDP_PROTOCOL_VERSION),
                static_cast<unsigned>(d.version));
        std::fflush(drdp->log);
      }
      drdp_send_drdp_proto_unreachable(drdp, &real);
      return -1;
    case DRDP_DATAGRAM_PORT_UNREACHABLE:
      if (route_t* route = static_cast<route_t*>(vtree_lookup(&drdp->routes_by_address, &s)))
        route_terminate(route, ROUTE_REASON_PORT_UNREACHABLE);
      return 0;
    case DRDP_DATAGRAM_WRONG_PORT:
      drdp_send_drdp_port_unreachable(drdp, &real, d.destination_port);
      return -1;
    case DRDP_DATAGRAM_MALFORMED:
      return -1;
    default:
      break;
  }

  buffer_t b;
  buffer_init_read(&b, datagram, d.size, BUFFER_LITTLE_ENDIAN);
  buffer_skip(&b, d.segments_offset);
  for (int32 i = 0; i < d.segment_count; ++i) {
    // Where this segment ends, as the first pass found it: the next one
    // starts there whatever the handler read.
    buffer_t peek = b;
    segment_header_t h;
    buffer_read_segment_header(&peek, &h, s, system);
    int32 end = buffer_get_position(&peek) + static_cast<int32>(h.length);
    int r = drdp_handle_segment(drdp, &b, s);
    if (r != 0) return r;
    b.position = end;
    b.overflow = 0;
  }
  if (route_t* route = static_cast<route_t*>(vtree_lookup(&drdp->routes_by_address, &s)))
    route_record_arrival(route, count - 6);
  return 0;
}
