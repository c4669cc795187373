#include "frontend/drdp/message.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "frontend/drdp/connection.h"
#include "frontend/drdp/endpoint.h"
#include "frontend/drdp/ualloc.h"
#include "frontend/drdp/usocket.h"

namespace {

const char kMessageFile[] = "../drdp/message";

uns8* dataOf(message_t* m) { return reinterpret_cast<uns8*>(m + 1); }

message_t* allocate(int32 size) {
  void* block = umalloc(sizeof(message_t) + static_cast<size_t>(size));
  return block ? new (block) message_t() : nullptr;
}

// Times are saved relative to the clock of the message's endpoint.
uns32 timeBase(const endpoint_t* endpoint) { return endpoint ? endpoint_get_time(endpoint) : 0; }

message_t* fromLink(const vlist_t* list, void* element) { return static_cast<message_t*>(element); }

void destroyAll(vlist_t* list, buffer_t* buffer) {
  if (buffer) buffer_append_packed_uns64(buffer, static_cast<uns64>(vlist_get_size(list)));
  while (void* e = vlist_remove_head(list)) message_destroy_buffer(fromLink(list, e), buffer);
}

int loadAll(vlist_t* list, endpoint_t* endpoint, buffer_t* buffer) {
  uns64 count = 0;
  buffer_read_packed_uns64(buffer, &count);
  if (buffer->overflow) return -1;
  for (uns64 i = 0; i < count; ++i) {
    message_t* m = nullptr;
    int r = message_create_buffer(&m, endpoint, nullptr, buffer);
    if (r != 0) return r;
    vlist_add_tail(list, m);
  }
  return 0;
}

}  // namespace

void message_list_init(message_list_t* list, int link_index) {
  int32 link = message_get_vlink_offset(link_index);
  vlist_init(list, link, uns16_cmp, message_get_key_offset(0) - link);
}

void message_seqnum_init(message_seqnum_t* list) { message_list_init(list, 0); }

int32 message_get_vlink_offset(int index) {
  if (index != 0 && index != 1) _uassert("!\"unknown vlink index\"", kMessageFile, __LINE__);
  return static_cast<int32>(offsetof(message_t, link) + static_cast<size_t>(index) * sizeof(vlink_t));
}

int32 message_get_key_offset(int index) {
  if (index != 0) _uassert("!\"unknown key index\"", kMessageFile, __LINE__);
  return static_cast<int32>(offsetof(message_t, seqnum));
}

int message_create(message_t** out, endpoint_t* endpoint, connection_t* connection, uns64 src,
                   uns64 dst, const void* data, int32 size, uns8 type, uns16 seqnum, uns32 time) {
  *out = nullptr;
  if (size < 0) return -1;
  message_t* m = allocate(size);
  if (!m) return -2;
  std::memcpy(m->tag, "MESS", 4);
  m->endpoint = endpoint;
  m->connection = connection;
  m->src = src;
  m->dst = dst;
  m->size = size;
  m->seqnum = seqnum;
  m->type = type;
  m->refnum_offset = 0;
  m->flush = 0;
  m->created = time;
  m->time = time;
  if (data && size > 0) std::memcpy(dataOf(m), data, static_cast<size_t>(size));
  *out = m;
  return 0;
}

int message_duplicate(message_t** out, const message_t* message) {
  *out = nullptr;
  size_t bytes = sizeof(message_t) + static_cast<size_t>(message->size);
  void* block = umalloc(bytes);
  if (!block) return -2;
  std::memcpy(block, message, bytes);
  *out = static_cast<message_t*>(block);
  return 0;
}

void message_destroy(message_t* message) { message_destroy_buffer(message, nullptr); }

void message_destroy_buffer(message_t* m, buffer_t* buffer) {
  if (buffer) {
    uns32 base = timeBase(m->endpoint);
    buffer_appendm_uns8(buffer, reinterpret_cast<const uns8*>(m->tag), 4);
    buffer_append_packed_uns64(buffer, m->src);
    buffer_append_packed_uns64(buffer, m->dst);
    buffer_append_uns32(buffer, static_cast<uns32>(m->size));
    buffer_append_uns16(buffer, m->seqnum);
    buffer_append_uns8(buffer, m->type);
    buffer_append_uns8(buffer, m->refnum_offset);
    buffer_append_uns16(buffer, m->flush);
    buffer_append_offset_uns32(buffer, m->created, base);
    buffer_append_offset_uns32(buffer, m->time, base);
    if (buffer_bytes_remaining(buffer) < m->size) buffer->overflow = 1;
    buffer_appendm_uns8(buffer, dataOf(m), m->size);
  }
  std::memcpy(m->tag, "NULL", 4);
  ufree(m);
}

