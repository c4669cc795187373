/*
 * Draws and drives a box with a title, a wrapped text and up to two buttons. Setup copies the
 * texts and works out the height, gaining the focus opens the frame and picks the starting button,
 * left and right move the selection, and cross hides the box and sends the selection to the
 * parent. Setup has to come before the focus, because the focus handler builds the frame from the
 * values Setup stored.
 */
#include "frontend/ui/viwndmessage.h"

#include "frontend/core/base/vistring.h"
#include "frontend/ui/viui.h"

namespace {

// 8-bit texts are widened into buffers of this many bytes first.
constexpr unsigned kWideBytes = 512;

const unsigned short kEmpty[] = {0};
const unsigned short kPointRight[] = {'|', 'q', 0};
const unsigned short kPointLeft[] = {'|', 'w', 0};

}  // namespace

int VIWndMessage::Init() {
  mSelection = 0;
  return 0;
}

void VIWndMessage::Setup(const unsigned short* title, const unsigned short* text, VIMESSAGEPROMPT prompt,
                         const VIVect2I& position, int width) {
  VIString::strcpy16(mTitle, sizeof mTitle, title ? title : kEmpty);
  VIString::strcpy16(mText, sizeof mText, text ? text : kEmpty);
  mPrompt = prompt;
  mPosition = position;
  mWidth = width;
  mFrame.Init(UI(), VIVect2I(0, 0), position, width, 20, 0);
  // Three rows come on top of the text: one above it, one below and the buttons' own. Four lines
  // make mRows 7, with the text from row 1 and the buttons in row 6.
  mRows = mFrame.CountLines(mText, width - 80) + 3;
  mSelection = 0;
}

void VIWndMessage::Setup(const char* title, const unsigned short* text, VIMESSAGEPROMPT prompt,
                         const VIVect2I& position, int width) {
  unsigned short wide[kWideBytes / 2];
  VIString::str8to16(wide, sizeof wide, title ? title : "");
  Setup(wide, text, prompt, position, width);
}

void VIWndMessage::Setup(const char* title, const char* text, VIMESSAGEPROMPT prompt, const VIVect2I& position,
                         int width) {
  // The wide copy may live on the stack, since the Setup calls it is passed to end in strcpy16
  // into the members.
  unsigned short wide[kWideBytes / 2];
  VIString::str8to16(wide, sizeof wide, text ? text : "");
  Setup(title, wide, prompt, position, width);
}

// The result points into mButtonText, which the next call overwrites, so one label must be drawn
// before another is made.
const unsigned short* VIWndMessage::PromptText(const unsigned short* label, int selected) {
  if (!label) label = kEmpty;
  if (selected) {
    VIString::strcpy16(mButtonText, sizeof mButtonText, kPointRight);
    VIString::strcat16(mButtonText, sizeof mButtonText, label);
    VIString::strcat16(mButtonText, sizeof mButtonText, kPointLeft);
  } else {
    VIString::strcpy16(mButtonText, sizeof mButtonText, label);
  }
  return mButtonText;
}

void VIWndMessage::OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) {
  if (message != VIWND_CHANGEFOCUS || p2 != VIWndParam(this)) {
    VIWnd::OnMessage(from, message, p1, p2);
    return;
  }
  mFrame.Close(true);
  mFrame.Init(UI(), VIVect2I(0, 0), mPosition, mWidth, mRows, 0);
  mFrame.Open(false);
  mFrame.SetTitle(mTitle);
  // With two buttons the start is 1, the right one, so a cross pressed straight away cancels or
  // answers no.
  mSelection = mPrompt != VIMESSAGEPROMPT_OK ? 1 : 0;
}

void VIWndMessage::OnKeyUp(int) {}

void VIWndMessage::OnKeyDown(int key) {
  VIUI* ui = UI();
  switch (key) {
    case VIKEY_DPAD_LEFT:
      if (mSelection > 0) {
        --mSelection;
        mFrame.ResetTickPulse();
        if (ui) ui->SoundPlay(kSoundStep);
      }
      break;
    case VIKEY_DPAD_RIGHT:
      if (mPrompt != VIMESSAGEPROMPT_OK && mSelection <= 0) {
        ++mSelection;
        mFrame.ResetTickPulse();
        if (ui) ui->SoundPlay(kSoundStep);
      }
      break;
    case VIKEY_CROSS: {
      SetVisible(false);
      // A box without a parent has nobody to tell.
      if (VIWnd* parent = GetParent()) parent->OnMessage(this, MESSAGE_CLOSE, mSelection, 0);
      const int sound = mPrompt == VIMESSAGEPROMPT_OK || mSelection == 0 ? kSoundPress : kSoundBack;
      if (ui) ui->SoundPlay(sound);
      break;
    }
    default:
      break;
  }
}

void VIWndMessage::button(int word, int x, int width, int selected) {
  const unsigned short* label = mFrame.T(static_cast<unsigned short>(word));
  mFrame.TextBox(PromptText(label, selected), x, mRows - 1, width, 1, VIUICOLOR_BLACK, VIUIWindow::kTextCentred);
}

void VIWndMessage::OnDrawSelf() {
  VIUI* ui = UI();
  if (!ui || !mFrame.Initialised()) return;
  ui->Begin2D();
  mFrame.Draw();
  const int w = mFrame.Width();
  mFrame.TextBox(mText, 40, 1, w - 80, mRows - 2, VIUICOLOR_BLACK, VIUIWindow::kTextCentred);
  if (mPrompt == VIMESSAGEPROMPT_OK) {
    button(kWordOk, 0, w, 1);
  } else if (mPrompt == VIMESSAGEPROMPT_OK_CANCEL || mPrompt == VIMESSAGEPROMPT_YES_NO) {
    const bool ok = mPrompt == VIMESSAGEPROMPT_OK_CANCEL;
    // At a width of 300 the two 200-wide boxes start at 0 and 100, so the labels centre on 100 and
    // 200.
    button(ok ? kWordOk : kWordYes, w / 3 - 100, 200, mSelection == 0);
    button(ok ? kWordCancel : kWordNo, 2 * (w / 3) - 100, 200, mSelection == 1);
  }
  ui->End2D();
}
