/*
 * Runs a lobby page of widgets and the message dialog derived from it. The page owns its widgets
 * in a list sorted by depth, while the grid only borrows pointers to them, so one widget can fill
 * several cells. A key press goes first to the widget in the current cell, and what that leaves
 * moves the selection or goes back. Named values are reached by finding the widget and checking
 * its type before a cast. Init has to come first: without a renderer, drawing and key presses do
 * nothing. The dialog replaces both with its own scrolling text window.
 */
#include "frontend/ui/viguipage.h"

#include <cstring>
#include <new>

#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vistring.h"
#include "platform/log.h"

// ---- selection grid -----------------------------------------------------------------------

VIGUISelectionGrid::~VIGUISelectionGrid() {
  freeCells();
  mColumns = mRows = -1;
  mColumn = mRow = 0;
}

// Frees the column arrays and then the array that points to them, but not the widgets, which
// belong to the page. mColumns must still be the size the cells were made with, so callers reset
// the sizes only afterwards.
void VIGUISelectionGrid::freeCells() {
  if (mCells) {
    for (int c = 0; c < mColumns; ++c) VIMemFree(mCells[c]);
    VIMemFree(mCells);
  }
  mCells = nullptr;
}

bool VIGUISelectionGrid::Init(int columns, int rows) {
  // The old cells go while mColumns still describes them. A refused size then leaves an empty 0 x
  // 0 grid, not the earlier one.
  freeCells();
  mColumns = mRows = 0;
  mColumn = mRow = 0;
  if (columns < 0 || rows < 0 || columns > kMaxCells || rows > kMaxCells) return false;
  mColumns = columns;
  mRows = rows;
  if (columns == 0 || rows == 0) return true;
  mCells = static_cast<VIGUIObject***>(VIMemAlloc(static_cast<size_t>(columns) * sizeof *mCells));
  if (!mCells) {
    mColumns = mRows = 0;
    return false;
  }
  // Cleared before the columns are allocated, so that after a failure part way freeCells meets
  // null, not garbage, in the columns not reached.
  std::memset(mCells, 0, static_cast<size_t>(columns) * sizeof *mCells);
  for (int c = 0; c < columns; ++c) {
    mCells[c] = static_cast<VIGUIObject**>(VIMemAlloc(static_cast<size_t>(rows) * sizeof **mCells));
    if (!mCells[c]) {
      freeCells();
      mColumns = mRows = 0;
      return false;
    }
    std::memset(mCells[c], 0, static_cast<size_t>(rows) * sizeof **mCells);
  }
  return true;
}

VIGUIObject* VIGUISelectionGrid::Cell(int column, int row) const {
  if (!mCells || column < 0 || row < 0 || column >= mColumns || row >= mRows) return nullptr;
  return mCells[column][row];
}

void VIGUISelectionGrid::AddObject(VIGUIObject* widget, int column, int row) {
  if (!widget || !mCells || column < 0 || row < 0 || column >= mColumns || row >= mRows) return;
  mCells[column][row] = widget;
  if (column == mColumn && row == mRow) widget->SetSelected(true);
}

VIGUIObject* VIGUISelectionGrid::GetSelectedObject() const { return Cell(mColumn, mRow); }

void VIGUISelectionGrid::SelectObject(const char* name) {
  if (!name || mColumns <= 0 || !mCells) return;
  VIGUIObject* old = GetSelectedObject();
  // Columns are the outer loop, so of two widgets with the same name the one further left wins,
  // and within a column the upper one. A name not found leaves the selection alone.
  for (int c = 0; c < mColumns; ++c) {
    for (int r = 0; r < mRows; ++r) {
      VIGUIObject* w = mCells[c][r];
      if (w && std::strcmp(w->GetName(), name) == 0) {
        mColumn = c;
        mRow = r;
        w->SetSelected(true);
        if (old && old != w) old->SetSelected(false);
        return;
      }
    }
  }
}

