// The town's hazards under load:
//  - 32 big static fires burning and drawn (puffs queued as sprites, the
//    sprite queue's cap of 1,024 dropping the rest), as the fraction of a
//    20 ms field one frame takes ("field") with heap allocations per frame
//    (none: each big fire took its 250-puff ring once);
//  - a frost storm of radius 120 raging with its shards, logic and particles
//    ("field", allocations per frame: none beyond the shards' object blocks);
//  - an unholy aura at full size about its owner: its rings queued as
//    sprites every frame ("field", allocations per frame: none);
//  - 200 idle traps, shooters and logic objects with no player near, one
//    object pass as a multiple of the same pass over 200 plain objects
//    ("ratio", near 1: idle hazards cost next to nothing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "gamecore/creatures2/staticfire.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/player.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/props/abilityfx.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/props/logic.h"
#include "gamecore/props/missiletrap.h"
#include "gamecore/kernel/core.h"
#include "gamecore/ui/hudmsg.h"
#include "tools/writers/sample/fx_pieces.h"
#include "tools/writers/sample/hazard_pieces.h"
#include "tools/writers/lump_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

struct Ground {
  Ground() {
    worldBlock = benchStartArena(kHeapAt, kHeapBytes);
    P_Init();
    initTrails();
    objectVisUseCamCenter = 1;
    worldViewCenter = {0, 0, 0};
    nmPlayers = 1;
    frameNm = 1000;
    // The object pass runs: no pause, no load, no missing controller.
    gamePause = 0;
    coreLoading = 0;
    hudNoController = 0;
  }
  ~Ground() {
    objectClear();
    if (world) worldFreeWorld(world);
    world = nullptr;
  }
  void* worldBlock = nullptr;
};

// One logic frame, and the fires' sprites queued (the sprite queue drops what
// passes its cap).
void frame() {
  runObjectsTask();
  objectIterateRunLists([](GameObject* o) {
    if (auto* f = dynamic_cast<StaticFire*>(o)) f->msg_draw();
  });
  ++frameNm;
}

void report(benchmark::State& state, double seconds, std::uint64_t allocs) {
  const double n = static_cast<double>(state.iterations());
  state.counters["field"] = benchmark::Counter(seconds / n / kFieldSeconds);
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(allocs) / n);
}

// Times the step over the benchmark's iterations and reports it.
template <class Step>
void measure(benchmark::State& state, Step step) {
  const std::uint64_t before = benchGameAllocationCount();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) step();
  report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
         benchGameAllocationCount() - before);
}

void BM_bigStaticFires(benchmark::State& state) {
  Ground ground;
  char big[] = "bigone=1";
  static char* tags[] = {big, nullptr};
  for (int i = 0; i < 32; ++i)
    makeStaticFire({static_cast<float>((i % 8) * 60 - 240), static_cast<float>((i / 8) * 60 - 120), 0}, 0, tags);
  for (int i = 0; i < 400; ++i) frame();  // the columns fill up
  measure(state, frame);
}
BENCHMARK(BM_bigStaticFires)->UseRealTime();

void BM_frostStorm120(benchmark::State& state) {
  Ground ground;
  // The shards' model, where the effects lump keeps it.
  toolwriters::LumpWriter fx;
  fx.add("iceshard.vif", *toolwriters::fxPieceResource("iceshard"));
  benchAddLump(fx.build(), "fx.lmp");
  new FrostStormSpell({0, 0, 0}, 1 << 28, 120.0f, 10, nullptr, {});
  for (int i = 0; i < 120; ++i) frame();
  measure(state, frame);
}
BENCHMARK(BM_frostStorm120)->UseRealTime();

void BM_unholyAuraDraw(benchmark::State& state) {
  Ground ground;
  auto* owner = new Creature({0, 0, 0}, 0, nullptr, 100.0f, nullptr);
  new UnholyAura(owner->pos, owner, 50.5f, nullptr);
  // Each frame's drawing empties the sprite queue the rings fill.
  auto auraFrame = [] {
    nmSingle = 0;
    frame();
  };
  for (int i = 0; i < 100; ++i) auraFrame();  // grown to full size
  measure(state, auraFrame);
  state.counters["sprites"] = benchmark::Counter(static_cast<double>(nmSingle));
}
BENCHMARK(BM_unholyAuraDraw)->UseRealTime();

class Idle : public GameObject {
 public:
  explicit Idle(Point3 p) : GameObject(p, nullptr, nullptr) {}
  void msg_run() override {}
};

// Seconds per object pass over what the level holds.
double passSeconds(int passes) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) {
    runObjectsTask();
    ++frameNm;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / passes;
}

Point3 spot(int i) { return {static_cast<float>((i % 20) * 150 - 1500), static_cast<float>((i / 20) * 150 + 1200), 0}; }

void BM_idleHazards(benchmark::State& state) {
  double baseline;
  {
    Ground ground;
    for (int i = 0; i < 200; ++i) objectAddToRunList(new Idle(spot(i)));
    passSeconds(200);
    baseline = passSeconds(2000);
  }
  Ground ground;
  toolwriters::LumpWriter lever;
  lever.add("lever.vif", toolwriters::leverModel().build());
  benchAddLump(lever.build(), "lever.lmp");
  // No player and the view far away: nothing is near any of them.
  worldViewCenter = {0, -2000, 0};
  char trapTag[] = "1,25";
  static char* trapTags[] = {trapTag, nullptr};
  for (int i = 0; i < 200; ++i) {
    switch (i % 6) {
      case 0: makeShooter(spot(i), i & 1, nullptr); break;
      case 1: makeTrap(spot(i), 0, nullptr); break;
      case 2: makeMissileTrap(spot(i), 0, trapTags); break;
      case 3: makeLever(spot(i), 0, nullptr); break;
      case 4: makeCounter(spot(i), nullptr); break;
      default: makeTimer(spot(i), nullptr); break;
    }
  }
  passSeconds(200);
  const std::uint64_t before = benchGameAllocationCount();
  double seconds = 0.0;
  for (auto _ : state) seconds += passSeconds(1);
  state.counters["ratio"] = benchmark::Counter(seconds / static_cast<double>(state.iterations()) / baseline);
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(benchGameAllocationCount() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_idleHazards)->UseRealTime();

}  // namespace
