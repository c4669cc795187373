// The on-screen keyboard's keys, editing and text rows; its drawing is in
// viwndeditdraw.cpp.
#include "frontend/ui/viwndedit.h"

#include <algorithm>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/base/vilanguage.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vistring.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/game/vigameoptions.h"
#include "frontend/ui/viui.h"
#include "gamecore/net/vikeyboard.h"

// Keeps a 16-bit text with a caret, and edits it from pad buttons, a USB keyboard or the keys of a
// drawn keyboard. OnKeyDown edits the text directly or, for cross, goes through SelectKey, which
// turns the key under the key cursor into a character or an action. ComputeTextRows cuts the text
// into rows; GetCaretPos and the vertical caret moves read those rows, so they must be recomputed
// after an edit before they are used. Accept and cancel are sent to the parent as messages. Each
// draw also refreshes the compact-keyboard flag and advances the repeat of a held direction.
int32_t VIWndEdit::sCompactKeyboard = 0;

namespace {

constexpr unsigned short kLineFeed = 10;
constexpr unsigned short kSpace = 32;

// USB keyboard codes the window acts on.
enum : int {
  kUsbShiftEnter = 4,
  kUsbBackspace = 8,
  kUsbEnter = 13,
  kUsbLeft = 17,
  kUsbRight = 18,
  kUsbUp = 19,
  kUsbDown = 20,
  kUsbEscape = 27,
  kUsbVerticalBar = 124,
};

// The UI font's renderer index, or -1 when the UI has none.
int uiFontIndex(VIUI* ui) {
  int index = -1;
  if (!ui || !ui->Raster() || !ui->Dictionary() ||
      !ui->Dictionary()->FindTyped(VIHashResourceID(kVIUIFontName), VIResourceFont, index))
    return -1;
  return index;
}

// A character's share of a string's width as the font measures strings
// (its glyph and a pixel of spacing); -1 when the font cannot show it, not
// even as its stand-in, which leaves the whole string without a width.
int advance(VIRaster* raster, int font, unsigned short c) {
  const int w = raster->GetWidth(font, c);
  return w == 0 ? -1 : w;
}

// Relies on the four direction codes being consecutive, with left the lowest and down the highest.
bool isDirection(int key) { return key >= VIKEY_DPAD_LEFT && key <= VIKEY_DPAD_DOWN; }

void directionOf(int key, int& dx, int& dy) {
  dx = key == VIKEY_DPAD_LEFT ? -1 : key == VIKEY_DPAD_RIGHT ? 1 : 0;
  dy = key == VIKEY_DPAD_UP ? -1 : key == VIKEY_DPAD_DOWN ? 1 : 0;
}

}  // namespace

// ---- the help window -------------------------------------------------------------------------

int VIWndEditHelp::Init() {
  // A starting place only: SelectKey moves the window to the middle of the keyboard panel each
  // time help is opened.
  mCenter = VIVect2I(320, 256);
  mFrame.Init(UI(), VIVect2I(0, 0), mCenter, kWidth, kRows, 0);
  return 0;
}

void VIWndEditHelp::SetCenter(const VIVect2I& centre) {
  mCenter = centre;
  // The frame keeps its fade; only its place changes.
  mFrame.Init(UI(), VIVect2I(0, 0), mCenter, kWidth, kRows, 0);
}

void VIWndEditHelp::OnKeyUp(int) {}

// The window does not hide itself. It sends a cancel to its parent, whose OnMessage hides it and
// takes the focus back.
void VIWndEditHelp::OnKeyDown(int key) {
  if (key != kUsbEscape && key != VIKEY_CIRCLE) return;
  if (VIUI* ui = UI()) ui->SoundPlay(VIWndEdit::kSoundCancel);
  if (VIWnd* parent = GetParent()) parent->OnMessage(this, VIWNDEDIT_CANCEL, 0, 0);
}

// p2 names the window that receives the focus, so this runs on gaining it and not on losing it.
// Init alone keeps the frame's fade, hence the Close before it and the Open after it, which start
// the opening again.
void VIWndEditHelp::OnMessage(VIWnd*, int message, intptr_t, intptr_t p2) {
  if (message != VIWND_CHANGEFOCUS || p2 != VIWndParam(this)) return;
  mFrame.Close(true);
  mFrame.Init(UI(), VIVect2I(0, 0), mCenter, kWidth, kRows, 0);
  mFrame.Open(false);
}

