// Generated levels:
//  - megatileGenerate over 100 seeds of the sample cavern's root, each a
//    level entered afresh with that seed recorded: the median and the 99th
//    percentile of a generation in fields of 20 ms (target: median at most
//    50 fields, one second) and the reseeds the 100 needed;
//  - the visibility tree over 20,480 objects, as a share of one field;
//  - a level's border over a full 32 x 32 window (big corners, small edging
//    and three filler rings from the sample cavern's rock edging around a
//    winding layout of 120 cells), as a share of one field, beside its
//    baseline in the same run: the small edging's mask read for every fine
//    cell of the window;
//  - megatileEntitize of 500 records and 10 spawners over 25 placed pieces
//    (target: at most 5 fields), beside its baseline: the same records read
//    through the object manager's checked reader without making anything.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/field_timer.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/megatile_internal.h"
#include "tools/writers/level/objrecord_writer.h"
#include "gamecore/world/world.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "tools/writers/level/megatile_sample.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

// The sample cavern's world loaded (its root accepted, one level generated)
// for the benchmarks that work on it; `body` runs on the main thread.
template <class F>
void withCavern(F body) {
  static const toolwriters::Bytes resource = toolwriters::buildCavern(false).world;
  HostLogSink quiet = hostSetLogSink([](std::string_view) {});
  hostKernelInit();
  hostKernelRunMain([&] {
    hostMainStackFill(0xA5);
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    void* block = memAlloc(static_cast<int>(resource.size()), "bench world");
    std::memcpy(block, resource.data(), resource.size());
    std::snprintf(levelName.current, sizeof levelName.current, "cavern");
    std::snprintf(levelName.sub, sizeof levelName.sub, "1");
    std::memset(levelSeeds, 0, sizeof levelSeeds);
    levelSeeds[0] = levelSeedRecord{"cavern", "1", -1, {}, 0x2468};
    worldInitWorld(static_cast<_worldHeader*>(block), static_cast<int>(resource.size()));
    _worldHeader* w = worldOfResource(block);
    if (w) body(w);
    if (w) worldFreeWorld(w);
    memFree(block);
    textureFreeCacheBuffer();
  });
  hostKernelShutdown();
  hostSetLogSink(quiet);
}

