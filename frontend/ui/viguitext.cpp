/*
 * Draws a string value kept in a data model and lets the player edit it with the page window's
 * keyboard. OnKeyDown hands the current value to the keyboard; the accept message comes back
 * through HandleEvent, which writes the model and reports an action, and the next Render reads the
 * model again. Unless the value is wrapped, drawValue takes its characters from composeValue,
 * which relies on fittedLength for the cut. A button draws the same way but answers the cross key
 * by opening a page, reporting an action, or both.
 */
#include "frontend/ui/viguitext.h"

#include <cstring>

#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vistring.h"
#include "frontend/ui/viuiwindow.h"
#include "frontend/ui/viwndedit.h"

char* VIGUIStrDup(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text);
  char* copy = static_cast<char*>(VIMemAlloc(n + 1));
  // n + 1 takes the terminator along; a failed allocation gives null, just as null text does.
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

VIGUIText::VIGUIText(const char* name, VIGUIPageWindow* renderer) : VIGUIText(name, GUITYPE_TEXT, renderer) {}

VIGUIText::VIGUIText(const char* name, GUIType type, VIGUIPageWindow* renderer)
    : VIGUIObject(name, type, renderer) {
  // The model must be a VIGUIStringDataModel, because GetStringDataModel casts mDataModel without
  // a check.
  mDataModel = new VIGUIStringDataModel;
}

VIGUIText::~VIGUIText() = default;

void VIGUIText::SetEditLabel(const char* label) {
  if (label) mEditLabel.SetString(label);
}

void VIGUIText::SetMaxChars(int n) {
  // -1 and 0 are stored as they are; KeyboardLimit turns both into the default of 128.
  if (n < -1) return;
  mMaxChars = n > kMaxCharsCap ? kMaxCharsCap : n;
}

int VIGUIText::fittedLength(const char* text, int maxWidth) {
  int length = static_cast<int>(std::strlen(text));
  VIUI* u = ui();
  if (!u || maxWidth < 0) return length;
  VIFont& font = u->Font();
  // The font's widths are sums of its characters' widths, so the width is
  // kept as characters come off instead of measuring the text again.
  int width = font.GetStringWidth(u->Raster(), u->Dictionary(), text);
  // At least one character is kept, however narrow the field. With characters 10 pixels wide,
  // "ABCD" in 25 pixels goes 40, 30, 20 and gives 2.
  while (length > 1 && width > maxWidth) {
    --length;
    width -= font.GetCharacterWidth(u->Raster(), u->Dictionary(), VIString::char8to16(text[length]));
  }
  return length;
}

char* VIGUIText::GetFittedString(const char* text, int maxWidth) {
  if (!text) return nullptr;
  if (!ui()) return nullptr;
  char* copy = VIGUIStrDup(text);
  if (!copy) return copy;
  // The cut is made in the copy, so the caller's text stays whole.
  copy[fittedLength(copy, maxWidth)] = 0;
  return copy;
}

bool VIGUIText::composeValue(unsigned short* out, int size, bool stepDots) {
  const char* value = GetStringDataModel() ? GetStringDataModel()->GetString() : nullptr;
  if (!value || size < 1) return false;
  if (!ui()) return false;
  // The fitted part goes straight into out (drawn every frame: no copy is
  // made), leaving room for the three dots.
  const int length = fittedLength(value, GetWidth() - 10);
  const int room = (size > 3 ? size - 3 : size) / 2;
  if (room == 0) return true;
  int k = 0;
  for (; k + 1 < room && k < length; ++k) out[k] = mPasswordMode ? '*' : VIString::char8to16(value[k]);
  out[k] = 0;
  if (mEllipses) {
    // The counter runs from 0 to 120, one step a draw: no dots below 30, one below 60, two below
    // 90, then three until it wraps.
    if (stepDots && ++mEllipsisCounter >= 121) mEllipsisCounter = 0;
    const int dots = mEllipsisCounter < 30 ? 0 : mEllipsisCounter < 60 ? 1 : mEllipsisCounter < 90 ? 2 : 3;
    int n = VIString::strlen16(out);
    for (int i = 0; i < dots && n + 1 < size; ++i) out[n++] = '.';
    out[n] = 0;
  }
  return true;
}

// Composes without stepping the dots, so asking for the text does not disturb the animation that
// drawing drives.
int VIGUIText::DrawnText(unsigned short* out, int size) {
  if (!composeValue(out, size, false)) {
    if (size > 0) out[0] = 0;
    return 0;
  }
  return VIString::strlen16(out);
}

