// The surf of a 50-point wave line in view, as a share of a 20 ms field (the
// goal: at most 1/50), and the prediction copy of the largest class built so
// far (the wave maker) per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/field_timer.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/wavemaker.h"
#include "gamecore/world/line.h"
#include "gamecore/world/world.h"
#include "platform/mainmem.h"
#include "tools/writers/level/world_writer.h"

namespace {

constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1800000;

// A round pond: a bed 24 below the water within 480 of the centre, a shore
// level with the water beyond it (the southern half a rock 30 above), and a
// closed wave line of 50 points on a circle of 300 whose surf runs outward.
struct Pond {
  Pond() {
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    listInit();
    blockAllocInit();
    objectInit();
    P_Init();
    gameLineClear();
    objectVisUseCamCenter = 1;
    worldViewCenter = {0, 0, 0};
    toolwriters::WorldWriter w;
    for (int x = -800; x < 800; x += 80)
      for (int y = -800; y < 800; y += 80) {
        const float cx = x + 40.0f, cy = y + 40.0f;
        const bool shore = std::hypot(cx, cy) > 480.0f;
        toolwriters::WorldPart p;
        p.field = toolwriters::flatField(20, 20, shore ? (cy < 0 ? 30 : 0) : -24);
        p.originX = x;
        p.originY = y;
        w.addPart(p);
      }
    toolwriters::WorldObject water;
    water.flags = 0x80;
    water.box = {-800, -800, 0, 800, 800, 8};
    water.translation = {0, 0, 0};
    water.data = toolwriters::waterData({-1, -1, -1, -1});
    w.addObject(water);
    const toolwriters::Bytes b = w.build();
    block = memAlloc(static_cast<int>(b.size()), "bench pond");
    std::memcpy(block, b.data(), b.size());
    worldInitWorld(static_cast<_worldHeader*>(block), static_cast<int>(b.size()));
    world = worldOfResource(block);

    texts = {"name=wave", "pcount=50"};
    for (int i = 0; i < 50; ++i) {
      const double a = i * 2 * 3.14159265358979 / 50;
      texts.push_back("p=" + std::to_string(static_cast<int>(300 * std::cos(a))) + "," +
                      std::to_string(static_cast<int>(300 * std::sin(a))) + ",0");
    }
    for (std::string& t : texts) tags.push_back(t.data());
    tags.push_back(nullptr);
    gameLineAdd({0, 0, 0}, 0, tags.data());
    maker = static_cast<WaveMaker*>(waveMakerCreate({0, 0, 0}, 0, tags.data()));
  }
  ~Pond() {
    objectClear();
    gameLineClear();
    P_Clear();
    if (world) worldFreeWorld(world);
    world = nullptr;
    memFree(block);
  }
  void* block = nullptr;
  std::vector<std::string> texts;
  std::vector<char*> tags;
  WaveMaker* maker = nullptr;
};

void BM_WaveMakerRunInView(benchmark::State& state) {
  Pond pond;
  if (!pond.maker) {
    state.SkipWithError("no wave maker");
    return;
  }
  state.counters["wavelets"] = waveCountWavelets(pond.maker->line);
  timedFieldShare(state, [&] {
    P_Clear();  // a fresh particle store, as the frame's particle update keeps it from filling
    pond.maker->msg_run();
    ++frameNm;
  });
}
BENCHMARK(BM_WaveMakerRunInView);

void BM_CopyOfTheLargestClass(benchmark::State& state) {
  Pond pond;
  state.counters["bytes"] = sizeof(WaveMaker);
  timedFieldShare(state, [&] {
    GameObject* copy = pond.maker->clone();
    benchmark::DoNotOptimize(copy);
    delete copy;
  });
}
BENCHMARK(BM_CopyOfTheLargestClass);

}  // namespace
