/*
 * Sets up and draws simple form widgets, and runs the open list of a combo box. One of the Init
 * calls fills a widget; Render then draws it each frame and advances the focus step from which the
 * box positions are worked out. A combo box holds two indices: mState is the chosen option and
 * mListSelection the highlighted one. VIWndCombo moves the highlight and copies it to mState only
 * on cross. Fitted text and number options go to static buffers, so a returned pointer must be
 * used before the next call.
 */
#include "frontend/ui/viwidget.h"

#include <algorithm>

#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vistring.h"
#include "frontend/ui/viui.h"

namespace {

constexpr VIAlphaBlendMode kBlend = VIAlphaBlendAlpha;

// Pieces of the widgets.
enum : int {
  kTextCapL = 177,
  kTextCapR = 178,
  kTextTile = 179,
  kCheckBox = 180,
  kCheckBoxTicked = 181,
  kButtonCapL = 182,
  kButtonCapR = 183,
  kButtonTile = 184,
};

// The fitted text leaves this much of the box's width to its caps.
constexpr int kFitMargin = 16;
// The open list hangs this far below the box's top.
constexpr int kListDrop = 26;

const VIColor32F kLabelColour(1.0f, 1.0f, 0.2f, 1.0f);
const VIColor32F kErrorColour(0.8f, 0.3f, 0.1f, 1.0f);
const VIColor32F kFocusedValue(0.0f, 0.0f, 1.0f, 1.0f);
const VIColor32F kValue(0.0f, 0.0f, 0.0f, 1.0f);

// Two buffers, because an option's text is passed straight to FitString: a number in sOptionBuffer
// must stay intact while it is copied into sFitBuffer.
unsigned short sFitBuffer[VIWidget::kFitChars];
unsigned short sOptionBuffer[16];

int fontWidth(VIUI* ui, const unsigned short* text) {
  return ui ? ui->Font().GetStringWidth(ui->Raster(), ui->Dictionary(), text) : 0;
}

}  // namespace

void VIWidget::initCommon(VIWIDGETTYPE type, const unsigned short* label, int labelX, VIVect2I position, int width,
                          unsigned int flags) {
  mType = type;
  SetLabel(label);
  mLabelX = labelX;
  mPosition = position;
  mWidth = width;
  mFlags = flags;
  mFocusStep = 0;
}

int VIWidget::InitButton(const unsigned short* label, VIVect2I position, int width, unsigned int flags) {
  initCommon(VIWIDGET_BUTTON, label, 0, position, width, flags);
  return 0;
}

int VIWidget::InitEdit(const unsigned short* label, int labelX, VIVect2I position, int width, unsigned int flags) {
  initCommon(VIWIDGET_EDIT, label, labelX, position, width, flags);
  const unsigned short empty[] = {0};
  SetValue(empty);
  return 0;
}

int VIWidget::InitCheckbox(const unsigned short* label, int labelX, VIVect2I position) {
  initCommon(VIWIDGET_CHECKBOX, label, labelX, position, 0, 0);
  return 0;
}

int VIWidget::InitCombo(const unsigned short* label, int labelX, VIVect2I position, int width,
                        const unsigned short** options, int count, int selection) {
  initCommon(VIWIDGET_COMBO, label, labelX, position, width, 0);
  mOptions = options;
  mOptionCount = options ? std::max(count, 0) : 0;
  mState = selection;
  mVisibleRows = std::min(mOptionCount, kMaxVisibleRows);
  mListSelection = mFirstVisible = 0;
  return 0;
}

int VIWidget::InitCombo(const unsigned short* label, int labelX, VIVect2I position, int width, int first, int last,
                        int selection) {
  initCommon(VIWIDGET_COMBO, label, labelX, position, width, kNumberRange);
  mOptions = nullptr;
  mFirstNumber = first;
  // A range that ends below its start offers nothing.
  const int64_t count = static_cast<int64_t>(last) - first + 1;
  // Counted in 64 bits because last - first + 1 can exceed an int: 5 to 12 gives 8, 5 to 4 gives
  // 0, and the whole int range is cut to INT32_MAX.
  mOptionCount = static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
  mState = selection;
  mVisibleRows = std::min(mOptionCount, kMaxVisibleRows);
  mListSelection = mFirstVisible = 0;
  return 0;
}

// The destructor leaves the value alone, so the owner has to call this before dropping a text
// field.
void VIWidget::Free() {
  VIMemFree(mValue);
  mValue = nullptr;
}

void VIWidget::SetLabel(const unsigned short* label) {
  const unsigned short empty[] = {0};
  VIString::strcpy16(mLabel, sizeof mLabel, label ? label : empty);
}

void VIWidget::SetValue(const unsigned short* text) {
  if (!text) return;
  const int n = VIString::strlen16(text);
  auto* copy = static_cast<unsigned short*>(VIMemAlloc((static_cast<size_t>(n) + 1) * sizeof(unsigned short)));
  // Without storage the old value stays.
  if (!copy) return;
  // The copy is made before the old value is freed, so the widget's own Value() can be passed back
  // in.
  std::copy(text, text + n + 1, copy);
  VIMemFree(mValue);
  mValue = copy;
}

