// The window toolkit's CPU work per frame, on the sample disc: the drawing
// of a prompt box (its frame, its message laid out and drawn, its buttons),
// of a framed box laid out from a 1,023-character text (the longest a line
// of the toolkit measures), and of the terms window holding a 64 KB text,
// scrolled a row every frame, and of the on-screen keyboard holding 1,024
// characters (its rows laid out again at every draw). Only the windows' drawing into the renderer's
// packets is timed (the host GS that fills the pixels is the console's
// hardware); reported as the share of a 20 ms field a frame takes (to stay
// within 1/10) and the allocations a frame makes once the text is laid out:
// blocks of the front end's storage, and operator new calls of the frame's
// thread (the host's stand-in for the timer interrupt, which the front
// end's clock reads, makes one per interrupt: about 9.8 a field).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/alloc_count.h"
#include "bench/frontend/ui_stage.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/render/viraster.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viwindowmanager.h"
#include "frontend/ui/viwndedit.h"
#include "frontend/ui/viwndeula.h"
#include "frontend/ui/viwndmessage.h"
#include "platform/log.h"
#include "tools/writers/frontend/fe_stage.h"
#include "tools/writers/manifest.h"

namespace {

using benchui::QuietLog;
using benchui::startStage;
using benchui::windowFrames;

std::u16string words(size_t characters) {
  static const char16_t* kWords[] = {u"the ", u"party ", u"sets ", u"out ", u"at ", u"dawn ", u"across ", u"hills, "};
  std::u16string s;
  for (size_t i = 0; s.size() < characters; ++i) {
    s += kWords[i % 8];
    if (i % 23 == 22) s += u"\n";
  }
  s.resize(characters);
  return s;
}

const unsigned short* us(const std::u16string& s) { return reinterpret_cast<const unsigned short*>(s.c_str()); }

void BM_MessageBoxFrame(benchmark::State& state) {
  const std::u16string text = words(1023);
  windowFrames(state, [&](VIWnd* root, std::function<void()>&) {
    auto* box = new VIWndMessage;
    root->AddChild(box);
    // The box keeps the first 255 characters, the most its message holds.
    box->Setup(us(u"Notice"), us(text), VIMESSAGEPROMPT_OK_CANCEL, VIVect2I(320, 256), 480);
    return box;
  });
}
BENCHMARK(BM_MessageBoxFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A prompt-box frame of the whole 1,023 characters.
class LongTextBox : public VIWnd {
 public:
  explicit LongTextBox(const std::u16string& text) : mText(text) {}
  void OnMessage(VIWnd*, int message, intptr_t, intptr_t p2) override {
    if (message != VIWND_CHANGEFOCUS || p2 != VIWndParam(this)) return;
    mFrame.Init(UI(), VIVect2I(0, 0), VIVect2I(320, 256), 600, 26, 0);
    mFrame.SetTitle("Notice");
    mFrame.Open(true);
  }
  void OnDrawSelf() override {
    UI()->Begin2D();
    mFrame.Draw();
    mFrame.TextBox(us(mText), 40, 1, 520, 23, VIUICOLOR_BLACK, VIUIWindow::kTextCentred);
    mFrame.TextBox(reinterpret_cast<const unsigned short*>(u"|qOK|w"), 0, 25, 600, 1, VIUICOLOR_BLACK,
                   VIUIWindow::kTextCentred);
    UI()->End2D();
  }

 private:
  std::u16string mText;
  VIUIWindow mFrame;
};

void BM_TextBoxOf1023Characters(benchmark::State& state) {
  const std::u16string text = words(1023);
  windowFrames(state, [&](VIWnd* root, std::function<void()>&) {
    auto* box = new LongTextBox(text);
    root->AddChild(box);
    return box;
  });
}
BENCHMARK(BM_TextBoxOf1023Characters)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TermsOf64KBScrolled(benchmark::State& state) {
  const std::u16string text = words(32768);
  windowFrames(state, [&](VIWnd* root, std::function<void()>& perFrame) {
    auto* terms = new VIWndEula;
    terms->Init();
    terms->SetText(us(text), static_cast<int>(text.size()));
    root->AddChild(terms);
    // A row a frame, down to the end and back up.
    perFrame = [terms, direction = 1]() mutable {
      const int top = terms->TopRow();
      if (direction > 0) terms->Down(); else terms->Up();
      if (terms->TopRow() == top) direction = -direction;
    };
    return terms;
  });
}
BENCHMARK(BM_TermsOf64KBScrolled)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_KeyboardOf1024Characters(benchmark::State& state) {
  const std::u16string text = words(1024);
  windowFrames(state, [&](VIWnd* root, std::function<void()>& perFrame) {
    auto* keyboard = new VIWndEdit;
    keyboard->InitMe();
    root->AddChild(keyboard);
    keyboard->SetMaxTextLen(1025);
    keyboard->SetDisplayRows(4);
    keyboard->SetCenter(VIVect2I(320, 256));
    keyboard->SetMode(0);
    keyboard->SetText(us(text));
    // The caret walks through the text, so the display scrolls.
    perFrame = [keyboard, step = -1]() mutable {
      if (keyboard->CaretOffset() == 0) step = 1;
      if (keyboard->CaretOffset() == 1024) step = -1;
      keyboard->SetCaretOffset(keyboard->CaretOffset() + step * 7);
    };
    return keyboard;
  });
}
BENCHMARK(BM_KeyboardOf1024Characters)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The layout alone: the lines a 1,023-character text takes in a 520-pixel
// box, counted as a prompt box counts its message's.
void BM_LayoutOf1023Characters(benchmark::State& state) {
  const std::u16string text = words(1023);
  QuietLog quiet;
  toolwriters::FrontEndStage stage;
  if (!startStage(stage, state)) return;
  uint64_t blocks = 0;
  stage.run([&] {
    VIUIWindow w;
    w.Init(&stage.ui(), VIVect2I(0, 0), VIVect2I(320, 256), 600, 26, 0);
    const uint64_t b0 = VIMemAllocCount();
    for (auto _ : state) benchmark::DoNotOptimize(w.CountLines(us(text), 520));
    blocks = VIMemAllocCount() - b0;
  });
  stage.stop();
  state.counters["blocks/layout"] = static_cast<double>(blocks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LayoutOf1023Characters)->Unit(benchmark::kMicrosecond);

}  // namespace
