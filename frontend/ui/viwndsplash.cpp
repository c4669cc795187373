/*
 * Runs a two-entry menu and the steps that lead from it to a connection. Choosing the first entry
 * checks the memory card, scans it for network configurations and hands the usable ones to the
 * connect window. Failures appear in a shared message child, which takes the focus until it
 * closes. The draw call also drives state: it watches the pad, shows notices latched by the Notify
 * methods and retries a play request that had to wait for the memory-card prompt.
 */
#include "frontend/ui/viwndsplash.h"

#include <cstring>

#include "frontend/core/base/vihash.h"
#include "frontend/core/base/vistring.h"
#include "frontend/core/fx/visplashfx.h"
#include "frontend/ee_support_dll/vimemcard.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viwndmcerr.h"
#include "platform/input/pad.h"
#include "platform/log.h"

namespace {

constexpr int kWordError = 767;
constexpr int kWordNoController = 1862;
constexpr int kWordDetachedTitle = 272;
constexpr int kWordDetached = 809;
constexpr int kWordIspLost = 808;
constexpr int kWordNoConfiguration = 783;
constexpr int kWordUnreadable = 806;
constexpr int kWordConnect = 790;
constexpr int kWordNetworkSetup = 1635;
constexpr int kWordHintBack = 217;
constexpr int kWordHintChoose = 212;
constexpr int kSoundStep = 11;
constexpr int kSoundPress = 13;
constexpr int kSoundGo = 15;
constexpr int kPromptResultClosed = 10;

const unsigned short kEmpty[] = {0};

}  // namespace

// The body runs before the member windows are destroyed, so they are unlinked from the child list
// while they still exist.
VIWndSplash::~VIWndSplash() {
  RemoveChild(&mConnect);
  RemoveChild(&mOptions);
  RemoveChild(&mMessage);
  RemoveChild(McErrWnd());
}

int VIWndSplash::Init(VIScene* scene) {
  mSelection = 0;
  mDone = 0;
  mConnect.Init();
  mConnect.SetVisible(false);
  AddChild(&mConnect);
  mMessage.Init();
  mMessage.SetVisible(false);
  AddChild(&mMessage);
  mOptions.Init(scene);
  mOptions.SetVisible(false);
  AddChild(&mOptions);
  mCardChild = nullptr;
  mDetachedNotice = mIspLostNotice = 0;
  mDrawn = 0;
  mPlayRequest = 0;
  return 0;
}

void VIWndSplash::Free() {
  RemoveChild(&mOptions);
  mOptions.Free();
  RemoveChild(&mMessage);
  mMessage.Free();
  RemoveChild(&mConnect);
  mConnect.Free();
}

void VIWndSplash::RestartConnect() {
  mConnect.EndConnect();
  mConnect.SetVisible(false);
  mOptions.SetVisible(false);
  mMessage.SetVisible(false);
}

// Just latches the notice; the next draw shows it. Each Notify method clears the other's flag, so
// the later call wins.
int VIWndSplash::NotifyDetached() {
  mDetachedNotice = 1;
  mIspLostNotice = 0;
  return 1;
}

int VIWndSplash::NotifyIspLost() {
  mIspLostNotice = 1;
  mDetachedNotice = 0;
  return 1;
}

// The count is tested first because the default index is 0 even when the scan found nothing; an
// empty combination is returned then.
VINetCombination VIWndSplash::DefaultSceCombination() const {
  return mConfigCount > 0 && mDefaultConfig < mConfigCount ? mConfigs[mDefaultConfig].combination
                                                           : VINetCombination();
}

VINetCombination VIWndSplash::NetCnfCombination() {
  const int s = mConnect.Selection();
  return s >= 0 && s < mConfigCount ? mConfigs[s].combination : VINetCombination();
}

int VIWndSplash::padState() const {
  // The cast is unchecked: the application pointer must be null or point to a VISetupPadSource.
  if (const auto* source = static_cast<const VISetupPadSource*>(GetAppPtr())) return source->PadState();
  return hostPadState(0, 0);
}

void VIWndSplash::showMessage(int titleWord, int textWord, int width) {
  VIUI* ui = UI();
  const unsigned short* title = ui ? ui->GetWord(titleWord) : nullptr;
  const unsigned short* text = ui ? ui->GetWord(textWord) : nullptr;
  mMessage.Setup(title ? title : kEmpty, text ? text : kEmpty, VIMESSAGEPROMPT_OK, VIVect2I(320, 246), width);
  mMessage.SetVisible(true);
  SetFocus(&mMessage, true);
}