void VIWidget::SetListSelection(int i) { mListSelection = std::clamp(i, 0, std::max(mOptionCount - 1, 0)); }

const unsigned short* VIWidget::OptionText(int option) const {
  static const unsigned short kEmpty[] = {0};
  if (mType != VIWIDGET_COMBO || option < 0 || option >= mOptionCount) return kEmpty;
  if (mFlags & kNumberRange) {
    // The sum cannot overflow, because option is below mOptionCount and the number is at most
    // last. The range 5 to 12 shows 8 for option 3.
    VIString::snprintf16(sOptionBuffer, sizeof sOptionBuffer, "%d", mFirstNumber + option);
    return sOptionBuffer;
  }
  return mOptions[option] ? mOptions[option] : kEmpty;
}

const unsigned short* VIWidget::FitString(VIUI* ui, const unsigned short* text, int maxWidth, int mask) {
  sFitBuffer[0] = 0;
  // A box narrower than its caps fits nothing.
  if (!text || maxWidth < 0) return sFitBuffer;
  VIString::strcpy16(sFitBuffer, sizeof sFitBuffer, text);
  // The loop below drops one character from the end and measures again, until the text fits or is
  // empty. Without a UI the width is 0 and nothing is cut.
  int n = VIString::strlen16(sFitBuffer);
  while (n > 0 && fontWidth(ui, sFitBuffer) > maxWidth) sFitBuffer[--n] = 0;
  if (mask) std::fill(sFitBuffer, sFitBuffer + n, static_cast<unsigned short>('*'));
  return sFitBuffer;
}

// A label x of 0 or more is a screen position. A negative one is the gap between the label's end
// and the widget: position 200, label x -10 and a label 50 wide start at 140.
int VIWidget::labelLeft(VIUI* ui) const {
  return mLabelX >= 0 ? mLabelX : mPosition.x + mLabelX - fontWidth(ui, mLabel);
}

void VIWidget::Render(VIUI* ui, int focused) {
  const VIColor32F& labelColour = mError ? kErrorColour : kLabelColour;
  const VIColor32F& valueColour = focused ? kFocusedValue : kValue;
  const int step = mType == VIWIDGET_BUTTON ? 1 : 2;
  // Advances before the UI test, so the animation keeps its pace on frames that draw nothing.
  // Types other than buttons move by 2, so their step is always even.
  mFocusStep = focused ? std::min(mFocusStep + step, kFocusSteps) : std::max(mFocusStep - step, 0);
  if (!ui) return;
  const int x = mPosition.x, y = mPosition.y, w = mWidth, s = mFocusStep;
  switch (mType) {
    case VIWIDGET_BUTTON: {
      // Opacity runs from 0.4 at rest to 0.9 at full focus; step 15 gives 0.65.
      const float a = static_cast<float>(s) / kFocusSteps * 0.5f + 0.4f;
      ui->BlitHorz(mPosition, kButtonTile, w, kBlend, a, 0);
      ui->BlitEx(kButtonCapL, mPosition, kBlend, a, 0);
      ui->BlitEx(kButtonCapR, VIVect2I(x + w - 6, y), kBlend, a, 0);
      if (mFlags & kCentreLabel)
        ui->DrawCenteredStringEx(mLabel, x + 8 + w / 2, y + 11, labelColour, 3, 1);
      else
        ui->DrawCenteredStringEx(mLabel, x + 8, y + 11, labelColour, 1, 1);
      break;
    }
    case VIWIDGET_EDIT:
    case VIWIDGET_COMBO: {
      const VIVect2I box(shiftedX(), y);
      ui->BlitHorz(box, kTextTile, w, kBlend, 1.0f, 0);
      ui->BlitEx(kTextCapL, box, kBlend, 1.0f, 0);
      ui->BlitEx(kTextCapR, VIVect2I(box.x + w - 6, y), kBlend, 1.0f, 0);
      ui->DrawStringEx(mLabel, labelLeft(ui), y + 2, labelColour, 1);
      const unsigned short* value =
          mType == VIWIDGET_EDIT ? mValue : OptionText(mState);
      const int mask = mType == VIWIDGET_EDIT && (mFlags & kMasked) ? 1 : 0;
      // For an even step, x - (s >> 1) is the same left edge as shiftedX(), so the text slides
      // with its box: step 10 moves both 5 to the left.
      ui->DrawStringEx(FitString(ui, value, w - kFitMargin, mask), x - (s >> 1) + 8, y + 3, valueColour, 0);
      break;
    }
    case VIWIDGET_CHECKBOX:
      ui->BlitEx(mState ? kCheckBoxTicked : kCheckBox, VIVect2I(shiftedX(), y), kBlend, 1.0f, 0);
      ui->DrawStringEx(mLabel, labelLeft(ui), y + 2, labelColour, 1);
      break;
    default:
      break;
  }
}

