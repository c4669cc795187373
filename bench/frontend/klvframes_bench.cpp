// Whole frames of the network set-up program at its title menu on the
// sample disc and the virtual clock (the lobby's frames are
// lobbyframe_bench's). A frame is the program's own Process: scene,
// windows, fader, the renderer's frame end and the pacing wait, which on
// the virtual clock costs no time. The host
// GS's drawing is measured apart and taken out, so that field_share is the
// program's own CPU time per frame as a share of a 20 ms field (to stay
// within 1/4); gs_share is the host GS's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

#include "bench/frontend/ui_stage.h"
#include "bench/smoke.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/game/visetup.h"
#include "platform/gs.h"
#include "platform/iop/iop_modules.h"

namespace {

// Runs `frame` once per iteration on a host-only stage, after `start` and
// `warm` frames; the iteration time is the frame's wall time less the host
// GS's drawing.
void programFrames(benchmark::State& state, const std::function<bool()>& start, const std::function<void()>& frame,
                   const std::function<void()>& stop, int warm) {
  benchui::QuietLog quiet;
  toolwriters::FrontEndStage stage;
  if (!benchui::startProgramStage(stage, state)) return;
  bool started = false;
  stage.run([&] {
    VITimer::Init();
    hostIopLoadModule("cdrom0:\\MODULES\\VISND.IRX;1", 0, nullptr);
    started = start();
  });
  if (!started) {
    state.SkipWithError("the program does not start");
    stage.stop();
    return;
  }
  hostGsSetRasterTiming(true);
  double cpu = 0.0, gs = 0.0;
  int64_t frames = 0;
  stage.run([&] {
    for (int i = 0; i < warm; ++i) frame();
    hostGsTakeRasterNanoseconds();
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      frame();
      const auto t1 = std::chrono::steady_clock::now();
      const double raster = static_cast<double>(hostGsTakeRasterNanoseconds()) * 1e-9;
      const double own = std::chrono::duration<double>(t1 - t0).count() - raster;
      cpu += own;
      gs += raster;
      state.SetIterationTime(own > 0.0 ? own : 1e-9);
      ++frames;
    }
    stop();
  });
  hostGsSetRasterTiming(false);
  stage.stop();
  if (frames == 0) return;
  state.counters["field_share"] = cpu / static_cast<double>(frames) / 0.02;
  state.counters["gs_share"] = gs / static_cast<double>(frames) / 0.02;
}

void BM_SetupTitleMenuFrame(benchmark::State& state) {
  std::unique_ptr<VISetup> app;
  programFrames(
      state,
      [&] {
        app = std::make_unique<VISetup>();
        return app->Init(0) == 0;
      },
      [&] { app->Process(); },
      [&] {
        app->Free();
        app.reset();
      },
      20);
}
BENCHMARK(BM_SetupTitleMenuFrame)->UseManualTime()->Iterations(benchIterations(200))->Unit(benchmark::kMicrosecond);

}  // namespace
