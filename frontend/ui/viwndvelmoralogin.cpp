/*
 * Runs a three-entry form whose state is two fixed text buffers and mSelection. The constructor
 * fills the buffers from the shared settings, and Init adds one hidden keyboard child that serves
 * both fields. Pressing cross on a field shows the keyboard and gives it the focus; its accept or
 * cancel message comes back to OnMessage, which hides it and takes the focus back. mSelection ties
 * the two halves together, since it says which field the accepted text goes to. Nothing is drawn
 * until a focus message has set up the frame.
 */
#include "frontend/ui/viwndvelmoralogin.h"

#include <algorithm>

#include "frontend/core/base/vistring.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viwndedit.h"
#include "platform/hostmem.h"

namespace {

// Built on first use. Both places that fill these strings hold a HostAllocScope, so a new one that
// assigns them needs it too.
VILoginFormSettings& settingsSlot() {
  static VILoginFormSettings settings = [] {
    HostAllocScope hostAllocScope;
    return defaultLoginFormSettings();
  }();
  return settings;
}

// Serves the setters and the getters alike, so either side must have kFieldBytes of room. Null
// text counts as empty: SetLogin(nullptr) clears the field.
void copyField(char* field, const char* text) { VIString::strcpy8(field, VIWndVelmoraLogin::kFieldBytes, text ? text : ""); }

// What the form shows of a password: one star a character.
void masked(char* out, const char* text) {
  // The cap leaves the last byte for the terminator: 6 bytes give six stars and a zero at out[6],
  // while 255 is the most that fits.
  const size_t n = std::min<size_t>(std::char_traits<char>::length(text), VIWndVelmoraLogin::kFieldBytes - 1);
  std::fill(out, out + n, '*');
  out[n] = 0;
}

const VIColor32F kHighlight(10.0f / 255.0f, 50.0f / 255.0f, 70.0f / 255.0f, 1.0f);

}  // namespace

VILoginFormSettings defaultLoginFormSettings() {
  VILoginFormSettings s;
  s.placeholderLogin = "kit";
  s.placeholderPassword = "plover";
  return s;
}

const VILoginFormSettings& loginFormSettings() { return settingsSlot(); }

void setLoginFormSettings(const VILoginFormSettings& settings) {
  HostAllocScope hostAllocScope;
  settingsSlot() = settings;
}

VIWndVelmoraLogin::VIWndVelmoraLogin() {
  copyField(mLogin, loginFormSettings().placeholderLogin.c_str());
  copyField(mPassword, loginFormSettings().placeholderPassword.c_str());
}

// Freeing first lets Init be called again without leaving a second keyboard behind. The two texts
// are not touched, so values set earlier stay.
int VIWndVelmoraLogin::Init() {
  Free();
  mEdit = new VIWndEdit;
  mEdit->InitMe();
  mEdit->SetLeftTop(VIVect2I(32, 190));
  mEdit->SetVisible(false);
  AddChild(mEdit);
  mSelection = SELECT_CONNECT;
  return 0;
}

void VIWndVelmoraLogin::Free() {
  if (!mEdit) return;
  // The keyboard must not stay the focus once it is gone.
  if (GetFocus() == mEdit || GetFocus() == mEdit->Help()) SetFocus(nullptr, false);
  // The child leaves the list before it is deleted, so the list holds no pointer to a dead window.
  // Clearing mEdit matters too: the key and message handlers test it.
  RemoveChild(mEdit);
  delete mEdit;
  mEdit = nullptr;
}

void VIWndVelmoraLogin::SetLogin(const char* login) { copyField(mLogin, login); }
void VIWndVelmoraLogin::GetLogin(char* out) const { copyField(out, mLogin); }
void VIWndVelmoraLogin::SetPassword(const char* password) { copyField(mPassword, password); }
void VIWndVelmoraLogin::GetPassword(char* out) const { copyField(out, mPassword); }

void VIWndVelmoraLogin::OnKeyUp(int) {}