void VIGUIText::drawValue() {
  VIUI* u = ui();
  VIGUIStringDataModel* model = GetStringDataModel();
  const char* value = model ? model->GetString() : nullptr;
  if (!u || !value) return;
  VIFont& font = u->Font();
  VIRaster* raster = u->Raster();
  VIDictionary* dict = u->Dictionary();
  int tx = GetX(), ty = GetY();
  if (mAlignment == VIGUIALIGN_CENTER) {
    tx = GetX() + GetWidth() / 2 - font.GetStringWidth(raster, dict, value) / 2;
    ty = GetY() + GetHeight() / 2 - font.GetHeight(raster, dict) / 2;
  }
  VIColor32F colour = IsSelected() ? mRollColor : mTextColor;
  colour.a = 1.0f;
  font.SetTextColor(colour);
  if (mWrapMode) {
    const int fontHeight = font.GetHeight(raster, dict);
    // Without a font there is no row height to lay the value out by.
    if (fontHeight > 0) {
      VIUIWindow box;
      // The row count is the whole font heights that fit: a field 70 high with a font of 20 gets 3
      // rows.
      box.Init(u, VIVect2I(0, 0), VIVect2I(GetX() + GetWidth() / 2, GetY() + GetHeight() / 2), GetWidth(),
               GetHeight() / fontHeight, 0);
      box.TextBox(box.T(value), 0, 0, GetWidth(), GetHeight() / fontHeight, colour, 0);
    }
  } else {
    unsigned short fixed[1024];
    unsigned short* text = fixed;
    int size = 1024;
    const size_t length = std::strlen(value);
    // Up to 1020 characters, the text, three dots and terminator fit the 1024 units on the stack;
    // 1021 would need 1025, so the buffer comes from the heap.
    if (length >= 1021) {
      size = static_cast<int>(length) + 4;
      text = static_cast<unsigned short*>(VIMemAlloc(static_cast<size_t>(size) * sizeof *text));
    }
    if (text && composeValue(text, size, true)) {
      // The two half-transparent black copies go first so that the text lands on top of them.
      if (mShadow) {
        font.SetTextColor(VIColor32F(0, 0, 0, 0.5f));
        font.DrawString(raster, dict, text, tx + 1, ty + 1);
        font.DrawString(raster, dict, text, tx + 2, ty + 2);
        font.SetTextColor(colour);
      }
      font.DrawString(raster, dict, text, tx, ty);
    }
    if (text != fixed) VIMemFree(text);
  }
  font.SetTextColor(VIColor32F(1, 1, 1, 1));
}

void VIGUIText::Render(float f) {
  VIGUIStringDataModel* model = GetStringDataModel();
  // Without a value even the base class's Render is skipped.
  if (!ui() || !model || !model->GetString()) return;
  VIGUIObject::Render(f);
  drawValue();
}

int VIGUIText::OnKeyDown(int key) {
  if (key != VIKEY_CROSS && key != 13) return 0;
  VIGUIPageWindow* window = GetGUIRenderer();
  VIWndEdit* kb = window ? window->GetWndEdit() : nullptr;
  VIGUIStringDataModel* model = GetStringDataModel();
  if (!kb || !model) return 0;
  // The keyboard forgets its title when it gains the focus, so it is
  // given the focus first and set up after.
  window->SetActiveWindow(kb);
  window->SetFocus(kb, true);
  kb->SetVisible(true);
  kb->SetMode(mPasswordMode ? 1 : 0);
  kb->SetMaxTextLen(KeyboardLimit());
  const char* label = mEditLabel.GetString();
  kb->SetTitle(label && *label ? label : "");
  if (model->GetString()) kb->SetText(model->GetString());
  return 0;
}

int VIGUIText::HandleEvent(VIWnd* from, int message, int, int) {
  VIGUIPageWindow* window = GetGUIRenderer();
  VIWndEdit* kb = window && ui() ? window->GetWndEdit() : nullptr;
  VIGUIStringDataModel* model = GetStringDataModel();
  if (!kb || !model) return 0;
  // The model is written before ActionOccured, so whatever reacts to the action can read the new
  // value.
  if (message == VIWNDEDIT_ACCEPT) {
    kb->SetVisible(false);
    char text[kMaxValueChars + 1];
    VIString::str16to8(text, sizeof text, kb->GetText());
    model->SetString(text);
    window->SetActiveWindow(window);
    window->SetFocus(window, true);
    // "EditAccept:" is 11 characters, and the twelfth byte is for the terminator. A field named
    // "Nick" reports "EditAccept:Nick".
    char action[12 + kVIGUINameBytes];
    VIString::snprintf(action, sizeof action, "EditAccept:%s", GetName());
    window->ActionOccured(action);
  } else if (message == VIWNDEDIT_CANCEL && from == kb) {
    kb->SetVisible(false);
    window->SetActiveWindow(window);
    window->SetFocus(window, true);
  }
  return 1;
}

// ---- button -------------------------------------------------------------------------------

VIGUIButton::VIGUIButton(const char* name, VIGUIPageWindow* renderer) : VIGUIText(name, GUITYPE_BUTTON, renderer) {}

VIGUIButton::~VIGUIButton() {
  VIMemFree(mNextPage);
  VIMemFree(mAction);
}

void VIGUIButton::SetNextPage(const char* page) {
  // Null clears the page: the old copy goes, VIGUIStrDup returns null and OnKeyDown then opens
  // nothing.
  VIMemFree(mNextPage);
  mNextPage = VIGUIStrDup(page);
}

void VIGUIButton::SetAction(const char* action) {
  VIMemFree(mAction);
  mAction = VIGUIStrDup(action);
}

int VIGUIButton::OnKeyDown(int key) {
  if (key != VIKEY_CROSS) return 0;
  VIGUIPageWindow* window = GetGUIRenderer();
  if (!window) return 0;
  VIUI* u = ui();
  // Page and action are independent: with both set, the page is added first, then the action is
  // reported, each with its own sound.
  if (mNextPage) {
    if (u) u->SoundPlay(13);
    window->AddPage(mNextPage);
  }
  if (mAction) {
    if (u) u->SoundPlay(13);
    window->ActionOccured(mAction);
  }
  return 0;
}