// ---- life cycle ------------------------------------------------------------------------------

VIWndEdit::VIWndEdit() {
  // The buffers come first: ClearText writes to mText[0].
  SetMaxTextLen(kDefaultCapacity);
  ClearText();
  mKeyMap.SetLayout(VIKeyMap::LAYOUT_US);
  mDisplayRows = 2;
  mCrEnabled = 0;
  mHelp = new VIWndEditHelp;
  mHelp->SetVisible(false);
  AddChild(mHelp);
}

VIWndEdit::~VIWndEdit() {
  if (mHelp) {
    // The focus must not stay on the help window once it is gone.
    if (GetFocus() == mHelp) SetFocus(nullptr, false);
    // Unlinked before it is deleted, so that the child list never holds a pointer to a destroyed
    // window.
    RemoveChild(mHelp);
    mHelp->Free();
    delete mHelp;
    mHelp = nullptr;
  }
  freeBuffers();
}

int VIWndEdit::InitMe() { return mHelp ? mHelp->Init() : 0; }

// The fallback members mNoText and mNoRow were not allocated and must not reach VIMemFree.
// mRowCopy points into mText's block, so it is cleared but has no free of its own.
void VIWndEdit::freeBuffers() {
  if (mText != mNoText) VIMemFree(mText);
  if (mRows != mNoRow) VIMemFree(mRows);
  mText = mRowCopy = nullptr;
  mRows = nullptr;
}

// Replaces the storage, so the text held so far is lost. n counts the terminator: a capacity of 5
// holds four characters.
void VIWndEdit::SetMaxTextLen(int n) {
  // Room for at least the terminator.
  if (n < 1) n = 1;
  freeBuffers();
  mCapacity = n;
  // One block serves two buffers of n characters each: the text, and behind it mRowCopy.
  mText = static_cast<unsigned short*>(VIMemAlloc(2 * static_cast<size_t>(n) * sizeof *mText));
  mRows = static_cast<Row*>(VIMemAlloc(static_cast<size_t>(n) * sizeof *mRows));
  if (!mText || !mRows) {
    // Without storage the keyboard still works, holding no text.
    VIMemFree(mText);
    VIMemFree(mRows);
    mText = mNoText;
    mRows = mNoRow;
    // With capacity 1 Insert always refuses, as the caret at 0 already stands on the terminator's
    // place. The fill below still writes two characters and one row, which mNoText and mNoRow must
    // have room for.
    mCapacity = 1;
  }
  mRowCopy = mText + mCapacity;
  std::fill(mText, mText + 2 * mCapacity, 0);
  std::fill(mRows, mRows + mCapacity, Row{});
  mRowCount = 0;
  mFirstVisibleRow = 0;
  // Has to follow the fill, because the offset is clamped to the length of the text in mText.
  SetCaretOffset(0);
}

int VIWndEdit::TextLength() const { return VIString::strlen16(mText); }

// Copies at most mCapacity - 1 characters and drops the rest; null gives an empty text. The caret
// ends up behind the last character.
void VIWndEdit::SetText(const unsigned short* text) {
  int n = 0;
  if (text)
    for (; n < mCapacity - 1 && text[n]; ++n) mText[n] = text[n];
  mText[n] = 0;
  SetCaretOffset(n);
}

void VIWndEdit::SetText(const char* text) {
  // The size passed is in bytes, two for each character of the capacity, as with sizeof mTitle in
  // SetTitle.
  VIString::str8to16(mText, static_cast<unsigned>(2 * mCapacity), text ? text : "");
  SetCaretOffset(TextLength());
}

void VIWndEdit::ClearText() {
  mText[0] = 0;
  SetCaretOffset(0);
}

// Resets the key cursor, modifiers, pending accent and key repeat. The text, the caret and the
// keyboard layout are left as they are.
void VIWndEdit::resetEditState() {
  mCursorRow = mCursorColumn = 0;
  mRepeatTimer = 0.0f;
  mFirstVisibleRow = 0;
  mCaps = mShift = mAlt = 0;
  mPendingDeadKey = 0;
  mHeldKey = 0;
}

void VIWndEdit::SetTitle(const char* title) {
  resetEditState();
  VIString::str8to16(mTitle, sizeof mTitle, title ? title : "");
}