// Moves the current cell for a direction key, then compares the widgets, not the positions, before
// and after. A step between two cells of the same widget therefore returns 1, yet mColumn or mRow
// keeps its new value.
int VIGUISelectionGrid::HandleKeyPress(int key) {
  if (!mCells) return 2;
  if (key != VIKEY_DPAD_DOWN && key != VIKEY_DPAD_UP && key != VIKEY_DPAD_LEFT && key != VIKEY_DPAD_RIGHT) return 2;
  VIGUIObject* before = Cell(mColumn, mRow);
  switch (key) {
    case VIKEY_DPAD_DOWN:
      if (mRow + 1 < mRows) {
        if (Cell(mColumn, mRow + 1)) {
          ++mRow;
        } else {
          // With nothing directly below, the next row is searched to the left. The loop runs on to
          // column 0, so the leftmost filled cell is taken: from column 3, with columns 0 and 2
          // filled below, the selection goes to column 0.
          int found = -1;
          for (int c = mColumn - 1; c >= 0; --c)
            if (Cell(c, mRow + 1)) found = c;
          if (found >= 0) {
            mColumn = found;
            ++mRow;
          }
        }
      }
      break;
    case VIKEY_DPAD_UP:
      if (mRow - 1 >= 0 && Cell(mColumn, mRow - 1)) --mRow;
      break;
    case VIKEY_DPAD_LEFT:
      // A widget entered in several adjacent cells is left in one move.
      while (mColumn - 1 >= 0 && Cell(mColumn - 1, mRow)) {
        VIGUIObject* from = Cell(mColumn, mRow);
        --mColumn;
        // With A in column 0 and B in columns 1 to 3, a press in column 3 passes 2 and 1, still B,
        // and stops at 0, the first cell with another widget.
        if (Cell(mColumn, mRow) != from) break;
      }
      break;
    case VIKEY_DPAD_RIGHT:
      if (mColumn + 1 < mColumns && Cell(mColumn + 1, mRow)) ++mColumn;
      break;
  }
  VIGUIObject* after = Cell(mColumn, mRow);
  if (after == before) return 1;
  if (before) before->SetSelected(false);
  if (after) after->SetSelected(true);
  return 0;
}

// ---- page ---------------------------------------------------------------------------------

VIGUIPage::VIGUIPage() { InternalInit(); }

VIGUIPage::VIGUIPage(const char* name) {
  InternalInit();
  SetName(name);
}

void VIGUIPage::InternalInit() {
  std::memset(mName, 0, sizeof mName);
  mRenderer = nullptr;
  mSelector = nullptr;
  mSelectorX = mSelectorY = -1;
  mSelectorAlpha = 1.0f;
  mSelectorAlphaStep = 0.03f;
}

VIGUIPage::~VIGUIPage() {
  hostPrintf("Page destructor for %s\n", mName);
  // A widget must be in this list only once, or it is deleted twice. The grid, destroyed after
  // this body, still holds the pointers but frees only its arrays.
  for (VIListPos p = mObjects.Begin(); p != mObjects.End(); p = mObjects.Next(p)) delete mObjects[p];
  mObjects.Clear();
  delete mSelector;
  mSelector = nullptr;
  mRenderer = nullptr;
  std::memset(mName, 0, sizeof mName);
}

bool VIGUIPage::Init(VIGUIPageWindow* renderer, int columns, int rows) {
  mRenderer = renderer;
  return mGrid.Init(columns, rows);
}

void VIGUIPage::SetName(const char* name) {
  std::memset(mName, 0, sizeof mName);
  if (name) VIString::strcpy8(mName, sizeof mName, name);
}

void VIGUIPage::SetSelector(VIGUIObject* marker) {
  if (mSelector && mSelector != marker) delete mSelector;
  mSelector = marker;
  if (!marker) return;
  marker->SetSelectEffect(VIGUISELECT_FOLLOW);
  marker->SetAlphaFadeVal(0.05f);
}

void VIGUIPage::AddGUIObject(VIGUIObject* widget) {
  if (!widget) return;
  // Finds the first widget with a greater depth: with 1, 3, 5 in the list, a new 3 stops at the 5,
  // behind the older 3. Depths are compared only now, so a level changed later does not move the
  // widget.
  VIListPos p = mObjects.Begin();
  while (p != mObjects.End() && mObjects[p]->GetDepthLevel() <= widget->GetDepthLevel()) p = mObjects.Next(p);
  mObjects.Insert(widget, p);
}

void VIGUIPage::AddGUIObject(VIGUIObject* widget, int column, int row) {
  if (!widget) return;
  AddGUIObject(widget);
  mGrid.AddObject(widget, column, row);
}

