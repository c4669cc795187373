/*
 * Implements a pick list and an on/off button driven by key presses. The combo box keeps two
 * things apart: the highlighted index, which the up and down keys move, and the value in its
 * string model, which changes when the highlight is taken with the cross key or an option is set
 * directly. Opening the pop-up first looks up the current value among the options, so the
 * highlight starts there. Render works out how many rows fit, and the scrolling code relies on
 * that count when the highlight moves. The toggle only flips its model and draws a mark over its
 * image while the state is on.
 */
#include "frontend/ui/viguicombo.h"

#include <cstring>

#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vistring.h"

// A list-mode box starts open and stays so, because OnKeyDown returns before the lines that close
// the pop-up.
VIGUIComboBox::VIGUIComboBox(const char* name, VIGUIPageWindow* renderer, bool listMode)
    : VIGUIText(name, GUITYPE_COMBO, renderer), mPopupOpen(listMode), mListMode(listMode) {}

VIGUIComboBox::~VIGUIComboBox() {
  Clear();
  VIMemFree(mAction);
}

void VIGUIComboBox::SetAction(const char* action) {
  VIMemFree(mAction);
  mAction = VIGUIStrDup(action);
}

// Counts n down while walking the list, so the cost grows with n. A negative n or one past the end
// gives null, which SetValue and takeHighlighted rely on to ignore a bad index.
const char* VIGUIComboBox::GetOption(int n) const {
  if (n < 0) return nullptr;
  for (VIListPos p = mOptions.Begin(); p != mOptions.End(); p = mOptions.Next(p), --n)
    if (n == 0) return mOptions[p];
  return nullptr;
}

// The list holds copies that the box owns until Clear frees them; a copy the list did not accept
// is freed at once.
void VIGUIComboBox::AddOption(const char* text) {
  if (!text) return;
  char* copy = VIGUIStrDup(text);
  if (!copy) return;
  if (mOptions.Add(copy) == -1) {
    VIMemFree(copy);
    return;
  }
  if (mListMode && mOptions.Size() == 1) SetValue(0);
}

void VIGUIComboBox::SetValue(int n) {
  const char* text = GetOption(n);
  if (!text) return;
  mSelectedIndex = n;
  GetStringDataModel()->SetString(text);
}

// With the index at -1, a later move down by 1 lands on option 0, while a move up gives -2 and is
// refused.
void VIGUIComboBox::Clear() {
  for (VIListPos p = mOptions.Begin(); p != mOptions.End(); p = mOptions.Next(p)) VIMemFree(mOptions[p]);
  mOptions.Clear();
  mSelectedIndex = -1;
}

void VIGUIComboBox::scrollIntoView() {
  if (mSelectedIndex < mFirstVisible) mFirstVisible = mSelectedIndex;
  // With 3 visible rows starting at 0, selecting option 3 exceeds 0 + 3 - 1, so the first visible
  // row becomes 1 and rows 1 to 3 show.
  if (mSelectedIndex > mFirstVisible + mVisibleRows - 1) mFirstVisible = mSelectedIndex - mVisibleRows + 1;
}

void VIGUIComboBox::reportSelection() {
  VIGUIPageWindow* window = GetGUIRenderer();
  if (!window) return;
  // The prefix takes 21 characters and a name at most 31, so with the terminator 53 of the 56
  // bytes are used.
  char action[24 + kVIGUINameBytes];
  VIString::snprintf(action, sizeof action, "ModifyComboSelection:%s", GetName());
  window->ActionOccured(action);
}

void VIGUIComboBox::ModifySelection(int delta) {
  const int n = mSelectedIndex + delta;
  if (n >= 0 && n < mOptions.Size()) {
    mSelectedIndex = n;
    scrollIntoView();
  }
  // Reported even when the move was refused at either end of the list.
  reportSelection();
}

// With duplicate options the first match wins. Without a match the selection stays and nothing is
// reported.
void VIGUIComboBox::UpdateSelectedIndex() {
  const char* value = GetStringDataModel()->GetString();
  if (!value) return;
  int n = 0;
  for (VIListPos p = mOptions.Begin(); p != mOptions.End(); p = mOptions.Next(p), ++n) {
    if (std::strcmp(mOptions[p], value) == 0) {
      mSelectedIndex = n;
      scrollIntoView();
      reportSelection();
      return;
    }
  }
}

void VIGUIComboBox::takeHighlighted() {
  const char* text = GetOption(mSelectedIndex);
  if (text) GetStringDataModel()->SetString(text);
}

int VIGUIComboBox::OnKeyDown(int key) {
  if (!GetGUIRenderer()) return 0;
  if (!mPopupOpen && !mListMode) {
    if (key != VIKEY_CROSS) return 0;
    UpdateSelectedIndex();
    mPopupOpen = true;
    return 1;
  }
  if (key == VIKEY_DPAD_UP || key == VIKEY_DPAD_DOWN) {
    ModifySelection(key == VIKEY_DPAD_UP ? -1 : 1);
    return 1;
  }
  if (mListMode) {
    if (key != VIKEY_CROSS) return 0;
    takeHighlighted();
    if (mAction) GetGUIRenderer()->ActionOccured(mAction);
    return 1;
  }
  if (key == VIKEY_CROSS) {
    takeHighlighted();
    mPopupOpen = false;
  } else if (key == VIKEY_CIRCLE) {
    // Closing this way leaves the model's value alone; the moved highlight is matched to the value
    // again at the next opening.
    mPopupOpen = false;
  }
  // While the pop-up is open, keys with no effect on it also return 1.
  return 1;
}