// Combinations are numbered from 1, and those with status 0 are skipped, so array indexes differ
// from list numbers. With three entries, the second unusable and the third the default, the third
// lands at index 1 and mDefaultConfig becomes 1. A skipped default leaves index 0. A result below
// 1 is passed back with the count at zero; 1 can also come with no usable entry.
int VIWndSplash::ScanNetworkConfigurations() {
  mDefaultConfig = 0;
  mConfigCount = 0;
  VINetCombinationList list;
  const int result = ezNetCnfGetCombinationList("mc0:", &list);
  if (result < 1) return result;
  const VINetCombination* def = ezNetCnfGetDefault(&list);
  for (int number = 1; number <= list.count && mConfigCount < kConfigurations; ++number) {
    const VINetCombination* c = ezNetCnfGetCombination(&list, number);
    if (!c || c->Status() == 0) continue;
    // Compares addresses, not contents, and must come before the count is raised, while it is
    // still this entry's index.
    if (c == def) mDefaultConfig = mConfigCount;
    VINetConfig& entry = mConfigs[mConfigCount];
    char name[kHostNetCombinationNameBytes];
    c->Name(name, sizeof name);
    // One digit is read: a name ending in 12 gives 2, and one ending in 10 gives 0, the same as no
    // number.
    const size_t length = std::strlen(name);
    // The number is the name's last digit; a name without one has none.
    entry.number = length > 0 && name[length - 1] >= '0' && name[length - 1] <= '9' ? name[length - 1] - '0' : 0;
    c->InterfaceName(entry.interfaceName, sizeof entry.interfaceName);
    c->DeviceName(entry.deviceName, sizeof entry.deviceName);
    entry.combination = *c;
    ++mConfigCount;
  }
  return 1;
}

void VIWndSplash::SelectPlay() {
  if (VIMemCardStatus(nullptr) != 0) {
    McErr(this, VIVect2I(320, 270), 4);
    // 1 means waiting for the card prompt. A prompt result of 1 turns it into 2, and the next draw
    // then calls this method again.
    mPlayRequest = 1;
    return;
  }
  const int result = ScanNetworkConfigurations();
  if (result == 0 || (result == 1 && mConfigCount == 0)) {
    // Combinations with none usable leave nothing to connect with either.
    showMessage(kWordError, kWordNoConfiguration, 400);
  } else if (result == kHostNetCnfUnreadable) {
    showMessage(kWordError, kWordUnreadable, 400);
  } else if (result == 1) {
    mConnect.SetNetConfig(mConfigs, mConfigCount, mDefaultConfig);
    mConnect.SetVisible(true);
    SetFocus(&mConnect, true);
  } else {
    // Other results are just logged; no window opens and the focus stays where it is.
    hostPrintf("ScanNetworkConfigurations() returned %d.\n", result);
  }
}

void VIWndSplash::OnDrawSelf() {
  VIUI* ui = UI();
  const int pad = padState();
  // Acts on the change to 0, not on the state itself, so the message isn't reopened on each frame
  // without a controller.
  if (pad == 0 && mLastPadState != 0) {
    mConnect.EndConnect();
    mConnect.SetVisible(false);
    VIWndMcErr* prompt = McErrWnd();
    if (GetFocus() == prompt) {
      // Closes the card prompt by handling its messages here directly. The result 10 is not 1, so
      // a waiting play request is dropped. The MCERR_DONE case focuses this window, so the
      // controller message has to be shown afterwards.
      mcerring = 0;
      OnMessage(prompt, MCERR_REM_CHILD, 0, 0);
      OnMessage(prompt, MCERR_DONE, kPromptResultClosed, 0);
    }
    showMessage(kWordError, kWordNoController, 400);
  }
  mLastPadState = pad;
  if (GetFocus() != this) mFrame.ResetTickPulse();
  if (mDetachedNotice) {
    showMessage(kWordDetachedTitle, kWordDetached, 320);
    mDetachedNotice = mIspLostNotice = 0;
  } else if (mIspLostNotice) {
    showMessage(kWordDetachedTitle, kWordIspLost, 320);
    mDetachedNotice = mIspLostNotice = 0;
  }
  McErrDetach(this, mCardChild);
  // From here on OnKeyDown accepts keys other than circle.
  mDrawn = 1;
  if (!ui) return;
  ui->Begin2D();
  ui->Blit(static_cast<int>(VIHashResourceID("c:\\tmp\\klv\\conbk00.tga")), VIVect2I(0, 0), VIAlphaBlendOpaque, 1.0f,
           0);
  ui->Blit(static_cast<int>(VIHashResourceID("c:\\tmp\\klv\\conbk10.tga")), VIVect2I(320, 0), VIAlphaBlendOpaque,
           1.0f, 0);
  // The background's glow and passing birds, one step a frame.
  VISplashFxProcess(1);
  const VIColor32F hint(1.0f, 226.0f / 255.0f, 97.0f / 255.0f, 1.0f);
  ui->BlitEx(static_cast<VIUITexId>(176), VIVect2I(237, 412), VIAlphaBlendAlpha, 1.0f, 0);
  ui->DrawStringEx(kWordHintBack, 265, 410, hint, 0);
  ui->BlitEx(static_cast<VIUITexId>(173), VIVect2I(328, 412), VIAlphaBlendAlpha, 1.0f, 0);
  ui->DrawStringEx(kWordHintChoose, 356, 410, hint, 0);
  if (mFrame.Initialised()) {
    for (int entry = 0; entry < 2; ++entry) {
      const unsigned short* word = ui->GetWord(entry == 0 ? kWordConnect : kWordNetworkSetup);
      if (!word) word = kEmpty;
      const bool selected = entry == mSelection;
      if (selected)
        VIString::snprintf16(mLine, sizeof mLine, "|q%S|w", word);
      else
        VIString::strcpy16(mLine, sizeof mLine, word);
      // The box spans -320 to 320 in frame coordinates, so centred text sits around the frame's
      // left origin; the entry index is the row.
      mFrame.TextBox(mLine, -320, entry, 640, 1,
                     selected ? VIColor32F(1.0f, 1.0f, 0.0f, 1.0f) : VIColor32F(1.0f, 1.0f, 1.0f, 1.0f),
                     VIUIWindow::kTextShadow | VIUIWindow::kTextCentred);
    }
  }
  if (mPlayRequest == 2) {
    // Cleared before the call because SelectPlay sets it to 1 again if the card is still not
    // ready.
    mPlayRequest = 0;
    SelectPlay();
  }
  ui->End2D();
}