VIGUIObject* VIGUIPage::GetObject(int n) const {
  for (VIListPos p = mObjects.Begin(); p != mObjects.End(); p = mObjects.Next(p), --n)
    if (n == 0) return mObjects[p];
  return nullptr;
}

VIGUIObject* VIGUIPage::GetObjectByName(const char* name) const {
  if (!name) return nullptr;
  for (VIListPos p = mObjects.Begin(); p != mObjects.End(); p = mObjects.Next(p))
    if (std::strcmp(mObjects[p]->GetName(), name) == 0) return mObjects[p];
  return nullptr;
}

void VIGUIPage::SelectObject(const char* name) { mGrid.SelectObject(name); }

namespace {

// Buttons are left out, though SetStringValue treats them as VIGUIText too; a button's text can be
// set by name but not read back through GetStringValue.
bool isTextual(const VIGUIObject* w) { return w && (w->GetGUIType() == GUITYPE_TEXT || w->GetGUIType() == GUITYPE_COMBO); }

}  // namespace

const char* VIGUIPage::GetStringValue(const char* name) const {
  VIGUIObject* w = GetObjectByName(name);
  if (!isTextual(w)) return nullptr;
  return static_cast<VIGUIText*>(w)->GetStringDataModel()->GetString();
}

void VIGUIPage::SetStringValue(const char* name, const char* value, bool ellipses) {
  VIGUIObject* w = GetObjectByName(name);
  if (!w || (!isTextual(w) && w->GetGUIType() != GUITYPE_BUTTON)) return;
  auto* text = static_cast<VIGUIText*>(w);
  text->GetStringDataModel()->SetString(value);
  text->SetEllipses(ellipses);
}

void VIGUIPage::SetStringValue(const char* name, const unsigned short* value, bool ellipses) {
  if (!value) {
    // The cast picks the 8-bit overload; a bare nullptr would fit both overloads equally and not
    // compile.
    SetStringValue(name, static_cast<const char*>(nullptr), ellipses);
    return;
  }
  char text[VIGUIText::kMaxValueChars + 1];
  VIString::str16to8(text, sizeof text, value);
  SetStringValue(name, text, ellipses);
}

bool VIGUIPage::GetBoolValue(const char* name) const {
  VIGUIObject* w = GetObjectByName(name);
  if (!w || w->GetGUIType() != GUITYPE_TOGGLE) return false;
  return static_cast<VIGUIToggleButton*>(w)->GetToggleDataModel()->GetToggleState();
}

void VIGUIPage::SetBoolValue(const char* name, bool state) {
  VIGUIObject* w = GetObjectByName(name);
  if (!w || w->GetGUIType() != GUITYPE_TOGGLE) return;
  static_cast<VIGUIToggleButton*>(w)->GetToggleDataModel()->SetToggleState(state);
}

void VIGUIPage::ClearComboValues(const char* name) {
  VIGUIObject* w = GetObjectByName(name);
  if (w && w->GetGUIType() == GUITYPE_COMBO) static_cast<VIGUIComboBox*>(w)->Clear();
}

void VIGUIPage::AddComboValue(const char* name, const char* value) {
  VIGUIObject* w = GetObjectByName(name);
  if (w && w->GetGUIType() == GUITYPE_COMBO) static_cast<VIGUIComboBox*>(w)->AddOption(value);
}

void VIGUIPage::SetLabelTextColor(const char* name, VIColor32F colour) {
  VIGUIObject* w = GetObjectByName(name);
  if (isTextual(w)) static_cast<VIGUIText*>(w)->SetTextColor(colour);
}

