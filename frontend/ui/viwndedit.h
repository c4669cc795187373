// The on-screen keyboard: a framed panel with a title, the text being edited
// in a few wrapped rows with a blinking caret, a drawn keyboard (the current
// layout of its key map) with a key cursor the pad moves, and a line of
// button prompts. The user chooses keys with the pad or types straight on a
// USB keyboard. Accepting sends message 259 (with the two parameters) to the
// parent and cancelling 260; the window never closes itself: the parent
// reads the text, hides the window and takes the focus back.
//
// Owners construct it, call InitMe once and add it as a child; for each edit
// they set the capacity, title, display rows, text, centre, mode and, when
// needed, the parameters and the line-break and space switches, then give it
// the focus and show it (or keep the focus and pass it their keys). Gaining
// the focus clears the title and the transient editing state (key cursor,
// modifiers, pending dead key, held key); text, caret and layout stay.
//
// Compact mode: while a USB keyboard is attached and the options ask for
// the compact keyboard, the drawn keyboard is hidden and the pad keys that
// work it are ignored. The flag is shared by every keyboard window and set
// again at the start of each one's draw.
//
// VIWndEditHelp, a child, lists what the pad's buttons do; closing it
// (circle or Escape) sends 260 to the keyboard, which takes the focus back.
#pragma once

#include <cstdint>

#include "frontend/core/math/vivect.h"
#include "frontend/ui/vikeymap.h"
#include "frontend/ui/viuitables.h"
#include "frontend/ui/viuiwindow.h"
#include "frontend/ui/viwnd.h"

// Sent to the keyboard's parent: the text was accepted (p1, p2: the
// parameters), or editing was cancelled (0, 0).
constexpr int VIWNDEDIT_ACCEPT = 259;
constexpr int VIWNDEDIT_CANCEL = 260;

class VIWndEditHelp : public VIWnd {
 public:
  static constexpr int kWidth = 330;
  static constexpr int kRows = 7;
  static constexpr int kWordHint = 750;

  VIWndEditHelp() = default;
  ~VIWndEditHelp() override = default;

  int Init();
  void Free() {}
  void SetCenter(const VIVect2I& centre);
  const VIVect2I& Center() const { return mCenter; }
  const VIUIWindow& Frame() const { return mFrame; }

  void OnDrawSelf() override;
  void OnKeyUp(int key) override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

  // An icon and its word on one line of the list, relative to the frame's
  // top-left; nothing when the piece does not exist.
  void DrawPrompt(const VIVect2I& position, VIUITexId texture, const unsigned short* text);

 private:
  VIUIWindow mFrame;
  VIVect2I mCenter;
};

class VIWndEdit : public VIWnd {
 public:
  // The text display: one row record per character of capacity.
  struct Row {
    int32_t start = -1;  // offset of its first character; -1 for no row
    int16_t length = 0;  // characters, with the line feed or space that ended it
    int16_t broken = 0;  // 1 when a line feed or the width ended it
  };

  static constexpr int kPanelWidth = 422;
  static constexpr int kTitleChars = 64;  // 63 and the terminator
  static constexpr int kDefaultCapacity = 64;
  // A row is wrapped once its characters are this wide.
  static constexpr int kWrapWidth = 359;
  static constexpr float kRepeatFirst = 0.45f;
  static constexpr float kRepeatNext = 0.05f;
  static constexpr int kBlinkCounts = 500;
  // UI sounds.
  static constexpr int kSoundCancel = 8;
  static constexpr int kSoundRefused = 9;
  static constexpr int kSoundDone = 11;
  static constexpr int kSoundHelp = 15;
  // Words of the prompt line.
  static constexpr int kWordShift = 905;
  static constexpr int kWordEnter = 906;
  static constexpr int kWordDone = 909;
  static constexpr int kWordCancel = 753;

  VIWndEdit();
  ~VIWndEdit() override;

  int InitMe();

  // Capacity in characters, the terminator included (at least 1): the text
  // empties and can then hold n - 1 characters.
  void SetMaxTextLen(int n);
  int MaxTextLen() const { return mCapacity; }
  // Cut to capacity - 1 characters; the caret goes to the end.
  void SetText(const unsigned short* text);
  void SetText(const char* text);
  void ClearText();
  const unsigned short* GetText() const { return mText; }
  int TextLength() const;
  // Resets the editing state, then takes at most 63 characters.
  void SetTitle(const char* title);
  void SetTitle(const unsigned short* title);
  const unsigned short* Title() const { return mTitle; }

  void SetDisplayRows(int rows) { mDisplayRows = rows; }
  int DisplayRows() const { return mDisplayRows; }
  void EnableCr(int on) { mCrEnabled = on; }
  int IsCrEnabled() const { return mCrEnabled; }
  void EnableSp(int on) { mSpEnabled = on; }
  int IsSpEnabled() const { return mSpEnabled; }
  // 0 plain text, 1 every character shown as "*".
  void SetMode(int mode) { mMode = mode; }
  int Mode() const { return mMode; }
  void SetParam1(int p) { mParam1 = p; }
  void SetParam2(int p) { mParam2 = p; }
  void ClearParams() { mParam1 = mParam2 = 0; }
  int Param1() const { return mParam1; }
  int Param2() const { return mParam2; }

