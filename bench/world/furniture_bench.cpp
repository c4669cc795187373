// The level's furniture under load:
//  - 1,000 tag-driven props made from their records, as a multiple of making
//    1,000 plain objects ("ratio");
//  - 40 props with four scheduled particle and light units each, stepped and
//    their units drawn, as the fraction of a 20 ms field one frame takes ("field");
//  - a chain of 16 powder kegs, the first lit: every frame until the last
//    blows, per frame as a fraction of a field ("field");
//  - the save crystal's burst frame of 5,280 particles ("field");
//  - 200 idle containers, chests, props and crystals with no player near,
//    one object pass as a multiple of the same pass over 200 plain objects
//    ("ratio", near 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/player.h"
#include "gamecore/props/autoobject.h"
#include "gamecore/props/containers.h"
#include "gamecore/props/savepoint.h"
#include "gamecore/ui/hudmsg.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sample/prop_pieces.h"

namespace {

// A 50 Hz field: seconds per frame over this gives the "field" counters, so 0.5 ms a frame reads
// 0.025 and 1.0 would be the whole field.
constexpr double kFieldSeconds = 0.02;
// The arena covers 16 MiB from the 4 MiB mark, that is 0x400000 up to 0x1400000.
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

// The level each benchmark runs in. Building one starts the arena again at the same address and
// resets shared globals, so two must not be alive at once.
struct Ground {
  Ground() {
    benchStartArena(kHeapAt, kHeapBytes);
    P_Init();
    initTrails();
    objectVisUseCamCenter = 1;
    worldViewCenter = {0, 0, 0};
    nmPlayers = 1;
    frameNm = 1000;
    // With these three at zero the object pass runs: no pause, no load, no missing controller.
    gamePause = 0;
    coreLoading = 0;
    hudNoController = 0;
    // Builds a lump in memory from pairs of resource name and sample piece name, then registers it
    // under the given lump name. Two resources may share a piece, as both gate animations do.
    auto lump = [](const char* name, std::vector<std::pair<std::string, std::string>> rows) {
      toolwriters::LumpWriter w;
      for (auto& [res, piece] : rows) w.add(res, *toolwriters::propPieceResource(piece));
      benchAddLump(w.build(), name);
    };
    lump("gate.lmp", {{"gate.vif", "gate"}, {"gate0.anm", "gate_open"}, {"gate1.anm", "gate_open"}});
    lump("powderk.lmp", {{"powderkeg.vif", "powderkeg"}, {"powderkeg_explode.vif", "powderkeg_explode"}});
    lump("chest.lmp", {{"chest_large.vif", "strongbox"}, {"chest_large_open.anm", "strongbox_open"}});
    lump("barrel.lmp", {{"barrel.vif", "barrel"}, {"barrel_explode.vif", "barrel_explode"}});
    lump("savepnt.lmp", {{"savepoint.vif", "savepoint"}, {"rise.anm", "rise"}, {"float.anm", "float"}});
    benchAddLump(toolwriters::LumpWriter().build(), "equipmnt.lmp");
    benchAddLump(toolwriters::LumpWriter().build(), "fx.lmp");
  }
  // Objects are cleared first, while their lumps and tag strings are still there to be read.
  ~Ground() {
    objectClear();
    Savepoint::forgetAll();
    lumpClear(1 << 30);
  }
};

// Its run handler is empty, so timing a crowd of these gives the bare cost of an object, the
// baseline of both ratios.
class Idle : public GameObject {
 public:
  explicit Idle(Point3 p) : GameObject(p, nullptr, nullptr) {}
  void msg_run() override {}
};

// A grid of 20 to a row, 150 units apart: spot 0 is (-1500, 1200) and spot 199 is (1350, 2550).
Point3 spot(int i) { return {static_cast<float>((i % 20) * 150 - 1500), static_cast<float>((i / 20) * 150 + 1200), 0}; }

// Mean seconds per object pass. The frame number moves on after each pass and is not put back, so
// successive calls continue one run; passes must be above zero, as it divides the total.
double passSeconds(int passes) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) {
    runObjectsTask();
    ++frameNm;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / passes;
}

std::vector<std::string>& tagText() {
  static std::vector<std::string> t = {"autoprop=1", "states=2", "pokeable=1", "passable=01"};
  return t;
}
// A null-terminated list built on the first call. It points into the strings of tagText, so that
// vector must not be changed afterwards.
char** tagList() {
  static std::vector<char*> p;
  if (p.empty()) {
    for (std::string& s : tagText()) p.push_back(s.data());
    p.push_back(nullptr);
  }
  return p.data();
}

// The clock covers only the two construction loops, not the clearing between them. Both sums grow
// by 1,000 objects an iteration, so they divide directly: 2 ms plain against 6 ms of props gives a
// ratio of 3.
void BM_tagDrivenConstruct(benchmark::State& state) {
  Ground ground;
  double plain = 0.0, props = 0.0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) new Idle(spot(i % 200));
    plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    objectClear();
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) makeAutoProp(const_cast<char*>("gate"), spot(i % 200), 0, tagList());
    props += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    objectClear();
  }
  state.counters["ratio"] = benchmark::Counter(props / plain);
}
BENCHMARK(BM_tagDrivenConstruct)->UseRealTime();