void VIWndEdit::SetTitle(const unsigned short* title) {
  resetEditState();
  const unsigned short empty[] = {0};
  VIString::strcpy16(mTitle, sizeof mTitle, title ? title : empty);
}

void VIWndEdit::SetCenter(const VIVect2I& c) {
  // The panel is 17 units high per text row plus 172. With two rows that is 206, so the top lies
  // 103 above the centre.
  mPosition = VIVect2I(c.x - kPanelWidth / 2, c.y - ((mDisplayRows * 17 + 172) >> 1));
}

// Returns whether the caret really moved, which the callers turn into the done or refused sound:
// Prev at offset 0 asks for -1, is clamped to 0 and reports false. It also drops the remembered x
// of vertical moves, so MoveCaretUp and MoveCaretDown set mCaret directly instead of calling this.
bool VIWndEdit::SetCaretOffset(int offset) {
  const int clamped = std::clamp(offset, 0, TextLength());
  const bool moved = clamped != mCaret;
  mCaret = clamped;
  mDesiredX = -1;
  return moved;
}

void VIWndEdit::ResetBlink() { mBlinkTime = VITimer::GetTime(); }

void VIWndEdit::SetCursor(int row, int column) {
  mCursorRow = std::clamp(row, 0, VIKeyMap::kRows - 1);
  mCursorColumn = std::clamp(column, 0, VIKeyMap::kColumns - 1);
}

void VIWndEdit::playSound(int id) {
  if (VIUI* ui = UI()) ui->SoundPlay(id);
}

void VIWndEdit::PlayActionSound(bool done) { playSound(done ? kSoundDone : kSoundRefused); }

void VIWndEdit::tellParent(int message, intptr_t p1, intptr_t p2) {
  if (VIWnd* parent = GetParent()) parent->OnMessage(this, message, p1, p2);
}

// ---- keys of the drawn keyboard ----------------------------------------------------------------

namespace {
// Alt is looked at first, so Alt and Shift together select a field of their own.
int32_t modifiedField(const VIKeyInfo* key, int shift, int alt) {
  if (alt) return shift ? key->altShiftCode : key->altCode;
  return shift ? key->shiftCode : key->code;
}
}  // namespace

unsigned short VIWndEdit::FilteredKeyCode(const VIKeyInfo* key) const {
  // The mask removes the flag bits above the character, such as the dead-key mark that IsDead
  // tests.
  unsigned short c = static_cast<unsigned short>(modifiedField(key, mShift, mAlt) & 0xFFFF);
  if (!mCaps) return c;
  // Caps swaps the case of what Shift has already chosen, so Shift and Caps together give a small
  // letter again. The second range in each test is the full-width Latin alphabet; accented letters
  // pass unchanged.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xFF21 && c <= 0xFF3A)) return static_cast<unsigned short>(c + 0x20);
  if ((c >= 'a' && c <= 'z') || (c >= 0xFF41 && c <= 0xFF5A)) return static_cast<unsigned short>(c - 0x20);
  if (c == 0x30EB) return 0x30F0;  // katakana RU gives WI
  return c;
}

// Returns the accent itself, or 0 for an ordinary key. Shift and Alt count, so one key can be dead
// in one state and ordinary in another.
int VIWndEdit::IsDead(const VIKeyInfo* key) const {
  const int32_t field = modifiedField(key, mShift, mAlt);
  return (field & VIKeyMap::kDead) ? (field & 0xFFFF) : 0;
}

// Tests the unmodified code, so a disabled Enter or Space key stays disabled whatever Shift and
// Alt are set to.
bool VIWndEdit::KeyInfoValid(const VIKeyInfo* key) const {
  if (key->code == 0 || (key->flags & VIKeyMap::kNotSelectable)) return false;
  if (key->code == VIKEYFN_ENTER && !mCrEnabled) return false;
  if (key->code == VIKEYFN_SPACE && !mSpEnabled) return false;
  return true;
}

unsigned short VIWndEdit::CombineDeadkey(unsigned short accent, unsigned short c) {
  // Capital Y takes its own diaeresis (U+0178, which the front end's code
  // page carries), where the USB keyboard's Latin-1 table has none.
  if (accent == 0xA8 && c == 'Y') return 0x178;
  return static_cast<unsigned short>(VIDeadKeyCombination(accent, c));
}

