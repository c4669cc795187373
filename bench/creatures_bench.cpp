// A level full of monsters: 100 ghouls on flat ground pursuing four players,
// each reported as the fraction of a 20 ms field it takes ("field") with the
// heap allocations per frame:
//  - one logic frame of every ghoul (target: at most 1/100 of a field, no
//    allocation once the ghouls are under way);
//  - one logic frame and the draw pass of every ghoul, on the sample disc's
//    ghoul body and animations (target: at most 1/10 of a field);
//  - the state hash of the level's objects (target: under 5 % of a logic frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "gamecore/creatures1/ghoul.h"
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
#include "gamecore/world/world.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "standins/player.h"
#include "tools/writers/creature_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/picture_writer.h"
#include "tools/writers/texture_writer.h"
#include "tools/writers/world_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

class Hero : public Creature {
 public:
  Hero(Point3 p, int n) : Creature(p, 0, nullptr, 100.0f, nullptr) {
    flags |= kObjPlayer;
    playerNumber = n;
    creaturePlayer[n] = this;
  }
};

// Copies a lump image into main memory, where models must lie, and adds it.
void addLumpInMainMemory(const toolwriters::Bytes& image, const char* name) {
  void* block = memAlloc(static_cast<int>(image.size()), "bench lump");
  std::memcpy(block, image.data(), image.size());
  lumpAdd(block, name, static_cast<int>(image.size()));
}

// The ghoul's lump as the sample disc has it (its texture aside).
toolwriters::Bytes ghoulLump() {
  const std::filesystem::path src = std::filesystem::path(__FILE__).parent_path() / "../data/creatures/ghoul.txt";
  const toolwriters::Bytes text = toolwriters::readHostFile(src.string());
  toolwriters::LumpWriter w;
  for (toolwriters::CreatureResource& r :
       toolwriters::creatureResources("ghoul", toolwriters::parseCreatureSource(std::string(text.begin(), text.end()))))
    w.add(r.name, r.bytes);
  return w.build();
}

struct Arena {
  // withBodies: the ghouls' lumps hold the sample disc's body and animations;
  // otherwise their rows resolve to nothing.
  explicit Arena(bool withBodies = false) {
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    listInit();
    blockAllocInit();
    objectInit();
    toolwriters::WorldWriter w;
    for (int y = -1200; y < 1200; y += 160)
      for (int x = -1200; x < 1200; x += 160) {
        toolwriters::WorldPart p;
        p.field = toolwriters::flatField(40, 40, 0);
        p.originX = x;
        p.originY = y;
        w.addPart(p);
      }
    const toolwriters::Bytes b = w.build();
    worldBlock = memAlloc(static_cast<int>(b.size()), "bench world");
    std::memcpy(worldBlock, b.data(), b.size());
    worldInitWorld(static_cast<_worldHeader*>(worldBlock), static_cast<int>(b.size()));
    world = worldOfResource(worldBlock);
    if (withBodies) {
      animInit();
      const toolwriters::Bytes lump = ghoulLump();
      for (const char* name : {"ghoul.lmp", "ghoulblu.lmp"}) addLumpInMainMemory(lump, name);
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
    for (Creature*& c : creaturePlayer) c = nullptr;
    if (world) worldFreeWorld(world);
    world = nullptr;
    lumpClear(1 << 30);
    nmPlayers = 1;
  }
  void frame() {
    ++frameNm;
    for (Ghoul* g : ghouls) g->msg_run();
  }
  void* worldBlock = nullptr;
  std::vector<toolwriters::Bytes> images;
  std::vector<Hero*> heroes;
  std::vector<Ghoul*> ghouls;
};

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

void BM_hundredGhoulsLogicAndDrawFrame(benchmark::State& state) {
  Arena arena(true);
  // The draw pass's own set-up: the engine lump's blank target, the view
  // above and behind the crowd.
  toolwriters::TexturePixels target;
  target.kind = toolwriters::TexturePixels::Rgba16;
  target.width = target.height = 128;
  target.colours.assign(128 * 128, 0);
  target.reserveBlocks = 31;
  toolwriters::LumpWriter engine;
  engine.add("bigblank.tex", toolwriters::textureResource(target));
  addLumpInMainMemory(engine.build(), "engine.lmp");
  worldCameraPos = Point3{0, -900, 500};
  worldCameraMatrix = Matrix34{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 500, 900}}};
  Matrix44 projection;
  matMakeCharViewMatrix(&projection, 1.0f, 0.5333333f, 600.0f, 1.0f, 4095.9375f, 18.0f, 3000.0f);
  matMul(&worldCharViewMatrix, &worldCameraMatrix, &projection);
  matMakeViewMatrix(&projection, 1.0f, 0.5333333f, 600.0f, 1.0f, 4095.9375f, 18.0f, 3000.0f);
  matMul(&worldViewMatrix, &worldCameraMatrix, &projection);
  drawFrameNm = 100;
  hostKernelInit();
  hostKernelRunMain([] {
    drawInit();
    lightInit();
  });
  auto frame = [&] {
    gstart = glistp = packetBuffer[drawFrameNm & 1];
    drawListClear();
    arena.frame();
    for (Ghoul* g : arena.ghouls) g->msg_draw();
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
BENCHMARK(BM_hundredGhoulsLogicAndDrawFrame)->Unit(benchmark::kMicrosecond);

void BM_levelStateHash(benchmark::State& state) {
  Arena arena;
  for (int i = 0; i < 10; ++i) arena.frame();
  for (auto _ : state) benchmark::DoNotOptimize(creatureStateHash());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_levelStateHash)->Unit(benchmark::kMicrosecond);

}  // namespace