  // The panel centred on c for the display rows in force now.
  void SetCenter(const VIVect2I& c);
  void SetLeftTop(const VIVect2I& p) { mPosition = p; }
  VIVect2I UL() const { return mPosition; }
  VIVect2I LR() const { return VIVect2I(mPosition.x + mSize.x, mPosition.y + mSize.y); }
  const VIVect2I& Size() const { return mSize; }

  int CaretOffset() const { return mCaret; }
  // Clamped to the text; whether the caret moved.
  bool SetCaretOffset(int offset);
  void ResetBlink();

  // ---- state ----
  VIKeyMap& KeyMap() { return mKeyMap; }
  const VIKeyMap& KeyMap() const { return mKeyMap; }
  int SetLayout(VIKeyMap::LAYOUT layout) { return mKeyMap.SetLayout(layout); }
  int CursorRow() const { return mCursorRow; }
  int CursorColumn() const { return mCursorColumn; }
  void SetCursor(int row, int column);
  int Shift() const { return mShift; }
  int Caps() const { return mCaps; }
  int Alt() const { return mAlt; }
  int PendingDeadKey() const { return mPendingDeadKey; }
  int HeldKey() const { return mHeldKey; }
  VIWndEditHelp* Help() const { return mHelp; }
  static int CompactKeyboard() { return sCompactKeyboard; }

  // ---- keys ----
  // The character of a key under the modifiers (caps lock applied).
  unsigned short FilteredKeyCode(const VIKeyInfo* key) const;
  // The accent of a dead key under the modifiers, else 0.
  int IsDead(const VIKeyInfo* key) const;
  bool KeyInfoValid(const VIKeyInfo* key) const;
  // The pending accent followed by c, or 0 when they do not combine.
  static unsigned short CombineDeadkey(unsigned short accent, unsigned short c);
  // Acts on the key under the key cursor.
  void SelectKey();
  // One step of the key cursor over the current layout (sound 11).
  void MoveCursor(int dx, int dy);

  // ---- editing; each says whether it changed anything ----
  bool Insert(unsigned short c);
  bool Backspace();
  bool Prev();
  bool Next();
  bool MoveCaretUp();
  bool MoveCaretDown();

  // ---- the text's rows ----
  void ComputeTextRows();
  // (column, row) of the caret in the rows; -1 (pos untouched) when no row
  // holds it.
  int GetCaretPos(VIVect2I* pos) const;
  int RowCount() const { return mRowCount; }
  Row TextRow(int r) const;
  int FirstVisibleRow() const { return mFirstVisibleRow; }

  void OnDrawSelf() override;
  void OnKeyUp(int key) override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

  // Parts of the draw.
  void DrawWindow();
  void DrawTextDisplay();
  void DrawKeyMap();
  void DrawKey(const VIKeyInfo* key, VIVect2I& pen, unsigned char state);
  void DrawPrompts();

 private:
  void resetEditState();
  void freeBuffers();
  void playSound(int id);
  void PlayActionSound(bool done);
  void tellParent(int message, intptr_t p1, intptr_t p2);
  // Width in the UI font of count characters from text (-1 when the font
  // lacks one of them, as the font measures).
  int textWidth(const unsigned short* text, int count);
  int fontHeight();
  // Left edge in tenths of a column's key in a row of the current layout.
  int keyLeft(int row, int column) const;
  bool keyEmpty(int row, int column) const { return mKeyMap.Code(row, column) == 0; }
  void verticalStep(int dy);
  void repeatStep();

  VIKeyMap mKeyMap;
  int32_t mParam1 = 0;
  int32_t mParam2 = 0;
  int32_t mShift = 0;
  int32_t mCaps = 0;
  VIVect2I mPosition{90, 90};
  VIVect2I mSize{0, 0};
  unsigned short mTitle[kTitleChars] = {};
  int32_t mCursorRow = 0;
  int32_t mCursorColumn = 0;
  int32_t mAlt = 0;
  int32_t mCrEnabled = 0;
  int32_t mSpEnabled = 1;
  int32_t mDisplayRows = 2;
  int32_t mPendingDeadKey = 0;
  unsigned short* mText = nullptr;
  // As many characters again: a row's copy as drawn.
  unsigned short* mRowCopy = nullptr;
  int32_t mCapacity = 0;
  Row* mRows = nullptr;
  int32_t mRowCount = 0;
  int32_t mFirstVisibleRow = 0;
  int32_t mCaret = 0;
  int32_t mLayoutChosen = 0;
  int32_t mDesiredX = -1;
  VIWndEditHelp* mHelp = nullptr;
  uint64_t mLastFrameTime = 0;
  int32_t mHeldKey = 0;
  float mRepeatTimer = 0.0f;
  int32_t mMode = 0;
  uint64_t mBlinkTime = 0;
  // Used when no storage could be had: capacity 1, always empty.
  unsigned short mNoText[2] = {};
  Row mNoRow[1];

  static int32_t sCompactKeyboard;
};
