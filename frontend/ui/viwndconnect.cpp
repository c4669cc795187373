/*
 * Lets the user pick a network configuration, brings the link up and then starts the socket layer.
 * Cross runs startAttempt, which loads driver modules in BeginConnect and raises the interface in
 * BringUpNetwork. From then on OnDrawSelf polls the link and moves the attempt on, so it
 * progresses only while the window is drawn. mConnecting marks a running attempt and
 * mSocketStartup its last part. Failures go to mMessage or the memory-card prompt, whose closing
 * comes back through OnMessage. A finished start sets the focus to null.
 */
#include "frontend/ui/viwndconnect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/core/base/viimage.h"
#include "frontend/core/base/vilanguage.h"
#include "frontend/core/base/vistring.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/drdp/usocket.h"
#include "frontend/ee_support_dll/viglobalee.h"
#include "frontend/ee_support_dll/vimemcard.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viwndmcerr.h"
#include "platform/iop/iop_modules.h"
#include "platform/log.h"

int32_t VIWndConnect::sAuthPhase = 0;
// Serves two countdowns in turn: draws with the link up before the socket layer starts, then draws
// before the screen may finish.
int32_t VIWndConnect::sFinalDelay = 60;

namespace {

// The draws from "up" to the socket layer's start count afresh at each
// entry of the front end.
void resetFinalDelay() { VIWndConnect::sFinalDelay = VIWndConnect::kUpDraws; }
VIConstructorEntry finalDelayAtEntry(&resetFinalDelay);

}  // namespace
int32_t VIWndConnect::sDotPhase = 0;
int32_t VIWndConnect::sDotDelay = 15;

