// An immediate-mode form element for application code: a button, a text
// field, a check box or a combo box, each a plain record with a label, a
// position and a value that the caller draws once a frame with Render. While
// it is rendered as focused it animates towards its focused look (15 frames,
// 30 for a button) and back when it is not.
//
// A combo box offers a list of texts (the caller keeps them alive) or a
// range of numbers; VIWndCombo is the window that shows its open list, moves
// through it with up and down, and tells its parent (message 308) when cross
// chose an option or triangle left the list.
#pragma once

#include <cstdint>

#include "frontend/core/math/vivect.h"
#include "frontend/ui/viwnd.h"

class VIUI;

// Sent to the combo list window's parent when the list closes.
constexpr int VIWNDCOMBO_CLOSED = 308;

enum VIWIDGETTYPE : int32_t {
  VIWIDGET_NONE = 0,
  VIWIDGET_BUTTON = 1,
  VIWIDGET_EDIT = 2,
  VIWIDGET_CHECKBOX = 3,
  VIWIDGET_COMBO = 4,
};

class VIWidget {
 public:
  static constexpr int kLabelChars = 32;  // 31 and the terminator
  static constexpr int kFitChars = 128;   // FitString's buffer, the terminator included
  static constexpr int kMaxVisibleRows = 3;
  static constexpr int kFocusSteps = 30;
  // Flags.
  static constexpr unsigned int kMasked = 0x1;       // a text field shows "*" characters
  static constexpr unsigned int kNumberRange = 0x2;  // a combo box offers numbers
  static constexpr unsigned int kCentreLabel = 0x4;  // a button centres its label

  VIWidget() = default;
  ~VIWidget() = default;

  int InitButton(const unsigned short* label, VIVect2I position, int width, unsigned int flags);
  int InitEdit(const unsigned short* label, int labelX, VIVect2I position, int width, unsigned int flags);
  int InitCheckbox(const unsigned short* label, int labelX, VIVect2I position);
  int InitCombo(const unsigned short* label, int labelX, VIVect2I position, int width,
                const unsigned short** options, int count, int selection);
  int InitCombo(const unsigned short* label, int labelX, VIVect2I position, int width, int first, int last,
                int selection);
  // Releases the text field's value.
  void Free();
  void Reset() { mFocusStep = 0; }

  VIWIDGETTYPE Type() const { return mType; }
  const unsigned short* Label() const { return mLabel; }
  void SetLabel(const unsigned short* label);
  const unsigned short* Value() const { return mValue; }
  // A null text is ignored; otherwise the value becomes a copy.
  void SetValue(const unsigned short* text);
  int State() const { return mState; }
  void SetState(int state) { mState = state; }
  int Selection() const { return mState; }
  void SetSelection(int selection) { mState = selection; }
  int OptionCount() const { return mOptionCount; }
  int ListSelection() const { return mListSelection; }
  // Clamped to the options.
  void SetListSelection(int i);
  int FirstVisible() const { return mFirstVisible; }
  int VisibleRows() const { return mVisibleRows; }
  int Error() const { return mError; }
  void SetError(int error) { mError = error; }
  int FocusStep() const { return mFocusStep; }
  unsigned int Flags() const { return mFlags; }
  const VIVect2I& Position() const { return mPosition; }
  int Width() const { return mWidth; }

  void Render(VIUI* ui, int focused);
  // The open list of a combo box; nothing for the other types.
  void RenderOverlay(VIUI* ui);
  // Where the caller draws a selection tick for the widget.
  VIVect2I TickPos(VIUI* ui) const;
  // The text cut at its end to fit maxWidth (nothing fits a negative
  // width), its characters shown as "*" when mask is set, in a buffer the
  // next call overwrites.
  static const unsigned short* FitString(VIUI* ui, const unsigned short* text, int maxWidth, int mask);

  // The text an option shows (its text or its number), in a buffer the next
  // call overwrites; empty for an option that does not exist.
  const unsigned short* OptionText(int option) const;

 private:
  void initCommon(VIWIDGETTYPE type, const unsigned short* label, int labelX, VIVect2I position, int width,
                  unsigned int flags);
  int labelLeft(VIUI* ui) const;
  // The box's left edge, drawn further left as the focus grows.
  int shiftedX() const { return mPosition.x + ((-mFocusStep) >> 1); }

  VIWIDGETTYPE mType = VIWIDGET_NONE;
  unsigned short mLabel[kLabelChars] = {};
  VIVect2I mPosition{0, 0};
  int32_t mWidth = 0;
  int32_t mLabelX = 0;
  unsigned short* mValue = nullptr;
  int32_t mState = 0;
  int32_t mError = 0;
  uint32_t mFlags = 0;
  int32_t mVisibleRows = 0;
  int32_t mListSelection = 0;
  int32_t mFirstVisible = 0;
  int32_t mFocusStep = 0;
  const unsigned short** mOptions = nullptr;
  int32_t mFirstNumber = 0;
  int32_t mOptionCount = 0;
};

class VIWndCombo : public VIWnd {
 public:
  VIWndCombo() = default;
  ~VIWndCombo() override = default;

  // The list starts at the widget's selection; 0.
  int Init(VIWidget* widget);
  void Free() {}
  VIWidget* Widget() const { return mWidget; }
  void OnSelect() {}

  void OnDrawSelf() override;
  void OnKeyUp(int key) override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

 private:
  VIWidget* mWidget = nullptr;
};