// Handles a press of the key under the cursor. A dead key types nothing at first: it waits in
// mPendingDeadKey for the next key.
void VIWndEdit::SelectKey() {
  const VIKeyInfo* key = mKeyMap.KeyInfo(mCursorRow, mCursorColumn);
  if (!KeyInfoValid(key)) return;
  unsigned short c = FilteredKeyCode(key);
  const int dead = IsDead(key);
  if (dead) {
    if (mPendingDeadKey) {
      // Two accents in a row cannot combine, so both are typed as they stand and nothing stays
      // pending.
      PlayActionSound(Insert(static_cast<unsigned short>(mPendingDeadKey)));
      Insert(static_cast<unsigned short>(dead));
      mPendingDeadKey = 0;
    } else {
      mPendingDeadKey = dead;
      playSound(kSoundDone);
    }
    return;
  }
  if (mPendingDeadKey) {
    // A combination replaces the character: a pending U+00A8 followed by Y inserts the single
    // U+0178. Without one the accent is inserted first, and the key then acts as usual.
    const unsigned short combined = CombineDeadkey(static_cast<unsigned short>(mPendingDeadKey), c);
    if (combined)
      c = combined;
    else
      Insert(static_cast<unsigned short>(mPendingDeadKey));
    mPendingDeadKey = 0;
  }
  switch (c) {
    case VIKEYFN_BLANK:
      break;
    case VIKEYFN_DONE:
      playSound(kSoundDone);
      tellParent(VIWNDEDIT_ACCEPT, mParam1, mParam2);
      break;
    case VIKEYFN_SHIFT:
      playSound(kSoundDone);
      // Shift, Caps and Alt latch: typing a character does not release them, only a second press
      // or resetEditState does.
      mShift ^= 1;
      break;
    case VIKEYFN_CAPS:
      playSound(kSoundDone);
      mCaps ^= 1;
      break;
    case VIKEYFN_HELP:
      playSound(kSoundHelp);
      if (mHelp) {
        // The centre is set before the focus changes, because the help window rebuilds its frame
        // from it when it receives the focus.
        mHelp->SetCenter(VIVect2I(mPosition.x + (mSize.x >> 1), mPosition.y + (mSize.y >> 1)));
        mHelp->SetVisible(true);
        SetFocus(mHelp, true);
      }
      break;
    case VIKEYFN_LEFT:
      PlayActionSound(Prev());
      break;
    case VIKEYFN_RIGHT:
      PlayActionSound(Next());
      break;
    case VIKEYFN_UP:
      PlayActionSound(MoveCaretUp());
      break;
    case VIKEYFN_DOWN:
      PlayActionSound(MoveCaretDown());
      break;
    case VIKEYFN_BACKSPACE:
      PlayActionSound(Backspace());
      break;
    case VIKEYFN_ALT:
      playSound(kSoundDone);
      mAlt ^= 1;
      break;
    case VIKEYFN_ENTER:
      PlayActionSound(Insert(kLineFeed));
      break;
    case VIKEYFN_KATAKANA:
      mKeyMap.SetLayout(VIKeyMap::LAYOUT_KATAKANA);
      break;
    case VIKEYFN_ROMAN:
      mKeyMap.SetLayout(VIKeyMap::LAYOUT_ROMAN);
      break;
    case VIKEYFN_HIRAGANA:
      mKeyMap.SetLayout(VIKeyMap::LAYOUT_HIRAGANA);
      break;
    default:
      PlayActionSound(Insert(c));
      break;
  }
}

// ---- the key cursor ---------------------------------------------------------------------------

int VIWndEdit::keyLeft(int row, int column) const {
  int left = 0;
  for (int c = 0; c < column; ++c) left += VIKeyMap::Width(*mKeyMap.KeyInfo(row, c));
  return left;
}

