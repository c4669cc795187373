// The ranger's multi-shot in a crowd, against a baseline of the same run:
//  - BM_MultiShotVolleys: four players loose rank-20 multi-shot volleys (six
//    weapon arrows each, every 25 frames, as the recast allows) into 100
//    creatures standing ahead; every object on the run list runs each frame.
//    Reported: the time of a frame as the share of a 20 ms field ("field"),
//    the arrows in flight or stuck at the end ("arrows"), and the heap
//    allocations per frame ("allocs/frame", must be 0: the arrows live in
//    the block pools);
//  - BM_MultiShotBaseline: the same 104 bodies without a volley.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"
#include "gamecore/skills/registry.h"
#include "gamecore/world/world.h"
#include "tools/writers/lump_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;
constexpr int kVolleyEvery = 25;

class Body : public Creature {
 public:
  Body(Point3 p, int playerNumberOrMinus) : Creature(p, 0, nullptr, 1.0e9f, nullptr) {
    health = maxHealth = 1.0e9f;
    radius = 20.0f;
    height = 60.0f;
    if (playerNumberOrMinus >= 0) flags |= kObjPlayer, playerNumber = playerNumberOrMinus;
  }
  void msg_hurt(float, GameObject*, int) override {}
  int isEnemy(GameObject* o) override { return o && o != this && (o->flags & kObjCreature) && !(o->flags & kObjPlayer); }
};

struct Range {
  Range() {
    worldBlock = benchStartArena(kHeapAt, kHeapBytes);
    lightInit();
    P_Init();
    initTrails();
    // The hits' sounds are looked up in the effects' lump.
    toolwriters::LumpWriter fx;
    fx.add("empty.txt", toolwriters::Bytes{0});
    benchAddLump(fx.build(), "fx.lmp");
    gameInitSkillRamps();
    frameNm = 1;
    for (int n = 0; n < 4; ++n) {
      archers[n] = new Body({0.0f, static_cast<float>(n) * 60.0f - 90.0f, 0.0f}, n);
      player[n].minDamage = 20;
      player[n].maxDamage = 40;
    }
    for (int i = 0; i < 100; ++i)
      objectUpdateInGrid(new Body({200.0f + static_cast<float>(i / 10) * 40.0f, static_cast<float>(i % 10) * 40.0f - 180.0f, 0.0f}, -1));
  }
  ~Range() {
    objectClear();
    if (world) worldFreeWorld(world);
    world = nullptr;
    frameNm = 0;
  }
  void frame(bool volleys) {
    ++frameNm;
    if (volleys && frameNm % kVolleyEvery == 0)
      for (Body* a : archers) skillMultiFire.cast(20, a, {a->pos.x, a->pos.y, a->pos.z + 36.0f}, 0);
    for (ListSafeIterator it(&runList, 0); it.current(); it.next())
      if (auto* o = static_cast<GameObject*>(it.currentObject())) o->msg_run();
    objectProcessDeleteList();
  }
  static int arrows() {
    static int n;
    n = 0;
    objectIterateRunLists([](GameObject* o) { n += dynamic_cast<MissileWeapon*>(o) != nullptr; });
    return n;
  }
  void* worldBlock = nullptr;
  Body* archers[4] = {};
};

void run(benchmark::State& state, bool volleys) {
  Range range;
  // The first volleys fly and stick before the measure starts.
  for (int i = 0; i < 200; ++i) range.frame(volleys);
  double seconds = 0.0;
  std::uint64_t allocs = 0, frames = 0;
  for (auto _ : state) {
    const std::uint64_t before = benchGameAllocationCount();
    const auto t0 = std::chrono::steady_clock::now();
    range.frame(volleys);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    allocs += benchGameAllocationCount() - before;
    ++frames;
  }
  state.counters["field"] = frames ? seconds / static_cast<double>(frames) / kFieldSeconds : 0.0;
  state.counters["allocs/frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0.0;
  state.counters["arrows"] = Range::arrows();
}

void BM_MultiShotVolleys(benchmark::State& state) { run(state, true); }
void BM_MultiShotBaseline(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_MultiShotVolleys);
BENCHMARK(BM_MultiShotBaseline);

}  // namespace
