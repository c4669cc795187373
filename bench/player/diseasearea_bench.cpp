// The disease abilities in a crowd.
//  - BM_DiseaseTrailsAndShields: four knights walk back and forth through 60
//    creatures, keeping a disease trail and a disease shield up, for 600
//    frames: the face-sprite buffer's and the block pools' high-water marks,
//    the most creatures sick at once, the time of one frame as a share of
//    the 20 ms field ("field", target: at most 0.1) and the heap allocations
//    per frame (target: 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <typeinfo>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "bench/smoke.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/skills/registry.h"
#include "gamecore/world/world.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/lump_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;
constexpr int kFrames = 600;

// A creature that never dies of what strikes it.
class Sturdy : public Creature {
 public:
  Sturdy(Point3 p, bool isPlayer) : Creature(p, 0, nullptr, 1.0e9f, nullptr) {
    health = maxHealth = 1.0e9f;
    radius = 20.0f;
    if (isPlayer) flags |= kObjPlayer;
  }
  void msg_hurt(float, GameObject*, int) override {}
};
// A knight takes every creature that is not a player for an enemy.
class Knight : public Sturdy {
 public:
  explicit Knight(Point3 p) : Sturdy(p, true) {}
  int isEnemy(GameObject* o) override {
    return o && o != this && (o->flags & kObjCreature) && !(o->flags & kObjPlayer);
  }
};

void runSpells(const std::vector<Sturdy*>& bodies) {
  for (Sturdy* c : bodies) c->runSpells({c->pos.x, c->pos.y, c->pos.z + c->height * 0.5f});
}

void BM_DiseaseTrailsAndShields(benchmark::State& state) {
  double sprites = 0, blocks = 0, seconds = 0, steps = 0, sick = 0, allocs = 0;
  for (auto _ : state) {
    benchStartArena(kHeapAt, kHeapBytes);
    lightInit();
    P_Init();
    initTrails();
    gameInitSkillRamps();
    frameNm = 1;
    // The strikes' and hits' sound sequences, without sound.
    toolwriters::LumpWriter fx;
    for (const char* name : {"spel_de_disbolt_hit.anm", "spel_de_distrail.anm", "spel_de_distrail_hit.anm",
                             "spel_de_dishield.anm", "spel_de_dishield_hit.anm"})
      fx.add(name, toolwriters::AnimWriter(1, 30).build());
    benchAddLump(fx.build(), "fx.lmp");
    std::vector<Sturdy*> knights, crowd;
    for (int k = 0; k < 4; ++k) knights.push_back(new Knight({-400.0f, -90.0f + 60.0f * static_cast<float>(k), 0}));
    for (int i = 0; i < 60; ++i)
      crowd.push_back(new Sturdy({static_cast<float>((i % 10) * 30 - 135), static_cast<float>((i / 10) * 30 - 75), 0},
                                 false));
    const int freeBefore = blockGetNmFree();
    int leastFree = freeBefore, mostSprites = 0, mostSick = 0;
    const std::uint64_t allocBefore = benchGameAllocationCount();
    for (int f = 0; f < kFrames; ++f) {
      nmSingle = 0;
      const auto t0 = std::chrono::steady_clock::now();
      for (Sturdy* k : knights) {
        k->pos.x = k->pos.x >= 400.0f ? -400.0f : k->pos.x + 3.0f;
        objectUpdateInGrid(k);
        if (skillDiseaseShield.canCast(k)) k->addSpell(skillDiseaseShield.cast(5, k, k->pos, 0));
        if (skillDiseaseTrail.canCast(k)) k->addSpell(skillDiseaseTrail.cast(5, k, k->pos, 0));
      }
      runSpells(knights);
      runSpells(crowd);
      runObjectsTask();
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      mostSprites = std::max(mostSprites, nmSingle);
      leastFree = std::min(leastFree, blockGetNmFree());
      int now = 0;
      for (Sturdy* c : crowd) now += c->checkIfSpellIsRunning(typeid(SpellDiseaseEffect)) != nullptr;
      mostSick = std::max(mostSick, now);
      ++frameNm;
    }
    allocs += static_cast<double>(benchGameAllocationCount() - allocBefore);
    objectClear();
    lumpClear(1 << 30);
    if (world) worldFreeWorld(world);
    world = nullptr;
    frameNm = 0;
    steps += kFrames;
    sprites = std::max(sprites, static_cast<double>(mostSprites));
    blocks = std::max(blocks, static_cast<double>(freeBefore - leastFree));
    sick = std::max(sick, static_cast<double>(mostSick));
  }
  state.counters["sprites high-water"] = sprites;
  state.counters["blocks high-water"] = blocks;
  state.counters["most sick"] = sick;
  state.counters["us/frame"] = steps > 0 ? seconds * 1.0e6 / steps : 0.0;
  state.counters["field"] = steps > 0 ? seconds / steps / kFieldSeconds : 0.0;
  state.counters["allocs/frame"] = steps > 0 ? allocs / steps : 0.0;
}
BENCHMARK(BM_DiseaseTrailsAndShields)->Unit(benchmark::kMillisecond)->Iterations(benchIterations(2));

}  // namespace
