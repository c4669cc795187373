/*
 * Keeps its own copy of a long text, cuts it into rows that refer to it by index, and draws the
 * rows in view inside a scrolling frame. A pending text is copied by SetText at the next draw,
 * which marks the rows stale; the same draw rebuilds them and returns to the top before anything
 * reads them. Key presses scroll at once and start a countdown that later draws turn into repeats.
 * Gaining the focus rebuilds the frame but leaves the text and the scroll position alone.
 */
#include "frontend/ui/viwndeula.h"

#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vistring.h"
#include "frontend/game/vilobbywindow.h"
#include "frontend/ui/viui.h"

namespace {

const unsigned short kHintFormat[] = {'|', 'c', ' ', '%', 'S', 0};

// A row is drawn from a buffer of this many characters.
constexpr int kRowChars = VIUIWindow::kLineChars;

}  // namespace

VIWndEula::~VIWndEula() { Free(); }

int VIWndEula::Init() {
  mText = nullptr;
  mRowsDirty = 1;
  void* probe = VIMemAlloc(kBufferBytes);
  if (!probe) return -1;
  VIMemFree(probe);
  return 0;
}

int VIWndEula::SetText(const unsigned short* text, int length) {
  // The old copy goes before the new one is made, so the argument must not point into mText. If
  // the allocation fails, mText stays null and the next rebuild yields no rows.
  VIMemFree(mText);
  mText = nullptr;
  if (length < 0) length = 0;
  mText = static_cast<unsigned short*>(VIMemAlloc((static_cast<size_t>(length) + 1) * sizeof *mText));
  if (mText) {
    for (int i = 0; i < length; ++i) mText[i] = text[i] == 9 ? ' ' : text[i];
    mText[length] = 0;
  }
  mRowsDirty = 1;
  return 1;
}

void VIWndEula::releasePending() {
  VIMemFree(pendingText);
  pendingText = nullptr;
  pendingLength = 0;
  newText = 0;
}

void VIWndEula::SetPendingText(unsigned short* text, int length) {
  // Frees the earlier pending text before storing the new pointer, so a pointer that is still
  // pending must not be passed again.
  releasePending();
  pendingText = text;
  pendingLength = length;
  newText = text ? 1 : 0;
}

void VIWndEula::Free() {
  VIMemFree(mText);
  mText = nullptr;
  releasePending();
}

void VIWndEula::scroll(bool moves, int by) {
  if (moves) mTopRow += by;
  if (UI()) UI()->SoundPlay(moves ? kSoundStep : kSoundRefused);
}

void VIWndEula::Up() { scroll(mTopRow > 0, -1); }
// The last top row is the row count less 20: 50 rows stop at 30, and a text of 20 rows or fewer
// does not scroll.
void VIWndEula::Down() { scroll(mTopRow < mRowCount - kVisibleRows, 1); }

void VIWndEula::ComputeTextRows() {
  for (Row& r : mRows) r = Row();
  mRowCount = 0;
  VIUI* ui = UI();
  if (!mText || !ui) return;
  const int limit = mFrame.Width() - 100;
  VIFont& font = ui->Font();
  auto add = [&](int start, int length, int broken) {
    mRows[mRowCount].start = start;
    mRows[mRowCount].length = static_cast<int16_t>(length);
    mRows[mRowCount].broken = static_cast<int16_t>(broken);
    ++mRowCount;
  };
  int start = 0, lastSpace = -1, width = 0;
  int i = 0;
  while (mText[i] && mRowCount < kMaxRows) {
    unsigned short c = mText[i];
    // Changed in the text itself, so a carriage return is drawn as a space and can end a row like
    // one.
    if (c == 13) c = mText[i] = ' ';
    if (c == 10) {
      add(start, i + 1 - start, 1);
      start = ++i;
      lastSpace = -1;
      width = 0;
      continue;
    }
    if (c == ' ' && i > 0) lastSpace = i;
    // The width of the row's characters before this one. The font's width
    // of a text is the sum of its characters', so it grows by one each step.
    const bool full = i - start >= kRowChars - 1;
    // The i > start test gives every row at least one character; without it a break could leave
    // the scan where it was.
    if ((width > limit || full) && i > start) {
      // Breaks after the last space, or before this character if the row has none. With a space at
      // 5 and the limit passed at 9, the row takes 0 to 5 and the scan goes back to 6 to measure
      // that word again.
      int next = lastSpace >= start ? lastSpace + 1 : i;
      add(start, next - start, 1);
      start = i = next;
      lastSpace = -1;
      width = 0;
      continue;
    }
    width += font.GetCharacterWidth(ui->Raster(), ui->Dictionary(), c);
    ++i;
  }
  // The last row, when no line feed ended it. A text that ends in a line feed gets no empty row
  // after it.
  if (mText[i] == 0 && i > start && mRowCount < kMaxRows) add(start, i - start, 0);
}

