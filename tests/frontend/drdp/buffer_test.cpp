#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/drdp/buffer.h"

namespace {

using Bytes = std::vector<uns8>;

// Writes with fn into a fresh little-endian buffer and returns the bytes.
template <typename Fn>
Bytes written(Fn fn, int32 size = 64) {
  Bytes mem(static_cast<size_t>(size), 0xEE);
  buffer_t b;
  buffer_init(&b, mem.data(), size, BUFFER_LITTLE_ENDIAN);
  fn(&b);
  EXPECT_EQ(b.overflow, 0);
  mem.resize(static_cast<size_t>(b.position));
  return mem;
}

TEST(Buffer, FillingExactlyIsAllowedAndOneMoreOverflowsForGood) {
  uns8 mem[4];
  buffer_t b;
  buffer_init(&b, mem, 4, BUFFER_LITTLE_ENDIAN);
  buffer_append_uns32(&b, 0x11223344);
  EXPECT_EQ(b.position, 4);
  EXPECT_EQ(buffer_bytes_remaining(&b), 0);
  buffer_append_uns32(&b, 1);
  EXPECT_EQ(buffer_bytes_remaining(&b), -1);
  EXPECT_EQ(b.position, 4);

  // Once overflowed, even a one-byte append into ample room does nothing.
  uns8 big[16] = {};
  buffer_init(&b, big, 16, BUFFER_LITTLE_ENDIAN);
  buffer_skip(&b, 17);
  EXPECT_EQ(b.overflow, 1);
  buffer_append_uns8(&b, 0x55);
  EXPECT_EQ(b.position, 0);
  EXPECT_EQ(big[0], 0);

  // A failed read leaves its destination alone.
  uns32 v = 0xCAFEF00D;
  buffer_read_uns32(&b, &v);
  EXPECT_EQ(v, 0xCAFEF00Du);
}

TEST(Buffer, PositionSkipAndReadOnlyRules) {
  uns8 mem[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  buffer_t b;
  buffer_init(&b, mem, 8, 0);
  buffer_set_position(&b, 7);
  EXPECT_EQ(buffer_get_position(&b), 7);
  EXPECT_EQ(buffer_get_position_ptr(&b), mem + 7);
  buffer_set_position(&b, 8);  // equal to the size: refused
  EXPECT_EQ(b.overflow, 1);
  EXPECT_EQ(b.position, 7);

  buffer_init(&b, mem, 8, 0);
  buffer_skip(&b, 8);  // up to the end is fine
  EXPECT_EQ(buffer_bytes_remaining(&b), 0);
  buffer_skip(&b, -3);
  EXPECT_EQ(b.position, 5);
  buffer_skip(&b, -6);
  EXPECT_EQ(b.overflow, 1);

  buffer_init_read(&b, mem, 8, 0);
  buffer_append_uns16(&b, 0xFFFF);  // appends do nothing, and set no flag
  EXPECT_EQ(b.position, 0);
  EXPECT_EQ(b.overflow, 0);
  EXPECT_EQ(mem[0], 1);
  uns16 v;
  buffer_read_uns16(&b, &v);  // but reads work
  EXPECT_EQ(b.position, 2);
}

TEST(Buffer, ArrayFormsRefuseWholeWithoutFlagWhileSinglesFillAndFlag) {
  uns16 values[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  uns8 mem[19];
  buffer_t b;
  buffer_init(&b, mem, 19, BUFFER_LITTLE_ENDIAN);
  buffer_appendm_uns16(&b, values, 10);
  EXPECT_EQ(b.position, 0);
  EXPECT_EQ(b.overflow, 0);
  for (uns16 v : values) buffer_append_uns16(&b, v);
  EXPECT_EQ(b.position, 18);
  EXPECT_EQ(b.overflow, 1);

  // Swapped arrays reverse each element, not the block.
  uns8 out[8];
  buffer_init(&b, out, 8, BUFFER_BIG_ENDIAN);
  uns16 two[2] = {0x0102, 0x0304};
  buffer_appendm_uns16(&b, two, 2);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x01, 0x02, 0x03, 0x04}));
  uns16 back[2] = {};
  buffer_init_read(&b, out, 4, BUFFER_BIG_ENDIAN);
  buffer_readm_uns16(&b, back, 2);
  EXPECT_EQ(back[0], 0x0102);
  EXPECT_EQ(back[1], 0x0304);
}

