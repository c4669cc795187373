// Frames of the front end's windows on the sample disc for the benchmarks:
// a stage started on the virtual clock, the windows' drawing into the
// renderer's packets timed frame by frame, with the allocations each frame
// makes (blocks of the front end's storage, operator new calls of the
// frame's thread).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "bench/alloc_count.h"
#include "bench/sample_disc.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/render/viraster.h"
#include "frontend/ui/viwindowmanager.h"
#include "frontend/ui/viwnd.h"
#include "platform/log.h"
#include "tools/writers/frontend/fe_stage.h"
#include "tools/writers/manifest.h"

namespace benchui {

using benchdisc::sampleDisc;

struct QuietLog {
  QuietLog() : previous(hostSetLogSink([](std::string_view) {})) {}
  ~QuietLog() { hostSetLogSink(previous); }
  HostLogSink previous;
};

// A stage on the sample disc; false (the benchmark skipped) when it cannot
// start.
inline bool startStage(toolwriters::FrontEndStage& stage, benchmark::State& state) {
  toolwriters::StageOptions options;
  options.discFolder = sampleDisc();
  std::string error;
  if (stage.start(options, &error)) return true;
  state.SkipWithError(error.c_str());
  return false;
}

// A stage of the host alone on the sample disc, for a program that starts
// its own engine; false (the benchmark skipped) when it cannot start.
inline bool startProgramStage(toolwriters::FrontEndStage& stage, benchmark::State& state) {
  toolwriters::StageOptions options;
  options.discFolder = sampleDisc();
  options.engine = false;
  std::string error;
  if (stage.start(options, &error)) return true;
  state.SkipWithError(error.c_str());
  return false;
}

// Frames of a window: each draws the window into the renderer's packets
// (timed) and is then sent on as the application's frame sends it. With
// throughWindowManager the root is the window manager's and each frame is
// its Update (input read, keys routed, the tree drawn). A setup that returns
// no window has given the focus itself.
template <typename Setup>
inline void windowFrames(benchmark::State& state, Setup setup, bool throughWindowManager = false) {
  QuietLog quiet;
  toolwriters::FrontEndStage stage;
  if (!startStage(stage, state)) return;
  double seconds = 0.0, blocks = 0.0, news = 0.0;
  int64_t frames = 0;
  stage.run([&] {
    VIWnd* root = new VIWnd;
    std::function<void()> perFrame;
    VIWnd* window = setup(root, perFrame);
    if (window) root->SetFocus(window, true);
    if (throughWindowManager) stage.windows().SetRoot(root);
    auto draw = [&] {
      if (throughWindowManager) stage.windows().Update();
      else root->OnDraw();
    };
    // Opened, and the text laid out, before the timing starts.
    for (int i = 0; i < 10; ++i) {
      stage.raster().BeginScene();
      draw();
      stage.raster().EndScene();
    }
    for (auto _ : state) {
      stage.raster().BeginScene();
      const uint64_t b0 = VIMemAllocCount(), n0 = benchAllocationCount();
      const auto t0 = std::chrono::steady_clock::now();
      if (perFrame) perFrame();
      draw();
      const auto t1 = std::chrono::steady_clock::now();
      blocks += static_cast<double>(VIMemAllocCount() - b0);
      news += static_cast<double>(benchAllocationCount() - n0);
      stage.raster().EndScene();
      const double s = std::chrono::duration<double>(t1 - t0).count();
      seconds += s;
      state.SetIterationTime(s);
      ++frames;
    }
    root->SetFocus(nullptr, false);
    if (throughWindowManager) stage.windows().SetRoot(nullptr);
    delete root;
  });
  stage.stop();
  if (frames == 0) return;
  state.counters["field_share"] = seconds / static_cast<double>(frames) / 0.02;
  state.counters["blocks/frame"] = blocks / static_cast<double>(frames);
  state.counters["news/frame"] = news / static_cast<double>(frames);
}

}  // namespace benchui