void VIWndEdit::verticalStep(int dy) {
  int row = mCursorRow, column = mCursorColumn;
  // Each pass moves one row; blank keys and empty rows are passed over, and
  // two turns round the grid end even a walk that finds nothing.
  for (int pass = 0; pass < 2 * VIKeyMap::kRows; ++pass) {
    // Taken anew in each pass, so after a blank key the walk goes on from that key's edges and not
    // from the starting key's.
    const int left = keyLeft(row, column);
    const int right = left + VIKeyMap::Width(*mKeyMap.KeyInfo(row, column));
    const int target = dy < 0 ? (row == 0 ? VIKeyMap::kRows - 1 : row - 1) : (row == VIKeyMap::kRows - 1 ? 0 : row + 1);
    int chosen = -1, lastKey = -1, k = 0;
    for (int c = 0; c < VIKeyMap::kColumns; ++c) {
      const VIKeyInfo& key = *mKeyMap.KeyInfo(target, c);
      // Upwards, the key covering the left edge is taken; downwards, the first key that starts
      // within the current key's span, or else the one before. From a key spanning 4 to 6 to a row
      // whose keys start at 0, 3 and 5, going up picks the key at 3 and going down the key at 5.
      if (dy < 0) {
        if (k > left) {
          chosen = c == 0 ? 0 : c - 1;
          break;
        }
      } else if (k >= right) {
        chosen = c == 0 ? 0 : c - 1;
        break;
      } else if (k >= left) {
        chosen = c;
        break;
      }
      if (key.code != 0) lastKey = c;
      if (key.flags & VIKeyMap::kEndOfRow) break;
      k += VIKeyMap::Width(key);
    }
    // The target row ended before a key was chosen, so its last key with a code is used, or column
    // 0 in a row without any.
    if (chosen < 0) chosen = lastKey < 0 ? 0 : lastKey;
    row = target;
    column = chosen;
    if (!keyEmpty(row, column)) break;
  }
  mCursorRow = row;
  mCursorColumn = column;
}

void VIWndEdit::MoveCursor(int dx, int dy) {
  playSound(kSoundDone);
  const int row = mCursorRow;
  int column = mCursorColumn;
  if (dx < 0) {
    // At most one turn round the row, so a row of empty keys cannot hold the loop.
    for (int n = 0; n < VIKeyMap::kColumns; ++n) {
      column = column == 0 ? VIKeyMap::kColumns - 1 : column - 1;
      if (!keyEmpty(row, column)) break;
    }
  } else if (dx > 0) {
    for (int n = 0; n < VIKeyMap::kColumns; ++n) {
      // The end-of-row flag wraps to column 0 at the row's last key, which may come before the
      // last grid column.
      column = (mKeyMap.Flags(row, column) & VIKeyMap::kEndOfRow) ? 0 : (column + 1) % VIKeyMap::kColumns;
      if (!keyEmpty(row, column)) break;
    }
  }
  mCursorColumn = column;
  if (dy != 0) verticalStep(dy);
}

// ---- editing ----------------------------------------------------------------------------------

bool VIWndEdit::Insert(unsigned short c) {
  // The last place belongs to the terminator. With capacity 5 and the text "abcd", inserting x at
  // caret 2 gives "abxc" and caret 3.
  if ((c == kSpace && !mSpEnabled) || mCaret + 1 >= mCapacity) return false;
  // A full text loses its last character.
  for (int i = mCapacity - 1; i > mCaret; --i) mText[i] = mText[i - 1];
  mText[mCapacity - 1] = 0;
  mText[mCaret] = c;
  // A zero c ends the text at the caret; the minimum then keeps the caret from passing the
  // terminator.
  mCaret = std::min(mCaret + 1, TextLength());
  mBlinkTime = VITimer::GetTime();
  mDesiredX = -1;
  return true;
}

bool VIWndEdit::Backspace() {
  mBlinkTime = VITimer::GetTime();
  if (mCaret <= 0) return false;
  // Moves the tail down by one, terminator included: "abc" with the caret at 2 becomes "ac" with
  // the caret at 1.
  for (int i = mCaret - 1; mText[i]; ++i) mText[i] = mText[i + 1];
  --mCaret;
  mDesiredX = -1;
  return true;
}

bool VIWndEdit::Prev() {
  mBlinkTime = VITimer::GetTime();
  return SetCaretOffset(mCaret - 1);
}

bool VIWndEdit::Next() {
  mBlinkTime = VITimer::GetTime();
  return SetCaretOffset(mCaret + 1);
}

// Outside the computed rows a default Row is returned, and callers recognise it by its negative
// start.
VIWndEdit::Row VIWndEdit::TextRow(int r) const {
  if (r < 0 || r >= mRowCount) return Row{};
  return mRows[r];
}

