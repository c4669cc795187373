// Lobby game messages: reading a game-search reply of many games (each with
// its 256-byte game data) and handing it to the callback, and packing a
// public-game request with a set of matching attributes.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/alloc_count.h"
#include "frontend/lobby/gamemessages.h"

namespace {

using namespace OrvanService;

struct QuietClient : OrvanGatewayAPI {
  QuietClient() : OrvanGatewayAPI(1, "127.0.0.1", 1) {}
  void onConnect() override {}
  void onDisconnect() override {}
  void onUpdateGameData(unsigned int, int, void*) override {}
  void onMatchGame(int, int, unsigned int count, const unsigned short* const*, const unsigned short* const*,
                   const unsigned short* const*, const int*, const Blob* blobs, void*) override {
    seen += count;
    benchmark::DoNotOptimize(blobs);
  }
  std::uint64_t seen = 0;
};

Base::string16 text16(const std::string& s) { return Base::string16(s.begin(), s.end()); }

void BM_LobbyGameSearchReply(benchmark::State& state) {
  const std::uint32_t games = static_cast<std::uint32_t>(state.range(0));
  Base::ByteStream wire;
  Base::putNumber<std::uint16_t>(wire, kMsgMatchGame);
  Base::putNumber<std::uint32_t>(wire, 7);
  Base::putNumber<std::uint32_t>(wire, 0);
  for (const char* prefix : {"10.0.0.", "Game ", "Owner "}) {
    Base::putNumber<std::uint32_t>(wire, games);
    for (std::uint32_t i = 0; i < games; ++i) Base::put(wire, text16(prefix + std::to_string(i) + ":3000"));
  }
  Base::putNumber<std::uint32_t>(wire, games);
  for (std::uint32_t i = 0; i < games; ++i) Base::putNumber<std::uint32_t>(wire, 500 + i);
  std::string data(256, 'd');
  Base::putNumber<std::uint32_t>(wire, games);
  for (std::uint32_t i = 0; i < games; ++i)
    Base::put(wire, Blob(reinterpret_cast<const std::uint8_t*>(data.data()), 256));

  QuietClient client;
  std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    Base::ByteStream s(wire.getBuffer(), wire.getSize());
    auto it = s.begin();
    ResMatchGame reply(nullptr);
    reply.unpack(it);
    reply.deliver(client, client.getCore());
  }
  state.counters["allocs/reply"] =
      static_cast<double>(benchAllocationCount() - before) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * wire.getSize());
  state.SetItemsProcessed(static_cast<std::int64_t>(client.seen));
}
BENCHMARK(BM_LobbyGameSearchReply)->Arg(1)->Arg(16)->Arg(128);

void BM_LobbyPublicGameRequest(benchmark::State& state) {
  MatchGameAttrs attrs;
  const Base::string16 mode = text16("cooperative");
  for (std::uint32_t i = 0; i < 8; ++i) attrs.addMatchAttr(i, mode.c_str(), kRequiredLevelLowest);
  std::uint64_t bytes = 0;
  std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    ReqCreatePublicGame request(1, text16("sealed session identifier"), 2, 0, 9999, 9999, text16("My game"), attrs,
                                Base::string16());
    Base::ByteStream s;
    request.pack(s);
    bytes += s.getSize();
    benchmark::DoNotOptimize(s.getBuffer());
  }
  state.counters["allocs/request"] =
      static_cast<double>(benchAllocationCount() - before) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LobbyPublicGameRequest);

}  // namespace