void BM_megatileGenerate(benchmark::State& state) {
  std::vector<double> fields;
  long reseeds = 0;
  for (auto _ : state) {
    fields.clear();
    reseeds = 0;
    withCavern([&](_worldHeader* w) {
      for (uint32_t seed = 1; seed <= 100; ++seed) {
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
    });
  }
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

// A winding layout of 120 megatile cells over a 32 x 32 window: floor flags
// of its fine cells (with the 12-cell border).
void windingLayout(MgWork& w) {
  std::memset(w.fineFlags, 0, sizeof w.fineFlags);
  w.g.map.minX = w.g.map.minY = 0;
  w.g.map.maxX = w.g.map.maxY = 32;
  uint32_t r = 7;
  int x = 16, y = 16;
  for (int n = 0; n < 120; ++n) {
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) w.fineFlags[12 + 6 * x + i][12 + 6 * y + j] = 0x04;
    r = r * 1664525u + 1013904223u;
    const int d = (r >> 24) & 3;
    x = std::clamp(x + (d == 0 ? -1 : d == 2 ? 1 : 0), 1, 30);
    y = std::clamp(y + (d == 1 ? -1 : d == 3 ? 1 : 0), 1, 30);
  }
}

void BM_megatileEdging(benchmark::State& state) {
  withCavern([&](_worldHeader*) {
    static std::unique_ptr<MgWork> work = std::make_unique<MgWork>();
    static std::unique_ptr<MgWork> start = std::make_unique<MgWork>();
    windingLayout(*start);
    const EdgingGeneral& e = *reinterpret_cast<const EdgingGeneral*>(mgBase + mgrg->edging);
    const MgSourceLists s = megatileSourceLists();
    int objects = 0;
    bool ok = true;
    timedFieldShare(state, [&] {
      std::memcpy(work->fineFlags, start->fineFlags, sizeof work->fineFlags);
      work->g.map = start->g.map;
      work->objectCount = work->partCount = work->waterCount = 0;
      ok = ok && megatileEdgeStep(*work, s, e, 216, 216, 2, MgEdgeStep::BigCorner);
      ok = ok && megatileEdgeStep(*work, s, e, 216, 216, 2, MgEdgeStep::SmallEdging);
      for (int ring = 0; ring < 3; ++ring) ok = ok && megatileEdgeStep(*work, s, e, 216, 216, 2, MgEdgeStep::Ring);
      objects = work->objectCount;
    });
    state.counters["objects"] = objects;
    if (!ok) state.SkipWithError("a buffer limit was reached");
  });
}
BENCHMARK(BM_megatileEdging)->Unit(benchmark::kMillisecond);

void BM_megatileEdgingBaseline(benchmark::State& state) {
  static std::unique_ptr<MgWork> work = std::make_unique<MgWork>();
  windingLayout(*work);
  timedFieldShare(state, [&] {
    int sum = 0;
    for (int i = 1; i < 215; ++i)
      for (int j = 1; j < 215; ++j) sum += mgEdgingMask(work->fineFlags, i, j);
    benchmark::DoNotOptimize(sum);
  });
}
BENCHMARK(BM_megatileEdgingBaseline)->Unit(benchmark::kMillisecond);

// 500 records in 25 source pieces (crates, route points, triggers with
// derived tags, lights) and 10 spawners of two crates each, over 25 placed
// pieces in a 5 x 5 square, every piece placed once turned by its index.
toolwriters::Bytes entityBlock() {
  using E = toolwriters::ObjectEntity;
  std::vector<E> entities;
  for (int i = 0; i < 490; ++i) {
    const int piece = i % 16;
    const float x = static_cast<float>(720 * (piece % 4) + 60 + (i * 37) % 600);
    const float y = static_cast<float>(720 * (piece / 4) + 60 + (i * 53) % 600);
    switch (i % 5) {
      case 0: entities.push_back(E{"Crate", x, y, 0, static_cast<int16_t>(i * 100), {"hp=3"}, {}}); break;
      case 1: entities.push_back(E{"zzRoutepoint", x, y, 0, 0, {}, {}}); break;
      case 2: entities.push_back(E{"Trigger", x, y, 0, 0, {"t=go", "w=60", "h=60"}, {}}); break;
      case 3: entities.push_back(E{"Door", x, y, 0, 0, {"!!!dynamicshift(1)", "!!!dynamicorientation"}, {}}); break;
      default: entities.push_back(E{"PotB1", x, y, 0, 0, {}, {}}); break;
    }
  }
  for (int i = 0; i < 10; ++i)
    entities.push_back(E{"MSpawn", static_cast<float>(720 * (i % 4) + 360), static_cast<float>(720 * (i / 4) + 360), 0, 0,
                         {"type=2,Crate-A,PotB1", "chance=1", "countmin=1", "countmax=2", "radius=150"}, {}});
  return toolwriters::buildObjectBlock(entities);
}

int madeCount = 0;
GameObject* countMade(char*, Point3, short, char**) {
  ++madeCount;
  return nullptr;
}

void placeSquare() {
  std::memset(mt_tiledata, 0, sizeof mt_tiledata);
  for (auto& t : mt_tiledata) t[2] = -1;
  for (int n = 0; n < 25; ++n) {
    const int8_t t[10] = {int8_t(n % 4), int8_t((n / 4) % 4), int8_t(n % 4), 1, 1, 1, 1, int8_t(n % 5), int8_t(n / 5), 0};
    std::memcpy(mt_tiledata[n], t, 10);
  }
}

void BM_megatileEntitize(benchmark::State& state) {
  const toolwriters::Bytes b = entityBlock();
  std::vector<uint64_t> block((b.size() + 7) / 8 + 1);
  withCavern([&](_worldHeader* w) {
    world = w;
    objectSetCreateByNameFunction(countMade);
    int made = 0;
    placeSquare();
    timedFieldShare(state, [&] {
      std::memcpy(block.data(), b.data(), b.size());
      syncRandState = 12345;
      madeCount = 0;
      benchmark::DoNotOptimize(megatileEntitize(reinterpret_cast<char*>(block.data()), 0, static_cast<int>(b.size())));
      made = madeCount;
    });
    objectSetCreateByNameFunction(nullptr);
    world = nullptr;
    state.counters["made"] = made;
  });
}
BENCHMARK(BM_megatileEntitize)->Unit(benchmark::kMillisecond);

void BM_megatileEntitizeBaseline(benchmark::State& state) {
  const toolwriters::Bytes b = entityBlock();
  std::vector<uint64_t> block((b.size() + 7) / 8 + 1);
  withCavern([&](_worldHeader*) {
    timedFieldShare(state, [&] {
      std::memcpy(block.data(), b.data(), b.size());
      int records = 0;
      objectVisitRecords(reinterpret_cast<char*>(block.data()), static_cast<int>(b.size()),
                         [&](char*, Point3, short, char**) { ++records; });
      benchmark::DoNotOptimize(records);
    });
  });
}
BENCHMARK(BM_megatileEntitizeBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