// Gives 0 without a font and -1 as soon as one character cannot be measured. It stops at the
// terminator even when count is larger.
int VIWndEdit::textWidth(const unsigned short* text, int count) {
  VIUI* ui = UI();
  const int font = uiFontIndex(ui);
  if (font < 0) return 0;
  int sum = 0;
  for (int i = 0; i < count && text[i]; ++i) {
    const int w = advance(ui->Raster(), font, text[i]);
    if (w < 0) return -1;
    sum += w;
  }
  return sum;
}

int VIWndEdit::fontHeight() {
  VIUI* ui = UI();
  return ui ? ui->Font().GetHeight(ui->Raster(), ui->Dictionary()) : 0;
}

bool VIWndEdit::MoveCaretUp() {
  mBlinkTime = VITimer::GetTime();
  // GetCaretPos leaves this untouched when it finds no row, as with an empty text, so the caret
  // then counts as being in row 0.
  VIVect2I place(0, 0);
  GetCaretPos(&place);
  const int column = place.x, row = place.y;
  if (row == 0) return false;
  const Row here = TextRow(row), above = TextRow(row - 1);
  const int before = mCaret;
  if (here.start < 0) {
    // The empty row after a final line feed.
    mCaret = std::clamp<int>(above.start, 0, TextLength());
    return mCaret != before;
  }
  // The x is measured on the first vertical move and kept for those that follow, so passing
  // through a short row does not lose the original column. Any edit or sideways move sets it back
  // to -1.
  if (mDesiredX == -1) mDesiredX = textWidth(mText + here.start, column);
  // The default is the last character of the row above, used when that row is not wider than the
  // wanted x.
  int target = (mCaret - column) - 1;
  for (int k = 1; k <= above.length; ++k) {
    // Finds the character that crosses the wanted x and puts the caret before it. With characters
    // 10 wide and x 20, k = 3 gives 30, so the caret lands two characters into the row.
    if (textWidth(mText + above.start, k) > mDesiredX) {
      target = above.start + k - 1;
      break;
    }
  }
  mCaret = std::clamp(target, 0, TextLength());
  return mCaret != before;
}

bool VIWndEdit::MoveCaretDown() {
  mBlinkTime = VITimer::GetTime();
  VIVect2I place(0, 0);
  GetCaretPos(&place);
  const int column = place.x, row = place.y;
  const Row here = TextRow(row), next = TextRow(row + 1);
  const int before = mCaret;
  if (next.start < 0) {
    if (here.start < 0 || !here.broken) return false;
    // From a last row that is marked broken, the caret goes just past its end: in "ab" plus a line
    // feed, caret 1 becomes 1 + 3 - 1 = 3, which GetCaretPos reports as column 0 of the next row.
    mCaret = std::clamp(mCaret + here.length - column, 0, TextLength());
    return mCaret != before;
  }
  if (here.start < 0) return false;
  if (mDesiredX == -1) mDesiredX = textWidth(mText + here.start, column);
  // mCaret + here.length - column is where the next row starts. In "abc", line feed, "de" with the
  // caret at 1, that is 1 + 4 - 1 = 4, the place of the d.
  int target = mCaret + (here.length - column) + next.length - 1;
  for (int k = 1; k <= next.length; ++k) {
    if (textWidth(mText + next.start, k) > mDesiredX) {
      target = mCaret + (here.length - column) + k - 1;
      break;
    }
  }
  mCaret = std::clamp(target, 0, TextLength());
  return mCaret != before;
}

// ---- rows -------------------------------------------------------------------------------------