void VIGUIPage::Render() {
  VIUI* u = ui();
  if (!u) return;
  u->Begin2D();
  for (VIListPos p = mObjects.Begin(); p != mObjects.End(); p = mObjects.Next(p)) mObjects[p]->Render(1.0f);
  VIGUIObject* selected = mGrid.GetSelectedObject();
  if (mSelector && selected) {
    // Drawn after the widgets, so the marker lies on top. Each axis is decided separately: a fixed
    // x of 40 with y at -1 gives x 40 and the widget's own y.
    mSelector->SetPositionAbsolute(mSelectorX == -1 ? selected->GetX() : mSelectorX,
                                   mSelectorY == -1 ? selected->GetY() : mSelectorY);
    mSelector->Render(1.0f);
  }
  u->End2D();
  // The pulse advances once a frame. From 1.0 the first step reaches 1.03, is set back to 1.0 and
  // turns the step to -0.03; 24 frames later the value falls below 0.3 and turns again. Without
  // the clamp a value still out of range could flip the step twice.
  mSelectorAlpha += mSelectorAlphaStep;
  if (mSelectorAlpha > 1.0f) {
    mSelectorAlpha = 1.0f;
    mSelectorAlphaStep = -mSelectorAlphaStep;
  } else if (mSelectorAlpha < 0.3f) {
    mSelectorAlpha = 0.3f;
    mSelectorAlphaStep = -mSelectorAlphaStep;
  }
  if (mSelector) mSelector->SetAlphaTarget(mSelectorAlpha);
}

void VIGUIPage::OnKeyDown(int key) {
  VIUI* u = ui();
  if (!u) return;
  if (VIGUIObject* w = mGrid.GetSelectedObject())
    if (w->OnKeyDown(key) != 0) return;
  if (key == VIKEY_CIRCLE) {
    u->SoundPlay(8);
    mRenderer->GoBack();
    return;
  }
  const int moved = mGrid.HandleKeyPress(key);
  if (moved == 0) u->SoundPlay(11);
  else if (moved == 1) u->SoundPlay(9);
}

void VIGUIPage::OnKeyUp(int key) {
  if (VIGUIObject* w = mGrid.GetSelectedObject()) w->OnKeyUp(key);
}

int VIGUIPage::OnMessage(VIWnd* from, int message, int p1, int p2) {
  VIGUIObject* w = mGrid.GetSelectedObject();
  return w ? w->HandleEvent(from, message, p1, p2) : 0;
}

// ---- dialog -------------------------------------------------------------------------------

void VIGUIDropDirectives(unsigned short* dst, int size, const unsigned short* src) {
  if (!dst || size < 1) return;
  // The test n + 1 < size keeps a place for the terminator. "50%% of %5d left" comes out as "50%
  // of  left". A space counts as a flag, so a lone percent sign takes text with it: "100% sure"
  // gives "100ure".
  int n = 0;
  for (; src && *src && n + 1 < size; ++src) {
    if (*src != '%') {
      dst[n++] = *src;
      continue;
    }
    if (src[1] == '%') {
      dst[n++] = '%';
      ++src;
      continue;
    }
    // Flags, width, precision and length, then the conversion itself.
    const unsigned short* p = src + 1;
    while (*p && std::strchr("-+ #0123456789.*hlLqjzt", static_cast<int>(*p < 128 ? *p : 1))) ++p;
    // A directive cut off by the end of the text has no conversion to skip; going on would step
    // past the terminator, so the copy stops here.
    if (!*p) break;
    src = p;
  }
  dst[n] = 0;
}

VIGUIDialog::VIGUIDialog() = default;

VIGUIDialog::~VIGUIDialog() {
  mWindow.Free();
  std::memset(mText, 0, sizeof mText);
}

