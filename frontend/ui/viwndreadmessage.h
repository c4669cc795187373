// A reader for one long message: a framed window of seven text rows with a
// scroll bar, moved a line at a time with up and down and closed with
// triangle, which hides it and gives the focus back to its parent. Its
// owner adds it as a hidden child, fills it, shows it and gives it the
// focus. Appending does not lay the text out again: the line count and the
// top line change only with SetMessage or when the focus comes.
#pragma once

#include <cstdint>

#include "frontend/ui/viuiwindow.h"
#include "frontend/ui/viwnd.h"

class VIWndReadMessage : public VIWnd {
 public:
  static constexpr int kTextChars = 8192;  // the terminator included
  static constexpr int kVisibleLines = 7;
  static constexpr int kWidth = 440;
  static constexpr int kWrapWidth = 360;
  static constexpr int kWordTitle = 789;
  static constexpr int kWordHint = 750;
  static constexpr int kSoundStep = 11;
  static constexpr int kSoundRefused = 9;
  static constexpr int kSoundClose = 8;

  VIWndReadMessage() = default;

  int Init();
  void Clear() { mText[0] = 0; }
  void Free() {}
  void SetMessage(const unsigned short* text);
  void AppendMessage(const unsigned short* text);
  const unsigned short* Message() const { return mText; }
  void Prev();
  void Next();

  void OnDrawSelf() override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

  int LineCount() const { return mLineCount; }
  int TopLine() const { return mTopLine; }
  // The scroll bar's position for the current lines: -1 (no thumb) while
  // everything fits.
  float ScrollPosition() const;
  const VIUIWindow& Frame() const { return mFrame; }

 private:
  VIUIWindow mFrame;
  unsigned short mText[kTextChars] = {};
  int32_t mLineCount = 0;
  int32_t mTopLine = 0;
  int32_t mDirty = 1;
};