void BM_lpSchedules(benchmark::State& state) {
  Ground ground;
  // The tags outlive the props (the ground's clear reads them): kept from one
  // run to the next, and made afresh each run, as the props of the last run
  // are gone.
  static std::vector<std::string> t;
  static std::vector<char*> p;
  t = {"autoprop=1", "states=2"};
  p.clear();
  // Eight tags for each of the four units, which with the two above makes 34 strings.
  for (int n = 0; n < 4; ++n) {
    t.push_back("particleemitter" + std::to_string(n) + "=1");
    t.push_back("bcn" + std::to_string(n) + "=1");
    t.push_back("dynamiclight" + std::to_string(n) + "=1");
    t.push_back("lsrad" + std::to_string(n) + "=40");
    t.push_back("lerad" + std::to_string(n) + "=90");
    t.push_back("lrc" + std::to_string(n) + "=2");
    t.push_back("lrt" + std::to_string(n) + "=20");
    t.push_back("particle" + std::to_string(n) + "state1off=30");
  }
  // Pointers are taken only once t is complete: growing the vector moves its strings, and a short
  // string can keep its characters inside the string object, so earlier pointers would dangle.
  for (std::string& s : t) p.push_back(s.data());
  p.push_back(nullptr);
  std::vector<AutoPropLP*> props;
  for (int i = 0; i < 40; ++i)
    props.push_back(static_cast<AutoPropLP*>(makeAutoPropLP(const_cast<char*>("gate"), {static_cast<float>(i * 30), 0, 0}, 0, p.data())));
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    runObjectsTask();
    // The units' half of the draw pass (the models need a frame's packets).
    for (AutoPropLP* a : props)
      for (int n = 0; n < 4; ++n)
        if (a->units[n]) {
          a->applySchedules(n);
          a->units[n]->draw(a->pos, nullptr, 0);
        }
    ++frameNm;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["field"] =
      benchmark::Counter(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n / kFieldSeconds);
}
BENCHMARK(BM_lpSchedules)->UseRealTime();

// A chain can burn only once, so each iteration lays a fresh ground and 16 kegs 30 units apart,
// from x = 0 to 450. That setup is left out of the time.
void BM_kegChain16(benchmark::State& state) {
  double seconds = 0.0;
  int framesRun = 0;
  for (auto _ : state) {
    Ground ground;
    std::vector<GameObject*> kegs;
    for (int i = 0; i < 16; ++i)
      kegs.push_back(makeContainer({static_cast<float>(i * 30), 0, 0}, 0, const_cast<char*>("powderk.lmp"),
                                   const_cast<char*>("powderkeg.vif"), const_cast<char*>("powderkeg.tex"),
                                   const_cast<char*>("powderkeg_explode.vif"), const_cast<char*>("powderkeg.tex"), 11,
                                   29, 5, nullptr));
    // Only the first keg is hurt from here; the rest have to be set off by their neighbours.
    kegs[0]->msg_hurt(1.0f, nullptr, 0);
    const auto t0 = std::chrono::steady_clock::now();
    // Each chain gets a fixed 200 frames, and framesRun adds up over iterations, so three chains
    // are averaged over 600 frames.
    for (int f = 0; f < 200; ++f, ++framesRun) {
      runObjectsTask();
      ++frameNm;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["field"] = benchmark::Counter(seconds / framesRun / kFieldSeconds);
}
BENCHMARK(BM_kegChain16)->UseRealTime();

void BM_crystalBurst(benchmark::State& state) {
  Ground ground;
  Savepoint* s = static_cast<Savepoint*>(makeSavepoint({0, 0, 0}, 0, nullptr));
  double seconds = 0.0;
  int bursts = 0;
  for (auto _ : state) {
    // Resets the particles outside the timed part, so that every burst starts from the same state
    // instead of on top of the last one's particles.
    P_Init();
    s->burst = 2;  // the frame that emits 66 x 80 particles
    const auto t0 = std::chrono::steady_clock::now();
    // Called directly rather than through the object pass, so the time is the crystal's alone.
    s->msg_run();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++bursts;
  }
  state.counters["field"] = benchmark::Counter(seconds / bursts / kFieldSeconds);
}
BENCHMARK(BM_crystalBurst)->UseRealTime();

void BM_idleFurniture(benchmark::State& state) {
  double baseline;
  {
    Ground ground;
    for (int i = 0; i < 200; ++i) objectAddToRunList(new Idle(spot(i)));
    // The first 200 passes are a warm-up whose result is dropped; the baseline is the mean of the
    // 2,000 after them.
    passSeconds(200);
    baseline = passSeconds(2000);
  }
  Ground ground;
  // Must follow the ground's constructor, which sets the centre to the origin. The nearest row of
  // spots is at y = 1200, so everything is at least 3,200 units from the view.
  worldViewCenter = {0, -2000, 0};
  for (int i = 0; i < 200; ++i) {
    // Fifty of each of the four kinds.
    switch (i % 4) {
      case 0: makeAutoProp(const_cast<char*>("gate"), spot(i), 0, tagList()); break;
      case 1: makeChest(spot(i), 0, nullptr, 0); break;
      case 2:
        makeContainer(spot(i), 0, const_cast<char*>("barrel.lmp"), const_cast<char*>("barrel.vif"),
                      const_cast<char*>("barrel.tex"), const_cast<char*>("barrel_explode.vif"),
                      const_cast<char*>("barrel.tex"), 16, 42, 0x101, nullptr);
        break;
      default: makeSavepoint(spot(i), 0, nullptr); break;
    }
  }
  passSeconds(200);
  // Counted from after the warm-up, so allocations made while building the furniture or in its
  // first passes stay out of "allocs/op".
  const std::uint64_t before = benchGameAllocationCount();
  double seconds = 0.0;
  for (auto _ : state) seconds += passSeconds(1);
  // Mean pass over the furniture divided by the plain mean: 12 µs against 10 µs reads 1.2.
  state.counters["ratio"] = benchmark::Counter(seconds / static_cast<double>(state.iterations()) / baseline);
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(benchGameAllocationCount() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_idleFurniture)->UseRealTime();

}  // namespace
