// The terms window: a long 16-bit text (the terms of service the lobby
// receives) in a large framed window with a scroll bar, scrolled a row at a
// time with up and down (held, again after 10 frames and then every 2), and
// accepted with cross or circle, which the window reports to the lobby
// application it belongs to (its application pointer, a VILobbyApp).
//
// The text is broken into at most kMaxRows rows when it changes, not every
// frame; a text that runs to more rows shows its first kMaxRows. The lobby
// application hands text over through the pending text and the new-text
// flag; the next draw takes it in.
#pragma once

#include <cstdint>

#include "frontend/ui/viuiwindow.h"
#include "frontend/ui/viwnd.h"

class VIWndEula : public VIWnd {
 public:
  static constexpr int kMaxRows = 1024;
  static constexpr int kVisibleRows = 20;
  // Init checks that a text buffer this large can be had.
  static constexpr int kBufferBytes = 64 * 1024;
  static constexpr int kRepeatFirst = 10;
  static constexpr int kRepeatNext = 2;
  static constexpr int kWordTitle = 1596;
  static constexpr int kWordHint = 750;
  static constexpr int kSoundStep = 11;
  static constexpr int kSoundRefused = 9;
  static constexpr int kSoundAccept = 15;

  struct Row {
    int32_t start = -1;   // index of its first character in the text; -1 unused
    int16_t length = 0;   // characters, a line feed or space that ends it included
    int16_t broken = 0;   // 1 when a line feed or the width ended it
  };

  VIWndEula() = default;
  ~VIWndEula() override;

  // -1 when the text buffer could not be had.
  int Init();
  // Copies `length` characters, each tab as a space; the rows are built
  // again at the next draw. 1.
  int SetText(const unsigned short* text, int length);
  void Free();
  // Takes over a text from the front end's storage (VIMemAlloc) to hand to
  // SetText at the next draw; an earlier pending text is released.
  void SetPendingText(unsigned short* text, int length);
  void Up();
  void Down();
  void ComputeTextRows();

  void OnDrawSelf() override;
  void OnKeyUp(int key) override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

  int Selection() const { return mSelection; }
  int TopRow() const { return mTopRow; }
  int RowCount() const { return mRowCount; }
  const Row& RowAt(int n) const { return mRows[n]; }
  const unsigned short* Text() const { return mText; }
  int RepeatCountdown() const { return mRepeatCountdown; }
  const VIUIWindow& Frame() const { return mFrame; }

  // Kept by the lobby application: the window is on screen, a text is
  // waiting for the next draw.
  int32_t shown = 0;
  int32_t newText = 0;
  unsigned short* pendingText = nullptr;
  int32_t pendingLength = 0;

 private:
  void releasePending();
  // A row further (by), or the refusal when it cannot move.
  void scroll(bool moves, int by);

  VIUIWindow mFrame;
  int32_t mSelection = 0;
  int32_t mRowsDirty = 1;
  unsigned short* mText = nullptr;
  int32_t mTopRow = 0;
  Row mRows[kMaxRows];
  int32_t mRowCount = 0;
  int32_t mRepeatCountdown = 0;
  int32_t mRepeatDirection = 1;
};
