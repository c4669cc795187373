// The framed panel that screens, message boxes and dialogs draw their
// content in: a rectangle centred on a point, in one of three frame styles
// with an optional title bar, fading in when opened and out when closed,
// with rows of the UI font and field boxes, scroll bars, a progress bar and
// pulsing pointer ticks laid out on those rows.
#pragma once

#include <cstdint>

#include "frontend/core/vicolor.h"
#include "frontend/core/vivect.h"

class VIUI;

enum VIUICOLOR : int32_t {
  VIUICOLOR_BLACK = 0,
  VIUICOLOR_DARKBLUE = 1,
  VIUICOLOR_MIDTONE = 2,
};

class VIUIWindow {
 public:
  // DrawFrame and DrawHScroll flags.
  static constexpr unsigned int kSideArrows = 0x20;
  static constexpr unsigned int kNoBottomMargin = 0x40;

  VIUIWindow() = default;

  // Sized for `rows` rows of the UI font.
  int Init(VIUI* ui, const VIVect2I& origin, const VIVect2I& centre, int width, int rows, int style);
  int Init(VIUI* ui, const VIVect2I& origin, const VIVect2I& centre, const VIVect2I& size, int style);
  void Free() { mInitialised = 0; }
  void SetUiColors();
  void SetTitle(const char* title);
  void SetTitle(const unsigned short* title);

  void Open(bool immediately);
  void Close(bool immediately);
  bool IsOpening() const { return mOpenness < 1.0f && mDirection == 1.0f; }
  bool IsOpen() const { return mOpenness == 1.0f; }
  bool IsClosing() const { return mOpenness > 0.0f && mDirection == -1.0f; }
  bool IsClosed() const { return mOpenness == 0.0f; }
  // One fade step, the frame and the title bar; 1 when the fade is at rest.
  int Draw();

  // Text in the shared 16-bit buffer (overwritten by the next call), as is,
  // or word number `word` of the word list.
  const unsigned short* T(const char* s);
  const unsigned short* T(const unsigned short* s) { return s; }
  const unsigned short* T(unsigned short word);

  VIVect2I RowCenter(int row);

  void DrawFrame(int x, int row, int width, int rows, unsigned int flags);
  void DrawFrameVScroll(int x, int row, int width, int rows, float position);
  void DrawVScroll(VIVect2I pos, int length, float position, unsigned int flags);
  void DrawHScroll(int x, int row, int width, float position, unsigned int flags);
  void DrawProgress(int x, int row, int width, float fraction);
  void TickR(int x, int row, bool pulse);
  void TickU(int x, int row, bool pulse);
  void TickD(int x, int row, bool pulse);
  float TickPulse() const;
  void ResetTickPulse();

  const VIColor32F& Color(VIUICOLOR c) const { return mColors[c]; }
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  int TitleOffset() const { return mTitleOffset; }
  int Initialised() const { return mInitialised; }
  float Openness() const { return mOpenness; }
  const char* Title() const { return mTitle; }
  int Left() const { return mCentre.x - (mWidth >> 1); }
  int Top() const { return mCentre.y - (mHeight >> 1); }
  // Where text of a row is vertically centred.
  int RowY(int row);

 private:
  int lineHeight();
  // 1 - (1 - openness)^2: the fade's alpha.
  float fadeAlpha() const;
  void tick(int piece, int x, int row, bool pulse, int back);

  VIUI* mUI = nullptr;
  VIVect2I mOrigin;
  VIVect2I mCentre;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mTitleOffset = 0;
  int32_t mRows = 0;
  int32_t mInitialised = 0;
  float mOpenness = 0.0f;
  float mDirection = 0.0f;
  char mTitle[256] = {};
  VIColor32F mColors[3];
  uint64_t mPulseStart = 0;
  int32_t mStyle = 0;
};
