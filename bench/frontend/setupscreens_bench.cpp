// The online set-up screens' CPU work per frame on the sample disc: the
// memory-card prompt at its no-card screen, the title menu over its
// background, the connect screen with its status pop-up at the login phase
// (the status read every frame), and the options screen's sound page with
// its sliders and the battle music's step. Reported as the share of a
// 20 ms field a frame takes (to stay within 1/10) and the allocations a
// frame makes (none from the front end's storage; the frame thread's
// operator new calls are the host's timer stand-in's, about 9.8 a field).
// Each runs a fixed 300 frames: the host GS filling the full-screen
// background behind every timed frame is far slower than the frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/frontend/ui_stage.h"
#include "bench/smoke.h"
#include "frontend/ui/viwndmcerr.h"
#include "frontend/ui/viwndoptions.h"
#include "frontend/ui/viwndsplash.h"
#include "platform/net/netcnf.h"
#include "platform/net/netif.h"
#include "platform/storage/memcard.h"

namespace {

using benchui::windowFrames;

// A card in the first slot for the screens that check it.
struct BenchCard {
  BenchCard()
      : folder((std::filesystem::temp_directory_path() /
                ("fourfold-setupbench-" + std::to_string(static_cast<long>(getpid()))))
                   .string()) {
    hostMcInsert(0, 0, folder);
    hostNetCtlInteractiveDefaults();
  }
  ~BenchCard() {
    hostMcRemove(0, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
};

// Holds the shared prompt as its child while it is shown.
class PromptHost : public VIWnd {
 public:
  ~PromptHost() override { RemoveChild(McErrWnd()); }
};

void BM_CardPromptFrame(benchmark::State& state) {
  hostMcRemove(0, 0);
  windowFrames(state, [&](VIWnd* root, std::function<void()>&) {
    auto* host = new PromptHost;
    root->AddChild(host);
    McErrSyncSet(VIVect2I(320, 270), 15);
    host->AddChild(McErrWnd());
    return McErrWnd();
  });
}
BENCHMARK(BM_CardPromptFrame)->UseManualTime()->Iterations(benchIterations(300))->Unit(benchmark::kMicrosecond);

void BM_TitleMenuFrame(benchmark::State& state) {
  BenchCard card;
  windowFrames(state, [&](VIWnd* root, std::function<void()>&) {
    auto* menu = new VIWndSplash;
    menu->Init(nullptr);
    root->AddChild(menu);
    return menu;
  });
}
BENCHMARK(BM_TitleMenuFrame)->UseManualTime()->Iterations(benchIterations(300))->Unit(benchmark::kMicrosecond);

void BM_ConnectStatusFrame(benchmark::State& state) {
  BenchCard card;
  hostNetCtlSetPhases({{0, kHostNetStateStarting, "PHASE Auth"}});
  windowFrames(state, [&](VIWnd* root, std::function<void()>& perFrame) {
    auto* menu = new VIWndSplash;
    menu->Init(nullptr);
    root->AddChild(menu);
    // The attempt starts once the connect screen has the focus; the
    // deadline is far off.
    perFrame = [menu, started = false]() mutable {
      if (started) return;
      started = true;
      menu->SelectPlay();
      menu->Connect().OnKeyDown(VIKEY_CROSS);
    };
    return menu;
  });
  hostNetCtlReset();
}
BENCHMARK(BM_ConnectStatusFrame)->UseManualTime()->Iterations(benchIterations(300))->Unit(benchmark::kMicrosecond);

void BM_OptionsSoundPageFrame(benchmark::State& state) {
  windowFrames(state, [&](VIWnd* root, std::function<void()>& perFrame) {
    auto* options = new VIWndOptions;
    options->Init(nullptr);
    root->AddChild(options);
    perFrame = [options, opened = false]() mutable {
      if (opened) return;
      opened = true;
      for (int key : {VIKEY_DPAD_DOWN, VIKEY_DPAD_DOWN, VIKEY_CROSS, VIKEY_DPAD_DOWN}) options->OnKeyDown(key);
    };
    return options;
  });
}
BENCHMARK(BM_OptionsSoundPageFrame)->UseManualTime()->Iterations(benchIterations(300))->Unit(benchmark::kMicrosecond);

}  // namespace
