// The big fights: the final boss's scripted death and its hate projectiles.
//  - the whole death sequence, 4,500 updates of the dying boss with its
//    souls, bursts and fire ring, as a multiple of real time ("realtime",
//    target: at least 100) with its heap allocations per update;
//  - a fan of three hate projectiles bursting in a crowd of 100 enemies and
//    chaining among them, as the fraction of a 20 ms field one update of the
//    fan takes ("field") with its heap allocations per update (none once the
//    crowd carries the hate effect).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "bench/smoke.h"
#include "gamecore/creatures1/giants/hate.h"
#include "gamecore/creatures1/giants/vorthane.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/world/world.h"
#include "platform/mainmem.h"
#include "gamecore/player/player.h"
#include "gamecore/skills/registry.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/level/world_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

// A foe of the boss that cannot be worn down.
class Foe : public Creature {
 public:
  explicit Foe(Point3 p) : Creature(p, 0, nullptr, 1.0e9f, nullptr) {
    flags |= kObjPlayer;
    health = maxHealth = 1.0e9f;
  }
};

struct Yard {
  Yard() {
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    listInit();
    blockAllocInit();
    objectInit();
    animInit();
    P_Init();
    initTrails();
    toolwriters::WorldWriter w;
    benchAddFlatParts(w, 800);
    const toolwriters::Bytes b = w.build();
    worldBlock = benchLoadWorld(b);
    toolwriters::LumpWriter boss;
    for (int row = 1; vorthaneResourceMap[row].name; ++row) {
      const std::string name = vorthaneResourceMap[row].name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".anm") boss.add(name, toolwriters::AnimWriter(1, 240).build());
    }
    benchAddLump(boss.build(), "vorthane.lmp");
    toolwriters::LumpWriter fx;
    fx.add("goldpile_fall.anm", toolwriters::AnimWriter(1, 30).build());
    benchAddLump(fx.build(), "fx.lmp");
    toolwriters::LumpWriter empty;
    empty.add("empty.txt", toolwriters::Bytes{0});
    benchAddLump(empty.build(), "equipmnt.lmp");
    worldDifficulty = 1.0f;
    nmPlayers = 1;
  }
  ~Yard() {
    objectClear();
    if (world) worldFreeWorld(world);
    world = nullptr;
    lumpClear(1 << 30);
  }
  void* worldBlock = nullptr;
};

void BM_vorthaneDeathSequence(benchmark::State& state) {
  Yard yard;
  double seconds = 0.0;
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    auto* boss = static_cast<Vorthane*>(makeVorthane({0, 0, 0}, 0, nullptr));
    boss->active = 1;
    boss->health = 0.0f;
    boss->setState(kStateDead);
    // The first updates' objects (the dropped hammer, the treasure) come once.
    for (int i = 0; i < 10; ++i) {
      ++frameNm;
      boss->msg_run();
    }
    const std::uint64_t before = benchGameAllocationCount();
    const auto t0 = std::chrono::steady_clock::now();
    while (boss->clock - boss->deathClock < kVorthaneDeathEnd - 1) {
      ++frameNm;
      // The souls and whatever else runs every update, then the boss.
      for (ListSafeIterator it(&runList, 0); it.current(); it.next())
        if (auto* o = static_cast<GameObject*>(it.currentObject()); o && o != boss) o->msg_run();
      boss->msg_run();
      objectProcessDeleteList();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    allocs += benchGameAllocationCount() - before;
    state.PauseTiming();
    objectClear();
    state.ResumeTiming();
  }
  const double updates = static_cast<double>(kVorthaneDeathEnd - 11) * static_cast<double>(state.iterations());
  state.counters["realtime"] = updates * kFieldSeconds / seconds;
  state.counters["allocs/update"] = static_cast<double>(allocs) / updates;
}
BENCHMARK(BM_vorthaneDeathSequence)->Unit(benchmark::kMillisecond)->Iterations(benchIterations(2));

void BM_hateFanChainingInACrowd(benchmark::State& state) {
  Yard yard;
  auto* boss = static_cast<Vorthane*>(makeVorthane({-400, 0, 0}, 0, nullptr));
  std::vector<Foe*> crowd;
  uint32_t seed = 5;
  for (int i = 0; i < 100; ++i)
    crowd.push_back(new Foe({static_cast<float>(randNext(&seed) % 300), static_cast<float>(randNext(&seed) % 300) - 150.0f, 0}));
  skills[kSkillHateEffect]->setCreatureRamp(0, 1, 10, 0.0f);
  int struck = 0;
  auto fan = [&] {
    // Three projectiles meeting the crowd's edge on a touch-test update.
    frameNm = (frameNm + 8) & ~7;
    HateProjectile* shots[3];
    for (int i = 0; i < 3; ++i)
      shots[i] = new HateProjectile({crowd[i * 30]->pos.x, crowd[i * 30]->pos.y, 30.0f}, static_cast<short>(i * 5500), boss, skills[kSkillBallOfHate], 1,
                                    nullptr);
    for (HateProjectile* s : shots) {
      s->msg_run();
      struck += s->linkCount;
    }
    for (HateProjectile* s : shots) delete s;
  };
  for (int i = 0; i < 5; ++i) fan();
  const std::uint64_t before = benchGameAllocationCount();
  double seconds = 0.0;
  int chained = 0;
  struck = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    fan();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  for (Foe* f : crowd) chained += f->spells.first != nullptr;
  state.counters["field"] = seconds / kFieldSeconds / static_cast<double>(state.iterations());
  state.counters["hated"] = chained;
  state.counters["chained/fan"] = static_cast<double>(struck) / static_cast<double>(state.iterations());
  state.counters["allocs/op"] = static_cast<double>(benchGameAllocationCount() - before) / static_cast<double>(state.iterations());
  skills[kSkillHateEffect]->initRamps();
}
BENCHMARK(BM_hateFanChainingInACrowd)->Unit(benchmark::kMicrosecond);

}  // namespace