void VIGUIComboBox::Render(float f) {
  VIUI* u = ui();
  if (!u) return;
  VIFont& font = u->Font();
  VIRaster* raster = u->Raster();
  VIDictionary* dict = u->Dictionary();
  const int fontHeight = font.GetHeight(raster, dict);
  // Without a font there are no rows to lay the list out by.
  if (fontHeight <= 0) return;
  // Whole rows only: a height of 75 with a 16-pixel font gives 4. Set before the closed box
  // returns, so the count is ready when the pop-up opens and scrolls.
  mVisibleRows = mPopupHeight / fontHeight;
  if (!mListMode) VIGUIText::Render(f);
  if (!mPopupOpen) return;
  const int bx = GetX() + GetImageOffsetX(), by = GetY() + GetImageOffsetY();
  const int pw = mPopupWidth == -1 ? GetWidth() : mPopupWidth;
  const int ph = mPopupHeight;
  const int top = by + GetHeight();
  const VIVect2I rect[2] = {VIVect2I(bx, top), VIVect2I(bx + pw, top + ph)};
  const VIColor32F shade(0.5f, 0.5f, 0.5f, 0.5f);
  u->FillRectangle(rect, &shade);
  const VIUIFrameParam frame = {{{101, 0}, {102, 0}, {103, 0}, {104, 0}, {106, 0}, {102, 0}, {105, 0}, {104, 0}}};
  u->BlitFrame(VIVect2I(bx, top), VIVect2I(pw, ph), frame, VIAlphaBlendAlpha, GetAlpha(), 1);
  VIListPos p = mOptions.Begin();
  for (int i = 0; i < mFirstVisible && p != mOptions.End(); ++i) p = mOptions.Next(p);
  int rowY = GetY() + GetHeight() + 5;
  for (int row = 0, index = mFirstVisible; row < mVisibleRows && p != mOptions.End();
       ++row, ++index, p = mOptions.Next(p), rowY += fontHeight) {
    const char* text = mOptions[p];
    // The loop header still advances the row, so an empty option leaves a blank line.
    if (!text || !*text) continue;
    VIColor32F colour = index == mSelectedIndex ? GetRollColor() : GetTextColor();
    font.SetTextColor(colour);
    // Texts of 1024 characters or more are drawn uncut; shorter ones are fitted to the panel width
    // less 16 pixels, in a copy freed here.
    if (std::strlen(text) >= 1024) {
      font.DrawString(raster, dict, text, GetX(), rowY);
    } else if (char* fitted = GetFittedString(text, pw - 16)) {
      font.DrawString(raster, dict, fitted, GetX(), rowY);
      VIMemFree(fitted);
    }
  }
  font.SetTextColor(VIColor32F(1, 1, 1, 1));
  const int options = mOptions.Size();
  // This test also keeps the divisor for r below at 1 or more.
  if (options > mVisibleRows) {
    const int right = bx + pw;
    const VIVect2I track[2] = {VIVect2I(right - 10, top + 3), VIVect2I(right - 5, top + ph - 3)};
    const VIColor32F trackColour(0.7f, 0.7f, 0.7f, 1.0f);
    u->FillRectangle(track, &trackColour);
    // The thumb shrinks as more rows are hidden: 10 options, 4 rows and a height of 75 give 75 / 7
    // = 10 pixels.
    int thumb = ph / (options - mVisibleRows + 1);
    if (thumb < 2) thumb = 2;
    const float r = static_cast<float>(mFirstVisible) / static_cast<float>(options - mVisibleRows);
    // Blends between the two ends of the track by r: 0 puts the thumb at top + 3, and 1 puts its
    // lower edge at the track's end.
    const int thumbTop = static_cast<int>(static_cast<float>(top + ph - 3 - thumb) * r +
                                          static_cast<float>(top + 3) * (1.0f - r));
    const VIVect2I thumbRect[2] = {VIVect2I(right - 10, thumbTop), VIVect2I(right - 5, thumbTop + thumb)};
    const VIColor32F black(0, 0, 0, 1);
    u->FillRectangle(thumbRect, &black);
  }
}

// ---- toggle -------------------------------------------------------------------------------

VIGUIToggleButton::VIGUIToggleButton(const char* name, VIGUIPageWindow* renderer)
    : VIGUIObject(name, GUITYPE_TOGGLE, renderer) {
  // The base destructor deletes the model. GetToggleDataModel casts without a check, so mDataModel
  // must hold this type.
  mDataModel = new VIGUIToggleDataModel;
}

// Returns 0 even when the state was flipped.
int VIGUIToggleButton::OnKeyDown(int key) {
  if ((key == VIKEY_CROSS || key == 13) && GetToggleDataModel()) GetToggleDataModel()->Toggle();
  return 0;
}

void VIGUIToggleButton::Render(float f) {
  VIUI* u = ui();
  if (!u || !GetToggleDataModel()) return;
  // Drawn first so the mark lies on top, and so a slide step has already moved X when the mark's
  // position is read.
  VIGUIObject::Render(f);
  if (GetToggleDataModel()->GetToggleState() && mToggleTexture != 0)
    u->Blit(mToggleTexture, VIVect2I(GetX() + GetImageOffsetX(), GetY() + GetImageOffsetY()));
}
