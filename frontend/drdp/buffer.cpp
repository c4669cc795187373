#include "frontend/drdp/buffer.h"

#include <cstring>

namespace {

// Copies one value of n bytes, reversed when the buffer swaps.
void copyValue(uns8* to, const uns8* from, int32 n, bool swap) {
  if (!swap) {
    std::memcpy(to, from, static_cast<size_t>(n));
    return;
  }
  for (int32 i = 0; i < n; ++i) to[i] = from[n - 1 - i];
}

// True when n more bytes fit behind the position and nothing overflowed yet.
bool fits(const buffer_t* b, int32 n) {
  return !b->overflow && n >= 0 && static_cast<int64>(b->position) + n <= b->size;
}

void appendFixed(buffer_t* b, const void* value, int32 n) {
  if (b->read_only) return;
  if (!fits(b, n)) {
    b->overflow = 1;
    return;
  }
  copyValue(b->data + b->position, static_cast<const uns8*>(value), n, b->swap != 0);
  b->position += n;
}

bool readFixed(buffer_t* b, void* value, int32 n) {
  if (!fits(b, n)) {
    b->overflow = 1;
    return false;
  }
  copyValue(static_cast<uns8*>(value), b->data + b->position, n, b->swap != 0);
  b->position += n;
  return true;
}

int swapFor(int byte_order) {
  bool little = little_endian() != 0;
  if ((byte_order & BUFFER_LITTLE_ENDIAN) && !little) return 1;
  if ((byte_order & BUFFER_BIG_ENDIAN) && little) return 1;
  return 0;
}

}  // namespace

int little_endian(void) {
  uns32 one = 1;
  uns8 first;
  std::memcpy(&first, &one, 1);
  return first == 1 ? 1 : 0;
}

void buffer_init(buffer_t* buffer, void* data, int32 size, int byte_order) {
  buffer->data = static_cast<uns8*>(data);
  buffer->size = size < 0 ? 0 : size;
  buffer->position = 0;
  buffer->overflow = 0;
  buffer->read_only = 0;
  buffer->swap = swapFor(byte_order);
}

void buffer_init_read(buffer_t* buffer, const void* data, int32 size, int byte_order) {
  // Appends never write through a read-only buffer, so the cast is safe.
  buffer_init(buffer, const_cast<void*>(data), size, byte_order);
  buffer->read_only = 1;
}

void buffer_swap(buffer_t* buffer, int byte_order) { buffer->swap = swapFor(byte_order); }

int32 buffer_bytes_remaining(const buffer_t* buffer) {
  return buffer->overflow ? -1 : buffer->size - buffer->position;
}

int32 buffer_get_position(const buffer_t* buffer) { return buffer->position; }

uns8* buffer_get_position_ptr(const buffer_t* buffer) { return buffer->data + buffer->position; }

void buffer_set_position(buffer_t* buffer, int32 position) {
  if (position < 0 || position >= buffer->size) {
    buffer->overflow = 1;
    return;
  }
  buffer->position = position;
}

void buffer_skip(buffer_t* buffer, int32 count) {
  int64 to = static_cast<int64>(buffer->position) + count;
  if (buffer->overflow || to > buffer->size || to < 0) {
    buffer->overflow = 1;
    return;
  }
  buffer->position = static_cast<int32>(to);
}

void buffer_copy(buffer_t* source, buffer_t* destination, int32 count) {
  if (count < 0 || static_cast<int64>(source->position) + count > source->size) {
    source->overflow = 1;
    destination->overflow = 1;
    return;
  }
  if (static_cast<int64>(destination->position) + count > destination->size) {
    source->position += count;
    destination->overflow = 1;
    return;
  }
  std::memmove(destination->data + destination->position, source->data + source->position,
               static_cast<size_t>(count));
  source->position += count;
  destination->position += count;
}

void buffer_readm(buffer_t* buffer, void* memory, int32 element_size, int32 count) {
  int64 total = static_cast<int64>(element_size) * count;
  if (buffer->overflow || element_size < 0 || count < 0 ||
      buffer->position + total > buffer->size)
    return;
  uns8* out = static_cast<uns8*>(memory);
  if (!buffer->swap) {
    std::memcpy(out, buffer->data + buffer->position, static_cast<size_t>(total));
  } else {
    for (int32 i = 0; i < count; ++i)
      copyValue(out + static_cast<int64>(i) * element_size,
                buffer->data + buffer->position + static_cast<int64>(i) * element_size,
                element_size, true);
  }
  buffer->position += static_cast<int32>(total);
}

void buffer_appendm(buffer_t* buffer, const void* memory, int32 element_size, int32 count) {
  int64 total = static_cast<int64>(element_size) * count;
  if (buffer->overflow || element_size < 0 || count < 0 ||
      buffer->position + total > buffer->size)
    return;
  if (buffer->read_only || total == 0) return;
  const uns8* in = static_cast<const uns8*>(memory);
  if (!buffer->swap) {
    std::memcpy(buffer->data + buffer->position, in, static_cast<size_t>(total));
  } else {
    for (int32 i = 0; i < count; ++i)
      copyValue(buffer->data + buffer->position + static_cast<int64>(i) * element_size,
                in + static_cast<int64>(i) * element_size, element_size, true);
  }
  buffer->position += static_cast<int32>(total);
}

