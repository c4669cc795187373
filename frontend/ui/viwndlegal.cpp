/*
 * Runs two full-screen windows that end by dropping the focus. Gaining the focus stores the start
 * time; the title card's draw turns the time since then into an alpha or, past its end, calls
 * finish. START moves the stored time back instead of ending anything itself.
 */
#include "frontend/ui/viwndlegal.h"

#include "frontend/core/base/vihash.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/ui/viui.h"

namespace {

int64_t now() { return static_cast<int64_t>(VITimer::GetTime()); }

constexpr double kFadeInEnd = 1.0;
constexpr double kFadeOutStart = 6.0;
constexpr double kFadeOutEnd = 7.0;
constexpr double kCardEnd = 7.5;

}  // namespace

void VIWndTimedScreen::OnMessage(VIWnd*, int message, intptr_t, intptr_t p2) {
  if (message == VIWND_CHANGEFOCUS && p2 == VIWndParam(this)) mStartTime = now();
}

void VIWndTimedScreen::OnKeyUp(int) {}

void VIWndTimedScreen::OnKeyDown(int key) {
  // A press at 5.2 s makes t 7.0: AlphaAt gives -1, the card goes blank at once and finish follows
  // half a second later.
  if (key == VIKEY_START && now() - mStartTime > kStartLocked) mStartTime = now() - kStartSkip;
}

void VIWndTimedScreen::finish() {
  // A window drawn after it let go must not take the focus from the next.
  if (GetFocus() == this) SetFocus(nullptr, true);
}

void VIWndLegal::OnDrawSelf() { finish(); }

float VIWndPresents::AlphaAt(double t) {
  if (t >= kFadeOutEnd) return -1.0f;
  if (t > kFadeOutStart) return static_cast<float>(kFadeOutEnd - t);
  return static_cast<float>(t < kFadeInEnd ? t : kFadeInEnd);
}

void VIWndPresents::OnDrawSelf() {
  const double t = static_cast<double>(now() - mStartTime) * 0.001;
  if (t > kCardEnd) {
    finish();
    return;
  }
  const float alpha = AlphaAt(t);
  VIUI* ui = UI();
  if (alpha < 0.0f || !ui) return;
  ui->Begin2D();
  ui->Blit(static_cast<int>(VIHashResourceID(kLeftPicture)), VIVect2I(0, 0), VIAlphaBlendAlpha, alpha, 0);
  ui->Blit(static_cast<int>(VIHashResourceID(kRightPicture)), VIVect2I(320, 0), VIAlphaBlendAlpha, alpha, 0);
  ui->End2D();
}
