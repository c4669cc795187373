// Windows of the toolkit drawn from the sample disc through the renderer and
// the host GS, probed on the colours the art writer gives each piece: the
// prompt box, the terms window with its scroll bar, the title card half
// faded in and the on-screen keyboard after a pad script typed on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frontend/core/base/vitimer.h"
#include "frontend/ui/viwndedit.h"
#include "frontend/ui/viwndeula.h"
#include "frontend/ui/viwndlegal.h"
#include "frontend/ui/viwndmessage.h"
#include "tests/frontend/gui_harness.h"

namespace {

using gui::meanAt;
using gui::fillOf;
using gui::near;
using gui::over;

class SamplePictureTest : public gui::GuiTest {
 protected:
  void SetUp() override { startOn(gui::sampleDiscFolder()); }
};

TEST_F(SamplePictureTest, APromptBoxShowsItsFrameTitleAndButtons) {
  VIWndMessage* box = show<VIWndMessage>();
  const unsigned short title[] = {'N', 'o', 't', 'e', 0};
  const unsigned short text[] = {'S', 'a', 'v', 'e', 'd', 0};
  stage.run([&] { box->Setup(title, text, VIMESSAGEPROMPT_OK_CANCEL, VIVect2I(320, 256), 400); });
  focus(box);
  // Open after 7 frames; the pulse of the selected button's pointers is
  // read in each (the display shows the frame before the last).
  std::vector<float> pulses;
  stage.onDrawn = [&] { pulses.push_back(box->Frame().TickPulse()); };
  stage.frames(9);
  stage.onDrawn = nullptr;
  const HostImage p = picture();
  savePng("sample_message_box.png");
  VIUIWindow& f = const_cast<VIUIWindow&>(box->Frame());
  const int left = f.Left(), top = f.Top();
  // The outer frame's corner piece at the window's corner, its corner mark
  // at the top-left; mirrored at the right, its mark at the top-right.
  EXPECT_TRUE(near(meanAt(p, left + 4, top + 4), fillOf(36)));
  EXPECT_TRUE(near(p.at(left + 3, top + 3), 0xF8F8F8, 24));
  EXPECT_TRUE(near(meanAt(p, left + f.Width() - 9, top + 4), fillOf(36)));
  EXPECT_TRUE(near(p.at(left + f.Width() - 2, top + 3), 0xF8F8F8, 24));
  // The title bar: its end cap and, next to it, its middle, 11 above the top.
  stage.run([&] {
    const int bar = stage.ui().Font().GetStringWidth(stage.ui().Raster(), stage.ui().Dictionary(), f.Title()) + 50;
    const int x = 320 - bar / 2, y = top - 11;
    EXPECT_TRUE(near(meanAt(p, x + 6, y + 10), fillOf(33)));
    EXPECT_TRUE(near(meanAt(p, x + 16 + 6, y + 6), fillOf(34)));
  });
  // The buttons' labels in their boxes at 33 and 166; the selected one
  // stands between the pulsing pointers. Moved to OK, the pointers go with
  // it and the spot before "Cancel" shows what was behind them.
  int okX = 0, cancelX = 0, y = 0;
  stage.run([&] {
    const unsigned short* ok = f.T(static_cast<unsigned short>(VIWndMessage::kWordOk));
    const unsigned short* cancel = f.T(static_cast<unsigned short>(VIWndMessage::kWordCancel));
    okX = left + 33 + 100 - f.TextWidth(box->PromptText(ok, 1)) / 2;
    cancelX = left + 166 + 100 - f.TextWidth(box->PromptText(cancel, 1)) / 2;
    y = f.RowY(box->Rows() - 1) - 6;
  });
  const float cancelPulse = pulses[pulses.size() - 2];
  stage.tap(kHostPadLeft);
  stage.onDrawn = [&] { pulses.push_back(box->Frame().TickPulse()); };
  stage.frames(2);
  stage.onDrawn = nullptr;
  const float pulse = pulses[pulses.size() - 2];
  const HostImage q = picture();
  // The right-pointing piece (89) before the selected label, at the pulse's
  // alpha over the window.
  EXPECT_TRUE(near(meanAt(p, cancelX + 5, y + 5), over(fillOf(89), cancelPulse, meanAt(q, cancelX + 5, y + 5)), 12));
  EXPECT_TRUE(near(meanAt(q, okX + 5, y + 5), over(fillOf(89), pulse, meanAt(p, okX + 5, y + 5)), 12));
  EXPECT_GT(pulse, 0.3f);
}

TEST_F(SamplePictureTest, TheTermsWindowShowsItsScrollBarThumb) {
  VIWndEula* terms = show<VIWndEula>();
  std::vector<unsigned short> text;
  for (int i = 0; i < 30; ++i) {
    for (char c : std::string("Row of the terms")) text.push_back(static_cast<unsigned short>(c));
    text.push_back('\n');
  }
  stage.run([&] {
    terms->Init();
    terms->SetText(text.data(), static_cast<int>(text.size()));
  });
  focus(terms);
  stage.frame();
  terms->SetVisible(false);
  stage.tap(kHostPadDown, 5);  // top row 5 of 10: the thumb half way
  terms->SetVisible(true);
  stage.frames(8);
  ASSERT_EQ(terms->TopRow(), 5);
  const HostImage p = picture();
  savePng("sample_terms.png");
  VIUIWindow& f = const_cast<VIUIWindow&>(terms->Frame());
  // The bar stands on the field box's right border, as tall as the box.
  const int x = f.Left() + 40 + f.Width() - 80, y = f.RowY(0) - 7;
  int length = 0;
  stage.run([&] {
    length = VIWndEula::kVisibleRows * (stage.ui().Font().GetHeight(stage.ui().Raster(), stage.ui().Dictionary()) - 4) + 4;
  });
  const int thumbY = y + static_cast<int>(0.5f * static_cast<float>(length - 15));
  EXPECT_TRUE(near(meanAt(p, x - 1 + 6, thumbY + 6), fillOf(84)));
  // The bar's middle above the thumb and its caps.
  EXPECT_TRUE(near(meanAt(p, x + 5, thumbY - 20), fillOf(82)));
  EXPECT_TRUE(near(meanAt(p, x + 5, y + 5), fillOf(81)));
  EXPECT_TRUE(near(meanAt(p, x + 5, y + length - 9), fillOf(83)));
}

TEST_F(SamplePictureTest, TheTitleCardHalfFadedIn) {
  VIWndPresents* card = show<VIWndPresents>();
  focus(card);
  idleCounts(500);
  std::vector<int64_t> drawnAt;
  stage.onDrawn = [&] { drawnAt.push_back(static_cast<int64_t>(VITimer::GetTime()) - card->StartTime()); };
  stage.frames(2);
  stage.onDrawn = nullptr;
  // The display shows the first of the two frames.
  const float alpha = VIWndPresents::AlphaAt(static_cast<double>(drawnAt[0]) * 0.001);
  ASSERT_NEAR(alpha, 0.5f, 0.02f);
  const HostImage p = picture();
  savePng("sample_title_card.png");
  // The left half's emblem and the right half's rule (colours of the
  // pictures' sources), at half strength over black.
  EXPECT_TRUE(near(meanAt(p, 130, 180), gui::faded(0x40C0F0u, alpha)));
  EXPECT_TRUE(near(meanAt(p, 400, 120), gui::faded(0x60A0D0u, alpha)));
  // The right half covers only the screen's right half.
  EXPECT_TRUE(near(meanAt(p, 10, 300), gui::faded(0x402010u, alpha)));
  EXPECT_TRUE(near(meanAt(p, 630, 300), gui::faded(0x402010u, alpha)));
}

TEST_F(SamplePictureTest, HelloTypedOnTheKeyboardWithThePad) {
  VIWndEdit* kb = show<VIWndEdit>();
  stage.run([&] {
    kb->InitMe();
    kb->SetMaxTextLen(64);
    kb->SetCenter(VIVect2I(320, 256));
    kb->SetMode(0);
  });
  focus(kb);
  stage.run([&] { kb->SetTitle("Your name"); });
  // The script the README's keyboard picture is made by.
  const std::filesystem::path file =
      std::filesystem::path(__FILE__).parent_path() / "../../../docs/screenshots/keyboard_hello.script";
  const toolwriters::Bytes bytes = toolwriters::readHostFile(file.string());
  const std::string script(bytes.begin(), bytes.end());
  std::string error;
  ASSERT_TRUE(stage.runScript(script, nullptr, &error)) << error;
  ASSERT_EQ(kb->KeyMap().Layout(), VIKeyMap::LAYOUT_US);
  const std::u16string typed(reinterpret_cast<const char16_t*>(kb->GetText()));
  ASSERT_EQ(typed, u"Hello");
  ASSERT_EQ(kb->CursorRow(), 1);
  ASSERT_EQ(kb->CursorColumn(), 9);
  const HostImage p = picture();
  savePng("sample_keyboard_hello.png");
  const int x = kb->UL().x, y = kb->UL().y;
  // The caret, white, right after the "o".
  int hello = 0;
  stage.run([&] {
    const unsigned short text[] = {'H', 'e', 'l', 'l', 'o', 0};
    hello = stage.ui().Font().GetStringWidth(stage.ui().Raster(), stage.ui().Dictionary(), text);
  });
  ASSERT_GT(hello, 0);
  EXPECT_TRUE(near(p.at(x + 22 + hello + 1, y + 21 + 6), 0xFFFFFF, 24));
  EXPECT_FALSE(near(p.at(x + 22 + hello + 4, y + 21 + 6), 0xFFFFFF, 60));
  // The last key chosen, o (row 1, column 9), carries the key cursor's
  // pointer; its neighbour p does not.
  const int oX = x + 16 + 39 + 8 * 26, row1 = y + 2 * 17 + 28 + 27;
  EXPECT_TRUE(near(meanAt(p, oX - 4 + 5, row1 + 5 + 5), fillOf(89)));
  EXPECT_FALSE(near(meanAt(p, oX + 26 - 4 + 5, row1 + 5 + 5), fillOf(89)));
  // Its cap lies under the pointer's right end: the cap's colour at 0.75
  // over the panel, as on p's cap beside it.
  EXPECT_TRUE(near(meanAt(p, oX + 19, row1 + 19), meanAt(p, oX + 26 + 19, row1 + 19), 8));
}

}  // namespace
