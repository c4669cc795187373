/*
 * Holds one text in a fixed buffer and draws a scrolled slice of it. Setting a text or gaining the
 * focus just raises a dirty flag; the next draw counts the wrapped lines, returns to the top and
 * clears the flag. Prev and Next move within that count.
 */
#include "frontend/ui/viwndreadmessage.h"

#include "frontend/core/base/vistring.h"
#include "frontend/ui/viui.h"

namespace {

const unsigned short kHintStart[] = {'|', 't', ' ', 0};
const unsigned short kEmpty[] = {0};

}  // namespace

int VIWndReadMessage::Init() {
  Clear();
  return 0;
}

void VIWndReadMessage::SetMessage(const unsigned short* text) {
  VIString::strcpy16(mText, sizeof mText, text ? text : kEmpty);
  mDirty = 1;
}

// Leaves the dirty flag alone, so text added after a draw can't be scrolled to until the lines are
// counted again.
void VIWndReadMessage::AppendMessage(const unsigned short* text) {
  if (text) VIString::strcat16(mText, sizeof mText, text);
}

void VIWndReadMessage::Prev() {
  const bool moves = mTopLine > 0;
  if (moves) --mTopLine;
  if (UI()) UI()->SoundPlay(moves ? kSoundStep : kSoundRefused);
}

void VIWndReadMessage::Next() {
  // With 10 lines the top stops at 3; with 7 or fewer the limit is zero or negative and the step
  // is refused.
  const bool moves = mTopLine < mLineCount - kVisibleLines;
  if (moves) ++mTopLine;
  if (UI()) UI()->SoundPlay(moves ? kSoundStep : kSoundRefused);
}

float VIWndReadMessage::ScrollPosition() const {
  // This return also keeps the division below from having a zero divisor.
  if (mLineCount <= kVisibleLines) return -1.0f;
  return static_cast<float>(mTopLine) / static_cast<float>(mLineCount - kVisibleLines);
}

void VIWndReadMessage::OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) {
  if (message != VIWND_CHANGEFOCUS || p2 != VIWndParam(this)) return;
  mFrame.Close(true);
  mFrame.Init(UI(), VIVect2I(0, 0), VIVect2I(320, 280), kWidth, 10, 0);
  if (UI()) mFrame.SetTitle(mFrame.T(static_cast<unsigned short>(kWordTitle)));
  mFrame.Open(false);
  mDirty = 1;
}

void VIWndReadMessage::OnKeyDown(int key) {
  switch (key) {
    case VIKEY_DPAD_UP:
      Prev();
      break;
    case VIKEY_DPAD_DOWN:
      Next();
      break;
    case VIKEY_TRIANGLE:
      if (UI()) UI()->SoundPlay(kSoundClose);
      SetVisible(false);
      SetFocus(GetParent(), true);
      break;
    default:
      break;
  }
}

void VIWndReadMessage::OnDrawSelf() {
  VIUI* ui = UI();
  if (!ui || !mFrame.Initialised()) return;
  ui->Begin2D();
  mFrame.Draw();
  if (mDirty) {
    // The wrap width must match the text box below: 440 less 80 is 360.
    mLineCount = mFrame.CountLines(mText, kWrapWidth);
    mTopLine = 0;
    mDirty = 0;
  }
  const int w = mFrame.Width();
  mFrame.DrawFrameVScroll(40, 1, w - 80, kVisibleLines, ScrollPosition());
  mFrame.TextBox(mText, 40, 1, w - 80, kVisibleLines, VIUICOLOR_BLACK,
                 static_cast<unsigned int>(mTopLine) << VIUIWindow::kTextFirstLineShift);
  unsigned short hint[128];
  VIString::strcpy16(hint, sizeof hint, kHintStart);
  VIString::strcat16(hint, sizeof hint, mFrame.T(static_cast<unsigned short>(kWordHint)));
  mFrame.Text(hint, 40, 9, VIUICOLOR_BLACK, 0);
  ui->End2D();
}
