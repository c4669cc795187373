/*
 * Keeps a window's rectangle, title and fade, and draws its frame, field boxes, bars and pointers.
 * Init comes first, since it supplies the UI that measuring and drawing go through. Open and Close
 * only choose the fade's direction, or jump to its end; each Draw then moves mOpenness one step,
 * and the other drawing methods take their alpha from it. Vertical placement goes through RowY, so
 * a change to the title offset or line height moves the rows and what is drawn on them together.
 */
#include "frontend/ui/viuiwindow.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "frontend/core/base/vistring.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/ui/viui.h"

namespace {

// The fade steps, as the single-precision floats the fade was tuned with.
const float kOpenStep = std::bit_cast<float>(0x3E199999u);   // 0.14999999
// Just under 0.2, so five steps down from 1 leave 2^-24 and the sixth Draw reaches 0.
const float kCloseStep = std::bit_cast<float>(0x3E4CCCCCu);  // 0.19999999

constexpr VIAlphaBlendMode kBlend = VIAlphaBlendAlpha;

// The shared buffer of T(const char*).
unsigned short sTextBuffer[2048];

VIUIFrameParam outerSet() {
  return VIUIFrameParam{{{36, 0}, {37, 0}, {36, 1}, {42, 1}, {36, 1}, {37, 0}, {36, 0}, {42, 0}}};
}
VIUIFrameParam innerSet() {
  return VIUIFrameParam{{{44, 0}, {45, 0}, {46, 0}, {52, 0}, {50, 0}, {49, 0}, {48, 0}, {47, 0}}};
}
VIUIFrameParam panelSet() {
  return VIUIFrameParam{{{101, 0}, {102, 0}, {103, 0}, {104, 1}, {106, 0}, {102, 2}, {105, 0}, {104, 0}}};
}
VIUIFrameParam fieldSet() {
  return VIUIFrameParam{{{101, 0}, {102, 0}, {103, 0}, {104, 0}, {106, 0}, {102, 0}, {105, 0}, {104, 0}}};
}

}  // namespace

int VIUIWindow::lineHeight() { return mUI->Font().GetHeight(mUI->Raster(), mUI->Dictionary()) - 4; }

// Row 0 lies 23 pixels below the top without a title (18 + 5) and 29 with one (24 + 5).
int VIUIWindow::RowY(int row) { return Top() + mTitleOffset + lineHeight() * row + 5; }

// Eases the fade while keeping its ends: openness 0.5 gives 0.75, 0 gives 0 and 1 gives 1.
float VIUIWindow::fadeAlpha() const { return 1.0f - (1.0f - mOpenness) * (1.0f - mOpenness); }

// The 36 pixels are the 18 pixel title offset above the rows and as much below. mUI has to be set
// before lineHeight() is called. Openness and title text are left alone, but height and title
// offset are overwritten, so SetTitle belongs after Init.
int VIUIWindow::Init(VIUI* ui, const VIVect2I& origin, const VIVect2I& centre, int width, int rows, int style) {
  mUI = ui;
  mOrigin = origin;
  mCentre = centre;
  mWidth = width;
  mHeight = rows * lineHeight() + 36;
  mTitleOffset = 18;
  mRows = rows;
  mStyle = style;
  SetUiColors();
  mInitialised = 1;
  return 0;
}

// With no title offset, row 0 starts 5 pixels below the top.
int VIUIWindow::Init(VIUI* ui, const VIVect2I& origin, const VIVect2I& centre, const VIVect2I& size, int style) {
  mUI = ui;
  mOrigin = origin;
  mCentre = centre;
  mWidth = size.x;
  mHeight = size.y;
  mTitleOffset = 0;
  mRows = 0;
  mStyle = style;
  SetUiColors();
  mInitialised = 1;
  return 0;
}

void VIUIWindow::SetUiColors() {
  mColors[VIUICOLOR_BLACK] = VIColor32F(0.0f, 0.0f, 0.0f, 1.0f);
  mColors[VIUICOLOR_DARKBLUE] = VIColor32F(10.0f / 255.0f, 50.0f / 255.0f, 70.0f / 255.0f, 1.0f);
  mColors[VIUICOLOR_MIDTONE] = VIColor32F(102.0f / 255.0f, 102.0f / 255.0f, 102.0f / 255.0f, 1.0f);
}

