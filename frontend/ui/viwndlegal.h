// The set-up program's two timed full-screen windows. The legal notice
// hands the screen on at its first draw; the title card fades two pictures
// in over a second, holds them, fades them out from 6 to 7 seconds and lets
// go of the focus at 7.5 seconds (START after 5 seconds skips to the end).
// Each is finished when it drops the focus, which its owner notices.
#pragma once

#include <cstdint>

#include "frontend/ui/viwnd.h"

// What both have in common: the clock starts when the focus comes, and
// START, once kStartLocked has passed, puts the start back to kStartSkip
// before now.
class VIWndTimedScreen : public VIWnd {
 public:
  static constexpr int64_t kStartLocked = 5000;  // front-end clock units
  static constexpr int64_t kStartSkip = 7000;

  int Init() { return 0; }
  void Free() {}
  void OnKeyUp(int key) override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

  int64_t StartTime() const { return mStartTime; }

 protected:
  // Lets go of the focus when this window holds it.
  void finish();

  int64_t mStartTime = 0;
};

class VIWndLegal : public VIWndTimedScreen {
 public:
  void OnDrawSelf() override;
};

class VIWndPresents : public VIWndTimedScreen {
 public:
  // The two halves, by their resource names.
  static constexpr const char* kLeftPicture = "presents_l.tga";
  static constexpr const char* kRightPicture = "presents_r.tga";

  void OnDrawSelf() override;
  // The alpha the card shows t seconds after the focus came; negative where
  // nothing is drawn.
  static float AlphaAt(double seconds);
};
