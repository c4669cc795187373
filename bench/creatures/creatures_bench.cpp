// A level full of monsters: 100 ghouls on flat ground pursuing four players,
// each reported as the fraction of a 20 ms field it takes ("field") with the
// heap allocations per frame:
//  - one logic frame of every ghoul (target: at most 1/100 of a field, no
//    allocation once the ghouls are under way);
//  - one logic frame of 100 mixed beasts (ghouls, badgers, scorpions, cats,
//    critters, mermaids, sea monsters, generators) with routing on over a
//    200-node lattice, the planner served as the game serves it; "vsGhouls" is
//    its time over the ghouls' frame in the same run, "routes/frame" the
//    requests the planner answered a frame (at most one every other frame);
//  - one logic frame and the draw pass of every ghoul, on the sample disc's
//    ghoul body and animations (target: at most 1/10 of a field);
//  - the same of the 100 mixed beasts, each kind on its body and animations
//    from the sample disc (target: at most 1/10 of a field);
//  - the state hash of the level's objects (target: under 5 % of a logic frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "bench/creature_view.h"
#include "gamecore/creatures1/beasts/badger.h"
#include "gamecore/creatures1/beasts/cat.h"
#include "gamecore/creatures1/beasts/critter.h"
#include "gamecore/creatures1/generator.h"
#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/creatures1/beasts/mermaid.h"
#include "gamecore/creatures1/insects/scorpion.h"
#include "gamecore/creatures1/beasts/seamonster.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/object.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "gamecore/player/player.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/sample/creature_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/graphics/picture_writer.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/level/world_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

// Copies a lump image into main memory, where models must lie, and adds it.
void addLumpInMainMemory(const toolwriters::Bytes& image, const char* name) {
  void* block = memAlloc(static_cast<int>(image.size()), "bench lump");
  std::memcpy(block, image.data(), image.size());
  lumpAdd(block, name, static_cast<int>(image.size()));
}

// A creature lump as the sample disc has it: the bodies and animations of
// its "creature" statements in data/disc.manifest (its textures and sounds
// aside).
toolwriters::Bytes discCreatureLump(const std::string& lump) {
  const std::filesystem::path data = std::filesystem::path(__FILE__).parent_path() / "../../data";
  const toolwriters::Bytes manifest = toolwriters::readHostFile((data / "disc.manifest").string());
  std::istringstream in(std::string(manifest.begin(), manifest.end()));
  toolwriters::LumpWriter w;
  bool inLump = false, written = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::vector<std::string> word;
    for (std::string x; words >> x;) word.push_back(x);
    if (word.empty()) continue;
    if (word[0] == "lump" || word[0] == "glob") inLump = word.size() > 1 && word[1] == lump;
    if (!inLump || word[0] != "creature" || word.size() != 3) continue;
    const toolwriters::Bytes text = toolwriters::readHostFile((data / word[2]).string());
    for (toolwriters::CreatureResource& r :
         toolwriters::creatureResources(word[1], toolwriters::parseCreatureSource(std::string(text.begin(), text.end()))))
      w.add(r.name, r.bytes);
    written = true;
  }
  if (!written) w.add("empty.txt", toolwriters::Bytes{0});
  return w.build();
}

// The animations each beast's lump holds (1.25 s each, past every event).
struct BeastLump {
  const char* lump;
  std::vector<const char*> animations;
};
const BeastLump kBeastLumps[] = {
    {"fx.lmp", {}},  // the hit effects' lump: the beasts do strike
    {"badger.lmp", {"atak_front.anm", "atak_left.anm", "atak_mid.anm", "atak_right.anm", "charge.anm", "idle1.anm",
                    "hit2front.anm", "death1.anm", "death2.anm", "walk.anm"}},
    {"snobadge.lmp", {"atak_front.anm", "charge.anm", "idle1.anm", "walk.anm"}},
    {"scorpion.lmp", {"attack1.anm", "attack2.anm", "attack3.anm", "attack4.anm", "idle1.anm", "idle2.anm",
                      "flank_left.anm", "flank_right.anm", "walk1.anm", "walk2.anm"}},
    {"crusher.lmp", {"csh_atak1.anm", "csh_atak2.anm", "crush.anm", "csh_idle1.anm", "csh_idle2.anm", "run.anm",
                     "walk.anm"}},
    {"mermaid.lmp", {"swim.anm", "swimidle.anm"}},
    {"cat.lmp", {"cat_idlea.anm", "cat_idleb.anm", "cat_sitidlea.anm", "cat_gallop.anm", "cat_gallopleft.anm",
                 "cat_gallopright.anm", "cat_walk.anm", "cat_walkleft.anm", "cat_walkright.anm"}},
    {"rat.lmp", {"rat_idle.anm", "rat_move.anm", "rat_flee.anm"}},
};

