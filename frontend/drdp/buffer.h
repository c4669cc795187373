// The transport's byte cursor: every byte it exchanges or saves is written
// and read through a buffer_t over memory the caller owns.
//
// No operation allocates or stops the program. Running past the end sets a
// sticky overflow flag instead; a caller writes or reads a whole record and
// then tests buffer_bytes_remaining() once (-1 means the record was too large
// or malformed).
#pragma once

#include <cstddef>
#include <cstdint>

typedef int8_t int8;
typedef uint8_t uns8;
typedef int16_t int16;
typedef uint16_t uns16;
typedef int32_t int32;
typedef uint32_t uns32;
typedef int64_t int64;
typedef uint64_t uns64;

// Byte-order argument: bit 0 says the data is little-endian, bit 1 that it is
// big-endian; 0 is the machine's own order.
enum {
  BUFFER_LITTLE_ENDIAN = 1,
  BUFFER_BIG_ENDIAN = 2,
};

struct buffer_t {
  uns8* data;
  int32 size;      // usable bytes
  int32 position;  // next byte to read or write
  int32 overflow;  // 1 once anything ran past the end or was refused
  int32 read_only;
  int32 swap;      // multi-byte values are stored byte-reversed
};

int little_endian(void);

void buffer_init(buffer_t* buffer, void* data, int32 size, int byte_order);
void buffer_init_read(buffer_t* buffer, const void* data, int32 size, int byte_order);
void buffer_swap(buffer_t* buffer, int byte_order);

int32 buffer_bytes_remaining(const buffer_t* buffer);
int32 buffer_get_position(const buffer_t* buffer);
uns8* buffer_get_position_ptr(const buffer_t* buffer);
void buffer_set_position(buffer_t* buffer, int32 position);
void buffer_skip(buffer_t* buffer, int32 count);
void buffer_copy(buffer_t* source, buffer_t* destination, int32 count);

// Arrays of fixed-width elements, copied whole when no swapping is needed.
void buffer_readm(buffer_t* buffer, void* memory, int32 element_size, int32 count);
void buffer_appendm(buffer_t* buffer, const void* memory, int32 element_size, int32 count);

void buffer_read_int8(buffer_t* buffer, int8* value);
void buffer_append_int8(buffer_t* buffer, int8 value);
void buffer_readm_int8(buffer_t* buffer, int8* values, int32 count);
void buffer_appendm_int8(buffer_t* buffer, const int8* values, int32 count);
void buffer_read_uns8(buffer_t* buffer, uns8* value);
void buffer_append_uns8(buffer_t* buffer, uns8 value);
void buffer_readm_uns8(buffer_t* buffer, uns8* values, int32 count);
void buffer_appendm_uns8(buffer_t* buffer, const uns8* values, int32 count);
void buffer_read_int16(buffer_t* buffer, int16* value);
void buffer_append_int16(buffer_t* buffer, int16 value);
void buffer_readm_int16(buffer_t* buffer, int16* values, int32 count);
void buffer_appendm_int16(buffer_t* buffer, const int16* values, int32 count);
void buffer_read_uns16(buffer_t* buffer, uns16* value);
void buffer_append_uns16(buffer_t* buffer, uns16 value);
void buffer_readm_uns16(buffer_t* buffer, uns16* values, int32 count);
void buffer_appendm_uns16(buffer_t* buffer, const uns16* values, int32 count);
void buffer_read_int32(buffer_t* buffer, int32* value);
void buffer_append_int32(buffer_t* buffer, int32 value);
void buffer_readm_int32(buffer_t* buffer, int32* values, int32 count);
void buffer_appendm_int32(buffer_t* buffer, const int32* values, int32 count);
void buffer_read_uns32(buffer_t* buffer, uns32* value);
void buffer_append_uns32(buffer_t* buffer, uns32 value);
void buffer_readm_uns32(buffer_t* buffer, uns32* values, int32 count);
void buffer_appendm_uns32(buffer_t* buffer, const uns32* values, int32 count);
void buffer_read_int64(buffer_t* buffer, int64* value);
void buffer_append_int64(buffer_t* buffer, int64 value);
void buffer_readm_int64(buffer_t* buffer, int64* values, int32 count);
void buffer_appendm_int64(buffer_t* buffer, const int64* values, int32 count);
void buffer_read_uns64(buffer_t* buffer, uns64* value);
void buffer_append_uns64(buffer_t* buffer, uns64 value);
void buffer_readm_uns64(buffer_t* buffer, uns64* values, int32 count);
void buffer_appendm_uns64(buffer_t* buffer, const uns64* values, int32 count);
void buffer_read_float(buffer_t* buffer, float* value);
void buffer_append_float(buffer_t* buffer, float value);
void buffer_readm_float(buffer_t* buffer, float* values, int32 count);
void buffer_appendm_float(buffer_t* buffer, const float* values, int32 count);
void buffer_read_double(buffer_t* buffer, double* value);
void buffer_append_double(buffer_t* buffer, double value);
void buffer_readm_double(buffer_t* buffer, double* values, int32 count);
void buffer_appendm_double(buffer_t* buffer, const double* values, int32 count);