namespace {

constexpr int kWordTitle = 815;
constexpr int kWordHelpGo = 756;
constexpr int kWordHelpBack = 750;
constexpr int kWordStatus = 803;
constexpr int kWordCancel = 753;
constexpr int kWordStarting = 776;
constexpr int kWordError = 767;
constexpr int kWordAdaptorFailed = 1026;
constexpr int kWordSelectFailed = 780;
constexpr int kWordFailedTitle = 771;
constexpr int kWordFailed = 1624;
constexpr int kWordFailedLine = 1625;
constexpr int kWordFailedAuth = 1669;
constexpr int kWordNoConfiguration = 783;
constexpr int kSoundStep = 11;
constexpr int kSoundBack = 8;
constexpr int kSoundGo = 15;

const unsigned short kEmpty[] = {0};

// Tries once and then up to retries more times, and turns every failure into -1. The length test
// also counts the format's %s, so it is strict by two characters: SMAP.IRX under MODULES counts as
// 28 for a path of 26.
int loadRetry(const char* format, const char* name, int argLength, const char* args, int retries) {
  if (!name) return -1;
  char path[256];
  if (std::strlen(name) + std::strlen(format) >= sizeof path) return -1;
  std::snprintf(path, sizeof path, format, name);
  hostPrintf("%s\n", path);
  int id = hostIopLoadModule(path, argLength, args);
  for (int attempt = 0; id < 0 && attempt < retries; ++attempt) {
    hostPrintf("sceSifLoadModule: cannot load '%s'\n", path);
    id = hostIopLoadModule(path, argLength, args);
  }
  return id < 0 ? -1 : id;
}

bool beginsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

int LoadIrxRetry(const char* name, int argLength, const char* args, int retries) {
  return loadRetry("cdrom0:\\MODULES\\%s;1", name, argLength, args, retries);
}

int LoadIrx2Retry(const char* name, int argLength, const char* args, int retries) {
  return loadRetry("cdrom0:\\MODULES2\\%s;1", name, argLength, args, retries);
}

VIWndConnect::VIWndConnect() = default;

// ~VIWnd deletes every child still in the set, so both windows have to leave it here. RemoveChild
// ignores a window that is not in it.
VIWndConnect::~VIWndConnect() {
  // Members and the shared prompt are not ours to delete.
  RemoveChild(&mMessage);
  RemoveChild(McErrWnd());
}

int VIWndConnect::Init() {
  mSelection = mConnecting = mSocketStartup = 0;
  mCardChild = nullptr;
  mRestartCountdown = mRestartRequired = mFinalStage = 0;
  mMessage.Init();
  mMessage.SetVisible(false);
  AddChild(&mMessage);
  return 0;
}

void VIWndConnect::Free() {
  RemoveChild(&mMessage);
  mMessage.Free();
}

// Keeps the pointer, not a copy, so the table must stay alive while it is set here. With no table
// or no entries the selection is 0 and chosen() gives null.
void VIWndConnect::SetNetConfig(VINetConfig* table, int count, int selection) {
  mConfigs = table;
  mCount = table ? std::max(count, 0) : 0;
  mSelection = mCount > 0 ? std::clamp(selection, 0, mCount - 1) : 0;
}

const VINetConfig* VIWndConnect::chosen() const {
  return mConfigs && mCount > 0 && mSelection >= 0 && mSelection < mCount ? &mConfigs[mSelection] : nullptr;
}

void VIWndConnect::EndConnect() {
  ezNetCtlDownInterface(0);
  mConnecting = 0;
  mSocketStartup = 0;
}

// Prepares the drivers for the chosen configuration, unloading what it does not need before
// loading what it does. A negative id means not loaded. Only types 2 and 3 go on to the network;
// others return -1 after the unloading. A failed load does not end the attempt, and its id stays
// negative, so the next attempt tries that module again.
int VIWndConnect::BeginConnect() {
  const VINetConfig* c = chosen();
  if (!c) return -1;
  const uint32_t type = c->combination.Type();
  const bool sce = beginsWith(c->deviceName, "SCE");
  const bool adaptor = (type == 2 || type == 3) && sce;
  if (!adaptor && mSmapId >= 0) {
    hostPrintf("unloading smap\n");
    VIEEUnloadIrx(mSmapId);
    mSmapId = -1;
  }
  if (type != 2 && mPppoeId >= 0) {
    hostPrintf("unloading pppoe\n");
    VIEEUnloadIrx(mPppoeId);
    mPppoeId = -1;
  }
  VIEEWaitVBlanks(4);
  if (type == 2) {
    if (mPppId < 0) mPppId = VIEELoadIrx("PPP.IRX", 0, nullptr);
    if (mPppoeId < 0) mPppoeId = VIEELoadIrx("PPPOE.IRX", 0, nullptr);
    mPppId = mPppId < 0 ? -1 : mPppId;
    mPppoeId = mPppoeId < 0 ? -1 : mPppoeId;
  } else if (type != 3) {
    return -1;
  }
  // Only types 2 and 3 get this far, so sce alone now means the same as adaptor.
  if (sce && mSmapId < 0) mSmapId = LoadIrxRetry("SMAP.IRX", 0, nullptr, kSmapRetries);
  return BringUpNetwork();
}

void VIWndConnect::openCardPrompt() { McErr(this, mFrame.Centre(), 4); }

int VIWndConnect::nameWidth(const char* text) {
  if (!UI()) return 0;
  unsigned short wide[256];
  VIString::str8to16(wide, sizeof wide, text);
  return mFrame.TextWidth(wide);
}

// Selects the combination on the memory card, restarts the interface and sets the deadline that
// OnDrawSelf watches. It returns 0 once the link has been asked to come up, not when it is up.
// Each failure after the configuration check clears mConnecting and shows either the card prompt
// or a message.
int VIWndConnect::BringUpNetwork() {
  const VINetConfig* c = chosen();
  if (!c) return -1;
  if (VIMemCardStatus(nullptr) != 0) {
    openCardPrompt();
    mConnecting = 0;
    return -1;
  }
  char name[kHostNetCombinationNameBytes];
  c->combination.Name(name, sizeof name);
  const int result = ezNetCtlSetCombination("mc0:", name);
  if (result >= 0) {
    mTimeout = kTimeoutUnknown;
    // Only whether the provider texts are empty matters here: they may be
    // the provider's credentials, and are neither kept nor shown.
    if (ezNetCnfGetProperties("mc0:", name, mProperties) >= 0) {
      // One non-empty text is enough to choose the provider timeout. If the properties cannot be
      // read, kTimeoutUnknown stands.
      bool empty = true;
      for (int at : kHostNetPropertiesTexts) empty = empty && mProperties[at] == 0;
      mTimeout = empty ? kTimeoutOpen : kTimeoutProvider;
    }
    std::memset(mProperties, 0, sizeof mProperties);
    for (int i = 0; i < 2; ++i) {
      ezNetCtlDownInterface(0);
      VIEEWaitVBlanks(2);
      ezNetCtlUpInterface(0);
      VIEEWaitVBlanks(2);
    }
    sAuthPhase = 0;
    mDeadline = static_cast<int64_t>(VITimer::GetTime()) + mTimeout;
    return 0;
  }
  if (result == kVINetCardNotReady) {
    openCardPrompt();
    mConnecting = 0;
    return -1;
  }
  mConnecting = 0;
  mSocketStartup = 0;
  unsigned short device[256];
  VIString::str8to16(device, sizeof device, c->deviceName);
  const bool adaptor = std::strstr(c->deviceName, "SCE/Ethernet (Network Adaptor)") ||
                       std::strstr(c->deviceName, "SCE/Modem (Network Adaptor)");
  const unsigned short* word = UI() ? UI()->GetWord(adaptor ? kWordAdaptorFailed : kWordSelectFailed) : nullptr;
  VIString::snprintf16(mLine, sizeof mLine, "\"%S\"\n%S", device, word ? word : kEmpty);
  showFailure(mLine, kWordError, std::max(300, nameWidth(c->deviceName)) + 80);
  return -1;
}

void VIWndConnect::showFailure(const unsigned short* text, int titleWord, int width) {
  const unsigned short* title = UI() ? UI()->GetWord(titleWord) : nullptr;
  mMessage.Setup(title ? title : kEmpty, text, VIMESSAGEPROMPT_OK, mFrame.Centre(), width);
  mMessage.SetVisible(true);
  SetFocus(&mMessage, true);
}

void VIWndConnect::startAttempt() {
  if (UI()) UI()->SoundPlay(kSoundGo);
  // Set before BeginConnect, because the failure paths in BringUpNetwork clear it; set afterwards,
  // it would mark a failed attempt as running.
  mConnecting = 1;
  BeginConnect();
  const VINetConfig* c = chosen();
  mStatusFrame.Close(true);
  mStatusFrame.Init(UI(), VIVect2I(0, 0), mFrame.Centre(), std::max(300, c ? nameWidth(c->deviceName) : 0) + 120, 4,
                    0);
  mStatusFrame.Open(false);
}

void VIWndConnect::OnKeyUp(int) {}

void VIWndConnect::OnKeyDown(int key) {
  // A restart is already planned, so keys must not start a second attempt or change the selection
  // meanwhile.
  if (mRestartCountdown != 0) return;
  VIUI* ui = UI();
  switch (key) {
    case VIKEY_CROSS:
    case kKeyEnter:
      // Without a configuration there is nothing to bring up.
      if (!mConnecting && mCount > 0) startAttempt();
      break;
    case VIKEY_DPAD_LEFT:
    case kKeyLeft:
      if (!mConnecting && mCount > 0) {
        // Adding mCount first keeps the remainder from going negative: with 3 entries, 0 steps
        // back to (0 + 3 - 1) % 3 = 2.
        mSelection = (mSelection + mCount - 1) % mCount;
        if (ui) ui->SoundPlay(kSoundStep);
      }
      break;
    case VIKEY_DPAD_RIGHT:
    case kKeyRight:
      if (!mConnecting && mCount > 0) {
        mSelection = (mSelection + 1) % mCount;
        if (ui) ui->SoundPlay(kSoundStep);
      }
      break;
    case VIKEY_CIRCLE:
    case kKeyEscape:
      if (mConnecting) {
        // OnDrawSelf sets this while the socket layer starts, and cancelling is then refused.
        if (mFinalStage) break;
        ezNetCtlDownInterface(0);
        mConnecting = 0;
        if (ui) ui->SoundPlay(kSoundBack);
        VIEEWaitVBlanks(60);
      } else {
        if (ui) ui->SoundPlay(kSoundBack);
        SetVisible(false);
        SetFocus(GetParent(), true);
      }
      break;
    default:
      break;
  }
}

void VIWndConnect::OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) {
  VIWnd* prompt = McErrWnd();
  // The card prompt's handler sees each message first; one it reports as handled goes no further.
  if (McErrOwnerMessage(this, from, message, mCardChild)) return;
  switch (message) {
    case VIWND_CHANGEFOCUS:
      // SetFocus sends this message to the window losing the focus too, so p2 is what tells that
      // the focus is arriving here.
      if (p2 == VIWndParam(this)) {
        const bool fromPrompt = p1 == VIWndParam(prompt);
        mFrame.Close(true);
        mFrame.Init(UI(), VIVect2I(0, 0), VIVect2I(320, 280), 400, 5, 0);
        mFrame.Open(fromPrompt);
        if (UI()) mFrame.SetTitle(UI()->GetWord(kWordTitle));
        mSocketStartup = 0;
        mRestartRequired = 0;
        if (!fromPrompt) McErrDetach(this, mCardChild);
      }
      return;
    case 259:
      return;
    case MESSAGE_CLOSE:
      SetFocus(this, true);
      return;
    case MCERR_DONE:
      if (p1 == 3) {
        mRestartRequired = 1;
        if (UI()) UI()->SoundPlay(kSoundBack);
        SetVisible(false);
        SetFocus(GetParent(), true);
        mConnecting = 0;
      } else {
        SetFocus(this, true);
        // Puts the new attempt off by a few draws, counted down at the end of OnDrawSelf.
        mRestartCountdown = 3;
      }
      return;
    default:
      VIWnd::OnMessage(from, message, p1, p2);
      return;
  }
}

