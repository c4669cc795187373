// A one-row framed window that shows a line of text: a line that fits is
// drawn in place; a wider one scrolls inside the window, either round and
// round from right to left or back and forth with a pause at each end.
#pragma once

#include <cstdint>

#include "frontend/ui/viuiwindow.h"

enum VIScrollStyle : int32_t {
  VISCROLL_CONTINUOUS = 0,
  VISCROLL_BACK_AND_FORTH = 1,
};

class VIUITextScroll : public VIUIWindow {
 public:
  // Frames a scroll waits at each end of a back-and-forth cycle, and the
  // pixels it moves a frame.
  static constexpr int kDelay = 30;
  static constexpr int kStep = 2;
  // Characters drawn by one call of the line drawing.
  static constexpr int kPieceChars = 64;

  VIUITextScroll() = default;

  int Init(VIUI* ui, const VIVect2I& centre, int width, int windowStyle, VIScrollStyle scrollStyle);
  int Reset();
  void SetOn(int on) { mOn = on; }
  // This frame's line; -1 without a UI.
  int TextScroll(const unsigned short* text, const VIColor32F& colour, unsigned int flags);
  int TextScroll(const unsigned short* text, VIUICOLOR colour, unsigned int flags);

  int Offset() const { return mOffset; }
  int Direction() const { return mDirection; }
  int Delay() const { return mDelay; }
  VIScrollStyle ScrollStyle() const { return mScrollStyle; }

 private:
  void move(int textWidth);

  VIScrollStyle mScrollStyle = VISCROLL_BACK_AND_FORTH;
  int32_t mOffset = 0;
  int32_t mDirection = 1;
  int32_t mDelay = kDelay;
  int32_t mBoxWidth = 0;
  int32_t mOn = 1;
};
