// The datagram transport's hot paths: the checksum of every datagram, and
// the buffer encodings every header and snapshot goes through.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "frontend/drdp/buffer.h"
#include "frontend/drdp/drdp.h"
#include "frontend/drdp/vtree.h"

namespace {

std::vector<uns8> randomBytes(size_t n, int zeroPercent = 0) {
  std::mt19937 rng(11);
  std::vector<uns8> v(n);
  for (auto& b : v) b = static_cast<int>(rng() % 100) < zeroPercent ? 0 : static_cast<uns8>(1 + rng() % 255);
  return v;
}

void BM_DrdpCrc(benchmark::State& state) {
  auto data = randomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(drdp_crc(0, data.data(), static_cast<int32>(data.size())));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrdpCrc)->Arg(64)->Arg(1500)->Arg(65536);

// zlib's own entry, for comparison: the values are the same.
void BM_ZlibCrc32(benchmark::State& state) {
  auto data = randomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(1500)->Arg(65536);

// One byte at a time through the table, as a plain loop would do it.
void BM_TableCrcByteLoop(benchmark::State& state) {
  auto data = randomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    uns32 crc = 0xFFFFFFFFu;
    for (uns8 b : data) crc = drdp_crc_table_get(static_cast<int>((crc ^ b) & 0xFF)) ^ (crc >> 8);
    benchmark::DoNotOptimize(~crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableCrcByteLoop)->Arg(1500);

void BM_BufferFixedEncodeDecode(benchmark::State& state) {
  std::vector<uns8> mem(4096);
  const int n = 512;
  for (auto _ : state) {
    buffer_t b;
    buffer_init(&b, mem.data(), 4096, BUFFER_LITTLE_ENDIAN);
    for (int i = 0; i < n; ++i) {
      buffer_append_uns32(&b, static_cast<uns32>(i) * 2654435761u);
      buffer_append_uns16(&b, static_cast<uns16>(i));
    }
    buffer_init_read(&b, mem.data(), 4096, BUFFER_LITTLE_ENDIAN);
    uns32 sum = 0;
    for (int i = 0; i < n; ++i) {
      uns32 v;
      uns16 w;
      buffer_read_uns32(&b, &v);
      buffer_read_uns16(&b, &w);
      sum += v + w;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n * 2);
}
BENCHMARK(BM_BufferFixedEncodeDecode);

void BM_BufferPackedEncodeDecode(benchmark::State& state) {
  std::vector<uns8> mem(8192);
  std::mt19937_64 rng(3);
  std::vector<uns64> values(512);
  for (auto& v : values) v = rng() >> (rng() % 64);  // every length of code
  for (auto _ : state) {
    buffer_t b;
    buffer_init(&b, mem.data(), 8192, BUFFER_LITTLE_ENDIAN);
    for (uns64 v : values) buffer_append_packed_uns64(&b, v);
    buffer_init_read(&b, mem.data(), 8192, BUFFER_LITTLE_ENDIAN);
    uns64 sum = 0;
    for (size_t i = 0; i < values.size(); ++i) {
      uns64 v;
      buffer_read_packed_uns64(&b, &v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_BufferPackedEncodeDecode);

void BM_RunLengthEncodeDecode(benchmark::State& state) {
  auto data = randomBytes(1300, static_cast<int>(state.range(0)));
  std::vector<uns8> code(4096), back(1300);
  for (auto _ : state) {
    buffer_t b;
    buffer_init(&b, code.data(), 4096, BUFFER_LITTLE_ENDIAN);
    int32 n = run_length_encode(data.data(), 1300, &b);
    buffer_init_read(&b, code.data(), n, BUFFER_LITTLE_ENDIAN);
    benchmark::DoNotOptimize(run_length_decode(&b, back.data(), 1300));
  }
  state.SetBytesProcessed(state.iterations() * 1300);
}
BENCHMARK(BM_RunLengthEncodeDecode)->Arg(50)->Arg(95);

}  // namespace
