// The spell lists of a level full of creatures.
//  - BM_SpellListRun: 100 creatures holding two spells each (a disease and a
//    blessing) run their lists for one logic frame, as the fraction of a
//    20 ms field ("field", target: at most 0.1) with the heap and block
//    allocations per frame (target: 0);
//  - BM_DiseaseCascade/n: one disease let loose in a crowd of n players
//    around a monster, run until it has died out: the frames it took to
//    settle, the peak of running diseases, the face-sprite buffer's and the
//    block pools' high-water marks and the time of one frame;
//  - BM_ShockChain/n: a shock orb touching the first of n enemies scattered
//    within its gathering box: the time of gathering the candidates and
//    building the chain ("us/chain", and per candidate, "ns/candidate"), the
//    list nodes in use at the peak (the candidates' links with the chain's)
//    and after the candidates go back ("nodes kept", which must not grow
//    with n);
//  - BM_WizardBeamFrame: four players each holding a six-branch wizard beam
//    on a crowd, one logic frame: the fraction of a field, the trails in
//    use and the heap and block allocations per frame (target: 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <typeinfo>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/player/spell_field.h"
#include "bench/smoke.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/skills/registry.h"
#include "gamecore/world/world.h"
#include "platform/mainmem.h"
#include "tools/writers/level/world_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;
using Body = SpellBody;
using Field = SpellField;

void runAll(const std::vector<Body*>& bodies) {
  for (Body* c : bodies) c->runSpells({c->pos.x, c->pos.y, c->pos.z + c->height * 0.5f});
}