struct Arena {
  // withBodies: the ghouls' lumps hold the sample disc's body and animations;
  // otherwise their rows resolve to nothing. mixed: 100 beasts of every kind
  // on a route lattice in place of the 100 ghouls.
  explicit Arena(bool withBodies = false, bool mixed = false) {
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    listInit();
    blockAllocInit();
    objectInit();
    toolwriters::WorldWriter w;
    benchAddFlatParts(w, 1200);
    w.setPaths(mixed);
    const toolwriters::Bytes b = w.build();
    worldBlock = benchLoadWorld(b);
    if (withBodies) {
      animInit();
      for (const char* name : {"ghoul.lmp", "ghoulblu.lmp"}) addLumpInMainMemory(discCreatureLump(name), name);
      // Bites land now: the hit sounds' lump is there, without sounds.
      toolwriters::LumpWriter fx;
      fx.add("empty.txt", toolwriters::Bytes{0});
      addLumpInMainMemory(fx.build(), "fx.lmp");
    } else {
      for (const char* name : {"ghoul.lmp", "ghoulblu.lmp"}) {
        toolwriters::LumpWriter lw;
        lw.add("empty.txt", toolwriters::Bytes{0});
        images.push_back(lw.build());
        lumpAdd(images.back().data(), name, static_cast<int>(images.back().size()));
      }
    }
    nmPlayers = 4;
    for (int i = 0; i < 4; ++i) {
      player[i].health = 100.0f;
      heroes.push_back(new Hero({static_cast<float>(i * 200 - 300), 0, 0}, i));
    }
    uint32_t seed = 11;
    if (mixed) {
      addBeasts(seed, withBodies);
      return;
    }
    for (int i = 0; i < 100; ++i) {
      const Point3 p = {static_cast<float>(randNext(&seed) % 800) - 400.0f,
                        static_cast<float>(randNext(&seed) % 800) - 400.0f, 0.0f};
      Ghoul* g = new Ghoul(p, static_cast<short>(randNext(&seed)), i & 1, nullptr);
      g->homeRange = 3000.0f;
      g->active = 1;
      ghouls.push_back(g);
    }
  }
  ~Arena() {
    objectClear();
    routeQueueClear();
    routeClear();
    for (Creature*& c : creaturePlayer) c = nullptr;
    if (world) worldFreeWorld(world);
    world = nullptr;
    lumpClear(1 << 30);
    nmPlayers = 1;
  }
  // 100 beasts of every kind among 20 ghouls, on a 200-node route lattice;
  // withBodies: each kind's lump as the sample disc has it.
  void addBeasts(uint32_t& seed, bool withBodies) {
    if (!withBodies) animInit();
    for (const BeastLump& l : kBeastLumps) {
      if (withBodies) {
        if (std::strcmp(l.lump, "fx.lmp") != 0) addLumpInMainMemory(discCreatureLump(l.lump), l.lump);
        continue;
      }
      toolwriters::LumpWriter lw;
      lw.add("empty.txt", toolwriters::Bytes{0});
      for (const char* a : l.animations) lw.add(a, toolwriters::AnimWriter(1, 75).build());
      images.push_back(lw.build());
      lumpAdd(images.back().data(), l.lump, static_cast<int>(images.back().size()));
    }
    routeClear();
    routeQueueClear();
    for (int i = 0; i < 200; ++i) routeAddNode({static_cast<float>(i % 15) * 150.0f - 1050.0f,
                                                static_cast<float>(i / 15) * 150.0f - 1000.0f, 0.0f});
    routeMakeLattice();
    worldPlotRouteSetEnable(1);
    static char rat[] = "rat";
    static char spawnTags[][24] = {"generator=NoSuchBeast"};
    static char* generatorTags[] = {spawnTags[0], nullptr};
    for (int i = 0; i < 100; ++i) {
      const Point3 p = {static_cast<float>(randNext(&seed) % 1600) - 800.0f,
                        static_cast<float>(randNext(&seed) % 1600) - 800.0f, 0.0f};
      const short y = static_cast<short>(randNext(&seed));
      Creature* c;
      switch (i % 10) {
        case 0: case 1: c = new Ghoul(p, y, i & 1, nullptr); break;
        case 2: c = new Badger(p, y, nullptr, (i / 10) & 1); break;
        case 3: case 4: c = new Scorpion(p, y, nullptr); break;
        case 5: c = new Cat(p, y, nullptr); break;
        case 6: c = new Critter(rat, p, y, nullptr); break;
        case 7: c = (i / 10) & 1 ? static_cast<Creature*>(new SeaMonster(p, y, nullptr)) : new Mermaid(p, y, nullptr); break;
        case 8: c = new Badger(p, y, nullptr, 0); break;
        default: c = (i / 10) % 3 == 0 ? static_cast<Creature*>(new Generator(p, y, generatorTags)) : new Ghoul(p, y, 0, nullptr); break;
      }
      c->homeRange = 3000.0f;
      c->active = 1;
      beasts.push_back(c);
    }
  }
  void frame() {
    ++frameNm;
    for (Ghoul* g : ghouls) g->msg_run();
    for (Creature* c : beasts) c->msg_run();
    if (!beasts.empty()) {
      const int tail = rqTail;
      worldPlotRouteProcess(0);
      routesServed += rqTail != tail;
    }
  }
  void* worldBlock = nullptr;
  std::vector<toolwriters::Bytes> images;
  std::vector<Hero*> heroes;
  std::vector<Ghoul*> ghouls;
  std::vector<Creature*> beasts;
  int routesServed = 0;
};

