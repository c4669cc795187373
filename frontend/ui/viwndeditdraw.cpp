// How the on-screen keyboard and its help window draw themselves: the panel
// and its title bar, the text well with the caret, the key caps with their
// labels, icons and highlights, the prompt line, and the help list.
#include "frontend/core/base/vistring.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viwndedit.h"

namespace {

constexpr VIAlphaBlendMode kBlend = VIAlphaBlendAlpha;
constexpr VIAlphaBlendMode kGlow = VIAlphaBlendAdditive;

// A standard key's side, and the rows' pitch.
constexpr int kKeySide = 26;
// One more than the key side, so rows of keys stand a pixel apart while neighbours in a row touch.
constexpr int kRowPitch = 27;

const VIColor32F kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const VIColor32F kBlack(0.0f, 0.0f, 0.0f, 1.0f);

// Pieces of the panel and the keys.
enum : int {
  kTitleCap = 33,
  kTitleTile = 34,
  kPanelTile = 51,
  kWellFill = 96,
  kKeyCap = 107,
  kKeyGlow = 108,
  kDoneCap = 204,
  kDeadCap = 239,
  kWideCapL = 227,
  kWideCapMid = 228,
  kWideCapR = 229,
  kWideGlowL = 230,
  kWideGlowMid = 231,
  kWideGlowR = 232,
  kPointer = 89,
  kPromptDone = 194,
  kPromptCancel = 72,
};

VIUIFrameParam panelFrame() {
  return VIUIFrameParam{{{36, 0}, {37, 0}, {36, 1}, {42, 1}, {36, 1}, {37, 0}, {36, 0}, {42, 0}}};
}
VIUIFrameParam wellFrame() {
  return VIUIFrameParam{{{101, 0}, {102, 0}, {103, 0}, {104, 1}, {106, 0}, {102, 2}, {105, 0}, {104, 0}}};
}

// DrawKey adds the offset to the key's centre, so negative values move the piece up and left. The
// flags let opposite arrows share a piece: 113 serves left and right, 226 up and down.
struct Icon {
  VIUITexId piece;
  unsigned int flags;
  VIVect2I offset;
};

// Depends on the order of the LAYOUT values: hiragana and whatever follows it count as kana, which
// decides the caps and alt icons.
bool kanaLayout(VIKeyMap::LAYOUT layout) { return layout >= VIKeyMap::LAYOUT_HIRAGANA; }

// The icon of a function key; piece 0 for none.
Icon iconOf(int code, VIKeyMap::LAYOUT layout, int alt) {
  const bool kana = kanaLayout(layout);
  switch (code) {
    case VIKEYFN_DONE: return {156, 0, VIVect2I(-9, -5)};
    case VIKEYFN_SHIFT: return {112, 0, VIVect2I(-5, -5)};
    case VIKEYFN_CAPS: return kana ? Icon{236, 0, VIVect2I(-13, -7)} : Icon{240, 0, VIVect2I(-7, -7)};
    case VIKEYFN_HELP: return {242, 0, VIVect2I(-9, -6)};
    case VIKEYFN_LEFT: return {113, 0, VIVect2I(-5, -5)};
    case VIKEYFN_RIGHT: return {113, 1, VIVect2I(-5, -5)};
    case VIKEYFN_UP: return {226, 0, VIVect2I(-5, -5)};
    case VIKEYFN_BACKSPACE: return {113, 0, VIVect2I(-5, -5)};
    case VIKEYFN_DOWN: return {226, 2, VIVect2I(-5, -5)};
    case VIKEYFN_ALT:
      return kana ? Icon{alt ? 237 : 238, 0, VIVect2I(-7, -7)} : Icon{241, 0, VIVect2I(-10, -5)};
    case VIKEYFN_ENTER: return {111, 0, VIVect2I(-5, -5)};
    case VIKEYFN_KATAKANA: return {233, 0, VIVect2I(-18, -5)};
    case VIKEYFN_ROMAN: return {234, 0, VIVect2I(-18, -5)};
    case VIKEYFN_HIRAGANA: return {235, 0, VIVect2I(-18, -5)};
    default: return {0, 0, VIVect2I(0, 0)};
  }
}

}  // namespace

// ---- the keyboard --------------------------------------------------------------------------------

