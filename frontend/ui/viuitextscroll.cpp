/*
 * Draws one line of text in a one-row window, shifting it a little on each call when it is wider
 * than the box. Init comes first, because it stores the box width that decides between drawing in
 * place and scrolling. For a wide line, TextScroll has move() update the offset, then draws under
 * a temporary viewport that it puts back afterwards.
 */
#include "frontend/ui/viuitextscroll.h"

#include "frontend/core/render/viraster.h"
#include "frontend/ui/viui.h"

int VIUITextScroll::Init(VIUI* ui, const VIVect2I& centre, int width, int windowStyle, VIScrollStyle scrollStyle) {
  mBoxWidth = width;
  mScrollStyle = scrollStyle;
  return VIUIWindow::Init(ui, VIVect2I(0, 0), centre, width, 1, windowStyle);
}

int VIUITextScroll::Reset() {
  mDirection = 1;
  mDelay = kDelay;
  mOffset = 0;
  return 0;
}

// Called once per drawn frame. Back and forth, a 300 pixel text in a 200 pixel box travels between
// offsets 0 and -100. It rests 29 calls at 0 and the 30th moves it to -2; between the ends neither
// branch runs, so mDirection keeps its value.
void VIUITextScroll::move(int textWidth) {
  if (mScrollStyle == VISCROLL_CONTINUOUS) {
    // Off, the text runs on until it rests just right of the box.
    if (!mOn && mOffset == mBoxWidth) return;
    mOffset -= kStep;
    if (mOffset + textWidth < 0 || mOffset > mBoxWidth) mOffset = mBoxWidth;
    return;
  }
  if (mScrollStyle != VISCROLL_BACK_AND_FORTH) return;
  if (mOffset + textWidth <= mBoxWidth) {
    // The end is in view: wait, then go back.
    if (--mDelay > 0) {
      mDirection = 0;
    } else {
      mDirection = 1;
      mDelay = kDelay;
    }
  } else if (mOffset >= 0) {
    // At the start: wait, then go; switched off, stay.
    --mDelay;
    // Only this branch reads mOn, so a scroll switched off midway still finishes its trip back to
    // the start.
    if (!mOn) {
      mDirection = 0;
      mDelay = kDelay;
    } else if (mDelay > 0) {
      mDirection = 0;
    } else {
      mDirection = -1;
      mDelay = kDelay;
    }
  }
  mOffset += kStep * mDirection;
  if (mOffset < mBoxWidth - textWidth) mOffset = mBoxWidth - textWidth;
  if (mOffset > 0) mOffset = 0;
}

int VIUITextScroll::TextScroll(const unsigned short* text, const VIColor32F& colour, unsigned int flags) {
  VIUI* ui = UI();
  if (!ui) return -1;
  if (!text) return 0;
  const int tw = TextWidth(text);
  VIRaster* raster = ui->Raster();
  int saved[4] = {0, 0, 0, 0};
  if (raster) raster->GetViewport(saved[0], saved[1], saved[2], saved[3]);
  if (tw <= mBoxWidth) {
    // A later wide text then starts at offset 0 with the full wait.
    Reset();
    int x = Left();
    if (flags & kTextCentred)
      x = Centre().x - tw / 2;
    else if (flags & kTextRight)
      x = Left() + mBoxWidth - tw;
    DrawTextInternal(text, x, Centre().y - 2, colour, flags);
    return 0;
  }
  move(tw);
  if (raster) {
    // Drawing is now relative to the window's top-left corner and clipped
    // to it.
    raster->Viewport(Centre().x - Width() / 2, Centre().y - Height() / 2, Centre().x + Width() / 2,
                     Centre().y + Height() / 2);
  }
  unsigned short piece[kPieceChars + 1];
  int length = 0;
  while (text[length]) ++length;
  int x = mOffset;
  for (int at = 0; at <= length; at += kPieceChars) {
    int n = length - at < kPieceChars ? length - at : kPieceChars;
    for (int k = 0; k < n; ++k) piece[k] = text[at + k];
    piece[n] = 0;
    // 23 is RowY(0) measured from the top of an untitled window: 18 + 5.
    DrawTextInternal(piece, x, 23, colour, flags);
    x += TextWidth(piece);
  }
  if (raster) raster->Viewport(saved[0], saved[1], saved[2], saved[3]);
  return 0;
}

int VIUITextScroll::TextScroll(const unsigned short* text, VIUICOLOR colour, unsigned int flags) {
  return TextScroll(text, Color(colour), flags);
}
