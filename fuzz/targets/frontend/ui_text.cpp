// Texts the GUI toolkit lays out and draws: lines with inline codes ("|x",
// "|>", "||" ...) from the disc's word lists and the lobby service, in
// framed windows, the terms window, the message reader and the prompt box.
//
// Input: one byte choosing the window (bits 0-1: 0 a framed window's text
// operations, 1 the terms window, 2 the message reader, 3 the prompt box;
// bit 7: the frames go to the GS, else their packets are dropped),
// one byte of parameters (bits 0-1 the window style or the prompt, bits 2-6
// the width in steps of 16 pixels, bit 7 the front end's storage serving
// the windows, else the host's), a 16-bit length of the first text in units, then 16-bit
// units: the first text and after it the second (a title, or a message
// appended). Both are ended with a 0 here. The window is made on the sample
// disc's front end as the root's child with the focus, and drawn for a few
// frames, scrolled where it scrolls.
#include <algorithm>
#include <vector>

#include "frontend/core/render/viraster.h"
#include "frontend/core/sound/visounddevice.h"
#include "frontend/ui/viuiwindow.h"
#include "frontend/ui/viwindowmanager.h"
#include "frontend/ui/viwnd.h"
#include "frontend/ui/viwndeula.h"
#include "frontend/ui/viwndmessage.h"
#include "frontend/ui/viwndreadmessage.h"
#include "fuzz/frontend_stage.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "tools/writers/frontend/fe_stage.h"

namespace {

using Units = std::vector<unsigned short>;

// Whether frames go to the GS (else their packets are dropped once made:
// the text's layout and drawing are the readers here, and the GS's pixel
// work would take most of the time).
bool toGs = false;

// A frame of the front end with `draw` run after the window tree is drawn.
void frame(toolwriters::FrontEndStage& stage, const std::function<void()>& draw = nullptr) {
  VIRaster& raster = stage.raster();
  raster.BeginScene();
  stage.windows().Update();
  if (draw) draw();
  if (toGs)
    raster.EndScene();
  else
    raster.dmaWrite = raster.dmaStart;
  stage.sound().Process();
}

void framedWindowText(toolwriters::FrontEndStage& stage, const Units& text, const Units& second, int style,
                      int width) {
  VIUIWindow w;
  if (w.Init(&stage.ui(), VIVect2I(0, 0), VIVect2I(320, 256), 400, 10, style) != 0) return;
  w.SetTitle(second.data());
  w.Open(true);
  const VIColor32F colour{1, 1, 1, 1};
  frame(stage, [&] {
    w.Draw();
    w.TextWidth(text.data());
    w.CountLines(text.data(), width);
    w.DrawTextInternal(text.data(), 10, 100, colour, VIUIWindow::kTextShadow);
    w.Text(text.data(), 0, 0, colour, VIUIWindow::kTextShadow);
    for (unsigned int flags : {0u, VIUIWindow::kTextEllipsis | VIUIWindow::kTextCentred,
                               VIUIWindow::kTextFramed | VIUIWindow::kTextRight, VIUIWindow::kTextMasked,
                               (2u << VIUIWindow::kTextFirstLineShift) | VIUIWindow::kTextEllipsis})
      w.TextBox(text.data(), 0, 1, width, 4, colour, flags);
    w.TextBox(text.data(), 0, 1, width, 4, colour, VIUIWindow::kTextCount);
    unsigned short line[VIUIWindow::kLineChars];
    const size_t n = std::min(text.size(), static_cast<size_t>(VIUIWindow::kLineChars));
    std::copy(text.begin(), text.begin() + static_cast<long>(n), line);
    line[VIUIWindow::kLineChars - 1] = 0;
    w.AppendEllipsis(line, width);
    VIUIWindow::CopyAsteriks(line, VIUIWindow::kLineChars, static_cast<int>(text.size()));
  });
}

}  // namespace

FUZZ_AT_START(fuzzFrontEndStage)

