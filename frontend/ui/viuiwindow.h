// The framed panel that screens, message boxes and dialogs draw their
// content in: a rectangle centred on a point, in one of three frame styles
// with an optional title bar, fading in when opened and out when closed,
// with rows of the UI font and field boxes, scroll bars, a progress bar and
// pulsing pointer ticks laid out on those rows.
//
// Text in a window is 16-bit and may carry inline codes: "|" and one
// character draws a small icon or pointer in the line ("|x" the cross
// button, "|q" a pulsing right pointer, ...), dims the rest of the line
// ("|-"), restores the colour's alpha ("|+") or stands for a literal "|"
// ("||"); any other code is dropped. TextBox breaks such text into the rows
// of a box after the last space that still fits (inside a word only when
// the word alone is too wide), and can centre or right-align each line,
// cut the last row with "...", show every character as "*" and start at a
// later line to scroll.
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/math/vivect.h"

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
  // TextBox flags; bits 24 to 31 hold the number of laid-out lines to skip
  // before the first one drawn.
  static constexpr unsigned int kTextShadow = 0x01;
  static constexpr unsigned int kTextEllipsis = 0x02;
  static constexpr unsigned int kTextFramed = 0x04;  // a field box first, with DrawFrame's flags
  static constexpr unsigned int kTextCentred = 0x08;
  static constexpr unsigned int kTextRight = 0x10;
  static constexpr unsigned int kTextMasked = 0x80;
  static constexpr int kTextFirstLineShift = 24;
  // Lays out only: nothing drawn, no frame, mask, ellipsis or skipped lines.
  static constexpr unsigned int kTextCount = 0xFFFFFFFFu;
  // Each laid-out line is measured and drawn from a buffer of this many
  // characters (the terminator included); a longer line is cut.
  static constexpr int kLineChars = 512;
  // TextWidth measures texts shorter than this; longer ones measure 0.
  static constexpr int kMeasuredChars = 1024;
  // The most lines CountLines reports.
  static constexpr int kCountedLines = 256;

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

  // ---- text ----
  // One line at content x on a row, fading with the window; the lines drawn.
  int Text(const unsigned short* text, int x, int row, const VIColor32F& colour, unsigned int flags);
  int Text(const unsigned short* text, int x, int row, VIUICOLOR colour, unsigned int flags);
  // Word-wrapped text in a box `width` pixels wide and `rows` rows high
  // whose first row is `row`; the lines drawn (laid out, when counting).
  int TextBox(const unsigned short* text, int x, int row, int width, int rows, const VIColor32F& colour,
              unsigned int flags);
  int TextBox(const unsigned short* text, int x, int row, int width, int rows, VIUICOLOR colour, unsigned int flags);
  // The lines (at most kCountedLines) the text takes in a box of that width.
  int CountLines(const unsigned short* text, int width);
  // Width in pixels of text with inline codes.
  int TextWidth(const unsigned short* text);
  // One line with its left edge at x and its vertical centre at y.
  void DrawTextInternal(const unsigned short* text, int x, int y, const VIColor32F& colour, unsigned int flags);
  // Shortens a line of a kLineChars buffer so that it and "..." fit in
  // width, and appends "...".
  void AppendEllipsis(unsigned short* line, int width);
  // min(count, size) characters "*", unterminated.
  static void CopyAsteriks(unsigned short* buffer, int size, int count);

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
  VIUI* UI() const { return mUI; }
  const VIVect2I& Centre() const { return mCentre; }
  int Style() const { return mStyle; }
  int Left() const { return mCentre.x - (mWidth >> 1); }
  int Top() const { return mCentre.y - (mHeight >> 1); }
  // Where text of a row is vertically centred.
  int RowY(int row);

 private:
  int lineHeight();
  // The line buffer holding characters [from, to) of text, or as many "*".
  static void copyLine(unsigned short* line, const unsigned short* text, int from, int to, bool masked);
  void drawLine(const unsigned short* line, int left, int row, int width, const VIColor32F& colour,
                unsigned int flags);
  int fontWidth(const unsigned short* text);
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
