// Unpacking a compressed container against zlib's own uncompress of the
// same blocks: the container's bookkeeping (header and record checks, the
// staging copy, one allocation per block) should cost little beside the
// inflation itself.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "frontend/core/files/vicsffile.h"
#include "tools/writers/frontend/feobj_writer.h"

namespace {

using toolwriters::Bytes;

// About 2 MB of object file whose bodies compress roughly as scene data does
// (repeating records with varying fields).
const Bytes& container() {
  // Built once, on the first call, and shared by both benchmarks. Each of the 2,000 bodies holds
  // 256 records of 8 bytes (4 + 2 + 1 + 1), so 4,096,000 bytes of records go in before
  // compression.
  static const Bytes csf = [] {
    toolwriters::ObjFileWriter w(0xAB4F);
    uint32_t seed = 12345;
    for (int object = 0; object < 2000; ++object) {
      w.begin(static_cast<uint16_t>(1 + object % 24), 1);
      for (int k = 0; k < 256; ++k) {
        // The record takes the top 12 bits, since the low bits of such a generator repeat after
        // short periods.
        seed = seed * 1103515245u + 12345u;
        w.f32(static_cast<float>(k) * 0.25f).u16(static_cast<uint16_t>(seed >> 20));
        w.u8(static_cast<uint8_t>(k & 0x0F)).u8(0);
      }
      w.end();
    }
    return toolwriters::csfContainer(w.finish());
  }();
  return csf;
}

// data points into the container's bytes and does not own them; c is the packed length and u the
// unpacked one.
struct Block {
  const unsigned char* data;
  uint32_t c;
  uint32_t u;
};

// The block count is at byte 4 and the first block at byte 40. A block is its packed length, its
// unpacked length and then the packed bytes: with 100 packed bytes, the first has its data at 48
// and the next block starts at 148. The lengths are not checked against the container's size.
std::vector<Block> blocks(const Bytes& csf) {
  std::vector<Block> out;
  uint32_t count = toolwriters::getU32(csf, 4);
  size_t at = 40;
  for (uint32_t i = 0; i < count; ++i) {
    Block b{csf.data() + at + 8, toolwriters::getU32(csf, at), toolwriters::getU32(csf, at + 4)};
    out.push_back(b);
    at += 8 + b.c;
  }
  return out;
}

long unpackedBytes(const Bytes& csf) {
  long total = 0;
  for (const Block& b : blocks(csf)) total += b.u;
  return total;
}

void BM_ContainerDecompress(benchmark::State& state) {
  const Bytes& csf = container();
  VICSFFile unpacker;
  for (auto _ : state) {
    VIFile in;
    in.Open(csf.data(), static_cast<long>(csf.size()), VIFile::ModeRead, static_cast<long>(csf.size()));
    int count = 0;
    VIFile::MemSegm* segs = nullptr;
    if (unpacker.Decompress(in, count, &segs) != 0) state.SkipWithError("unpacking failed");
    benchmark::DoNotOptimize(segs);
    // Freed inside the timed loop, so allocation and release both count; the raw version below
    // reuses buffers made beforehand.
    VICSFFile::FreeSegments(count, segs);
  }
  state.SetBytesProcessed(state.iterations() * unpackedBytes(csf));
}
BENCHMARK(BM_ContainerDecompress)->Unit(benchmark::kMillisecond);

void BM_RawUncompressSameBlocks(benchmark::State& state) {
  const Bytes& csf = container();
  std::vector<Block> list = blocks(csf);
  std::vector<std::vector<unsigned char>> out;
  for (const Block& b : list) out.emplace_back(b.u);
  for (auto _ : state) {
    for (size_t i = 0; i < list.size(); ++i) {
      // uncompress reads n as the room in the buffer and overwrites it with the length written, so
      // it is set again for each block.
      uLongf n = list[i].u;
      if (uncompress(out[i].data(), &n, list[i].data, list[i].c) != Z_OK) {
        state.SkipWithError("uncompress failed");
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * unpackedBytes(csf));
}
BENCHMARK(BM_RawUncompressSameBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
