/*
 * Lets the user step through three languages and applies the choice a short while after it is
 * confirmed. Gaining the focus loads the selection from the game options; confirming starts a
 * countdown that the draws run down, and the draw that reaches 1 stores the choice, switches the
 * word list and gives up the focus. The countdown is thus the window's state: 0 while choosing, 1
 * once applied.
 */
#include "frontend/ui/viwndlanguage.h"

#include "frontend/core/base/vilanguage.h"
#include "frontend/core/base/vistring.h"
#include "frontend/game/vigameoptions.h"
#include "frontend/ui/viui.h"

const char* sLanguageText[kVILanguageChoices] = {nullptr, nullptr, nullptr};

namespace {

const unsigned short kHintFormat[] = {'|', 'x', ' ', '%', 'S', 0};

}  // namespace

// Stored bytes count from 1 and choices from 0; anything outside is clamped, so 0 gives 0, 3 gives
// 2 and 9 gives 2.
int VIWndLanguage::ChoiceOfByte(int byte) {
  const int choice = byte - 1;
  return choice < 0 ? 0 : choice >= kVILanguageChoices ? kVILanguageChoices - 1 : choice;
}

int VIWndLanguage::LanguageOfChoice(int choice) {
  static const char* const kNames[kVILanguageChoices] = {"us", "fr", "de"};
  return VILanguage::GetID(kNames[ChoiceOfByte(choice + 1)]);
}

int VIWndLanguage::Init() {
  sLanguageText[0] = "English";
  // Split in two because the "a" would otherwise be read as another digit of the hex escape.
  sLanguageText[1] = "Fran\xE7" "ais";
  sLanguageText[2] = "Deutsch";
  mSelection = 0;
  mCountdown = 0;
  return 0;
}

void VIWndLanguage::OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) {
  if (message != VIWND_CHANGEFOCUS || p2 != VIWndParam(this)) return;
  mFrame.Close(true);
  mFrame.Init(UI(), VIVect2I(0, 0), VIVect2I(320, 256), 300, 4, 0);
  if (UI()) mFrame.SetTitle(mFrame.T(static_cast<unsigned short>(kWordTitle)));
  mFrame.Open(false);
  mSelection = ChoiceOfByte(VIGetGameOptions()->language);
  // Shown again after a confirmation, the chooser starts afresh.
  mCountdown = 0;
}

void VIWndLanguage::OnKeyUp(int) {}

void VIWndLanguage::step(int by) {
  // Once confirmed, the selection must hold still until the countdown has stored it.
  if (mCountdown != 0) return;
  mSelection = (mSelection + by) % kVILanguageChoices;
  if (UI()) UI()->SoundPlay(kSoundStep);
  mFrame.ResetTickPulse();
}

void VIWndLanguage::OnKeyDown(int key) {
  switch (key) {
    case VIKEY_DPAD_RIGHT:
    case kKeyRight:
      step(1);
      break;
    case VIKEY_DPAD_LEFT:
    case kKeyLeft:
      // One step back, written as two forward so the remainder cannot go negative: from 0, (0 + 2)
      // % 3 = 2.
      step(kVILanguageChoices - 1);
      break;
    case VIKEY_CROSS:
    case kKeyEnter:
      mCountdown = kCountdown;
      if (UI()) UI()->SoundPlay(kSoundConfirm);
      break;
    default:
      break;
  }
}

void VIWndLanguage::OnDrawSelf() {
  VIUI* ui = UI();
  // Neither 0 nor 1 counts down, so the choice is applied once per confirmation.
  if (mCountdown >= 2 && --mCountdown == 1) {
    VIGetGameOptions()->language = static_cast<uint8_t>(ByteOfChoice(mSelection));
    // The word list is named by the default language: it follows the choice.
    VILanguage::SetDefault(LanguageOfChoice(mSelection));
    if (ui) ui->ReloadWords();
    if (GetFocus() == this) SetFocus(nullptr, true);
    return;
  }
  if (!ui || !mFrame.Initialised()) return;
  ui->Begin2D();
  if (mCountdown == 0) {
    ui->BlitRect(BlueTile, VIVect2I(-1, -1), VIVect2I(642, 514), VIAlphaBlendAlpha, 1.0f);
    mFrame.Draw();
    const int w = mFrame.Width();
    mFrame.DrawFrame(40, 1, w - 80, 1, VIUIWindow::kSideArrows | VIUIWindow::kNoBottomMargin);
    mFrame.TextBox(mFrame.T(sLanguageText[mSelection] ? sLanguageText[mSelection] : ""), 40, 1, w - 80, 1,
                   VIUICOLOR_BLACK, VIUIWindow::kTextCentred);
    unsigned short hint[128];
    VIString::snprintf16(hint, sizeof hint, kHintFormat, mFrame.T(static_cast<unsigned short>(kWordHint)));
    mFrame.Text(hint, 40, 3, VIUICOLOR_BLACK, 0);
  }
  ui->End2D();
}
