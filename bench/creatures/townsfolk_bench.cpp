// Fifty townsfolk in a town: half idling, half wandering near home, every one
// asking its "exclamation" script function each drawn frame, reported as the
// fraction of a 20 ms field one logic frame and draw pass of them all takes
// ("field", target at most 1/10) with the heap allocations per frame (target
// none once they are under way).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "bench/creature_view.h"
#include "gamecore/creatures2/npc.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/script.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/world.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "gamecore/player/player.h"
#include "tools/writers/level/amx_writer.h"
#include "tools/writers/sample/creature_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/level/world_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

void addLumpImage(const toolwriters::LumpWriter& w, const char* name) { benchAddLump(w.build(), name); }

// The globals gameCam and the current script point into this object's own members, so a Town has
// to stay where it was built until its destructor has unhooked them.
struct Town {
  Town() {
    // Room for 64 covers the 50 entries added below, so neither outer vector reallocates while
    // pointers into its entries are being handed out.
    tagTexts.reserve(64);
    tagLists.reserve(64);
    worldBlock = benchStartArena(kHeapAt, kHeapBytes);
    const toolwriters::CreatureSource src = toolwriters::parseCreatureSource(toolwriters::smallCreatureSource());
    toolwriters::TexturePixels px;
    // The colour count has to match the size: 8 by 8 gives the 64 entries assigned next.
    px.width = px.height = 8;
    px.colours.assign(64, 0x80806040u);
    toolwriters::LumpWriter folk;
    folk.add("folk.vif", toolwriters::creatureModel(src));
    folk.add("lowfolk.vif", toolwriters::creatureModel(src));
    folk.add("folk.tex", toolwriters::textureResource(px));
    folk.add("lowfolk.tex", toolwriters::textureResource(px));
    folk.add("idle.anm", toolwriters::creatureAnimation(src, 0));
    folk.add("walk.anm", toolwriters::creatureAnimation(src, 0));
    addLumpImage(folk, "folk.lmp");
    toolwriters::LumpWriter icons;
    icons.add("exclaim.tex", toolwriters::textureResource(px));
    addLumpImage(icons, "icons.lmp");
    toolwriters::LumpWriter fx;
    fx.add("empty.txt", toolwriters::Bytes{0});
    addLumpImage(fx, "fx.lmp");
    toolwriters::AmxWriter amx;
    // The function loads 1 into the primary register and returns, so a call of "news" answers 1 at
    // the least possible script cost.
    amx.publicFunction("news").op(OP_PROC).op(OP_CONST_PRI, {1}).op(OP_RETN);
    // The buffer starts with a zeroed control block and the program follows it. It must be
    // complete before its address is handed over, since growing it later could move it.
    script.assign(kScriptControlBlockSize, 0);
    const toolwriters::Bytes program = amx.build();
    script.insert(script.end(), program.begin(), program.end());
    scriptSetScript(script.data(), static_cast<int>(script.size()));
    camera.mode = 1;
    gameCam = &camera;
    nmPlayers = 1;
    player[0].health = 100.0f;
    new Hero({0, 0, 0}, 0);
    // A fixed seed gives the same layout on every run. Each coordinate is a whole number from -400
    // to 399: a remainder of 799 becomes 399.
    uint32_t seed = 23;
    for (int i = 0; i < 50; ++i) {
      const Point3 p = {static_cast<float>(randNext(&seed) % 800) - 400.0f,
                        static_cast<float>(randNext(&seed) % 800) - 400.0f, 0.0f};
      tagTexts.push_back({"name=folk", "detail=1", "exclamation=news", "showname=Folk"});
      std::vector<char*>& list = tagLists.emplace_back();
      for (std::string& t : tagTexts.back()) list.push_back(t.data());
      // The null entry ends the tag list, which is passed without a length.
      list.push_back(nullptr);
      auto* n = static_cast<NPC*>(makeNPC(p, static_cast<short>(randNext(&seed)), list.data()));
      // Set after creation, so it replaces any value the tags gave: 17 of the 50 (0, 3, up to 48)
      // get -1, the others 0.
      n->detail = static_cast<int16_t>(i % 3 == 0 ? -1 : 0);
      n->homeRange = 200.0f;
      n->creatureFlags |= kCreatureWideActivation;
      // Odd indices start out wandering, 25 of the 50.
      if (i % 2) n->setState(kStateWander);
      folks.push_back(n);
    }
  }
  // This body runs before the members are destroyed, so the camera and script pointers are dropped
  // while their targets still exist.
  ~Town() {
    gameCam = nullptr;
    scriptSetScript(nullptr, 0);
    objectClear();
    for (Creature*& c : creaturePlayer) c = nullptr;
    if (world) worldFreeWorld(world);
    world = nullptr;
    lumpClear(1 << 30);
  }
  void frame() {
    // The low bit of the draw counter alternates between two packet buffers, and both pointers
    // restart at the chosen one's beginning, so packets never pile up across frames.
    gstart = glistp = packetBuffer[drawFrameNm & 1];
    drawListClear();
    ++frameNm;
    for (NPC* n : folks) n->msg_run();
    objectProcessDeleteList();
    // Drawing is a second pass, so every body is drawn after the whole crowd has moved.
    for (NPC* n : folks) n->msg_draw();
    ++drawFrameNm;
  }
  void* worldBlock = nullptr;
  Camera camera;
  toolwriters::Bytes script;
  std::vector<std::vector<std::string>> tagTexts;
  std::vector<std::vector<char*>> tagLists;
  std::vector<NPC*> folks;
};

void BM_fiftyTownsfolkLogicAndDrawFrame(benchmark::State& state) {
  Town town;
  benchCreatureDrawTarget();
  for (int i = 0; i < 50; ++i) town.frame();
  // The allocation count is read after 50 warm-up frames, which keeps setup and first-use
  // allocations out of the result.
  const std::uint64_t before = benchAllocationCount();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    town.frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(glistp);
  }
  // Seconds per frame over the field length: 0.1 s for 100 frames is 0.001 s each, reported as
  // 0.05.
  state.counters["field"] = seconds / kFieldSeconds / static_cast<double>(state.iterations());
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(benchAllocationCount() - before) /
                                                   static_cast<double>(state.iterations()));
  // Counted after the last frame, so it shows the mix the run ended with, not the 25 it began
  // with.
  int wandering = 0;
  for (NPC* n : town.folks) wandering += n->state == kStateWander;
  state.counters["wandering"] = wandering;
  hostKernelShutdown();
}
BENCHMARK(BM_fiftyTownsfolkLogicAndDrawFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