int message_create_buffer(message_t** out, endpoint_t* endpoint, connection_t* connection,
                          buffer_t* buffer) {
  *out = nullptr;
  uns32 base = timeBase(endpoint);
  char tag[4] = {};
  uns64 src = 0, dst = 0;
  uns32 size = 0, created = 0, time = 0;
  uns16 seqnum = 0, flush = 0;
  uns8 type = 0, refnum = 0;
  if (buffer_bytes_remaining(buffer) < 4) buffer->overflow = 1;
  buffer_readm_uns8(buffer, reinterpret_cast<uns8*>(tag), 4);
  buffer_read_packed_uns64(buffer, &src);
  buffer_read_packed_uns64(buffer, &dst);
  buffer_read_uns32(buffer, &size);
  buffer_read_uns16(buffer, &seqnum);
  buffer_read_uns8(buffer, &type);
  buffer_read_uns8(buffer, &refnum);
  buffer_read_uns16(buffer, &flush);
  buffer_read_offset_uns32(buffer, &created, base);
  buffer_read_offset_uns32(buffer, &time, base);
  // Saved records travel between consoles: the size is believed only when
  // the bytes are there, and only a message's record is read as one.
  if (buffer->overflow || std::memcmp(tag, "MESS", 4) != 0 ||
      size > static_cast<uns32>(buffer_bytes_remaining(buffer))) {
    buffer->overflow = 1;
    return -1;
  }
  message_t* m = nullptr;
  int r = message_create(&m, endpoint, connection, src, dst, nullptr, static_cast<int32>(size), type,
                         seqnum, created);
  if (r != 0) return r;
  m->refnum_offset = refnum;
  m->flush = flush;
  m->time = time;
  buffer_readm_uns8(buffer, dataOf(m), m->size);
  *out = m;
  return 0;
}

int message_is_valid(const message_t* message) {
  return message && std::memcmp(message->tag, "MESSAGE", 4) == 0 ? 1 : 0;
}

uns8 message_get_type(const message_t* m) { return m->type; }
uns8* message_get_data(message_t* m) { return dataOf(m); }
int32 message_get_size(const message_t* m) { return m->size; }
uns16 message_get_seqnum(const message_t* m) { return m->seqnum; }
uns32 message_get_time(const message_t* m) { return m->time; }
uns32 message_get_created(const message_t* m) { return m->created; }
uns8 message_get_refnum_offset(const message_t* m) { return m->refnum_offset; }
uns16 message_get_flush(const message_t* m) { return m->flush; }
endpoint_t* message_get_endpoint(const message_t* m) { return m->endpoint; }
connection_t* message_get_connection(const message_t* m) { return m->connection; }
uns64 message_get_src(const message_t* m) { return m->src; }
uns64 message_get_dst(const message_t* m) { return m->dst; }
void message_set_seqnum(message_t* m, uns16 seqnum) { m->seqnum = seqnum; }
void message_set_time(message_t* m, uns32 time) { m->time = time; }
void message_set_refnum_offset(message_t* m, uns8 offset) { m->refnum_offset = offset; }
void message_set_flush(message_t* m, uns16 flush) { m->flush = flush; }

void message_set_connection(message_t* m, connection_t* connection) {
  m->connection = connection;
  if (connection) m->endpoint = connection_get_endpoint(connection);
}

int message_list_contains_type_seqnum(const message_list_t* list, uns8 type, uns16 seqnum) {
  for (void* e = vlist_peek_head(list); e; e = vlist_get_next(list, e)) {
    const message_t* m = fromLink(list, e);
    if (m->type == type && m->seqnum == seqnum) return 1;
  }
  return 0;
}

void message_seqnum_remove_thru(message_seqnum_t* list, uns16 seqnum) {
  while (void* e = vlist_peek_head(list)) {
    message_t* m = fromLink(list, e);
    if (static_cast<int16>(static_cast<uns16>(m->seqnum - seqnum)) >= 0) break;
    vlist_remove(list, e);
    message_destroy(m);
  }
}

int message_list_is_in_sync(const message_list_t* list) {
  for (void* e = vlist_peek_head(list); e; e = vlist_get_next(list, e)) {
    uns8 type = fromLink(list, e)->type;
    if (type == MESSAGE_TYPE_SYSTEM || type == MESSAGE_TYPE_FRAGMENT ||
        type == MESSAGE_TYPE_GUARANTEED)
      return 0;
  }
  return 1;
}

void message_list_destroy(message_list_t* list, buffer_t* buffer) { destroyAll(list, buffer); }
void message_seqnum_destroy(message_seqnum_t* list, buffer_t* buffer) { destroyAll(list, buffer); }

int message_list_load(message_list_t* list, endpoint_t* endpoint, buffer_t* buffer) {
  return loadAll(list, endpoint, buffer);
}

int message_seqnum_load(message_seqnum_t* list, endpoint_t* endpoint, buffer_t* buffer) {
  return loadAll(list, endpoint, buffer);
}
