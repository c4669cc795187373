// The vehicles under load, driven by NPCs along a ring "path" or by a cut
// scene's scripted gas, so that they move every step:
//  - one tractor's step on flat ground (an NPC lapping a ring) and wedged
//    by its gas into the apex of two wall lines (every step a handful of integrations and line-ray tests), each as
//    the fraction of a 20 ms field it takes ("field") with heap allocations
//    per step (none);
//  - the whole vehicle pass (every vehicle, its wheels and the pair test)
//    for 2, 8 and 32 tractors ("field", allocations per pass: none);
//  - four tractors' pass as a multiple of real time ("realtime", at least
//    100: a step of all four takes under a hundredth of a field).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/player.h"
#include "gamecore/props/vehicle.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/world/line.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sample/vehicle_pieces.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

struct Track {
  Track() {
    for (Vehicle*& v : vehicleList) v = nullptr;
    vehicleCount = 0;
    for (Line*& l : gameLines) l = nullptr;
    gameLineCount = 0;
    worldBlock = benchStartArena(kHeapAt, kHeapBytes);
    P_Init();
    objectVisUseCamCenter = 1;
    worldViewCenter = {0, 0, 0};
    nmPlayers = 1;
    frameNm = 1000;
    gamePause = 0;
    coreLoading = 0;
    hudNoController = 0;
    cutMode = 1;  // the script's gas and steering drive them
    toolwriters::LumpWriter w;
    for (const char* piece : {"tractor", "wheelfrnt", "wheelbk"})
      w.add(std::string(piece) + ".vif", *toolwriters::vehiclePieceResource(piece));
    benchAddLump(w.build(), "tractor.lmp");
  }
  ~Track() {
    cutMode = 0;
    objectClear();
    gameLineClear();
    if (world) worldFreeWorld(world);
    world = nullptr;
  }
  // A closed "path" ring of 16 points about the origin for the NPC drivers.
  void ring(float radius) {
    static std::vector<std::string> texts;
    static std::vector<char*> list;
    texts = {"name=path", "pcount=16"};
    for (int i = 0; i < 16; ++i) {
      const float a = 6.2831853f * static_cast<float>(i) / 16.0f;
      texts.push_back("p=" + std::to_string(radius * std::cos(a)) + "," + std::to_string(radius * std::sin(a)) + ",0");
    }
    list.clear();
    for (std::string& t : texts) list.push_back(t.data());
    list.push_back(nullptr);
    gameLineAdd({0, 0, 0}, 0, list.data());
  }
  // A tractor on full scripted gas; an NPC driver follows the ring instead.
  Vehicle* tractor(Point3 at, short yaw, bool npc) {
    static std::vector<std::vector<std::string>> texts;
    static std::vector<std::vector<char*>> lists;
    texts.push_back({"lump=tractor"});
    lists.push_back({texts.back()[0].data(), nullptr});
    auto* v = static_cast<Vehicle*>(makeLavaTractor(at, yaw, lists.back().data()));
    v->scriptGas = 1;
    v->npcDriver = npc ? 1 : 0;
    return v;
  }
  void barrier(Point3 a, Point3 b) {
    static std::vector<std::vector<std::string>> texts;
    static std::vector<std::vector<char*>> lists;
    auto p = [](Point3 q) { return "p=" + std::to_string(q.x) + "," + std::to_string(q.y) + ",0"; };
    texts.push_back({"name=barrier", "continous=0", "pcount=2", p(a), p(b)});
    std::vector<char*> l;
    for (std::string& s : texts.back()) l.push_back(s.data());
    l.push_back(nullptr);
    lists.push_back(l);
    gameLineAdd({0, 0, 0}, 0, lists.back().data());
  }
  void* worldBlock = nullptr;
};

void frame() {
  runObjectsTask();
  ++frameNm;
}

template <class Step>
void measure(benchmark::State& state, Step step) {
  const std::uint64_t before = benchGameAllocationCount();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) step();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double n = static_cast<double>(state.iterations());
  state.counters["field"] = benchmark::Counter(seconds / n / kFieldSeconds);
  state.counters["realtime"] = benchmark::Counter(kFieldSeconds / (seconds / n));
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(benchGameAllocationCount() - before) / n);
}

// One step of a lone tractor: 0 on open ground, 1 pushed into a wedge of
// two wall lines.
void BM_vehicleStep(benchmark::State& state) {
  Track track;
  const bool wedge = state.range(0) != 0;
  if (wedge) {
    // The walls meet ahead of it at (300, 0); their sides face it.
    track.barrier({0, 300, 0}, {300, 0, 0});
    track.barrier({300, 0, 0}, {0, -300, 0});
  } else {
    track.ring(500.0f);
  }
  Vehicle* v = wedge ? track.tractor({0, 0, 0}, 0, false) : track.tractor({500, 0, 0}, 16384, true);
  for (int i = 0; i < 300; ++i) frame();  // at speed, or pressed into the apex
  measure(state, [v] {
    v->msg_run();
    for (int i = 0; i < v->wheelCount; ++i) v->wheels[i]->msg_run();
    ++frameNm;
  });
  state.counters["speed"] = benchmark::Counter(v->speed);
}
BENCHMARK(BM_vehicleStep)->Arg(0)->Arg(1)->UseRealTime();

// The object pass over n tractors making for the ring from a grid.
void BM_vehiclePass(benchmark::State& state) {
  Track track;
  track.ring(700.0f);
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i)
    track.tractor({static_cast<float>((i % 6) * 300 - 750), static_cast<float>((i / 6) * 300 - 750), 0},
                  static_cast<short>(i * 4096), true);
  for (int i = 0; i < 100; ++i) frame();
  measure(state, frame);
  state.counters["vehicles"] = benchmark::Counter(vehicleCount);
}
BENCHMARK(BM_vehiclePass)->Arg(2)->Arg(8)->Arg(32)->UseRealTime();

// Four tractors, as in a four-player game: their pass against real time.
void BM_fourVehiclesRealTime(benchmark::State& state) {
  Track track;
  track.ring(600.0f);
  for (int i = 0; i < 4; ++i) {
    const float a = 1.5707963f * static_cast<float>(i);
    track.tractor({600.0f * std::cos(a), 600.0f * std::sin(a), 0}, static_cast<short>(16384 * (i + 1)), true);
  }
  for (int i = 0; i < 100; ++i) frame();
  measure(state, frame);
}
BENCHMARK(BM_fourVehiclesRealTime)->UseRealTime();

}  // namespace
