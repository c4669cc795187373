// The close-combat abilities' heaviest frame, against a baseline of the same
// run:
//  - BM_WarriorAbilities: four warriors, each spinning a cyclone (its spiral
//    and a strike) under a rank-20 ancestral call, a rank-20 healing dome and
//    a critical-hit stance, beside a hammer of wrath on its last frame (the
//    3,000-mote dissolve over a model of 12 shadow points). Reported: the
//    time of a frame as the share of a 20 ms field ("field"), the particles
//    the abilities added in a frame, the face sprites queued and the room
//    the face-sprite buffer has left (nothing is dropped while it is above
//    0), and the heap allocations per frame ("allocs/frame", must be 0);
//  - BM_WarriorBaseline: the same four bodies running empty spell lists.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "bench/player/spell_field.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/skills/registry.h"
#include "gamecore/world/world.h"
#include "platform/mainmem.h"
#include "tools/writers/graphics/model_writer.h"
#include "tools/writers/level/world_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;

class Warrior : public Creature {
 public:
  Warrior(Point3 p, int n) : Creature(p, 0, nullptr, 1.0e9f, nullptr) {
    health = maxHealth = 1.0e9f;
    radius = 20.0f;
    flags |= kObjPlayer;
    playerNumber = n;
  }
  void msg_hurt(float, GameObject*, int) override {}
};

_modelHeader* hammerModel() {
  toolwriters::ModelWriter w(1);
  w.setChunk(0, 0, {});
  std::vector<toolwriters::ModelShadowPoint> points;
  for (int i = 0; i < 12; ++i) points.push_back({{0, 0, static_cast<float>(4 * i)}, 0x0A00, 0});
  w.setShadowPoints(points);
  const toolwriters::Bytes b = w.build();
  void* p = memAlloc(static_cast<int>(b.size()), "bench hammer");
  std::memcpy(p, b.data(), b.size());
  modelInitModel(p, static_cast<int>(b.size()), "hammer.vif");
  return static_cast<_modelHeader*>(p);
}

struct Camp : SpellField {
  Camp() {
    nmPlayersAlive = 4;
    for (int n = 0; n < 4; ++n) {
      warriors[n] = new Warrior({static_cast<float>(n % 2) * 60.0f, static_cast<float>(n / 2) * 60.0f, 0}, n);
      creaturePlayer[n] = warriors[n];
      playersAlive[n] = n;
    }
    model = hammerModel();
  }
  ~Camp() {
    // The cyclones are no warrior's spells (the level's clear does not reach
    // them): each goes here, and its light off the grid with it, before the
    // next camp's pools start afresh under that light.
    for (SpellCyclone*& s : spins) {
      delete s;
      s = nullptr;
    }
    for (Creature*& c : creaturePlayer) c = nullptr;
    nmPlayersAlive = 0;
  }
  void arm() {
    for (int n = 0; n < 4; ++n) {
      Warrior* w = warriors[n];
      spins[n] = new SpellCyclone(10, w, &skillCyclone);
      calls[n] = new SpellAncestralCall(20, w, &skillAncestralCall);
      heals[n] = new SpellHealing(20, w, &skillHealing);
      stances[n] = static_cast<SpellStance*>(skillCriticalHit.cast(20, w, w->pos, 0));
      for (Spell* s : {static_cast<Spell*>(calls[n]), static_cast<Spell*>(heals[n]), static_cast<Spell*>(stances[n])})
        w->addSpell(s);
    }
    hammer = new HammerOfWrath({30, 30, 60}, 0, warriors[0], 20, &skillHammerOfWrath);
  }
  // Keeps every effect at its start, so that nothing ends in a long run.
  void rewind() {
    for (int n = 0; n < 4; ++n) {
      calls[n]->elapsed = 0.0f;
      heals[n]->elapsed = 0.0f;
      stances[n]->timeLeft = 20.0f;
    }
    hammer->life = 1;
  }
  void frame() {
    for (int n = 0; n < 4; ++n) {
      Warrior* w = warriors[n];
      const Point3 hands = {w->pos.x, w->pos.y, w->pos.z + 36.0f};
      spins[n]->runEffect(hands);
      spins[n]->strike(hands);
      w->runSpells(hands);
    }
    Matrix34 m;
    matMakeTransYaw(&m, hammer->pos, 0);
    hammer->dissolve(model, &m);
  }
  int abilityParticles() const {
    return P_LiveParticles(&cyclone::swirlParticle) + P_LiveParticles(&cyclone::spark) +
           P_LiveParticles(&ancestral::callParticle) + P_LiveParticles(&hammerfx::hammerofwrathParticle1);
  }
  Warrior* warriors[4] = {};
  SpellCyclone* spins[4] = {};
  SpellAncestralCall* calls[4] = {};
  SpellHealing* heals[4] = {};
  SpellStance* stances[4] = {};
  HammerOfWrath* hammer = nullptr;
  _modelHeader* model = nullptr;
};

void BM_WarriorAbilities(benchmark::State& state) {
  Camp camp;
  camp.arm();
  // One frame on a fresh particle store: what the abilities add.
  camp.rewind();
  frameNm = 3;
  nmSingle = 0;
  const int before = camp.abilityParticles();
  camp.frame();
  const int added = camp.abilityParticles() - before;
  const int sprites = nmSingle;
  const std::uint64_t allocs = benchGameAllocationCount();
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    P_Update();
    camp.rewind();
    frameNm = frameNm % 1000 + 1;
    nmSingle = 0;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    camp.frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["field"] = seconds / kFieldSeconds / frames;
  state.counters["particles/frame"] = added;
  state.counters["face sprites"] = sprites;
  state.counters["sprite room"] = kMaxFaceSprites - sprites;
  state.counters["allocs/frame"] = static_cast<double>(benchGameAllocationCount() - allocs) / frames;
}
BENCHMARK(BM_WarriorAbilities)->Unit(benchmark::kMicrosecond);

void BM_WarriorBaseline(benchmark::State& state) {
  Camp camp;
  double seconds = 0.0;
  for (auto _ : state) {
    frameNm = frameNm % 1000 + 1;
    const auto t0 = std::chrono::steady_clock::now();
    for (Warrior* w : camp.warriors) w->runSpells(w->pos);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["field"] = seconds / kFieldSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WarriorBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