// Packed numbers: seven bits a byte, least significant group first, bit 7 set
// on every byte but the last. Signed forms are ZigZag-mapped first.
void buffer_append_packed_uns16(buffer_t* buffer, uns16 value);
void buffer_append_packed_uns32(buffer_t* buffer, uns32 value);
void buffer_append_packed_uns64(buffer_t* buffer, uns64 value);
void buffer_append_packed_int16(buffer_t* buffer, int16 value);
void buffer_append_packed_int32(buffer_t* buffer, int32 value);
void buffer_append_packed_int64(buffer_t* buffer, int64 value);
void buffer_read_packed_uns16(buffer_t* buffer, uns16* value);
void buffer_read_packed_uns32(buffer_t* buffer, uns32* value);
void buffer_read_packed_uns64(buffer_t* buffer, uns64* value);
void buffer_read_packed_int16(buffer_t* buffer, int16* value);
void buffer_read_packed_int32(buffer_t* buffer, int32* value);
void buffer_read_packed_int64(buffer_t* buffer, int64* value);

// Offset numbers: (value - base) in the type's fixed width, wrapping.
void buffer_append_offset_int8(buffer_t* buffer, int8 value, int8 base);
void buffer_read_offset_int8(buffer_t* buffer, int8* value, int8 base);
void buffer_append_offset_uns8(buffer_t* buffer, uns8 value, uns8 base);
void buffer_read_offset_uns8(buffer_t* buffer, uns8* value, uns8 base);
void buffer_append_offset_int16(buffer_t* buffer, int16 value, int16 base);
void buffer_read_offset_int16(buffer_t* buffer, int16* value, int16 base);
void buffer_append_offset_uns16(buffer_t* buffer, uns16 value, uns16 base);
void buffer_read_offset_uns16(buffer_t* buffer, uns16* value, uns16 base);
void buffer_append_offset_int32(buffer_t* buffer, int32 value, int32 base);
void buffer_read_offset_int32(buffer_t* buffer, int32* value, int32 base);
void buffer_append_offset_uns32(buffer_t* buffer, uns32 value, uns32 base);
void buffer_read_offset_uns32(buffer_t* buffer, uns32* value, uns32 base);
void buffer_append_offset_int64(buffer_t* buffer, int64 value, int64 base);
void buffer_read_offset_int64(buffer_t* buffer, int64* value, int64 base);
void buffer_append_offset_uns64(buffer_t* buffer, uns64 value, uns64 base);
void buffer_read_offset_uns64(buffer_t* buffer, uns64* value, uns64 base);

// Zero-terminated text without a length prefix.
void buffer_append_string(buffer_t* buffer, const char* text);
// Keeps the first size - 1 characters, consumes the rest of the stored text,
// terminates the destination and returns the address of its terminator
// (null when size is not positive, after consuming the text).
char* buffer_read_string(buffer_t* buffer, char* destination, int32 size);
