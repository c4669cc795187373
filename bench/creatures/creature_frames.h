// The timing the creature-swarm benchmarks share: a crowd of creatures run
// for 50 frames to get under way, then one frame a benchmark iteration timed
// and reported as the fraction of a 20 ms field it takes ("field"), with how
// many creatures have an enemy ("chasing") and the heap allocations a frame.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "bench/creature_view.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"
#include "gamecore/world/world.h"
#include "platform/kernel.h"
#include "tools/writers/lump_writer.h"

template <class Frame>
void benchCreatureFrames(benchmark::State& state, const std::vector<Creature*>& crowd, Frame&& frame) {
  for (int i = 0; i < 50; ++i) frame();
  const std::uint64_t before = benchAllocationCount();
  const int freeNodes = listNmFree();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(glistp);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["field"] = seconds / 0.02 / n;
  int chasing = 0;
  for (Creature* c : crowd) chasing += c->enemyObject() != nullptr;
  state.counters["chasing"] = chasing;
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(benchAllocationCount() - before) / n);
  // List links taken from the pool over the timed frames and not given back:
  // what the crowd makes (darts, spells, effects) runs out its life and
  // returns them, so a long run stays flat.
  const int kept = freeNodes - listNmFree();
  state.counters["linksKept"] = kept;
  if (kept > 512) state.SkipWithError("list links are not coming back to the pool");
}

// The same with each frame's draw pass of the crowd into the packet buffer
// (the draw target set up here and the host kernel shut down after), and the
// packet bytes of the last frame ("bytes/frame").
template <class Logic>
void benchCreatureDrawnFrames(benchmark::State& state, const std::vector<Creature*>& crowd, Logic&& logic) {
  benchCreatureDrawTarget();
  benchCreatureFrames(state, crowd, [&] {
    gstart = glistp = packetBuffer[drawFrameNm & 1];
    drawListClear();
    logic();
    for (Creature* c : crowd) c->msg_draw();
    ++drawFrameNm;
  });
  state.counters["bytes/frame"] = static_cast<double>(glistp - gstart);
  hostKernelShutdown();
}

// The ground a swarm hunts four players on: the benches' heap and flat
// level, an empty "fx.lmp" for the sounds the kinds play, and the players'
// heroes in a row. A kind's bench adds its lumps and fills `crowd`; a frame
// runs the crowd's logic and deletes what it left.
struct CreatureSwarm {
  CreatureSwarm() {
    worldBlock = benchStartArena(0x400000, 0x1000000);
    toolwriters::LumpWriter fx;
    fx.add("empty.txt", toolwriters::Bytes{0});
    benchAddLump(fx.build(), "fx.lmp");
    nmPlayers = 4;
    for (int i = 0; i < 4; ++i) {
      player[i].health = 100.0f;
      new Hero({static_cast<float>(i * 200 - 300), 0, 0}, i);
    }
  }
  ~CreatureSwarm() {
    objectClear();
    for (Creature*& c : creaturePlayer) c = nullptr;
    if (world) worldFreeWorld(world);
    world = nullptr;
    lumpClear(1 << 30);
    nmPlayers = 1;
  }
  void frame() {
    ++frameNm;
    for (Creature* c : crowd) c->msg_run();
    // What the crowd made (darts, spells, lights, sparks) runs too, as the
    // level's run lists run it: never run, it would never end its life, and
    // a long run would hold every dart ever shot and empty the link pool.
    made.clear();
    objectIterateRunLists([](GameObject* o) {
      if (!(o->flags & kObjCreature)) made.push_back(o);
    });
    for (GameObject* o : made) o->msg_run();
    objectProcessDeleteList();
  }
  static inline std::vector<GameObject*> made = [] {
    std::vector<GameObject*> v;
    v.reserve(1024);
    return v;
  }();
  void* worldBlock = nullptr;
  std::vector<Creature*> crowd;
};
