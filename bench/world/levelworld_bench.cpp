// The world's per-field costs, each reported as the fraction of a 20 ms field
// it takes ("field" counter) and the heap allocations it makes:
//  - the queries of 100 moving creatures (stand height at radius 12, a motion
//    clip and a forbidden test each) on a world of 20,000 collision parts
//    (target: at most 1/40 of a field, no allocation);
//  - the water step of 48 patches (target: at most 1/50 of a field);
//  - the visibility walk for the sample town's view and for a world of 5,000
//    objects, culled against the view frustum (target: at most 1/20);
//  - the town's walk with its packets under thirty fireflies' lights, with
//    their frame, beside the same walk with the lights off.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/sample_disc.h"
#include "gamecore/creatures1/insects/beetles.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "tools/writers/lump_writer.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/graphics/texture_internal.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/world/world.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "tools/writers/level/world_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1800000;

// A world resource loaded into a fresh heap, the current world while alive.
struct LoadedWorld {
  explicit LoadedWorld(const toolwriters::Bytes& b) {
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    block = memAlloc(static_cast<int>(b.size()), "bench world");
    std::memcpy(block, b.data(), b.size());
    worldInitWorld(static_cast<_worldHeader*>(block), static_cast<int>(b.size()));
    world = worldOfResource(block);
  }
  ~LoadedWorld() {
    if (world) worldFreeWorld(world);
    world = nullptr;
    memFree(block);
  }
  void* block = nullptr;
};

void reportField(benchmark::State& state, double seconds, std::uint64_t allocsBefore) {
  state.counters["field"] = seconds / kFieldSeconds / static_cast<double>(state.iterations());
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(benchAllocationCount() - allocsBefore) /
                                                   static_cast<double>(state.iterations()));
}

// 20,000 parts of 10 x 10 cells (40 units) in a square, rolling ground with
// a forbidden cell and a wall sample in every part.
toolwriters::Bytes manyParts() {
  toolwriters::WorldWriter w;
  const int side = 142;  // 142 x 142 > 20,000
  int n = 0;
  for (int y = 0; y < side && n < 20000; ++y) {
    for (int x = 0; x < side && n < 20000; ++x, ++n) {
      toolwriters::WorldPart p;
      p.field = toolwriters::flatField(10, 10, (x * 7 + y * 3) % 20);
      p.field.at(3, 4) = toolwriters::heightSample(0, 1);
      p.field.at(7, 7) = toolwriters::kWallSample;
      p.originX = x * 40 - side * 20;
      p.originY = y * 40 - side * 20;
      w.addPart(p);
    }
  }
  return w.build();
}

