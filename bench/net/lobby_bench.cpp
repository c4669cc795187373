// The lobby client's message path: packing a request into a fresh byte
// stream and reading a reply back (bytes a second and heap allocations per
// message), and sealing and opening texts with the session key.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/alloc_count.h"
#include "frontend/lobby/bytestream.h"
#include "frontend/lobby/encryptor.h"

namespace {

// A message shaped like the lobby's larger ones: header, two 16-bit texts,
// an 8-bit text, a list of numbers and a flag.
struct Message {
  Base::string16 name = Base::string16(16, 'n');
  Base::string16 room = Base::string16(24, 'r');
  std::string address = "192.168.100.200";
  Base::AutoArray<unsigned int> scores;
  Message() {
    for (unsigned i = 0; i < 16; ++i) scores.items.push_back(i * 977);
  }
  void pack(Base::ByteStream& s) const {
    Base::putNumber<std::int16_t>(s, 17);
    Base::putNumber<std::uint32_t>(s, 12345);
    Base::putNumber<std::uint32_t>(s, 0);
    Base::put(s, name);
    Base::put(s, room);
    Base::put(s, address);
    scores.pack(s);
    Base::putBool(s, true);
  }
  void unpack(Base::ByteStream::ReadIterator& it) {
    Base::getNumber<std::int16_t>(it);
    Base::getNumber<std::uint32_t>(it);
    Base::getNumber<std::uint32_t>(it);
    Base::get(it, name);
    Base::get(it, room);
    Base::get(it, address);
    scores.items.clear();
    scores.unpack(it);
    Base::getBool(it);
  }
};

void BM_LobbyPack(benchmark::State& state) {
  Message m;
  std::uint64_t bytes = 0;
  std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    Base::ByteStream s;
    m.pack(s);
    bytes += s.getSize();
    benchmark::DoNotOptimize(s.getBuffer());
  }
  state.counters["allocs/msg"] =
      static_cast<double>(benchAllocationCount() - before) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LobbyPack);

void BM_LobbyUnpack(benchmark::State& state) {
  Message source;
  Base::ByteStream packed;
  source.pack(packed);
  Message m;
  std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    // As a received frame: a stream copied from the payload, then read.
    Base::ByteStream s(packed.getBuffer(), packed.getSize());
    auto it = s.begin();
    m.unpack(it);
    benchmark::DoNotOptimize(it.malformed());
  }
  state.counters["allocs/msg"] =
      static_cast<double>(benchAllocationCount() - before) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * packed.getSize());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LobbyUnpack);

std::string benchKey() {
  std::string k;
  for (int i = 0; i < 32; ++i) k.push_back(static_cast<char>(i * 37 + 11));
  return k;
}

void BM_LobbySeal(benchmark::State& state) {
  const std::string key = benchKey();
  const std::string plain(static_cast<std::size_t>(state.range(0)), 'p');
  std::string sealed;
  std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    Encryptor::seal(key, plain, sealed);
    benchmark::DoNotOptimize(sealed.data());
  }
  state.counters["allocs/op"] =
      static_cast<double>(benchAllocationCount() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LobbySeal)->Arg(16)->Arg(64)->Arg(256);

void BM_LobbyOpen(benchmark::State& state) {
  const std::string key = benchKey();
  std::string sealed, plain;
  Encryptor::seal(key, std::string(static_cast<std::size_t>(state.range(0)), 'p'), sealed);
  std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    Encryptor::open(key, sealed, plain);
    benchmark::DoNotOptimize(plain.data());
  }
  state.counters["allocs/op"] =
      static_cast<double>(benchAllocationCount() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LobbyOpen)->Arg(16)->Arg(64)->Arg(256);

}  // namespace