void VIWndConnect::OnDrawSelf() {
  VIUI* ui = UI();
  mFinalStage = 0;
  if (!(GetFocus() == this && !mConnecting)) mFrame.ResetTickPulse();
  McErrDetach(this, mCardChild);
  const int64_t now = static_cast<int64_t>(VITimer::GetTime());
  // A timeout takes the interface down but leaves mConnecting set, so the status is still polled
  // below and the attempt can end there. Moving the deadline on keeps this from running again at
  // every draw.
  if (mConnecting && !mSocketStartup && now > mDeadline) {
    ezNetCtlDownInterface(0);
    sAuthPhase = 0;
    if (ui) ui->SoundPlay(kSoundBack);
    mDeadline = now + kTimeoutAfterExpiry;
  }
  // Without a UI or an initialised frame nothing below runs, including the polling and the restart
  // countdown.
  if (!ui || !mFrame.Initialised()) return;
  ui->Begin2D();
  mFrame.Draw();
  const int w = mFrame.Width();
  mFrame.DrawFrame(40, 1, w - 80, 2, VIUIWindow::kSideArrows);
  const VINetConfig* c = chosen();
  if (c) {
    unsigned short text[256];
    VIString::snprintf16(text, sizeof text, "%d", c->number);
    mFrame.TextBox(text, 40, 1, 60, 1, VIUICOLOR_BLACK, 0);
    VIString::str8to16(text, sizeof text, c->interfaceName);
    mFrame.TextBox(text, 60, 1, w - 100, 1, VIUICOLOR_BLACK, VIUIWindow::kTextEllipsis);
    VIString::str8to16(text, sizeof text, c->deviceName);
    mFrame.TextBox(text, 60, 2, w - 100, 1, VIUICOLOR_BLACK, VIUIWindow::kTextEllipsis);
  } else {
    mFrame.TextBox(ui->GetWord(kWordNoConfiguration), 60, 1, w - 100, 2, VIUICOLOR_BLACK, 0);
  }
  const unsigned short* go = ui->GetWord(kWordHelpGo);
  const unsigned short* back = ui->GetWord(kWordHelpBack);
  VIString::snprintf16(mLine, sizeof mLine, "|x %S   |c %S", go ? go : kEmpty, back ? back : kEmpty);
  mFrame.Text(mLine, 40, 4, VIUICOLOR_BLACK, 0);

  // Every 15 draws the phase steps through 0, 1 and 2, which gives one, two or three dots; the
  // fourth element stays the terminator.
  if (--sDotDelay <= 0) {
    sDotDelay = 15;
    sDotPhase = (sDotPhase + 1) % 3;
  }
  char dots[4] = {};
  for (int i = 0; i <= sDotPhase; ++i) dots[i] = '.';

  if (mConnecting) {
    ezNetCtlGetStatus(mStatus);
    const VIVect2I centre = mFrame.Centre();
    if (mSocketStartup) {
      // Both are needed: the socket layer reports 0 and the notice has been up for its draws.
      // End2D is called here because this return skips the one at the end.
      if (unet_startup_async_status() == 0 && sFinalDelay == 0) {
        ui->End2D();
        SetFocus(nullptr, true);
        return;
      }
      if (sFinalDelay != 0) --sFinalDelay;
      const unsigned short* starting = ui->GetWord(kWordStarting);
      mStatusFrame.Init(ui, VIVect2I(0, 0), centre, std::max(200, mStatusFrame.TextWidth(starting)) + 120, 3, 0);
      mStatusFrame.SetTitle(static_cast<const char*>(nullptr));
      mStatusFrame.Draw();
      VIString::snprintf16(mStatusText, sizeof mStatusText, "%S%s", starting ? starting : kEmpty, dots);
      mStatusFrame.TextBox(mStatusText, 40, 1, mStatusFrame.Width(), 1, VIUICOLOR_BLACK, 0);
      mFinalStage = 1;
    } else {
      const char* device = c ? c->deviceName : "";
      mStatusFrame.Init(ui, VIVect2I(0, 0), centre, std::max(400, nameWidth(device)) + 120, 4, 0);
      mStatusFrame.SetTitle(device);
      mStatusFrame.Draw();
      char raw[kHostNetStatusTextBytes];
      std::memcpy(raw, mStatus + kVINetStatusTextOffset, sizeof raw - 1);
      // The last byte is always zero, so the text ends even if the field is full.
      raw[sizeof raw - 1] = 0;
      hostPrintf("buf = %s\n", raw);
      const int language = VILanguage::GetDefault();
      const unsigned short* word = nullptr;
      if (std::strcmp(raw, "PHASE Auth") == 0) {
        word = ui->GetWord(1793);
        // Remembered because a failure may be seen on a later draw, when the text no longer tells
        // that authentication had begun; it then selects kWordFailedAuth.
        sAuthPhase = 1;
      } else if (std::strcmp(raw, "PHASE Starting") == 0) {
        word = ui->GetWord(1794);
      } else if (std::strcmp(raw, "PHASE LCP") == 0 || std::strcmp(raw, "PHASE IPCP") == 0) {
        word = ui->GetWord(1795);
      } else if (std::strcmp(raw, "PHASE Failed") == 0) {
        word = ui->GetWord(272);
      }
      // Used only when no word was found above. The raw text is shown as it is, except for two
      // strings that have a German form for language 3 and a French one for language 2.
      const char* shown = raw;
      if (std::strcmp(raw, "Connecting") == 0)
        shown = language == 3 ? "Verbindet" : language == 2 ? "Connexion en cours" : raw;
      // Tests the raw text, not the translated one. Dots follow every status but a plain Connected
      // and those that begin with CONNECT and a space.
      const bool dotted = std::strcmp(raw, "Connected") != 0 && !beginsWith(raw, "CONNECT ");
      if (std::strcmp(raw, "Connected") == 0)
        shown = language == 3 ? "Verbunden" : language == 2 ? "Connect\xE9" : raw;
      if (word)
        VIString::strcpy16(mStatusText, sizeof mStatusText, word);
      else
        VIString::str8to16(mStatusText, sizeof mStatusText, shown);
      if (dotted) VIString::strcat16(mStatusText, sizeof mStatusText, dots);
      const unsigned short* label = ui->GetWord(kWordStatus);
      VIString::snprintf16(mLine, sizeof mLine, "%S %S", label ? label : kEmpty, mStatusText);
      const int w2 = mStatusFrame.Width();
      mStatusFrame.TextBox(mLine, 40, 1, w2 - 80, 1, VIUICOLOR_BLACK, 0);
      const unsigned short* cancel = ui->GetWord(kWordCancel);
      VIString::snprintf16(mLine, sizeof mLine, "|c %S", cancel ? cancel : kEmpty);
      mStatusFrame.Text(mLine, 40, 3, VIUICOLOR_BLACK, 0);
      const int state = static_cast<int>(mStatus[kVINetStatusStateOffset]);
      if (state == kHostNetStateUp) {
        // The link has to stay up over consecutive draws: each other state below reloads
        // sFinalDelay, so a drop starts the count again. At 0 the variable is reloaded for the
        // second countdown.
        if (--sFinalDelay <= 0) {
          sFinalDelay = kStartupDraws;
          mSocketStartup = 1;
          unet_startup_async();
        }
      } else if (state == kHostNetStateRetrying) {
        sFinalDelay = kUpDraws;
        hostPrintf("retrying... (reset timeout)\n");
        // A retry gets the full timeout again, counted from this draw.
        mDeadline = now + mTimeout;
      } else if (state == kHostNetStateFailed) {
        sFinalDelay = kUpDraws;
        const unsigned short* a = ui->GetWord(kWordFailed);
        const unsigned short* b = ui->GetWord(sAuthPhase ? kWordFailedAuth : kWordFailedLine);
        unsigned short text[512];
        VIString::snprintf16(text, sizeof text, "%S\n\n%S", a ? a : kEmpty, b ? b : kEmpty);
        const unsigned short* title = ui->GetWord(kWordFailedTitle);
        mMessage.Setup(title ? title : kEmpty, text, VIMESSAGEPROMPT_OK, centre, 400);
        mMessage.SetVisible(true);
        SetFocus(&mMessage, true);
        mConnecting = 0;
        mSocketStartup = 0;
      } else {
        sFinalDelay = kUpDraws;
      }
    }
  }
  // A count of 3 goes to 2, 1 and 0, so the third draw starts the attempt, before End2D closes
  // that draw.
  if (mRestartCountdown != 0 && --mRestartCountdown == 0) startAttempt();
  ui->End2D();
}