void VIWndEdit::DrawWindow() {
  VIUI* ui = UI();
  const int x = mPosition.x, y = mPosition.y, rows = mDisplayRows;
  // Worked out again at each draw, because the display rows and the shared compact flag can change
  // in between. Two rows give 2 * 17 + 198 = 232, or 102 in compact mode.
  mSize = VIVect2I(kPanelWidth, rows * 17 + (sCompactKeyboard ? 68 : 198));
  if (mTitle[0]) {
    const int tw = ui->Font().GetStringWidth(ui->Raster(), ui->Dictionary(), mTitle);
    // The bar is 50 wider than its text and centred on the panel: a title 100 wide gets a bar of
    // 150 starting at x + 211 - 75.
    ui->BlitBar(mTitle, kWhite, VIVect2I(x + kPanelWidth / 2 - ((tw + 50) >> 1), y - 28), kTitleCap, kTitleTile,
                tw + 50, kBlend, 1.0f, 0, 1);
  }
  ui->BlitRect(kPanelTile, mPosition, mSize, kBlend, 1.0f);
  ui->BlitFrame(mPosition, mSize, panelFrame(), kBlend, 1.0f, 1);
  ui->BlitFillFrame(VIVect2I(x + 16, y + 16), VIVect2I(390, rows * 17 + 8), wellFrame(), kWellFill, kBlend, 1.0f, 1);
}

void VIWndEdit::DrawTextDisplay() {
  VIUI* ui = UI();
  const int x = mPosition.x, y = mPosition.y, rows = mDisplayRows;
  // Must come first: the caret's position, the scrolling and the loop below all read the rows, and
  // the text may have changed since the last draw.
  ComputeTextRows();
  // GetCaretPos leaves this as it is when no row holds the caret, so the display then falls back
  // to row 0, column 0.
  VIVect2I caret(0, 0);
  GetCaretPos(&caret);
  // Scrolls just far enough to show the caret's row. With 2 rows shown from row 0 and the caret on
  // row 3, the first visible row becomes 3 - 2 + 1 = 2.
  if (caret.y < mFirstVisibleRow) mFirstVisibleRow = caret.y;
  if (caret.y >= mFirstVisibleRow + rows) mFirstVisibleRow = caret.y - rows + 1;
  const int height = fontHeight();
  const int y0 = y + 16;
  VIVect2I point(x + 22, y + 21);
  for (int r = mFirstVisibleRow; r < mFirstVisibleRow + rows; ++r) {
    const int rowY = y0 + (r - mFirstVisibleRow) * (height - 4);
    // Emptied for each row, so that a display row past the end of the text does not leave the
    // previous row's characters for the caret to be measured against.
    mRowCopy[0] = 0;
    if (r < mRowCount) {
      const Row& row = mRows[r];
      int n = 0;
      for (; n < row.length; ++n) {
        const unsigned short c = mText[row.start + n];
        // A line feed counts in its row's length, so it is drawn as a space, in mode 1 too; there
        // every other character, spaces included, becomes a star.
        mRowCopy[n] = c == 10 ? ' ' : (mMode == 1 ? '*' : c);
      }
      mRowCopy[n] = 0;
      // The black copy, one pixel down and right, goes first so that the white one lies over it as
      // a shadowed text.
      ui->DrawStringEx(mRowCopy, x + 23, rowY + 1, kBlack, 0);
      ui->DrawStringEx(mRowCopy, x + 22, rowY, kWhite, 0);
    }
    // Measured on the drawn copy and not on the text, so in mode 1 the caret stands after the
    // stars.
    if (r == caret.y) point = VIVect2I(x + 22 + (mRowCopy[0] ? textWidth(mRowCopy, caret.x) : 0), rowY + 5);
  }
  // The caret shows for the first half second after each caret action,
  // then blinks in turns of half a second.
  if (((VITimer::GetTime() - mBlinkTime) / kBlinkCounts) % 2 == 0) {
    const VIVect2I rect[2] = {point, VIVect2I(point.x + 2, point.y + height - 5)};
    ui->FillRectangle(rect, &kWhite);
  }
}

