// Generated levels:
//  - megatileGenerate over 100 seeds of the sample cavern's root, each a
//    level entered afresh with that seed recorded: the median and the 99th
//    percentile of a generation in fields of 20 ms (target: median at most
//    50 fields, one second) and the reseeds the 100 needed;
//  - the visibility tree over 20,480 objects, as a share of one field.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/field_timer.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/world.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "tools/writers/megatile_sample.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

void BM_megatileGenerate(benchmark::State& state) {
  const toolwriters::Bytes resource = toolwriters::buildCavern(false).world;
  std::vector<double> fields;
  long reseeds = 0;
  HostLogSink quiet = hostSetLogSink([](std::string_view) {});
  for (auto _ : state) {
    fields.clear();
    reseeds = 0;
    hostKernelInit();
    hostKernelRunMain([&] {
      hostMainStackFill(0xA5);
      memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
      void* block = memAlloc(static_cast<int>(resource.size()), "bench world");
      std::memcpy(block, resource.data(), resource.size());
      std::snprintf(levelName.current, sizeof levelName.current, "cavern");
      std::snprintf(levelName.sub, sizeof levelName.sub, "1");
      worldInitWorld(static_cast<_worldHeader*>(block), static_cast<int>(resource.size()));
      _worldHeader* w = worldOfResource(block);
      for (uint32_t seed = 1; seed <= 100 && w; ++seed) {
        std::memset(levelSeeds, 0, sizeof levelSeeds);
        levelSeeds[0] = levelSeedRecord{"cavern", "1", -1, {}, static_cast<int32_t>(seed * 2654435761u)};
        levelName.prevEntry = -1;
        memFree(mt_dyndat);  // the world keeps one block; each generation here makes another
        mt_dyndat = nullptr;
        const auto start = std::chrono::steady_clock::now();
        megatileGenerate(w);
        fields.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         kFieldSeconds);
        reseeds += megatileAttempts - 1;
      }
      if (w) worldFreeWorld(w);
      memFree(block);
      textureFreeCacheBuffer();
    });
    hostKernelShutdown();
  }
  hostSetLogSink(quiet);
  std::sort(fields.begin(), fields.end());
  if (fields.empty()) return;
  state.counters["median_fields"] = fields[fields.size() / 2];
  state.counters["p99_fields"] = fields[std::min(fields.size() - 1, fields.size() * 99 / 100)];
  state.counters["reseeds_per_100"] = static_cast<double>(reseeds);
}
BENCHMARK(BM_megatileGenerate)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_megatileTree(benchmark::State& state) {
  static PolysetHeader objects[20480];
  static uint16_t tree[kKdTreeWords];
  static int16_t list[20480];
  static mgkdbbox boxes[20480];
  static uint8_t water[20480];
  uint32_t r = 5;
  auto next = [&] { return (r = r * 1664525u + 1013904223u) >> 8; };
  for (PolysetHeader& o : objects) {
    const float x = static_cast<float>(next() % 23040), y = static_cast<float>(next() % 23040);
    const float s = static_cast<float>(next() % 240 + 1);
    o = PolysetHeader{};
    o.box = Box{{x, y, 0}, {x + s, y + s, static_cast<float>(next() % 200)}};
  }
  int words = 0;
  timedFieldShare(state, [&] {
    benchmark::DoNotOptimize(megatileKDTreeGenerate(objects, 20480, tree, &words, list, 32768, boxes, water));
  });
  state.counters["words"] = words;
}
BENCHMARK(BM_megatileTree)->Unit(benchmark::kMillisecond);

}  // namespace