FUZZ_TARGET(ui_text) {
  FuzzInput in(data, size);
  const uint8_t choice = in.u8();
  const int kind = choice & 3;
  toGs = (choice & 0x80) != 0;
  const uint8_t parameters = in.u8();
  const size_t firstUnits = in.u16();
  Units first, second;
  while (!in.empty()) (first.size() < firstUnits ? first : second).push_back(in.u16());
  first.push_back(0);
  second.push_back(0);
  const int style = parameters & 3;
  const int width = 8 + ((parameters >> 2) & 31) * 16;
  fuzzRefusable([&] {
    fuzzFrontEndRun(
        [&] {
          toolwriters::FrontEndStage& stage = fuzzFrontEndStage();
          if (kind == 0) {
            framedWindowText(stage, first, second, style, width);
            return;
          }
          VIWnd* root = new VIWnd;
          stage.windows().SetRoot(root);
          VIWnd* shown = nullptr;
          if (kind == 1) {
            auto* terms = new VIWndEula;
            root->AddChild(terms);
            if (terms->Init() == 0) {
              terms->SetText(first.data(), static_cast<int>(first.size()) - 1);
              shown = terms;
            }
          } else if (kind == 2) {
            auto* reader = new VIWndReadMessage;
            root->AddChild(reader);
            if (reader->Init() == 0) {
              reader->SetMessage(first.data());
              reader->AppendMessage(second.data());
              shown = reader;
            }
          } else {
            auto* box = new VIWndMessage;
            root->AddChild(box);
            if (box->Init() == 0) {
              box->Setup(second.data(), first.data(), static_cast<VIMESSAGEPROMPT>(style % 3), VIVect2I(320, 256),
                         width);
              shown = box;
            }
          }
          if (shown) {
            shown->SetVisible(true);
            root->SetFocus(shown, true);
            frame(stage);
            for (int i = 0; i < 3; ++i) {
              if (kind == 1) static_cast<VIWndEula*>(shown)->Down();
              if (kind == 2) static_cast<VIWndReadMessage*>(shown)->Next();
              frame(stage);
            }
            if (kind == 1) static_cast<VIWndEula*>(shown)->Up();
            if (kind == 2) static_cast<VIWndReadMessage*>(shown)->Prev();
            frame(stage);
          }
          root->SetFocus(nullptr, false);
          stage.windows().SetRoot(nullptr);
          delete root;
          VIWnd::mFocus = nullptr;
        },
        (parameters & 0x80) != 0);
  });
  return 0;
}

FUZZ_SEEDS(ui_text) {
  auto seed = [](uint8_t kind, uint8_t parameters, const std::u16string& text, const std::u16string& second) {
    FuzzInputWriter w;
    w.u8(kind).u8(parameters).u16(static_cast<uint16_t>(text.size()));
    for (char16_t c : text) w.u16(static_cast<uint16_t>(c));
    for (char16_t c : second) w.u16(static_cast<uint16_t>(c));
    return w.out;
  };
  const std::u16string codes = u"Press |x to go on, |>here|< or |} back.\r|-|+ A||B and |#unknown|";
  std::u16string terms;
  for (int i = 0; i < 40; ++i) terms += u"Clause " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u":\tYou agree to play fair and be kind to others.\n";
  std::u16string longLine(700, u'w');
  return {
      {"framed-codes", seed(0x80, 1 | 20 << 2, codes, u"Title")},
      {"framed-long-line", seed(0, 2 | 31 << 2, longLine + u" " + codes, u"")},
      {"terms", seed(0x81, 0, terms, u"")},
      {"reader", seed(2, 0, codes + u"\n" + terms.substr(0, 400), u"\nAnd one more line.")},
      {"prompt-ok", seed(0x83, 0 | 20 << 2, u"The connection was lost. Try again?", u"Network")},
      {"prompt-yes-no", seed(3, 2 | 25 << 2 | 0x80, codes, u"A title longer than the box holds, far longer")},
  };
}