void VIWndSplash::OnKeyUp(int) {}

void VIWndSplash::OnKeyDown(int key) {
  VIUI* ui = UI();
  // Handled even before the first draw. It leaves mSelection at 1, as choosing the second entry
  // does, but also sets mDone, which the cross path doesn't touch.
  if (key == VIKEY_CIRCLE) {
    mSelection = 1;
    mDone = 1;
    if (ui) ui->SoundPlay(kSoundPress);
    SetFocus(nullptr, true);
    return;
  }
  if (!mDrawn) return;
  switch (key) {
    case VIKEY_CROSS:
      if (mSelection == 0) {
        if (ui) ui->SoundPlay(kSoundGo);
        SelectPlay();
      } else {
        if (ui) ui->SoundPlay(kSoundPress);
        SetFocus(nullptr, true);
      }
      break;
    case VIKEY_DPAD_UP:
      if (mSelection > 0) {
        --mSelection;
        mFrame.ResetTickPulse();
        if (ui) ui->SoundPlay(kSoundStep);
      }
      break;
    case VIKEY_DPAD_DOWN:
      // The selection stops at 0 and 1 without wrapping, and a press at either end makes no sound.
      if (mSelection <= 0) {
        ++mSelection;
        mFrame.ResetTickPulse();
        if (ui) ui->SoundPlay(kSoundStep);
      }
      break;
    default:
      break;
  }
}

void VIWndSplash::OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) {
  VIWnd* prompt = McErrWnd();
  // The card prompt's helper sees each message first; what it consumes goes no further.
  if (McErrOwnerMessage(this, from, message, mCardChild)) return;
  switch (message) {
    case VIWND_CHANGEFOCUS:
      if (p2 != VIWndParam(this)) return;
      // p1 is the window losing the focus. Coming back from one of these children leaves the frame
      // and the play request as they were.
      if (p1 == VIWndParam(&mConnect) || p1 == VIWndParam(&mOptions) || p1 == VIWndParam(&mMessage)) return;
      if (mConnect.RestartRequired()) {
        mConnect.SetRestartRequired(0);
        // Ignores keys other than circle until the menu has been drawn again.
        mDrawn = 0;
        mDetachedNotice = mIspLostNotice = 0;
        mPlayRequest = 0;
      }
      mFrame.Init(UI(), VIVect2I(0, 190), VIVect2I(304, 256), 64, 1, 0);
      mFrame.Open(true);
      // The MCERR_DONE case gives the focus back before it reads mPlayRequest, so a return from
      // the prompt must not clear the waiting request.
      if (p1 != VIWndParam(prompt)) mPlayRequest = 0;
      return;
    case MESSAGE_CLOSE:
      mDetachedNotice = mIspLostNotice = 0;
      SetFocus(this, true);
      return;
    case MCERR_DONE:
      SetFocus(this, true);
      if (mPlayRequest == 1) mPlayRequest = p1 == 1 ? 2 : 0;
      return;
    default:
      VIWnd::OnMessage(from, message, p1, p2);
      return;
  }
}