// The seconds a logic frame of the arena takes, on average over frames.
double secondsPerFrame(Arena& arena, int frames) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) arena.frame();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
}

void BM_hundredGhoulsLogicFrame(benchmark::State& state) {
  Arena arena;
  for (int i = 0; i < 50; ++i) arena.frame();  // under way: enemies chosen, routes asked
  const std::uint64_t before = benchAllocationCount();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    arena.frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["field"] = seconds / kFieldSeconds / static_cast<double>(state.iterations());
  int active = 0, chasing = 0;
  for (Ghoul* g : arena.ghouls) {
    active += g->active;
    chasing += g->enemyObject() != nullptr;
  }
  state.counters["active"] = active;
  state.counters["chasing"] = chasing;
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(benchAllocationCount() - before) /
                                                   static_cast<double>(state.iterations()));
}
BENCHMARK(BM_hundredGhoulsLogicFrame)->Unit(benchmark::kMicrosecond);

// Times logic frames of the arena each followed by the draw pass of the
// given creatures into the packet buffer, through the benchmarks' view.
void logicAndDrawFrames(benchmark::State& state, Arena& arena, const std::vector<Creature*>& drawn) {
  // The draw pass's own set-up: the engine lump's blank target, the view
  // above and behind the crowd.
  benchCreatureDrawTarget();
  auto frame = [&] {
    gstart = glistp = packetBuffer[drawFrameNm & 1];
    drawListClear();
    arena.frame();
    for (Creature* c : drawn) c->msg_draw();
    ++drawFrameNm;
  };
  for (int i = 0; i < 50; ++i) frame();
  const std::uint64_t before = benchAllocationCount();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(glistp);
  }
  state.counters["field"] = seconds / kFieldSeconds / static_cast<double>(state.iterations());
  state.counters["bytes/frame"] = static_cast<double>(glistp - gstart);
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(benchAllocationCount() - before) /
                                                   static_cast<double>(state.iterations()));
  hostKernelShutdown();
}

void BM_hundredGhoulsLogicAndDrawFrame(benchmark::State& state) {
  Arena arena(true);
  logicAndDrawFrames(state, arena, std::vector<Creature*>(arena.ghouls.begin(), arena.ghouls.end()));
}
BENCHMARK(BM_hundredGhoulsLogicAndDrawFrame)->Unit(benchmark::kMicrosecond);

void BM_hundredBeastsLogicFrame(benchmark::State& state) {
  double ghoulSeconds = 0.0;
  {
    Arena ghouls;
    for (int i = 0; i < 50; ++i) ghouls.frame();
    ghoulSeconds = secondsPerFrame(ghouls, 200);
  }
  Arena arena(false, true);
  for (int i = 0; i < 50; ++i) arena.frame();  // under way: enemies chosen, routes asked
  const int servedBefore = arena.routesServed;
  const std::uint64_t before = benchAllocationCount();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    arena.frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["field"] = seconds / kFieldSeconds / n;
  state.counters["vsGhouls"] = seconds / n / ghoulSeconds;
  state.counters["routes/frame"] = (arena.routesServed - servedBefore) / n;
  int chasing = 0;
  for (Creature* c : arena.beasts) chasing += c->enemyObject() != nullptr;
  state.counters["chasing"] = chasing;
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(benchAllocationCount() - before) / n);
}
BENCHMARK(BM_hundredBeastsLogicFrame)->Unit(benchmark::kMicrosecond);

void BM_hundredBeastsLogicAndDrawFrame(benchmark::State& state) {
  Arena arena(true, true);
  logicAndDrawFrames(state, arena, arena.beasts);
  int chasing = 0;
  for (Creature* c : arena.beasts) chasing += c->enemyObject() != nullptr;
  state.counters["chasing"] = chasing;
}
BENCHMARK(BM_hundredBeastsLogicAndDrawFrame)->Unit(benchmark::kMicrosecond);

void BM_levelStateHash(benchmark::State& state) {
  Arena arena;
  for (int i = 0; i < 10; ++i) arena.frame();
  for (auto _ : state) benchmark::DoNotOptimize(creatureStateHash());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_levelStateHash)->Unit(benchmark::kMicrosecond);

}  // namespace
