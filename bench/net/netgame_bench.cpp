// A whole network game's wire traffic: 2 or 4 console processes (the
// network tests' runner) on the sample disc, joined by the harness's one
// wire, clean or impaired (5% loss, 5% duplication, reordering within 3
// frames, 40 ms of jitter), go from the network pages into the town and play
// its script for kFrames real frames. Reported per console and second of
// game time: datagrams/s and bytes/s, and vsInput, the bytes put on the wire
// per byte of the console's own controller input the lockstep must carry
// (the baseline: one 12-byte controller record per real frame).
#include <benchmark/benchmark.h>
#include <signal.h>

#include <vector>

#include "gamecore/net/compress.h"
#include "tests/gamecore/net/netgame_harness.h"

namespace {

constexpr int kFrames = 250;

void BM_netGameWireTraffic(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  const int consoles = static_cast<int>(state.range(0));
  const bool impaired = state.range(1) != 0;
  double datagrams = 0, bytes = 0, vsInput = 0;
  for (auto _ : state) {
    netgame::Harness h(11 + consoles);
    if (impaired) h.setImpairment(netgame::impairedWire());
    if (!h.start(consoles) || !h.runUntil([&] { return h.allInGame(); }, 4000)) {
      state.SkipWithError(h.describe().c_str());
      return;
    }
    std::vector<netgame::Status> arrival;
    for (int i = 0; i < consoles; ++i) arrival.push_back(h.status(i));
    const int arrived = h.slowestRealFrame();
    if (!h.runUntil([&] { return h.slowestRealFrame() >= arrived + kFrames; }, 4 * kFrames)) {
      state.SkipWithError(h.describe().c_str());
      return;
    }
    datagrams = bytes = 0;
    double sent = 0, input = 0;
    for (int i = 0; i < consoles; ++i) {
      const netgame::Status& now = h.status(i);
      const netgame::Traffic t = netgame::trafficBetween(arrival[i], now);
      datagrams += t.datagrams / consoles;
      bytes += t.bytes / consoles;
      sent += static_cast<double>(now.bytesSent - arrival[i].bytesSent);
      input += static_cast<double>(now.realFrame - arrival[i].realFrame) * sizeof(netControllerRecord);
    }
    vsInput = input > 0 ? sent / input : 0.0;
  }
  state.counters["datagrams/s"] = datagrams;
  state.counters["bytes/s"] = bytes;
  state.counters["vsInput"] = vsInput;
}
BENCHMARK(BM_netGameWireTraffic)
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({2, 1})
    ->Args({4, 1})
    ->ArgNames({"consoles", "impaired"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