void VIWidget::RenderOverlay(VIUI* ui) {
  if (!ui || mType != VIWIDGET_COMBO) return;
  const int V = mVisibleRows, N = mOptionCount;
  // Scrolls just far enough to show the highlight: with 3 rows and first row 0, highlight 4 gives
  // 4 - 3 + 1 = 2, so options 2 to 4 show.
  if (mListSelection < mFirstVisible) mFirstVisible = mListSelection;
  if (mListSelection >= mFirstVisible + V) mFirstVisible = mListSelection - V + 1;
  const int h = ui->Font().GetHeight(ui->Raster(), ui->Dictionary());
  const int x = shiftedX(), w = mWidth;
  const int top = mPosition.y + kListDrop, bottom = top + V * h + 8;
  const VIVect2I box[2] = {VIVect2I(x, top), VIVect2I(x + w, bottom)};
  const VIColor32F shade(0.5f, 0.5f, 0.5f, 0.5f);
  ui->FillRectangle(box, &shade);
  const VIUIFrameParam frame{{{101, 0}, {102, 0}, {103, 0}, {104, 0}, {106, 0}, {102, 0}, {105, 0}, {104, 0}}};
  ui->BlitFrame(box[0], VIVect2I(w, bottom - top), frame, kBlend, 1.0f, 1);
  for (int i = 0; i < V; ++i) {
    const int option = mFirstVisible + i;
    ui->DrawStringEx(FitString(ui, OptionText(option), w - kFitMargin, 0), x + 8, top + i * h + 3,
                     option == mListSelection ? kFocusedValue : kValue, 0);
  }
  const VIVect2I track[2] = {VIVect2I(x + w - 8, top), VIVect2I(x + w, bottom)};
  const VIColor32F trackColour(0.4f, 0.4f, 0.4f, 1.0f);
  ui->FillRectangle(track, &trackColour);
  // An empty list has no thumb.
  if (N <= 0) return;
  const int t = bottom - top - 4;
  // The thumb's length follows the share of options in view, but is at least 8 so it stays visible
  // in long lists. With 3 rows of height 16, t is 52: 6 options give 26, and 100 options give 1,
  // raised to 8.
  const int b = std::max(t * V / N, 8);
  // A list that shows every option keeps its thumb at the top.
  const int offset = N > V ? (t - b) * mFirstVisible / (N - V) : 0;
  // The travel t - b is spread over N - V scroll positions, so the last one ends the thumb 2 above
  // the bottom. For 6 options and first row 3 the offset is 26 * 3 / 3 = 26.
  const VIVect2I thumb[2] = {VIVect2I(x + w - 6, top + offset + 2), VIVect2I(x + w - 2, top + offset + 2 + b)};
  ui->FillRectangle(thumb, &kValue);
}

VIVect2I VIWidget::TickPos(VIUI* ui) const {
  switch (mType) {
    case VIWIDGET_BUTTON:
      return VIVect2I(mPosition.x - 22, mPosition.y + 6);
    case VIWIDGET_EDIT:
    case VIWIDGET_CHECKBOX:
    case VIWIDGET_COMBO:
      // The tick goes by the label, which stays put while the box slides with the focus.
      return VIVect2I(labelLeft(ui) - 22, mPosition.y + 6);
    default:
      return VIVect2I(0, 0);
  }
}

// ---- the open list ---------------------------------------------------------------------------

int VIWndCombo::Init(VIWidget* widget) {
  mWidget = widget;
  if (mWidget) mWidget->SetListSelection(mWidget->Selection());
  return 0;
}

// Stops key releases here; the base class would pass them to the parent.
void VIWndCombo::OnKeyUp(int) {}

void VIWndCombo::OnKeyDown(int key) {
  if (!mWidget) return;
  switch (key) {
    case VIKEY_CROSS:
      // Cross commits the highlight and then shares the closing step with triangle, which leaves
      // the selection as it was. Hiding the list and moving the focus are left to the parent.
      mWidget->SetSelection(mWidget->ListSelection());
      [[fallthrough]];
    case VIKEY_TRIANGLE:
      if (VIWnd* parent = GetParent()) parent->OnMessage(this, VIWNDCOMBO_CLOSED, 0, 0);
      break;
    case VIKEY_DPAD_UP:
      mWidget->SetListSelection(mWidget->ListSelection() - 1);
      break;
    case VIKEY_DPAD_DOWN:
      mWidget->SetListSelection(mWidget->ListSelection() + 1);
      break;
    default:
      break;
  }
}

void VIWndCombo::OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) {
  if (message == VIWND_CHANGEFOCUS) {
    // Gaining the focus puts the highlight back on the chosen option, so one abandoned with
    // triangle does not reappear.
    if (p2 == VIWndParam(this) && mWidget) mWidget->SetListSelection(mWidget->Selection());
    return;
  }
  VIWnd::OnMessage(from, message, p1, p2);
}

void VIWndCombo::OnDrawSelf() {
  VIUI* ui = UI();
  if (!ui || !mWidget) return;
  ui->Begin2D();
  mWidget->RenderOverlay(ui);
  ui->End2D();
}
