// Lean twin of ui_text: the text layout of framed windows alone (a text's
// width with its inline codes, its line count, the rows of a box counted,
// the ellipsis cut of a line and the masked copy) on windows made once on
// the front end's stage, called directly: no frame, nothing drawn, no
// window made per input. Drawing and the other windows stay with ui_text.
//
// Input: ui_text's (a byte choosing the window, unused here; a byte of
// parameters: bits 0-1 the window style, bits 2-6 the width in steps of 16
// pixels; a 16-bit length of the first text in units; then 16-bit units:
// the first text, then the second, measured as a title).
#include <algorithm>
#include <vector>

#include "frontend/ui/viuiwindow.h"
#include "fuzz/frontend_stage.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "tools/writers/frontend/fe_stage.h"

namespace {

constexpr int kStyles = 3;

// One framed window a style, made on the stage's main thread once.
VIUIWindow** windows() {
  static VIUIWindow* made[kStyles] = {};
  static bool once = [] {
    toolwriters::FrontEndStage& stage = fuzzFrontEndStage();
    fuzzFrontEndRun(
        [&] {
          for (int style = 0; style < kStyles; ++style) {
            auto* w = new VIUIWindow;
            if (w->Init(&stage.ui(), VIVect2I(0, 0), VIVect2I(320, 256), 400, 10, style) != 0)
              fuzzFinding("a framed window does not start on the front end");
            w->Open(true);
            made[style] = w;
          }
        },
        false);
    return true;
  }();
  (void)once;
  return made;
}

void uiTextLeanStart() { windows(); }

}  // namespace

FUZZ_AT_START(uiTextLeanStart)

FUZZ_TARGET(ui_text_lean) {
  FuzzInput in(data, size);
  in.u8();
  const uint8_t parameters = in.u8();
  const size_t firstUnits = in.u16();
  std::vector<unsigned short> first, second;
  while (!in.empty()) (first.size() < firstUnits ? first : second).push_back(in.u16());
  first.push_back(0);
  second.push_back(0);
  const int width = 8 + ((parameters >> 2) & 31) * 16;
  VIUIWindow& w = *windows()[(parameters & 3) % kStyles];
  fuzzRefusable([&] {
    w.TextWidth(first.data());
    w.TextWidth(second.data());
    w.CountLines(first.data(), width);
    w.TextBox(first.data(), 0, 1, width, 4, VIColor32F{1, 1, 1, 1}, VIUIWindow::kTextCount);
    unsigned short line[VIUIWindow::kLineChars];
    const size_t n = std::min(first.size(), static_cast<size_t>(VIUIWindow::kLineChars));
    std::copy(first.begin(), first.begin() + static_cast<long>(n), line);
    line[VIUIWindow::kLineChars - 1] = 0;
    w.AppendEllipsis(line, width);
    VIUIWindow::CopyAsteriks(line, VIUIWindow::kLineChars, static_cast<int>(first.size()));
  });
  return 0;
}

FUZZ_SEEDS(ui_text_lean) { return {}; }