void VIWndEdit::ComputeTextRows() {
  std::fill(mRows, mRows + mCapacity, Row{});
  mRowCount = 0;
  VIUI* ui = UI();
  const int font = uiFontIndex(ui);
  auto add = [this](int start, int length, int broken) {
    if (mRowCount >= mCapacity) return;
    mRows[mRowCount++] = Row{start, static_cast<int16_t>(length), static_cast<int16_t>(broken)};
  };
  const int length = TextLength();
  int start = 0, lastSpace = -1;
  // The width of the characters from the row's start to the one examined;
  // unmeasurable (as the font measures a string) once one is missing.
  int width = 0;
  bool measurable = true;
  int i = 0;
  while (i < length) {
    const unsigned short c = mText[i];
    // A space that opens the text is not a place to break at.
    if (c == kSpace && i != 0) lastSpace = i;
    if (c == kLineFeed) {
      // The line feed counts in its row's length, so the lengths of all rows add up to the text's
      // length, as GetCaretPos needs.
      add(start, i - start + 1, 1);
      start = i + 1;
      lastSpace = -1;
      width = 0;
      measurable = true;
      ++i;
      continue;
    }
    // Tested before c is added, so a row ends once its earlier characters reach the limit and its
    // last one may reach beyond it. After a character that cannot be measured, the row no longer
    // wraps and runs on to the next line feed.
    if (font >= 0 && measurable && width >= kWrapWidth) {
      // Breaks behind the last space, which stays in the old row, or before c when the row has
      // none. The scan then returns to the new row's start to measure the carried-over characters
      // again.
      if (lastSpace >= 0) {
        add(start, lastSpace - start + 1, 1);
        start = lastSpace + 1;
      } else {
        add(start, i - start, 1);
        start = i;
      }
      i = start;
      lastSpace = -1;
      width = 0;
      measurable = true;
      continue;
    }
    if (font >= 0 && measurable) {
      const int w = advance(ui->Raster(), font, c);
      if (w < 0)
        measurable = false;
      else
        width += w;
    }
    ++i;
  }
  // Nothing is added after a final line feed; the caret's place there follows from the broken flag
  // of the row before.
  if (start < length) add(start, length - start, 0);
}

// Gives the column in x and the row in y. Returns -1, with pos unchanged, when the rows do not
// reach the caret.
int VIWndEdit::GetCaretPos(VIVect2I* pos) const {
  int total = 0;
  for (int r = 0; r < mRowCount; ++r) {
    const int before = total;
    total += mRows[r].length;
    if (total < mCaret) continue;
    const int column = mCaret - before;
    // The end of a broken row is also the start of the next one and is reported as the latter. The
    // row given can therefore equal mRowCount, where TextRow returns the default Row.
    if (column == mRows[r].length && mRows[r].broken)
      *pos = VIVect2I(0, r + 1);
    else
      *pos = VIVect2I(column, r);
    return 0;
  }
  return -1;
}

// ---- keys and messages ------------------------------------------------------------------------

void VIWndEdit::OnKeyDown(int key) {
  const bool compact = sCompactKeyboard != 0;
  // Codes in these ranges are typed as they are, without the drawn keyboard's layout, modifiers or
  // pending accent, and never reach the switch below.
  if ((key >= 32 && key <= 127 && key != kUsbVerticalBar) || (key >= 160 && key <= 255)) {
    PlayActionSound(Insert(static_cast<unsigned short>(key)));
    return;
  }
  switch (key) {
    // Accepts even when line feeds are enabled and plain Enter inserts one.
    case kUsbShiftEnter:
      tellParent(VIWNDEDIT_ACCEPT, mParam1, mParam2);
      break;
    case kUsbBackspace:
      PlayActionSound(Backspace());
      break;
    case kUsbEnter:
      if (mCrEnabled)
        PlayActionSound(Insert(kLineFeed));
      else
        tellParent(VIWNDEDIT_ACCEPT, mParam1, mParam2);
      break;
    case kUsbLeft:
      PlayActionSound(Prev());
      break;
    case kUsbRight:
      PlayActionSound(Next());
      break;
    case kUsbUp:
      PlayActionSound(MoveCaretUp());
      break;
    case kUsbDown:
      PlayActionSound(MoveCaretDown());
      break;
    case kUsbEscape:
    case VIKEY_CIRCLE:
      playSound(kSoundCancel);
      tellParent(VIWNDEDIT_CANCEL, 0, 0);
      break;
    case VIKEY_TRIANGLE:
      if (!compact) PlayActionSound(Insert(kSpace));
      break;
    case VIKEY_SQUARE:
      if (compact) break;
      if (mText[0] == 0)
        playSound(kSoundRefused);
      else
        PlayActionSound(Backspace());
      break;
    case VIKEY_CROSS:
      if (!compact) SelectKey();
      break;
    case VIKEY_DPAD_LEFT:
    case VIKEY_DPAD_RIGHT:
    case VIKEY_DPAD_UP:
    case VIKEY_DPAD_DOWN: {
      if (compact) break;
      int dx, dy;
      directionOf(key, dx, dy);
      MoveCursor(dx, dy);
      mHeldKey = key;
      mRepeatTimer = kRepeatFirst;
      // The repeat counts from the press, not from a draw that may lie far
      // back (the window hidden, or the program busy loading).
      mLastFrameTime = VITimer::GetTime();
      break;
    }
    case VIKEY_L2:
      if (!compact && mCrEnabled) PlayActionSound(Insert(kLineFeed));
      break;
    case VIKEY_R1:
      mShift ^= 1;
      break;
    case VIKEY_R2:
      playSound(kSoundDone);
      tellParent(VIWNDEDIT_ACCEPT, mParam1, mParam2);
      break;
    case VIKEY_SELECT:
      // Cycles through the three Japanese layouts only; with any other layout the button does
      // nothing.
      switch (mKeyMap.Layout()) {
        case VIKeyMap::LAYOUT_HIRAGANA: mKeyMap.SetLayout(VIKeyMap::LAYOUT_KATAKANA); break;
        case VIKeyMap::LAYOUT_KATAKANA: mKeyMap.SetLayout(VIKeyMap::LAYOUT_ROMAN); break;
        case VIKeyMap::LAYOUT_ROMAN: mKeyMap.SetLayout(VIKeyMap::LAYOUT_HIRAGANA); break;
        default: break;
      }
      break;
    case VIKEY_L3:
      VIWnd::OnKeyDown(key);
      break;
    default:
      break;
  }
}