// One logic frame of the bodies' spells an iteration, through a cycle of
// 1,000 frames so that nothing ends: the fraction of a field and the heap and
// block allocations per frame.
void measureFrames(benchmark::State& state, const std::vector<Body*>& bodies) {
  const std::uint64_t before = benchGameAllocationCount();
  const std::uint64_t blocksBefore = blockAllocationsMade;
  double seconds = 0.0;
  for (auto _ : state) {
    frameNm = frameNm % 1000 + 1;
    nmSingle = 0;
    const auto t0 = std::chrono::steady_clock::now();
    runAll(bodies);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["field"] = seconds / kFieldSeconds / frames;
  state.counters["allocs/frame"] = static_cast<double>(benchGameAllocationCount() - before) / frames;
  state.counters["blocks/frame"] = static_cast<double>(blockAllocationsMade - blocksBefore) / frames;
}

void BM_SpellListRun(benchmark::State& state) {
  Field field;
  Body* source = new Body({-700, -700, 0}, false);
  std::vector<Body*> bodies;
  uint32_t seed = 3;
  for (int i = 0; i < 100; ++i) {
    auto* c = new Body({static_cast<float>(randNext(&seed) % 1200) - 600.0f,
                        static_cast<float>(randNext(&seed) % 1200) - 600.0f, 0}, false);
    // Monsters among monsters: the disease ticks but finds no one to pass to.
    c->addSpell(new SpellDiseaseEffect(100000, 0, c, source, &skillDiseaseEffect));
    c->addSpell(skillBlessed.cast(1, c, c->pos, 0));
    bodies.push_back(c);
  }
  measureFrames(state, bodies);
}
BENCHMARK(BM_SpellListRun)->Unit(benchmark::kMicrosecond);

void BM_DiseaseCascade(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double settle = 0, peak = 0, sprites = 0, blocks = 0, seconds = 0, steps = 0;
  for (auto _ : state) {
    Field field;
    Body* source = new Body({0, 0, 0}, false);
    std::vector<Body*> crowd;
    for (int i = 0; i < n; ++i)
      crowd.push_back(new Body({static_cast<float>((i % 10) * 30 - 135), static_cast<float>((i / 10) * 30 - 135), 0}, true));
    crowd[0]->addSpell(new SpellDiseaseEffect(5, 0, crowd[0], source, &skillDiseaseEffect));
    const std::uint64_t blocksBefore = blockAllocationsMade;
    int frames = 0, sick = 1, mostSick = 1, mostSprites = 0;
    frameNm = 0;
    while (sick > 0 && frames < 100000) {
      nmSingle = 0;
      const auto t0 = std::chrono::steady_clock::now();
      runAll(crowd);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      mostSprites = std::max(mostSprites, nmSingle);
      ++frameNm;
      ++frames;
      sick = 0;
      for (Body* c : crowd) sick += c->checkIfSpellIsRunning(typeid(SpellDiseaseEffect)) != nullptr;
      mostSick = std::max(mostSick, sick);
    }
    settle += frames;
    steps += frames;
    peak = std::max(peak, static_cast<double>(mostSick));
    sprites = std::max(sprites, static_cast<double>(mostSprites));
    blocks = std::max(blocks, static_cast<double>(blockAllocationsMade - blocksBefore));
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["frames"] = settle / runs;
  state.counters["peak spells"] = peak;
  state.counters["sprites high-water"] = sprites;
  state.counters["blocks taken"] = blocks;
  state.counters["us/step"] = steps > 0 ? seconds * 1.0e6 / steps : 0.0;
}
BENCHMARK(BM_DiseaseCascade)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(benchIterations(3));

void BM_ShockChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Field field;
  std::vector<Body*> enemies;
  uint32_t seed = 11;
  for (int i = 0; i < n; ++i)
    enemies.push_back(new Body({static_cast<float>(randNext(&seed) % 1600) - 800.0f,
                                static_cast<float>(randNext(&seed) % 1600) - 800.0f, 0}, false));
  for (Body* b : enemies) objectUpdateInGrid(b);
  // Cast by no one: every creature about is a candidate; the longest chain.
  auto* orb = new ShockProjectile({0, 0, 36}, 0, nullptr, &skillShock, 25);
  orb->maxTargets = kShockMaxChain;
  const int idle = listNmFree();
  double seconds = 0.0;
  int peak = 0, kept = 0;
  for (auto _ : state) {
    orb->chainedCount = 0;
    const auto t0 = std::chrono::steady_clock::now();
    orb->chainFrom(enemies[0]);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    peak = std::max(peak, idle - listNmFree());
    listDestroy(&orb->candidates);
    kept = idle - listNmFree();
    listDestroy(&orb->chain);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["us/chain"] = seconds * 1.0e6 / runs;
  state.counters["ns/candidate"] = seconds * 1.0e9 / runs / n;
  state.counters["peak nodes"] = peak;
  state.counters["nodes kept"] = kept;
  state.counters["chained"] = orb->chainedCount;
  delete orb;
}
BENCHMARK(BM_ShockChain)->Arg(50)->Arg(100)->Arg(250)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_WizardBeamFrame(benchmark::State& state) {
  Field field;
  std::vector<Body*> wizards;
  for (int i = 0; i < 4; ++i) {
    Body* w = new Body({-300.0f + 200.0f * i, 0, 0}, true);
    w->playerNumber = i;
    w->addSpell(skillWizardBeam.cast(20, w, {w->pos.x, w->pos.y, 36}, 16384));
    wizards.push_back(w);
    // A crowd ahead of each: the main target and six for the branches.
    for (int k = 0; k < 7; ++k) objectUpdateInGrid(new Body({w->pos.x - 45.0f + 15.0f * k, 90.0f + 8.0f * (k % 2), 0}, false));
  }
  for (int i = 0; i < 50; ++i, ++frameNm) runAll(wizards);
  int trails = 0, refused = 0;
  for (int i = 0; i < kTrails; ++i) trails += trail[i].handle != 0;
  // Four six-branch beams want 84 trails of the 64: the last beams run on
  // handles of 0 for what they could not have.
  for (Body* w : wizards)
    if (auto* b = static_cast<SpellWizardBeam*>(w->checkIfSpellIsRunning(typeid(SpellWizardBeam)))) {
      for (int h : {b->coreTrail, b->braidTrailA, b->braidTrailB, b->outlineTrail}) refused += h == 0;
      for (const auto& p : b->pulses) refused += p.trail == 0;
      for (int j = 0; j < b->branchCount; ++j) refused += (b->branchTrailsA[j] == 0) + (b->branchTrailsB[j] == 0);
    }
  measureFrames(state, wizards);
  state.counters["trails"] = trails;
  state.counters["trails refused"] = refused;
}
BENCHMARK(BM_WizardBeamFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