void VIWndEdit::DrawKeyMap() {
  const int x = mPosition.x, y = mPosition.y;
  for (int r = 0; r < VIKeyMap::kRows; ++r) {
    VIVect2I pen(x + 16, y + mDisplayRows * 17 + 28 + kRowPitch * r);
    for (int c = 0; c < VIKeyMap::kColumns; ++c) {
      const VIKeyInfo* key = mKeyMap.KeyInfo(r, c);
      // Bit 1 marks a modifier key whose modifier is in force, bit 2 the key under the key cursor;
      // one key can have both.
      unsigned char state = 0;
      if ((key->code == VIKEYFN_SHIFT && mShift) || (key->code == VIKEYFN_CAPS && mCaps) ||
          (key->code == VIKEYFN_ALT && mAlt))
        state |= 1;
      if (r == mCursorRow && c == mCursorColumn) state |= 2;
      DrawKey(key, pen, state);
      const int w = static_cast<int>(key->flags >> VIKeyMap::kWidthShift);
      // Widths are in tenths of a standard key, 0 meaning standard: 15 gives 26 * 15 / 10 = 39.
      // The pen moves on for blank slots too, which keeps the keys after a gap in place.
      pen.x += w ? kKeySide * w / 10 : kKeySide;
    }
  }
}

void VIWndEdit::DrawKey(const VIKeyInfo* key, VIVect2I& pen, unsigned char state) {
  VIUI* ui = UI();
  // Scales every layer of the key except the pointer, so a key that is not valid now looks dim but
  // still shows the cursor clearly.
  const float a = KeyInfoValid(key) ? 1.0f : 0.4f;
  // A slot without either code draws nothing, not even the pointer.
  if (key->code == 0 && key->shiftCode == 0) return;
  const int w = static_cast<int>(key->flags >> VIKeyMap::kWidthShift);
  const bool wide = w != 0 && w != VIKeyMap::kStandardWidth;
  // Comes to 0 for a key with no stored width, which does no harm because the wide branches alone
  // use it.
  const int W = kKeySide * w / 10;
  const int dead = IsDead(key);
  VIVect2I centre;
  if (wide) {
    ui->BlitEx(kWideCapL, pen, kBlend, 0.75f * a, 0);
    ui->BlitEx(kWideCapR, VIVect2I(pen.x + W - 8, pen.y), kBlend, 0.75f * a, 0);
    // Fills the space between the two 8 pixel ends: a key of width 20 is 52 across, its right end
    // starts at 44 and the middle is 36 wide.
    ui->StretchBlitEx(kWideCapMid, VIVect2I(pen.x + 8, pen.y), VIVect2I(W - 16, kKeySide), kBlend, 0.75f * a);
    centre = VIVect2I(pen.x + W / 2, pen.y + 13);
  } else {
    // A dead key has its own cap until its accent is the pending one; then it goes back to the
    // plain cap and the stronger glow below marks it.
    VIUITexId cap = kKeyCap;
    if (key->code == VIKEYFN_DONE)
      cap = kDoneCap;
    else if (dead && dead != mPendingDeadKey)
      cap = kDeadCap;
    ui->BlitEx(cap, pen, kBlend, 0.75f * a, 0);
    centre = VIVect2I(pen.x + 13, pen.y + 13);
  }
  const int code = mShift ? key->shiftCode : key->code;
  // Codes below 32 are functions and get an icon, or a bare cap when iconOf knows none. The rest
  // are characters, labelled through FilteredKeyCode so that caps lock shows as well as shift.
  if (code < 32) {
    const Icon icon = iconOf(code, mKeyMap.Layout(), mAlt);
    if (icon.piece)
      ui->BlitEx(icon.piece, VIVect2I(centre.x + icon.offset.x, centre.y + icon.offset.y), kBlend, 0.8f * a,
                 icon.flags);
  } else {
    const unsigned short label[2] = {FilteredKeyCode(key), 0};
    ui->DrawCenteredStringEx(label, centre.x + 2, centre.y - 1, VIColor32F(0.0f, 0.0f, 0.0f, a), 0, 0);
    ui->DrawCenteredStringEx(label, centre.x + 1, centre.y - 2, VIColor32F(1.0f, 1.0f, 1.0f, a), 0, 0);
  }
  // The pending accent's 0.5 replaces the modifier's 0.2; the two do not add up.
  float glow = 0.0f;
  if (state & 1) glow = 0.2f;
  if (dead && dead == mPendingDeadKey) glow = 0.5f;
  if (glow > 0.0f) {
    if (wide) {
      ui->BlitEx(kWideGlowL, pen, kGlow, glow * a, 0);
      ui->BlitEx(kWideGlowR, VIVect2I(pen.x + W - 8, pen.y), kGlow, glow * a, 0);
      ui->StretchBlitEx(kWideGlowMid, VIVect2I(pen.x + 8, pen.y), VIVect2I(W - 16, kKeySide), kGlow, glow * a);
    } else {
      ui->BlitEx(kKeyGlow, pen, kGlow, glow * a, 0);
    }
  }
  // Drawn last so that it lies over the cap, label and glow.
  if (state & 2) ui->BlitEx(kPointer, VIVect2I(pen.x - 4, pen.y + 5), kBlend, 1.0f, 0);
}