#define BUFFER_DEFINE_FIXED(T)                                                   \
  void buffer_read_##T(buffer_t* buffer, T* value) {                             \
    T v;                                                                         \
    if (readFixed(buffer, &v, sizeof(T))) *value = v;                            \
  }                                                                              \
  void buffer_append_##T(buffer_t* buffer, T value) {                            \
    appendFixed(buffer, &value, sizeof(T));                                      \
  }                                                                              \
  void buffer_readm_##T(buffer_t* buffer, T* values, int32 count) {              \
    buffer_readm(buffer, values, sizeof(T), count);                              \
  }                                                                              \
  void buffer_appendm_##T(buffer_t* buffer, const T* values, int32 count) {      \
    buffer_appendm(buffer, values, sizeof(T), count);                            \
  }

BUFFER_DEFINE_FIXED(int8)
BUFFER_DEFINE_FIXED(uns8)
BUFFER_DEFINE_FIXED(int16)
BUFFER_DEFINE_FIXED(uns16)
BUFFER_DEFINE_FIXED(int32)
BUFFER_DEFINE_FIXED(uns32)
BUFFER_DEFINE_FIXED(int64)
BUFFER_DEFINE_FIXED(uns64)
BUFFER_DEFINE_FIXED(float)
BUFFER_DEFINE_FIXED(double)
#undef BUFFER_DEFINE_FIXED

static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE-754 single and double");

void buffer_append_packed_uns64(buffer_t* buffer, uns64 value) {
  do {
    uns8 byte = static_cast<uns8>(value & 0x7F);
    value >>= 7;
    if (value != 0) byte |= 0x80;
    buffer_append_uns8(buffer, byte);
  } while (value != 0);
}

void buffer_append_packed_uns16(buffer_t* buffer, uns16 value) {
  buffer_append_packed_uns64(buffer, value);
}

void buffer_append_packed_uns32(buffer_t* buffer, uns32 value) {
  buffer_append_packed_uns64(buffer, value);
}

void buffer_read_packed_uns64(buffer_t* buffer, uns64* value) {
  uns64 v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    uns8 byte = 0;
    buffer_read_uns8(buffer, &byte);
    if (buffer->overflow) break;
    v |= static_cast<uns64>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) break;
  }
  *value = v;
}

namespace {

// A packed number read in full and narrowed to T; signed forms undo ZigZag.
template <typename T>
void readPackedAs(buffer_t* buffer, T* value, bool zigzag) {
  uns64 u;
  buffer_read_packed_uns64(buffer, &u);
  if (zigzag) u = (u & 1) ? ~(u >> 1) : (u >> 1);
  *value = static_cast<T>(u);
}

// ZigZag in the value's own width U: 0, -1, 1, -2, ... become 0, 1, 2, 3, ...
template <typename U, typename S>
void appendZigZag(buffer_t* buffer, S value) {
  U u = value >= 0 ? static_cast<U>(static_cast<U>(value) << 1)
                   : static_cast<U>((static_cast<U>(~value) << 1) | 1u);
  buffer_append_packed_uns64(buffer, u);
}

}  // namespace

void buffer_read_packed_uns16(buffer_t* buffer, uns16* value) { readPackedAs(buffer, value, false); }
void buffer_read_packed_uns32(buffer_t* buffer, uns32* value) { readPackedAs(buffer, value, false); }
void buffer_read_packed_int16(buffer_t* buffer, int16* value) { readPackedAs(buffer, value, true); }
void buffer_read_packed_int32(buffer_t* buffer, int32* value) { readPackedAs(buffer, value, true); }
void buffer_read_packed_int64(buffer_t* buffer, int64* value) { readPackedAs(buffer, value, true); }

void buffer_append_packed_int16(buffer_t* buffer, int16 value) { appendZigZag<uns16>(buffer, value); }
void buffer_append_packed_int32(buffer_t* buffer, int32 value) { appendZigZag<uns32>(buffer, value); }
void buffer_append_packed_int64(buffer_t* buffer, int64 value) { appendZigZag<uns64>(buffer, value); }

// The difference is formed in the unsigned type of the same width so that it
// wraps instead of overflowing.
#define BUFFER_DEFINE_OFFSET(T, U)                                               \
  void buffer_append_offset_##T(buffer_t* buffer, T value, T base) {             \
    buffer_append_##T(buffer, static_cast<T>(static_cast<U>(static_cast<U>(value) - \
                                                            static_cast<U>(base)))); \
  }                                                                              \
  void buffer_read_offset_##T(buffer_t* buffer, T* value, T base) {              \
    T stored = 0;                                                                \
    buffer_read_##T(buffer, &stored);                                            \
    *value = static_cast<T>(static_cast<U>(static_cast<U>(stored) + static_cast<U>(base))); \
  }

BUFFER_DEFINE_OFFSET(int8, uns8)
BUFFER_DEFINE_OFFSET(uns8, uns8)
BUFFER_DEFINE_OFFSET(int16, uns16)
BUFFER_DEFINE_OFFSET(uns16, uns16)
BUFFER_DEFINE_OFFSET(int32, uns32)
BUFFER_DEFINE_OFFSET(uns32, uns32)
BUFFER_DEFINE_OFFSET(int64, uns64)
BUFFER_DEFINE_OFFSET(uns64, uns64)
#undef BUFFER_DEFINE_OFFSET

void buffer_append_string(buffer_t* buffer, const char* text) {
  for (const char* p = text; *p && !buffer->overflow; ++p)
    buffer_append_uns8(buffer, static_cast<uns8>(*p));
  buffer_append_uns8(buffer, 0);
}

char* buffer_read_string(buffer_t* buffer, char* destination, int32 size) {
  int32 kept = 0;
  for (;;) {
    uns8 c = 0;
    buffer_read_uns8(buffer, &c);
    if (buffer->overflow || c == 0) break;
    if (kept < size - 1) destination[kept++] = static_cast<char>(c);
  }
  if (size <= 0) return nullptr;
  destination[kept] = '\0';
  return destination + kept;
}
