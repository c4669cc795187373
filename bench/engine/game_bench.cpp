// The sample disc's town: a level change into it (the clear and the load,
// the loading screen drawing meanwhile), in fields of host time with the disc
// answering at once; and the town running 500 frames (20 in the smoke run), counting what it asks
// of the heap and the block pools after its first frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/task.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/script.h"
#include "platform/storage/disc.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "platform/input/pad.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"
#include "tests/gamecore/sound/sound_state.h"
#include "tools/writers/manifest.h"
#include "bench/engine_release.h"
#include "bench/sample_disc.h"
#include "bench/smoke.h"

namespace {

constexpr double kFieldSeconds = 0.02;

// The engine started on the sample disc and a game begun as start-up begins
// it, then body on the game's main thread; the engine's heap goes afterwards.
template <class F>
void inGame(F body) {
  hostDiscMount(benchdisc::sampleDisc());
  hostDiscSetLatency(0);
  hostIopReset();
  hostPadResetDevices();
  hostPadPlug(0, 0, HostPadKind::Pressure);
  hostKernelInit();
  hostKernelRunMain([&] {
    engineInit(1.0f);
    MC_Init(0);
    gameobjInit();
    gameBoot();
    gameInit();
    for (const char* lump : {"mouth.lmp", "pfont.lmp", "interfac.lmp"}) lumpLoad(lump);
    lumpLock(100);
    lumpLoad("fx.lmp");
    lumpLock(50);
    static char name[] = "Bench";
    nmPlayers = 1;
    playerInit(0, 0, name, 0, 0, -1, 0, nullptr);
    body();
    gameClear(1);
    benchEngineLetGo();
  });
  benchEngineRelease();
}

void BM_levelChangeIntoTheTown(benchmark::State& state) {
  double seconds = 0;
  inGame([&] {
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      std::strcpy(levelName.previous, "intro");
      std::strcpy(levelName.current, "varnholt");
      levelName.sub[0] = 0;
      gameClear(1);
      gameLoadWorld(levelName.current);
      coreEndLoadingScreen();
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  });
  state.counters["fields"] = seconds / kFieldSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_levelChangeIntoTheTown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchIterations(5));

struct FrameCount {
  int frames = 0;
  std::uint64_t heap = 0, pools = 0;
};
FrameCount* counting = nullptr;

// The frames the town runs after the first; the smoke run asks only that
// they run, and a few show that.
int townFrames() { return benchSmoke() ? 20 : 500; }

// A draw task: once a frame. After the first frame (the level change) it
// notes the allocations made so far, after the last the level ends.
void countFrames() {
  FrameCount& c = *counting;
  if (++c.frames == 1) {
    c.heap = memAllocationsMade;
    c.pools = blockAllocationsMade;
  } else if (c.frames == townFrames() + 1) {
    c.heap = memAllocationsMade - c.heap;
    c.pools = blockAllocationsMade - c.pools;
    gameBailFromGameLoop = 1;
  }
}

void BM_townRuns500Frames(benchmark::State& state) {
  FrameCount count;
  counting = &count;
  inGame([&] {
    for (auto _ : state) {
      std::strcpy(levelName.request, "varnholt");
      levelName.entry = static_cast<int8_t>(255);
      engineAddTask(countFrames, 200, "countFrames", TASK_FLAG_DRAW);
      gameLoop();
      engineRemoveTask(countFrames);
    }
  });
  state.counters["heapAllocsAfterFirstFrame"] = static_cast<double>(count.heap);
  state.counters["poolAllocsAfterFirstFrame"] = static_cast<double>(count.pools);
}
BENCHMARK(BM_townRuns500Frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
