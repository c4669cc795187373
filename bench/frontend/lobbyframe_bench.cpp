// One frame of the lobby program on the sample disc: the application's
// Process with the host's game page on top (four player rows filled every
// frame), the dialog open over it, the network check and the lobby client's
// pump. Reported as the share of a 20 ms field that one frame's CPU time on
// the thread that runs it takes (the target: 0.1 or less), as a ratio to a
// whole frame of the same application in the same run, and with the heap
// allocations per frame.
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>

#include "bench/alloc_count.h"
#include "bench/frontend/ui_stage.h"
#include "bench/smoke.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/game/vivelmora.h"

namespace {

// The calling thread's CPU time: the frames wait for the display's fields,
// which is not work.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_OneLobbyFrame(benchmark::State& state) {
  benchui::QuietLog quiet;
  // The lobby is nowhere to be reached: the client keeps its frame's work
  // without a reply to deliver.
  const VILobbySettings saved = lobbySettings();
  VILobbySettings settings = defaultLobbySettings();
  settings.gatewayHost = "127.0.0.1";
  setLobbySettings(settings);
  toolwriters::FrontEndStage stage;
  toolwriters::StageOptions options;
  options.discFolder = benchui::sampleDisc();
  options.engine = false;
  std::string error;
  if (!stage.start(options, &error)) {
    state.SkipWithError(error.c_str());
    setLobbySettings(saved);
    return;
  }
  std::unique_ptr<VIVelmora> app;
  bool started = false;
  stage.run([&] {
    VITimer::Init();
    app = std::make_unique<VIVelmora>();
    char user[] = "player", password[] = "secret";
    started = app->Init(1, "Coop", user, password, "Aldric", "Warrior", 12) == 0;
    if (!started) return;
    app->Process();
    app->LobbyWindow().AddPage("data/ui/GameServ.xml");
    app->ConsolePrint("Waiting for players");
    for (int i = 0; i < 4; ++i) app->Process();
  });
  if (!started) {
    state.SkipWithError("the lobby application did not start");
    stage.stop();
    setLobbySettings(saved);
    return;
  }
  // The lobby's frame: the window manager's update inside the renderer's
  // frame (keys routed, the page, the dialog and the edit windows drawn into
  // the renderer's packets, the network check, the client's pump); the
  // display's own work at the frame's end is the console's, not counted.
  constexpr int kFrames = 20;
  std::uint64_t frames = 0, allocations = 0, gameAllocations = 0, blocks = 0;
  double lobbySeconds = 0, wholeSeconds = 0;
  for (auto _ : state) {
    stage.run([&] {
      for (int i = 0; i < kFrames; ++i) {
        app->Raster().BeginScene();
        const std::uint64_t before = benchAllocationCount(), gameBefore = benchGameAllocationCount();
        const std::uint64_t blocksBefore = VIMemAllocCount();
        const double t0 = threadCpuSeconds();
        app->Windows().Update();
        lobbySeconds += threadCpuSeconds() - t0;
        allocations += benchAllocationCount() - before;
        gameAllocations += benchGameAllocationCount() - gameBefore;
        blocks += VIMemAllocCount() - blocksBefore;
        app->Raster().EndScene();
      }
    });
    frames += kFrames;
  }
  // The baseline in the same run: whole frames of the application (its
  // scene, the lobby, the fader and the display's work).
  stage.run([&] {
    const double t0 = threadCpuSeconds();
    for (std::uint64_t i = 0; i < frames; ++i) benchmark::DoNotOptimize(app->Process());
    wholeSeconds = threadCpuSeconds() - t0;
    app->Free();
    app.reset();
  });
  stage.stop();
  setLobbySettings(saved);
  const double n = static_cast<double>(frames);
  state.counters["field_share"] = lobbySeconds / n / 0.02;
  state.counters["vs_whole_frame"] = lobbySeconds / wholeSeconds;
  // Every operator new of the frame's thread, those of the game's code alone
  // (the host layer's left out), and blocks of the front end's storage.
  state.counters["allocs/frame"] = static_cast<double>(allocations) / n;
  state.counters["game_allocs/frame"] = static_cast<double>(gameAllocations) / n;
  state.counters["blocks/frame"] = static_cast<double>(blocks) / n;
}
BENCHMARK(BM_OneLobbyFrame)->Unit(benchmark::kMillisecond)->Iterations(benchIterations(10));

}  // namespace