bool VIGUIDialog::Init(VIGUIPageWindow* renderer, int columns, int rows) {
  const bool ok = VIGUIPage::Init(renderer, columns, rows);
  std::memset(mText, 0, sizeof mText);
  VIUI* u = ui();
  if (u) {
    mLocked = false;
    mLineCount = 0;
    mFirstLine = 0;
    hostPrintf("qaq %lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(u)));
    mWindow.Init(u, VIVect2I(0, 0), VIVect2I(320, 200), 400, 11, 0);
    hostPrintf("qaq ok\n");
  }
  return ok;
}

void VIGUIDialog::SetText(const unsigned short* text, bool busy) {
  mBusy = busy;
  if (!text) return;
  VIString::strcpy16(mText, kTextChars, text);
  mLineCount = mWindow.Initialised() ? mWindow.CountLines(mText, 320) : 0;
  mFirstLine = 0;
}

void VIGUIDialog::SetText(const char* text, bool busy) {
  if (!text) {
    mBusy = busy;
    return;
  }
  unsigned short wide[kTextChars];
  VIString::str8to16(wide, kTextChars, text);
  SetText(wide, busy);
}

void VIGUIDialog::SetText(int word, bool busy) {
  VIUI* u = ui();
  if (!u) {
    mBusy = busy;
    return;
  }
  SetText(u->GetWord(word), busy);
}

void VIGUIDialog::Show(const char* title, const char* action) {
  if (title && *title) mWindow.SetTitle(title);
  // Cleared even without a new action, or Cross would report the action of the previous message.
  std::memset(mAction, 0, sizeof mAction);
  if (action) VIString::strcpy8(mAction, sizeof mAction, action);
  mWindow.Open(false);
}

void VIGUIDialog::Show(const unsigned short* title, const char* action) {
  char narrow[VIGUIText::kMaxValueChars + 1] = {};
  if (title) VIString::str16to8(narrow, sizeof narrow, title);
  Show(narrow, action);
}

void VIGUIDialog::Hide() { mWindow.Close(false); }

float VIGUIDialog::ScrollPosition() const {
  if (mLineCount <= kShownLines) return -1.0f;
  return static_cast<float>(mFirstLine) / static_cast<float>(mLineCount - kShownLines);
}

void VIGUIDialog::ShownText(unsigned short* out, int size) const {
  if (!out || size < 1) return;
  if (mBusy) {
    VIString::strcpy16(out, static_cast<unsigned>(size), mText);
    // Render counts from 0 to 120, so a dot is added every 30 frames up to three, and then they
    // start over.
    const int dots = mDotsCounter < 30 ? 0 : mDotsCounter < 60 ? 1 : mDotsCounter < 90 ? 2 : 3;
    int n = VIString::strlen16(out);
    for (int i = 0; i < dots && n + 1 < size; ++i) out[n++] = '.';
    out[n] = 0;
  } else {
    VIGUIDropDirectives(out, size, mText);
  }
}

void VIGUIDialog::Render() {
  VIUI* u = ui();
  if (!u) return;
  u->Begin2D();
  if (IsOpen()) {
    mWindow.Draw();
    const float position = ScrollPosition();
    if (++mDotsCounter >= 121) mDotsCounter = 0;
    mWindow.DrawFrameVScroll(20, 0, 360, 9, position);
    if (mText[0]) {
      unsigned short shown[kTextChars + 4];
      ShownText(shown, kTextChars + 4);
      mWindow.TextBox(shown, 20, 1, 370, kShownLines, VIColor32F(0, 0, 0, 1),
                      static_cast<unsigned int>(mFirstLine & 0xFF) << 24);
    }
    unsigned short prompt[256];
    VIString::strcpy16(prompt, 256, mWindow.T("|x "));
    VIString::strcat16(prompt, 256, u->GetWord(mLocked ? 753 : 1237));
    mWindow.Text(prompt, 153, 10, VIColor32F(0, 0, 0, 1), 0);
  }
  u->End2D();
}

void VIGUIDialog::OnKeyDown(int key) {
  VIUI* u = ui();
  if (!u) return;
  const bool disconnect = std::strcmp(mAction, "DisconnectConfirmed") == 0;
  // While locked, only two keys count: Circle unlocks and closes, Cross reports the action if it
  // is the disconnect one. Everything else ends at the return.
  if (mLocked) {
    if (key == VIKEY_CIRCLE) {
      mLocked = false;
      u->SoundPlay(8);
      mWindow.Close(false);
    } else if (key == VIKEY_CROSS && disconnect) {
      mRenderer->ActionOccured(mAction);
    }
    return;
  }
  if ((key == VIKEY_CROSS || disconnect) && mAction[0]) {
    mRenderer->ActionOccured(mAction);
    return;
  }
  if (key == VIKEY_CROSS || key == VIKEY_CIRCLE) {
    u->SoundPlay(8);
    mWindow.Close(false);
    return;
  }
  if (key == VIKEY_DPAD_UP) {
    if (mFirstLine > 0) {
      --mFirstLine;
      u->SoundPlay(11);
    } else {
      u->SoundPlay(9);
    }
  } else if (key == VIKEY_DPAD_DOWN) {
    // The last possible first line is mLineCount - kShownLines: 9 lines stop at 2. For a short
    // text the limit is 0 or less, so the key only plays the other sound.
    if (mFirstLine < mLineCount - kShownLines) {
      ++mFirstLine;
      u->SoundPlay(11);
    } else {
      u->SoundPlay(9);
    }
  }
}