void VIUIWindow::SetTitle(const char* title) {
  const int offset = title ? 24 : 18;
  // Takes out twice the old offset and adds twice the new one, so repeated calls don't pile up: 18
  // to 24 adds 12, and a second title adds 0. The window is placed by its centre, so it grows both
  // up and down.
  mHeight += (title ? 48 : 36) - 2 * mTitleOffset;
  mTitleOffset = offset;
  if (!title) {
    mTitle[0] = 0;
    return;
  }
  std::strncpy(mTitle, title, sizeof mTitle - 1);
  mTitle[sizeof mTitle - 1] = 0;
}

void VIUIWindow::SetTitle(const unsigned short* title) {
  if (!title) {
    // The cast picks the char overload; a bare nullptr would fit both.
    SetTitle(static_cast<const char*>(nullptr));
    return;
  }
  char narrow[256];
  VIString::str16to8(narrow, sizeof narrow, title);
  SetTitle(narrow);
}

// Openness is kept unless immediate, so reopening during a close carries on from the current
// value.
void VIUIWindow::Open(bool immediately) {
  mDirection = 1.0f;
  if (immediately) mOpenness = 1.0f;
}

void VIUIWindow::Close(bool immediately) {
  mDirection = -1.0f;
  if (immediately) mOpenness = 0.0f;
}

// A direction of 0, as before the first Open, counts as closing. From closed, opening takes seven
// calls: six steps reach about 0.9 and the seventh is clamped to 1.
int VIUIWindow::Draw() {
  if (mDirection > 0.0f) {
    mOpenness += kOpenStep;
    if (mOpenness > 1.0f) mOpenness = 1.0f;
  } else {
    mOpenness -= kCloseStep;
    if (mOpenness < 0.0f) mOpenness = 0.0f;
  }
  const float a = fadeAlpha();
  const int left = Left(), top = Top();
  const VIVect2I inner(left + 10, top + 10);
  switch (mStyle) {
    case 0:
      // The fill goes first so that the border is drawn over its edges.
      mUI->BlitFillFrame(inner, VIVect2I(mWidth - 19, mHeight - 20), innerSet(), 35, kBlend, a, 1);
      mUI->BlitFrame(VIVect2I(left, top), VIVect2I(mWidth, mHeight), outerSet(), kBlend, a, 1);
      break;
    case 1:
      mUI->BlitFillFrame(inner, VIVect2I(mWidth - 20, mHeight - 20), panelSet(), 61, kBlend, 0.75f * a, 1);
      break;
    case 2:
      mUI->BlitRect(51, inner, VIVect2I(mWidth - 19, mHeight - 20), kBlend, a);
      mUI->BlitFrame(VIVect2I(left, top), VIVect2I(mWidth, mHeight), outerSet(), kBlend, a, 1);
      break;
    default:
      break;
  }
  // An empty title that isn't null draws no bar, yet SetTitle still reserves the room for one.
  if (mTitle[0]) {
    const int barWidth = mUI->Font().GetStringWidth(mUI->Raster(), mUI->Dictionary(), mTitle) + 50;
    mUI->BlitBar(mTitle, VIColor32F(1.0f, 1.0f, 1.0f, a), VIVect2I(mCentre.x - barWidth / 2, top - 11), 33, 34,
                 barWidth, kBlend, a, 3, 1);
  }
  // Comparing floats exactly works here because the clamps above store exactly 0 or 1.
  return (mOpenness == 0.0f || mOpenness == 1.0f) ? 1 : 0;
}

// The buffer is shared by all windows, so two results can't be held at once. Null gives an empty
// text.
const unsigned short* VIUIWindow::T(const char* s) {
  VIString::str8to16(sTextBuffer, sizeof sTextBuffer, s ? s : "");
  return sTextBuffer;
}

const unsigned short* VIUIWindow::T(unsigned short word) { return mUI->GetWord(word); }

VIVect2I VIUIWindow::RowCenter(int row) { return VIVect2I(mCentre.x - 8, RowY(row)); }

// The box reaches 4 pixels past the content on either side. With a line height of 16, three rows
// make it 52 pixels high, or 48 without the bottom margin.
void VIUIWindow::DrawFrame(int x, int row, int width, int rows, unsigned int flags) {
  const VIVect2I pos(Left() + x - 4, RowY(row) - 7);
  const VIVect2I size(width + 8, rows * lineHeight() + ((flags & kNoBottomMargin) ? 0 : 4));
  mUI->StretchBlitEx(61, pos, size, kBlend, mOpenness * 0.1f);
  mUI->BlitFrame(pos, size, fieldSet(), VIAlphaBlendOpaque, mOpenness, 1);
  if (flags & kSideArrows) {
    const int y = pos.y + size.y / 2 - 8;
    const float pulse = TickPulse();
    mUI->BlitEx(128, VIVect2I(pos.x - 10 - 3, y), kBlend, pulse, 0);
    mUI->BlitEx(128, VIVect2I(pos.x + size.x + 3, y), kBlend, pulse, 1);
  }
}