TEST(Buffer, ByteOrderOfFixedWidthValues) {
  EXPECT_EQ(little_endian(), 1);
  EXPECT_EQ(written([](buffer_t* b) { buffer_append_uns16(b, 0x1234); }), (Bytes{0x34, 0x12}));
  EXPECT_EQ(written([](buffer_t* b) {
              buffer_swap(b, BUFFER_BIG_ENDIAN);
              buffer_append_uns16(b, 0x1234);
              buffer_append_uns64(b, 0x0102030405060708ull);
              buffer_append_float(b, 1.0f);
            }),
            (Bytes{0x12, 0x34, 1, 2, 3, 4, 5, 6, 7, 8, 0x3F, 0x80, 0, 0}));
  EXPECT_EQ(written([](buffer_t* b) {
              buffer_append_double(b, -2.0);
              buffer_append_int32(b, -2);
            }),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFE, 0xFF, 0xFF, 0xFF}));

  uns8 mem[] = {0x12, 0x34, 0xC0, 0, 0, 0};
  buffer_t b;
  buffer_init_read(&b, mem, 6, BUFFER_BIG_ENDIAN);
  int16 s;
  float f;
  buffer_read_int16(&b, &s);
  buffer_read_float(&b, &f);
  EXPECT_EQ(s, 0x1234);
  EXPECT_EQ(f, -2.0f);
}

struct PackedCase {
  uns64 value;
  Bytes bytes;
};

