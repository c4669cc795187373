// The lobby's XML pages: one GUI frame of a 40-widget page with the dialog
// open over it and the on-screen keyboard open, run through the window
// manager's Update on the sample disc (timed: the windows' drawing into the
// renderer's packets; the host GS's pixel filling stands for the console's
// hardware), as the share of a 20 ms field (to stay within 1/10) with the
// allocations of a frame (blocks of the front end's storage and operator
// new calls); and the parse and build of a 60-widget page file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/ui_stage.h"
#include "frontend/core/vimem.h"
#include "frontend/core/viraster.h"
#include "frontend/ui/viguipagebuilder.h"
#include "frontend/ui/viwindowmanager.h"
#include "frontend/ui/viwndedit.h"
#include "platform/log.h"
#include "tools/writers/fe_page_window.h"
#include "tools/writers/fe_stage.h"
#include "tools/writers/gui_pages.h"
#include "tools/writers/manifest.h"

namespace {


void BM_PageFrameWithDialogAndKeyboard(benchmark::State& state) {
  benchui::QuietLog quiet;
  toolwriters::FrontEndStage stage;
  if (!benchui::startStage(stage, state)) return;
  const std::string xml = toolwriters::guiBenchPage(40);
  double seconds = 0.0, blocks = 0.0, news = 0.0;
  int64_t frames = 0;
  int visibleFields = 0;
  stage.run([&] {
    auto* window = new toolwriters::PageStackWindow;
    stage.windows().SetRoot(window);
    window->Start();
    VIGUIPageBuilder builder(window);
    VIGUIPage* page = builder.BuildPageFromBuffer(xml.data(), static_cast<int>(xml.size()));
    if (!page) return;
    window->pages.push_back(page);
    for (int i = 0; i < page->GetObjectCount(); ++i)
      if (page->GetObject(i)->GetGUIType() != GUITYPE_TOGGLE && page->GetObject(i)->GetGUIType() != GUITYPE_OBJECT)
        ++visibleFields;
    window->dialog.SetText("The lobby is looking for games near you; this takes a moment.", true);
    window->dialog.Show("Searching", nullptr);
    // The first text field opens the keyboard, as cross on it does.
    window->SetFocus(window, true);
    page->Grid().GetSelectedObject()->OnKeyDown(VIKEY_CROSS);
    for (int i = 0; i < 15; ++i) {
      stage.raster().BeginScene();
      stage.windows().Update();
      stage.raster().EndScene();
    }
    for (auto _ : state) {
      stage.raster().BeginScene();
      const uint64_t b0 = VIMemAllocCount(), n0 = benchAllocationCount();
      const auto t0 = std::chrono::steady_clock::now();
      stage.windows().Update();
      const auto t1 = std::chrono::steady_clock::now();
      blocks += static_cast<double>(VIMemAllocCount() - b0);
      news += static_cast<double>(benchAllocationCount() - n0);
      stage.raster().EndScene();
      const double s = std::chrono::duration<double>(t1 - t0).count();
      seconds += s;
      state.SetIterationTime(s);
      ++frames;
    }
    window->SetFocus(nullptr, false);
    stage.windows().SetRoot(nullptr);
    delete window;
  });
  stage.stop();
  if (frames == 0) return;
  state.counters["field_share"] = seconds / static_cast<double>(frames) / 0.02;
  state.counters["blocks/frame"] = blocks / static_cast<double>(frames);
  state.counters["news/frame"] = news / static_cast<double>(frames);
  // Text fields, buttons and closed combo boxes each take one fitted copy
  // of their value a frame: blocks/frame stays at most fields.
  state.counters["fields"] = visibleFields;
}
BENCHMARK(BM_PageFrameWithDialogAndKeyboard)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BuildPageOf60Widgets(benchmark::State& state) {
  benchui::QuietLog quiet;
  const std::string xml = toolwriters::guiBenchPage(60);
  toolwriters::PageStackWindow window;
  int widgets = 0;
  for (auto _ : state) {
    VIGUIPageBuilder builder(&window);
    VIGUIPage* page = builder.BuildPageFromBuffer(xml.data(), static_cast<int>(xml.size()));
    widgets = page ? page->GetObjectCount() : 0;
    delete page;
  }
  state.counters["widgets"] = widgets;
  state.counters["bytes"] = static_cast<double>(xml.size());
}
BENCHMARK(BM_BuildPageOf60Widgets)->Unit(benchmark::kMicrosecond);

}  // namespace