void VIWndEula::OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) {
  if (message != VIWND_CHANGEFOCUS || p2 != VIWndParam(this)) return;
  mFrame.Close(true);
  mFrame.Init(UI(), VIVect2I(0, 0), VIVect2I(320, 256), 600, 22, 0);
  if (UI()) mFrame.SetTitle(mFrame.T(static_cast<unsigned short>(kWordTitle)));
  mFrame.Open(false);
  mSelection = 0;
}

void VIWndEula::OnKeyUp(int) { mRepeatCountdown = 0; }

void VIWndEula::OnKeyDown(int key) {
  mRepeatCountdown = 0;
  VIUI* ui = UI();
  switch (key) {
    case VIKEY_CROSS:
    case VIKEY_CIRCLE:
      if (ui) ui->SoundPlay(kSoundAccept);
      // The set-up program keeps a terms window without an application.
      if (auto* app = static_cast<VILobbyApp*>(GetAppPtr())) app->EulaComplete(1);
      break;
    case VIKEY_DPAD_LEFT:
      if (mSelection == 1) {
        if (ui) ui->SoundPlay(kSoundStep);
        mSelection = 0;
        mFrame.ResetTickPulse();
      }
      break;
    case VIKEY_DPAD_RIGHT:
      if (mSelection == 0) {
        if (ui) ui->SoundPlay(kSoundStep);
        mSelection = 1;
        mFrame.ResetTickPulse();
      }
      break;
    case VIKEY_DPAD_UP:
      mRepeatCountdown = kRepeatFirst;
      mRepeatDirection = -1;
      Up();
      break;
    case VIKEY_DPAD_DOWN:
      mRepeatCountdown = kRepeatFirst;
      mRepeatDirection = 1;
      Down();
      break;
    default:
      break;
  }
}

void VIWndEula::OnDrawSelf() {
  // Done before the checks below, so a pending text is taken in even while the frame is not ready.
  if (newText) {
    if (pendingText) SetText(pendingText, pendingLength);
    releasePending();
  }
  VIUI* ui = UI();
  if (!ui || !mFrame.Initialised()) return;
  if (mRowsDirty) {
    ComputeTextRows();
    mRowsDirty = 0;
    mTopRow = 0;
  }
  if (mRepeatCountdown > 0 && --mRepeatCountdown == 0) {
    mRepeatCountdown = kRepeatNext;
    if (mRepeatDirection < 1)
      Up();
    else
      Down();
  }
  ui->Begin2D();
  mFrame.Draw();
  const int w = mFrame.Width();
  // Runs from 0 at the top to 1 at the bottom: 50 rows with row 15 on top give 15 / 30 = 0.5. The
  // test also avoids dividing by zero at exactly 20 rows.
  const float position =
      mRowCount > kVisibleRows ? static_cast<float>(mTopRow) / static_cast<float>(mRowCount - kVisibleRows) : 0.0f;
  mFrame.DrawFrameVScroll(40, 0, w - 80, kVisibleRows, position);
  unsigned short line[kRowChars];
  for (int k = 0; k < kVisibleRows && mTopRow + k < mRowCount; ++k) {
    const Row& r = mRows[mTopRow + k];
    if (r.start < 0) break;
    // A space met just as a row is full still joins it, making kRowChars characters; the cut drops
    // that space to leave room for the terminator.
    int n = r.length < kRowChars - 1 ? r.length : kRowChars - 1;
    for (int j = 0; j < n; ++j) line[j] = mText[r.start + j];
    line[n] = 0;
    mFrame.Text(line, 40, k, VIUICOLOR_BLACK, 0);
  }
  unsigned short hint[128];
  VIString::snprintf16(hint, sizeof hint, kHintFormat, mFrame.T(static_cast<unsigned short>(kWordHint)));
  mFrame.Text(hint, w / 2 - 40, 21, mSelection == 0 ? VIUICOLOR_DARKBLUE : VIUICOLOR_BLACK, 0);
  ui->End2D();
}