void BM_worldQueriesOf100Creatures(benchmark::State& state) {
  LoadedWorld loaded(manyParts());
  struct Walker {
    Point3 p, v;
  };
  std::vector<Walker> walkers;
  uint32_t seed = 25;
  for (int i = 0; i < 100; ++i) {
    const float x = static_cast<float>(randNext(&seed) % 5000) - 2500.0f, y = static_cast<float>(randNext(&seed) % 5000) - 2500.0f;
    const float a = static_cast<float>(randNext(&seed) % 628) / 100.0f;
    walkers.push_back({{x, y, 0}, {4.0f * std::cos(a), 4.0f * std::sin(a), 0}});
  }
  double seconds = 0;
  const std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (Walker& c : walkers) {
      c.p.z = worldFindStandHeight(world, c.p, 12.0f);
      Point3 normal;
      const float f = worldClipMotion(world, c.p, c.v, 12.0f, 1, &normal);
      benchmark::DoNotOptimize(worldTestForbidden(world, c.p, 12.0f));
      c.p.x += c.v.x * f;
      c.p.y += c.v.y * f;
      if (f < 1.0f) c.v = {-c.v.x, -c.v.y, 0};
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  reportField(state, seconds, before);
}
BENCHMARK(BM_worldQueriesOf100Creatures)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_waterStepOf48Patches(benchmark::State& state) {
  memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
  worldAllocateWaterPatches(48);
  uint32_t seed = 3;
  for (int i = 0; i < 48; ++i)
    for (int r = 0; r < 33; ++r)
      for (int c = 0; c < 32; ++c) {
        waterPatch[i].heights[r].h[c] = static_cast<int16_t>(randNext(&seed) % 2000 - 1000);
        waterPatch[i].velocities[r][c] = static_cast<int16_t>(randNext(&seed) % 200 - 100);
      }
  uint16_t mask[64];
  for (uint16_t& m : mask) m = 0xFFFF;
  double seconds = 0;
  const std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 48; ++i) waterStep(&waterPatch[i].heights[1], &waterPatch[i].velocities[1], mask);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(waterPatch[0].heights[5].h[5]);
  }
  reportField(state, seconds, before);
  worldAllocateWaterPatches(0);
}
BENCHMARK(BM_waterStepOf48Patches)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The sample town's world: the build's disc holds it written already (which
// takes longer than the walks run), else it is written from its level source.
toolwriters::Bytes sampleTown() {
  const std::string disc = benchdisc::builtDisc();
  const std::string lump = disc + "/QV/DATA/VARNHOLT.LMP";
  if (!disc.empty() && std::filesystem::is_regular_file(lump)) {
    toolwriters::Bytes world = benchdisc::lumpEntry(toolwriters::readHostFile(lump), "varnholt.world");
    if (!world.empty()) return world;
  }
  const std::filesystem::path data = std::filesystem::path(__FILE__).parent_path() / "../../data";
  const toolwriters::Bytes src = toolwriters::readHostFile((data / "levels/varnholt/varnholt.level").string());
  return toolwriters::buildLevel(std::string(src.begin(), src.end()), data.string()).world;
}

// 5,000 small objects strewn over 6,000 units square; paged, each samples
// the first texture of page 1.
toolwriters::Bytes manyObjects(bool paged = false) {
  toolwriters::WorldWriter w;
  uint32_t seed = 11;
  for (int i = 0; i < 5000; ++i) {
    const float x = static_cast<float>(randNext(&seed) % 6000) - 3000.0f, y = static_cast<float>(randNext(&seed) % 6000) - 3000.0f;
    toolwriters::WorldObject o;
    o.box = {x, y, 0, x + 30, y + 30, 40};
    toolwriters::WorldVertex a{x, y, 0}, b{x + 30, y, 0}, c{x + 30, y + 30, 40};
    o.data = toolwriters::worldGeometry({{a, b, c}});
    if (paged) {
      o.page = 1;
      o.textureOffset = 64;
    }
    w.addObject(o);
  }
  return w.build();
}

// Every texture page resident as one page of one plain 8 x 8 texture, the
// draw lists and lights as the engine's start-up leaves them: each visible
// object builds its packet and queues it.
struct ResidentPages {
  static constexpr int kSlot = 16;
  ResidentPages() {
    hostKernelInit();
    hostKernelRunMain([] {
      drawInit();
      lightInit();
    });
    page = static_cast<uint8_t*>(memAlloc(128, "bench page"));
    std::memset(page, 0, 128);
    const uint32_t count = 1;
    std::memcpy(page, &count, 4);
    auto* t = reinterpret_cast<_texture*>(page + 64);
    t->width = t->height = 8;
    t->blockCount = 1;
    t->initMark = TEX_INIT_MARK;
    std::memcpy(savedTable, texturePageTable, sizeof savedTable);
    std::memset(texturePageTable, kSlot, sizeof texturePageTable);
    savedLoc = texturePageLoc[kSlot];
    texturePageLoc[kSlot] = page;
    savedMaxBlocks = textureMaxBlockSize;
    textureMaxBlockSize = 64;
    packets = static_cast<uint8_t*>(memAlloc(kPacketBufferBytes, "bench packets"));
  }
  ~ResidentPages() {
    std::memcpy(texturePageTable, savedTable, sizeof savedTable);
    texturePageLoc[kSlot] = savedLoc;
    textureMaxBlockSize = savedMaxBlocks;
    memFree(packets);
    memFree(page);
    hostKernelShutdown();
  }
  uint8_t* page = nullptr;
  uint8_t* packets = nullptr;
  uint8_t savedTable[sizeof texturePageTable];
  uint8_t* savedLoc = nullptr;
  int savedMaxBlocks = 0;
};

// The view from 420 behind the origin, looking down at pitch 10,000 along +x.
void sampleView() {
  worldInit();
  const float cp = icos(10000), sp = isin(10000);
  const Point3 forward = {cp, 0, -sp}, right = {0, -1, 0};
  const Point3 down = {forward.y * right.z - forward.z * right.y, forward.z * right.x - forward.x * right.z,
                       forward.x * right.y - forward.y * right.x};
  Matrix34 rotation = {{{right.x, down.x, forward.x}, {right.y, down.y, forward.y}, {right.z, down.z, forward.z}, {0, 0, 0}}};
  Point3 eye = {-420.0f * forward.x, 0, -420.0f * forward.z};
  worldSetViewMatricies(&eye, &rotation);
}

void BM_worldWalk(benchmark::State& state) {
  LoadedWorld loaded(state.range(0) == 0 ? sampleTown() : manyObjects());
  sampleView();
  static uint8_t list[GLISTSIZE * 8];
  uint8_t* savedStart = gstart;
  uint8_t* savedWrite = glistp;
  double seconds = 0;
  const std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    gstart = glistp = list;
    const auto start = std::chrono::steady_clock::now();
    worldDrawWorld(world);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  gstart = savedStart;
  glistp = savedWrite;
  reportField(state, seconds, before);
}
BENCHMARK(BM_worldWalk)->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The walk with every visible object's packet built and queued.
void BM_worldWalkAndPackets(benchmark::State& state) {
  LoadedWorld loaded(state.range(0) == 0 ? sampleTown() : manyObjects(true));
  ResidentPages pages;
  sampleView();
  uint8_t* savedStart = gstart;
  uint8_t* savedWrite = glistp;
  double seconds = 0;
  int queued = 0;
  const std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    ++drawFrameNm;
    drawListClear();
    gstart = glistp = pages.packets;
    const auto start = std::chrono::steady_clock::now();
    worldDrawWorld(world);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    queued = nmDrawUsed - 8;
  }
  gstart = savedStart;
  glistp = savedWrite;
  reportField(state, seconds, before);
  state.counters["packets"] = queued;
}
BENCHMARK(BM_worldWalkAndPackets)->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// Thirty fireflies drifting over the sample town in view, their lights on the
// world: a frame of the fireflies and the walk with every visible object's
// packet built ("field"), and that walk against the same walk with their
// lights switched off in the same run ("walk_vs_dark", the ratio of the two).
void BM_worldPacketsUnderThirtyFireflies(benchmark::State& state) {
  LoadedWorld loaded(sampleTown());
  ResidentPages pages;
  sampleView();
  listInit();
  blockAllocInit();
  objectInit();
  animInit();
  for (const char* lump : {"beetle.lmp", "fx.lmp"}) {
    toolwriters::LumpWriter w;
    w.add("empty.txt", toolwriters::Bytes{0});
    const toolwriters::Bytes image = w.build();
    void* block = memAlloc(static_cast<int>(image.size()), "bench lump");
    std::memcpy(block, image.data(), image.size());
    lumpAdd(block, lump, static_cast<int>(image.size()));
  }
  std::vector<FireFly*> flies;
  uint32_t seed = 31;
  for (int i = 0; i < 30; ++i) {
    const Point3 p = {static_cast<float>(randNext(&seed) % 600), static_cast<float>(randNext(&seed) % 400) - 200.0f, 0};
    flies.push_back(static_cast<FireFly*>(makeFireFly(p, 0, nullptr)));
  }
  uint8_t* savedStart = gstart;
  uint8_t* savedWrite = glistp;
  auto walk = [&] {
    ++drawFrameNm;
    drawListClear();
    gstart = glistp = pages.packets;
    const auto start = std::chrono::steady_clock::now();
    worldDrawWorld(world);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double flying = 0, lit = 0, dark = 0;
  const std::uint64_t before = benchAllocationCount();
  for (auto _ : state) {
    ++frameNm;
    const auto start = std::chrono::steady_clock::now();
    for (FireFly* f : flies) f->msg_run();
    flying += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lit += walk();
    state.PauseTiming();
    for (FireFly* f : flies) lightDeactivate(&f->light);
    dark += walk();
    for (FireFly* f : flies) lightActivate(&f->light);
    state.ResumeTiming();
  }
  gstart = savedStart;
  glistp = savedWrite;
  reportField(state, flying + lit, before);
  state.counters["walk_vs_dark"] = dark > 0 ? lit / dark : 0.0;
  objectClear();
  lumpClear(1 << 30);
}
BENCHMARK(BM_worldPacketsUnderThirtyFireflies)->Unit(benchmark::kMicrosecond)->UseRealTime();