void VIUIWindow::DrawFrameVScroll(int x, int row, int width, int rows, float position) {
  DrawFrame(x, row, width, rows, 0);
  // A position outside 0 to 1 leaves out the whole bar, while DrawVScroll itself would leave out
  // only the thumb. The bar takes the top and height that DrawFrame uses for flags 0.
  if (position >= 0.0f && position <= 1.0f)
    DrawVScroll(VIVect2I(Left() + x + width, RowY(row) - 7), rows * lineHeight() + 4, position, 0);
}

void VIUIWindow::DrawVScroll(VIVect2I pos, int length, float position, unsigned int /*flags*/) {
  mUI->BlitVertBar(pos, 81, 83, 82, length, kBlend, mOpenness);
  if (position >= 0.0f && position <= 1.0f) {
    // The thumb travels the length less 15: at 0.5 in a bar of 115 it sits 50 pixels down.
    const int dy = static_cast<int>(position * static_cast<float>(length - 15));
    mUI->BlitEx(84, VIVect2I(pos.x - 1, pos.y + dy), kBlend, mOpenness, 0);
  }
}

void VIUIWindow::DrawHScroll(int x, int row, int width, float position, unsigned int flags) {
  const VIVect2I p(Left() + x, RowY(row) - 4);
  mUI->BlitBar("", VIColor32F(0, 0, 0, 0), p, 165, 164, width, kBlend, mOpenness, 0, 1);
  if (flags & kSideArrows) {
    const float pulse = TickPulse();
    mUI->BlitEx(128, VIVect2I(p.x - 10 - 3, p.y - 3), kBlend, pulse, 0);
    mUI->BlitEx(128, VIVect2I(p.x + width + 3, p.y - 3), kBlend, pulse, 1);
  }
  // The position is used as given, so the thumb stays on the bar only for 0 to 1; 0.25 of a 113
  // pixel bar gives 25.
  const int dx = static_cast<int>(position * static_cast<float>(width - 13));
  mUI->BlitEx(166, VIVect2I(p.x + dx, p.y), kBlend, mOpenness, 0);
}

void VIUIWindow::DrawProgress(int x, int row, int width, float fraction) {
  const int fh = lineHeight() + 4;
  const VIVect2I pos(Left() + x - 4, RowY(row) - 7);
  const VIVect2I size(width + 8, fh - 4);
  mUI->StretchBlitEx(61, pos, size, kBlend, mOpenness * 0.1f);
  mUI->BlitFrame(pos, size, fieldSet(), VIAlphaBlendOpaque, mOpenness, 1);
  // The fill starts 3 pixels below the box's top and is 4 pixels less than a line high. Its width
  // is the fraction of the content width, so callers keep the fraction within 0 to 1.
  const int y0 = RowY(row) - 4;
  const VIVect2I rect[2] = {VIVect2I(Left() + x, y0),
                            VIVect2I(Left() + x + static_cast<int>(static_cast<float>(width) * fraction), y0 + fh - 8)};
  const VIColor32F blue(0.0f, 0.0f, 0.8f, 1.0f);
  mUI->FillRectangle(rect, &blue);
}

// The piece is drawn `back` pixels left of x. Without a pulse its alpha is 1 whatever the fade.
void VIUIWindow::tick(int piece, int x, int row, bool pulse, int back) {
  mUI->BlitEx(piece, VIVect2I(Left() + x - back, RowY(row) - 5), kBlend, pulse ? TickPulse() : 1.0f, 0);
}

void VIUIWindow::TickR(int x, int row, bool pulse) { tick(89, x, row, pulse, 16); }
void VIUIWindow::TickU(int x, int row, bool pulse) { tick(90, x, row, pulse, 8); }
void VIUIWindow::TickD(int x, int row, bool pulse) { tick(87, x, row, pulse, 8); }

// sin(t + pi/2) is cos(t), so the pulse starts at the full fade alpha, reaches 0 after about 314
// timer units and is full again at about 628. It depends only on the timer and the window's state,
// so pointers drawn at the same moment pulse together.
float VIUIWindow::TickPulse() const {
  const float e = fadeAlpha();
  float t = 0.01f * static_cast<float>(VITimer::GetTime() - mPulseStart);
  if (t > 6.283185f) t -= 6.283185f;
  return e * (std::sin(t + 1.5707963f) * 0.5f + 0.5f);
}

// Restarts the cycle at its brightest point.
void VIUIWindow::ResetTickPulse() { mPulseStart = VITimer::GetTime(); }