void VIWndEdit::DrawPrompts() {
  VIUI* ui = UI();
  const int x = mPosition.x, y = mPosition.y;
  const int px = x + 16;
  // Below the keys, or, in compact mode, at the height where the first row of keys would start.
  const int py = y + mDisplayRows * 17 + (sCompactKeyboard ? 28 : 162);
  unsigned short text[128];
  ui->BlitEx(kPromptDone, VIVect2I(px + 3, py + 4), kBlend, 0.75f, 0);
  VIString::snprintf16(text, sizeof text, "%S", ui->GetWord(kWordDone));
  ui->DrawStringEx(text, px + 39, py, kWhite, 1);
  ui->BlitEx(kPromptCancel, VIVect2I(px + 108, py + 5), kBlend, 0.75f, 0);
  VIString::snprintf16(text, sizeof text, "%S", ui->GetWord(kWordCancel));
  ui->DrawStringEx(text, px + 128, py, kWhite, 1);
  // Right-aligned to x + 406, the right edge of the text well (16 + 390), so a longer wording
  // grows to the left.
  if (mCrEnabled) {
    VIString::snprintf16(text, sizeof text, "%S+%S = %S", ui->GetWord(kWordShift), ui->GetWord(kWordEnter),
                         ui->GetWord(kWordDone));
    const int width = ui->Font().GetStringWidth(ui->Raster(), ui->Dictionary(), text);
    ui->DrawStringEx(text, x + 406 - width, py, kWhite, 1);
  }
}

// ---- the help window ------------------------------------------------------------------------------

void VIWndEditHelp::DrawPrompt(const VIVect2I& position, VIUITexId texture, const unsigned short* text) {
  VIUI* ui = UI();
  const VIUITextureRow& piece = *GetUITexture(texture);
  if (piece.id <= 0) return;
  const int left = mFrame.Left(), top = mFrame.Top();
  // Position.y is the icon's middle, hence half its height is taken off; the word is centred 40 to
  // the right of position.x.
  ui->BlitEx(texture, VIVect2I(left + position.x, top + position.y - piece.h / 2), kBlend, 1.0f, 0);
  ui->DrawCenteredStringEx(text, left + position.x + 40, top + position.y - 1, kBlack, 1, 0);
}

void VIWndEditHelp::OnDrawSelf() {
  VIUI* ui = UI();
  // Leaves before Begin2D, so each Begin2D here is matched by its End2D.
  if (!ui || !mFrame.Initialised()) return;
  static const struct {
    int x, y;
    VIUITexId piece;
    int word;
  } kPrompts[] = {
      {30, 35, 72, 1873},  {30, 55, 71, 1874},  {30, 75, 69, 1875},  {30, 95, 70, 1876},
      {210, 35, 192, 1877}, {210, 55, 193, 1878}, {210, 75, 194, 1876},
  };
  ui->Begin2D();
  // The frame goes first, as the prompts and the hint are drawn on top of it.
  mFrame.Draw();
  for (const auto& p : kPrompts) DrawPrompt(VIVect2I(p.x, p.y), p.piece, ui->GetWord(p.word));
  unsigned short hint[128];
  VIString::snprintf16(hint, sizeof hint, "|c %S", ui->GetWord(kWordHint));
  mFrame.Text(hint, 40, 6, VIUICOLOR_BLACK, 0);
  ui->End2D();
}
