// Webs and poison:
//  - one frame of eight web traps holding their catches and two spider
//    queens reeling theirs in, run and drawn, as the fraction of a 20 ms
//    field it takes ("field"), with the lines the webs ask for ("asked":
//    about 68 a caught trap, 26 a queen's line), those the frame's buffer of
//    128 keeps ("drawn") and its heap allocations per frame;
//  - fifty poison globs in flight, one frame of all of them as the fraction
//    of a field, with their heap allocations per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "gamecore/creatures1/insects/spiderqueen.h"
#include "gamecore/creatures1/insects/web.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures1/poisonglob.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"
#include "gamecore/world/world.h"
#include "platform/mainmem.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/level/world_writer.h"
#include "tools/writers/lump_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

// A creature held in a web: it stays where it is put.
class Catch : public Creature {
 public:
  explicit Catch(Point3 p) : Creature(p, 0, nullptr, 1.0e9f, nullptr) { radius = 20.0f; }
  void msg_run() override {}
};

struct Nest {
  Nest() {
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    listInit();
    blockAllocInit();
    objectInit();
    animInit();
    P_Init();
    toolwriters::WorldWriter w;
    benchAddFlatParts(w, 800);
    const toolwriters::Bytes b = w.build();
    benchLoadWorld(b);
    toolwriters::LumpWriter queen;
    for (int row = 1; spiderQueenResourceMap[row].name; ++row) {
      const std::string name = spiderQueenResourceMap[row].name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".anm") queen.add(name, toolwriters::AnimWriter(1, 60).build());
    }
    benchAddLump(queen.build(), "spidboss.lmp");
    toolwriters::LumpWriter fx;
    fx.add("goldpile_fall.anm", toolwriters::AnimWriter(1, 30).build());
    benchAddLump(fx.build(), "fx.lmp");
    worldDifficulty = 1.0f;
    nmPlayers = 1;
  }
  ~Nest() {
    objectClear();
    if (world) worldFreeWorld(world);
    world = nullptr;
    lumpClear(1 << 30);
  }
};

void BM_webFrameEightTrapsTwoQueenLines(benchmark::State& state) {
  Nest nest;
  std::vector<WebTrap*> traps;
  for (int i = 0; i < 8; ++i) {
    const float y = -350.0f + 100.0f * static_cast<float>(i);
    new Catch({0, y, 0});
    traps.push_back(creatureNew<WebTrap>(Point3{-100, y, 0}, Point3{100, y, 24}));
    traps.back()->endFrame = -1;  // held for good
  }
  std::vector<SpiderQueen*> queens;
  for (int i = 0; i < 2; ++i) {
    auto* q = static_cast<SpiderQueen*>(makeSpiderQueen({-500, -200.0f + 400.0f * static_cast<float>(i), 0}, 0, nullptr));
    auto* c = new Catch({-400, q->pos.y, 0});
    q->web.start(q->anchor(), c, 300.0f, q->clock);
    q->web.holdTime = 1 << 30;
    queens.push_back(q);
  }
  auto frame = [&] {
    ++frameNm;
    for (WebTrap* t : traps) t->msg_run();
    for (SpiderQueen* q : queens) q->web.run(q->anchor(), ++q->clock);
    nmLines = 0;
    for (WebTrap* t : traps) t->msg_draw();
    for (SpiderQueen* q : queens) q->web.draw(q->anchor());
  };
  for (int i = 0; i < 20; ++i) frame();
  // What each asks for, counted one at a time so that the buffer holds it all.
  int asked = 0;
  for (WebTrap* t : traps) {
    nmLines = 0;
    t->msg_draw();
    asked += nmLines;
  }
  for (SpiderQueen* q : queens) {
    nmLines = 0;
    q->web.draw(q->anchor());
    asked += nmLines;
  }
  const std::uint64_t before = benchGameAllocationCount();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  int caught = 0;
  for (WebTrap* t : traps) caught += t->caughtObject() != nullptr;
  for (SpiderQueen* q : queens) caught += q->web.caught;
  const double n = static_cast<double>(state.iterations());
  state.counters["field"] = seconds / kFieldSeconds / n;
  state.counters["caught"] = caught;
  state.counters["asked"] = asked;
  state.counters["drawn"] = nmLines;
  state.counters["allocs/op"] = static_cast<double>(benchGameAllocationCount() - before) / n;
}
BENCHMARK(BM_webFrameEightTrapsTwoQueenLines)->Unit(benchmark::kMicrosecond);

void BM_fiftyGlobsInFlight(benchmark::State& state) {
  Nest nest;
  auto* queen = static_cast<SpiderQueen*>(makeSpiderQueen({0, 0, 0}, 0, nullptr));
  std::vector<PoisonProjectile*> globs;
  auto launch = [&] {
    for (PoisonProjectile* g : globs) delete g;
    globs.clear();
    for (int i = 0; i < 50; ++i) {
      const short a = static_cast<short>(i * 1310);
      globs.push_back(creatureNew<PoisonProjectile>(spiderQueenResourceMap, kQueenGlobModel, kQueenGlobTexture,
                                                    kQueenGlobAnimation, kQueenGlobImpact, Point3{0, 0, 50000},
                                                    Point3{300 * icos(a), 300 * isin(a), 200}, 0, 0.75f, queen));
    }
  };
  launch();
  int flown = 0;
  const std::uint64_t before = benchGameAllocationCount();
  double seconds = 0.0;
  for (auto _ : state) {
    if (++flown == kGlobLife - 10) {
      state.PauseTiming();
      launch();
      flown = 0;
      state.ResumeTiming();
    }
    const auto t0 = std::chrono::steady_clock::now();
    ++frameNm;
    for (PoisonProjectile* g : globs) g->msg_run();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["field"] = seconds / kFieldSeconds / n;
  state.counters["globs"] = static_cast<double>(globs.size());
  state.counters["allocs/op"] = static_cast<double>(benchGameAllocationCount() - before) / n;
}
BENCHMARK(BM_fiftyGlobsInFlight)->Unit(benchmark::kMicrosecond);

}  // namespace