void VIWndEdit::OnKeyUp(int key) {
  if (key == mHeldKey) mHeldKey = 0;
  if (sCompactKeyboard) return;
  // R1 held down works as a shift key.
  if (key == VIKEY_R1) mShift ^= 1;
  // With the drawn keyboard in use, releasing any key stops the repeat, not just the direction
  // that started it.
  mHeldKey = 0;
}

void VIWndEdit::repeatStep() {
  const uint64_t now = VITimer::GetTime();
  const uint64_t elapsed = now - mLastFrameTime;
  // Updated before the early return, so time spent without a held direction does not count towards
  // a later repeat.
  mLastFrameTime = now;
  if (sCompactKeyboard || !isDirection(mHeldKey)) return;
  // The clock's milliseconds become seconds: a 20 ms frame takes 0.02 off the timer. One draw
  // makes at most one step.
  mRepeatTimer -= static_cast<float>(elapsed) * 0.001f;
  if (mRepeatTimer > 0.0f) return;
  // Overshoot is not carried over: each step waits the full interval.
  mRepeatTimer = kRepeatNext;
  int dx, dy;
  directionOf(mHeldKey, dx, dy);
  MoveCursor(dx, dy);
}

void VIWndEdit::OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) {
  if (message == VIWND_CHANGEFOCUS) {
    if (p2 == VIWndParam(this)) {
      // Gaining the focus clears the title, so a caller has to set it after giving the focus. Text
      // and caret stay.
      mTitle[0] = 0;
      resetEditState();
    }
    return;
  }
  if (message == VIWNDEDIT_CANCEL && mHelp && from == mHelp) {
    mHelp->SetVisible(false);
    SetFocus(this, true);
    return;
  }
  VIWnd::OnMessage(from, message, p1, p2);
}

// ---- the frame's step ------------------------------------------------------------------------

void VIWndEdit::OnDrawSelf() {
  // Worked out anew in each draw; the key handlers use the value of the latest one.
  sCompactKeyboard = (gKeyboardAttached && VIGetGameOptions()->compactKeyboard) ? 1 : 0;
  if (!mLayoutChosen) {
    const int language = VILanguage::GetDefault();
    // The language number is used directly as a layout number, so both enumerations must agree
    // from US to German. Other languages keep the current layout. This happens once, so later
    // draws do not undo the user's choice.
    if (language >= VIKeyMap::LAYOUT_US && language <= VIKeyMap::LAYOUT_GERMAN)
      mKeyMap.SetLayout(static_cast<VIKeyMap::LAYOUT>(language));
    mLayoutChosen = 1;
  }
  if (VIUI* ui = UI()) {
    ui->Begin2D();
    DrawWindow();
    DrawTextDisplay();
    if (!sCompactKeyboard) DrawKeyMap();
    DrawPrompts();
    ui->End2D();
  }
  // Runs after the drawing, so a repeated step shows in the next frame.
  repeatStep();
}
