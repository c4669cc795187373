// The lobby's XML pages: one GUI frame of a 40-widget page with the dialog
// open over it and the on-screen keyboard open, run through the window
// manager's Update on the sample disc (timed: the windows' drawing into the
// renderer's packets; the host GS's pixel filling stands for the console's
// hardware), as the share of a 20 ms field (to stay within 1/10) with the
// allocations of a frame (blocks of the front end's storage and operator
// new calls); and the parse and build of a 60-widget page file.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/frontend/ui_stage.h"
#include "frontend/ui/viguipagebuilder.h"
#include "tools/writers/frontend/fe_page_window.h"
#include "tools/writers/lobby/gui_pages.h"

namespace {

void BM_PageFrameWithDialogAndKeyboard(benchmark::State& state) {
  const std::string xml = toolwriters::guiBenchPage(40);
  int visibleFields = 0;
  benchui::windowFrames(
      state,
      [&](VIWnd* root, std::function<void()>&) -> VIWnd* {
        auto* window = new toolwriters::PageStackWindow;
        root->AddChild(window);
        window->Start();
        VIGUIPageBuilder builder(window);
        VIGUIPage* page = builder.BuildPageFromBuffer(xml.data(), static_cast<int>(xml.size()));
        if (!page) return window;
        window->pages.push_back(page);
        for (int i = 0; i < page->GetObjectCount(); ++i)
          if (page->GetObject(i)->GetGUIType() != GUITYPE_TOGGLE && page->GetObject(i)->GetGUIType() != GUITYPE_OBJECT)
            ++visibleFields;
        window->dialog.SetText("The lobby is looking for games near you; this takes a moment.", true);
        window->dialog.Show("Searching", nullptr);
        // The first text field opens the keyboard, as cross on it does.
        root->SetFocus(window, true);
        page->Grid().GetSelectedObject()->OnKeyDown(VIKEY_CROSS);
        return nullptr;
      },
      true);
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
