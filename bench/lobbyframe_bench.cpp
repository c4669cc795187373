// One frame of the lobby program on the sample disc: the application's
// Process with the host's game page on top (four player rows filled every
// frame), the dialog open over it, the network check and the lobby client's
// pump. Reported as the share of a 20 ms field one frame takes (the target:
// 0.1 or less), as a ratio to a bare frame of the same application in the
// same run (the lobby-page window hidden: renderer, scene, fader only), and
// with the heap allocations per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/alloc_count.h"
#include "bench/ui_stage.h"
#include "frontend/core/vitimer.h"
#include "frontend/game/vivelmora.h"

namespace {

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
  // Frames of the application, timed on the stage's thread.
  auto timed = [&](int frames, std::uint64_t& allocations) {
    double seconds = 0;
    stage.run([&] {
      const std::uint64_t before = benchAllocationCount();
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < frames; ++i) benchmark::DoNotOptimize(app->Process());
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      allocations = benchAllocationCount() - before;
    });
    return seconds;
  };
  constexpr int kFrames = 20;
  std::uint64_t frames = 0, allocations = 0;
  double lobbySeconds = 0;
  for (auto _ : state) {
    std::uint64_t a = 0;
    lobbySeconds += timed(kFrames, a);
    allocations += a;
    frames += kFrames;
  }
  // The bare frame: the same application with its lobby-page window hidden.
  stage.run([&] { app->LobbyWindow().SetVisible(false); });
  std::uint64_t bareAllocations = 0;
  const double bareSeconds = timed(static_cast<int>(frames), bareAllocations);
  stage.run([&] {
    app->LobbyWindow().SetVisible(true);
    app->Free();
    app.reset();
  });
  stage.stop();
  setLobbySettings(saved);
  const double perFrame = lobbySeconds / static_cast<double>(frames);
  state.counters["field_share"] = perFrame / 0.02;
  state.counters["vs_bare_frame"] = lobbySeconds / bareSeconds;
  state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
  state.counters["bare_allocs/frame"] = static_cast<double>(bareAllocations) / static_cast<double>(frames);
}
BENCHMARK(BM_OneLobbyFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