TEST(Buffer, PackedUnsignedGoldenBytesAndRoundTrip) {
  const PackedCase cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {0xFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {~0ull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const auto& c : cases) {
    Bytes out = written([&](buffer_t* b) { buffer_append_packed_uns64(b, c.value); });
    EXPECT_EQ(out, c.bytes) << c.value;
    buffer_t b;
    buffer_init_read(&b, out.data(), static_cast<int32>(out.size()), BUFFER_LITTLE_ENDIAN);
    uns64 back = 1;
    buffer_read_packed_uns64(&b, &back);
    EXPECT_EQ(back, c.value);
    EXPECT_EQ(buffer_bytes_remaining(&b), 0);
  }
  // The narrow forms widen without sign and keep their low bits on reading.
  EXPECT_EQ(written([](buffer_t* b) { buffer_append_packed_uns16(b, 0xFFFF); }),
            (Bytes{0xFF, 0xFF, 0x03}));
  Bytes wide = {0x80, 0x80, 0x04};  // 65536
  buffer_t b;
  buffer_init_read(&b, wide.data(), 3, BUFFER_LITTLE_ENDIAN);
  uns16 narrow = 7;
  buffer_read_packed_uns16(&b, &narrow);
  EXPECT_EQ(narrow, 0);

  // Reading from an empty buffer, or a code cut short, overflows.
  buffer_init_read(&b, wide.data(), 0, BUFFER_LITTLE_ENDIAN);
  uns32 v;
  buffer_read_packed_uns32(&b, &v);
  EXPECT_EQ(b.overflow, 1);
  buffer_init_read(&b, wide.data(), 2, BUFFER_LITTLE_ENDIAN);
  buffer_read_packed_uns32(&b, &v);
  EXPECT_EQ(b.overflow, 1);
  // An endless run of continuation bytes stops after ten.
  Bytes endless(12, 0xFF);
  buffer_init_read(&b, endless.data(), 12, BUFFER_LITTLE_ENDIAN);
  uns64 w;
  buffer_read_packed_uns64(&b, &w);
  EXPECT_EQ(b.position, 10);
  EXPECT_EQ(b.overflow, 0);
}

TEST(Buffer, ZigZagGoldenBytesAndRoundTrip) {
  struct Z {
    int64 value;
    Bytes bytes;
  };
  const Z cases[] = {
      {0, {0x00}},   {-1, {0x01}},       {1, {0x02}},       {-2, {0x03}},
      {63, {0x7E}},  {-64, {0x7F}},      {64, {0x80, 0x01}},
      {INT64_MIN, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const auto& c : cases) {
    Bytes out = written([&](buffer_t* b) { buffer_append_packed_int64(b, c.value); });
    EXPECT_EQ(out, c.bytes) << c.value;
    buffer_t b;
    buffer_init_read(&b, out.data(), static_cast<int32>(out.size()), BUFFER_LITTLE_ENDIAN);
    int64 back = 5;
    buffer_read_packed_int64(&b, &back);
    EXPECT_EQ(back, c.value);
  }
  EXPECT_EQ(written([](buffer_t* b) { buffer_append_packed_int32(b, 1 << 30); }),
            (Bytes{0x80, 0x80, 0x80, 0x80, 0x08}));
  EXPECT_EQ(written([](buffer_t* b) { buffer_append_packed_int32(b, INT32_MIN); }),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
  EXPECT_EQ(written([](buffer_t* b) { buffer_append_packed_int16(b, INT16_MIN); }),
            (Bytes{0xFF, 0xFF, 0x03}));

  for (int32 v : {1 << 30, INT32_MIN, INT32_MAX, -12345}) {
    Bytes out = written([&](buffer_t* b) { buffer_append_packed_int32(b, v); });
    buffer_t b;
    buffer_init_read(&b, out.data(), static_cast<int32>(out.size()), BUFFER_LITTLE_ENDIAN);
    int32 back = 0;
    buffer_read_packed_int32(&b, &back);
    EXPECT_EQ(back, v);
  }
  for (int16 v : {int16(INT16_MIN), int16(INT16_MAX), int16(-300)}) {
    Bytes out = written([&](buffer_t* b) { buffer_append_packed_int16(b, v); });
    EXPECT_LE(out.size(), 3u);
    buffer_t b;
    buffer_init_read(&b, out.data(), static_cast<int32>(out.size()), BUFFER_LITTLE_ENDIAN);
    int16 back = 0;
    buffer_read_packed_int16(&b, &back);
    EXPECT_EQ(back, v);
  }
}

TEST(Buffer, OffsetValuesWrapInTheirWidth) {
  EXPECT_EQ(written([](buffer_t* b) { buffer_append_offset_uns8(b, 3, 250); }), (Bytes{9}));
  EXPECT_EQ(written([](buffer_t* b) { buffer_append_offset_uns32(b, 9700, 10000); }),
            (Bytes{0xD4, 0xFE, 0xFF, 0xFF}));
  EXPECT_EQ(written([](buffer_t* b) { buffer_append_offset_int16(b, INT16_MIN, 1); }),
            (Bytes{0xFF, 0x7F}));

  Bytes nine = {9};
  buffer_t b;
  buffer_init_read(&b, nine.data(), 1, BUFFER_LITTLE_ENDIAN);
  uns8 v;
  buffer_read_offset_uns8(&b, &v, 250);
  EXPECT_EQ(v, 3);

  Bytes minus300 = {0xD4, 0xFE, 0xFF, 0xFF};
  buffer_init_read(&b, minus300.data(), 4, BUFFER_LITTLE_ENDIAN);
  uns32 t;
  buffer_read_offset_uns32(&b, &t, 10000);
  EXPECT_EQ(t, 9700u);

  Bytes wide = written([](buffer_t* b) { buffer_append_offset_uns64(b, 5, ~0ull); });
  buffer_init_read(&b, wide.data(), static_cast<int32>(wide.size()), BUFFER_LITTLE_ENDIAN);
  uns64 w;
  buffer_read_offset_uns64(&b, &w, ~0ull);
  EXPECT_EQ(w, 5u);
}

TEST(Buffer, StringsAreTerminatedAndCutReads) {
  EXPECT_EQ(written([](buffer_t* b) { buffer_append_string(b, ""); }), (Bytes{0}));
  Bytes stored = written([](buffer_t* b) {
    buffer_append_string(b, "abcdef");
    buffer_append_uns8(b, 0x42);
  });
  buffer_t b;
  buffer_init_read(&b, stored.data(), static_cast<int32>(stored.size()), BUFFER_LITTLE_ENDIAN);
  char text[4] = {'x', 'x', 'x', 'x'};
  char* end = buffer_read_string(&b, text, 4);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(end, text + 3);
  EXPECT_EQ(b.position, 7);  // behind the stored terminator
  uns8 next;
  buffer_read_uns8(&b, &next);
  EXPECT_EQ(next, 0x42);

  // A text without terminator overflows but the destination stays terminated.
  Bytes open = {'h', 'i'};
  buffer_init_read(&b, open.data(), 2, BUFFER_LITTLE_ENDIAN);
  char got[8];
  buffer_read_string(&b, got, 8);
  EXPECT_STREQ(got, "hi");
  EXPECT_EQ(b.overflow, 1);

  // An append that runs out stops at once.
  uns8 small[3];
  buffer_init(&b, small, 3, BUFFER_LITTLE_ENDIAN);
  buffer_append_string(&b, "abcdef");
  EXPECT_EQ(b.position, 3);
  EXPECT_EQ(b.overflow, 1);
}

TEST(Buffer, CopyMovesRawBytesOrFlagsTheSideThatLacks) {
  uns8 src[6] = {1, 2, 3, 4, 5, 6};
  uns8 dst[4] = {};
  buffer_t s, d;
  buffer_init_read(&s, src, 6, BUFFER_BIG_ENDIAN);
  buffer_init(&d, dst, 4, BUFFER_LITTLE_ENDIAN);
  buffer_skip(&s, 1);
  buffer_copy(&s, &d, 3);
  EXPECT_EQ(Bytes(dst, dst + 3), (Bytes{2, 3, 4}));
  EXPECT_EQ(s.position, 4);
  EXPECT_EQ(d.position, 3);

  buffer_copy(&s, &d, 2);  // destination has 1 byte left: source moves on
  EXPECT_EQ(s.position, 6);
  EXPECT_EQ(d.position, 3);
  EXPECT_EQ(s.overflow, 0);
  EXPECT_EQ(d.overflow, 1);

  buffer_init_read(&s, src, 6, 0);
  buffer_init(&d, dst, 4, 0);
  buffer_skip(&s, 5);
  buffer_copy(&s, &d, 2);  // source holds too few: both flagged, nothing moves
  EXPECT_EQ(s.overflow, 1);
  EXPECT_EQ(d.overflow, 1);
  EXPECT_EQ(s.position, 5);
  EXPECT_EQ(d.position, 0);
}

}  // namespace