void VIWndVelmoraLogin::OnKeyDown(int key) {
  switch (key) {
    case VIKEY_DPAD_UP:
      // Adding 2 steps back one entry without going negative: 0 wraps to 2, and 2 becomes 4 % 3 =
      // 1.
      mSelection = (mSelection + 2) % 3;
      break;
    case VIKEY_DPAD_DOWN:
      mSelection = (mSelection + 1) % 3;
      break;
    case VIKEY_CROSS:
      if (mSelection == SELECT_CONNECT) {
        SetFocus(nullptr, true);
      } else if (mEdit) {
        mEdit->SetVisible(true);
        SetFocus(mEdit, true);
        // The password is typed unseen, as on the form.
        mEdit->SetMode(mSelection == SELECT_PASSWORD ? 1 : 0);
        mEdit->SetText(mSelection == SELECT_LOGIN ? mLogin : mPassword);
      }
      break;
    default:
      break;
  }
}

void VIWndVelmoraLogin::OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) {
  switch (message) {
    case VIWNDEDIT_ACCEPT:
      if (mEdit) {
        mEdit->SetVisible(false);
        SetFocus(this, true);
        // The entry still selected is the one being edited. With connect selected there is no
        // field, and the text is dropped.
        char* field = mSelection == SELECT_LOGIN ? mLogin : mSelection == SELECT_PASSWORD ? mPassword : nullptr;
        if (field) VIString::str16to8(field, kFieldBytes, mEdit->GetText());
      }
      return;
    case VIWNDEDIT_CANCEL:
      if (mEdit) {
        // The field is not written, so the text from before the edit stays.
        mEdit->SetVisible(false);
        SetFocus(this, true);
      }
      return;
    case VIWND_CHANGEFOCUS:
      // A message sent by the keyboard does not set the frame up again, so it stays as it is after
      // an edit.
      if (p2 == VIWndParam(this) && (!mEdit || from != mEdit)) {
        mFrame.Init(UI(), VIVect2I(0, 0), VIVect2I(320, 224), 300, 7, 0);
        mFrame.Open(false);
      }
      return;
    default:
      VIWnd::OnMessage(from, message, p1, p2);
      return;
  }
}

void VIWndVelmoraLogin::OnDrawSelf() {
  VIUI* ui = UI();
  if (!ui || !mFrame.Initialised()) return;
  // Used as the alpha of the plain text and the pointer, so they fade in with the frame.
  const float a = mFrame.Openness();
  const VIColor32F normal(0.0f, 0.0f, 0.0f, a);
  const int left = mFrame.Left();
  ui->Begin2D();
  ui->BlitRect(32, VIVect2I(-1, -1), VIVect2I(642, 450), VIAlphaBlendAlpha, 1.0f);
  mFrame.Draw();
  const VIVect2I titleAt = mFrame.RowCenter(0);
  ui->DrawCenteredStringEx("Velmora Login", titleAt.x, titleAt.y, normal, 3, 0);
  static const char* const kLabels[] = {"Login:", "Password:", "Connect"};
  char shown[kFieldBytes];
  for (int i = 0; i < 3; ++i) {
    // Row 0 has the title, rows 2 to 4 the entries and row 6 the hint. The loop index doubles as
    // the Selection value, so kLabels must keep the enum's order.
    const int x = left + 40, y = mFrame.RowCenter(2 + i).y;
    const bool selected = i == mSelection;
    ui->DrawCenteredStringEx(kLabels[i], x, y, selected ? kHighlight : normal, 1, 0);
    if (selected) ui->BlitEx(BluePointerR, VIVect2I(x - 18, y - 5), VIAlphaBlendAlpha, a, 0);
    if (i == SELECT_LOGIN) ui->DrawCenteredStringEx(mLogin, left + 140, y, normal, 1, 0);
    if (i == SELECT_PASSWORD) {
      masked(shown, mPassword);
      ui->DrawCenteredStringEx(shown, left + 140, y, normal, 1, 0);
    }
  }
  const int y6 = mFrame.RowCenter(6).y;
  ui->BlitEx(66, VIVect2I(left + 40, y6 - 10), VIAlphaBlendAlpha, a, 0);
  ui->DrawStringEx(kWordChoose, left + 60, y6 - 14, normal, 0);
  ui->End2D();
}
